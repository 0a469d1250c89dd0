// WAV loading: conversion to the output rate and width, loop points, refused
// files, and samples that the cache drops and the loader brings back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "sound/snd_mem.h"
#include "sound/snd_win.h"
#include "tests/engine_fixture.h"
#include "tools/wav_writer.h"

namespace {

// Stores the value low byte first, as RIFF files do; -1 becomes four bytes of 0xFF. The unsigned
// cast keeps the shift well defined for negative values. The caller must make sure that four bytes
// exist at the offset.
void PutLong(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)((uint32_t)value >> (8 * i));
}
void PutShort(std::vector<uint8_t>& bytes, size_t at, int16_t value) {
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)((uint16_t)value >> 8);
}
// Offset of a chunk's id in a file the writer made.
size_t ChunkAt(const std::vector<uint8_t>& bytes, const char* id) {
    // The first chunk follows the 12-byte header: the RIFF id, its length and the WAVE id.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        if (memcmp(&bytes[at], id, 4) == 0) return at;
        uint32_t len = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | (uint32_t)bytes[at + 7] << 24;
        // Chunk bodies are padded to an even size that the length field doesn't count. A length of
        // 33 therefore moves on by 8 + 34 = 42 bytes.
        at += 8 + ((len + 1) & ~1u);
    }
    ADD_FAILURE() << "no chunk " << id;
    // ADD_FAILURE marks the test as failed but doesn't stop it, so a caller carries on with offset
    // 0.
    return 0;
}

// Makes a pattern in which a wrong source index gives a wrong value: 16-bit values repeat only
// after 65536 samples, 8-bit ones after 256. The 8-bit values are unsigned, 0 to 255, while the
// 16-bit ones wrap into the signed range, so i = 16 gives 32865, stored as -32671.
WavWriterSound Ramp(int32_t rate, int32_t bits, int32_t count) {
    WavWriterSound w;
    w.rate = rate;
    w.bits = bits;
    for (int32_t i = 0; i < count; i++)
        w.samples.push_back(bits == 8 ? (int32_t)((i * 7 + 3) & 255) : (int32_t)(int16_t)(uint16_t)(i * 2053 + 17));
    return w;
}

// Exercises the loader without running S_Init. The fixture therefore registers the cvar itself,
// and each test decides through snd_dma which output rate the loader sees.
struct SoundTest : EngineTest {
    sfx_t sfx{};

    SoundTest() {
        engine.memory = 8 << 20;
        engine.virtual_clock = false;
        engine.tag = "sndmem";
    }
    void SetUp() override {
        EngineTest::SetUp();
        mkdir(DataPath("sound").c_str(), 0755);
        // Tests switch this cvar by name with Cvar_Set, so it has to be registered first.
        Cvar_RegisterVariable(&loadas8bit);
        snd_dma = nullptr;
        Name("test.wav");
    }
    // A test may point snd_dma at a local DmaState and leave early through a failed ASSERT.
    // Clearing it here keeps a dangling pointer from reaching the base teardown or the next test.
    void TearDown() override {
        snd_dma = nullptr;
        EngineTest::TearDown();
    }
    // This wipes the cache handle together with the name. Free any loaded sample first, or the
    // handle to it is lost.
    void Name(const char* name) {
        memset(&sfx, 0, sizeof sfx);
        snprintf(sfx.name, sizeof sfx.name, "%s", name);
    }
    std::string SoundPath(const char* name) { return DataPath(std::string("sound/") + name); }
    // An empty vector still creates a file of zero length, which the refused-file cases need. A
    // failed ASSERT returns only from this helper, not from the test that called it.
    void Write(const std::vector<uint8_t>& bytes, const char* name = "test.wav") {
        FILE* f = fopen(SoundPath(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    void Write(const WavWriterSound& w, const char* name = "test.wav") {
        std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
        ASSERT_FALSE(bytes.empty());
        Write(bytes, name);
    }
    // Runs an action that must end in a fatal error and returns its message. The error arrives as
    // a DeviceExit exception while Sys_IsDedicated is 0, and the flag goes back to 1 whether or
    // not the exception comes.
    std::string FatalMessage(const std::function<void()>& action) {
        Sys_IsDedicated = 0;
        try {
            action();
        } catch (const DeviceExit& exit) {
            Sys_IsDedicated = 1;
            EXPECT_EQ(exit.code, 1);
            return exit.message;
        }
        Sys_IsDedicated = 1;
        ADD_FAILURE() << "no fatal error";
        return "";
    }
};

// Stored samples are signed at both widths, even when the WAV source was unsigned 8-bit. Copying
// the two bytes avoids an unaligned read.
int32_t Sample(SfxCache* sc, int32_t i) {
    if (sc->width == 1) return (int8_t)SfxCache_Data(sc)[i];
    int16_t v;
    memcpy(&v, SfxCache_Data(sc) + 2 * i, 2);
    return v;
}

// ---- Formats -------------------------------------------------------------------

struct FormatCase {
    const char* what;
    int32_t rate, bits, count, output_rate;
    // This is the loadas8bit setting for the case, not the width of the source.
    bool eight_bit;
    // The length is counted in output samples and the width in bytes per sample.
    int32_t length, width;
    // Gives the stored value expected at an output index, worked out from the source samples.
    std::function<int32_t(const WavWriterSound&, int32_t)> expected;
};

TEST_F(SoundTest, FormatsConvertToTheOutputRateAndWidth) {
    auto as16 = [](const WavWriterSound& w, int32_t src) {
        return w.bits == 16 ? w.samples[src] : (w.samples[src] - 128) * 256;
    };
    // An 8-bit source stays at width 1 whatever the device rate; a 16-bit source drops to width 1
    // only when loadas8bit is set. In the 5512 Hz case the last output index, 1999, reads source
    // sample 1999 * 127 >> 8 = 991, so the rounded-down step never reaches the final few samples.
    const FormatCase cases[] = {
        {"22050 Hz 16-bit halves", 22050, 16, 22050, 11025, false, 11025, 2,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[2 * i]; }},
        {"22050 Hz 16-bit as 8-bit keeps the upper bytes", 22050, 16, 22050, 11025, true, 11025, 1,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[2 * i] >> 8; }},
        {"11025 Hz 8-bit subtracts 128", 11025, 8, 3001, 11025, false, 3001, 1,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[i] - 128; }},
        {"11025 Hz 16-bit is copied", 11025, 16, 500, 11025, false, 500, 2,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[i]; }},
        {"44100 Hz 8-bit takes every fourth", 44100, 8, 4000, 11025, false, 1000, 1,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[4 * i] - 128; }},
        {"8-bit source stored at 16 bits on a 22050 Hz device", 11025, 8, 1000, 22050, false, 2000, 1,
         [&](const WavWriterSound& w, int32_t i) { return w.samples[i / 2] - 128; }},
        // 5512 / 11025 = 0.49995...: the 24.8 step truncates to 127/256.
        {"5512 Hz 16-bit upsamples by nearest sample", 5512, 16, 1000, 11025, false, 2000, 2,
         [&](const WavWriterSound& w, int32_t i) { return as16(w, (int32_t)(((int64_t)i * 127) >> 8)); }},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the speed is filled in. The object lives for one pass of the loop, which is why
        // snd_dma is cleared again before the pass ends.
        DmaState dma{};
        dma.speed = c.output_rate;
        snd_dma = &dma;
        // Set on every pass, so that the 8-bit case doesn't carry over into the ones after it.
        Cvar_Set("loadas8bit", c.eight_bit ? "1" : "0");
        Name("test.wav");
        const WavWriterSound w = Ramp(c.rate, c.bits, c.count);
        Write(w);
        SfxCache* sc = S_LoadSound(&sfx);
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(sc->length, c.length);
        EXPECT_EQ(sc->width, c.width);
        EXPECT_EQ(sc->speed, c.output_rate);
        EXPECT_EQ(sc->stereo, 0);
        EXPECT_EQ(sc->loopstart, -1);
        for (int32_t i = 0; i < sc->length; i++) {
            ASSERT_EQ(Sample(sc, i), c.expected(w, i)) << "sample " << i;
        }
        // Freeing comes before the next pass, where Name wipes the handle and the loader has to
        // read the newly written file.
        Cache_Free(&sfx.cache);
        snd_dma = nullptr;
    }
}

TEST_F(SoundTest, WithoutADeviceStateTheDeviceRateIsUsed) {
    Write(Ramp(22050, 16, 100));
    // SetUp left snd_dma null, so the loader falls back on 11025 Hz and the 100 samples become 50.
    SfxCache* sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->speed, 11025);
    EXPECT_EQ(sc->length, 50);
}

TEST_F(SoundTest, UnknownChunksAndOddPadsAreSkipped) {
    WavWriterSound w = Ramp(11025, 8, 33);  // odd data length: a pad byte follows
    // A body of three bytes needs a pad byte and an empty body needs none, so both ways of
    // stepping to the next chunk are covered.
    w.extra_chunks.push_back({"fact", {1, 2, 3}});
    w.extra_chunks.push_back({"junk", {}});
    w.loop_start = 5;
    Write(w);
    SfxCache* sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 33);
    EXPECT_EQ(sc->loopstart, 5);
    EXPECT_EQ(Sample(sc, 32), w.samples[32] - 128);
}

// ---- Loops ---------------------------------------------------------------------

TEST_F(SoundTest, CueAndMarkGiveTheLoop) {
    // The first three numbers describe the file, whose data is 3000 samples, and the last two the
    // loaded sound. In the third case the loop ends at 1000 + 500 = 1500, and halving the rate
    // gives a start of 500 and a length of 750.
    struct {
        int32_t rate, loop_start, loop_length;
        int32_t length, loopstart;
    } cases[] = {
        {11025, 1000, 500, 1500, 1000},  // ends at the loop's end, not the data's
        {11025, 1000, 0, 3000, 1000},    // cue without a label: the whole data
        {22050, 1000, 500, 750, 500},    // both scale with the rate
    };
    for (const auto& c : cases) {
        // Packs the rate and loop length into one number for the failure trace: 11025 and 500 show
        // as 110250500.
        SCOPED_TRACE(c.rate * 10000 + c.loop_length);
        WavWriterSound w = Ramp(c.rate, 16, 3000);
        w.loop_start = c.loop_start;
        w.loop_length = c.loop_length;
        Write(w);
        Name("test.wav");
        SfxCache* sc = S_LoadSound(&sfx);
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(sc->length, c.length);
        EXPECT_EQ(sc->loopstart, c.loopstart);
        Cache_Free(&sfx.cache);
    }
}

TEST_F(SoundTest, ParseReportsTheFileAsItIs) {
    WavWriterSound w = Ramp(22050, 16, 3000);
    w.loop_start = 1000;
    w.loop_length = 500;
    const std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
    // The parser reports in the file's own units, before any rate conversion. The sample count is
    // the loop's end, 1500, not the 3000 samples of data, and the data offset points just past the
    // chunk's 8-byte header.
    const WavInfo info = S_ParseWavInfo("x", bytes.data(), (int32_t)bytes.size());
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.loopstart, 1000);
    EXPECT_EQ(info.samples, 1500);
    EXPECT_EQ(info.dataofs, (int32_t)ChunkAt(bytes, "data") + 8);
}

TEST_F(SoundTest, ALoopStartThatTruncatesOntoTheEndStaysInside) {
    // 11 samples at 22050 Hz become 5; the loop start 10 would become 5.
    WavWriterSound w = Ramp(22050, 16, 11);
    w.loop_start = 10;
    Write(w);
    SfxCache* sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 5);
    // A loop start must stay below the length, so it is held at the last sample. At 5 there would
    // be nothing left to play after the jump back.
    EXPECT_EQ(sc->loopstart, 4);
}

TEST_F(SoundTest, BadLoopLengthsAreFatal) {
    WavWriterSound w = Ramp(11025, 16, 1200);
    w.loop_start = 1000;
    // The loop would end at 1500, but there are only 1200 samples.
    w.loop_length = 500;  // past the data
    Write(w);
    EXPECT_EQ(FatalMessage([&] { S_LoadSound(&sfx); }), "Sound test.wav has a bad loop length");

    // A label of no length: a loop the mixer could never leave.
    w.loop_length = 100;
    std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
    // The loop length sits 24 bytes from the start of the LIST id. The file was valid before this
    // edit, with its loop ending at 1100, so the zero alone causes the error.
    PutLong(bytes, ChunkAt(bytes, "LIST") + 24, 0);
    Write(bytes);
    EXPECT_EQ(FatalMessage([&] { S_LoadSound(&sfx); }), "Sound test.wav has a bad loop length");
    // A negative length puts the loop's end at 1000 - 2000 = -1000, before its start.
    PutLong(bytes, ChunkAt(bytes, "LIST") + 24, -2000);
    Write(bytes);
    EXPECT_EQ(FatalMessage([&] { S_LoadSound(&sfx); }), "Sound test.wav has a bad loop length");
}

// ---- Refused files -------------------------------------------------------------

struct BadCase {
    const char* what;
    // Changes the bytes of a valid file in place, so that a case differs from a loadable file only
    // by its own damage.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
};

TEST_F(SoundTest, MalformedFilesAreReportedAndStaySilent) {
    // The loop ends at 10 + 20 = 30, well inside the 300 samples, so this file would load if left
    // alone.
    auto good = [] {
        WavWriterSound w = Ramp(11025, 16, 300);
        w.loop_start = 10;
        w.loop_length = 20;
        return WavWriter_Bytes(&w);
    };
    // Offsets count from a chunk's id: in fmt the format is at 8, the channels at 10, the rate at
    // 12 and the bits at 22; in cue the sample position is at 32. The data length 0x7FFFFFF0 is so
    // large that adding it to an offset of 16 or more no longer fits a signed 32-bit integer.
    const BadCase cases[] = {
        {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, "Missing RIFF/WAVE chunks\n"},
        {"short file", [](std::vector<uint8_t>& b) { b.resize(10); }, "Missing RIFF/WAVE chunks\n"},
        {"not RIFF", [](std::vector<uint8_t>& b) { b[3] = 'X'; }, "Missing RIFF/WAVE chunks\n"},
        {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }, "Missing RIFF/WAVE chunks\n"},
        {"negative RIFF length", [](std::vector<uint8_t>& b) { PutLong(b, 4, -1); }, "Missing RIFF/WAVE chunks\n"},
        {"no fmt", [](std::vector<uint8_t>& b) { b[ChunkAt(b, "fmt ")] = 'x'; }, "Missing fmt chunk\n"},
        {"fmt too short", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "fmt ") + 4, 10); },
         "Missing fmt chunk\n"},
        {"cut inside fmt", [](std::vector<uint8_t>& b) { b.resize(ChunkAt(b, "fmt ") + 20); }, "Missing fmt chunk\n"},
        {"not PCM", [](std::vector<uint8_t>& b) { PutShort(b, ChunkAt(b, "fmt ") + 8, 3); },
         "Microsoft PCM format only\n"},
        {"4 bits", [](std::vector<uint8_t>& b) { PutShort(b, ChunkAt(b, "fmt ") + 22, 4); },
         "test.wav: 4 bits per sample; only 8 and 16 are supported\n"},
        {"24 bits", [](std::vector<uint8_t>& b) { PutShort(b, ChunkAt(b, "fmt ") + 22, 24); },
         "test.wav: 24 bits per sample; only 8 and 16 are supported\n"},
        {"rate 0", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "fmt ") + 12, 0); },
         "test.wav: bad sample rate 0\n"},
        {"negative rate", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "fmt ") + 12, -5); },
         "test.wav: bad sample rate -5\n"},
        {"stereo", [](std::vector<uint8_t>& b) { PutShort(b, ChunkAt(b, "fmt ") + 10, 2); },
         "test.wav is a stereo sample\n"},
        {"no channels", [](std::vector<uint8_t>& b) { PutShort(b, ChunkAt(b, "fmt ") + 10, 0); },
         "test.wav: bad channel count 0\n"},
        {"no data", [](std::vector<uint8_t>& b) { b[ChunkAt(b, "data")] = 'D'; }, "Missing data chunk\n"},
        {"negative length before data", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "fmt ") + 4, -16); },
         "Missing fmt chunk\n"},
        {"data past the end", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "data") + 4, 0x7FFFFFF0); },
         "test.wav: data chunk runs past the end of the file\n"},
        {"cut inside data", [](std::vector<uint8_t>& b) { b.resize(ChunkAt(b, "data") + 100); },
         "test.wav: data chunk runs past the end of the file\n"},
        {"negative cue point", [](std::vector<uint8_t>& b) { PutLong(b, ChunkAt(b, "cue ") + 32, -7); },
         "Sound test.wav has a bad loop start\n"},
        {"cue point past the data", [](std::vector<uint8_t>& b) {
             // With the label left in, the loop would end at 400 + 20 = 420, past the 300 samples,
             // which is the kind of fault that BadLoopLengthsAreFatal covers.
             PutLong(b, ChunkAt(b, "cue ") + 32, 400);
             b[ChunkAt(b, "LIST") + 28] = 'M';  // no label: the loop runs to the data's end
         },
         "Sound test.wav has a bad loop start\n"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good();
        c.damage(bytes);
        Write(bytes);
        Name("test.wav");
        Mark();
        EXPECT_EQ(S_LoadSound(&sfx), nullptr);
        EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
        // A refused file must leave the cache handle empty, since a non-null handle would pass for
        // a loaded sound on the next call.
        EXPECT_EQ(sfx.cache.data, nullptr);
    }
}

TEST_F(SoundTest, RefusedParsesLeaveEveryFieldZero) {
    const WavWriterSound w = Ramp(11025, 16, 50);
    std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
    bytes[ChunkAt(bytes, "data")] = 'D';
    const WavInfo info = S_ParseWavInfo("x", bytes.data(), (int32_t)bytes.size());
    // The OR is zero only if all six fields are. The fmt chunk here is valid, so the rate of 11025
    // must not survive the missing data chunk, and even loopstart is 0 rather than the -1 that
    // means no loop.
    EXPECT_EQ(info.rate | info.width | info.channels | info.loopstart | info.samples | info.dataofs, 0);
    // A null pointer with length 0 is accepted input and gives the same empty result.
    const WavInfo none = S_ParseWavInfo("x", nullptr, 0);
    EXPECT_EQ(none.channels, 0);
}

TEST_F(SoundTest, ACueChunkTooShortMeansNoLoop) {
    WavWriterSound w = Ramp(11025, 16, 300);
    w.loop_start = 10;
    std::vector<uint8_t> bytes = WavWriter_Bytes(&w);
    const size_t cue = ChunkAt(bytes, "cue ");
    // With 20 bytes of body the chunk ends at offset 28, before the sample position at 32. The
    // file is cut at the same place, so the shortened length matches what is there.
    PutLong(bytes, cue + 4, 20);  // the sample offset at 32 lies outside it
    bytes.resize(cue + 8 + 20);
    Write(bytes);
    SfxCache* sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->loopstart, -1);
    EXPECT_EQ(sc->length, 300);
}

TEST_F(SoundTest, MissingFilesAndHugeConversionsAreRefused) {
    Name("none.wav");
    Mark();
    EXPECT_EQ(S_LoadSound(&sfx), nullptr);
    EXPECT_NE(Output().find("Couldn't load sound/none.wav\n"), std::string::npos) << Output();

    // 1 Hz up to 11025 Hz would ask for far more than the whole heap.
    Name("test.wav");
    // 4000 samples stretched to 11025 Hz come to 44100000, or 88200000 bytes at 16 bits, against
    // an 8 MB heap. The loader must refuse this with a message instead of attempting the
    // allocation.
    Write(Ramp(1, 16, 4000));
    Mark();
    EXPECT_EQ(S_LoadSound(&sfx), nullptr);
    EXPECT_NE(Output().find("test.wav is too large to load"), std::string::npos) << Output();
    EXPECT_EQ(sfx.cache.data, nullptr);
}

// ---- Cache ---------------------------------------------------------------------

TEST_F(SoundTest, CachedSamplesAreReturnedWithoutReadingTheFile) {
    Write(Ramp(11025, 16, 2000));
    SfxCache* first = S_LoadSound(&sfx);
    ASSERT_NE(first, nullptr);
    // With the file gone, a second load can succeed only from the cache, and it must return the
    // same pointer.
    unlink(SoundPath("test.wav").c_str());
    EXPECT_EQ(S_LoadSound(&sfx), first);
}

TEST_F(SoundTest, EvictedSamplesAreLoadedAgain) {
    const WavWriterSound w = Ramp(22050, 16, 4000);
    Write(w);
    SfxCache* sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    // The length and bytes are copied out now because sc points into the cache and is no longer
    // valid once the sound is evicted.
    const int32_t length = sc->length;
    const std::vector<uint8_t> before(SfxCache_Data(sc), SfxCache_Data(sc) + 2 * length);

    // Something that needs nearly all of the free space pushes the sound out.
    Hunk_FreeToHighMark(Hunk_CurrentHighMark());
    CacheHandle other{};
    const int64_t free = (int64_t)Hunk_Size - Hunk_LowUsed - Hunk_HighUsed;
    // The request leaves room for the cache's own entry header and 64 spare bytes, so it still
    // fits but cannot share the space with the sound.
    ASSERT_NE(Cache_Alloc(&other, free - (int64_t)sizeof(CacheEntry) - 64, "big"), nullptr);
    // Eviction sets the owner's handle to null, which is how the loader learns that it must read
    // the file again.
    EXPECT_EQ(sfx.cache.data, nullptr);
    // The big block has to go first, or the sound would find no room when it is reloaded.
    Cache_Free(&other);

    sc = S_LoadSound(&sfx);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->length, length);
    EXPECT_EQ(std::vector<uint8_t>(SfxCache_Data(sc), SfxCache_Data(sc) + 2 * length), before);

    // A flush drops it as well.
    Cache_Flush_f();
    EXPECT_EQ(sfx.cache.data, nullptr);
    EXPECT_NE(S_LoadSound(&sfx), nullptr);
}

TEST_F(SoundTest, EightBitStorageTakesHalfTheRoom) {
    Write(Ramp(11025, 16, 10000));
    ASSERT_NE(S_LoadSound(&sfx), nullptr);
    // The cache keeps its CacheEntry header directly before the data, so index -1 reaches the size
    // of the block.
    const int32_t wide = reinterpret_cast<CacheEntry*>(sfx.cache.data)[-1].size;
    // Without this the next load would return the cached 16-bit copy, and the new setting would
    // have no effect.
    Cache_Free(&sfx.cache);
    Cvar_Set("loadas8bit", "1");
    ASSERT_NE(S_LoadSound(&sfx), nullptr);
    const int32_t narrow = reinterpret_cast<CacheEntry*>(sfx.cache.data)[-1].size;
    // The samples shrink from 20000 to 10000 bytes but the headers don't shrink with them, hence
    // the 64 bytes of allowance over an exact half.
    EXPECT_LT(narrow, wide / 2 + 64);
}

}  // namespace
