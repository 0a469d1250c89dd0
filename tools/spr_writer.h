// Sprite files ("VMSQ" version 1): a 36-byte header, then the frames, each a
// single picture or a group of pictures with their intervals. The header's
// frame count and each group's count are taken from the lists unless set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SprWriterPicture {
    int32_t origin[2] = {0, 0};  // top-left corner relative to the sprite's origin
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height
};

struct SprWriterFrame {
    // type 0: pictures[0] alone; any other type: a group with an interval per picture.
    int32_t type = 0;
    std::vector<float> intervals;
    std::vector<SprWriterPicture> pictures;
    std::optional<int32_t> count;
};

struct SprWriterSprite {
    std::string magic = "VMSQ";
    int32_t version = 1;
    int32_t type = 0;
    float boundingradius = 16;
    int32_t width = 0;   // 0: the largest picture width
    int32_t height = 0;  // 0: the largest picture height
    float beamlength = 0;
    int32_t synctype = 0;
    std::vector<SprWriterFrame> frames;
    std::optional<int32_t> numframes;
};

// A picture of the size, centred on the origin, filled with a pattern.
SprWriterPicture SprWriter_Picture(int32_t width, int32_t height, uint8_t base = 32);
std::vector<uint8_t> SprWriter_Bytes(const SprWriterSprite& sprite);
bool SprWriter_WriteFile(const SprWriterSprite& sprite, const std::string& host_path);
