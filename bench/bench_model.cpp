// Models: finding the leaf of a point (renderer, sound, client effects and the
// server's visibility ask it many times a frame), decoding visibility rows and
// loading whole levels from memory.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/common.h"
#include "core/zone.h"
#include "game/model.h"
#include "render/r_model.h"
#include "tools/box_compiler.h"

namespace {

constexpr int32_t HEAP_SIZE = 16 * 1024 * 1024;

void EnsureMemory() {
    static bool ready = false;
    if (!ready) {
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
        Memory_Init(std::malloc(HEAP_SIZE), HEAP_SIZE);
        Mod_Init();
        R_InitDefaultTexture();
        ready = true;
    }
}

const std::vector<uint8_t>& Level(int pillars) {
    static std::vector<uint8_t> levels[8];
    std::vector<uint8_t>& bytes = levels[pillars];
    if (bytes.empty()) bytes = BoxCompiler_Compile(pillars ? BoxCompiler_PillarGrid(pillars) : BoxCompiler_WaterRoom());
    return bytes;
}

Model* LoadLevel(int pillars) {
    const std::vector<uint8_t>& bytes = Level(pillars);
    Model* m = Mod_ForName(pillars ? "maps/grid.bsp" : "maps/water.bsp");
    m->loadstate = MODEL_PRESENT;
    Mod_LoadBrushModel(m, bytes.data(), (int32_t)bytes.size());
    return m;
}

// Points spread over the level's box, a few outside it.
std::vector<std::array<float, 3>> Points(const Model* m, int count) {
    std::vector<std::array<float, 3>> points((size_t)count);
    uint32_t seed = 12345;
    for (auto& p : points) {
        for (int k = 0; k < 3; k++) {
            seed = seed * 1103515245u + 12345u;
            const float f = (float)((seed >> 8) & 0xFFFF) / 65535.0f;
            p[k] = m->mins[k] - 8 + f * (m->maxs[k] - m->mins[k] + 16);
        }
    }
    return points;
}

void BM_PointInLeaf(benchmark::State& state) {
    EnsureMemory();
    const int32_t mark = Hunk_CurrentLowMark();
    Model* m = LoadLevel((int)state.range(0));
    const std::vector<std::array<float, 3>> points = Points(m, 4096);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mod_PointInLeaf(points[i].data(), m));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["leafs"] = m->numleafs;
    Hunk_FreeToLowMark(mark);
}
BENCHMARK(BM_PointInLeaf)->Arg(0)->Arg(2)->Arg(5);

// The visibility row of the leaf holding each point, as the server takes it
// for every client each frame.
void BM_LeafPVS(benchmark::State& state) {
    EnsureMemory();
    const int32_t mark = Hunk_CurrentLowMark();
    Model* m = LoadLevel((int)state.range(0));
    const std::vector<std::array<float, 3>> points = Points(m, 256);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mod_LeafPVS(Mod_PointInLeaf(points[i].data(), m), m));
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
    Hunk_FreeToLowMark(mark);
}
BENCHMARK(BM_LeafPVS)->Arg(5);

// A whole level from its bytes in memory, freed back to the mark each time.
void BM_LoadLevel(benchmark::State& state) {
    EnsureMemory();
    const int32_t mark = Hunk_CurrentLowMark();
    const int pillars = (int)state.range(0);
    const size_t bytes = Level(pillars).size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadLevel(pillars));
        Mod_ClearAll();
        Hunk_FreeToLowMark(mark);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_LoadLevel)->Arg(0)->Arg(5);

}  // namespace
