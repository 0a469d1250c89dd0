// The plaques (the server's, the prompt's, the intro captions, the
// objectives), the objectives text and the intermission screens with their
// typed-out text and the endings that follow each other.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_parse.h"
#include "core/console.h"
#include "game/progs.h"
#include "tests/screen/sbar_fixture.h"

namespace {

using PlaqueTest = SbarTest;

// Passed as TextAt's last argument where highlighted glyphs are expected; calls that leave it out
// look for plain ones.
constexpr int HIGHLIGHT = 256;

// ---- Plaques
// --------------------------------------------------------------------------------

TEST_F(PlaqueTest, MessagePlaqueCentresEachLineInsideItsBox) {
    // The @ breaks the line, and each line is centred by its own width in 224 pixels: "one" is 24
    // wide and starts at 100, "three" is 40 wide and starts at 92.
    SCR_DrawMessagePlaque("one@three", 0);
    EXPECT_EQ(1, scr_plaque_drawn);
    ASSERT_EQ(2, scr_line_count);
    // Rows from (256 - 16) / 2, drawn 20 rows higher.
    EXPECT_TRUE(TextAt((224 - 24) / 2, 120 - 20, "one", HIGHLIGHT));
    EXPECT_TRUE(TextAt((224 - 40) / 2, 128 - 20, "three", HIGHLIGHT));
}

TEST_F(PlaqueTest, MessagePlaqueYieldsToAFullConsoleUnlessForced) {
    scr_con_lines = (float)kHeight;
    SCR_DrawMessagePlaque("hidden", 0);
    EXPECT_EQ(0, Changed());
    EXPECT_EQ(0, scr_plaque_drawn);
    // Forcing gets past the console but not past a missing text: empty and null both draw nothing,
    // so the change seen afterwards comes from "asked" alone.
    SCR_DrawMessagePlaque("", 1);
    SCR_DrawMessagePlaque(nullptr, 1);
    EXPECT_EQ(0, Changed());
    SCR_DrawMessagePlaque("asked", 1);
    EXPECT_EQ(1, scr_plaque_drawn);
    EXPECT_TRUE(TextAt((224 - 40) / 2, 124 - 20, "asked", HIGHLIGHT));
}

TEST_F(PlaqueTest, ObjectivesPlaqueCutsTwentySevenLinesToTwentySix) {
    std::string text;
    // Twenty-six ended lines plus the unended "zz" make 27, one more than the plaque keeps.
    for (int i = 0; i < 26; i++) text += "a@";
    text += "zz";
    Mark();
    Info_Plaque_Draw(text.c_str());
    EXPECT_NE(std::string::npos, Output().find("Info_Plaque_Draw: line overflow error\n"));
    EXPECT_EQ(26, scr_line_count);
    // 26 lines from (200 - 208) / 2: the last kept line shows, the cut one not.
    const int top = (200 - 8 * 26) / 2 - 20;
    // The block is placed by the 26 kept lines: top is -4 - 20 = -24, so the last kept line is on
    // row 176 and "zz" would have been on row 184.
    EXPECT_TRUE(TextAt((200 - 8) / 2, top + 25 * 8, "a", HIGHLIGHT));
    EXPECT_FALSE(TextAt((200 - 16) / 2, top + 26 * 8, "zz", HIGHLIGHT));

    Clear();
    scr_con_lines = (float)kHeight;
    Info_Plaque_Draw("Objectives:");
    EXPECT_EQ(0, Changed());
}

TEST_F(PlaqueTest, IntroPlaqueSitsAtTheBottomOfTheFrame) {
    SCR_DrawIntroPlaque("a caption@below");
    EXPECT_EQ(1, scr_plaque_drawn);
    const int y = (kHeight / 8 - 2 - 2) * 8;
    EXPECT_TRUE(TextAt((320 - 72) / 2, y, "a caption", HIGHLIGHT));
    EXPECT_TRUE(TextAt((320 - 40) / 2, y + 8, "below", HIGHLIGHT));
    // The first caption left the flag at 1, so it is put back by hand; otherwise the check could
    // not tell that an empty caption leaves it alone.
    scr_plaque_drawn = 0;
    SCR_DrawIntroPlaque("");
    EXPECT_EQ(0, scr_plaque_drawn);
}

TEST_F(PlaqueTest, ClearPlaqueForgetsTheServersText) {
    cl_plaque_text = "The gate is locked.";
    SCR_ClearPlaque();
    EXPECT_EQ(nullptr, cl_plaque_text);
}

// ---- Objectives text
// ----------------------------------------------------------------------------

TEST_F(PlaqueTest, ObjectivesListTheSetBitsOfBothMasks) {
    cl.objectives[0] = 0b101;
    cl.objectives[1] = 1u << 31;
    SCR_BuildObjectives();  // no table loaded yet
    EXPECT_STREQ("Objectives:", scr_objectives);

    std::vector<std::string> lines;
    for (int i = 0; i < 64; i++) lines.push_back("goal " + std::to_string(i));
    const std::string bytes = TextTable_Build(lines, TEXT_LINE_CRLF);
    WriteData(INFOLIST_TXT_NAME, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    PR_LoadInfoStrings();
    SCR_BuildObjectives();
    EXPECT_STREQ("Objectives:@@goal 0@@goal 2@@goal 63", scr_objectives);

    cl.objectives[0] = cl.objectives[1] = 0;
    SCR_BuildObjectives();
    EXPECT_STREQ("Objectives:", scr_objectives);
}

TEST_F(PlaqueTest, ObjectivesBeyondTheBufferAreCut) {
    std::vector<std::string> lines;
    // With all 64 bits set the whole text would be 11 + 64 * (2 + 60) = 3979 characters. The cut
    // must fill the buffer up to its terminator, hence the length of exactly sizeof - 1.
    for (int i = 0; i < 64; i++) lines.push_back(std::string(60, (char)('a' + i % 26)));
    const std::string bytes = TextTable_Build(lines, TEXT_LINE_CRLF);
    WriteData(INFOLIST_TXT_NAME, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    PR_LoadInfoStrings();
    cl.objectives[0] = cl.objectives[1] = 0xFFFFFFFFu;
    SCR_BuildObjectives();
    EXPECT_EQ(sizeof scr_objectives - 1, strlen(scr_objectives));
    EXPECT_EQ(0, strncmp(scr_objectives, "Objectives:@@aaaa", 17));
}

// ---- Intermission
// ---------------------------------------------------------------------------------

struct IntermissionTest : PlaqueTest {
    void SetUp() override {
        PlaqueTest::SetUp();
        WriteStrings({{392, "ABCDEFGHIJ"}, {395, "first@second"}, {561, "THE END"}}, 600);
        PR_LoadStrings();
        cl.completed_time = 100;
    }
    // t is the number of seconds since completed_time, which SetUp puts at 100. The screen number
    // is set anew on each call, so an ending that moved on in an earlier call does not carry over,
    // but a changed completed_time does.
    void Show(int n, double t) {
        Clear();
        cl.intermission = n;
        cl.time = 100 + t;
        SB_IntermissionOverlay();
    }
    // The frame with only the screen's picture drawn.
    std::vector<uint8_t> PictureOnly(const char* path) {
        // Returns a copy of the frame, so the caller can go on drawing and compare against it
        // later.
        Clear();
        Draw_PicAt((vid.width - 320) / 2, (vid.height - 200) / 2, Draw_CachePic(path));
        return memory;
    }
};

TEST_F(IntermissionTest, TheFirstEndingWaitsThenTypesTwentyCharactersASecond) {
    const std::vector<uint8_t> picture = PictureOnly("gfx/end-1.lmp");
    Show(6, 2.4);
    EXPECT_TRUE(memory == picture) << "nothing typed in the first 2.5 s";
    EXPECT_EQ(6, cl.intermission);

    Show(6, 2.75);  // 55 - 50 characters
    // The typed part is centred, not the full line: five characters start at 140, while the
    // finished ten start at 120. Text therefore shifts left as it grows.
    EXPECT_TRUE(TextAt((320 - 40) / 2, (200 - 8) / 2, "ABCDE"));
    EXPECT_FALSE(TextAt((320 - 48) / 2, (200 - 8) / 2, "ABCDEF"));
    Show(6, 5);
    EXPECT_TRUE(TextAt((320 - 80) / 2, (200 - 8) / 2, "ABCDEFGHIJ"));
}

TEST_F(IntermissionTest, EndingsMoveOnFifteenSecondsAfterTheLastCharacter) {
    // The text ends at 2.5 + 0.5 s; 300 characters later is 18 s.
    Show(6, 17.9);
    EXPECT_EQ(6, cl.intermission);
    cl.time = 118.6;
    cl.intermission = 6;
    SB_IntermissionOverlay();
    EXPECT_EQ(7, cl.intermission);
    // Moving on restarts the clock for the next ending at the current time cut to whole seconds,
    // 118.6 to 118.
    EXPECT_EQ(118, cl.completed_time);
    // The last ending stays.
    cl.completed_time = 100;
    Show(8, 100);
    EXPECT_EQ(8, cl.intermission);
}

TEST_F(IntermissionTest, LevelScreensTypeHighlightedOnTheCentredLayout) {
    const int down = (kHeight - 200) / 2;
    // There is no opening wait here: 0.4 s at 20 characters a second is 8. The line break uses up
    // none of them, so 5 go to the first line and 3 to the second.
    Show(1, 0.4);  // 8 characters: "first" and "sec"
    const int y = (200 - 16) / 2 + down;
    EXPECT_TRUE(TextAt((320 - 40) / 2, y, "first", HIGHLIGHT));
    EXPECT_TRUE(TextAt((320 - 24) / 2, y + 8, "sec", HIGHLIGHT));
    EXPECT_EQ(1, cl.intermission);
}

TEST_F(IntermissionTest, TheFinaleGrowsItsOwnBudget) {
    scr_finale_budget = 0;
    // The time stays at 0, so only the number of frames can raise the budget: 12 frames at a
    // quarter character each give 3.
    for (int i = 0; i < 12; i++) Show(12, 0);
    EXPECT_FLOAT_EQ(3.0f, scr_finale_budget);
    Show(12, 0);  // budget 3: "THE"
    EXPECT_TRUE(TextAt((320 - 24) / 2, (200 - 8) / 2 + (kHeight - 200) / 2, "THE", HIGHLIGHT));
    // Growth stops once the budget has passed 500: one frame takes 499.9 to about 500.15, and the
    // later frames leave it there.
    scr_finale_budget = 499.9f;
    Show(12, 0);
    Show(12, 0);
    EXPECT_LT(scr_finale_budget, 500.3f);
    const float held = scr_finale_budget;
    Show(12, 0);
    EXPECT_EQ(held, scr_finale_budget);
}

TEST_F(IntermissionTest, DeathmatchShowsTheScoreboardInstead) {
    PlayerScore scores[2] = {};
    snprintf(scores[0].name, sizeof scores[0].name, "ann");
    cl.scores = scores;
    cl.maxclients = 2;
    cl.gametype = 1;
    scr_full_clears = 5;
    Show(1, 50);
    EXPECT_EQ(0, scr_full_clears);
    EXPECT_TRUE(TextAt(80 + 64, 62, "ann"));
    // The array is local to this test, so the global pointer must not outlive it.
    cl.scores = nullptr;
}

TEST_F(IntermissionTest, MissingTextsAndPortraitFramesDrawOnlyInsideTheFrame) {
    UseFrame(240, 160);
    vid_layout_width = 240;
    for (int n = 1; n <= 12; n++) {
        // Each screen is drawn 40 s in, when typing is well under way. A 320 by 200 picture
        // centred in this frame starts at -40, -20, so it has to be clipped on every side.
        Show(n, 40);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                if (x < 240 && y < 160) continue;
                ASSERT_EQ(kBackground, At(x, y)) << n << ": " << x << "," << y;
            }
    }
}

}  // namespace
