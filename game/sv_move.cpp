// Monster steps. The game logic moves monsters a step at a time; a walking
// step climbs up to STEP_HEIGHT and will not leave the monster hanging over a
// drop, a flying or swimming one drifts toward its enemy's height and keeps a
// swimmer in liquid.
//
// SV_MoveToGoal is still a short form: it steps along the wanted direction
// and reports a blocked step; choosing a new chase direction is not written
// yet.
#include "game/sv_move.h"

#include <cmath>

#include "core/common.h"
#include "game/pr_cmds.h"
#include "game/progs.h"
#include "game/world.h"

namespace {

constexpr float PROBE_DEPTH = 2 * STEP_HEIGHT;
constexpr float FLY_BAND_LOW = 30;
constexpr float FLY_BAND_HIGH = 40;
constexpr float FLY_CORRECTION = 8;
constexpr double PI = 3.14159265358979323846;

int32_t SV_Flags(Edict* ent) { return COM_SaturateInt(ED_Vars(ent)->flags); }
void SV_SetFlags(Edict* ent, int32_t flags) { ED_Vars(ent)->flags = (float)flags; }

// A point trace straight down that chooses its hull by the zero box, whatever
// hull the entity asks for otherwise.
TraceResult SV_PointTrace(Edict* ent, const Vec3 start, const Vec3 stop) {
    EntityFields* v = ED_Vars(ent);
    const float hull_choice = v->hull_choice;
    v->hull_choice = 0;
    const TraceResult trace = SV_Move(start, Vec_Origin, Vec_Origin, stop, MOVE_NOMONSTERS, ent);
    v->hull_choice = hull_choice;
    return trace;
}

TraceResult SV_StepTrace(Edict* ent, const Vec3 start, const Vec3 end, bool set_trace) {
    EntityFields* v = ED_Vars(ent);
    const TraceResult trace = SV_Move(start, v->mins, v->maxs, end, MOVE_NORMAL, ent);
    if (set_trace) PF_SetTraceGlobals(&trace);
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
    Edict* enemy = PROG_TO_EDICT(v->enemy);
    const bool chasing = !no_enemy && NUM_FOR_EDICT(enemy) != 0;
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

bool SV_CloseEnough(Edict* ent, Edict* goal, float dist) {
    const EntityFields* v = ED_Vars(ent);
    const EntityFields* g = ED_Vars(goal);
    for (int i = 0; i < 3; i++) {
        if (g->abs_min[i] > v->abs_max[i] + dist) return false;
        if (g->abs_max[i] < v->abs_min[i] - dist) return false;
    }
    return true;
}

}  // namespace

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
    if (EDICT_TO_PROG(ent) == PR_GLOBAL(subject_entity)) PF_ChangeYaw();

    const double radians = yaw * PI * 2 / 360;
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

void SV_MoveToGoal() {
    Edict* ent = PROG_TO_EDICT(PR_GLOBAL(subject_entity));
    EntityFields* v = ED_Vars(ent);
    Edict* goal = PROG_TO_EDICT(v->goal_entity);
    const float dist = PR_Parm(0)[0];
    Vec_Copy(Vec_Origin, PR_GLOBAL(trace_normal));
    PR_Return()[0] = 0;

    if (!(SV_Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) return;
    if (NUM_FOR_EDICT(PROG_TO_EDICT(v->enemy)) != 0 && SV_CloseEnough(ent, goal, dist)) return;
    if (SV_StepDirection(ent, v->wanted_yaw, dist)) PR_Return()[0] = 1;
}
