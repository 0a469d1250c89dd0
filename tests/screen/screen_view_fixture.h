// The whole screen update over a rendered toolkit room: a 240 x 160 view in
// a 320-byte frame, the screen's pictures and a level fully signed on.
#pragma once

#include "core/console.h"
#include "core/keys.h"
#include "tests/client/view_fixture.h"
#include "tests/screen/screen_fixture.h"

// Adds to the view fixture's room what a whole screen update reads: the wad and pictures, a colour
// map, a surface cache, the console, the keys and a signed-on client. The files are written before
// the calls that load them. Tests then read the result from world_frame, whose rows are 320 bytes
// apart although only 240 are shown.
struct ScreenViewTest : ViewTest {
    static constexpr int kW = 240, kH = 160;
    void SetUp() override {
        ViewTest::SetUp();
        WriteData("gfx.wad", SampleData_GfxWad());
        for (const PakMember& m : SampleData_ScreenPictures()) WriteData(m.name, m.data);
        W_LoadWadFile("gfx.wad");
        UseWorld();
        colour_map = SampleData_Colormap(SampleData_Palette());
        vid.colour_map = colour_map.data();
        surface_cache.assign((size_t)D_CacheSizeForResolution(320, 240), 0);
        D_InitSurfaceCache(surface_cache.data(), (int32_t)surface_cache.size());
        vid.width = vid.console_width = kW;
        vid.height = vid.console_height = kH;
        vid.row_bytes = vid.console_row_bytes = 320;
        vid.console_frame = vid.frame_buffer;
        vid.page_count = 1;
        vid.aspect = 1;
        vid.view_changed = 1;
        Draw_InitResources();
        Con_Setup();
        Key_Init();
        cls.state = CS_CONNECTED;
        cls.signon = SIGNONS;
        PlaceAt(0, 0, 24);
        // The last message arrived at the current time, 100, so no time has passed without word
        // from the server.
        Host_FrameTime = 0.1;
        Host_RealTime = 100;
        cl.last_received_message = 100;
    }
    // Members and not locals, because the engine works on this memory after SetUp has returned.
    std::vector<uint8_t> surface_cache;
    std::vector<uint8_t> colour_map;
    std::vector<uint8_t> Frame() const { return world_frame; }
    uint8_t Px(int x, int y) const { return world_frame[(size_t)y * 320 + x]; }
};
