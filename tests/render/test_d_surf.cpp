// The surface rasteriser: flat fills and z spans of hand-made span lists, the
// walk over a frame's surfaces, the mip choice and the per-frame and per-view
// set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"

namespace {

constexpr int kWidth = 40;
constexpr int kRows = 4;
constexpr uint8_t kFill = 0xA5;
constexpr int16_t kZFill = 0x5A5A;

int observed_calls;
ScanSurface* observed_first;
ScanSurface* observed_end;

void Observe(ScanSurface* first, ScanSurface* end) {
    observed_calls++;
    observed_first = first;
    observed_end = end;
}

struct RasterTest : EngineTest {
    std::vector<uint8_t> frame;
    std::vector<int16_t> zbuf;
    std::vector<ScanSurface> surfaces;
    std::vector<ScanSpan> spans;
    std::vector<BspSurface> faces;
    Model world{};

    void SetUp() override {
        EngineTest::SetUp();
        // Word-aligned starts, so the tests choose the alignment of each span.
        frame.assign(kWidth * kRows, kFill);
        zbuf.assign(kWidth * kRows, kZFill);
        d_raster.draw_buffer = frame.data();
        d_raster.draw_rowbytes = kWidth;
        d_raster.zbuffer = zbuf.data();
        d_raster.zbuffer_width = kWidth;
        spans.reserve(64);
        surfaces.assign(16, ScanSurface{});
        r_surfaces = surfaces.data();
        r_surface_next = r_surfaces + 1;
        faces.assign(300, BspSurface{});
        world.surfaces = faces.data();
        world.numsurfaces = (int32_t)faces.size();
        cl.worldmodel = &world;
        observed_calls = 0;
    }
    void TearDown() override {
        D_SpanFlushObserver = nullptr;
        r_drawflat.value = 0;
        r_clearcolor.value = 0;
        cl.worldmodel = nullptr;
        r_surfaces = r_surface_next = nullptr;
        EngineTest::TearDown();
    }

    ScanSpan* Span(int u, int v, int count, ScanSpan* next = nullptr) {
        spans.push_back({u, v, count, next});
        return &spans.back();
    }

    ScanSurface* AddSurface(int flags, BspSurface* face, ScanSpan* list) {
        ScanSurface* s = r_surface_next++;
        *s = ScanSurface{};
        s->flags = flags;
        s->face = face;
        s->spans = list;
        s->zi_origin = 0.25f;
        return s;
    }

    uint8_t Pixel(int x, int y) const { return frame[(size_t)(y * kWidth + x)]; }
    int16_t Depth(int x, int y) const { return zbuf[(size_t)(y * kWidth + x)]; }
};

// The z format: 1/z in 2^22 (truncated), shifted left 9, the high half.
int16_t ZEntry(float origin, float du, float dv, int x, int y) {
    const uint32_t o = (uint32_t)(int32_t)(origin * 4194304.0f);
    const uint32_t a = (uint32_t)(int32_t)(du * 4194304.0f);
    const uint32_t b = (uint32_t)(int32_t)(dv * 4194304.0f);
    return (int16_t)(uint16_t)(((o + (uint32_t)x * a + (uint32_t)y * b) << 9) >> 16);
}

TEST_F(RasterTest, ZSpansWriteOneOverZTimes2To15InsideEachSpanOnly) {
    struct Case {
        int u, v, count;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}, {3, 2, 7}, {2, 2, 8}, {5, 3, 9},
                 {0, 3, 40}, {1, 0, 39}, {7, 1, 0}, {6, 2, -3}};
    const float gradients[][3] = {{0.5f, 0.0f, 0.0f}, {0.3f, 0.0017f, -0.0031f}, {-0.9f, 0.0f, 0.0f},
                                  {0.0001f, -0.00002f, 0.0f}};
    for (const auto& g : gradients) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "gradient " << g[0] << " span " << c.u << "," << c.v << " x" << c.count);
            std::fill(zbuf.begin(), zbuf.end(), kZFill);
            d_raster.zi_origin = g[0];
            d_raster.zi_du = g[1];
            d_raster.zi_dv = g[2];
            ScanSpan span = {c.u, c.v, c.count, nullptr};
            D_FillZSpans(&span);
            for (int y = 0; y < kRows; y++) {
                for (int x = 0; x < kWidth; x++) {
                    const bool inside = y == c.v && x >= c.u && x < c.u + c.count;
                    ASSERT_EQ(inside ? ZEntry(g[0], g[1], g[2], x, y) : kZFill, Depth(x, y)) << x << "," << y;
                }
            }
        }
    }
    // The format itself: 1/z of 0.5 is 2^14, and the background's -0.9 lies
    // below every drawn object's value.
    d_raster.zi_origin = 0.5f;
    d_raster.zi_du = d_raster.zi_dv = 0;
    ScanSpan span = {0, 0, 3, nullptr};
    D_FillZSpans(&span);
    EXPECT_EQ(16384, Depth(2, 0));
    EXPECT_EQ(-29492, ZEntry(-0.9f, 0, 0, 0, 0));
}

TEST_F(RasterTest, ZGradientsSaturateAndTheirSumsWrap) {
    d_raster.zi_origin = 1e12f;
    d_raster.zi_du = -1e12f;
    d_raster.zi_dv = 0.5f;
    D_GradientsToFixed(0);
    EXPECT_EQ(INT32_MAX, d_fixed.zi_origin);
    EXPECT_EQ(INT32_MIN, d_fixed.zi_du);
    EXPECT_EQ(2097152, d_fixed.zi_dv);
    EXPECT_EQ(0, d_fixed.zi_du8);  // INT32_MIN x 8 wraps to 0
    ScanSpan span = {2, 3, 5, nullptr};
    D_FillZSpans(&span);  // no overflow trap in the sanitised build
    EXPECT_NE(kZFill, Depth(2, 3));

    d_raster.sdivz_origin = 1.5f;
    d_raster.sdivz_du = -0.25f;
    d_raster.tdivz_dv = 2.0f;
    D_GradientsToFixed(1);
    EXPECT_EQ(6291456, d_fixed.sdivz_origin);
    EXPECT_EQ(-1048576, d_fixed.sdivz_du);
    EXPECT_EQ(-8388608, d_fixed.sdivz_du8);
    EXPECT_EQ(8388608, d_fixed.tdivz_dv);
}

TEST_F(RasterTest, SolidFillsCoverExactlyTheirSpans) {
    const int starts[] = {0, 1, 2, 3, 5};
    const int counts[] = {0, 1, 3, 4, 8, 9, 10, 12, 13, 17, 30};
    for (int u : starts) {
        for (int count : counts) {
            SCOPED_TRACE(testing::Message() << "u " << u << " count " << count);
            std::fill(frame.begin(), frame.end(), kFill);
            spans.clear();
            ScanSurface* s = AddSurface(0, nullptr, Span(u, 2, count, Span(u + 1, 0, count)));
            D_FillSurfaceSolid(s, 0x1234);
            for (int y = 0; y < kRows; y++) {
                for (int x = 0; x < kWidth; x++) {
                    const int first = y == 2 ? u : u + 1;
                    const bool inside = (y == 2 || y == 0) && x >= first && x < first + count;
                    ASSERT_EQ(inside ? 0x34 : kFill, Pixel(x, y)) << x << "," << y;
                }
            }
            r_surface_next = r_surfaces + 1;
        }
    }
}

// Each surface with spans is drawn once by its kind; sky, water and lit
// faces are flat in their face's byte until their drawers land.
TEST_F(RasterTest, SurfacesAreDrawnByTheirFlags) {
    r_clearcolor.value = 300.7f;  // low 8 bits of 300
    ScanSurface* background = AddSurface(SURF_BACKGROUND, nullptr, Span(0, 0, 4));
    ScanSurface* black = AddSurface(SURF_BLACK, &faces[7], Span(4, 0, 4));
    ScanSurface* sky = AddSurface(SURF_SKY, &faces[8], Span(8, 0, 4));
    ScanSurface* water = AddSurface(SURF_LIQUID, &faces[9], Span(12, 0, 4));
    ScanSurface* lit = AddSurface(0, &faces[266], Span(16, 0, 4));
    ScanSurface* glass = AddSurface(SURF_TRANSLUCENT, &faces[11], Span(20, 0, 4));
    AddSurface(0, &faces[12], nullptr);  // no spans: neither drawn nor counted
    black->zi_origin = 0.5f;
    (void)background;
    (void)sky;
    (void)water;
    (void)lit;
    (void)glass;
    r_surfaces_drawn = 0;
    D_SpanFlushObserver = Observe;

    D_RenderSurfaceSpans(0);
    EXPECT_EQ(1, observed_calls);
    EXPECT_EQ(r_surfaces + 1, observed_first);
    EXPECT_EQ(r_surface_next, observed_end);
    EXPECT_EQ(6, r_surfaces_drawn);
    EXPECT_EQ(&cl_entities[0], currententity);

    const uint8_t colours[] = {300 & 0xFF, 0, 8, 9, 266 & 0xFF, kFill, kFill};
    for (int i = 0; i < 7; i++) {
        for (int x = 4 * i; x < 4 * i + 4; x++) EXPECT_EQ(colours[i], Pixel(x, 0)) << "surface " << i << " x " << x;
    }
    EXPECT_EQ(ZEntry(-0.9f, 0, 0, 0, 0), Depth(0, 0));
    EXPECT_LT(Depth(3, 0), 0);
    EXPECT_EQ(16384, Depth(5, 0));
    EXPECT_EQ(8192, Depth(8, 0));
    EXPECT_EQ(8192, Depth(19, 0));
    EXPECT_EQ(kZFill, Depth(20, 0));  // translucent: nothing in pass 0
    for (int x = 24; x < kWidth; x++) EXPECT_EQ(kFill, Pixel(x, 0));
}

// r_drawflat fills every surface with spans flat, the background in colour 0,
// and writes each one's own z plane.
TEST_F(RasterTest, FlatDrawingFillsEverySurfaceByItsFace) {
    r_drawflat.value = 1;
    r_clearcolor.value = 77;
    AddSurface(SURF_BACKGROUND, nullptr, Span(0, 1, 4))->zi_origin = 0.125f;
    AddSurface(SURF_SKY, &faces[3], Span(4, 1, 4));
    AddSurface(SURF_LIQUID, &faces[259], Span(8, 1, 4));
    AddSurface(SURF_TRANSLUCENT, &faces[5], Span(12, 1, 4));
    r_surfaces_drawn = 0;
    D_RenderSurfaceSpans(0);
    const uint8_t colours[] = {0, 3, 259 & 0xFF, 5};
    for (int i = 0; i < 4; i++) {
        for (int x = 4 * i; x < 4 * i + 4; x++) EXPECT_EQ(colours[i], Pixel(x, 1)) << x;
    }
    EXPECT_EQ(4096, Depth(0, 1));
    EXPECT_EQ(8192, Depth(13, 1));
    EXPECT_EQ(0, r_surfaces_drawn);
}

TEST_F(RasterTest, MipLevelsFollowThresholdsAndTheFloor) {
    D_InitRasterizer();
    struct Case {
        float mipcap, mipscale, scale;
        int level;
    } cases[] = {
        {0, 1, 1.0f, 0},   {0, 1, 0.4f, 1},  {0, 1, 0.39f, 2}, {0, 1, 0.2f, 2},   {0, 1, 0.19f, 3},
        {0, 1, 5.0f, 0},   {5, 1, 5.0f, 3},  {-1, 1, 0.5f, 1}, {2.9f, 1, 1.0f, 2}, {2.9f, 1, 0.1f, 3},
        {0, 0, 0.0f, 0},   {0, 0, 0.01f, 0}, {1, 0, 0.01f, 1}, {0, 2, 1.0f, 1},   {0, 2, 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mipcap " << c.mipcap << " mipscale " << c.mipscale << " scale " << c.scale);
        Cvar_SetValue("d_mipcap", c.mipcap);
        Cvar_SetValue("d_mipscale", c.mipscale);
        D_PrepareFrame();
        EXPECT_EQ(c.level, D_PickMipLevel(c.scale));
    }
    Cvar_SetValue("d_mipcap", 5);
    D_PrepareFrame();
    EXPECT_EQ(3, d_raster.mip_floor);
    Cvar_SetValue("d_mipcap", -1);
    D_PrepareFrame();
    EXPECT_EQ(0, d_raster.mip_floor);
    Cvar_SetValue("d_mipcap", 2.9f);
    Cvar_SetValue("d_mipscale", 0.5f);
    D_PrepareFrame();
    EXPECT_EQ(2, d_raster.mip_floor);
    EXPECT_FLOAT_EQ(0.5f, d_raster.mip_thresholds[0]);
    EXPECT_FLOAT_EQ(0.2f, d_raster.mip_thresholds[1]);
    EXPECT_FLOAT_EQ(0.1f, d_raster.mip_thresholds[2]);
}

TEST_F(RasterTest, StartUpSetsTheSwitchesAndRegistersTheVariables) {
    r_pixbytes = 2;
    d_alias_resolution_scale = 0;
    d_subdivide_triangles = 0;
    D_InitRasterizer();
    EXPECT_EQ(1, r_pixbytes);
    EXPECT_EQ(1.0f, d_alias_resolution_scale);
    EXPECT_EQ(1, d_subdivide_triangles);
    EXPECT_EQ(&d_subdiv16, Cvar_Find("d_subdiv16"));
    EXPECT_EQ(1.0f, d_subdiv16.value);
    EXPECT_EQ(0.0f, d_mipcap.value);
    EXPECT_EQ(1.0f, d_mipscale.value);
}

TEST_F(RasterTest, TheFrameDrawsIntoTheWarpBufferWhileTheWarpIsOn) {
    uint8_t warp[16];
    vid.frame_buffer = frame.data();
    vid.row_bytes = 333;
    r_warpbuffer = warp;
    for (int on : {0, 1}) {
        r_warp_on = on;
        D_PrepareFrame();
        EXPECT_EQ(on ? warp : frame.data(), d_raster.draw_buffer);
        EXPECT_EQ(on ? WARP_WIDTH : 333, d_raster.draw_rowbytes);
    }
    r_warp_on = 0;
    r_warpbuffer = nullptr;
}

TEST_F(RasterTest, AViewChangeSetsRowTablesAndParticleSizes) {
    struct Case {
        int frame_w, frame_h, row_bytes;
        ViewRect view;
        float x_scale, y_scale, aspect;
        int warp;
        int min_size, max_size, size_shift, aspect_shift;
    } cases[] = {
        {240, 160, 320, {0, 0, 240, 160}, 120, 150, 1.0f, 0, 1, 3, 7, 0},
        {320, 240, 320, {16, 8, 288, 200}, 144, 144, 1.5f, 0, 1, 4, 7, 1},
        {640, 480, 640, {0, 0, 640, 400}, 320, 200, 1.0f, 0, 2, 8, 6, 0},
        {640, 480, 640, {0, 0, 320, 200}, 160, 160, 1.0f, 1, 1, 4, 7, 0},
    };
    std::vector<int16_t> z(640 * 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame_w);
        vid.width = c.frame_w;
        vid.height = c.frame_h;
        vid.row_bytes = c.row_bytes;
        d_raster.zbuffer = z.data();
        R_View.view_rect = c.view;
        R_View.right = c.view.x + c.view.width;
        R_View.bottom = c.view.y + c.view.height;
        r_proj.x_scale = c.x_scale;
        r_proj.y_scale = c.y_scale;
        r_proj.pixel_aspect = c.aspect;
        r_warp_on = c.warp;
        D_ResizeView();
        const RasterState& d = d_raster;
        EXPECT_EQ(c.x_scale > c.y_scale ? c.x_scale : c.y_scale, d.mip_view_scale);
        EXPECT_EQ(c.frame_w, d.zbuffer_width);
        EXPECT_EQ(2 * c.frame_w, d.zbuffer_rowbytes);
        EXPECT_EQ(c.min_size, d.particle_min_size);
        EXPECT_EQ(c.max_size, d.particle_max_size);
        EXPECT_EQ(c.size_shift, d.particle_size_shift);
        EXPECT_EQ(c.aspect_shift, d.particle_aspect_shift);
        EXPECT_EQ(c.view.x, d.view_x);
        EXPECT_EQ(c.view.y, d.view_y);
        EXPECT_EQ(R_View.right - c.max_size, d.particle_right_limit);
        EXPECT_EQ(R_View.bottom - (c.max_size << c.aspect_shift), d.particle_bottom_limit);
        const int row_width = c.warp ? WARP_WIDTH : c.row_bytes;
        for (int y : {0, 1, c.frame_h - 1}) {
            EXPECT_EQ(y * row_width, d.row_offset[y]);
            EXPECT_EQ(z.data() + y * c.frame_w, d.zrow[y]);
        }
    }
    r_warp_on = 0;
}

}  // namespace
