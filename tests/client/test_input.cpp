// Mouse and joystick start-up, teardown and the axis table; CD music.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "sound/cd_audio.h"
#include "tests/engine_fixture.h"  // puts the engine back after every test

namespace {

// Starts the input code against a simulated window system and reads back what it did from
// in_mouse, in_joystick, the window system's own state and the console text. Start puts the
// switches in place before IN_Startup, which acts on them and on the mouse parameters SetUp has
// set; a test then captures, releases or runs commands. The CD music test stands apart, without
// this fixture or a start-up of input.
struct InputTest : ::testing::Test {
    // A member, so the pointer array given to COM_InitArgv lives as long as the test.
    std::vector<const char*> argv;
    void SetUp() override {
        DevTest_Reset();
        Sys_IsDedicated = 1;  // console text reaches the capture
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
        static uint8_t block[1 << 20];
        Memory_Init(block, sizeof block);
        // All three differ from the 0, 0, 1 applied by default, so a test can tell which set is in
        // force.
        const int system[3] = {4, 12, 2};
        DevWin_SetMouseParameters(system);
    }
    void Start(std::vector<const char*> words) {
        argv = {""};
        argv.insert(argv.end(), words.begin(), words.end());
        COM_InitArgv((int)argv.size(), argv.data());
        IN_Startup();
    }
};

TEST_F(InputTest, MouseParametersToApplyFollowTheSwitches) {
    struct Case {
        std::vector<const char*> args;
        int32_t applied[3];
    } cases[] = {
        {{}, {0, 0, 1}},
        {{"-noforcemspd"}, {0, 0, 2}},
        {{"-noforcemaccel"}, {4, 12, 1}},
        {{"-noforcemparms"}, {4, 12, 2}},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each row must drop the values the row before
        // took from the system.
        in_mouse = {0, 0, 0, {0, 0, 0}, 0, {0, 0, 1}, 0, 0, 1};
        Start(c.args);
        EXPECT_EQ(1, in_mouse.initialised);
        EXPECT_EQ(1, in_mouse.original_parms_read);
        EXPECT_EQ(3, in_mouse.buttons);
        for (int i = 0; i < 3; i++) EXPECT_EQ(c.applied[i], in_mouse.new_parms[i]) << i;
    }
}

TEST_F(InputTest, NoMouseReadsAndWritesNothing) {
    Start({"-nomouse"});
    EXPECT_EQ(0, in_mouse.initialised);
    EXPECT_EQ(0, in_mouse.original_parms_read);
    // Without a mouse, both calls must leave the system's values and the window capture as they
    // were.
    IN_CaptureMouse();
    IN_Teardown();
    int parms[3];
    DevWin_GetMouseParameters(parms);
    EXPECT_EQ(4, parms[0]);
    EXPECT_EQ(2, parms[2]);
    EXPECT_EQ(nullptr, DevTest_State().capture);
}

TEST_F(InputTest, CaptureAppliesTheParametersAndReleaseRestoresThem) {
    Start({});
    IN_CaptureMouse();
    int parms[3];
    DevWin_GetMouseParameters(parms);
    EXPECT_EQ(1, parms[2]);
    EXPECT_EQ(1, in_mouse.captured);
    IN_Teardown();
    DevWin_GetMouseParameters(parms);
    EXPECT_EQ(4, parms[0]);
    EXPECT_EQ(2, parms[2]);
    EXPECT_EQ(0, in_mouse.captured);
    // The cursor is shown or hidden at most once in a row.
    int count = DevTest_State().cursor_count;
    IN_RevealCursor();
    EXPECT_EQ(count, DevTest_State().cursor_count);
    // The window system keeps a counter, not a flag, so a second hide in a row would need two
    // shows to undo.
    IN_ConcealCursor();
    IN_ConcealCursor();
    EXPECT_EQ(count - 1, DevTest_State().cursor_count);
}

TEST_F(InputTest, JoystickAxisTable) {
    Start({});
    Cmd_ExecuteLine("joyadvancedupdate", CMDSRC_LOCAL);
    EXPECT_EQ(4, in_joystick.axis_code[JOY_AXIS_X]);
    EXPECT_EQ(1, in_joystick.axis_code[JOY_AXIS_Y]);
    EXPECT_EQ(1216u | 1u | 2u, in_joystick.poll_flags);

    Cvar_Set("joyadvanced", "1");
    // 19 is 0x13: 3 in the low bits is the code, 0x10 marks the axis as relative. X falls to code
    // 0, which leaves Z's poll bit 4 alone in the flags.
    Cvar_Set("joyadvaxisz", "19");  // code 3, relative
    Cmd_ExecuteLine("joyadvancedupdate", CMDSRC_LOCAL);
    EXPECT_EQ(0, in_joystick.axis_code[JOY_AXIS_X]);
    EXPECT_EQ(3, in_joystick.axis_code[JOY_AXIS_Z]);
    EXPECT_EQ(0x10, in_joystick.axis_relative[JOY_AXIS_Z]);
    EXPECT_EQ(1216u | 4u, in_joystick.poll_flags);
    // The captured text keeps growing, so this absence has to be checked before the named pad
    // prints its line.
    EXPECT_EQ(std::string::npos, DevTest_ConsoleText().find("configured"));
    Cvar_Set("joyname", "pad");
    Cmd_ExecuteLine("joyadvancedupdate", CMDSRC_LOCAL);
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("\npad configured\n\n"));
}

TEST_F(InputTest, ForceCenterViewLevelsThePitch) {
    Start({});
    cl.viewangles[0] = 30;
    cl.viewangles[1] = 90;
    Cmd_ExecuteLine("force_centerview", CMDSRC_LOCAL);
    EXPECT_EQ(0, cl.viewangles[0]);
    EXPECT_EQ(90, cl.viewangles[1]);
}

TEST(CdAudioTest, StartsWithoutADeviceAndIgnoresEverything) {
    EXPECT_EQ(0, CDAudio_Init());
    CDAudio_Play(12, false);
    CDAudio_Pause();
    CDAudio_Resume();
    CDAudio_Stop();
    CDAudio_Update();
    CDAudio_Shutdown();
    EXPECT_EQ(0, CDAudio_HandleDeviceMessage(1, 2, 3, 4));
}

}  // namespace
