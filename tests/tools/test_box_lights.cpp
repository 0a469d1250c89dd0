// The box compiler's point lights: the flat pattern kept when a level has no
// lights, fall-off and the front-side rule at every sample, maps of their own
// for light styles with the four-map cap, clamping, and the maps' sizes and
// offsets as the engine's level loader finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"
#include "render/r_model.h"
#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"

namespace {

// Levels are compiled in memory and their light samples checked against brightness worked out a
// second time here. Level copies the needed lumps out of the writer, LitFaces rebuilds each lit
// face's sample grid from them, and LitFace::Point turns a grid position into a world point that
// Reach can measure to the lights. A LitFace points into its Level's faces, so the Level has to
// outlive it. Faces stay in file order throughout, which the offset checks rely on. The fixture at
// the end starts enough of the engine to load the same bytes and compares its surfaces with the
// rebuilt grids.
struct Level {
    std::vector<BspDiskPlane> planes;
    std::vector<BspDiskFace> faces;
    std::vector<BspDiskTexinfo> texinfo;
    std::vector<BspDiskVertex> vertexes;
    std::vector<BspDiskEdge> edges;
    std::vector<int32_t> surfedges;
    std::vector<uint8_t> lighting;

    explicit Level(const BspWriter& b)
        : planes(BspWriter_GetLump<BspDiskPlane>(b, LUMP_PLANES)),
          faces(BspWriter_GetLump<BspDiskFace>(b, LUMP_FACES)),
          texinfo(BspWriter_GetLump<BspDiskTexinfo>(b, LUMP_TEXINFO)),
          vertexes(BspWriter_GetLump<BspDiskVertex>(b, LUMP_VERTEXES)),
          edges(BspWriter_GetLump<BspDiskEdge>(b, LUMP_EDGES)),
          surfedges(BspWriter_GetLump<int32_t>(b, LUMP_SURFEDGES)),
          lighting(b.lumps[LUMP_LIGHTING]) {}

    // A surfedge's sign gives the direction its edge is walked in: 7 starts at edge 7's v[0],
    // while -7 walks the same edge backwards and starts at its v[1]. The pointer is into vertexes,
    // so it lasts as long as this Level.
    const float* Vertex(const BspDiskFace& f, int i) const {
        const int32_t e = surfedges[(size_t)f.firstedge + i];
        return vertexes[e >= 0 ? edges[e].v[0] : edges[-e].v[1]].point;
    }
};

// A light-mapped face as a reader sees it: the grid of samples and its maps.
struct LitFace {
    // Borrowed from Level::faces, not owned.
    const BspDiskFace* face;
    // The texture coordinates of sample (0, 0), rounded down to multiples of 16.
    double tmins[2];
    int size[2];
    // How many entries of the face's styles come before the first 255, at most MAXLIGHTMAPS.
    int maps;
    double normal[3];  // as the face looks
    double dist;

    // Samples in one map; the face's share of the lump is this times maps.
    int Count() const { return size[0] * size[1]; }
    // Maps lie one after another, each stored row by row. In a 3 by 2 grid, sample (2, 1) of map 1
    // is 6 + 1 * 3 + 2 = 11 bytes past lightofs. Nothing is range checked, so a caller has to know
    // that the map exists before it asks for it.
    uint8_t Sample(const Level& l, int map, int s, int t) const {
        return l.lighting[(size_t)face->lightofs + (size_t)map * Count() + (size_t)(t * size[0] + s)];
    }

    // The sample's point on the plane. The compiler's texture axes are always
    // signed world axes, so two coordinates come straight from (s, t) and the
    // plane gives the third.
    void Point(const BspDiskTexinfo& ti, int s, int t, double p[3]) const {
        // Neighbouring samples are 16 texels apart, counted from the rounded-down minimum, so the
        // outer ones may lie beyond the face's own edges.
        const double st[2] = {tmins[0] + 16.0 * s, tmins[1] + 16.0 * t};
        int used[2];
        for (int k = 0; k < 2; k++) {
            // The search has no bound of its own: it ends because a texture axis has a component
            // that is not zero.
            int axis = 0;
            while (ti.vecs[k][axis] == 0) axis++;
            used[k] = axis;
            // Undoes coordinate = p * vec + offset. With a vec of -1 and an offset of 0, texture
            // coordinate 32 is world coordinate -32.
            p[axis] = (st[k] - ti.vecs[k][3]) / ti.vecs[k][axis];
        }
        // The axis numbers 0, 1 and 2 add up to 3, so taking away the two used ones leaves the
        // third: with x and y used, 3 - 0 - 1 = 2, which is z. This needs the two texture axes to
        // differ.
        const int rest = 3 - used[0] - used[1];
        // Solves normal * p = dist for the coordinate still unknown. The division needs a plane
        // that is not parallel to that axis, so a face has to be textured along the two axes it
        // does not mostly look along.
        double d = dist;
        for (int k = 0; k < 2; k++) d -= normal[used[k]] * p[used[k]];
        p[rest] = d / normal[rest];
    }
};

// The extents as the level loader computes them, in float.
std::vector<LitFace> LitFaces(const Level& l) {
    std::vector<LitFace> out;
    for (const BspDiskFace& f : l.faces) {
        // A negative offset marks a face without samples. Skipping it keeps the result in step
        // with the loader's surfaces that have samples.
        if (f.lightofs < 0) continue;
        LitFace lf{};
        lf.face = &f;
        const BspDiskTexinfo& t = l.texinfo[(size_t)f.texinfo];
        for (int k = 0; k < 2; k++) {
            float lo = 999999, hi = -99999;
            for (int e = 0; e < f.numedges; e++) {
                const float* v = l.Vertex(f, e);
                const float val = v[0] * t.vecs[k][0] + v[1] * t.vecs[k][1] + v[2] * t.vecs[k][2] + t.vecs[k][3];
                lo = std::min(lo, val);
                hi = std::max(hi, val);
            }
            // The range is widened to whole steps of 16 and both ends get a sample. Coordinates
            // from -20 to 40 give a minimum of -32 and 3 - (-2) + 1 = 6 samples, at -32, -16, 0,
            // 16, 32 and 48.
            lf.tmins[k] = std::floor(lo / 16) * 16;
            lf.size[k] = (int)(std::ceil(hi / 16) - std::floor(lo / 16)) + 1;
        }
        while (lf.maps < MAXLIGHTMAPS && f.styles[lf.maps] != 255) lf.maps++;
        const BspDiskPlane& p = l.planes[(size_t)f.planenum];
        // A face with side set looks against its plane's normal, so normal and distance are both
        // negated and still describe the same plane. A face on x = 64 that looks towards -x
        // becomes normal -1, distance -64.
        const double sign = f.side ? -1 : 1;
        for (int k = 0; k < 3; k++) lf.normal[k] = sign * p.normal[k];
        lf.dist = sign * p.dist;
        out.push_back(lf);
    }
    return out;
}

// EXPECT_TRUE is used because gtest's ASSERT macros cannot return from a function that has a
// result. After a failed build the test is marked as failed but carries on with whatever the
// writer holds.
BspWriter Compile(const BoxLevel& level) {
    BspWriter bsp;
    std::string error;
    EXPECT_TRUE(BoxCompiler_Build(level, &bsp, nullptr, &error)) << error;
    return bsp;
}

BoxLight Light(float x, float y, float z, float intensity, uint8_t style = 0) {
    return BoxCompiler_Light(x, y, z, intensity, style);
}

// What the lights of one style add at a point of a face looking along n.
double Reach(const BoxLevel& level, int style, const double n[3], double d, const double p[3]) {
    double sum = 0;
    for (const BoxLight& l : level.lights) {
        if (l.style != style) continue;
        // The test is on the light and the face's plane, not on the sample, so a light lying
        // exactly on the plane adds nothing. Nothing in between is looked for: there are no
        // shadows.
        if (n[0] * l.origin[0] + n[1] * l.origin[1] + n[2] * l.origin[2] - d <= 0) continue;
        const double dx = l.origin[0] - p[0], dy = l.origin[1] - p[1], dz = l.origin[2] - p[2];
        sum += std::max(0.0, l.intensity - std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return sum;
}

// Whether a light of the style adds something at one of the face's samples.
bool Reached(const BoxLevel& level, int style, const Level& l, const LitFace& f) {
    const BspDiskTexinfo& ti = l.texinfo[(size_t)f.face->texinfo];
    for (int t = 0; t < f.size[1]; t++) {
        for (int s = 0; s < f.size[0]; s++) {
            double p[3];
            f.Point(ti, s, t, p);
            if (Reach(level, style, f.normal, f.dist, p) > 0) return true;
        }
    }
    return false;
}

// The comparisons are exact on purpose: a ramp's normal has a z below 1 and a ceiling's is -1, so
// neither is taken for a floor.
bool IsFloorAt(const LitFace& f, double z) {
    return f.normal[2] == 1 && f.dist == z;
}

// A room with a pillar, lit by one steady lamp.
BoxLevel LampRoom() {
    BoxLevel level = BoxCompiler_OneRoom();
    level.brushes.push_back(BoxCompiler_Box(64, -32, 0, 128, 32, 96, "pillar"));
    level.light_level = 20;
    // The floor and the pillar's near side are both 64 from the lamp, which gives 20 + 280 - 64 =
    // 236.
    level.lights.push_back(Light(0, 0, 64, 280));  // 236 at its brightest: nothing clamps
    return level;
}

// ---- No lights -------------------------------------------------------------------------------

TEST(BoxLights, WithoutLightsEverySampleIsTheFlatPattern) {
    struct Case {
        const char* name;
        BoxLevel level;
    };
    BoxLevel bright = BoxCompiler_WaterRoom();
    bright.light_level = 240;  // the pattern wraps past 255 as it always has
    const Case cases[] = {{"one room", BoxCompiler_OneRoom()}, {"water room", BoxCompiler_WaterRoom()}, {"bright", bright}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BspWriter bsp = Compile(c.level);
        const Level l(bsp);
        size_t end = 0;
        for (const LitFace& f : LitFaces(l)) {
            EXPECT_EQ(f.face->styles[0], 0);
            EXPECT_EQ(f.maps, 1);
            // Each face has to start exactly where the one before it ended, so a gap or an overlap
            // shows at the first face it touches.
            ASSERT_EQ((size_t)f.face->lightofs, end);
            for (int t = 0; t < f.size[1]; t++) {
                // The pattern repeats every eight steps along s + t: sample (5, 4) is the light
                // level plus 9 & 7, which is 1.
                for (int s = 0; s < f.size[0]; s++)
                    ASSERT_EQ(f.Sample(l, 0, s, t), (uint8_t)(c.level.light_level + ((s + t) & 7))) << s << " " << t;
            }
            end += (size_t)f.Count();
        }
        // With the last face counted the lump is used up, so no stray samples follow.
        EXPECT_EQ(end, l.lighting.size());
    }
}

// ---- Steady lights ---------------------------------------------------------------------------

TEST(BoxLights, EverySampleIsAmbientPlusFalloffFromLightsInFront) {
    BoxLevel ramp = BoxCompiler_WaterRoom();
    ramp.light_level = 10;
    ramp.lights.push_back(Light(320, 0, 120, 200));  // above the ramp
    ramp.lights.push_back(Light(-200, 100, 40, 250));
    const BoxLevel levels[] = {LampRoom(), ramp};
    for (const BoxLevel& level : levels) {
        const BspWriter bsp = Compile(level);
        const Level l(bsp);
        int lit = 0, slanted_lit = 0;
        for (const LitFace& f : LitFaces(l)) {
            const BspDiskTexinfo& ti = l.texinfo[(size_t)f.face->texinfo];
            // A normal with both an x and a z part belongs to the ramp, where Point has to work
            // through a slanted plane.
            const bool slanted = f.normal[0] != 0 && f.normal[2] != 0;
            EXPECT_EQ(f.maps, 1);
            for (int t = 0; t < f.size[1]; t++) {
                for (int s = 0; s < f.size[0]; s++) {
                    double p[3];
                    f.Point(ti, s, t, p);
                    // The limit applies to the whole sum, ambient included, not to each light.
                    const double want = std::min(255.0, level.light_level + Reach(level, 0, f.normal, f.dist, p));
                    // Rounding down may land either side of a whole number.
                    ASSERT_NEAR(f.Sample(l, 0, s, t), want, 1.0) << p[0] << " " << p[1] << " " << p[2];
                    // Counts samples that a light really raised; without them the comparison above
                    // could pass on ambient light alone.
                    if (f.Sample(l, 0, s, t) > level.light_level) (slanted ? slanted_lit : lit)++;
                }
            }
        }
        EXPECT_GT(lit, 0);
        // Comparing addresses works because the loop variable is a reference into the array. With
        // a copy the ramp's check would never run.
        if (&level == &levels[1]) {
            EXPECT_GT(slanted_lit, 0) << "the ramp";
        }
    }
}

TEST(BoxLights, NearerIsBrighterAndFacesBehindTheLightGetNone) {
    const BoxLevel level = LampRoom();
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    // The checks below sit behind conditions, so these flags prove that each kind of face was met
    // at least once.
    bool saw_front = false, saw_back = false, saw_floor = false;
    for (const LitFace& f : LitFaces(l)) {
        const BspDiskTexinfo& ti = l.texinfo[(size_t)f.face->texinfo];
        // This is the side at x = 64; it looks towards -x, so LitFaces has negated its distance
        // too.
        if (f.normal[0] == -1 && f.dist == -64) {
            // The pillar's side facing the lamp, 64 away at its nearest.
            saw_front = true;
            int brightest = 0;
            for (int i = 0; i < f.Count(); i++) brightest = std::max(brightest, (int)f.Sample(l, 0, i % f.size[0], i / f.size[0]));
            // The bound is 220, which is 16 below the 236 of the nearest point, because the
            // samples are 16 apart and need not hit that point.
            EXPECT_GE(brightest, 20 + 280 - 64 - 16);
        }
        // The side at x = 128 is 128 from the lamp at its nearest, so distance alone would allow
        // 280 - 128 = 152 more. Exactly 20 shows that the front-side rule holds it back.
        if (f.normal[0] == 1 && f.dist == 128) {
            // The far side: in reach, but the lamp is behind its plane.
            saw_back = true;
            for (int i = 0; i < f.Count(); i++) EXPECT_EQ(f.Sample(l, 0, i % f.size[0], i / f.size[0]), 20);
        }
        if (IsFloorAt(f, 0)) {
            // Along a row of the floor, samples darken with distance from below the lamp.
            for (int t = 0; t < f.size[1]; t++) {
                for (int s = 0; s + 1 < f.size[0]; s++) {
                    double a[3], b[3];
                    f.Point(ti, s, t, a);
                    f.Point(ti, s + 1, t, b);
                    // The second sample has to be more than a unit nearer to the lamp at (0, 0,
                    // 64). At distances of 100 and 98 the samples are 200 and 202. Under 279 the
                    // nearer one gets more than 1 from the lamp, so it wins even when the other is
                    // out of reach.
                    if (std::hypot(b[0], b[1], b[2] - 64) + 1 < std::hypot(a[0], a[1], a[2] - 64)) {
                        if (std::hypot(b[0], b[1], b[2] - 64) < 279) {  // a whole step brighter, whatever the rounding
                            EXPECT_GT(f.Sample(l, 0, s + 1, t), f.Sample(l, 0, s, t));
                        }
                        saw_floor = true;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(saw_front && saw_back && saw_floor);
}

TEST(BoxLights, SamplesClampAt255) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.light_level = 200;
    // Strong enough to fill a map by itself: even 1700 away it would still add 300. That matters
    // for the style 1 map, which has no ambient to start from.
    level.lights.push_back(Light(0, 0, 8, 2000));
    level.lights.push_back(Light(0, 0, 8, 2000, 1));
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    int floors = 0;
    for (const LitFace& f : LitFaces(l)) {
        if (!IsFloorAt(f, 0)) continue;
        floors++;
        ASSERT_EQ(f.maps, 2);
        for (int m = 0; m < 2; m++) {
            for (int i = 0; i < f.Count(); i++) EXPECT_EQ(f.Sample(l, m, i % f.size[0], i / f.size[0]), 255);
        }
    }
    EXPECT_GT(floors, 0);
}

// ---- Light styles ----------------------------------------------------------------------------

TEST(BoxLights, AStyledLightGivesTheFacesItReachesAMapOfTheirOwn) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.light_level = 30;
    level.lights.push_back(Light(0, 0, 96, 400));
    // A flickering lamp low in a corner: it reaches the floor and two walls there.
    level.lights.push_back(Light(-240, -240, 16, 120, 5));
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    int reached = 0, unreached = 0;
    size_t end = 0;
    for (const LitFace& f : LitFaces(l)) {
        const BspDiskTexinfo& ti = l.texinfo[(size_t)f.face->texinfo];
        ASSERT_EQ((size_t)f.face->lightofs, end);
        // A face with two maps takes up twice its grid, so a 6 by 6 face moves the end on by 72.
        end += (size_t)f.Count() * f.maps;
        EXPECT_EQ(f.face->styles[0], 0);
        if (!Reached(level, 5, l, f)) {
            unreached++;
            EXPECT_EQ(f.maps, 1);
            continue;
        }
        reached++;
        // This has to stop the test on failure: with one map, Sample for map 1 would read the next
        // face's bytes or run off the lump.
        ASSERT_EQ(f.maps, 2);
        EXPECT_EQ(f.face->styles[1], 5);
        for (int t = 0; t < f.size[1]; t++) {
            for (int s = 0; s < f.size[0]; s++) {
                double p[3];
                f.Point(ti, s, t, p);
                // The steady map leaves the styled lamp out; the styled map holds only it.
                EXPECT_NEAR(f.Sample(l, 0, s, t), std::min(255.0, 30 + Reach(level, 0, f.normal, f.dist, p)), 1.0);
                EXPECT_NEAR(f.Sample(l, 1, s, t), Reach(level, 5, f.normal, f.dist, p), 1.0);
            }
        }
    }
    EXPECT_EQ(end, l.lighting.size());
    // At least the floor and two walls, which leaves room for a side made of several faces.
    EXPECT_GE(reached, 3);
    EXPECT_GT(unreached, 0);
}

TEST(BoxLights, AFaceOnlyAStyleReachesStillStartsWithItsAmbient) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.light_level = 40;
    level.lights.push_back(Light(0, 0, 16, 100, 2));
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    int reached = 0;
    for (const LitFace& f : LitFaces(l)) {
        EXPECT_EQ(f.face->styles[0], 0);
        // Exactly 40 everywhere: once a level has any light, even one the steady map leaves out,
        // the ambient is flat and lacks the pattern of a level without lights.
        for (int i = 0; i < f.Count(); i++) EXPECT_EQ(f.Sample(l, 0, i % f.size[0], i / f.size[0]), 40);
        if (!Reached(level, 2, l, f)) {
            EXPECT_EQ(f.maps, 1);
            continue;
        }
        reached++;
        ASSERT_EQ(f.maps, 2);
        EXPECT_EQ(f.face->styles[1], 2);
    }
    EXPECT_GT(reached, 0);
}

TEST(BoxLights, AFaceKeepsFourStylesAndDropsTheRest) {
    BoxLevel level = BoxCompiler_OneRoom();
    level.light_level = 10;
    // Every light reaches the floor; 7 and 1 are the ones left over.
    const uint8_t styles[] = {3, 9, 9, 4, 7, 1};
    // Styles take their places in the order their lights are listed, not by number: 3, 9 and 4
    // fill the maps after the steady one, and 1 is dropped although it is the lowest. The two
    // lights of style 9 share one map.
    for (uint8_t s : styles) level.lights.push_back(Light(0, 0, 8, 100, s));
    // Listed last, after more styles than fit, yet style 0 still owns map 0.
    level.lights.push_back(Light(0, 0, 8, 60));
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    int floors = 0;
    for (const LitFace& f : LitFaces(l)) {
        // The styled lights share one position and intensity, so a floor that style 3 reaches is
        // reached by the others too.
        if (!IsFloorAt(f, 0) || !Reached(level, 3, l, f)) continue;
        const BspDiskTexinfo& ti = l.texinfo[(size_t)f.face->texinfo];
        floors++;
        ASSERT_EQ(f.maps, 4);
        EXPECT_EQ(f.face->styles[0], 0);
        EXPECT_EQ(f.face->styles[1], 3);
        EXPECT_EQ(f.face->styles[2], 9);
        EXPECT_EQ(f.face->styles[3], 4);
        for (int t = 0; t < f.size[1]; t++) {
            for (int s = 0; s < f.size[0]; s++) {
                double p[3];
                f.Point(ti, s, t, p);
                // The dropped styles add to no map; the steady light still counts.
                EXPECT_NEAR(f.Sample(l, 0, s, t), 10 + Reach(level, 0, f.normal, f.dist, p), 1.0);
                // Both lights of style 9 add up here, at most 2 * (100 - 8) = 184, so no limit at
                // 255 is needed in the expected value.
                EXPECT_NEAR(f.Sample(l, 2, s, t), Reach(level, 9, f.normal, f.dist, p), 1.0);
            }
        }
    }
    EXPECT_GT(floors, 0);
}

TEST(BoxLights, RefusesAStyleTheGameCannotSet) {
    BoxLevel level = BoxCompiler_OneRoom();
    // 63 is the highest style accepted, so this build has to succeed before the refusals mean
    // anything.
    level.lights.push_back(Light(0, 0, 64, 300, 63));
    BspWriter bsp;
    std::string error;
    EXPECT_TRUE(BoxCompiler_Build(level, &bsp, nullptr, &error)) << error;
    // 64 is the first style past the range; 255 is also the value that ends a face's list of
    // styles.
    for (uint8_t style : {64, 255}) {
        level.lights.back().style = style;
        // Without this the message from the round before could satisfy the check.
        error.clear();
        EXPECT_FALSE(BoxCompiler_Build(level, &bsp, nullptr, &error));
        EXPECT_EQ(error, "a light style outside 0 to 63");
        EXPECT_TRUE(BoxCompiler_Compile(level).empty());
    }
}

// ---- As the engine loads them ----------------------------------------------------------------

class BoxLightsLoaded : public ::testing::Test {
protected:
    std::string root;
    // Starts as null so that TearDown can free it even when SetUp stops at its first assertion,
    // since gtest runs TearDown all the same.
    void* block = nullptr;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place; root then keeps a copy that
        // outlives this function.
        char pattern[] = "/tmp/torvi-box-lights-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        DevTest_Reset(root.c_str());
        // Static, so the array is still there after SetUp returns.
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
        constexpr int32_t memory = 16 * 1024 * 1024;
        block = std::malloc(memory);
        // The engine works inside this block from here on, so it is freed only in TearDown, after
        // the test's last use of the model.
        Memory_Init(block, memory);
        HostParameters parms{};
        parms.base_directory = "/Torvi II";
        COM_Init(&parms);
        Mod_Init();
        R_InitDefaultTexture();
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        std::free(block);
    }
};

TEST_F(BoxLightsLoaded, MapsSitWhereTheLoaderLooks) {
    BoxLevel level = BoxCompiler_WaterRoom();
    level.lights.push_back(Light(320, 0, 120, 300));
    level.lights.push_back(Light(-300, -200, 32, 250, 1));
    level.lights.push_back(Light(0, 200, 200, 400, 2));
    level.lights.push_back(Light(400, 100, 100, 300, 3));
    const BspWriter bsp = Compile(level);
    const Level l(bsp);
    const std::vector<LitFace> lit = LitFaces(l);
    const std::vector<uint8_t> bytes = BspWriter_Bytes(&bsp);
    Model* m = Mod_ForName("maps/lights.bsp");
    m->loadstate = MODEL_PRESENT;
    // The loader gets the compiled bytes straight from memory, so no level file has to exist under
    // the temporary root.
    Mod_LoadBrushModel(m, bytes.data(), (int32_t)bytes.size());

    ASSERT_EQ(m->lightdatasize, (int32_t)l.lighting.size());
    size_t next = 0;
    int styled = 0;
    // Surfaces come in the order of the file's faces. Leaving out those without samples, as
    // LitFaces does, lets next pair each surface with its grid.
    for (int i = 0; i < m->numsurfaces; i++) {
        const BspSurface& s = m->surfaces[i];
        if (!s.samples) continue;
        ASSERT_LT(next, lit.size());
        const LitFace& f = lit[next++];
        EXPECT_EQ(s.samples - m->lightdata, f.face->lightofs);
        // The engine keeps extents in texels: an extent of 80 is 80 / 16 + 1 = 6 samples.
        EXPECT_EQ((s.extents[0] >> 4) + 1, f.size[0]);
        EXPECT_EQ((s.extents[1] >> 4) + 1, f.size[1]);
        EXPECT_EQ(s.texturemins[0], f.tmins[0]);
        EXPECT_EQ(s.texturemins[1], f.tmins[1]);
        // All the entries are compared, including the 255s after the last style in use.
        EXPECT_EQ(std::memcmp(s.styles, f.face->styles, MAXLIGHTMAPS), 0);
        if (f.maps > 1) styled++;
        // Each map follows the one before, and the next face follows the last.
        const size_t end = (size_t)f.face->lightofs + (size_t)f.Count() * f.maps;
        EXPECT_EQ(end, next < lit.size() ? (size_t)lit[next].face->lightofs : l.lighting.size());
    }
    EXPECT_EQ(next, lit.size());
    // Without a face of several maps, the check on how maps follow each other would show nothing
    // new.
    EXPECT_GT(styled, 0);
}

}  // namespace
