// Pushers: brush entities that move on their own clock, carry what stands on
// them, shove what they overlap and take the whole move back when blocked.
#pragma once

#include "game/pr_edict.h"

// One frame of a MOVETYPE_PUSH entity that is not a client.
void SV_Physics_Pusher(Edict* ent);
// Moves along `velocity` for `movetime` seconds and advances `push_clock`.
void SV_PushMove(Edict* pusher, float movetime);
// Moves and turns with `angular_velocity` for `movetime` seconds.
void SV_PushRotate(Edict* pusher, float movetime);
