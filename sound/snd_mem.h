// Sound samples: the record of a known sound, the converted sample a load
// leaves in the cache under the sound's handle, and the WAV loader that
// converts a file's samples to the output rate once, at load time, so that the
// mixer never resamples.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/zone.h"

constexpr int SFX_NAME_SIZE = 128;
// Files that fit (with their terminator) load into a buffer on the stack.
constexpr int SFX_LOAD_BUFFER_SIZE = 1024;
// The output rate used while no device state exists.
constexpr int32_t SND_DEFAULT_RATE = 11025;

// One known sound: its path below "sound/" and the handle of its samples.
struct sfx_t {
    char name[SFX_NAME_SIZE];
    CacheHandle cache;
};

// Header of a cached sample; the samples follow it in the same cache entry.
struct SfxCache {
    int32_t length;     // samples at the output rate
    int32_t loopstart;  // -1: does not loop
    int32_t speed;      // rate of the stored samples
    int32_t width;      // bytes per stored sample: 1 (signed 8-bit) or 2 (signed 16-bit)
    int32_t stereo;     // 0
};
static_assert(sizeof(SfxCache) == 20, "the samples follow five words");

inline uint8_t* SfxCache_Data(SfxCache* sc) { return reinterpret_cast<uint8_t*>(sc + 1); }

// What a WAV file's chunks say; every field 0 when the file was refused.
struct WavInfo {
    int32_t rate;
    int32_t width;      // bytes per sample
    int32_t channels;
    int32_t loopstart;  // -1 without a cue chunk
    int32_t samples;    // the sample count, or the end of the loop
    int32_t dataofs;    // first sample byte, from the start of the image
};

// Samples are stored as 8-bit when not 0; registered by the sound core.
extern Cvar loadas8bit;

// The device's rate, or SND_DEFAULT_RATE without a device state.
int32_t S_OutputRate();
// The cached samples, loading "sound/<name>" when the cache dropped them;
// null (with a console message) when the file is missing or refused.
SfxCache* S_LoadSound(sfx_t* s);
// Parses and converts a file image already in memory into the sound's cache
// entry (replacing what the entry held).
SfxCache* S_LoadSoundImage(sfx_t* s, const uint8_t* image, int32_t length);
WavInfo S_ParseWavInfo(const char* name, const uint8_t* image, int32_t length);
// Converts the source samples into the sound's cache entry, whose header
// holds the source's length and loop start.
void S_ResampleSound(sfx_t* s, int32_t inrate, int32_t inwidth, const uint8_t* data);
// Diagnostic: every chunk of the level last parsed, while that image is
// still in memory.
void S_WavDumpChunks();
