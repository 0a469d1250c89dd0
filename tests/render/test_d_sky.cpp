// The sky: its time within the period, the composition of the front layer
// over the back one (and when it is redone), the projected coordinates and
// the 32-pixel segments of the sky spans, and a sky ceiling drawn in a
// toolkit room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "tests/render/render_fixture.h"

namespace {

struct SkyTest : EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
        cl.time = 0;
    }

    // Front texel (x, y) = 0 on a checker of 8 x 8 blocks, else 1 + (x + y) % 100;
    // back texel = 128 + (x * 3 + y) % 100. Built through the loader's own step.
    void Layers() {
        layers.assign(sizeof(BspTexture) + 256 * 128, 0);
        BspTexture* t = reinterpret_cast<BspTexture*>(layers.data());
        t->width = 256;
        t->height = 128;
        t->offsets[0] = sizeof(BspTexture);
        uint8_t* p = layers.data() + sizeof(BspTexture);
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) {
                p[y * 256 + x] = Hole(x, y) ? 0 : Front(x, y);
                p[y * 256 + 128 + x] = Back(x, y);
            }
        }
        R_LoadSkyTexture(t);
    }
    static bool Hole(int x, int y) { return ((x >> 3) ^ (y >> 3)) & 1; }
    static uint8_t Front(int x, int y) { return (uint8_t)(1 + (x + y) % 100); }
    static uint8_t Back(int x, int y) { return (uint8_t)(128 + (x * 3 + y) % 100); }

    std::vector<uint8_t> layers;
};

TEST_F(SkyTest, SkyTimeRunsWithinA512SecondPeriod) {
    struct Case {
        double time;
        float sky;
    } cases[] = {{0, 0}, {1.5, 1.5f}, {511.75, 511.75f}, {512, 0}, {513.25, 1.25f}, {1024.5, 0.5f}, {-1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        cl.time = c.time;
        r_sky_composed = 1;
        R_SetSkyTime();
        EXPECT_FLOAT_EQ(c.sky, r_skytime);
        EXPECT_EQ(0, r_sky_composed);
    }
}

// The front layer, moved by the shift, covers the back layer except where
// its texel is 0.
TEST_F(SkyTest, TheBackLayerShowsThroughTheFrontLayersHoles) {
    Layers();
    for (double time : {0.0, 2.6, 40.0}) {
        SCOPED_TRACE(time);
        cl.time = time;
        R_SetSkyTime();
        R_ComposeSky();
        EXPECT_EQ(1, r_sky_composed);
        const int shift = (int)(time * 4);
        EXPECT_EQ(shift, r_sky_shift[0]);
        EXPECT_EQ(shift, r_sky_shift[1]);
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) {
                const int fx = (x + shift) & 127, fy = (y + shift) & 127;
                const uint8_t want = Hole(fx, fy) ? Back(x, y) : Front(fx, fy);
                ASSERT_EQ(want, r_skyimage[y][x]) << x << "," << y;
                ASSERT_EQ(Back(x, y), r_skyimage[y][128 + x]);
            }
        }
    }
}

// The composition is redone only when the integer shift changes; the same
// shift leaves the image as it is and the composed flag clear.
TEST_F(SkyTest, CompositionIsRedoneOnlyWhenTheShiftChanges) {
    Layers();
    cl.time = 1.0;  // shift 4
    R_SetSkyTime();
    R_ComposeSky();
    r_skyimage[5][5] = 0xEE;
    cl.time = 1.2;  // shift 4 still
    R_SetSkyTime();
    R_ComposeSky();
    EXPECT_EQ(0, r_sky_composed);
    EXPECT_EQ(0xEE, r_skyimage[5][5]);
    cl.time = 1.25;  // shift 5
    R_SetSkyTime();
    R_ComposeSky();
    EXPECT_EQ(1, r_sky_composed);
    EXPECT_NE(0xEE, r_skyimage[5][5]);
    // At the end of the period the shift starts again: 512 s later is 1.25 s.
    r_skyimage[5][5] = 0xEE;
    cl.time = 513.25;
    R_SetSkyTime();
    R_ComposeSky();
    EXPECT_EQ(0xEE, r_skyimage[5][5]);
}

struct SkySpanTest : SkyTest {
    std::vector<uint8_t> frame;
    static constexpr int kWidth = 80;

    void SetUp() override {
        SkyTest::SetUp();
        frame.assign(kWidth * 4, 0xA5);
        d_raster.draw_buffer = frame.data();
        d_raster.draw_rowbytes = kWidth;
        vid.width = kWidth;
        vid.height = 60;
        R_View.view_rect = ViewRect{0, 0, kWidth, 60};
        const Vec3 angles = {-30, 20, 5};
        Vec_AngleVectors(angles, R_ViewForward, R_ViewRight, R_ViewUp);
        cl.time = 7.3;
        R_SetSkyTime();
    }

    // The composed half holds column numbers (or row numbers).
    void Image(bool columns) {
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 256; x++) r_skyimage[y][x] = (uint8_t)(columns ? x : 200 + (y & 31));
    }
};

// A span of 33 pixels is one 32-pixel segment stepping by a shift of 5 and one
// pixel at its own coordinate; segment ends sample exactly where the view
// direction points.
TEST_F(SkySpanTest, SpansSampleTheProjectionInSegmentsOf32) {
    for (bool columns : {true, false}) {
        SCOPED_TRACE(columns ? "s" : "t");
        Image(columns);
        std::fill(frame.begin(), frame.end(), 0xA5);
        const int u0 = 7, v = 2, count = 33;
        ScanSpan span = {u0, v, count, nullptr};
        D_DrawSkySpans(&span);
        int32_t s0, t0, s32, t32;
        D_SkyTexCoords(u0, v, &s0, &t0);
        D_SkyTexCoords(u0 + 32, v, &s32, &t32);
        const int32_t ss = (s32 - s0) >> 5, ts = (t32 - t0) >> 5;
        for (int i = 0; i < 32; i++) {
            const int want = columns ? ((s0 + i * ss) >> 16) & 127 : 200 + ((((t0 + i * ts) >> 16) & 127) & 31);
            ASSERT_EQ(want, frame[(size_t)(v * kWidth + u0 + i)]) << i;
        }
        const int last = columns ? (s32 >> 16) & 127 : 200 + (((t32 >> 16) & 127) & 31);
        EXPECT_EQ(last, frame[(size_t)(v * kWidth + u0 + 32)]);
        EXPECT_EQ(0xA5, frame[(size_t)(v * kWidth + u0 - 1)]);
        EXPECT_EQ(0xA5, frame[(size_t)(v * kWidth + u0 + 33)]);
    }
}

// The coordinates come from the view direction: straight up looks at the
// sky time's base point, and moving the time moves s and t together.
TEST_F(SkySpanTest, CoordinatesFollowTheViewDirectionAndTime) {
    const Vec3 up = {-90, 0, 0};
    Vec_AngleVectors(up, R_ViewForward, R_ViewRight, R_ViewUp);
    vid.width = 80;
    vid.height = 60;
    int32_t s, t;
    cl.time = 0;
    R_SetSkyTime();
    D_SkyTexCoords(40, 30, &s, &t);  // the centre: the direction is straight up
    EXPECT_NEAR(0, s, 2);
    EXPECT_NEAR(0, t, 2);
    cl.time = 2.5;
    R_SetSkyTime();
    int32_t s2, t2;
    D_SkyTexCoords(40, 30, &s2, &t2);
    EXPECT_NEAR(10 << 16, s2, 2);  // 2.5 s x speed 4
    EXPECT_NEAR(10 << 16, t2, 2);
    D_SkyTexCoords(79, 30, &s, &t);  // right of centre: along the right axis, -y
    EXPECT_NEAR(s2, s, 2);
    EXPECT_LT(t, t2 - (100 << 16));
}

// A sky ceiling in a toolkit room, seen from below: every pixel shows the
// composed sky, the front layer and the back one both.
TEST_F(RenderTest, ASkyCeilingShowsBothLayers) {
    BoxLevel level = BoxCompiler_OneRoom();
    BspWriterTexture sky;
    sky.name = "sky1";
    sky.width = 256;
    sky.height = 128;
    for (int m = 0; m < MIPLEVELS; m++) {
        const int w = 256 >> m, h = 128 >> m;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const bool front = x < w / 2;
                const bool hole = ((x >> 4) ^ (y >> 4)) & 1;
                sky.pixels.push_back(front ? (hole ? 0 : 10) : 20);
            }
    }
    level.textures.push_back(sky);
    LoadLevel(level);
    SetFrame(160, 120);
    cl.time = 3.0;
    View(0, 0, 40, -90, 0, 0);
    Render();
    EXPECT_EQ("", WriteOutsideView());
    std::set<int> seen;
    const ViewRect& r = R_View.view_rect;
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) seen.insert(Pixel(x, y));
    EXPECT_EQ((std::set<int>{10, 20}), seen);
}

}  // namespace
