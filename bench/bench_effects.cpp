// The per-frame work of the beam streams and the client effects: every
// stream slot live with a long beam, and a full effect table of moving and
// animating entities, each rebuilt or stepped once per iteration.
//
//   bench_effects --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>

#include "client/cl_effects.h"
#include "client/client.h"
#include "game/model.h"

namespace {

Model bench_model;

void ResetClient() {
    memset(&cl, 0, sizeof cl);
    cls.state = CS_CONNECTED;
    cl.time = 10;
    CL_ClearStreams();
    CL_ResetEffectTable();
    cl_num_visible_entities = 0;
    bench_model = Model{};
    bench_model.numframes = INT_MAX;  // nothing runs out of frames
}

// Every slot a 4-segment chain or lightning beam: 128 temp entities a frame.
void BM_UpdateStreams(benchmark::State& state) {
    ResetClient();
    for (int i = 0; i < MAX_BEAM_STREAMS; i++) {
        BeamStream& s = cl_streams[i];
        s.type = i % 2 ? 25 : 24;
        s.entity = i + 1;
        s.models[0] = &bench_model;
        s.endtime = 1e9f;
        s.dest[0] = 100;
        s.dest[1] = (float)i;
        s.dest[2] = 20;
    }
    for (auto _ : state) {
        cl_num_visible_entities = 0;
        CL_UpdateStreams();
        benchmark::DoNotOptimize(cl_num_temp_entities);
    }
}
BENCHMARK(BM_UpdateStreams);

// All 256 records in use: half drifting puffs, half spinning bones.
void BM_RunEffects(benchmark::State& state) {
    ResetClient();
    for (int i = 0; i < MAX_EFFECTS; i++) {
        EffectSlot& slot = cl.effects[i];
        slot.type = i % 2 ? 4 : 40;
        for (int k = 3; k < 12; k++) slot.values[k].f = 1.0f + (float)k;
        slot.values[6].f = 0;  // the puffs' frame time: 0.05 s
        const int32_t e = CL_AllocEffectEntity();
        cl_effect_work[i].entities[0] = e;
        cl_effect_entities[e].model = &bench_model;
    }
    for (auto _ : state) {
        cl.oldtime = cl.time;
        cl.time += 0.05;
        cl_num_visible_entities = 0;
        CL_RunEffects();
        benchmark::DoNotOptimize(cl_num_visible_entities);
    }
}
BENCHMARK(BM_RunEffects);

}  // namespace
