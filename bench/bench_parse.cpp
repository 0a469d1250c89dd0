// One frame datagram's entity updates for 300 entities, as the client reads
// them every server step: the time, the reference, a fast update per entity
// (origin and yaw changed against a full reference frame) and the empty
// removal list; then the relink that interpolates and lists them.
#define ENGINE_FIXTURE_NO_GTEST
#include <benchmark/benchmark.h>

#include <cstring>

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "game/model.h"
#include "game/protocol.h"
#include "screen/screen.h"
#include "tests/client/message_builder.h"
#include "tests/engine_fixture.h"

namespace {

constexpr int kEntities = 300;
Model bench_model;
uint8_t colour_map[64 * 256];
MessageBuilder frame;

void EnsureClient() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    TestEngineOptions options;
    options.memory = 8 << 20;
    options.tag = "bench-parse";
    options.console = false;
    TestEngine_Start(options);
    Cbuf_Init();
    Cmd_Init();
    Mod_Init();
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    Host_LevelMark = Hunk_CurrentLowMark();
    vid.colour_map = colour_map;
    CL_ResetLevelState();
    cl.maxclients = 1;
    cl.scores = static_cast<PlayerScore*>(Hunk_Alloc(sizeof(PlayerScore), "scores"));
    snprintf(bench_model.name, sizeof bench_model.name, "models/figure.mdl");
    cl.model_precache[2] = &bench_model;

    // The reference the updates are deltas against: every entity, as the
    // client holds it once the server adopted a frame.
    EntityFrame& reference = cl.ref_frames[0];
    for (int i = 0; i < kEntities; i++) {
        EntitySnapshot& s = reference.states[i];
        s = EntitySnapshot{};
        s.number = (int16_t)(i + 1);
        s.modelindex = 2;
        s.origin[0] = (float)(i % 20) * 24;
        s.origin[1] = (float)(i / 20) * 24;
        s.scale = 100;
    }
    reference.count = kEntities;
    cl.record_state = 0;
    cl.ref_sequence = 3;  // the frame below continues this sequence: nothing is recorded

    frame.Byte(svc_time).Float(10.0f).Byte(svc_reference).Byte(2).Byte(3);
    for (int i = 0; i < kEntities; i++) {
        UpdateFields f;
        f.origin[0] = (float)(i % 20) * 24 + 3;
        f.origin[1] = (float)(i / 20) * 24 - 2;
        f.angles[1] = (float)(i * 7 % 360);
        frame.EntityUpdate(wire::ORIGIN_X | wire::ORIGIN_Y | wire::ANGLE_Y, i + 1, f);
    }
    frame.Byte(svc_clear_edicts).Byte(0);
}

void BM_ParseFastUpdates300(benchmark::State& state) {
    EnsureClient();
    for (auto _ : state) {
        frame.Deliver();
        CL_ParseServerMessage();
        benchmark::DoNotOptimize(cl_entities[kEntities].msg_origins[0][0]);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * frame.Size());
}
BENCHMARK(BM_ParseFastUpdates300);

void BM_ParseAndRelink300(benchmark::State& state) {
    EnsureClient();
    for (auto _ : state) {
        frame.Deliver();
        CL_ParseServerMessage();
        cl.time = cl.mtime[0] - 0.025;
        CL_LinkEntities();
        benchmark::DoNotOptimize(cl_num_visible_entities);
    }
}
BENCHMARK(BM_ParseAndRelink300);

}  // namespace
