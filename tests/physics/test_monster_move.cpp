// Monster movement on box levels: the bottom check, walking, flying and
// swimming steps, turning while stepping, the chase directions with the
// device generator seeded, the close-enough test and the goal-seeking
// builtin with its entity checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "game/pr_cmds.h"
#include "game/sv_move.h"
#include "platform/dev_sys.h"
#include "tests/physics/physics_fixture.h"

namespace {

constexpr int32_t kYawSpeedWord = 121;
constexpr float kRest = 0.03125f;  // how far above a floor a step leaves a box
constexpr double kPi = 3.14159265358979323846;

struct MonsterMove : PhysicsTest {
    // A monster-sized box, turning as far as it likes in one step.
    int32_t Monster(float x, float y, float z, int flags) {
        EntityShape shape;
        shape.class_name = "monster";
        shape.movetype = MOVETYPE_STEP;
        shape.solid = SOLID_SLIDEBOX;
        shape.origin[0] = x;
        shape.origin[1] = y;
        shape.origin[2] = z;
        shape.mins[0] = shape.mins[1] = -16;
        shape.mins[2] = -24;
        shape.maxs[0] = shape.maxs[1] = 16;
        shape.maxs[2] = 32;
        shape.flags = flags;
        const int32_t n = Spawn(shape);
        YawSpeed(n) = 360;
        return n;
    }
    // An entity that is only a place (an enemy or a goal): not solid, not linked.
    int32_t Marker(float x, float y, float z) {
        const int32_t n = NewEntity();
        EntityFields* v = Ent(n);
        const Vec3 at = {x, y, z};
        Vec_Copy(at, v->origin);
        for (int i = 0; i < 3; i++) {
            v->abs_min[i] = at[i] - 16;
            v->abs_max[i] = at[i] + 16;
        }
        return n;
    }
    float& YawSpeed(int32_t n) { return ED_Words(EDICT_NUM(n))[kYawSpeedWord].f; }
    Edict* E(int32_t n) { return EDICT_NUM(n); }
    // Standing on a floor at height z.
    static float On(float z) { return z + 24 + kRest; }

    // Seeds the device generator with the first seed whose next draws satisfy
    // the test, so the random choices are the ones a case wants.
    static void SeedFor(const std::function<bool(int, int)>& wanted) {
        for (uint32_t seed = 1;; seed++) {
            DevSys_SRand(seed);
            const int r0 = DevSys_Rand();
            const int r1 = DevSys_Rand();
            if (wanted(r0, r1)) {
                DevSys_SRand(seed);
                return;
            }
        }
    }

    void ExpectAt(int32_t n, float x, float y, float z, const std::string& what, float tolerance = 1e-3f) {
        EXPECT_NEAR(Ent(n)->origin[0], x, tolerance) << what;
        EXPECT_NEAR(Ent(n)->origin[1], y, tolerance) << what;
        EXPECT_NEAR(Ent(n)->origin[2], z, tolerance) << what;
    }
};

// ---- The bottom check -----------------------------------------------------------------------

// A station is 80 x 80 units of floor in 3 x 3 cells split at -8 and 8 from
// its centre: the middle cell holds the box's centre, the outer ones its
// corners (a 32-unit box has its corners at +-16).
void AddStation(BoxLevel* level, float cx, float cy, const float heights[3][3]) {
    const float edges[4] = {-40, -8, 8, 40};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (heights[i][j] > 0)
                level->brushes.push_back(BoxCompiler_Box(cx + edges[i], cy + edges[j], 0, cx + edges[i + 1],
                                                         cy + edges[j + 1], heights[i][j]));
}

TEST_F(MonsterMove, CheckBottomWantsFloorUnderTheCentreAndEveryCornerWithinAStep) {
    const struct {
        const char* what;
        float cx, cy;
        float corner, centre;  // heights of the +x+y corner cell and the middle cell
        bool stands;
    } cases[] = {
        {"flat", 80, 120, 40, 40, true},
        {"corner 18 lower", -160, -120, 22, 40, true},
        {"corner 18.5 lower", -40, -120, 21.5f, 40, false},
        {"corner beyond the probe", 80, -120, 0, 40, false},
        // All four corners in solid: no trace, so the hole under the centre is never seen.
        {"corners solid, centre over a hole", -160, 120, 40, 0, true},
        {"a corner open, centre over a hole", -40, 120, 30, 0, false},
    };
    for (const auto& c : cases) {
        float heights[3][3] = {{40, 40, 40}, {40, 40, 40}, {40, 40, 40}};
        heights[2][2] = c.corner;
        heights[1][1] = c.centre;
        AddStation(&level, c.cx, c.cy, heights);
    }
    Load();
    for (const auto& c : cases) {
        const int32_t m = Monster(c.cx, c.cy, On(40), FL_ONGROUND);
        Ent(m)->hull_choice = 3;
        EXPECT_EQ(SV_CheckBottom(E(m)), c.stands) << c.what;
        EXPECT_EQ(Ent(m)->hull_choice, 3) << c.what;  // put back after the point traces
        ED_Free(E(m));
    }
}

// ---- Walking steps -------------------------------------------------------------------------

TEST_F(MonsterMove, WalkingStepsClimbUpToAStepAndKeepOffDrops) {
    level.brushes.push_back(BoxCompiler_Box(40, -220, 0, 256, -140, 17));   // lane y -180: a 17-unit stair
    level.brushes.push_back(BoxCompiler_Box(40, -100, 0, 256, -20, 19));    // lane y -60: a 19-unit one
    level.brushes.push_back(BoxCompiler_Box(-256, 140, 0, -100, 220, 64));  // lane y 180: a ledge
    Load();
    const struct {
        const char* what;
        float x, y, z;
        int flags;
        float move;
        bool stepped;
        float x_after, z_after;
        int flags_after;
    } cases[] = {
        {"onto the 17-unit stair", 10, -180, On(0), FL_ONGROUND | FL_PARTIALGROUND, 24, true, 34, On(17), FL_ONGROUND},
        {"the 19-unit stair is too high", 10, -60, On(0), FL_ONGROUND, 24, false, 10, On(0), FL_ONGROUND},
        {"over the drop", -120, 180, On(64), FL_ONGROUND, 24, false, -120, On(64), FL_ONGROUND},
        {"over the drop, partly on ground", -120, 180, On(64), FL_ONGROUND | FL_PARTIALGROUND, 24, true, -96,
         On(64), FL_ONGROUND | FL_PARTIALGROUND},
        {"no floor in reach", -120, 180, On(64), FL_ONGROUND, 60, false, -120, On(64), FL_ONGROUND},
        // Nothing below within reach: the step is taken as asked, and the ground is gone.
        {"no floor in reach, partly on ground", -120, 180, On(64), FL_ONGROUND | FL_PARTIALGROUND, 60, true, -60,
         On(64), FL_PARTIALGROUND},
    };
    for (const auto& c : cases) {
        const int32_t m = Monster(c.x, c.y, c.z, c.flags);
        Ent(m)->ground_entity = EntValue(m);
        const Vec3 move = {c.move, 0, 0};
        EXPECT_EQ(SV_MoveStep(E(m), move, true, true, false), c.stepped) << c.what;
        ExpectAt(m, c.x_after, c.y, c.z_after, c.what, 0.01f);
        EXPECT_EQ(Flags(m), c.flags_after) << c.what;
        // Only a step that lands on ground names what it stands on: the world here.
        const bool landed = c.stepped && !(c.flags_after & FL_PARTIALGROUND);
        EXPECT_EQ(Ent(m)->ground_entity, landed ? 0 : EntValue(m)) << c.what;
        ED_Free(E(m));
    }
}

TEST_F(MonsterMove, UnderALowCeilingTheStepIsTakenWithoutTheClimb) {
    level.brushes.push_back(BoxCompiler_Box(40, -40, 70, 256, 40, 192));  // 14 units above a monster's head
    Load();
    const int32_t m = Monster(10, 0, On(0), FL_ONGROUND);
    const Vec3 move = {24, 0, 0};
    EXPECT_TRUE(SV_MoveStep(E(m), move, true, true, false));
    ExpectAt(m, 34, 0, On(0), "under the ceiling", 0.01f);
    EXPECT_EQ(Ent(m)->ground_entity, 0);
}

TEST_F(MonsterMove, SetTraceCopiesTheStepsTraceIntoTheGlobals) {
    Load();
    for (bool set_trace : {false, true}) {
        const int32_t m = Monster(0, 0, On(0), FL_ONGROUND | (set_trace ? FL_SET_TRACE : 0));
        PR_GLOBAL(trace_fraction) = 7;
        PR_GLOBAL(trace_entity) = EntValue(m);
        EXPECT_TRUE(SV_StepDirection(E(m), 0, 10));
        ExpectAt(m, 10, 0, On(0), "stepped", 0.01f);
        if (!set_trace) {
            EXPECT_EQ(PR_GLOBAL(trace_fraction), 7);
        } else {
            // The step's probe from a stair's height above down to a stair below.
            EXPECT_NEAR(PR_GLOBAL(trace_fraction), 0.5, 0.01);
            EXPECT_NEAR(PR_GLOBAL(trace_end)[0], 10, 1e-3);
            EXPECT_NEAR(PR_GLOBAL(trace_end)[2], On(0), 0.01);
            EXPECT_EQ(PR_GLOBAL(trace_normal)[2], 1);
            EXPECT_EQ(PR_GLOBAL(trace_entity), 0);  // the world
            EXPECT_EQ(PR_GLOBAL(trace_all_solid), 0);
        }
        ED_Free(E(m));
    }
}

// ---- Flying and swimming steps ---------------------------------------------------------------

TEST_F(MonsterMove, FlyersKeepTheirHeightOrDriftTowardTheEnemys) {
    level.room_maxs[2] = 400;
    Load();
    const int32_t enemy = Marker(0, 0, 100);
    const int32_t deep = Marker(0, 0, -100);  // far below the floor
    const struct {
        const char* what;
        float z;
        int32_t enemy;
        bool no_enemy;
        int flags;
        bool stepped;
        float z_after;
    } cases[] = {
        {"50 above: 8 lower", 150, enemy, false, FL_FLY, true, 142},
        {"35 above: kept", 135, enemy, false, FL_FLY, true, 135},
        {"20 above: 8 higher", 120, enemy, false, FL_FLY, true, 128},
        {"the world as enemy: kept", 150, 0, false, FL_FLY, true, 150},
        {"no-enemy step: kept", 150, enemy, true, FL_FLY, true, 150},
        // The lowered step meets the floor; the second try is the step asked for.
        {"lowering blocked: level step", 28, deep, false, FL_FLY, true, 28},
        // A stepwalk flag puts a flyer under the walking rules: no floor in reach.
        {"stepwalk flyer in the air", 150, enemy, false, FL_FLY | FL_STEPWALK_1, false, 150},
        {"stepwalk flyer in the air", 150, enemy, false, FL_FLY | FL_STEPWALK_2, false, 150},
    };
    for (const auto& c : cases) {
        const int32_t m = Monster(0, 0, c.z, c.flags);
        Ent(m)->enemy = EntValue(c.enemy);
        const Vec3 move = {10, 0, 0};
        EXPECT_EQ(SV_MoveStep(E(m), move, true, c.no_enemy, false), c.stepped) << c.what;
        ExpectAt(m, c.stepped ? 10 : 0, 0, c.z_after, c.what);
        ED_Free(E(m));
    }
    // Blocked both times: against the wall, a step that may chase still fails and stays.
    const int32_t m = Monster(230, 0, 150, FL_FLY);
    Ent(m)->enemy = EntValue(enemy);
    const Vec3 into_wall = {20, 0, 0};
    EXPECT_FALSE(SV_MoveStep(E(m), into_wall, true, false, false));
    ExpectAt(m, 230, 0, 150, "into the wall");
}

TEST_F(MonsterMove, SwimmersStayInTheirLiquid) {
    level.brushes.push_back(BoxCompiler_Box(-200, -200, 0, 200, 200, 100, "water", CONTENTS_WATER));
    level.brushes.push_back(BoxCompiler_Box(60, -20, 0, 100, 20, 192));  // a pillar standing in the pool
    Load();
    const struct {
        const char* what;
        float x, y, z;
        float move[3];
        bool stepped;
        float after[3];
    } cases[] = {
        {"within the water", 0, 0, 80, {0, 0, 10}, true, {0, 0, 90}},
        {"toward the air: level only", 0, 0, 80, {30, 0, 30}, true, {30, 0, 80}},
        {"level move meets the pillar", 30, 0, 80, {20, 0, 30}, false, {30, 0, 80}},
        {"level move ends out of the pool", 190, 150, 80, {20, 0, 30}, false, {190, 150, 80}},
        {"out of the pool sideways", 190, 150, 80, {20, 0, 0}, false, {190, 150, 80}},
    };
    for (const auto& c : cases) {
        const int32_t m = Monster(c.x, c.y, c.z, FL_SWIM);
        EXPECT_EQ(SV_MoveStep(E(m), c.move, true, true, false), c.stepped) << c.what;
        ExpectAt(m, c.after[0], c.after[1], c.after[2], c.what);
        ED_Free(E(m));
    }
}

// ---- Stepping in a direction ----------------------------------------------------------------

TEST_F(MonsterMove, StepDirectionTurnsFirstAndStepsOnlyWhenFacingNearlyThatWay) {
    Load();
    const struct {
        float yaw, wanted, speed;
        float yaw_after;
        bool advanced;
    } cases[] = {
        {90, 90, 20, 90, true},
        {180, 90, 20, 160, false},  // 70 degrees still to turn: turned, not moved
        {0, 90, 20, 20, true},      // 70 the other way counts as facing
        {300, 0, 20, 320, true},    // 320 from 0 is within 45 going round
        {270, 0, 20, 290, false},
    };
    for (const auto& c : cases) {
        const int32_t m = Monster(0, 0, On(0), FL_ONGROUND);
        Ent(m)->angles[1] = c.yaw;
        YawSpeed(m) = c.speed;
        // The turning builtin works on the subject; the step makes the monster
        // the subject for its turn and leaves the caller's subject and result.
        PR_GLOBAL(subject_entity) = 0;
        PR_Return()[0] = 123;
        EXPECT_TRUE(SV_StepDirection(E(m), c.wanted, 10)) << c.yaw << " -> " << c.wanted;
        EXPECT_EQ(PR_GLOBAL(subject_entity), 0);
        EXPECT_EQ(PR_Return()[0], 123);
        EXPECT_EQ(Ent(m)->wanted_yaw, c.wanted);
        EXPECT_NEAR(Ent(m)->angles[1], c.yaw_after, 0.01) << c.yaw << " -> " << c.wanted;
        const double radians = c.wanted * kPi * 2 / 360;
        const float x = c.advanced ? (float)(std::cos(radians) * 10) : 0;
        const float y = c.advanced ? (float)(std::sin(radians) * 10) : 0;
        ExpectAt(m, x, y, On(0), std::to_string(c.yaw) + " -> " + std::to_string(c.wanted), 0.01f);
        ED_Free(E(m));
    }
}

// ---- Chase directions ---------------------------------------------------------------------

// The room with two pockets as wide as a monster and a unit: one open toward
// +x around (120, 150), one closed all round around (-120, 150).
struct MonsterChase : MonsterMove {
    static constexpr float kOpenX = 120, kClosedX = -120, kPocketY = 150;

    void SetUp() override {
        MonsterMove::SetUp();
        for (float px : {kOpenX, kClosedX}) {
            level.brushes.push_back(BoxCompiler_Box(px - 60, kPocketY + 17, 0, px + 100, kPocketY + 50, 192));
            level.brushes.push_back(BoxCompiler_Box(px - 60, kPocketY - 50, 0, px + 100, kPocketY - 17, 192));
            level.brushes.push_back(BoxCompiler_Box(px - 60, kPocketY - 17, 0, px - 17, kPocketY + 17, 192));
        }
        level.brushes.push_back(BoxCompiler_Box(kClosedX + 17, kPocketY - 17, 0, kClosedX + 60, kPocketY + 17, 192));
        Load();
    }

    // A monster at (x, y) on the floor facing `wanted`, chasing a target at
    // (tx, ty) by steps of 10; gives the yaw it ended up wanting.
    float Chase(float x, float y, float wanted, float tx, float ty, int32_t* monster = nullptr) {
        const int32_t m = Monster(x, y, On(0), FL_ONGROUND);
        Ent(m)->wanted_yaw = wanted;
        Ent(m)->angles[1] = wanted;
        SV_NewChaseDir(E(m), E(Marker(tx, ty, On(0))), 10);
        if (monster) *monster = m;
        return Ent(m)->wanted_yaw;
    }
    // Where a step of 10 along a yaw from (x, y) lands.
    void ExpectStepped(int32_t m, float x, float y, float yaw, const std::string& what) {
        const double radians = yaw * kPi * 2 / 360;
        ExpectAt(m, (float)(x + std::cos(radians) * 10), (float)(y + std::sin(radians) * 10), On(0), what, 0.01f);
    }
};

TEST_F(MonsterChase, TheDiagonalComesFirstUnlessItIsTheWayBack) {
    int32_t m = 0;
    EXPECT_EQ(Chase(0, 0, 0, -100, -100, &m), 215);  // not 225
    ExpectStepped(m, 0, 0, 215, "diagonal");
    ED_Free(E(m));

    // Facing 225, the way back is 45: the diagonal toward (+x, +y) is passed over.
    SeedFor([](int r0, int) { return (r0 & 1) == 0; });
    EXPECT_EQ(Chase(0, 0, 225, 100, 50, &m), 0);
    ExpectStepped(m, 0, 0, 0, "along x");
}

TEST_F(MonsterChase, TheLongerAxisOrAChanceSwapComesFirst) {
    const struct {
        float tx, ty;
        bool odd;
        float taken;
    } cases[] = {
        {100, 50, false, 0},
        {100, 50, true, 90},
        {50, 100, false, 90},
        {50, 100, true, 90},  // swapped by either reason, never swapped back
    };
    for (const auto& c : cases) {
        SeedFor([&](int r0, int) { return (r0 & 1) == (c.odd ? 1 : 0); });
        int32_t m = 0;
        EXPECT_EQ(Chase(0, 0, 225, c.tx, c.ty, &m), c.taken) << c.tx << " " << c.ty << " " << c.odd;
        ED_Free(E(m));
    }
}

TEST_F(MonsterChase, BlockedAxesFallBackToTheOldDirectionThenTheCompass) {
    // Against the +x wall with the target beyond it: the old direction.
    int32_t m = 0;
    EXPECT_EQ(Chase(239, 0, 100, 339, 0, &m), 90);
    ExpectStepped(m, 239, 0, 90, "old direction");
    ED_Free(E(m));

    // In the (-x, -y) corner with the target beyond it, facing the -x wall:
    // the diagonal, both axes and the old way are blocked and the way back
    // (0) is skipped, so the compass order decides.
    for (bool ascending : {true, false}) {
        SeedFor([&](int, int r1) { return (r1 & 1) == (ascending ? 1 : 0); });
        EXPECT_EQ(Chase(-239, -239, 180, -339, -339, &m), ascending ? 45 : 90) << ascending;
        ExpectStepped(m, -239, -239, ascending ? 45 : 90, ascending ? "ascending" : "descending");
        ED_Free(E(m));
    }
}

TEST_F(MonsterChase, TheWayBackIsTheLastTry) {
    int32_t m = 0;
    EXPECT_EQ(Chase(kOpenX, kPocketY, 180, kOpenX - 100, kPocketY, &m), 0);
    ExpectStepped(m, kOpenX, kPocketY, 0, "the way back");
}

TEST_F(MonsterChase, NoWayOutKeepsTheOldDirectionAndMarksLostGround) {
    const struct {
        float wanted, kept;
    } cases[] = {{100, 90}, {-50, 315}, {359, 315}};
    for (const auto& c : cases) {
        int32_t m = 0;
        EXPECT_EQ(Chase(kClosedX, kPocketY, c.wanted, kClosedX - 100, kPocketY + 100, &m), c.kept) << c.wanted;
        ExpectAt(m, kClosedX, kPocketY, On(0), "boxed in", 0.01f);
        EXPECT_EQ(Flags(m), FL_ONGROUND) << c.wanted;  // still on its floor
        ED_Free(E(m));
    }

    // In mid air no walking step finds a floor; the chase gives up and lets
    // the monster step off whatever it stood on.
    const int32_t m = Monster(0, 0, 150, FL_ONGROUND);
    Ent(m)->wanted_yaw = 90;
    SV_NewChaseDir(E(m), E(Marker(100, 100, 24)), 10);
    EXPECT_EQ(Ent(m)->wanted_yaw, 90);
    ExpectAt(m, 0, 0, 150, "in the air");
    EXPECT_EQ(Flags(m), FL_ONGROUND | FL_PARTIALGROUND);
    const Vec3 move = {10, 0, 0};
    EXPECT_TRUE(SV_MoveStep(E(m), move, true, true, false));
    EXPECT_EQ(Flags(m), FL_PARTIALGROUND);
}

// ---- Close enough -------------------------------------------------------------------------

TEST_F(MonsterMove, CloseEnoughCountsTheDistanceOnEveryAxis) {
    Load();
    const int32_t m = NewEntity();
    const int32_t goal = NewEntity();
    const struct {
        int axis;
        float low, high;
        bool close;
    } cases[] = {
        {0, 15, 20, true},     // the goal's low side exactly the distance above
        {0, 15.5f, 20, false},
        {1, -20, -5, true},    // its high side exactly the distance below
        {1, -20, -5.5f, false},
        {2, 15, 20, true},
        {2, -30, -6, false},
        {0, -100, 100, true},  // around the entity
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; i++) {
            Ent(m)->abs_min[i] = 0;
            Ent(m)->abs_max[i] = 10;
            Ent(goal)->abs_min[i] = 2;
            Ent(goal)->abs_max[i] = 8;
        }
        Ent(goal)->abs_min[c.axis] = c.low;
        Ent(goal)->abs_max[c.axis] = c.high;
        EXPECT_EQ(SV_CloseEnough(E(m), E(goal), 5), c.close) << c.axis << " " << c.low << " " << c.high;
    }
}

// ---- Move to goal --------------------------------------------------------------------------

struct MoveToGoal : MonsterMove {
    void SetUp() override {
        MonsterMove::SetUp();
        level.room_maxs[2] = 400;
        Calls("goal", "SV_MoveToGoal", {Num(10)});
        Load();
    }
    // A monster on the floor at (x, y) facing `wanted`, heading for a goal at (gx, gy).
    int32_t Walker(float x, float y, float wanted, float gx, float gy, int flags = FL_ONGROUND, float z = On(0)) {
        const int32_t m = Monster(x, y, z, flags);
        Ent(m)->wanted_yaw = wanted;
        Ent(m)->angles[1] = wanted;
        Ent(m)->goal_entity = EntValue(Marker(gx, gy, On(0)));
        return m;
    }
    // The seed for a move-to-goal whose step succeeds: with or without the
    // second look for a way (one time in four).
    static void SeedRechase(bool rechase) {
        SeedFor([&](int r0, int) { return ((r0 & 3) == 1) == rechase; });
    }
};

TEST_F(MoveToGoal, AStepAlongTheWantedYawCountsAndNowAndThenTheChaseLooksAgain) {
    for (bool rechase : {false, true}) {
        const int32_t m = Walker(0, 0, 0, 0, -200);
        SeedRechase(rechase);
        Run("goal", m);
        EXPECT_EQ(PR_Return()[0], 1) << rechase;
        // The second look heads for the goal at -y, a step more.
        ExpectAt(m, 10, rechase ? -10 : 0, On(0), rechase ? "rechased" : "straight on", 0.01f);
        EXPECT_EQ(Ent(m)->wanted_yaw, rechase ? 270 : 0);
        EXPECT_EQ(PR_GLOBAL(subject_entity), EntValue(m));
        ED_Free(E(m));
    }
}

TEST_F(MoveToGoal, ABlockedStepChasesAnewAndGivesZero) {
    const int32_t m = Walker(239, 0, 0, 239, -200);  // facing the wall, the goal along it
    YawSpeed(m) = 20;  // the turns of the search give a result of their own
    Ent(m)->angles[1] = 300;
    Run("goal", m);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(m)->wanted_yaw, 270);
    EXPECT_NEAR(Ent(m)->angles[1], 300, 0.01);  // 20 toward 0, then 20 toward 270...
    ExpectAt(m, 239, -10, On(0), "turned toward the goal", 0.01f);  // ...and within 45: stepped
}

TEST_F(MoveToGoal, StandsWhenCloseToTheGoalWithAnEnemyAndFallsWithoutGround) {
    const int32_t enemy = Marker(0, 100, 24);
    for (bool has_enemy : {false, true}) {
        const int32_t m = Walker(0, 0, 0, 40, 0);  // goal box 8 beyond the monster's
        Ent(m)->enemy = has_enemy ? EntValue(enemy) : 0;
        SeedRechase(false);
        Run("goal", m);
        EXPECT_EQ(PR_Return()[0], has_enemy ? 0 : 1);
        ExpectAt(m, has_enemy ? 0 : 10, 0, On(0), has_enemy ? "stands" : "walks on", 0.01f);
        ED_Free(E(m));
    }
    // In the air and neither flying nor swimming: nothing moves, the trace normal is cleared.
    const int32_t m = Walker(0, 0, 0, 200, 0, 0, 150);
    PR_GLOBAL(trace_normal)[2] = 1;
    Run("goal", m);
    EXPECT_EQ(PR_Return()[0], 0);
    ExpectAt(m, 0, 0, 150, "falling");
    EXPECT_EQ(PR_GLOBAL(trace_normal)[2], 0);
}

TEST_F(MoveToGoal, FlyersHeadForTheGoalTowardTheirEnemysHeight) {
    const int32_t enemy = Marker(0, 100, 100);
    for (bool has_enemy : {false, true}) {
        const int32_t m = Walker(0, 0, 0, 200, 0, FL_FLY, 200);
        Ent(m)->enemy = has_enemy ? EntValue(enemy) : 0;
        SeedRechase(false);
        Run("goal", m);
        EXPECT_EQ(PR_Return()[0], 1);
        ExpectAt(m, 10, 0, has_enemy ? 192 : 200, has_enemy ? "drifts down" : "keeps its height");
        ED_Free(E(m));
    }
}

TEST_F(MoveToGoal, EnemyAndGoalValuesAreChecked) {
    const struct {
        const char* what;
        int32_t EntityFields::*field;
        int32_t value;
    } cases[] = {
        {"goal past the array", &EntityFields::goal_entity, 0x7fffff00},
        {"goal misaligned", &EntityFields::goal_entity, 4},
        {"goal negative", &EntityFields::goal_entity, -EntValue(1)},
        {"enemy past the array", &EntityFields::enemy, EntValue(MAX_EDICTS)},
        {"enemy misaligned", &EntityFields::enemy, EntValue(1) + 4},
    };
    for (const auto& c : cases) {
        const int32_t m = Walker(0, 0, 0, 200, 0);
        Ent(m)->*c.field = c.value;
        EXPECT_NE(ErrorOf("goal", m).find("bad entity value"), std::string::npos) << c.what;
        ExpectAt(m, 0, 0, On(0), c.what, 0.01f);
        ED_Free(E(m));
    }

    // Removed entities are still read: game logic keeps references to them.
    const int32_t m = Walker(0, 0, 0, 200, 0);
    const int32_t enemy = Marker(0, 100, 24);
    Ent(m)->enemy = EntValue(enemy);
    ED_Free(E(enemy));
    ED_Free(PROG_TO_EDICT(Ent(m)->goal_entity));
    SeedRechase(false);
    Mark();
    Run("goal", m);
    EXPECT_EQ(Output().find("Program error"), std::string::npos);
}

}  // namespace
