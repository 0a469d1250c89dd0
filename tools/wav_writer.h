// WAV files: a "RIFF" chunk of type "WAVE" holding a PCM "fmt " chunk, any
// extra chunks, the "data" chunk and, for a looping sound, a "cue " chunk with
// one cue point and a "LIST" "adtl" chunk with a "mark" label giving the
// loop's length. Every chunk of odd length is followed by a pad byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavWriterChunk {
    std::string id;  // 4 characters
    std::vector<uint8_t> data;
};

struct WavWriterSound {
    int32_t rate = 11025;
    int32_t bits = 16;      // 8 or 16
    int32_t channels = 1;   // 1 or 2
    // Interleaved frames: -32768..32767 for 16 bits, 0..255 (128 silence) for 8 bits.
    std::vector<int32_t> samples;
    int32_t loop_start = -1;   // sample of the cue point; -1: no cue chunk
    int32_t loop_length = 0;   // samples of the "mark" label; 0: no label
    std::vector<WavWriterChunk> extra_chunks;  // written between "fmt " and "data"
};

// The file's bytes; empty when the format, a sample value, the loop or an
// extra chunk's id is malformed.
std::vector<uint8_t> WavWriter_Bytes(const WavWriterSound* sound);
bool WavWriter_WriteFile(const WavWriterSound* sound, const std::string& host_path);
