// WAV files as outside input: arbitrary bytes are parsed and converted into a
// sound's cache entry at a device rate and width the first byte picks. A
// refused file gives no samples; a bad loop may end only in the fatal error;
// an accepted one keeps its samples inside the image and its entry, and its
// loop inside its samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"
#include "sound/snd_mem.h"
#include "sound/snd_win.h"

namespace {

constexpr int32_t kMemory = 8 << 20;
constexpr int32_t kRates[4] = {11025, 22050, 8000, 44100};

bool ready;
sfx_t sfx;
DmaState dma;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    TestEngineOptions options;
    options.memory = kMemory;
    options.filesystem = false;
    options.console = false;
    options.virtual_clock = false;
    TestEngine_Start(options);
    Cvar_RegisterVariable(&loadas8bit);
    strcpy(sfx.name, "fuzz.wav");
    snd_dma = &dma;
    ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size < 1 || size > 1 << 20) return 0;
    dma.speed = kRates[data[0] & 3];
    loadas8bit.value = (data[0] & 4) ? 1.0f : 0.0f;
    // A block of exactly the image's size: any read past it is caught.
    std::vector<uint8_t> image(data + 1, data + size);
    const int32_t length = (int32_t)image.size();
    const uint8_t* base = image.empty() ? nullptr : image.data();

    WavInfo info;
    try {
        info = S_ParseWavInfo(sfx.name, base, length);
    } catch (const DeviceExit&) {
        TestEngine_ResetErrors();  // the next bad loop takes the first-error path again
        return 0;
    }
    if (info.channels == 0) {
        Check(info.rate == 0 && info.width == 0 && info.samples == 0 && info.dataofs == 0);
    } else {
        Check(info.rate > 0 && (info.width == 1 || info.width == 2) && info.samples >= 0);
        Check(info.dataofs >= 8 && (int64_t)info.dataofs + (int64_t)info.samples * info.width <= length);
        Check(info.loopstart == -1 || (info.loopstart >= 0 && info.loopstart < info.samples));
    }

    SfxCache* sc = S_LoadSoundImage(&sfx, base, length);
    if (info.channels != 1) {
        Check(sc == nullptr && sfx.cache.data == nullptr);
        return 0;
    }
    if (!sc) return 0;  // too large for the cache
    Check(sc->speed == dma.speed && sc->stereo == 0 && sc->length >= 0);
    Check(sc->width == (loadas8bit.value != 0 ? 1 : info.width));
    Check(sc->loopstart == -1 || (sc->loopstart >= 0 && sc->loopstart < sc->length));
    const CacheEntry* entry = reinterpret_cast<const CacheEntry*>(sc) - 1;
    Check((int64_t)sizeof(CacheEntry) + (int64_t)sizeof(SfxCache) + (int64_t)sc->length * sc->width <= entry->size);
    uint32_t sum = 0;
    for (int64_t i = 0; i < (int64_t)sc->length * sc->width; i++) sum += SfxCache_Data(sc)[i];
    (void)sum;
    Cache_Free(&sfx.cache);
    return 0;
}
