// Sprite files: arbitrary bytes loaded as a sprite. A refused file ends in a
// fatal error (thrown under the test hooks); an accepted one must lead from
// its header to every frame and every frame's pixels.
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

uint32_t Touch(const SpriteFrame* f) {
    Check(f && f->width >= 1 && f->height >= 1);
    uint32_t sum = 0;
    const size_t bytes = (size_t)f->width * (size_t)f->height * (size_t)r_pixbytes;
    const uint8_t* pixels = f->pixels;
    for (size_t i = 0; i < bytes; i++) sum += pixels[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzModel_Input(
        data, size, "progs/fuzz.spr", nullptr,
        [](Model* m, uint8_t* file, int32_t length) {
            Mod_LoadSpriteModel(m, file, length);
            const SpriteHeader* h = static_cast<const SpriteHeader*>(m->cache.data);
            Check(m->type == MODEL_SPRITE && h && h->numframes >= 1 && h->numframes == m->numframes);
            volatile uint32_t sum = 0;
            for (int32_t i = 0; i < h->numframes; i++) {
                if (h->frames[i].type == 0) {
                    sum = sum + Touch(static_cast<const SpriteFrame*>(h->frames[i].frameptr));
                    continue;
                }
                const SpriteFrameGroup* g = static_cast<const SpriteFrameGroup*>(h->frames[i].frameptr);
                Check(g && g->numframes >= 1);
                for (int32_t k = 0; k < g->numframes; k++) {
                    Check(g->intervals[k] > 0);
                    sum = sum + Touch(g->frames[k]);
                }
            }
        },
        // The sprite lives on the hunk that the run frees.
        [](Model* m, bool) { m->cache.data = nullptr; });
}
