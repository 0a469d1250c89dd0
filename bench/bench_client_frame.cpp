// The whole client frame on the sample level, in portrait on the headless
// device: the host frame the main loop runs (server tick, client, view,
// status bar and overlays, sound, the copy to the display), beside the view
// alone and the frame-to-display copy alone, all after one start-up so the
// three figures come from the same run.
//
//   bench_client_frame --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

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

// The 3D view from where the last frame left the player.
void BM_RenderView(benchmark::State& state) {
    for (auto _ : state) {
        R_RenderView();
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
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

}  // namespace

int main(int argc, char** argv) { return BenchHost_Main(argc, argv, "bench_client_frame"); }
