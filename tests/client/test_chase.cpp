// The chase camera over box levels loaded as the world: behind and above the
// eye in the open, in front of a wall close behind, and the pitch aimed at
// what lies ahead (or, with nothing ahead, at the world's origin).
#include <gtest/gtest.h>

#include <cmath>

#include "game/model.h"
#include "tests/client/view_fixture.h"
#include "tools/box_compiler.h"

namespace {

constexpr double kDegrees = 180 / M_PI;

class ChaseTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        Mod_Init();
    }
    // The level loaded as the client's world.
    void LoadWorld(const BoxLevel& level) {
        WriteData("maps/chase.bsp", BoxCompiler_Compile(level));
        cl.worldmodel = Mod_FindAndLoad("maps/chase.bsp", 1);
        ASSERT_NE(nullptr, cl.worldmodel);
    }
    // The chase view from an eye at the point looking along the yaw.
    static void ChaseFrom(float x, float y, float z, float yaw) {
        R_View.view_origin[0] = x;
        R_View.view_origin[1] = y;
        R_View.view_origin[2] = z;
        R_View.view_angles[PITCH] = 33;  // what the normal view made of it
        R_View.view_angles[ROLL] = 4;
        cl.viewangles[YAW] = yaw;
        R_View.view_angles[YAW] = yaw;
        Chase_UpdateView();
    }
};

TEST_F(ChaseTest, InTheOpenTheCameraSitsBehindAndAbove) {
    LoadWorld(BoxCompiler_OneRoom());  // 512 across: walls at +-256
    const struct {
        float x, y, yaw;
        float cx, cy;
    } cases[] = {
        {0, 0, 0, -100, 0},
        {0, 0, 90, 0, -100},
        {50, -20, 180, 150, -20},
    };
    for (const auto& c : cases) {
        ChaseFrom(c.x, c.y, 60, c.yaw);
        EXPECT_NEAR(c.cx, R_View.view_origin[0], 1e-3) << c.yaw;
        EXPECT_NEAR(c.cy, R_View.view_origin[1], 1e-3) << c.yaw;
        EXPECT_NEAR(76, R_View.view_origin[2], 1e-3) << c.yaw;
        // The wall ahead is level with the eye: the pitch is level, roll and yaw kept.
        EXPECT_NEAR(0, R_View.view_angles[PITCH], 1e-3) << c.yaw;
        EXPECT_EQ(4, R_View.view_angles[ROLL]);
        EXPECT_EQ(c.yaw, R_View.view_angles[YAW]);
    }
}

TEST_F(ChaseTest, AWallCloseBehindPullsTheCameraInFrontOfIt) {
    LoadWorld(BoxCompiler_OneRoom());
    ChaseFrom(-216, 0, 60, 0);  // the -x wall 40 behind
    // The line to the wanted point (16 up over 100) meets the wall 0.4 of the way.
    EXPECT_NEAR(-256 + 8, R_View.view_origin[0], 0.05f);
    EXPECT_NEAR(0, R_View.view_origin[1], 1e-3);
    EXPECT_NEAR(60 + 0.4f * 16, R_View.view_origin[2], 0.05f);
}

TEST_F(ChaseTest, LookingDownThePitchAimsAtTheSpotAhead) {
    LoadWorld(BoxCompiler_OneRoom());
    // The line meets the floor ahead; the pitch is that spot's height below
    // the eye over its distance along the line, and replaces the normal
    // view's kick, sway and punch.
    for (float pitch : {20.0f, 45.0f, -30.0f}) {
        cl.viewangles[PITCH] = pitch;
        ChaseFrom(0, 0, 60, 0);
        EXPECT_NEAR(std::atan(std::sin(pitch / kDegrees)) * kDegrees, R_View.view_angles[PITCH], 1e-3) << pitch;
    }
}

TEST_F(ChaseTest, NothingAheadAimsAtTheWorldOrigin) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.room_maxs[0] = 8192;  // more than the aim's 4096 of open space ahead
    level.light = false;
    LoadWorld(level);
    ChaseFrom(100, 0, 60, 0);
    // The missed trace reads (0, 0, 0): from the eye that is behind and below,
    // whose distance along forward is held at 1.
    EXPECT_NEAR(std::atan(60.0) * kDegrees, R_View.view_angles[PITCH], 1e-3);
    EXPECT_NEAR(0, R_View.view_origin[0], 1e-3);  // still 100 behind: nothing there
}

TEST_F(ChaseTest, TheViewHandsOverToTheCameraWhenActive) {
    LoadWorld(BoxCompiler_OneRoom());
    PlaceAt(0, 0, 40);
    V_SetupView();
    const float eye_x = R_View.view_origin[0], eye_z = R_View.view_origin[2];
    Local("chase_active 1");
    V_SetupView();
    EXPECT_NEAR(eye_x - 100, R_View.view_origin[0], 1e-3);
    EXPECT_NEAR(eye_z + 16, R_View.view_origin[2], 1e-3);
}

TEST_F(ChaseTest, TracesMeetOnlyTheWorldsSolid) {
    LoadWorld(BoxCompiler_OneRoom());
    Vec3 start = {0, 0, 60}, impact;
    const struct {
        Vec3 end;
        Vec3 want;
    } cases[] = {
        {{0, 0, 100}, {0, 0, 0}},    // open space all the way
        {{0, 0, -100}, {0, 0, 0}},   // the floor at 0
        {{400, 0, 60}, {256, 0, 60}},
    };
    for (const auto& c : cases) {
        Chase_TraceToWorld(start, c.end, impact);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(c.want[i], impact[i], 0.05f) << c.end[0] << " " << c.end[2];
    }
}

}  // namespace
