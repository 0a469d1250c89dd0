// The 2D drawers into a guarded frame, the picture cache and its checks, the
// console background, the fade and the loading disc.
#include <gtest/gtest.h>

#include "tests/screen/screen_fixture.h"
#include "tools/wad_writer.h"

namespace {

// Pixel (x, y) of the 16 x 8 test picture; the corner is transparent.
uint8_t Numbered(int x, int y) { return (x == 0 && y == 0) ? 255 : (uint8_t)(1 + y * 16 + x); }

using DrawTest = FrameTest;

// ---- Picture drawers ------------------------------------------------------------------------

struct ClipCase {
    const char* name;
    int x, y;
    int dest_x, cols;     // first frame column drawn and how many
    int src_row, rows;    // first picture row drawn and how many
    int dest_y;
};

// The left edge follows a rule of its own. At x = -10 the picture is moved to column 0 and keeps
// all 16 columns, while at y = -3 its top three rows are skipped and rows 3..7 land on rows 0..4.
TEST_F(DrawTest, ClippedDrawersFollowTheirClipRule) {
    const std::vector<uint8_t> bytes = Pic(16, 8, Numbered);
    const ClipCase cases[] = {
        {"inside", 10, 20, 10, 16, 0, 8, 20},
        {"left: first columns from column 0", -10, 20, 0, 16, 0, 8, 20},
        {"right edge cut", 310, 5, 310, 10, 0, 8, 5},
        {"above the top", 40, -3, 40, 16, 3, 5, 0},
        {"past the bottom", 40, 236, 40, 16, 0, 5, 236},
        {"right and bottom", 315, 239, 315, 5, 0, 2, 239},
        {"wholly below", 40, 241, 0, 0, 0, 0, 0},
        {"wholly above", 40, -9, 0, 0, 0, 0, 0},
        {"wholly right", 320, 10, 0, 0, 0, 0, 0},
    };
    for (bool transparent : {true, false}) {
        for (const ClipCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (transparent ? " transparent" : " opaque"));
            Clear();
            if (transparent) Draw_PicTransparentClipped(c.x, c.y, AsPic(bytes));
            else Draw_PicClipped(c.x, c.y, AsPic(bytes));
            int expected = 0;
            for (int r = 0; r < c.rows; r++)
                for (int col = 0; col < c.cols; col++) {
                    // The source column counts from 0 in every case because the left side is never
                    // cut. The corner's 255 is a normal pixel to the opaque drawer, which makes
                    // one pixel more than the transparent one wherever row 0 is drawn.
                    const uint8_t p = Numbered(col, c.src_row + r);
                    if (p == 255 && transparent) continue;
                    EXPECT_EQ(p, At(c.dest_x + col, c.dest_y + r)) << col << "," << r;
                    expected++;
                }
            // The expected pixels were checked one by one, so an equal count shows that nothing
            // else was drawn.
            EXPECT_EQ(expected, Changed());
        }
    }
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawTest, UnclippedDrawersStayInsideTheFrame) {
    const std::vector<uint8_t> bytes = Pic(16, 8, Numbered);
    struct Case {
        int x, y;
    } cases[] = {{-5, 236}, {310, -4}, {-20, -20}, {400, 300}, {318, 239}};
    // Maps each index to itself, so the translating drawer writes the picture's own pixels here.
    uint8_t identity[256];
    for (int i = 0; i < 256; i++) identity[i] = (uint8_t)i;
    for (const Case& c : cases) {
        Clear();
        Draw_PicTransparent(c.x, c.y, AsPic(bytes));
        Draw_PicAt(c.x, c.y, AsPic(bytes));
        Draw_FillRect(c.x, c.y, 16, 8, 77);
        // Negative coordinates are a fatal error in this drawer, so they are raised to 0 first;
        // the right and bottom may still run over.
        Draw_TransPicTranslate(c.x < 0 ? 0 : c.x, c.y < 0 ? 0 : c.y, AsPic(bytes), identity);
        EXPECT_TRUE(GuardsIntact()) << c.x << "," << c.y;
    }
    // Inside the frame the cut drawer still shows the right pixels: (-5, 236)
    // puts picture column 5 at frame column 0.
    Clear();
    Draw_PicTransparent(-5, 236, AsPic(bytes));
    EXPECT_EQ(Numbered(5, 0), At(0, 236));
    EXPECT_EQ(Numbered(15, 4), At(10, 240));
    // Columns 5..15 and rows 0..4 remain. The transparent corner is among the cut columns, so no
    // pixel is missing from the count.
    EXPECT_EQ(11 * 5, Changed());
}

// The table turns an index i into 255 - i, so a translated pixel cannot be taken for a plain copy:
// picture pixel (15, 2) is 48 and shows as 207.
TEST_F(DrawTest, TranslatingDrawerMapsIndicesAndCutsRightAndBottom) {
    const std::vector<uint8_t> bytes = Pic(16, 8, Numbered);
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = (uint8_t)(255 - i);
    Draw_TransPicTranslate(100, 238, AsPic(bytes), table);  // 5 rows past the bottom
    EXPECT_EQ(kBackground, At(100, 238));                   // the transparent corner
    EXPECT_EQ(255 - Numbered(1, 0), At(101, 238));
    EXPECT_EQ(255 - Numbered(15, 2), At(115, 240));
    // Rows 238..240 take three picture rows of 16, less the transparent corner.
    EXPECT_EQ(16 * 3 - 1, Changed());
    // Unlike the right and bottom, the left is not cut: a negative x ends in a fatal error.
    EXPECT_EQ("Draw_TransPicTranslate: bad coordinates", FatalOf([&] { Draw_TransPicTranslate(-1, 0, AsPic(bytes), table); }));
}

TEST_F(DrawTest, FillRectCutsToTheFrame) {
    Draw_FillRect(-4, 230, 10, 20, 9);
    // Columns -4..5 leave 0..5 and rows 230..249 leave 230..240, so 6 x 11 pixels remain.
    EXPECT_EQ(6 * 11, Changed());
    EXPECT_EQ(9, At(5, 240));
    Draw_FillRect(0, 0, -5, 10, 9);  // a negative size draws nothing
    EXPECT_EQ(6 * 11, Changed());
}

// ---- Glyphs ---------------------------------------------------------------------------------

TEST_F(DrawTest, GlyphsCutAtTheTopAndAtEveryEdge) {
    LoadScreenData();
    // At y = -8 all eight rows lie above the frame.
    Draw_Glyph(8, -8, 'A');
    EXPECT_EQ(0, Changed());
    Draw_Glyph(8, -3, 'A');
    // Rows 3..7 of the glyph land on rows 0..4.
    const uint8_t* font = draw_res.text_font;
    // The font has 32 glyphs of 8 x 8 in a row. 'A' is 65, so its cell is column 1, row 2, with
    // its corner at (8, 16).
    const int gx = 8 * ('A' % 32), gy = 8 * ('A' / 32);
    int expected = 0;
    for (int r = 3; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const uint8_t p = font[(gy + r) * 256 + gx + c];
            if (!p) continue;
            expected++;
            EXPECT_EQ(p, At(8 + c, r - 3));
        }
    EXPECT_EQ(expected, Changed());
    // Only four rows fit below y = 237. The three places cut the glyph on the left, cut it on the
    // right and put it wholly outside.
    for (int x : {-4, 316, 400}) Draw_Glyph(x, 237, 'W');
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawTest, HighBytesOfAStringDrawTheHighlightedUpperHalf) {
    LoadScreenData();
    // The byte is 193 when read as unsigned, and 193 + 256 gives glyph 449. Taken as a signed char
    // it would be negative, so the sign must not reach the glyph number.
    Draw_GlyphString(0, 0, "\xC1");
    std::vector<uint8_t> from_string(memory.begin() + kGuard, memory.begin() + kGuard + kWidth * 8);
    Clear();
    Draw_Glyph(0, 0, 449);
    EXPECT_EQ(from_string, std::vector<uint8_t>(memory.begin() + kGuard, memory.begin() + kGuard + kWidth * 8));
    // Two empty frames would also compare equal, so the glyph must have lit something.
    EXPECT_GT(Changed(), 0);
}

TEST_F(DrawTest, TinyGlyphsFoldCaseAndDrawFiveRows) {
    LoadScreenData();
    // Draws one tiny glyph on a clean frame and returns the whole frame without its guards, so two
    // codes compare equal only if every pixel agrees.
    auto drawn = [&](int c, int y) {
        Clear();
        Draw_TinyGlyph(0, y, c);
        return std::vector<uint8_t>(memory.begin() + kGuard, memory.end() - kGuard);
    };
    EXPECT_EQ(drawn('a', 10), drawn('A', 10));
    // Codes with no glyph of their own draw the same as code 0.
    for (int c : {96, (int)'{', (int)'~', 5}) EXPECT_EQ(drawn(0, 10), drawn(c, 10)) << c;
    Clear();
    Draw_TinyGlyph(0, 239, '#');  // two rows left
    // The tiny font begins at the space, 32, so '#' (35) is cell 3 and its first row starts at
    // byte 24. A zero font pixel leaves the background as it was.
    for (int x = 0; x < 8; x++) EXPECT_EQ(draw_res.tiny_font[x + 8 * 3] ? draw_res.tiny_font[x + 8 * 3] : kBackground, At(x, 239));
    Draw_TinyGlyph(0, 241, '#');
    Draw_TinyString(300, -2, "ABCDEFG");
    EXPECT_TRUE(GuardsIntact());
}

// ---- Tiles, fade, console back -----------------------------------------------------------------

TEST_F(DrawTest, TileIsAnchoredAtTheFrameOrigin) {
    LoadScreenData();
    const Picture* tile = draw_res.back_tile;
    const uint8_t* tp = Draw_PicPixels(tile);
    struct Case {
        int x, y, w, h;
    } cases[] = {{5, 7, 50, 40}, {0, 0, 320, 241}, {300, 230, 60, 40}, {-10, -10, 20, 20}};
    for (const Case& c : cases) {
        Clear(0);
        Draw_TileBackground(c.x, c.y, c.w, c.h);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                // The tile is indexed by the frame's coordinates and not by the rectangle's
                // corner, so rectangles drawn side by side join without a seam. With the rectangle
                // at (5, 7), its first pixel is tile pixel (5, 7), taken modulo the tile's size.
                const uint8_t want = inside ? tp[(y % tile->height) * tile->width + x % tile->width] : 0;
                ASSERT_EQ(want, At(x, y)) << x << "," << y << " in case " << c.x << "," << c.y;
            }
    }
}

TEST_F(DrawTest, FadeTakesEveryPixelThroughOneOfTheSixTintRows) {
    std::vector<uint8_t> table(65536);
    // Rows 164..169 store the row in steps of 40 plus the old index, and all other rows give 255.
    // Row 166 turns index 7 into 2 * 40 + 7 = 87, from which both can be read back.
    for (int row = 0; row < 256; row++)
        for (int p = 0; p < 256; p++) table[row * 256 + p] = (uint8_t)(row >= 164 && row < 170 ? (row - 164) * 40 + p % 40 : 255);
    r_blend_table = table.data();
    for (int i = 0; i < kWidth * kHeight; i++) memory[kGuard + i] = (uint8_t)(i % 40);
    Draw_FadeBackdrop();
    for (int i = 0; i < kWidth * kHeight; i++) {
        const int v = memory[kGuard + i];
        // The six rows reach at most 5 * 40 + 39 = 239, so a value of 240 or more came from
        // another row. The remainder by 40 must still be the pixel's old index, which shows that
        // the table was read by row first and by pixel second.
        ASSERT_LT(v, 240) << i;
        ASSERT_EQ(i % 40, v % 40) << i;
    }
    // The table is a local vector, so the global pointer must not keep it after the test.
    r_blend_table = nullptr;
}

TEST_F(DrawTest, ConsoleBackShowsThePictureBottomAndItsVersion) {
    LoadScreenData();
    // Full height: all 200 rows squeezed onto 241; half: the bottom half.
    Draw_ConsoleBack(kHeight);
    const Picture* back = Draw_CachePic("gfx/menu/conback.lmp");
    const uint8_t* bp = Draw_PicPixels(back);
    // Frame row i shows picture row i * 200 / 241, rounded down: row 100 shows 82 and row 240
    // shows 199, the last one.
    for (int i : {0, 100, 240}) EXPECT_EQ(bp[(i * 200 / kHeight) * 320 + 5], At(5, i)) << i;
    Clear();
    Draw_ConsoleBack(120);
    // With 120 lines the picture's lower part slides in: the top frame row shows row 121 * 200 /
    // 241 = 100. Frame row 120 is the first one below the console and stays untouched.
    EXPECT_EQ(bp[((kHeight - 120) * 200 / kHeight) * 320 + 5], At(5, 0));
    EXPECT_EQ(kBackground, At(5, 120));
    // The version text is stamped into the picture, ending at column 309.
    bool stamped_left = false, stamped_past = false;
    for (int y = 186; y < 194; y++) {
        // Counting back 22 characters of 8 pixels from column 309 puts the first one at columns
        // 133..140.
        for (int x = 309 - 8 * 22; x < 309 - 8 * 21; x++) stamped_left |= bp[y * 320 + x] >= 96;  // the first character
        // Past the text, each pixel is compared with row 180 of the same column, above the stamped
        // rows.
        for (int x = 310; x < 320; x++) stamped_past |= bp[y * 320 + x] != bp[180 * 320 + x] && y != 186;
    }
    EXPECT_TRUE(stamped_left);
    EXPECT_FALSE(stamped_past);
    Draw_ConsoleBack(1000);  // more lines than the buffer: cut to it
}

TEST_F(DrawTest, ConsoleBackStretchesToANarrowerBuffer) {
    LoadScreenData();
    UseFrame(240, 160);
    Draw_ConsoleBack(160);
    const uint8_t* bp = Draw_PicPixels(Draw_CachePic("gfx/menu/conback.lmp"));
    // A 16.16 fixed-point step, rounded down to 87381. Column 120 therefore reads picture column
    // 159 and not the exact 160, and the test must use the same rounding as the drawer.
    const int step = (320 << 16) / 240;
    for (int x : {0, 1, 120, 239}) EXPECT_EQ(bp[(80 * 200 / 160) * 320 + ((x * step) >> 16)], At(x, 80)) << x;
    // Column 240 is outside the buffer but still inside the 320-byte row, so a drawer that took
    // the stride for the width would show here.
    EXPECT_EQ(kBackground, At(240, 80));
}

// ---- Picture cache and its checks ------------------------------------------------------------

TEST_F(DrawTest, TableHolds256PathsAndEndsOnThe257th) {
    WriteData("gfx/p.lmp", Pic(2, 2, Numbered));
    // The table is keyed by path; the files behind them may be the same.
    for (int i = 0; i < MAX_CACHED_PICS; i++) {
        char path[32];
        // Entry 0 is gfx/p.lmp and the others are gfx/p1.lmp to gfx/p255.lmp, so each pass adds a
        // new path.
        snprintf(path, sizeof path, i ? "gfx/p%d.lmp" : "gfx/p.lmp", i);
        if (i) WriteData(path, Pic(2, 2, Numbered));
        Draw_CachePic(path);
    }
    // A path already in the table is still found when the table is full, and takes no new entry.
    EXPECT_EQ(2, Draw_CachePic("gfx/p.lmp")->width);
    EXPECT_EQ(MAX_CACHED_PICS, menu_numcachepics);
    // gfx/other.lmp was never written, yet the message is about the table: the limit is checked
    // before the file is loaded.
    EXPECT_EQ("menu_numcachepics == MAX_CACHED_PICS", FatalOf([] { Draw_CachePic("gfx/other.lmp"); }));
}

TEST_F(DrawTest, NarrowedPicturesShareTheTable) {
    WriteData("gfx/wide.lmp", Pic(100, 3, [](int x, int) { return (uint8_t)x; }));
    WriteData("gfx/ten.lmp", Pic(10, 2, [](int x, int y) { return (uint8_t)(x + 10 * y); }));
    // Narrowing keeps three quarters of the width, rounded down: 100 becomes 75 and 10 becomes 7.
    // The height stays the same.
    EXPECT_EQ(75, Draw_CachePicResize("gfx/wide.lmp")->width);
    EXPECT_EQ(75, Draw_CachePic("gfx/wide.lmp")->width);  // the first loader decided
    const Picture* ten = Draw_CachePicResize("gfx/ten.lmp");
    ASSERT_EQ(7, ten->width);
    EXPECT_EQ(2, ten->height);
    // Column 6 of the narrowed picture holds source column 8. Its rows are 7 bytes apart, so the
    // same column in row 1 is at 7 + 6 and holds 18.
    EXPECT_EQ(8, Draw_PicPixels(ten)[6]);
    EXPECT_EQ(18, Draw_PicPixels(ten)[7 + 6]);
    // After an eviction the next fetcher decides.
    Cache_Flush_f();
    EXPECT_EQ(100, Draw_CachePic("gfx/wide.lmp")->width);
    // Both paths keep their one entry through either loader and through the flush.
    EXPECT_EQ(2, menu_numcachepics);
}

TEST_F(DrawTest, MalformedOrMissingPicturesAreRefused) {
    std::vector<uint8_t> short_pic = Pic(8, 8, Numbered);
    // The header is 8 bytes and the pixels 64, so 71 bytes are one short.
    short_pic.resize(8 + 8 * 8 - 1);
    WriteData("gfx/short.lmp", short_pic);
    std::vector<uint8_t> negative = Pic(2, 2, Numbered);
    // Bytes 4..7 hold the height, which becomes -1 when all of them are 0xFF.
    negative[4] = 0xFF, negative[5] = 0xFF, negative[6] = 0xFF, negative[7] = 0xFF;
    WriteData("gfx/negative.lmp", negative);
    // Three bytes do not even hold the header, so the size must not be read from them.
    WriteData("gfx/tiny.lmp", {1, 0, 0});
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"gfx/short.lmp", "Draw_CachePic: gfx/short.lmp holds fewer pixels than its size"},
        {"gfx/negative.lmp", "Draw_CachePic: gfx/negative.lmp has a negative size"},
        {"gfx/tiny.lmp", "Draw_CachePic: gfx/tiny.lmp is too short for a picture"},
        {"gfx/none.lmp", "Draw_CachePic: failed to load gfx/none.lmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message, FatalOf([&] { Draw_CachePic(c.path); })) << c.path;
        // The narrowing loader makes the same checks and reports them under the plain loader's
        // name.
        EXPECT_EQ(c.message, FatalOf([&] { Draw_CachePicResize(c.path); })) << c.path;
    }
    // A refused picture is not left in the cache for the next fetch.
    EXPECT_EQ(cases[0].message, FatalOf([&] { Draw_CachePic(cases[0].path); }));
}

TEST_F(DrawTest, ResourcesAreCheckedWhenTheyLoad) {
    WriteScreenData();
    W_LoadWadFile("gfx.wad");
    WriteData("gfx/menu/backtile.lmp", Pic(0, 4, Numbered));
    // A tile with no width has to be refused, since the tile drawer takes coordinates modulo the
    // tile's size.
    EXPECT_EQ("Draw_InitResources: gfx/menu/backtile.lmp has no pixels", FatalOf(Draw_InitResources));
    // The bad back tile is still in place, so getting this message shows that the font is checked
    // before the tile.
    WriteData("gfx/menu/conchars.lmp", std::vector<uint8_t>(1000, 1));
    EXPECT_EQ("Draw_InitResources: gfx/menu/conchars.lmp is too small", FatalOf(Draw_InitResources));
}

TEST_F(DrawTest, SmallConsoleBackdropIsRefused) {
    LoadScreenData();
    // Replaced after the resources were loaded: the backdrop is fetched and checked when it is
    // drawn, so even a console of 10 lines refuses it.
    WriteData("gfx/menu/conback.lmp", Pic(320, 100, Numbered));
    EXPECT_EQ("Draw_ConsoleBack: gfx/menu/conback.lmp is 320x100, smaller than 320x200",
              FatalOf([] { Draw_ConsoleBack(10); }));
}

// ---- Loading disc ---------------------------------------------------------------------------------

TEST_F(DrawTest, LoadingDiscTurnsOnlyOnceItsFramesAreIn) {
    scr_top_clears = 5;
    // With no disc frames loaded the call does nothing: it neither steps the disc nor resets
    // scr_top_clears.
    Draw_ShowLoadingDisc();
    EXPECT_EQ(0, draw_res.disc_frame);
    EXPECT_EQ(5, scr_top_clears);
    LoadScreenData();  // its own file loads step the disc only once frame 0 is in
    // Loading may already have turned the disc, so the checks below count from here and not from
    // 0.
    const int after_load = draw_res.disc_frame;
    Draw_ShowLoadingDisc();
    EXPECT_EQ((after_load + 1) % LOADING_DISC_FRAMES, draw_res.disc_frame);
    EXPECT_EQ(0, scr_top_clears);
    // While loading_stage is set, the disc stands still.
    loading_stage = 1;
    Draw_ShowLoadingDisc();
    EXPECT_EQ((after_load + 1) % LOADING_DISC_FRAMES, draw_res.disc_frame);
    loading_stage = 0;
    // One step for each frame of the disc is a full turn and ends on the frame it began with.
    for (int i = 0; i < LOADING_DISC_FRAMES; i++) Draw_ShowLoadingDisc();
    EXPECT_EQ((after_load + 1) % LOADING_DISC_FRAMES, draw_res.disc_frame);  // 17 wraps to 0
}

}  // namespace

// A wad lump of another kind under a picture's name is checked like a
// picture before it is drawn; a true picture lump passes.
TEST_F(DrawTest, AWadLumpThatIsNoPictureIsRefused) {
    WadWriter wad;
    ASSERT_TRUE(WadWriter_AddPicture(&wad, "ram", 4, 2, std::vector<uint8_t>(8, 7)));
    // Says 100 x 100 but holds 8 pixels.
    std::vector<uint8_t> fake = {100, 0, 0, 0, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(WadWriter_AddLump(&wad, "net", 0x40, fake));
    std::vector<uint8_t> bytes = WadWriter_Bytes(&wad);
    // A null result means the wad was accepted: the false picture is found only when it is fetched
    // by name.
    ASSERT_EQ(nullptr, W_PrepareWad(bytes.data(), (int32_t)bytes.size(), "test.wad"));
    EXPECT_EQ(4, Draw_WadPic("ram")->width);
    EXPECT_EQ("Draw_WadPic: net holds fewer pixels than its size", FatalOf([] { Draw_WadPic("net"); }));
}
