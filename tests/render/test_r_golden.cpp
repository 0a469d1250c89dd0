// Whole-frame goldens: a few fixed views whose bytes must not change unless
// the renderer's output is meant to. With TORVI_GOLDEN_DIR set, each view is
// also written there as a PNG (through the sample palette) for review.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/render/render_fixture.h"

namespace {

// Loads a level for each of three fixed views, sets the frame size and camera, renders, and
// compares a checksum of the view with a stored one. The optional image is read from that same
// rendered frame. It is assembled wholly in memory, with big-endian numbers going into chunks and
// chunks into the file, which is opened only after compression has succeeded.
void PutBig32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back((uint8_t)(v >> shift));
}

// The length counts the data alone, while the CRC also covers the four type bytes, so start is
// taken after the length. An empty IEND thus has length 0 and a CRC over 4 bytes.
void PutChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(png, (uint32_t)data.size());
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    PutBig32(png, (uint32_t)crc32(0, png->data() + start, (uInt)(png->size() - start)));
}

// An 8-bit paletted PNG of the frame's view rectangle.
bool WritePng(const std::string& path, const RenderTest& t) {
    const ViewRect& r = R_View.view_rect;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(&header, (uint32_t)r.width);
    PutBig32(&header, (uint32_t)r.height);
    // Bit depth 8, colour type 3 (palette indices), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    PutChunk(&png, "IHDR", header);
    PutChunk(&png, "PLTE", SampleData_Palette());
    std::vector<uint8_t> raw;
    for (int y = r.y; y < r.y + r.height; y++) {
        // Each PNG row starts with a filter byte; 0 leaves the pixels as they are.
        raw.push_back(0);
        for (int x = r.x; x < r.x + r.width; x++) raw.push_back(t.Pixel(x, y));
    }
    // Holds the worst-case size going in; compress replaces it with the real one, to which packed
    // is then cut.
    uLongf size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, raw.data(), (uLong)raw.size()) != Z_OK) return false;
    packed.resize(size);
    PutChunk(&png, "IDAT", packed);
    PutChunk(&png, "IEND", {});
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

struct Golden {
    const char* name;
    int level;  // 0 the room, 1 the pillar grid, 2 the door room
    float x, y, z, pitch, yaw, roll;
    uint32_t checksum;
};

struct GoldenTest : RenderTest {};

TEST_F(GoldenTest, FixedViewsKeepTheirBytes) {
    const Golden goldens[] = {
        {"room", 0, -100, -60, 80, 10, 30, 0, 0x0a951b7eu},
        {"pillars", 1, 48, 48, 64, 0, 45, 0, 0x2c26488du},
        {"door", 2, 100, 40, 70, 5, 190, 8, 0x3fda413eu},
    };
    const char* dir = getenv("TORVI_GOLDEN_DIR");
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        cl_num_visible_entities = 0;
        if (g.level == 0) LoadLevel(BoxCompiler_OneRoom());
        if (g.level == 1) LoadLevel(BoxCompiler_PillarGrid(2));
        if (g.level == 2) {
            LoadLevel(BoxCompiler_Submodels(1));
            AddBrushEntity(1);
        }
        SetFrame(320, 240);
        View(g.x, g.y, g.z, g.pitch, g.yaw, g.roll);
        Render();
        EXPECT_EQ("", WriteOutsideView());
        if (dir) {
            EXPECT_TRUE(WritePng(std::string(dir) + "/" + g.name + ".png", *this));
        }
        // A mismatch prints the new checksum in hex and lets the remaining views run.
        EXPECT_EQ(g.checksum, ViewChecksum()) << std::hex << "0x" << ViewChecksum();
    }
}

}  // namespace
