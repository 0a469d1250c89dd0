// View geometry: the view rectangle, the projection constants, the frustum
// and the per-view set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/render/render_fixture.h"

namespace {

// The first five values are the inputs, of which size is a percentage and lines is the height
// taken by the status bar. The rectangle is what must come out.
struct ViewRectCase {
    const char* name;
    int in_width, in_height, lines;
    float size;
    int intermission;
    float lcd;
    ViewRect expected;
};

// In the 77 case, 240 * 0.77 = 184.8 is cut to 184, a multiple of 8, and the height comes to the
// even 122. Centring gives x = (240 - 184) / 2 = 28 and y = (160 - 122) / 2 = 19. Split screen
// then halves only y and height: 60 becomes 30 and 120 becomes 60.
TEST(ViewRect, FollowsSizeLinesIntermissionAndSplitScreen) {
    const ViewRectCase cases[] = {
        {"full", 240, 160, 0, 100, 0, 0, {0, 0, 240, 160}},
        {"above 100 is 100", 240, 160, 0, 120, 0, 0, {0, 0, 240, 160}},
        {"status bar lines", 240, 160, 24, 100, 0, 0, {0, 0, 240, 136}},
        {"smaller, centred", 320, 240, 0, 50, 0, 0, {80, 60, 160, 120}},
        // 240 x 0.3 is below the minimum 96, so the height follows 96 / 240.
        {"minimum width", 240, 160, 0, 30, 0, 0, {72, 48, 96, 64}},
        {"width a multiple of 8, height even", 240, 160, 0, 77, 0, 0, {28, 19, 184, 122}},
        {"intermission fills the screen", 240, 160, 24, 50, 1, 0, {0, 0, 240, 160}},
        {"split screen halves top and height", 320, 240, 0, 50, 0, 1, {80, 30, 160, 60}},
    };
    for (const ViewRectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The three settings are written anew for each case, so none carries over from the one
        // before.
        viewsize.value = c.size;
        cl.intermission = c.intermission;
        lcd_x.value = c.lcd;
        ViewRect out{};
        R_ComputeViewRect(ViewRect{0, 0, c.in_width, c.in_height}, &out, c.lines);
        EXPECT_EQ(c.expected.x, out.x);
        EXPECT_EQ(c.expected.y, out.y);
        EXPECT_EQ(c.expected.width, out.width);
        EXPECT_EQ(c.expected.height, out.height);
    }
}

struct GeometryTest : RenderTest {};

TEST_F(GeometryTest, ProjectionConstantsOfAFullView) {
    SetFrame(320, 240);
    const ViewDef& v = R_View;
    EXPECT_EQ(320, v.right);
    EXPECT_EQ(240, v.bottom);
    // The edges are fixed point with 20 fraction bits. The added 0x7FFFF is one unit less than a
    // half, so an edge exactly midway between two pixels falls on one definite side.
    EXPECT_EQ((int32_t)((320u << 20) + 0x7FFFF), v.right_adjusted_20);
    EXPECT_EQ(0x7FFFF, v.left_adjusted_20);
    EXPECT_FLOAT_EQ(319.01f, v.right_edge);
    EXPECT_FLOAT_EQ(2.0f, v.fov_scale);  // fov 90
    // Pixel centres lie at whole numbers, so the middle of 320 columns is 320 / 2 - 0.5 = 159.5.
    // The scale below is the width over the field-of-view scale: 320 / 2 = 160.
    EXPECT_FLOAT_EQ(159.5f, r_proj.centre_x);
    EXPECT_FLOAT_EQ(119.5f, r_proj.centre_y);
    EXPECT_FLOAT_EQ(160.0f, r_proj.x_scale);
    EXPECT_FLOAT_EQ(160.0f, r_proj.y_scale);
    EXPECT_EQ((int64_t)160 << 23, r_proj.x_scale_923);
    // These constants carry 22 fraction bits, and 4194304 is 2 to the 22nd. The left edge is half
    // a pixel before column 0, hence -0.5.
    EXPECT_EQ((int32_t)(159.5 * 4194304.0), r_proj.centre_x_1022);
    EXPECT_EQ((int32_t)(-0.5 * 4194304.0), r_proj.left_1022);
    EXPECT_EQ((int32_t)(239.5 * 4194304.0), r_proj.bottom_1022);
    EXPECT_FLOAT_EQ(std::sqrt(320.0f * 240.0f / 48640.0f), r_proj.resolution_scale);
    // The left plane faces right into the view, at 45 degrees for fov 90.
    const BspPlane& left = r_base_planes[0];
    EXPECT_NEAR(-std::sqrt(0.5f), left.normal[0], 1e-6);
    EXPECT_NEAR(std::sqrt(0.5f), left.normal[2], 1e-6);
    EXPECT_EQ(5, left.type);
    EXPECT_FALSE(r_proj.fov_above_90);
}

TEST_F(GeometryTest, NarrowFieldOfViewKeepsItsScaleIn64Bits) {
    SetFrame(320, 240);
    scr_fov.value = 10;
    // The variable was written directly, so the geometry has to be worked out again before the
    // constants reflect it.
    R_SetViewGeometry(ViewRect{0, 0, 320, 240}, 0, 1.0f);
    // 320 / (2 tan 5 degrees) is about 1829: far beyond what 9.23 holds in 32 bits.
    EXPECT_GT(r_proj.x_scale, 256.0f);
    EXPECT_EQ((int64_t)((double)r_proj.x_scale * 8388608.0), r_proj.x_scale_923);
    EXPECT_GT(r_proj.x_scale_923, (int64_t)INT32_MAX);
}

TEST_F(GeometryTest, FieldOfViewAbove90HidesTheViewModel) {
    // The limit itself still shows the model: 90 is not above 90.
    for (float fov : {90.0f, 91.0f}) {
        scr_fov.value = fov;
        R_SetViewGeometry(ViewRect{0, 0, 240, 160}, 0, 1.0f);
        EXPECT_EQ(fov > 90, r_proj.fov_above_90 != 0) << fov;
    }
}

TEST_F(GeometryTest, FrustumIndexesPickTheFarthestAndNearestCorners) {
    LoadLevel(BoxCompiler_OneRoom());
    // A yaw of 30 tilts the side planes so their normals have parts on more than one axis, which
    // makes the choice of corner matter.
    View(0, 0, 64, 0, 30, 0);
    Render();
    for (int i = 0; i < 4; i++) {
        const ClipPlane& p = r_view_clip_planes[i];
        // The first three indexes pick the far corner and the last three the near one, from a box
        // stored as minimums, then maximums. Where a normal's x is positive, the far corner takes
        // box[3] = 10 and the near one box[0] = -10.
        const int32_t* index = r_frustum_index_ptr[i];
        const float box[6] = {-10, -20, -30, 10, 20, 30};
        float far_d = 0, near_d = 0;
        for (int j = 0; j < 3; j++) {
            far_d += box[index[j]] * p.normal[j];
            near_d += box[index[j + 3]] * p.normal[j];
        }
        // No other corner lies farther along the normal, or less far.
        for (int corner = 0; corner < 8; corner++) {
            float d = 0;
            // Bit j of the corner number picks the maximum on axis j: corner 5, binary 101, is
            // (10, -20, 30). The eight numbers thus cover all corners of the box.
            for (int j = 0; j < 3; j++) d += box[(corner >> j) & 1 ? j + 3 : j] * p.normal[j];
            EXPECT_LE(d, far_d + 1e-4f);
            EXPECT_GE(d, near_d - 1e-4f);
        }
    }
}

TEST_F(GeometryTest, UnderwaterInALargeModeDrawsAWarpSizedView) {
    LoadLevel(BoxCompiler_WaterRoom());
    SetFrame(320, 240);
    View(-128, 0, -40);  // inside the pool
    Render();
    EXPECT_TRUE(r_warp_on);
    EXPECT_EQ(320, R_View.view_rect.width);
    EXPECT_EQ(200, R_View.view_rect.height);
    // The aspect makes up for stretching 200 rows back over 240: 0.625 * 1.3333 is about 0.833.
    EXPECT_FLOAT_EQ(1.0f * (200.0f / 320.0f) * (320.0f / 240.0f), r_proj.pixel_aspect);
    EXPECT_EQ(r_warpbuffer, nullptr);  // the view's own buffer is gone after the call

    // A 240 x 160 view fits the warp buffer and is never scaled.
    SetFrame(240, 160);
    Render();
    EXPECT_TRUE(r_warp_on);
    EXPECT_EQ(240, R_View.view_rect.width);
    EXPECT_EQ(160, R_View.view_rect.height);
    EXPECT_FLOAT_EQ(1.0f, r_proj.pixel_aspect);

    // Out of the water the full mode comes back.
    SetFrame(320, 240);
    View(0, 0, 64);
    Render();
    EXPECT_FALSE(r_warp_on);
    EXPECT_EQ(240, R_View.view_rect.height);
}

TEST_F(GeometryTest, MultiplayerLocksTheDebugVariablesEveryFrame) {
    LoadLevel(BoxCompiler_OneRoom());
    View(0, 0, 64);
    for (int clients : {1, 2}) {
        cl.maxclients = clients;
        // The values are set again in each pass because a multiplayer render puts them back to 0,
        // while a single-player one leaves them.
        Cvar_Set("r_drawflat", "1");
        Cvar_Set("r_ambient", "5");
        Cvar_Set("r_fullbright", "1");
        Render();
        EXPECT_EQ(clients > 1 ? 0.0f : 1.0f, r_drawflat.value);
        EXPECT_EQ(clients > 1 ? 0.0f : 5.0f, r_ambient.value);
        EXPECT_EQ(clients > 1 ? 0.0f : 1.0f, r_fullbright.value);
        EXPECT_EQ(clients > 1 ? 0 : 5, R_View.ambient_light);
    }
    Cvar_Set("r_ambient", "-3");
    // The client count goes back to 1 first. With 2 clients the lock alone would give 0, and the
    // clamp of a negative value would go untested.
    cl.maxclients = 1;
    Render();
    EXPECT_EQ(0, R_View.ambient_light);
}

TEST_F(GeometryTest, UsageReportsShowThePreviousView) {
    LoadLevel(BoxCompiler_OneRoom());
    View(0, 0, 64);
    // This render has the reports off and only gathers the counts; the second one prints them.
    Render();
    Cvar_Set("r_numsurfs", "1");
    Cvar_Set("r_numedges", "1");
    Mark();
    Render();
    // The room seen from its middle, looking along +x: some faces, plus
    // index 0 and the background.
    const std::string out = Output();
    int used = 0, total = 0, most = 0;
    ASSERT_EQ(3, sscanf(out.c_str(), "Used %d of %d surfs; %d max", &used, &total, &most)) << out;
    EXPECT_GT(used, 2);
    EXPECT_EQ(MIN_SURFACES + 1, total);
    // One view has been counted so far, so the maximum equals the current use.
    EXPECT_EQ(used, most);
    // The search starts at 1 because the first report begins with the same word at position 0.
    const size_t edges = out.find("Used ", 1);
    ASSERT_NE(std::string::npos, edges);
    ASSERT_EQ(3, sscanf(out.c_str() + edges, "Used %d of %d edges; %d max", &used, &total, &most)) << out;
    EXPECT_GT(used, 0);
    EXPECT_EQ(MIN_EDGES, total);
}

}  // namespace
