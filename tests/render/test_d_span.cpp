// The span drawers and the underwater warp on hand-made gradients, textures
// and span lists: where each pixel samples its texture, the segment scheme,
// the clamps that keep every read inside the texture, the turbulence phase
// and wrap, and the warp's reads and writes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"

namespace {

constexpr int kWidth = 64;
constexpr int kRows = 4;
constexpr uint8_t kFill = 0xA5;
constexpr float kFixed = 4194304.0f;  // 2^22

// A 16 x 16 texture whose texel (x, y) is y * 16 + x, so a pixel names the
// texel it took; sized exactly, so a read past it is caught.
std::vector<uint8_t> CoordTexture() {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; i++) t[(size_t)i] = (uint8_t)i;
    return t;
}

struct SpanDrawTest : EngineTest {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> texels = CoordTexture();

    void SetUp() override {
        EngineTest::SetUp();
        frame.assign(kWidth * kRows, kFill);
        d_raster.draw_buffer = frame.data();
        d_raster.draw_rowbytes = kWidth;
        d_raster.texture = texels.data();
        d_raster.texture_width = 16;
        d_raster.s_limit = d_raster.t_limit = (16 << 16) - 1;
        d_raster.s_offset = d_raster.t_offset = 0;
    }

    // Gradients in texels per unit of 1/z: s/z = s0 + u * sdu, t/z = t0 + v * tdv.
    void Gradients(float s0, float sdu, float t0, float tdv, float zi0, float zidu) {
        d_raster.sdivz_origin = s0;
        d_raster.sdivz_du = sdu;
        d_raster.sdivz_dv = 0;
        d_raster.tdivz_origin = t0;
        d_raster.tdivz_du = 0;
        d_raster.tdivz_dv = tdv;
        d_raster.zi_origin = zi0;
        d_raster.zi_du = zidu;
        d_raster.zi_dv = 0;
    }

    uint8_t Pixel(int x, int y) const { return frame[(size_t)(y * kWidth + x)]; }
};

// The Part's coordinate at a segment end, where its 32-bit arithmetic is
// defined: ((divz << 8) / zi) << 8 + offset, then the clamp.
int32_t Coord(int64_t divz, int64_t zi, int32_t offset, int32_t low, int32_t limit) {
    if (zi == 0) zi = 1;
    int64_t v = (divz * 256 / zi) * 256 + offset;
    if (v > limit) v = limit;
    if (v < low) v = low;
    return (int32_t)v;
}

// What a span of the fixed drawer shows at each pixel: exact coordinates at
// pixel 0 and at the end of every segment, steps between them as the drawer
// takes them (>> 3 within a span, / (n - 1) in its last segment).
std::vector<int> ReferenceSpan(int u, int v, int count) {
    const FixedGradients& f = d_fixed;
    const RasterState& d = d_raster;
    auto at = [&](int x, int32_t o, int32_t du, int32_t dv) { return (int64_t)(int32_t)((uint32_t)o + (uint32_t)v * (uint32_t)dv + (uint32_t)x * (uint32_t)du); };
    auto s_at = [&](int x, int low) { return Coord(at(x, f.sdivz_origin, f.sdivz_du, f.sdivz_dv), at(x, f.zi_origin, f.zi_du, f.zi_dv), d.s_offset, low, d.s_limit); };
    auto t_at = [&](int x, int low) { return Coord(at(x, f.tdivz_origin, f.tdivz_du, f.tdivz_dv), at(x, f.zi_origin, f.zi_du, f.zi_dv), d.t_offset, low, d.t_limit); };
    std::vector<int> texels;
    int32_t s = s_at(u, 0), t = t_at(u, 0);
    for (int first = 0; first < count; first += 8) {
        const int n = count - first < 8 ? count - first : 8;
        const bool last = first + n == count;
        const int end = last ? u + first + n - 1 : u + first + 8;
        const int32_t sn = s_at(end, 8), tn = t_at(end, 8);
        int32_t ss = 0, ts = 0;
        if (!last) {
            ss = (sn - s) >> 3;
            ts = (tn - t) >> 3;
        } else if (n > 1) {
            ss = (sn - s) / (n - 1);
            ts = (tn - t) / (n - 1);
        }
        for (int i = 0; i < n; i++) texels.push_back(((s + i * ss) >> 16) + ((t + i * ts) >> 16) * d.texture_width);
        s = sn;
        t = tn;
    }
    return texels;
}

TEST_F(SpanDrawTest, OnePixelSpansDrawTheClampedStartTexel) {
    struct Case {
        float s0, t0, zi;
        int32_t s_offset, t_offset;
        int x, y;  // texel expected
    } cases[] = {
        {3.0f, 5.0f, 1.0f, 0, 0, 3, 5},
        {6.0f, 10.0f, 2.0f, 0, 0, 3, 5},         // s = (s/z) / (1/z)
        {3.0f, 5.0f, 1.0f, 2 << 16, -(1 << 16), 5, 4},
        {40.0f, 5.0f, 1.0f, 0, 0, 15, 5},        // past the limit: the limit
        {-2.0f, -7.0f, 1.0f, 0, 0, 0, 0},        // below 0: 0
        {3.0f, 5.0f, 0.0f, 0, 0, 15, 15},        // zero 1/z counts as 1 (of 2^22): huge, clamped
        {-3.0f, 5.0f, -1.0f, 0, 0, 3, 0},        // negative 1/z divides as signed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << "," << c.t0 << " over " << c.zi);
        std::fill(frame.begin(), frame.end(), kFill);
        Gradients(c.s0, 0.5f, c.t0, 0.25f, c.zi, 0.001f);
        d_raster.s_offset = c.s_offset;
        d_raster.t_offset = c.t_offset;
        ScanSpan span = {0, 0, 1, nullptr};
        D_DrawSpansFixed(&span);
        EXPECT_EQ(c.y * 16 + c.x, Pixel(0, 0));
        EXPECT_EQ(kFill, Pixel(1, 0));
    }
}

// Eight pixels are one last segment whose steps reach the end texel exactly;
// nine are a full segment stepping by (next - current) >> 3 and one pixel.
TEST_F(SpanDrawTest, SpansAreDrawnInSegmentsOfEight) {
    Gradients(0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 0.0f);  // one texel per pixel, no perspective
    ScanSpan eight = {0, 1, 8, nullptr};
    D_DrawSpansFixed(&eight);
    for (int x = 0; x < 8; x++) EXPECT_EQ(2 * 16 + x, Pixel(x, 1)) << x;  // >> 3 would end on texel 6
    EXPECT_EQ(kFill, Pixel(8, 1));

    // With perspective, segment ends are exact and the pixels between them
    // linear: the ninth pixel is its own segment, at its own coordinate.
    Gradients(0.0f, 0.5f, 0.0f, 0.0f, 0.25f, 0.01f);
    D_GradientsToFixed(1);
    ScanSpan nine = {3, 2, 9, nullptr};
    D_DrawSpansFixed(&nine);
    const std::vector<int> expected = ReferenceSpan(3, 2, 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(expected[(size_t)i], Pixel(3 + i, 2)) << i;
    EXPECT_EQ(Coord(d_fixed.sdivz_origin + 11 * d_fixed.sdivz_du, d_fixed.zi_origin + 11 * d_fixed.zi_du, 0, 8,
                    d_raster.s_limit) >> 16,
              Pixel(11, 2));
    EXPECT_EQ(kFill, Pixel(2, 2));
    EXPECT_EQ(kFill, Pixel(12, 2));
}

TEST_F(SpanDrawTest, EveryPixelMatchesThePerspectiveSegmentsForATableOfGradients) {
    struct Case {
        float s0, sdu, t0, tdv, zi0, zidu;
        int32_t s_offset, t_offset;
    } cases[] = {
        {0.0f, 0.25f, 1.0f, 0.5f, 0.25f, 0.002f, 0, 0},
        {2.0f, -0.05f, 0.5f, 0.2f, 0.2f, 0.001f, 3 << 16, 1 << 15},
        {0.1f, 0.03f, 0.1f, 0.1f, 0.02f, 0.0005f, -(2 << 16), 0},
        {-1.0f, 0.2f, 3.0f, -0.3f, 0.5f, -0.004f, 0, 0},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f, 5 << 16, 7 << 16},
    };
    const int counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 23, 40, 64};
    for (const Case& c : cases) {
        for (int count : counts) {
            SCOPED_TRACE(testing::Message() << "gradient s0 " << c.s0 << " count " << count);
            std::fill(frame.begin(), frame.end(), kFill);
            Gradients(c.s0, c.sdu, c.t0, c.tdv, c.zi0, c.zidu);
            d_raster.s_offset = c.s_offset;
            d_raster.t_offset = c.t_offset;
            D_GradientsToFixed(1);
            const int u = kWidth - count;
            ScanSpan span = {u, 3, count, nullptr};
            D_DrawSpansFixed(&span);
            const std::vector<int> expected = ReferenceSpan(u, 3, count);
            for (int i = 0; i < count; i++) ASSERT_EQ(expected[(size_t)i], Pixel(u + i, 3)) << i;
            for (int x = 0; x < u; x++) ASSERT_EQ(kFill, Pixel(x, 3));
        }
    }
}

// Gradients that overflow 32 bits, a 1/z of 0 or below, INT_MIN / -1: no
// trap, and every read stays inside the exactly sized texture.
TEST_F(SpanDrawTest, ExtremeGradientsNeverTrapOrReadOutsideTheTexture) {
    struct Case {
        float s0, sdu, t0, tdv, zi0, zidu;
    } cases[] = {
        {1e9f, 0, -1e9f, 0, 1e-7f, 0},
        {-512.0f, 0, 512.0f, 0, -1.0f / kFixed, 0},  // INT_MIN over -1 at the start
        {-512.0f, 0, -512.0f, 0, 0, 0},
        {100.0f, -30.0f, 0, 8.0f, 0.5f, -0.125f},     // 1/z crosses 0 inside the span
        {511.0f, 511.0f, 511.0f, 511.0f, 1e-6f, 1e-6f},
        {0, 0, 0, 0, -0.25f, -0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << " " << c.zi0);
        std::fill(frame.begin(), frame.end(), kFill);
        Gradients(c.s0, c.sdu, c.t0, c.tdv, c.zi0, c.zidu);
        ScanSpan b = {0, 1, kWidth, nullptr};
        ScanSpan a = {5, 0, 33, &b};
        D_DrawSpansFixed(&a);
        for (int x = 5; x < 38; x++) EXPECT_NE(kFill, Pixel(x, 0)) << x;
    }
    // INT_MIN / -1 in the Part's terms gives 2^39: past the limit.
    Gradients(-512.0f, 0, -512.0f, 0, -1.0f / kFixed, 0);
    ScanSpan one = {0, 2, 1, nullptr};
    D_DrawSpansFixed(&one);
    EXPECT_EQ(255, Pixel(0, 2));
}

// ---- Turbulence ----------------------------------------------------------------

struct TurbulentTest : SpanDrawTest {
    BspTexture texture{};
    BspTexInfo info{};
    BspSurface face{};
    ScanSurface surface{};
    std::vector<uint8_t> liquid;

    void SetUp() override {
        SpanDrawTest::SetUp();
        info.texture = &texture;
        face.texinfo = &info;
        surface.face = &face;
        for (int i = 0; i < TURB_TABLE_SIZE; i++) r_turb_surface_table[i] = 0;
        cl.time = 0;
    }

    // A size x size liquid whose texel (x, y) is (x + 3y) & 0xFF, sized exactly.
    void Liquid(int size) {
        texture.width = texture.height = (uint32_t)size;
        liquid.assign((size_t)(size * size), 0);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) liquid[(size_t)(y * size + x)] = (uint8_t)(x + 3 * y);
        d_raster.texture = liquid.data();
        d_raster.texture_width = size;
        d_raster.s_limit = d_raster.t_limit = INT32_MAX;
    }

    // A constant s, t (in texels) over the span: no perspective, no steps.
    void Draw(float s, float t, int u, int v, int count) {
        Gradients(s, 0, t, 0, 1.0f, 0);
        surface.spans = nullptr;
        ScanSpan span = {u, v, count, nullptr};
        surface.spans = &span;
        D_DrawTurbulentSpans(&surface);
    }
};

// A liquid is sampled within its own size: 16 and 32 square textures wrap at
// their edges instead of being read as 64 x 64 past their end.
TEST_F(TurbulentTest, LiquidsWrapWithinTheirOwnSize) {
    struct Case {
        int size;
        float s, t;
    } cases[] = {{16, 20, 37}, {16, 3, 5}, {32, 40, 63}, {64, 70, 100}, {48, 50, 97}, {128, 127, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Liquid(c.size);
        std::fill(frame.begin(), frame.end(), kFill);
        Draw(c.s, c.t, 4, 1, 20);
        // With the turbulence table at 0 and 128-texel wrap of 16.16.
        const int s = (int)c.s % 128 % c.size;
        const int t = (int)c.t % 128 % c.size;
        for (int x = 4; x < 24; x++) ASSERT_EQ((uint8_t)(s + 3 * t), Pixel(x, 1)) << x;
        EXPECT_EQ(kFill, Pixel(3, 1));
        EXPECT_EQ(kFill, Pixel(24, 1));
    }
}

// 16.16 coordinates wrap every 128 texels, so a surface 128 texels further on
// shows the same picture; any turbulence offset reads inside the texture.
TEST_F(TurbulentTest, CoordinatesWrapEvery128Texels) {
    Liquid(64);
    for (int i = 0; i < TURB_TABLE_SIZE; i++) r_turb_surface_table[i] = ((i * 7919) % 4096) << 9;
    Gradients(5.0f, 0.4f, 9.0f, 0.3f, 0.01f, 0.0001f);
    ScanSpan b = {0, 2, kWidth, nullptr};
    ScanSpan a = {1, 1, 37, &b};
    surface.spans = &a;
    D_DrawTurbulentSpans(&surface);
    const std::vector<uint8_t> first = frame;
    std::fill(frame.begin(), frame.end(), kFill);
    d_raster.s_offset = 128 << 16;
    d_raster.t_offset = 256 << 16;
    D_DrawTurbulentSpans(&surface);
    EXPECT_EQ(first, frame);
    EXPECT_NE(kFill, Pixel(1, 1));
}

// The phase moves 20 times a second of client time and repeats every 128
// steps: with table entry i at i texels, the phase is the column and line.
TEST_F(TurbulentTest, ThePhaseFollowsClientTime) {
    Liquid(128);
    for (int i = 0; i < TURB_TABLE_SIZE; i++) r_turb_surface_table[i] = i << 16;
    struct Case {
        double time;
        int phase;
    } cases[] = {{0, 0}, {0.049, 0}, {0.051, 1}, {1.0, 20}, {6.351, 127}, {6.451, 1}, {12.851, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        cl.time = c.time;
        Draw(0, 0, 0, 0, 1);
        EXPECT_EQ((uint8_t)(c.phase + 3 * c.phase), Pixel(0, 0));
    }
}

TEST_F(TurbulentTest, ExtremeGradientsStayInsideTheLiquid) {
    Liquid(16);
    for (int i = 0; i < TURB_TABLE_SIZE; i++) r_turb_surface_table[i] = -(i << 15);
    d_raster.s_limit = d_raster.t_limit = (16 << 16) - 1;
    const float zis[] = {0.0f, -1e-30f, 1e-30f, -0.5f};
    for (float zi : zis) {
        Gradients(1e20f, -1e20f, -3e9f, 1e9f, zi, 0.0f);
        ScanSpan span = {0, 0, 40, nullptr};
        surface.spans = &span;
        D_DrawTurbulentSpans(&surface);
    }
    for (int x = 0; x < 40; x++) EXPECT_NE(kFill, Pixel(x, 0));
}

// ---- Underwater warp ----------------------------------------------------------------

struct WarpTest : EngineTest {
    static constexpr int kGuard = 64;
    std::vector<uint8_t> warp;    // exactly 320 x 200
    std::vector<uint8_t> screen;  // guard, rows, guard
    int frame_w = 0, frame_h = 0, row_bytes = 0;

    void SetUp() override {
        EngineTest::SetUp();
        warp.assign(WARP_WIDTH * WARP_HEIGHT, 0xEE);
        r_warpbuffer = warp.data();
        for (int i = 0; i < TURB_TABLE_SIZE; i++) r_turb_warp_table[i] = (int32_t)(3 + std::sin(i * 3.14159 * 2 / 128) * 3);
        cl.time = 0;
    }
    void TearDown() override {
        r_warpbuffer = nullptr;
        EngineTest::TearDown();
    }

    void Frame(int w, int h, int rb) {
        frame_w = w;
        frame_h = h;
        row_bytes = rb;
        screen.assign((size_t)(2 * kGuard + rb * h), kFill);
        vid.frame_buffer = screen.data() + kGuard;
        vid.row_bytes = rb;
        vid.width = w;
        vid.height = h;
    }

    // The 3D view in the warp buffer: each pixel a byte of its position that
    // is never 0xEE (outside the view) nor the screen's fill.
    void View(int x, int y, int w, int h) {
        R_View.view_rect = ViewRect{x, y, w, h};
        for (int r = y; r < y + h; r++)
            for (int c = x; c < x + w; c++) warp[(size_t)(r * WARP_WIDTH + c)] = (uint8_t)(1 + (r * 7 + c * 13) % 150);
    }

    uint8_t Screen(int x, int y) const { return screen[(size_t)(kGuard + y * row_bytes + x)]; }
};

// Every pixel of the screen's view rectangle comes from the 3D view in the
// warp buffer, at the place the wave puts it; nothing else is written.
TEST_F(WarpTest, TheScreenRectangleTakesEveryPixelFromTheView) {
    struct Case {
        int frame_w, frame_h, row_bytes;
        ViewRect view, screen;
        double time;
    } cases[] = {
        {320, 240, 320, {0, 0, 320, 200}, {0, 20, 320, 200}, 0.3},
        {240, 160, 320, {0, 0, 240, 160}, {0, 0, 240, 160}, 1.7},
        {240, 160, 256, {24, 10, 192, 128}, {24, 16, 192, 128}, 3.0},
        {640, 480, 640, {0, 0, 320, 200}, {0, 40, 640, 400}, 0.0},
        {100, 60, 100, {0, 0, 90, 54}, {3, 2, 90, 54}, 2.2},   // width not a multiple of 4
        {320, 240, 320, {0, 0, 320, 200}, {10, 5, 160, 100}, 0.9},  // smaller than the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_w << "x" << c.frame_h << " screen " << c.screen.width);
        warp.assign(warp.size(), 0xEE);
        Frame(c.frame_w, c.frame_h, c.row_bytes);
        View(c.view.x, c.view.y, c.view.width, c.view.height);
        scr_view_rect = {c.screen.x, c.screen.y, c.screen.width, c.screen.height};
        cl.time = c.time;
        D_UnderwaterWarp();

        const int w = c.view.width, h = c.view.height, W = c.screen.width, H = c.screen.height;
        const float wr = (float)w / W, hr = (float)h / H;
        const int32_t* off = r_turb_warp_table + ((int)(c.time * 20.0) & 127);
        for (int i = 0; i < kGuard; i++) {
            ASSERT_EQ(kFill, screen[(size_t)i]);
            ASSERT_EQ(kFill, screen[screen.size() - 1 - (size_t)i]);
        }
        for (int y = 0; y < c.frame_h; y++) {
            for (int x = 0; x < c.row_bytes; x++) {
                const int r = y - c.screen.y, col = x - c.screen.x;
                if (r < 0 || r >= H || col < 0 || col >= W) {
                    ASSERT_EQ(kFill, Screen(x, y)) << x << "," << y;
                    continue;
                }
                int line = (int)((r + off[col]) * hr * h / (h + 6));
                int column = (int)((off[r] + col) * wr * w / (w + 6));
                if (line > h - 1) line = h - 1;
                if (column > w - 1) column = w - 1;
                ASSERT_EQ(warp[(size_t)((c.view.y + line) * WARP_WIDTH + c.view.x + column)], Screen(x, y))
                    << x << "," << y;
            }
        }
    }
}

// A screen rectangle reaching past the frame is cut to it, and one of
// nothing writes nothing.
TEST_F(WarpTest, RectanglesPastTheFrameAreCut) {
    Frame(200, 100, 200);
    View(0, 0, 200, 100);
    scr_view_rect = {150, 80, 100, 50};
    D_UnderwaterWarp();
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++) ASSERT_EQ(x >= 150 && y >= 80, Screen(x, y) != kFill) << x << "," << y;
    for (int i = 0; i < kGuard; i++) ASSERT_EQ(kFill, screen[screen.size() - 1 - (size_t)i]);

    Frame(200, 100, 200);
    scr_view_rect = {0, 0, 0, 0};
    D_UnderwaterWarp();
    for (uint8_t b : screen) ASSERT_EQ(kFill, b);
}

}  // namespace
