// The sample game: what the world's program does beyond walking, in two
// parts that share the world's player functions.
//
// Combat (tools/sample_game_combat.cpp): the monsters, the player's weapon
// and its two fire modes, damage, armour's share of it, deaths, kills and
// frags. Items (tools/sample_game_items.cpp): pick-ups, the inventory
// artifact, armour pieces, the puzzle piece and its gate, the light switch,
// sound and message triggers, the weather and the unit's end.
//
// Each part declares its own fields and defines its own functions; the
// world's program calls the hooks below by name.
#pragma once

#include <vector>

#include "tools/pak_writer.h"
#include "tools/progs_code.h"

// Every builtin of the engine's table under the program's name for it.
void SampleGame_DeclareBuiltins(ProgsAsm* as);

// Fields, before any function is built.
void SampleGame_DeclareCombatFields(ProgsAsm* as);
void SampleGame_DeclareItemFields(ProgsAsm* as);

// The parts' functions. Each defines, besides its spawn functions:
//   "<part>_precache"        called from worldspawn
//   "<part>_player_spawn"    called at the end of ClientSpawn (self: the player)
//   "<part>_pre_think"       called from PlayerPreThink (self: the player)
//   "<part>_post_think"      called from PlayerPostThink (self: the player)
// where <part> is "combat" or "items".
void SampleGame_AddCombat(ProgsCode& c);
void SampleGame_AddItems(ProgsCode& c);

// The models, sprites and sounds the two parts use.
std::vector<PakMember> SampleGameArt_Members();
