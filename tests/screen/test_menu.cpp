// The menu framework: the big font and its kerning, text boxes, the sliding
// title, the toggle and key dispatch, the colour preview, and every menu's
// draw staying inside the frame.
#include <gtest/gtest.h>

#include "client/client.h"
#include "render/render.h"
#include "tests/screen/menu_fixture.h"

namespace {

using MenuFrameworkTest = MenuTest;

// Builds the 27 x 27 table, a row for each glyph and a column for the one that follows; 0..25 are
// the letters and 26 is '/'. Advances are signed but stored as bytes, so -19 is written as 237.
std::vector<uint8_t> KerningWith(int8_t (*value)(int a, int b)) {
    std::vector<uint8_t> table(729);
    for (int a = 0; a < 27; a++)
        for (int b = 0; b < 27; b++) table[a * 27 + b] = (uint8_t)value(a, b);
    return table;
}

// The table value depends on both letters and may be negative: 'A' before 'B' gives 0 + 1 - 20 =
// -19, which must come back signed. Each case also checks whether the glyph lit anything, because
// a space advances by 32 without drawing.
TEST_F(MenuFrameworkTest, BigGlyphAdvancesFollowTheKerningTable) {
    WriteData("gfx/menu/fontsize.lmp", KerningWith([](int a, int b) { return (int8_t)(a + b - 20); }));
    M_LoadBigFontKerning();
    struct Case {
        int c, n, advance;
    } cases[] = {
        {'A', 'B', 0 + 1 - 20},
        {'S', 'I', 18 + 8 - 20},
        {'C', 'P', 2 + 15 - 20 + 3},   // the one pair that gets more room
        {'P', 'C', 15 + 2 - 20},
        {'/', 'Z', 26 + 25 - 20},
        {'E', 0, 0},                   // the last letter of a word adds nothing
        {'E', ' ', 0},
        {' ', 'A', 32},
        {'a', 'B', 0},                 // no glyph: nothing drawn either
        {'\\', 'A', 0},
        {'[', 'A', 0 + 26 - 20},      // one past 'Z' reads as the '/' glyph
    };
    for (const Case& c : cases) {
        Clear();
        EXPECT_EQ(c.advance, M_DrawBigGlyph(40, 40, c.c, c.n)) << (char)c.c << (char)c.n;
        if (c.c == ' ' || c.c == 'a' || c.c == '\\') EXPECT_EQ(0, Changed()) << (char)c.c;
        else EXPECT_GT(Changed(), 0) << (char)c.c;
    }
}

TEST_F(MenuFrameworkTest, BigGlyphCopiesItsCellSkippingIndexZero) {
    // The pixels are copied before the draw, so the comparison does not need the cached picture to
    // stay where it is.
    const Picture* font = Draw_CachePic("gfx/menu/bigfont.lmp");
    std::vector<uint8_t> copy(Draw_PicPixels(font), Draw_PicPixels(font) + font->width * font->height);
    const int width = font->width;
    M_DrawBigGlyph(100, 50, 'K', 0);
    // The font has eight cells of 20 x 20 in a row. 'K' is glyph 10, so its cell is column 2, row
    // 1, with its corner at (40, 20).
    const int g = 'K' - 'A', cx = 20 * (g % 8), cy = 20 * (g / 8);
    int drawn = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            // Only 19 x 19 pixels of a cell are drawn, so the last row and column must stay
            // background, as index 0 does.
            const uint8_t p = (x < 19 && y < 19) ? copy[(cy + y) * width + cx + x] : 0;
            EXPECT_EQ(p, At(100 + x, 50 + y)) << x << "," << y;
            drawn += p != 0;
        }
    EXPECT_EQ(drawn, Changed());
}

TEST_F(MenuFrameworkTest, BigStringAdvancesAtSpacesAndKernedWidths) {
    WriteData("gfx/menu/fontsize.lmp", KerningWith([](int, int) { return (int8_t)17; }));
    M_LoadBigFontKerning();
    // "SINGLE PLAYER": six kerned letters, the word's last adds 0, the space 32.
    M_DrawBigString(0, 10, "SINGLE PLAYER");
    // The copy includes the guard bytes, hence the kGuard offset when it is read below.
    std::vector<uint8_t> whole(memory.begin(), memory.end());
    Clear();
    // The P starts at 5 * 17 + 32 = 117 and the L at 134. The comparison covers columns 117..133,
    // one advance wide.
    M_DrawBigGlyph(5 * 17 + 32, 10, 'P', 'L');
    M_DrawBigGlyph(5 * 17 + 32 + 17, 10, 'L', 'A');
    // The P and L of the second word land where the two single glyphs did.
    for (int y = 10; y < 29; y++)
        for (int x = 5 * 17 + 32; x < 5 * 17 + 32 + 17; x++)
            EXPECT_EQ(At(x, y), whole[kGuard + y * kWidth + x]) << x << "," << y;
}

TEST_F(MenuFrameworkTest, MissingOrOversizedKerningLeavesZeroAdvances) {
    // -1 stands for no file at all, and 800 is longer than the table's 729 bytes.
    for (int length : {-1, 800}) {
        SCOPED_TRACE(length);
        std::remove(DataPath("gfx/menu/fontsize.lmp").c_str());
        if (length > 0) WriteData("gfx/menu/fontsize.lmp", std::vector<uint8_t>((size_t)length, 9));
        // Filled with 5 beforehand, so zero advances show that a failed load clears the table and
        // does not leave the old one.
        memset(m_bigfont_kerning, 5, sizeof m_bigfont_kerning);
        M_LoadBigFontKerning();
        EXPECT_EQ(0, M_DrawBigGlyph(0, 0, 'A', 'B'));
        // The extra 3 for 'C' before 'P' is added outside the table, so it remains when the table
        // is all zero.
        EXPECT_EQ(3, M_DrawBigGlyph(0, 0, 'C', 'P'));
    }
}

TEST_F(MenuFrameworkTest, BigGlyphsAndBoxesPastTheEdgesStayInTheFrame) {
    const int places[][2] = {{-10, -10}, {310, 230}, {-30, 100}, {330, 100}, {100, 250}, {100, -25}};
    for (const auto& p : places) {
        M_DrawBigString(p[0], p[1], "WW");
        M_DrawBox(p[0], p[1], 5, 3);
    }
    EXPECT_TRUE(GuardsIntact());
    // Some of the places are partly inside the frame, so drawing nothing at all does not pass.
    EXPECT_GT(Changed(), 0);
}

TEST_F(MenuFrameworkTest, BoxSpansItsBorderAndColumns) {
    struct Case {
        int width, lines, pixels_wide, rows;
    } cases[] = {{3, 2, 48, 32}, {2, 1, 32, 24}, {0, 1, 16, 24}, {16, 1, 144, 24}};
    for (const Case& c : cases) {
        // The width is in 8-pixel columns, but the middle is drawn in pieces of two, so 3 is
        // rounded up to 4: 8 + 32 + 8 = 48 pixels. The border also adds a row above and below: 2
        // lines take 4 * 8 = 32 pixels.
        Clear();
        M_DrawBox(20, 30, c.width, c.lines);
        int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                if (At(x, y) != kBackground) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        EXPECT_EQ(20, x0);
        EXPECT_EQ(30, y0);
        EXPECT_EQ(c.pixels_wide, x1 - x0 + 1) << c.width;
        EXPECT_EQ(c.rows, y1 - y0 + 1) << c.lines;
        // The box is solid: every pixel between its outer edges is lit, so the count equals the
        // area.
        EXPECT_EQ(c.pixels_wide * c.rows, Changed());
    }
}

TEST_F(MenuFrameworkTest, SwitchingTitlesSlidesTheOldUpThenTheNewDown) {
    Host_FrameTime = 0.01;
    // The title moves a little on each draw, and the limit of 400 ends the loop if it never
    // arrives.
    for (int i = 0; i < 400 && m_title_pos < 1; i++) M_DrawTitleAndPlaque("gfx/menu/title0.lmp");
    ASSERT_FLOAT_EQ(1, m_title_pos);
    EXPECT_STREQ("gfx/menu/title0.lmp", m_title_path);
    // The first draw with another title only turns the movement round; the old picture has to
    // leave before the new one is taken.
    M_DrawTitleAndPlaque("gfx/menu/title1.lmp");
    EXPECT_EQ(0, m_title_target);
    float last = m_title_pos;
    int frames = 0;
    while (m_title_pos > 0 && frames < 100) {
        M_DrawTitleAndPlaque("gfx/menu/title1.lmp");
        if (m_title_pos > 0) {
            // At 0.01 seconds a frame the title rises by at least 0.02, so it is gone within 1 /
            // 0.02 = 50 frames. The small term allows for float rounding.
            EXPECT_LE(m_title_pos, last - 0.02f + 1e-6f);
            EXPECT_STREQ("gfx/menu/title0.lmp", m_title_path);
        }
        last = m_title_pos;
        frames++;
    }
    EXPECT_LE(frames, 50);
    // With the old title out of sight, this draw takes the new path and starts it downwards.
    M_DrawTitleAndPlaque("gfx/menu/title1.lmp");
    EXPECT_STREQ("gfx/menu/title1.lmp", m_title_path);
    EXPECT_EQ(1, m_title_target);
    EXPECT_GT(m_title_pos, 0);
    // The same title again (in any case) stays where it is.
    for (int i = 0; i < 400 && m_title_pos < 1; i++) M_DrawTitleAndPlaque("GFX/MENU/TITLE1.LMP");
    EXPECT_FLOAT_EQ(1, m_title_pos);
    EXPECT_STREQ("gfx/menu/title1.lmp", m_title_path);
}

TEST_F(MenuFrameworkTest, ToggleOpensAndClosesTheMainMenu) {
    key_dest = KEYDEST_GAME;
    // Starts with the title fully down, so the check for 0 shows that opening the menu resets it.
    m_title_pos = 1;
    M_ToggleMenu_f();
    EXPECT_EQ(KEYDEST_MENU, key_dest);
    EXPECT_EQ(MENU_MAIN, menu_state);
    EXPECT_EQ(0, m_title_pos);
    EXPECT_EQ(1, m_title_target);
    EXPECT_EQ(1, m_enter_sound);
    Press(KEY_ESCAPE);
    EXPECT_EQ(KEYDEST_GAME, key_dest);
    EXPECT_EQ(MENU_NONE, menu_state);
    // From another menu the toggle goes to the main menu, from the main menu it closes.
    M_MenuOptions_f();
    M_ToggleMenu_f();
    EXPECT_EQ(MENU_MAIN, menu_state);
    M_ToggleMenu_f();
    EXPECT_EQ(MENU_NONE, menu_state);
    EXPECT_EQ(KEYDEST_GAME, key_dest);
}

TEST_F(MenuFrameworkTest, JoyOneActsAsEnterExceptWhileBindingAKey) {
    M_MenuMain_f();
    // Two steps down from the first row reach the options, and the joystick button then opens them
    // as Enter would.
    Press({KEY_DOWNARROW, KEY_DOWNARROW, KEY_JOY1});
    EXPECT_EQ(MENU_OPTIONS, menu_state);
    Press(KEY_JOY1);   // row 0: the key bindings
    EXPECT_EQ(MENU_KEYS, menu_state);
    Press(KEY_ENTER);
    ASSERT_EQ(1, m_keys_waiting);
    // While a key is awaited the button keeps its own code and is bound itself. Turned into Enter,
    // it could never be bound from this menu.
    Press(KEY_JOY1);
    EXPECT_EQ(0, m_keys_waiting);
    EXPECT_EQ("bind \"JOY1\" \"+attack\"\n\n", Queued());
}

TEST_F(MenuFrameworkTest, ColourPreviewTranslatesOnlyTheChosenRegions) {
    std::vector<uint8_t> colours = SampleData_PlayerColours();
    R_PlayerColours = colours.data();
    R_PlayerColoursLength = (int32_t)colours.size();
    m_class = 1;
    M_BuildPlayerTranslation(0, 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(i, m_translation_table[i]);
    M_BuildPlayerTranslation(3, 10);
    for (int i = 0; i < 256; i++) {
        // The high four bits choose a ramp of 16 shades and the low four the shade. Colours 3 and
        // 10 move ramps 1 and 2: index 21 becomes 3 * 16 + 5 = 53, and 37 becomes 10 * 16 + 5 =
        // 165. Other ramps stay unchanged.
        const int ramp = i >> 4;
        const int expected = ramp == 1 ? 3 * 16 + (i & 15) : ramp == 2 ? 10 * 16 + (i & 15) : i;
        ASSERT_EQ(expected, m_translation_table[i]) << i;
    }
    // Above 10 means no change.
    M_BuildPlayerTranslation(11, 2);
    EXPECT_EQ(16 + 5, m_translation_table[16 + 5]);
    EXPECT_EQ(2 * 16 + 5, m_translation_table[2 * 16 + 5]);
    // Data too short for the rows: the preview stays plain.
    R_PlayerColoursLength = 300;
    M_BuildPlayerTranslation(3, 10);
    for (int i = 0; i < 256; i++) ASSERT_EQ(i, m_translation_table[i]);
    // The colours are a local vector, so the global pointer is cleared before they go.
    R_PlayerColours = nullptr;
}

TEST_F(MenuFrameworkTest, DrawNeedsKeysAtTheMenuAndAsksForAFullClear) {
    // The state is set directly, so the first draw shows that an open menu alone is not enough:
    // the keys must also be at the menu.
    menu_state = MENU_MAIN;
    key_dest = KEYDEST_GAME;
    DrawMenu();
    EXPECT_EQ(0, Changed());
    key_dest = KEYDEST_MENU;
    scr_full_clears = 5;
    m_enter_sound = 1;
    DrawMenu();
    EXPECT_GT(Changed(), 0);
    EXPECT_EQ(0, scr_full_clears);
    // The enter sound is asked for once, and the draw that handles it clears the request.
    EXPECT_EQ(0, m_enter_sound);
    // A nested draw leaves the backdrop out and clears the flag.
    Clear(77);
    scr_full_clears = 5;
    m_nested_draw = 1;
    DrawMenu();
    EXPECT_EQ(0, m_nested_draw);
    EXPECT_EQ(5, scr_full_clears);
    // The corner keeps its 77 because a nested draw puts no backdrop over the frame.
    EXPECT_EQ(77, At(319, 239));
}

TEST_F(MenuFrameworkTest, EveryMenuDrawsInsideShortAndNarrowFrames) {
    const int states[] = {MENU_MAIN, MENU_SINGLE_PLAYER, MENU_LOAD, MENU_SAVE, MENU_MULTIPLAYER, MENU_SETUP,
                          MENU_NET, MENU_OPTIONS, MENU_VIDEO, MENU_KEYS, MENU_HELP, MENU_QUIT,
                          MENU_SERIAL_CONFIG, MENU_MODEM_CONFIG, MENU_LAN_CONFIG, MENU_GAME_OPTIONS,
                          MENU_SEARCH, MENU_SERVER_LIST, MENU_CLASS, MENU_DIFFICULTY, MENU_MP_LOAD, MENU_MP_SAVE};
    M_MenuQuit_f();
    m_mp_cursor = 0;
    // An empty list, so the server menu has no entries to read.
    server_list_count = 0;
    for (int w : {320, 240}) {
        for (int h : {240, 160}) {
            // Each size is smaller than the 320 x 241 pixels behind it and keeps the 320-byte
            // stride. Overdraw therefore lands in the spare columns or rows checked below, before
            // it could reach a guard; even at 320 x 240 the last row is spare.
            UseFrame(w, h);
            vid_layout_width = w < 320 ? w : 320;
            for (int state : states) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " state " + std::to_string(state));
                Clear();
                key_dest = KEYDEST_MENU;
                menu_state = state;
                m_quit.was_in_menu = 0;
                DrawMenu();
                for (int y = 0; y < kHeight; y++)
                    for (int x = 0; x < kWidth; x++)
                        if (x >= w || y >= h) {
                            ASSERT_EQ(kBackground, At(x, y)) << x << "," << y;
                        }
            }
        }
    }
}

}  // namespace
