// Monster movement: the bottom check, the single step of a walking, flying or
// swimming entity, and the goal-seeking walk with its chase directions.
// SV_MoveToGoal, the builtin, is declared with the builtins in pr_cmds.h.
#pragma once

#include "core/mathlib.h"
#include "game/pr_edict.h"
#include "game/sv_phys.h"
#include "game/world.h"

// The chase direction a search gives when an axis wants none.
constexpr float NO_DIRECTION = -1;

// True when the entity's box stands on ground across its bottom.
bool SV_CheckBottom(Edict* ent);
// Moves the entity by `move` if the step is allowed; relinks it (touching
// triggers) when `relink`; `no_enemy` keeps a flyer from drifting toward its
// enemy's height; `set_trace` copies each trace into the trace globals.
bool SV_MoveStep(Edict* ent, const Vec3 move, bool relink, bool no_enemy, bool set_trace);
// Copies a step's trace into the trace globals.
void SV_SetMoveTraceGlobals(const TraceResult* trace);
// Sets the entity's wanted yaw, turns it toward that yaw and steps `dist`
// along it. True when the step was taken, even if the entity only turned.
bool SV_StepDirection(Edict* ent, float yaw, float dist);
// Marks the entity as standing partly over a drop.
void SV_SetPartialGround(Edict* ent);
// Searches the compass for a step toward `target` and takes the first that works.
void SV_NewChaseDir(Edict* ent, Edict* target, float dist);
// True when the goal's box lies within `dist` of the entity's box on every axis.
bool SV_CloseEnough(Edict* ent, Edict* goal, float dist);
