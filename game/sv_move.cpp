// Monster steps. The game logic moves monsters a step at a time: a walking
// step climbs up to STEP_HEIGHT and will not leave the monster hanging over a
// drop, a flying or swimming one drifts toward its enemy's height and keeps a
// swimmer in liquid, and the goal-seeking walk picks among eight compass
// directions when the one it wants is blocked.
//
// Enemy and goal references go through PROG_TO_EDICT (a bad value is a
// run-time error; a freed edict is still read), and every float that becomes
// an integer (flags, the chase search's whole parts) is saturated first.
// Random choices use the device generator, so a seeded run repeats exactly.
#include "game/sv_move.h"

#include <cmath>
#include <cstdlib>

#include "core/common.h"
#include "game/pr_cmds.h"
#include "game/progs.h"
#include "platform/dev_sys.h"

namespace {

constexpr float PROBE_DEPTH = 2 * STEP_HEIGHT;
constexpr float FLY_BAND_LOW = 30;
constexpr float FLY_BAND_HIGH = 40;
constexpr float FLY_CORRECTION = 8;
constexpr float CHASE_DEAD_ZONE = 10;  // per axis: closer than this wants no direction
constexpr float COMPASS_STEP = 45;

int32_t SV_Flags(Edict* ent) { return COM_SaturateInt(ED_Vars(ent)->flags); }
void SV_SetFlags(Edict* ent, int32_t flags) { ED_Vars(ent)->flags = (float)flags; }

// A point trace straight down that chooses its hull by the zero box, whatever
// hull the entity asks for otherwise.
TraceResult SV_PointTrace(Edict* ent, const Vec3 start, const Vec3 stop) {
    return SV_MoveByBox(start, Vec_Origin, Vec_Origin, stop, MOVE_NOMONSTERS, ent);
}

TraceResult SV_StepTrace(Edict* ent, const Vec3 start, const Vec3 end, bool set_trace) {
    EntityFields* v = ED_Vars(ent);
    const TraceResult trace = SV_Move(start, v->mins, v->maxs, end, MOVE_NORMAL, ent);
    if (set_trace) SV_SetMoveTraceGlobals(&trace);
    return trace;
}

void SV_Relink(Edict* ent, bool relink) {
    if (relink) SV_LinkEdict(ent, 1);
}

bool SV_WalkStep(Edict* ent, const Vec3 move, bool relink, bool set_trace) {
    EntityFields* v = ED_Vars(ent);
    Vec3 neworg, end, oldorg;
    Vec_Add(v->origin, move, neworg);
    neworg[2] += STEP_HEIGHT;
    Vec_Copy(neworg, end);
    end[2] -= PROBE_DEPTH;

    TraceResult trace = SV_StepTrace(ent, neworg, end, set_trace);
    if (trace.allsolid) return false;
    if (trace.startsolid) {
        // Too low a ceiling to climb from: try the step without the climb.
        neworg[2] -= STEP_HEIGHT;
        trace = SV_StepTrace(ent, neworg, end, set_trace);
        if (trace.allsolid || trace.startsolid) return false;
    }
    if (trace.fraction == 1) {
        if (!(SV_Flags(ent) & FL_PARTIALGROUND)) return false;
        Vec_Add(v->origin, move, v->origin);
        SV_Relink(ent, relink);
        SV_SetFlags(ent, SV_Flags(ent) & ~FL_ONGROUND);
        return true;
    }

    Vec_Copy(v->origin, oldorg);
    Vec_Copy(trace.endpos, v->origin);
    if (!SV_CheckBottom(ent)) {
        if (SV_Flags(ent) & FL_PARTIALGROUND) {
            SV_Relink(ent, relink);
            return true;
        }
        Vec_Copy(oldorg, v->origin);
        return false;
    }
    SV_SetFlags(ent, SV_Flags(ent) & ~FL_PARTIALGROUND);
    v->ground_entity = trace.ent ? EDICT_TO_PROG(trace.ent) : 0;
    SV_Relink(ent, relink);
    return true;
}

bool SV_FlyStep(Edict* ent, const Vec3 move, bool relink, bool no_enemy, bool set_trace) {
    EntityFields* v = ED_Vars(ent);
    // The enemy is looked at only by a step that may chase it.
    Edict* enemy = no_enemy ? nullptr : PROG_TO_EDICT(v->enemy);
    const bool chasing = enemy && NUM_FOR_EDICT(enemy) != 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        Vec3 neworg;
        Vec_Add(v->origin, move, neworg);
        if (attempt == 0 && chasing) {
            const float dz = v->origin[2] - ED_Vars(enemy)->origin[2];
            if (dz > FLY_BAND_HIGH) neworg[2] -= FLY_CORRECTION;
            else if (dz < FLY_BAND_LOW) neworg[2] += FLY_CORRECTION;
        }
        TraceResult trace;
        if ((SV_Flags(ent) & FL_SWIM) && SV_PointContents(neworg) == CONTENTS_EMPTY) {
            // A swimmer may not rise out of its liquid: only a level move, and
            // only one that stays in liquid.
            neworg[2] = v->origin[2];
            trace = SV_StepTrace(ent, v->origin, neworg, set_trace);
            if (trace.fraction < 1 || SV_PointContents(trace.endpos) == CONTENTS_EMPTY) return false;
        } else {
            trace = SV_StepTrace(ent, v->origin, neworg, set_trace);
        }
        if (trace.fraction == 1) {
            Vec_Copy(trace.endpos, v->origin);
            SV_Relink(ent, relink);
            return true;
        }
        if (!chasing) break;
    }
    return false;
}

// Turns the entity toward its wanted yaw by the turning builtin, which works
// on the subject entity: the entity is made the subject for the turn. The
// builtin's return word is left as it was, since the caller may be a builtin
// with a result of its own.
void SV_TurnTowardWantedYaw(Edict* ent) {
    const int32_t subject = PR_GLOBAL(subject_entity);
    float result[3];
    Vec_Copy(PR_Return(), result);
    PR_GLOBAL(subject_entity) = EDICT_TO_PROG(ent);
    PF_ChangeYaw();
    PR_GLOBAL(subject_entity) = subject;
    Vec_Copy(result, PR_Return());
}

// A compass direction other than the one back the way the entity came.
bool SV_TryChaseDirection(Edict* ent, float yaw, float turnaround, float dist) {
    return yaw != NO_DIRECTION && yaw != turnaround && SV_StepDirection(ent, yaw, dist);
}

// The diagonal between an x direction (0 or 180) and a y direction (90 or 270).
float SV_Diagonal(float d1, float d2) {
    if (d1 == 0) return d2 == 90 ? 45 : 315;
    return d2 == 90 ? 135 : 215;
}

bool SV_RandomOdd() { return (DevSys_Rand() & 1) != 0; }

}  // namespace

void SV_SetMoveTraceGlobals(const TraceResult* trace) { PF_SetTraceGlobals(trace); }

bool SV_CheckBottom(Edict* ent) {
    const EntityFields* v = ED_Vars(ent);
    Vec3 low, high;
    Vec_Add(v->origin, v->mins, low);
    Vec_Add(v->origin, v->maxs, high);

    // Quick test: a box whose four bottom corners rest in solid stands.
    bool all_solid = true;
    for (int x = 0; x < 2 && all_solid; x++)
        for (int y = 0; y < 2 && all_solid; y++) {
            const Vec3 corner = {x ? high[0] : low[0], y ? high[1] : low[1], low[2] - 1};
            if (SV_PointContents(corner) != CONTENTS_SOLID) all_solid = false;
        }
    if (all_solid) return true;

    Vec3 start, stop;
    start[0] = (float)((low[0] + high[0]) * 0.5);
    start[1] = (float)((low[1] + high[1]) * 0.5);
    start[2] = low[2];
    Vec_Copy(start, stop);
    stop[2] -= PROBE_DEPTH;
    TraceResult trace = SV_PointTrace(ent, start, stop);
    if (trace.fraction == 1) return false;
    const float mid = trace.endpos[2];

    // Every corner must have floor no more than a step below the centre's.
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            const Vec3 corner = {x ? high[0] : low[0], y ? high[1] : low[1], low[2]};
            const Vec3 below = {corner[0], corner[1], corner[2] - PROBE_DEPTH};
            trace = SV_PointTrace(ent, corner, below);
            if (trace.fraction == 1 || mid - trace.endpos[2] > STEP_HEIGHT) return false;
        }
    return true;
}

bool SV_MoveStep(Edict* ent, const Vec3 move, bool relink, bool no_enemy, bool set_trace) {
    const int32_t flags = SV_Flags(ent);
    const bool walks = !(flags & (FL_FLY | FL_SWIM)) || (flags & (FL_STEPWALK_1 | FL_STEPWALK_2));
    if (walks) return SV_WalkStep(ent, move, relink, set_trace);
    return SV_FlyStep(ent, move, relink, no_enemy, set_trace);
}

bool SV_StepDirection(Edict* ent, float yaw, float dist) {
    EntityFields* v = ED_Vars(ent);
    v->wanted_yaw = yaw;
    SV_TurnTowardWantedYaw(ent);

    const double radians = yaw * PF_PI * 2 / 360;
    const Vec3 move = {(float)(std::cos(radians) * dist), (float)(std::sin(radians) * dist), 0};
    Vec3 oldorg;
    Vec_Copy(v->origin, oldorg);
    const bool stepped = SV_MoveStep(ent, move, false, false, (SV_Flags(ent) & FL_SET_TRACE) != 0);
    if (stepped) {
        // Still turning: face round first, step later.
        const float delta = v->angles[1] - v->wanted_yaw;
        if (delta > 45 && delta < 315) Vec_Copy(oldorg, v->origin);
    }
    SV_LinkEdict(ent, 1);
    return stepped;
}

void SV_SetPartialGround(Edict* ent) { SV_SetFlags(ent, SV_Flags(ent) | FL_PARTIALGROUND); }

void SV_NewChaseDir(Edict* ent, Edict* target, float dist) {
    EntityFields* v = ED_Vars(ent);
    const float olddir = Vec_AngleMod((float)COM_SaturateInt(v->wanted_yaw / COMPASS_STEP) * COMPASS_STEP);
    const float turnaround = Vec_AngleMod(olddir - 180);

    const EntityFields* t = ED_Vars(target);
    const float dx = t->origin[0] - v->origin[0];
    const float dy = t->origin[1] - v->origin[1];
    float d1 = NO_DIRECTION, d2 = NO_DIRECTION;
    if (dx > CHASE_DEAD_ZONE) d1 = 0;
    else if (dx < -CHASE_DEAD_ZONE) d1 = 180;
    if (dy < -CHASE_DEAD_ZONE) d2 = 270;
    else if (dy > CHASE_DEAD_ZONE) d2 = 90;

    if (d1 != NO_DIRECTION && d2 != NO_DIRECTION) {
        if (SV_TryChaseDirection(ent, SV_Diagonal(d1, d2), turnaround, dist)) return;
    }

    // The longer axis first, or either by chance.
    const bool random_swap = SV_RandomOdd();
    if (random_swap || std::llabs((long long)COM_SaturateInt(dy)) > std::llabs((long long)COM_SaturateInt(dx))) {
        const float swap = d1;
        d1 = d2;
        d2 = swap;
    }
    if (SV_TryChaseDirection(ent, d1, turnaround, dist)) return;
    if (SV_TryChaseDirection(ent, d2, turnaround, dist)) return;

    if (SV_StepDirection(ent, olddir, dist)) return;

    if (SV_RandomOdd()) {
        for (int k = 0; k < 8; k++)
            if (SV_TryChaseDirection(ent, k * COMPASS_STEP, turnaround, dist)) return;
    } else {
        for (int k = 7; k >= 0; k--)
            if (SV_TryChaseDirection(ent, k * COMPASS_STEP, turnaround, dist)) return;
    }

    if (SV_StepDirection(ent, turnaround, dist)) return;

    // Stuck: keep facing the old way, and if the ground is lost, let the
    // next steps walk off it.
    v->wanted_yaw = olddir;
    if (!SV_CheckBottom(ent)) SV_SetPartialGround(ent);
}

bool SV_CloseEnough(Edict* ent, Edict* goal, float dist) {
    const EntityFields* v = ED_Vars(ent);
    const EntityFields* g = ED_Vars(goal);
    for (int i = 0; i < 3; i++) {
        if (g->abs_min[i] > v->abs_max[i] + dist) return false;
        if (g->abs_max[i] < v->abs_min[i] - dist) return false;
    }
    return true;
}

// Builtin: the subject entity walks, flies or swims `dist` toward its goal.
// Its steps may touch triggers, which run game logic: the running function
// and the subject are put back before the result is written.
void SV_MoveToGoal() {
    ProgsFunction* const function = pr_current_function;
    const int32_t subject = PR_GLOBAL(subject_entity);
    Edict* ent = PROG_TO_EDICT(subject);
    EntityFields* v = ED_Vars(ent);
    Edict* goal = PROG_TO_EDICT(v->goal_entity);
    const float dist = PR_Parm(0)[0];
    Vec_Copy(Vec_Origin, PR_GLOBAL(trace_normal));

    float result = 0;
    if (!(SV_Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        // Falling: no steps until it lands.
    } else if (PROG_TO_EDICT(v->enemy) != EDICT_NUM(0) && SV_CloseEnough(ent, goal, dist)) {
        // Close enough to attack: stand.
    } else if (!SV_StepDirection(ent, v->wanted_yaw, dist)) {
        SV_NewChaseDir(ent, goal, dist);
    } else {
        // Now and then look for a better way even while the old one works.
        if ((DevSys_Rand() & 3) == 1) SV_NewChaseDir(ent, goal, dist);
        result = 1;
    }
    pr_current_function = function;
    PR_GLOBAL(subject_entity) = subject;
    PR_Return()[0] = result;
}
