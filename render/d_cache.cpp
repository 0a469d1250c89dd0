// The surface cache: lit texture blocks of world and brush faces, one per face
// and mip level, kept in one memory area that the video layer hands over per
// mode. Blocks lie in address order; a rover allocates cyclically through the
// area, so the oldest blocks are overwritten first and their faces' slots
// cleared. A block is reused until something painted into it changes.
//
// Every failure here is fatal: a bad request size, a request larger than the
// cache, and damaged guard bytes after the area.
#include <cstdint>
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "render/render.h"

SurfaceCache d_cache;
int32_t r_cache_thrash;  // blocks given out this frame were reused

namespace {

constexpr int32_t HEADER = (int32_t)sizeof(SurfaceCacheBlock);
constexpr int32_t GUARD_BYTES = 4;
constexpr int32_t MAX_WIDTH = 256;
constexpr int32_t MAX_BYTES = 65536;
constexpr int32_t MAX_SPLIT_SPARE = 256;  // spare bytes up to this stay in the block
constexpr int32_t SMALL_SCREEN_PIXELS = 64000;
constexpr int32_t BASE_CACHE_BYTES = 768 * 1024;
constexpr int32_t MAX_SWITCH_KB = INT32_MAX / 1024;

SurfaceCacheBlock* D_BlockAt(uint8_t* address) { return reinterpret_cast<SurfaceCacheBlock*>(address); }

void D_MakeOneFreeBlock() {
    SurfaceCacheBlock* block = D_BlockAt(d_cache.base);
    block->next = nullptr;
    block->owner = nullptr;
    block->size = d_cache.size;
    block->width = 0;
    d_cache.rover = block;
}

void D_Evict(SurfaceCacheBlock* block) {
    if (block->owner) *block->owner = nullptr;
}

}  // namespace

int32_t D_CacheSizeForResolution(int32_t width, int32_t height) {
    // A missing value or one of 0 or less leaves the size to the resolution.
    const int arg = COM_CheckParm("-surfcachesize");
    if (arg && arg + 1 < COM_Argc) {
        int32_t kb = COM_Atoi(COM_Argv[arg + 1]);
        if (kb > 0) {
            if (kb > MAX_SWITCH_KB) kb = MAX_SWITCH_KB;
            return kb * 1024;
        }
    }
    const int64_t pixels = (int64_t)width * height;
    if (pixels <= SMALL_SCREEN_PIXELS) return BASE_CACHE_BYTES;
    const int64_t bytes = pixels * 3 + (BASE_CACHE_BYTES - SMALL_SCREEN_PIXELS * 3);
    return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
}

void D_InitSurfaceCache(uint8_t* memory, int32_t bytes) {
    Con_Printf("%ik surface cache\n", bytes / 1024);
    // Headers hold host pointers: start the first on their alignment.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t skip = (SURFCACHE_GRAIN - raw % SURFCACHE_GRAIN) % SURFCACHE_GRAIN;
    const int64_t usable = (int64_t)bytes - (int64_t)skip - GUARD_BYTES;
    if (usable < HEADER) Sys_FatalError("D_InitSurfaceCache: %i bytes is too small", bytes);
    d_cache.base = memory + skip;
    d_cache.size = (int32_t)usable;
    D_MakeOneFreeBlock();
    d_cache.wrapped_this_frame = 0;
    d_cache.rover_at_frame_start = d_cache.rover;
    D_SetCacheGuard();
}

void D_FlushSurfaceCache() {
    if (!d_cache.base) return;
    for (SurfaceCacheBlock* b = D_BlockAt(d_cache.base); b; b = b->next) D_Evict(b);
    D_MakeOneFreeBlock();
}

void D_CacheBeginFrame() {
    d_cache.wrapped_this_frame = 0;
    d_cache.rover_at_frame_start = d_cache.rover;
}

void D_SetCacheGuard() {
    uint8_t* guard = d_cache.base + d_cache.size;
    for (int i = 0; i < GUARD_BYTES; i++) guard[i] = (uint8_t)i;
}

void D_CheckCacheGuard() {
    const uint8_t* guard = d_cache.base + d_cache.size;
    for (int i = 0; i < GUARD_BYTES; i++)
        if (guard[i] != (uint8_t)i) Sys_FatalError("D_CheckCacheGuard: failed");
}

SurfaceCacheBlock* D_SCAlloc(int32_t width, int32_t bytes) {
    if (width < 0 || width > MAX_WIDTH) Sys_FatalError("D_SCAlloc: bad cache width %d\n", width);
    if (bytes < 1 || bytes > MAX_BYTES) Sys_FatalError("D_SCAlloc: bad cache size %d\n", bytes);
    const int32_t needed = (HEADER + bytes + SURFCACHE_GRAIN - 1) & ~(SURFCACHE_GRAIN - 1);
    if (needed > d_cache.size) Sys_FatalError("D_SCAlloc: %i > cache size", needed);

    bool wrapped = false;
    if (!d_cache.rover || reinterpret_cast<uint8_t*>(d_cache.rover) - d_cache.base > d_cache.size - needed) {
        wrapped = d_cache.rover != nullptr;
        d_cache.rover = D_BlockAt(d_cache.base);
    }

    SurfaceCacheBlock* block = d_cache.rover;
    D_Evict(block);
    while (block->size < needed) {
        d_cache.rover = d_cache.rover->next;
        if (!d_cache.rover) Sys_FatalError("D_SCAlloc: hit the end of memory");
        D_Evict(d_cache.rover);
        block->size += d_cache.rover->size;
        block->next = d_cache.rover->next;
    }

    if (block->size - needed > MAX_SPLIT_SPARE) {
        SurfaceCacheBlock* rest = D_BlockAt(reinterpret_cast<uint8_t*>(block) + needed);
        rest->size = block->size - needed;
        rest->next = block->next;
        rest->width = 0;
        rest->owner = nullptr;
        block->next = rest;
        block->size = needed;
        d_cache.rover = rest;
    } else {
        d_cache.rover = block->next;
    }

    block->width = width;
    if (width > 0) block->height = (int32_t)((uint32_t)(block->size - HEADER) / (uint32_t)width);
    block->owner = nullptr;

    if (d_cache.wrapped_this_frame) {
        const uintptr_t rover = reinterpret_cast<uintptr_t>(d_cache.rover);
        if (wrapped || rover >= reinterpret_cast<uintptr_t>(d_cache.rover_at_frame_start)) r_cache_thrash = 1;
    } else if (wrapped) {
        d_cache.wrapped_this_frame = 1;
    }

    D_CheckCacheGuard();
    return block;
}

SurfaceCacheBlock* D_GetCachedSurface(BspSurface* face, int mip) {
    BspTexture* frame = R_TextureAnimation(face->texinfo->texture);
    int32_t values[MAXLIGHTMAPS];
    for (int i = 0; i < MAXLIGHTMAPS; i++) values[i] = R_StyleValue(face->styles[i]);
    const bool lit_now = face->dlightframe == r_framecount;

    SurfaceCacheBlock*& slot = face->cachespots[mip];
    SurfaceCacheBlock* block = slot;
    if (block && !block->dynamic_lit && !lit_now && block->texture == frame &&
        !std::memcmp(block->light_values, values, sizeof values) &&
        block->entity_abslight == currententity->abslight)
        return block;

    const int32_t width = face->extents[0] >> mip;
    const int32_t height = face->extents[1] >> mip;
    if (!block) {
        block = D_SCAlloc(width, width * height);
        slot = block;
        block->owner = &slot;
        block->mip_scale = (float)(1.0 / (double)(1 << mip));
    }

    block->entity_draw_flags = currententity->drawflags;
    block->entity_abslight = currententity->abslight;
    block->dynamic_lit = lit_now;
    block->texture = frame;
    std::memcpy(block->light_values, values, sizeof values);

    r_build.dest = block->Texels();
    r_build.dest_row_width = width;
    r_build.surface = face;
    std::memcpy(r_build.light_values, values, sizeof values);
    r_build.texture = frame;
    r_build.mip = mip;
    r_build.width = width;
    r_build.height = height;
    r_surfaces_built++;
    R_DrawSurfaceToCache();
    return slot;
}
