// The textured world pass at 320 x 240 on the water room: a whole view with
// every face forced to one mip level (d_mipcap 0..3, the cache warm), the same
// room seen from under water (warp included), and the warp alone, each beside
// a memcpy of the frame for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#define ENGINE_FIXTURE_NO_GTEST
#include "client/chase.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_start.h"
#include "tools/box_compiler.h"
#include "tools/sample_data.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct SpanSetup {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint8_t> copy = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<int16_t> zbuffer = std::vector<int16_t>(kWidth * kHeight);
    std::vector<uint8_t> colour_map;
    std::vector<uint8_t> cache;
    std::vector<uint8_t> warp = std::vector<uint8_t>(WARP_WIDTH * WARP_HEIGHT);

    SpanSetup() {
        TestEngine_Start({.memory = 32 << 20, .console = false, .virtual_clock = false, .tag = "bench-spans"});
        TestRender_Start();
        TestRender_LoadWorld("maps/water.bsp", BoxCompiler_Compile(BoxCompiler_WaterRoom()));
        colour_map = TestRender_RowColourMap();
        vid.colour_map = colour_map.data();
        TestRender_UseFrame(frame.data(), kWidth, zbuffer.data(), kWidth, kHeight, 1.0f, &cache);
        scr_view_rect = {R_View.view_rect.x, R_View.view_rect.y, R_View.view_rect.width, R_View.view_rect.height};
    }

    // Above the pool, looking along the room over the water, step and ramp.
    void DryView() {
        R_View.view_origin[0] = -300;
        R_View.view_origin[1] = -60;
        R_View.view_origin[2] = 64;
        R_View.view_angles[0] = 12;
        R_View.view_angles[1] = 10;
    }
    void WetView() {
        R_View.view_origin[0] = -200;
        R_View.view_origin[1] = 0;
        R_View.view_origin[2] = -30;
        R_View.view_angles[0] = -10;
        R_View.view_angles[1] = 20;
    }
};

SpanSetup& Setup() {
    static SpanSetup setup;
    return setup;
}

void BM_TexturedView(benchmark::State& state) {
    SpanSetup& s = Setup();
    Cvar_SetValue("d_mipscale", 0);  // every face at the floor level
    Cvar_SetValue("d_mipcap", (float)state.range(0));
    s.DryView();
    R_RenderViewChecked();  // warm the cache
    for (auto _ : state) {
        R_RenderViewChecked();
        benchmark::ClobberMemory();
    }
    state.counters["surfaces"] = r_surfaces_drawn;
    Cvar_SetValue("d_mipcap", 0);
    Cvar_SetValue("d_mipscale", 1);
}
BENCHMARK(BM_TexturedView)->DenseRange(0, 3)->ArgName("mip");

void BM_UnderwaterView(benchmark::State& state) {
    SpanSetup& s = Setup();
    s.WetView();
    R_RenderViewChecked();
    for (auto _ : state) {
        R_RenderViewChecked();
        benchmark::ClobberMemory();
    }
    state.counters["warp"] = r_warp_on;
}
BENCHMARK(BM_UnderwaterView);

// The warp pass alone, from a filled warp buffer onto the frame.
void BM_UnderwaterWarp(benchmark::State& state) {
    SpanSetup& s = Setup();
    for (size_t i = 0; i < s.warp.size(); i++) s.warp[i] = (uint8_t)(i * 7);
    R_View.view_rect = ViewRect{0, 0, WARP_WIDTH, WARP_HEIGHT};
    scr_view_rect = {0, 20, kWidth, WARP_HEIGHT};
    r_warpbuffer = s.warp.data();
    for (auto _ : state) {
        D_UnderwaterWarp();
        benchmark::ClobberMemory();
        cl.time += 0.05;
    }
    r_warpbuffer = nullptr;
    R_SetViewGeometry(ViewRect{0, 0, kWidth, kHeight}, 0, 1.0f);
}
BENCHMARK(BM_UnderwaterWarp);

void BM_MemcpyFrame(benchmark::State& state) {
    SpanSetup& s = Setup();
    for (auto _ : state) {
        std::memcpy(s.copy.data(), s.frame.data(), s.frame.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace
