// The sound core: start-up and its switches, the commands, what `play` puts
// on the wave-out device, static merging, the channel picker and distance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "platform/dev_test.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/engine_fixture.h"
#include "tools/wav_writer.h"

namespace {

const float kZero[3] = {0, 0, 0};
// This points along negative y, so a sound placed at {0, -500, 0} lies directly to the listener's
// right.
const float kRight[3] = {0, -1, 0};

struct SoundCoreTest : EngineTest {
    // The argument list is static, so the pointers handed to COM_InitArgv stay valid after Start
    // returns. Element 0 fills the program-name slot, which puts the switches at index 1 and up.
    void Start(std::vector<const char*> switches = {}) {
        static std::vector<const char*> argv;
        argv = {""};
        argv.insert(argv.end(), switches.begin(), switches.end());
        COM_InitArgv((int)argv.size(), argv.data());
        Host_Params.memory_size = engine.memory;
        Cbuf_Init();
        Cmd_Init();
        // The mark goes right before S_Init because the tests expect Output() to begin with the
        // sound start-up text, at position 0.
        Mark();
        S_Init();
    }
    void WriteWav(const char* name, const WavWriterSound& w) { WriteData(std::string("sound/") + name, WavWriter_Bytes(&w)); }
    // A loop of -1 makes a sound without a loop point; 0 loops the whole sample from its first
    // frame.
    static WavWriterSound Sound(int rate, int bits, std::vector<int32_t> samples, int32_t loop = -1) {
        WavWriterSound w;
        w.rate = rate;
        w.bits = bits;
        w.samples = std::move(samples);
        w.loop_start = loop;
        return w;
    }
    // A captured frame is two 16-bit values, four bytes in all, so frame 3 on side 1 reads bytes
    // 14 and 15. Nothing checks the range here: assert the size of the capture before calling.
    int16_t Captured(int frame, int side) {
        const std::vector<uint8_t>& a = DevTest_CapturedAudio();
        int16_t v;
        memcpy(&v, a.data() + 4 * frame + 2 * side, 2);
        return v;
    }
};

TEST_F(SoundCoreTest, SimulatedStartUpAndSoundInfo) {
    Start({"-simsound"});
    EXPECT_EQ(0u, Output().find("\nSound Initialization\nSound sampling rate: 22050\n"));
    ASSERT_NE(nullptr, snd_dma);
    Mark();
    Cmd_ExecuteLine("soundinfo", CMDSRC_LOCAL);
    char address[64];
    // The buffer address differs from run to run, so the expected line is built from the live
    // pointer, cut to its low 32 bits.
    snprintf(address, sizeof address, "0x%x dma buffer\n", (unsigned)(uint32_t)(uintptr_t)snd_dma->buffer);
    EXPECT_EQ(std::string("    1 stereo\n32768 samples\n    0 samplepos\n   16 samplebits\n    1 submission_chunk\n"
                          "22050 speed\n") + address + "   12 total_channels\n",
              Output());
}

TEST_F(SoundCoreTest, WaveDeviceStartUp) {
    Start();
    const std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("Wave sound initialized\n"));
    EXPECT_NE(std::string::npos, out.find("Sound sampling rate: 11025\n"));
    EXPECT_EQ(std::string::npos, out.find("8bit"));
    EXPECT_EQ(0, loadas8bit.value);
}

TEST_F(SoundCoreTest, NoSoundStopsAfterTheFirstLine) {
    Start({"-nosound"});
    EXPECT_EQ("\nSound Initialization\n", Output());
    EXPECT_EQ(0, sound_set_up);
    // Without sound a precache gives null, so callers have to cope with a null sfx.
    sfx_t* none = S_PrecacheSound("misc/menu1.wav");
    EXPECT_EQ(nullptr, none);
    Mark();
    Cmd_ExecuteLine("soundinfo", CMDSRC_LOCAL);
    EXPECT_EQ(std::string::npos, Output().find("stereo"));
}

struct SmallMemoryTest : SoundCoreTest {
    // 6 << 20 is 6291456 bytes. The constructor runs before the test body, so the value is in
    // place when Start copies it to Host_Params.
    SmallMemoryTest() { engine.memory = 6 << 20; }
};

TEST_F(SmallMemoryTest, LessThanEightMegabytesLoadsAsEightBit) {
    Start({"-simsound"});
    EXPECT_NE(std::string::npos, Output().find("loading all sounds as 8bit\n"));
    EXPECT_EQ(1, loadas8bit.value);
}

TEST_F(SoundCoreTest, DeviceUnavailableReportsNotStarted) {
    // The failure has to be armed before Start, since S_Init is what tries to open the device.
    DevTest_SetFailing(DEV_PIECE_WAVE_OPEN, true);
    Start();
    Mark();
    Cmd_ExecuteLine("soundinfo", CMDSRC_LOCAL);
    EXPECT_EQ("sound system not started\n", Output());
}

// `play` through the wave-out device: the captured blocks hold exactly the mixer's values.
struct PlayCase {
    const char* what;
    int rate, bits;
    float volume;  // < 0: the default
};

TEST_F(SoundCoreTest, PlayReachesTheDeviceAsTheMixerComputesIt) {
    const PlayCase cases[] = {
        {"16-bit at volume 1", 11025, 16, 1.0f},
        {"16-bit at the default volume", 11025, 16, -1},
        {"22050 Hz takes every second sample", 22050, 16, 1.0f},
        {"8-bit through the scale table", 11025, 8, 0.5f},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass writes another format under the same name, tone.wav. A fresh engine keeps a
        // cached sample, a busy channel or earlier captured blocks from reaching the next case.
        TestEngine_Stop();
        TestEngine_Start(engine);
        std::vector<int32_t> src;
        // The multipliers make neighbouring samples differ widely, so a sample taken from the
        // wrong index shows up. The 16-bit values wrap into the signed range: i = 13 gives 35342,
        // stored as -30194.
        for (int i = 0; i < 600; i++)
            src.push_back(c.bits == 8 ? (i * 37 + 5) & 255 : (int32_t)(int16_t)(uint16_t)(i * 2711 + 99));
        WriteWav("tone.wav", Sound(c.rate, c.bits, src));
        DevTest_CaptureAudio(true);
        Start();
        if (c.volume >= 0) Cvar_SetValue("volume", c.volume);
        // The volume becomes a factor in 256ths, 0.5 giving 128. It is read after the cvar is set,
        // and in the default case it picks up whatever the cvar holds.
        const int32_t factor = (int32_t)(volume.value * 256);
        Cmd_ExecuteLine("play tone", CMDSRC_LOCAL);
        S_Update(kZero, kZero, kRight, kZero);
        // The first mix covers 0.2 s ahead; eight blocks of 512 frames went out.
        ASSERT_EQ(8u * 2048, DevTest_CapturedAudio().size());
        const int frames = c.rate == 22050 ? 300 : 600;
        // 2205 frames are 0.2 s at 11025 Hz. Past the end of the tone the expected value is
        // silence.
        for (int f = 0; f < 2205; f++) {
            int32_t paint = 0;
            if (f < frames) {
                const int32_t s = src[c.rate == 22050 ? 2 * f : f];
                // A 16-bit sample is scaled by channel volume 255, so 1000 becomes 996. An 8-bit
                // sample is centred on 128 first: the first one, 5, becomes -123, then -123 * 248
                // = -30504, and at factor 128 the device gets -15252.
                paint = c.bits == 8 ? (int32_t)(int8_t)(uint8_t)(s - 128) * 31 * 8 : (s * 255) >> 8;
            }
            int64_t v = ((int64_t)paint * factor) >> 8;
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            ASSERT_EQ(v, Captured(f, 0)) << f;
            ASSERT_EQ(v, Captured(f, 1)) << f;
        }
        // This is the first frame after the mixed span; the eight blocks hold 4096 frames, so it
        // still lies inside the capture.
        EXPECT_EQ(0, Captured(2205, 0));
        EXPECT_EQ(nullptr, snd_channels[4].sfx);  // it ended inside the mix
    }
}

TEST_F(SoundCoreTest, PlayAddsWavAndTakesSeveralNames) {
    Start({"-simsound"});
    WriteWav("misc/menu1.wav", Sound(22050, 16, std::vector<int32_t>(100, 500)));
    WriteWav("b.wav", Sound(22050, 16, std::vector<int32_t>(100, 500)));
    Cmd_ExecuteLine("play misc/menu1 b.wav", CMDSRC_LOCAL);
    int started = 0;
    // Channels 4 to 11 are searched by name, so the test doesn't depend on which channel each
    // sound got. The first name plays as entity 345 and the second as 346, which keeps the two
    // from replacing each other.
    for (int i = 4; i < 12; i++)
        if (snd_channels[i].sfx) {
            started++;
            EXPECT_EQ(345 + (std::string(snd_channels[i].sfx->name) == "b.wav"), snd_channels[i].entnum);
        }
    EXPECT_EQ(2, started);
}

TEST_F(SoundCoreTest, FiveIdenticalStaticLoopsMergeIntoOneChannel) {
    Start({"-simsound"});
    snd_blocked = 0;
    WriteWav("torch.wav", Sound(22050, 16, std::vector<int32_t>(200, 1000), 0));
    sfx_t* torch = S_PrecacheSound("torch.wav");
    for (int i = 0; i < 5; i++) S_StaticSound(torch, kZero, 100, 1);
    EXPECT_EQ(17, total_channels);
    S_Update(kZero, kZero, kRight, kZero);
    // Five sounds of 100 add up to 500, which is not clamped to 255. The other four channels stay
    // allocated but go silent, otherwise the torch would be heard more than once. A sample of 1000
    // then paints as 1953.
    EXPECT_EQ(500, snd_channels[12].leftvol);
    EXPECT_EQ(500, snd_channels[12].rightvol);
    for (int i = 13; i < 17; i++) EXPECT_EQ(0, snd_channels[i].leftvol) << i;
    // The paint buffer's last chunk carries the sum once.
    EXPECT_EQ((1000 * 500) >> 8, paint_buffer[0].left);

    // A static sound without a loop prints and still uses its channel.
    WriteWav("once.wav", Sound(22050, 16, std::vector<int32_t>(50, 1)));
    Mark();
    S_StaticSound(S_PrecacheSound("once.wav"), kZero, 100, 1);
    EXPECT_NE(std::string::npos, Output().find("Sound once.wav not looped\n"));
    EXPECT_EQ(18, total_channels);
    EXPECT_EQ(nullptr, snd_channels[17].sfx);
}

TEST_F(SoundCoreTest, PickerSparesTheLocalPlayersChannels) {
    Start({"-simsound"});
    cl.player_entity = 1;
    for (int i = 4; i < 12; i++) {
        snd_channels[i].sfx = known_sfx;  // any sound
        snd_channels[i].entnum = i == 4 || i == 5 ? 1 : 20 + i;
        snd_channels[i].entchannel = 1;
        // Relative to mix_time, channels 4 and 5 end at 60 and 50, while 6 to 11 end between 940
        // and 890. Channel 11 is therefore the earliest that doesn't belong to the player.
        snd_channels[i].end = mix_time + 1000 - i * 10 + (i < 6 ? -900 : 0);
    }
    // Channels 4 and 5 end soonest but play the player's sounds: a monster takes 11.
    EXPECT_EQ(&snd_channels[11], S_PickChannel(50, 2));
    // The player's own sound on the same entity channel replaces its old one.
    EXPECT_EQ(&snd_channels[4], S_PickChannel(1, 1));
    // With all eight channels held by the player, another entity gets null, so a caller must
    // accept that no channel is free.
    for (int i = 4; i < 12; i++) {
        snd_channels[i].sfx = known_sfx;
        snd_channels[i].entnum = 1;
    }
    EXPECT_EQ(nullptr, S_PickChannel(50, 2));
}

TEST_F(SoundCoreTest, DistanceAndDirection) {
    Start({"-simsound"});
    WriteWav("hum.wav", Sound(22050, 16, std::vector<int32_t>(100, 100)));
    sfx_t* hum = S_PrecacheSound("hum.wav");
    // S_Update, which takes the listener's vectors, is not called in this test, so the right
    // vector is set directly.
    memcpy(listener_right, kRight, sizeof listener_right);
    const float far[3] = {1000, 0, 0};
    S_StartSound(30, 1, hum, far, 1.0f, 1.0f);
    for (int i = 4; i < 12; i++) EXPECT_EQ(nullptr, snd_channels[i].sfx) << i;

    const float right[3] = {0, -500, 0};
    S_StartSound(30, 1, hum, right, 1.0f, 1.0f);
    const SoundChannel& ch = snd_channels[4];
    ASSERT_EQ(hum, ch.sfx);
    // At 500 units the right side still reaches 255, although 1000 units straight ahead was too
    // far to take a channel.
    EXPECT_EQ(255, ch.rightvol);
    EXPECT_EQ(0, ch.leftvol);
}

TEST_F(SoundCoreTest, SecondCopyStartsFurtherOnButInsideTheSample) {
    Start({"-simsound"});
    WriteWav("tick.wav", Sound(22050, 16, {1, 2, 3}));
    sfx_t* tick = S_PrecacheSound("tick.wav");
    // The test fixes only the range of the starting offset, so it tries twenty times. Stopping all
    // sounds first makes the second copy land on channel 5 again each time.
    for (int n = 0; n < 20; n++) {
        S_StopAllSounds(false);
        S_StartSound(40, 1, tick, kZero, 1.0f, 1.0f);
        S_StartSound(41, 1, tick, kZero, 1.0f, 1.0f);
        const SoundChannel& second = snd_channels[5];
        ASSERT_EQ(tick, second.sfx);
        EXPECT_LE(second.pos, 2);
        // Skipped samples shorten the remaining time by the same amount: starting at 2 leaves an
        // end of mix_time + 1. Otherwise the mixer would read past the three samples.
        EXPECT_EQ(3, second.pos + (second.end - mix_time));
    }
}

}  // namespace
