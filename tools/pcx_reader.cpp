// PCX reading for the tests: every count and run is checked against the
// bytes that are there.
#include "tools/pcx_reader.h"

#include <cstdio>

namespace {

// Decodes a run-length PCX picture held in memory, with a thin wrapper that first loads a host
// file. The palette is taken from the file's tail, and the pixel runs must fit between the header
// and that tail. A failure midway leaves the image partly filled, so its contents count only when
// the result is true.
constexpr size_t HEADER_BYTES = 128;
constexpr size_t PALETTE_BYTES = 768;

int32_t Short(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool PcxReader_Decode(const std::vector<uint8_t>& bytes, PcxImage* image, std::string* error) {
    if (bytes.size() < HEADER_BYTES + 1 + PALETTE_BYTES) return Fail(error, "too short for a PCX file");
    if (bytes[0] != 0x0A || bytes[2] != 1 || bytes[3] != 8 || bytes[65] != 1)
        return Fail(error, "not an 8-bit single-plane run-length PCX file");
    // The corners are inclusive: 0 to 319 gives 319 - 0 + 1 = 320.
    const int32_t width = Short(bytes, 8) - Short(bytes, 4) + 1;
    const int32_t height = Short(bytes, 10) - Short(bytes, 6) + 1;
    const int32_t line = Short(bytes, 66);
    if (width <= 0 || height <= 0 || line < width) return Fail(error, "bad size");
    // Index of the palette marker, and the limit for pixel data; the length check above keeps the
    // subtraction from wrapping.
    const size_t end = bytes.size() - PALETTE_BYTES - 1;
    if (bytes[end] != 0x0C) return Fail(error, "no palette marker");
    image->width = width;
    image->height = height;
    image->pixels.assign((size_t)width * height, 0);
    size_t at = HEADER_BYTES;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < line;) {
            if (at >= end) return Fail(error, "pixels end early");
            uint8_t b = bytes[at++];
            int32_t run = 1;
            if ((b & 0xC0) == 0xC0) {
                // The low six bits are the run length: 0xC5 0x20 means five pixels of 0x20.
                run = b & 0x3F;
                if (at >= end) return Fail(error, "pixels end early");
                b = bytes[at++];
            }
            if (x + run > line) return Fail(error, "a run crosses the end of its row");
            // Stored rows may be wider than the picture; the padding is decoded to keep in step
            // but not kept.
            for (int32_t i = 0; i < run; i++, x++)
                if (x < width) image->pixels[(size_t)y * width + x] = b;
        }
    }
    image->palette.assign(bytes.begin() + (long)end + 1, bytes.end());
    return true;
}

bool PcxReader_ReadFile(const std::string& host_path, PcxImage* image, std::string* error) {
    FILE* f = fopen(host_path.c_str(), "rb");
    if (!f) return Fail(error, "cannot open the file");
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return PcxReader_Decode(bytes, image, error);
}
