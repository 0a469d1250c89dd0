// The chase camera: with `chase_active` set the eye moves behind and above
// the player, in front of any wall between, and pitches toward what the
// player looks at.
#pragma once

#include "core/cvar.h"
#include "core/mathlib.h"

extern Cvar chase_back, chase_up, chase_right, chase_active;
// Where the camera goes this frame.
extern Vec3 chase_dest;

void Chase_RegisterCvars();
// Where the line from start to end first meets the world's solid, through the
// world's point hull; (0, 0, 0) when it meets none.
void Chase_TraceToWorld(const Vec3 start, const Vec3 end, Vec3 impact);
// Moves the view the view set-up has just computed.
void Chase_UpdateView();
