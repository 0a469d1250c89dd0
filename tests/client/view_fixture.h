// A started client with the view's commands and variables, a view entity
// standing still at a point, and helpers to run one frame of the view.
#pragma once

#include <cstring>
#include <vector>

#include "client/chase.h"
#include "client/view.h"
#include "render/r_local.h"
#include "render/render.h"
#include "screen/screen.h"
#include "tests/client/cl_fixture.h"
#include "tools/box_compiler.h"
#include "tools/sample_data.h"

struct ViewTest : ClientTest {
    static constexpr int kViewEntity = 1;
    static constexpr float kViewHeight = 22;

    void SetUp() override {
        ClientTest::SetUp();
        Mark();
        V_Startup();
        Chase_RegisterCvars();
        cl.viewentity = kViewEntity;
        cl.viewheight = kViewHeight;
        cl.player_vars.v[PV_HEALTH] = 100;
        cl.player_vars.v[PV_SPEED_FACTOR] = 1;
        cl.time = 10;
        cl.oldtime = 9.9;
        Host_FrameTime = 0.1;
    }
    // A toolkit room as the client's world, with the renderer started on it
    // and a frame and z-buffer to draw into.
    std::vector<uint8_t> world_frame;
    std::vector<int16_t> world_depth;
    void UseWorld() {
        Mod_Init();
        R_InitDefaultTexture();
        WriteData("gfx/player.lmp", SampleData_PlayerColours());
        WriteData("maps/room.bsp", BoxCompiler_Compile(BoxCompiler_OneRoom()));
        SCR_InitScreen();
        R_InitRenderer();
        cl.worldmodel = Mod_FindAndLoad("maps/room.bsp", 1);
        cl_entities[0].model = cl.worldmodel;
        R_PrepareNewMap();
        world_frame.assign(320 * 240, 0);
        world_depth.assign(320 * 240, 0);
        vid.frame_buffer = world_frame.data();
        d_raster.zbuffer = world_depth.data();
        world_colour_map.assign(64 * 256 + 4, 0);
        vid.colour_map = world_colour_map.data();
        world_cache.assign((size_t)D_CacheSizeForResolution(320, 240), 0);
        D_InitSurfaceCache(world_cache.data(), (int32_t)world_cache.size());
    }
    std::vector<uint8_t> world_colour_map;
    std::vector<uint8_t> world_cache;
    void TearDown() override {
        if (!world_cache.empty()) D_FlushSurfaceCache();
        ClientTest::TearDown();
    }

    static ClientEntity& Player() { return cl_entities[kViewEntity]; }
    static void PlaceAt(float x, float y, float z) {
        Player().origin[0] = x;
        Player().origin[1] = y;
        Player().origin[2] = z;
    }
    // The eye height above the view entity, less the nudge off the planes.
    static float EyeAbove() { return R_View.view_origin[2] - Player().origin[2] - 1.0f / 32; }
};
