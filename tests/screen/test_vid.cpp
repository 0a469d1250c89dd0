// The video layer: start-up, the three modes and their buffers, the frame's
// copy into display memory through the palette, and the mode commands.
#include <cmath>

#include "tests/screen/vid_fixture.h"

TEST_F(VidTest, StartUpShowsTheAboutBoxAndSetsPortrait) {
    StartVideo();
    ASSERT_FALSE(DevTest_MessageBoxes().empty());
    // The about box has to be the first message box of the start-up, whatever others follow.
    const DevTestMessageBox& about = DevTest_MessageBoxes()[0];
    EXPECT_EQ("Torvi II", about.caption);
    EXPECT_NE(std::string::npos, about.text.find("Torvi II"));
    EXPECT_NE(std::string::npos, about.text.find("Version 1.12"));

    EXPECT_EQ(0, current_mode);
    EXPECT_EQ(0, presented_mode);
    EXPECT_EQ(3, VID_ModeCount());
    EXPECT_EQ(240, vid.width);
    EXPECT_EQ(160, vid.height);
    // Rows lie 320 bytes apart though only 240 are shown, so the pixel at x, y is found at y * 320
    // + x and not at y * 240 + x.
    EXPECT_EQ(320, vid.row_bytes);
    EXPECT_FLOAT_EQ((160.0f / 240.0f) * (4.0f / 3.0f), vid.aspect);
    // The renderer's frame, the direct pointer and the console's frame are one buffer, so what is
    // drawn through any of them reaches the same copy to the display.
    EXPECT_EQ(vid.frame_buffer, vid.direct);
    EXPECT_EQ(vid.frame_buffer, vid.console_frame);
    EXPECT_EQ(224, vid.fullbright_start);
    EXPECT_EQ(240, vid_layout_width);
    EXPECT_EQ(1, vid.view_changed);
    // The z-buffer and the surface cache share the "video" block at the top of the hunk.
    ASSERT_NE(nullptr, zbuffer_base);
    EXPECT_EQ(reinterpret_cast<int16_t*>(zbuffer_base), d_raster.zbuffer);
    // A depth value takes two bytes, so the z-buffer fills 240 * 160 * 2 = 76800 bytes and the
    // surface cache starts right behind it.
    EXPECT_EQ(zbuffer_base + 240 * 160 * 2, surface_cache_base);
    EXPECT_EQ(D_CacheSizeForResolution(240, 160), surface_cache_size);
    // The cache in use may start later or end earlier than the space set aside for it, but must
    // not reach outside it.
    EXPECT_GE(d_cache.base, surface_cache_base);
    EXPECT_LE(d_cache.base + d_cache.size, surface_cache_base + surface_cache_size);
    // The palette holds three bytes for each colour, so colour 1 is bytes 3 to 5.
    EXPECT_EQ(VID_PackRGB565(palette[3], palette[4], palette[5]), pixel_table[1]);
    // The stylus edges lie 20 columns in from each side of the 240 wide frame.
    EXPECT_EQ(20, stylus_edge_low);
    EXPECT_EQ(220, stylus_edge_high);
}

TEST_F(VidTest, ShortColourMapIsRefusedBeforeItsFullBrightCount) {
    try {
        // A fatal error reaches the test as a thrown DeviceExit, so simply coming back from this
        // call is the failure.
        StartVideo(VID_COLOUR_MAP_BYTES - 1);
        FAIL() << "a colour map of 16383 bytes was taken";
    } catch (const DeviceExit& e) {
        EXPECT_NE(std::string::npos, e.message.find("gfx/colormap.lmp")) << e.message;
    }
}

TEST_F(VidTest, PackersPlaceEachChannel) {
    // In 565 red has the top five bits, green the middle six and blue the low five. In 555 green
    // has five as well, which moves red down one bit and leaves the top bit clear.
    EXPECT_EQ(0xF800, VID_PackRGB565(255, 0, 0));
    EXPECT_EQ(0x07E0, VID_PackRGB565(0, 255, 0));
    EXPECT_EQ(0x001F, VID_PackRGB565(0, 0, 255));
    EXPECT_EQ(0x7C00, VID_PackRGB555(255, 0, 0));
    EXPECT_EQ(0x03E0, VID_PackRGB555(0, 255, 0));
    EXPECT_EQ(0x001F, VID_PackRGB555(0, 0, 255));
    // Each channel keeps its high bits: 0x88 gives 17, 0x44 gives 17 and 0x22 gives 4, which pack
    // to 0x8A24. Unequal channels would show a swap that pure colours of one channel might hide.
    EXPECT_EQ((0x88 >> 3) << 11 | (0x44 >> 2) << 5 | (0x22 >> 3), VID_PackRGB565(0x88, 0x44, 0x22));
}

struct ModeCase {
    int mode;
    const char* text;
    int width, height;
};

// GoogleTest finds this function by the parameter's type and uses it to name the case in its
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << "mode " << m.mode << ", " << m.width << "x" << m.height; }

class VidModeTest : public VidTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VidModeTest, DisplayHoldsThePaletteConversionOfEveryFramePixel) {
    const ModeCase& m = GetParam();
    StartVideo();
    SetModeByVariable(m.text);
    ASSERT_EQ(m.mode, current_mode);
    ASSERT_EQ(m.mode, presented_mode);
    EXPECT_EQ(m.width, vid.width);
    EXPECT_EQ(m.height, vid.height);
    // The landscape modes put the stylus edges 40 columns in from each side of 320, and they
    // capture the stylus for the main window; portrait holds no capture.
    EXPECT_EQ(m.mode ? 40 : 20, stylus_edge_low);
    EXPECT_EQ(m.mode ? 280 : 220, stylus_edge_high);
    EXPECT_EQ(m.mode ? Sys_MainWindow : nullptr, DevTest_State().capture);
    // The z-buffer and surface cache follow the mode.
    EXPECT_EQ(zbuffer_base + m.width * m.height * 2, surface_cache_base);
    EXPECT_EQ(D_CacheSizeForResolution(m.width, m.height), surface_cache_size);

    // What the copy must not touch keeps its value.
    uint16_t* display = DevTest_Display();
    for (int i = 0; i < DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT; i++) display[i] = 0x1234;
    FillPattern();
    VID_PresentFrame();
    EXPECT_EQ(0, Mismatches());
    int untouched = 0;
    for (int i = 0; i < DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT; i++) untouched += display[i] == 0x1234;
    // The pattern never packs to 0x1234 here, so what kept it is what the copy left alone.
    EXPECT_EQ(m.mode ? 0 : 240 * (24 + 136), untouched);
}

// Modes 1 and 2 have the same size and differ in which way the picture is turned, so both are run.
INSTANTIATE_TEST_SUITE_P(Modes, VidModeTest,
                         ::testing::Values(ModeCase{0, "0", 240, 160}, ModeCase{1, "1", 320, 240},
                                           ModeCase{2, "2", 320, 240}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(VidTest, LandscapeCornersLandWhereTheScreenTurns) {
    StartVideo();
    SetModeByVariable("1");
    memset(vid.frame_buffer, 0, 320 * 240);
    vid.frame_buffer[0] = 1;       // top left
    vid.frame_buffer[319] = 2;     // top right
    VID_PresentFrame();
    // In mode 1 the frame's top row runs up the display's first column: its left end lands at the
    // bottom, row 319, and its right end at row 0.
    EXPECT_EQ(Packed(1), DisplayAt(0, 319));
    EXPECT_EQ(Packed(2), DisplayAt(0, 0));
    SetModeByVariable("2");
    memset(vid.frame_buffer, 0, 320 * 240);
    vid.frame_buffer[0] = 1;
    VID_PresentFrame();
    // Mode 2 is turned the other way, so the same corner lands at the top of the display's last
    // column.
    EXPECT_EQ(Packed(1), DisplayAt(239, 0));
}

TEST_F(VidTest, FiveFiveFiveDisplaysGetTheirOwnPacking) {
    // The format has to be set before the start-up, which builds the pixel table for the display
    // it finds.
    display_format = kfDirect | kfDirect555;
    StartVideo();
    EXPECT_EQ(VID_PackRGB555(palette[30], palette[31], palette[32]), pixel_table[10]);
    FillPattern();
    VID_PresentFrame();
    EXPECT_EQ(0, Mismatches());
}

TEST_F(VidTest, ShiftedPaletteRebuildsThePixelTable) {
    StartVideo();
    std::vector<uint8_t> red(768, 0);
    for (int i = 0; i < 256; i++) red[3 * i] = 255;
    // Pure red packs to 0xF800, so an entry left over from the start-up palette would stand out.
    VID_ApplyShiftedPalette(red.data());
    for (int i = 0; i < 256; i++) ASSERT_EQ(0xF800u, pixel_table[i]);
    VID_LoadPalette(nullptr);  // no palette: nothing changes
    EXPECT_EQ(0xF800u, pixel_table[7]);
}

TEST_F(VidTest, ModeNumbersThatNameNoModeSnapBack) {
    StartVideo();
    // Starting from mode 1 tells a return to the mode in force apart from a fall back to mode 0.
    SetModeByVariable("1");
    // 7 and -1 fit an integer but name no mode; the others lie outside the 32-bit range and must
    // be refused before they are used as a mode number.
    for (const char* text : {"7", "-1", "3e9", "-3e9", "1e30"}) {
        Mark();
        SetModeByVariable(text);
        EXPECT_EQ(1, current_mode) << text;
        EXPECT_EQ(1.0f, vid_mode.value) << text;
        EXPECT_EQ(1, presented_mode) << text;
        // A refused number switches nothing, so nothing is printed.
        EXPECT_EQ(std::string::npos, Output().find("Landscape")) << text;
    }
    EXPECT_EQ(0, VID_SwitchMode(5, nullptr));
}

TEST_F(VidTest, RequestForTheModeInForceDoesNothing) {
    StartVideo();
    // Start-up leaves this flag set, so it is cleared first; a mode change carried out in full
    // would be seen by its coming back.
    vid.view_changed = 0;
    uint8_t* frame = vid.frame_buffer;
    Mark();
    // Asking for the current mode counts as success and returns 1, unlike a refused number, which
    // returns 0.
    EXPECT_EQ(1, VID_SwitchMode(0, nullptr));
    EXPECT_EQ(frame, vid.frame_buffer);
    EXPECT_EQ(0, vid.view_changed);
    EXPECT_EQ("", Output());
}

// Enough heap for the portrait mode's buffers and not for a landscape one.
static int32_t HeapForPortraitOnly() {
    const int64_t portrait = 240 * 160 * 2 + (int64_t)D_CacheSizeForResolution(240, 160);
    // This is the exact limit for portrait: with one byte less, the listing test below finds that
    // even mode 0 no longer fits.
    return (int32_t)(MIN_GAME_MEMORY - 0xF0000 + portrait);
}

TEST_F(VidTest, ModeThatDoesNotFitLeavesTheOldModeWhole) {
    StartVideo();
    // The memory size is lowered only after the start-up, so portrait is already running when the
    // larger mode is asked for.
    Host_Params.memory_size = HeapForPortraitOnly();
    uint8_t* zbuffer = zbuffer_base;
    Mark();
    SetModeByVariable("1");
    EXPECT_NE(std::string::npos, Output().find("Not enough memory for video mode\n"));
    EXPECT_EQ(0, current_mode);
    EXPECT_EQ(0.0f, vid_mode.value);
    EXPECT_EQ(240, vid.width);
    EXPECT_EQ(160, vid.height);
    EXPECT_EQ(240, vid_layout_width);
    // The same address shows that the refusal came before the old buffers were given up.
    EXPECT_EQ(zbuffer, zbuffer_base);
    EXPECT_EQ(D_CacheSizeForResolution(240, 160), surface_cache_size);
    // The copy plan follows the frame that stands.
    FillPattern();
    VID_PresentFrame();
    EXPECT_EQ(0, Mismatches());
}

TEST_F(VidTest, FullHunkBringsTheOldModeBack) {
    StartVideo();
    const int64_t portrait = 240 * 160 * 2 + (int64_t)D_CacheSizeForResolution(240, 160);
    const int64_t landscape = 320 * 240 * 2 + (int64_t)D_CacheSizeForResolution(320, 240);
    // Leave room for the portrait block again, not for the landscape one.
    const int64_t free_now = (int64_t)Hunk_Size - Hunk_LowUsed - Hunk_HighUsed;
    // What the hunk would have free once the current video block is released, with 64 bytes more
    // allowed for.
    const int64_t free_without_video = free_now + portrait + 64;
    // The filler leaves a gap halfway between the two block sizes once the old block is gone: too
    // small for landscape, large enough for portrait. It fits now because the part of that gap
    // beyond portrait's size is still free.
    ASSERT_NE(nullptr, Hunk_Alloc(free_without_video - (portrait + landscape) / 2, "filler"));
    Mark();
    SetModeByVariable("1");
    EXPECT_NE(std::string::npos, Output().find("Not enough memory for video mode\n"));
    EXPECT_EQ(0, current_mode);
    EXPECT_EQ(240, vid.width);
    // Here the memory size allows the mode and the hunk itself runs short, so portrait's buffers
    // may have been allocated anew. The checks therefore go by the current base and not by an
    // address kept from before.
    ASSERT_NE(nullptr, zbuffer_base);
    EXPECT_EQ(reinterpret_cast<int16_t*>(zbuffer_base), d_raster.zbuffer);
    EXPECT_EQ(zbuffer_base + 240 * 160 * 2, surface_cache_base);
    EXPECT_EQ(D_CacheSizeForResolution(240, 160), surface_cache_size);
    FillPattern();
    VID_PresentFrame();
    EXPECT_EQ(0, Mismatches());
}

TEST_F(VidTest, ModeListingsMarkWhatDoesNotFit) {
    StartVideo();
    Mark();
    Cmd_ExecuteLine("vid_nummodes", CMDSRC_LOCAL);
    Cmd_ExecuteLine("vid_describecurrentmode", CMDSRC_LOCAL);
    Cmd_ExecuteLine("vid_describemode 9", CMDSRC_LOCAL);
    // A number past the last mode is described by the record named "Bad mode", while
    // VID_GetModeName gives null for it. Code that takes a name from there has to check it.
    EXPECT_EQ("3 video modes are available\n240 x 180 Portrait fullscreen DIB\nBad mode windowed\n", Output());
    EXPECT_STREQ("240 x 180 Portrait fullscreen", VID_ModeDescription(0));
    EXPECT_EQ(nullptr, VID_GetModeName(3));
    EXPECT_STREQ("Bad mode", VID_GetModeRecord(-1)->name);

    // One byte under portrait's limit, every mode is starred in place of its number and the legend
    // follows the list.
    Host_Params.memory_size = HeapForPortraitOnly() - 1;  // not even portrait's 240 x 180 row
    Mark();
    Cmd_ExecuteLine("vid_describemodes", CMDSRC_LOCAL);
    EXPECT_EQ("**: 240 x 180 Portrait fullscreen DIB\n**: 320 x 240 Landscape Right fullscreen DIB\n"
              "**: 320 x 240 Landscape Left fullscreen DIB\n\n[**: not enough system RAM for mode]\n",
              Output());
    EXPECT_EQ(nullptr, VID_GetModeNameIfFits(1));

    Host_Params.memory_size = engine.memory;
    Mark();
    Cmd_ExecuteLine("vid_describemodes", CMDSRC_LOCAL);
    EXPECT_EQ(" 0: 240 x 180 Portrait fullscreen DIB\n 1: 320 x 240 Landscape Right fullscreen DIB\n"
              " 2: 320 x 240 Landscape Left fullscreen DIB\n",
              Output());
}

TEST_F(VidTest, NothingIsShownUntilTheDisplayCanBeHad) {
    // The failure is set before the start-up, so the display memory has not been obtained even
    // once when the first frame is presented.
    DevTest_SetFailing(DEV_PIECE_BEGIN_DRAW, true);
    StartVideo();
    uint16_t* display = DevTest_Display();
    for (int i = 0; i < DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT; i++) display[i] = 0x1234;
    FillPattern();
    VID_PresentFrame();
    // Row 24 is the first that portrait writes; a pixel in the margin above it would keep its
    // value even after a successful copy.
    EXPECT_EQ(0x1234, DisplayAt(0, 24));
    EXPECT_EQ(nullptr, display_base);
    DevTest_SetFailing(DEV_PIECE_BEGIN_DRAW, false);
    // The next frame tries for the display again by itself, without a new start-up or mode change.
    VID_PresentFrame();
    EXPECT_NE(nullptr, display_base);
    EXPECT_EQ(0, Mismatches());
    VID_ShutdownDisplay();
    EXPECT_EQ(nullptr, display_base);
}

TEST_F(VidTest, LoadingProgressDrawsIntoTheFrameAndPutsVidBack) {
    StartVideo();
    // The whole state is kept and compared byte by byte, so any field that the progress drawing
    // changed and did not put back fails the test.
    const VideoState before = vid;
    VID_RedrawLoadingProgress();
    EXPECT_EQ(0, memcmp(&before, &vid, sizeof vid));
    vid.direct = nullptr;
    try {
        VID_RedrawLoadingProgress();
        FAIL() << "a null direct pointer was drawn through";
    } catch (const DeviceExit& e) {
        EXPECT_NE(std::string::npos, e.message.find("NULL vid.direct pointer"));
    }
}

TEST_F(VidTest, ModesMenuKeysMoveTheCursorAndSetTheMode) {
    StartVideo();
    ASSERT_EQ(VID_ModesMenuKey, vid_menu_key_hook);
    VID_ModesMenuKey(128);  // up from row 0 wraps to the last row
    EXPECT_EQ(2, video_menu_cursor);
    // Keys 131 and 129 both step forward here: the first wraps from row 2 to row 0, the second
    // goes on to row 1.
    VID_ModesMenuKey(131);
    EXPECT_EQ(0, video_menu_cursor);
    VID_ModesMenuKey(129);
    EXPECT_EQ(1, video_menu_cursor);
    // The letter t sets the mode of the row under the cursor, here row 1; x is not a menu key and
    // must leave the cursor where it is.
    VID_ModesMenuKey('t');
    EXPECT_EQ(1, current_mode);
    VID_ModesMenuKey('x');
    EXPECT_EQ(1, video_menu_cursor);
}

// The pause hook acts only for a windowed mouse in window state 0, which this
// device never is: the stylus capture and the cursor stay as they were.
TEST_F(VidTest, PauseLeavesTheStylusAndCursorAlone) {
    StartVideo();
    // With the windowed mouse switched on, the window state is the one condition left that keeps
    // the hook from acting.
    _windowed_mouse.value = 1;
    const DevTestState before = DevTest_State();
    // Both directions are tried, since pausing and resuming could each change the capture or the
    // cursor count.
    for (int paused : {1, 0}) {
        VID_HandlePause(paused);
        EXPECT_EQ(before.capture, DevTest_State().capture) << paused;
        EXPECT_EQ(before.cursor_count, DevTest_State().cursor_count) << paused;
    }
}
