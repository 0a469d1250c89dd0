// The server's table of lasting effects the game logic starts: kept so that
// clients joining later and saved levels get them too.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/msg.h"

constexpr int EFFECT_TYPES = 62;  // types 1..62; 0 marks a free slot

// Frees every slot.
void SV_ClearEffects();
// Body of the start-effect builtin: takes a slot, returns its index to the
// program (a float in the return word) and writes the effect into `buffer`
// (the server's reliable datagram, which culls as sv_ce_scale says).
void SV_StartEffect(sizebuf* buffer);
// Writes one effect as its start message. Given the server's reliable
// datagram with culling on, it goes to the unreliable datagrams of the
// clients near enough instead.
void SV_SendEffect(sizebuf* buffer, int32_t index);
// Every slot in use, in slot order (a joining client's signon).
void SV_SendAllEffects(sizebuf* buffer);
// The effect block of a saved level.
void SV_SaveEffect(FILE* f);
void SV_LoadEffects(FILE* f);
