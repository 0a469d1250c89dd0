// The alias triangle rasteriser: coverage of scan-converted triangles (shared
// edges filled once, degenerate ones skipped), texturing, lighting through
// the colour map, the z test, the edge-step table, subdivision and points.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "render/r_alias.h"
#include "tests/render/render_fixture.h"

namespace {

// Fixture that drives the rasteriser directly, with no model or level. SetUp points the global
// d_triangle_set at the verts and tris members, so a test only fills those arrays, calls
// D_DrawTriangleSet and reads the frame back through Drawn, Pixel and Depth. The skin and colour
// map are reached by pointer too, so neither vector may be resized after SetUp.
struct AliasRasterTest : RenderTest {
    static constexpr int kSkinW = 32, kSkinH = 32;
    std::vector<uint8_t> skin;
    std::vector<uint8_t> colour_map;
    AliasFinalVertex verts[8]{};
    AliasTriangle tris[4]{};

    void SetUp() override {
        RenderTest::SetUp();
        SetFrame(160, 120);
        ASSERT_EQ(width, R_View.right);
        ASSERT_EQ(height, R_View.bottom);
        D_PrepareFrame();
        D_ResizeView();
        // Texel (s, t) holds (t * 8 + s) & 0xFF, so a pixel names its texel.
        skin.resize((size_t)kSkinW * kSkinH);
        // One step in s changes the value by 1 and one step in t by 8. The byte wraps past 255,
        // but the gradients drawn below stay at s + t <= 20, so at most 160.
        for (int t = 0; t < kSkinH; t++)
            for (int s = 0; s < kSkinW; s++) skin[(size_t)(t * kSkinW + s)] = (uint8_t)((t * 8 + s) & 0xFF);
        // Row r maps texel c to c ^ r, so the light row shows as well.
        colour_map.resize(64 * 256);
        // Row 0 leaves the texel unchanged, so tests at light 0 read texels directly. For other
        // rows a second XOR with the row gives the texel back.
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 256; c++) colour_map[(size_t)(r * 256 + c)] = (uint8_t)(c ^ r);
        d_alias_colormap = colour_map.data();
        TriangleSetDesc& set = d_triangle_set;
        set = TriangleSetDesc{};
        set.skin_pixels = skin.data();
        set.skin_width = kSkinW;
        set.skin_height = kSkinH;
        set.finals = verts;
        set.triangles = tris;
        set.triangle_count = 1;
        // Half the skin width in 16.16, the format V gives s: 16 texels for this skin.
        set.seam_fixup = (kSkinW >> 1) << 16;
        Clear();
    }

    // Everything passes the z test unless a test says otherwise.
    void Clear() {
        ClearFrame();
        // The fill follows ClearFrame so that it has the last word on the depths. It skips the
        // kGuard entries at both ends.
        std::fill(zbuf.begin() + kGuard, zbuf.end() - kGuard, (int16_t)-32768);
    }

    // Takes whole pixels and texels. s, t and zi have 16 fraction bits, so the default zi is
    // stored as depth 100; light has 8, so 12 << 8 selects colour map row 12.
    static AliasFinalVertex V(int u, int v, int s = 0, int t = 0, int light = 0, int zi = 100 << 16) {
        return AliasFinalVertex{u, v, s << 16, t << 16, light, zi, 0};
    }

    void Tri(int i, int a, int b, int c, int facesfront = 1) {
        tris[i].facesfront = facesfront;
        tris[i].vertindex[0] = (int16_t)a;
        tris[i].vertindex[1] = (int16_t)b;
        tris[i].vertindex[2] = (int16_t)c;
    }

    // A pixel counts as drawn when it differs from kFill, so a test must not draw that colour. The
    // set sorts by x first, which makes begin() a leftmost pixel.
    std::set<std::pair<int, int>> Drawn() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < kRowBytes; x++)
                if (Pixel(x, y) != kFill) out.insert({x, y});
        return out;
    }
};

// The winding the rasteriser draws: clockwise on screen (v downwards).
TEST_F(AliasRasterTest, TwoHalvesOfARectangleFillItOnceWithoutGaps) {
    // The cases include a tall sliver, the whole frame, a single pixel and a single row.
    struct Case {
        int u0, v0, u1, v1;
    } cases[] = {{4, 4, 20, 14}, {10, 2, 13, 40}, {0, 0, 160, 120}, {30, 20, 31, 21}, {50, 60, 150, 61}};
    for (const Case& c : cases) {
        Clear();
        verts[0] = V(c.u0, c.v0);
        verts[1] = V(c.u1, c.v0);
        verts[2] = V(c.u1, c.v1);
        verts[3] = V(c.u0, c.v1);
        Tri(0, 0, 1, 2);
        D_DrawTriangleSet();
        const auto first = Drawn();
        // Each half is drawn on a cleared frame; otherwise pixels of the first would show up in
        // the second's set and hide whether the shared diagonal is filled twice.
        Clear();
        Tri(0, 0, 2, 3);
        D_DrawTriangleSet();
        const auto second = Drawn();
        std::set<std::pair<int, int>> both;
        for (const auto& p : first) {
            EXPECT_EQ(0u, second.count(p)) << p.first << "," << p.second << " drawn twice";
            both.insert(p);
        }
        both.insert(second.begin(), second.end());
        std::set<std::pair<int, int>> want;
        // The right column and bottom row are excluded: the first case covers x 4 to 19 and y 4 to
        // 13, 160 pixels.
        for (int y = c.v0; y < c.v1; y++)
            for (int x = c.u0; x < c.u1; x++) want.insert({x, y});
        EXPECT_EQ(want, both) << c.u0 << "," << c.v0 << " - " << c.u1 << "," << c.v1;
        EXPECT_EQ("", WriteOutsideView());
    }
}

TEST_F(AliasRasterTest, BackFacingAndDegenerateTrianglesDrawNothing) {
    const AliasFinalVertex sets[][3] = {
        {V(4, 4), V(20, 20), V(20, 4)},   // counter-clockwise
        {V(4, 4), V(12, 12), V(20, 20)},  // on one line
        {V(4, 4), V(20, 4), V(30, 4)},    // flat
        {V(9, 9), V(9, 9), V(9, 9)},
    };
    Tri(0, 0, 1, 2);
    for (const auto& s : sets) {
        for (int i = 0; i < 3; i++) verts[i] = s[i];
        d_triangle_set.subdivide = 0;
        D_DrawTriangleSet();
        // The same vertices go through the subdividing path as well. The frame is not cleared
        // between cases, so a pixel from either path stays visible to the check.
        d_triangle_set.subdivide = 1;
        D_BuildSkinRowTable();
        D_DrawTriangleSet();
        EXPECT_TRUE(Drawn().empty());
    }
}

TEST_F(AliasRasterTest, ATriangleOneRowHighDrawsThatRow) {
    verts[0] = V(5, 10);
    verts[1] = V(25, 10);
    verts[2] = V(5, 11);
    Tri(0, 0, 1, 2);
    D_DrawTriangleSet();
    const auto drawn = Drawn();
    ASSERT_FALSE(drawn.empty());
    for (const auto& p : drawn) EXPECT_EQ(10, p.second);
    // The left edge is inclusive, while the bottom vertex's row 11 gets nothing.
    EXPECT_EQ(5, drawn.begin()->first);
}

// One texel per pixel in s and t: each pixel shows the texel under it, the
// t fraction carrying a whole skin row at each new row.
TEST_F(AliasRasterTest, TexelsFollowTheSkinCoordinates) {
    verts[0] = V(10, 5, 0, 0);
    verts[1] = V(30, 5, 20, 0);
    verts[2] = V(10, 25, 0, 20);
    Tri(0, 0, 1, 2);
    D_DrawTriangleSet();
    const auto drawn = Drawn();
    // The triangle's area is 200 pixels, so this keeps the loop from passing on a nearly empty
    // set. As an example of the loop, pixel (13, 7) has s = 3 and t = 2 and must show 19.
    ASSERT_GT(drawn.size(), 150u);
    for (const auto& p : drawn) {
        const int s = p.first - 10, t = p.second - 5;
        EXPECT_EQ((uint8_t)((t * 8 + s) & 0xFF), Pixel(p.first, p.second)) << p.first << "," << p.second;
    }
}

TEST_F(AliasRasterTest, LightPicksTheColourMapRowAndZOrdersPixels) {
    verts[0] = V(10, 5, 0, 0, 12 << 8, 200 << 16);
    verts[1] = V(30, 5, 0, 0, 12 << 8, 200 << 16);
    verts[2] = V(10, 25, 0, 0, 12 << 8, 200 << 16);
    Tri(0, 0, 1, 2);
    // A nearer entry at (12, 7) keeps its pixel.
    zbuf[(size_t)(kGuard + 7 * width + 12)] = 201;
    D_DrawTriangleSet();
    EXPECT_EQ((uint8_t)(0 ^ 12), Pixel(11, 6));
    EXPECT_EQ(200, Depth(11, 6));
    EXPECT_EQ(kFill, Pixel(12, 7));
    EXPECT_EQ(201, Depth(12, 7));
    // An equal entry is drawn over.
    ClearFrame();
    // Every depth now equals the triangle's own 200, the boundary of the z test.
    std::fill(zbuf.begin() + kGuard, zbuf.end() - kGuard, (int16_t)200);
    D_DrawTriangleSet();
    EXPECT_EQ((uint8_t)12, Pixel(11, 6));
}

TEST_F(AliasRasterTest, SeamVerticesOfBackSkinTrianglesMoveHalfASkin) {
    verts[0] = V(10, 5, 0, 0);
    verts[1] = V(30, 5, 0, 0);
    verts[2] = V(10, 25, 0, 0);
    // Set after V, which writes 0 to the flags.
    for (int i = 0; i < 3; i++) verts[i].flags = ALIAS_ONSEAM;
    Tri(0, 0, 1, 2, 1);
    D_DrawTriangleSet();
    EXPECT_EQ(0, Pixel(12, 8));
    Tri(0, 0, 1, 2, 0);
    // Drawn over the first triangle without clearing; the depths are equal, so the new pixels
    // replace the old. With s = 0 the shift lands on texel 16.
    D_DrawTriangleSet();
    EXPECT_EQ(kSkinW / 2, Pixel(12, 8));
}

TEST_F(AliasRasterTest, EdgeStepsAreFloorDivisions) {
    int base = 0, up = 0;
    // Truncating division would give -1 with remainder -2. The floor is -2 with remainder 1, since
    // -2 * 3 + 1 = -5.
    D_EdgeStep(-5, 3, &base, &up);
    EXPECT_EQ(-2, base);
    EXPECT_EQ(1, up);
    for (int dv = 1; dv <= 40; dv++)
        for (int du = -40; du <= 40; du++) {
            D_EdgeStep(du, dv, &base, &up);
            // This identity together with 0 <= up < dv admits only the floor quotient, so no
            // separate division is needed as a reference.
            EXPECT_EQ(du, base * dv + up) << du << "/" << dv;
            EXPECT_GE(up, 0);
            EXPECT_LT(up, dv);
        }
}

TEST_F(AliasRasterTest, SubdivisionFillsInsideTheTriangleWithTheFirstVertexLight) {
    verts[0] = V(10, 5, 0, 0, 3 << 8);
    verts[1] = V(30, 5, 20, 0, 3 << 8);
    verts[2] = V(10, 25, 0, 20, 3 << 8);
    Tri(0, 0, 1, 2);
    d_triangle_set.subdivide = 1;
    D_BuildSkinRowTable();
    D_DrawTriangleSet();
    const auto drawn = Drawn();
    // Only containment and a minimum count are checked here, not exact coverage.
    ASSERT_GT(drawn.size(), 100u);
    for (const auto& p : drawn) {
        const int s = p.first - 10, t = p.second - 5;
        EXPECT_GE(s, 0);
        EXPECT_GE(t, 0);
        EXPECT_LE(s + t, 20);
        // The light of the first vertex for every pixel; the split points'
        // skin coordinates keep fractions their screen positions drop.
        const int texel = Pixel(p.first, p.second) ^ 3;
        const int want = t * 8 + s;
        // Accepts one texel further in s, in t or in both. At (12, 6) the wanted texel is 10, and
        // 11, 18 and 19 pass too.
        EXPECT_TRUE(texel == want || texel == want + 1 || texel == want + 8 || texel == want + 9)
            << p.first << "," << p.second << ": " << texel;
    }
}

TEST_F(AliasRasterTest, PointsPlotOnlyInsideTheView) {
    // Built before plotting points, as before the subdivided draws; the scan-converted tests do
    // without it.
    D_BuildSkinRowTable();
    // The second point lies in the first column past the view and the third in the first row below
    // it, so only the first may plot. Its texel is 10, which row 5 turns into 15.
    AliasFinalVertex points[3] = {V(3, 4, 2, 1, 5 << 8), V(width, 4), V(3, height)};
    D_DrawTriangleSetPoints(points, 3);
    EXPECT_EQ((uint8_t)((1 * 8 + 2) ^ 5), Pixel(3, 4));
    EXPECT_EQ(100, Depth(3, 4));
    EXPECT_EQ("", WriteOutsideView());
    EXPECT_EQ(1u, Drawn().size());
}

}  // namespace
