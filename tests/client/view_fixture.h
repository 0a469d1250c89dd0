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
#include "tests/render/render_start.h"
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
        SCR_InitScreen();
        R_InitRenderer();
        TestRender_LoadWorld("maps/room.bsp", BoxCompiler_Compile(BoxCompiler_OneRoom()));
        world_frame.assign(320 * 240, 0);
        world_depth.assign(320 * 240, 0);
        world_colour_map.assign(64 * 256 + 4, 0);
        vid.colour_map = world_colour_map.data();
        TestRender_UseFrame(world_frame.data(), 320, world_depth.data(), 240, 160, 1.0f, &world_cache);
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
