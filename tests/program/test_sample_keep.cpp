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

std::string Key(double at, int vk, bool down) {
    return std::to_string(at) + " key " + std::to_string(vk) + (down ? " down\n" : " up\n");
}
std::string Tap(double at, int vk) { return Key(at, vk, true) + Key(at + 0.1, vk, false); }

struct Place {
    float origin[3] = {0, 0, 0};
    float yaw = 0;
};

// The player's origin and yaw from each "edict 1" print, in order.
std::vector<Place> Places(const std::string& out) {
    std::vector<Place> places;
    for (size_t at = out.find("EDICT 1:\n"); at != std::string::npos; at = out.find("EDICT 1:\n", at + 1)) {
        Place p;
        const size_t end = out.find("EDICT", at + 1);
        const std::string block = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t o = block.find("\norigin");
        if (o != std::string::npos)
            sscanf(block.c_str() + block.find('\'', o) + 1, "%f %f %f", &p.origin[0], &p.origin[1], &p.origin[2]);
        const size_t a = block.find("\nangles");
        float pitch = 0;
        if (a != std::string::npos) sscanf(block.c_str() + block.find('\'', a) + 1, "%f %f", &pitch, &p.yaw);
        places.push_back(p);
    }
    return places;
}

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
    const std::string script = Tap(2.0, VK_P) + Key(2.5, VK_DOWN, true) + Key(2.8, VK_DOWN, false) + Tap(4.0, VK_P) +
                               Key(4.5, VK_DOWN, true) + Key(4.8, VK_DOWN, false) + Tap(6.0, VK_P) + "7.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: keep\n", "The Outer Keep", "SpawnServer: court\n", "The Lower Court",
                                "SpawnServer: keep\n", "The Outer Keep"}))
        << r.out;
    const std::vector<Place> places = Places(r.out);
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
    std::string script = Key(1.5, VK_UP, true) + Key(5.0, VK_UP, false) + Tap(5.2, VK_P) + Key(5.5, VK_LEFT, true) +
                         Key(8.5, VK_LEFT, false) + Tap(8.7, VK_P);
    for (double t = 2.0; t < 9.0; t += 1.0) script += std::to_string(t) + " dump v" + std::to_string((int)t) + "\n";
    const ProgramRun r = Play(script + "9.5 quit\n");
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("The Outer Keep")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("WARNING")) << r.out;
    const std::vector<Place> places = Places(r.out);
    ASSERT_EQ(2u, places.size()) << r.out;
    // Up on the raised floor, and turned round at least once over.
    EXPECT_NEAR(64 + 24.0f, places[0].origin[2], 1.0f);
    EXPECT_GT(places[0].origin[0], -160.0f);
    for (int t = 2; t < 9; t++) EXPECT_FALSE(ReadAll(root + "/dumps/v" + std::to_string(t) + ".png").empty()) << t;
}

}  // namespace
