// The third sample level, "maps/keep.bsp" (The Outer Keep), reached through
// the Lower Court's second gate: an entry room, a hall with stairs up to a
// raised floor that turns a corner, an outdoor yard under the sky where it
// rains, a shrine holding the gem, a sealed gate the gem opens and, behind
// it, the room where the unit ends.
#pragma once

#include <vector>

#include "tools/box_compiler.h"

// The level with its entity text.
BoxLevel SampleKeep_Level();

// The keep's textures: the world's and the keep's own (the portcullis).
std::vector<BspWriterTexture> SampleKeep_Textures();
