// Alias model files: arbitrary bytes loaded as an alias model of the version
// their magic names (version 6 otherwise). A refused file ends in a fatal
// error (thrown under the test hooks) and leaves no cache block; an accepted
// one must hold every offset of its cached block inside the block, every
// triangle's indexes inside the vertex arrays and every skin inside the block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "fuzz/fuzz_model_support.h"
#include "platform/dev_test.h"
#include "render/r_model.h"

namespace {

// Views the cached model as a block with a known size and follows its stored offsets from the
// header out to texture coordinates, triangles, skins and frames. An offset is turned into a typed
// pointer through the block, which traps if the range leaves it. Counts are checked or bounded
// before the loops that rely on them. The walk runs inside the load callback, so a loader that
// throws skips it.
struct Block {
    const uint8_t* base;
    int64_t size;
    // The end is inclusive: with size 100, 4 bytes at offset 96 pass and at 97 fail.
    bool Holds(int64_t offset, int64_t bytes) const { return offset >= 0 && bytes >= 0 && offset + bytes <= size; }
    // A count of 0 tests only the offset, which gives a pointer to a record whose length is not
    // yet known.
    template <typename T>
    const T* At(int64_t offset, int64_t count = 1) const {
        Check(Holds(offset, count * (int64_t)sizeof(T)));
        return reinterpret_cast<const T*>(base + offset);
    }
};

void Walk(Model* m) {
    Check(m->type == MODEL_ALIAS && m->cache.data);
    // The cache entry sits directly before the data and its size counts itself, so it is
    // subtracted to get the usable bytes.
    const CacheEntry* entry = static_cast<const CacheEntry*>(m->cache.data) - 1;
    const Block b{static_cast<const uint8_t*>(m->cache.data), entry->size - (int64_t)sizeof(CacheEntry)};
    const AliasHeader* head = b.At<AliasHeader>(0, 0);
    const AliasModelHeader* h = b.At<AliasModelHeader>(head->model);
    Check(h->numverts >= 1 && h->numverts <= MAX_ALIAS_VERTS && h->numtris >= 1 && h->numframes >= 1);
    Check(h->skinheight >= 1 && h->skinheight <= MAX_SKIN_HEIGHT && h->skinwidth >= 4 && h->skinwidth % 4 == 0);
    // Widened before multiplying, so a large width cannot overflow 32 bits.
    const int64_t pixels = (int64_t)h->skinwidth * h->skinheight;
    // Called for its check alone: it covers the head->frames[i] reads in the last loop.
    b.At<AliasFrameDesc>(ALIAS_HEADER_HEAD, h->numframes);
    const AliasStVert* st = b.At<AliasStVert>(head->stverts, h->numstverts);
    for (int32_t i = 0; i < h->numstverts; i++) {
        // Coordinates are 16.16 fixed point: 0x00200000 gives 32. The unsigned shift turns -65536
        // into 65535, leaving the upper bound to test it.
        const int32_t s = (int32_t)((uint32_t)st[i].s >> 16);
        const int32_t t = (int32_t)((uint32_t)st[i].t >> 16);
        // Seam vertices may move half a skin right: at width 64, s = 32 reaches 64 and passes, 33
        // fails.
        Check(s >= 0 && s + (st[i].onseam ? h->skinwidth / 2 : 0) <= h->skinwidth && t >= 0 && t <= h->skinheight);
    }
    const AliasTriangle* tris = b.At<AliasTriangle>(head->triangles, h->numtris);
    for (int32_t i = 0; i < h->numtris; i++) {
        for (int j = 0; j < 3; j++) {
            Check(tris[i].vertindex[j] >= 0 && tris[i].vertindex[j] < h->numverts);
            Check(tris[i].stindex[j] >= 0 && tris[i].stindex[j] < h->numstverts);
        }
    }
    const AliasSkinDesc* skins = b.At<AliasSkinDesc>(head->skindesc, h->numskins);
    for (int32_t i = 0; i < h->numskins; i++) {
        if (skins[i].type == 0) {
            b.At<uint8_t>(skins[i].skin, pixels * r_pixbytes);
            continue;
        }
        const AliasSkinGroup* g = b.At<AliasSkinGroup>(skins[i].skin, 0);
        // The group's first 8 bytes are checked before its count is read; the descriptors start
        // right after them.
        b.At<int32_t>(skins[i].skin, 2);
        Check(g->numskins >= 1);
        b.At<AliasSkinDesc>(skins[i].skin + 8, g->numskins);
        const float* intervals = b.At<float>(g->intervals, g->numskins);
        for (int32_t k = 0; k < g->numskins; k++) {
            // Written as "greater than zero" so that a NaN fails too.
            Check(intervals[k] > 0);
            b.At<uint8_t>(g->skindescs[k].skin, pixels * r_pixbytes);
        }
    }
    for (int32_t i = 0; i < h->numframes; i++) {
        const AliasFrameDesc& d = head->frames[i];
        Check(std::memchr(d.name, 0, sizeof d.name) != nullptr);
        if (d.type == 0) {
            const AliasTriVertex* v = b.At<AliasTriVertex>(d.frame, h->numverts);
            for (int32_t k = 0; k < h->numverts; k++) Check(v[k].lightnormalindex < NUM_VERTEX_NORMALS);
            continue;
        }
        b.At<int32_t>(d.frame, 2);
        const AliasFrameGroup* g = b.At<AliasFrameGroup>(d.frame, 0);
        Check(g->numframes >= 1);
        b.At<AliasGroupFrameDesc>(d.frame + 8, g->numframes);
        const float* intervals = b.At<float>(g->intervals, g->numframes);
        for (int32_t k = 0; k < g->numframes; k++) {
            Check(intervals[k] > 0);
            b.At<AliasTriVertex>(g->frames[k].frame, h->numverts);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzModel_Input(
        data, size, "progs/fuzz.mdl", nullptr,
        [](Model* m, uint8_t* file, int32_t length) {
            // The length test comes first, so an input under 4 bytes is never compared and takes
            // the plain loader.
            if (length >= 4 && !std::memcmp(file, "VMEX", 4))
                Mod_LoadAliasModelEx(m, file, length);
            else
                Mod_LoadAliasModel(m, file, length);
            Walk(m);
        },
        [](Model* m, bool refused) {
            // A refused file leaves no cache block.
            if (refused) Check(m->cache.data == nullptr);
            // Frees an accepted model's block before the shared code rewinds the hunk.
            if (m->cache.data) Cache_Free(&m->cache);
        });
}
