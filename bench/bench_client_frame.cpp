// The whole client frame on the sample level, in portrait on the headless
// device: the host frame the main loop runs (server tick, client, view,
// status bar and overlays, sound, the copy to the display), beside the view
// alone, the frame-to-display copy alone and a plain memcpy of the frame, all
// after one start-up so the figures come from the same run and read as
// multiples of the memcpy. Then the busiest view of the sample game: the keep's
// hall with a monster, the view model and explosions, as a whole frame and as
// the view alone.
//
//   bench_client_frame --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_host.h"
#include "game/pr_edict.h"
#include "game/server.h"
#include "game/world.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "tools/progs_code.h"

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
void RenderViewPasses(benchmark::State& state) {
    const int32_t client_count = ClientVisibleCount();
    for (auto _ : state) {
        cl_num_visible_entities = client_count;
        R_RenderView();
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
    state.counters["entities"] = (double)cl_num_visible_entities;
    state.counters["faces"] = r_faces_tried;
    state.counters["surfaces"] = r_surfaces_made;
}
void BM_RenderView(benchmark::State& state) { RenderViewPasses(state); }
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

// ---- The busiest view of the sample game ----------------------------------------------
// The keep's hall from its raised floor, facing the corner the brute comes
// round, with the wand: the monster, the view model, bolts with their trails
// and their explosions (particles, a sprite, a dynamic light).

constexpr float BUSY_ORIGIN[3] = {-40, 0, 88};
constexpr float BUSY_YAW = 30;
constexpr int BUSY_WARM_FRAMES = 20;

int ActiveParticles() {
    int n = 0;
    for (const Particle* p = r_active_particles; p; p = p->next) n++;
    return n;
}

Edict* BusyPlayer() { return ed_num_edicts > 1 ? EDICT_NUM(1) : nullptr; }

// Mana for every pass: the benchmark fires for longer than a full store lasts.
const int BLUE_MANA_WORD = ProgsCode_FindWord("blue_mana")->word;

void BusyRefill() {
    if (Edict* player = BusyPlayer()) ED_Words(player)[BLUE_MANA_WORD].f = 100;
}

// Moves to the keep once, before the first busy pass: "" or what went wrong.
std::string BusyStart() {
    static std::string error = "not started";
    static bool started = false;
    if (started) return error;
    started = true;
    Cbuf_AddText("map keep\n");
    for (int i = 0; i < SIGNON_FRAME_LIMIT && (!BenchHost_LevelInView() || SV_State.state != 1 ||
                                                strcmp(SV_State.name, "keep") != 0);
         i++)
        Host_ProfiledFrame(FRAME_STEP);
    if (!BenchHost_LevelInView() || strcmp(SV_State.name, "keep") != 0) return error = "the keep did not come up";
    for (int i = 0; i < SETTLE_FRAMES; i++) Host_ProfiledFrame(FRAME_STEP);
    Edict* player = BusyPlayer();
    if (!player) return error = "no player";
    EntityFields* v = ED_Vars(player);
    for (int i = 0; i < 3; i++) v->origin[i] = BUSY_ORIGIN[i];
    v->angles[0] = v->angles[2] = 0;
    v->angles[1] = BUSY_YAW;
    v->fix_angle = 1;
    SV_LinkEdict(player, 0);
    Cbuf_AddText("god\n+attack\n");
    for (int i = 0; i < BUSY_WARM_FRAMES; i++) {
        BusyRefill();
        Host_ProfiledFrame(FRAME_STEP);
    }
    if (!BenchHost_LevelInView()) return error = "the keep went away";
    return error = "";
}

// The host frame while the player keeps firing at the brute.
void BM_ClientFrameBusy(benchmark::State& state) {
    const std::string error = BusyStart();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        BusyRefill();
        Host_ProfiledFrame(FRAME_STEP);
    }
    SetFrameRate(state);
    state.counters["particles"] = (double)ActiveParticles();
    if (!BenchHost_LevelInView()) state.SkipWithError("the level left the screen");
}
BENCHMARK(BM_ClientFrameBusy)->Unit(benchmark::kMicrosecond);

// The same view alone, from the state the last busy frame left.
void BM_RenderViewBusy(benchmark::State& state) {
    const std::string error = BusyStart();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    RenderViewPasses(state);
}
BENCHMARK(BM_RenderViewBusy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return BenchHost_Main(argc, argv, "bench_client_frame"); }
