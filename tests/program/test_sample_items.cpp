// Whole-program runs of the sample game's items in a small hall of their own:
// the player walks east over health, a salve, mana and armour, and the
// status bar shows them; the salve is used from the inventory; the gem
// behind the start opens the gate that bars the exit, and the exit brings
// the intermission's camera, statistics, objectives and closing screen,
// then a new game. Every run is on the virtual clock. Beside them, the
// texts as the client's readers take them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "client/cl_parse.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/sample_game_items.h"
#include "tools/sample_world.h"

namespace {

constexpr int VK_UP = 38;
constexpr int VK_DOWN = 40;
constexpr int VK_SPACE = ' ';  // +jump
constexpr int VK_ENTER = 13;   // invuse
constexpr int VK_P = 'P';      // "edict 1": the player's fields
constexpr int VK_H = 'H';      // "give h 40": the player hurt

// Display rows of the game frame: 240 x 160 below the 24-row top bar; the
// status bar is its last 46 rows.
constexpr int FRAME_TOP = 24, FRAME_ROWS = 160, BAR_ROWS = 46;

// The hall, along x: the gem behind the start, the pick-ups ahead, the gate
// across the hall, the exit beyond it and the camera spot at the far end.
constexpr float GATE_WEST = 400;

BoxLevel ItemsHall() {
    const float mins[3] = {-256, -96, 0}, maxs[3] = {768, 96, 192};
    BoxLevel level = BoxCompiler_Room(mins, maxs, "brick", "floor", "plaster");
    level.textures = SampleWorld_Textures();
    level.vis = BOX_VIS_ALL;
    BoxSubmodel gate, exit;
    gate.brushes.push_back(BoxCompiler_Box(GATE_WEST, -96, 0, GATE_WEST + 16, 96, 128, "door"));
    exit.brushes.push_back(BoxCompiler_Box(560, -96, 0, 624, 96, 128, "exit"));
    level.submodels = {gate, exit};
    level.entities =
        "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Items Hall\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"class_name\" \"item_health\"\n\"origin\" \"96 0 24\"\n}\n"
        "{\n\"class_name\" \"item_salve\"\n\"origin\" \"160 0 24\"\n}\n"
        "{\n\"class_name\" \"item_mana_blue\"\n\"origin\" \"224 0 24\"\n}\n"
        "{\n\"class_name\" \"item_armor\"\n\"origin\" \"288 0 24\"\n}\n"
        "{\n\"class_name\" \"puzzle_gem\"\n\"origin\" \"-160 0 24\"\n}\n"
        "{\n\"class_name\" \"puzzle_gate\"\n\"model_name\" \"*1\"\n\"message\" \"The gate wants a gem.\"\n}\n"
        "{\n\"class_name\" \"trigger_endunit\"\n\"model_name\" \"*2\"\n}\n"
        "{\n\"class_name\" \"info_intermission\"\n\"origin\" \"700 0 120\"\n\"angles\" \"15 180 0\"\n}\n";
    return level;
}

struct Player {
    float origin[3] = {0, 0, 0};
    float health = 0, movetype = 0;
};

// The player's origin, health and movement type from each "edict 1" print, in order.
std::vector<Player> Players(const std::string& out) {
    std::vector<Player> players;
    for (const std::string& block : EdictBlocks(out, "EDICT 1:\n")) {
        Player p;
        EdictVector(block, "origin", p.origin);
        p.health = EdictNumber(block, "health");
        p.movetype = EdictNumber(block, "movetype");
        players.push_back(p);
    }
    return players;
}

struct SampleItemsProgramTest : ProgramFixture {
    void SetUp() override {
        ProgramFixture::SetUp();
        const std::vector<uint8_t> bsp = BoxCompiler_Compile(ItemsHall());
        ASSERT_FALSE(bsp.empty());
        ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak1.pak", {{"maps/items.bsp", bsp}}, false, nullptr));
        WriteText(root + "/Torvi II/data1/autoexec.cfg", "bind p \"edict 1\"\nbind h \"give h 40\"\n");
    }
    ProgramRun Play(const std::string& script) {
        mkdir((root + "/dumps").c_str(), 0755);
        return Start({"+map", "items"}, {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + root + "/dumps"});
    }
    FrameDump Read(const char* name) {
        FrameDump d;
        EXPECT_TRUE(ReadFrameDump(root + "/dumps/" + name + ".png", &d)) << name;
        return d;
    }
};

// How many pixels of the rows differ between two dumps.
int Differences(const FrameDump& a, const FrameDump& b, int first_row, int rows) {
    if (a.width != b.width || a.height != b.height || first_row + rows > a.height) return -1;
    int n = 0;
    for (int y = first_row; y < first_row + rows; y++)
        for (int x = 0; x < a.width; x++) n += !(a.At(x, y) == b.At(x, y));
    return n;
}

TEST_F(SampleItemsProgramTest, PickUpsShowOnTheStatusBarAndTheSalveHealsFromTheInventory) {
    // Hurt to 40, then east over the health (+25), the salve, the mana and
    // the armour to the closed gate; then the inventory's use (the salve, +25).
    const std::string script = ScriptTap(1.5, VK_H) + ScriptTap(2.0, VK_P) + "2.5 dump before\n" +
                               ScriptHold(3.0, 5.5, VK_UP) +
                               ScriptTap(6.0, VK_P) + "6.5 dump after\n" + ScriptTap(7.0, VK_ENTER) +
                               ScriptTap(7.5, VK_P) + ScriptTap(8.0, VK_ENTER) + ScriptTap(8.5, VK_P) + "9.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;
    EXPECT_TRUE(InOrder(r.out, {"Health +25", "You pick up a healing salve.", "Blue mana +20",
                                "You put on a piece of armour."}))
        << r.out;

    const std::vector<Player> players = Players(r.out);
    ASSERT_EQ(4u, players.size()) << r.out;
    EXPECT_EQ(40.0f, players[0].health);
    EXPECT_EQ(65.0f, players[1].health);
    // Held at the gate: it wants the gem.
    EXPECT_LT(players[1].origin[0], GATE_WEST);
    EXPECT_GT(players[1].origin[0], 288.0f);
    // The salve heals once: the second use finds none left.
    EXPECT_EQ(90.0f, players[2].health);
    EXPECT_EQ(90.0f, players[3].health);

    // The status bar changed with them (health, mana, armour class, the
    // selected item), while nothing else about it did.
    const FrameDump before = Read("before"), after = Read("after");
    ASSERT_EQ(320, before.height);
    const int bar_top = FRAME_TOP + FRAME_ROWS - BAR_ROWS;
    EXPECT_GT(Differences(before, after, bar_top, BAR_ROWS), 200);
}

TEST_F(SampleItemsProgramTest, TheGemOpensTheGateAndTheExitEndsTheUnitThroughItsScreens) {
    std::string script = ScriptHold(2.0, 4.5, VK_UP) + ScriptTap(5.0, VK_P) +  // held at the closed gate
                         ScriptHold(5.5, 10.0, VK_DOWN) + ScriptTap(10.5, VK_P) +  // back past the start over the gem
                         ScriptHold(11.0, 17.0, VK_UP) + ScriptTap(17.5, VK_P) +   // through the opened gate to the exit
                         "18.5 dump statistics\n" + ScriptTap(20.5, VK_SPACE) + "21.5 dump objectives\n" +
                         ScriptTap(22.5, VK_SPACE) + "25.0 dump closing\n" + ScriptTap(25.5, VK_SPACE) + "28.0 quit\n";
    const ProgramRun r = Play(script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;

    const std::vector<Player> players = Players(r.out);
    ASSERT_EQ(3u, players.size()) << r.out;
    EXPECT_LT(players[0].origin[0], GATE_WEST);
    EXPECT_LT(players[1].origin[0], -160.0f + 16);
    // At the camera spot, frozen.
    EXPECT_NEAR(700.0f, players[2].origin[0], 0.5f);
    EXPECT_NEAR(120.0f, players[2].origin[2], 0.5f);
    EXPECT_EQ(0.0f, players[2].movetype);
    // The last press starts a new game on the first level.
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: items\n", "SpawnServer: start\n", "The Gate Hall"})) << r.out;

    const FrameDump statistics = Read("statistics"), objectives = Read("objectives"), closing = Read("closing");
    ASSERT_EQ(320, closing.height);
    // The closing screen is the castle picture, a grey landscape filling the
    // frame under its typed text; the camera's view is not grey. (The
    // display's 16-bit pixels keep a grey's channels within a step or two.)
    auto grey_share = [](const FrameDump& d) {
        int grey = 0;
        for (int y = FRAME_TOP; y < FRAME_TOP + FRAME_ROWS; y++)
            for (int x = 0; x < d.width; x++) {
                const Rgb p = d.At(x, y);
                grey += std::abs(p.r - p.g) <= 8 && std::abs(p.g - p.b) <= 8;
            }
        return (double)grey / (d.width * FRAME_ROWS);
    };
    EXPECT_GT(grey_share(closing), 0.8);
    EXPECT_LT(grey_share(statistics), 0.8);
    // The objectives plaque stands where the statistics were typed.
    EXPECT_GT(Differences(statistics, objectives, FRAME_TOP, FRAME_ROWS), 500);
}

// The status bar finds each piece's name in the list; the plaque and the
// closing screen break into lines the 240-wide portrait frame shows whole
// (26 and 28 characters: the plaque's box and the centred 320-wide layout).
TEST(SampleItemsTexts, ThePuzzleNamesAndThePlaqueAndClosingLinesAreReadable) {
    const std::string list = SampleGameItems_PuzzleList();
    cl_puzzle_list = list.c_str();
    for (const SamplePuzzlePiece& piece : SAMPLE_PUZZLE_PIECES) {
        char name[SB_PUZZLE_NAME_SIZE];
        SB_LookupPuzzleName(piece.id, name);
        EXPECT_STREQ(piece.name, name);
    }
    cl_puzzle_list = nullptr;

    const std::vector<std::string> lines = SampleGameItems_Strings();
    const struct {
        size_t line;
        int width, shown;
    } texts[] = {{SAMPLE_PLAQUE_KEEP - 1, 26, 26}, {SAMPLE_CLOSING_LINE, 38, 28}};
    for (const auto& t : texts) {
        ASSERT_LT(t.line, lines.size());
        const std::string& text = lines[t.line];
        SCR_BreakLines(text.c_str(), t.width);
        EXPECT_GE(scr_line_count, 4) << text;
        for (int l = 0; l < scr_line_count; l++) {
            EXPECT_LE(scr_line_ends[l] - scr_line_starts[l], t.shown) << text.substr((size_t)scr_line_starts[l]);
            // Every line ends where the text breaks it: no word is cut.
            const char after = text.c_str()[scr_line_ends[l]];
            EXPECT_TRUE(after == '@' || after == 0) << text.substr((size_t)scr_line_starts[l]);
        }
    }
}

}  // namespace
