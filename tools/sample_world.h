// The sample world scripts/play opens: two levels made with the box compiler
// and the game logic that runs them, both our own work.
//
// "start" (The Gate Hall): a hall with a sky light and a pool with a fountain, stairs to a
// ledge, a door that rises when the player walks into it, a ramp to a
// balcony, a lift to a high ledge and a glowing gate that leads to "court".
// "court" (The Lower Court): stairs up over a landing and a ramp down to a
// gate back to the hall, which brings the player out beside the hall's gate,
// and a second gate in its south wall to "keep" (tools/sample_keep.h), whose
// way back brings the player out in front of it (start spot "keep").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/box_compiler.h"
#include "tools/pak_writer.h"

// Builtin slots the world's program calls besides the sample program's.
constexpr int32_t WORLD_BUILTIN_SETSIZE = 4;
constexpr int32_t WORLD_BUILTIN_SOUND = 8;
constexpr int32_t WORLD_BUILTIN_VLEN = 12;
constexpr int32_t WORLD_BUILTIN_SPAWN = 14;
constexpr int32_t WORLD_BUILTIN_FIND = 18;
constexpr int32_t WORLD_BUILTIN_LIGHTSTYLE = 35;
constexpr int32_t WORLD_BUILTIN_PARTICLE2 = 42;
constexpr int32_t WORLD_BUILTIN_MAKESTATIC = 69;
constexpr int32_t WORLD_BUILTIN_CHANGELEVEL = 70;

// The world's game-logic program (progs.dat). Besides the engine's entry
// points it spawns: "worldspawn" (precaches, light styles 0-3),
// "info_player_start" (key "spot_name": where a level change with that
// start spot puts the player), "light", "misc_figure", "func_door" (rises
// by its height less "lip" when the player walks into it, waits "wait"
// seconds, comes back; "speed"), "func_plat" (a lift: rises "height" when
// the player stands on it), "trigger_changelevel" (keys "map" and "spot"),
// "misc_fountain" (a spray of particles that falls back) and "light_flame"
// (a glowing sprite, made static).
std::vector<uint8_t> SampleWorld_Progs();

// The first two levels, entity text included ("maps/start.bsp", "maps/court.bsp").
BoxLevel SampleWorld_GateHall();
BoxLevel SampleWorld_LowerCourt();

// The textures both levels use (four mip levels each).
std::vector<BspWriterTexture> SampleWorld_Textures();

// The sounds the program precaches, by path below "sound/".
std::vector<PakMember> SampleWorld_Sounds();

// Light style patterns the world sets (letters 'a' dark .. 'z' bright).
extern const char* const SAMPLE_WORLD_STYLES[4];
