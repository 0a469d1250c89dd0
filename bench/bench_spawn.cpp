// A level spawn with several hundred entities: the program and the level
// loaded from the data folder, every entity parsed and spawned through the
// game logic, two settle frames and the baselines, as every map and level
// change runs it.
#define ENGINE_FIXTURE_NO_GTEST
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/cvar.h"
#include "game/server.h"
#include "tests/engine_fixture.h"
#include "tests/server/server_fixture.h"
#include "tools/box_compiler.h"
#include "tools/sample_progs.h"

namespace {

constexpr int kSubmodels = 8;

// Lights (no model), figures (an alias model) and walls (brush submodels), in turn.
std::string Entities(int count) {
    std::string text = "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"Bench Hall\"\n}\n";
    char block[256];
    for (int i = 0; i < count; i++) {
        const float x = (float)(i % 20) * 24 - 240, y = (float)(i / 20 % 20) * 24 - 240;
        switch (i % 3) {
        case 0:
            snprintf(block, sizeof block, "{\n\"class_name\" \"light\"\n\"origin\" \"%g %g 150\"\n\"light\" \"200\"\n}\n",
                     x, y);
            break;
        case 1:
            snprintf(block, sizeof block,
                     "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"%g %g 24\"\n\"angle\" \"%d\"\n}\n", x, y,
                     i * 7 % 360);
            break;
        default:
            snprintf(block, sizeof block, "{\n\"class_name\" \"func_wall\"\n\"model_name\" \"*%d\"\n}\n",
                     i % kSubmodels + 1);
            break;
        }
        text += block;
    }
    return text;
}

void EnsureServer(int entities) {
    static int ready_for = -1;
    if (ready_for == entities) return;
    if (ready_for >= 0) {
        TestServer_Stop();
        TestEngine_Stop();
    }
    TestEngineOptions options;
    options.memory = 24 << 20;
    options.tag = "bench-spawn";
    options.console = false;
    TestEngine_Start(options);
    TestServer_Start(1);
    Cvar_Set("developer", "0");

    ProgsAsm as;
    SampleProgs_Begin(&as);
    TestEngine_WriteData("progs.dat", ProgsAsm_Write(&as));
    BoxLevel level = BoxCompiler_Submodels(kSubmodels);
    level.room_mins[1] = -512;
    level.room_maxs[1] = 512;
    level.entities = Entities(entities);
    TestEngine_WriteData("maps/bench.bsp", BoxCompiler_Compile(level));
    ready_for = entities;
}

void BM_SpawnServer(benchmark::State& state) {
    const int entities = (int)state.range(0);
    EnsureServer(entities);
    for (auto _ : state) {
        SpawnServer("bench", nullptr);
        if (!SV_State.active) {
            state.SkipWithError("the level did not spawn");
            break;
        }
        benchmark::DoNotOptimize(SV_State.signon.cursize);
    }
    state.counters["edicts"] = (double)SV_State.num_edicts;
    state.SetItemsProcessed(state.iterations() * entities);
}
BENCHMARK(BM_SpawnServer)->Arg(100)->Arg(300)->Arg(560)->Unit(benchmark::kMillisecond);

}  // namespace
