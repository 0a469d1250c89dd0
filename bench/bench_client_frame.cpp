// The whole client frame on the sample level, in portrait on the headless
// device: the host frame the main loop runs (server tick, client, view,
// status bar and overlays, sound, the copy to the display), beside the view
// alone, the frame-to-display copy alone and a plain memcpy of the frame, all
// after one start-up so the figures come from the same run and read as
// multiples of the memcpy.
//
//   bench_client_frame --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_host.h"
#include "render/r_local.h"

namespace {

void SetFrameRate(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// What the main loop runs each pass.
void BM_ClientFrame(benchmark::State& state) {
    for (auto _ : state) Host_ProfiledFrame(FRAME_STEP);
    SetFrameRate(state);
    if (!BenchHost_LevelInView()) state.SkipWithError("the level left the screen");
}
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMicrosecond);

// The client's part of the visible list as the last frame's relink left it:
// the static entities the renderer appended while drawing come last.
int32_t ClientVisibleCount() {
    int32_t n = cl_num_visible_entities;
    while (n > 0 && cl_visible_entities[n - 1] >= cl_static_entities &&
           cl_visible_entities[n - 1] < cl_static_entities + MAX_STATIC_ENTITIES)
        n--;
    return n;
}

// The 3D view from where the last frame left the player, each pass starting
// from the list a real frame starts from: the relink's entities, to which the
// leaves add the static ones as they are drawn.
void BM_RenderView(benchmark::State& state) {
    const int32_t client_count = ClientVisibleCount();
    for (auto _ : state) {
        cl_num_visible_entities = client_count;
        R_RenderView();
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
    state.counters["entities"] = (double)cl_num_visible_entities;
}
BENCHMARK(BM_RenderView)->Unit(benchmark::kMicrosecond);

// The last frame copied to the display, as each host frame ends.
void BM_PresentFrame(benchmark::State& state) {
    for (auto _ : state) {
        VID_PresentFrame();
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
    if (current_mode != VID_MODE_PORTRAIT) state.SkipWithError("the mode changed");
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

// The yardstick: one plain copy of the 240 x 320 byte frame.
void BM_MemcpyFrame(benchmark::State& state) {
    static std::vector<uint8_t> from(240 * 320, 7), to(240 * 320);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return BenchHost_Main(argc, argv, "bench_client_frame"); }
