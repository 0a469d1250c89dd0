// The WAV writer: the bytes of its chunks, the formats and loops it refuses,
// and its files read back with the engine's own loader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "sound/snd_mem.h"
#include "tools/wav_writer.h"

namespace {

// Checks the WAV writer from three sides: header fields at fixed byte offsets, sounds that must be
// refused, and files read back through COM_LoadFile and S_ParseWavInfo. Word, Half and Id pick
// fields out of the byte vector and build numbers from single bytes, so the layout tests do not
// depend on the host's byte order. The loader test builds its own game directory and heap before
// it starts the engine's file system, then writes and reads one sound per case.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// The result is not sign-extended, so a 16-bit sample of -2 comes back as 0xFFFE.
uint32_t Half(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
std::string Id(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + (long)at, b.begin() + (long)at + 4); }

TEST(WavWriter, ChunksFollowTheRiffLayout) {
    WavWriterSound w;
    w.rate = 22050;
    w.bits = 8;
    w.channels = 2;
    // Samples are single values with the channels interleaved, so six values in stereo are three
    // frames.
    w.samples = {0, 255, 128, 1, 7, 9};  // three frames, 6 bytes
    w.extra_chunks.push_back({"junk", {5, 6, 7}});
    const std::vector<uint8_t> b = WavWriter_Bytes(&w);
    // In order: the RIFF header (12), the format chunk (8 + 16), the extra chunk (8 + 3 + 1 pad)
    // and the data chunk (8 + 6), 62 bytes in all.
    ASSERT_EQ(b.size(), 12u + 24 + 12 + 14);
    EXPECT_EQ(Id(b, 0), "RIFF");
    // The RIFF size leaves out its own id and size field: 62 - 8 = 54.
    EXPECT_EQ(Word(b, 4), b.size() - 8);
    EXPECT_EQ(Id(b, 8), "WAVE");
    EXPECT_EQ(Id(b, 12), "fmt ");
    EXPECT_EQ(Word(b, 16), 16u);
    EXPECT_EQ(Half(b, 20), 1u);       // PCM
    EXPECT_EQ(Half(b, 22), 2u);       // channels
    EXPECT_EQ(Word(b, 24), 22050u);
    EXPECT_EQ(Word(b, 28), 44100u);   // bytes per second
    EXPECT_EQ(Half(b, 32), 2u);       // block alignment
    EXPECT_EQ(Half(b, 34), 8u);
    EXPECT_EQ(Id(b, 36), "junk");
    // The size field holds the 3 bytes given, without the pad byte, though the next chunk starts
    // after the pad at 48.
    EXPECT_EQ(Word(b, 40), 3u);
    EXPECT_EQ(b[47], 0);              // pad after the odd chunk
    EXPECT_EQ(Id(b, 48), "data");
    EXPECT_EQ(Word(b, 52), 6u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 56, b.end()), (std::vector<uint8_t>{0, 255, 128, 1, 7, 9}));
}

TEST(WavWriter, SixteenBitSamplesAreLittleEndianAndLoopsAddCueAndLabel) {
    WavWriterSound w;
    // The first and last values test the sign: -2 is stored as FE FF and the lowest 16-bit value
    // as 00 80.
    w.samples = {-2, 0x1234, -32768};
    w.loop_start = 1;
    w.loop_length = 2;
    const std::vector<uint8_t> b = WavWriter_Bytes(&w);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(Id(b, 36), "data");
    EXPECT_EQ(Word(b, 40), 6u);
    EXPECT_EQ(Half(b, 44), 0xFFFEu);
    EXPECT_EQ(Half(b, 46), 0x1234u);
    EXPECT_EQ(Half(b, 48), 0x8000u);
    // The data chunk starts at 36 and takes 8 + 6 bytes, so the cue chunk follows at 50.
    const size_t cue = 50;
    EXPECT_EQ(Id(b, cue), "cue ");
    EXPECT_EQ(Word(b, cue + 8), 1u);
    EXPECT_EQ(Id(b, cue + 20), "data");
    // The sample offset of the one cue point carries loop_start.
    EXPECT_EQ(Word(b, cue + 32), 1u);
    // The label list is found through the cue chunk's own size. One cue point is 24 bytes behind a
    // 4-byte count, so the size is 28 and the list starts at 86.
    const size_t list = cue + 8 + Word(b, cue + 4);
    EXPECT_EQ(Id(b, list), "LIST");
    EXPECT_EQ(Id(b, list + 8), "adtl");
    EXPECT_EQ(Id(b, list + 12), "ltxt");
    // The labelled text's length field carries loop_length, in samples.
    EXPECT_EQ(Word(b, list + 24), 2u);
    EXPECT_EQ(Id(b, list + 28), "mark");
    EXPECT_EQ(list + 8 + Word(b, list + 4), b.size());
}

TEST(WavWriter, MalformedSoundsAreRefused) {
    // Each change breaks one rule of a sound that is otherwise valid. The stereo case adds a third
    // value, so the last frame has one channel, and the label case sets a length while no loop
    // start is given.
    struct {
        const char* what;
        void (*change)(WavWriterSound*);
    } cases[] = {
        {"rate 0", [](WavWriterSound* w) { w->rate = 0; }},
        {"12 bits", [](WavWriterSound* w) { w->bits = 12; }},
        {"3 channels", [](WavWriterSound* w) { w->channels = 3; }},
        {"half a stereo frame", [](WavWriterSound* w) { w->channels = 2; w->samples.push_back(0); }},
        {"16-bit value too large", [](WavWriterSound* w) { w->samples[0] = 40000; }},
        {"8-bit value negative", [](WavWriterSound* w) { w->bits = 8; w->samples[0] = -1; }},
        {"label without cue", [](WavWriterSound* w) { w->loop_length = 4; }},
        {"loop start below -1", [](WavWriterSound* w) { w->loop_start = -2; }},
        {"chunk id of 3 characters", [](WavWriterSound* w) { w->extra_chunks.push_back({"abc", {}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavWriterSound w;
        w.samples = {1, 2};
        // The unchanged sound must give bytes first; otherwise an empty result below would not
        // prove that the change caused it.
        ASSERT_FALSE(WavWriter_Bytes(&w).empty());
        c.change(&w);
        EXPECT_TRUE(WavWriter_Bytes(&w).empty());
        EXPECT_FALSE(WavWriter_WriteFile(&w, "/tmp/never-written.wav"));
    }
}

TEST(WavWriter, TheLoaderReadsWhatWasWritten) {
    char templ[] = "/tmp/torvi-wavw-XXXXXX";
    const std::string root = mkdtemp(templ);
    DevTest_Reset(root.c_str());
    std::vector<uint8_t> heap(4 << 20);
    Memory_Init(heap.data(), (int32_t)heap.size());
    // The folders are made one level at a time, since mkdir does not create parents, and before
    // the file system is started on them.
    mkdir((root + "/Torvi II").c_str(), 0755);
    mkdir((root + "/Torvi II/data1").c_str(), 0755);
    mkdir((root + "/Torvi II/data1/sound").c_str(), 0755);
    HostParameters parms{};
    parms.base_directory = "/Torvi II";
    COM_InitFilesystem(&parms);

    // A loop_start of -1 means no loop, and a loop_length of 0 means that the loop has no labelled
    // end.
    struct {
        int32_t rate, bits, channels, loop_start, loop_length;
    } cases[] = {
        {11025, 8, 1, -1, 0}, {22050, 16, 1, 3, 0}, {8000, 16, 1, 2, 5}, {44100, 8, 2, -1, 0}, {11025, 16, 2, 1, 1},
    };
    for (const auto& c : cases) {
        // The sum is just a label for failure messages. It differs for each of the cases, for
        // example 11034 for the first and 8017 for the third.
        SCOPED_TRACE(c.rate + c.bits + c.channels);
        WavWriterSound w;
        w.rate = c.rate;
        w.bits = c.bits;
        w.channels = c.channels;
        // Nine frames per case. The factors keep all values in range: at most 17 * 13 = 221 for 8
        // bits, and -25000 to 26000 for 16 bits, which covers both signs.
        for (int i = 0; i < 9 * c.channels; i++) w.samples.push_back(c.bits == 8 ? i * 13 : i * 3000 - 25000);
        w.loop_start = c.loop_start;
        w.loop_length = c.loop_length;
        ASSERT_TRUE(WavWriter_WriteFile(&w, root + "/Torvi II/data1/sound/w.wav"));
        int32_t length = 0;
        const uint8_t* image = COM_LoadFile("sound/w.wav", LOAD_TEMP, &length);
        ASSERT_NE(image, nullptr);
        const WavInfo info = S_ParseWavInfo("w.wav", image, length);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.width, c.bits / 8);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.loopstart, c.loop_start);
        // A labelled loop ends the sound for the loader, so start 2 and length 5 give 7 samples
        // out of 9. Without a label the count takes in the values of all channels, 18 for stereo.
        EXPECT_EQ(info.samples, c.loop_length ? c.loop_start + c.loop_length : 9 * c.channels);
        ASSERT_GT(info.dataofs, 0);
        for (int i = 0; i < 9 * c.channels; i++) {
            // 8-bit samples are unsigned bytes. For 16 bits the cast to int16_t brings back the
            // sign that joining two bytes loses.
            const int32_t got = c.bits == 8 ? image[info.dataofs + i]
                                            : (int16_t)(image[info.dataofs + 2 * i] | image[info.dataofs + 2 * i + 1] << 8);
            ASSERT_EQ(got, w.samples[(size_t)i]) << i;
        }
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
