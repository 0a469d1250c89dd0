// PCX pictures as the screenshot command writes them: 8 bits a pixel, one
// plane, run-length rows, and the 256-colour palette after a 0x0C byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PcxImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;   // width x height, top row first
    std::vector<uint8_t> palette;  // 768 bytes: red, green, blue
};

// Decodes the file's bytes; false with the reason in `error` when they are
// not such a picture or end early.
bool PcxReader_Decode(const std::vector<uint8_t>& bytes, PcxImage* image, std::string* error);
// Reads and decodes a host file.
bool PcxReader_ReadFile(const std::string& host_path, PcxImage* image, std::string* error);
