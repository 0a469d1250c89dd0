// The surface rasteriser: flat fills and z spans of hand-made span lists, the
// walk over a frame's surfaces, the mip choice and the per-frame and per-view
// set-up; then whole views of toolkit levels: texels where the projection puts
// them at every mip level, brush entities in their own space, liquids and the
// underwater warp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"

namespace {

// The visible width is also the row stride of both buffers, so a span that runs past column 39
// lands at the start of the next row, where the whole-buffer comparisons see it.
constexpr int kWidth = 40;
constexpr int kRows = 4;
// Both buffers are preset to these marks before drawing. A test recognises an untouched pixel by
// them, so a colour or depth it expects to be drawn has to differ from them.
constexpr uint8_t kFill = 0xA5;
constexpr int16_t kZFill = 0x5A5A;

// Observe takes no context argument, so it leaves what it saw in these variables. SetUp resets the
// counter but not the two pointers, which mean something only once the counter is above 0.
int observed_calls;
ScanSurface* observed_first;
ScanSurface* observed_end;

void Observe(ScanSurface* first, ScanSurface* end) {
    observed_calls++;
    observed_first = first;
    observed_end = end;
}

// Drives the rasteriser without a level or a renderer: the global raster state, surface list and
// world model are pointed at vectors the fixture owns. A test links spans with Span, hangs them on
// surfaces with AddSurface, calls a drawing function and then reads every pixel back through Pixel
// and Depth.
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
        // Span hands out pointers into this vector, so it must not reallocate while a list is in
        // use. A test may therefore add at most 64 spans before it clears the vector; clearing
        // keeps the capacity.
        spans.reserve(64);
        surfaces.assign(16, ScanSurface{});
        r_surfaces = surfaces.data();
        // The surfaces start at entry 1 and entry 0 stays blank. That leaves room for 15
        // AddSurface calls, which do not check the end of the array.
        r_surface_next = r_surfaces + 1;
        // More than 256 faces, so that a test can use a face whose index does not fit in a byte:
        // flat drawing turns face 259 into colour 3.
        faces.assign(300, BspSurface{});
        world.surfaces = faces.data();
        world.numsurfaces = (int32_t)faces.size();
        cl.worldmodel = &world;
        observed_calls = 0;
    }
    // The globals reset here would otherwise point into members that die with the fixture, and a
    // set r_drawflat or observer would change how the next test draws.
    void TearDown() override {
        D_SpanFlushObserver = nullptr;
        r_drawflat.value = 0;
        r_clearcolor.value = 0;
        cl.worldmodel = nullptr;
        r_surfaces = r_surface_next = nullptr;
        EngineTest::TearDown();
    }

    // A list is built from its tail, because the next span has to exist already. In Span(u, 2, n,
    // Span(u + 1, 0, n)) the inner call runs first and the outer span becomes the head.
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
        // With the gradients left at 0 this plane gives a constant depth of 0.25 x 32768 = 8192,
        // the value the tests expect from surfaces whose origin they don't change.
        s->zi_origin = 0.25f;
        return s;
    }

    uint8_t Pixel(int x, int y) const { return frame[(size_t)(y * kWidth + x)]; }
    int16_t Depth(int x, int y) const { return zbuf[(size_t)(y * kWidth + x)]; }
};

// The z format: 1/z in 2^22 (truncated), shifted left 9, the high half.
int16_t ZEntry(float origin, float du, float dv, int x, int y) {
    // The sums are unsigned so that they wrap instead of overflowing. For 0.5 the origin is
    // 2097152, shifted left 9 it is 2^30, and its high half is 16384. For -0.9 it is -3774873,
    // which ends as -29492 because dropping the low half rounds down.
    const uint32_t o = (uint32_t)(int32_t)(origin * 4194304.0f);
    const uint32_t a = (uint32_t)(int32_t)(du * 4194304.0f);
    const uint32_t b = (uint32_t)(int32_t)(dv * 4194304.0f);
    return (int16_t)(uint16_t)(((o + (uint32_t)x * a + (uint32_t)y * b) << 9) >> 16);
}

TEST_F(RasterTest, ZSpansWriteOneOverZTimes2To15InsideEachSpanOnly) {
    // Odd and even starts are paired with short and long counts, up to a full row and a span
    // ending in the last column. The last two cases have counts of 0 and -3 and must write
    // nothing: for them the test for being inside holds at no x.
    struct Case {
        int u, v, count;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}, {3, 2, 7}, {2, 2, 8}, {5, 3, 9},
                 {0, 3, 40}, {1, 0, 39}, {3, 1, 8}, {1, 2, 16}, {5, 0, 12}, {7, 1, 0}, {6, 2, -3}};
    // The fourth plane crosses zero: 419 - 83 x is still 4 at x = 5 and is -79 at x = 6, so the
    // entry goes from 0 to -1. The last passes 1.0 between x = 2 and x = 3, where the entry jumps
    // from 32112 to -32113.
    const float gradients[][3] = {{0.5f, 0.0f, 0.0f}, {0.3f, 0.0017f, -0.0031f}, {-0.9f, 0.0f, 0.0f},
                                  {0.0001f, -0.00002f, 0.0f}, {0.9f, 0.04f, 0.0f}};  // the last wraps along a span
    for (const auto& g : gradients) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "gradient " << g[0] << " span " << c.u << "," << c.v << " x" << c.count);
            std::fill(zbuf.begin(), zbuf.end(), kZFill);
            // The z fill takes its plane from these floats in d_raster, so no surface is needed
            // and D_GradientsToFixed is not called by the test itself.
            d_raster.zi_origin = g[0];
            d_raster.zi_du = g[1];
            d_raster.zi_dv = g[2];
            ScanSpan span = {c.u, c.v, c.count, nullptr};
            D_FillZSpans(&span);
            for (int y = 0; y < kRows; y++) {
                for (int x = 0; x < kWidth; x++) {
                    // The whole buffer is compared, not just the span's row, so a write before,
                    // after or in another row fails as well as a missing one.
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
    // In units of 1/2^22 these values lie far outside 32 bits. They must stop at the ends of the
    // range, since converting such a float to an integer directly is undefined. The third, 0.5,
    // fits and becomes 2097152.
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
    // Only that an entry was written is checked, because the point is that the wrapped sums are
    // harmless to the fill and not which depth they give.
    EXPECT_NE(kZFill, Depth(2, 3));

    // The texture gradients use the same 2^22 scale: 1.5 x 4194304 = 6291456 and -0.25 x 4194304 =
    // -1048576. The du8 field is the step over eight pixels, here -8388608.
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
    // Together the starts and counts cover different alignments at both ends of a span, with
    // lengths below, at and above multiples of four and eight. The rightmost pixel is 5 + 1 + 30 -
    // 1 = 35, still inside the row.
    const int starts[] = {0, 1, 2, 3, 5};
    const int counts[] = {0, 1, 3, 4, 8, 9, 10, 12, 13, 17, 30};
    for (int u : starts) {
        for (int count : counts) {
            SCOPED_TRACE(testing::Message() << "u " << u << " count " << count);
            std::fill(frame.begin(), frame.end(), kFill);
            spans.clear();
            // Two spans in one list show that the fill follows the links. The second starts one
            // column further right, so each round has both an even and an odd start.
            ScanSurface* s = AddSurface(0, nullptr, Span(u, 2, count, Span(u + 1, 0, count)));
            // A colour wider than a byte: only its low half, 0x34, may reach the frame.
            D_FillSurfaceSolid(s, 0x1234);
            for (int y = 0; y < kRows; y++) {
                for (int x = 0; x < kWidth; x++) {
                    const int first = y == 2 ? u : u + 1;
                    const bool inside = (y == 2 || y == 0) && x >= first && x < first + count;
                    ASSERT_EQ(inside ? 0x34 : kFill, Pixel(x, y)) << x << "," << y;
                }
            }
            // There are 55 rounds and only 16 surface entries, so each round has to give its
            // surface back.
            r_surface_next = r_surfaces + 1;
        }
    }
}

// Each surface with spans is drawn once by its kind. With no view axes every
// texture coordinate is 0: sky, water and lit faces show their texel (0, 0).
TEST_F(RasterTest, SurfacesAreDrawnByTheirFlags) {
    // A 16 x 16 texture for the water and the lit face, texel 0 different in each.
    std::vector<uint8_t> water(sizeof(BspTexture) + 16 * 16 * 85 / 64, 0x31);
    // Behind the header lie the four mip levels of a 16 x 16 texture, 256 + 64 + 16 + 4 = 340
    // bytes, which is 16 x 16 x 85 / 64.
    std::vector<uint8_t> wall(water.size(), 0x42);
    for (std::vector<uint8_t>* t : {&water, &wall}) {
        BspTexture* tx = reinterpret_cast<BspTexture*>(t->data());
        *tx = BspTexture{};
        tx->width = tx->height = 16;
        // Offsets count from the start of the BspTexture header. The levels begin 0, 256, 320 and
        // 336 bytes after the header's end.
        for (int m = 0, at = (int)sizeof(BspTexture); m < MIPLEVELS; at += (16 >> m) * (16 >> m), m++)
            tx->offsets[m] = (uint32_t)at;
    }
    water[sizeof(BspTexture)] = 0x77;  // the liquid reads mip 0, the lit face mip 3 here
    std::fill(wall.begin() + sizeof(BspTexture), wall.end(), 0x66);
    BspTexInfo water_info{}, wall_info{};
    water_info.texture = reinterpret_cast<BspTexture*>(water.data());
    wall_info.texture = reinterpret_cast<BspTexture*>(wall.data());
    wall_info.mipadjust = 1;
    faces[9].texinfo = &water_info;
    faces[266].texinfo = &wall_info;
    faces[266].extents[0] = faces[266].extents[1] = 16;
    // Style 255 marks an unused light style, so the face has no light map to read.
    for (uint8_t& style : faces[266].styles) style = 255;
    // A colour map of 64 light rows in which each row maps an index to itself. The lit face's
    // texel reaches the frame unchanged whatever light row it is drawn with.
    std::vector<uint8_t> identity(64 * 256);
    for (size_t i = 0; i < identity.size(); i++) identity[i] = (uint8_t)i;
    vid.colour_map = identity.data();
    std::vector<uint8_t> cache(16384);
    // The lit face is built into this cache before it is drawn, which the check of
    // r_surfaces_built counts.
    D_InitSurfaceCache(cache.data(), (int32_t)cache.size());
    std::memset(r_skyimage, 0x55, sizeof r_skyimage);
    std::memset(r_skyfront, 0, sizeof r_skyfront);
    std::memset(r_skymask, 255, sizeof r_skymask);  // a front layer of holes
    D_PrepareFrame();
    // D_PrepareFrame points the raster state at the video or warp buffer, so the test's own frame
    // has to be set again after it. Before it, the setting would be lost.
    d_raster.draw_buffer = frame.data();
    d_raster.draw_rowbytes = kWidth;

    // The fraction is cut off and the low byte kept: 300.7 becomes 300, and 300 - 256 = 44 is the
    // colour of the background.
    r_clearcolor.value = 300.7f;  // low 8 bits of 300
    // Each surface gets four pixels of row 0, side by side, so that surface i covers columns 4i to
    // 4i + 3 and can be checked by its place in the colour table below.
    ScanSurface* background = AddSurface(SURF_BACKGROUND, nullptr, Span(0, 0, 4));
    ScanSurface* black = AddSurface(SURF_BLACK, &faces[7], Span(4, 0, 4));
    ScanSurface* sky = AddSurface(SURF_SKY, &faces[8], Span(8, 0, 4));
    ScanSurface* liquid = AddSurface(SURF_LIQUID, &faces[9], Span(12, 0, 4));
    ScanSurface* lit = AddSurface(0, &faces[266], Span(16, 0, 4));
    ScanSurface* glass = AddSurface(SURF_TRANSLUCENT, &faces[11], Span(20, 0, 4));
    AddSurface(0, &faces[12], nullptr);  // no spans: neither drawn nor counted
    // A plane of its own, which gives depth 16384 and tells this surface's z from that of its
    // neighbours at 8192.
    black->zi_origin = 0.5f;
    (void)background;
    (void)sky;
    (void)liquid;
    (void)lit;
    (void)glass;
    r_surfaces_drawn = 0;
    r_surfaces_built = 0;
    D_SpanFlushObserver = Observe;

    D_RenderSurfaceSpans(0);
    EXPECT_EQ(1, observed_calls);
    // The observer sees the list as a half-open range: the first used entry and one past the last.
    EXPECT_EQ(r_surfaces + 1, observed_first);
    EXPECT_EQ(r_surface_next, observed_end);
    // Six of the seven surfaces have spans. The translucent one is counted too although this pass
    // leaves its pixels alone.
    EXPECT_EQ(6, r_surfaces_drawn);
    EXPECT_EQ(1, r_surfaces_built);
    EXPECT_EQ(1, r_sky_composed);
    EXPECT_EQ(&cl_entities[0], currententity);

    // The sky: the back layer of 0x55 through the front layer's holes.
    const uint8_t colours[] = {300 & 0xFF, 0, 0x55, 0x77, 0x66, kFill, kFill};
    for (int i = 0; i < 7; i++) {
        for (int x = 4 * i; x < 4 * i + 4; x++) EXPECT_EQ(colours[i], Pixel(x, 0)) << "surface " << i << " x " << x;
    }
    // The background does not use its own zi_origin of 0.25, which would give 8192. It gets the
    // fixed plane of -0.9, so its entry is negative and lies behind everything drawn with a
    // positive 1/z.
    EXPECT_EQ(ZEntry(-0.9f, 0, 0, 0, 0), Depth(0, 0));
    EXPECT_LT(Depth(3, 0), 0);
    EXPECT_EQ(16384, Depth(5, 0));
    EXPECT_EQ(8192, Depth(8, 0));
    EXPECT_EQ(8192, Depth(12, 0));
    EXPECT_EQ(8192, Depth(19, 0));
    EXPECT_EQ(kZFill, Depth(20, 0));  // translucent: nothing in pass 0
    for (int x = 24; x < kWidth; x++) EXPECT_EQ(kFill, Pixel(x, 0));
    // The map is a local vector, so the global must let go of it before the test returns.
    vid.colour_map = nullptr;
}

// r_drawflat fills every surface with spans flat, the background in colour 0,
// and writes each one's own z plane.
TEST_F(RasterTest, FlatDrawingFillsEverySurfaceByItsFace) {
    r_drawflat.value = 1;
    // A clear colour that must not show: in this mode the background takes colour 0 instead.
    r_clearcolor.value = 77;
    // An origin of 0.125 gives depth 4096. Reading that back shows that flat mode writes the
    // background's own plane and not the -0.9 of normal drawing.
    AddSurface(SURF_BACKGROUND, nullptr, Span(0, 1, 4))->zi_origin = 0.125f;
    AddSurface(SURF_SKY, &faces[3], Span(4, 1, 4));
    // Index 259 is cut to its low byte, 3, so this face shares its colour with face 3 beside it.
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
    // Flat drawing leaves the count of drawn surfaces alone, even though four were filled.
    EXPECT_EQ(0, r_surfaces_drawn);
}

TEST_F(RasterTest, MipLevelsFollowThresholdsAndTheFloor) {
    // This registers the variables, which has to come before Cvar_SetValue can set them by name.
    D_InitRasterizer();
    struct Case {
        // At a mipscale of 1 the thresholds are 1.0, 0.4 and 0.2, and a scale equal to a threshold
        // still reaches the finer level: 0.4 gives level 1, 0.39 gives 2, 0.19 gives 3. A mipscale
        // of 2 doubles them, so a scale of 1.0 drops to level 1. A mipscale of 0 makes them all 0,
        // which leaves the choice to the floor from mipcap.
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
        // The variables are turned into thresholds and a floor here, so it must run after each
        // change and before D_PickMipLevel.
        D_PrepareFrame();
        EXPECT_EQ(c.level, D_PickMipLevel(c.scale));
    }
    Cvar_SetValue("d_mipcap", 5);
    D_PrepareFrame();
    // The floor is mipcap without its fraction, held within 0 to 3: 5 becomes 3, -1 becomes 0 and
    // 2.9 becomes 2.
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
    // Values the start-up must replace. If they already held the expected ones, the checks below
    // could not tell whether it set them.
    r_pixbytes = 2;
    d_alias_resolution_scale = 0;
    d_subdivide_triangles = 0;
    D_InitRasterizer();
    EXPECT_EQ(1, r_pixbytes);
    EXPECT_EQ(1.0f, d_alias_resolution_scale);
    EXPECT_EQ(1, d_subdivide_triangles);
    // Finding the variable by name must give the address of the global itself, so that a change
    // made through the console name is the one the renderer reads.
    EXPECT_EQ(&d_subdiv16, Cvar_Find("d_subdiv16"));
    EXPECT_EQ(1.0f, d_subdiv16.value);
    EXPECT_EQ(0.0f, d_mipcap.value);
    EXPECT_EQ(1.0f, d_mipscale.value);
}

TEST_F(RasterTest, TheFrameDrawsIntoTheWarpBufferWhileTheWarpIsOn) {
    uint8_t warp[16];
    vid.frame_buffer = frame.data();
    // A stride that differs from the real width of the frame shows that the row length is taken
    // from vid and not worked out from it.
    vid.row_bytes = 333;
    r_warpbuffer = warp;
    for (int on : {0, 1}) {
        r_warp_on = on;
        D_PrepareFrame();
        EXPECT_EQ(on ? warp : frame.data(), d_raster.draw_buffer);
        EXPECT_EQ(on ? WARP_WIDTH : 333, d_raster.draw_rowbytes);
    }
    // The buffer is a local array, so neither the pointer nor the switch may outlive the test.
    r_warp_on = 0;
    r_warpbuffer = nullptr;
}

TEST_F(RasterTest, AViewChangeSetsRowTablesAndParticleSizes) {
    // The particle sizes follow the width of the view, not of the frame: the last case has a 640
    // wide frame but a 320 wide view, and expects 1 and 4 where the full view has 2 and 8. The
    // largest sizes fit the width / 80, rounded: 240 gives 3, 288 gives 3.6 and so 4, 640 gives 8.
    // The first case also has rows longer than its frame is wide, to tell stride from width.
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
    // Large enough for the biggest frame in the table. Only addresses into it are compared;
    // nothing is drawn.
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
        // The larger of the two projection scales is used, as in the first case, where 150 wins
        // over 120.
        EXPECT_EQ(c.x_scale > c.y_scale ? c.x_scale : c.y_scale, d.mip_view_scale);
        EXPECT_EQ(c.frame_w, d.zbuffer_width);
        EXPECT_EQ(2 * c.frame_w, d.zbuffer_rowbytes);
        EXPECT_EQ(c.min_size, d.particle_min_size);
        EXPECT_EQ(c.max_size, d.particle_max_size);
        EXPECT_EQ(c.size_shift, d.particle_size_shift);
        EXPECT_EQ(c.aspect_shift, d.particle_aspect_shift);
        EXPECT_EQ(c.view.x, d.view_x);
        EXPECT_EQ(c.view.y, d.view_y);
        // The limits are the last positions at which a particle of the largest size still fits. In
        // the second case that is 16 + 288 - 4 = 300 across and, with heights doubled by the
        // aspect shift, 8 + 200 - 8 = 200 down.
        EXPECT_EQ(R_View.right - c.max_size, d.particle_right_limit);
        EXPECT_EQ(R_View.bottom - (c.max_size << c.aspect_shift), d.particle_bottom_limit);
        // The warp changes the row length of the colour buffer only; the z rows stay as wide as
        // the frame.
        const int row_width = c.warp ? WARP_WIDTH : c.row_bytes;
        // The last row of the frame is checked although some views end above it, because the
        // tables must cover the whole frame.
        for (int y : {0, 1, c.frame_h - 1}) {
            EXPECT_EQ(y * row_width, d.row_offset[y]);
            EXPECT_EQ(z.data() + y * c.frame_w, d.zrow[y]);
        }
    }
    r_warp_on = 0;
}


// ---- Whole views of toolkit levels ---------------------------------------------------

// A 64 x 64 texture whose 4 x 4 cells carry their cell number, (x / 4) + 16 (y / 4)
// (or base | a coarser code), with each mip level sampled from mip 0.
BspWriterTexture CodedTexture(const std::string& name, int base = -1) {
    BspWriterTexture t;
    t.name = name;
    // Without a base the 16 x 16 cells use up all 256 codes; texel (20, 8) carries 5 + 16 x 2 =
    // 37. With a base the cells are 8 x 8 texels and the codes 0 to 63, so the base must leave the
    // low six bits clear: 0x80 gives 0x80 to 0xBF.
    auto code = [&](int x, int y) {
        return base < 0 ? (uint8_t)((x >> 2) + 16 * (y >> 2)) : (uint8_t)(base | ((x >> 3) + 8 * (y >> 3)));
    };
    for (int m = 0; m < MIPLEVELS; m++)
        for (int y = 0; y < (64 >> m); y++)
            for (int x = 0; x < (64 >> m); x++) t.pixels.push_back(code(x << m, y << m));
    return t;
}

BspWriterTexture FlatTexture(const std::string& name, uint8_t value, int size = 64, uint8_t lower_mips = 0) {
    BspWriterTexture t;
    t.name = name;
    t.width = t.height = (uint32_t)size;
    // Levels below the first get a value of their own, 0 by default, so that a face drawn from the
    // wrong level shows up in the frame.
    for (int m = 0; m < MIPLEVELS; m++)
        for (int i = 0; i < (size >> m) * (size >> m); i++) t.pixels.push_back(m ? lower_mips : value);
    return t;
}

struct TexturedViewTest : RenderTest {
    std::vector<uint8_t> identity;

    // Every light row shows each index as itself: a pixel is its texel.
    void IdentityColours() {
        // The table is a member because vid.colour_map keeps pointing at it for as long as the
        // test renders.
        identity.resize(64 * 256);
        for (size_t i = 0; i < identity.size(); i++) identity[i] = (uint8_t)i;
        vid.colour_map = identity.data();
    }

    // The texture axes of the world face on the plane axis = coordinate.
    const BspTexInfo* FaceAxes(int axis, float coordinate) const {
        const Model* world = cl.worldmodel;
        for (int i = 0; i < world->numsurfaces; i++) {
            const BspPlane* p = world->surfaces[i].plane;
            // Multiplying the coordinate by the normal accepts planes facing either way, since a
            // flipped normal flips dist as well. The first match decides, so the caller relies on
            // all faces in that plane sharing their texture axes.
            if (std::fabs(p->normal[axis]) > 0.99f && std::fabs(p->normal[axis] * coordinate - p->dist) < 0.01f)
                return world->surfaces[i].texinfo;
        }
        return nullptr;
    }
};

// In the coded room the ray through each pixel meets one wall, the floor or
// the ceiling; the pixel shows the texel of that point at the forced mip
// level. Pixels where the code changes within half a pixel are left out (a
// few at the room's edges may still differ).
TEST_F(TexturedViewTest, LitFacesShowTheirTexelsWhereTheProjectionPutsThem) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.room_textures[5] = "wall";  // a lit ceiling
    level.textures.push_back(CodedTexture("wall"));
    level.textures.push_back(CodedTexture("floor"));
    LoadLevel(level);
    IdentityColours();
    Cvar_SetValue("d_mipscale", 0);  // every face at the floor mip level
    struct ViewCase {
        int w, h;
        float eye[3], angles[3];
    } views[] = {
        {320, 240, {-100, -60, 80}, {20, 30, 4}},
        {240, 160, {120, -150, 40}, {-30, 250, 10}},
        {320, 240, {0, 0, 96}, {60, 45, 0}},
    };
    // The lambda below captures the mip level and the view by reference, so it follows the loops
    // without being passed either.
    int mip = 0;
    const ViewCase* v = views;
    Vec3 forward, right, up;
    // The code the point seen at screen (x, y) carries.
    auto expected = [&](double x, double y) {
        // This undoes the projection. Screen y grows downwards and the up axis upwards, hence the
        // minus sign. The direction is not normalised, which does not matter as the distance is
        // measured in the same units.
        const double dx = (x - r_proj.centre_x) / r_proj.x_scale;
        const double dy = -(y - r_proj.centre_y) / r_proj.y_scale;
        double dir[3], best = 1e30;
        int axis = -1;
        float plane = 0;
        for (int i = 0; i < 3; i++) dir[i] = forward[i] + dx * right[i] + dy * up[i];
        for (int i = 0; i < 3; i++) {
            // A ray parallel to a pair of walls never meets them, and dividing by its component
            // would blow up.
            if (std::fabs(dir[i]) < 1e-9) continue;
            // The eye is inside the room, so on each axis the ray can only leave by the wall it
            // heads for. The nearest of the three crossings is the surface seen.
            const float wall = dir[i] > 0 ? level.room_maxs[i] : level.room_mins[i];
            const double t = (wall - v->eye[i]) / dir[i];
            if (t < best) best = t, axis = i, plane = wall;
        }
        const BspTexInfo* info = FaceAxes(axis, plane);
        if (!info) return -1;
        int code[2];
        for (int k = 0; k < 2; k++) {
            double st = info->vecs[k][3];
            for (int i = 0; i < 3; i++) st += (v->eye[i] + best * dir[i]) * info->vecs[k][i];
            // The coordinate is snapped to the start of its texel at this mip level, wrapped to 64
            // and divided into cells. At mip 3 a coordinate of 77.3 gives texel 9, so 72, which
            // wraps to 8 and lies in cell 2. Using floor keeps negative coordinates on the same
            // grid.
            code[k] = ((((int)std::floor(st / (1 << mip))) << mip) & 63) >> 2;
        }
        return code[0] + 16 * code[1];
    };
    for (v = views; v < views + 3; v++) {
        SetFrame(v->w, v->h);
        Vec_AngleVectors(v->angles, forward, right, up);
        for (mip = 0; mip < MIPLEVELS; mip++) {
            SCOPED_TRACE(testing::Message() << "view " << v - views << " mip " << mip);
            Cvar_SetValue("d_mipcap", (float)mip);
            ClearFrame();
            View(v->eye[0], v->eye[1], v->eye[2], v->angles[0], v->angles[1], v->angles[2]);
            Render();
            ASSERT_EQ("", WriteOutsideView());
            const ViewRect& r = R_View.view_rect;
            int checked = 0, wrong = 0;
            for (int y = r.y; y < r.y + r.height; y++) {
                for (int x = r.x; x < r.x + r.width; x++) {
                    const int want = expected(x, y);
                    ASSERT_NE(-1, want) << "no face at " << x << "," << y;
                    if (expected(x - 0.5, y - 0.5) != want || expected(x + 0.5, y - 0.5) != want ||
                        expected(x - 0.5, y + 0.5) != want || expected(x + 0.5, y + 0.5) != want)
                        continue;
                    checked++;
                    if (Pixel(x, y) != want) wrong++;
                }
            }
            // At least a fifth of the view must survive the edge filter, or the test could pass on
            // almost nothing. One wrong pixel in a thousand is allowed, rounded down: 20 for 20000
            // checked.
            EXPECT_GT(checked, r.width * r.height / 5);
            EXPECT_LE(wrong, checked / 1000) << "of " << checked;
        }
    }
}

// A brush entity's faces are textured in the entity's own space: moving the
// entity and the eye by the same step leaves its pixels as they were, while
// the world behind it moves.
TEST_F(TexturedViewTest, BrushEntitiesAreTexturedInTheirOwnSpace) {
    BoxLevel level = BoxCompiler_Submodels(1);
    level.textures.push_back(FlatTexture("wall", 5));
    level.textures.push_back(FlatTexture("floor", 6));
    BspWriterTexture sky = FlatTexture("sky1", 7);
    // The sky needs another size than FlatTexture made, so the pixels are replaced too: 256 x 128
    // / 64 x 85 = 43520 bytes for all four levels.
    sky.width = 256;
    sky.height = 128;
    sky.pixels.assign(256 * 128 / 64 * 85, 7);
    level.textures.push_back(sky);
    // The door's codes have the top bit set, while the walls, floor and sky use 5, 6 and 7. One
    // bit therefore tells which pixels belong to the entity.
    level.textures.push_back(CodedTexture("door", 0x80));
    LoadLevel(level);
    IdentityColours();
    SetFrame(320, 240);
    std::vector<uint8_t> frames[2];
    const float step[3] = {20, 12, 0};
    for (int moved = 0; moved < 2; moved++) {
        // The list is emptied each round; otherwise the unmoved entity would still be drawn in the
        // second frame.
        cl_num_visible_entities = 0;
        AddBrushEntity(1, step[0] * moved, step[1] * moved, step[2] * moved);
        ClearFrame();
        View(60 + step[0] * moved, 30 + step[1] * moved, 60, 8, 200, 0);
        Render();
        ASSERT_EQ("", WriteOutsideView());
        frames[moved] = frame;
    }
    int door = 0;
    for (size_t i = 0; i < frame.size(); i++) {
        const bool a = frames[0][i] & 0x80, b = frames[1][i] & 0x80;
        // The outline has to match first: a pixel showing the door in one frame and the world in
        // the other would make the comparison of texels meaningless.
        ASSERT_EQ(a, b) << i;
        if (!a) continue;
        door++;
        ASSERT_EQ(frames[0][i], frames[1][i]) << i;
    }
    EXPECT_GT(door, 2000);
}

// A 32 x 32 liquid in the water room is drawn from its own texels only; its
// lower mip levels (0x01, in no other texture) are never read.
TEST_F(TexturedViewTest, LiquidsAreDrawnFromTheirOwnTexels) {
    BoxLevel level = BoxCompiler_WaterRoom();
    // The first level holds 0xC0 to 0xDF, as (x + y) % 32 stays below 32. These bounds are the
    // ones used to count liquid pixels below.
    BspWriterTexture water;
    water.name = "*water";
    water.width = water.height = 32;
    for (int m = 0; m < MIPLEVELS; m++)
        for (int y = 0; y < (32 >> m); y++)
            for (int x = 0; x < (32 >> m); x++) water.pixels.push_back(m ? 0x01 : (uint8_t)(0xC0 + (x + y) % 32));
    level.textures.push_back(water);
    LoadLevel(level);
    IdentityColours();
    SetFrame(320, 240);
    int liquid = 0;
    // The liquid's texture coordinates shift with the clock, so several times are tried to reach
    // different texels.
    for (float t : {0.0f, 0.75f, 3.3f}) {
        cl.time = t;
        ClearFrame();
        View(-120, 10, 40, 50, 10, 0);
        Render();
        const ViewRect& r = R_View.view_rect;
        for (int y = r.y; y < r.y + r.height; y++) {
            for (int x = r.x; x < r.x + r.width; x++) {
                ASSERT_NE(0x01, Pixel(x, y)) << x << "," << y;
                if (Pixel(x, y) >= 0xC0 && Pixel(x, y) < 0xE0) liquid++;
            }
        }
    }
    // The count runs over all three frames, which asks for an average of more than 5000 liquid
    // pixels in each.
    EXPECT_GT(liquid, 3 * 5000);
}

// Under water the view goes through the warp buffer: the screen's view
// rectangle is filled from it and nothing outside the rectangle is written.
TEST_F(TexturedViewTest, UnderWaterTheWarpFillsOnlyTheViewRectangle) {
    LoadLevel(BoxCompiler_WaterRoom());
    IdentityColours();
    // Once with the full screen and once with 24 lines kept for the status bar, which makes the
    // view shorter than the screen.
    for (int lines : {0, 24}) {
        SCOPED_TRACE(lines);
        scr_sb_lines = lines;
        SetFrame(240, 160);
        ViewRect r;
        R_ComputeViewRect(ViewRect{0, 0, 240, 160}, &r, lines);
        // The screen's rectangle must agree with the one computed for these lines, because the
        // warp copies into it. The height check after rendering confirms that the view used the
        // same one.
        scr_view_rect = {r.x, r.y, r.width, r.height};
        ClearFrame();
        View(-100, 0, -30, 10, 20, 0);
        Render();
        ASSERT_EQ(1, r_warp_on);
        ASSERT_EQ(r.height, R_View.view_rect.height);
        EXPECT_EQ("", WriteOutsideView());
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++) ASSERT_NE(kFill, Pixel(x, y)) << x << "," << y;
    }
    scr_sb_lines = 0;
}

}  // namespace
