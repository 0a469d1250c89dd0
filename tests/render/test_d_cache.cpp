// The surface cache: sizes for a resolution, block allocation with its split,
// wrap and thrash rules and fatal requests, the flush, and on a toolkit level
// the reuse and rebuild of faces' blocks and the cache's invariants under a
// cache too small for the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"
#include "render/render.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

// Checks the surface cache at two levels: CacheTest calls D_SCAlloc on memory of its own, and
// CachedFaceTest asks for the blocks of real faces through D_GetCachedSurface. Blocks lie end to
// end from d_cache.base, linked by next, and the rover marks where the next request starts
// looking. A used block and its slot point at each other through owner, which is how taking a
// block over or flushing the cache empties the slot. The cache, the thrash flag, the build counter
// and the light styles are globals, so tests set them before relying on them, and
// D_CacheBeginFrame must come before the requests whose wraps are judged.
constexpr int32_t kHeader = (int32_t)sizeof(SurfaceCacheBlock);

// The size a block should get: header and texels together, rounded up to a whole number of grains.
// Adding one less than a grain before the integer division leaves an exact multiple as it is and
// lifts anything else to the next one.
int32_t Needed(int32_t bytes) { return (kHeader + bytes + SURFCACHE_GRAIN - 1) / SURFCACHE_GRAIN * SURFCACHE_GRAIN; }

struct CacheTest : EngineTest {
    // Backs d_cache, which keeps only a pointer into it, so each MakeCache call makes block
    // pointers from the previous cache useless.
    std::vector<uint8_t> memory;

    void TearDown() override {
        // With the base null again, a flush before the next cache is made does nothing, which
        // FlushClearsEveryOwner checks first.
        d_cache = SurfaceCache{};  // its memory goes with the test
        EngineTest::TearDown();
    }

    // A cache of exactly `usable` bytes (the guard follows).
    void MakeCache(int32_t usable) {
        // The four extra bytes are for the guard. The 0xCD fill means that a null or zero found
        // later was written by the cache and is not left over from fresh memory.
        memory.assign((size_t)usable + 4, 0xCD);
        D_InitSurfaceCache(memory.data(), (int32_t)memory.size());
        ASSERT_EQ(usable, d_cache.size);
    }

    // The offset counts bytes from the base, and the result means something only where a block
    // starts.
    SurfaceCacheBlock* At(int32_t offset) { return reinterpret_cast<SurfaceCacheBlock*>(d_cache.base + offset); }
};

TEST_F(CacheTest, SizeFollowsTheResolutionOrTheSwitch) {
    // 240x320 is 76800 pixels, 12800 above the 64000 that the base size covers, and each pixel
    // above that adds 3 bytes. 321x200 is only 200 pixels above, so it adds 600. The switch counts
    // in units of 1024 bytes; 99999999 of them would overflow 32 bits, so the largest whole
    // multiple of 1024 that fits is expected.
    struct Case {
        std::vector<const char*> args;
        int32_t width, height, bytes;
    } cases[] = {
        {{}, 240, 320, 786432 + 3 * 12800},
        {{}, 320, 200, 786432},  // 64000 pixels: the base size
        {{}, 240, 160, 786432},
        {{}, 321, 200, 786432 + 3 * 200},
        {{"-surfcachesize", "1024"}, 240, 320, 1024 * 1024},
        {{"-surfcachesize", "64"}, 320, 200, 64 * 1024},
        {{"-surfcachesize", "0"}, 240, 320, 786432 + 3 * 12800},   // 0 or less: as if absent
        {{"-surfcachesize", "-8"}, 240, 320, 786432 + 3 * 12800},
        {{"-surfcachesize"}, 240, 320, 786432 + 3 * 12800},        // no value: ignored
        {{"-surfcachesize", "99999999"}, 240, 320, INT32_MAX / 1024 * 1024},
    };
    for (const Case& c : cases) {
        // The program's name takes the first place, as on a real command line, and the switches
        // follow it.
        std::vector<const char*> argv = {"torvi"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        COM_InitArgv((int)argv.size(), argv.data());
        EXPECT_EQ(c.bytes, D_CacheSizeForResolution(c.width, c.height))
            << (c.args.empty() ? "" : c.args.back()) << " at " << c.width << "x" << c.height;
    }
}

TEST_F(CacheTest, InitMakesOneFreeBlockAndGuard) {
    MakeCache(4096);
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("4k surface cache\n"));
    SurfaceCacheBlock* b = At(0);
    EXPECT_EQ(b, d_cache.rover);
    EXPECT_EQ(nullptr, b->next);
    EXPECT_EQ(nullptr, b->owner);
    EXPECT_EQ(4096, b->size);
    // The guard sits directly behind the usable bytes, outside the size the block reports.
    const uint8_t guard[4] = {0, 1, 2, 3};
    EXPECT_EQ(0, memcmp(guard, d_cache.base + 4096, 4));
}

TEST_F(CacheTest, BlocksHoldHeaderAndTexelsRounded) {
    MakeCache(64 * 1024);
    SurfaceCacheBlock* square = D_SCAlloc(16, 16 * 16);
    EXPECT_EQ(Needed(256), square->size);
    // Checked without Needed as well, so a mistake in the helper's rounding cannot hide one in the
    // allocator's.
    EXPECT_EQ(kHeader + 256, square->size);  // already on the grain
    EXPECT_EQ(16, square->height);
    EXPECT_EQ(nullptr, square->owner);

    SurfaceCacheBlock* small = D_SCAlloc(3, 9);
    EXPECT_EQ(Needed(9), small->size);
    EXPECT_EQ(0, small->size % 4);
    // The height comes from all the bytes behind the header, rounding included, so it can exceed
    // the 3 rows that 9 texels of width 3 ask for.
    EXPECT_EQ((small->size - kHeader) / 3, small->height);
    EXPECT_GE(small->height, 3);
    // The second block starts exactly where the first one ends, with no gap between them.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(square) + square->size, reinterpret_cast<uint8_t*>(small));
    EXPECT_EQ(small->next, d_cache.rover);  // the free remainder
    // A width of 0 marks a block that holds no texels.
    EXPECT_EQ(0, d_cache.rover->width);
}

TEST_F(CacheTest, SpareOf256StaysAnd257SplitsOff) {
    // Both caches below differ from this size only by their spare bytes, 256 in one and 257 in the
    // other, which are the two sides of the split limit.
    const int32_t needed = Needed(16 * 16);
    MakeCache(needed + 256);
    SurfaceCacheBlock* kept = D_SCAlloc(16, 256);
    EXPECT_EQ(needed + 256, kept->size);
    EXPECT_EQ(nullptr, kept->next);
    // The block reaches the end of the cache, so there is nothing behind it for the rover to point
    // at.
    EXPECT_EQ(nullptr, d_cache.rover);
    // 256 requested and 256 spare bytes make 512, which is 32 rows of 16.
    EXPECT_EQ(32, kept->height);  // the spare bytes count as rows

    // The memory is laid out anew here, so the block kept above must not be read any more.
    MakeCache(needed + 257);
    SurfaceCacheBlock* split = D_SCAlloc(16, 256);
    EXPECT_EQ(needed, split->size);
    ASSERT_NE(nullptr, split->next);
    EXPECT_EQ(257, split->next->size);
    EXPECT_EQ(0, split->next->width);
    EXPECT_EQ(nullptr, split->next->owner);
    EXPECT_EQ(split->next, d_cache.rover);
}

TEST_F(CacheTest, OneWrapMarksTheFrameTwoThrash) {
    const int32_t n = Needed(256);
    MakeCache(3 * n + 300);  // three blocks and a tail too short for a fourth
    D_SCAlloc(16, 256);
    D_SCAlloc(16, 256);
    // Two blocks are taken, so this frame starts with the rover at offset 2n.
    D_CacheBeginFrame();
    // Cleared by hand, so a 1 found later can only come from the requests that follow.
    r_cache_thrash = 0;
    D_SCAlloc(16, 256);          // the third block; the tail is left
    EXPECT_EQ(0, d_cache.wrapped_this_frame);
    SurfaceCacheBlock* first = D_SCAlloc(16, 256);  // wraps
    EXPECT_EQ(At(0), first);
    EXPECT_EQ(1, d_cache.wrapped_this_frame);
    EXPECT_EQ(0, r_cache_thrash);
    // Takes the bytes from n to 2n, which brings the rover back to the 2n where the frame began.
    D_SCAlloc(16, 256);          // back where the frame started: reused this frame
    EXPECT_EQ(1, r_cache_thrash);

    // A frame that wraps twice.
    D_CacheBeginFrame();
    r_cache_thrash = 0;
    // Stops at the first request that wraps, wherever the rover stood; three tries are the limit.
    for (int i = 0; i < 3 && !d_cache.wrapped_this_frame; i++) D_SCAlloc(16, 256);
    ASSERT_EQ(1, d_cache.wrapped_this_frame);
    EXPECT_EQ(0, r_cache_thrash);
    // Only three blocks fit into one pass, so four more requests must run over blocks already
    // handed out in this frame.
    for (int i = 0; i < 4; i++) D_SCAlloc(16, 256);
    EXPECT_EQ(1, r_cache_thrash);
}

TEST_F(CacheTest, ReusedBlocksClearTheirOwnersAndCoalesce) {
    const int32_t n = Needed(256);
    // An exact fit for three blocks, so the third leaves the rover null and the next request has
    // to start again at the base.
    MakeCache(3 * n);
    SurfaceCacheBlock* slots[3] = {};
    // The loop variable must be a reference: the owner needs the address of the array element,
    // which the cache later writes through.
    for (auto& slot : slots) {
        slot = D_SCAlloc(16, 256);
        slot->owner = &slot;
    }
    EXPECT_EQ(nullptr, d_cache.rover);
    // A double-size request takes the first two blocks.
    SurfaceCacheBlock* big = D_SCAlloc(16, 2 * n - kHeader);
    // The request is 2n less one header, so with its own header it needs exactly 2n, the first two
    // blocks joined.
    EXPECT_EQ(At(0), big);
    EXPECT_EQ(2 * n, big->size);
    // The allocator writes null through the owner of each block it takes over; the third block is
    // not needed and keeps its slot.
    EXPECT_EQ(nullptr, slots[0]);
    EXPECT_EQ(nullptr, slots[1]);
    EXPECT_EQ(At(2 * n), slots[2]);
    EXPECT_EQ(slots[2], big->next);
}

TEST_F(CacheTest, FlushClearsEveryOwner) {
    D_FlushSurfaceCache();  // no memory yet: nothing happens
    EXPECT_EQ(nullptr, d_cache.base);

    MakeCache(8192);
    SurfaceCacheBlock* slots[4] = {};
    for (auto& slot : slots) {
        slot = D_SCAlloc(8, 8 * 8);
        slot->owner = &slot;
    }
    D_FlushSurfaceCache();
    // The slots are emptied through the owner pointers, so a holder of a block learns of the flush
    // by finding null.
    for (auto* slot : slots) EXPECT_EQ(nullptr, slot);
    // The four blocks are one free block again, spanning the whole cache.
    EXPECT_EQ(At(0), d_cache.rover);
    EXPECT_EQ(8192, At(0)->size);
    EXPECT_EQ(nullptr, At(0)->next);
}

TEST_F(CacheTest, BadRequestsAreFatal) {
    MakeCache(2 * 65536);
    // These are the edges still accepted: width 256, 65536 bytes and width 0. The cases below lie
    // one step outside the limits.
    EXPECT_EQ(256, D_SCAlloc(256, 256)->width);
    EXPECT_EQ(Needed(65536), D_SCAlloc(256, 65536)->size);
    EXPECT_EQ(0, D_SCAlloc(0, 4)->width);

    struct Case {
        int32_t width, bytes;
        const char* message;
    } cases[] = {
        {257, 256, "D_SCAlloc: bad cache width 257\n"},
        {-1, 256, "D_SCAlloc: bad cache width -1\n"},
        {16, 65537, "D_SCAlloc: bad cache size 65537\n"},
        {16, 0, "D_SCAlloc: bad cache size 0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, FatalMessage([&] { D_SCAlloc(c.width, c.bytes); })) << c.width << " " << c.bytes;
}

TEST_F(CacheTest, RequestLargerThanTheCacheIsFatal) {
    MakeCache(1024);
    // The message gives the size with header and rounding, not the 2000 bytes asked for.
    EXPECT_EQ("D_SCAlloc: " + std::to_string(Needed(2000)) + " > cache size",
              FatalMessage([] { D_SCAlloc(40, 2000); }));
}

TEST_F(CacheTest, DamagedGuardIsFatal) {
    MakeCache(4096);
    D_SCAlloc(8, 64);
    // Only the third guard byte changes, from 2 to 0, so a check that looked at the first bytes
    // alone would miss it.
    d_cache.base[d_cache.size + 2] = 0;
    EXPECT_EQ("D_CheckCacheGuard: failed", FatalMessage([] { D_SCAlloc(8, 64); }));
}

// ---- Faces of a toolkit level ------------------------------------------------------------

struct CachedFaceTest : RenderTest {
    std::vector<uint8_t> colours;  // row r: index c shows (c & 0xF0) | (r >> 2)
    // Backs the cache after UseSmallCache, so it must stay as it is while d_cache points into it.
    std::vector<uint8_t> small_cache;
    // Addresses inside the loaded world, gathered in SetUp and good only while that world stays
    // loaded.
    std::vector<BspSurface*> faces;  // the level's light-mapped faces

    // Called from SetUp and not from a constructor, so a derived test's override decides which
    // level is loaded.
    virtual BoxLevel Level() { return BoxCompiler_OneRoom(); }

    void SetUp() override {
        RenderTest::SetUp();
        LoadLevel(Level());
        // Gets its full size before vid.colour_map takes its address; growing it afterwards could
        // move the data.
        colours.resize(64 * 256);
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 256; c++) colours[(size_t)(r * 256 + c)] = (uint8_t)((c & 0xF0) | (r >> 2));
        vid.colour_map = colours.data();
        // Building a face also reads the current entity's light, flags and animation frame, so the
        // world entity has to be in place before any block is asked for.
        currententity = &cl_entities[0];
        // A known value in every style lets the tests expect 256 wherever a face's first style is
        // used.
        for (int i = 0; i < 64; i++) R_LightStyleValues[i] = 256;
        Model* world = cl.worldmodel;
        for (int i = 0; i < world->numsurfaces; i++)
            if (!(world->surfaces[i].flags & SURF_SPECIAL)) faces.push_back(&world->surfaces[i]);
        ASSERT_FALSE(faces.empty());
    }

    void UseSmallCache(int32_t bytes) {
        // Must come before the memory is replaced: it empties the faces' slots, which would
        // otherwise point into the old cache.
        D_FlushSurfaceCache();
        small_cache.assign((size_t)bytes, 0);
        // The byte count includes the guard, so the usable size is 4 less than what is passed.
        D_InitSurfaceCache(small_cache.data(), bytes);
    }

    // Every slot null or owned by its block; blocks in address order, touching,
    // adding up to the cache; the guard intact.
    void ExpectInvariants() {
        // The links are checked from both ends, first from the faces' slots to their blocks and
        // then from the blocks back to their slots.
        for (BspSurface* f : faces)
            for (int m = 0; m < MIPLEVELS; m++)
                if (f->cachespots[m]) {
                    ASSERT_EQ(&f->cachespots[m], f->cachespots[m]->owner);
                }
        int64_t total = 0;
        std::set<SurfaceCacheBlock**> owners;
        for (SurfaceCacheBlock* b = reinterpret_cast<SurfaceCacheBlock*>(d_cache.base); b; b = b->next) {
            total += b->size;
            if (b->owner) {
                // An insert that fails means two blocks claim the same slot.
                ASSERT_TRUE(owners.insert(b->owner).second);
                ASSERT_EQ(b, *b->owner);
            }
            if (b->next) {
                ASSERT_EQ(reinterpret_cast<uint8_t*>(b) + b->size, reinterpret_cast<uint8_t*>(b->next));
            }
        }
        // Blocks that touch and add up to the whole size leave no bytes lost and none counted
        // twice.
        ASSERT_EQ(d_cache.size, total);
        const uint8_t guard[4] = {0, 1, 2, 3};
        ASSERT_EQ(0, memcmp(guard, d_cache.base + d_cache.size, 4));
    }
};

TEST_F(CachedFaceTest, BlockHoldsTheFaceAtEachMip) {
    BspSurface* f = faces[0];
    for (int mip = 0; mip < MIPLEVELS; mip++) {
        SurfaceCacheBlock* b = D_GetCachedSurface(f, mip);
        ASSERT_EQ(b, f->cachespots[mip]);
        EXPECT_EQ(&f->cachespots[mip], b->owner);
        // Width and height halve with each mip. The height may be larger than the face needs,
        // because spare bytes count as rows.
        EXPECT_EQ(f->extents[0] >> mip, b->width);
        EXPECT_GE(b->height, f->extents[1] >> mip);
        // 1, 0.5 and 0.25 for the first three mips.
        EXPECT_FLOAT_EQ(1.0f / (float)(1 << mip), b->mip_scale);
        EXPECT_EQ(f->texinfo->texture, b->texture);
        EXPECT_EQ(256, b->light_values[0]);
        EXPECT_EQ(0, b->light_values[1]);  // style 255 ends the list and reads as 0
    }
    // Each mip has a slot of its own and is built once, so asking for one does not push out or
    // reuse another.
    EXPECT_EQ(MIPLEVELS, r_surfaces_built);
}

TEST_F(CachedFaceTest, ReusedUntilSomethingPaintedChanges) {
    BspSurface* f = faces[0];
    ClientEntity* ent = &cl_entities[0];
    // A second animation frame: the texture's record and texels copied.
    BspTexture* base = f->texinfo->texture;
    // The smallest mip is the last one in the record and has an eighth of each side, so its offset
    // plus its area is the end of the data. For a 64x64 texture that area is 8 times 8, or 64
    // bytes.
    const size_t texture_bytes = base->offsets[3] + (base->width >> 3) * (base->height >> 3);
    // 64-bit elements keep the copied record aligned for its fields, and the extra one covers a
    // size that is not a multiple of 8.
    std::vector<uint64_t> copy_storage(texture_bytes / 8 + 1);
    memcpy(copy_storage.data(), base, texture_bytes);
    BspTexture* alternate = reinterpret_cast<BspTexture*>(copy_storage.data());

    // The cases run in order and build on each other, since no change is undone. While the face is
    // lit in the current frame every request rebuilds it; the first frame after that rebuilds once
    // more to take the light out, and only then is the block reused.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool rebuilt;
    } cases[] = {
        {"nothing", [] {}, false},
        {"style value", [&] { R_LightStyleValues[f->styles[0]] = 300; }, true},
        {"unused style value", [&] { R_LightStyleValues[5] = 0; }, false},
        {"abslight", [&] { ent->abslight = 100; }, true},
        {"drawflags alone", [&] { ent->drawflags = 3; }, false},
        {"animation frame", [&] { base->alternate_anims = alternate; ent->frame = 1; }, true},
        {"dynamic light this frame", [&] { f->dlightframe = r_framecount; }, true},
        {"dynamic light still", [] {}, true},
        {"first frame after it", [&] { r_framecount++; }, true},
        {"then unlit", [] {}, false},
    };
    // The first build happens outside the table, so the "nothing" case already finds a finished
    // block.
    SurfaceCacheBlock* block = D_GetCachedSurface(f, 1);
    for (const Case& c : cases) {
        const int32_t built = r_surfaces_built;
        c.change();
        EXPECT_EQ(block, D_GetCachedSurface(f, 1)) << c.what;  // rebuilt in place
        EXPECT_EQ(c.rebuilt ? built + 1 : built, r_surfaces_built) << c.what;
    }
    EXPECT_EQ(alternate, block->texture);
    EXPECT_EQ(100, block->entity_abslight);
    // The flags alone did not cause a rebuild; they were stored by a later one that had another
    // reason.
    EXPECT_EQ(3, block->entity_draw_flags);
    EXPECT_EQ(0, block->dynamic_lit);
}

TEST_F(CachedFaceTest, StyleNumbersPastTheTableReadAsZero) {
    BspSurface* f = faces[0];
    f->styles[0] = 0;
    f->styles[1] = 64;
    f->styles[2] = 254;
    f->styles[3] = 255;
    // The last entry gets a value of its own, so a style number clamped to 63 would show up as 777
    // instead of 0.
    R_LightStyleValues[63] = 777;
    SurfaceCacheBlock* b = D_GetCachedSurface(f, 2);
    EXPECT_EQ(256, b->light_values[0]);
    EXPECT_EQ(0, b->light_values[1]);
    EXPECT_EQ(0, b->light_values[2]);
    EXPECT_EQ(0, b->light_values[3]);
}

// Walls whose texels differ in their high nibble under every shift by whole squares.
struct PatternFaceTest : CachedFaceTest {
    BoxLevel Level() override {
        BoxLevel level = BoxCompiler_OneRoom();
        BspWriterTexture pattern;
        pattern.name = "pattern";
        // The mips are appended from largest to smallest. Only the high nibble is used: at mip 0,
        // x 2 and y 4 give 3 + 10 = 13, stored as 0xD0.
        for (int m = 0; m < MIPLEVELS; m++)
            for (int y = 0; y < 64 >> m; y++)
                for (int x = 0; x < 64 >> m; x++)
                    pattern.pixels.push_back((uint8_t)((((x >> 1) * 3 + (y >> 1) * 5 + m) & 15) << 4));
        for (int k = 0; k < 5; k++) level.room_textures[k] = "pattern";
        level.textures.push_back(pattern);
        return level;
    }
};

TEST_F(PatternFaceTest, BlockTexelsAreTheTextureAtTheFacesCoordinates) {
    int patterned = 0;
    for (BspSurface* f : faces) patterned += !strcmp(f->texinfo->texture->name, "pattern");
    // Makes sure the pattern reached at least five faces, so the comparison below is not made on
    // plain textures alone.
    ASSERT_GT(patterned, 4);
    for (BspSurface* f : faces) {
        const BspTexture* tex = f->texinfo->texture;
        for (int mip = 0; mip < MIPLEVELS; mip++) {
            SurfaceCacheBlock* b = D_GetCachedSurface(f, mip);
            const uint8_t* texels = reinterpret_cast<const uint8_t*>(tex) + tex->offsets[mip];
            const int tw = (int)(tex->width >> mip), th = (int)(tex->height >> mip);
            int wrong = 0;
            for (int y = 0; y < f->extents[1] >> mip; y++)
                for (int x = 0; x < b->width; x++) {
                    // The remainder of a negative number is negative in C++, so the width is added
                    // and the remainder taken again. With a minimum of -16 and a width of 64,
                    // column 0 gives -16, then 48.
                    const int s = (((f->texturemins[0] >> mip) + x) % tw + tw) % tw;
                    const int t = (((f->texturemins[1] >> mip) + y) % th + th) % th;
                    if ((b->Texels()[y * b->width + x] & 0xF0) != (texels[t * tw + s] & 0xF0)) wrong++;
                }
            ASSERT_EQ(0, wrong) << "face " << (f - cl.worldmodel->surfaces) << " mip " << mip << " mins "
                                << f->texturemins[0] << "," << f->texturemins[1];
        }
    }
}

TEST_F(CachedFaceTest, TinyCacheKeepsItsInvariantsOverManyViews) {
    UseSmallCache(96 * 1024);
    for (int round = 0; round < 12; round++) {
        D_CacheBeginFrame();
        r_framecount++;
        // Runs from 200 to 310 in steps of 10 and never meets the 256 from SetUp, so the value
        // stored in a block from an earlier round never matches.
        R_LightStyleValues[0] = 200 + round * 10;  // every face rebuilds
        for (size_t i = 0; i < faces.size(); i++) {
            // Neighbouring faces ask for different mips, and each face moves on by one mip per
            // round, so blocks of mixed sizes keep replacing each other.
            const int mip = (int)((i + (size_t)round) % MIPLEVELS);
            SurfaceCacheBlock* b = D_GetCachedSurface(faces[i], mip);
            ASSERT_EQ(b, faces[i]->cachespots[mip]);
            // The helper's own assertions only leave the helper; this wrapper stops the test at
            // the first broken state and names the round and the face.
            ASSERT_NO_FATAL_FAILURE(ExpectInvariants()) << "round " << round << " face " << i;
        }
    }
    EXPECT_EQ(1, r_cache_thrash);  // the room's faces do not fit
    D_FlushSurfaceCache();
    for (BspSurface* f : faces)
        for (int m = 0; m < MIPLEVELS; m++) EXPECT_EQ(nullptr, f->cachespots[m]);
}

}  // namespace
