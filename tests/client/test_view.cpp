// The view: eye height and bob, roll, stair smoothing, the eye offset clamp,
// pitch drift, the crosshair command and drawing, and the checks on the
// server's view entity and weapon model numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/console.h"
#include "screen/screen.h"

#include "tests/client/view_fixture.h"

namespace {

// Velocity of the speed along the right vector of a view at yaw 0.
void SidewaysSpeed(float speed) {
    Vec3 angles = {0, 0, 0}, forward, right, up;
    Vec_AngleVectors(angles, forward, right, up);
    for (int i = 0; i < 3; i++) cl.velocity[i] = speed * right[i];
}

}  // namespace

TEST_F(ViewTest, RollFollowsSidewaysSpeedAndDeathRollsTheWorld) {
    const struct {
        float speed, health, roll;
    } cases[] = {
        {100, 100, 1},    // half the full-roll speed: half the full 2 degrees
        {300, 100, 2},    // beyond it: the full roll
        {-100, 100, -1},
        {0, 100, 0},
        {100, 0, 80},     // dead: whatever the speed
        {0, -5, 80},
    };
    for (const auto& c : cases) {
        SidewaysSpeed(c.speed);
        cl.player_vars.v[PV_HEALTH] = c.health;
        V_SetupView();
        EXPECT_NEAR(c.roll, R_View.view_angles[ROLL], 1e-4) << c.speed << " " << c.health;
    }
}

TEST_F(ViewTest, DamageKickFadesOverItsTime) {
    v_state = {0.25f, 10, 20, 0};  // half the kick time left
    V_SetupView();
    EXPECT_NEAR(5, R_View.view_angles[ROLL], 1e-4);
    EXPECT_NEAR(10, R_View.view_angles[PITCH], 1e-4);
    EXPECT_NEAR(0.15f, v_state.kick_time, 1e-6);
}

TEST_F(ViewTest, BobStaysInItsRangeAndFlyingHoldsOneUnit) {
    // A quarter of the way through the cycle the rise is at its top: 0.3 + 0.7 of speed x 0.02.
    cl.time = 0.15;
    cl.velocity[0] = 100;
    EXPECT_NEAR(2.0f, V_BobHeight(), 1e-5);

    float low = 0, high = 0;
    for (float speed : {0.0f, 150.0f, 400.0f, 2000.0f}) {
        cl.velocity[0] = speed;
        cl.velocity[1] = speed / 2;
        for (int step = 0; step < 240; step++) {
            cl.time = step * 0.01;
            const float bob = V_BobHeight();
            low = std::fmin(low, bob);
            high = std::fmax(high, bob);
        }
    }
    EXPECT_FLOAT_EQ(-7, low);
    EXPECT_FLOAT_EQ(4, high);

    // The eye carries the bob; a flying player's is 1 whatever the speed.
    cl.time = 0.15;
    cl.velocity[0] = 100;
    cl.velocity[1] = 0;
    V_SetupView();
    EXPECT_NEAR(kViewHeight + 2.0f, EyeAbove(), 1e-4);
    cl.player_vars.v[PV_MOVETYPE] = 5;
    for (float speed : {0.0f, 100.0f, 2000.0f}) {
        cl.velocity[0] = speed;
        V_SetupView();
        EXPECT_NEAR(kViewHeight + 1.0f, EyeAbove(), 1e-4) << speed;
    }
}

TEST_F(ViewTest, UpAStairTheEyeRisesAtItsRateAndLagsAtMostTwelve) {
    cl.onground = 1;
    PlaceAt(0, 0, 0);
    V_SetupView();  // the smoothed height starts at the body's
    EXPECT_NEAR(kViewHeight, EyeAbove(), 1e-4);

    PlaceAt(0, 0, 16);
    const struct {
        double frame;
        float lag;  // below the unsmoothed eye after the frame
    } frames[] = {
        {0.01, 12},  // 0.8 up would leave 15.2 behind: held to 12
        {0.05, 8},   // 4 more
        {-0.5, 8},   // time going back does not move it
        {0.05, 4},
        {0.5, 0},    // never above the body
    };
    for (const auto& f : frames) {
        cl.oldtime = cl.time;
        cl.time += f.frame;
        V_SetupView();
        EXPECT_NEAR(kViewHeight - f.lag, EyeAbove(), 1e-3) << f.frame;
        EXPECT_NEAR(16 + kViewHeight + 2 - f.lag, cl.viewent.origin[2], 1e-3) << f.frame;  // the weapon too
    }

    // In the air the eye goes with the body at once.
    PlaceAt(0, 0, 40);
    cl.onground = 0;
    V_SetupView();
    EXPECT_NEAR(kViewHeight, EyeAbove(), 1e-4);
}

TEST_F(ViewTest, EyeOffsetStaysNearTheBody) {
    const struct {
        float x, y, z;
        float above;   // the eye over the view entity's origin
        float across;  // and along +x
    } cases[] = {
        {0, 0, 200, 86, 0},
        {0, 0, -200, 0, 0},
        {50, 0, 0, kViewHeight, 14},  // yaw 0: forward is +x
        {-50, 0, 0, kViewHeight, -14},
        {5, 0, 10, kViewHeight + 10, 5},
    };
    PlaceAt(100, 200, 300);
    for (const auto& c : cases) {
        scr_ofsx.value = c.x;
        scr_ofsy.value = c.y;
        scr_ofsz.value = c.z;
        V_SetupView();
        EXPECT_NEAR(300 + c.above, R_View.view_origin[2], 0.05f) << c.x << " " << c.z;
        EXPECT_NEAR(100 + c.across, R_View.view_origin[0], 0.05f) << c.x << " " << c.z;
    }
}

TEST_F(ViewTest, TwoClientsLoseTheEyeOffsetEveryFrame) {
    UseWorld();
    cls.signon = SIGNONS;
    for (int players : {1, 2}) {
        cl.maxclients = players;
        Local("scr_ofsz 30");
        V_DrawView();
        EXPECT_EQ(players > 1 ? 0 : 30, scr_ofsz.value) << players;
        EXPECT_NEAR(players > 1 ? kViewHeight : kViewHeight + 30, EyeAbove(), 1e-4) << players;
    }
    cl.worldmodel = nullptr;
    vid.frame_buffer = nullptr;
}

TEST_F(ViewTest, PitchDriftsToTheIdealWithoutPassingIt) {
    cl.onground = 1;
    cl.idealpitch = 10;
    cl.viewangles[PITCH] = -20;
    Local("centerview");
    EXPECT_FLOAT_EQ(500, cl.pitch_drift_speed);
    std::vector<float> pitches;
    for (int i = 0; i < 6; i++) {
        V_ApplyPitchDrift();
        pitches.push_back(cl.viewangles[PITCH]);
    }
    // 500 degrees a second for 0.1 s would pass the ideal: held at it.
    for (float p : pitches) EXPECT_FLOAT_EQ(10, p);
    EXPECT_EQ(0, cl.pitch_drift_speed);

    // Looking by hand halts it; a centerview in the same frame does not restart it.
    cl.viewangles[PITCH] = 0;
    V_BeginPitchDrift_f();
    V_HaltPitchDrift();
    V_BeginPitchDrift_f();
    V_ApplyPitchDrift();
    EXPECT_EQ(0, cl.viewangles[PITCH]);
    EXPECT_EQ(1, cl.no_drift);

    // Running forward for longer than v_centermove starts it again.
    cl.idealpitch = 100;
    cl.time += 1;
    cl.cmd.forwardmove = 200;
    for (int i = 0; i < 2; i++) V_ApplyPitchDrift();
    EXPECT_EQ(0, cl.no_drift);
    EXPECT_FLOAT_EQ(500, cl.pitch_drift_speed);
    V_ApplyPitchDrift();
    EXPECT_FLOAT_EQ(50, cl.viewangles[PITCH]);
    EXPECT_FLOAT_EQ(550, cl.pitch_drift_speed);  // and faster by 500 a second
}

TEST_F(ViewTest, CrosshairCommandTakesZeroToFourAndRefusesTheRest) {
    // The command owns the name: the variable is never listed, so never saved.
    EXPECT_NE(std::string::npos, Output().find("Cvar_RegisterVariable: crosshair is a command\n"));
    EXPECT_EQ(nullptr, Cvar_Find("crosshair"));

    const struct {
        const char* line;
        float style;
        bool usage;
    } cases[] = {
        {"crosshair 3", 3, false}, {"crosshair 5", 3, true},  {"crosshair x", 3, true},
        {"crosshair 12", 3, true}, {"crosshair 4", 4, false}, {"crosshair", 0, false},
        {"crosshair 2", 2, false}, {"crosshair 0", 0, false}, {"crosshair -1", 0, true},
    };
    // The usage goes to the console itself, and ends no line.
    Con_Setup();
    vid.width = 8 * 82;
    Con_CheckResize();
    for (const auto& c : cases) {
        Con_Printf("\n");
        Local(c.line);
        EXPECT_EQ(c.style, crosshair.value) << c.line;
        std::string line(Con_Text + (Con_CurrentLine % Con_TotalLines) * Con_LineWidth, (size_t)Con_LineWidth);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!Con_Column) line.clear();  // nothing printed since the line ended
        EXPECT_EQ(c.usage ? "Unknown argument. Usage: crosshair [0-4]" : "", line) << c.line;
    }
}

TEST_F(ViewTest, CrosshairStylesPaintAroundTheCentre) {
    constexpr int W = 40, H = 40;
    std::vector<uint8_t> frame(W * H, 0);
    vid.frame_buffer = frame.data();
    vid.row_bytes = W;
    scr_view_rect = {3, 5, 20, 16};  // centre: row 16 / 2 + 4 = 12, column 10
    const int c = 12 * W + 10;
    const struct {
        int style;
        std::vector<int> offsets;
        uint8_t colour;
    } cases[] = {
        {2, {-2, -3, -4, 2, 3, 4, -2 * W, -3 * W, -4 * W, 2 * W, 3 * W, 4 * W}, 254},
        {3, {0}, 251},
        {4, {0, 1, 2, 3, W, 2 * W, 3 * W}, 251},
        {0, {}, 0},
        {7, {}, 0},
    };
    for (const auto& k : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        crosshair.value = (float)k.style;
        V_DrawCrosshair();
        std::vector<uint8_t> want(W * H, 0);
        for (int o : k.offsets) want[c + o] = k.colour;
        EXPECT_EQ(want, frame) << k.style;
    }
    vid.frame_buffer = nullptr;
}

TEST_F(ViewTest, BadViewEntityOrWeaponModelIndexesNothing) {
    static Model gun{};
    cl.model_precache[3] = &gun;
    cl.stats[STAT_GUNMODEL] = 3;
    cl.stats[STAT_GUNFRAME] = 7;
    PlaceAt(0, 0, 0);
    V_SetupView();
    EXPECT_EQ(&gun, cl.viewent.model);
    EXPECT_EQ(7, cl.viewent.frame);

    for (int bad : {-1, MAX_PRECACHE, 1 << 30}) {
        cl.stats[STAT_GUNMODEL] = bad;
        V_SetupView();
        EXPECT_EQ(nullptr, cl.viewent.model) << bad;
    }

    // A view entity beyond the table leaves the view as it was.
    const ViewDef before = R_View;
    for (int bad : {-1, MAX_CLIENT_ENTITIES, 1 << 30}) {
        cl.viewentity = bad;
        cl.intermission = 0;
        V_SetupView();
        cl.intermission = 1;
        V_IntermissionView();
        EXPECT_EQ(0, memcmp(&before, &R_View, sizeof before)) << bad;
    }
}

TEST_F(ViewTest, IntermissionViewStandsAtTheEntityAndSways) {
    PlaceAt(1, 2, 3);
    Player().angles[YAW] = 90;
    static Model gun{};
    cl.viewent.model = &gun;
    cl.time = M_PI;  // sin(t x 0.5) = 1 for the roll
    V_IntermissionView();
    EXPECT_FLOAT_EQ(3 + kViewHeight, R_View.view_origin[2]);
    EXPECT_EQ(nullptr, cl.viewent.model);
    EXPECT_NEAR(0.1f, R_View.view_angles[ROLL], 1e-5);  // the sway scale is 1 here, 0 by default
    EXPECT_EQ(0, v_idlescale.value);
}

TEST_F(ViewTest, StereoModeDrawsBothEyesAndPutsTheFrameBack) {
    UseWorld();
    cls.signon = SIGNONS;
    std::vector<uint8_t> frame(240 * 320);
    vid.frame_buffer = frame.data();
    vid.row_bytes = 240;
    vid.aspect = 1.25f;
    R_View.view_rect.height = 50;
    PlaceAt(0, 0, 0);
    V_DrawView();
    const float mono_y = R_View.view_origin[1], mono_yaw = R_View.view_angles[YAW];

    lcd_x.value = 4;
    lcd_yaw.value = 3;
    V_DrawView();
    // The second eye is the one left in the view: right by lcd_x (yaw 0: right is -y), turned by lcd_yaw.
    EXPECT_NEAR(mono_y - 4, R_View.view_origin[1], 1e-4);
    EXPECT_NEAR(mono_yaw + 3, R_View.view_angles[YAW], 1e-4);
    EXPECT_EQ(frame.data(), vid.frame_buffer);
    EXPECT_EQ(240, vid.row_bytes);
    EXPECT_FLOAT_EQ(1.25f, vid.aspect);
    // Each eye drew every other row, in a rectangle of half the height.
    EXPECT_EQ(vid.height, R_View.view_rect.height);
    vid.frame_buffer = nullptr;
    cl.worldmodel = nullptr;
}
