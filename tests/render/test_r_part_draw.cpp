// The particle plotter (depth cut, limits, square sizes, z test, colour
// bytes), the draw pass through the view's basis, and rain and snow: their
// spawning, movement, settling and melting on a toolkit level, and their
// streak and flake patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "client/client.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

// Places one particle by the pixel it should land on, so the plotter's arithmetic can be checked
// exactly. At rewrites the position and colour of p and leaves its other fields alone.
struct PlotTest : RenderTest {
    Particle p{};

    void SetUp() override {
        RenderTest::SetUp();
        Start();
    }
    // The view at the origin looking along +x, the basis unscaled, so a
    // point's x and y on screen are -org.y and org.z over its depth.
    void Start() {
        // The depth entries go to zero because a larger entry means nearer: 4096 at 8 units, 2048
        // at 16. Below, one component of each basis vector is written, so the others must already
        // be zero for At's arithmetic to hold.
        ZeroDepth();
        Look(0, 0, 0);
        D_PrepareFrame();
        r_particle_forward[0] = 1;
        r_particle_right[1] = -1;
        r_particle_up[2] = 1;
    }
    // The frame's z entries as far as can be: the world has not drawn.
    void ZeroDepth() { std::fill(zbuf.begin() + kGuard, zbuf.end() - kGuard, 0); }
    void Clear() {
        ClearFrame();
        ZeroDepth();
    }
    // The particle at the depth, its square's top-left corner at (u, v):
    // u = trunc(centre x + x / depth + 0.5).
    void At(float depth, int u, int v, float colour) {
        // Multiplying by the depth cancels the plotter's division, so u = 100 reaches the
        // truncation as about 100.5 and the half absorbs small rounding errors. Both signs are
        // negative because screen x is -org.y and rows count downwards while org.z counts up.
        p.org[0] = depth;
        p.org[1] = -((float)u - r_proj.centre_x) * depth;
        p.org[2] = -((float)v - r_proj.centre_y) * depth;
        p.color = colour;
    }
    // Side of the square drawn at (u, v) with the colour, along its top row.
    int SideAt(int u, int v, uint8_t colour) const {
        int n = 0;
        while (u + n < width && Pixel(u + n, v) == colour) n++;
        return n;
    }
};

// The right limit is the width less the largest side, 240 - 3 = 237, so one limit serves squares
// of each size.
TEST_F(PlotTest, PortraitLimitsFollowTheViewWidth) {
    EXPECT_EQ(1, d_raster.particle_min_size);
    EXPECT_EQ(3, d_raster.particle_max_size);
    EXPECT_EQ(7, d_raster.particle_size_shift);
    EXPECT_EQ(237, d_raster.particle_right_limit);
}

TEST_F(PlotTest, NothingNearerThanEightUnitsIsDrawn) {
    At(8, 120, 80, 40);
    D_PlotParticle(&p);
    EXPECT_EQ(40, Pixel(120, 80));
    EXPECT_EQ(4096, Depth(120, 80));
    Clear();
    At(7.99f, 120, 80, 40);
    D_PlotParticle(&p);
    EXPECT_EQ(kFill, Pixel(120, 80));
    EXPECT_EQ("", WriteOutsideView());
}

// The expected sides agree with 32768 / depth, shifted right by 7 and held between the smallest
// and largest side. At 240 wide, depth 128 gives 256 >> 7 = 2, depth 64 gives 4 held to 3, and
// depth 2000 gives 0 raised to 1. At 320 wide, depth 64 keeps its 4.
TEST_F(PlotTest, SquaresGrowWithNearnessUpToTheLargestSide) {
    struct Case {
        int view_width;
        float depth;
        int side;
    } cases[] = {
        {240, 8, 3}, {240, 64, 3}, {240, 128, 2}, {240, 256, 1}, {240, 2000, 1},
        {320, 64, 4}, {320, 256, 1},
    };
    for (const Case& c : cases) {
        SetFrame(c.view_width, 160);
        // Start has to run again after SetFrame, to prepare the frame for the new width and to
        // zero the depths. Within a width the cases go from near to far, so stale entries would
        // hide the later squares.
        Start();
        At(c.depth, 100, 50, 9);
        D_PlotParticle(&p);
        EXPECT_EQ(c.side, SideAt(100, 50, 9)) << c.view_width << " at " << c.depth;
        EXPECT_EQ(9, Pixel(100, 50 + c.side - 1));
        EXPECT_EQ(kFill, Pixel(100, 50 + c.side));
    }
}

TEST_F(PlotTest, TheLastColumnThatFitsIsDrawnWholeAndTheNextNotAtAll) {
    At(8, 237, 10, 33);
    D_PlotParticle(&p);
    EXPECT_EQ(3, SideAt(237, 10, 33));
    Clear();
    At(8, 238, 10, 33);
    D_PlotParticle(&p);
    // Starting at 230 shows that a square past the limit is dropped, neither clipped at the edge
    // nor moved left to fit.
    for (int x = 230; x < 240; x++) EXPECT_EQ(kFill, Pixel(x, 10)) << x;
    Clear();
    At(8, 10, d_raster.particle_bottom_limit + 1, 33);
    D_PlotParticle(&p);
    EXPECT_EQ(kFill, Pixel(10, d_raster.particle_bottom_limit + 1));
    At(8, -1, 20, 33);
    D_PlotParticle(&p);
    At(8, 20, -1, 33);
    D_PlotParticle(&p);
    EXPECT_EQ("", WriteOutsideView());
}

// An equal entry lets the plot through, so of two particles at one depth the later wins. The
// entries are 32768 / depth: 2048 at 16 units and 1024 at 32, and the smaller value loses.
TEST_F(PlotTest, EqualDepthOverwritesAndANearerEntryHolds) {
    At(16, 50, 50, 10);
    D_PlotParticle(&p);
    At(16, 50, 50, 20);
    D_PlotParticle(&p);
    EXPECT_EQ(20, Pixel(50, 50));
    At(32, 50, 50, 30);  // farther
    D_PlotParticle(&p);
    EXPECT_EQ(20, Pixel(50, 50));
    EXPECT_EQ(2048, Depth(50, 50));
}

// The float is cut to a whole number before its low byte is taken: 287.9 becomes 287, and 287 -
// 256 = 31.
TEST_F(PlotTest, ColoursShowAsTheirLowEightBits) {
    const struct {
        float colour;
        uint8_t byte;
    } cases[] = {{416, 160}, {255, 255}, {256, 0}, {287.9f, 31}, {7, 7}};
    for (const auto& c : cases) {
        Clear();
        At(100, 60, 60, c.colour);
        D_PlotParticle(&p);
        EXPECT_EQ(c.byte, Pixel(60, 60)) << c.colour;
    }
}

TEST_F(PlotTest, TheDrawPassPlotsEveryLiveParticleThroughTheViewBasis) {
    R_ResetParticlePool();
    cl.time = 1;
    Particle* ahead = R_AllocParticle();
    *ahead = Particle{};
    ahead->org[0] = 100;
    ahead->color = 77;
    ahead->die = 5;
    Particle* behind = R_AllocParticle();
    *behind = Particle{};
    // Assigning Particle{} wiped the link that R_AllocParticle had set, so it is put back by hand.
    // Without it the list would end at behind, and ahead would not be drawn.
    behind->next = ahead;
    behind->org[0] = -100;
    behind->color = 78;
    behind->die = 5;
    R_DrawParticleList();
    EXPECT_EQ(77, Pixel(120, 80));
    int drawn = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) drawn += Pixel(x, y) != kFill;
    EXPECT_EQ(4, drawn);  // depth 100: a square of 2; the one behind is not drawn
}

TEST_F(PlotTest, RainDrawsAStreakAndSnowItsFlakesAndBothPutTheirOriginBack) {
    R_ResetParticlePool();
    Look(0, 0, 0);
    cl.time = 1;
    Particle* rain = R_AllocParticle();
    *rain = Particle{};
    rain->type = PT_RAIN;
    rain->org[0] = 40;
    rain->vel[2] = -2000;  // 2 units a plot, about 6 rows apart at 40 units
    rain->color = 90;
    rain->die = 5;
    R_DrawParticleList();
    std::set<int> rows;
    for (int y = 0; y < height; y++)
        if (Pixel(120, y) == 90) rows.insert(y);
    // At 40 units a square is 3 rows high, so a single plot could not fill 5 rows; passing needs a
    // streak of several.
    EXPECT_GE(rows.size(), 5u);
    EXPECT_EQ(80, *rows.begin());
    EXPECT_FLOAT_EQ(0, rain->org[2]);

    Clear();
    R_ResetParticlePool();
    Particle* snow = R_AllocParticle();
    *snow = Particle{};
    snow->type = PT_SNOW;
    snow->org[0] = 16;
    snow->color = 300;
    snow->flakes = 5;
    snow->die = 5;
    R_DrawParticleList();
    // Centre, right, up, left and down: five squares apart from each other.
    const int spots[5][2] = {{120, 80}, {127, 80}, {120, 73}, {113, 80}, {120, 87}};
    // The flakes lie about one unit from the centre: if 2 units at depth 40 are 6 rows, 1 unit at
    // depth 16 is 7.5 pixels. The margin of one pixel each way allows for rounding. The byte
    // looked for is 300 - 256 = 44.
    for (const auto& s : spots) {
        bool found = false;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) found |= Pixel(s[0] + dx, s[1] + dy) == 44;
        EXPECT_TRUE(found) << s[0] << "," << s[1];
    }
    EXPECT_FLOAT_EQ(16, snow->org[0]);
    EXPECT_FLOAT_EQ(0, snow->org[1]);
}

// ---- Rain and snow --------------------------------------------------------------

struct WeatherTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        LoadLevel(BoxCompiler_OneRoom());  // open from -256 to 256 across, 0 to 192 up
        cls.state = CS_CONNECTED;
        cl.time = 2;
        cl.oldtime = 2;
        snow_flurry.value = 0;
    }
    // New particles go to the head of the list, so the newest comes first. The result is a
    // snapshot: particles that expire later stay in it.
    std::vector<Particle*> Active() const {
        std::vector<Particle*> out;
        for (Particle* p = r_active_particles; p; p = p->next) out.push_back(p);
        return out;
    }
    void Step(double ft) {
        // The old time has to be saved before the clock moves, since the difference between the
        // two is the frame time of the update.
        cl.oldtime = cl.time;
        cl.time += ft;
        R_UpdateParticles();
    }
    // A landed or falling flake placed by hand.
    Particle* Flake(float x, float y, float z, float vz, uint8_t flags = 0) {
        // R_AllocParticle has already linked the particle into the active list, so its next
        // pointer is kept across the wipe; losing it would cut off the particles behind. A vz of 0
        // makes a flake that has already landed, and a die of 100 outlasts the tests.
        Particle* p = R_AllocParticle();
        Particle* next = p->next;
        *p = Particle{};
        p->next = next;
        p->type = PT_SNOW;
        p->org[0] = x;
        p->org[1] = y;
        p->org[2] = z;
        p->vel[2] = vz;
        p->flags = flags;
        p->die = 100;
        p->color = 290;
        return p;
    }
};

TEST_F(WeatherTest, RainFallsFromItsBoxTopForTheTimeTheBoxTakes) {
    const Vec3 origin = {-64, 16, 150};
    const Vec3 extent = {64, 32, 128};
    // Across, extent is a size added to origin, so x runs from -64 up to but not including 0.
    // Downwards it is the height fallen, which sets the life: 128 / 256 = 0.5 seconds for the
    // slowest drop and 128 / 955, about 0.134, for the fastest.
    R_SpawnRain(origin, extent, 45, -90, 200, 40);
    const std::vector<Particle*> made = Active();
    ASSERT_EQ(40u, made.size());
    for (const Particle* p : made) {
        EXPECT_EQ(PT_RAIN, p->type);
        EXPECT_FLOAT_EQ(200, p->color);
        EXPECT_FLOAT_EQ(45, p->vel[0]);
        EXPECT_FLOAT_EQ(-90, p->vel[1]);
        EXPECT_LE(p->vel[2], -256);
        EXPECT_GE(p->vel[2], -955);
        EXPECT_NEAR(2 + 128 / -p->vel[2], p->die, 1e-5);
        EXPECT_GE(p->org[0], -64);
        EXPECT_LT(p->org[0], 0);
        EXPECT_GE(p->org[1], 16);
        EXPECT_LT(p->org[1], 48);
        EXPECT_FLOAT_EQ(150, p->org[2]);
    }
    // It moves straight through whatever is below.
    Particle* p = made[0];
    const float vz = p->vel[2];
    const float y = p->org[1];
    Step(0.1);
    EXPECT_NEAR(150 + vz * 0.1f, p->org[2], 1e-3);
    EXPECT_NEAR(y - 9, p->org[1], 1e-4);
}

TEST_F(WeatherTest, RainWithoutHeightLivesOnlyThroughItsSpawnTime) {
    const Vec3 origin = {0, 0, 100};
    const Vec3 flat = {0.5f, 0, 0};  // narrower than a unit: every drop on the corner
    R_SpawnRain(origin, flat, 0, 0, 10, 3);
    ASSERT_EQ(3u, Active().size());
    for (const Particle* p : Active()) EXPECT_FLOAT_EQ(0, p->org[0]);
    // A height of 0 gives a life of 0, so die equals the spawn time of 2. A particle is removed
    // once the clock has passed die, not when the two are equal.
    Step(0);
    EXPECT_EQ(3u, Active().size());
    Step(0.01);
    EXPECT_EQ(0u, Active().size());
}

TEST_F(WeatherTest, SnowCountsFlagsAndColours) {
    const Vec3 mins = {-100, -100, 50};
    const Vec3 maxs = {100, 100, 150};
    const Vec3 fall = {0, 0, -40};
    struct Case {
        float active;
        int flags;
        size_t count;
        int flakes_low, flakes_high;
        int colour_low, colour_high;
    } cases[] = {
        {1, 0, 10, 1, 1, 256 + 18, 256 + 29},
        {0, 0, 0, 0, 0, 0, 0},
        {3, SNOW_ALL_FLAKES | SNOW_PALE, 30, 2, 5, 256 + 26, 256 + 30},
        {1, SNOW_NO_RAMP_OFFSET, 10, 1, 1, 18, 29},
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        snow_active.value = c.active;
        R_SpawnSnow(mins, maxs, c.flags, fall, 10);
        const std::vector<Particle*> made = Active();
        ASSERT_EQ(c.count, made.size()) << c.active;
        for (const Particle* p : made) {
            EXPECT_EQ(PT_SNOW, p->type);
            EXPECT_GE(p->flakes, c.flakes_low);
            EXPECT_LE(p->flakes, c.flakes_high);
            EXPECT_GE(p->color, c.colour_low);
            EXPECT_LE(p->color, c.colour_high);
            EXPECT_FLOAT_EQ(150, p->org[2]);  // the box's top plane
            EXPECT_GE(p->org[0], -100);
            EXPECT_LT(p->org[0], 100);
            EXPECT_LE(p->vel[2], -40 * 0.7f + 0.01f);
            EXPECT_GE(p->vel[2], -40 * 2.2f - 0.01f);
            EXPECT_FLOAT_EQ(9, p->die);
            EXPECT_FLOAT_EQ(-100, p->boxmin[0]);
            EXPECT_FLOAT_EQ(150, p->boxmax[2]);
        }
    }
    // Bit 0x02 alone: about one flake in four draws a single flake.
    R_ResetParticlePool();
    snow_active.value = 1;
    R_SpawnSnow(mins, maxs, SNOW_MOST_FLAKES, fall, 800);
    int single = 0;
    for (const Particle* p : Active()) single += p->flakes == 1;
    // A quarter of 800 is 200, with a standard deviation of about 12. Bounds 80 away on either
    // side make a chance failure very unlikely, while a share of a half would still be caught.
    EXPECT_GT(single, 120);
    EXPECT_LT(single, 280);
}

TEST_F(WeatherTest, SnowBoxWhoseTopIsInsideSolidStopsTheProgram) {
    const Vec3 mins = {-10, -10, -60};
    const Vec3 maxs = {10, 10, -20};
    const Vec3 fall = {0, 0, -40};
    EXPECT_EQ("Snow entity top plane is not in an empty area (sorry!)",
              FatalMessage([&] { R_SpawnSnow(mins, maxs, 0, fall, 1); }));
}

TEST_F(WeatherTest, FlurryOnlyAtExactlyOne) {
    Particle* p = Flake(0, 0, 100, -40);
    snow_flurry.value = 0.5f;
    Step(0.05);
    EXPECT_FLOAT_EQ(0, p->vel[0]);
    EXPECT_FLOAT_EQ(-40, p->vel[2]);
    EXPECT_FLOAT_EQ(98, p->org[2]);
    snow_flurry.value = 1;
    std::vector<Particle*> flakes;
    for (int i = 0; i < 8; i++) flakes.push_back(Flake(0, (float)i * 10, 100, -40));
    Step(0.05);
    int drifted = 0;
    for (const Particle* f : flakes) {
        drifted += f->vel[0] != 0;
        EXPECT_NEAR(40, Vec_Length(f->vel), 1e-3);  // the speed is kept
    }
    EXPECT_GT(drifted, 4);
}

TEST_F(WeatherTest, FlakesSettleOnTheFloorOrDieThere) {
    Particle* settles = Flake(0, 0, 2, -100);
    Particle* dies = Flake(20, 0, 2, -100, SNOW_DIE_ON_CONTACT);
    Particle* buried = Flake(40, 0, -20, -100);  // six fifths cannot get it out
    Step(0.05);
    // The move of 100 * 0.05 = 5 units takes the flake from 2 to -3. It is backed up by fifths of
    // the move, 1 unit each, until it is out of the floor, so it ends near 0 or 1.
    EXPECT_FLOAT_EQ(0, settles->vel[2]);
    EXPECT_FLOAT_EQ(0, settles->ramp);
    EXPECT_NE(-1, settles->die);
    EXPECT_GE(settles->org[2], -0.01f);
    EXPECT_LT(settles->org[2], 2);
    EXPECT_FLOAT_EQ(-1, dies->die);
    EXPECT_FLOAT_EQ(-100, dies->vel[2]);  // its velocity is not cleared
    // This move ends at -25, and six fifths of 5 bring it back to -19, still in the solid, so the
    // flake is given up.
    EXPECT_FLOAT_EQ(-1, buried->die);
    EXPECT_FLOAT_EQ(0, buried->vel[2]);
    EXPECT_NEAR(-19, buried->org[2], 1e-3);  // backed up by the whole move and one fifth more
}

// The colour rises on update 1 and on each seventh after it, so updates 1, 8, 15, 22, 29, 36 and
// 43 take 280 to 287. Update 50 finds it at 287, the last shade, and ends the flake, as update 1
// does for the one that starts there.
TEST_F(WeatherTest, LandedFlakesMeltOneStepEverySevenUpdates) {
    Particle* warm = Flake(0, 0, 10, 0);
    warm->color = 280;
    Particle* last = Flake(10, 0, 10, 0);
    last->color = 287;
    Step(0.05);
    EXPECT_FLOAT_EQ(-1, last->die);
    for (int i = 2; i <= 49; i++) Step(0.05);
    EXPECT_FLOAT_EQ(287, warm->color);
    EXPECT_NE(-1, warm->die);
    EXPECT_FLOAT_EQ(10, warm->org[2]);  // landed flakes stay put
    Step(0.05);
    EXPECT_FLOAT_EQ(-1, warm->die);
}

TEST_F(WeatherTest, ConfinedFlakesDieWhenTheyLeaveTheirBox) {
    Particle* rising = Flake(0, 0, 99, 40, SNOW_CONFINED);
    Particle* inside = Flake(0, 10, 50, -40, SNOW_CONFINED);
    // The boxes must be set before the first step: Flake leaves them all zero, and both flakes
    // would count as outside.
    for (Particle* p : {rising, inside}) {
        p->boxmin[0] = p->boxmin[1] = -50;
        p->boxmax[0] = p->boxmax[1] = 50;
        p->boxmin[2] = 0;
        p->boxmax[2] = 100;
    }
    Step(0.05);
    EXPECT_FLOAT_EQ(-1, rising->die);
    EXPECT_NE(-1, inside->die);
    // No leaf test: a confined flake passes into the floor and only the box stops it.
    inside->org[2] = 1;
    // The box is lowered first, or the flake would leave it on the way from 1 to -1 and die for
    // that reason.
    inside->boxmin[2] = -100;
    Step(0.05);
    EXPECT_NE(-1, inside->die);
    EXPECT_FLOAT_EQ(-40, inside->vel[2]);
    EXPECT_FLOAT_EQ(-1, inside->org[2]);
}

}  // namespace

namespace {

// The whole view: the world's spans first, then the particles over them.
struct ParticleViewTest : RenderTest {};

TEST_F(ParticleViewTest, ParticlesShowInFrontOfTheWorldAndHideBehindIt) {
    LoadLevel(BoxCompiler_OneRoom());
    cls.state = CS_CONNECTED;
    cl.time = 1;
    R_ResetParticlePool();
    Particle* inside = R_AllocParticle();
    *inside = Particle{};
    inside->org[0] = 64;
    inside->org[2] = 64;
    inside->color = 416;
    inside->die = 5;
    Particle* beyond = R_AllocParticle();
    // The first particle entered an empty list and could take the null link from Particle{}; this
    // one has a follower, so its link is saved.
    Particle* next = beyond->next;
    *beyond = Particle{};
    beyond->next = next;
    beyond->org[0] = 400;  // past the wall at 256
    // Off the view axis, so that the nearer particle's square cannot be what hides it.
    beyond->org[1] = 60;
    beyond->org[2] = 64;
    beyond->color = 417;
    beyond->die = 5;
    View(0, 0, 64);
    Render();
    EXPECT_EQ(160, Pixel(120, 80));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) ASSERT_NE(161, Pixel(x, y)) << x << "," << y;
    EXPECT_EQ("", WriteOutsideView());
}

}  // namespace
