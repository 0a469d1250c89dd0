// The particle pool at 2048 particles in a 240 x 160 portrait view: one
// physics update of a mixed pool (the explosion, trail and rain types), the
// draw pass of the same pool, and snow's update with its leaf lookups on a
// toolkit room. Each iteration refills the pool with the same seed, so the
// runs compare; the refill is timed alone beside them for the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#define ENGINE_FIXTURE_NO_GTEST
#include "client/client.h"
#include "platform/dev_sys.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_start.h"
#include "tools/box_compiler.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;

struct ParticleSetup {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<int16_t> zbuffer = std::vector<int16_t>(kWidth * kHeight);
    std::vector<uint8_t> colour_map;
    std::vector<uint8_t> cache;

    ParticleSetup() {
        TestEngine_Start({.memory = 32 << 20, .console = false, .virtual_clock = false, .tag = "bench-particles"});
        TestRender_Start();
        TestRender_LoadWorld("maps/room.bsp", BoxCompiler_Compile(BoxCompiler_OneRoom()));
        colour_map = TestRender_RowColourMap();
        vid.colour_map = colour_map.data();
        TestRender_UseFrame(frame.data(), kWidth, zbuffer.data(), kWidth, kHeight, 1.0f, &cache);
        cls.state = CS_CONNECTED;
        R_View.view_origin[0] = -200;
        R_View.view_origin[2] = 64;
        Vec_Copy(R_View.view_origin, R_ViewOrigin);
        Vec_AngleVectors(R_View.view_angles, R_ViewForward, R_ViewRight, R_ViewUp);
        D_PrepareFrame();
    }

    // Explosions, trails and rain in front of the view, the pool full.
    void FillMixed() {
        R_ResetParticlePool();
        cl.time = 10;
        cl.oldtime = 10;
        const Vec3 blast = {0, 0, 64};
        R_SpawnExplosionParticles(blast);
        Vec3 start = {-100, -60, 40};
        const Vec3 end = {100, 60, 80};
        R_SpawnTrail(start, end, 7);
        const Vec3 corner = {-150, -150, 180};
        const Vec3 extent = {300, 300, 180};
        R_SpawnRain(corner, extent, 10, -20, 200, 2048);
    }
    void FillSnow() {
        R_ResetParticlePool();
        cl.time = 10;
        cl.oldtime = 10;
        const Vec3 mins = {-200, -200, 20};
        const Vec3 maxs = {200, 200, 180};
        const Vec3 fall = {0, 0, -60};
        R_SpawnSnow(mins, maxs, SNOW_MOST_FLAKES, fall, 2048);
    }
    void Advance() {
        cl.oldtime = cl.time;
        cl.time += 0.05;
    }
};

ParticleSetup& Setup() {
    static ParticleSetup setup;
    return setup;
}

void BM_RefillOnly(benchmark::State& state) {
    ParticleSetup& s = Setup();
    for (auto _ : state) {
        DevSys_SRand(1);
        s.FillMixed();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefillOnly);

void BM_UpdateMixed(benchmark::State& state) {
    ParticleSetup& s = Setup();
    for (auto _ : state) {
        state.PauseTiming();
        DevSys_SRand(1);
        s.FillMixed();
        s.Advance();
        state.ResumeTiming();
        R_UpdateParticles();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r_num_particles);
}
BENCHMARK(BM_UpdateMixed);

void BM_DrawMixed(benchmark::State& state) {
    ParticleSetup& s = Setup();
    DevSys_SRand(1);
    s.FillMixed();
    // Equal depths pass the z test, so every pass after the first does the same work.
    for (auto _ : state) {
        R_DrawParticleList();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r_num_particles);
}
BENCHMARK(BM_DrawMixed);

void BM_UpdateSnow(benchmark::State& state) {
    ParticleSetup& s = Setup();
    for (auto _ : state) {
        state.PauseTiming();
        DevSys_SRand(1);
        s.FillSnow();
        s.Advance();
        state.ResumeTiming();
        R_UpdateParticles();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r_num_particles);
}
BENCHMARK(BM_UpdateSnow);

}  // namespace
