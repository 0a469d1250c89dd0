// Sprite files.
#include "tools/spr_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the toolkit writes the files' little-endian records directly");

namespace {

void PutLong(std::vector<uint8_t>* out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}
void PutFloat(std::vector<uint8_t>* out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}
void PutPicture(std::vector<uint8_t>* out, const SprWriterPicture& p) {
    PutLong(out, p.origin[0]);
    PutLong(out, p.origin[1]);
    PutLong(out, p.width);
    PutLong(out, p.height);
    out->insert(out->end(), p.pixels.begin(), p.pixels.end());
}

}  // namespace

SprWriterPicture SprWriter_Picture(int32_t width, int32_t height, uint8_t base) {
    SprWriterPicture p;
    p.width = width;
    p.height = height;
    p.origin[0] = -width / 2;
    p.origin[1] = height / 2;
    p.pixels.resize((size_t)width * (size_t)height);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) p.pixels[(size_t)y * width + x] = (uint8_t)(base + ((x + y) & 15));
    }
    return p;
}

std::vector<uint8_t> SprWriter_Bytes(const SprWriterSprite& s) {
    int32_t width = s.width;
    int32_t height = s.height;
    for (const SprWriterFrame& f : s.frames) {
        for (const SprWriterPicture& p : f.pictures) {
            if (!s.width) width = std::max(width, p.width);
            if (!s.height) height = std::max(height, p.height);
        }
    }
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; i++) out.push_back(i < (int)s.magic.size() ? (uint8_t)s.magic[i] : 0);
    PutLong(&out, s.version);
    PutLong(&out, s.type);
    PutFloat(&out, s.boundingradius);
    PutLong(&out, width);
    PutLong(&out, height);
    PutLong(&out, s.numframes ? *s.numframes : (int32_t)s.frames.size());
    PutFloat(&out, s.beamlength);
    PutLong(&out, s.synctype);
    for (const SprWriterFrame& f : s.frames) {
        PutLong(&out, f.type);
        if (f.type == 0) {
            if (!f.pictures.empty()) PutPicture(&out, f.pictures[0]);
            continue;
        }
        PutLong(&out, f.count ? *f.count : (int32_t)f.pictures.size());
        for (float v : f.intervals) PutFloat(&out, v);
        for (const SprWriterPicture& p : f.pictures) PutPicture(&out, p);
    }
    return out;
}

bool SprWriter_WriteFile(const SprWriterSprite& sprite, const std::string& host_path) {
    const std::vector<uint8_t> bytes = SprWriter_Bytes(sprite);
    FILE* f = std::fopen(host_path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
