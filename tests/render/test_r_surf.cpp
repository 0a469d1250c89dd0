// The surface builder on a hand-made face: the colour-map row each texel is
// lit with (a map whose row r shows index c as (c & 0xF0) | (r >> 2)), the
// light interpolation, the texture's repeat from negative minimums, dynamic
// lights, the animation cycle walk and the light block's limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "render/r_local.h"
#include "render/render.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/test_support.h"

namespace {

// Texel high nibbles that differ under every whole-square shift used here.
uint8_t Pattern(int mip, int x, int y) { return (uint8_t)(((((x >> 1) * 3 + (y >> 1) * 5 + mip) & 15)) << 4); }

// Fills r_build by hand and runs the surface builder into a plain buffer. MakeTexture and MakeFace
// supply the texels and light samples, and Build produces the block. The colour map splits the
// result: a byte's high four bits tell which texel was sampled, the low four which light row was
// used.
struct SurfTest : EngineTest {
    // Made of 64-bit words so that the BspTexture header placed at its start is aligned; a byte
    // vector would not promise that.
    std::vector<uint64_t> texture_storage;
    BspTexture* texture = nullptr;
    BspTexInfo texinfo{};
    BspPlane plane{};
    BspSurface face{};
    Model world{};
    uint8_t light_byte = 0;
    // face.samples points into this vector, so it has to be set again whenever the vector is
    // refilled.
    std::vector<uint8_t> samples;
    std::vector<uint8_t> colours;
    std::vector<uint8_t> dest;  // exactly the block: the sanitizer sees any overrun

    void SetUp() override {
        EngineTest::SetUp();
        colours.resize(64 * 256);  // exactly 64 rows
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 256; c++) colours[(size_t)(r * 256 + c)] = (uint8_t)((c & 0xF0) | (r >> 2));
        vid.colour_map = colours.data();
        // Only has to be non-null, since the builder takes a null here to mean a world without
        // light data. The light samples themselves come from face.samples.
        world.lightdata = &light_byte;
        cl.worldmodel = &world;
        currententity = &cl_entities[0];
        R_View.ambient_light = 0;
        // Not 0, so that the zeroed face.dlightframe does not count as marked in this frame.
        r_framecount = 5;
        plane.normal[2] = 1;
        texinfo.vecs[0][0] = 1;
        texinfo.vecs[1][1] = 1;
        MakeTexture(32, 32);
        texinfo.texture = texture;
        face.texinfo = &texinfo;
        face.plane = &plane;
        MakeFace(64, 48, 0, 0, 255);
    }

    void MakeTexture(uint32_t w, uint32_t h) {
        size_t bytes = sizeof(BspTexture);
        for (int m = 0; m < MIPLEVELS; m++) bytes += (size_t)(w >> m) * (h >> m);
        // Dividing by 8 rounds down, so the extra word makes room for the remainder.
        texture_storage.assign(bytes / 8 + 1, 0);
        texture = reinterpret_cast<BspTexture*>(texture_storage.data());
        texture->width = w;
        texture->height = h;
        uint32_t offset = sizeof(BspTexture);
        for (int m = 0; m < MIPLEVELS; m++) {
            // Offsets count from the start of the header, not from the first texel.
            texture->offsets[m] = offset;
            uint8_t* texels = reinterpret_cast<uint8_t*>(texture) + offset;
            for (uint32_t y = 0; y < (h >> m); y++)
                for (uint32_t x = 0; x < (w >> m); x++) texels[y * (w >> m) + x] = Pattern(m, (int)x, (int)y);
            offset += (w >> m) * (h >> m);
        }
    }

    // One style (0) over uniform samples, or none for sample 255 of style 255.
    void MakeFace(int extent_s, int extent_t, int min_s, int min_t, int style, uint8_t sample = 0) {
        face.extents[0] = (int16_t)extent_s;
        face.extents[1] = (int16_t)extent_t;
        face.texturemins[0] = (int16_t)min_s;
        face.texturemins[1] = (int16_t)min_t;
        // 255 marks an unused style slot, so passing 255 as the style leaves the face with no
        // styles at all.
        memset(face.styles, 255, sizeof face.styles);
        face.styles[0] = (uint8_t)style;
        // One sample every 16 units, with both edges included: 64 x 48 needs 5 x 4 = 20 samples.
        samples.assign((size_t)(((extent_s >> 4) + 1) * ((extent_t >> 4) + 1)), sample);
        face.samples = samples.data();
    }

    void Build(int mip, int light_value = 256) {
        r_build.surface = &face;
        r_build.texture = texture;
        r_build.mip = mip;
        r_build.width = face.extents[0] >> mip;
        r_build.height = face.extents[1] >> mip;
        // No padding between rows, so the buffer is exactly width x height and RowQuarter and
        // Texel can index by width.
        r_build.dest_row_width = r_build.width;
        for (int32_t& v : r_build.light_values) v = 0;
        // The value scales the samples of the first style slot. 256 is normal brightness: sample
        // 255 then gives 65280, exactly full light.
        r_build.light_values[0] = light_value;
        dest.assign((size_t)(r_build.width * r_build.height), 0);
        r_build.dest = dest.data();
        R_DrawSurfaceToCache();
    }

    int RowQuarter(int x, int y) const { return dest[(size_t)(y * r_build.width + x)] & 15; }
    int Texel(int x, int y) const { return dest[(size_t)(y * r_build.width + x)] & 0xF0; }

    // The row quarter of every texel, or -1 when they differ.
    int UniformRowQuarter() const {
        // Needs a block that is not empty.
        const int first = dest[0] & 15;
        for (uint8_t d : dest)
            if ((d & 15) != first) return -1;
        return first;
    }
};

TEST_F(SurfTest, LightSelectsTheColourMapRow) {
    struct Case {
        const char* what;
        bool fullbright, no_light_data;
        int drawflags, abslight, ambient, style, sample, value;
        int quarter;  // expected row >> 2
    } cases[] = {
        {"fullbright", true, false, 0, 0, 0, 0, 0, 256, 0},
        {"no light data", false, true, 0, 0, 0, 0, 0, 256, 0},
        {"absolute 255", false, false, 7, 255, 0, 0, 0, 256, 0},
        {"absolute 0", false, false, 7, 0, 200, 0, 255, 256, 15},  // styles and ambient ignored
        {"absolute 128", false, false, 0x0F, 128, 0, 0, 0, 256, (127 * 64 >> 8) >> 2},
        {"light mode 3 is not absolute", false, false, 3, 255, 0, 255, 0, 256, 15},
        {"ambient 0, no styles", false, false, 0, 0, 0, 255, 255, 256, 15},
        {"ambient 100, no styles", false, false, 0, 0, 100, 255, 0, 256, ((65280 - 25600) >> 2 >> 8) >> 2},
        {"half light", false, false, 0, 0, 0, 0, 128, 256, ((65280 - 32768) >> 2 >> 8) >> 2},
        {"exactly full", false, false, 0, 0, 0, 0, 255, 256, 0},
        {"past full", false, false, 0, 0, 40, 0, 255, 550, 0},
        {"value 0", false, false, 0, 0, 0, 0, 255, 0, 15},
        // A style map letter below 'a' gives a negative value: the darkest row,
        // never one past the colour map.
        {"negative style value", false, false, 0, 0, 0, 0, 255, ('A' - 'a') * 22, 15},
    };
    // The row is (65280 - light) >> 2 >> 8, so 0 is brightest and 63 darkest. Sample 128 gives
    // light 32768, which leaves 32512, then 8128, then row 31 and quarter 7.
    for (const Case& c : cases) {
        r_fullbright.value = c.fullbright ? 1.0f : 0.0f;
        world.lightdata = c.no_light_data ? nullptr : &light_byte;
        // 7 and 0x0F both select the absolute level, while 3 leaves the styles in charge.
        cl_entities[0].drawflags = c.drawflags;
        cl_entities[0].abslight = c.abslight;
        R_View.ambient_light = c.ambient;
        MakeFace(64, 48, 0, 0, c.style, (uint8_t)c.sample);
        Build(0, c.value);
        EXPECT_EQ(c.quarter, UniformRowQuarter()) << c.what;
    }
}

TEST_F(SurfTest, LightIsInterpolatedAcrossEachSquare) {
    MakeFace(16, 16, 0, 0, 0);
    // Samples 0 (darkest) on the left and top-left, 255 (brightest) elsewhere.
    samples = {0, 255, 255, 255};
    // Points the face at the new samples, since assigning to the vector may move its storage.
    face.samples = samples.data();
    Build(0);
    EXPECT_EQ(0, RowQuarter(15, 0));   // the right edge takes the right sample exactly
    // The darkest sample is 16320 and the brightest is held at 64, so a texel step is (16320 - 64)
    // / 16 = 1016. The leftmost texel is 15 steps from the right one: 15304, and 15304 >> 8 is 59.
    EXPECT_EQ(59 >> 2, RowQuarter(0, 0));  // 64 + 15 * 1016: row 59
    // Equal neighbours are allowed because four rows share one quarter.
    for (int x = 1; x < 16; x++) EXPECT_LE(RowQuarter(x, 0), RowQuarter(x - 1, 0)) << x;
    for (int y = 1; y < 16; y++) EXPECT_LE(RowQuarter(0, y), RowQuarter(0, y - 1)) << y;
    EXPECT_LE(RowQuarter(0, 15), 1);  // down the left edge toward the bright corner
}

TEST_F(SurfTest, TextureRepeatsFromNegativeMinimums) {
    struct Case {
        int min_s, min_t;
    } cases[] = {{0, 0}, {-16, -48}, {-80, 16}, {48, -16}};
    for (const Case& c : cases) {
        for (int mip = 0; mip < MIPLEVELS; mip++) {
            MakeFace(64, 48, c.min_s, c.min_t, 0, 255);
            Build(mip);
            const int tw = 32 >> mip, th = 32 >> mip;
            int wrong = 0;
            for (int y = 0; y < r_build.height; y++)
                for (int x = 0; x < r_build.width; x++) {
                    // The remainder of a negative number is negative in C++, so the width is added
                    // and the remainder taken again: -80 % 32 is -16, which becomes 16.
                    const int s = (((c.min_s >> mip) + x) % tw + tw) % tw;
                    const int t = (((c.min_t >> mip) + y) % th + th) % th;
                    if (Texel(x, y) != Pattern(mip, s, t)) wrong++;
                }
            EXPECT_EQ(0, wrong) << "mins " << c.min_s << "," << c.min_t << " mip " << mip;
        }
    }
}

TEST_F(SurfTest, FaceLargerThanTheLightBlockIsRefused) {
    MakeFace(272, 16, 0, 0, 0, 255);  // 18 samples across: the largest that fits
    Build(1);
    // Full light over the whole block shows that the outermost samples were filled and read too.
    EXPECT_EQ(0, UniformRowQuarter());
    MakeFace(288, 16, 0, 0, 0, 255);
    EXPECT_EQ("R_BuildSurfaceLightmap: a face of 19 x 2 light samples does not fit the 18 x 18 block",
              FatalMessage([&] { Build(1); }));
}

TEST_F(SurfTest, DynamicLightsAddAndTakeAway) {
    // A 3 x 3 sample face under a light 10 above (8, 8): rad 90; the first
    // sample is 12 away (8 + 8 / 2), the last 36.
    MakeFace(32, 32, 0, 0, 0);
    // Build is not used: the function under test takes its face from r_build and changes
    // block_lights in place, so nothing else needs setting up.
    r_build.surface = &face;
    struct Case {
        const char* what;
        float radius, minlight;
        int dark;
        uint32_t start;
        int light;  // its index, and the bit set
        uint32_t bits;
        uint32_t first, last;
    } cases[] = {
        {"adds", 100, 0, 0, 1000, 0, 1u << 0, 1000 + 78 * 256, 1000 + 54 * 256},
        {"bit 31", 100, 0, 0, 1000, 31, 1u << 31, 1000 + 78 * 256, 1000 + 54 * 256},
        {"bit not set", 100, 0, 0, 1000, 3, 1u << 4, 1000, 1000},
        {"beyond minlight", 100, 95, 0, 1000, 0, 1u, 1000, 1000},
        {"minlight limits reach", 100, 60, 0, 1000, 0, 1u, 1000 + 78 * 256, 1000},
        {"dark stops at 0", 100, 0, 1, 1000, 0, 1u, 0, 0},
        {"dark takes away", 100, 0, 1, 30000, 0, 1u, 30000 - 78 * 256, 30000 - 54 * 256},
        {"dark of negative radius changes nothing", -100, 0, 1, 1000, 0, 1u, 1000, 1000},
        {"negative radius darkens", -100, 0, 0, 30000, 0, 1u, 30000 - 78 * 256, 30000 - 54 * 256},
        {"negative radius stops at 0", -100, 0, 0, 1000, 0, 1u, 0, 0},
    };
    for (const Case& c : cases) {
        // Clears the previous case's light. In the "bit not set" case it also leaves light 4,
        // whose bit is set, with no radius and so no effect.
        memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
        DynamicLight& l = cl_dynamic_lights[c.light];
        l.origin[0] = 8;
        l.origin[1] = 8;
        l.origin[2] = 10;
        l.radius = c.radius;
        l.minlight = c.minlight;
        l.dark = c.dark;
        face.dlightbits = c.bits;
        // The starting light of the 3 x 3 samples. The values are unsigned, so taking 78 * 256 =
        // 19968 from 1000 would wrap to a huge light if it did not stop at 0.
        for (int i = 0; i < 9; i++) block_lights[i] = c.start;
        R_AddSurfaceDynamicLights();
        EXPECT_EQ(c.first, block_lights[0]) << c.what;
        // minlight 60 cuts the reach to 90 - 60 = 30: the first sample at 12 is lit, the last at
        // 36 is not. minlight 95 exceeds the 90 that is left, so the face is not reached at all.
        EXPECT_EQ(c.last, block_lights[8]) << c.what;
    }
}

TEST_F(SurfTest, DynamicLightCountsOnlyWhenMarkedThisFrame) {
    MakeFace(32, 32, 0, 0, 255);  // no styles: darkest without the light
    cl_dynamic_lights[2].origin[2] = 4;
    cl_dynamic_lights[2].radius = 300;
    face.dlightbits = 1u << 2;
    // The bit is set but belongs to the frame before, so it has to be ignored.
    face.dlightframe = r_framecount - 1;
    Build(0);
    EXPECT_EQ(15, UniformRowQuarter());
    face.dlightframe = r_framecount;
    Build(0);
    // The light is 4 above the first sample: (300 - 4) * 256 = 75776, past the 65280 of full
    // light, so row 0.
    EXPECT_EQ(0, RowQuarter(0, 0));
}

struct AnimationTest : SurfTest {
    // The anim_next links point into this vector, so frames from an earlier MakeCycle must not be
    // used after the next one.
    std::vector<BspTexture> frames;

    // A cycle of n frames, frame i shown for ticks 2i and 2i + 1.
    void MakeCycle(int n) {
        frames.assign((size_t)n, BspTexture{});
        for (int i = 0; i < n; i++) {
            frames[(size_t)i].anim_total = 2 * n;
            frames[(size_t)i].anim_min = 2 * i;
            // anim_max is exclusive: in a cycle of four, the last frame has 6 to 8 and is shown
            // for ticks 6 and 7.
            frames[(size_t)i].anim_max = 2 * i + 2;
            frames[(size_t)i].anim_next = &frames[(size_t)((i + 1) % n)];
        }
    }
    // Ten ticks a second. Aiming at the middle of a tick keeps rounding from landing on its
    // neighbour: tick 3 is 0.35 seconds.
    void AtTick(int tick) { cl.time = (tick + 0.5) / 10.0; }
};

TEST_F(AnimationTest, CycleIsWalkedToTheFrameOfTheTime) {
    MakeCycle(4);
    for (int tick = 0; tick < 8; tick++) {
        AtTick(tick);
        EXPECT_EQ(&frames[(size_t)(tick / 2)], R_TextureAnimation(&frames[0])) << tick;
    }
    AtTick(9);  // 9 mod 8
    // Tick 1 belongs to frame 0, so a walk that starts at frame 2 has to pass the end of the
    // cycle.
    EXPECT_EQ(&frames[0], R_TextureAnimation(&frames[2]));
    BspTexture still{};
    // A texture with anim_total 0 has no cycle and comes back as it is.
    EXPECT_EQ(&still, R_TextureAnimation(&still));
}

TEST_F(AnimationTest, NegativeTimeStillPicksAFrame) {
    MakeCycle(3);
    cl.time = -0.15;  // tick -1: frame 2 of the 6-tick cycle
    // -1 wraps to tick 5, and frame 2 has ticks 4 and 5. A negative remainder would match no
    // frame's range.
    EXPECT_EQ(&frames[2], R_TextureAnimation(&frames[0]));
}

TEST_F(AnimationTest, EntityFrameSwitchesToTheAlternateCycle) {
    MakeCycle(2);
    BspTexture alternate{};
    frames[0].alternate_anims = &alternate;
    AtTick(0);
    EXPECT_EQ(&frames[0], R_TextureAnimation(&frames[0]));
    // Any frame other than 0 would do the same as 1 here only if it is treated as a plain switch;
    // the alternate has no cycle of its own, so it is returned directly.
    cl_entities[0].frame = 1;
    EXPECT_EQ(&alternate, R_TextureAnimation(&frames[0]));
}

TEST_F(AnimationTest, HundredStepsAreWalkedMoreAreFatal) {
    MakeCycle(101);
    // Tick 200 belongs to frame 100, exactly 100 links from frame 0. In the longer cycle below,
    // tick 202 belongs to frame 101, one link too many.
    AtTick(200);
    EXPECT_EQ(&frames[100], R_TextureAnimation(&frames[0]));
    MakeCycle(102);
    AtTick(202);
    EXPECT_EQ("R_TextureAnimation: infinite cycle", FatalMessage([&] { R_TextureAnimation(&frames[0]); }));
}

TEST_F(AnimationTest, BrokenCycleIsFatal) {
    MakeCycle(3);
    frames[1].anim_next = nullptr;
    // Tick 4 belongs to frame 2, so the walk from frame 0 has to follow the null link of frame 1.
    // An earlier tick would stop before reaching it.
    AtTick(4);
    EXPECT_EQ("R_TextureAnimation: broken cycle", FatalMessage([&] { R_TextureAnimation(&frames[0]); }));
}

}  // namespace
