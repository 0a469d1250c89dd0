// The builtin table and the first group of builtins: errors, placement and
// models, prints, number text, vector arithmetic, spawning and removal, and
// precaching.
//
// A builtin takes no C arguments: it reads the parameter words the call
// statement filled (PR_Parm) and writes its result into the return words
// (PR_Return). Every entity argument goes through PROG_TO_EDICT, so a value
// that is no edict in use is a run-time error; a freed edict is still an
// edict in use for that test, since game logic keeps references to removed
// entities. Game text is only ever printed through "%s" and every text is
// built in a bounded buffer.
#include "game/pr_cmds.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/world.h"

int32_t PR_PrecacheAnytime;

namespace {

constexpr int CONCAT_SIZE = 256;
// Holds the longest vector text: three "%5.1f" of the largest float (up to
// 47 characters each), two blanks, two apostrophes and the zero.
constexpr int NUMBER_TEXT_SIZE = 160;

char pf_concat[CONCAT_SIZE];
// In the heap block, so its string value is exact; allocated once at start-up.
char* pf_number_text;
bool pf_break_seen;

// The calling function's name and source file, for messages.
const char* PF_CallerName() {
    const char* name = pr_current_function ? PR_StringTextOrNull(pr_current_function->s_name) : nullptr;
    return name ? name : "?";
}
const char* PF_CallerFile() {
    const char* file = pr_current_function ? PR_StringTextOrNull(pr_current_function->s_file) : nullptr;
    return file ? file : "?";
}

// ---- Shared steps -----------------------------------------------------------------------

void PF_SetEntitySize(Edict* e, const float* min, const float* max) {
    for (int i = 0; i < 3; i++)
        if (min[i] > max[i]) PR_RuntimeError("backwards mins/maxs");
    EntityFields* v = ED_Vars(e);
    Vec_Copy(min, v->mins);
    Vec_Copy(max, v->maxs);
    Vec_Subtract(max, min, v->size);
    SV_LinkEdict(e, 0);
}

// Model index and size of an entity from its precache slot.
void PF_ApplyModelSlot(Edict* e, int32_t slot) {
    ED_Vars(e)->model_index = (float)slot;
    const Model* model = SV_State.models[slot];
    if (model) PF_SetEntitySize(e, model->mins, model->maxs);
    else PF_SetEntitySize(e, Vec_Origin, Vec_Origin);
}

// "%d" of a whole number, else "%5.1f".
void PF_NumberText(float f, char* out, size_t size) {
    const int32_t whole = COM_SaturateInt(f);
    if ((float)whole == f) snprintf(out, size, "%d", whole);
    else snprintf(out, size, "%5.1f", f);
}

void PF_VectorText(const float* v, char* out, size_t size) {
    snprintf(out, size, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
}

// The game's text with its first "%s" replaced by the value's text; nothing
// else of it is interpreted, so it never acts as a format.
void PF_DebugPrintWith(const char* text, const char* value) {
    char out[CON_PRINT_SIZE];
    const char* at = strstr(text, "%s");
    if (at) snprintf(out, sizeof out, "%.*s%s%s", (int)(at - text), text, value, at + 2);
    else snprintf(out, sizeof out, "%s", text);
    Con_DevPrintf("%s", out);
}

// Appends the joined text to a client's reliable message, or says it has none.
void PF_PrintToClient(int message_type) {
    const int32_t n = NUM_FOR_EDICT(PF_Edict(0));
    const char* text = PF_ConcatArgs(1);
    if (n < 1 || n > SV_Persistent.maxclients) {
        Con_Printf("tried to sprint to a non-client\n");
        return;
    }
    ClientSlot* client = &SV_Persistent.clients[n - 1];
    MSG_WriteChar(&client->message, message_type);
    MSG_WriteString(&client->message, text);
}

// The error builtins' shared part: the banner, the entity, the host error.
[[noreturn]] void PF_ProgramError(const char* kind, bool free_subject) {
    const char* text = PF_ConcatArgs(0);
    Con_Printf("======%s ERROR in %s:\n%s\n", kind, PF_CallerName(), text);
    Edict* subject = PROG_TO_EDICT(PR_GLOBAL(subject_entity));
    ED_PrintEdict(subject);
    if (free_subject) ED_Free(subject);
    Host_Error("Program error");
}

}  // namespace

// ---- Precache checks --------------------------------------------------------------------

int32_t PF_FindModelSlot(const char* name) {
    int32_t i = 0;
    for (; i < MAX_SERVER_MODELS && SV_State.model_precache[i]; i++)
        if (!strcmp(SV_State.model_precache[i], name)) return i;
    return -1 - i;
}

void PF_CheckString(const char* text) {
    if ((int8_t)text[0] <= 32) PR_RuntimeError("Bad string");
}

void PF_CheckPrecachePermission() {
    if (SV_State.state != SERVER_LOADING && !PR_PrecacheAnytime)
        PR_RuntimeError("PF_Precache_*: Precache can only be done in spawn functions");
}

void PF_PrecacheModelName(const char* name, const char* builtin) {
    const int32_t found = PF_FindModelSlot(name);
    if (found >= 0) return;
    const int32_t slot = -1 - found;
    if (slot >= MAX_SERVER_MODELS) PR_RuntimeError("%s: overflow", builtin);
    SV_State.model_precache[slot] = name;
    SV_State.models[slot] = Mod_FindAndLoad(name, 1);
}

const char* PF_ConcatArgs(int first) {
    size_t used = 0;
    pf_concat[0] = 0;
    for (int k = first; k < pr_arg_count && used + 1 < sizeof pf_concat; k++) {
        const char* text = PF_String(k);
        const size_t length = strnlen(text, sizeof pf_concat - 1 - used);
        memcpy(pf_concat + used, text, length);
        used += length;
        pf_concat[used] = 0;
    }
    return pf_concat;
}

// ---- Errors ------------------------------------------------------------------------------

void PF_Unimplemented() { PR_RuntimeError("unimplemented builtin"); }

void PF_Error() { PF_ProgramError("SERVER", false); }

void PF_ObjectError() { PF_ProgramError("OBJECT", true); }

void PF_Break() {
    if (pf_break_seen) return;
    pf_break_seen = true;
    Con_Printf("break statement\n");
}

// ---- Placement and models --------------------------------------------------------------

void PF_SetOrigin() {
    Edict* e = PF_Edict(0);
    Vec_Copy(PR_Parm(1), ED_Vars(e)->origin);
    SV_LinkEdict(e, 0);
}

void PF_SetSize() { PF_SetEntitySize(PF_Edict(0), PR_Parm(1), PR_Parm(2)); }

void PF_SetModel() {
    Edict* e = PF_Edict(0);
    const int32_t value = PF_Word(1)->i;
    const char* name = PR_StringText(value);
    const int32_t slot = PF_FindModelSlot(name);
    if (slot < 0) PR_RuntimeError("no precache: %s\n", name);
    ED_Vars(e)->model_name = value;
    PF_ApplyModelSlot(e, slot);
}

void PF_SetPuzzleModel() {
    Edict* e = PF_Edict(0);
    char path[PUZZLE_PATH_SIZE];
    snprintf(path, sizeof path, "models/puzzle/%s.mdl", PF_String(1));
    int32_t slot = PF_FindModelSlot(path);
    char* copy = ED_NewString(path);
    ED_Vars(e)->model_name = PR_EngineString(copy);
    if (slot < 0) {
        Con_Printf("**** NO PRECACHE FOR PUZZLE PIECE:");
        Con_Printf("**** %s\n", path);
        slot = -1 - slot;
        // Every slot holding another name: the overflow of the other precaches.
        if (slot >= MAX_SERVER_MODELS) PR_RuntimeError("PF_precache_model: overflow");
        SV_State.model_precache[slot] = copy;
        SV_State.models[slot] = Mod_FindAndLoad(copy, 1);
    }
    PF_ApplyModelSlot(e, slot);
}

// ---- Prints -----------------------------------------------------------------------------

void PF_BroadcastPrint() { Host_PrintToAllClients("%s", PF_ConcatArgs(0)); }

void PF_ClientPrint() { PF_PrintToClient(svc_print); }

void PF_CenterPrint() { PF_PrintToClient(svc_centerprint); }

void PF_DebugPrint() { Con_DevPrintf("%s", PF_ConcatArgs(0)); }

void PF_DebugPrintFloat() {
    char value[NUMBER_TEXT_SIZE];
    PF_NumberText(PF_Float(1), value, sizeof value);
    PF_DebugPrintWith(PF_String(0), value);
}

void PF_DebugPrintVector() {
    char value[NUMBER_TEXT_SIZE];
    PF_VectorText(PR_Parm(1), value, sizeof value);
    PF_DebugPrintWith(PF_String(0), value);
}

void PF_FloatToString() {
    PF_NumberText(PF_Float(0), pf_number_text, NUMBER_TEXT_SIZE);
    PF_ReturnInt(PR_EngineString(pf_number_text));
}

void PF_VectorToString() {
    PF_VectorText(PR_Parm(0), pf_number_text, NUMBER_TEXT_SIZE);
    PF_ReturnInt(PR_EngineString(pf_number_text));
}

// ---- Vectors -----------------------------------------------------------------------------

void PF_MakeVectors() {
    Vec_AngleVectors(PR_Parm(0), PR_GLOBAL(view_forward), PR_GLOBAL(view_right), PR_GLOBAL(view_up));
}

void PF_Normalize() {
    const float* v = PR_Parm(0);
    const float length = (float)sqrt((double)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    Vec3 out = {0, 0, 0};
    if (length != 0) {
        const float scale = 1 / length;
        for (int i = 0; i < 3; i++) out[i] = v[i] * scale;
    }
    PF_ReturnVector(out);
}

void PF_VectorLength() {
    const float* v = PR_Parm(0);
    PF_ReturnFloat((float)sqrt((double)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
}

void PF_HorizontalLength() {
    const float* v = PR_Parm(0);
    PF_ReturnFloat((float)sqrt((double)(v[0] * v[0] + v[1] * v[1])));
}

// Whole degrees of atan2(y, x), 0 to 359.
static float PF_WholeDegrees(double y, double x) {
    int32_t degrees = COM_SaturateInt(atan2(y, x) * 180 / PF_PI);
    if (degrees < 0) degrees += 360;
    return (float)degrees;
}

void PF_VectorToYaw() {
    const float* v = PR_Parm(0);
    PF_ReturnFloat(v[0] == 0 && v[1] == 0 ? 0.0f : PF_WholeDegrees(v[1], v[0]));
}

void PF_VectorToAngles() {
    const float* v = PR_Parm(0);
    Vec3 angles = {0, 0, 0};
    if (v[0] == 0 && v[1] == 0) {
        angles[0] = v[2] > 0 ? 90.0f : 270.0f;
    } else {
        angles[1] = PF_WholeDegrees(v[1], v[0]);
        angles[0] = PF_WholeDegrees(v[2], sqrt((double)v[0] * v[0] + (double)v[1] * v[1]));
    }
    PF_ReturnVector(angles);
}

void PF_Random() { PF_ReturnFloat((float)(DevSys_Rand() * (1.0 / 32767))); }

void PF_Fabs() { PF_ReturnFloat(Mod_FloatAbs(PF_Float(0))); }

// ---- Spawning and removal ---------------------------------------------------------------

void PF_Spawn() { PF_ReturnEdict(ED_Alloc()); }

void PF_SpawnTemp() { PF_ReturnEdict(ED_AllocTemp()); }

void PF_Remove() {
    Edict* e = PF_Edict(0);
    const int32_t n = NUM_FOR_EDICT(e);
    if (n == 0) {
        Con_DevPrintf("Tried to remove the world at %s in %s!\n", PF_CallerName(), PF_CallerFile());
        return;
    }
    if (n <= SV_Persistent.maxclients) {
        Con_DevPrintf("Tried to remove a client at %s in %s!\n", PF_CallerName(), PF_CallerFile());
        return;
    }
    ED_Free(e);
}

// ---- Precaching --------------------------------------------------------------------------

void PF_precache_sound() {
    PF_CheckPrecachePermission();
    const char* name = PF_String(0);
    PF_ReturnInt(PF_Word(0)->i);
    PF_CheckString(name);
    // The last slot stays empty: a sound message names at most slot 510
    // (255 past the high-sound offset), so slot 511 would reach clients as 0.
    for (int i = 0; i < MAX_SERVER_SOUNDS - 1; i++) {
        if (!SV_State.sound_precache[i]) {
            SV_State.sound_precache[i] = name;
            return;
        }
        if (!strcmp(SV_State.sound_precache[i], name)) return;
    }
    PR_RuntimeError("PF_precache_sound: overflow");
}

void PF_precache_model() {
    PF_CheckPrecachePermission();
    const char* name = PF_String(0);
    PF_ReturnInt(PF_Word(0)->i);
    PF_CheckString(name);
    PF_PrecacheModelName(name, "PF_precache_model");
}

void PF_PrecacheFile() { PF_ReturnInt(PF_Word(0)->i); }

// ---- The table ---------------------------------------------------------------------------

static ProgsBuiltin pr_builtins[PR_BUILTIN_SLOTS] = {
    /*   0 */ PF_Unimplemented,
    /*   1 */ PF_MakeVectors,
    /*   2 */ PF_SetOrigin,
    /*   3 */ PF_SetModel,
    /*   4 */ PF_SetSize,
    /*   5 */ PF_LightStyleStatic,
    /*   6 */ PF_Break,
    /*   7 */ PF_Random,
    /*   8 */ PF_Sound,
    /*   9 */ PF_Normalize,
    /*  10 */ PF_Error,
    /*  11 */ PF_ObjectError,
    /*  12 */ PF_VectorLength,
    /*  13 */ PF_VectorToYaw,
    /*  14 */ PF_Spawn,
    /*  15 */ PF_Remove,
    /*  16 */ PF_TraceLine,
    /*  17 */ PF_CheckClient,
    /*  18 */ PF_Find,
    /*  19 */ PF_precache_sound,
    /*  20 */ PF_precache_model,
    /*  21 */ PF_StuffCommand,
    /*  22 */ PF_FindRadius,
    /*  23 */ PF_BroadcastPrint,
    /*  24 */ PF_ClientPrint,
    /*  25 */ PF_DebugPrint,
    /*  26 */ PF_FloatToString,
    /*  27 */ PF_VectorToString,
    /*  28 */ PF_PrintAllEdicts,
    /*  29 */ PF_TraceOn,
    /*  30 */ PF_TraceOff,
    /*  31 */ PF_PrintEdict,
    /*  32 */ PF_WalkMove,
    /*  33 */ PF_TraceArea,
    /*  34 */ PF_DropToFloor,
    /*  35 */ PF_LightStyle,
    /*  36 */ PF_Round,
    /*  37 */ PF_Floor,
    /*  38 */ PF_Ceil,
    /*  39 */ PF_Unimplemented,
    /*  40 */ PF_CheckBottom,
    /*  41 */ PF_PointContents,
    /*  42 */ PF_Particle2,
    /*  43 */ PF_Fabs,
    /*  44 */ PF_Aim,
    /*  45 */ PF_CvarValue,
    /*  46 */ PF_LocalCommand,
    /*  47 */ PF_NextEntity,
    /*  48 */ PF_Particle,
    /*  49 */ PF_ChangeYaw,
    /*  50 */ PF_HorizontalLength,
    /*  51 */ PF_VectorToAngles,
    /*  52 */ PF_WriteByte,
    /*  53 */ PF_WriteChar,
    /*  54 */ PF_WriteShort,
    /*  55 */ PF_WriteLong,
    /*  56 */ PF_WriteCoord,
    /*  57 */ PF_WriteAngle,
    /*  58 */ PF_WriteString,
    /*  59 */ PF_WriteEntity,
    /*  60 */ PF_DebugPrintFloat,
    /*  61 */ PF_Cos,
    /*  62 */ PF_Sin,
    /*  63 */ PF_AdvanceFrame,
    /*  64 */ PF_DebugPrintVector,
    /*  65 */ PF_RewindFrame,
    /*  66 */ PF_SetPlayerClass,
    /*  67 */ SV_MoveToGoal,
    /*  68 */ PF_PrecacheFile,
    /*  69 */ PF_MakeStatic,
    /*  70 */ PF_ChangeLevel,
    /*  71 */ PF_LightStyleValue,
    /*  72 */ PF_CvarSet,
    /*  73 */ PF_CenterPrint,
    /*  74 */ PF_AmbientSound,
    /*  75 */ PF_precache_model,
    /*  76 */ PF_precache_sound,
    /*  77 */ PF_PrecacheFile,
    /*  78 */ PF_SetSpawnParms,
    /*  79 */ PF_plaque_draw,
    /*  80 */ PF_RainEffect,
    /*  81 */ PF_ParticleExplosion,
    /*  82 */ PF_MoveStep,
    /*  83 */ PF_AdvanceWeaponFrame,
    /*  84 */ PF_Sqrt,
    /*  85 */ PF_Particle3,
    /*  86 */ PF_Particle4,
    /*  87 */ PF_SetPuzzleModel,
    /*  88 */ PF_StartEffect,
    /*  89 */ PF_EndEffect,
    /*  90 */ PF_precache_puzzle_model,
    /*  91 */ PF_ClampVector,
    /*  92 */ PF_GetString,
    /*  93 */ PF_SpawnTemp,
    /*  94 */ PF_VectorInViewBasis,
    /*  95 */ PF_RandomVectorInViewBasis,
    /*  96 */ PF_precache_sound,
    /*  97 */ PF_precache_model,
    /*  98 */ PF_PrecacheFile,
    /*  99 */ PF_TiltToNormal,
    /* 100 */ PF_ToggleMaskBit,
    /* 101 */ PF_precache_sound,
    /* 102 */ PF_precache_model,
    /* 103 */ PF_PrecacheFile,
    /* 104 */ PF_WhiteFlash,
    /* 105 */ PF_UpdateSoundPos,
    /* 106 */ PF_StopSound,
    /* 107 */ PF_Unimplemented,
    /* 108 */ PF_Unimplemented,
    /* 109 */ PF_Unimplemented,
    /* 110 */ PF_Unimplemented,
    /* 111 */ PF_Unimplemented,
    /* 112 */ PF_Unimplemented,
    /* 113 */ PF_Unimplemented,
};

void PR_InitBuiltins() {
    pr_builtin_table = pr_builtins;
    pr_builtin_count = PR_BUILTIN_SLOTS;
    // Below the host's level mark: the text outlives every level.
    pf_number_text = static_cast<char*>(Hunk_Alloc(NUMBER_TEXT_SIZE, "numtext"));
}
