// The console buttons, the view turns and the move packet sent each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/keys.h"
#include "tests/client/cl_fixture.h"

namespace {

// Checks how key commands turn into button states, how those states turn into a move command, and
// how that command is written as a packet. Tests feed console lines through Local, then either
// read the buttons directly or go on through Build and Packet. Buttons, view angles and counters
// are globals, and reading a button consumes its edge bits, so two equal calls in a row can give
// different results. That is why several tests build once and discard the result before they
// compare speeds.
struct InputButtonsTest : ClientTest {
    void SetUp() override {
        ClientTest::SetUp();
        // Crouch and the info plaque ignore their press commands unless the game has the keys.
        key_dest = KEYDEST_GAME;
        Host_FrameTime = 0.1;
    }
    // The packet the move would send, with the speeds given.
    std::vector<uint8_t> Packet(float forward, float side, float up, uint8_t light = 0) {
        MoveCommand cmd{};
        cmd.forwardmove = forward;
        cmd.sidemove = side;
        cmd.upmove = up;
        cmd.lightlevel = light;
        // Larger than the twenty bytes a move takes, so the returned length is what the writer
        // itself produced.
        uint8_t data[128];
        sizebuf buf{0, 0, data, (int32_t)sizeof data, 0};
        // Writing has side effects: it uses up the pending impulse and the press edges of attack
        // and jump, so a second packet can differ from the first.
        CL_WriteMovePacket(&buf, &cmd);
        return {data, data + buf.cursize};
    }
    // The low byte comes first and the cast restores the sign: 0x1F, 0xFF gives 65311, which
    // becomes -225.
    static int16_t ShortAt(const std::vector<uint8_t>& p, size_t at) { return (int16_t)(p[at] | p[at + 1] << 8); }
    MoveCommand Build() {
        MoveCommand cmd{};
        // At an earlier signon stage CL_BuildMove would leave the command untouched.
        cls.signon = SIGNONS;
        CL_BuildMove(&cmd);
        return cmd;
    }
};

TEST_F(InputButtonsTest, TwoKeysHoldAButtonAndAThirdIsRefused) {
    Local("+forward 10");
    // Bit 1 says the button is down, bit 2 that it was pressed since the last read, and bit 4 that
    // it was released since then.
    EXPECT_EQ(3, in_forward.state);
    Local("+forward 10");  // a key repeat changes nothing
    Local("+forward 11");
    EXPECT_EQ(10, in_forward.keys[0]);
    EXPECT_EQ(11, in_forward.keys[1]);
    Mark();
    Local("+forward 12");
    EXPECT_EQ("Three keys down for a button!\n", Output());

    Local("-forward 99");  // a key that does not hold it
    EXPECT_EQ(3, in_forward.state);
    Local("-forward 10");
    EXPECT_EQ(3, in_forward.state) << "the other key still holds it";
    Local("-forward 11");
    EXPECT_EQ(2 | 4, in_forward.state) << "released, the press not yet read";
    EXPECT_EQ(0, in_forward.keys[0]);
    EXPECT_EQ(0, in_forward.keys[1]);
}

// A press without a key number is stored as -1, so the release of key 5 does not match it. The
// release without a number sets the state to 4 outright and drops the unread press, where a keyed
// release leaves 2 | 4.
TEST_F(InputButtonsTest, AConsolePressHoldsUntilAReleaseWithoutKey) {
    Local("+jump");
    EXPECT_EQ(-1, in_jump.keys[0]);
    EXPECT_EQ(3, in_jump.state);
    Local("-jump 5");
    EXPECT_EQ(3, in_jump.state);
    Local("-jump");
    EXPECT_EQ(4, in_jump.state);
    EXPECT_EQ(0, in_jump.keys[0]);
}

TEST_F(InputButtonsTest, FractionOfTheFrameFollowsTheEdgeBits) {
    struct Case {
        int state;
        float fraction;
    } cases[] = {
        {1, 1.0f}, {0, 0.0f}, {1 | 2, 0.5f}, {2, 0.0f}, {4, 0.0f}, {1 | 4, 0.0f}, {1 | 2 | 4, 0.75f}, {2 | 4, 0.25f},
    };
    for (const Case& c : cases) {
        ButtonState b{{0, 0}, c.state};
        EXPECT_EQ(c.fraction, CL_ButtonFraction(&b)) << c.state;
        EXPECT_EQ(c.state & 1, b.state) << "the edge bits are consumed";
    }
}

TEST_F(InputButtonsTest, ATapWithinOneFrameCountsAQuarter) {
    Local("+moveright 7");
    Local("-moveright 7");
    // Both edges without the down bit make state 6, so the side move is 225 x 0.25 = 56.25. That
    // read clears the edges, and the next build gives 0.
    EXPECT_FLOAT_EQ(225.0f * 0.25f, Build().sidemove);
    EXPECT_FLOAT_EQ(0.0f, Build().sidemove);
}

TEST_F(InputButtonsTest, CrouchAndInfoPlaqueActOnlyWhileTheGameHasTheKeys) {
    key_dest = KEYDEST_CONSOLE;
    Local("+crouch 3");
    Local("+infoplaque 4");
    EXPECT_EQ(0, in_crouch.state);
    EXPECT_EQ(0, info_plaque_held);
    key_dest = KEYDEST_GAME;
    // The earlier press was dropped, not kept for later, so the command has to be given again.
    Local("+crouch 3");
    Local("+infoplaque 4");
    EXPECT_EQ(3, in_crouch.state);
    EXPECT_EQ(1, info_plaque_held);
    Local("-infoplaque 4");
    EXPECT_EQ(0, info_plaque_held);
}

TEST_F(InputButtonsTest, MouseLookStateIsThePlainWordOfTheButton) {
    Local("+mlook 9");
    // The mask keeps just the down bit, because the same word also carries the edge bits.
    EXPECT_EQ(1, in_mlook_state & 1);
    Local("-mlook 9");
    EXPECT_EQ(0, in_mlook_state & 1);
}

// ---- The packet --------------------------------------------------------------------

TEST_F(InputButtonsTest, MovePacketHasTheTwentyByteLayout) {
    cl.ack_frame = 3;
    cl.ref_sequence = 77;
    cl.mtime[0] = 12.5;
    cl.viewangles[0] = 90;
    cl.viewangles[1] = 180;
    cl.viewangles[2] = -45;
    Local("impulse 9");
    const std::vector<uint8_t> p = Packet(200.9f, -225.5f, 50, 131);
    ASSERT_EQ(20u, p.size());
    EXPECT_EQ(6, p[0]);
    EXPECT_EQ(3, p[1]);
    EXPECT_EQ(77, p[2]);
    EXPECT_EQ(3, p[3]);
    float time;
    memcpy(&time, &p[4], 4);
    EXPECT_EQ(12.5f, time);
    // An angle is sent as a byte of 256 steps to the turn: 90 x 256 / 360 = 64, and -45 gives -32,
    // which reads as 224 when unsigned.
    EXPECT_EQ(64, p[8]);
    EXPECT_EQ(128, p[9]);
    EXPECT_EQ(256 - 32, p[10]);
    // The fraction is cut towards zero, so -225.5 becomes -225 and not -226.
    EXPECT_EQ(200, ShortAt(p, 11)) << "integer part";
    EXPECT_EQ(-225, ShortAt(p, 13));
    EXPECT_EQ(50, ShortAt(p, 15));
    EXPECT_EQ(0, p[17]);
    EXPECT_EQ(9, p[18]);
    EXPECT_EQ(131, p[19]);
    EXPECT_EQ(0, Packet(0, 0, 0)[18]) << "the impulse goes with one packet";
}

TEST_F(InputButtonsTest, SpeedsOutsideTheShortRangeAreHeldAtItsEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Converting a float outside the range of a short is undefined in C++, so the limits have to
    // be applied before the cast. NaN compares false with both limits and needs its own result, 0.
    const std::vector<uint8_t> p = Packet(1e9f, -1e9f, nan);
    EXPECT_EQ(32767, ShortAt(p, 11));
    EXPECT_EQ(-32768, ShortAt(p, 13));
    EXPECT_EQ(0, ShortAt(p, 15));
    const std::vector<uint8_t> q = Packet(-inf, inf, 32767.9f);
    EXPECT_EQ(-32768, ShortAt(q, 11));
    EXPECT_EQ(32767, ShortAt(q, 13));
    EXPECT_EQ(32767, ShortAt(q, 15));
}

TEST_F(InputButtonsTest, TappedAttackAndJumpAreSentOnceAndCrouchWhileHeld) {
    Local("+attack 1");
    Local("-attack 1");
    Local("+jump 2");
    Local("+crouch 3");
    // Attack is bit 1, jump bit 2 and crouch bit 4. The tapped attack is no longer down, but its
    // unread press edge still sets the bit once.
    EXPECT_EQ(1 | 2 | 4, Packet(0, 0, 0)[17]);
    EXPECT_EQ(2 | 4, Packet(0, 0, 0)[17]) << "the tap is gone, jump and crouch still held";
    Local("-jump 2");
    Local("-crouch 3");
    EXPECT_EQ(0, Packet(0, 0, 0)[17]);
}

TEST_F(InputButtonsTest, FirstTwoMovesOfALevelAreBuiltButNotSent) {
    Connect(SIGNONS);
    MoveCommand cmd{};
    cmd.forwardmove = 100;
    // The counter reaches 3 here and the first two moves stay unsent, so one packet is left. It
    // goes unreliably.
    for (int i = 0; i < 3; i++) CL_SendMove(&cmd);
    ASSERT_EQ(1u, sent.size());
    EXPECT_FALSE(sent[0].reliable);
    EXPECT_EQ(20u, sent[0].bytes.size());
    EXPECT_EQ(100, cl.cmd.forwardmove);
    EXPECT_EQ(3, cl.movemessages);
}

TEST_F(InputButtonsTest, NoMoveIsSentWhileADemoPlays) {
    Connect(SIGNONS);
    cls.demoplayback = 1;
    MoveCommand cmd{};
    // Four calls are more than the two moves held back at a level start, so the empty list can
    // come just from the demo.
    for (int i = 0; i < 4; i++) CL_SendMove(&cmd);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(0, cl.movemessages);
    cls.demoplayback = 0;
}

// ---- Building the move ---------------------------------------------------------------

TEST_F(InputButtonsTest, MovesByButtonsAndRunning) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        float forward, side, up;
    } cases[] = {
        {"forward", {"+forward 1"}, 200, 0, 0},
        {"back", {"+back 1"}, -200, 0, 0},
        {"side", {"+moveleft 1"}, 0, -225, 0},
        {"up", {"+moveup 1"}, 0, 0, 200},
        {"down", {"+movedown 1", "cl_upspeed 150"}, 0, 0, -150},
        {"speed key runs", {"+forward 1", "+speed 2"}, 400, 0, 0},
        {"forward speed 400 runs", {"+forward 1", "cl_forwardspeed 400"}, 400, 0, 0},
        {"then the speed key walks", {"+forward 1", "+speed 2", "cl_forwardspeed 400"}, 200, 0, 0},
        {"klook turns the forward key into pitch", {"+forward 1", "+klook 2"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The buttons are globals, so a key held by one row would add to the next. The list names
        // the buttons that the rows press.
        for (ButtonState* b : {&in_forward, &in_back, &in_moveleft, &in_moveup, &in_movedown, &in_speed, &in_klook})
            *b = ButtonState{};
        // Two rows change these speeds, so both go back to 200 before the lines of a row run.
        Local("cl_upspeed 200");
        Local("cl_forwardspeed 200");
        for (const char* line : c.lines) Local(line);
        Build();  // the first reading takes the press edge
        const MoveCommand cmd = Build();
        EXPECT_FLOAT_EQ(c.forward, cmd.forwardmove) << c.name;
        EXPECT_FLOAT_EQ(c.side, cmd.sidemove) << c.name;
        EXPECT_FLOAT_EQ(c.up, cmd.upmove) << c.name;
    }
}

TEST_F(InputButtonsTest, SpeedFactorScalesTheMoveAndStopsRunningAboveOne) {
    Local("+forward 1");
    Local("+speed 2");
    cl.player_vars.v[PV_SPEED_FACTOR] = 0.5f;
    Build();
    // The speed key doubles 200 to 400 and the factor halves it again. At 1.5 the key is still
    // held but no longer doubles, giving 300 and not 600.
    EXPECT_FLOAT_EQ(200 * 2.0f * 0.5f, Build().forwardmove);
    cl.player_vars.v[PV_SPEED_FACTOR] = 1.5f;
    EXPECT_FLOAT_EQ(200 * 1.5f, Build().forwardmove);
}

TEST_F(InputButtonsTest, StrafeMovesSidewaysWithoutTurningAndFlyingStillLeans) {
    cl.player_vars.v[PV_MOVETYPE] = 5;
    cl.viewangles[1] = 90;
    Local("+strafe 1");
    Local("+left 2");
    Build();
    const MoveCommand cmd = Build();
    // While strafe is held the left key gives side speed and leaves the yaw at 90. Move type 5
    // still sets the roll.
    EXPECT_FLOAT_EQ(-225, cmd.sidemove);
    EXPECT_FLOAT_EQ(90, cl.viewangles[1]);
    EXPECT_EQ(-10, cl.idealroll);
}

TEST_F(InputButtonsTest, TurnKeysTurnAndClampThePitch) {
    cl.viewangles[1] = 10;
    Local("+right 1");
    Build();
    // Host_FrameTime 0.1 x cl_yawspeed 140 = 14 degrees a frame, the first at half.
    EXPECT_NEAR(3, cl.viewangles[1], 0.01);
    Build();
    // The first build turned 10 to 3 with half a step of 7; a full step of 14 then gives -11,
    // which wraps to 349.
    EXPECT_NEAR(349, cl.viewangles[1], 0.01) << "wraps below 0";
    EXPECT_EQ(0, cl.idealroll) << "no lean on the ground";
    Local("-right 1");

    Local("+lookdown 1");
    // Pitch moves 150 x 0.1 = 15 degrees a frame, so twenty frames run well past the limits of 80
    // down and -70 up.
    for (int i = 0; i < 20; i++) Build();
    EXPECT_EQ(80, cl.viewangles[0]);
    Local("-lookdown 1");
    Local("+lookup 1");
    for (int i = 0; i < 20; i++) Build();
    EXPECT_EQ(-70, cl.viewangles[0]);
}

TEST_F(InputButtonsTest, CameraModeGivesAnEmptyMoveAndNoTurn) {
    cl.camera_mode = 1;
    cl.light_level = 40;
    Local("+forward 1");
    Local("+right 2");
    Build();
    const MoveCommand cmd = Build();
    EXPECT_EQ(0, cmd.forwardmove);
    EXPECT_EQ(0, cmd.lightlevel);
    EXPECT_EQ(0, cl.viewangles[1]);
    cl.camera_mode = 0;
    // The keys and the light level were kept through camera mode, so the next build has the light
    // again.
    EXPECT_EQ(40, Build().lightlevel);
}

TEST_F(InputButtonsTest, NothingIsBuiltBeforeTheLastSignonStage) {
    Local("+forward 1");
    MoveCommand cmd{};
    cmd.forwardmove = 7;
    cls.signon = 3;
    // Called directly, because Build would raise the stage to the last one first.
    CL_BuildMove(&cmd);
    EXPECT_EQ(7, cmd.forwardmove);
    EXPECT_EQ(3, in_forward.state) << "the press is still unread";
}

}  // namespace
