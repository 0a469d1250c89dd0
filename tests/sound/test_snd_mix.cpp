// The mixer: channels set directly into a small ring, so that wraps, loops,
// ends, volume limits and the output formats show in the ring's values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/engine_fixture.h"
#include "tools/wav_writer.h"

namespace {

// The sound device is replaced by a 32-frame stereo ring held in the fixture. A test loads a sound
// with Load, sets up a channel with Play, paints to an absolute time with S_PaintChannels and
// reads the result with Out. mix_time keeps advancing within a test, so later paints land further
// round the ring.
struct MixTest : EngineTest {
    static constexpr int kRingFrames = 32;
    uint8_t ring[kRingFrames * 4] = {};
    DmaState dma{};
    sfx_t sfx{};

    void SetUp() override {
        EngineTest::SetUp();
        dma.channels = 2;
        dma.sample_bits = 16;
        dma.speed = 11025;
        // samples counts both channels: 32 frames are 64 samples, or 128 bytes at 16 bits, exactly
        // the size of ring.
        dma.samples = kRingFrames * 2;
        dma.buffer = ring;
        snd_dma = &dma;
        sound_set_up = sound_available = 1;
        S_BuildScaleTable();
        S_StopAllSounds(false);
        volume.value = 1;
        snprintf(sfx.name, sizeof sfx.name, "mix.wav");
    }
    SfxCache* Load(int bits, const std::vector<int32_t>& samples, int32_t loop_start = -1) {
        WavWriterSound w;
        w.bits = bits;
        w.samples = samples;
        w.loop_start = loop_start;
        const std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
        return S_LoadSoundImage(&sfx, bytes.data(), (int32_t)bytes.size());
    }
    // Fills the channel's fields directly, without S_StartSound, so the volumes reach the painter
    // as given. end is an absolute mix time, so length counts from the present mix_time and Play
    // must come before the paint.
    SoundChannel* Play(int index, int32_t left, int32_t right, int32_t length) {
        SoundChannel* ch = &snd_channels[index];
        ch->sfx = &sfx;
        ch->leftvol = left;
        ch->rightvol = right;
        ch->pos = 0;
        ch->end = mix_time + length;
        return ch;
    }
    int16_t Out(int frame, int side) {
        int16_t v;
        memcpy(&v, ring + 4 * frame + 2 * side, 2);
        return v;
    }
};

// Signs alternate and sizes grow, so Ramp(4, 100) gives 100, -200, 300, -400. No two values are
// alike, and a frame written to the wrong place shows.
std::vector<int32_t> Ramp(int count, int scale) {
    std::vector<int32_t> v;
    for (int i = 0; i < count; i++) v.push_back((i + 1) * scale * (i % 2 ? -1 : 1));
    return v;
}

TEST_F(MixTest, SixteenBitChannelWrapsTheRingAndEnds) {
    const std::vector<int32_t> samples = Ramp(40, 100);
    ASSERT_NE(nullptr, Load(16, samples));
    SoundChannel* ch = Play(4, 255, 128, 40);
    S_PaintChannels(40);
    EXPECT_EQ(40, mix_time);
    EXPECT_EQ(nullptr, ch->sfx);  // not looped: freed at its end
    // The ring holds the last 32 frames: 32..39 at 0..7 after the wrap, then 8..31.
    for (int f = 0; f < kRingFrames; f++) {
        const int src = f < 8 ? f + 32 : f;
        SCOPED_TRACE(f);
        // The shift rounds downward, also for negative values: -200 * 255 is -51000, and >> 8
        // gives -200, not -199.
        EXPECT_EQ((samples[src] * 255) >> 8, Out(f, 0));
        EXPECT_EQ((samples[src] * 128) >> 8, Out(f, 1));
    }
}

TEST_F(MixTest, LoopRestartsInsideTheChunkWithoutAGap) {
    const std::vector<int32_t> samples = Ramp(10, 1000);
    ASSERT_NE(nullptr, Load(16, samples, 4));
    SoundChannel* ch = Play(12, 256, 256, 10);
    // Channel 12 lies beyond the ones the other tests use, so the channel count has to be raised
    // to include it.
    total_channels = 13;
    S_PaintChannels(25);
    for (int f = 0; f < 25; f++) {
        // The first ten frames play the sample once, then samples 4 to 9 repeat: frame 10 reads 4,
        // frame 15 reads 9 and frame 16 reads 4 again.
        const int src = f < 10 ? f : 4 + (f - 10) % 6;
        SCOPED_TRACE(f);
        EXPECT_EQ(samples[src], Out(f % kRingFrames, 0));
    }
    EXPECT_EQ(&sfx, ch->sfx);
    // Frame 24 read sample 6, so the position stands at 7, the next one to read.
    EXPECT_EQ(4 + (25 - 10) % 6, ch->pos);
}

TEST_F(MixTest, LoopStartOutsideTheSampleFreesTheChannel) {
    SfxCache* sc = Load(16, Ramp(10, 1000), 4);
    ASSERT_NE(nullptr, sc);
    // 10 equals the sample's length and is the first start outside it; 11 lies past that. Either
    // way a restart would have nothing to play. Painting 30 frames goes well beyond the channel's
    // end at 10.
    for (int32_t loop : {10, 11}) {
        SCOPED_TRACE(loop);
        sc->loopstart = loop;
        SoundChannel* ch = Play(4, 255, 255, 10);
        S_PaintChannels(mix_time + 30);
        EXPECT_EQ(nullptr, ch->sfx);
    }
    // A sample of length 0 frees it too.
    sc->loopstart = 0;
    sc->length = 0;
    SoundChannel* ch = Play(4, 255, 255, 0);
    S_PaintChannels(mix_time + 5);
    EXPECT_EQ(nullptr, ch->sfx);
}

TEST_F(MixTest, EightBitVolumesStopAt255AndSixteenBitOnesDoNot) {
    // 8-bit WAV data is unsigned around 128, so these two samples mean +100 and -100.
    ASSERT_NE(nullptr, Load(8, {128 + 100, 128 - 100}));
    SoundChannel* ch = Play(4, 300, 300, 2);
    S_PaintChannels(2);
    EXPECT_EQ(255, ch->leftvol);
    // The 8-bit path scales in coarse steps: 255 >> 3 is 31, times 8 is 248, so 100 becomes 24800.
    // Without the stop at 255, a volume of 300 would give 37 * 8 and 29600.
    EXPECT_EQ(100 * 31 * 8, Out(0, 0));
    EXPECT_EQ(-100 * 31 * 8, Out(1, 1));

    ASSERT_NE(nullptr, Load(16, {1000, -1000}));
    ch = Play(4, 300, 300, 2);
    S_PaintChannels(mix_time + 2);
    EXPECT_EQ(300, ch->leftvol);
    EXPECT_EQ((1000 * 300) >> 8, Out(2, 0));
    EXPECT_EQ((-1000 * 300) >> 8, Out(3, 1));
}

TEST_F(MixTest, MasterVolumeScalesAndClamps) {
    struct Case {
        float volume;
        int32_t sample, channel_volume;
        int16_t expected;
    };
    const Case cases[] = {
        {0.0f, 32767, 255, 0},
        {0.7f, 20000, 256, (int16_t)((20000 * 179) >> 8)},
        {1.0f, 32767, 510, 32767},
        {1.0f, -32768, 510, -32768},
        // Merged statics: the 32-bit product of sample and volume would wrap.
        {1.0f, 32767, 70000, 32767},
        {4.0f, -20000, 255, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        volume.value = c.volume;
        ASSERT_NE(nullptr, Load(16, {c.sample}));
        Play(4, c.channel_volume, c.channel_volume, 1);
        // Must be taken before painting, because S_PaintChannels moves mix_time on past the frame
        // that is to be read.
        const int frame = mix_time % kRingFrames;
        S_PaintChannels(mix_time + 1);
        EXPECT_EQ(c.expected, Out(frame, 0));
    }
}

TEST_F(MixTest, MonoEightBitRingTakesTheLeftValues) {
    dma.channels = 1;
    dma.sample_bits = 8;
    dma.samples = 16;
    ASSERT_NE(nullptr, Load(16, Ramp(20, 1000)));
    const std::vector<int32_t> samples = Ramp(20, 1000);
    Play(4, 255, 0, 20);
    S_PaintChannels(20);
    for (int i = 0; i < 16; i++) {
        const int src = i < 4 ? i + 16 : i;
        SCOPED_TRACE(i);
        // The mixed value keeps its high byte, moved up by 128 to be unsigned. For i = 4, 5000 *
        // 255 >> 8 is 4980, >> 8 is 19, and the ring holds 147.
        EXPECT_EQ((uint8_t)((((samples[src] * 255) >> 8) >> 8) + 128), ring[i]);
    }
}

}  // namespace
