// The video modes menu as drawn: its title and hints centred on the frame,
// a row per mode with the mode in force in plain letters and the others
// highlighted, an empty row for a mode that does not fit, and the blinking
// cursor beside the chosen row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "tests/screen/vid_fixture.h"
#include "tests/screen/glyph_match.h"
#include "tools/lmp_writer.h"

namespace {

// Enough heap for the portrait mode's buffers and not for a landscape one.
int32_t HeapForPortraitOnly() {
    const int64_t portrait = 240 * 160 * 2 + (int64_t)D_CacheSizeForResolution(240, 160);
    return (int32_t)(MIN_GAME_MEMORY - 0xF0000 + portrait);
}

struct VidMenuTest : VidTest {
    void ClearConsole() { memset(vid.console_frame, 0, (size_t)vid.console_row_bytes * (size_t)vid.console_height); }
    uint8_t At(int x, int y) const { return vid.console_frame[y * vid.console_row_bytes + x]; }
    // True when every lit pixel of glyph `code` shows at (x, y).
    bool GlyphAt(int x, int y, int code) const {
        return GlyphMatches(draw_res.text_font, code, x, y, vid.console_width, vid.console_height, [this](int px, int py) { return At(px, py); });
    }
    // The text's first `count` letters from (x, y), highlighted by `add`.
    bool TextAt(int x, int y, const std::string& text, int add = 0, size_t count = 64) const {
        for (size_t i = 0; i < text.size() && i < count; i++)
            if (text[i] != ' ' && !GlyphAt(x + 8 * (int)i, y, (uint8_t)text[i] + add)) return false;
        return true;
    }
    bool RowEmpty(int y) const {
        for (int r = 0; r < 8; r++)
            for (int x = 16; x < vid.console_width; x++)
                if (At(x, y + r)) return false;
        return true;
    }
};

TEST_F(VidMenuTest, TheModesMenuShowsEachModeAndMarksTheOneInForce) {
    StartVideo();
    WriteData("gfx/vidmodes.lmp", LmpWriter_Picture(16, 8, std::vector<uint8_t>(128, 0)));
    ASSERT_EQ(VID_ModesMenuDraw, vid_menu_draw_hook);
    const int w = vid.width;
    video_menu_cursor = 1;
    Host_RealTime = 0;
    ClearConsole();
    VID_ModesMenuDraw();
    EXPECT_TRUE(TextAt((w - 120) / 2, 36, "Vuruva PC Modes"));
    EXPECT_TRUE(TextAt((w - 184) / 2, 132, "Press Enter to set mode"));
    EXPECT_TRUE(TextAt((w - 88) / 2, 148, "Esc to exit"));
    ASSERT_EQ(0, current_mode);
    // Rows 16 apart from 52; what fits of each name on the frame.
    EXPECT_TRUE(TextAt(16, 52, VID_GetModeName(0), 0, 20));
    EXPECT_FALSE(TextAt(16, 52, VID_GetModeName(0), 256, 20));
    EXPECT_TRUE(TextAt(16, 68, VID_GetModeName(1), 256, 20));
    EXPECT_TRUE(TextAt(16, 84, VID_GetModeName(2), 256, 20));
    // The cursor beside the chosen row, blinking four times a second.
    EXPECT_TRUE(GlyphAt(6, 68, 12));
    EXPECT_FALSE(GlyphAt(6, 52, 12) || GlyphAt(6, 84, 12));
    // The blink's other half, glyph 13, is clear in the font: the pointer goes.
    Host_RealTime = 0.25;
    ClearConsole();
    VID_ModesMenuDraw();
    EXPECT_FALSE(GlyphAt(6, 68, 12));
    Host_RealTime = 0.5;
    ClearConsole();
    VID_ModesMenuDraw();
    EXPECT_TRUE(GlyphAt(6, 68, 12));
}

TEST_F(VidMenuTest, AModeThatDoesNotFitLeavesItsRowEmpty) {
    StartVideo();
    WriteData("gfx/vidmodes.lmp", LmpWriter_Picture(16, 8, std::vector<uint8_t>(128, 0)));
    // Not enough for any mode's buffers.
    Host_Params.memory_size = HeapForPortraitOnly() - 1;
    ASSERT_EQ(nullptr, VID_GetModeNameIfFits(0));
    ClearConsole();
    VID_ModesMenuDraw();
    EXPECT_TRUE(RowEmpty(52));
    EXPECT_TRUE(RowEmpty(68));
    EXPECT_TRUE(RowEmpty(84));
    EXPECT_TRUE(TextAt((vid.width - 184) / 2, 132, "Press Enter to set mode"));
}

}  // namespace

// ---- The top bar's clock ------------------------------------------------------------------------------

TEST_F(VidMenuTest, TheClockPutsTheDateOverTheTimeInsideItsRectangle) {
    StartVideo();
    DevWin_InvalidateRect(Sys_MainWindow, nullptr, false);
    DevWin_UpdateWindow(Sys_MainWindow);
    const DevRect& r = vid_clock_rect;
    // Black letters on white: count them in the upper and lower halves,
    // and find the leftmost column that has any.
    int upper = 0, lower = 0, left = r.right;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++) {
            if (DisplayAt(x, y) != 0x0000) continue;
            (y < r.top + 8 ? upper : lower)++;
            if (x < left) left = x;
        }
    EXPECT_GT(upper, 10) << "the date's line";
    EXPECT_GT(lower, 10) << "the time's line";
    EXPECT_LT(left, r.left + 3) << "both lines start at the rectangle's left";
}
