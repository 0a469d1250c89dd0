// The second group of builtins through programs from the assembler on a box
// level: turning, stepping and dropping the subject entity, aiming, light
// styles, numbers, the message writers and composed messages, static
// entities, spawn parameters, level change, frame stepping, effects, the view
// basis, the text table and the objective mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/sv_move.h"
#include "platform/dev_sys.h"
#include "render/render.h"
#include "tests/builtins/server_buffers_fixture.h"

namespace {

using BuiltinsMove = ServerBuffersTest;

// An index in four-byte words from the start of the entity fields, not a byte offset. It has to
// follow the field layout: at another index the turning test would write its speed into an
// unrelated field.
constexpr int32_t kYawSpeedWord = 121;

// Views the entity fields as an array of program values and returns a reference, so a test can
// assign the turning speed through it.
float& YawSpeed(EntityFields* v) { return reinterpret_cast<ProgsEval*>(v)[kYawSpeedWord].f; }

// ---- Turning -----------------------------------------------------------------------

TEST_F(BuiltinsMove, ChangeYawTurnsTheShortWayWithinTheSpeed) {
    // The tests define their program functions before Load and run them after it. Offsets obtained
    // for globals and constants while assembling stay usable for setting arguments once the
    // program is loaded.
    Calls("turn", "PF_ChangeYaw");
    Load();
    const int32_t self = NewEntity();
    const struct {
        // The result is the whole signed angle that was left before the turn, while after shows
        // the yaw once the speed limit is applied. From 0 to 270 the short way is -90; a speed of
        // 45 stops at -45, which is stored as 315.
        float yaw, ideal, speed, result, after;
    } cases[] = {
        {0, 270, 45, -90, 315},  // across 0 the short way
        {270, 0, 45, 90, 315},
        {10, 20, 45, 10, 20},    // within the speed: all the way
        {350, 10, 5, 20, 355},
        {-90, 0, 30, 90, 300},   // a yaw outside 0..360 is reduced first
    };
    // One entity serves all the cases, so yaw, ideal yaw and speed are each set again before every
    // run. In the last case -90 is first reduced to 270, the way to 0 is then +90, and a speed of
    // 30 ends at 300.
    for (const auto& c : cases) {
        Ent(self)->angles[1] = c.yaw;
        Ent(self)->wanted_yaw = c.ideal;
        YawSpeed(Ent(self)) = c.speed;
        Run("turn", self);
        // The yaw is reduced in steps of 360/65536 degrees.
        EXPECT_NEAR(PR_Return()[0], c.result, 0.01) << c.yaw << " -> " << c.ideal;
        EXPECT_NEAR(Ent(self)->angles[1], c.after, 0.01) << c.yaw << " -> " << c.ideal;
    }
    // Already facing the ideal yaw: the yaw is not even reduced.
    Ent(self)->angles[1] = 450;
    Ent(self)->wanted_yaw = 90;
    // 450 and 90 are the same direction. The field staying at 450 shows that the builtin compares
    // the reduced yaw and returns before it stores anything.
    Run("turn", self);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(self)->angles[1], 450);
}

// ---- Stepping and dropping ------------------------------------------------------------

struct BuiltinsStep : BuiltinsMove {
    int32_t self = 0;
    // Makes a new entity on each call and points self at it; an entity placed earlier in the same
    // test is not removed. The arguments are the origin and the flags, and the box is the same for
    // every caller.
    void Place(float x, float y, float z, int flags) {
        self = NewEntity();
        EntityFields* v = Ent(self);
        v->solid = SOLID_SLIDEBOX;
        // The box reaches 24 below the origin, so an entity standing on a floor at height 0 has
        // its origin at 24. The heights expected in the tests below follow from this.
        const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        memcpy(v->mins, mins, sizeof mins);
        memcpy(v->maxs, maxs, sizeof maxs);
        v->origin[0] = x;
        v->origin[1] = y;
        v->origin[2] = z;
        v->flags = (float)flags;
        // Linking comes last because it works out the entity's bounds in the world from the origin
        // and box set above.
        SV_LinkEdict(EDICT_NUM(self), 0);
    }
};

// The entity falls from 100 to 24, where its box touches the floor at 0. The tolerance leaves room
// for the small gap a trace keeps from the surface it hits.
TEST_F(BuiltinsStep, DropToFloorLandsOnTheFloorBelow) {
    Calls("drop", "PF_DropToFloor");
    Load();
    Place(0, 0, 100, 0);
    Run("drop", self);
    EXPECT_EQ(PR_Return()[0], 1);
    EXPECT_NEAR(Ent(self)->origin[2], 24, 0.05);
    EXPECT_EQ((int)Ent(self)->flags & FL_ONGROUND, FL_ONGROUND);
    EXPECT_EQ(Ent(self)->ground_entity, 0);  // the world
}

TEST_F(BuiltinsStep, DropToFloorWithNoFloorInReachOrInsideSolidLeavesTheEntity) {
    // The ceiling is raised before the level is loaded so that an origin of 600 lies in open
    // space. The refusal then comes from the distance to the floor, not from starting in solid.
    level.room_maxs[2] = 1000;
    Calls("drop", "PF_DropToFloor");
    Load();
    Place(0, 0, 600, 0);  // 576 units above the floor
    Run("drop", self);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(self)->origin[2], 600);
    EXPECT_EQ((int)Ent(self)->flags & FL_ONGROUND, 0);

    // Starting in solid is the other way to fail. The result is again 0 and the origin must stay
    // exactly as placed, hence the exact comparison.
    Place(0, 0, -500, 0);  // below the room, in the solid
    Run("drop", self);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(self)->origin[2], -500);
}

// The flags alone decide whether a move is tried. With none set the call returns 0 and leaves the
// origin, although the air around the entity is free.
TEST_F(BuiltinsStep, WalkMoveStepsOnlyWhatStandsFliesOrSwims) {
    const int32_t yaw = Num(90), dist = Num(10), set_trace = Num(0);
    Calls("walk", "PF_WalkMove", {yaw, dist, set_trace});
    Load();
    Place(0, 0, 100, 0);  // in the air, neither flying nor swimming
    Run("walk", self);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(self)->origin[1], 0);

    // The height is the standing height of 24 plus 1/32, so the box rests just above the floor and
    // does not start inside it. A yaw of 90 points along +y, so a distance of 10 changes only the
    // second coordinate.
    Place(0, 0, 24.03125f, FL_ONGROUND);
    Run("walk", self);
    EXPECT_EQ(PR_Return()[0], 1);
    EXPECT_NEAR(Ent(self)->origin[0], 0, 1e-4);
    EXPECT_NEAR(Ent(self)->origin[1], 10, 1e-4);
    EXPECT_NEAR(Ent(self)->origin[2], 24.03, 0.05);
}

// The returned value is compared exactly with 1 and 0, so another nonzero value would not pass as
// success. The two functions share one entity: the second starts from x 8, where the first left
// it.
TEST_F(BuiltinsStep, MoveStepGivesExactlyOneAndKeepsTheSubject) {
    const int32_t x = Num(8), zero = Num(0), set_trace = Num(1);
    const int32_t wall = Num(-400);
    Calls("step", "PF_MoveStep", {x, zero, zero, set_trace});
    Calls("into_wall", "PF_MoveStep", {wall, zero, zero, zero});
    Load();
    Place(0, 0, 24.03125f, FL_ONGROUND);
    Run("step", self);
    EXPECT_EQ(PR_Return()[0], 1.0f);
    EXPECT_NEAR(Ent(self)->origin[0], 8, 1e-4);
    // The subject global has to name the mover again after the builtin returns, since the calling
    // program goes on using it.
    EXPECT_EQ(PR_GLOBAL(subject_entity), EntValue(self));
    // The trace goes down through the floor and is stopped part of the way, so its fraction lies
    // strictly between 0 and 1. Only this function passes a nonzero last argument, which asks for
    // the trace globals to be filled.
    EXPECT_GT(PR_GLOBAL(trace_fraction), 0);  // the step's trace reached the globals
    EXPECT_LT(PR_GLOBAL(trace_fraction), 1);

    // A move of -400 would end beyond the room. It is refused as a whole and not shortened to the
    // wall, so x stays at 8.
    Run("into_wall", self);
    EXPECT_EQ(PR_Return()[0], 0.0f);
    EXPECT_NEAR(Ent(self)->origin[0], 8, 1e-4);
}

TEST_F(BuiltinsStep, CheckBottomAndPointContents) {
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t inside = Vector(0, 0, 50), outside = Vector(0, 0, -50);
    Calls("bottom", "PF_CheckBottom", {e});
    Calls("contents_in", "PF_PointContents", {inside});
    Calls("contents_out", "PF_PointContents", {outside});
    Load();
    Place(0, 0, 24.03125f, FL_ONGROUND);
    G(e).i = EntValue(self);
    Run("bottom");
    EXPECT_EQ(PR_Return()[0], 1);
    // The origin is changed without linking the entity again. The answer still turns to 0, so the
    // check works from the current origin and not from the bounds stored at the last link.
    Ent(self)->origin[2] = 100;
    Run("bottom");
    EXPECT_EQ(PR_Return()[0], 0);
    Run("contents_in");
    EXPECT_EQ(PR_Return()[0], CONTENTS_EMPTY);
    Run("contents_out");
    EXPECT_EQ(PR_Return()[0], CONTENTS_SOLID);
}

// Each case places a fresh entity and makes one step along x. Heights are checked as well as
// positions, because a step that succeeds may also lift the entity onto a stair.
TEST_F(BuiltinsStep, WalkingStepsClimbStairsUpToTheStepHeightAndKeepOffLedges) {
    // Both stairs begin at x 32 and differ only in height: 17 for negative y and 19 for positive
    // y. The third box is a platform with its top at 64 and its edge at x -100.
    level.brushes.push_back(BoxCompiler_Box(32, -256, 0, 256, 0, 17));
    level.brushes.push_back(BoxCompiler_Box(32, 0, 0, 256, 256, 19));
    level.brushes.push_back(BoxCompiler_Box(-256, -256, 0, -100, 256, 64));
    const int32_t x = Global("x", EV_FLOAT), zero = Num(0);
    Calls("step", "PF_MoveStep", {x, zero, zero, zero});
    Load();
    // The box is 16 wide to each side, so a step of 24 from x 0 brings its front to 40, over the
    // stair. The height becomes 17 + 24 plus the small gap, 41.03. From the platform, a step of 60
    // ends at x -60 with the back of the box at -76, past the edge at -100 and with nothing below.
    const struct {
        float x, y, z, step;
        int flags;
        float result, after_x, after_z;
    } cases[] = {
        {0, -100, 24.03125f, 24, FL_ONGROUND, 1, 24, 41.03f},  // onto the 17-unit stair
        {0, 100, 24.03125f, 24, FL_ONGROUND, 0, 0, 24.03f},    // the 19-unit one is too high
        {-120, 0, 88.03125f, 60, FL_ONGROUND, 0, -120, 88.03f},  // off the platform's edge
        {-120, 0, 88.03125f, 60, FL_ONGROUND | FL_PARTIALGROUND, 1, -60, 88.03f},
    };
    for (const auto& c : cases) {
        Place(c.x, c.y, c.z, c.flags);
        G(x).f = c.step;
        Run("step", self);
        EXPECT_EQ(PR_Return()[0], c.result) << c.y << " " << c.z;
        EXPECT_NEAR(Ent(self)->origin[0], c.after_x, 0.05) << c.y << " " << c.z;
        EXPECT_NEAR(Ent(self)->origin[2], c.after_z, 0.05) << c.y << " " << c.z;
    }
    // Here self is the entity of the last case. It moved out over the edge at its old height of
    // 88.03, so the on-ground flag had to be cleared for it to fall later.
    EXPECT_EQ((int)Ent(self)->flags & FL_ONGROUND, 0);  // the partial-ground step left the ground
}

// The step function is called directly, because the switch that ignores the enemy is one of its
// own arguments. A move purely along x makes any change of height the function's own doing.
TEST_F(BuiltinsStep, FlyingStepsDriftTowardTheEnemysHeight) {
    level.room_maxs[2] = 400;
    Load();
    const int32_t enemy = NewEntity();
    Ent(enemy)->origin[2] = 100;
    // Heights are relative to the enemy at 100. From 50 above the step sinks by 8, so 150 becomes
    // 142; from 20 above it climbs by 8, so 120 becomes 128; 35 above is close enough to be kept.
    const struct {
        float above;
        bool no_enemy;
        float dz;
    } cases[] = {{50, false, -8}, {35, false, 0}, {20, false, 8}, {50, true, 0}};
    for (const auto& c : cases) {
        Place(0, 0, 100 + c.above, FL_FLY);
        // The enemy is set in every case, also in the one that is to ignore it. The missing drift
        // there can then only come from the argument.
        Ent(self)->enemy = EntValue(enemy);
        const Vec3 move = {10, 0, 0};
        EXPECT_TRUE(SV_MoveStep(EDICT_NUM(self), move, true, c.no_enemy, false));
        EXPECT_NEAR(Ent(self)->origin[2], 100 + c.above + c.dz, 1e-3) << c.above << " " << c.no_enemy;
        EXPECT_NEAR(Ent(self)->origin[0], 10, 1e-3);
    }
}

TEST_F(BuiltinsStep, MoveToGoalStepsAlongTheWantedYawOnlyFromTheGround) {
    const int32_t dist = Num(10);
    Calls("goal", "SV_MoveToGoal", {dist});
    Load();
    Place(0, 0, 100, 0);  // in mid air
    // Set to 1 beforehand so that the later check for 0 has meaning: the call clears the trace
    // normal even when the entity is in mid air and takes no step.
    PR_GLOBAL(trace_normal)[2] = 1;
    Run("goal", self);
    EXPECT_EQ(PR_Return()[0], 0);
    EXPECT_EQ(Ent(self)->origin[2], 100);
    EXPECT_EQ(PR_GLOBAL(trace_normal)[2], 0);

    Place(0, 0, 24.03125f, FL_ONGROUND);
    // The actual yaw already equals the wanted one, so no turn is left that could hold the step
    // back. Yaw 90 sends the 10 units along +y.
    Ent(self)->wanted_yaw = 90;
    Ent(self)->angles[1] = 90;
    // A seed whose first draw (the one-in-four second look for a way) says no.
    uint32_t seed = 1;
    // A draw whose low two bits equal 1 would make the entity look for another way, and its
    // direction would then be uncertain. The loop tries seeds until the first draw gives something
    // else.
    for (;; seed++) {
        DevSys_SRand(seed);
        if ((DevSys_Rand() & 3) != 1) break;
    }
    // The test in the loop has used up the first draw. Seeding again makes the builtin receive
    // that same draw.
    DevSys_SRand(seed);
    Run("goal", self);
    EXPECT_EQ(PR_Return()[0], 1);
    EXPECT_NEAR(Ent(self)->origin[1], 10, 1e-3);
}

TEST_F(BuiltinsMove, NextEntityPassesOverFreeEdictsAndEndsAtTheWorld) {
    const int32_t e = Global("e", EV_ENTITY);
    Calls("next", "PF_NextEntity", {e});
    Load();
    const int32_t a = NewEntity(), b = NewEntity(), c = NewEntity();
    // The middle one of three entities made in a row is freed, so a walk from the first has to
    // pass over it to reach the third. With nothing after the third, the walk ends with 0, the
    // world's value.
    ED_Free(EDICT_NUM(b));
    G(e).i = EntValue(a);
    Run("next");
    EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, EntValue(c));
    G(e).i = EntValue(c);
    Run("next");
    EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, 0);
}

// ---- Aiming ------------------------------------------------------------------------------

TEST_F(BuiltinsMove, AimTurnsTowardADamageableTargetInTheCone) {
    // The start point is an argument, and the expected direction is measured from it: 300 along x
    // is 100 - (-200). The shooter's own origin is never set here.
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t start = Vector(-200, 0, 20), unused = Num(0);
    Calls("aim", "PF_Aim", {e, start, unused});
    Load();
    const int32_t shooter = NewEntity();
    const int32_t target = NewEntity();
    EntityFields* t = Ent(target);
    t->solid = SOLID_SLIDEBOX;
    t->take_damage = 1;
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    memcpy(t->mins, mins, sizeof mins);
    memcpy(t->maxs, maxs, sizeof maxs);
    t->origin[0] = 100;
    // Along x the target is 300 away, to the side 40 and in height 16. The cosine with the forward
    // vector is 300 / 303.1, about 0.99, which is above the 0.93 needed.
    t->origin[1] = 40;  // off to the side, within the cone of sv_aim 0.93
    t->origin[2] = 40;
    SV_LinkEdict(EDICT_NUM(target), 0);
    G(e).i = EntValue(shooter);
    // The aim starts from this global, so it has to be set before the call. It is also the answer
    // when no target is accepted.
    float* forward = PR_GLOBAL(view_forward);
    forward[0] = 1;
    forward[1] = forward[2] = 0;

    Run("aim");
    // Toward (100, 40, 56) from (-200, 0, 40): the forward part scaled, the height kept.
    float expect[3] = {300, 0, 16};
    Vec_Normalize(expect);
    EXPECT_NEAR(PR_Return()[0], expect[0], 1e-4);
    EXPECT_NEAR(PR_Return()[1], expect[1], 1e-4);
    EXPECT_NEAR(PR_Return()[2], expect[2], 1e-4);

    // A target that cannot be hurt is not aimed at.
    t->take_damage = 0;
    // The target has not moved, so only its damage field can rule it out. The result is the plain
    // forward vector (1, 0, 0).
    Run("aim");
    EXPECT_EQ(PR_Return()[0], 1);
    EXPECT_EQ(PR_Return()[2], 0);
}

// ---- Light styles ------------------------------------------------------------------------

TEST_F(BuiltinsMove, LightStyleStaticClampsTheLetterAndStylesOutsideTheTableStop) {
    // The number becomes a single letter counted from a, cut to a whole number and held to the
    // range 0 to 25. 12.9 gives 12 and so the letter m, 30 is held to z and -4 to a.
    const int32_t style = Global("style", EV_FLOAT), value = Global("value", EV_FLOAT);
    Calls("static", "PF_LightStyleStatic", {style, value});
    Calls("set", "PF_LightStyle", {style, Str("abz")});
    Load();
    const struct {
        float value;
        const char* text;
    } cases[] = {{30, "z"}, {-4, "a"}, {0, "a"}, {25, "z"}, {12.9f, "m"}};
    for (const auto& c : cases) {
        G(style).f = 5;
        G(value).f = c.value;
        Run("static");
        ASSERT_NE(SV_State.lightstyles[5], nullptr);
        EXPECT_STREQ(SV_State.lightstyles[5], c.text) << c.value;
    }
    // 63 is the last index accepted and 64 the first refused. Both builtins must stop with an
    // error for a bad index, as it would otherwise be used to write outside the table.
    G(style).f = 63;
    Run("set");
    EXPECT_STREQ(SV_State.lightstyles[63], "abz");
    for (float bad : {64.0f, -1.0f, 1e9f}) {
        G(style).f = bad;
        EXPECT_NE(ErrorOf("static").find("light style"), std::string::npos) << bad;
        EXPECT_NE(ErrorOf("set").find("light style"), std::string::npos) << bad;
    }
}

// While the level is loading the style is not sent to anyone. Once it runs, the message goes to
// each slot marked active, including a client that has connected but not spawned, and the unused
// third slot receives nothing.
TEST_F(BuiltinsMove, LightStyleReachesActiveClientsOnlyInARunningLevel) {
    maxclients = 3;
    const int32_t style = Num(7);
    Calls("set", "PF_LightStyle", {style, Str("mmnn")});
    Load();
    ClientSlot* on = Connect(0);
    ClientSlot* joining = &SV_Persistent.clients[1];
    joining->active = 1;  // connected, not yet spawned
    ClientSlot* empty = &SV_Persistent.clients[2];

    Run("set");  // while loading
    EXPECT_EQ(on->message.cursize, 0);

    SV_State.state = SERVER_ACTIVE;
    Run("set");
    const std::string expect = Wire().Char(svc_lightstyle).Char(7).String("mmnn").Text();
    EXPECT_EQ(Bytes(on->message), expect);
    EXPECT_EQ(Bytes(joining->message), expect);
    EXPECT_EQ(empty->message.cursize, 0);
}

TEST_F(BuiltinsMove, LightStyleValueReadsTheRenderersLetters) {
    const int32_t style = Global("style", EV_FLOAT);
    Calls("value", "PF_LightStyleValue", {style});
    Load();
    // The renderer's values are 22 per letter, so k, the letter numbered 10, is stored as 220 and
    // read back as 10. The 256 of a style without text gives 256 / 22 = 11.6, cut to 11.
    R_LightStyleValues[3] = ('k' - 'a') * 22;
    R_LightStyleValues[4] = 256;  // no text
    // The builtin that reads a style answers 0 for an index outside the table, where the ones that
    // set a style stop with an error.
    const struct {
        float style, value;
    } cases[] = {{3, 10}, {4, 11}, {64, 0}, {-1, 0}};
    for (const auto& c : cases) {
        G(style).f = c.style;
        Run("value");
        EXPECT_EQ(PR_Return()[0], c.value) << c.style;
    }
}

// ---- Numbers -----------------------------------------------------------------------------

TEST_F(BuiltinsMove, NumericBuiltins) {
    const int32_t x = Global("x", EV_FLOAT);
    const char* names[] = {"PF_Round", "PF_Floor", "PF_Ceil", "PF_Sqrt", "PF_Cos", "PF_Sin"};
    // Skipping the first three characters drops the PF_ prefix, so the functions carry the short
    // names that the table below uses.
    for (const char* name : names) Calls(name + 3, name, {x});
    Load();
    const struct {
        const char* fn;
        float x, result;
    } cases[] = {
        {"Round", 2.7f, 2},    {"Round", 2.95f, 3}, {"Round", -2.95f, -3}, {"Round", -2.7f, -2},
        {"Round", 0, 0},       {"Floor", -1.5f, -2}, {"Floor", 1.5f, 1},   {"Ceil", -1.5f, -1},
        {"Ceil", 1.2f, 2},     {"Sqrt", 16, 4},      {"Cos", 60, 0.5f},    {"Cos", 180, -1},
        {"Sin", 90, 1},        {"Sin", -30, -0.5f},
    };
    for (const auto& c : cases) {
        G(x).f = c.x;
        Run(c.fn);
        EXPECT_NEAR(PR_Return()[0], c.result, 1e-6) << c.fn << "(" << c.x << ")";
    }
}

// ---- Message writers --------------------------------------------------------------------

TEST_F(BuiltinsMove, WritersAppendToEachDestination) {
    maxclients = 2;
    const int32_t dest = Global("dest", EV_FLOAT), e = Global("e", EV_ENTITY);
    Function("write_all", [&] {
        // 300 does not fit in a byte and leaves its low eight bits, 300 - 256 = 44. Further down,
        // -2.9 is cut toward zero to -2, and the percent sign checks that the text is not taken as
        // a format.
        ProgsAsm_Call(&as, "PF_WriteByte", {dest, Num(300)});
        ProgsAsm_Call(&as, "PF_WriteChar", {dest, Num(-1)});
        ProgsAsm_Call(&as, "PF_WriteShort", {dest, Num(-2.9f)});
        ProgsAsm_Call(&as, "PF_WriteLong", {dest, Num(70000)});
        ProgsAsm_Call(&as, "PF_WriteCoord", {dest, Num(12.5f)});
        ProgsAsm_Call(&as, "PF_WriteAngle", {dest, Num(90)});
        ProgsAsm_Call(&as, "PF_WriteString", {dest, Str("100% text")});
        ProgsAsm_Call(&as, "PF_WriteEntity", {dest, e});
    });
    Load();
    const std::string expect =
        Wire().Byte(44).Char(-1).Short(-2).Long(70000).Coord(12.5f).Angle(90).String("100% text").Short(2).Text();
    G(e).i = EntValue(2);
    // Destination 1 goes to the client named by this global. Entity 2 belongs to client slot 1,
    // because entity 0 is the world and the clients follow it.
    PR_GLOBAL(message_target) = EntValue(2);
    // The order matters: the position in this array is the destination number passed to the
    // writers.
    sizebuf* buffers[] = {&SV_State.datagram, &SV_Persistent.clients[1].message, &SV_State.reliable_datagram,
                          &SV_State.signon};
    for (int d = 0; d < 4; d++) {
        G(dest).f = (float)d;
        Run("write_all");
        EXPECT_EQ(Bytes(*buffers[d]), expect) << "destination " << d;
    }
    EXPECT_EQ(SV_Persistent.clients[0].message.cursize, 0);

    // The world as an entity value is number 0.
    G(dest).f = 0;
    G(e).i = 0;
    // The datagram still holds the bytes of the first round. After clearing, the message has the
    // same length as before, so its last two bytes are the entity number.
    SZ_Clear(&SV_State.datagram);
    Run("write_all");
    EXPECT_EQ(Bytes(SV_State.datagram).substr(expect.size() - 2), std::string("\0\0", 2));
}

// With one client, entity 1 is the only valid target. The world and an entity after the clients
// are both refused, and nothing may reach the client's buffer.
TEST_F(BuiltinsMove, WriteDestRefusesNonClientsAndUnknownDestinations) {
    maxclients = 1;
    const int32_t dest = Global("dest", EV_FLOAT);
    Calls("write", "PF_WriteByte", {dest, Num(1)});
    Load();
    const int32_t monster = NewEntity();
    G(dest).f = 1;
    for (int32_t target : {0, monster}) {
        PR_GLOBAL(message_target) = EntValue(target);
        EXPECT_NE(ErrorOf("write").find("WriteDest: not a client"), std::string::npos) << target;
    }
    for (float bad : {4.0f, -1.0f}) {
        G(dest).f = bad;
        EXPECT_NE(ErrorOf("write").find("WriteDest: bad destination"), std::string::npos) << bad;
    }
    EXPECT_EQ(SV_Persistent.clients[0].message.cursize, 0);
}

// ---- Composed messages ---------------------------------------------------------------------

TEST_F(BuiltinsMove, PlaqueAcceptsZeroToTheLineCount) {
    // Two lines of text give a count of 2. Lines are numbered from 1, so an index equal to the
    // count is still valid, and 0 is accepted as well.
    WriteFile("strings.txt", {'o', 'n', 'e', '\n', 't', 'w', 'o', '\n'});
    const int32_t index = Global("index", EV_FLOAT);
    // The first argument is the destination number; 2 is the reliable datagram, the buffer checked
    // below.
    Calls("plaque", "PF_plaque_draw", {Num(2), index});
    Load();
    PR_LoadStrings();
    for (float ok : {0.0f, 2.0f}) {
        SZ_Clear(&SV_State.reliable_datagram);
        G(index).f = ok;
        Run("plaque");
        EXPECT_EQ(Bytes(SV_State.reliable_datagram), Wire().Byte(svc_plaque).Short((int)ok).Text());
    }
    G(index).f = -1;
    EXPECT_NE(ErrorOf("plaque").find("PF_plaque_draw: index(-1) < 1"), std::string::npos);
    G(index).f = 3;
    EXPECT_NE(ErrorOf("plaque").find("PF_plaque_draw: index(3) >= pr_string_count(2)"), std::string::npos);
}

TEST_F(BuiltinsMove, RainAndParticleExplosionGoIntoTheDatagram) {
    // The first corner on the wire takes x and y from the first vector but z from the second: (10,
    // 20, 60). The direction is sent as two angles cut to whole degrees, 45.7 to 45 and -90.2 to
    // -90.
    Calls("rain", "PF_RainEffect",
          {Vector(10, 20, 30), Vector(40, 50, 60), Vector(70, 80, 90), Vector(45.7f, -90.2f, 0), Num(3), Num(400)});
    Calls("explode", "PF_ParticleExplosion", {Vector(1, 2, 3), Num(250), Num(32.9f), Num(1000)});
    Load();
    Run("rain");
    Run("explode");
    const std::string expect = Wire()
                                   .Byte(svc_raineffect)
                                   .Coords(10, 20, 60)
                                   .Coords(70, 80, 90)
                                   .Angle(45)
                                   .Angle(-90)
                                   .Short(3)
                                   .Short(400)
                                   .Byte(svc_particle_explosion)
                                   .Coords(1, 2, 3)
                                   .Short(250)
                                   .Short(32)
                                   .Short(1000)
                                   .Text();
    EXPECT_EQ(Bytes(SV_State.datagram), expect);
}

// The entity is found in the precache by its model name and sent as the slot number, here 1.
// Origin and angles alternate axis by axis, an order that whatever reads the message must follow.
TEST_F(BuiltinsMove, MakeStaticWritesTheEntityIntoTheSignonAndFreesIt) {
    const int32_t e = Global("e", EV_ENTITY);
    Calls("make_static", "PF_MakeStatic", {e});
    const int32_t level_name = ProgsAsm_StringOffset(&as, kLevelName);  // precache slot 1
    Load();
    const int32_t n = NewEntity();
    EntityFields* v = Ent(n);
    v->model_name = level_name;
    v->frame = 3;
    v->colormap = 2;
    v->skin = 1;
    // The scale travels as hundredths in one byte, so 1.5 becomes 150. The absolute light is
    // scaled to 255 in the same way: 0.5 gives 127.5, cut to 127.
    v->scale = 1.5f;
    v->draw_flags = 4;
    v->abs_light = 0.5f;
    const float origin[3] = {1, 2, 3}, angles[3] = {0, 90, 180};
    memcpy(v->origin, origin, sizeof origin);
    memcpy(v->angles, angles, sizeof angles);
    G(e).i = EntValue(n);
    Run("make_static");
    const std::string expect = Wire()
                                   .Byte(svc_spawnstatic)
                                   .Short(1)
                                   .Byte(3)
                                   .Byte(2)
                                   .Byte(1)
                                   .Byte(150)
                                   .Byte(4)
                                   .Byte(127)
                                   .Coord(1)
                                   .Angle(0)
                                   .Coord(2)
                                   .Angle(90)
                                   .Coord(3)
                                   .Angle(180)
                                   .Text();
    EXPECT_EQ(Bytes(SV_State.signon), expect);
    EXPECT_TRUE(EDICT_NUM(n)->free);
}

// ---- Effects --------------------------------------------------------------------------------

TEST_F(BuiltinsMove, EndEffectFreesAUsedSlotAndRefusesIndexesOutsideTheTable) {
    const int32_t index = Global("index", EV_FLOAT);
    Calls("end", "PF_EndEffect", {Num(0), index});
    Load();
    // A nonzero type marks a slot as in use. Ending the effect sets it back to 0 and sends two
    // bytes; a second call finds 0 and sends nothing, so the size stays at 2.
    SV_State.effects[7].type = 3;
    G(index).f = 7;
    Run("end");
    EXPECT_EQ(SV_State.effects[7].type, 0);
    EXPECT_EQ(Bytes(SV_State.reliable_datagram), Wire().Byte(svc_end_effect).Byte(7).Text());
    Run("end");  // now free: nothing more
    EXPECT_EQ(SV_State.reliable_datagram.cursize, 2);
    for (float bad : {256.0f, -1.0f}) {
        G(index).f = bad;
        EXPECT_NE(ErrorOf("end").find("PF_EndEffect: index"), std::string::npos) << bad;
    }
}

TEST_F(BuiltinsMove, StartEffectTakesTheFirstFreeOrExpiredSlot) {
    const int32_t type = Global("type", EV_FLOAT);
    Calls("start", "PF_StartEffect", {type, Vector(1, 2, 3)});
    Load();
    SV_State.time = 10;
    // With every slot in use, only an expired one can be taken. At time 10, slot 9 lasts until 11
    // and is passed over, while slot 12 expires at exactly 10 and counts as expired. Slots without
    // an expiry time stay in use.
    for (int i = 0; i < MAX_EFFECTS; i++) SV_State.effects[i].type = 5;
    SV_State.effects[9].expire_time = 11;  // not yet expired
    SV_State.effects[12].expire_time = 10;
    G(type).f = 38;
    Run("start");
    EXPECT_EQ(PR_Return()[0], 12);
    EXPECT_EQ(SV_State.effects[12].type, 38);
    // Slot 12 is in use again after the first start, so a second start finds no slot and stops
    // with the error.
    EXPECT_NE(ErrorOf("start").find("MAX_EFFECTS reached"), std::string::npos);

    // A slot is freed first, because a full table would raise its own error before the type is
    // looked at.
    SV_State.effects[0].type = 0;
    G(type).f = 63;
    EXPECT_NE(ErrorOf("start").find("SV_SendEffect: bad type"), std::string::npos);
}

// ---- Clients and levels ----------------------------------------------------------------------

TEST_F(BuiltinsMove, SetSpawnParmsCopiesAClientsParameters) {
    maxclients = 2;
    const int32_t e = Global("e", EV_ENTITY);
    Calls("parms", "PF_SetSpawnParms", {e});
    Load();
    // The values 1, 4, 7 and so on are all different, so a copy that is shifted or taken from the
    // wrong client would show.
    for (int i = 0; i < SPAWN_PARMS; i++) SV_Persistent.clients[1].spawn_parameters[i] = (float)(i * 3 + 1);
    G(e).i = EntValue(2);
    Run("parms");
    for (int i = 0; i < SPAWN_PARMS; i++) EXPECT_EQ(PR_GLOBAL(spawn_parms)[i], (float)(i * 3 + 1)) << i;
    // The world and the first entity after the two clients lie just outside the valid numbers 1
    // and 2.
    for (int32_t bad : {0, 3}) {
        G(e).i = EntValue(bad);
        EXPECT_NE(ErrorOf("parms").find("Entity is not a client"), std::string::npos) << bad;
    }
}

// The first request wins: it sets the issued flag, and the second call adds nothing to the command
// text. Without this, a program touching two exits in one frame would queue two level changes.
TEST_F(BuiltinsMove, ChangeLevelQueuesOnceWhileTheFlagIsSet) {
    Calls("change", "PF_ChangeLevel", {Str("keep2"), Str("gate")});
    Calls("change_again", "PF_ChangeLevel", {Str("other"), Str("")});
    Load();
    PR_GLOBAL(server_flags) = 0x10;
    Run("change");
    Run("change_again");
    EXPECT_EQ(CommandText(), "changelevel keep2 gate\n");
    EXPECT_EQ(SV_Persistent.changelevel_issued, 1);

    // The next level clears the flag; inside a unit the other form is queued.
    SV_Persistent.changelevel_issued = 0;
    // The first command is still in the buffer and would otherwise stand in front of the one
    // checked next.
    SZ_Clear(&Cmd_Text);
    PR_GLOBAL(server_flags) = 0;
    Run("change");
    EXPECT_EQ(CommandText(), "changelevel2 keep2 gate\n");
}

// The class has to end up in three places that must agree: the command sent to the client, the
// client slot and the entity's field.
TEST_F(BuiltinsMove, SetPlayerClassTellsTheClientAndRefusesOthers) {
    maxclients = 1;
    const int32_t e = Global("e", EV_ENTITY);
    Calls("class", "PF_SetPlayerClass", {e, Num(3)});
    Load();
    G(e).i = EntValue(1);
    Run("class");
    ClientSlot* c = &SV_Persistent.clients[0];
    EXPECT_EQ(Bytes(c->message), Wire().Byte(svc_stufftext).String("playerclass 3\n").Text());
    EXPECT_EQ(c->player_class, 3);
    EXPECT_EQ(Ent(1)->class_number, 3);
    // The builtin must leave the current client as it found it, here unset, or later host code
    // would act for the wrong client.
    EXPECT_EQ(Host_CurrentClient, nullptr);

    const int32_t other = NewEntity();
    G(e).i = EntValue(other);
    // An entity that is not a client gives only a printed message, not an error, and its class
    // stays 0.
    EXPECT_EQ(Printed("class"), "tried to sprint to a non-client\n");
    EXPECT_EQ(Ent(other)->class_number, 0);
}

// ---- Frame stepping -------------------------------------------------------------------------

TEST_F(BuiltinsMove, FrameSteppingInEachDirection) {
    const int32_t first = Global("first", EV_FLOAT), last = Global("last", EV_FLOAT);
    Calls("advance", "PF_AdvanceFrame", {first, last});
    Calls("rewind", "PF_RewindFrame", {first, last});
    Calls("weapon", "PF_AdvanceWeaponFrame", {first, last});
    Load();
    const int32_t self = NewEntity();
    // Advance and rewind return 2 on reaching the last frame, 1 on wrapping from it to the first,
    // and 0 otherwise, also when a frame outside the range is reset. The weapon form takes its
    // direction from the order of first and last and has other codes: 1 for a reset, 2 for a wrap
    // and 3 for reaching the last frame.
    const struct {
        const char* fn;
        float first, last, frame, after, result;
    } cases[] = {
        {"advance", 10, 13, 5, 10, 0},  {"advance", 10, 13, 12, 13, 2}, {"advance", 10, 13, 13, 10, 1},
        {"advance", 10, 13, 11, 12, 0}, {"advance", 10, 13, 14, 10, 0},
        {"rewind", 13, 10, 12, 11, 0},  {"rewind", 13, 10, 11, 10, 2},  {"rewind", 13, 10, 10, 13, 1},
        {"rewind", 13, 10, 14, 13, 0},  {"rewind", 13, 10, 9, 13, 0},
        {"weapon", 13, 10, 11, 10, 3},  {"weapon", 13, 10, 14, 13, 1},  {"weapon", 13, 10, 10, 13, 2},
        {"weapon", 13, 10, 12, 11, 0},  {"weapon", 10, 13, 11, 12, 0},  {"weapon", 10, 13, 9, 10, 1},
        {"weapon", 5, 5, 5, 5, 2},
    };
    for (const auto& c : cases) {
        G(first).f = c.first;
        G(last).f = c.last;
        // The weapon form steps a field of its own. Binding a reference lets the same lines set
        // the start value and later read back what the program stored.
        float& frame = !strcmp(c.fn, "weapon") ? Ent(self)->weapon_frame : Ent(self)->frame;
        frame = c.frame;
        Run(c.fn, self);
        EXPECT_EQ(frame, c.after) << c.fn << " " << c.first << ".." << c.last << " from " << c.frame;
        EXPECT_EQ(PR_Return()[0], c.result) << c.fn << " " << c.first << ".." << c.last << " from " << c.frame;
    }
}

// ---- Vectors ------------------------------------------------------------------------------

TEST_F(BuiltinsMove, ClampAndViewBasisVectors) {
    // The second vector gives a limit for each axis that holds in both directions: 5 becomes 3, -7
    // becomes -3, and 2 is within it.
    Calls("clamp", "PF_ClampVector", {Vector(5, -7, 2), Vector(3, 3, 3)});
    Calls("basis", "PF_VectorInViewBasis", {Vector(1, 2, 3)});
    Calls("random_basis", "PF_RandomVectorInViewBasis", {Vector(4, 4, 4), Vector(4, 4, 4)});
    Load();
    Run("clamp");
    EXPECT_EQ(PR_Return()[0], 3);
    EXPECT_EQ(PR_Return()[1], -3);
    EXPECT_EQ(PR_Return()[2], 2);

    // A basis of right +y, forward +x, up +z.
    const float right[3] = {0, 1, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    memcpy(PR_GLOBAL(view_right), right, sizeof right);
    memcpy(PR_GLOBAL(view_forward), forward, sizeof forward);
    memcpy(PR_GLOBAL(view_up), up, sizeof up);
    // The parts count along right, forward and up, in that order. For (1, 2, 3) this is 1 * (0, 1,
    // 0) + 2 * (1, 0, 0) + 3 * (0, 0, 1) = (2, 1, 3).
    Run("basis");
    EXPECT_EQ(PR_Return()[0], 2);
    EXPECT_EQ(PR_Return()[1], 1);
    EXPECT_EQ(PR_Return()[2], 3);
    Run("random_basis");  // a range of one value
    EXPECT_FLOAT_EQ(PR_Return()[0], 4);
    EXPECT_FLOAT_EQ(PR_Return()[1], 4);
    EXPECT_FLOAT_EQ(PR_Return()[2], 4);
}

TEST_F(BuiltinsMove, TiltToNormalPitchesAlongAndRollsAcrossTheSlope) {
    const int32_t e = Global("e", EV_ENTITY), normal = Global("normal", EV_VECTOR);
    Calls("tilt", "PF_TiltToNormal", {normal, e});
    Load();
    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    // The normal (1, 0, 1) is deliberately left at a length other than 1. The same slope gives
    // only pitch when the entity faces along it and only roll when it is turned by 90 degrees; the
    // yaw is never changed.
    const struct {
        float yaw;
        float normal[3];
        float pitch, roll;
    } cases[] = {
        {0, {0, 0, 1}, 0, 0},             // flat ground
        {0, {1, 0, 1}, -45, 0},   // facing down a 45-degree slope
        {90, {1, 0, 1}, 0, 45},   // standing across it
    };
    for (const auto& c : cases) {
        // The same entity is used throughout, so the tilt of the case before is cleared first.
        Ent(n)->angles[0] = Ent(n)->angles[2] = 0;
        Ent(n)->angles[1] = c.yaw;
        memcpy(Vec(normal), c.normal, sizeof c.normal);
        Run("tilt");
        EXPECT_NEAR(Ent(n)->angles[0], c.pitch, 1e-3) << c.yaw;
        EXPECT_NEAR(Ent(n)->angles[2], c.roll, 1e-3) << c.yaw;
        EXPECT_EQ(Ent(n)->angles[1], c.yaw);
    }
}

// ---- Text table and objective mask ---------------------------------------------------------

TEST_F(BuiltinsMove, GetStringNumbersTheLinesFromOne) {
    WriteFile("strings.txt", {'f', 'i', 'r', 's', 't', '\n', 's', 'e', 'c', 'o', 'n', 'd', '\n'});
    const int32_t line = Global("line", EV_FLOAT);
    Calls("get", "PF_GetString", {line});
    Load();
    PR_LoadStrings();
    G(line).f = 2;
    Run("get");
    EXPECT_EQ(ReturnText(), "second");
    G(line).f = 0;
    EXPECT_NE(ErrorOf("get").find("PF_GetString: index(0) < 1"), std::string::npos);
    G(line).f = 3;
    EXPECT_NE(ErrorOf("get").find("PF_GetString: index(2) >= pr_string_count(2)"), std::string::npos);
}

TEST_F(BuiltinsMove, ToggleMaskBitSetsClearsOrInvertsOneBit) {
    const int32_t bit = Global("bit", EV_FLOAT), mode = Global("mode", EV_FLOAT);
    Calls("toggle", "PF_ToggleMaskBit", {bit, mode});
    Load();
    // Bits 0 to 31 are in the first word and 32 to 63 in the second. Bit 40 is therefore bit 8 of
    // the second word, 0x100, and bit 63 its top bit.
    const struct {
        float bit, mode;
        uint32_t low_before, high_before, low_after, high_after;
    } cases[] = {
        {40, 0, 0, 0, 0, 0x100},          // invert, in the second word
        {40, 1, 0, 0x100, 0, 0x100},      // set on a set bit: nothing
        {40, 2, 0, 0x100, 0, 0},          // clear
        {40, 2, 0, 0, 0, 0},              // clear on a clear bit: nothing
        {3, 1, 0, 0, 8, 0},               // set
        {3, 3, 8, 0, 8, 0},               // both: never changes
        {63, 0, 0, 0, 0, 0x80000000u},
    };
    for (const auto& c : cases) {
        SV_ObjectiveMask[0] = c.low_before;
        SV_ObjectiveMask[1] = c.high_before;
        G(bit).f = c.bit;
        G(mode).f = c.mode;
        Run("toggle");
        EXPECT_EQ(SV_ObjectiveMask[0], c.low_after) << c.bit << " mode " << c.mode;
        EXPECT_EQ(SV_ObjectiveMask[1], c.high_after) << c.bit << " mode " << c.mode;
    }
    // The mask is global, so it is cleared of the last case. The final check then shows that a
    // refused bit has changed neither word.
    SV_ObjectiveMask[0] = SV_ObjectiveMask[1] = 0;
    G(bit).f = 64;
    G(mode).f = 0;
    EXPECT_NE(ErrorOf("toggle").find("PF_ToggleMaskBit: bit 64"), std::string::npos);
    EXPECT_EQ(SV_ObjectiveMask[0] | SV_ObjectiveMask[1], 0u);
}

TEST_F(BuiltinsMove, PuzzleModelPrecachesItsPathOnlyWhileLoading) {
    WriteModel("models/puzzle/key.mdl");
    Calls("puzzle", "PF_precache_puzzle_model", {Str("key")});
    Load();
    // Slot 1 holds the level itself and its submodels follow from slot 2, so the first free slot
    // depends on the level. With a single submodel, the world, it is slot 2.
    const int32_t first_free = 2 + (world->numsubmodels - 1);
    Run("puzzle");
    ASSERT_NE(SV_State.model_precache[first_free], nullptr);
    EXPECT_STREQ(SV_State.model_precache[first_free], "models/puzzle/key.mdl");
    EXPECT_NE(SV_State.models[first_free], nullptr);
    // The program gets back the short name it passed, not the full path kept in the precache
    // table.
    EXPECT_EQ(ReturnText(), "key");
    Run("puzzle");  // the same name again: no new slot
    EXPECT_EQ(SV_State.model_precache[first_free + 1], nullptr);

    // The state is checked even though the model is already in the table, so a repeated name is
    // refused as well once the level is running.
    SV_State.state = SERVER_ACTIVE;
    EXPECT_NE(ErrorOf("puzzle").find("Precache can only be done in spawn functions"), std::string::npos);
}

TEST_F(BuiltinsMove, PuzzleModelPrecacheWithEverySlotUsedIsItsOverflowError) {
    Calls("puzzle", "PF_precache_puzzle_model", {Str("key")});
    Load();
    // The precache table keeps pointers to these names, so they are static and outlive the test
    // body.
    static char names[MAX_SERVER_MODELS][12];
    // Every slot from 2 on gets a name unlike the puzzle model's, so the search finds neither a
    // match nor a gap. No model file is written, because the error has to come before anything is
    // loaded.
    for (int i = 2; i < MAX_SERVER_MODELS; i++) {
        snprintf(names[i], sizeof names[i], "m%d", i);
        SV_State.model_precache[i] = names[i];
    }
    EXPECT_NE(ErrorOf("puzzle").find("PF_precache_puzzle_model: overflow\n"), std::string::npos);
}

TEST_F(BuiltinsMove, DebuggingBuiltinsSwitchTracingAndPrintEntities) {
    const int32_t e = Global("e", EV_ENTITY);
    Calls("on", "PF_TraceOn");
    Calls("off", "PF_TraceOff");
    Calls("print", "PF_PrintEdict", {e});
    Load();
    Run("on");
    EXPECT_EQ(pr_trace_on, 1);
    pr_trace_on = 0;  // no statement listing in the output below
    const int32_t n = NewEntity();
    Ent(n)->health = 42;
    G(e).i = EntValue(n);
    const std::string printed = Printed("print");
    EXPECT_NE(printed.find("EDICT " + std::to_string(n)), std::string::npos) << printed;
    // Tracing was switched off by hand above, so it is set again to give the second builtin
    // something to clear.
    pr_trace_on = 1;
    Run("off");
    EXPECT_EQ(pr_trace_on, 0);
}

}  // namespace
