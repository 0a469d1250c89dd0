// Light styles and dynamic lights: the style values for a client time, the
// surfaces a dynamic light marks on a toolkit level, and the light read under
// a point from the level's light maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "render/r_local.h"
#include "render/render.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"

namespace {

struct StyleTest : EngineTest {
    void SetStyle(int s, const char* map) {
        snprintf(cl_lightstyles[s].map, sizeof cl_lightstyles[s].map, "%s", map);
        cl_lightstyles[s].length = (int32_t)strlen(cl_lightstyles[s].map);
    }
};

TEST_F(StyleTest, ValuesFollowTheMapsAndTheTime) {
    struct Case {
        const char* map;
        double time;
        int32_t value;
    } cases[] = {
        {"a", 3.7, 0},
        {"m", 0, 264},
        {"m", 12.34, 264},
        {"z", 1, 550},
        {"", 2, 256},
        {"1m", 5.3, 264},
        {"1", 5.3, 256},         // a prefix alone
        {"abc", 0.25, 44},       // tick 2: c
        {"abc", 0.35, 0},        // tick 3: a again
        {"2ab", 0.25, 22},       // 20 a second: tick 5, 5 mod 2 = 1: b
        {"3abc", 0.25, 22},      // 30 a second: tick 7, 7 mod 3 = 1: b
        {"1abc", 0.25, 44},      // tick 2 over "abc"
        {"abc", -0.25, 22},      // tick -2: remainder 1, b
        {"2ab", -0.25, 22},      // tick -5: remainder 1, b
        {"3abcd", -0.1, 22},     // tick -3 over four letters: remainder 1, b
        {"A", 0, ('A' - 'a') * 22},  // below 'a': negative
    };
    for (const Case& c : cases) {
        SetStyle(7, c.map);
        cl.time = c.time;
        R_AnimateLightStyles();
        EXPECT_EQ(c.value, R_LightStyleValues[7]) << '"' << c.map << "\" at " << c.time;
    }
}

TEST_F(StyleTest, EveryStyleIsWrittenEachView) {
    for (int s = 0; s < 64; s++) R_LightStyleValues[s] = -1;
    SetStyle(63, "z");
    cl.time = 1;
    R_AnimateLightStyles();
    for (int s = 0; s < 63; s++) EXPECT_EQ(256, R_LightStyleValues[s]) << s;
    EXPECT_EQ(550, R_LightStyleValues[63]);
}

TEST_F(StyleTest, StyleNumbersPastTheTableReadAsZero) {
    for (int s = 0; s < 64; s++) R_LightStyleValues[s] = 100 + s;
    EXPECT_EQ(100, R_StyleValue(0));
    EXPECT_EQ(163, R_StyleValue(63));
    for (int s : {64, 65, 200, 254, 255}) EXPECT_EQ(0, R_StyleValue(s)) << s;
}

struct LightLevelTest : RenderTest {
    std::vector<BspSurface*> Faces() {
        std::vector<BspSurface*> out;
        for (int i = 0; i < cl.worldmodel->numsurfaces; i++) out.push_back(&cl.worldmodel->surfaces[i]);
        return out;
    }
    static bool Marked(const BspSurface* f, uint32_t bit) { return f->dlightframe == dlight_frame && (f->dlightbits & bit); }
    DynamicLight* Light(int i, float x, float y, float z, float radius) {
        DynamicLight* l = &cl_dynamic_lights[i];
        l->origin[0] = x;
        l->origin[1] = y;
        l->origin[2] = z;
        l->radius = radius;
        l->die = (float)cl.time + 1;
        return l;
    }
};

TEST_F(LightLevelTest, PushMarksTheSurfacesTheLightReaches) {
    LoadLevel(BoxCompiler_OneRoom());
    struct Case {
        const char* what;
        float x, y, z, radius;
        float die_after;  // seconds after the client time
        bool marks;
    } cases[] = {
        {"floor", 0, 0, 20, 50, 1, true},
        {"negative radius", 0, 0, 20, -50, 1, true},
        {"corner", 250, 250, 20, 50, 1, true},
        {"ceiling", -100, 30, 170, 40, 1, true},
        {"dies now", 0, 0, 20, 50, 0, true},
        {"dead", 0, 0, 20, 50, -0.5f, false},
        {"radius 0", 0, 0, 20, 0, 1, false},
        {"reaches nothing", 0, 0, 96, 50, 1, false},
    };
    cl.time = 10;
    for (const Case& c : cases) {
        memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
        r_framecount++;
        DynamicLight* l = Light(31, c.x, c.y, c.z, c.radius);
        l->die = (float)(cl.time + c.die_after);
        R_PushDynamicLights();
        EXPECT_EQ(r_framecount + 1, dlight_frame);
        int marked = 0;
        for (BspSurface* f : Faces()) {
            const float d = Vec_DotProduct(l->origin, f->plane->normal) - f->plane->dist;
            const bool reaches = c.marks && std::fabs(d) <= std::fabs(c.radius);
            EXPECT_EQ(reaches, Marked(f, 1u << 31)) << c.what << " plane dist " << d;
            marked += Marked(f, 1u << 31);
        }
        EXPECT_EQ(c.marks, marked > 0) << c.what;
    }
}

TEST_F(LightLevelTest, MarksOfAnEarlierFrameAreClearedOnFirstTouch) {
    LoadLevel(BoxCompiler_OneRoom());
    cl.time = 1;
    Light(0, 0, 0, 20, 50);
    Light(1, 0, 0, 20, 50);
    R_PushDynamicLights();
    r_framecount++;
    memset(&cl_dynamic_lights[0], 0, sizeof cl_dynamic_lights[0]);
    R_PushDynamicLights();
    int floor = 0;
    for (BspSurface* f : Faces()) {
        if (f->dlightframe != dlight_frame) continue;
        EXPECT_EQ(2u, f->dlightbits);
        floor++;
    }
    EXPECT_GT(floor, 0);
}

TEST_F(LightLevelTest, PointReadsTheLightMapBelowIt) {
    LoadLevel(BoxCompiler_OneRoom());  // samples 160..167 over style 0
    const Vec3 point = {10, 20, 64};
    R_View.ambient_light = 0;
    R_LightStyleValues[0] = 256;
    const int normal = R_LightAtPoint(point);
    EXPECT_GE(normal, 160);
    EXPECT_LE(normal, 167);
    R_LightStyleValues[0] = 512;
    EXPECT_EQ(2 * normal, R_LightAtPoint(point));
    R_LightStyleValues[0] = 0;
    EXPECT_EQ(0, R_LightAtPoint(point));
    // A style below 'a' from a server is darkness at the floor, not a miss
    // that would go on to read what lies under it.
    R_LightStyleValues[0] = -22;
    const Vec3 below = {10, 20, -2048};
    EXPECT_EQ(0, R_LightPointRecursive(cl.worldmodel->nodes, point, below));
    EXPECT_EQ(0, R_LightAtPoint(point));
    R_View.ambient_light = 30;
    EXPECT_EQ(30, R_LightAtPoint(point));  // raised to the ambient light

    // Open space down to the first plane meets no surface.
    const Vec3 high = {10, 20, 100}, low = {10, 20, 50};
    EXPECT_EQ(-1, R_LightPointRecursive(cl.worldmodel->nodes, high, low));
}

TEST_F(LightLevelTest, FloorStylesAndSamplesDecideThePoint) {
    LoadLevel(BoxCompiler_OneRoom());
    const Vec3 point = {10, 20, 64};
    R_View.ambient_light = 12;
    std::vector<BspSurface*> floor;
    for (BspSurface* f : Faces())
        if (f->plane->normal[2] != 0 && f->plane->dist == 0) floor.push_back(f);
    ASSERT_FALSE(floor.empty());

    for (BspSurface* f : floor) f->styles[0] = 70;  // past the value table: dark
    EXPECT_EQ(12, R_LightAtPoint(point));
    for (BspSurface* f : floor) {
        f->styles[0] = 0;
        f->samples = nullptr;  // no samples: 0
    }
    EXPECT_EQ(12, R_LightAtPoint(point));
}

TEST_F(LightLevelTest, LevelWithoutLightDataReads255) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.light = false;
    LoadLevel(level);
    const Vec3 point = {10, 20, 64};
    EXPECT_EQ(255, R_LightAtPoint(point));
}

}  // namespace
