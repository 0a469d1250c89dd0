// Whole-program runs of the display and the sound it lets out: the program
// starts in each screen mode and closes through the window's close question;
// the top bar's sound button unmutes, and a played sound reaches the
// captured output exactly as the mixer's arithmetic gives it.
#include <cstdint>
#include <cstdio>

#include "tests/program/program_support.h"
#include "tools/wav_writer.h"

namespace {

struct DisplayRunTest : ProgramFixture {
    std::string DataPath(const std::string& name) { return root + "/Torvi II/data1/" + name; }
};

TEST_F(DisplayRunTest, StartsInEachModeAndClosesOnTheWindowsQuestion) {
    struct ModeRun {
        const char* mode;
        const char* name;
    };
    const ModeRun runs[] = {{"0", "240 x 180 Portrait\n"},
                            {"1", "320 x 240 Landscape Right\n"},
                            {"2", "320 x 240 Landscape Left\n"}};
    for (const ModeRun& m : runs) {
        const std::string dump = root + "/dump" + m.mode;
        mkdir(dump.c_str(), 0777);
        // The close question takes its first button: Yes.
        ProgramRun r = Start({"-heapsize", "8000", "+vid_mode", m.mode},
                             {Script("1.0 dump shown\n2.0 close\n"), "TORVI_DUMP=" + dump, "TORVI_CLOCK=virtual"});
        EXPECT_EQ(0, r.exit_code) << m.mode << r.err;
        // Portrait is the start-up mode; a landscape one follows the command line's setting.
        if (m.mode[0] == '0')
            EXPECT_EQ(1u, Count(r.out, m.name)) << r.out;
        else
            EXPECT_TRUE(InOrder(r.out, {PROGRAM_BANNER, m.name})) << m.mode << ": " << r.out;
        EXPECT_TRUE(Exists(dump + "/shown.png")) << m.mode;
        EXPECT_TRUE(Exists(dump + "/exit.png")) << m.mode;
    }
}

// The 16-bit stereo frames of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& bytes) {
    std::vector<int16_t> samples;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(n);
            if (n) memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// A ramp no neighbouring samples of which are alike; the first is not silence.
int32_t RampSample(int i) { return (i * 1237) % 30001 - 15000; }
constexpr int kRampLength = 1500;

// The mixer: the device keeps sounds as 8-bit samples (the top byte), a local
// sound paints them at channel volume 255 through the scale table (255 / 8 x 8),
// then the master volume scales by (int)(volume x 256) / 256, clamped to 16 bits.
int32_t Mixed(int32_t sample, float volume) {
    const int64_t painted = (int64_t)(int8_t)(sample >> 8) * (255 >> 3) * 8;
    const int64_t scaled = (painted * (int32_t)(volume * 256)) >> 8;
    return (int32_t)std::max<int64_t>(-32768, std::min<int64_t>(32767, scaled));
}

struct VolumeCase {
    const char* arg;  // null: the default volume
    float volume;
};

TEST_F(DisplayRunTest, SoundButtonUnmutesAndPlayReachesTheOutputExactly) {
    WavWriterSound ramp;
    for (int i = 0; i < kRampLength; i++) ramp.samples.push_back(RampSample(i));
    mkdir(DataPath("sound").c_str(), 0777);
    mkdir(DataPath("sound/test").c_str(), 0777);
    ASSERT_TRUE(WavWriter_WriteFile(&ramp, DataPath("sound/test/ramp.wav")));
    // The first application button: a key the console never takes.
    WriteText(DataPath("autoexec.cfg"), "bind AUX1 \"play test/ramp.wav\"\n");

    const VolumeCase cases[] = {{"1", 1.0f}, {nullptr, 0.7f}};
    for (const VolumeCase& c : cases) {
        const std::string audio = root + "/audio.wav";
        std::vector<std::string> args = {"-heapsize", "8000"};
        if (c.arg) args.insert(args.end(), {"+volume", c.arg});
        // The first run's archived volume must not reach the second.
        std::remove(DataPath("config.cfg").c_str());
        ProgramRun r = Start(args, {Script("1.0 stylus down 30 10\n1.1 stylus up 30 10\n"
                                           "1.5 key 193 down\n1.6 key 193 up\n3.0 quit\n"),
                                    "TORVI_AUDIO_OUT=" + audio, "TORVI_CLOCK=virtual"});
        ASSERT_EQ(0, r.exit_code) << r.err;
        const std::vector<int16_t> out = WavSamples(ReadAll(audio));
        ASSERT_GT(out.size(), 2u * kRampLength) << "the sound stayed muted";
        size_t first = 0;
        while (first < out.size() && out[first] == 0) first++;
        first &= ~(size_t)1;  // a frame's left sample
        ASSERT_GT(first, 0u) << "no silence before the sound";
        ASSERT_LE(first + 2 * kRampLength, out.size());
        int bad = 0;
        for (int i = 0; i < kRampLength; i++) {
            const int32_t want = Mixed(RampSample(i), c.volume);
            bad += out[first + 2 * i] != want;
            bad += out[first + 2 * i + 1] != want;
        }
        EXPECT_EQ(0, bad) << "volume " << c.volume;
        int after = 0;
        for (size_t i = first + 2 * kRampLength; i < out.size(); i++) after += out[i] != 0;
        EXPECT_EQ(0, after) << "volume " << c.volume;
    }
}

TEST_F(DisplayRunTest, SoundStaysSilentWhileMuted) {
    WriteText(DataPath("autoexec.cfg"), "bind AUX1 \"play misc/menu1.wav\"\n");
    const std::string audio = root + "/audio.wav";
    ProgramRun r = Start({"-heapsize", "8000"}, {Script("1.5 key 193 down\n1.6 key 193 up\n3.0 quit\n"),
                                                 "TORVI_AUDIO_OUT=" + audio, "TORVI_CLOCK=virtual"});
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::vector<int16_t> out = WavSamples(ReadAll(audio));
    int loud = 0;
    for (int16_t s : out) loud += s != 0;
    EXPECT_EQ(0, loud);
}

}  // namespace
