// The sound core's quieter paths: identical static sounds merged wherever
// they stand in the channel list, the ambient sounds' fade and their stop,
// the times' restart before they could overflow, and volumes from the
// console or the server that no integer holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "game/model.h"
#include "platform/dev_test.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/engine_fixture.h"
#include "tools/wav_writer.h"

namespace {

// The listener stands at the origin and the sounds are started at the same point, so distance and
// direction take nothing off and both sides get the full volume.
const float kZero[3] = {0, 0, 0};
const float kForward[3] = {1, 0, 0};
const float kRight[3] = {0, -1, 0};
const float kUp[3] = {0, 0, 1};

// Runs the sound core from its public calls down to the simulated device. Start has to come first,
// since Loop precaches through the running sound system; Update then plays one frame of
// spatializing and mixing.
struct SoundPathTest : EngineTest {
    void Start(std::vector<const char*> switches = {"-simsound"}) {
        // Static, so the pointers given to COM_InitArgv stay valid after Start returns. Element 0
        // is the program name's place, and the switches follow it.
        static std::vector<const char*> argv;
        argv = {""};
        argv.insert(argv.end(), switches.begin(), switches.end());
        COM_InitArgv((int)argv.size(), argv.data());
        Host_Params.memory_size = engine.memory;
        Cbuf_Init();
        Cmd_Init();
        S_Init();
        snd_blocked = 0;
    }
    // A looping 16-bit sound of one value.
    sfx_t* Loop(const char* name, int32_t value, int length = 200) {
        WavWriterSound w;
        // A 200-sample sound is expected to end 200 frames after its start, so this rate has to
        // agree with the device's, or loading would change the length.
        w.rate = 22050;
        w.samples.assign((size_t)length, value);
        w.loop_start = 0;
        WriteData(std::string("sound/") + name, WavWriter_Bytes(&w));
        return S_PrecacheSound(name);
    }
    void Update() { S_Update(kZero, kForward, kRight, kUp); }
};

// ---- Static merging ------------------------------------------------------------------------------

TEST_F(SoundPathTest, AStaticSoundMergesIntoTheFirstChannelWithTheSameSound) {
    Start();
    sfx_t* torch = Loop("torch.wav", 1000);
    sfx_t* hum = Loop("hum.wav", 300);
    // Each copy alone gives 100 a side. A merged channel holds the sum of its copies, and those
    // merged into it hold 0. In "side by side" the torches on 12, 13 and 16 make 300 on 12, and
    // the hums on 14 and 15 make 200 on 14.
    const struct {
        const char* what;
        std::vector<int> order;  // 0 torch, 1 hum
        std::vector<int> volumes;  // left volume of channels 12.. after the update
    } cases[] = {
        {"apart", {0, 1, 0}, {200, 100, 0}},
        {"interleaved", {0, 1, 0, 1}, {200, 200, 0, 0}},
        {"side by side", {0, 0, 1, 1, 0}, {300, 0, 200, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Also clears the static channels of the case before, so that the first sound lands on
        // channel 12 again.
        S_StopAllSounds(true);
        for (int s : c.order) S_StaticSound(s ? hum : torch, kZero, 100, 1);
        Update();
        for (size_t i = 0; i < c.volumes.size(); i++) {
            EXPECT_EQ(c.volumes[i], snd_channels[SND_FIRST_STATIC + i].leftvol) << "channel " << 12 + i;
            EXPECT_EQ(c.volumes[i], snd_channels[SND_FIRST_STATIC + i].rightvol) << "channel " << 12 + i;
        }
    }
}

// ---- Ambient sounds ------------------------------------------------------------------------------

// A world of one open leaf holding the listener, with its ambient levels.
struct AmbientTest : SoundPathTest {
    Model world{};
    BspLeaf leaf{};
    void SetUp() override {
        SoundPathTest::SetUp();
        Start();
        leaf.contents = CONTENTS_EMPTY;
        world.type = MODEL_BRUSH;
        // The leaf itself serves as the root of the tree, hence the cast. The search for the
        // listener's leaf has to stop on its contents before it reads anything that only a node
        // has.
        world.nodes = reinterpret_cast<BspNode*>(&leaf);
        world.numnodes = 1;
        cl.worldmodel = &world;
        // A target is the leaf's level times ambient_level, so 200 aims at 100. The step is
        // ambient_fade times the frame time, 100 * 0.1.
        Cvar_Set("ambient_level", "0.5");
        Cvar_Set("ambient_fade", "100");
        Host_FrameTime = 0.1;  // steps of 10
    }
    void Levels(uint8_t water, uint8_t wind) {
        leaf.ambient_sound_level[0] = water;
        leaf.ambient_sound_level[1] = wind;
    }
    // Master volumes of the water and wind channels after each of n updates.
    std::vector<std::pair<int, int>> Steps(int n) {
        // Host_FrameTime is not advanced by Update, so each of the n updates fades by the same
        // step.
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; i++) {
            Update();
            out.push_back({snd_channels[0].master_vol, snd_channels[1].master_vol});
        }
        return out;
    }
};

TEST_F(AmbientTest, AmbientsFadeTowardTheLeafsLevelsByAStepAFrame) {
    Levels(200, 50);  // targets 100 and 25
    using V = std::vector<std::pair<int, int>>;
    // The last step is cut to the target: wind goes from 20 to 25, not to 30.
    EXPECT_EQ((V{{10, 10}, {20, 20}, {30, 25}, {40, 25}}), Steps(4));
    EXPECT_EQ((V{{50, 25}, {60, 25}, {70, 25}, {80, 25}, {90, 25}, {100, 25}, {100, 25}}), Steps(7));
    EXPECT_EQ(ambient_sfx[0], snd_channels[0].sfx);
    EXPECT_EQ(ambient_sfx[1], snd_channels[1].sfx);
    EXPECT_EQ(100, snd_channels[0].leftvol);
    EXPECT_EQ(25, snd_channels[1].rightvol);
    // Into quieter air: a target below 8 counts as none.
    Levels(170, 14);  // targets 85 and 7
    // The cut works downward too: water stops at 85 instead of 80, and wind goes from 5 to 0, not
    // below it.
    EXPECT_EQ((V{{90, 15}, {85, 5}, {85, 0}, {85, 0}}), Steps(4));
    // A longer frame takes a longer step.
    Host_FrameTime = 0.5;
    Levels(0, 200);
    // 100 * 0.5 makes a step of 50: water falls from 85 to 35 and then to 0, while wind climbs to
    // its new target of 100 in two steps.
    EXPECT_EQ((V{{35, 50}, {0, 100}, {0, 100}}), Steps(3));
}

TEST_F(AmbientTest, AmbientLevelZeroStopsWaterAndWindAtOnce) {
    Levels(200, 200);
    Steps(12);
    ASSERT_EQ(100, snd_channels[0].master_vol);
    ASSERT_EQ(100, snd_channels[1].master_vol);
    Cvar_Set("ambient_level", "0");
    Update();
    // Level 0 takes the sound off the channel at once, with no fade, although the fade would have
    // needed ten more frames.
    EXPECT_EQ(nullptr, snd_channels[0].sfx);
    EXPECT_EQ(nullptr, snd_channels[1].sfx);
    // Turned up again, they fade in from where they were.
    Cvar_Set("ambient_level", "0.5");
    Update();
    EXPECT_EQ(ambient_sfx[0], snd_channels[0].sfx);
    EXPECT_EQ(ambient_sfx[1], snd_channels[1].sfx);
}

TEST_F(AmbientTest, AHugeOrUndefinedFadeIsAFullStep) {
    Levels(200, 200);
    Steps(5);
    ASSERT_EQ(50, snd_channels[0].master_vol);
    // 1e12 * 0.1 is far beyond a 32-bit integer, and converting such a float is undefined in C++,
    // so the step must be limited first. The volume still lands on the target and does not pass
    // it.
    Cvar_SetValue("ambient_fade", 1e12f);
    Update();
    EXPECT_EQ(100, snd_channels[0].master_vol);
    ambient_fade.value = NAN;
    Levels(0, 0);
    Update();  // a step of 0: nothing moves
    EXPECT_EQ(100, snd_channels[0].master_vol);
}

// ---- The times' restart --------------------------------------------------------------------------

TEST_F(SoundPathTest, PastTwoToTheThirtyTheTimesRestartAtTheNextWrapAndSoundsStop) {
    Start();
    sfx_t* torch = Loop("torch.wav", 1000);
    const int32_t frames = snd_dma->samples / snd_dma->channels;
    // A wrap is seen when the device position is lower than at the last reading, so 1000 followed
    // by 0 is a wrap and 0 followed by 0 is not. A restart needs both a wrap and a mix_time
    // strictly above 1 << 30.
    const struct {
        const char* what;
        int32_t mix;
        int32_t old_pos;  // the last device reading; the next is 0
        bool restart;
    } cases[] = {
        {"past the limit, ring wrapped", (1 << 30) + 1, 1000, true},
        {"at the limit", 1 << 30, 1000, false},
        {"past the limit, no wrap", (1 << 30) + 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S_StopAllSounds(true);
        S_StartSound(20, 1, torch, kZero, 1, 1);
        // Marks the start of the ring, so that byte 10 tells whether it was cleared. The mark and
        // the times are set after the stop and the start, which could otherwise overwrite them or
        // depend on them.
        memset(snd_dma->buffer, 0x55, 64);
        mix_time = c.mix;
        snd_wraps = 7;
        snd_old_device_pos = c.old_pos;
        S_UpdateSoundTime();
        // Without a restart, a wrap is merely counted, from 7 to 8. The play time is then the
        // wraps times the ring's frames plus the device position, here 0.
        const int wraps = c.old_pos ? 8 : 7;
        if (c.restart) {
            EXPECT_EQ(0, snd_wraps);
            // Mixing resumes one whole ring after the new play time of 0.
            EXPECT_EQ(frames, mix_time);
            EXPECT_EQ(0, play_time);
            // Channel ends are absolute mix times. Kept across the restart, they would lie about
            // 2^30 frames in the future, so the sounds are stopped.
            EXPECT_EQ(nullptr, snd_channels[SND_AMBIENT_CHANNELS].sfx);
            EXPECT_EQ(0, snd_dma->buffer[10]);
        } else {
            EXPECT_EQ(wraps, snd_wraps);
            EXPECT_EQ(c.mix, mix_time);
            EXPECT_EQ(wraps * frames, play_time);
            EXPECT_EQ(torch, snd_channels[SND_AMBIENT_CHANNELS].sfx);
            EXPECT_EQ(0x55, snd_dma->buffer[10]);
        }
    }
}

TEST_F(SoundPathTest, AfterTheRestartMixingGoesOnFromTheNewTimes) {
    Start();
    mix_time = (1 << 30) + 100;
    snd_wraps = 3;
    snd_old_device_pos = 500;
    Update();
    const int32_t frames = snd_dma->samples / snd_dma->channels;
    EXPECT_EQ(0, snd_wraps);
    // Mixed ahead from the restarted time, not from the old one.
    EXPECT_GE(mix_time, frames);
    // speed is frames a second, so the mix may run at most one second past the restarted time.
    EXPECT_LE(mix_time, frames + snd_dma->speed);
    sfx_t* torch = Loop("torch.wav", 1000);
    S_StartSound(20, 1, torch, kZero, 1, 1);
    EXPECT_EQ(mix_time + 200, snd_channels[SND_AMBIENT_CHANNELS].end);
}

// ---- Volumes no integer holds --------------------------------------------------------------------

TEST_F(SoundPathTest, PlayvolWithAVolumePastTheIntegersPlaysAtTheLargestOne) {
    Start();
    Loop("tone.wav", 1000, 4000);
    // The command finds tone.wav from the bare name. Its volume does not fit in 32 bits and must
    // be limited before it becomes an integer.
    Cmd_ExecuteLine("playvol tone 1000000000000", CMDSRC_LOCAL);
    const SoundChannel& ch = snd_channels[SND_AMBIENT_CHANNELS];
    ASSERT_NE(nullptr, ch.sfx);
    EXPECT_EQ(INT32_MAX, ch.master_vol);
    // As a float, INT32_MAX rounds up to 2^31, one more than an int32_t can hold, so the volume of
    // each side needs a limit of its own.
    EXPECT_EQ(INT32_MAX, ch.leftvol);
    Update();  // mixed without a fault; the ring clamps what it gets
    Cmd_ExecuteLine("playvol tone -1000000000000", CMDSRC_LOCAL);
    // The next channel is checked because the first one still holds the loud tone.
    EXPECT_EQ(nullptr, snd_channels[SND_AMBIENT_CHANNELS + 1].sfx) << "a negative volume is silent";
}

TEST_F(SoundPathTest, EightSoundsAtTheLargestVolumeMixWithoutAFault) {
    Start();
    // Each copy adds about 2^30 to the 32-bit sums: three and more wrap.
    Loop("loud.wav", 640, 4000);
    std::string line = "playvol";
    // One playvol line takes pairs of name and volume, and eight pairs fill all the channels
    // between the ambient and the static ones.
    for (int i = 0; i < 8; i++) line += " loud 1000000000000";
    Cmd_ExecuteLine(line.c_str(), CMDSRC_LOCAL);
    for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) ASSERT_EQ(INT32_MAX, snd_channels[i].leftvol) << i;
    Update();
}

TEST_F(SoundPathTest, AnUndefinedVolumeStartsNothing) {
    Start();
    sfx_t* tone = Loop("tone.wav", 1000);
    S_StartSound(20, 1, tone, kZero, NAN, 1);
    for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) EXPECT_EQ(nullptr, snd_channels[i].sfx) << i;
    S_StartSound(21, 1, tone, kZero, INFINITY, 1);
    // The infinite volume lands on the first channel, as the undefined one took none.
    EXPECT_EQ(INT32_MAX, snd_channels[SND_AMBIENT_CHANNELS].master_vol);
    // A static sound's volume and attenuation likewise.
    S_StaticSound(tone, kZero, NAN, 1);
    S_StaticSound(tone, kZero, 1e12f, 1);
    // Unlike S_StartSound, S_StaticSound uses up a channel for an undefined volume and leaves it
    // silent, so the second sound is found one further on.
    EXPECT_EQ(0, snd_channels[SND_FIRST_STATIC].master_vol);
    EXPECT_EQ(INT32_MAX, snd_channels[SND_FIRST_STATIC + 1].master_vol);
    Update();
}

TEST_F(SoundPathTest, AMasterVolumePastTheIntegersClampsTheOutput) {
    Start();
    sfx_t* tone = Loop("tone.wav", 1000, 4000);
    S_StartSound(20, 1, tone, kZero, 1, 1);
    for (const float v : {1e12f, -1e12f, (float)NAN}) {
        SCOPED_TRACE(v);
        volume.value = v;
        // With both times at 0, each pass writes to the ring's first frame, where the value is
        // read back.
        mix_time = play_time = 0;
        S_TransferPaintBuffer(0);
        // Filled by hand, so that only the master volume decides the output. 1000 times a volume
        // at the integer limit wraps in 32 bits, so the product has to be formed in a wider type
        // before it is clamped.
        paint_buffer[0].left = paint_buffer[0].right = 1000;
        S_TransferPaintBuffer(1);
        int16_t left;
        memcpy(&left, snd_dma->buffer, 2);
        // NaN fails both comparisons and so expects 0, silence.
        EXPECT_EQ(v > 0 ? 32767 : v < 0 ? -32768 : 0, left);
    }
}

}  // namespace
