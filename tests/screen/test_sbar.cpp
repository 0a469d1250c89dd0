// The status bar: big numbers, the health chain, armour class, the mana
// vials, the slide and the info panel commands, the frag order and colours,
// puzzle names, and whole bars drawn inside the frame in every state.
#include <gtest/gtest.h>

#include <string>

#include "client/cl_parse.h"
#include "game/server.h"
#include "render/render.h"
#include "tests/screen/sbar_fixture.h"

namespace {

using StatusBarTest = SbarTest;

// Returns a reference into the client's variables, so tests can assign through it. Runs such as
// the armour pieces are reached by adding an index to their first element.
float& Var(int element) { return cl.player_vars.v[element]; }

// The client's class variable, which the client start-up would register.
Cvar test_playerclass = {"_cl_playerclass", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
// Has to run before a test sets _cl_playerclass through Cvar_Set, including by way of
// FillEverything. The variable is a global, so its storage outlives the tests that register it.
void RegisterPlayerClass() { Cvar_RegisterVariable(&test_playerclass); }

// ---- Numbers
// ------------------------------------------------------------------------------------

TEST_F(StatusBarTest, BigNumbersKeepTheirLastDigitsAndCentreShortOnes) {
    UseTestDigits();
    sb_height = SB_HEIGHT_NORMAL;
    // Picture 10 is the minus sign and takes up a digit place. Too many digits lose the leading
    // ones, 1234 becoming 234; too few are shifted by half of the unused width, so 7 moves 2 * 13
    // / 2 = 13 pixels and 42 moves 13 / 2 = 6.
    const struct {
        int value, digits;
        std::vector<int> shown;  // digit picture index at each 13-pixel step
        int shift;
    } cases[] = {
        {1234, 3, {2, 3, 4}, 0}, {7, 3, {7}, 13}, {42, 3, {4, 2}, 6}, {-99, 3, {10, 9, 9}, 0}, {-5, 2, {10, 5}, 0},
    };
    for (const auto& c : cases) {
        Clear();
        SB_DrawBigNumber(20, 4, c.value, c.digits);
        for (size_t i = 0; i < c.shown.size(); i++)
            EXPECT_EQ(c.shown[i] + 1, At(20 + c.shift + 13 * (int)i, BarY(4))) << c.value << " digit " << i;
        // Each test digit changes four pixels, so the total catches a surplus digit that the
        // position checks above would miss.
        EXPECT_EQ(4 * (int)c.shown.size(), Changed()) << c.value;
    }
}

TEST_F(StatusBarTest, HealthBelowMinusNinetyNineShowsAsMinusNinetyNine) {
    UseTestDigits();
    // The expected pixels are picture index plus one: 11 is the minus sign and the two 10s are
    // nines, 13 pixels apart.
    Var(PV_HEALTH) = -120;
    Var(PV_MAX_HEALTH) = 100;
    SB_Draw();
    EXPECT_EQ(11, At(42, BarY(14)));
    EXPECT_EQ(10, At(55, BarY(14)));
    EXPECT_EQ(10, At(68, BarY(14)));
}

// ---- Health chain and armour
// ------------------------------------------------------------------------

TEST_F(StatusBarTest, TheGemSlidesToItsGoalWithoutPassingIt) {
    // The goal is health / max * 195, held to 0..195: 50 of 100 gives 97.5, 150 of 100 stops at
    // 195, and a maximum of 0 gives 0 instead of a division by zero. Starting at 100 makes the
    // first case climb and the others fall.
    const struct { float health, max, goal; } cases[] = {{150, 100, 195}, {-5, 100, 0}, {50, 100, 97.5f}, {10, 0, 0}};
    for (const auto& c : cases) {
        sb_chain_pos = 100;
        Host_FrameTime = 0.1;
        float last = sb_chain_pos;
        for (int i = 0; i < 500; i++) {
            SB_UpdateHealthChain(c.health, c.max);
            // Monotone toward the goal: it never overshoots.
            if (c.goal >= 100) {
                EXPECT_GE(sb_chain_pos, last);
            } else {
                EXPECT_LE(sb_chain_pos, last);
            }
            last = sb_chain_pos;
        }
        EXPECT_NEAR(c.goal, sb_chain_pos, 0.1f) << c.health << "/" << c.max;
    }
    // A tiny frame time still moves half a pixel, but never past the goal.
    sb_chain_pos = 0;
    Host_FrameTime = 0.0001;
    // A maximum of 195 makes the goal equal to the health value. The goal of 0.4 is nearer than
    // the half-pixel minimum step, so the gem must stop there; the goal of 10 below is far enough
    // for the full 0.5.
    SB_UpdateHealthChain(0.4f, 195);
    EXPECT_FLOAT_EQ(0.4f, sb_chain_pos);
    sb_chain_pos = 0;
    SB_UpdateHealthChain(10, 195);
    EXPECT_FLOAT_EQ(0.5f, sb_chain_pos);
}

TEST_F(StatusBarTest, ArmourClassAddsEachHeldPieceByTheClassTable) {
    RegisterPlayerClass();
    const struct {
        const char* player_class;
        float pieces[4];
        int expected;
    } cases[] = {
        {"1", {25, 0, 0, 0}, 13},                           // Paladin, one piece: 8 + 25 / 5
        {"1", {0, 0, 0, 0}, 0},   {"3", {1, 1, 1, 1}, 20},  // each piece adds its value plus 0.2, cut per piece
        {"5", {0, 0, 0, 10}, 10}, {"0", {25, 0, 0, 0}, 9},  // outside 1..5 the Crusader's column
        {"9", {0, 5, 0, 0}, 9},
    };
    // A piece of value 0 counts as not held and adds nothing, not even its class value. In the "5"
    // case 10 / 5 = 2 on top of a class value of 8 gives 10.
    for (const auto& c : cases) {
        Cvar_Set("_cl_playerclass", c.player_class);
        // All four pieces are written for each case, so nothing held in the case before can add to
        // the sum.
        for (int i = 0; i < 4; i++) Var(PV_ARMOR_FIRST + i) = c.pieces[i];
        EXPECT_EQ(c.expected, SB_ArmorClassValue()) << c.player_class;
    }
}

// ---- Mana
// ---------------------------------------------------------------------------------------------

// The top row of the blue vial in the frame, -1 when none is drawn.
int BlueVialTop(const SbarTest& t) {
    const uint8_t vial = 9 * 16 + 15;  // the vial's highlight column
    // Scanning from the top makes the first hit the vial's upper edge. The whole column is
    // searched, so anything else drawn in this colour higher up at x 144 would be taken for the
    // vial.
    for (int y = 0; y < FrameTest::kHeight; y++)
        if (t.At(144, y) == vial) return y;
    return -1;
}

TEST_F(StatusBarTest, ManaVialsFollowTheValueUpToTheMaximum) {
    Var(PV_MAX_MANA) = 100;
    const struct {
        float mana;
        int top;  // bar row of the vial's top, -1 none
    } cases[] = {{0, -1}, {100, 8}, {150, 8}, {50, 17}, {-20, -1}};
    for (const auto& c : cases) {
        // Without clearing, the taller vial of the case before would still show above a lower one.
        // A full vial begins at bar row 8 and a half-full one nine rows further down; values above
        // the maximum stay at row 8, and zero or less draws none.
        Clear();
        Var(PV_BLUE_MANA) = c.mana;
        SB_Draw();
        EXPECT_EQ(c.top < 0 ? -1 : BarY(c.top), BlueVialTop(*this)) << c.mana;
    }
}

// ---- Heights and commands
// ---------------------------------------------------------------------------------

TEST_F(StatusBarTest, InfoPanelCommandsSetTheTargetAndTheBarSlidesThere) {
    Cmd_ExecuteLine("+showinfo", CMDSRC_LOCAL);
    EXPECT_EQ(SB_HEIGHT_INFO, sb_target_height);
    EXPECT_EQ(1, sb_info_shown);
    float last = sb_height;
    // The limit of 200 frames keeps a bar that never arrives from hanging the test; the height
    // check after the loop then fails instead.
    for (int i = 0; i < 200 && sb_height != sb_target_height; i++) {
        // Set again before each draw, so the zero afterwards proves that this very frame asked for
        // the clear.
        scr_full_clears = 5;
        SB_Draw();
        // Only frames still short of the target must have moved at least half a pixel, because the
        // last step is cut to land exactly on it. The 1e-4 allows for float rounding.
        if (sb_height < SB_HEIGHT_INFO) {
            EXPECT_GE(sb_height - last, 0.5f - 1e-4f);
        }
        EXPECT_LE(sb_height, SB_HEIGHT_INFO);
        EXPECT_EQ(0, scr_full_clears) << "a sliding bar asks for a full clear";
        last = sb_height;
    }
    EXPECT_EQ(SB_HEIGHT_INFO, sb_height);
    EXPECT_TRUE(GuardsIntact());

    Cmd_ExecuteLine("-showinfo", CMDSRC_LOCAL);
    EXPECT_EQ(SB_HEIGHT_NORMAL, sb_target_height);
    EXPECT_EQ(0, sb_info_shown);

    // During an intermission the panel stays down and the release hides the bar.
    cl.intermission = 1;
    Cmd_ExecuteLine("+showinfo", CMDSRC_LOCAL);
    EXPECT_EQ(SB_HEIGHT_NORMAL, sb_target_height);
    EXPECT_EQ(0, sb_info_shown);
    Cmd_ExecuteLine("-showinfo", CMDSRC_LOCAL);
    EXPECT_EQ(SB_HEIGHT_HIDDEN, sb_target_height);
}

TEST_F(StatusBarTest, SnapHidesTheBarForLargeViewsAndIntermissions) {
    // A view size of 110 or more hides the bar, and so does an intermission at any size listed
    // here. Height and target are set together, which leaves no slide to play.
    const struct {
        float view;
        int intermission;
        float height;
    } cases[] = {
        {100, 0, SB_HEIGHT_NORMAL}, {110, 0, SB_HEIGHT_HIDDEN}, {120, 0, SB_HEIGHT_HIDDEN}, {100, 3, SB_HEIGHT_HIDDEN}};
    for (const auto& c : cases) {
        viewsize.value = c.view;
        cl.intermission = c.intermission;
        SB_SnapBarHeight();
        EXPECT_EQ(c.height, sb_height) << c.view;
        EXPECT_EQ(c.height, sb_target_height) << c.view;
    }
}

TEST_F(StatusBarTest, ToggleDmWrapsFromTwoToNone) {
    // The mode goes up by one and wraps after 2. The first result is 2, so the fixture starts the
    // mode at 1.
    const float expected[] = {2, 0, 1, 2};
    for (float e : expected) {
        Cmd_ExecuteLine("toggle_dm", CMDSRC_LOCAL);
        EXPECT_EQ(e, sb_dm_mode.value);
    }
    Cmd_ExecuteLine("+showdm", CMDSRC_LOCAL);
    EXPECT_EQ(1, sb_scores_shown);
    Cmd_ExecuteLine("-showdm", CMDSRC_LOCAL);
    EXPECT_EQ(0, sb_scores_shown);
}

TEST_F(StatusBarTest, NothingIsDrawnUnderAFullConsoleOrDuringTheIntroDemo) {
    scr_con_lines = (float)kHeight;
    SB_Draw();
    EXPECT_EQ(0, Changed());
    scr_con_lines = 0;
    cl_intro_demo = 1;
    // The intro demo leaves the bar undrawn but still asks for a full clear, which sets this
    // counter back to 0.
    scr_full_clears = 5;
    SB_Draw();
    EXPECT_EQ(0, Changed());
    EXPECT_EQ(0, scr_full_clears);
    // Drawing with both conditions lifted shows that the unchanged frames above were not just the
    // result of a fixture with nothing to draw.
    cl_intro_demo = 0;
    SB_Draw();
    EXPECT_GT(Changed(), 0);
}

// ---- Scoreboards
// --------------------------------------------------------------------------------------------

struct ScoresTest : SbarTest {
    // The client points at this array from SetUp on. It starts zeroed, so slots a test does not
    // fill have an empty name and stay off the lists.
    PlayerScore scores[8] = {};
    void SetUp() override {
        SbarTest::SetUp();
        cl.scores = scores;
        cl.maxclients = 8;
        cl.gametype = 1;
    }
    void Player(int slot, const char* name, int frags, int colors = 0, float player_class = 1) {
        snprintf(scores[slot].name, sizeof scores[slot].name, "%s", name);
        scores[slot].frags = frags;
        scores[slot].colors = colors;
        scores[slot].playerclass = player_class;
    }
};

TEST_F(ScoresTest, FragOrderIsHighestFirstAndKeepsSlotOrderOnTies) {
    Player(0, "a", 3);
    Player(2, "c", 7);
    Player(3, "d", 3);
    Player(5, "f", 7);
    Player(6, "g", -1);
    Player(7, "", 99);  // an empty slot is not listed
    SB_SortFrags();
    ASSERT_EQ(5, sb_frag_count);
    // The two sevens come first in slot order 2, 5, then the threes in 0, 3, then -1. Slot 7 has
    // the highest frags but no name, so it is left out.
    const int expected[] = {2, 5, 0, 3, 6};
    for (int i = 0; i < 5; i++) EXPECT_EQ(expected[i], sb_frag_order[i]) << i;
    cl.maxclients = 3;  // slots beyond the game's players are not read
    SB_SortFrags();
    // Of slots 0 to 2 only 0 and 2 have names, which gives 2.
    EXPECT_EQ(2, sb_frag_count);
}

TEST_F(ScoresTest, BarColoursComeFromTheClassBlock) {
    // Class 2's block sits right behind the 256-byte head.
    std::vector<uint8_t> colours(256 + 7168 + 12 * 256, 255);
    // Row 0 of the block holds the class's own colours, and row 1 + k holds the replacements for
    // player colour k, from 1 to 10. The rest of the table is 255, so a lookup at a wrong place
    // shows up as 255.
    uint8_t* block = colours.data() + 256;
    block[40] = 41;        // index 40 is in the top region
    block[256 + 90] = 91;  // index 90 in the bottom region
    for (int k = 1; k <= 10; k++) {
        block[(1 + k) * 256 + 40] = (uint8_t)(100 + k);
        block[(1 + k) * 256 + 90] = (uint8_t)(200 + k);
    }
    R_PlayerColours = colours.data();
    R_PlayerColoursLength = (int32_t)colours.size();
    // The high four bits choose the top colour and the low four the bottom one: 0x35 reads 100 + 3
    // and 200 + 5, while 0 in either half reads row 0, 41 or 91.
    const struct {
        int colors;
        float player_class;
        int top, bottom;
    } cases[] = {
        {0x35, 2, 103, 205},
        {0x00, 2, 41, 91},
        {0xB5, 2, 41, 205},  // 11 counts as 0
        {0x35, 0, 0, 0},     // no class: no colours
    };
    for (const auto& c : cases) {
        Player(1, "p", 0, c.colors, c.player_class);
        // Starting from -1 proves that both results are written, also for the player without a
        // class, where they must become 0.
        int top = -1, bottom = -1;
        SB_PlayerBarColors(1, &top, &bottom);
        EXPECT_EQ(c.top, top) << c.colors;
        EXPECT_EQ(c.bottom, bottom) << c.colors;
    }
    // The table is a local vector, so the pointer and its length are taken back before it goes
    // away.
    R_PlayerColours = nullptr;
    R_PlayerColoursLength = 0;
}

TEST_F(ScoresTest, DeathmatchScoreboardListsPlayersWithMarks) {
    Player(0, "ann", 4);
    Player(1, "bo", 12);
    cl.viewentity = 1;  // slot 0 is the local player
    // This is a slot index counted from 0, unlike viewentity, which counts from 1. So the mark
    // belongs to "bo" in slot 1, while the local player is "ann" in slot 0.
    sv_kingofhill = 1;
    SB_DrawDeathmatchScores();
    const int x = 80;
    // "bo" first at row 62, then "ann" at 72.
    EXPECT_TRUE(TextAt(x + 64, 62, "bo"));
    EXPECT_TRUE(TextAt(x + 64, 72, "ann"));
    // Frags are right-aligned in three characters and sit one pixel above the name's row.
    EXPECT_TRUE(TextAt(x + 8, 61, " 12"));
    EXPECT_TRUE(TextAt(x + 8, 71, "  4"));
    EXPECT_TRUE(GlyphAt(x - 12, 61, 130));  // king of the hill
    EXPECT_TRUE(GlyphAt(x - 8, 71, 12));    // the local player
    EXPECT_FALSE(GlyphAt(x - 8, 61, 12));
}

TEST_F(ScoresTest, MiniFragsHighlightTheLocalPlayer) {
    Player(0, "ann", 4);
    Player(1, "bo", 12);
    cl.viewentity = 1;
    sv_kingofhill = -1;
    sb_dm_mode.value = 1;
    SB_DrawMiniFrags();
    EXPECT_TRUE(TextAt(12, 45, " 12"));
    EXPECT_TRUE(TextAt(12, 55, "  4", 256));
    // Mode 2 waits for the bar to rest at its normal height.
    Clear();
    sb_dm_mode.value = 2;
    // Any height other than the normal one holds back mode 2, though mode 1 above drew without
    // that condition. Its rows are counted from the bottom of the frame, not from the top.
    sb_height = 20;
    SB_DrawMiniFrags();
    EXPECT_EQ(0, Changed());
    sb_height = SB_HEIGHT_NORMAL;
    SB_DrawMiniFrags();
    EXPECT_TRUE(TextAt(12, kHeight - 47, " 12"));
}

// ---- Puzzle pieces
// ------------------------------------------------------------------------------------------

TEST_F(StatusBarTest, PuzzleNamesComeFromTheListIgnoringCase) {
    // The list is a count line followed by lines of id, space and name, each ended by a carriage
    // return; a line feed after it is optional. The 60-letter name is there to be cut to the
    // buffer size less its terminator.
    const std::string list = "3\r\nkey1 Iron Key\r\nGEM The Red Gem\rscroll " + std::string(60, 's') + "\r\n";
    cl_puzzle_list = list.c_str();
    const struct {
        const char* id;
        std::string name;
    } cases[] = {
        {"key1", "Iron Key"},
        {"KEY1", "Iron Key"},
        {"gem", "The Red Gem"},  // a line ended by a carriage return alone
        {"scroll", std::string(SB_PUZZLE_NAME_SIZE - 1, 's')},
        {"key", "Unknown"},  // a prefix is not a match
        {"other", "Unknown"},
    };
    for (const auto& c : cases) {
        char name[SB_PUZZLE_NAME_SIZE];
        SB_LookupPuzzleName(c.id, name);
        EXPECT_EQ(c.name, name) << c.id;
    }
    // A line without a space or without its carriage return ends the search.
    const char* broken[] = {"2\r\nnospace\r\nkey1 Iron Key\r\n", "1\r\nkey1 Iron Key", "2\r\n"};
    // The first list has a good key1 line after the bad one and must still give "Unknown", because
    // the search stops at the bad line instead of skipping it. The second lacks the final carriage
    // return, and the third promises two lines but has none.
    for (const char* b : broken) {
        cl_puzzle_list = b;
        char name[SB_PUZZLE_NAME_SIZE];
        SB_LookupPuzzleName("key1", name);
        EXPECT_STREQ("Unknown", name) << b;
    }
    cl_puzzle_list = nullptr;
    char name[SB_PUZZLE_NAME_SIZE];
    SB_LookupPuzzleName("key1", name);
    EXPECT_STREQ("Unknown", name);
}

TEST_F(StatusBarTest, PuzzlePiecesShowWithTheirNamesInTwoColumns) {
    const std::string list = "1\r\nkey1 Iron Key\r\n";
    cl_puzzle_list = list.c_str();
    WriteData("gfx/puzzle/key1.lmp", Pic(8, 8, [](int, int) -> uint8_t { return 77; }));
    WriteData("gfx/puzzle/gem.lmp", Pic(8, 8, [](int, int) -> uint8_t { return 78; }));
    // Places 0 to 3 hold key1 and fill the left column in steps of 32 rows from 40, the last at
    // 136. Place 4 holds gem, which has a picture but no line in the list.
    for (int i = 0; i < 5; i++) snprintf(cl.puzzle_names[i], sizeof cl.puzzle_names[i], "%s", i == 4 ? "gem" : "key1");
    SB_DrawPuzzlePieces();
    EXPECT_EQ(77, At(10, 40));
    EXPECT_TRUE(TextAt(45, 40, "Iron Key"));
    EXPECT_EQ(77, At(10, 40 + 3 * 32));
    // The fifth piece starts the right column at the top again.
    EXPECT_EQ(78, At(278, 40));
    // Names in the right column are right-aligned to end at x 275: seven characters are 56 pixels,
    // so this one starts at 219.
    EXPECT_TRUE(TextAt(275 - 8 * 7, 58, "Unknown"));
    cl_puzzle_list = nullptr;
}

TEST_F(StatusBarTest, APuzzleNameThatIsNoPlainNameIsNotShown) {
    // "../key1" would load gfx/key1.lmp from outside the puzzle folder.
    WriteData("gfx/key1.lmp", Pic(8, 8, [](int, int) -> uint8_t { return 66; }));
    WriteData("gfx/puzzle/gem.lmp", Pic(8, 8, [](int, int) -> uint8_t { return 78; }));
    snprintf(cl.puzzle_names[0], sizeof cl.puzzle_names[0], "../key1");
    snprintf(cl.puzzle_names[1], sizeof cl.puzzle_names[1], "gem");
    SB_DrawPuzzlePieces();
    // The plain one takes the first place.
    EXPECT_EQ(78, At(10, 40));
    // Colour 66 exists only in the picture outside the folder, so finding it here would mean that
    // the path had been followed.
    EXPECT_NE(66, At(10, 40 + 32));
}

// ---- Whole bars
// -------------------------------------------------------------------------------------------

// Every part of the bar that a state can show, at once.
void FillEverything() {
    // Needs RegisterPlayerClass first, since the class is set by the variable's name.
    Cvar_Set("_cl_playerclass", "3");
    Var(PV_HEALTH) = 75;
    Var(PV_MAX_HEALTH) = 100;
    Var(PV_BLUE_MANA) = 40;
    Var(PV_GREEN_MANA) = 90;
    Var(PV_MAX_MANA) = 100;
    for (int i = 0; i < 4; i++) Var(PV_ARMOR_FIRST + i) = 5.0f + (float)i;
    for (int i = 0; i < 4; i++) Var(PV_RING_FIRST + i) = 30.0f * (float)(i + 1);
    // The variables are floats, so flag masks are stored as numbers. These two bits add up to
    // 0xC00000, which fits in a float's 24-bit mantissa without loss.
    Var(PV_ABILITIES) = (float)(0x400000 | 0x800000);
    Var(PV_ACTIVE_RINGS) = 8 | 2 | 1;
    Var(PV_ACTIVE_ARTIFACTS) = 4 | 1 | 2;
    snprintf(cl.levelname, sizeof cl.levelname, "The Gate Hall");
    snprintf(cl.puzzle_names[0], sizeof cl.puzzle_names[0], "key1");
    cl.time = 3.3;
    // Every third kind from 0 on has none, the others k + 5, such as 6 of kind 1. The rebuild
    // afterwards is needed because the strip draws from the order, not straight from these counts.
    for (int k = 0; k < INVENTORY_KINDS; k++) cl.item_counts[k] = (float)(k % 3 == 0 ? 0 : k + 5);
    SB_RebuildInventoryOrder();
}

TEST_F(StatusBarTest, EveryStateDrawsInsideTheFrameInBothOrientations) {
    RegisterPlayerClass();
    WriteData("gfx/puzzle/key1.lmp", Pic(32, 32, [](int x, int) -> uint8_t { return (uint8_t)(x + 1); }));
    std::vector<std::pair<int, std::string>> strings;
    for (int k = 398; k < 412; k++) strings.push_back({k, "ability " + std::to_string(k)});
    WriteStrings(strings, 420);
    PR_LoadStrings();
    FillEverything();
    const struct {
        int width, height;
        float bar;
    } cases[] = {{320, 240, SB_HEIGHT_INFO},
                 {240, 160, SB_HEIGHT_INFO},
                 {240, 160, SB_HEIGHT_HIDDEN},
                 {320, 240, -10},
                 {240, 160, SB_HEIGHT_NORMAL}};
    for (const auto& c : cases) {
        Clear();
        UseFrame(c.width, c.height);
        vid_layout_width = c.width < 320 ? c.width : 320;
        // Setting height and target alike keeps the bar from sliding, so each case is drawn at
        // exactly the height it names.
        sb_height = sb_target_height = c.bar;
        inv_strip_open = 1;
        // Four seconds ahead of the current time, so the strip does not time out while it is being
        // drawn.
        inv_strip_until = (float)cl.time + 4;
        // Both passes draw into the same frame without a clear between them, so the single scan
        // below covers the bar with and without the scores.
        for (int scores = 0; scores < 2; scores++) {
            sb_scores_shown = scores;
            SB_Draw();
        }
        EXPECT_GT(Changed(), 0);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                if (x < c.width && y < c.height) continue;
                ASSERT_EQ(kBackground, At(x, y)) << x << "," << y << " bar " << c.bar;
            }
    }
}

TEST_F(StatusBarTest, ActiveArtifactsMoveLeftOfRingsAndAskForTopClears) {
    cl.time = 0;
    Var(PV_ACTIVE_RINGS) = 2;
    Var(PV_ACTIVE_ARTIFACTS) = 1;
    SB_DrawActiveRings();
    EXPECT_EQ(34, sb_ring_icon_y);
    scr_top_clears = 5;
    SB_DrawActiveArtifacts();
    // With no ring or artifact active the value rests at 50, as checked further down; one of each
    // brings it to 150.
    EXPECT_EQ(150, sb_artifact_x);
    EXPECT_EQ(0, scr_top_clears);
    // Gone since the last frame: one more clearing, then none.
    Var(PV_ACTIVE_RINGS) = 0;
    Var(PV_ACTIVE_ARTIFACTS) = 0;
    SB_DrawActiveRings();
    scr_top_clears = 5;
    SB_DrawActiveArtifacts();
    EXPECT_EQ(50, sb_artifact_x);
    EXPECT_EQ(0, scr_top_clears);
    // The clear after the icons vanish must be asked for once only, so here the 5 has to survive
    // the draw.
    scr_top_clears = 5;
    SB_DrawActiveArtifacts();
    EXPECT_EQ(5, scr_top_clears);
}

}  // namespace
