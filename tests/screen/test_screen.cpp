// The screen update: screenshots, the console over the view with typed
// commands, the view size checks, the loading bars, centre prints and the
// line breaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/console.h"
#include "core/keys.h"
#include "tests/screen/screen_fixture.h"
#include "tests/screen/screen_view_fixture.h"
#include "tools/pcx_reader.h"

namespace {

using ScreenTest = FrameTest;

// ---- Screenshots ------------------------------------------------------------------------------

TEST_F(ScreenTest, ScreenshotsCountUpAndHoldTheFrame) {
    std::vector<uint8_t> palette = SampleData_Palette();
    Host_BasePalette = palette.data();
    Cbuf_Init();
    Cmd_Init();
    SCR_InitScreen();
    // Since 7 shares no factor with 256, any 256 pixels in a row hold every colour index once, so
    // the shots carry both the low indices and the high ones that PCX must escape.
    for (int i = 0; i < kWidth * kHeight; i++) memory[kGuard + i] = (uint8_t)((i * 7) % 256);
    Mark();
    Cmd_ExecuteLine("screenshot", CMDSRC_LOCAL);
    // The frame changes between the two shots so that the second file starts with a chosen pair,
    // 200 then 191, in place of the pattern's 0 and 7.
    memory[kGuard] = 200;
    memory[kGuard + 1] = 191;
    Cmd_ExecuteLine("screenshot", CMDSRC_LOCAL);
    const std::string out = Output();
    const size_t first = out.find("Wrote shots/torvi00.pcx\n");
    EXPECT_NE(std::string::npos, first) << out;
    // The search starts at the first message, so the second must come after it and not merely be
    // somewhere in the output.
    EXPECT_NE(std::string::npos, out.find("Wrote shots/torvi01.pcx\n", first)) << out;
    for (const char* name : {"shots/torvi00.pcx", "shots/torvi01.pcx"}) {
        PcxImage image;
        std::string error;
        ASSERT_TRUE(PcxReader_ReadFile(DataPath(name), &image, &error)) << error;
        ASSERT_EQ(kWidth, image.width);
        ASSERT_EQ(kHeight, image.height);
        EXPECT_EQ(palette, image.palette);
        // Pixels 0 and 1 are left out because they differ between the two files; from pixel 2 on,
        // both shots must match the frame as it stands now.
        for (int i = 2; i < kWidth * kHeight; i++) ASSERT_EQ(memory[kGuard + i], image.pixels[i]) << name << " " << i;
    }
    // Index 200 goes as a run of one, 191 as itself.
    std::vector<uint8_t> bytes;
    FILE* f = fopen(DataPath("shots/torvi01.pcx").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // A PCX header takes 128 bytes, so 131 bytes reach just the first three bytes of encoded
    // pixels.
    uint8_t head[131];
    ASSERT_EQ(sizeof head, fread(head, 1, sizeof head, f));
    fclose(f);
    // In PCX data a byte with both top bits set is a run count, its low six bits the length. 200
    // is 0xC8 and would be read as a count, so it needs 0xC1, a run of one, before it. 191 is
    // 0xBF, the largest index that can stand alone.
    EXPECT_EQ(0xC1, head[128]);
    EXPECT_EQ(200, head[129]);
    EXPECT_EQ(191, head[130]);
}

TEST_F(ScreenTest, ScreenshotFailsWhenAllHundredNamesAreTaken) {
    Cbuf_Init();
    Cmd_Init();
    SCR_InitScreen();
    for (int n = 0; n < 100; n++) {
        char name[32];
        snprintf(name, sizeof name, "shots/torvi%02d.pcx", n);
        // Each name is taken by a file of one byte, so the size check at the end shows that the
        // last one was not written over.
        WriteData(name, {1});
    }
    Mark();
    Cmd_ExecuteLine("screenshot", CMDSRC_LOCAL);
    EXPECT_EQ("SCR_ScreenShot_f: Couldn't create a PCX file\n", Output());
    EXPECT_EQ(1u, std::filesystem::file_size(DataPath("shots/torvi99.pcx")));
}

// ---- Loading bars, centre print, line breaking -------------------------------------------------

TEST_F(ScreenTest, LoadingBarsStayInTheirBox) {
    LoadScreenData();
    const int x = (kWidth - Draw_CachePic("gfx/menu/loading.lmp")->width) / 2 + 42;
    // A full bar is 106 columns and the share is cut to a whole number: 25 of 100 gives 26.5, so
    // 26. In stage 2 the first bar is full and the count drives the second. 300 of 100 stops at
    // 106, a total of zero leaves the second bar empty, and a negative count draws nothing.
    struct Case {
        int stage, done, total;
        int first, second;
    } cases[] = {{1, 50, 100, 53, 0}, {2, 25, 100, 106, 26}, {1, 300, 100, 106, 0}, {2, 5, 0, 106, 0}, {1, -40, 10, 0, 0}};
    for (const Case& c : cases) {
        Clear();
        loading_stage = c.stage, loading_steps_done = c.done, loading_steps_total = c.total;
        SCR_DrawLoadingPic();
        // Measures a bar as the unbroken stretch of one colour from its left edge. The limit of
        // 200 lies well past 106, so a bar that ran over its box would be measured as too long and
        // not cut to fit.
        auto length = [&](int row, int colour) {
            int n = 0;
            while (n < 200 && At(x + n, row) == colour) n++;
            return n;
        };
        EXPECT_EQ(c.first, length(87, 136)) << c.done;
        EXPECT_EQ(c.first, length(89, 138)) << c.done;
        EXPECT_EQ(c.second, length(102, 168)) << c.done;
    }
}

TEST_F(ScreenTest, BreakLinesHonoursWidthSpacesAndMarks) {
    // Each pair is a line's first index and the index just past its last character. The space or
    // mark that ends a line belongs to neither side: "one" is 0 to 3 and "two" starts at 4. A word
    // longer than the width is cut at the width, two marks together give an empty line, and empty
    // text still counts as one line.
    struct Case {
        const char* text;
        int width;
        std::vector<std::pair<int, int>> lines;
    } cases[] = {
        {"hello", 23, {{0, 5}}},
        {"one two three", 7, {{0, 3}, {4, 7}, {8, 13}}},
        {"abcdefghij", 4, {{0, 4}, {4, 8}, {8, 10}}},
        {"a@@b", 23, {{0, 1}, {2, 2}, {3, 4}}},
        {"", 23, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCR_BreakLines(c.text, c.width);
        ASSERT_EQ((int)c.lines.size(), scr_line_count) << c.text;
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_EQ(c.lines[i].first, scr_line_starts[i]) << c.text << " line " << i;
            EXPECT_EQ(c.lines[i].second, scr_line_ends[i]) << c.text << " line " << i;
        }
    }
    // A hundred marks would make 101 lines, so the count has to stop at the limit.
    std::string many(100, '@');
    SCR_BreakLines(many.c_str(), 23);
    EXPECT_EQ(SCR_MAX_LINES, scr_line_count);
}

TEST_F(ScreenTest, CentrePrintLastsItsTimeWhileKeysGoToTheGame) {
    Cvar_RegisterVariable(&scr_centertime);
    SCR_StartCenterText("Go north@and wait");
    EXPECT_EQ(2, scr_center_lines);
    // Each check takes one second off the print's time. The first is spent while the console has
    // the keys, which leaves two checks that show the text before the fourth ends it.
    Host_FrameTime = 1;
    key_dest = KEYDEST_CONSOLE;
    EXPECT_FALSE(SCR_CheckCenterText());  // counts down, but not shown
    key_dest = KEYDEST_GAME;
    EXPECT_TRUE(SCR_CheckCenterText());
    EXPECT_TRUE(SCR_CheckCenterText());
    EXPECT_FALSE(SCR_CheckCenterText());  // four seconds gone
    std::string longer(2000, 'x');
    SCR_StartCenterText(longer.c_str());
    EXPECT_EQ(1023u, strlen(scr_center_text));
}

// ---- The whole update over a rendered view ---------------------------------------------------------

TEST_F(ScreenViewTest, ViewSizeIsClampedAndGivesTheStatusBarItsRows) {
    // Setting the variable alone clamps nothing; the update does, and writes the result back to
    // the variable, text included.
    Cvar_Set("viewsize", "130");
    SCR_UpdateDisplay();
    EXPECT_STREQ("120", viewsize.text);
    EXPECT_EQ(0, scr_sb_lines);
    // Two steps of 10 lead from 120 to 100, the size at which the status bar gets its 46 rows.
    Local("sizedown");
    Local("sizedown");
    SCR_UpdateDisplay();
    EXPECT_EQ(100, viewsize.value);
    EXPECT_EQ(46, scr_sb_lines);
    Local("sizeup");
    Local("sizeup");
    Local("sizeup");
    EXPECT_EQ(130, viewsize.value);  // stored as asked, clamped by the next frame
    SCR_UpdateDisplay();
    EXPECT_EQ(120, viewsize.value);
    Cvar_Set("fov", "5");
    SCR_UpdateDisplay();
    EXPECT_STREQ("10", scr_fov.text);
}

TEST_F(ScreenViewTest, ConsoleSlidesOverTheViewAndTakesTypedCommands) {
    // At size 120 the status bar has no rows, so the frame kept for comparison is the rendered
    // view down to its last row.
    Cvar_Set("viewsize", "120");
    SCR_UpdateDisplay();
    SCR_UpdateDisplay();
    EXPECT_EQ(0, Con_ForcedUp);
    EXPECT_EQ(0.0f, scr_con_lines);
    const std::vector<uint8_t> view = Frame();
    // The room was drawn: the view is not one flat colour.
    EXPECT_GT(std::set<uint8_t>(view.begin() + 320 * kH / 2, view.begin() + 320 * kH).size(), 3u);

    // The console comes down from a key bound to it.
    Local("bind k toggleconsole");
    Key_Event('k', true);
    Key_Event('k', false);
    // The key only queues its bound command; the console opens when the buffer is run.
    Cbuf_Execute();
    EXPECT_EQ(KEYDEST_CONSOLE, key_dest);
    for (int i = 0; i < 4; i++) SCR_UpdateDisplay();  // 300 rows a second: 30 a frame
    EXPECT_EQ(kH / 2, (int)scr_con_lines);

    // The console's upper half is the backdrop (column 0 holds no text), the
    // lower half still the view.
    const uint8_t* back = Draw_PicPixels(Draw_CachePic("gfx/menu/conback.lmp"));
    // The backdrop comes down with the console, its last row at the console's bottom edge. With
    // the console half down, screen row 0 shows picture row 100 of 200.
    for (int y = 0; y < kH / 2; y++) ASSERT_EQ(back[((kH / 2 + y) * 200 / kH) * 320], Px(0, y)) << y;
    for (int y = kH / 2; y < kH; y++)
        for (int x = 0; x < kW; x++) ASSERT_EQ(view[(size_t)y * 320 + x], Px(x, y)) << x << "," << y;
    // The edit line's prompt sits 16 rows above the console's bottom.
    bool prompt = false;
    for (int y = kH / 2 - 16; y < kH / 2 - 8; y++)
        for (int x = 8; x < 16; x++) prompt |= Px(x, y) != back[((kH / 2 + y) * 200 / kH) * 320 + x];
    EXPECT_TRUE(prompt);

    Mark();
    for (const char* c = "echo typed"; *c; c++) {
        Key_Event(*c, true);
        Key_Event(*c, false);
    }
    // Key 13 is Enter, which ends the typed line; the command itself runs from the buffer.
    Key_Event(13, true);
    Cbuf_Execute();
    EXPECT_NE(std::string::npos, Output().find("typed\n"));

    Local("toggleconsole");
    for (int i = 0; i < 4; i++) SCR_UpdateDisplay();
    EXPECT_EQ(0.0f, scr_con_lines);
}

TEST_F(ScreenViewTest, WithoutALevelTheConsoleFillsTheScreen) {
    // A sign-on stopped at 2 counts as having no level to show, so one update puts the console at
    // full height without the slide.
    cls.signon = 2;
    SCR_UpdateDisplay();
    EXPECT_EQ(1, Con_ForcedUp);
    EXPECT_EQ((float)kH, scr_con_lines);
    const uint8_t* back = Draw_PicPixels(Draw_CachePic("gfx/menu/conback.lmp"));
    // At full height the backdrop is no longer shifted: screen row y takes picture row y * 200 /
    // kH.
    for (int y = 0; y < kH; y++) ASSERT_EQ(back[(y * 200 / kH) * 320], Px(0, y)) << y;
}

TEST_F(ScreenViewTest, LoadingPlaqueFreezesTheScreenUntilHiddenOrSixtySeconds) {
    SCR_UpdateDisplay();
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(1, scr_loading_freeze);
    // One flat colour marks the frame, so anything the update draws would show; after the plaque
    // is hidden, the same count must find other colours.
    std::fill(world_frame.begin(), world_frame.end(), 7);
    SCR_UpdateDisplay();
    EXPECT_EQ(7, Px(5, 150));  // frozen: nothing drawn
    SCR_HideLoadingPlaque();
    SCR_UpdateDisplay();
    EXPECT_NE(world_frame.size(), (size_t)std::count(world_frame.begin(), world_frame.end(), 7));

    SCR_ShowLoadingPlaque();
    loading_stage = 1;
    // 61 seconds is just past the limit. The update then lifts the freeze by itself, clears the
    // loading stage and reports the failed load.
    Host_RealTime += 61;
    Mark();
    SCR_UpdateDisplay();
    EXPECT_EQ(0, scr_loading_freeze);
    EXPECT_EQ(0, loading_stage);
    EXPECT_NE(std::string::npos, Output().find("load failed.\n"));
}

}  // namespace
