// Pushers: doors, platforms and rotating brushes (MOVETYPE_PUSH, SOLID_BSP).
//
// A pusher runs on its own clock, `push_clock`, and moves only up to its next
// think time on that clock, so a door that must stop at a given moment stops
// there exactly even when the moment falls inside a server frame. What stands
// on it rides along; what its new place overlaps is shoved by the same move.
// When something cannot get out of the way the whole move is taken back (the
// pusher, its clock and every entity moved so far) and the pusher's
// `on_blocked` function decides what to do; the next frame retries the move.
#include "game/sv_push.h"

#include "core/host.h"
#include "core/mathlib.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/world.h"

namespace {

// One entity a push has moved so far, with where it stood before.
struct PushedEntity {
    Edict* ent;
    Vec3 origin;
};

// Entities a push moved, in the order it moved them; each entity at most
// once. It lives on the push's stack, so a push started from game logic
// inside another push's touch or blocked call (nothing does so today) could
// not overwrite the outer push's list.
struct MovedList {
    PushedEntity entries[MAX_EDICTS];
    int count;
};

void Moved_Add(MovedList* list, Edict* ent) {
    if (list->count >= MAX_EDICTS) return;  // unreachable: one entry per edict
    PushedEntity* p = &list->entries[list->count++];
    p->ent = ent;
    Vec_Copy(ED_Vars(ent)->origin, p->origin);
}

bool Push_BoxesOverlap(const EntityFields* v, const Vec3 mins, const Vec3 maxs) {
    for (int i = 0; i < 3; i++)
        if (v->abs_min[i] >= maxs[i] || v->abs_max[i] <= mins[i]) return false;
    return true;
}

bool Push_HasFlag(const EntityFields* v, int flag) {
    return (COM_SaturateInt(v->flags) & flag) != 0;
}

// The entities a push leaves alone whatever their place.
bool Push_Ignores(Edict* check) {
    if (check->free) return true;
    const float mt = ED_Vars(check)->movetype;
    return mt == MOVETYPE_PUSH || mt == MOVETYPE_NONE || mt == MOVETYPE_NOCLIP;
}

// Whether the push concerns this entity: a rider always; anything else only
// when the pusher's new box overlaps it and it is caught in solid there.
bool Push_Concerns(Edict* pusher, Edict* check, const Vec3 mins, const Vec3 maxs) {
    EntityFields* cv = ED_Vars(check);
    if (Push_HasFlag(cv, FL_ONGROUND) && cv->ground_entity == EDICT_TO_PROG(pusher)) return true;
    if (!Push_BoxesOverlap(cv, mins, maxs)) return false;
    return SV_TestEntityPosition(check) != nullptr;
}

// Whether the push takes this entity along. If it does, it joins the moved
// list with its origin kept in `origin`, and leaves the ground unless it walks.
bool Push_Takes(Edict* pusher, Edict* check, const Vec3 mins, const Vec3 maxs, MovedList* moved, Vec3 origin) {
    if (Push_Ignores(check) || !Push_Concerns(pusher, check, mins, maxs)) return false;
    EntityFields* cv = ED_Vars(check);
    if (cv->movetype != MOVETYPE_WALK) cv->flags = (float)(COM_SaturateInt(cv->flags) & ~FL_ONGROUND);
    Vec_Copy(cv->origin, origin);
    Moved_Add(moved, check);
    return true;
}

// Moves one entity with the pusher out of the way, so that its trace does
// not stop against the pusher's new place.
void Push_Shove(Edict* pusher, Edict* check, const Vec3 move) {
    EntityFields* pv = ED_Vars(pusher);
    pv->solid = SOLID_NOT;
    SV_PushEntity(check, move);
    pv->solid = SOLID_BSP;
}

// After its shove an entity still in solid may yet be let through. Returns
// true when the pusher must give way.
bool Push_Blocks(Edict* check) {
    EntityFields* cv = ED_Vars(check);
    // A box without width never blocks: it is left where it ended.
    if (cv->mins[0] == cv->maxs[0]) return false;
    if (cv->solid == SOLID_NOT || cv->solid == SOLID_TRIGGER) {
        // Caught inside: from now on it has no width and never blocks.
        cv->mins[0] = cv->mins[1] = 0;
        Vec_Copy(cv->mins, cv->maxs);
        return false;
    }
    return true;
}

// Takes the whole push back and tells the game logic. `turn_yaw` is the yaw
// the moved entities were turned by (0 for a linear push).
void Push_Undo(Edict* pusher, Edict* blocker, const Vec3 blocker_origin, const Vec3 pusher_origin,
               const Vec3 pusher_angles, float pusher_clock, MovedList* moved, float turn_yaw) {
    EntityFields* pv = ED_Vars(pusher);
    EntityFields* bv = ED_Vars(blocker);
    Vec_Copy(blocker_origin, bv->origin);
    SV_LinkEdict(blocker, 1);

    Vec_Copy(pusher_origin, pv->origin);
    if (pusher_angles) Vec_Copy(pusher_angles, pv->angles);
    SV_LinkEdict(pusher, 0);
    // The clock as it was, not less the move time: float rounding would let
    // a long-blocked pusher's clock drift off its think times.
    pv->push_clock = pusher_clock;

    if (pv->on_blocked) {
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(pusher);
        PR_GLOBAL(other_entity) = EDICT_TO_PROG(blocker);
        PR_ExecuteProgram(pv->on_blocked);
    }

    for (int i = 0; i < moved->count; i++) {
        PushedEntity* p = &moved->entries[i];
        EntityFields* v = ED_Vars(p->ent);
        Vec_Copy(p->origin, v->origin);
        if (pusher_angles) v->angles[1] -= turn_yaw;
        SV_LinkEdict(p->ent, 0);
    }
}

}  // namespace

void SV_PushMove(Edict* pusher, float movetime) {
    EntityFields* pv = ED_Vars(pusher);
    if (pv->velocity[0] == 0 && pv->velocity[1] == 0 && pv->velocity[2] == 0) {
        pv->push_clock += movetime;
        return;
    }

    Vec3 move, mins, maxs, pushorig;
    Vec_Scale(pv->velocity, movetime, move);
    Vec_Add(pv->abs_min, move, mins);
    Vec_Add(pv->abs_max, move, maxs);

    Vec_Copy(pv->origin, pushorig);
    const float pushclock = pv->push_clock;
    Vec_Add(pv->origin, move, pv->origin);
    pv->push_clock += movetime;
    SV_LinkEdict(pusher, 0);

    MovedList moved;
    moved.count = 0;
    // The count is read afresh: a touch run by a shove may spawn entities.
    for (int e = 1; e < ed_num_edicts; e++) {
        Edict* check = EDICT_NUM(e);
        Vec3 entorig;
        if (!Push_Takes(pusher, check, mins, maxs, &moved, entorig)) continue;
        Push_Shove(pusher, check, move);

        if (!SV_TestEntityPosition(check) || !Push_Blocks(check)) continue;
        Push_Undo(pusher, check, entorig, pushorig, nullptr, pushclock, &moved, 0);
        return;
    }
}

void SV_PushRotate(Edict* pusher, float movetime) {
    EntityFields* pv = ED_Vars(pusher);
    Vec3 move, turn, mins, maxs;
    Vec_Scale(pv->velocity, movetime, move);
    Vec_Scale(pv->angular_velocity, movetime, turn);
    Vec_Add(pv->abs_min, move, mins);
    Vec_Add(pv->abs_max, move, maxs);

    // Where the turn takes a point is found by turning its offset back.
    Vec3 back, forward, right, up;
    Vec_Copy(turn, back);
    Vec_Negate(back);
    Vec_AngleVectors(back, forward, right, up);

    Vec3 pushorig, pushangles;
    Vec_Copy(pv->origin, pushorig);
    Vec_Copy(pv->angles, pushangles);
    const float pushclock = pv->push_clock;
    Vec_Add(pv->origin, move, pv->origin);
    Vec_Add(pv->angles, turn, pv->angles);
    pv->push_clock += movetime;
    SV_LinkEdict(pusher, 0);

    MovedList moved;
    moved.count = 0;
    for (int e = 1; e < ed_num_edicts; e++) {
        Edict* check = EDICT_NUM(e);
        Vec3 entorig;
        if (!Push_Takes(pusher, check, mins, maxs, &moved, entorig)) continue;
        EntityFields* cv = ED_Vars(check);

        Vec3 centre, offset, rotated, total;
        for (int i = 0; i < 3; i++) centre[i] = (cv->abs_min[i] + cv->abs_max[i]) * 0.5f;
        Vec_Subtract(centre, pv->origin, offset);
        rotated[0] = Vec_DotProduct(offset, forward);
        rotated[1] = -Vec_DotProduct(offset, right);
        rotated[2] = Vec_DotProduct(offset, up);
        for (int i = 0; i < 3; i++) total[i] = move[i] + (rotated[i] - offset[i]);

        // The turned place first, then ever more desperate nudges.
        Vec3 s;
        Vec_Scale(offset, movetime, s);
        const Vec3 tries[13] = {
            {total[0], total[1], total[2]},
            {total[0], total[1], 0},
            {0, 0, total[2]},
            {0, 0, 0},
            {-total[0], -total[1], total[2]},
            {total[0], total[1], -total[2]},
            {-total[0], -total[1], -total[2]},
            {2 * total[0], 2 * total[1], 2 * total[2]},
            {s[0], s[1], s[2]},
            {0, 0, 3 * s[2]},
            {2 * s[0], 2 * s[1], 0},
            {-2 * s[0], -2 * s[1], s[2]},
            {s[0], s[1], -3 * s[2]},
        };
        bool clear = false;
        for (int k = 0; k < 13 && !clear; k++) {
            // The previous try is taken back as asked, not as far as its trace went.
            if (k > 0) Vec_Subtract(cv->origin, tries[k - 1], cv->origin);
            if (k == 0) cv->angles[1] += turn[1];
            if (k != 3) Push_Shove(pusher, check, tries[k]);
            clear = SV_TestEntityPosition(check) == nullptr;
        }
        if (clear || !Push_Blocks(check)) continue;
        Push_Undo(pusher, check, entorig, pushorig, pushangles, pushclock, &moved, turn[1]);
        return;
    }
}

void SV_Physics_Pusher(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const float oldltime = v->push_clock;
    const float thinktime = v->next_think;

    // Never past the think time on the pusher's own clock.
    float movetime;
    if ((double)thinktime < (double)oldltime + Host_FrameTime) {
        movetime = thinktime - oldltime;
        if (movetime < 0) movetime = 0;
    } else {
        movetime = (float)Host_FrameTime;
    }

    if (movetime != 0) {
        if (v->angular_velocity[0] != 0 || v->angular_velocity[1] != 0 || v->angular_velocity[2] != 0)
            SV_PushRotate(ent, movetime);
        else
            SV_PushMove(ent, movetime);
    }

    if (thinktime > oldltime && thinktime <= v->push_clock) {
        v->next_think = 0;
        PR_GLOBAL(level_time) = (float)SV_State.time;
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(ent);
        PR_GLOBAL(other_entity) = EDICT_TO_PROG(EDICT_NUM(0));
        PR_ExecuteProgram(v->on_think);
    }
}
