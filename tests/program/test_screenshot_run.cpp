// Whole-program run of the screenshot: in the sample level, a key bound to
// "screenshot" writes "shots/torvi00.pcx" and then "shots/torvi01.pcx", and
// the display dumped at that moment holds the same frame through the palette
// and its gamma.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/pcx_reader.h"

namespace {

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
