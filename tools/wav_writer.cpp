// WAV files.
#include "tools/wav_writer.h"

#include "tools/lmp_writer.h"

// Builds a WAV image from the inside out: each chunk's contents are gathered in their own buffer,
// then WavWriter_PutChunk wraps them with an id and size and appends them to the parent.
// WavWriter_Bytes checks the whole sound before it writes anything and returns an empty vector on
// refusal, which WavWriter_WriteFile reports as false without trying to write.
static void WavWriter_PutShort(std::vector<uint8_t>* out, int32_t value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)((uint32_t)value >> 8));
}

static void WavWriter_PutId(std::vector<uint8_t>* out, const char* id) {
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)id[i]);
}

// The size field leaves out the pad byte, but an enclosing chunk counts it as part of its own
// data. Three bytes of data store size 3 and take 12 bytes in all.
static void WavWriter_PutChunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& data) {
    WavWriter_PutId(out, id);
    LmpWriter_PutLong(out, (int32_t)data.size());
    out->insert(out->end(), data.begin(), data.end());
    if (data.size() & 1) out->push_back(0);
}

std::vector<uint8_t> WavWriter_Bytes(const WavWriterSound* sound) {
    if (!sound || sound->rate <= 0 || (sound->bits != 8 && sound->bits != 16) ||
        (sound->channels != 1 && sound->channels != 2))
        return {};
    // Stereo needs an even number of samples, so that the last frame is whole.
    if (sound->samples.size() % (size_t)sound->channels != 0) return {};
    const int32_t lo = sound->bits == 8 ? 0 : -32768;
    const int32_t hi = sound->bits == 8 ? 255 : 32767;
    // This range check is what lets the narrowing casts below keep each value intact.
    for (int32_t v : sound->samples)
        if (v < lo || v > hi) return {};
    // -1 is the only negative start accepted, and a length without a start is refused.
    if (sound->loop_start < -1 || sound->loop_length < 0 || (sound->loop_start == -1 && sound->loop_length != 0))
        return {};
    // WavWriter_PutId reads four characters without checking, so the length must be settled here.
    for (const WavWriterChunk& chunk : sound->extra_chunks)
        if (chunk.id.size() != 4) return {};

    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, and at a rate of 11025 the byte rate
    // below is 44100.
    const int32_t block_align = sound->channels * sound->bits / 8;
    std::vector<uint8_t> fmt;
    WavWriter_PutShort(&fmt, 1);  // PCM
    WavWriter_PutShort(&fmt, sound->channels);
    LmpWriter_PutLong(&fmt, sound->rate);
    LmpWriter_PutLong(&fmt, (int32_t)((uint32_t)sound->rate * (uint32_t)block_align));
    WavWriter_PutShort(&fmt, block_align);
    WavWriter_PutShort(&fmt, sound->bits);

    std::vector<uint8_t> data;
    for (int32_t v : sound->samples) {
        // 16-bit samples go low byte first in two's complement, so -2 becomes FE FF.
        if (sound->bits == 8) data.push_back((uint8_t)v);
        else WavWriter_PutShort(&data, v);
    }

    std::vector<uint8_t> body;
    WavWriter_PutId(&body, "WAVE");
    WavWriter_PutChunk(&body, "fmt ", fmt);
    for (const WavWriterChunk& chunk : sound->extra_chunks) WavWriter_PutChunk(&body, chunk.id.c_str(), chunk.data);
    WavWriter_PutChunk(&body, "data", data);

    if (sound->loop_start >= 0) {
        std::vector<uint8_t> cue;
        LmpWriter_PutLong(&cue, 1);                 // cue points
        LmpWriter_PutLong(&cue, 1);                 // its name
        LmpWriter_PutLong(&cue, sound->loop_start); // position in play order
        WavWriter_PutId(&cue, "data");
        LmpWriter_PutLong(&cue, 0);                 // chunk start
        LmpWriter_PutLong(&cue, 0);                 // block start
        LmpWriter_PutLong(&cue, sound->loop_start); // sample offset
        WavWriter_PutChunk(&body, "cue ", cue);
        // The label refers to the cue point by its name, 1, so it is written only inside the cue
        // branch.
        if (sound->loop_length > 0) {
            std::vector<uint8_t> list;
            WavWriter_PutId(&list, "adtl");
            std::vector<uint8_t> label;
            LmpWriter_PutLong(&label, 1);  // the cue point's name
            LmpWriter_PutLong(&label, sound->loop_length);
            WavWriter_PutId(&label, "mark");
            for (int i = 0; i < 4; i++) WavWriter_PutShort(&label, 0);  // country, language, dialect, code page
            WavWriter_PutChunk(&list, "ltxt", label);
            WavWriter_PutChunk(&body, "LIST", list);
        }
    }

    std::vector<uint8_t> out;
    WavWriter_PutChunk(&out, "RIFF", body);
    return out;
}

bool WavWriter_WriteFile(const WavWriterSound* sound, const std::string& host_path) {
    std::vector<uint8_t> bytes = WavWriter_Bytes(sound);
    // Empty can only mean refusal: a valid sound with no samples still produces its 44 bytes of
    // headers.
    if (bytes.empty()) return false;
    return LmpWriter_WriteBytes(host_path, bytes);
}
