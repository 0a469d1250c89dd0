// The renderer started on a test engine, shared by the renderer's tests and
// benchmarks: the modules its start-up leans on, "gfx/player.lmp" in the
// data folder, a free list of entity fragments and a one-player client.
#pragma once

#include <cstdint>
#include <vector>

#include "client/chase.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tools/sample_data.h"

inline void TestRender_Start() {
    Cbuf_Init();
    Cmd_Init();
    Mod_Init();
    R_InitDefaultTexture();
    Cvar_RegisterVariable(&lcd_x);
    Chase_RegisterCvars();
    SCR_InitScreen();
    TestEngine_WriteData("gfx/player.lmp", SampleData_PlayerColours());
    R_InitRenderer();
    CL_ResetEntityFragments();
    cl.maxclients = 1;
    cl.time = 1;
}

// A colour map whose row r shows index c as (c & 0xF0) | (r >> 2): each
// pixel tells its texel's ramp and the light row that lit it.
inline std::vector<uint8_t> TestRender_RowColourMap() {
    std::vector<uint8_t> map(64 * 256 + 4, 0);
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 256; c++) map[(size_t)(r * 256 + c)] = (uint8_t)((c & 0xF0) | (r >> 2));
    return map;
}

// Writes the level's bytes below the data folder and loads it as the client's world.
inline Model* TestRender_LoadWorld(const char* name, const std::vector<uint8_t>& bytes) {
    TestEngine_WriteData(name, bytes);
    cl.worldmodel = Mod_FindAndLoad(name, 1);
    cl_entities[0].model = cl.worldmodel;
    R_PrepareNewMap();
    return cl.worldmodel;
}

// Points the renderer at a w x h frame, its z-buffer and a surface cache
// sized for it (flushed first when it held blocks), and sets the view geometry.
inline void TestRender_UseFrame(uint8_t* frame, int32_t row_bytes, int16_t* zbuffer, int32_t width, int32_t height,
                                float aspect, std::vector<uint8_t>* cache) {
    vid.frame_buffer = frame;
    vid.row_bytes = row_bytes;
    vid.width = width;
    vid.height = height;
    vid.aspect = aspect;
    vid.warp_width = WARP_WIDTH;
    vid.warp_height = WARP_HEIGHT;
    d_raster.zbuffer = zbuffer;
    if (!cache->empty()) D_FlushSurfaceCache();
    cache->assign((size_t)D_CacheSizeForResolution(width, height), 0);
    D_InitSurfaceCache(cache->data(), (int32_t)cache->size());
    R_SetViewGeometry(ViewRect{0, 0, width, height}, 0, aspect);
}
