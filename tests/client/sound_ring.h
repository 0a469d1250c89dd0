// The sound core on a small simulated ring with an empty sound table, so the
// client's sound messages and effects reach real channels in a test.
#pragma once

#include <cstring>

#include "sound/snd_win.h"
#include "sound/sound.h"

inline void TestSound_StartRing() {
    static uint8_t ring[4096];
    static DmaState dma;
    static sfx_t table[MAX_SFX];
    dma = DmaState{};
    dma.channels = 2;
    dma.sample_bits = 16;
    dma.speed = 11025;
    dma.samples = 2048;
    dma.buffer = ring;
    snd_dma = &dma;
    sound_set_up = sound_available = simulated_device = 1;
    memset(table, 0, sizeof table);
    known_sfx = table;
    known_sound_count = 0;
    S_StopAllSounds(true);
}
