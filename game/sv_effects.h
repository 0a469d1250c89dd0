// The server's table of lasting effects the game logic starts.
#pragma once

#include "core/msg.h"

constexpr int EFFECT_TYPES = 62;  // types 1..62; 0 marks a free slot

// Body of the start-effect builtin: takes a slot, returns its index to the
// program (a float in the return word) and writes the effect into `buffer`.
void SV_StartEffect(sizebuf* buffer);
