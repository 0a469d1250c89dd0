// The per-step update of the client effects: animation steps, movement,
// emission, the ends of effects and what goes on the visible list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/msg.h"
#include "render/render.h"
#include "tests/client/test_cl_effects_fixture.h"

namespace {

// Starts effects through the message reader, then moves the clock with Step and compares entities,
// particles and the visible list after each update. Step empties the visible list first, so
// whatever is on it afterwards was put there by that one update. An effect that is over shows as
// type 0 in cl.effects, with its entities back in the pool. Tests keep a pointer to the pool
// entity from the start on, which is meaningful only while the effect lives. DebrisTest adds the
// chunk models and switches the contents of the world's one leaf to block movement.
class EffectRunTest : public EffectsTest {
protected:
    void Start(MessageBuilder& b) { Read(b, CL_ParseEffect); }
    void StartAt(int index, int type, float x = 0) {
        MessageBuilder b;
        b.Byte(index).Byte(type).Coords(x, 0, 0);
        Start(b);
    }
    // The speed counts per frame time, not per second: 8 with the default 0.05 s moves 8 in a step
    // of 0.05 s, while 4 with a frame time of 0.1 s moves only 2.
    void StartPuff(int index, int type, float vx, float frame_time) {
        MessageBuilder b;
        b.Byte(index).Byte(type).Coords(0, 0, 0).Float(vx).Float(0).Float(0).Float(frame_time).Float(0);
        Start(b);
    }
};

TEST_F(EffectRunTest, NothingRunsWhileDisconnectedOrWithoutTime) {
    WriteSprite("models/xplod29.spr", 6);
    StartAt(1, 8);
    ClientEntity* e = EffectEntity(1);
    cls.state = CS_DISCONNECTED;
    // This would be two frames of the sprite's 0.1 s, but nothing may move while disconnected.
    Step(0.2);
    EXPECT_EQ(0, e->frame);
    EXPECT_EQ(0, cl_num_visible_entities);
    cls.state = CS_CONNECTED;
    Step(0);
    EXPECT_EQ(0, cl_num_visible_entities);
    Step(0.1);
    // The frame is 1 and not 3: the 0.2 s that passed while disconnected are not caught up.
    EXPECT_EQ(1, e->frame);
    EXPECT_TRUE(Visible(e));
}

TEST_F(EffectRunTest, APuffWithoutFrameTimeStepsEveryTwentiethOfASecond) {
    WriteSprite("models/whtsmk1.spr", 3);
    StartPuff(1, 4, 8, 0);
    ClientEntity* e = EffectEntity(1);
    for (int step = 1; step <= 2; step++) {
        SCOPED_TRACE(step);
        Step(0.05);
        EXPECT_EQ(step, e->frame);
        EXPECT_FLOAT_EQ(8.0f * step, e->origin[0]);
        EXPECT_TRUE(Visible(e));
    }
    // Half steps move half as far and animate every other update.
    Step(0.025);
    EXPECT_EQ(2, e->frame);
    // Two full steps made 16, and half a step adds half of 8.
    EXPECT_FLOAT_EQ(20, e->origin[0]);
    Step(0.025);
    EXPECT_EQ(0, cl.effects[1].type);  // frame 3 of 3: over
    EXPECT_EQ(0, cl_effect_entity_count);
}

TEST_F(EffectRunTest, APuffsFrameTimeSetsItsPace) {
    WriteSprite("models/redsmk1.spr", 8);
    StartPuff(1, 22, 4, 0.1f);
    ClientEntity* e = EffectEntity(1);
    Step(0.05);
    // Half a frame time has passed: the puff has already moved but still shows its first picture.
    EXPECT_EQ(0, e->frame);
    EXPECT_FLOAT_EQ(2, e->origin[0]);
    Step(0.05);
    EXPECT_EQ(1, e->frame);
    EXPECT_FLOAT_EQ(4, e->origin[0]);
}

TEST_F(EffectRunTest, APuffWithABadFrameTimeEndsInsteadOfSteppingForever) {
    WriteSprite("models/grysmk1.spr", 4);
    // Taking the frame time off the elapsed time again and again would never finish with either
    // value: -1 makes the rest grow, and 1e-30 is lost in rounding next to 0.05.
    for (float frame_time : {-1.0f, 1e-30f}) {
        SCOPED_TRACE(frame_time);
        StartPuff(1, 21, 0, frame_time);
        Step();
        EXPECT_EQ(0, cl.effects[1].type);
        EXPECT_EQ(0, cl_effect_entity_count);
    }
}

TEST_F(EffectRunTest, SpritesStepByTypeAndEndAfterTheirLastFrame) {
    WriteSprite("models/xplod29.spr", 2);
    WriteSprite("models/spark.spr", 2);
    StartAt(1, 8);   // 0.1 s frames
    StartAt(2, 57);  // 0.05 s frames
    Step(0.05);
    EXPECT_EQ(0, EffectEntity(1)->frame);
    EXPECT_EQ(1, EffectEntity(2)->frame);
    EXPECT_EQ(2, cl_num_visible_entities);
    Step(0.05);
    EXPECT_EQ(1, EffectEntity(1)->frame);
    // Two frames of 0.05 s are used up after 0.1 s, when the slower sprite has only reached its
    // second frame.
    EXPECT_EQ(0, cl.effects[2].type);
    EXPECT_EQ(1, cl_num_visible_entities);
    Step(0.1);
    EXPECT_EQ(0, cl.effects[1].type);
    EXPECT_EQ(0, cl_effect_entity_count);
}

TEST_F(EffectRunTest, AFlashRunsUpAndBackDown) {
    WriteSprite("models/gryspt.spr", 4);
    StartAt(1, 10);
    ClientEntity* e = EffectEntity(1);
    // The four frames are 0 to 3. The flash turns round at 3, and the step that would bring it
    // back to 0 ends it without showing it again.
    for (int expected : {1, 2, 3, 2, 1}) {
        SCOPED_TRACE(expected);
        Step();
        ASSERT_EQ(10, cl.effects[1].type);
        EXPECT_EQ(expected, e->frame);
        EXPECT_TRUE(Visible(e));
    }
    Step();
    EXPECT_EQ(0, cl.effects[1].type);
    EXPECT_EQ(0, cl_num_visible_entities);
}

TEST_F(EffectRunTest, TheVortexGrowsWhitensAndEnds) {
    MessageBuilder b;
    b.Byte(1).Byte(18).Coords(0, 0, 0);
    Start(b);
    // Two updates a second: 1, 2 ... 7 particles in the first seven seconds,
    // white in the eighth, over after the fourteenth.
    for (int n = 1; n <= 28; n++) {
        SCOPED_TRACE(n);
        // Pool and colour shift are cleared before each step, so the checks see only what this one
        // update did.
        R_ResetParticlePool();
        cl.cshifts[CSHIFT_BONUS] = ColorShift{};
        Step(0.5);
        // Step n ends at n / 2 seconds and the division drops the half: n = 13 is 6.5 s, second 6,
        // with seven particles; n = 14 and 15 are second 7, the white one.
        const int second = n / 2;
        EXPECT_EQ(second <= 6 ? second + 1 : 0, ActiveParticles());
        EXPECT_EQ(second == 7 ? 256 : 0, cl.cshifts[CSHIFT_BONUS].percent);
        if (second == 7) {
            EXPECT_EQ(255, cl.cshifts[CSHIFT_BONUS].green);
        }
        EXPECT_EQ(n < 28 ? 18 : 0, cl.effects[1].type);
    }
}

TEST_F(EffectRunTest, TheTeleportBurstMovesItsPuffsTogether) {
    WriteSprite("models/telesmk2.spr", 3);
    StartAt(1, 38, 100);
    Step();
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        const ClientEntity* e = EffectEntity(1, k);
        EXPECT_EQ(1, e->frame);
        EXPECT_TRUE(Visible(e));
    }
    // Place 0 flies along x, from 100 by one step of 10. Place 2 flies at 90 degrees, so its 10
    // shows on y.
    EXPECT_FLOAT_EQ(110, EffectEntity(1, 0)->origin[0]);
    EXPECT_NEAR(10, EffectEntity(1, 2)->origin[1], 1e-4);
    Step();
    EXPECT_EQ(8, cl_num_visible_entities);
    // With three pictures the third step runs past the last one and frees all eight entities at
    // once.
    Step();
    EXPECT_EQ(0, cl.effects[1].type);
    EXPECT_EQ(0, cl_effect_entity_count);
}

TEST_F(EffectRunTest, EffectsWithoutTheirEntityEndAtOnce) {
    WriteSprite("models/telesmk2.spr", 3);
    WriteModel("models/teleport.mdl");
    FillVisibleList();
    StartAt(1, 38);
    MessageBuilder b;
    b.Byte(2).Byte(39).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0);
    Start(b);
    // The step empties the visible list, so there is room again, but the places were left at -1 at
    // the start and are not filled later.
    Step();
    EXPECT_EQ(0, cl.effects[1].type);
    EXPECT_EQ(0, cl.effects[2].type);
}

TEST_F(EffectRunTest, TheTeleportFlashShrinksAndTurns) {
    WriteModel("models/teleport.mdl");
    MessageBuilder b;
    b.Byte(1).Byte(39).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0);
    Start(b);
    ClientEntity* e = EffectEntity(1);
    Step(0.1);
    // Started at 100, the scale loses 15 for every 0.05 s, here twice.
    EXPECT_EQ(70, e->scale);
    EXPECT_FLOAT_EQ(45, e->angles[1]);
    Step(0.025);
    // Half a shrinking step changes no scale yet, but the model turns by 45 degrees on each
    // update, however short it is.
    EXPECT_EQ(70, e->scale);
    EXPECT_FLOAT_EQ(90, e->angles[1]);
    for (int i = 0; i < 3; i++) Step(0.05);
    // The waiting 0.025 s and these 0.15 s hold three whole steps: 70 - 3 x 15 = 25. The next one
    // would leave 10, and the flash ends.
    EXPECT_EQ(25, e->scale);
    Step(0.05);
    EXPECT_EQ(0, cl.effects[1].type);
}

TEST_F(EffectRunTest, TheShockWaveFlickersAndShrinks) {
    WriteModel("models/vorpshok.mdl");
    StartAt(1, 58);
    ClientEntity* e = EffectEntity(1);
    Step();
    // The skin changes between 1 and 0 with every update, while the scale goes down by 10 from
    // 255.
    EXPECT_EQ(1, e->skin);
    EXPECT_EQ(245, e->scale);
    Step();
    EXPECT_EQ(0, e->skin);
    int steps = 2;
    while (cl.effects[1].type) {
        Step();
        steps++;
    }
    EXPECT_EQ(25, steps);  // 255 - 10 x 25 = 5 is not above 10
}

TEST_F(EffectRunTest, BonesFlyAndSpinUntilEnded) {
    WriteModel("models/boneshrd.mdl");
    MessageBuilder b;
    b.Byte(1).Byte(41).Coords(0, 0, 0).Float(100).Float(0).Float(-20).Float(5).Float(5).Float(5).Float(90).Float(0).Float(0);
    Start(b);
    ClientEntity* e = EffectEntity(1);
    EXPECT_FLOAT_EQ(0, e->angles[0]);  // the received angles are not applied
    for (int i = 0; i < 40; i++) Step(0.05);
    // Forty steps are two seconds, and here speeds count per second: 100 gives 200, -20 gives -40,
    // and the spin of 90 gives 180 degrees.
    EXPECT_NEAR(200, e->origin[0], 1e-2);
    EXPECT_NEAR(-40, e->origin[2], 1e-2);
    EXPECT_NEAR(180, e->angles[0], 1e-2);
    EXPECT_TRUE(Visible(e));
    EXPECT_EQ(41, cl.effects[1].type);
}

TEST_F(EffectRunTest, RainFallsAtItsIntervalFromTheTopCorner) {
    MessageBuilder b;
    b.Byte(1).Byte(1).Coords(-64, -64, 0).Coords(64, 64, 256).Coords(128, 128, 256).Coords(3, 4, 0);
    b.Short(200).Short(20).Float(0.3f);
    Start(b);
    // The interval is 0.3 s: 0.2 s is too early and 0.4 s is enough for one fall of 20.
    Step(0.2);
    EXPECT_EQ(0, ActiveParticles());
    Step(0.2);
    ASSERT_EQ(20, ActiveParticles());
    for (Particle* p = r_active_particles; p; p = p->next) {
        EXPECT_EQ(PT_RAIN, p->type);
        EXPECT_LE(p->org[2], 256);
    }
    // If the 0.1 s left over had been kept, this step would bring the timer to about 0.3 again;
    // the unchanged count shows it went back to zero.
    Step(0.2);
    EXPECT_EQ(20, ActiveParticles());  // the timer started again
}

TEST_F(EffectRunTest, SnowFallsOnlyNearTheViewHorizontally) {
    MessageBuilder b;
    b.Byte(1).Byte(43).Coords(0, 0, 0).Coords(100, 100, 100).Byte(0x10).Coords(0, 0, -30).Byte(10);
    Start(b);
    struct Case {
        float x, z;
        bool snows;
    };
    // The box is centred on x = 50, so 1073 is 1023 away and snows, while 1074 is exactly 1024
    // away and does not. The last case shows that height does not count.
    for (const Case c : {Case{1073, 0, true}, Case{1074, 0, false}, Case{50, 5000, true}}) {
        SCOPED_TRACE(c.x);
        R_ResetParticlePool();
        R_View.view_origin[0] = c.x;
        // Level with the middle of the box, so that x alone decides the horizontal distance.
        R_View.view_origin[1] = 50;
        R_View.view_origin[2] = c.z;
        Step(0.1);
        EXPECT_EQ(c.snows ? 10 : 0, ActiveParticles());
    }
    // Out of range the timer keeps counting: back in range it snows at once.
    R_View.view_origin[0] = 5000;
    Step(0.1);
    R_ResetParticlePool();
    R_View.view_origin[0] = 50;
    // The step is only 0.01 s, so this snow comes from the time counted while the view was far
    // away.
    Step(0.01);
    EXPECT_EQ(10, ActiveParticles());
}

TEST_F(EffectRunTest, TheSwirlEndsAtItsEndTime) {
    MessageBuilder b;
    // The clock starts at 10: four steps reach 10.2, still before the end time, and the fifth
    // reaches 10.25.
    b.Byte(1).Byte(44).Coords(0, 0, 0).Short(100).Float(10.22f);
    Start(b);
    for (int i = 0; i < 4; i++) Step();
    EXPECT_EQ(44, cl.effects[1].type);
    EXPECT_FLOAT_EQ(0.4f, cl_effect_work[1].phase);
    Step();
    EXPECT_EQ(0, cl.effects[1].type);
}

TEST_F(EffectRunTest, SprayAndRingEmitEveryStepAndNeverEnd) {
    MessageBuilder spray;
    spray.Byte(1).Byte(2).Coords(0, 0, 0).Angle(0).Angle(0).Angle(0).Coords(1, 1, 1).Short(5).Byte(12);
    Start(spray);
    for (int i = 0; i < 3; i++) Step();
    // Three steps of 12 particles. Nothing in a step removes any, so the numbers add up.
    EXPECT_EQ(36, ActiveParticles());
    for (Particle* p = r_active_particles; p; p = p->next) {
        // Forward along x: between -45 and +45 ahead, up between 30 and 150.
        EXPECT_GE(p->vel[0], -45.001f);
        EXPECT_LE(p->vel[0], 45.001f);
        EXPECT_GE(p->vel[2], 29.999f);
        EXPECT_LE(p->vel[2], 150.001f);
    }
    MessageBuilder ring;
    ring.Byte(2).Byte(3).Coords(0, 0, 0).Float(20);
    Start(ring);
    R_ResetParticlePool();
    Step();
    // The spray still runs and brings its 12, so anything above that comes from the ring.
    EXPECT_GT(ActiveParticles(), 12);
    EXPECT_EQ(2, cl.effects[1].type);
    EXPECT_EQ(3, cl.effects[2].type);
}

// Supplies the models for the materials used below and a start at height 100. Chunk models are
// picked at random, so every numbered variant must exist, even for a single chunk.
class DebrisTest : public EffectRunTest {
protected:
    void SetUp() override {
        EffectRunTest::SetUp();
        for (int i = 1; i <= 4; i++) WriteModel("models/schunk" + std::to_string(i) + ".mdl");
        for (int i = 1; i <= 3; i++) WriteModel("models/flesh" + std::to_string(i) + ".mdl");
        WriteModel("models/tempmetr.mdl");
    }
    void StartDebris(int material, int count, float vz) {
        MessageBuilder b;
        b.Byte(1).Byte(55).Coords(0, 0, 100).Byte(material).Coords(0, 0, vz).Byte(count);
        Start(b);
    }
};

TEST_F(DebrisTest, AChunkInASolidLeafStopsAndOnlyFallsAgain) {
    StartDebris(9, 1, 200);
    ClientEntity* e = EffectEntity(1);
    world_leaf.contents = CONTENTS_SOLID;
    Step();
    EXPECT_FLOAT_EQ(100, e->origin[2]);
    // The sideways and upward speed is gone; only a slow fall of 25 remains.
    EXPECT_FLOAT_EQ(-25, cl_effect_work[1].velocities[0][2]);
    EXPECT_FLOAT_EQ(0, cl_effect_work[1].velocities[0][0]);
    EXPECT_TRUE(Visible(e));
    // A copy of the angles after the first blocked update, to show that the second one does not
    // turn the chunk.
    const Vec3 angles = {e->angles[0], e->angles[1], e->angles[2]};
    Step();  // still blocked: stays, no spin
    EXPECT_FLOAT_EQ(100, e->origin[2]);
    EXPECT_FLOAT_EQ(angles[1], e->angles[1]);
    world_leaf.contents = CONTENTS_EMPTY;
    Step();
    // The fall is still 25 after two blocked updates, so one step of 0.05 s lowers the chunk by
    // 1.25.
    EXPECT_FLOAT_EQ(100 - 0.05f * 25, e->origin[2]);
}

TEST_F(DebrisTest, ChunksShrinkInTheLastThreeUpdatesAndEndWithTheirLife) {
    StartDebris(9, 3, 0);
    std::vector<int> scales;
    for (int j = 0; j < 3; j++) scales.push_back(EffectEntity(1, j)->scale);
    int updates = 0, shrinking = 0;
    for (;;) {
        Step();
        updates++;
        ASSERT_LT(updates, 100);
        // Has to come before any look at the entities, because an ended effect has given them
        // back.
        if (!cl.effects[1].type) break;
        // Compared before the loop below takes over the new scale, otherwise no change would ever
        // be counted.
        if (EffectEntity(1, 0)->scale != scales[0]) shrinking++;
        for (int j = 0; j < 3; j++) {
            // A shrinking update keeps seven tenths and drops the fraction, for example 45 becomes
            // 31.
            if (EffectEntity(1, j)->scale != scales[j]) scales[j] = (int)(scales[j] * 0.7);
            EXPECT_EQ(scales[j], EffectEntity(1, j)->scale);
        }
    }
    EXPECT_EQ(3, shrinking);
    EXPECT_GE(updates, 80);  // four seconds of 0.05 s steps
    // Up to two extra updates are allowed for rounding in the added-up time.
    EXPECT_LE(updates, 82);
    EXPECT_EQ(0, cl_effect_entity_count);
}

TEST_F(DebrisTest, TrailsFollowTheMaterial) {
    struct Case {
        int material;
        bool blocked;
        bool trail;
    };
    // Materials 4 and 22 leave a trail and 9 does not; a blocked chunk of material 4 leaves none
    // either.
    for (const Case c : {Case{4, false, true}, Case{4, true, false}, Case{22, false, true}, Case{9, false, false}}) {
        SCOPED_TRACE(c.material * 10 + c.blocked);
        // Each case begins without the chunk and the particles of the one before, as a single
        // particle left over would count as a trail.
        CL_ResetEffectTable();
        R_ResetParticlePool();
        world_leaf.contents = c.blocked ? CONTENTS_SOLID : CONTENTS_EMPTY;
        StartDebris(c.material, 1, 300);
        Step();
        EXPECT_EQ(c.trail, ActiveParticles() > 0);
    }
}

}  // namespace
