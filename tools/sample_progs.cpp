/*
 * Assembles a small game-logic program into the caller's ProgsAsm; nothing here runs it.
 * SampleProgs_Begin fixes the order: layout, builtins, engine functions, then spawn functions.
 * Later steps look up by name what earlier ones set up, as when worldspawn resets the frames_run
 * global that the engine functions create. The helpers that emit instructions open no function
 * themselves, so they belong between ProgsAsm_BeginFunction and ProgsAsm_EndFunction.
 */
#include "tools/sample_progs.h"

namespace {

// Floats, because StoreSelfFloat writes them into float fields of the entity.
constexpr float SOLID_BSP_VALUE = 4;
constexpr float SOLID_SLIDEBOX_VALUE = 3;
constexpr float MOVETYPE_WALK_VALUE = 3;
constexpr float MOVETYPE_PUSH_VALUE = 7;

// self.field = value (a float field).
void StoreSelfFloat(ProgsAsm* as, const char* field, float value) {
    // OP_ADDRESS puts the address of the entity's field in this local, and OP_STOREP_F then writes
    // through it. The field is part of the local's name, so one function that sets "solid" and
    // "movetype" uses p_solid and p_movetype.
    const int32_t pointer = ProgsAsm_Local(as, (std::string("p_") + field).c_str(), EV_POINTER);
    ProgsAsm_Op(as, OP_ADDRESS, ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_FieldRef(as, field), pointer);
    ProgsAsm_Op(as, OP_STOREP_F, ProgsAsm_Float(as, value), pointer);
}

void SetModelFromField(ProgsAsm* as) {
    const int32_t model = ProgsAsm_Local(as, "model", EV_STRING);
    const int32_t self = ProgsAsm_Sym(as, "subject_entity");
    // The name is read from the entity when the program runs, so the same instructions serve
    // entities with different models.
    ProgsAsm_Op(as, OP_INDIRECT_S, self, ProgsAsm_FieldRef(as, "model_name"), model);
    ProgsAsm_Call(as, "setmodel", {self, model});
}

void Bind(ProgsAsm* as, const char* system_global, const char* function) {
    // The global receives the function's index as an integer, not as a float.
    ProgsAsm_SetInt(as, ProgsAsm_SystemGlobal(as, system_global), ProgsAsm_FunctionIndex(as, function));
}

void Empty(ProgsAsm* as, const char* name) {
    ProgsAsm_BeginFunction(as, name);
    ProgsAsm_EndFunction(as);
}

}  // namespace

void SampleProgs_Begin(ProgsAsm* as) {
    ProgsAsm_Init(as, PROGS_LAYOUT_112);
    SampleProgs_DeclareBuiltins(as);
    SampleProgs_AddEngineFunctions(as);
    SampleProgs_AddSpawnFunctions(as);
}

void SampleProgs_DeclareBuiltins(ProgsAsm* as) {
    ProgsAsm_Builtin(as, "setorigin", SAMPLE_BUILTIN_SETORIGIN, 2);
    ProgsAsm_Builtin(as, "setmodel", SAMPLE_BUILTIN_SETMODEL, 2);
    ProgsAsm_Builtin(as, "precache_sound", SAMPLE_BUILTIN_PRECACHE_SOUND, 1);
    ProgsAsm_Builtin(as, "precache_model", SAMPLE_BUILTIN_PRECACHE_MODEL, 1);
}

void SampleProgs_AddEngineFunctions(ProgsAsm* as) {
    const int32_t frames = ProgsAsm_Global(as, "frames_run", EV_FLOAT, true);
    Empty(as, "main");
    ProgsAsm_BeginFunction(as, "StartFrame");
    // The third operand is the destination: after worldspawn's reset to 0, three runs leave 3.
    ProgsAsm_Op(as, OP_ADD_F, frames, ProgsAsm_Float(as, 1), frames);
    ProgsAsm_EndFunction(as);
    Empty(as, "PlayerPreThink");
    Empty(as, "PlayerPostThink");
    Empty(as, "ClientKill");
    Empty(as, "ClientConnect");
    ProgsAsm_BeginFunction(as, "ClientSpawn");
    ProgsAsm_Call(as, "setmodel", {ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_String(as, "models/player.mdl")});
    StoreSelfFloat(as, "solid", SOLID_SLIDEBOX_VALUE);
    StoreSelfFloat(as, "movetype", MOVETYPE_WALK_VALUE);
    ProgsAsm_EndFunction(as);
    Empty(as, "ClientReEnter");
    Empty(as, "ClientDisconnect");
    Empty(as, "ClassChange");

    // Comes last, when the nine functions it names have been emitted; "main" gets no binding.
    SampleProgs_BindEngineFunctions(as);
}

void SampleProgs_BindEngineFunctions(ProgsAsm* as) {
    Bind(as, "on_frame_start", "StartFrame");
    Bind(as, "on_player_pre_think", "PlayerPreThink");
    Bind(as, "on_player_post_think", "PlayerPostThink");
    Bind(as, "on_client_kill", "ClientKill");
    Bind(as, "on_client_connect", "ClientConnect");
    Bind(as, "on_client_spawn", "ClientSpawn");
    Bind(as, "on_client_reenter", "ClientReEnter");
    Bind(as, "on_client_disconnect", "ClientDisconnect");
    Bind(as, "on_class_change", "ClassChange");
}

void SampleProgs_AddModelSpawn(ProgsAsm* as, const char* class_name) {
    // The function takes the entity's class name. func_door and func_wall get identical bodies,
    // with no speed, touch or think set.
    ProgsAsm_BeginFunction(as, class_name);
    SetModelFromField(as);
    StoreSelfFloat(as, "solid", SOLID_BSP_VALUE);
    StoreSelfFloat(as, "movetype", MOVETYPE_PUSH_VALUE);
    ProgsAsm_EndFunction(as);
}

void SampleProgs_AddSpawnFunctions(ProgsAsm* as) {
    ProgsAsm_Field(as, "light_lev", EV_FLOAT);

    ProgsAsm_BeginFunction(as, "worldspawn");
    // OP_STORE_F takes the source first and the destination second.
    ProgsAsm_Op(as, OP_STORE_F, ProgsAsm_Float(as, 0), ProgsAsm_Sym(as, "frames_run"));
    // ClientSpawn and misc_figure both pass this model to setmodel, so keep the three names in
    // step.
    ProgsAsm_Call(as, "precache_model", {ProgsAsm_String(as, "models/player.mdl")});
    ProgsAsm_Call(as, "precache_sound", {ProgsAsm_String(as, "misc/comm.wav")});
    ProgsAsm_Call(as, "precache_sound", {ProgsAsm_String(as, "ambience/water1.wav")});
    ProgsAsm_EndFunction(as);

    Empty(as, "info_player_start");
    Empty(as, "light");
    SampleProgs_AddModelSpawn(as, "func_door");
    SampleProgs_AddModelSpawn(as, "func_wall");

    ProgsAsm_BeginFunction(as, "misc_figure");
    ProgsAsm_Call(as, "setmodel", {ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_String(as, "models/player.mdl")});
    ProgsAsm_EndFunction(as);
}
