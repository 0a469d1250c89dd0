// Server physics on box levels: the frame and its dispatchers, thinks,
// touches, velocity checks and gravity, the clip and fly moves, tossing and
// bouncing, phasing missiles, the player's steps (stuck check, water, hover
// bob, walking up stairs), water transitions, move chains and retouching.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "core/cvar.h"
#include "game/sv_phys.h"
#include "tests/physics/physics_fixture.h"

namespace {

using Physics = PhysicsTest;

// Counts overlapping matches too, since the search resumes one character after the last hit. That
// makes no difference for the sound warnings and touch lines counted here, which do not overlap
// themselves.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// ---- The frame and its dispatchers ----------------------------------------------------

TEST_F(Physics, MovetypesOutsideTheTablesAreFatalWithTheTruncatedValue) {
    // The number in the message is the movetype cut to an integer, so 6.5 reports 6 and 2.9
    // reports 2, while a negative value passes through as -1. Clients and other entities go
    // through different tables: MOVETYPE_WALK is fatal for a plain entity and MOVETYPE_STEP for a
    // client.
    const struct {
        float movetype;
        bool client;
        const char* fatal;
    } cases[] = {
        {MOVETYPE_WALK, false, "SV_Physics: bad movetype 3"},
        {6.5f, false, "SV_Physics: bad movetype 6"},
        {1, false, "SV_Physics: bad movetype 1"},
        {12, false, "SV_Physics: bad movetype 12"},
        {15, false, "SV_Physics: bad movetype 15"},
        {-1, false, "SV_Physics: bad movetype -1"},
        {MOVETYPE_STEP, true, "SV_Physics_client: bad movetype 4"},
        {MOVETYPE_PUSH, true, "SV_Physics_client: bad movetype 7"},
        {MOVETYPE_FLYMISSILE, true, "SV_Physics_client: bad movetype 9"},
        {MOVETYPE_STEP_ALT, true, "SV_Physics_client: bad movetype 13"},
        {2.9f, true, "SV_Physics_client: bad movetype 2"},
    };
    Load();
    Connect(0);
    // Client slot 0 is entity 1, so this entity comes after the client slots and is handled by the
    // table for everything else.
    const int32_t thing = Spawn({.origin = {0, 0, 64}});
    for (const auto& c : cases) {
        // Both entities go back to a harmless movetype before one gets the bad value. Otherwise
        // the value left by the previous case could raise the fatal first, under the other
        // function's name.
        Ent(thing)->movetype = MOVETYPE_NONE;
        Ent(1)->movetype = MOVETYPE_NONE;
        Ent(c.client ? 1 : thing)->movetype = c.movetype;
        EXPECT_EQ(FatalOfAction([&] { Frames(1); }), c.fatal) << c.movetype;
        // The fatal is expected here, so its record is dropped before the next case runs another
        // frame.
        TestEngine_ResetErrors();
    }
}

// A client's movetype of 6.5 is accepted, although 6.5 on a plain entity is fatal. The numbers
// also fix the order of the toss: gravity first makes the speed -800 x 0.1 = -80, then the move
// uses that new speed, 100 - 80 x 0.1 = 92.
TEST_F(Physics, AFractionalMovetypeTossesAClient) {
    Load();
    Connect(0);
    Shape(1, {.movetype = 6.5f, .solid = SOLID_BBOX, .origin = {0, 0, 100}, .mins = {-16, -16, -24},
              .maxs = {16, 16, 32}});
    Frames(1);
    EXPECT_FLOAT_EQ(Ent(1)->velocity[2], -80);
    EXPECT_FLOAT_EQ(Ent(1)->origin[2], 92);
}

// Four rules in one frame: the start hook precedes all entities, a client's own think falls
// between its pre and post hooks, other entities follow the clients, and the clock moves on by the
// frame time at the end. The think reports print the subject and the other entity, which is the
// world during a think.
TEST_F(Physics, AFrameRunsTheHooksAndThinksInOrderAndAdvancesTheClock) {
    Printer("start", "start\n");
    Printer("pre", "pre\n");
    Printer("post", "post\n");
    Reporter("think", "think");
    Bind("on_frame_start", "start");
    Bind("on_player_pre_think", "pre");
    Bind("on_player_post_think", "post");
    maxclients = 2;
    Load();
    Connect(0);  // slot 1 stays inactive: no hooks for it
    Shape(1, {.class_name = "player"});
    Shape(2, {.class_name = "idle"});
    // The clock starts at 1 and the frame lasts 0.125, so 1.05 falls due inside it. The inactive
    // client below gets the same time, which shows that it is skipped for being inactive and not
    // for being early.
    Ent(1)->next_think = 1.05f;
    SetFunction(1, &EntityFields::on_think, "think");
    const int32_t thing = Spawn({.class_name = "lamp"});
    Ent(thing)->next_think = 1.05f;
    SetFunction(thing, &EntityFields::on_think, "think");
    Ent(2)->next_think = 1.05f;
    SetFunction(2, &EntityFields::on_think, "think");

    Mark();
    Frames(1, 0.125);
    EXPECT_EQ(Output(), "start\npre\nthink player world\npost\nthink lamp world\n");
    EXPECT_DOUBLE_EQ(SV_State.time, 1.125);
    // Running a think clears its time, so it does not repeat unless the function sets a new one.
    EXPECT_EQ(Ent(thing)->next_think, 0);
    EXPECT_EQ(Ent(2)->next_think, 1.05f);  // an inactive slot does nothing at all
}

// ---- Thinks -------------------------------------------------------------------------

TEST_F(Physics, ThinksRunWhenDueWithinThisFrame) {
    // A think is due when its time is above zero and no later than server time plus frame time,
    // here 1.125. The program then sees the later of the think time and the server time as its
    // clock: 1.0625 is passed on as it is, while the overdue 0.5 is raised to 1, so level time
    // does not run backwards.
    Reporter("think", "think");
    Load();
    SV_State.time = 1;
    Host_FrameTime = 0.125;
    const struct {
        float next_think;
        bool runs;
        float level_time;
    } cases[] = {
        {0, false, 0},
        {-1, false, 0},
        {1.125f, true, 1.125f},  // exactly server time + frame time
        {1.126f, false, 0},
        {1.0625f, true, 1.0625f},
        {0.5f, true, 1},  // overdue: runs at the server time
    };
    const int32_t thing = Spawn({});
    SetFunction(thing, &EntityFields::on_think, "think");
    for (const auto& c : cases) {
        Ent(thing)->next_think = c.next_think;
        // A value no think could produce, so a level time left unset by the call would show up in
        // the comparison below.
        PR_GLOBAL(level_time) = -5;
        Mark();
        // The result says whether the entity still exists, not whether a think ran; it is true in
        // the cases with nothing due as well. Callers go on with the movement on true.
        EXPECT_TRUE(SV_RunThink(EDICT_NUM(thing)));
        EXPECT_EQ(Output(), c.runs ? "think thing world\n" : "") << c.next_think;
        if (!c.runs) continue;
        EXPECT_EQ(PR_GLOBAL(level_time), c.level_time) << c.next_think;
        EXPECT_EQ(Ent(thing)->next_think, 0);
    }
}

// The think is tried twice: called directly, to see the false result, and through a frame, to see
// that the toss movement obeys it. With a normal think the second entity would have gained -80 of
// fall speed.
TEST_F(Physics, AThinkThatRemovesItsEntityEndsItsMovement) {
    Remover("vanish");
    Load();
    const int32_t rock = Spawn({.movetype = MOVETYPE_TOSS, .origin = {0, 0, 100}, .velocity = {50, 0, 0}});
    Ent(rock)->next_think = 1;
    SetFunction(rock, &EntityFields::on_think, "vanish");
    EXPECT_FALSE(SV_RunThink(EDICT_NUM(rock)));
    // Leaves the second entity as the one with a think due in the frame below.
    Ent(rock)->next_think = 0;

    const int32_t other = Spawn({.movetype = MOVETYPE_TOSS, .origin = {0, 0, 100}, .velocity = {50, 0, 0}});
    Ent(other)->next_think = 1;
    SetFunction(other, &EntityFields::on_think, "vanish");
    Frames(1);
    EXPECT_TRUE(EDICT_NUM(other)->free);
    EXPECT_EQ(Ent(other)->velocity[0], 50);  // not moved, no gravity added
    EXPECT_EQ(Ent(other)->velocity[2], 0);
}

// ---- Velocity check and gravity -------------------------------------------------------

TEST_F(Physics, VelocityIsClampedAndBrokenNumbersAreZeroed) {
    Load();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t thing = Spawn({.class_name = "rocket", .velocity = {2500, -2500, inf}});
    Ent(thing)->origin[1] = nan;
    Mark();
    SV_CheckVelocity(EDICT_NUM(thing));
    EXPECT_EQ(Ent(thing)->velocity[0], 2000);
    EXPECT_EQ(Ent(thing)->velocity[1], -2000);
    EXPECT_EQ(Ent(thing)->velocity[2], 0);  // not the limit
    EXPECT_EQ(Ent(thing)->origin[1], 0);
    EXPECT_EQ(Output(), "Got a NaN origin on rocket\nGot a NaN velocity on rocket\n");

    // The limit is read from the cvar at each check. The second component still holds -2000 from
    // the first check and now drops to -300, while 299 is just inside and stays.
    Cvar_SetValue("sv_maxvelocity", 300);
    Ent(thing)->velocity[2] = -inf;
    Ent(thing)->velocity[0] = 299;
    SV_CheckVelocity(EDICT_NUM(thing));
    EXPECT_EQ(Ent(thing)->velocity[0], 299);
    EXPECT_EQ(Ent(thing)->velocity[1], -300);
    EXPECT_EQ(Ent(thing)->velocity[2], 0);
}

TEST_F(Physics, GravityTakesTheEntitysOwnFactorWhenTheProgramHasOne) {
    // The program must have the field before it is loaded. Its value starts at 0 in a new entity,
    // and 0 counts as a factor of 1, not as weightlessness: the first call takes the full 80 off,
    // 10 - 80 = -70.
    ProgsAsm_Field(&as, "gravity", EV_FLOAT);
    Load();
    const int32_t thing = Spawn({.velocity = {0, 0, 10}});
    SV_AddGravity(EDICT_NUM(thing));
    EXPECT_FLOAT_EQ(Ent(thing)->velocity[2], -70);  // 800 x 0.1
    // A quarter of the pull: 800 x 0.25 x 0.1 = 20, so -70 becomes -90. The last call uses 100 x
    // 0.25 x 0.5 = 12.5 and gives -102.5, so factor, cvar and frame time all multiply.
    ED_FieldValueByName(EDICT_NUM(thing), "gravity")->f = 0.25f;
    SV_AddGravity(EDICT_NUM(thing));
    EXPECT_FLOAT_EQ(Ent(thing)->velocity[2], -90);
    Cvar_SetValue("sv_gravity", 100);
    Host_FrameTime = 0.5;
    SV_AddGravity(EDICT_NUM(thing));
    EXPECT_FLOAT_EQ(Ent(thing)->velocity[2], -102.5f);
}

// ---- Clipping and the fly move --------------------------------------------------------

TEST(PhysicsClip, ClipVelocityReportsFloorsAndWallsAndDropsTinyComponents) {
    // The result is the velocity minus the normal times (velocity along the normal x overbounce).
    // With 1.5 on the floor case that is -100 + 150 = 50. Components smaller than 0.1 are then set
    // to 0. The last case moves away from its plane (3 x 0.6 + 4 x 0.8 = 5) and is flattened all
    // the same, so the caller decides whether to clip.
    const struct {
        Vec3 in, normal;
        float overbounce;
        Vec3 out;
        int blocked;
    } cases[] = {
        {{10, 0, -100}, {0, 0, 1}, 1, {10, 0, 0}, BLOCKED_FLOOR},
        {{10, 0, -100}, {0, 0, 1}, 1.5f, {10, 0, 50}, BLOCKED_FLOOR},
        {{-50, 20, 0}, {1, 0, 0}, 2, {50, 20, 0}, BLOCKED_STEP},
        {{0, 0, 30}, {0, 0, -1}, 1, {0, 0, 0}, 0},  // a ceiling is neither
        {{0.05f, -0.09f, -5}, {0, 0, 1}, 1, {0, 0, 0}, BLOCKED_FLOOR},
        {{3, 4, 0}, {0.6f, 0.8f, 0}, 1, {0, 0, 0}, BLOCKED_STEP},
    };
    for (const auto& c : cases) {
        Vec3 out;
        EXPECT_EQ(SV_ClipVelocity(c.in, c.normal, out, c.overbounce), c.blocked);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.out[i], 1e-5) << i;
        // Input and output may be the same vector. The dot product therefore has to be complete
        // before the first component is written.
        Vec3 same = {c.in[0], c.in[1], c.in[2]};
        SV_ClipVelocity(same, c.normal, same, c.overbounce);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(same[i], c.out[i], 1e-5) << "in place " << i;
    }
}

TEST_F(Physics, AFlyMoveStartingInSolidStopsWhereItIs) {
    Load();
    // The box spans z -124 to -68, wholly below the floor at 0, so the trace has no free part to
    // move through. The move must report this and drop the velocity, as there is no plane to slide
    // on.
    const int32_t thing = Spawn({.solid = SOLID_BBOX, .origin = {0, 0, -100}, .mins = {-16, -16, -24},
                                 .maxs = {16, 16, 32}, .velocity = {100, 0, 0}});
    EXPECT_EQ(SV_FlyMove(EDICT_NUM(thing), 0.1f, nullptr), BLOCKED_TRAPPED);
    EXPECT_EQ(Ent(thing)->velocity[0], 0);
    EXPECT_EQ(Ent(thing)->origin[0], 0);
    EXPECT_EQ(Ent(thing)->origin[2], -100);
}

TEST_F(Physics, AFlyMoveLandsOnTheWorldAndSlidesAlongAWall) {
    Load();
    // The floor is met first: the box bottom is 6 above it at speed 100, so after 0.06 s. The wall
    // follows at 0.1 s, when the centre is at 256 - 16 = 240. What remains of the second is spent
    // along y.
    const int32_t thing = Spawn({.solid = SOLID_BBOX, .origin = {230, 0, 30}, .mins = {-16, -16, -24},
                                 .maxs = {16, 16, 32}, .velocity = {100, 50, -100}});
    // Receives the trace of the steep surface that was hit, not of the floor, whose normal would
    // point up. Stair climbing and wall friction need that plane.
    TraceResult wall{};
    const int blocked = SV_FlyMove(EDICT_NUM(thing), 1, &wall);
    EXPECT_EQ(blocked, BLOCKED_FLOOR | BLOCKED_STEP);
    EXPECT_EQ(Flags(thing) & FL_ONGROUND, FL_ONGROUND);
    // Entity value 0 is the world.
    EXPECT_EQ(Ent(thing)->ground_entity, 0);
    EXPECT_FLOAT_EQ(wall.plane_normal[0], -1);
    // Along the wall and the floor, at the full sideways speed.
    EXPECT_NEAR(Ent(thing)->origin[0], 240, 0.05);
    EXPECT_NEAR(Ent(thing)->origin[2], 24, 0.05);
    EXPECT_NEAR(Ent(thing)->origin[1], 50, 0.05);
    EXPECT_EQ(Ent(thing)->velocity[0], 0);
    EXPECT_EQ(Ent(thing)->velocity[2], 0);
    EXPECT_FLOAT_EQ(Ent(thing)->velocity[1], 50);
}


// A V-shaped corner at (256, 0): the +x wall and a slanted wall that meets it
// at about 37 degrees (open-space normal (0.6, -0.8, 0)).
BoxLevel CornerLevel() {
    BoxLevel level = BoxCompiler_OneRoom();
    // The box gives the outer bounds and the slanted plane cuts it. Solid is the side the normal
    // points away from, so the start at (230, -30), where 0.6 x 230 + 0.8 x 30 = 162, lies in the
    // open.
    BoxBrush wedge = BoxCompiler_Box(0, -200, 0, 256, 256, 192);
    wedge.slanted = true;
    wedge.normal[0] = 0.6f;
    wedge.normal[1] = -0.8f;
    wedge.normal[2] = 0;
    // The plane's distance is its normal times a point on it. Taking the point (256, 0) gives
    // 153.6 and makes the slant meet the +x wall exactly there.
    wedge.dist = 0.6f * 256;
    level.brushes.push_back(wedge);
    return level;
}

TEST_F(Physics, AFlyMoveIntoANarrowCornerSlidesAlongTheCrease) {
    level = CornerLevel();
    Load();
    // The +x wall leaves (0, 100, 20). Clipping that by the slant gives (48, 36, 20), which runs
    // into the +x wall again, so no single clip works and the move turns to the crease. The
    // velocity along the crease is 20 x 0.8 = 16, and times the direction's own length of 0.8 it
    // is 12.8: the direction is not normalized, so some speed is lost.
    const int32_t thing = Spawn({.origin = {230, -30, 50}, .velocity = {200, 100, 20}});
    const int blocked = SV_FlyMove(EDICT_NUM(thing), 1, nullptr);
    EXPECT_EQ(blocked, BLOCKED_STEP);
    EXPECT_NEAR(Ent(thing)->velocity[0], 0, 1e-3);
    EXPECT_NEAR(Ent(thing)->velocity[1], 0, 1e-3);
    // Up the crease, whose direction (the walls' cross product) is 0.8 long.
    EXPECT_NEAR(Ent(thing)->velocity[2], 12.8, 1e-3);
    EXPECT_NEAR(Ent(thing)->origin[0], 256, 0.1);
    EXPECT_NEAR(Ent(thing)->origin[1], 0, 0.2);
}

TEST_F(Physics, AFlyMoveIntoThreeWallsItTouchesStopsDead) {
    Load();
    // In the room's corner, 1/32 from both walls and the floor: every trace
    // stops at once, and no single clipped velocity leaves the other two.
    const int32_t thing = Spawn({.solid = SOLID_BBOX, .origin = {239.96875f, 239.96875f, 24.03125f},
                                 .mins = {-16, -16, -24}, .maxs = {16, 16, 32}, .velocity = {100, 100, -100}});
    // Two planes leave a crease to follow, as in the corner case; the third blocks that as well.
    // The move gives up with zero velocity rather than jittering between planes.
    EXPECT_EQ(SV_FlyMove(EDICT_NUM(thing), 0.1f, nullptr), BLOCKED_ALL);
    EXPECT_EQ(Ent(thing)->velocity[0], 0);
    EXPECT_EQ(Ent(thing)->velocity[1], 0);
    EXPECT_EQ(Ent(thing)->velocity[2], 0);
    EXPECT_EQ(Ent(thing)->origin[0], 239.96875f);
    EXPECT_EQ(Ent(thing)->origin[1], 239.96875f);
}

// ---- Toss, bounce and rest -----------------------------------------------------------

TEST_F(Physics, ATossedBoxFallsToTheFloorAndRests) {
    Reporter("think", "think");
    Load();
    const int32_t rock = Spawn({.movetype = MOVETYPE_TOSS, .solid = SOLID_BBOX, .origin = {0, 0, 50},
                                .mins = {-8, -8, -8}, .maxs = {8, 8, 8}});
    Ent(rock)->angular_velocity[1] = 90;
    Frames(1);
    EXPECT_FLOAT_EQ(Ent(rock)->velocity[2], -80);
    EXPECT_FLOAT_EQ(Ent(rock)->origin[2], 42);
    EXPECT_FLOAT_EQ(Ent(rock)->angles[1], 9);
    Frames(3);
    EXPECT_EQ(Flags(rock) & FL_ONGROUND, FL_ONGROUND);
    EXPECT_NEAR(Ent(rock)->origin[2], 8.03125, 1e-3);
    EXPECT_EQ(Ent(rock)->velocity[2], 0);
    EXPECT_EQ(Ent(rock)->angular_velocity[1], 0);
    EXPECT_EQ(Ent(rock)->ground_entity, 0);
    EXPECT_EQ(Ent(rock)->water_type, CONTENTS_EMPTY);  // first transition: takes the contents
    EXPECT_EQ(Ent(rock)->water_level, 1);

    // At rest it still thinks, but neither moves nor turns.
    Ent(rock)->velocity[0] = 100;
    Ent(rock)->angular_velocity[1] = 90;
    // Due at once. The speed and spin set above would show in the origin or the yaw if resting did
    // not stop them.
    Ent(rock)->next_think = (float)SV_State.time;
    SetFunction(rock, &EntityFields::on_think, "think");
    const float x = Ent(rock)->origin[0], yaw = Ent(rock)->angles[1];
    Mark();
    Frames(1);
    EXPECT_EQ(Output(), "think thing world\n");
    EXPECT_EQ(Ent(rock)->origin[0], x);
    EXPECT_EQ(Ent(rock)->angles[1], yaw);
}

TEST_F(Physics, BouncesRestBelowSixtyUpwardAndBouncingMissilesNever) {
    // The speed after the hit depends on the movetype: half the fall speed for a bounce (-100
    // gives 50), all of it for a bouncing missile (-40 gives 40), none for a toss or a plain
    // missile. A bounce then rests if it leaves the floor slower than 60, and exactly 60 still
    // flies.
    const struct {
        float movetype, fall, after;
        bool rests;
    } cases[] = {
        {MOVETYPE_BOUNCE, -100, 0, true},         // leaves at 50
        {MOVETYPE_BOUNCE, -120, 60, false},       // leaves at exactly 60
        {MOVETYPE_BOUNCE, -200, 100, false},
        {MOVETYPE_TOSS, -300, 0, true},
        {MOVETYPE_BOUNCEMISSILE, -40, 40, false},
        {MOVETYPE_FLYMISSILE, -300, 0, true},
    };
    Load();
    // Without gravity the speed at impact is exactly the one in the table, which the border case
    // at 60 depends on. Even the slowest fall covers 4 units in a frame, enough to cross the 2
    // units to the floor.
    Cvar_SetValue("sv_gravity", 0);
    for (const auto& c : cases) {
        const int32_t ball = Spawn({.movetype = c.movetype, .solid = SOLID_BBOX, .origin = {0, 0, 2},
                                    .velocity = {0, 0, c.fall}});
        Frames(1);
        EXPECT_EQ(Flags(ball) & FL_ONGROUND, c.rests ? FL_ONGROUND : 0) << c.movetype << " " << c.fall;
        EXPECT_FLOAT_EQ(Ent(ball)->velocity[2], c.after) << c.movetype << " " << c.fall;
        // The next ball starts at the same place, so this one has to be gone.
        ED_Free(EDICT_NUM(ball));
    }
}

TEST_F(Physics, NoclipMovesAndTurnsThroughWalls) {
    Load();
    const int32_t ghost = Spawn({.movetype = MOVETYPE_NOCLIP, .solid = SOLID_NOT, .origin = {250, 0, 50},
                                 .velocity = {100, 0, -10}});
    Ent(ghost)->angular_velocity[0] = 30;
    // Two frames of 0.25 s move it 50 units, from 250 to 300, past the wall at 256. Noclip applies
    // velocity and spin directly, without a trace.
    Frames(2, 0.25);
    EXPECT_FLOAT_EQ(Ent(ghost)->origin[0], 300);
    EXPECT_FLOAT_EQ(Ent(ghost)->origin[2], 45);
    EXPECT_FLOAT_EQ(Ent(ghost)->angles[0], 15);
    EXPECT_FLOAT_EQ(Ent(ghost)->velocity[2], -10);  // no gravity
}

// ---- Touches ------------------------------------------------------------------------

TEST_F(Physics, ACollisionRunsBothTouchesAndPutsTheSubjectBack) {
    // The mover's touch runs first, with the other party as the other entity, and then the roles
    // are swapped. The rock lands on the crate and rests there, so the remaining frame time adds
    // no second pair of lines.
    Reporter("touch", "touch");
    Load();
    const int32_t crate = Spawn({.class_name = "crate", .movetype = MOVETYPE_NONE, .solid = SOLID_BBOX,
                                 .origin = {0, 0, 16}, .mins = {-16, -16, -16}, .maxs = {16, 16, 16}});
    const int32_t rock = Spawn({.class_name = "rock", .movetype = MOVETYPE_TOSS, .solid = SOLID_BBOX,
                                .origin = {0, 0, 60}, .mins = {-4, -4, -4}, .maxs = {4, 4, 4}});
    SetFunction(crate, &EntityFields::on_touch, "touch");
    SetFunction(rock, &EntityFields::on_touch, "touch");
    Mark();
    Frames(3);
    EXPECT_EQ(Output(), "touch rock crate\ntouch crate rock\n");
    EXPECT_EQ(Flags(rock) & FL_ONGROUND, FL_ONGROUND);
    EXPECT_EQ(Ent(rock)->ground_entity, EntValue(crate));

    // A solid-less party never has its touch run by a collision.
    PR_GLOBAL(subject_entity) = EntValue(crate);
    PR_GLOBAL(other_entity) = EntValue(crate);
    Ent(rock)->solid = SOLID_NOT;
    Mark();
    SV_Impact(EDICT_NUM(rock), EDICT_NUM(crate));
    EXPECT_EQ(Output(), "touch crate rock\n");
    EXPECT_EQ(PR_GLOBAL(subject_entity), EntValue(crate));
    EXPECT_EQ(PR_GLOBAL(other_entity), EntValue(crate));
}

TEST_F(Physics, APhasingMissileTouchesAMonsterWhereItMeetsItAndFliesOn) {
    Reporter("touch", "touch");
    // A touch function that prints where the other party is at that moment. This exposes the
    // missile's position during the touch, which cannot be seen after the frame because the
    // missile has flown on by then.
    Function("contact", [&] {
        const int32_t where = ProgsAsm_Local(&as, "where", EV_VECTOR);
        const int32_t text = ProgsAsm_Local(&as, "text", EV_STRING);
        ProgsAsm_Op(&as, OP_INDIRECT_V, ProgsAsm_Sym(&as, "other_entity"), ProgsAsm_FieldRef(&as, "origin"), where);
        ProgsAsm_Call(&as, "PF_VectorToString", {where});
        // Taken out of the return slot before further calls can overwrite it.
        ProgsAsm_Op(&as, OP_STORE_S, OFS_RETURN, text);
        DebugPrint({Str("met at "), text, Str("\n")});
    });
    Load();
    // FL_FLY keeps the stepping monster from falling out of the missile's path.
    const int32_t monster = Spawn({.class_name = "monster", .movetype = MOVETYPE_STEP, .solid = SOLID_BBOX,
                                   .origin = {-50, 0, 50}, .mins = {-16, -16, -16}, .maxs = {16, 16, 16},
                                   .flags = FL_MONSTER | FL_FLY});
    // The monster's near side is at -50 - 16 = -66, and the growth of 15 brings the contact to
    // -81, less 1/32. The missile is there when the touches run, yet it ends the frame at -100 +
    // 1000 x 0.1 = 0 with its speed unchanged. Passing through the rest of the box must not touch
    // the monster again.
    const int32_t bolt = Spawn({.class_name = "bolt", .movetype = MOVETYPE_FLYMISSILE, .solid = SOLID_PHASE,
                                .origin = {-100, 0, 50}, .velocity = {1000, 0, 0}});
    SetFunction(monster, &EntityFields::on_touch, "contact");
    SetFunction(bolt, &EntityFields::on_touch, "touch");
    Mark();
    Frames(1);
    const std::string out = Output();
    // Missiles meet monsters with a box grown by 15.
    EXPECT_NE(out.find("touch bolt monster\nmet at '-81.0"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "touch"), 1u) << out;
    EXPECT_NEAR(Ent(bolt)->origin[0], 0, 1e-3);
    EXPECT_EQ(Ent(bolt)->velocity[0], 1000);

    // A plain missile stops at the monster.
    Ent(bolt)->solid = SOLID_BBOX;
    Ent(bolt)->origin[0] = -100;
    // Solidity and origin were written straight into the fields, so the entity has to be linked
    // again for the world to know its new place.
    SV_LinkEdict(EDICT_NUM(bolt), 0);
    Frames(1);
    EXPECT_NEAR(Ent(bolt)->origin[0], -81.03125, 1e-3);
}

// ---- Retouching and move chains ----------------------------------------------------------

TEST_F(Physics, RetouchFramesRelinkEverythingForThatManyFrames) {
    Printer("trigger", "trigger\n");
    Load();
    // Trigger and box overlap from the start and neither moves, so nothing but the forced
    // relinking can run the touch.
    const int32_t trigger = Spawn({.class_name = "trigger", .solid = SOLID_TRIGGER, .origin = {0, 0, 50},
                                   .mins = {-32, -32, -32}, .maxs = {32, 32, 32}});
    SetFunction(trigger, &EntityFields::on_touch, "trigger");
    Spawn({.class_name = "box", .solid = SOLID_BBOX, .origin = {0, 0, 50}, .mins = {-4, -4, -4},
           .maxs = {4, 4, 4}});
    // Counts down by one per frame: two frames touch, the third finds 0 and does nothing. Whatever
    // the spawning printed is left out by the mark that follows.
    PR_GLOBAL(retouch_frames) = 2;
    Mark();
    Frames(3);
    EXPECT_EQ(Output(), "trigger\ntrigger\n");
    EXPECT_EQ(PR_GLOBAL(retouch_frames), 0);
}

// A noclip head followed by twelve linked members, two more than a move carries. Each member
// reports when its chain function runs, so the tests can tell being moved from being told about
// it.
struct PhysicsChain : PhysicsTest {
    int32_t head = 0;
    int32_t members[12] = {};
    void SetUp() override {
        PhysicsTest::SetUp();
        Reporter("moved", "moved");
        Remover("vanish");
        Load();
        head = Spawn({.class_name = "head", .movetype = MOVETYPE_NOCLIP});
        for (int32_t& m : members) {
            m = Spawn({.class_name = "link", .origin = {0, 0, 10}});
            SetFunction(m, &EntityFields::on_chain_moved, "moved");
        }
        Ent(head)->move_chain = EntValue(members[0]);
        // The last member's link stays 0, which ends the list.
        for (int i = 0; i + 1 < 12; i++) Ent(members[i])->move_chain = EntValue(members[i + 1]);
    }
};

TEST_F(PhysicsChain, TheHeadCarriesTenMembersAtMost) {
    Ent(head)->velocity[0] = 10;
    // The head's turn is passed on to members with this flag alone. In one frame that is 20 x 0.1
    // = 2 degrees for the second member and nothing for the first, while the shift of 1 unit
    // reaches both.
    Ent(members[1])->flags = FL_MOVECHAIN_ANGLE;
    Ent(head)->angular_velocity[1] = 20;
    Mark();
    Frames(1);
    EXPECT_EQ(Count(Output(), "moved link head\n"), 10u);
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(Ent(members[i])->origin[0], i < 10 ? 1 : 0) << i;
    EXPECT_FLOAT_EQ(Ent(members[1])->angles[1], 2);
    EXPECT_EQ(Ent(members[0])->angles[1], 0);
}

TEST_F(PhysicsChain, AFreeMemberEndsTheChainAndTurningAloneRunsNoFunction) {
    // The links stay as they were, so the fourth member is still reachable through the freed one.
    // The walk has to stop at the freed entity instead of stepping over it.
    ED_Free(EDICT_NUM(members[2]));
    Ent(head)->velocity[0] = 10;
    Frames(1);
    EXPECT_FLOAT_EQ(Ent(members[1])->origin[0], 1);
    EXPECT_EQ(Ent(members[3])->origin[0], 0);

    // The second frame turns the head without moving it. The flagged member takes the 2 degrees,
    // its origin keeps the 1 unit from the frame before, and no chain function is called.
    Ent(head)->velocity[0] = 0;
    Ent(head)->angular_velocity[1] = 20;
    Ent(members[0])->flags = FL_MOVECHAIN_ANGLE;
    Mark();
    Frames(1);
    EXPECT_EQ(Output(), "");
    EXPECT_FLOAT_EQ(Ent(members[0])->angles[1], 2);
    EXPECT_FLOAT_EQ(Ent(members[0])->origin[0], 1);
}

TEST_F(PhysicsChain, AHeadItsThinkRemovesLeavesItsChainInPlace) {
    // The removal clears the head's origin; that is no move to carry along.
    Ent(head)->origin[0] = 100;
    Ent(head)->next_think = 1;
    SetFunction(head, &EntityFields::on_think, "vanish");
    Mark();
    Frames(1);
    EXPECT_TRUE(EDICT_NUM(head)->free);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Ent(members[0])->origin[0], 0);
}

// ---- The player's steps -------------------------------------------------------------------

struct PhysicsPlayer : PhysicsTest {
    // Puts client entity 1 at a place as a walking player, 24 units below the origin and 32 above
    // it. A test can call it again to move the player to a new start.
    void Player(float x, float y, float z) {
        Shape(1, {.class_name = "player", .movetype = MOVETYPE_WALK, .solid = SOLID_SLIDEBOX, .origin = {x, y, z},
                  .mins = {-16, -16, -24}, .maxs = {16, 16, 32}});
        // The eyes sit 22 above the origin, and the deepest water level is measured there.
        Ent(1)->view_offset[2] = 22;
    }
    Edict* P() { return EDICT_NUM(1); }
};

TEST_F(PhysicsPlayer, AStuckPlayerGoesBackOrIsScootedUpInOrder) {
    Load();
    Player(10, 20, 100);
    Mark();
    SV_CheckStuck(P());
    EXPECT_EQ(Output(), "");
    // A free position is remembered as the place to return to, and the next call relies on it.
    EXPECT_EQ(Ent(1)->old_origin[2], 100);

    Ent(1)->origin[2] = 10;  // 14 into the floor; the last free place is free
    SV_CheckStuck(P());
    EXPECT_EQ(Output(), "moved back Unstuck.\n");
    EXPECT_EQ(Ent(1)->origin[2], 100);

    // 4.5 into the floor, the old place in solid too: the first free offset
    // takes z first, then x, then y, from -1.
    Ent(1)->origin[2] = 19.5f;
    Ent(1)->old_origin[2] = -100;
    Mark();
    SV_CheckStuck(P());
    EXPECT_EQ(Output(), "scooted Unstuck.\n");
    EXPECT_EQ(Ent(1)->origin[0], 9);
    EXPECT_EQ(Ent(1)->origin[1], 19);
    // Up to a lift of 4 the box bottom is still in the floor (19.5 + 4 = 23.5, under the 24 it
    // needs); 5 clears it. At that height the first pair tried, -1 and -1, is already free, hence
    // the small sideways shift from (10, 20) to (9, 19).
    EXPECT_EQ(Ent(1)->origin[2], 24.5f);

    // Too deep for the offsets tried. The player is left where it is and not put somewhere
    // arbitrary.
    Ent(1)->origin[2] = -200;
    Mark();
    SV_CheckStuck(P());
    EXPECT_EQ(Output(), "player is stuck.\n");
    EXPECT_EQ(Ent(1)->origin[2], -200);
}

TEST_F(PhysicsPlayer, WaterLevelFollowsFeetWaistAndEyes) {
    level = BoxCompiler_WaterRoom();
    Load();
    // The points tested are the feet, the middle of the box 4 above the origin, and the eyes 22
    // above it. At z 10 the feet are at -14 in water and the middle at 14 in air, level 1; at -20
    // the middle is at -16 but the eyes at 2, level 2; at -40 the eyes are at -18, level 3. The
    // call returns true from level 2 on.
    const struct {
        float z;
        float level;
        float type;
    } cases[] = {
        {40, 0, CONTENTS_EMPTY}, {10, 1, CONTENTS_WATER}, {-20, 2, CONTENTS_WATER}, {-40, 3, CONTENTS_WATER},
    };
    for (const auto& c : cases) {
        Player(-100, 0, c.z);
        EXPECT_EQ(SV_CheckWater(P()), c.level > 1) << c.z;
        EXPECT_EQ(Ent(1)->water_level, c.level) << c.z;
        EXPECT_EQ(Ent(1)->water_type, c.type) << c.z;
    }
}

TEST_F(PhysicsPlayer, WaterTransitionsSplashOnlyWhenCrossing) {
    level = BoxCompiler_WaterRoom();
    Load();
    // The sound is not precached in this setup, so the warning serves as proof that the splash was
    // requested.
    const std::string splash = "misc/hith2o.wav not precached";
    const int32_t fish = Spawn({.origin = {-100, 0, -30}});
    // The steps run in order on one entity and each starts from the state the last one left.
    // Outside liquid the level holds the contents value itself, -1 in the open or -2 in solid,
    // while the type becomes empty. That is why leaving solid for water splashes in the last step.
    const struct {
        float z;
        bool splashes;
        float type, level;
    } steps[] = {
        {-30, false, CONTENTS_WATER, 1},  // a fresh entity takes the contents quietly
        {-20, false, CONTENTS_WATER, 1},
        {50, true, CONTENTS_EMPTY, -1},
        {60, false, CONTENTS_EMPTY, -1},
        {-200, false, CONTENTS_EMPTY, -2},  // into solid from open space: no splash
        {-30, true, CONTENTS_WATER, 1},
    };
    for (const auto& s : steps) {
        Ent(fish)->origin[2] = s.z;
        Mark();
        SV_CheckWaterTransition(EDICT_NUM(fish));
        EXPECT_EQ(Count(Output(), splash), s.splashes ? 1u : 0u) << s.z;
        EXPECT_EQ(Ent(fish)->water_type, s.type) << s.z;
        EXPECT_EQ(Ent(fish)->water_level, s.level) << s.z;
    }
}

TEST_F(PhysicsPlayer, AFlyingPlayerHoversBetweenPlusAndMinusSix) {
    Load();
    Player(0, 0, 100);
    // Speeds beyond 6 are damped by a tenth: 20 becomes 18 and the bob is untouched. Otherwise the
    // bob is added, and on reaching 6 it turns round: 5.8 + 0.4 = 6.2, so the bob becomes -0.4 and
    // is added again, giving 5.8. A speed of exactly 6 with no bob yet starts one downward, but a
    // player at rest stays at rest.
    const struct {
        float speed, bob, after_speed, after_bob;
    } cases[] = {
        {20, 0, 18, 0},          {-20, 0.4f, -18, 0.4f}, {3, 0.4f, 3.4f, 0.4f},
        {5.8f, 0.4f, 5.8f, -0.4f}, {-5.8f, -0.4f, -5.8f, 0.4f}, {6, 0, 5.6f, -0.4f},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Ent(1)->velocity[2] = c.speed;
        Ent(1)->bob_step = c.bob;
        // Cleared so that the check below shows the hover itself setting the ground flag in mid
        // air.
        Ent(1)->flags = 0;
        SV_HoverBob(P());
        EXPECT_NEAR(Ent(1)->velocity[2], c.after_speed, 1e-5) << c.speed << " " << c.bob;
        EXPECT_FLOAT_EQ(Ent(1)->bob_step, c.after_bob) << c.speed << " " << c.bob;
        EXPECT_EQ(Flags(1), FL_ONGROUND);
    }
}

TEST_F(PhysicsPlayer, AFlyingPlayersFrameMovesThenBobs) {
    Load();
    Connect(0);
    Player(0, 0, 100);
    Ent(1)->movetype = MOVETYPE_FLY;
    Ent(1)->velocity[2] = 20;
    Frames(1);
    // The frame moves at the full 20, and the damping to 18 takes effect from the next frame.
    EXPECT_FLOAT_EQ(Ent(1)->origin[2], 102);
    EXPECT_FLOAT_EQ(Ent(1)->velocity[2], 18);
    EXPECT_EQ(Flags(1), FL_ONGROUND);
}

// A step of the given height across the room from x = 40 on.
BoxLevel StepLevel(float height) {
    BoxLevel level = BoxCompiler_OneRoom();
    // The block spans the whole room in y, so the player cannot slide round it.
    level.brushes.push_back(BoxCompiler_Box(40, -256, 0, 256, 256, height));
    return level;
}

// The parameters are the step's height, whether sv_nostep is set, and whether the climb should
// succeed.
struct PhysicsStairs : PhysicsPlayer, ::testing::WithParamInterface<std::tuple<float, bool, bool>> {};

TEST_P(PhysicsStairs, AWalkingPlayerClimbsStepsUpToStepHeight) {
    const auto [height, nostep, climbs] = GetParam();
    level = StepLevel(height);
    Load();
    if (nostep) Cvar_SetValue("sv_nostep", 1);
    // The front of the box is at 36, 4 units short of the step at 40. A frame at speed 200 covers
    // 20 units, so a full climb ends at x 40 and a blocked one has its front at 40 or less.
    Player(20, 0, 24.03125f);
    Ent(1)->flags = FL_ONGROUND;
    Ent(1)->velocity[0] = 200;
    SV_WalkMove(P());
    if (climbs) {
        EXPECT_NEAR(Ent(1)->origin[0], 40, 0.05);
        EXPECT_NEAR(Ent(1)->origin[2], height + 24.03125f, 0.05);
    } else {
        EXPECT_LE(Ent(1)->origin[0] + 16, 40);
        EXPECT_NEAR(Ent(1)->origin[2], 24.03125f, 0.05);
    }
}

// 17 and 19 lie on either side of the step height. The second 17 differs from the first in the
// cvar alone, so it is the cvar that stops the climb.
INSTANTIATE_TEST_SUITE_P(Heights, PhysicsStairs,
                         ::testing::Values(std::make_tuple(16.0f, false, true), std::make_tuple(17.0f, false, true),
                                           std::make_tuple(19.0f, false, false), std::make_tuple(17.0f, true, false)));

// ---- Stepping monsters ---------------------------------------------------------------

TEST_F(Physics, SteppersFallUnlessTheyStandFlyOrSwimAndMonstersThumpOnLanding) {
    Load();
    // As with the splash, the missing precache turns the sound request into a line of output that
    // can be counted.
    const std::string thump = "fx/thngland.wav not precached";
    const struct {
        int flags;
        bool falls, thumps;
    } cases[] = {
        {FL_MONSTER, true, true},
        {0, true, false},  // a falling body lands quietly
        {FL_MONSTER | FL_FLY, false, false},
        {FL_MONSTER | FL_SWIM, false, false},
        {FL_MONSTER | FL_ONGROUND, false, false},
    };
    for (const auto& c : cases) {
        // The box is 16 above its resting height. Gravity raises the fall speed from 100 to 180,
        // which covers 18 units in the frame, so a falling body lands within it. The one marked as
        // on the ground hangs in the air as well, yet stays: the flag decides, not the floor.
        const int32_t m = Spawn({.movetype = MOVETYPE_STEP, .solid = SOLID_SLIDEBOX, .origin = {0, 0, 40},
                                 .mins = {-16, -16, -24}, .maxs = {16, 16, 32}, .velocity = {0, 0, -100},
                                 .flags = c.flags});
        Mark();
        Frames(1);
        EXPECT_EQ(Ent(m)->origin[2] < 40, c.falls) << c.flags;
        EXPECT_EQ(Count(Output(), thump), c.thumps ? 1u : 0u) << c.flags;
        if (c.falls) {
            EXPECT_NEAR(Ent(m)->origin[2], 24.03125, 1e-3) << c.flags;
            EXPECT_EQ(Flags(m) & FL_ONGROUND, FL_ONGROUND) << c.flags;
        }
        ED_Free(EDICT_NUM(m));
    }
}

TEST_F(Physics, WallFrictionSlowsOnlyAPlayerFacingIntoTheWall) {
    Load();
    // View angles are zero, so the entity looks along +x, straight at a wall whose normal is -x.
    const int32_t p = Spawn({.velocity = {100, 50, 7}});
    TraceResult wall{};
    wall.plane_normal[0] = -1;
    // Facing the wall head-on: d = -0.5, the sideways part is halved.
    SV_WallFriction(EDICT_NUM(p), &wall);
    // The view along the normal is -1, and adding 0.5 gives the -0.5 above. The part of the
    // velocity into the wall, 100, is removed and the sideways 50 is scaled by 1 - 0.5. The
    // vertical speed is left out of the scaling.
    EXPECT_FLOAT_EQ(Ent(p)->velocity[0], 0);
    EXPECT_FLOAT_EQ(Ent(p)->velocity[1], 25);
    EXPECT_FLOAT_EQ(Ent(p)->velocity[2], 7);
    // Facing along it: nothing changes.
    Ent(p)->view_angles[1] = 90;
    // The view is now at right angles to the normal, so the sum is 0 + 0.5. It is not negative and
    // the function leaves the velocity alone, even the 100 straight into the wall.
    Ent(p)->velocity[0] = 100;
    SV_WallFriction(EDICT_NUM(p), &wall);
    EXPECT_FLOAT_EQ(Ent(p)->velocity[0], 100);
    EXPECT_FLOAT_EQ(Ent(p)->velocity[1], 25);
}

}  // namespace
