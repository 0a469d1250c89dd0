// The spawners: the server particle messages read whole and turned into
// bursts, the grids and shapes, the trails' spacing and kinds, and every
// spawner's stop at an exhausted pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/client.h"
#include "core/msg.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"
#include "tests/client/message_builder.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"

namespace {

// The clock starts at 10, so an expected die in these tests is 10 plus the life in seconds.
struct ParticleSpawnTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        R_ResetParticlePool();
        cls.state = CS_CONNECTED;
        cl.time = 10;
        cl.oldtime = 10;
    }
    std::vector<Particle*> Active() const {
        std::vector<Particle*> out;
        for (Particle* p = r_active_particles; p; p = p->next) out.push_back(p);
        return out;
    }
    // Leaves exactly n particles free.
    void LeaveFree(int n) {
        // Counts the free list and allocates the surplus, so at least n must be free beforehand.
        // The particles taken go to the active list without being filled in; they are there to be
        // counted, not checked.
        int free = 0;
        for (Particle* p = r_free_particles; p; p = p->next) free++;
        for (int i = 0; i < free - n; i++) R_AllocParticle();
    }
};

TEST_F(ParticleSpawnTest, ParticleMessagesAreReadWholeAndSpawnTheirBursts) {
    // payload writes what follows the message number, and type stands in for that number by
    // choosing the parser in the switch below. check then gets the particles made, newest first.
    struct Case {
        const char* name;
        int type;
        std::function<void(MessageBuilder&)> payload;
        std::function<void(const std::vector<Particle*>&)> check;
    } cases[] = {
        {"explosion", svc_particle, [](MessageBuilder& b) { b.Coords(8, 16, 24).Bytes({16, 0, 0, 255, 73}); },
         [](const std::vector<Particle*>& made) {
             ASSERT_EQ(1024u, made.size());
             int odd = 0;
             for (const Particle* p : made) {
                 EXPECT_TRUE(p->type == 5 || p->type == 6);
                 odd += p->type == 5;
                 EXPECT_FLOAT_EQ(15, p->die);
                 EXPECT_LE(std::fabs(p->org[0] - 8), 16);
                 EXPECT_GE(p->vel[2], -256);
                 EXPECT_LT(p->vel[2], 256);
             }
             EXPECT_EQ(512, odd);
         }},
        {"puffs", svc_particle, [](MessageBuilder& b) { b.Coords(8, 16, 24).Bytes({0x20, 0xF0, 0, 254, 73}); },
         [](const std::vector<Particle*>& made) {
             ASSERT_EQ(254u, made.size());
             for (const Particle* p : made) {
                 EXPECT_EQ(3, p->type);
                 EXPECT_GE(p->color, 284);  // the message's colour is not used
                 EXPECT_LE(p->color, 287);
                 // The direction bytes are signed sixteenths: 0x20 is 32 / 16 = 2 and 0xF0 is -16
                 // / 16 = -1, before the factor of 15.
                 EXPECT_FLOAT_EQ(30, p->vel[0]);   // 2 x 15
                 EXPECT_FLOAT_EQ(-15, p->vel[1]);  // -1 x 15
                 EXPECT_LE(p->die, 10.41f);
             }
         }},
        {"between", svc_particle2,
         [](MessageBuilder& b) {
             b.Coords(0, 0, 0).Float(-10).Float(5).Float(100).Float(10).Float(5).Float(200).Short(300).Byte(7).Byte(16);
         },
         [](const std::vector<Particle*>& made) {
             ASSERT_EQ(7u, made.size());
             for (const Particle* p : made) {
                 EXPECT_EQ(16, p->type);
                 // The colour travels as a short, so 300 arrives whole where a byte could not hold
                 // it.
                 EXPECT_FLOAT_EQ(300, p->color);
                 EXPECT_FLOAT_EQ(0, p->ramp);
                 EXPECT_TRUE(std::fabs(p->org[0]) == 4);
                 EXPECT_GE(p->vel[0], -10);
                 EXPECT_LE(p->vel[0], 10);
                 // The lower and upper bounds sent for y are both 5, which leaves no range to pick
                 // from.
                 EXPECT_FLOAT_EQ(5, p->vel[1]);
                 EXPECT_GE(p->vel[2], 100);
                 EXPECT_LE(p->vel[2], 200);
             }
         }},
        {"scattered", svc_particle3,
         [](MessageBuilder& b) { b.Coords(0, 0, 0).Bytes({100, 0, 50}).Short(77).Byte(9).Byte(28); },
         [](const std::vector<Particle*>& made) {
             ASSERT_EQ(9u, made.size());
             for (const Particle* p : made) {
                 EXPECT_EQ(28, p->type);
                 EXPECT_LE(std::fabs(p->vel[0]), 100);
                 EXPECT_FLOAT_EQ(0, std::fabs(p->vel[1]));
                 EXPECT_LE(std::fabs(p->org[2]), 8);
             }
         }},
        {"radial", svc_particle4, [](MessageBuilder& b) { b.Coords(0, 0, 0).Byte(30).Short(77).Byte(4).Byte(2); },
         [](const std::vector<Particle*>& made) {
             ASSERT_EQ(4u, made.size());
             for (const Particle* p : made) {
                 EXPECT_EQ(2, p->type);
                 EXPECT_FLOAT_EQ(12, p->die);
                 for (int i = 0; i < 3; i++) EXPECT_LE(std::fabs(p->vel[i]), 30);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        R_ResetParticlePool();
        MessageBuilder b;
        c.payload(b);
        // A marker after the payload. A parser that stops a byte early leaves a payload byte to be
        // read in its place, and one that reads a byte too many takes the marker itself, so the
        // next read runs off the end and sets MSG_BadRead.
        b.Byte(0x5A);
        b.Deliver();
        switch (c.type) {
            case svc_particle: R_ParseParticle(); break;
            case svc_particle2: R_ParseParticle2(); break;
            case svc_particle3: R_ParseParticle3(); break;
            default: R_ParseParticle4(); break;
        }
        EXPECT_EQ(0x5A, MSG_ReadByte());  // the payload was read exactly
        EXPECT_FALSE(MSG_BadRead);
        c.check(Active());
    }
}

TEST_F(ParticleSpawnTest, AnExhaustedPoolStopsEverySpawnerAndKeepsTheMessageInStep) {
    const Vec3 at = {0, 0, 0};
    const Vec3 far = {300, 0, 0};
    // The spawners must each want more than the 10 particles left, or the pool would not run out.
    // Over these 300 units the line fills a tenth at 1 unit apart, which is 30, and the kind 2
    // trail at 3 units apart wants 100.
    const std::vector<std::function<void()>> spawners = {
        [&] { R_SpawnExplosionParticles(at); },
        [&] { R_SpawnColouredExplosion(at, 250, 20, 500); },
        [&] { R_SpawnLavaSplash(at); },
        [&] { R_SpawnTeleportSplash(at); },
        [&] { R_SpawnParticleCircle(at, 40); },
        [&] { R_SpawnParticleDisc(40, at); },
        [&] { R_SpawnParticleDiscColoured(40, at, 100); },
        [&] {
            Vec3 start = {0, 0, 0};
            R_SpawnTrail(start, far, 2);
        },
        [&] {
            Vec3 start = {0, 0, 0};
            R_SpawnParticleLine(start, far);
        },
        [&] {
            MessageBuilder b;
            b.Coords(1, 2, 3).Bytes({0, 0, 0, 255, 9}).Byte(0x5A);
            b.Deliver();
            R_ParseParticle();
            // The message has to be read to its end even when no particle is left, or the next
            // message would be read from the wrong place.
            EXPECT_EQ(0x5A, MSG_ReadByte());
        },
    };
    for (size_t i = 0; i < spawners.size(); i++) {
        R_ResetParticlePool();
        LeaveFree(10);
        spawners[i]();
        // The 10 left free and the 2038 taken beforehand make up the pool of 2048, so a particle
        // lost from both lists would show here.
        EXPECT_EQ(nullptr, r_free_particles) << i;
        EXPECT_EQ(2048u, Active().size()) << i;
    }
}

TEST_F(ParticleSpawnTest, GridsLayTheirFullCounts) {
    const Vec3 at = {0, 0, 100};
    struct Case {
        std::function<void()> spawn;
        size_t count;
        int colour_low, colour_high;
    } cases[] = {
        {[&] { R_SpawnLavaSplash(at); }, 1024, 224, 231},
        {[&] { R_SpawnTeleportSplash(at); }, 896, 7, 14},
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        c.spawn();
        const std::vector<Particle*> made = Active();
        ASSERT_EQ(c.count, made.size());
        for (const Particle* p : made) {
            EXPECT_EQ(3, p->type);
            EXPECT_GE(p->color, c.colour_low);
            EXPECT_LE(p->color, c.colour_high);
            const float speed = Vec_Length(p->vel);
            // The speed runs from 50 to 113, with 0.1 allowed for rounding. Zero is accepted as
            // well, since a direction of no length stays at zero whatever speed it is multiplied
            // by.
            EXPECT_TRUE(speed == 0 || (speed >= 49.9f && speed <= 113.1f)) << speed;
        }
    }
    R_ResetParticlePool();
    ClientEntity ent{};
    ent.origin[2] = 50;
    R_SpawnCubeBurst(&ent);
    const std::vector<Particle*> made = Active();
    ASSERT_EQ(64u, made.size());
    for (const Particle* p : made) {
        EXPECT_GE(p->color, 150);
        EXPECT_LE(p->color, 155);
        EXPECT_GE(p->org[2], 50);
        EXPECT_LE(p->org[2], 50 + 24 + 3);
    }
}

TEST_F(ParticleSpawnTest, ColouredExplosionWithNoRadiusStaysOnItsOrigin) {
    const Vec3 at = {5, 6, 7};
    R_SpawnColouredExplosion(at, 250, 0, 6);
    const std::vector<Particle*> made = Active();
    ASSERT_EQ(6u, made.size());
    for (const Particle* p : made) {
        EXPECT_FLOAT_EQ(5, p->org[0]);
        EXPECT_FLOAT_EQ(7, p->org[2]);
        EXPECT_FLOAT_EQ(250, p->color);
        EXPECT_FLOAT_EQ(13, p->die);
    }
    EXPECT_EQ(10, made.front()->type);  // index 5, the newest: odd
    EXPECT_EQ(11, made.back()->type);   // index 0: even
}

// A tenth of 25 is 2.5, so particles are laid at 0, 1 and 2 before that length is used up. The
// start moves on by 1 after each, which leaves it at 3, past the 2.5.
TEST_F(ParticleSpawnTest, LineCoversItsFirstTenthOneUnitApart) {
    Vec3 start = {0, 0, 0};
    const Vec3 end = {25, 0, 0};
    R_SpawnParticleLine(start, end);
    const std::vector<Particle*> made = Active();
    ASSERT_EQ(3u, made.size());
    EXPECT_FLOAT_EQ(3, start[0]);
    // Newest first: laid at 2, 1 and 0 along x, each within 2 units.
    for (int i = 0; i < 3; i++) {
        EXPECT_LE(std::fabs(made[(size_t)i]->org[0] - (float)(2 - i)), 2) << i;
        EXPECT_EQ(12, made[(size_t)i]->type);
        EXPECT_FLOAT_EQ(256 + made[(size_t)i]->ramp, made[(size_t)i]->color);
    }
}

TEST_F(ParticleSpawnTest, DiscMovesTheConvergencePointEvenWithNoParticles) {
    const Vec3 first = {10, 0, 0};
    R_SpawnParticleDisc(5, first);
    EXPECT_EQ(5u, Active().size());
    for (const Particle* p : Active()) {
        EXPECT_EQ(18, p->type);
        EXPECT_FLOAT_EQ(287, p->color);
        EXPECT_FLOAT_EQ(14, p->die);
    }
    // The point is shared by the disc particles and is not copied into them. A call with a count
    // of 0 therefore still redirects those already alive.
    const Vec3 moved = {-40, 20, 8};
    R_SpawnParticleDisc(0, moved);
    EXPECT_EQ(5u, Active().size());
    EXPECT_FLOAT_EQ(-40, r_convergence_point[0]);
    EXPECT_FLOAT_EQ(8, r_convergence_point[2]);
    // The earlier particles now head for the new point and reach it as they die.
    const std::vector<Particle*> earlier = Active();
    // 51 updates of 0.05 bring the clock to 12.55, short of the particles' die of 14, so they have
    // arrived before their lifetime runs out.
    for (int i = 0; i < 51; i++) {
        cl.oldtime = cl.time;
        cl.time += 0.05;
        R_UpdateParticles();
    }
    for (const Particle* p : earlier) {
        EXPECT_FLOAT_EQ(-1, p->die);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(moved[i], p->org[i], 1e-3);
    }
    R_ResetParticlePool();
    R_SpawnParticleDiscColoured(3, first, 100);
    for (const Particle* p : Active()) {
        EXPECT_EQ(27, p->type);
        EXPECT_GE(p->color, 100);
        EXPECT_LT(p->color, 116);
    }
}

TEST_F(ParticleSpawnTest, TrailSpacingFollowsTheKind) {
    // The count and the advance are separate results. Kind 2 spends 3 units a particle, so a
    // length of 2.5 still gives one and leaves the start at 103, past the end at 102.5. Kind 8
    // moves 15 at a time: 31 gives three and an advance of 45. Kind 4 also moves by 3, yet one
    // particle uses up a length of 6. Kind 16 moves by 1 but lays only two over 10 units.
    struct Case {
        int kind;
        float length;
        size_t count;
        float advanced;  // how far the start moved
    } cases[] = {
        {2, 0, 0, 0},     {2, 2.5f, 1, 3},  {2, 6, 2, 6},    {4, 6, 1, 3},   {17, 6, 1, 3},
        {8, 31, 3, 45},   {9, 4, 4, 4},     {16, 10, 2, 2},  {0, 9, 3, 9},
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        Vec3 start = {0, 100, 0};
        const Vec3 end = {0, 100 + c.length, 0};
        R_SpawnTrail(start, end, c.kind);
        EXPECT_EQ(c.count, Active().size()) << c.kind << " over " << c.length;
        EXPECT_FLOAT_EQ(100 + c.advanced, start[1]) << c.kind << " over " << c.length;
    }
}

TEST_F(ParticleSpawnTest, TrailKindsGiveTheirTypesColoursAndLives) {
    struct Case {
        int kind;
        int type;
        int colour_low, colour_high;
        float life;
    } cases[] = {
        {0, 4, 5, 109, 2},     {1, 4, 3, 6, 2},       {2, 3, 134, 141, 2},   {3, 0, 130, 136, 0.5f},
        {5, 0, 230, 238, 0.5f}, {6, 0, 152, 155, 0.3f}, {7, 13, 416, 419, 2},  {8, 14, 400, 403, 2},
        {9, 12, 256, 259, 2},  {10, 15, 256, 259, 2}, {11, 19, 300, 303, 2}, {12, 20, 416, 416, 2},
        {13, 21, 148, 159, 2}, {14, 22, 368, 384, 2}, {15, 23, 250, 253, 2}, {16, 24, 432, 435, 0.5f},
        {17, 25, 136, 141, 2},
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        Vec3 start = {0, 0, 0};
        const Vec3 end = {60, 0, 0};
        R_SpawnTrail(start, end, c.kind);
        const std::vector<Particle*> made = Active();
        // Without this an empty trail would pass, since the loop below would check nothing. The
        // colour ranges are limits and do not show that each shade in them occurs.
        ASSERT_FALSE(made.empty()) << c.kind;
        for (const Particle* p : made) {
            EXPECT_EQ(c.type, p->type) << c.kind;
            EXPECT_GE(p->color, c.colour_low) << c.kind;
            EXPECT_LE(p->color, c.colour_high) << c.kind;
            EXPECT_FLOAT_EQ(10 + c.life, p->die) << c.kind;
        }
    }
}

TEST_F(ParticleSpawnTest, TracersAlternateSidesAndColours) {
    // The counter is global and carries on from trail to trail, so it is set to a known start
    // before the pattern is compared.
    r_tracer_count = 0;
    Vec3 start = {0, 0, 0};
    const Vec3 end = {0, 30, 0};  // along +y: sideways is along x
    R_SpawnTrail(start, end, 5);
    std::vector<Particle*> made = Active();
    ASSERT_EQ(10u, made.size());
    EXPECT_EQ(10, r_tracer_count);
    // Oldest first: counter 0 -> colour 230, raised to 1 (odd: +30 x).
    std::reverse(made.begin(), made.end());
    // The colour follows the bit worth 4 in the counter before it is raised: 0 to 3 give 230, 4 to
    // 7 give 238, and 8 and 9 give 230 again. The side follows the lowest bit after it is raised,
    // so the first particle, at 1, goes to +30 and the second, at 2, to -30.
    const float colours[] = {230, 230, 230, 230, 238, 238, 238, 238, 230, 230};
    for (size_t i = 0; i < made.size(); i++) {
        EXPECT_FLOAT_EQ(colours[i], made[i]->color) << i;
        EXPECT_FLOAT_EQ(i % 2 == 0 ? 30 : -30, made[i]->vel[0]) << i;
        EXPECT_FLOAT_EQ(0, made[i]->vel[1]) << i;
    }
}

TEST_F(ParticleSpawnTest, CircleSpreadsAHundredSparksOnItsPlane) {
    const Vec3 at = {0, 0, 32};
    R_SpawnParticleCircle(at, 20);
    const std::vector<Particle*> made = Active();
    ASSERT_EQ(100u, made.size());
    for (const Particle* p : made) {
        EXPECT_EQ(17, p->type);
        EXPECT_FLOAT_EQ(32, p->org[2]);
        EXPECT_LE(std::hypot(p->org[0], p->org[1]), 20.01f);
        EXPECT_GE(p->vel[2], 80);
        EXPECT_LE(p->vel[2], 145);
        const int c = (int)p->color;
        // Three groups of four shades, starting 16 apart at 475, 491 and 507; the shades between
        // the groups must not occur.
        EXPECT_TRUE((c >= 475 && c <= 478) || (c >= 491 && c <= 494) || (c >= 507 && c <= 510)) << c;
    }
}

}  // namespace
