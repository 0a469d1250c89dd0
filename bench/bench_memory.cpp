// Memory: hunk allocation and level release, the temporary block, zone
// allocation and freeing of small texts, cache allocation with eviction and
// cache look-ups.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/zone.h"

namespace {

constexpr int32_t HEAP_SIZE = 16 * 1024 * 1024;

// One heap for the whole program, as the engine has; every benchmark leaves
// it as it found it.
void EnsureMemory() {
    static bool ready = false;
    if (!ready) {
        Memory_Init(std::malloc(HEAP_SIZE), HEAP_SIZE);
        ready = true;
    }
}

// A level's worth of low blocks of mixed sizes, freed at once back to the mark.
void BM_HunkLevel(benchmark::State& state) {
    EnsureMemory();
    const int blocks = (int)state.range(0);
    const int32_t mark = Hunk_CurrentLowMark();
    for (auto _ : state) {
        for (int i = 0; i < blocks; i++)
            benchmark::DoNotOptimize(Hunk_Alloc(64 + (i * 97) % 2048, "level"));
        Hunk_FreeToLowMark(mark);
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_HunkLevel)->Arg(64)->Arg(1024);

// Loading one file after another into the temporary block.
void BM_HunkTemporary(benchmark::State& state) {
    EnsureMemory();
    const int32_t mark = Hunk_CurrentHighMark();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Hunk_AllocTemporary(4096 + (i++ % 16) * 256));
    Hunk_FreeToHighMark(mark);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HunkTemporary);

// Small texts that come and go: a window of live blocks, the oldest freed as
// a new one is taken, so the rover moves round the ring and frees merge.
void BM_ZoneChurn(benchmark::State& state) {
    EnsureMemory();
    const int live = (int)state.range(0);
    void* window[256] = {};
    int next = 0;
    for (auto _ : state) {
        if (window[next])
            Z_Free(window[next]);
        window[next] = Z_Malloc(8 + (next * 37) % 120);
        next = (next + 1) % live;
    }
    for (int i = 0; i < live; i++)
        if (window[i])
            Z_Free(window[i]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoneChurn)->Arg(16)->Arg(128);

// Allocation without the full-zone check that Z_Malloc runs first.
void BM_ZoneTagMallocFree(benchmark::State& state) {
    EnsureMemory();
    for (auto _ : state) {
        void* a = Z_TagMalloc(24, 1);
        void* b = Z_TagMalloc(100, 1);
        Z_Free(a);
        Z_Free(b);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ZoneTagMallocFree);

// Sounds and models cached into a space that holds only a part of them, so
// most allocations evict the least recently used.
void BM_CacheAllocEvict(benchmark::State& state) {
    EnsureMemory();
    const int32_t mark = Hunk_CurrentHighMark();
    const int64_t room = state.range(0) * 1024;
    Hunk_HighAllocName(Hunk_Size - Hunk_LowUsed - Hunk_HighUsed - room - (int64_t)sizeof(HunkHeader), "bench");
    static CacheHandle handles[512];
    int next = 0;
    for (auto _ : state) {
        CacheHandle* h = &handles[next];
        if (h->data)
            Cache_Free(h);
        benchmark::DoNotOptimize(Cache_Alloc(h, 2000 + (next * 311) % 30000, "sound/x.wav"));
        next = (next + 1) % 512;
    }
    Cache_Flush_f();
    Hunk_FreeToHighMark(mark);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheAllocEvict)->Arg(256)->Arg(2048);

// The look-up every use of cached data makes.
void BM_CacheLookup(benchmark::State& state) {
    EnsureMemory();
    static CacheHandle handles[64];
    for (CacheHandle& h : handles)
        Cache_Alloc(&h, 1000, "progs/x.mdl");
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cache_Lookup(&handles[next]));
        next = (next + 7) % 64;
    }
    Cache_Flush_f();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookup);

}  // namespace
