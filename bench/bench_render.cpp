// The renderer on the pillar grid at 320 x 240: the whole textured view,
// the BSP walk with edge emission alone, and the scan of the edge lists into
// spans, each beside a plain memset of the frame for the ratio. The counters
// give edges and spans per frame, so the cost per edge and per span follows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#define ENGINE_FIXTURE_NO_GTEST
#include "client/chase.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_start.h"
#include "tools/box_compiler.h"
#include "tools/sample_data.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct RenderSetup {
    std::vector<uint8_t> frame = std::vector<uint8_t>(320 * kHeight);
    std::vector<int16_t> zbuffer = std::vector<int16_t>(kWidth * kHeight);
    std::vector<uint8_t> colour_map = SampleData_Colormap(SampleData_Palette());
    std::vector<uint8_t> cache;
    int32_t spans = 0;

    RenderSetup() {
        TestEngine_Start({.memory = 32 << 20, .console = false, .virtual_clock = false, .tag = "bench-render"});
        TestRender_Start();
        TestRender_LoadWorld("maps/grid.bsp", BoxCompiler_Compile(BoxCompiler_PillarGrid(6)));
        vid.colour_map = colour_map.data();
        TestRender_UseFrame(frame.data(), 320, zbuffer.data(), kWidth, kHeight, 1.0f, &cache);
        // Down the diagonal of the grid: many pillars in sight.
        R_View.view_origin[0] = 48;
        R_View.view_origin[1] = 48;
        R_View.view_origin[2] = 64;
        R_View.view_angles[1] = 45;
    }
};

RenderSetup& Setup() {
    static RenderSetup setup;
    return setup;
}

void CountSpans(ScanSurface* first, ScanSurface* end) {
    for (ScanSurface* s = first; s < end; s++)
        for (ScanSpan* span = s->spans; span; span = span->next) Setup().spans++;
}

void BM_RenderView(benchmark::State& state) {
    RenderSetup& s = Setup();
    for (auto _ : state) {
        R_RenderViewChecked();
        benchmark::ClobberMemory();
    }
    s.spans = 0;
    D_SpanFlushObserver = CountSpans;
    R_RenderViewChecked();
    D_SpanFlushObserver = nullptr;
    state.counters["spans"] = s.spans;
    state.counters["surfaces"] = r_surfaces_made;
}
BENCHMARK(BM_RenderView);

// The BSP walk and the edge emission of one view, without the span scan.
void BM_WalkAndEmitEdges(benchmark::State& state) {
    Setup();
    R_RenderViewChecked();  // the view set-up and leaf marks of this view
    static ScanEdge edges[MIN_EDGES];
    static ScanSurface surfaces[MIN_SURFACES + 1];
    int64_t emitted = 0;
    for (auto _ : state) {
        r_framecount++;
        r_edges = r_edge_next = edges;
        r_edge_end = edges + MIN_EDGES;
        r_surfaces = surfaces;
        r_surfaces_end = surfaces + MIN_SURFACES + 1;
        R_BeginEdgeList();
        R_DrawWorld();
        emitted = r_edge_next - r_edges;
        benchmark::ClobberMemory();
    }
    state.counters["edges"] = (double)emitted;
    state.counters["ns_per_edge"] =
        benchmark::Counter((double)emitted * (double)state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    r_edges = r_edge_next = r_edge_end = nullptr;
    r_surfaces = r_surface_next = r_surfaces_end = nullptr;
}
BENCHMARK(BM_WalkAndEmitEdges);

void BM_MemsetFrame(benchmark::State& state) {
    RenderSetup& s = Setup();
    int value = 0;
    for (auto _ : state) {
        memset(s.frame.data(), value++ & 0xFF, s.frame.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetFrame);

}  // namespace
