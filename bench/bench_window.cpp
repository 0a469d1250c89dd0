// The SDL window's share of a frame: finding the rows that changed, and
// drawing the 240 x 320 picture onto a 4-byte window surface at scales 2 and
// 3 through the pixel table, beside a plain copy of as many bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dev_gx.h"
#ifdef TORVI_HAVE_SDL
#include "platform/dev_sdl.h"
#endif

namespace {

constexpr int kPixels = DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT;

struct Pictures {
    std::vector<uint16_t> display = std::vector<uint16_t>(kPixels);
    std::vector<uint16_t> shown = std::vector<uint16_t>(kPixels);
    std::vector<uint32_t> table = std::vector<uint32_t>(65536);
    std::vector<uint32_t> surface = std::vector<uint32_t>((size_t)kPixels * 16);
    Pictures() {
        for (int i = 0; i < kPixels; i++) display[i] = (uint16_t)(i * 40503u);
        shown = display;
        for (uint32_t v = 0; v < 65536; v++) table[v] = 0xFF000000u | ((v & 0xF800) << 8) | ((v & 0x7E0) << 5) | ((v & 31) << 3);
    }
};

Pictures& Get() {
    static Pictures p;
    return p;
}

#ifdef TORVI_HAVE_SDL
void BM_ChangedRowsOfAnUnchangedFrame(benchmark::State& state) {
    Pictures& p = Get();
    int first = 0, last = 0;
    for (auto _ : state) benchmark::DoNotOptimize(DevSdl_ChangedRows(p.display.data(), p.shown.data(), &first, &last));
}
BENCHMARK(BM_ChangedRowsOfAnUnchangedFrame);

void BM_ScaleWholeFrame(benchmark::State& state) {
    Pictures& p = Get();
    const int scale = (int)state.range(0);
    const int width = DEV_DISPLAY_WIDTH * scale, height = DEV_DISPLAY_HEIGHT * scale;
    for (auto _ : state) {
        DevSdl_ScaleRows(p.display.data(), 0, DEV_DISPLAY_HEIGHT - 1, p.table.data(), scale, p.surface.data(), width * 4,
                         4, width, height);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * width * height * 4);
}
BENCHMARK(BM_ScaleWholeFrame)->Arg(2)->Arg(3);
#endif

// The same number of bytes written by a plain copy, for the ratio.
void BM_CopyAsManyBytes(benchmark::State& state) {
    Pictures& p = Get();
    const int scale = (int)state.range(0);
    const size_t bytes = (size_t)kPixels * scale * scale * 4;
    std::vector<uint8_t> from(bytes, 1);
    for (auto _ : state) {
        memcpy(p.surface.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_CopyAsManyBytes)->Arg(2)->Arg(3);

}  // namespace
