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

bool ready = false;
int32_t low_mark = 0;

void Setup() {
    low_mark = FuzzModel_Setup();
    ready = true;
}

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
    if (size > (1 << 20)) return 0;
    if (!ready) Setup();
    std::vector<uint8_t> file(data, data + size);
    Model* m = Mod_ForName("progs/fuzz.spr");
    try {
        Mod_LoadSpriteModel(m, file.data(), (int32_t)size);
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
    } catch (const DeviceExit&) {
        // Refused: a fatal error naming the file.
        FuzzModel_Refused();
    }
    m->cache.data = nullptr;
    Hunk_FreeToLowMark(low_mark);
    return 0;
}
