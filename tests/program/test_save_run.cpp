// Whole-program runs of torvi saving a game again and again while it is
// killed at chance moments: the slot must always hold one whole save, the
// old one or the new one, and it must load.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_support.h"

namespace {

struct SaveRunTest : ProgramFixture {
    std::string Data(const std::string& name) { return root + "/Torvi II/data1/" + name; }

    // Why the slot is not one whole save of the sample level, or "".
    std::string SlotDamage() {
        const std::vector<std::string> info = LinesOf(ReadAll(Data("k/info.dat")));
        if (info.size() != 29) return "info.dat has " + std::to_string(info.size()) + " lines";
        if (info[0] != "5" || info[19] != "start") return "info.dat does not begin as a save does";
        const std::vector<std::string> level = LinesOf(ReadAll(Data("k/start.gip")));
        if (level.size() < 70) return "start.gip has " + std::to_string(level.size()) + " lines";
        if (level[0] != "5" || level[3] != "start") return "start.gip does not begin as a level file does";
        if (level.back() != "}") return "start.gip ends inside a block";
        // Both files of one save carry that save's server time.
        if (level[4] != info[20]) return "start.gip of time " + level[4] + " beside info.dat of time " + info[20];
        return "";
    }
};

TEST_F(SaveRunTest, AKillAtAnyMomentOfRepeatedSavesLeavesAWholeSlotThatLoads) {
    // Saves back to back, several a frame, so that most moments of the run
    // fall inside a save.
    std::string line = "alias again \"";
    for (int i = 0; i < 8; i++) line += "save k; ";
    line += "wait; again\"\n";
    WriteText(Data("again.cfg"), line);

    std::mt19937 chance(1234);
    for (int run = 0; run < 16; run++) {
        const int delay_us = (int)(chance() % 20000);
        const ProgramRun r = Start({"-dedicated", "-noudp", "+map", "start", "+exec", "again.cfg", "+again"},
                                   {"TORVI_CLOCK=virtual"},
                                   [&](const std::string& out, int*, pid_t pid) {
                                       // Saving has begun in this run (and the first run
                                       // has made a whole save): from here any moment will do.
                                       if (out.find("Saving game to") == std::string::npos) return false;
                                       if (run == 0 && !Exists(Data("k/info.dat"))) return false;
                                       std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                                       kill(pid, SIGKILL);
                                       return true;
                                   },
                                   60);
        EXPECT_EQ(128 + SIGKILL, r.exit_code) << r.out << r.err;
        const std::string damage = SlotDamage();
        ASSERT_EQ("", damage) << "after run " << run << " killed " << delay_us << " us in";
    }

    const ProgramRun r = Start({"-dedicated", "-noudp", "+load", "k", "+wait", "+wait", "+quit"},
                               {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(InOrder(r.out, {"Loading game from /Torvi II/data1/k...\n", "Server spawned.\n"})) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("ERROR")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Host_Error")) << r.out;
}

}  // namespace
