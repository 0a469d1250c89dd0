// The frame-to-display copy in each mode (portrait, landscape right and left),
// beside a plain table look-up copy of as many pixels for the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/sys.h"
#include "screen/vid.h"

namespace {

struct PresentSetup {
    std::vector<uint8_t> frame = std::vector<uint8_t>(VID_ROW_BYTES * 241);
    std::vector<uint16_t> display = std::vector<uint16_t>(DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT);
    PresentSetup() {
        for (size_t i = 0; i < frame.size(); i++) frame[i] = (uint8_t)(i * 31 + i / 320);
        for (int i = 0; i < 256; i++) pixel_table[i] = (uint32_t)(i * 257);
        Sys_PixelStepX = 1;
        Sys_PixelStepY = DEV_DISPLAY_WIDTH;
    }
    void Use(int mode) {
        vid.frame_buffer = frame.data();
        display_base = display.data();
        current_mode = mode;
        VID_BeginDirectDraw(1);
    }
};

PresentSetup& Setup() {
    static PresentSetup setup;
    return setup;
}

void BM_PresentFrame(benchmark::State& state) {
    PresentSetup& s = Setup();
    s.Use((int)state.range(0));
    const int64_t pixels = state.range(0) ? 320 * 240 : 240 * 160;
    for (auto _ : state) {
        VID_PresentFrame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_PresentFrame)->Arg(VID_MODE_PORTRAIT)->Arg(VID_MODE_LANDSCAPE_RIGHT)->Arg(VID_MODE_LANDSCAPE_LEFT);

// The same pixels through the same table, in order, with no rotation.
void BM_PlainTableCopy(benchmark::State& state) {
    PresentSetup& s = Setup();
    const int64_t pixels = state.range(0);
    const uint8_t* in = s.frame.data();
    uint16_t* out = s.display.data();
    for (auto _ : state) {
        for (int64_t i = 0; i < pixels; i++) out[i] = (uint16_t)pixel_table[in[i]];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_PlainTableCopy)->Arg(240 * 160)->Arg(320 * 240);

}  // namespace
