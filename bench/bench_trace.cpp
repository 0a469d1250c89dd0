// Traces through the grid level: line traces in hull 0 and box traces in the
// player hull, against the world alone and with entities linked in the area
// tree, as physics and the trace builtins run them many times a frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/common.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "render/r_model.h"
#include "tools/box_compiler.h"

namespace {

constexpr int32_t HEAP_SIZE = 16 * 1024 * 1024;
constexpr int kGrid = 6;
constexpr int kEntities = 64;

// The grid level as the world, with room for edicts (no program is needed:
// the engine's fields are all a trace reads).
void EnsureWorld() {
    static bool ready = false;
    if (ready) return;
    static const char* argv[] = {""};
    COM_InitArgv(1, argv);
    Memory_Init(std::malloc(HEAP_SIZE), HEAP_SIZE);
    Mod_Init();
    R_InitDefaultTexture();
    // Static, so the level's bytes stay valid after this function returns.
    static std::vector<uint8_t> bytes = BoxCompiler_Compile(BoxCompiler_PillarGrid(kGrid));
    Model* m = Mod_ForName("maps/grid.bsp");
    // The level comes from memory, not from a file, so the model is marked present by hand before
    // its bytes are parsed.
    m->loadstate = MODEL_PRESENT;
    Mod_LoadBrushModel(m, bytes.data(), (int32_t)bytes.size());
    SV_State.worldmodel = m;
    // Slot 1 must agree with the `model_index` of 1 given to the world's edict below.
    SV_State.models[1] = m;
    constexpr int32_t align = (int32_t)alignof(EdictHeader);
    // Rounds the edict size up to a multiple of the header's alignment, so that each edict in the
    // array starts aligned. With an alignment of 8, 1004 bytes would become (1004 + 7) / 8 * 8 =
    // 1008.
    pr_edict_size = ((int32_t)sizeof(EdictHeader) + ENGINE_ENTITY_FIELDS * 4 + align - 1) / align * align;
    SV_State.max_edicts = MAX_EDICTS;
    SV_State.edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));
    SV_State.num_edicts = 1;
    EntityFields* w = ED_Vars(EDICT_NUM(0));
    w->model_index = 1;
    w->solid = SOLID_BSP;
    w->movetype = MOVETYPE_PUSH;
    SV_ClearWorld();
    ready = true;
}

// A linear congruential generator that relies on unsigned wrap-around. The shift drops the low
// bits, which repeat soonest, and leaves 24. From seed 777 the state becomes 2732865806 and the
// result is 10675257.
uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}

// Segments between points of the open floor area, long and short.
std::vector<std::array<float, 6>> Segments(int count) {
    // Needs EnsureWorld to have run. The fixed seed gives every benchmark the same segments.
    const Model* m = SV_State.worldmodel;
    std::vector<std::array<float, 6>> out((size_t)count);
    uint32_t seed = 777;
    for (auto& s : out) {
        for (int k = 0; k < 2; k++) {
            const float span = m->maxs[k] - m->mins[k];
            // The low 16 bits over 65535 give a fraction from 0 to 1 inclusive, which spans the
            // model's bounds. Start and end are drawn separately and not tested against the
            // pillars.
            s[k] = m->mins[k] + (float)(Next(&seed) & 0xFFFF) / 65535.0f * span;
            s[3 + k] = m->mins[k] + (float)(Next(&seed) & 0xFFFF) / 65535.0f * span;
        }
        // Whole heights from 40 to 79.
        s[2] = 40 + (float)(Next(&seed) % 40);
        s[5] = 40 + (float)(Next(&seed) % 40);
    }
    return out;
}

// Nothing unlinks these again, so the benchmarks against the world alone have to run before
// BM_BoxTraceWithEntities. Registration order sees to that; keep it when adding one.
void LinkEntities() {
    static bool linked = false;
    if (linked) return;
    uint32_t seed = 99;
    const Model* m = SV_State.worldmodel;
    for (int i = 0; i < kEntities; i++) {
        Edict* e = EDICT_NUM(ed_num_edicts++);
        ED_ClearEdict(e);
        EntityFields* v = ED_Vars(e);
        v->solid = SOLID_SLIDEBOX;
        for (int k = 0; k < 2; k++)
            v->origin[k] = m->mins[k] + (float)(Next(&seed) & 0xFFFF) / 65535.0f * (m->maxs[k] - m->mins[k]);
        v->origin[2] = 40;
        const float box[2][3] = {{-16, -16, -24}, {16, 16, 32}};
        Vec_Copy(box[0], v->mins);
        Vec_Copy(box[1], v->maxs);
        Vec_Subtract(v->maxs, v->mins, v->size);
        // Linked last, once the origin and the box are final.
        SV_LinkEdict(e, 0);
    }
    linked = true;
}

void RunTraces(benchmark::State& state, const float* mins, const float* maxs, bool entities) {
    EnsureWorld();
    if (entities) LinkEntities();
    const auto segments = Segments(1024);
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        // The mask wraps the index only because the count is a power of two: after 1023 comes 0.
        // Change it together with the 1024 above. Elements 0 to 2 are the start, 3 to 5 the end.
        const auto& s = segments[i++ & 1023];
        const TraceResult t = SV_Move(&s[0], mins, maxs, &s[3], MOVE_NORMAL, nullptr);
        sum += t.fraction;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_LineTrace(benchmark::State& state) {
    const float zero[3] = {0, 0, 0};
    RunTraces(state, zero, zero, false);
}
BENCHMARK(BM_LineTrace);

void BM_BoxTrace(benchmark::State& state) {
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    RunTraces(state, mins, maxs, false);
}
BENCHMARK(BM_BoxTrace);

void BM_BoxTraceWithEntities(benchmark::State& state) {
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    RunTraces(state, mins, maxs, true);
}
BENCHMARK(BM_BoxTraceWithEntities);

void BM_PointContents(benchmark::State& state) {
    EnsureWorld();
    const auto segments = Segments(1024);
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        // Only the start point of each segment is used here.
        sum += SV_PointContents(&segments[i++ & 1023][0]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PointContents);

}  // namespace
