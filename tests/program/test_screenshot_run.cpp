// Whole-program run of the screenshot: in the sample level, a key bound to
// "screenshot" writes "shots/torvi00.pcx" and then "shots/torvi01.pcx", and
// the display dumped at that moment holds the same frame through the palette
// and its gamma.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/pcx_reader.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The pixels of a dump: one IDAT of 8-bit RGB rows with filter 0.
bool ReadDump(const std::string& bytes, int* width, int* height, std::vector<Rgb>* pixels) {
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
               (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint32_t)(uint8_t)bytes[at + 3];
    };
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        if (at + 12 + length > bytes.size()) return false;
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR") {
            *width = (int)be32(at + 8);
            *height = (int)be32(at + 12);
        } else if (type == "IDAT") {
            packed.insert(packed.end(), bytes.begin() + (long)at + 8, bytes.begin() + (long)(at + 8 + length));
        }
        at += 12 + length;
    }
    if (*width <= 0 || *height <= 0) return false;
    std::vector<uint8_t> raw((size_t)(*width * 3 + 1) * (size_t)*height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) return false;
    pixels->clear();
    for (int y = 0; y < *height; y++) {
        const uint8_t* row = raw.data() + (size_t)y * (size_t)(*width * 3 + 1) + 1;
        for (int x = 0; x < *width; x++) pixels->push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    return true;
}

struct ScreenshotRunTest : ProgramFixture {};

TEST_F(ScreenshotRunTest, TheShotHoldsTheFrameTheDisplayShows) {
    const std::string data = root + "/Torvi II/data1/";
    // The first application button: a key the console never takes.
    WriteText(data + "autoexec.cfg", "bind AUX1 screenshot\n");
    const std::string dump = root + "/dump";
    mkdir(dump.c_str(), 0777);
    // The dump and the shot are taken in the same pump, before the next frame
    // is drawn: both hold the last frame shown.
    ProgramRun r = Start({"-heapsize", "8000", "+map", "start"},
                         {Script("4.0 key 193 down\n4.0 dump shot\n4.1 key 193 up\n"
                                 "5.0 key 193 down\n5.1 key 193 up\n6.0 quit\n"),
                          "TORVI_DUMP=" + dump, "TORVI_CLOCK=virtual"});
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(Exists(data + "shots/torvi01.pcx")) << r.out;

    PcxImage shot;
    std::string error;
    ASSERT_TRUE(PcxReader_ReadFile(data + "shots/torvi00.pcx", &shot, &error)) << error << r.out;
    ASSERT_EQ(240, shot.width);
    ASSERT_EQ(160, shot.height);
    int width = 0, height = 0;
    std::vector<Rgb> shown;
    ASSERT_TRUE(ReadDump(ReadAll(dump + "/shot.png"), &width, &height, &shown));
    ASSERT_EQ(240, width);
    ASSERT_EQ(320, height);
    // Portrait: the frame lies below the 24-row top bar. The shot keeps the
    // host palette, the display shows it through the gamma table: each
    // channel's shown value must follow from the shot's value alone.
    int channel_map[3][256];
    memset(channel_map, -1, sizeof channel_map);
    int wrong = 0;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const uint8_t index = shot.pixels[(size_t)(y * shot.width + x)];
            const Rgb got = shown[(size_t)((24 + y) * width + x)];
            const uint8_t values[3] = {got.r, got.g, got.b};
            for (int c = 0; c < 3; c++) {
                int& mapped = channel_map[c][shot.palette[index * 3 + c]];
                if (mapped < 0) mapped = values[c];
                if (mapped != values[c] && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": shown " << (int)values[c]
                                  << ", elsewhere " << mapped << " for the same shot value";
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

}  // namespace
