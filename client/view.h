// The view module's state that other modules and the tests reach: the roll
// variables and the axes of the last roll computed.
#pragma once

#include "core/cvar.h"
#include "core/mathlib.h"

// Sideways speed that gives the full roll, and that roll in degrees.
extern Cvar cl_rollspeed;
extern Cvar cl_rollangle;
// The forward, right and up vectors of the angles V_RollFromVelocity was last given.
extern Vec3 v_forward;
extern Vec3 v_right;
extern Vec3 v_up;
