// The particle pool: allocation order and exhaustion, the expiry pass, the
// per-type physics of an update, the point file, and the pool's size from the
// command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "game/server.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"

namespace {

// The file system's own notes come first while developer is on.
bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is compared first because the subtraction is unsigned and would wrap round for a
    // text shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct ParticleTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        // The pool has no free particle until its first reset, so this has to come before a test
        // allocates.
        R_ResetParticlePool();
        cls.state = CS_CONNECTED;
        // Equal times mean a frame time of zero, so nothing moves until a test calls Step.
        cl.oldtime = 1;
        cl.time = 1;
    }

    int ActiveCount() const {
        int n = 0;
        for (const Particle* p = r_active_particles; p; p = p->next) n++;
        return n;
    }
    int FreeCount() const {
        int n = 0;
        for (const Particle* p = r_free_particles; p; p = p->next) n++;
        return n;
    }
    // A fresh particle of the type at the origin, at rest, with the colour.
    Particle* Make(int type, float colour, float die = 100) {
        Particle* p = R_AllocParticle();
        EXPECT_NE(nullptr, p);
        // Clearing the whole particle would also clear its link and cut off the active particles
        // behind it, so the link is saved and put back.
        Particle* next = p->next;
        *p = Particle{};
        p->next = next;
        p->color = colour;
        p->type = (uint8_t)type;
        p->die = die;
        return p;
    }
    // One update ft seconds later.
    void Step(float ft) {
        // The update takes its time step from the difference of the two clocks, so the old time
        // has to move up before the new one advances.
        cl.oldtime = cl.time;
        cl.time += ft;
        R_UpdateParticles();
    }
    // A die time of -1 marks a particle that its own type's rules have ended. It can still be on
    // the active list at that point, so this is not the same question as ActiveCount, which the
    // tests of plain expiry use.
    bool Alive(const Particle* p) const { return p->die != -1; }
};

TEST_F(ParticleTest, AllocationTakesThePoolInOrderAndStopsWhenItIsEmpty) {
    ASSERT_EQ(2048, r_num_particles);
    EXPECT_EQ(2048, FreeCount());
    Particle* first = R_AllocParticle();
    Particle* second = R_AllocParticle();
    EXPECT_EQ(&r_particles[0], first);
    EXPECT_EQ(&r_particles[1], second);
    EXPECT_EQ(second, r_active_particles);  // newest first
    EXPECT_EQ(first, second->next);
    // Two particles are out already, so the loop takes the other 2046 and the next request finds
    // the pool empty.
    for (int i = 2; i < 2048; i++) ASSERT_NE(nullptr, R_AllocParticle());
    EXPECT_EQ(nullptr, R_AllocParticle());
    EXPECT_EQ(2048, ActiveCount());

    // The reset works with the pool fully in use: it takes back all the particles, and allocation
    // starts from the first entry again.
    R_ResetParticlePool();
    EXPECT_EQ(0, ActiveCount());
    EXPECT_EQ(&r_particles[0], R_AllocParticle());
}

TEST_F(ParticleTest, NothingCanBeAllocatedBeforeTheFirstReset) {
    // The fixture has already reset the pool, so both lists are emptied by hand to get back to the
    // state before a reset.
    r_free_particles = nullptr;
    r_active_particles = nullptr;
    R_InitParticleSystem();  // a second start-up leaves the lists empty too
    EXPECT_EQ(nullptr, R_AllocParticle());
}

TEST_F(ParticleTest, ExpiryFreesPassedTimesAndKeepsTheCurrentOne) {
    cl.time = 5;
    Particle* a = Make(0, 1, 4.5f);   // passed
    // The active list runs newest first: d, c, b, a. Expired c therefore sits between two
    // survivors and expired a at the tail, so both kinds of unlinking are tried.
    Particle* b = Make(0, 2, 5.0f);   // equal: survives
    Particle* c = Make(0, 3, 4.0f);   // passed, between survivors
    Particle* d = Make(0, 4, 9.0f);
    (void)a;
    (void)c;
    // The clock stays at 5, and only die times strictly below it are freed: 4.5 and 4.0 go, 5.0
    // stays.
    Step(0);
    ASSERT_EQ(2, ActiveCount());
    EXPECT_EQ(d, r_active_particles);
    EXPECT_EQ(b, d->next);
    EXPECT_EQ(2046, FreeCount());
    // At 5.01 the second particle's time of 5.0 has passed too.
    Step(0.01f);
    EXPECT_EQ(1, ActiveCount());
    EXPECT_EQ(d, r_active_particles);
}

TEST_F(ParticleTest, WhileDisconnectedTheUpdateLeavesParticlesButTheDrawFreesThem) {
    Particle* p = Make(1, 5, 2.0f);
    p->vel[0] = 100;
    cls.state = CS_DISCONNECTED;
    cl.oldtime = 1;
    // Two seconds go by and the die time of 2 is passed. A running update would have freed the
    // particle; had it lived, its speed of 100 would have carried it 200 units.
    cl.time = 3;
    R_UpdateParticles();
    EXPECT_EQ(1, ActiveCount());
    EXPECT_FLOAT_EQ(0, p->org[0]);
    EXPECT_FLOAT_EQ(0, p->vel[2]);
    Look(0, 0, 0);
    D_PrepareFrame();
    // Drawing makes its own expiry pass, which doesn't depend on the connection.
    R_DrawParticleList();
    EXPECT_EQ(0, ActiveCount());
}

TEST_F(ParticleTest, MovementAndGravityFollowTheType) {
    // With gravity 800, a step of 0.05 s at full gravity would change the speed by 40. The table's
    // -2 is a twentieth of that and -8 a fifth; types 4 and 28 rise instead, by 2 and 1.
    sv_gravity.value = 800;
    struct Case {
        int type;
        float vz;  // after one 0.05 s update from rest (velocity 10 on x)
        float x;
    } cases[] = {
        {0, 0, 0.5f}, {1, -2, 0.5f}, {3, -2, 0.5f}, {2, -8, 0.5f}, {4, 2, 0.5f},
        {14, -2, 0.5f}, {17, -8, 0.5f}, {28, 1, 0.5f},
    };
    for (const Case& c : cases) {
        // The reset leaves each case with one particle of its own.
        R_ResetParticlePool();
        Particle* p = Make(c.type, 300);
        p->vel[0] = 10;
        Step(0.05f);
        EXPECT_FLOAT_EQ(c.vz, p->vel[2]) << c.type;
        EXPECT_FLOAT_EQ(c.x, p->org[0]) << c.type;
    }
}

TEST_F(ParticleTest, RampsSetColoursAndEndTheirParticles) {
    struct Case {
        int type;
        float ramp;     // before an update of 0.05 s
        bool alive;
        float colour;   // when alive
    } cases[] = {
        {4, 3.8f, true, 4},    // +0.25 -> 4.05
        {4, 5.8f, false, 0},   // past the fire ramp
        {5, 0.6f, true, 418},  // +0.5 -> 1.1
        {5, 7.6f, false, 0},
        {6, 0.3f, true, 390},  // +0.75 -> 1.05
        {12, 2, true, 258},
        {12, 15.3f, false, 0},
        {13, 1, true, 417},
        {14, 0, true, 401},
        {15, 3, true, 387},
        {20, 0, true, 416},
        {24, 14.5f, true, 424},  // + 1.4 -> 15.9: the tail's first entry
        {24, 0, true, 433},
        {24, 21.7f, false, 0},
        {28, 7.9f, false, 0},
        {28, 2, true, 394},
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        Particle* p = Make(c.type, 300);
        // The update adds to the ramp first and then uses its whole part as an index. For type 4,
        // 3.8 + 0.25 = 4.05 picks entry 4; 5.8 + 0.25 = 6.05 is past the six entries and ends the
        // particle.
        p->ramp = c.ramp;
        Step(0.05f);
        EXPECT_EQ(c.alive, Alive(p)) << c.type << " ramp " << c.ramp;
        // A ramp that has run out has no entry to give, so the colour of an ended particle is not
        // checked.
        if (c.alive) {
            EXPECT_FLOAT_EQ(c.colour, p->color) << c.type << " ramp " << c.ramp;
        }
    }
}

TEST_F(ParticleTest, FireRampRunsThroughItsSixColours) {
    Particle* p = Make(4, 0);
    const float expected[] = {109, 107, 6, 5, 4, 3};
    for (int r = 0; r < 6; r++) {
        // After the update the ramp is r + 0.001. The small surplus keeps rounding from leaving it
        // just under r, which would pick the entry before. For r = 0 the ramp starts at -0.249.
        p->ramp = (float)r - 0.25f + 0.001f;  // the update adds 0.25
        Step(0.05f);
        ASSERT_TRUE(Alive(p)) << r;
        EXPECT_FLOAT_EQ(expected[r], p->color) << r;
    }
    p->ramp = 5.8f;
    Step(0.05f);
    EXPECT_FALSE(Alive(p));
}

TEST_F(ParticleTest, RisingSmokeLivesLongerWhenFast) {
    // Updates of 0.05 s add 0.75 to the ramp: 10.5 -> 11.25 -> 12.0 -> 12.75 -> 13.5.
    for (float vz : {30.0f, 5.0f}) {
        R_ResetParticlePool();
        Particle* p = Make(16, 0);
        p->ramp = 10.5f;
        p->vel[2] = vz;
        Step(0.05f);  // r = 11
        // At entry 11 the speed decides: the slow particle ends here, the fast one goes on to
        // entry 12.
        EXPECT_EQ(vz > 20, Alive(p)) << vz;
        if (vz < 20) continue;
        Step(0.05f);  // 12
        EXPECT_TRUE(Alive(p));
        Step(0.05f);  // 12.75
        EXPECT_TRUE(Alive(p));
        EXPECT_FLOAT_EQ(15, p->color);  // the rising ramp's entry 12
        // The whole part is now 13, where speed no longer helps.
        Step(0.05f);  // 13.5
        EXPECT_FALSE(Alive(p));
    }
}

TEST_F(ParticleTest, CountdownTypesEndAtTheirColours) {
    struct Case {
        int type;
        float colour;
        // Each update takes one from the colour, so the count is the start less the end: 141 - 128
        // = 13, 300 - 293 = 7.
        int updates;  // the update that ends it
    } cases[] = {
        {25, 141, 13},  // reaches 128, a palette row's first index
        {25, 199, 7},   // reaches 192
        {19, 300, 7},   // 293
        {22, 370, 3},   // 367
        {23, 252, 3},   // 249
    };
    for (const Case& c : cases) {
        R_ResetParticlePool();
        Particle* p = Make(c.type, c.colour);
        // The loop runs one update short of the end, so a particle that ends too early fails here
        // and one that ends too late fails below.
        for (int i = 1; i < c.updates; i++) {
            Step(0.01f);
            ASSERT_TRUE(Alive(p)) << c.type << " update " << i;
        }
        Step(0.01f);
        EXPECT_FALSE(Alive(p)) << c.type;
    }
}

TEST_F(ParticleTest, AStillClockLeavesRampsAndCountdownsAlone) {
    // The point lies away from the origin, so a converging particle that moved at all would show
    // it in org[0].
    r_convergence_point[0] = 100;
    Particle* disc = Make(18, 287);
    Particle* coloured = Make(27, 40);
    Particle* burst = Make(10, 300);
    Particle* burst2 = Make(11, 300);
    Particle* fire = Make(4, 0);
    fire->ramp = 2;
    // The types that count updates must notice that no time has passed; otherwise a paused game
    // would use up their particles. The fire particle still looks up its colour, entry 2 = 6, but
    // its ramp stands still.
    Step(0);
    EXPECT_FLOAT_EQ(0, disc->org[0]);
    EXPECT_FLOAT_EQ(0, disc->ramp);
    EXPECT_FLOAT_EQ(287, disc->color);
    EXPECT_FLOAT_EQ(0, coloured->org[0]);
    EXPECT_FLOAT_EQ(300, burst->color);
    EXPECT_FLOAT_EQ(300, burst2->color);
    EXPECT_FLOAT_EQ(6, fire->color);
    EXPECT_FLOAT_EQ(2, fire->ramp);
    Step(0.05f);
    // One real update takes 1 from the colour of type 10 and 2 from that of type 11.
    EXPECT_FLOAT_EQ(299, burst->color);
    EXPECT_FLOAT_EQ(298, burst2->color);
}

TEST_F(ParticleTest, ConvergingTypesReachThePointOnTheirLastUpdate) {
    struct Case {
        int type;
        int updates;  // of 0.05 s (one step each) until it dies
    } cases[] = {{18, 51}, {27, 36}};
    for (const Case& c : cases) {
        R_ResetParticlePool();
        // The target differs on each axis, in size and in sign, so mixed-up components would be
        // noticed.
        r_convergence_point[0] = 64;
        r_convergence_point[1] = -32;
        r_convergence_point[2] = 8;
        Particle* p = Make(c.type, 40);
        for (int i = 1; i < c.updates; i++) {
            Step(0.05f);
            ASSERT_TRUE(Alive(p)) << c.type << " update " << i;
        }
        Step(0.05f);
        EXPECT_FALSE(Alive(p)) << c.type;
        // The particle starts at the origin and has to arrive in the same update that ends it:
        // after 51 * 0.05 = 2.55 s for type 18 and 1.8 s for type 27.
        EXPECT_NEAR(64, p->org[0], 1e-3) << c.type;
        EXPECT_NEAR(-32, p->org[1], 1e-3) << c.type;
        EXPECT_NEAR(8, p->org[2], 1e-3) << c.type;
        // Type 27 keeps the colour it was made with, so only that type is checked for it.
        if (c.type == 27) {
            EXPECT_FLOAT_EQ(40, p->color);
        }
    }
}

TEST_F(ParticleTest, ABackwardClockNeverIndexesARampBelowItsStart) {
    Particle* p = Make(24, 0);
    p->ramp = 0;
    cl.oldtime = cl.time;
    // This ramp moves 28 per second, so half a second back would take it to -14. The index is held
    // at 0, whose entry is 432.
    cl.time -= 0.5;
    R_UpdateParticles();
    EXPECT_FLOAT_EQ(432, p->color);
}

// ---- Point file --------------------------------------------------------------

TEST_F(ParticleTest, PointFileLaysOneStillParticlePerPoint) {
    // The file's path is built from the server's map name: maps/leaky.pts.
    snprintf(SV_State.name, sizeof SV_State.name, "%s", "leaky");
    const std::string text = "1 2 3\n-4.5 6 7.25\n100 200 300\n";
    WriteData("maps/leaky.pts", std::vector<uint8_t>(text.begin(), text.end()));
    // The colour is kept to its low eight bits: 333 comes out as 77.
    leak_color.value = 256 + 77;
    Mark();
    // Going through the command line also shows that the command is registered and reaches the
    // loader.
    Cmd_ExecuteLine("pointfile", CMDSRC_LOCAL);
    EXPECT_TRUE(EndsWith(Output(), "Reading maps/leaky.pts...\n3 points read\n")) << Output();
    ASSERT_EQ(3, ActiveCount());
    // New particles go to the head of the list, so walking it gives the file's points from last to
    // first.
    const Particle* p = r_active_particles;  // the last point read
    EXPECT_FLOAT_EQ(100, p->org[0]);
    EXPECT_FLOAT_EQ(300, p->org[2]);
    const Particle* q = p->next;
    EXPECT_FLOAT_EQ(-4.5f, q->org[0]);
    EXPECT_FLOAT_EQ(7.25f, q->org[2]);
    for (const Particle* r = p; r; r = r->next) {
        EXPECT_FLOAT_EQ(77, r->color);
        EXPECT_EQ(0, r->type);
        EXPECT_FLOAT_EQ(99999, r->die);
        EXPECT_FLOAT_EQ(0, r->vel[0]);
    }
}

TEST_F(ParticleTest, PointFileMissingOrShortOfParticles) {
    snprintf(SV_State.name, sizeof SV_State.name, "%s", "none");
    Mark();
    R_LoadPointFile_f();
    EXPECT_TRUE(EndsWith(Output(), "couldn't open maps/none.pts\n")) << Output();
    EXPECT_EQ(0, ActiveCount());

    snprintf(SV_State.name, sizeof SV_State.name, "%s", "many");
    const std::string text = "1 1 1\n2 2 2\n3 3 3\nnot a point\n4 4 4\n";
    WriteData("maps/many.pts", std::vector<uint8_t>(text.begin(), text.end()));
    // This leaves 2048 - 2046 = 2 free particles. The first two points take them and the third
    // finds none.
    for (int i = 0; i < 2046; i++) R_AllocParticle();
    Mark();
    R_LoadPointFile_f();
    // The point that found no particle is counted; reading stops at the text.
    EXPECT_TRUE(EndsWith(Output(), "Reading maps/many.pts...\nNot enough free particles\n3 points read\n")) << Output();
}

// ---- The pool's size -----------------------------------------------------------

struct PoolSizeTest : EngineTest {
    void Start(std::vector<const char*> args) {
        // Argument 0 is the program's name, so a switch has to come after it.
        args.insert(args.begin(), "torvi");
        // The list is copied to a member so that the array passed below is still valid after Start
        // returns.
        argv = args;
        COM_InitArgv((int)argv.size(), argv.data());
        Cbuf_Init();
        Cmd_Init();
        // The particle system reads the switch, so the arguments have to be set up before it. The
        // reset after it fills the free list from the new pool.
        R_InitParticleSystem();
        R_ResetParticlePool();
    }
    std::vector<const char*> argv;
};

TEST_F(PoolSizeTest, TheSwitchSetsTheCountAndZeroLeavesNoParticle) {
    struct Case {
        std::vector<const char*> args;
        int32_t count;
    } cases[] = {
        {{"-particles", "300"}, 300},
        {{"-particles", "-5"}, 0},
        {{"-particles"}, 2048},  // no number: the variable's count
        {{}, 2048},
    };
    for (const Case& c : cases) {
        Start(c.args);
        // A negative count becomes 0 instead of reaching the allocation as a huge size.
        EXPECT_EQ(c.count, r_num_particles);
    }
    Start({"-particles", "0"});
    EXPECT_EQ(nullptr, R_AllocParticle());
    snprintf(SV_State.name, sizeof SV_State.name, "%s", "zero");
    // There are two points, but the expected report says one: reading ends with the first point
    // that gets no particle, and that point is counted.
    const std::string text = "1 1 1\n2 2 2\n";
    WriteData("maps/zero.pts", std::vector<uint8_t>(text.begin(), text.end()));
    Mark();
    R_LoadPointFile_f();
    EXPECT_TRUE(EndsWith(Output(), "Reading maps/zero.pts...\nNot enough free particles\n1 points read\n")) << Output();
}

TEST_F(PoolSizeTest, TintTableComesFromItsFileOrIsTheIdentity) {
    Start({});
    // Without a file each row maps a colour to itself, so row 7, column 0x34 gives back 0x34.
    EXPECT_EQ(0x34, tinttab[7 * 256 + 0x34]);
    std::vector<uint8_t> table(256 * 256);
    // Each row runs backwards, so no lookup can agree with the identity table: column 0x34 = 52
    // gives 203.
    for (size_t i = 0; i < table.size(); i++) table[i] = (uint8_t)(255 - (i & 0xFF));
    WriteData("gfx/tinttab.lmp", table);
    // The file is read when the particle system starts, so a second start is needed to pick it up.
    Start({});
    EXPECT_EQ(255 - 0x34, tinttab[7 * 256 + 0x34]);
}

}  // namespace
