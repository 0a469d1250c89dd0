// Monster movement: the bottom check and the single step of a walking,
// flying or swimming entity. SV_MoveToGoal, the builtin, is in pr_cmds.h.
#pragma once

#include "core/mathlib.h"
#include "game/pr_edict.h"

// Entity flag bits the monster steps read and change (held as a float in
// `flags`).
constexpr int FL_FLY = 0x1;
constexpr int FL_SWIM = 0x2;
constexpr int FL_NOTARGET = 0x80;
constexpr int FL_ONGROUND = 0x200;
constexpr int FL_PARTIALGROUND = 0x400;
constexpr int FL_STEPWALK_1 = 0x10000;
constexpr int FL_STEPWALK_2 = 0x20000;
constexpr int FL_SET_TRACE = 0x40000;

constexpr float STEP_HEIGHT = 18;

// True when the entity's box stands on ground across its bottom.
bool SV_CheckBottom(Edict* ent);
// Moves the entity by `move` if the step is allowed; relinks it (touching
// triggers) when `relink`; `no_enemy` keeps a flyer from drifting toward its
// enemy's height; `set_trace` copies each trace into the trace globals.
bool SV_MoveStep(Edict* ent, const Vec3 move, bool relink, bool no_enemy, bool set_trace);
// Turns the entity toward `yaw` and steps `dist` along it.
bool SV_StepDirection(Edict* ent, float yaw, float dist);
