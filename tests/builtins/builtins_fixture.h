// A level for builtin tests, set up the way a level spawn leaves it: a box
// level from the box compiler loaded as the world model with its submodels in
// the model precache, a program from the assembler that calls the builtins
// by their table names, the edict block with the world and the client slots.
//
// It stands on the shared engine fixture (device, heap, file system over a
// temporary data folder, teardown).
//
// Use: derive from (or use) BuiltinsTest; in the test, add functions to `as`
// (every builtin is declared under its table name, e.g. "PF_DebugPrint";
// a builtin that sits in several slots is declared at its first slot under
// that name and at the others as name + "_" + slot, e.g.
// "PF_precache_model_75"); change `level`, `maxclients` or write data files
// if needed; then Load() and Run() a function. Output() is the console text
// since the last Mark(); PR_Return() the return words; ErrorOf() the report
// of a run that stops with a run-time error.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_cmds.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "platform/dev_test.h"
#include "render/r_model.h"
#include "tests/engine_fixture.h"
#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"
#include "tools/mdl_writer.h"
#include "tools/progs_asm.h"

// The names of the builtin slots as the game data numbers them.
inline const char* const kBuiltinSlotNames[PR_BUILTIN_SLOTS] = {
    "PF_Unimplemented", "PF_MakeVectors", "PF_SetOrigin", "PF_SetModel", "PF_SetSize",
    "PF_LightStyleStatic", "PF_Break", "PF_Random", "PF_Sound", "PF_Normalize",
    "PF_Error", "PF_ObjectError", "PF_VectorLength", "PF_VectorToYaw", "PF_Spawn",
    "PF_Remove", "PF_TraceLine", "PF_CheckClient", "PF_Find", "PF_precache_sound",
    "PF_precache_model", "PF_StuffCommand", "PF_FindRadius", "PF_BroadcastPrint", "PF_ClientPrint",
    "PF_DebugPrint", "PF_FloatToString", "PF_VectorToString", "PF_PrintAllEdicts", "PF_TraceOn",
    "PF_TraceOff", "PF_PrintEdict", "PF_WalkMove", "PF_TraceArea", "PF_DropToFloor",
    "PF_LightStyle", "PF_Round", "PF_Floor", "PF_Ceil", "PF_Unimplemented",
    "PF_CheckBottom", "PF_PointContents", "PF_Particle2", "PF_Fabs", "PF_Aim",
    "PF_CvarValue", "PF_LocalCommand", "PF_NextEntity", "PF_Particle", "PF_ChangeYaw",
    "PF_HorizontalLength", "PF_VectorToAngles", "PF_WriteByte", "PF_WriteChar", "PF_WriteShort",
    "PF_WriteLong", "PF_WriteCoord", "PF_WriteAngle", "PF_WriteString", "PF_WriteEntity",
    "PF_DebugPrintFloat", "PF_Cos", "PF_Sin", "PF_AdvanceFrame", "PF_DebugPrintVector",
    "PF_RewindFrame", "PF_SetPlayerClass", "SV_MoveToGoal", "PF_PrecacheFile", "PF_MakeStatic",
    "PF_ChangeLevel", "PF_LightStyleValue", "PF_CvarSet", "PF_CenterPrint", "PF_AmbientSound",
    "PF_precache_model", "PF_precache_sound", "PF_PrecacheFile", "PF_SetSpawnParms", "PF_plaque_draw",
    "PF_RainEffect", "PF_ParticleExplosion", "PF_MoveStep", "PF_AdvanceWeaponFrame", "PF_Sqrt",
    "PF_Particle3", "PF_Particle4", "PF_SetPuzzleModel", "PF_StartEffect", "PF_EndEffect",
    "PF_precache_puzzle_model", "PF_ClampVector", "PF_GetString", "PF_SpawnTemp", "PF_VectorInViewBasis",
    "PF_RandomVectorInViewBasis", "PF_precache_sound", "PF_precache_model", "PF_PrecacheFile", "PF_TiltToNormal",
    "PF_ToggleMaskBit", "PF_precache_sound", "PF_precache_model", "PF_PrecacheFile", "PF_WhiteFlash",
    "PF_UpdateSoundPos", "PF_StopSound", "PF_Unimplemented", "PF_Unimplemented", "PF_Unimplemented",
    "PF_Unimplemented", "PF_Unimplemented", "PF_Unimplemented", "PF_Unimplemented",
};

// The assembler name of a slot: the table name at its first slot, else
// name + "_" + slot.
inline std::string BuiltinAsmName(int slot) {
    const char* name = kBuiltinSlotNames[slot];
    for (int k = 0; k < slot; k++)
        if (!strcmp(kBuiltinSlotNames[k], name)) return std::string(name) + "_" + std::to_string(slot);
    return name;
}

struct BuiltinsTest : EngineTest {
    static constexpr const char* kLevelName = "maps/test.bsp";

    std::string data;  // host folder of the game directory
    ProgsAsm as;

    // What Load() builds; change before it.
    BoxLevel level = BoxCompiler_OneRoom();
    int32_t maxclients = 1;
    float temp_edicts = 30;  // max_temp_edicts
    int32_t state = 0;  // 0 loading (spawn functions), 1 running

    Model* world = nullptr;

    BuiltinsTest() {
        engine.memory = 24 << 20;
        engine.tag = "builtins";
    }

    void SetUp() override {
        EngineTest::SetUp();
        data = DataPath();
        ForgetLevel();
        Mod_Init();
        R_InitDefaultTexture();
        developer.value = 1;
        PR_InitBuiltins();
        UseLayout(PROGS_LAYOUT_111);
    }

    void TearDown() override {
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        ForgetLevel();
        EngineTest::TearDown();
    }

    // What a level leaves outside the heap (the server's records, model slots
    // pointing into it, the interpreter's stacks as a fatal error inside a run
    // left them), so a whole test program can also run in one process.
    static void ForgetLevel() {
        SV_State = ServerState{};
        SV_Persistent = ServerPersistent{};
        PR_PrecacheAnytime = 0;
        for (Model& m : mod_known) m = Model{};
        mod_numknown = 0;
        pr_call_depth = 0;
        pr_locals_used = 0;
    }

    // Starts the program afresh in a layout, with every builtin declared.
    void UseLayout(ProgsLayout layout) {
        as = ProgsAsm{};
        ProgsAsm_Init(&as, layout);
        for (int slot = 1; slot < PR_BUILTIN_SLOTS; slot++)
            ProgsAsm_Builtin(&as, BuiltinAsmName(slot).c_str(), slot);
    }

    // ---- Data files ----------------------------------------------------------------

    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) { WriteData(relative, bytes); }
    // A small alias model at a path of the game directory.
    void WriteModel(const std::string& relative) { WriteFile(relative, MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION))); }

    // ---- The level ---------------------------------------------------------------------

    // Writes the program and the level, loads both and sets up the level as a
    // spawn does: precache slot 0 empty, 1 the level, 2 and up its submodels;
    // the world edict; the client slots and their player edicts.
    void Load() {
        const std::vector<uint8_t> bytes = ProgsAsm_Write(&as);
        ASSERT_TRUE(as.error.empty()) << as.error;
        WriteFile(PROGS_FILE_NAME, bytes);
        const std::vector<uint8_t> bsp = BoxCompiler_Compile(level);
        ASSERT_FALSE(bsp.empty()) << "level does not compile";
        WriteFile(kLevelName, bsp);

        PR_LoadProgs();
        SV_State.max_edicts = MAX_EDICTS;
        SV_State.edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));
        max_temp_edicts.value = temp_edicts;
        SV_Persistent.maxclients = maxclients;
        SV_State.num_edicts = maxclients + 1 + ED_TempSlotCount();
        SV_State.time = 1;
        SV_State.state = state;
        snprintf(SV_State.name, sizeof SV_State.name, "test");
        snprintf(SV_State.modelname, sizeof SV_State.modelname, "%s", kLevelName);

        world = Mod_FindAndLoad(kLevelName, 1);
        SV_State.worldmodel = world;
        SV_State.model_precache[0] = "";
        SV_State.sound_precache[0] = "";
        SV_State.model_precache[1] = SV_State.modelname;
        SV_State.models[1] = world;
        static char submodel_names[MAX_SERVER_MODELS][8];
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_SERVER_MODELS; i++) {
            snprintf(submodel_names[i], sizeof submodel_names[i], "*%i", i);
            SV_State.model_precache[i + 1] = submodel_names[i];
            SV_State.models[i + 1] = Mod_FindAndLoad(submodel_names[i], 0);
        }
        SV_ClearWorld();

        Edict* w = EDICT_NUM(0);
        ED_ClearEdict(w);
        EntityFields* wv = ED_Vars(w);
        wv->model_name = PR_EngineString(ED_NewString(kLevelName));
        wv->model_index = 1;
        wv->solid = SOLID_BSP;
        wv->movetype = MOVETYPE_PUSH;

        SV_Persistent.slot_count = maxclients;
        SV_Persistent.clients =
            static_cast<ClientSlot*>(Hunk_Alloc((int64_t)sizeof(ClientSlot) * maxclients, "clients"));
        for (int i = 0; i < maxclients; i++) {
            ClientSlot* c = &SV_Persistent.clients[i];
            c->message.data = c->message_buffer;
            c->message.maxsize = (int32_t)sizeof c->message_buffer;
            c->message.allowoverflow = 1;
            c->datagram.data = c->datagram_buffer;
            c->datagram.maxsize = (int32_t)sizeof c->datagram_buffer;
            c->player_entity = EDICT_NUM(i + 1);
            ED_ClearEdict(c->player_entity);
        }
        // Temporary slots free and takeable at once, as a spawn leaves them.
        for (int32_t i = maxclients + 1; i < ED_FirstOrdinaryEdict(); i++) {
            Edict* t = EDICT_NUM(i);
            ED_ClearEdict(t);
            t->free = 1;
            t->free_time = -999;
        }
        PR_GLOBAL(level_time) = (float)SV_State.time;
        Mark();
    }

    // A client slot that takes part in the game (active and spawned).
    ClientSlot* Connect(int slot) {
        ClientSlot* c = &SV_Persistent.clients[slot];
        c->active = 1;
        c->spawned = 1;
        return c;
    }

    // ---- Running ------------------------------------------------------------------------

    int32_t Fn(const char* name) { return ProgsAsm_FunctionIndex(&as, name); }
    // Runs a function with subject_entity set (an edict number).
    void Run(const char* name, int32_t subject = 0) {
        PR_GLOBAL(subject_entity) = EntValue(subject);
        PR_ExecuteProgram(Fn(name));
    }
    // Runs it and gives the console text it printed.
    std::string Printed(const char* name, int32_t subject = 0) {
        Mark();
        Run(name, subject);
        return Output();
    }

    // The console text of a run that stops with a program error, up to the
    // host error's line; a run that ends otherwise fails the test.
    std::string ErrorOf(const char* name, int32_t subject = 0) {
        Mark();
        EXPECT_EQ(HostErrorOf([&] { Run(name, subject); }), "Program error");
        std::string out = Output();
        const std::string last = "Host_Error: Program error\n";
        const size_t at = out.find(last);
        return at == std::string::npos ? out : out.substr(0, at + last.size());
    }
    // The message of the fatal error a run ends in.
    std::string FatalOf(const char* name, int32_t subject = 0) {
        try {
            Run(name, subject);
        } catch (const DeviceExit& exit) {
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }

    // ---- Values -------------------------------------------------------------------------

    ProgsEval& G(int32_t index) { return reinterpret_cast<ProgsEval*>(pr_globals)[index]; }
    float* Vec(int32_t index) { return pr_globals + index; }
    EntityFields* Ent(int32_t n) { return ED_Vars(EDICT_NUM(n)); }
    int32_t EntValue(int32_t n) { return n * pr_edict_size; }
    // The text of a string value (the return word by default).
    std::string Text(int32_t value) { return PR_StringText(value); }
    std::string ReturnText() { return Text(reinterpret_cast<ProgsEval*>(PR_Return())->i); }
    // A new edict in use, as the spawn builtin would give.
    int32_t NewEntity() { return NUM_FOR_EDICT(ED_Alloc()); }

    // ---- Building functions ---------------------------------------------------------------

    int32_t Str(const char* text) { return ProgsAsm_String(&as, text); }
    int32_t Num(float value) { return ProgsAsm_Float(&as, value); }
    int32_t Vector(float x, float y, float z) { return ProgsAsm_Vector(&as, x, y, z); }
    int32_t Global(const char* name, uint16_t type) { return ProgsAsm_Global(&as, name, type); }

    // A function `name` whose body the callback writes.
    void Function(const char* name, const std::function<void()>& body) {
        ProgsAsm_BeginFunction(&as, name);
        body();
        ProgsAsm_EndFunction(&as);
    }
    // A function `name` that calls one builtin with the arguments (global
    // indexes) and returns its result words unchanged, so PR_Return() holds
    // them after Run().
    void Calls(const char* name, const char* builtin, std::initializer_list<int32_t> args = {}) {
        ProgsAsm_BeginFunction(&as, name);
        ProgsAsm_Call(&as, builtin, args);
        ProgsAsm_Return(&as, OFS_RETURN);
        ProgsAsm_EndFunction(&as);
    }
    // Inside a function: the debug print of the arguments.
    void DebugPrint(std::initializer_list<int32_t> args) { ProgsAsm_Call(&as, "PF_DebugPrint", args); }
    // Inside a function: the debug print of a float as its number text.
    void DebugPrintFloat(int32_t value) {
        const int32_t text = ProgsAsm_Local(&as, ("ftos" + std::to_string(as.locals.size())).c_str(), EV_STRING);
        ProgsAsm_Call(&as, "PF_FloatToString", {value});
        ProgsAsm_Op(&as, OP_STORE_S, OFS_RETURN, text);
        ProgsAsm_Call(&as, "PF_DebugPrint", {text, Str("\n")});
    }
};
