// A started video layer on the headless device: the game window with its
// procedure, the Game API display open, a known palette and colour map, and
// helpers to pump the window's messages and read what reached the display.
#pragma once

#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/keys.h"
#include "core/wad.h"
#include "platform/dev_gx.h"
#include "platform/dev_test.h"
#include "render/r_local.h"
#include "screen/vid.h"
#include "sound/snd_win.h"
#include "tests/engine_fixture.h"
#include "tools/sample_data.h"

struct VidTest : EngineTest {
    std::vector<uint8_t> palette = std::vector<uint8_t>(768);
    std::vector<uint8_t> colour_map = std::vector<uint8_t>(VID_COLOUR_MAP_BYTES);
    uint32_t display_format = kfDirect | kfDirect565;

    void SetUp() override {
        VID_ResetState();
        EngineTest::SetUp();
        static const char* argv[] = {"", "-nosound"};
        COM_InitArgv(2, argv);
        for (int i = 0; i < 768; i++) palette[i] = (uint8_t)(i * 37 + (i % 3) * 91);
        colour_map[8192] = 32;  // 32 full-bright colours
        Host_Params.memory_size = engine.memory;
        Key_Init();
    }

    void TearDown() override {
        VID_ResetState();
        EngineTest::TearDown();
    }

    // The window and display as start-up leaves them, then VID_Init.
    void StartVideo(int32_t colour_map_bytes = VID_COLOUR_MAP_BYTES) {
        DevWin_SetResources(VID_Resources());
        Sys_RegisterWindowClass(Sys_AppInstance, u"ZAVIDEROZIRIV");
        Sys_MainWindow = DevWin_CreateWindow(0, u"ZAVIDEROZIRIV", u"DovivOZ", DEV_WS_VISIBLE, DEV_CW_USEDEFAULT,
                                             DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, nullptr,
                                             nullptr, Sys_AppInstance, nullptr);
        ASSERT_NE(nullptr, Sys_MainWindow);
        GXBeginDraw = DevGx_BeginDraw;
        GXEndDraw = DevGx_EndDraw;
        ASSERT_NE(0, DevGx_OpenDisplay(Sys_MainWindow, GX_FULLSCREEN));
        Sys_DisplayProps = DevGx_GetDisplayProperties();
        Sys_DisplayProps.ffFormat = display_format;
        Sys_PixelStepX = Sys_DisplayProps.cbxPitch >> 1;
        Sys_PixelStepY = Sys_DisplayProps.cbyPitch >> 1;
        // The 2D drawing's fonts and pictures, which the video start-up loads.
        WriteData("gfx.wad", SampleData_GfxWad());
        for (const PakMember& m : SampleData_ScreenPictures()) WriteData(m.name, m.data);
        W_LoadWadFile("gfx.wad");
        Host_Colormap = colour_map.data();
        COM_FileSize = colour_map_bytes;
        VID_Init(palette.data());
    }

    // Dispatches every waiting message to its window.
    static void Pump() {
        DevMsg msg;
        while (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_REMOVE)) DevWin_DispatchMessage(&msg);
    }

    // Switches through the variable, as the console does, and lets the next present act.
    static void SetModeByVariable(const char* text) {
        Cvar_Set("vid_mode", text);
        VID_PresentFrame();
    }

    uint16_t Packed(uint8_t index) const {
        const uint8_t* c = &palette[3 * index];
        return (display_format & kfDirect565) ? VID_PackRGB565(c[0], c[1], c[2]) : VID_PackRGB555(c[0], c[1], c[2]);
    }

    // A frame where no two neighbouring pixels share an index.
    static void FillPattern() {
        for (int r = 0; r < vid.height; r++)
            for (int c = 0; c < vid.width; c++) vid.frame_buffer[r * vid.row_bytes + c] = (uint8_t)(r * 7 + c * 3 + r * c);
    }

    // Display pixel (x, y) for frame pixel (c, r) in the mode in force.
    static void DisplayPosition(int c, int r, int* x, int* y) {
        switch (current_mode) {
        case VID_MODE_PORTRAIT: *x = c, *y = r + VID_TOP_BAR_HEIGHT; break;
        case VID_MODE_LANDSCAPE_RIGHT: *x = r, *y = 319 - c; break;
        default: *x = 239 - r, *y = c; break;
        }
    }
    static uint16_t DisplayAt(int x, int y) { return DevTest_Display()[y * DEV_DISPLAY_WIDTH + x]; }

    // Every frame pixel against its display pixel; the count of mismatches.
    int Mismatches() const {
        int bad = 0;
        for (int r = 0; r < vid.height; r++)
            for (int c = 0; c < vid.width; c++) {
                int x, y;
                DisplayPosition(c, r, &x, &y);
                if (DisplayAt(x, y) != Packed(vid.frame_buffer[r * vid.row_bytes + c])) bad++;
            }
        return bad;
    }
};
