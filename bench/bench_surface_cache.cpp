// The surface cache and builder: a round of lookups over 64 faces of
// 128 x 128 texels with a cache that holds them all (every block reused)
// beside one that holds under half (every lookup allocates and repaints), and
// the build of one mip-0 block of 256 x 256 texels, the largest a face makes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#define ENGINE_FIXTURE_NO_GTEST
#include "client/client.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"

namespace {

constexpr int kFaces = 64;
constexpr int kFaceSide = 128;

struct CacheSetup {
    std::vector<uint64_t> texture_storage;
    BspTexture* texture = nullptr;
    BspTexInfo texinfo{};
    BspPlane plane{};
    // Never resized after the constructor: the faces point at `texinfo`, `plane` and `samples`
    // inside this object, so it must not be copied or moved either.
    std::vector<BspSurface> faces = std::vector<BspSurface>(kFaces);
    BspSurface big{};
    Model world{};
    uint8_t light_byte = 0;
    // A 256-texel side at one sample every 16 texels needs 256 / 16 + 1 = 17 samples, and each
    // face uses two light styles, hence two grids of 17 x 17.
    std::vector<uint8_t> samples = std::vector<uint8_t>(17 * 17 * 2);
    std::vector<uint8_t> colours = std::vector<uint8_t>(64 * 256);
    std::vector<uint8_t> cache;
    std::vector<uint8_t> block = std::vector<uint8_t>(256 * 256);

    CacheSetup() {
        TestEngine_Start({.memory = 16 << 20, .console = false, .virtual_clock = false, .tag = "bench-surfcache"});
        for (size_t i = 0; i < colours.size(); i++) colours[i] = (uint8_t)(i * 7);
        vid.colour_map = colours.data();
        world.lightdata = &light_byte;
        cl.worldmodel = &world;
        currententity = &cl_entities[0];
        for (int s = 0; s < 64; s++) R_LightStyleValues[s] = 256;
        for (size_t i = 0; i < samples.size(); i++) samples[i] = (uint8_t)(100 + (i * 13) % 120);

        const uint32_t w = 64, h = 64;
        // Room for the header and four mip levels. 64 x 64 texels take 4096 + 1024 + 256 + 64 =
        // 5440 bytes, which is 4096 / 64 * 85. The 64-bit elements keep the header aligned, and
        // the + 1 covers the remainder of the division by 8.
        texture_storage.assign((sizeof(BspTexture) + w * h / 64 * 85) / 8 + 1, 0);
        texture = reinterpret_cast<BspTexture*>(texture_storage.data());
        texture->width = w;
        texture->height = h;
        uint32_t offset = sizeof(BspTexture);
        for (int m = 0; m < MIPLEVELS; m++) {
            // Offsets count from the start of the BspTexture, not from the first texel, so level 1
            // begins at sizeof(BspTexture) + 4096.
            texture->offsets[m] = offset;
            uint8_t* texels = reinterpret_cast<uint8_t*>(texture) + offset;
            for (uint32_t i = 0; i < (w >> m) * (h >> m); i++) texels[i] = (uint8_t)(i * 31);
            offset += (w >> m) * (h >> m);
        }
        plane.normal[2] = 1;
        texinfo.vecs[0][0] = 1;
        texinfo.vecs[1][1] = 1;
        texinfo.texture = texture;
        for (BspSurface& f : faces) Face(&f, kFaceSide);
        Face(&big, 256);
    }

    // Styles 0 and 1 are in use and 255 fills the two free slots, so the builder has two light
    // grids to blend. Both texture minimums are multiples of 16, which keeps the face on the light
    // grid.
    void Face(BspSurface* f, int side) {
        f->texinfo = &texinfo;
        f->plane = &plane;
        f->extents[0] = f->extents[1] = (int16_t)side;
        f->texturemins[0] = -32;
        f->texturemins[1] = 16;
        f->styles[0] = 0;
        f->styles[1] = 1;
        f->styles[2] = f->styles[3] = 255;
        f->samples = samples.data();
    }

    void UseCache(int32_t bytes) {
        // The flush comes first, while the old buffer still exists; `assign` may then move or
        // overwrite the memory the cache was using.
        D_FlushSurfaceCache();
        cache.assign((size_t)bytes, 0);
        D_InitSurfaceCache(cache.data(), bytes);
    }
};

CacheSetup& Setup() {
    static CacheSetup setup;
    return setup;
}

void LookUpAllFaces(benchmark::State& state, int32_t cache_bytes) {
    CacheSetup& s = Setup();
    s.UseCache(cache_bytes);
    for (BspSurface& f : s.faces) D_GetCachedSurface(&f, 0);  // warm what fits
    // Cleared after the warming round, so the counter below holds only builds made in the timed
    // rounds: 640 builds over 10 rounds would show as 64.
    r_surfaces_built = 0;
    for (auto _ : state) {
        D_CacheBeginFrame();
        for (BspSurface& f : s.faces) benchmark::DoNotOptimize(D_GetCachedSurface(&f, 0));
    }
    state.counters["builds_per_round"] =
        benchmark::Counter((double)r_surfaces_built / (double)state.iterations());
    state.SetItemsProcessed(state.iterations() * kFaces);
}

// At mip 0 a face takes 128 * 128 = 16 KiB, so all 64 need 1 MiB of texels. 2 MiB holds them with
// room for block headers; 512 KiB has space for fewer than 32.
void BM_CacheWarm(benchmark::State& state) { LookUpAllFaces(state, 2 << 20); }
void BM_CacheThrashing(benchmark::State& state) { LookUpAllFaces(state, 512 << 10); }

void BM_BuildMip0Block256(benchmark::State& state) {
    CacheSetup& s = Setup();
    for (auto _ : state) {
        // The request is filled in by hand and drawn straight into `block`, so no cache lookup is
        // timed. The row width equals the block width, which leaves no gaps between rows.
        r_build.dest = s.block.data();
        r_build.dest_row_width = 256;
        r_build.surface = &s.big;
        r_build.light_values[0] = 256;
        r_build.light_values[1] = 180;
        r_build.light_values[2] = r_build.light_values[3] = 0;
        r_build.texture = s.texture;
        r_build.mip = 0;
        r_build.width = r_build.height = 256;
        R_DrawSurfaceToCache();
        benchmark::DoNotOptimize(s.block.data());
    }
    state.SetBytesProcessed(state.iterations() * 256 * 256);
}

}  // namespace

BENCHMARK(BM_CacheWarm);
BENCHMARK(BM_CacheThrashing);
BENCHMARK(BM_BuildMip0Block256);
