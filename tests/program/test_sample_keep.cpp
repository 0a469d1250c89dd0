// Whole-program runs in the Outer Keep: it loads by name and shows its
// name; its gate leads back to the court, to the spot in front of the
// court's keep gate, and that gate leads into the keep again; a walk and a
// look around it never runs the renderer out of surfaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/program_support.h"

namespace {

constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_DOWN = 40;
constexpr int VK_P = 'P';  // bound to "edict 1": the player's fields

struct SampleKeepProgramTest : ProgramFixture {
    void SetUp() override {
        ProgramFixture::SetUp();
        WriteText(root + "/Torvi II/data1/autoexec.cfg", "bind p \"edict 1\"\n");
    }
    ProgramRun Play(const std::string& script) {
        const std::string dumps = root + "/dumps";
        mkdir(dumps.c_str(), 0755);
        return Start({"+map", "keep"}, {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + dumps});
    }
};

TEST_F(SampleKeepProgramTest, TheKeepsGateLeadsToTheCourtAndTheCourtsGateBack) {
    // Each start has its gate behind it: a short step back goes through.
    const std::string script = ScriptTap(2.0, VK_P) + ScriptKey(2.5, VK_DOWN, true) +
                               ScriptKey(2.8, VK_DOWN, false) + ScriptTap(4.0, VK_P) +
                               ScriptKey(4.5, VK_DOWN, true) + ScriptKey(4.8, VK_DOWN, false) +
                                   ScriptTap(6.0, VK_P) + "7.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: keep\n", "The Outer Keep", "SpawnServer: court\n", "The Lower Court",
                                "SpawnServer: keep\n", "The Outer Keep"}))
        << r.out;
    const std::vector<PlayerPlace> places = PlayerPlaces(r.out);
    ASSERT_EQ(3u, places.size()) << r.out;
    // In the keep: inside from its gate, facing the hall; in the court: in
    // front of the keep's gate, facing away from it; the keep again.
    const struct {
        float x, y, yaw;
    } expected[] = {{-800, 0, 0}, {0, -272, 90}, {-800, 0, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(expected[i].x, places[i].origin[0], 4.0f) << i;
        EXPECT_NEAR(expected[i].y, places[i].origin[1], 4.0f) << i;
        EXPECT_NEAR(24.0f, places[i].origin[2], 1.0f) << i;
        EXPECT_NEAR(expected[i].yaw, places[i].yaw, 1.0f) << i;
    }
    EXPECT_EQ(std::string::npos, r.out.find("WARNING")) << r.out;
}

TEST_F(SampleKeepProgramTest, WalkingIntoTheHallAndLookingAroundStaysWithinTheRenderersBudgets) {
    // Into the hall and up its stairs, a full turn on the raised floor,
    // dumping the view on the way.
    std::string script = ScriptKey(1.5, VK_UP, true) + ScriptKey(5.0, VK_UP, false) + ScriptTap(5.2, VK_P) +
                         ScriptKey(5.5, VK_LEFT, true) +
                         ScriptKey(8.5, VK_LEFT, false) + ScriptTap(8.7, VK_P);
    for (double t = 2.0; t < 9.0; t += 1.0) script += std::to_string(t) + " dump v" + std::to_string((int)t) + "\n";
    const ProgramRun r = Play(script + "9.5 quit\n");
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("The Outer Keep")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("WARNING")) << r.out;
    const std::vector<PlayerPlace> places = PlayerPlaces(r.out);
    ASSERT_EQ(2u, places.size()) << r.out;
    // Up on the raised floor, and turned round at least once over.
    EXPECT_NEAR(64 + 24.0f, places[0].origin[2], 1.0f);
    EXPECT_GT(places[0].origin[0], -160.0f);
    for (int t = 2; t < 9; t++) EXPECT_FALSE(ReadAll(root + "/dumps/v" + std::to_string(t) + ".png").empty()) << t;
}

}  // namespace
