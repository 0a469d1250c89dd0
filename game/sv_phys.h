// Server physics: one frame of the world (thinks, every movement type,
// touches, water transitions, move chains) and the shared enumerations of the
// game simulation. Pushers live in sv_push.h, monster steps in sv_move.h.
#pragma once

#include "core/mathlib.h"
#include "game/pr_edict.h"
#include "game/world.h"

// Movement types (`movetype`, a float). MOVETYPE_PUSH is in world.h, which
// needs it for the hull choice.
constexpr float MOVETYPE_NONE = 0;
constexpr float MOVETYPE_WALK = 3;
constexpr float MOVETYPE_STEP = 4;
constexpr float MOVETYPE_FLY = 5;
constexpr float MOVETYPE_TOSS = 6;
constexpr float MOVETYPE_NOCLIP = 8;
constexpr float MOVETYPE_FLYMISSILE = 9;
constexpr float MOVETYPE_BOUNCE = 10;
constexpr float MOVETYPE_BOUNCEMISSILE = 11;
constexpr float MOVETYPE_STEP_ALT = 13;
constexpr float MOVETYPE_SWIM = 14;

// Solid kinds (`solid`): SOLID_NOT .. SOLID_PHASE are in world.h; the second
// box kind behaves exactly like SOLID_BBOX.
constexpr float SOLID_BBOX_ALT = SOLID_SLIDEBOX;

// Entity flag bits (held as a float in `flags`; FL_MONSTER and FL_ITEM are in
// world.h, which links and clips by them).
constexpr int FL_FLY = 0x1;
constexpr int FL_SWIM = 0x2;
constexpr int FL_CLIENT = 0x8;
constexpr int FL_GODMODE = 0x40;
constexpr int FL_NOTARGET = 0x80;
constexpr int FL_ONGROUND = 0x200;
constexpr int FL_PARTIALGROUND = 0x400;
constexpr int FL_WATERJUMP = 0x800;
constexpr int FL_MOVECHAIN_ANGLE = 0x8000;
constexpr int FL_STEPWALK_1 = 0x10000;
constexpr int FL_STEPWALK_2 = 0x20000;
constexpr int FL_SET_TRACE = 0x40000;
constexpr int FL_CLASS_MODEL = 0x200000;

constexpr float STEP_HEIGHT = 18;

// Blocked flags of the clip and fly moves.
constexpr int BLOCKED_FLOOR = 1;
constexpr int BLOCKED_STEP = 2;
constexpr int BLOCKED_TRAPPED = 3;
constexpr int BLOCKED_ALL = 7;

// One server frame: frame-start logic, every entity moved, server time
// advanced by the frame time.
void SV_Physics();
void SV_Physics_client(Edict* ent, int num);
void SV_Physics_None(Edict* ent);
void SV_Physics_Noclip(Edict* ent);
void SV_Physics_Toss(Edict* ent);
void SV_Physics_Step(Edict* ent);

void SV_CheckVelocity(Edict* ent);
// False when the think function freed the entity.
bool SV_RunThink(Edict* ent);
// Runs the touch functions of both entities (a then b).
void SV_Impact(Edict* a, Edict* b);
// `out` may be `in`.
int SV_ClipVelocity(const Vec3 in, const Vec3 normal, Vec3 out, float overbounce);
// `steptrace`, when given, receives the last trace that met a vertical plane.
int SV_FlyMove(Edict* ent, float time, TraceResult* steptrace);
void SV_HoverBob(Edict* ent);
void SV_AddGravity(Edict* ent);
TraceResult SV_PushEntity(Edict* ent, const Vec3 push);
void SV_CheckStuck(Edict* ent);
bool SV_CheckWater(Edict* ent);
void SV_WallFriction(Edict* ent, const TraceResult* trace);
int SV_TryUnstick(Edict* ent, const Vec3 oldvel);
void SV_WalkMove(Edict* ent);
void SV_CheckWaterTransition(Edict* ent);
