// Pushers: the move up to the think time on the pusher's own clock, riders,
// shoved entities, what may stay caught inside, the roll-back on a blocker
// with its blocked call, and rotation.
//
// The level is a room with a slab submodel (the pusher, 128 square, from
// height 32 to 48) floating above the floor and, on the +y half of the room,
// a wall at x 100; the slab's front face is at x 64, so a box 32 wide
// standing between them has 2 units of room and cannot be shoved 5. On the
// -y half the way is open.
#include <gtest/gtest.h>

#include <cmath>

#include "core/host.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/sv_push.h"
#include "tests/physics/physics_fixture.h"

namespace {

constexpr float kFrame = 0.05f;
constexpr float kSlabTop = 48;
// A box entity's height: mins z 0, maxs z 56.
constexpr float kBoxHeight = 56;

struct PushersTest : PhysicsTest {
    int32_t pusher = 0;
    // Globals the pusher's think function writes.
    int32_t g_thinks = 0, g_think_time = 0;

    PushersTest() {
        BoxSubmodel slab;
        slab.brushes.push_back(BoxCompiler_Box(-64, -64, 32, 64, 64, kSlabTop, "door"));
        level.submodels.push_back(slab);
        level.brushes.push_back(BoxCompiler_Box(100, 16, 0, 140, 256, 192));
    }

    void SetUp() override {
        PhysicsTest::SetUp();
        g_thinks = Global("thinks", EV_FLOAT);
        g_think_time = Global("think_time", EV_FLOAT);
        Reporter("pusher_report", "think");
        Function("pusher_think", [&] {
            ProgsAsm_Op(&as, OP_ADD_F, g_thinks, Num(1), g_thinks);
            ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Sym(&as, "level_time"), g_think_time);
            ProgsAsm_Call(&as, "pusher_report");
        });
        Reporter("pusher_blocked", "blocked");
        Load();
        pusher = MakePusher();
        Host_FrameTime = kFrame;
        Mark();
    }

    // The slab as a level spawn leaves a door: at the origin, linked, its
    // clock at 0, thinking and blocked by the program's functions.
    int32_t MakePusher() {
        Model* m = SV_State.models[2];
        EntityShape shape;
        shape.class_name = "door";
        shape.movetype = MOVETYPE_PUSH;
        shape.solid = SOLID_BSP;
        Vec_Copy(m->mins, shape.mins);
        Vec_Copy(m->maxs, shape.maxs);
        const int32_t n = NewEntity();
        Ent(n)->model_index = 2;
        Shape(n, shape);
        SetFunction(n, &EntityFields::on_think, "pusher_think");
        SetFunction(n, &EntityFields::on_blocked, "pusher_blocked");
        return n;
    }

    // A 32 x 32 x 56 box entity standing at `origin` (its feet).
    int32_t MakeBox(const char* name, float x, float y, float z, float movetype = MOVETYPE_STEP,
                    float solid = SOLID_SLIDEBOX) {
        EntityShape shape;
        shape.class_name = name;
        shape.movetype = movetype;
        shape.solid = solid;
        const Vec3 origin = {x, y, z}, mins = {-16, -16, 0}, maxs = {16, 16, kBoxHeight};
        Vec_Copy(origin, shape.origin);
        Vec_Copy(mins, shape.mins);
        Vec_Copy(maxs, shape.maxs);
        return Spawn(shape);
    }
    // A box standing on the slab's top (a trace's stop distance above it).
    int32_t MakeRider(const char* name, float x, float y, float movetype = MOVETYPE_STEP) {
        const int32_t n = MakeBox(name, x, y, kSlabTop + 0.03125f, movetype);
        Ent(n)->flags = (float)FL_ONGROUND;
        Ent(n)->ground_entity = EntValue(pusher);
        return n;
    }
    // A box between the slab's front and the wall, at height 20 so that it
    // overlaps the slab's height; its box spans x 66 to 98.
    int32_t MakePinned(const char* name, float solid = SOLID_SLIDEBOX) {
        return MakeBox(name, 82, 40, 20, MOVETYPE_STEP, solid);
    }

    // Frames of the pusher alone (the boxes would fall or walk in a whole
    // server frame), the server clock running as in one.
    void PusherFrames(int n) {
        for (int i = 0; i < n; i++) {
            SV_Physics_Pusher(EDICT_NUM(pusher));
            SV_State.time += Host_FrameTime;
        }
    }
    float GlobalFloat(int32_t index) { return G(index).f; }
    bool OnGround(int32_t n) { return (Flags(n) & FL_ONGROUND) != 0; }
};

TEST_F(PushersTest, WithoutAThinkTimeItDoesNotMove) {
    EntityFields* p = Ent(pusher);
    p->velocity[2] = 100;
    p->push_clock = 3;
    PusherFrames(5);
    EXPECT_EQ(p->origin[2], 0);
    EXPECT_EQ(p->push_clock, 3);
    EXPECT_EQ(GlobalFloat(g_thinks), 0);

    // A think time already behind the clock is no better.
    p->next_think = 2;
    PusherFrames(2);
    EXPECT_EQ(p->origin[2], 0);
    EXPECT_EQ(p->push_clock, 3);
    EXPECT_EQ(GlobalFloat(g_thinks), 0);
}

TEST_F(PushersTest, MovesExactlyUpToTheThinkTimeAndThinksInThatFrame) {
    EntityFields* p = Ent(pusher);
    p->velocity[2] = 100;
    p->next_think = 0.12f;
    PusherFrames(2);
    EXPECT_NEAR(p->origin[2], 10, 1e-4);
    EXPECT_EQ(GlobalFloat(g_thinks), 0);

    // The third frame moves 0.02 s only and thinks at once, at server time.
    const double time = SV_State.time;
    PusherFrames(1);
    EXPECT_NEAR(p->origin[2], 12, 1e-4);
    EXPECT_FLOAT_EQ(p->push_clock, 0.12f);
    EXPECT_EQ(GlobalFloat(g_thinks), 1);
    EXPECT_EQ(GlobalFloat(g_think_time), (float)time);
    EXPECT_EQ(Output(), "think door world\n");
    EXPECT_EQ(p->next_think, 0);

    // With the think spent it stays, however long it is left.
    PusherFrames(3);
    EXPECT_NEAR(p->origin[2], 12, 1e-4);
    EXPECT_EQ(GlobalFloat(g_thinks), 1);
}

TEST_F(PushersTest, ThinkOneSecondAheadMovesAFrameAtATimeForOneSecond) {
    EntityFields* p = Ent(pusher);
    p->velocity[0] = -40;
    p->push_clock = 2;
    p->next_think = 3;
    PusherFrames(1);
    EXPECT_NEAR(p->origin[0], -2, 1e-5);
    EXPECT_FLOAT_EQ(p->push_clock, 2.05f);
    int frames = 1;
    float before = 0;
    while (GlobalFloat(g_thinks) == 0 && frames < 40) {
        before = p->push_clock;
        PusherFrames(1);
        frames++;
    }
    // Twenty float steps of 0.05 fall a hair short of the second; the 21st
    // frame moves the rest, reaching the think time exactly, and thinks.
    EXPECT_EQ(frames, 21);
    EXPECT_LT(before, 3);
    EXPECT_EQ(p->push_clock, 3);
    EXPECT_NEAR(p->origin[0], -40, 1e-3);
}

TEST_F(PushersTest, AtRestItsClockStillRunsToTheThink) {
    EntityFields* p = Ent(pusher);
    p->next_think = 0.1f;
    PusherFrames(1);
    EXPECT_FLOAT_EQ(p->push_clock, 0.05f);
    EXPECT_EQ(GlobalFloat(g_thinks), 0);
    PusherFrames(1);
    EXPECT_FLOAT_EQ(p->push_clock, 0.1f);
    EXPECT_EQ(GlobalFloat(g_thinks), 1);
    EXPECT_EQ(p->origin[0], 0);
    EXPECT_EQ(p->origin[2], 0);
}

// What riding does to the ground flag, by the rider's movetype.
TEST_F(PushersTest, RidersRiseWithItAndOnlyWalkersKeepTheirGround) {
    const int32_t monster = MakeRider("monster", -32, 0, MOVETYPE_STEP);
    const int32_t player = MakeRider("player", 32, 0, MOVETYPE_WALK);
    // On the floor beside the slab, standing on the world.
    const int32_t bystander = MakeBox("bystander", -120, 0, 0.03125f);
    Ent(bystander)->flags = (float)FL_ONGROUND;
    EntityFields* p = Ent(pusher);
    p->velocity[2] = 100;
    p->next_think = 10;
    PusherFrames(2);

    EXPECT_EQ(p->origin[2], 10);
    for (int32_t n : {monster, player}) EXPECT_FLOAT_EQ(Ent(n)->origin[2], kSlabTop + 10.03125f) << n;
    EXPECT_FALSE(OnGround(monster));
    EXPECT_TRUE(OnGround(player));
    EXPECT_FLOAT_EQ(Ent(bystander)->origin[2], 0.03125f);
    EXPECT_TRUE(OnGround(bystander));
    EXPECT_EQ(Output(), "");
}

// Neither the descending slab's old nor its new place overlaps either box:
// only standing on it counts.
TEST_F(PushersTest, ADescendingSlabTakesItsRiderDownAndLeavesTheBoxBesideIt) {
    // Walking, so it stays on the slab's ground from frame to frame.
    const int32_t rider = MakeRider("player", 0, 0, MOVETYPE_WALK);
    const int32_t beside = MakeBox("beside", -90, 0, 20);
    EntityFields* p = Ent(pusher);
    p->velocity[2] = -100;
    p->next_think = 10;
    PusherFrames(2);
    EXPECT_EQ(p->origin[2], -10);
    EXPECT_FLOAT_EQ(Ent(rider)->origin[2], kSlabTop - 10 + 0.03125f);
    EXPECT_EQ(Ent(beside)->origin[0], -90);
    EXPECT_EQ(Ent(beside)->origin[2], 20);
}

TEST_F(PushersTest, WhatItsNewPlaceOverlapsIsShovedAlong) {
    // One unit in front of the slab, on the open side.
    const int32_t ahead = MakeBox("ahead", 81, -40, 20);
    EntityFields* p = Ent(pusher);
    p->velocity[0] = 100;
    p->next_think = 10;
    PusherFrames(2);
    EXPECT_EQ(p->origin[0], 10);
    EXPECT_EQ(Ent(ahead)->origin[0], 91);
    EXPECT_EQ(Ent(ahead)->origin[1], -40);
    EXPECT_EQ(Output(), "");
}

TEST_F(PushersTest, ASecondBlockerTakesTheWholeMoveBack) {
    // The first in the path has room; the second, against the wall, has not.
    const int32_t free_one = MakeBox("first", 81, -40, 20);
    Ent(free_one)->flags = (float)FL_ONGROUND;
    const int32_t blocker = MakePinned("second");
    const int32_t rider = MakeRider("player", 0, 0, MOVETYPE_WALK);
    EntityFields* p = Ent(pusher);
    p->velocity[0] = 100;
    p->push_clock = 1;
    p->next_think = 10;
    const float free_abs = Ent(free_one)->abs_min[0], blocker_abs = Ent(blocker)->abs_min[0];
    const float pusher_abs = p->abs_max[0];

    PusherFrames(1);
    EXPECT_EQ(p->origin[0], 0);
    EXPECT_EQ(p->push_clock, 1) << "exactly, not give or take a rounding";
    EXPECT_EQ(Ent(free_one)->origin[0], 81);
    EXPECT_EQ(Ent(blocker)->origin[0], 82);
    EXPECT_EQ(Ent(rider)->origin[0], 0);
    EXPECT_EQ(Output(), "blocked door second\n");
    // Not walking, it lost its ground although the push was taken back.
    EXPECT_FALSE(OnGround(free_one));
    // The links follow the restored origins.
    EXPECT_EQ(Ent(free_one)->abs_min[0], free_abs);
    EXPECT_EQ(Ent(blocker)->abs_min[0], blocker_abs);
    EXPECT_EQ(p->abs_max[0], pusher_abs);

    // The next frame tries the same move again.
    PusherFrames(1);
    EXPECT_EQ(p->origin[0], 0);
    EXPECT_EQ(p->push_clock, 1);
    EXPECT_EQ(Output(), "blocked door second\nblocked door second\n");
}

TEST_F(PushersTest, APusherWithoutABlockedFunctionStillTakesItsMoveBack) {
    const int32_t blocker = MakePinned("pinned");
    EntityFields* p = Ent(pusher);
    p->on_blocked = 0;
    p->velocity[0] = 100;
    p->next_think = 10;
    PusherFrames(1);
    EXPECT_EQ(p->origin[0], 0);
    EXPECT_EQ(p->push_clock, 0);
    EXPECT_EQ(Ent(blocker)->origin[0], 82);
}

// What may stay caught in the slab against the wall, and what it becomes. The
// slab moves 50 in a frame, far into the wall (pushers do not clip), so even
// a point entity ends inside it.
TEST_F(PushersTest, TriggersAndBoxesWithoutWidthNeverBlock) {
    struct Case {
        const char* what;
        float solid;
        bool zero_width;
        bool flattened;
    };
    const Case cases[] = {
        {"trigger", SOLID_TRIGGER, false, true},
        {"not solid", SOLID_NOT, false, true},
        {"box without width", SOLID_SLIDEBOX, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityFields* p = Ent(pusher);
        Vec_Clear(p->origin);
        p->push_clock = 0;
        SV_LinkEdict(EDICT_NUM(pusher), 0);
        const int32_t caught = MakePinned(c.what, c.solid);
        EntityFields* v = Ent(caught);
        if (c.zero_width) v->mins[0] = v->maxs[0] = 0;
        SV_LinkEdict(EDICT_NUM(caught), 0);
        p->velocity[0] = 1000;
        p->next_think = 10;
        PusherFrames(1);

        EXPECT_EQ(p->origin[0], 50);
        EXPECT_LT(v->origin[0], 100) << "stopped by the wall";
        EXPECT_EQ(Output(), "");
        if (c.flattened) {
            EXPECT_EQ(v->mins[0], 0);
            EXPECT_EQ(v->mins[1], 0);
            EXPECT_EQ(v->mins[2], 0);
            EXPECT_EQ(v->maxs[0], 0);
            EXPECT_EQ(v->maxs[1], 0);
            EXPECT_EQ(v->maxs[2], 0);
        } else {
            EXPECT_EQ(v->maxs[1], 16);
            EXPECT_EQ(v->maxs[2], kBoxHeight);
        }
        ED_Free(EDICT_NUM(caught));
    }
}

TEST_F(PushersTest, ARiderTurnsWithTheRotationOnce) {
    const int32_t rider = MakeRider("monster", 32, 0);
    Ent(rider)->angles[1] = 10;
    EntityFields* p = Ent(pusher);
    p->angular_velocity[1] = 90;  // 4.5 degrees a frame
    p->next_think = 10;
    PusherFrames(1);
    EXPECT_FLOAT_EQ(p->angles[1], 4.5f);
    EXPECT_FLOAT_EQ(p->push_clock, kFrame);
    EntityFields* r = Ent(rider);
    EXPECT_FLOAT_EQ(r->angles[1], 14.5f);
    const double a = 4.5 * M_PI / 180;
    EXPECT_NEAR(r->origin[0], 32 * std::cos(a), 1e-3);
    EXPECT_NEAR(r->origin[1], 32 * std::sin(a), 1e-3);
    EXPECT_NEAR(r->origin[2], kSlabTop + 0.03125f, 1e-3);
}

TEST_F(PushersTest, ABlockedRotationPutsEverythingBackYawIncluded) {
    const int32_t rider = MakeRider("monster", -32, 0);
    Ent(rider)->angles[1] = 10;
    // Turning clockwise swings the slab's +y side toward the wall.
    const int32_t blocker = MakePinned("pinned");
    Ent(blocker)->angles[1] = 30;
    EntityFields* p = Ent(pusher);
    p->angles[1] = 1;
    p->velocity[0] = 100;
    p->angular_velocity[1] = -90;
    p->next_think = 10;
    PusherFrames(1);
    EXPECT_EQ(p->origin[0], 0);
    EXPECT_EQ(p->angles[1], 1);
    EXPECT_EQ(p->push_clock, 0);
    EXPECT_FLOAT_EQ(Ent(rider)->angles[1], 10);
    EXPECT_FLOAT_EQ(Ent(blocker)->angles[1], 30);
    EXPECT_EQ(Ent(rider)->origin[0], -32);
    EXPECT_EQ(Ent(blocker)->origin[0], 82);
    EXPECT_EQ(Output(), "blocked door pinned\n");
}

TEST_F(PushersTest, TheServerFrameMovesPushers) {
    EntityFields* p = Ent(pusher);
    p->velocity[2] = 20;
    p->next_think = 10;
    Frames(2, kFrame);
    EXPECT_EQ(p->origin[2], 2);
    EXPECT_FLOAT_EQ(p->push_clock, 2 * kFrame);
}

}  // namespace
