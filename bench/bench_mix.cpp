// Mixing 12 active 16-bit channels into one 46 ms block (512 frames) of a
// 16-bit stereo ring, beside a plain copy of a block for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/zone.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tools/wav_writer.h"

namespace {

// Shares one block size between the mixer run and the copy. A static MixSetup gives the mixer a
// private ring and one looping sound. Each iteration aims twelve channels at that sound again
// before S_PaintChannels mixes a block, so the mixer's global state must keep pointing into the
// setup.
constexpr int kFrames = 512;

struct MixSetup {
    std::vector<uint8_t> ring = std::vector<uint8_t>(WAV_RING_SIZE);
    std::vector<uint8_t> heap = std::vector<uint8_t>(8 << 20);
    DmaState dma{};
    sfx_t sfx{};
    MixSetup() {
        dma.channels = 2;
        dma.sample_bits = 16;
        dma.speed = 11025;
        // Counts single 16-bit samples, not stereo frames, hence bytes divided by two.
        dma.samples = WAV_RING_SIZE / 2;
        dma.buffer = ring.data();
        snd_dma = &dma;
        Memory_Init(heap.data(), (int32_t)heap.size());
        WavWriterSound w;
        // The multiplier is odd, so the 65,536 products, cut to 16 bits, take every sample value
        // exactly once.
        for (int i = 0; i < 65536; i++) w.samples.push_back((int16_t)(uint16_t)(i * 2711));
        w.loop_start = 0;
        const std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
        S_LoadSoundImage(&sfx, bytes.data(), (int32_t)bytes.size());
        volume.value = 0.7f;
        S_BuildScaleTable();
    }
};

void BM_MixTwelveChannels(benchmark::State& state) {
    static MixSetup setup;
    mix_time = 0;
    total_channels = SND_FIRST_STATIC;
    for (auto _ : state) {
        for (int i = 0; i < 12; i++) {
            SoundChannel& ch = snd_channels[i];
            ch.sfx = &setup.sfx;
            ch.leftvol = 100 + i;
            ch.rightvol = 200 - i;
            ch.pos = i * 100;
            // Channel 11 starts at 1100 and so ends 64,436 past mix_time, far beyond the 512
            // frames painted.
            ch.end = mix_time + 65536 - ch.pos;
        }
        S_PaintChannels(mix_time + kFrames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixTwelveChannels);

void BM_CopyBlock(benchmark::State& state) {
    // Two channels of two bytes make 4 bytes a frame, 2,048 in all.
    std::vector<uint8_t> from(kFrames * 4, 1), to(kFrames * 4);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBlock);

}  // namespace
