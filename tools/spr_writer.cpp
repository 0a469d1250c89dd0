// Sprite files.
#include "tools/spr_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "tools/lmp_writer.h"

// Turns an in-memory sprite description into file bytes and saves them. SprWriter_Bytes settles
// the overall size, writes the header, then walks the frames in order, handing each picture it
// writes to PutPicture, which appends to the same growing buffer. SprWriter_WriteFile builds the
// whole buffer before it opens the file.
static_assert(std::endian::native == std::endian::little, "the toolkit writes the files' little-endian records directly");

namespace {

void PutPicture(std::vector<uint8_t>* out, const SprWriterPicture& p) {
    LmpWriter_PutLong(out, p.origin[0]);
    LmpWriter_PutLong(out, p.origin[1]);
    LmpWriter_PutLong(out, p.width);
    LmpWriter_PutLong(out, p.height);
    out->insert(out->end(), p.pixels.begin(), p.pixels.end());
}

}  // namespace

SprWriterPicture SprWriter_Picture(int32_t width, int32_t height, uint8_t base) {
    SprWriterPicture p;
    p.width = width;
    p.height = height;
    // The minus applies before the division, which truncates toward zero: a 5 x 5 picture gets
    // origin (-2, 2), a 4 x 4 one also (-2, 2).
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
            // Only a zero header size grows to fit the pictures; a size set by the caller stays
            // even if a picture is larger.
            if (!s.width) width = std::max(width, p.width);
            if (!s.height) height = std::max(height, p.height);
        }
    }
    std::vector<uint8_t> out;
    // The magic takes exactly four bytes, cut if longer and zero-filled if shorter, so the later
    // header fields keep their offsets.
    for (int i = 0; i < 4; i++) out.push_back(i < (int)s.magic.size() ? (uint8_t)s.magic[i] : 0);
    LmpWriter_PutLong(&out, s.version);
    LmpWriter_PutLong(&out, s.type);
    LmpWriter_PutFloat(&out, s.boundingradius);
    LmpWriter_PutLong(&out, width);
    LmpWriter_PutLong(&out, height);
    LmpWriter_PutLong(&out, s.numframes ? *s.numframes : (int32_t)s.frames.size());
    LmpWriter_PutFloat(&out, s.beamlength);
    LmpWriter_PutLong(&out, s.synctype);
    for (const SprWriterFrame& f : s.frames) {
        LmpWriter_PutLong(&out, f.type);
        if (f.type == 0) {
            if (!f.pictures.empty()) PutPicture(&out, f.pictures[0]);
            continue;
        }
        // A set count changes only this number; the loops below still write the full lists, all
        // intervals before the first picture.
        LmpWriter_PutLong(&out, f.count ? *f.count : (int32_t)f.pictures.size());
        for (float v : f.intervals) LmpWriter_PutFloat(&out, v);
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
