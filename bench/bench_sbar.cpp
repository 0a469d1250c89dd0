// The status bar's per-frame drawing on the running sample level in
// portrait: the resting bar, the raised information panel with every piece,
// ring and artifact shown, and the bar with the inventory strip open.
#include <benchmark/benchmark.h>

#include "bench/bench_host.h"
#include "render/r_local.h"
#include "screen/sbar.h"
#include "screen/screen.h"

namespace {

enum BarState { BAR_RESTING, BAR_INFO_PANEL, BAR_INVENTORY };

void ShowState(int state) {
    float* v = cl.player_vars.v;
    v[PV_HEALTH] = 75;
    v[PV_MAX_HEALTH] = 100;
    v[PV_BLUE_MANA] = 40;
    v[PV_GREEN_MANA] = 90;
    v[PV_MAX_MANA] = 100;
    for (int i = 0; i < INVENTORY_KINDS; i++) cl.item_counts[i] = (float)(i + 1);
    SB_RebuildInventoryOrder();
    sb_height = sb_target_height = state == BAR_INFO_PANEL ? SB_HEIGHT_INFO : SB_HEIGHT_NORMAL;
    if (state == BAR_INFO_PANEL) {
        for (int i = 0; i < 4; i++) v[PV_ARMOR_FIRST + i] = 10;
        for (int i = 0; i < 4; i++) v[PV_RING_FIRST + i] = 50;
        v[PV_ACTIVE_RINGS] = 8 | 2 | 1;
        v[PV_ACTIVE_ARTIFACTS] = 4 | 1 | 2;
    }
    inv_strip_open = state == BAR_INVENTORY;
}

void BM_StatusBar(benchmark::State& state) {
    ShowState((int)state.range(0));
    for (auto _ : state) {
        // Keep the strip open whatever time passes.
        inv_strip_until = (float)cl.time + 4;
        SB_Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StatusBar)->Arg(BAR_RESTING)->Arg(BAR_INFO_PANEL)->Arg(BAR_INVENTORY)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return BenchHost_Main(argc, argv, "bench_sbar"); }
