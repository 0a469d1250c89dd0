// The builtins: engine routines the game logic calls by slot number. Each
// reads its arguments from the parameter words and writes its result to the
// return words (see PR_Parm and PR_Return).
#pragma once

#include <cstdint>

#include "core/common.h"
#include "core/mathlib.h"
#include "game/pr_edict.h"
#include "game/progs.h"

struct TraceResult;

// ---- Parameters and results, for every builtin ---------------------------------------

constexpr double PF_PI = 3.14159265358979323846;

inline ProgsEval* PF_Word(int k) { return reinterpret_cast<ProgsEval*>(PR_Parm(k)); }
inline float PF_Float(int k) { return PR_Parm(k)[0]; }
// The float truncated toward zero (held at the ends of the integer range).
inline int32_t PF_Int(int k) { return COM_SaturateInt(PR_Parm(k)[0]); }
inline const char* PF_String(int k) { return PR_StringText(PF_Word(k)->i); }
// Checked: a value that is no edict is a run-time error.
inline Edict* PF_Edict(int k) { return PROG_TO_EDICT(PF_Word(k)->i); }

inline void PF_ReturnFloat(float f) { PR_Return()[0] = f; }
inline void PF_ReturnInt(int32_t i) { reinterpret_cast<ProgsEval*>(PR_Return())->i = i; }
inline void PF_ReturnVector(const Vec3 v) { Vec_Copy(v, PR_Return()); }
inline void PF_ReturnEdict(const Edict* e) { PF_ReturnInt(EDICT_TO_PROG(e)); }

// Installs the 114-slot table into pr_builtin_table / pr_builtin_count and
// takes the number text's buffer from the hunk; at start-up, after memory.
void PR_InitBuiltins();

// Set while the create command runs the spawn function of the entity it
// makes: the precache builtins are open then as while a level loads.
extern int32_t PR_PrecacheAnytime;

// ---- Precache checks the precache builtins share (pr_cmds.cpp)
// Longest path of a puzzle piece's model, "models/puzzle/<name>.mdl".
constexpr int PUZZLE_PATH_SIZE = 256;
// A run-time error unless a level is loading or PR_PrecacheAnytime is set.
void PF_CheckPrecachePermission();
// Names that begin with a blank, a control character or a byte of 128 and up
// cannot be precached: a run-time error.
void PF_CheckString(const char* text);
// The model precache slot holding the name, or the first empty slot as
// -1 - slot, or -1 - MAX_SERVER_MODELS when every slot holds another name.
int32_t PF_FindModelSlot(const char* name);
// Puts the name (a string the game logic can address) in the model precache
// and loads its model, unless it is there already; a run-time error
// "<builtin>: overflow" when every slot holds another name.
void PF_PrecacheModelName(const char* name, const char* builtin);

// ---- Error, placement, prints, conversions, vectors, spawning, precaches (pr_cmds.cpp)
void PF_Unimplemented();
void PF_MakeVectors();
void PF_SetOrigin();
void PF_SetModel();
void PF_SetSize();
void PF_Break();
void PF_Random();
void PF_Normalize();
void PF_Error();
void PF_ObjectError();
void PF_VectorLength();
void PF_VectorToYaw();
void PF_Spawn();
void PF_Remove();
void PF_precache_sound();
void PF_precache_model();
void PF_BroadcastPrint();
void PF_ClientPrint();
void PF_DebugPrint();
void PF_FloatToString();
void PF_VectorToString();
void PF_Fabs();
void PF_HorizontalLength();
void PF_VectorToAngles();
void PF_DebugPrintFloat();
void PF_DebugPrintVector();
void PF_PrecacheFile();
void PF_CenterPrint();
void PF_SetPuzzleModel();
void PF_SpawnTemp();
// Joins the string arguments from parameter `first` on into one bounded buffer.
const char* PF_ConcatArgs(int first);

// ---- Movement, light styles, aiming, message writers, level change, frames,
// effects, text tables, view basis (pr_cmds_move.cpp)
void PF_LightStyleStatic();
void PF_PrintAllEdicts();
void PF_TraceOn();
void PF_TraceOff();
void PF_PrintEdict();
void PF_WalkMove();
void PF_DropToFloor();
void PF_LightStyle();
void PF_Round();
void PF_Floor();
void PF_Ceil();
void PF_CheckBottom();
void PF_PointContents();
void PF_Aim();
void PF_NextEntity();
void PF_ChangeYaw();
void PF_WriteByte();
void PF_WriteChar();
void PF_WriteShort();
void PF_WriteLong();
void PF_WriteCoord();
void PF_WriteAngle();
void PF_WriteString();
void PF_WriteEntity();
void PF_Cos();
void PF_Sin();
void PF_AdvanceFrame();
void PF_RewindFrame();
void PF_SetPlayerClass();
void PF_MakeStatic();
void PF_ChangeLevel();
void PF_LightStyleValue();
void PF_SetSpawnParms();
void PF_plaque_draw();
void PF_RainEffect();
void PF_ParticleExplosion();
void PF_MoveStep();
void PF_AdvanceWeaponFrame();
void PF_Sqrt();
void PF_StartEffect();
void PF_EndEffect();
void PF_precache_puzzle_model();
void PF_ClampVector();
void PF_GetString();
void PF_VectorInViewBasis();
void PF_RandomVectorInViewBasis();
void PF_TiltToNormal();
void PF_ToggleMaskBit();
void PF_WhiteFlash();

// ---- Particles, sounds, traces, the check client, commands, console
// variables, entity search (pr_cmds_world.cpp)
void PF_Sound();
void PF_TraceLine();
void PF_CheckClient();
void PF_Find();
void PF_StuffCommand();
void PF_FindRadius();
void PF_TraceArea();
void PF_Particle2();
void PF_CvarValue();
void PF_LocalCommand();
void PF_Particle();
void PF_CvarSet();
void PF_AmbientSound();
void PF_Particle3();
void PF_Particle4();
void PF_UpdateSoundPos();
void PF_StopSound();
// Copies a trace into the trace globals.
void PF_SetTraceGlobals(const TraceResult* trace);

// ---- Monster movement (slot 67)
void SV_MoveToGoal();
