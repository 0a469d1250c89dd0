// WAV loading and conversion to the output rate. A WAV file is outside input:
// the chunk walker never reads outside the image, every field is read only
// when its chunk holds it, and sizes are computed in 64 bits before the cache
// is asked for memory.
#include "sound/snd_mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "sound/snd_win.h"

// Turns a WAV image into mono samples at the device's rate, kept in the cache. S_LoadSound returns
// the cached entry or loads the file for S_LoadSoundImage, which parses it, allocates an entry,
// fills the header with the source's figures and lets S_ResampleSound replace them with the
// converted ones. Parsing goes through shared wav_ statics, so two parses cannot run at once: a
// find sets the current chunk, S_WavChunkHolds checks its extent, then a seek and the reads take
// fields in order.
Cvar loadas8bit = {"loadas8bit", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};

// ---- Chunk walker ------------------------------------------------------------
// Positions are offsets into the image; -1 means no chunk was found.

static const uint8_t* wav_image;
static int64_t wav_end;
static int64_t wav_pos = -1;
static int64_t wav_level_start;
static int64_t wav_next_chunk;
static int32_t wav_chunk_length;
static int64_t wav_chunk_start;

// Little-endian whatever the host: bytes 44 AC 00 00 give 0xAC44, or 44100. There is no bounds
// check here, so callers compare the position with wav_end first.
static uint32_t S_WavBytesAt(int64_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; i++) v |= (uint32_t)wav_image[at + i] << (8 * i);
    return v;
}

static int16_t S_WavReadShort() {
    if (wav_pos < 0 || wav_pos + 2 > wav_end) return 0;
    const int16_t v = (int16_t)(uint16_t)S_WavBytesAt(wav_pos, 2);
    wav_pos += 2;
    return v;
}

static int32_t S_WavReadLong() {
    if (wav_pos < 0 || wav_pos + 4 > wav_end) return 0;
    const int32_t v = (int32_t)S_WavBytesAt(wav_pos, 4);
    wav_pos += 4;
    return v;
}

// On success wav_pos stands on the chunk's id; on failure it is -1, which makes the reads return 0
// and S_WavChunkHolds false. Each turn moves on by at least 8 bytes, so the search ends even over
// zero-length chunks.
static void S_WavFindNextChunk(const char* id) {
    for (;;) {
        wav_pos = wav_next_chunk;
        // A chunk header cut by the end of the image ends the search too.
        if (wav_pos < 0 || wav_pos + 8 > wav_end) {
            wav_pos = -1;
            return;
        }
        const int32_t length = (int32_t)S_WavBytesAt(wav_pos + 4, 4);
        if (length < 0) {
            wav_pos = -1;
            return;
        }
        wav_chunk_length = length;
        wav_chunk_start = wav_pos;
        // Chunk bodies are padded to an even size: length 5 steps 8 + 6 = 14 bytes, length 4 steps
        // 12. The 64-bit sum cannot overflow for a length near the 32-bit limit.
        wav_next_chunk = wav_pos + 8 + (((int64_t)length + 1) & ~(int64_t)1);
        if (memcmp(wav_image + wav_pos, id, 4) == 0) return;
    }
}

static void S_WavFindChunk(const char* id) {
    wav_next_chunk = wav_level_start;
    S_WavFindNextChunk(id);
}

// The chunk just found holds `end` bytes counted from its id, and they lie in
// the image.
static bool S_WavChunkHolds(int64_t end) {
    // The first bound is the chunk's declared size, the second the image's, since a header can
    // claim more than was loaded. A find does not check the body, so this has to come before a
    // seek or direct read.
    return wav_pos >= 0 && end <= 8 + (int64_t)wav_chunk_length && wav_chunk_start + end <= wav_end;
}

static void S_WavSeek(int64_t offset) { wav_pos = wav_chunk_start + offset; }

void S_WavDumpChunks() {
    if (!wav_image) return;
    int64_t at = wav_level_start;
    while (at >= 0 && at + 8 <= wav_end) {
        const int32_t length = (int32_t)S_WavBytesAt(at + 4, 4);
        char id[5] = {};
        memcpy(id, wav_image + at, 4);
        for (int i = 0; i < 4; i++)
            if (id[i] < ' ' || id[i] > '~') id[i] = '?';
        Con_Printf("0x%x : %s (%d)\n", (unsigned)at, id, (int)length);
        if (length < 0) break;
        at += 8 + (((int64_t)length + 1) & ~(int64_t)1);
    }
}

// ---- Parsing -----------------------------------------------------------------

static WavInfo S_WavRefused() {
    // Zero channels is what S_LoadSoundImage takes as the sign of a refusal; a parsed file has at
    // least one.
    WavInfo info{};
    return info;
}

WavInfo S_ParseWavInfo(const char* name, const uint8_t* image, int32_t length) {
    if (!name) name = "";
    wav_image = image;
    // A null image or a length of zero or less becomes an empty range, so the first search fails
    // before a byte is read.
    wav_end = image && length > 0 ? length : 0;
    wav_level_start = 0;
    wav_chunk_length = 0;
    wav_chunk_start = 0;

    S_WavFindChunk("RIFF");
    if (!S_WavChunkHolds(12) || memcmp(image + wav_chunk_start + 8, "WAVE", 4) != 0) {
        Con_Printf("Missing RIFF/WAVE chunks\n");
        return S_WavRefused();
    }
    // The chunks inside the RIFF chunk; the level runs to the image's end.
    wav_level_start = wav_chunk_start + 12;

    S_WavFindChunk("fmt ");
    if (!S_WavChunkHolds(24)) {
        Con_Printf("Missing fmt chunk\n");
        return S_WavRefused();
    }
    S_WavSeek(8);
    if (S_WavReadShort() != 1) {
        Con_Printf("Microsoft PCM format only\n");
        return S_WavRefused();
    }
    WavInfo info{};
    info.channels = S_WavReadShort();
    info.rate = S_WavReadLong();
    // The three reads have left the position at 16; this skips the six bytes of byte rate and
    // block alignment.
    S_WavSeek(22);
    const int32_t bits = S_WavReadShort();
    info.width = bits / 8;
    // The conversion divides by both.
    if (info.width != 1 && info.width != 2) {
        Con_Printf("%s: %i bits per sample; only 8 and 16 are supported\n", name, (int)bits);
        return S_WavRefused();
    }
    if (info.channels <= 0) {
        Con_Printf("%s: bad channel count %i\n", name, (int)info.channels);
        return S_WavRefused();
    }
    if (info.rate <= 0) {
        Con_Printf("%s: bad sample rate %i\n", name, (int)info.rate);
        return S_WavRefused();
    }

    bool has_loop = false;
    bool has_mark = false;
    int64_t loop_end = 0;
    int32_t loop_length = 0;
    S_WavFindChunk("cue ");
    if (S_WavChunkHolds(36)) {
        S_WavSeek(32);
        info.loopstart = S_WavReadLong();
        has_loop = true;
        // Continues behind the cue chunk instead of restarting, so a LIST chunk counts only when
        // it comes later. The length at 24 is added to the loop start: 1000 and 4000 end the loop
        // at 5000.
        S_WavFindNextChunk("LIST");
        if (S_WavChunkHolds(32) && memcmp(image + wav_chunk_start + 28, "mark", 4) == 0) {
            S_WavSeek(24);
            loop_length = S_WavReadLong();
            loop_end = (int64_t)info.loopstart + loop_length;
            has_mark = true;
        }
    } else {
        info.loopstart = -1;
    }

    S_WavFindChunk("data");
    if (wav_pos < 0) {
        Con_Printf("Missing data chunk\n");
        return S_WavRefused();
    }
    // Covers the whole body, which lets S_ResampleSound read the samples without knowing the
    // image's size.
    if (!S_WavChunkHolds(8 + (int64_t)wav_chunk_length)) {
        Con_Printf("%s: data chunk runs past the end of the file\n", name);
        return S_WavRefused();
    }
    const int32_t count = wav_chunk_length / info.width;
    if (has_mark) {
        // A loop of no length would never let the mixer leave it.
        if (loop_end > count || loop_length <= 0) Sys_FatalError("Sound %s has a bad loop length", name);
        // Samples behind the loop's end are left out, so the mixer, which wraps at the sample's
        // length, wraps at the loop's end.
        info.samples = (int32_t)loop_end;
    } else {
        info.samples = count;
    }
    if (has_loop && (info.loopstart < 0 || info.loopstart >= info.samples)) {
        Con_Printf("Sound %s has a bad loop start\n", name);
        return S_WavRefused();
    }
    info.dataofs = (int32_t)(wav_chunk_start + 8);
    return info;
}

// ---- Conversion --------------------------------------------------------------

int32_t S_OutputRate() {
    if (snd_dma && snd_dma->speed > 0) return snd_dma->speed;
    return SND_DEFAULT_RATE;
}

static float S_Step(int32_t inrate) { return (float)inrate / (float)S_OutputRate(); }

// Loading sizes the entry with this and the conversion fills it with this, so
// the two always agree.
static int32_t S_ConvertedLength(int32_t length, float step) { return COM_SaturateInt((double)((float)length / step)); }

static int32_t S_StoredWidth(int32_t inwidth) { return loadas8bit.value != 0 ? 1 : inwidth; }

// Works in place on the header: length and loop start come in as source counts and leave as output
// counts, so a second call on the same entry would scale them twice. The source count is saved
// first to bound the reads.
void S_ResampleSound(sfx_t* s, int32_t inrate, int32_t inwidth, const uint8_t* data) {
    if (!s || !data || inrate <= 0 || (inwidth != 1 && inwidth != 2)) return;
    SfxCache* sc = static_cast<SfxCache*>(Cache_Lookup(&s->cache));
    if (!sc) return;

    const float step = S_Step(inrate);
    const int32_t source_count = sc->length > 0 ? sc->length : 0;
    int32_t outcount = S_ConvertedLength(source_count, step);
    sc->length = outcount;
    // -1 marks a sound without a loop and must not be scaled: at step 4 it would become 0, a loop
    // from the start.
    if (sc->loopstart != -1) sc->loopstart = COM_SaturateInt((double)((float)sc->loopstart / step));
    sc->speed = S_OutputRate();
    sc->width = S_StoredWidth(inwidth);
    sc->stereo = 0;

    // Never write past the entry, whatever the header claimed.
    const CacheEntry* entry = reinterpret_cast<const CacheEntry*>(sc) - 1;
    const int64_t room = ((int64_t)entry->size - (int64_t)sizeof(CacheEntry) - (int64_t)sizeof(SfxCache)) / sc->width;
    if (outcount > room) outcount = sc->length = (int32_t)(room > 0 ? room : 0);
    // Truncation can bring the loop start onto the end, where the mixer would
    // loop without moving.
    if (sc->loopstart >= sc->length) sc->loopstart = sc->length > 0 ? sc->length - 1 : -1;
    if (sc->loopstart < -1) sc->loopstart = -1;

    uint8_t* out = SfxCache_Data(sc);
    if (step == 1.0f && inwidth == 1 && sc->width == 1) {
        // WAV 8-bit samples are unsigned around 128, stored ones signed: 128 becomes 0, and 0
        // becomes -128.
        for (int32_t i = 0; i < outcount; i++) out[i] = (uint8_t)(data[i] - 128);
        return;
    }
    // Nearest sample, 24.8 fixed-point source position.
    const uint64_t fracstep = (uint64_t)(uint32_t)COM_SaturateInt((double)(step * 256.0f));
    // At step 2.0 fracstep is 512, so output sample 3 has frac 1536 and takes source sample 6. 64
    // bits keep the position from wrapping on long sounds.
    uint64_t frac = 0;
    for (int32_t i = 0; i < outcount; i++) {
        uint64_t src = frac >> 8;
        frac += fracstep;
        // Rounding in the float length may put the last positions past the source; they repeat its
        // final sample.
        if (src >= (uint64_t)source_count) src = (uint64_t)source_count - 1;
        int32_t sample;
        if (inwidth == 2) sample = (int16_t)(uint16_t)(data[2 * src] | (data[2 * src + 1] << 8));
        else sample = ((int32_t)data[src] - 128) * 256;
        if (sc->width == 2) {
            const int16_t v = (int16_t)sample;
            memcpy(out + 2 * (size_t)i, &v, 2);
        } else {
            out[i] = (uint8_t)(int8_t)(sample >> 8);
        }
    }
}

SfxCache* S_LoadSoundImage(sfx_t* s, const uint8_t* image, int32_t length) {
    if (!s) return nullptr;
    // Freed before parsing, so a refused image leaves the sound with no samples instead of the old
    // ones.
    if (s->cache.data) Cache_Free(&s->cache);

    const WavInfo info = S_ParseWavInfo(s->name, image, length);
    if (info.channels != 1) {
        // A refused file has said why already.
        if (info.channels != 0) Con_Printf("%s is a stereo sample\n", s->name);
        return nullptr;
    }

    const float step = S_Step(info.rate);
    // Uses the same helpers as the conversion: 10000 16-bit samples going from 22050 to 11025,
    // kept at 16 bits, need 20 + 5000 * 2 = 10020 bytes.
    const int64_t outcount = S_ConvertedLength(info.samples, step);
    const int64_t size = (int64_t)sizeof(SfxCache) + outcount * S_StoredWidth(info.width) * info.channels;
    // Room the cache can never make would end the program; refuse the sound.
    const int64_t entry = (size + (int64_t)sizeof(CacheEntry) + 15) & ~(int64_t)15;
    if (entry > (int64_t)Hunk_Size - Hunk_LowUsed - Hunk_HighUsed) {
        Con_Printf("%s is too large to load (%" PRId64 " bytes)\n", s->name, size);
        return nullptr;
    }

    SfxCache* sc = static_cast<SfxCache*>(Cache_Alloc(&s->cache, size, s->name));
    // S_ResampleSound expects the source's length and loop start here. It gets speed and width as
    // arguments because it overwrites both fields.
    sc->length = info.samples;
    sc->loopstart = info.loopstart;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels;
    S_ResampleSound(s, sc->speed, sc->width, image + info.dataofs);
    return static_cast<SfxCache*>(Cache_Lookup(&s->cache));
}

SfxCache* S_LoadSound(sfx_t* s) {
    if (!s) return nullptr;
    SfxCache* sc = static_cast<SfxCache*>(Cache_Lookup(&s->cache));
    if (sc) return sc;

    char path[COM_PATH_SIZE];
    snprintf(path, sizeof path, "sound/%s", s->name);
    uint8_t buffer[SFX_LOAD_BUFFER_SIZE];
    const uint8_t* data = COM_LoadIntoBuffer(path, buffer, (int32_t)sizeof buffer);
    if (!data) {
        Con_Printf("Couldn't load %s\n", path);
        return nullptr;
    }
    // The image may lie in the stack buffer, so it has to be converted before this function
    // returns.
    return S_LoadSoundImage(s, data, COM_FileSize);
}
