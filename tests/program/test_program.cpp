// Whole-program runs of the torvi executable, headless.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/program/program_support.h"
#include "tools/sample_data.h"

namespace {

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, DedicatedServerStartsAndStopsCleanlyOnSigterm) {
    // No virtual clock here, unlike the runs that end by themselves: this one is stopped from
    // outside once its output holds "Initialized".
    ProgramRun r = Start({"-dedicated"}, {}, StopWhen("Initialized"));
    EXPECT_EQ(0, r.exit_code) << r.err;
    // Position 0 rather than mere presence, so nothing may be printed ahead of this line.
    EXPECT_EQ(0u, r.out.find("Host_Init\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(PROGRAM_BANNER)) << r.out;
}

TEST_F(ProgramTest, DedicatedServerRunsTheStartUpScriptAndQuits) {
    // Runs once per value of the gzip flag. Clearing the data first keeps the second pass from
    // reading what the first one wrote.
    for (bool gzip : {false, true}) {
        RemoveData();
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, gzip, &error)) << error;
        ProgramRun r = Start({"-dedicated", "-noudp", "+echo", "hello", "+quit"}, {"TORVI_CLOCK=virtual"});
        EXPECT_EQ(0, r.exit_code) << r.err;
        // The order matters as well as the presence: the pack is named before the banner, and the
        // +echo output follows both scripts. The space in "hello \n" is part of what echo prints.
        ASSERT_TRUE(InOrder(r.out, {"Host_Init\n", "pak0.pak", PROGRAM_BANNER, "execing torvi.rc\n",
                                    "execing default.cfg\n", "hello \n"}));
        // A dedicated server writes no configuration.
        EXPECT_EQ("", ReadAll(root + "/Torvi II/data1/config.cfg"));
    }
}

TEST_F(ProgramTest, DedicatedServerQuitsFromAScript) {
    // A loose autoexec.cfg beside the pack; torvi.rc runs it.
    WriteText(root + "/Torvi II/data1/autoexec.cfg", "echo leaving\nquit\necho never\n");
    ProgramRun r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("execing autoexec.cfg\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("leaving \n")) << r.out;
    // The script's third line comes after quit, so its absence shows that quit also drops the rest
    // of the script.
    EXPECT_EQ(std::string::npos, r.out.find("never")) << r.out;
}

TEST_F(ProgramTest, MissingDataIsFatal) {
    // The fixture's sample data has to go first, or the run would find gfx.wad.
    RemoveData();
    ProgramRun r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find("ERROR: W_LoadWadFile: couldn't load gfx.wad")) << r.out;
}

TEST_F(ProgramTest, DedicatedFatalErrorWaitsAMinuteAndExitsWithOne) {
    ProgramRun r = Start({"-dedicated", "-heapsize", "5000"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code) << r.err;
    const std::string stars(35, '*');
    // Compares the whole output, not a part of it, so this failure must come before any start-up
    // line such as Host_Init is printed.
    EXPECT_EQ("\n" + stars + "\nERROR: Not enough memory free; check disk space\n\nPress Enter to exit\n" + stars + "\n",
              r.out);
}

TEST_F(ProgramTest, HeadlessRunFollowsItsScriptAndDumpsTheDisplay) {
    // Key 38 is the up arrow, held from 0.5 to 0.6; the run ends itself at 1.0.
    const std::string script = Script("# a key press, then the quit message\n0.5 key 38 down\n0.6 key 38 up\n1.0 quit\n");
    mkdir((root + "/dump").c_str(), 0777);
    ProgramRun r = Start({"-heapsize", "8000"}, {script, "TORVI_DUMP=" + root + "/dump", "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    // An interactive run writes its configuration at shutdown.
    std::string config = ReadAll(root + "/Torvi II/data1/config.cfg");
    EXPECT_NE(std::string::npos, config.find("bind \"UPARROW\" \"+forward\"\n")) << config;
    EXPECT_NE(std::string::npos, config.find("developer \"1\"\n")) << config;
    std::string png = ReadAll(root + "/dump/exit.png");
    // A PNG signature is 8 bytes, so a missing or empty dump stops the test here.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
}

TEST_F(ProgramTest, HeadlessFatalErrorShowsTheErrorBox) {
    ProgramRun r = Start({"-heapsize", "100"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code);
    // Without -dedicated the message is looked for in r.err, where the dedicated runs above find
    // theirs in r.out.
    EXPECT_NE(std::string::npos, r.err.find("[Torvi II Error] Not enough memory free; check disk space"));
}

}  // namespace
