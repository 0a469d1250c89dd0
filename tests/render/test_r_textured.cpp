// The textured, lit world: in a room with a checker texture on every wall and
// a colour map whose row r maps index c to (c & 0xF0) | (r >> 2), each pixel
// shows which checker square the projection puts there and which light row
// lit it. The cache rebuilds exactly what changed; the same view gives the
// same bytes, with a warm cache or after a flush.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/render_fixture.h"

namespace {

constexpr int kSquare = 8;  // texels a side of a checker square at mip 0

// Wall k's texture: squares of ramp 2k+1 and ramp 2k+2 (index 16 * ramp + 3).
BspWriterTexture Checker(const std::string& name, int wall) {
    BspWriterTexture t;
    t.name = name;
    t.width = t.height = 64;
    for (int m = 0; m < 4; m++) {
        const int size = 64 >> m, square = kSquare >> m;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                const bool odd = ((x / square) + (y / square)) & 1;
                t.pixels.push_back((uint8_t)(16 * (2 * wall + (odd ? 2 : 1)) + 3));
            }
    }
    return t;
}


struct TexturedTest : RenderTest {
    std::vector<uint8_t> colour_map = TestRender_RowColourMap();
    BoxLevel level;

    void SetUp() override {
        RenderTest::SetUp();
        vid.colour_map = colour_map.data();
        for (int k = 0; k < 6; k++) {
            level.room_textures[k] = "check" + std::to_string(k);
            level.textures.push_back(Checker(level.room_textures[k], k));
        }
        level.light_level = 160;
        // Small enough that no wall is cut for its light map: the only face
        // edges are the room's.
        for (int k = 0; k < 2; k++) {
            level.room_mins[k] = -112;
            level.room_maxs[k] = 112;
        }
        // Every surface at mip 0, whatever its distance.
        d_mipscale.value = 0;
    }

    // The face of the room's box the ray from the eye meets, and the point.
    bool Hit(const Vec3 eye, const Vec3 dir, int* wall, Vec3 point) const {
        float best = 1e9f;
        *wall = -1;
        for (int k = 0; k < 6; k++) {
            const int axis = k / 2 < 2 ? k / 2 : 2;
            const bool max_side = (k % 2) == 1;
            const float bound = max_side ? level.room_maxs[axis] : level.room_mins[axis];
            if (std::fabs(dir[axis]) < 1e-6f) continue;
            const float t = (bound - eye[axis]) / dir[axis];
            if (t <= 0 || t >= best) continue;
            best = t;
            *wall = k;
        }
        if (*wall < 0) return false;
        for (int i = 0; i < 3; i++) point[i] = eye[i] + dir[i] * best;
        return true;
    }
};

// Walls in BoxLevel order: -x, +x, -y, +y, floor, ceiling; the texinfo of a
// face on each wall gives its texture axes.
const BspTexInfo* WallTexinfo(const Model* world, int wall) {
    const int axis = wall < 4 ? wall / 2 : 2;
    const float sign = wall < 4 ? (wall % 2 ? -1.0f : 1.0f) : (wall == 4 ? 1.0f : -1.0f);
    for (int i = 0; i < world->numsurfaces; i++) {
        const BspSurface& f = world->surfaces[i];
        float n = f.plane->normal[axis];
        if (f.flags & SURF_BACKSIDE) n = -n;
        if (std::fabs(n - sign) < 1e-4f) return f.texinfo;
    }
    return nullptr;
}

TEST_F(TexturedTest, EveryPixelShowsTheTexelTheProjectionPutsThere) {
    struct ViewCase {
        float x, y, z, pitch, yaw, roll;
    };
    const ViewCase views[] = {{0, 0, 64, 0, 0, 0}, {-60, 30, 96, 20, 135, 0}, {70, -80, 40, -30, 250, 10}};
    LoadLevel(level);
    const Model* world = cl.worldmodel;
    for (const auto& size : {std::pair{240, 160}, std::pair{320, 240}}) {
        SetFrame(size.first, size.second);
        for (const ViewCase& v : views) {
            SCOPED_TRACE(testing::Message() << v.x << "," << v.y << "," << v.z << " yaw " << v.yaw << " frame "
                                            << width << "x" << height);
            View(v.x, v.y, v.z, v.pitch, v.yaw, v.roll);
            Render();
            int checked = 0, wrong = 0;
            // The wall and texture point the ray through screen point (px, py)
            // meets, as the drawers sample it; false near the room's edges.
            auto hit_at = [&](int px, int py, int* wall, float* s, float* t) {
                const float xv = (px - r_proj.centre_x) / r_proj.x_scale;
                const float yv = -(py - r_proj.centre_y) / r_proj.y_scale;
                Vec3 dir, p;
                for (int i = 0; i < 3; i++) dir[i] = R_ViewForward[i] + xv * R_ViewRight[i] + yv * R_ViewUp[i];
                if (!Hit(R_View.view_origin, dir, wall, p)) return false;
                const int own = *wall < 4 ? *wall / 2 : 2;
                for (int i = 0; i < 3; i++) {
                    if (i == own) continue;
                    if (std::fabs(p[i] - level.room_mins[i]) < 2 || std::fabs(p[i] - level.room_maxs[i]) < 2) return false;
                }
                const BspTexInfo* ti = WallTexinfo(world, *wall);
                if (!ti) return false;
                *s = Vec_DotProduct(p, ti->vecs[0]) + ti->vecs[0][3];
                *t = Vec_DotProduct(p, ti->vecs[1]) + ti->vecs[1][3];
                return true;
            };
            for (int py = 2; py < height - 2; py += 3) {
                for (int px = 2; px < width - 2; px += 3) {
                    int wall, left_wall, right_wall;
                    float s, t, ignored_s, ignored_t;
                    if (!hit_at(px, py, &wall, &s, &t)) continue;
                    // The drawers correct perspective every 8 pixels and clamp at the
                    // face's edges: the whole stretch around the pixel must lie on
                    // the same wall, away from its edges.
                    if (!hit_at(px - 8, py, &left_wall, &ignored_s, &ignored_t) || left_wall != wall) continue;
                    if (!hit_at(px + 8, py, &right_wall, &ignored_s, &ignored_t) || right_wall != wall) continue;
                    // Away from square borders, where a step may land a texel off.
                    const float fs = s - kSquare * std::floor(s / kSquare), ft = t - kSquare * std::floor(t / kSquare);
                    if (fs < 1.5f || fs > kSquare - 1.5f || ft < 1.5f || ft > kSquare - 1.5f) continue;
                    const bool odd = ((int)std::floor(s / kSquare) + (int)std::floor(t / kSquare)) & 1;
                    const int ramp = 2 * wall + (odd ? 2 : 1);
                    const uint8_t got = Pixel(px, py);
                    checked++;
                    if ((got >> 4) != ramp && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << " wall " << wall << " s " << s << " t " << t
                                      << ": ramp " << (got >> 4) << ", want " << ramp;
                    // The light map is about level 160 everywhere: rows 22 and 23.
                    if ((got & 15) != 5 && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << " lit from row group " << (got & 15);
                }
            }
            EXPECT_EQ(0, wrong);
            EXPECT_GT(checked, 100);
            EXPECT_EQ("", WriteOutsideView());
        }
    }
}

TEST_F(TexturedTest, TheSameViewGivesTheSameBytesWarmOrAfterAFlush) {
    LoadLevel(level);
    SetFrame(320, 240);
    View(-60, 30, 96, 20, 135, 0);
    Render();
    const uint32_t first = ViewChecksum();
    ClearFrame();
    Render();
    EXPECT_EQ(first, ViewChecksum());
    D_FlushSurfaceCache();
    ClearFrame();
    Render();
    EXPECT_EQ(first, ViewChecksum());
}

// Faces whose cache blocks a view built or rebuilt: their blocks' texel
// bytes changed or their slot was empty before.
struct Snapshot {
    std::vector<SurfaceCacheBlock*> slots;
    std::vector<int32_t> light0;
};

Snapshot Take(const Model* world) {
    Snapshot s;
    for (int i = 0; i < world->numsurfaces; i++) {
        SurfaceCacheBlock* b = world->surfaces[i].cachespots[0];
        s.slots.push_back(b);
        s.light0.push_back(b ? b->light_values[0] : -1);
    }
    return s;
}

TEST_F(TexturedTest, ALightStyleChangeRebuildsExactlyTheFacesThatUseIt) {
    LoadLevel(level);
    SetFrame(320, 240);
    View(0, 0, 64, 0, 45, 0);
    Render();
    Model* world = cl.worldmodel;
    // Give one visible face style 5 in its first slot; no other face has it.
    BspSurface* styled = nullptr;
    for (int i = 0; i < world->numsurfaces && !styled; i++)
        if (world->surfaces[i].cachespots[0] && world->surfaces[i].samples) styled = &world->surfaces[i];
    ASSERT_NE(nullptr, styled);
    styled->styles[0] = 5;
    snprintf(cl_lightstyles[5].map, sizeof cl_lightstyles[5].map, "%s", "m");
    cl_lightstyles[5].length = 1;
    Render();
    const Snapshot before = Take(world);
    // Same values again: nothing is rebuilt.
    const int32_t built = r_surfaces_built;
    Render();
    EXPECT_EQ(built, r_surfaces_built);
    // Style 5 brightens: only the styled face's block takes the new value.
    snprintf(cl_lightstyles[5].map, sizeof cl_lightstyles[5].map, "%s", "z");
    Render();
    const Snapshot after = Take(world);
    for (int i = 0; i < world->numsurfaces; i++) {
        if (&world->surfaces[i] == styled) {
            ASSERT_NE(nullptr, after.slots[(size_t)i]);
            EXPECT_EQ(('z' - 'a') * 22, after.light0[(size_t)i]);
        } else {
            EXPECT_EQ(before.light0[(size_t)i], after.light0[(size_t)i]) << "face " << i;
        }
    }
    EXPECT_EQ(built + 1, r_surfaces_built);
}

TEST_F(TexturedTest, ADynamicLightRebuildsTheFacesItReachesWhileItShines) {
    LoadLevel(level);
    SetFrame(320, 240);
    View(0, 0, 64, 0, 0, 0);
    Render();
    const int32_t warm = r_surfaces_built;
    Render();
    EXPECT_EQ(warm, r_surfaces_built);  // nothing changed, nothing rebuilt
    // A light near the +x wall, ahead of the eye.
    DynamicLight& light = cl_dynamic_lights[0];
    light.origin[0] = 240;
    light.origin[1] = 0;
    light.origin[2] = 64;
    light.radius = 150;
    light.die = 100;
    R_PushDynamicLights();
    Render();
    const int32_t lit = r_surfaces_built - warm;
    EXPECT_GT(lit, 0);
    // Lit faces are rebuilt every frame the light shines...
    R_PushDynamicLights();
    Render();
    EXPECT_EQ(warm + 2 * lit, r_surfaces_built);
    // ...and once more after it goes out, then never again.
    light.die = 0;
    R_PushDynamicLights();
    Render();
    EXPECT_EQ(warm + 3 * lit, r_surfaces_built);
    R_PushDynamicLights();
    Render();
    EXPECT_EQ(warm + 3 * lit, r_surfaces_built);
}

}  // namespace
