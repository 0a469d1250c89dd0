// Level files: arbitrary bytes loaded as a level. A refused level ends in a
// fatal error (thrown under the test hooks); an accepted one must answer the
// point and visibility queries, and every walk down its trees must end inside
// its arrays.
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

float FloatAt(const uint8_t* data, size_t size, size_t at) {
    float v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    return v;
}

void Exercise(Model* m, int32_t lump_leafs, const uint8_t* data, size_t size) {
    // Points: the origin, the model's box corners and a few taken from the input.
    Vec3 points[6] = {{0, 0, 0}, {m->mins[0], m->mins[1], m->mins[2]}, {m->maxs[0], m->maxs[1], m->maxs[2]}};
    for (int i = 3; i < 6; i++) {
        for (int k = 0; k < 3; k++) points[i][k] = FloatAt(data, size, 124 + 12 * (size_t)i + 4 * (size_t)k);
    }
    for (const Vec3& p : points) {
        const BspLeaf* leaf = Mod_PointInLeaf(p, m);
        Check(leaf >= m->leafs && leaf < m->leafs + lump_leafs);
        const uint8_t* row = Mod_LeafPVS(const_cast<BspLeaf*>(leaf), m);
        volatile uint8_t sink = row[(m->numleafs + 7) / 8 > 0 ? (m->numleafs + 7) / 8 - 1 : 0];
        (void)sink;
    }
    for (int32_t i = 0; i < lump_leafs && i < 256; i++) Mod_LeafPVS(&m->leafs[i], m);
    for (int h = 0; h <= 5; h++) {
        const BspHull* hull = &m->hulls[h];
        for (const Vec3& p : points) {
            int num = hull->firstclipnode;
            int steps = 0;
            while (num >= 0) {
                Check(num <= hull->lastclipnode);
                const BspClipNode* node = hull->clipnodes + num;
                Check(node->planenum >= 0 && node->planenum < m->numplanes);
                const BspPlane* plane = hull->planes + node->planenum;
                const float d = Vec_DotProduct(p, plane->normal) - plane->dist;
                num = node->children[d < 0 ? 1 : 0];
                Check(++steps <= hull->lastclipnode + 1);
            }
        }
    }
    for (int32_t i = 0; i < m->numsurfaces; i++) {
        const BspSurface* s = &m->surfaces[i];
        Check(s->firstedge >= 0 && s->firstedge + s->numedges <= m->numsurfedges);
        Check(s->texinfo >= m->texinfo && s->texinfo < m->texinfo + m->numtexinfo);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzModel_Input(
        data, size, "maps/fuzz.bsp", R_InitDefaultTexture,
        [&](Model* m, uint8_t* file, int32_t length) {
            m->loadstate = MODEL_PRESENT;  // as Mod_LoadModel leaves it for its loader
            int32_t lump_leafs = 0;
            if (size >= sizeof(BspHeader)) {
                BspLump l;
                std::memcpy(&l, data + 4 + 8 * LUMP_LEAFS, sizeof l);
                lump_leafs = l.filelen / (int32_t)sizeof(BspDiskLeaf);
            }
            Mod_LoadBrushModel(m, file, length);
            Check(m->type == MODEL_BRUSH && m->numsubmodels >= 1);
            Exercise(m, lump_leafs, data, size);
            // The submodels share the world's arrays.
            for (int32_t i = 1; i < m->numsubmodels && i < 8; i++) {
                char name[16];
                std::snprintf(name, sizeof name, "*%i", (int)i);
                Model* sub = Mod_ForName(name);
                Check(sub->planes == m->planes && sub->loadstate == MODEL_PRESENT);
                Exercise(sub, lump_leafs, data, size);
            }
        },
        [](Model*, bool) { Mod_ClearAll(); });
}
