// Pieces of game-logic programs built with the assembler: the functions the
// engine always calls, bound to their system globals, and the spawn
// functions of the sample level's entities. The sample data, the server
// tests and the benchmarks start from these.
#pragma once

#include "tools/progs_asm.h"

// Builtin slots the sample program calls.
constexpr int32_t SAMPLE_BUILTIN_SETORIGIN = 2;
constexpr int32_t SAMPLE_BUILTIN_SETMODEL = 3;
constexpr int32_t SAMPLE_BUILTIN_PRECACHE_SOUND = 19;
constexpr int32_t SAMPLE_BUILTIN_PRECACHE_MODEL = 20;

// Starts the sample program in `as`: the 1.12 layout, the builtins, the
// engine functions and the spawn functions below. More may be added before
// it is written.
void SampleProgs_Begin(ProgsAsm* as);
// Declares the builtins above as "setorigin", "setmodel", "precache_sound"
// and "precache_model".
void SampleProgs_DeclareBuiltins(ProgsAsm* as);
// "main", "StartFrame" (counts its runs in the saved global "frames_run"),
// the player and client functions, each bound to its system global.
void SampleProgs_AddEngineFunctions(ProgsAsm* as);
// Spawn functions of the sample level: "worldspawn" (precaches the player
// model and two sounds), "info_player_start" and "light" (no model),
// "func_door" and "func_wall" (their brush submodel, solid and pushed) and
// "misc_figure" (the player model). Adds the field "light_lev".
void SampleProgs_AddSpawnFunctions(ProgsAsm* as);
// Binds the engine's system globals (on_frame_start ...) to the functions of
// the usual names ("StartFrame", "PlayerPreThink" ... "ClassChange").
void SampleProgs_BindEngineFunctions(ProgsAsm* as);
// A spawn function that gives the entity its own `model_name` with setmodel.
void SampleProgs_AddModelSpawn(ProgsAsm* as, const char* class_name);
