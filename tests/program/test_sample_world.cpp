// Whole-program runs of the sample world: the headless program walks the
// Gate Hall through its door to the gate, arrives in the Lower Court, and
// comes back; a game saved on the way loads back to the same place. Every
// run is on the virtual clock, so the same script gives the same walk.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/sample_world.h"

namespace {

constexpr int VK_UP = 38;
constexpr int VK_P = 'P';  // bound to "edict 1": the player's fields
constexpr int VK_SPACE = ' ';  // +jump
constexpr int VK_APP5 = 197;  // the fifth application button: the console
constexpr int VK_ENTER = 13;
constexpr int VK_L = 'L';  // "load mid"

// Opens the console, types the command on the device's keys, enters it and
// closes the console again.
std::string Console(double at, const std::string& command) {
    std::string s = ScriptTap(at, VK_APP5);
    for (char ch : command) s += ScriptTap(at += 0.2, ch == ' ' ? ' ' : std::toupper((unsigned char)ch));
    return s + ScriptTap(at + 0.2, VK_ENTER) + ScriptTap(at + 0.4, VK_APP5);
}

struct SampleWorldProgramTest : ProgramFixture {
    void SetUp() override {
        ProgramFixture::SetUp();
        WriteText(root + "/Torvi II/data1/autoexec.cfg",
                  "bind p \"edict 1\"\nbind l \"load mid\"\n");
    }
    ProgramRun Play(const std::string& script) {
        const std::string dumps = root + "/dumps";
        mkdir(dumps.c_str(), 0755);
        return Start({"+map", "start"}, {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + dumps});
    }
};

TEST_F(SampleWorldProgramTest, WalkingThroughTheDoorReachesTheCourtAndTheSaveLoadsBack) {
    const std::string script = ScriptTap(2.2, VK_SPACE) + ScriptTap(2.5, VK_P) + "3.0 dump still\n" +
                               ScriptKey(3.5, VK_UP, true) + "4.5 dump walking\n" +
                               ScriptKey(5.0, VK_UP, false) + ScriptTap(6.0, VK_P) + Console(6.3, "save mid") +
                               // On through the door to the gate at the far end.
                               ScriptKey(9.0, VK_UP, true) + ScriptKey(13.4, VK_UP, false) + ScriptTap(13.9, VK_P) +
                               ScriptTap(14.4, VK_L) + ScriptTap(16.4, VK_P) + "17.4 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    // The view moved: the frame before the walk and during it differ.
    const std::string still = ReadAll(root + "/dumps/still.png"), walking = ReadAll(root + "/dumps/walking.png");
    ASSERT_FALSE(still.empty());
    ASSERT_FALSE(walking.empty());
    EXPECT_NE(still, walking);

    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: start\n", "The Gate Hall", "Saving game to", "SpawnServer: court\n",
                                "The Lower Court", "Loading game from", "SpawnServer: start\n", "The Gate Hall"}));
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;

    const std::vector<PlayerPlace> places = PlayerPlaces(r.out);
    ASSERT_EQ(4u, places.size()) << r.out;
    const PlayerPlace &jump = places[0], &saved = places[1], &court = places[2], &loaded = places[3];
    // In the air a moment after the jump, above the start on the floor.
    EXPECT_GT(jump.origin[2], 24 + 20.0f);
    EXPECT_NEAR(-420.0f, jump.origin[0], 1.0f);
    // Saved on the way to the door, west of the dividing wall.
    EXPECT_GT(saved.origin[0], -400.0f);
    EXPECT_LT(saved.origin[0], 100.0f);
    // In the court: from its start, facing on.
    EXPECT_GT(court.origin[0], -320.0f);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(saved.origin[k], loaded.origin[k], 0.15f) << k;
}

TEST_F(SampleWorldProgramTest, TheCourtsGateBringsThePlayerBackBesideTheHallsGate) {
    // Forward all the way: the hall, its gate, the court's stairs, landing
    // and ramp, its gate; then a step back into the hall.
    const std::string script = ScriptKey(3.5, VK_UP, true) + ScriptKey(12.6, VK_UP, false) + ScriptTap(13.5, VK_P) +
                               "14.0 dump back\n" +
                               "14.5 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: start\n", "The Gate Hall", "SpawnServer: court\n", "The Lower Court",
                                "SpawnServer: start\n", "The Gate Hall"}))
        << r.out;
    // Back in the hall the court's way is kept for the next visit.
    EXPECT_NE(std::string::npos, r.out.find("Loading game from")) << r.out;
    const std::vector<PlayerPlace> places = PlayerPlaces(r.out);
    ASSERT_EQ(1u, places.size()) << r.out;
    // Facing west from the spot beside the gate, short of the dividing wall.
    EXPECT_NEAR(180.0f, std::fabs(places[0].yaw), 1.0f);
    EXPECT_LE(places[0].origin[0], 400.0f);
    EXPECT_GT(places[0].origin[0], 144.0f);
    EXPECT_NEAR(0.0f, places[0].origin[1], 1.0f);
}

TEST_F(SampleWorldProgramTest, TheLiftCarriesThePlayerUpWaitsBringsItBackAndRisesAgain) {
    // The hall with its first start moved onto the lift, in a pack read after the sample's.
    BoxLevel hall = SampleWorld_GateHall();
    const std::string start = "\"origin\" \"-420 0 24\"";
    const size_t at = hall.entities.find(start);
    ASSERT_NE(std::string::npos, at);
    hall.entities.replace(at, start.size(), "\"origin\" \"352 -288 33\"");
    const std::vector<uint8_t> bsp = BoxCompiler_Compile(hall);
    ASSERT_FALSE(bsp.empty());
    ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak1.pak", {{"maps/start.bsp", bsp}}, false, nullptr));

    std::string script;
    for (double t = 1.0; t < 12.0; t += 0.25) script += ScriptTap(t, VK_P);
    const ProgramRun r = Play(script + "12.0 quit\n");
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    const std::vector<PlayerPlace> places = PlayerPlaces(r.out);
    ASSERT_EQ(44u, places.size()) << r.out;

    // Standing on the lift (its top at 8), carried to the ledge (160), and
    // after its wait back down; it answers again once it has rested.
    const float stand = 24, bottom = 8 + stand, top = 160 + stand;
    size_t at_top = 0, back_down = 0, again = 0;
    for (size_t i = 0; i < places.size(); i++) {
        const float z = places[i].origin[2];
        EXPECT_NEAR(352.0f, places[i].origin[0], 1.0f) << i;
        EXPECT_NEAR(-288.0f, places[i].origin[1], 1.0f) << i;
        EXPECT_GE(z, bottom - 1.5f) << i;
        EXPECT_LE(z, top + 1.5f) << i;
        if (!at_top && std::fabs(z - top) < 1.5f) at_top = i;
        if (at_top && !back_down && std::fabs(z - bottom) < 1.5f) back_down = i;
        if (back_down && !again && z > bottom + 20) again = i;
    }
    EXPECT_GT(at_top, 0u);
    EXPECT_GT(back_down, at_top + 8) << "the lift waits at the top";
    EXPECT_GT(again, back_down + 2) << "the lift rests at the bottom before it rises again";
}

}  // namespace
