// Pictures (.lmp).
#include "tools/lmp_writer.h"

#include <cstring>

#include <cstdio>

// Builds little-endian byte buffers and writes them to host files. The Put functions append to a
// growing vector and the Set function overwrites bytes already there, while the picture functions
// put a header of two longs before the pixels. Values are split by shifting, so 0x01020304 is
// stored as 04 03 02 01 whatever the host's byte order.
void LmpWriter_PutLong(std::vector<uint8_t>* out, int32_t value) {
    const uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

void LmpWriter_PutShort(std::vector<uint8_t>* out, int32_t value) {
    const uint32_t v = (uint32_t)value;
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}

void LmpWriter_PutFloat(std::vector<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    LmpWriter_PutLong(out, (int32_t)bits);
}

void LmpWriter_SetLong(std::vector<uint8_t>* out, size_t at, int32_t value) {
    const uint32_t v = (uint32_t)value;
    // The four bytes must already exist: nothing grows here, so at + 4 may not pass the end of the
    // vector.
    for (int i = 0; i < 4; i++) (*out)[at + i] = (uint8_t)(v >> (8 * i));
}

std::vector<uint8_t> LmpWriter_Picture(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    // The product is taken in 64 bits, so large sizes cannot wrap round to a matching pixel count.
    if (width < 0 || height < 0 || (uint64_t)width * (uint64_t)height != pixels.size()) return {};
    std::vector<uint8_t> out;
    out.reserve(8 + pixels.size());
    LmpWriter_PutLong(&out, width);
    LmpWriter_PutLong(&out, height);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

bool LmpWriter_WriteBytes(const std::string& host_path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(host_path.c_str(), "wb");
    if (!f) return false;
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first so that the file is closed after a short write too, and a failed final
    // flush counts as failure.
    return fclose(f) == 0 && written;
}

bool LmpWriter_WriteFile(const std::string& host_path, int32_t width, int32_t height,
                         const std::vector<uint8_t>& pixels) {
    const std::vector<uint8_t> bytes = LmpWriter_Picture(width, height, pixels);
    // Even a 0 x 0 picture has its 8 header bytes, so no bytes at all means the picture was
    // refused.
    if (bytes.empty()) return false;
    return LmpWriter_WriteBytes(host_path, bytes);
}
