// Server physics: one frame of the world. Each entity thinks when its time
// falls due and moves by its movement type; collisions run touch functions;
// move chains follow their head; the server clock advances last.
//
// Non-client movement types are compared as exact floats, so a fractional
// value is fatal; client movement types are truncated. Flags are read
// through the saturating conversion and written back as floats. The move
// chain references the game logic stores go through the checked edict helper.
#include "game/sv_phys.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/sv_push.h"
#include "game/sv_send.h"
#include "game/world.h"

namespace {

// Capacity of the plane list in SV_FlyMove, which gains at most one plane per bump and is emptied
// whenever the entity gains some distance.
constexpr int MAX_CLIP_PLANES = 5;
constexpr int FLY_MOVE_BUMPS = 4;
// A surface counts as floor when its normal's z is above this, which means a slope of less than
// about 45.6 degrees.
constexpr float FLOOR_NORMAL_Z = 0.7f;
// Velocity components left smaller than this by a clip become zero, so rounding leaves no slow
// creep along a plane.
constexpr float CLIP_EPSILON = 0.1f;
constexpr float BOUNCE_REST_SPEED = 60;
constexpr float HOVER_BOB_LIMIT = 6;
constexpr float HOVER_BOB_STEP = 0.4f;
constexpr float UNSTICK_TIME = 0.1f;
constexpr float UNSTICK_DISTANCE = 4;
constexpr float STEP_NO_PROGRESS = 0.03125f;
constexpr int STUCK_RISE = 18;  // scoot offsets z = 0 .. 17
// The cap ends the walk even when a chain loops back on itself; members beyond the tenth stay
// where they are.
constexpr int MAX_CHAIN_MEMBERS = 10;
// In a 32-bit IEEE float, an exponent with all bits set means infinity or NaN.
constexpr uint32_t FLOAT_EXPONENT_BITS = 0x7F800000u;
constexpr const char* SPLASH_SOUND = "misc/hith2o.wav";
constexpr const char* LANDING_SOUND = "fx/thngland.wav";

int32_t SV_Flags(Edict* ent) { return COM_SaturateInt(ED_Vars(ent)->flags); }
// A float holds whole numbers exactly up to 2^24, so the flag bits declared in sv_phys.h, the
// highest being 0x200000, survive the round trip.
void SV_SetFlags(Edict* ent, int32_t flags) { ED_Vars(ent)->flags = (float)flags; }
bool SV_HasFlag(Edict* ent, int32_t flag) { return (SV_Flags(ent) & flag) != 0; }

float SV_FrameTime() { return (float)Host_FrameTime; }
// Edict 0 doubles as "no entity": a move chain ends when its link leads here.
Edict* SV_World() { return EDICT_NUM(0); }

// Runs a game-logic function with the subject and other entities set.
void SV_RunFunction(int32_t fnum, Edict* subject, Edict* other) {
    // The previous subject and other are not put back, and `level_time` is left alone. A caller
    // that needs either handles it itself, as SV_Impact does for the entities and SV_RunThink for
    // the time.
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(subject);
    PR_GLOBAL(other_entity) = EDICT_TO_PROG(other);
    PR_ExecuteProgram(fnum);
}

// The frame hooks are always run: a program without one is the interpreter's
// "NULL function" error, as for any call of function 0.
void SV_RunHook(int32_t fnum, Edict* subject) {
    // `other_entity` is not set here, so a hook sees whatever was stored last; SV_Physics stores
    // the world there before the frame-start hook.
    PR_GLOBAL(level_time) = (float)SV_State.time;
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(subject);
    PR_ExecuteProgram(fnum);
}

bool SV_IsNaNOrInfinite(float value) {
    uint32_t bits;
    // The bits are copied out with memcpy because reading a float through an integer pointer
    // breaks the aliasing rules. Example: 1.0 is 0x3F800000, whose exponent is not all ones, so it
    // passes as finite, while infinity is 0x7F800000 and is caught.
    memcpy(&bits, &value, sizeof bits);
    return (bits & FLOAT_EXPONENT_BITS) == FLOAT_EXPONENT_BITS;
}

const char* SV_ClassName(Edict* ent) {
    const char* name = PR_StringTextOrNull(ED_Vars(ent)->class_name);
    // An empty string stands in for a missing name, so the "%s" in the callers' messages gets a
    // valid pointer.
    return name ? name : "";
}

bool SV_HitsWalkerOrMonster(const TraceResult& trace) {
    if (!trace.ent) return false;
    EntityFields* hit = ED_Vars(trace.ent);
    return (COM_SaturateInt(hit->flags) & FL_MONSTER) || hit->movetype == MOVETYPE_WALK;
}

void SV_Splash(Edict* ent) { SV_StartSound(ent, 0, SPLASH_SOUND, 255, 1.0f); }

// Follows the head's move along its chain. Members are not relinked: the
// game logic's chain function decides where they belong.
void SV_MoveChain(Edict* head, Edict* member, const Vec3 old_origin, const Vec3 old_angles) {
    EntityFields* hv = ED_Vars(head);
    Vec3 dorigin, dangles;
    // The shift is measured once, after the head has moved, and each member gets that same shift.
    // A head going from x = 10 to x = 14 adds 4 to each member's x, whatever the distance between
    // them.
    Vec_Subtract(hv->origin, old_origin, dorigin);
    Vec_Subtract(hv->angles, old_angles, dangles);
    const bool moved = !Vec_Compare(dorigin, Vec_Origin);
    for (int n = 0; n < MAX_CHAIN_MEMBERS && member != SV_World(); n++) {
        // A freed member ends the walk, since its link can no longer be relied on; those behind it
        // do not move this frame.
        if (member->free) break;
        EntityFields* mv = ED_Vars(member);
        Vec_Add(mv->origin, dorigin, mv->origin);
        if (SV_HasFlag(member, FL_MOVECHAIN_ANGLE)) Vec_Add(mv->angles, dangles, mv->angles);
        // The chain function runs for a change of place; a head that merely turned does not call
        // it.
        if (moved && mv->on_chain_moved) SV_RunFunction(mv->on_chain_moved, member, head);
        // The link is read after the chain function has run, so a change that function makes to it
        // already counts in this walk.
        member = PROG_TO_EDICT(ED_Vars(member)->move_chain);
    }
}

// The non-client dispatcher: exact movement type values only.
void SV_PhysicsByMovetype(Edict* ent) {
    // MOVETYPE_WALK has no branch below, so an entity outside the client slots that is given it
    // ends in the fatal error.
    const float movetype = ED_Vars(ent)->movetype;
    if (movetype == MOVETYPE_NONE) SV_Physics_None(ent);
    else if (movetype == MOVETYPE_STEP || movetype == MOVETYPE_STEP_ALT) SV_Physics_Step(ent);
    else if (movetype == MOVETYPE_PUSH) SV_Physics_Pusher(ent);
    else if (movetype == MOVETYPE_NOCLIP) SV_Physics_Noclip(ent);
    else if (movetype == MOVETYPE_FLY || movetype == MOVETYPE_TOSS || movetype == MOVETYPE_FLYMISSILE ||
             movetype == MOVETYPE_BOUNCE || movetype == MOVETYPE_BOUNCEMISSILE || movetype == MOVETYPE_SWIM)
        SV_Physics_Toss(ent);
    else Sys_FatalError("SV_Physics: bad movetype %i", COM_SaturateInt(movetype));
}

}  // namespace

// ---- The frame ------------------------------------------------------------------------

void SV_Physics() {
    PR_GLOBAL(other_entity) = EDICT_TO_PROG(SV_World());
    SV_RunHook(PR_GLOBAL(on_frame_start), SV_World());

    // The count is read afresh: entities spawned during the frame move in it.
    for (int32_t i = 0; i < SV_State.num_edicts; i++) {
        Edict* ent = EDICT_NUM(i);
        if (ent->free) continue;
        EntityFields* v = ED_Vars(ent);
        // The link, origin and angles are taken before the entity thinks or moves. The old place
        // is needed to measure the shift, and the chain that follows is the one that was linked at
        // this point, even if the think changes the field.
        Edict* chain = PROG_TO_EDICT(v->move_chain);
        Vec3 old_origin, old_angles;
        Vec_Copy(v->origin, old_origin);
        Vec_Copy(v->angles, old_angles);

        // While the counter is nonzero, each entity is relinked with trigger touching before its
        // move, so those standing still also touch the triggers they are in.
        if (PR_GLOBAL(retouch_frames) != 0) SV_LinkEdict(ent, 1);
        // Client entities occupy the edicts right after the world; edict 0 itself goes through the
        // non-client dispatcher.
        if (i > 0 && i <= SV_Persistent.maxclients) SV_Physics_client(ent, i);
        else SV_PhysicsByMovetype(ent);

        // A head its think removed has lost its origin; its chain stays put
        // rather than jumping by that difference.
        if (chain == SV_World() || ent->free) continue;
        if (Vec_Compare(v->origin, old_origin) && Vec_Compare(v->angles, old_angles)) continue;
        SV_MoveChain(ent, chain, old_origin, old_angles);
    }

    if (PR_GLOBAL(retouch_frames) != 0) PR_GLOBAL(retouch_frames) -= 1;
    // Advancing the clock last lets the whole frame work from the same start time; SV_RunThink
    // looks ahead by the frame time to find what falls due.
    SV_State.time += Host_FrameTime;
}

void SV_Physics_client(Edict* ent, int num) {
    // Edict numbers of clients start at 1 and the client array at 0, so edict 3 belongs to
    // clients[2]. An inactive slot gets no hooks and no movement.
    if (num < 1 || num > SV_Persistent.slot_count || !SV_Persistent.clients[num - 1].active) return;
    EntityFields* v = ED_Vars(ent);

    // The hook runs before the move so that a velocity it sets takes effect this frame, after the
    // check on the next line has bounded it.
    SV_RunHook(PR_GLOBAL(on_player_pre_think), ent);
    SV_CheckVelocity(ent);

    // Truncated, unlike the non-client dispatcher: a client's 6.5 tosses.
    const int32_t movetype = COM_SaturateInt(v->movetype);
    switch (movetype) {
    case (int32_t)MOVETYPE_NONE:
        // False means the think freed the entity, so the relink and the post-think hook below must
        // be skipped.
        if (!SV_RunThink(ent)) return;
        break;
    case (int32_t)MOVETYPE_WALK:
        if (!SV_RunThink(ent)) return;
        // The water check stands first in the condition because it must run every time: it
        // refreshes `water_level`, which SV_WalkMove reads later. Gravity is left out from water
        // level 2 upward and during a water jump.
        if (!SV_CheckWater(ent) && !SV_HasFlag(ent, FL_WATERJUMP)) SV_AddGravity(ent);
        // Must come before the walk: a box that starts inside solid gets no usable trace, and this
        // either frees it or records the present origin as a good one.
        SV_CheckStuck(ent);
        SV_WalkMove(ent);
        break;
    case (int32_t)MOVETYPE_FLY:
    case (int32_t)MOVETYPE_SWIM:
        if (!SV_RunThink(ent)) return;
        // The result is not needed here; the call is for the water fields it updates.
        SV_CheckWater(ent);
        SV_FlyMove(ent, SV_FrameTime(), nullptr);
        SV_HoverBob(ent);
        break;
    case (int32_t)MOVETYPE_TOSS:
    case (int32_t)MOVETYPE_BOUNCE:
        // No think call here, unlike the other cases: SV_Physics_Toss runs the think itself, and a
        // second call could run two thinks in one frame.
        SV_Physics_Toss(ent);
        break;
    case (int32_t)MOVETYPE_NOCLIP:
        if (!SV_RunThink(ent)) return;
        Vec_MultiplyAdd(v->origin, SV_FrameTime(), v->velocity, v->origin);
        break;
    default:
        Sys_FatalError("SV_Physics_client: bad movetype %i", movetype);
    }

    // Triggers are touched at the place the move ended, before the post-think hook sees the
    // result.
    SV_LinkEdict(ent, 1);
    SV_RunHook(PR_GLOBAL(on_player_post_think), ent);
}

// ---- Shared steps ---------------------------------------------------------------------

void SV_CheckVelocity(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const float limit = sv_maxvelocity.value;
    for (int i = 0; i < 3; i++) {
        // Tested before the clamp because each comparison with NaN is false, so a NaN would slip
        // through it. An infinite component also becomes zero rather than the limit.
        if (SV_IsNaNOrInfinite(v->velocity[i])) {
            Con_DevPrintf("Got a NaN velocity on %s\n", SV_ClassName(ent));
            v->velocity[i] = 0;
        }
        if (SV_IsNaNOrInfinite(v->origin[i])) {
            Con_DevPrintf("Got a NaN origin on %s\n", SV_ClassName(ent));
            v->origin[i] = 0;
        }
        // The limit holds per axis, not for the overall speed. With a limit of 2000, (3000, -2500,
        // 10) becomes (2000, -2000, 10).
        if (v->velocity[i] > limit) v->velocity[i] = limit;
        else if (v->velocity[i] < -limit) v->velocity[i] = -limit;
    }
}

bool SV_RunThink(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const double due = v->next_think;
    // Zero or less means no think is scheduled. At time 10.0 with a frame of 0.05, a think due at
    // 10.04 runs now and one due at 10.06 waits.
    if (due <= 0 || due > SV_State.time + Host_FrameTime) return true;
    // The think sees its own due time, 10.04 in that example, not the frame's start; an overdue
    // one sees the current time, so `level_time` does not run backwards for it.
    const double when = due < SV_State.time ? SV_State.time : due;
    // Cleared before the call, because the think function may schedule its next run; clearing
    // afterwards would wipe that out.
    v->next_think = 0;
    PR_GLOBAL(level_time) = (float)when;
    SV_RunFunction(v->on_think, ent, SV_World());
    return !ent->free;
}

void SV_Impact(Edict* a, Edict* b) {
    // A touch can happen while game logic is already running, for instance when a think moves an
    // entity. Without saving and restoring these two, that logic would carry on with the wrong
    // subject.
    const int32_t old_subject = PR_GLOBAL(subject_entity);
    const int32_t old_other = PR_GLOBAL(other_entity);
    PR_GLOBAL(level_time) = (float)SV_State.time;
    EntityFields* av = ED_Vars(a);
    if (av->on_touch && av->solid != SOLID_NOT) SV_RunFunction(av->on_touch, a, b);
    // The second entity's fields are read after the first touch has run, so if that touch clears
    // `on_touch` or makes this entity non-solid, the second call does not happen.
    EntityFields* bv = ED_Vars(b);
    if (bv->on_touch && bv->solid != SOLID_NOT) SV_RunFunction(bv->on_touch, b, a);
    PR_GLOBAL(subject_entity) = old_subject;
    PR_GLOBAL(other_entity) = old_other;
}

int SV_ClipVelocity(const Vec3 in, const Vec3 normal, Vec3 out, float overbounce) {
    int blocked = 0;
    // A normal pointing down, as on a ceiling, sets neither bit.
    if (normal[2] > 0) blocked |= BLOCKED_FLOOR;
    if (normal[2] == 0) blocked |= BLOCKED_STEP;
    // The part of the velocity going into the plane, times the overbounce: 1 slides along the
    // plane, 2 reflects, and values between lose some speed. With (100, 0, -200) on a floor of
    // normal (0, 0, 1), z becomes 0 at 1, 100 at 1.5 and 200 at 2.
    const float backoff = Vec_DotProduct(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        const float change = normal[i] * backoff;
        // Each component reads just its own input, and the dot product is already done, which is
        // why `out` may be the same array as `in`.
        out[i] = in[i] - change;
        if (out[i] > -CLIP_EPSILON && out[i] < CLIP_EPSILON) out[i] = 0;
    }
    return blocked;
}

int SV_FlyMove(Edict* ent, float time, TraceResult* steptrace) {
    EntityFields* v = ED_Vars(ent);
    Vec3 entry_velocity, base_velocity, new_velocity, end;
    Vec3 planes[MAX_CLIP_PLANES];
    int numplanes = 0;
    int blocked = 0;
    float time_left = time;
    // `entry_velocity` stays fixed for the whole call and serves the turn-back test at the end of
    // each bump. `base_velocity` is renewed whenever the entity gains distance and is what the
    // planes clip.
    Vec_Copy(v->velocity, entry_velocity);
    Vec_Copy(v->velocity, base_velocity);

    for (int bump = 0; bump < FLY_MOVE_BUMPS; bump++) {
        if (v->velocity[0] == 0 && v->velocity[1] == 0 && v->velocity[2] == 0) break;
        Vec_MultiplyAdd(v->origin, time_left, v->velocity, end);
        const TraceResult trace = SV_Move(v->origin, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        // Solid all the way: there is no direction to slide in, so the entity stops. The returned
        // value 3 has both the floor and the step bit set.
        if (trace.allsolid) {
            Vec_Copy(Vec_Origin, v->velocity);
            return BLOCKED_TRAPPED;
        }
        if (trace.fraction > 0) {
            Vec_Copy(trace.endpos, v->origin);
            Vec_Copy(v->velocity, base_velocity);
            // The planes constrain the velocity just at the spot where they were met; after any
            // headway the list starts again.
            numplanes = 0;
        }
        if (trace.fraction == 1) break;
        if (!trace.ent) Sys_FatalError("SV_FlyMove: !trace.ent");

        if (trace.plane_normal[2] > FLOOR_NORMAL_Z) {
            blocked |= BLOCKED_FLOOR;
            // Landing on a box entity reports a floor in the result but does not set FL_ONGROUND;
            // that takes brush solidity.
            if (ED_Vars(trace.ent)->solid == SOLID_BSP) {
                SV_SetFlags(ent, SV_Flags(ent) | FL_ONGROUND);
                v->ground_entity = EDICT_TO_PROG(trace.ent);
            }
        }
        if (trace.plane_normal[2] == 0) {
            blocked |= BLOCKED_STEP;
            if (steptrace) *steptrace = trace;
        }
        // The touch functions may change the velocity or free the entity, hence the check that
        // follows, before any more of its fields are used.
        SV_Impact(ent, trace.ent);
        if (ent->free) break;

        // Takes off the share of time already travelled: 0.1 seconds with a fraction of 0.25
        // leaves 0.075 for the next bump.
        time_left -= time_left * trace.fraction;
        if (numplanes >= MAX_CLIP_PLANES) {
            Vec_Copy(Vec_Origin, v->velocity);
            return BLOCKED_TRAPPED;
        }
        Vec_Copy(trace.plane_normal, planes[numplanes]);
        numplanes++;

        // The first plane whose clipped velocity leaves every other plane.
        int i = 0;
        for (; i < numplanes; i++) {
            // Each attempt clips `base_velocity` afresh instead of the result of the last attempt,
            // so the outcome does not pile up losses from rejected planes.
            SV_ClipVelocity(base_velocity, planes[i], new_velocity, 1);
            int j = 0;
            for (; j < numplanes; j++)
                if (j != i && Vec_DotProduct(new_velocity, planes[j]) < 0) break;
            if (j == numplanes) break;
        }
        if (i != numplanes) {
            Vec_Copy(new_velocity, v->velocity);
        } else if (numplanes == 2) {
            Vec3 crease;
            // Between two planes the way left is along their crease, the cross product of the
            // normals. Walls (1, 0, 0) and (0, 1, 0) give (0, 0, 1), so a velocity of (-50, -50,
            // -30) keeps just its z of -30.
            Vec_CrossProduct(planes[0], planes[1], crease);
            Vec_Scale(crease, Vec_DotProduct(crease, v->velocity), v->velocity);
        } else {
            // Three or more planes with no velocity that suits them all form a corner, so the
            // entity stops.
            Vec_Copy(Vec_Origin, v->velocity);
            return BLOCKED_ALL;
        }
        // Never turn back against the way the move started: that oscillates
        // in corners.
        if (Vec_DotProduct(v->velocity, entry_velocity) <= 0) {
            Vec_Copy(Vec_Origin, v->velocity);
            break;
        }
    }
    return blocked;
}

void SV_HoverBob(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    SV_SetFlags(ent, SV_Flags(ent) | FL_ONGROUND);
    float& speed = v->velocity[2];
    // Inside the band the speed changes by `bob_step` per call and the step flips at either end.
    // At 5.8 with a step of 0.4 it reaches 6.2, the step becomes -0.4 and the speed returns to
    // 5.8, then falls toward -6.
    if (speed >= -HOVER_BOB_LIMIT && speed <= HOVER_BOB_LIMIT) {
        speed += v->bob_step;
        if (speed >= HOVER_BOB_LIMIT) {
            v->bob_step = -HOVER_BOB_STEP;
            speed += v->bob_step;
        } else if (speed <= -HOVER_BOB_LIMIT) {
            v->bob_step = HOVER_BOB_STEP;
            speed += v->bob_step;
        }
    } else {
        // Faster than the band, the speed loses a tenth per call, so 20 becomes 18, until it is
        // small enough to bob.
        speed -= 0.1f * speed;
    }
}

void SV_AddGravity(Edict* ent) {
    float factor = 1;
    const ProgsEval* gravity = ED_FieldValueByName(ent, "gravity");
    // A missing field and a zero both mean normal gravity, so zero does not make an entity
    // weightless. A factor of 0.5 with gravity 800 and a frame of 0.05 takes 20 off the vertical
    // speed.
    if (gravity && gravity->f != 0) factor = gravity->f;
    ED_Vars(ent)->velocity[2] -= factor * sv_gravity.value * SV_FrameTime();
}

TraceResult SV_PushEntity(Edict* ent, const Vec3 push) {
    EntityFields* v = ED_Vars(ent);
    Vec3 end;
    Vec_Add(v->origin, push, end);

    int type = MOVE_NORMAL;
    // The missile types are tested first, so a missile keeps its own trace type even when its
    // solid kind is trigger or none.
    if (v->movetype == MOVETYPE_FLYMISSILE || v->movetype == MOVETYPE_BOUNCEMISSILE) type = MOVE_MISSILE;
    else if (v->solid == SOLID_TRIGGER || v->solid == SOLID_NOT) type = MOVE_NOMONSTERS;
    else if (v->movetype == MOVETYPE_SWIM) type = MOVE_WATER;
    TraceResult trace = SV_Move(v->origin, v->mins, v->maxs, end, type, ent);

    if (v->solid != SOLID_PHASE) {
        // A bouncer that starts in solid stays put. The zero fraction tells the caller it was
        // blocked, and neither the relink nor the touch below happens.
        if (v->movetype == MOVETYPE_BOUNCE && (trace.startsolid || trace.allsolid)) {
            trace.fraction = 0;
            return trace;
        }
        Vec_Copy(trace.endpos, v->origin);
    } else if (SV_HitsWalkerOrMonster(trace)) {
        // Through the monster: touch it where the missile met it, go on.
        Vec3 contact;
        Vec_Copy(trace.endpos, contact);
        Edict* victim = trace.ent;
        // The origin has not moved yet, so this second trace covers the full path again, now as a
        // phasing move. Its result replaces the first one for the final place, the touch below and
        // the return value.
        trace = SV_Move(v->origin, v->mins, v->maxs, end, MOVE_PHASE, ent);
        Vec_Copy(contact, v->origin);
        SV_Impact(ent, victim);
        Vec_Copy(trace.endpos, v->origin);
    } else {
        Vec_Copy(trace.endpos, v->origin);
    }

    // Linked before the impact so that the touch functions find the entity at its new place in the
    // world.
    SV_LinkEdict(ent, 1);
    if (trace.ent) SV_Impact(ent, trace.ent);
    return trace;
}

void SV_CheckStuck(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    if (!SV_TestEntityPosition(ent)) {
        // A free spot is remembered on each call and is the first one tried when the entity later
        // turns out to be stuck.
        Vec_Copy(v->origin, v->old_origin);
        return;
    }
    Vec3 org;
    Vec_Copy(v->origin, org);
    Vec_Copy(v->old_origin, v->origin);
    if (!SV_TestEntityPosition(ent)) {
        Con_DevPrintf("moved back Unstuck.\n");
        SV_LinkEdict(ent, 1);
        return;
    }
    // Tries the nine spots within one unit sideways at each height, lowest first, so the entity is
    // lifted no more than it has to be.
    for (int z = 0; z < STUCK_RISE; z++)
        for (int x = -1; x <= 1; x++)
            for (int y = -1; y <= 1; y++) {
                v->origin[0] = org[0] + x;
                v->origin[1] = org[1] + y;
                v->origin[2] = org[2] + z;
                if (!SV_TestEntityPosition(ent)) {
                    Con_DevPrintf("scooted Unstuck.\n");
                    SV_LinkEdict(ent, 1);
                    return;
                }
            }
    Vec_Copy(org, v->origin);
    Con_DevPrintf("player is stuck.\n");
}

bool SV_CheckWater(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    v->water_level = 0;
    v->water_type = CONTENTS_EMPTY;
    // Probes go up the body and stop at the first dry one: just above the feet, the middle, then
    // the eyes. With the origin at z = 100 and a box from -24 to 32, the first two are at 77 and
    // 104.
    Vec3 point = {v->origin[0], v->origin[1], v->origin[2] + v->mins[2] + 1};
    const int contents = SV_PointContents(point);
    if (contents <= CONTENTS_WATER) {
        v->water_type = (float)contents;
        v->water_level = 1;
        point[2] = v->origin[2] + (v->mins[2] + v->maxs[2]) * 0.5f;
        if (SV_PointContents(point) <= CONTENTS_WATER) {
            v->water_level = 2;
            point[2] = v->origin[2] + v->view_offset[2];
            if (SV_PointContents(point) <= CONTENTS_WATER) v->water_level = 3;
        }
    }
    // Wet feet alone, level 1, do not count as being in water, so a walker there still gets
    // gravity.
    return v->water_level > 1;
}

void SV_WallFriction(Edict* ent, const TraceResult* trace) {
    EntityFields* v = ED_Vars(ent);
    Vec3 forward, right, up;
    Vec_AngleVectors(v->view_angles, forward, right, up);
    // Friction depends on how squarely the view faces the wall. Head on, the dot product is -1 and
    // d is -0.5, which halves the horizontal speed along the wall; from 60 degrees off, d reaches
    // zero and there is no slowing.
    const float d = Vec_DotProduct(trace->plane_normal, forward) + 0.5f;
    if (d >= 0) return;
    const float into = Vec_DotProduct(trace->plane_normal, v->velocity);
    Vec3 side;
    Vec_MultiplyAdd(v->velocity, -into, trace->plane_normal, side);
    // Vertical speed is left as it was, so falling along a wall is not slowed.
    v->velocity[0] = side[0] * (1 + d);
    v->velocity[1] = side[1] * (1 + d);
}

int SV_TryUnstick(Edict* ent, const Vec3 oldvel) {
    static const float nudges[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    EntityFields* v = ED_Vars(ent);
    Vec3 oldorg;
    Vec_Copy(v->origin, oldorg);
    for (const auto& nudge : nudges) {
        const Vec3 dir = {nudge[0], nudge[1], 0};
        // Shifts the entity two units on one or both axes, then retries the original horizontal
        // velocity for a fixed tenth of a second, whatever the frame time.
        SV_PushEntity(ent, dir);
        v->velocity[0] = oldvel[0];
        v->velocity[1] = oldvel[1];
        v->velocity[2] = 0;
        const int clip = SV_FlyMove(ent, UNSTICK_TIME, nullptr);
        // The threshold is larger than the nudge itself, so the nudge alone does not count as
        // getting free.
        if (fabsf(oldorg[1] - v->origin[1]) > UNSTICK_DISTANCE || fabsf(oldorg[0] - v->origin[0]) > UNSTICK_DISTANCE)
            return clip;
        Vec_Copy(oldorg, v->origin);
    }
    Vec_Copy(Vec_Origin, v->velocity);
    return BLOCKED_ALL;
}

void SV_WalkMove(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const bool was_on_ground = SV_HasFlag(ent, FL_ONGROUND);
    // Ground contact has to be earned again each frame: the flag is cleared here and set by the
    // moves below. The old state is kept because stepping up depends on it.
    SV_SetFlags(ent, SV_Flags(ent) & ~FL_ONGROUND);
    Vec3 oldorg, oldvel;
    Vec_Copy(v->origin, oldorg);
    Vec_Copy(v->velocity, oldvel);
    const float frametime = SV_FrameTime();

    TraceResult steptrace{};
    int clip = SV_FlyMove(ent, frametime, &steptrace);
    // No vertical plane was met, so there is nothing to step over and the plain move stands.
    if (!(clip & BLOCKED_STEP)) return;
    // An entity in the air may not climb steps, unless it is at least touching water.
    if (!was_on_ground && v->water_level == 0) return;
    if (v->movetype != MOVETYPE_WALK || sv_nostep.value != 0 || SV_HasFlag(ent, FL_WATERJUMP)) return;

    // Try the same move a step higher, then settle back down.
    Vec3 nosteporg, nostepvel;
    Vec_Copy(v->origin, nosteporg);
    Vec_Copy(v->velocity, nostepvel);
    Vec_Copy(oldorg, v->origin);

    const Vec3 upmove = {0, 0, STEP_HEIGHT};
    // Undoes the raise and adds the fall this frame would have had: at a vertical speed of -40 and
    // a frame of 0.05 the push is -18 - 2 = -20.
    const Vec3 downmove = {0, 0, -STEP_HEIGHT + oldvel[2] * frametime};
    SV_PushEntity(ent, upmove);
    v->velocity[0] = oldvel[0];
    v->velocity[1] = oldvel[1];
    // The raised move is purely horizontal; the fall is already part of `downmove`.
    v->velocity[2] = 0;
    clip = SV_FlyMove(ent, frametime, &steptrace);

    const bool no_progress =
        fabsf(oldorg[1] - v->origin[1]) < STEP_NO_PROGRESS && fabsf(oldorg[0] - v->origin[0]) < STEP_NO_PROGRESS;
    if (clip && no_progress) clip = SV_TryUnstick(ent, oldvel);
    if (clip & BLOCKED_STEP) SV_WallFriction(ent, &steptrace);

    const TraceResult downtrace = SV_PushEntity(ent, downmove);
    if (downtrace.plane_normal[2] > FLOOR_NORMAL_Z) {
        if (v->solid == SOLID_BSP) {
            SV_SetFlags(ent, SV_Flags(ent) | FL_ONGROUND);
            v->ground_entity = EDICT_TO_PROG(downtrace.ent ? downtrace.ent : SV_World());
        }
    } else {
        // No floor under the raised move: keep the plain one.
        Vec_Copy(nosteporg, v->origin);
        Vec_Copy(nostepvel, v->velocity);
    }
}

void SV_CheckWaterTransition(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const int contents = SV_PointContents(v->origin);
    // A type of zero means the field was not set yet; the first call just records the contents, so
    // an entity that starts in liquid makes no splash.
    if (v->water_type == 0) {
        v->water_type = (float)contents;
        v->water_level = 1;
        return;
    }
    if (contents <= CONTENTS_WATER) {
        // The sound belongs to crossing the surface; passing from one liquid to another updates
        // the type silently.
        if (v->water_type == CONTENTS_EMPTY) SV_Splash(ent);
        v->water_type = (float)contents;
        v->water_level = 1;
    } else {
        if (v->water_type != CONTENTS_EMPTY) SV_Splash(ent);
        v->water_type = CONTENTS_EMPTY;
        v->water_level = (float)contents;
    }
}

// ---- Movement types -----------------------------------------------------------------

void SV_Physics_None(Edict* ent) { SV_RunThink(ent); }

void SV_Physics_Noclip(Edict* ent) {
    if (!SV_RunThink(ent)) return;
    EntityFields* v = ED_Vars(ent);
    const float frametime = SV_FrameTime();
    Vec_MultiplyAdd(v->angles, frametime, v->angular_velocity, v->angles);
    Vec_MultiplyAdd(v->origin, frametime, v->velocity, v->origin);
    // No trace was made, and the zero leaves triggers untouched, so the entity passes through
    // everything without effect.
    SV_LinkEdict(ent, 0);
}

void SV_Physics_Toss(Edict* ent) {
    if (!SV_RunThink(ent)) return;
    // At rest until something clears the flag.
    if (SV_HasFlag(ent, FL_ONGROUND)) return;
    EntityFields* v = ED_Vars(ent);
    // Kept from before the push, because a touch function may change the field; the bounce below
    // must match the type the entity moved with.
    const float movetype = v->movetype;
    SV_CheckVelocity(ent);
    if (movetype != MOVETYPE_FLY && movetype != MOVETYPE_BOUNCEMISSILE && movetype != MOVETYPE_FLYMISSILE &&
        movetype != MOVETYPE_SWIM)
        SV_AddGravity(ent);

    const float frametime = SV_FrameTime();
    Vec_MultiplyAdd(v->angles, frametime, v->angular_velocity, v->angles);
    Vec3 move;
    Vec_Scale(v->velocity, frametime, move);
    const TraceResult trace = SV_PushEntity(ent, move);
    if (trace.fraction == 1 || ent->free) return;

    float overbounce = 1;
    if (movetype == MOVETYPE_BOUNCE) {
        overbounce = 1.5f;
    } else if (movetype == MOVETYPE_BOUNCEMISSILE) {
        // A phasing bouncer passed through the monster: nothing to bounce off.
        if (v->solid == SOLID_PHASE && SV_HitsWalkerOrMonster(trace)) return;
        overbounce = 2.0f;
    }
    // Clips in place, which SV_ClipVelocity allows.
    SV_ClipVelocity(v->velocity, trace.plane_normal, v->velocity, overbounce);

    // A bouncer rests once its rebound is slow enough. On a flat floor an impact at 200 rebounds
    // at 100 and goes on, while one at 100 rebounds at 50, under the limit of 60, and stops. Other
    // types that get here, except the bouncing missile, rest on their first floor.
    if (trace.plane_normal[2] > FLOOR_NORMAL_Z && movetype != MOVETYPE_BOUNCEMISSILE &&
        (v->velocity[2] < BOUNCE_REST_SPEED || movetype != MOVETYPE_BOUNCE)) {
        SV_SetFlags(ent, SV_Flags(ent) | FL_ONGROUND);
        v->ground_entity = EDICT_TO_PROG(trace.ent ? trace.ent : SV_World());
        Vec_Copy(Vec_Origin, v->velocity);
        Vec_Copy(Vec_Origin, v->angular_velocity);
    }
    SV_CheckWaterTransition(ent);
}

void SV_Physics_Step(Edict* ent) {
    // Falling is handled here just for entities with no support: standing, flying and swimming
    // ones skip straight to their think.
    if (!(SV_Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        EntityFields* v = ED_Vars(ent);
        // Only monsters thump when they land: thrown bodies and the like
        // fall quietly.
        const bool falling_fast = v->velocity[2] < sv_gravity.value * -0.1f;
        // The falling speed was judged before this point because landing clips it away. With
        // gravity 800, the sound needs a fall faster than 80.
        SV_AddGravity(ent);
        SV_CheckVelocity(ent);
        SV_FlyMove(ent, SV_FrameTime(), nullptr);
        SV_LinkEdict(ent, 1);
        if (falling_fast && !ent->free && SV_HasFlag(ent, FL_ONGROUND) && SV_HasFlag(ent, FL_MONSTER))
            SV_StartSound(ent, 0, LANDING_SOUND, 255, 1.0f);
    }
    // Runs after any fall, so the think sees the ground flag and origin that the fall left.
    SV_RunThink(ent);
    SV_CheckWaterTransition(ent);
}
