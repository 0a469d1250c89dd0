// Whole-program runs of the sample game's combat in a small arena of its
// own: the brute chases the player up a flight of steps and strikes; bolts
// kill both monsters and the kills reach the client's level statistics; the
// beam hurts while fire is held, its ring of sparks lasting as long; in
// deathmatch a death costs a frag and fire brings the player back at a
// deathmatch start; and the bolt's burst shows in the frame. Every run is on
// the virtual clock, so the same script gives the same fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/sample_world.h"

namespace {

constexpr int VK_CTRL = 133;  // the device code of the CTRL key: +attack
constexpr int VK_E = 'E';    // "edicts": every entity's fields
constexpr int VK_K = 'K';    // "save k"
constexpr int VK_J = 'J';    // "save j"
constexpr int VK_2 = '2';    // "impulse 2": the beam
constexpr int VK_X = 'X';    // "kill"

// A hall 1280 long with a platform 48 high at its west end, reached by
// three steps of 16; the player starts on the platform or on the floor.
BoxLevel Arena(const std::string& entities) {
    const float mins[3] = {-640, -256, 0}, maxs[3] = {640, 256, 256};
    BoxLevel level = BoxCompiler_Room(mins, maxs, "plaster", "floor", "plaster");
    level.textures = SampleWorld_Textures();
    level.light_level = 60;
    level.vis = BOX_VIS_ALL;
    level.brushes.push_back(BoxCompiler_Box(-640, -256, 0, -448, 256, 48, "stone"));
    for (int i = 0; i < 3; i++)
        level.brushes.push_back(BoxCompiler_Box(-448, -256, 0, -448 + 32.0f * (3 - i), 256, 16.0f * (i + 1), "stone"));
    for (float x : {-400.0f, 0.0f, 400.0f}) level.lights.push_back(BoxCompiler_Light(x, 0, 200, 300, 0));
    level.entities = "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Arena\"\n}\n" + entities;
    return level;
}

std::string Entity(const char* class_name, float x, float y, float z, float angle) {
    char text[200];
    snprintf(text, sizeof text, "{\n\"class_name\" \"%s\"\n\"origin\" \"%g %g %g\"\n\"angle\" \"%g\"\n}\n", class_name,
             (double)x, (double)y, (double)z, (double)angle);
    return text;
}

struct Fields {
    float origin[3] = {0, 0, 0};
    float health = 0, frame = 0, frags = 0;  // a field at 0 is not listed
    float punch[3] = {0, 0, 0};               // the view kick of the last blow
    bool inflicted = false;                   // a damage inflictor is named: the client's pain tint
};

// The fields of every entity of a class in each "edicts" listing, in order.
std::vector<Fields> Listed(const std::string& out, const std::string& class_name) {
    std::vector<Fields> found;
    const std::string mark = "class_name     " + class_name + "\n";
    for (const std::string& block : EdictBlocks(out, "\nEDICT ")) {
        if (block.find(mark) == std::string::npos) continue;
        Fields f;
        EdictVector(block, "origin", f.origin);
        f.health = EdictNumber(block, "health");
        f.frame = EdictNumber(block, "frame");
        f.frags = EdictNumber(block, "frags");
        EdictVector(block, "punch_angle", f.punch);
        f.inflicted = block.find("\ndamage_inflictor") != std::string::npos;
        found.push_back(f);
    }
    return found;
}

struct SampleCombatProgramTest : ProgramFixture {
    void SetUp() override {
        ProgramFixture::SetUp();
        WriteText(root + "/Torvi II/data1/autoexec.cfg",
                  "bind e edicts\nbind k \"save k\"\nbind j \"save j\"\nbind x kill\n");
    }
    // The arena as "maps/start.bsp", in a pack read after the sample's.
    void UseArena(const std::string& entities) {
        const std::vector<uint8_t> bsp = BoxCompiler_Compile(Arena(entities));
        ASSERT_FALSE(bsp.empty());
        ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak1.pak", {{"maps/start.bsp", bsp}}, false, nullptr));
    }
    ProgramRun Play(const std::string& script) {
        const std::string dumps = root + "/dumps";
        mkdir(dumps.c_str(), 0755);
        return Start({"+map", "start"}, {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + dumps});
    }
};

TEST_F(SampleCombatProgramTest, TheBruteChasesUpTheStepsAndStrikesAndAKilledPlayerStartsTheLevelOver) {
    UseArena(Entity("info_player_start", -560, 0, 72, 0) + Entity("monster_brute", 300, 0, 24, 180));
    std::string script;
    for (double t = 2.0; t < 14.0; t += 1.0) script += ScriptTap(t, VK_E);
    script += ScriptTap(14.0, VK_X) + "19.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;

    const std::vector<Fields> brute = Listed(r.out, "monster_brute"), player = Listed(r.out, "player");
    ASSERT_EQ(12u, brute.size()) << r.out;
    ASSERT_EQ(12u, player.size()) << r.out;
    // It starts on the floor, heads west and ends on the platform beside the player.
    EXPECT_NEAR(24.0f, brute[0].origin[2], 1.0f);
    EXPECT_NEAR(72.0f, brute.back().origin[2], 1.0f);
    EXPECT_LT(brute.back().origin[0], -448.0f + 16);
    for (size_t i = 1; i < brute.size(); i++) EXPECT_LE(brute[i].origin[0], brute[i - 1].origin[0] + 1.0f) << i;
    // Its claws have hurt the player, who still stands.
    EXPECT_EQ(100.0f, player[0].health);
    EXPECT_LT(player.back().health, 100.0f);
    EXPECT_GT(player.back().health, 0.0f);
    // Each blow kicks the view and names its inflictor, from which the client tints.
    EXPECT_FALSE(player[0].inflicted);
    EXPECT_TRUE(player.back().inflicted);
    bool kicked = false;
    for (const Fields& p : player) kicked = kicked || p.punch[0] != 0;
    EXPECT_TRUE(kicked);

    // "kill" at 14 s; three seconds later the level starts over.
    EXPECT_EQ(2u, Count(r.out, "SpawnServer: start\n")) << r.out;
}

TEST_F(SampleCombatProgramTest, BoltsKillBothMonstersAndTheKillsReachTheLevelStatistics) {
    UseArena(Entity("info_player_start", -200, 0, 24, 0) + Entity("monster_brute", 250, -40, 24, 180) +
             Entity("monster_wisp", 250, 40, 80, 180));
    const std::string script = ScriptKey(2.0, VK_CTRL, true) + ScriptKey(9.0, VK_CTRL, false) +
                               ScriptTap(9.5, VK_E) + ScriptTap(10.0, VK_K) +
                               "11.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;
    EXPECT_EQ(1u, Count(r.out, "SpawnServer: start\n")) << r.out;

    // Both lie dead on the floor in their last frames.
    const std::vector<Fields> brute = Listed(r.out, "monster_brute"), wisp = Listed(r.out, "monster_wisp");
    ASSERT_EQ(1u, brute.size()) << r.out;
    ASSERT_EQ(1u, wisp.size()) << r.out;
    EXPECT_LE(brute[0].health, 0.0f);
    EXPECT_EQ(23.0f, brute[0].frame);
    EXPECT_LE(wisp[0].health, 0.0f);
    EXPECT_EQ(13.0f, wisp[0].frame);
    EXPECT_NEAR(12.0f, wisp[0].origin[2], 1.0f);

    // The client counted them: the save's description carries its statistics.
    const std::string info = ReadAll(root + "/Torvi II/data1/k/info.dat");
    EXPECT_NE(std::string::npos, info.find("kills:__2/__2")) << info;
}

TEST_F(SampleCombatProgramTest, TheBeamHurtsWhileFireIsHeldWithItsRingOfSparksFromStartToStop) {
    UseArena(Entity("info_player_start", -200, 0, 24, 0) + Entity("monster_brute", 100, 0, 24, 180));
    const std::string script = ScriptTap(2.0, VK_2) + ScriptKey(2.5, VK_CTRL, true) + ScriptTap(3.2, VK_K) +
                               ScriptKey(3.5, VK_CTRL, false) +
                               ScriptTap(3.8, VK_J) + ScriptTap(3.9, VK_E) + "4.5 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;

    // A second of four points a tenth: hurt, not yet dead.
    const std::vector<Fields> brute = Listed(r.out, "monster_brute");
    ASSERT_EQ(1u, brute.size()) << r.out;
    EXPECT_LT(brute[0].health, 80.0f - 20);
    EXPECT_GT(brute[0].health, 0.0f);

    // The saved level keeps the server's effects: the ring while the beam
    // flows, none once fire is let go.
    const std::string during = ReadAll(root + "/Torvi II/data1/k/start.gip");
    const std::string after = ReadAll(root + "/Torvi II/data1/j/start.gip");
    EXPECT_NE(std::string::npos, during.find("Effects: 1\nEffect: 0 3 ")) << during.substr(0, 400);
    EXPECT_NE(std::string::npos, after.find("Effects: 0\n")) << after.substr(0, 400);
}

TEST_F(SampleCombatProgramTest, InDeathmatchASuicideCostsAFragAndFireBringsThePlayerBackAtADeathmatchStart) {
    UseArena(Entity("info_player_start", -200, 0, 24, 0) + Entity("monster_brute", 100, 0, 24, 180) +
             Entity("info_player_deathmatch", 300, 160, 24, 90) + Entity("info_player_deathmatch", 300, -160, 24, 270));
    // Fire a second after the death is too soon; after two (and before the third,
    // which would do it alone) it brings the player back.
    const std::string script = ScriptTap(2.0, VK_X) + ScriptTap(2.6, VK_E) + ScriptTap(3.0, VK_CTRL) +
                               ScriptTap(3.5, VK_E) +
                               ScriptTap(4.4, VK_CTRL) + ScriptTap(4.8, VK_E) + "5.5 quit\n";
    const ProgramRun r = Start({"+deathmatch", "1", "+map", "start"}, {Script(script), "TORVI_CLOCK=virtual"});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;
    EXPECT_EQ(1u, Count(r.out, "SpawnServer: start\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("player was undone by their own spell")) << r.out;

    // No monsters in deathmatch.
    EXPECT_TRUE(Listed(r.out, "monster_brute").empty());
    const std::vector<Fields> player = Listed(r.out, "player");
    ASSERT_EQ(3u, player.size()) << r.out;
    EXPECT_LE(player[0].health, 0.0f);
    EXPECT_EQ(16.0f, player[0].frame);
    EXPECT_LE(player[1].health, 0.0f);
    EXPECT_EQ(100.0f, player[2].health);
    EXPECT_NEAR(300.0f, player[2].origin[0], 1.0f);
    EXPECT_NEAR(160.0f, std::fabs(player[2].origin[1]), 1.0f);
    for (const Fields& f : player) EXPECT_EQ(-1.0f, f.frags);
}

struct BurstPixels {
    size_t fire = 0;   // the orange of the explosion sprite's ramp
    size_t glare = 0;  // walls lit to white by the burst's light
};

// The pixels of the 3D view above the status bar that show the burst.
BurstPixels Burst(const std::string& png) {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    BurstPixels n;
    if (!ReadDump(png, &width, &height, &pixels)) return n;
    for (int y = 24; y < 150 && y < height; y++) {
        for (int x = 0; x < width; x++) {
            const Rgb& p = pixels[(size_t)y * width + x];
            n.fire += p.r >= 80 && p.r > p.g * 1.5 && p.g > p.b * 1.5;
            n.glare += p.r > 250 && p.g > 250 && p.b > 250;
        }
    }
    return n;
}

TEST_F(SampleCombatProgramTest, TheBoltsBurstShowsInTheFrame) {
    // Facing the east wall 160 units away; the arena has no orange and no white.
    UseArena(Entity("info_player_start", 480, 0, 24, 0));
    std::string script = "2.5 dump before\n" + ScriptTap(3.0, VK_CTRL);
    for (int i = 0; i < 8; i++) script += std::to_string(3.1 + 0.05 * i) + " dump after" + std::to_string(i) + "\n";
    const ProgramRun r = Play(script + "4.0 quit\n");
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    const BurstPixels before = Burst(ReadAll(root + "/dumps/before.png"));
    BurstPixels most;
    for (int i = 0; i < 8; i++) {
        const BurstPixels after = Burst(ReadAll(root + "/dumps/after" + std::to_string(i) + ".png"));
        most.fire = std::max(most.fire, after.fire);
        most.glare = std::max(most.glare, after.glare);
    }
    EXPECT_EQ(0u, before.fire);
    EXPECT_EQ(0u, before.glare);
    EXPECT_GT(most.fire, 50u);
    EXPECT_GT(most.glare, 1000u);
}

}  // namespace
