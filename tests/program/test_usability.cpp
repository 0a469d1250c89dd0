// Whole-program runs of the torvi executable as a user drives it: scripted
// input counted from the program's start, console text of a headless run, a
// dedicated server's standard input, and script faults.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/program/program_support.h"

namespace {

using UsabilityTest = ProgramFixture;

// --- scripted input -------------------------------------------------------------------------

TEST_F(UsabilityTest, ScriptTimesCountFromTheProgramsStart) {
    // On the host's own clock: an event two minutes in has not come by the
    // time the program is up, while one at 0 has.
    mkdir((root + "/dump").c_str(), 0777);
    ProgramRun r = Start({"-heapsize", "8000"}, {Script("0 dump early\n120 dump late\n"), "TORVI_DUMP=" + root + "/dump"},
                         [&](const std::string& out, int*, pid_t pid) {
                             if (out.find(PROGRAM_BANNER) == std::string::npos || !Exists(root + "/dump/early.png"))
                                 return false;
                             kill(pid, SIGTERM);  // stopped the way a terminal does
                             return true;
                         });
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(Exists(root + "/dump/early.png"));
    EXPECT_FALSE(Exists(root + "/dump/late.png"));
}

TEST_F(UsabilityTest, ScriptQuitAtTwoSecondsComesAfterTwoSecondsOfDeviceTime) {
    // Every frame the host runs is at least 1/72 s of device time after the
    // one before, so the frame count bounds when the quit came.
    ProgramRun r = Start({"-heapsize", "8000", "+host_speeds", "1"}, {Script("2.0 quit\n"), "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    size_t frames = Count(r.out, " tot ");
    EXPECT_GE(frames, 100u) << r.out;  // at least 1.4 s
    EXPECT_LE(frames, 145u) << r.out;  // at most 2.0 s and a frame
}

TEST_F(UsabilityTest, UnreadableScriptEndsTheRunWithCodeTwo) {
    struct Case {
        const char* text;  // null: the file is missing
        const char* message;
    } cases[] = {
        {nullptr, "TORVI_SCRIPT: cannot open"},
        {"0.5 key 38 down\n1.0 leap\n2.0 quit\n", "input.txt:2: not an event"},
    };
    for (const Case& c : cases) {
        std::string env = Script(c.text ? c.text : "");
        if (!c.text) unlink((root + "/input.txt").c_str());
        ProgramRun r = Start({"-heapsize", "8000"}, {env, "TORVI_CLOCK=virtual"});
        EXPECT_EQ(2, r.exit_code) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("Host_Init")) << r.out;  // ended before the engine started
    }
}

// --- console text ---------------------------------------------------------------------------

TEST_F(UsabilityTest, HeadlessRunWritesItsConsoleToStandardOutput) {
    ProgramRun r = Start({"-heapsize", "8000", "+echo", "hello"}, {Script("1.0 quit\n"), "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    ASSERT_TRUE(InOrder(r.out, {"Host_Init\n", PROGRAM_BANNER, "execing torvi.rc\n", "hello \n"}));
}

// --- the dedicated server's standard input ----------------------------------------------------

TEST_F(UsabilityTest, DedicatedServerObeysCommandsOnStandardInput) {
    for (bool close_after : {false, true}) {
        ProgramRun r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"}, [&](const std::string& out, int* input, pid_t) {
            if (out.find(PROGRAM_BANNER) == std::string::npos) return false;
            const char text[] = "echo typed\nquit\n";
            EXPECT_EQ((ssize_t)strlen(text), write(*input, text, strlen(text)));
            if (close_after) {
                close(*input);
                *input = -1;
            }
            return true;
        });
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("typed \n")) << r.out;
    }
}

TEST_F(UsabilityTest, DedicatedServerTakesCommandsPipedBeforeItStarts) {
    // Input that was all there (and ended) before the server came up: the
    // last line needs no line end.
    ProgramRun r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"}, [](const std::string&, int* input, pid_t) {
        const char text[] = "echo piped\nquit";
        EXPECT_EQ((ssize_t)strlen(text), write(*input, text, strlen(text)));
        close(*input);
        *input = -1;
        return true;
    });
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("piped \n")) << r.out;
}

}  // namespace
