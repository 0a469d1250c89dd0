// The client effect table: svc_start_effect payloads and set-up, the entity
// pool, and the release of an effect by svc_end_effect or a reused index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/msg.h"
#include "tests/client/test_cl_effects_fixture.h"

namespace {

// Feeds hand-built start and end messages to the client's readers, then looks straight at the
// tables they fill: the record in cl.effects, the entity places in cl_effect_work, and the pool's
// flags and counter. Most tests judge the state right after the message, without running an
// update; only the late-end test steps the clock. Model and sprite files have to be written before
// the start that names them. Entity numbers are compared exactly, so the order of starts and ends
// within a test matters.
class EffectTableTest : public EffectsTest {
protected:
    // Read also checks that the reader took exactly the bytes built, so each start made this way
    // tests the payload length too.
    void Start(MessageBuilder& b) { Read(b, CL_ParseEffect); }
    void End(int index) {
        MessageBuilder b;
        b.Byte(index);
        Read(b, CL_ParseEndEffectMsg);
    }
    // A start of a type whose payload is the origin only.
    void StartAt(int index, int type, float x = 0) {
        MessageBuilder b;
        b.Byte(index).Byte(type).Coords(x, 0, 0);
        Start(b);
    }
    // Adding the flags counts the taken entities because a taken one is marked with 1. The check
    // against the running counter makes each call also a test that flags and counter agree. It is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static int TakenEntities() {
        int n = 0;
        for (int32_t used : cl_effect_entity_used) n += used;
        EXPECT_EQ(n, cl_effect_entity_count);
        return n;
    }
};

// Values land in the slot in the order they are sent, one element per number, with the origin in 0
// to 2. The checks look at late elements, since a field read with the wrong size or skipped would
// shift everything after it.
TEST_F(EffectTableTest, EveryPayloadIsReadWhole) {
    WriteSprite("models/whtsmk1.spr", 4);
    WriteSprite("models/gryspt.spr", 4);
    WriteSprite("models/telesmk2.spr", 4);
    WriteSprite("models/xplod29.spr", 4);
    WriteModel("models/boneshot.mdl");
    WriteModel("models/teleport.mdl");
    for (int i = 1; i <= 4; i++) WriteModel("models/metlchk" + std::to_string(i) + ".mdl");

    // The payload holds only what follows the index and type bytes; the loop below writes those
    // two itself.
    struct Case {
        const char* name;
        int type;
        std::function<void(MessageBuilder&)> payload;
        std::function<void(const EffectSlot&)> check;
    };
    const Case cases[] = {
        {"rain", 1,
         [](MessageBuilder& b) {
             b.Coords(1, 2, 3).Coords(4, 5, 6).Coords(7, 8, 9).Coords(10, 11, 12).Short(200).Short(30).Float(0.5f);
         },
         [](const EffectSlot& s) {
             // The second triple fills elements 3 to 5, so its last number, 6, is in element 5.
             EXPECT_FLOAT_EQ(6, s.values[5].f);
             // Four triples take elements 0 to 11, which puts the first short in 12.
             EXPECT_EQ(200, s.values[12].i);
             EXPECT_EQ(30, s.values[13].i);
             EXPECT_FLOAT_EQ(0.5f, s.values[14].f);
         }},
        {"spray", 2, [](MessageBuilder& b) { b.Coords(1, 2, 3).Angle(0).Angle(90).Angle(0).Coords(1, 1, 1).Short(5).Byte(9); },
         [](const EffectSlot& s) {
             // Origin, angles and the third triple take nine elements, so the short is in 9 and
             // the byte in 10.
             EXPECT_EQ(5, s.values[9].i);
             EXPECT_EQ(9, s.values[10].i);
         }},
        {"ring", 3, [](MessageBuilder& b) { b.Coords(1, 2, 3).Float(40); },
         [](const EffectSlot& s) { EXPECT_FLOAT_EQ(40, s.values[3].f); }},
        {"puff", 4, [](MessageBuilder& b) { b.Coords(1, 2, 3).Float(1).Float(2).Float(3).Float(0).Float(0); },
         [](const EffectSlot& s) { EXPECT_FLOAT_EQ(2, s.values[4].f); }},
        {"flash", 10, [](MessageBuilder& b) { b.Coords(1, 2, 3); }, [](const EffectSlot&) {}},
        {"vortex", 18, [](MessageBuilder& b) { b.Coords(1, 2, 3); }, [](const EffectSlot&) {}},
        {"burst", 38, [](MessageBuilder& b) { b.Coords(1, 2, 3); }, [](const EffectSlot&) {}},
        {"teleport", 39, [](MessageBuilder& b) { b.Coords(1, 2, 3).Float(0).Float(0).Float(0).Float(2); },
         [](const EffectSlot&) {}},
        {"bone", 40,
         [](MessageBuilder& b) { b.Coords(1, 2, 3).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6).Float(7).Float(8).Float(9); },
         [](const EffectSlot& s) { EXPECT_FLOAT_EQ(9, s.values[11].f); }},
        {"snow", 43, [](MessageBuilder& b) { b.Coords(1, 2, 3).Coords(4, 5, 6).Byte(0x11).Coords(7, 8, 9).Byte(40); },
         [](const EffectSlot& s) {
             // Two triples come first, so this byte is in element 6; the next triple fills 7 to 9
             // and the last byte 10.
             EXPECT_EQ(0x11, s.values[6].i);
             EXPECT_EQ(40, s.values[10].i);
         }},
        {"swirl", 44, [](MessageBuilder& b) { b.Coords(1, 2, 3).Short(77).Float(20); },
         [](const EffectSlot& s) { EXPECT_EQ(77, s.values[3].i); }},
        {"debris", 55, [](MessageBuilder& b) { b.Coords(1, 2, 3).Byte(3).Coords(7, 8, 9).Byte(4); },
         [](const EffectSlot& s) { EXPECT_EQ(3, s.values[3].i); }},
        {"sprite", 8, [](MessageBuilder& b) { b.Coords(1, 2, 3); }, [](const EffectSlot&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBuilder b;
        // Every case starts at index 9, so each one replaces the effect of the case before it.
        b.Byte(9).Byte(c.type);
        c.payload(b);
        Start(b);
        EXPECT_EQ(c.type, cl.effects[9].type);
        EXPECT_FLOAT_EQ(1, cl.effects[9].values[0].f);
        c.check(cl.effects[9]);
    }
}

TEST_F(EffectTableTest, TypesOutsideTheTableStopTheProgram) {
    // The valid types run from 1 to 62: these are the values just below and just above, and the
    // largest a byte can hold.
    for (int type : {0, 63, 255}) {
        SCOPED_TRACE(type);
        MessageBuilder b;
        b.Byte(1).Byte(type).Coords(0, 0, 0);
        // Read is not used here, because the reader stops with an error and its byte count would
        // mean nothing.
        b.Deliver();
        EXPECT_EQ("CL_ParseEffect: bad type", HostErrorOf([] { CL_ParseEffect(); }));
        TestEngine_ResetErrors();
    }
}

TEST_F(EffectTableTest, AMessageCutBeforeItsIndexIsABadServerMessage) {
    // The index byte past the end reads as -1, which names no slot.
    for (void (*reader)() : {CL_ParseEffect, CL_ParseEndEffectMsg}) {
        MessageBuilder b;
        b.Deliver();
        EXPECT_EQ("CL_ParseServerMessage: Bad server message", HostErrorOf(reader));
        TestEngine_ResetErrors();
    }
}

TEST_F(EffectTableTest, EntitiesAreSetUpByType) {
    WriteSprite("models/xplod29.spr", 6);
    WriteSprite("models/axplsn_5.spr", 6);
    WriteModel("models/vorpshok.mdl");
    WriteSprite("models/redspt.spr", 4);
    WriteModel("models/teleport.mdl");
    // Only this effect gets an origin other than zero, so that the origin check below cannot pass
    // on a cleared entity.
    StartAt(1, 8, 5);
    StartAt(2, 53);
    StartAt(3, 58);
    StartAt(4, 14);
    MessageBuilder tele;
    // The last float ends up as the entity's skin with its fraction cut off: 2.7 gives skin 2.
    tele.Byte(5).Byte(39).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(2.7f);
    Start(tele);

    const ClientEntity* e = EffectEntity(1);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("models/xplod29.spr", e->model->name);
    EXPECT_FLOAT_EQ(5, e->origin[0]);
    EXPECT_EQ(0, e->drawflags);
    EXPECT_EQ(vid.colour_map, e->colormap);
    EXPECT_EQ(7, EffectEntity(2)->drawflags);
    EXPECT_EQ(1, EffectEntity(2)->abslight);
    EXPECT_EQ(3, EffectEntity(3)->drawflags);
    EXPECT_FLOAT_EQ(90, EffectEntity(3)->angles[2]);
    EXPECT_EQ(255, EffectEntity(3)->scale);
    EXPECT_EQ(128, EffectEntity(4)->drawflags);
    EXPECT_STREQ("models/redspt.spr", EffectEntity(4)->model->name);
    EXPECT_EQ(136, EffectEntity(5)->drawflags);
    EXPECT_EQ(100, EffectEntity(5)->scale);
    EXPECT_EQ(2, EffectEntity(5)->skin);
    EXPECT_EQ(5, TakenEntities());
    // The lowest free pool entries, in order.
    for (int i = 1; i <= 5; i++) EXPECT_EQ(i - 1, cl_effect_work[i].entities[0]);
}

TEST_F(EffectTableTest, AReusedIndexReleasesTheOldEffectFirst) {
    WriteSprite("models/xplod29.spr", 6);
    WriteSprite("models/telesmk2.spr", 6);
    StartAt(7, 38);
    EXPECT_EQ(8, TakenEntities());
    // The second burst needs eight entities as well. Had the old eight been kept, the count would
    // now be 16.
    StartAt(7, 38);
    EXPECT_EQ(8, TakenEntities());
    // The new effect needs a single entity, so the count falls from 8 to 1 only if all places of
    // the burst were given back.
    StartAt(7, 8);
    EXPECT_EQ(1, TakenEntities());
    EXPECT_EQ(8, cl.effects[7].type);

    End(7);
    EXPECT_EQ(0, TakenEntities());
    EXPECT_EQ(0, cl.effects[7].type);
    // Ending a free index only zeroes it.
    End(7);
    End(200);
    EXPECT_EQ(0, TakenEntities());
}

// A free record's zeroed indexes name pool entity 0: ending a free index,
// even one the client already ended itself, leaves entity 0 with its owner.
TEST_F(EffectTableTest, EndingAFreeIndexTakesNoOtherEffectsEntity) {
    WriteSprite("models/xplod29.spr", 6);
    StartAt(1, 8);
    StartAt(2, 8);
    // The rest of the test depends on effect 1 holding entity 0, the one a zeroed record seems to
    // name.
    ASSERT_EQ(0, cl_effect_work[1].entities[0]);
    End(50);
    EXPECT_EQ(2, TakenEntities());
    EXPECT_EQ(1, cl_effect_entity_used[0]);

    // Effect 1 runs out on its own and its entity goes to effect 3; the
    // server's end for index 1 comes after that.
    for (int i = 0; i < 100 && cl.effects[1].type; i++) Step();
    ASSERT_EQ(0, cl.effects[1].type) << "the explosion ends by itself";
    // Effect 2 started at the same time and has ended too, so the pool is empty and effects 3 and
    // 4 get entities 0 and 1.
    ASSERT_EQ(0, cl.effects[2].type);
    StartAt(3, 8);
    StartAt(4, 8);
    ASSERT_EQ(0, cl_effect_work[3].entities[0]);
    End(1);
    EXPECT_EQ(2, TakenEntities());
    StartAt(5, 8);
    // If the late end had freed entity 0, this start would have taken it, being the lowest free
    // one, instead of entity 2.
    EXPECT_EQ(2, cl_effect_work[5].entities[0]) << "entity 0 is still effect 3's";
    EXPECT_EQ(3, TakenEntities());
}

TEST_F(EffectTableTest, AFullVisibleListDropsEveryEntityEffect) {
    WriteSprite("models/xplod29.spr", 6);
    WriteSprite("models/telesmk2.spr", 6);
    WriteModel("models/teleport.mdl");
    // A full list is enough to refuse entities, although the pool itself is still empty.
    FillVisibleList();
    StartAt(1, 8);
    EXPECT_EQ(0, cl.effects[1].type);
    MessageBuilder puff;
    puff.Byte(2).Byte(27).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0).Float(0);
    Start(puff);
    EXPECT_EQ(0, cl.effects[2].type);
    // The teleport flash keeps its record without an entity; the burst keeps empty places.
    MessageBuilder tele;
    tele.Byte(3).Byte(39).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0);
    Start(tele);
    EXPECT_EQ(39, cl.effects[3].type);
    // An empty place is -1 and not 0, because 0 is a real pool entity.
    EXPECT_EQ(-1, cl_effect_work[3].entities[0]);
    StartAt(4, 38);
    EXPECT_EQ(38, cl.effects[4].type);
    for (int k = 0; k < 8; k++) EXPECT_EQ(-1, cl_effect_work[4].entities[k]);
    // Effects without entities start regardless.
    MessageBuilder ring;
    ring.Byte(5).Byte(3).Coords(0, 0, 0).Float(30);
    Start(ring);
    EXPECT_EQ(3, cl.effects[5].type);
    EXPECT_EQ(0, TakenEntities());

    // Releasing them gives back nothing that was not taken.
    for (int i = 1; i <= 5; i++) End(i);
    EXPECT_EQ(0, TakenEntities());
}

TEST_F(EffectTableTest, ABurstFansOutWhatThePoolStillHas) {
    WriteSprite("models/telesmk2.spr", 6);
    WriteSprite("models/xplod29.spr", 6);
    // Marks all but the last three entities as taken by hand. Flag and counter are raised
    // together, as the pool expects them to agree.
    for (int i = 0; i < MAX_EFFECT_ENTITIES - 3; i++) {
        cl_effect_entity_used[i] = 1;
        cl_effect_entity_count++;
    }
    StartAt(1, 38);
    const EffectWork& w = cl_effect_work[1];
    for (int k = 0; k < 3; k++) EXPECT_EQ(MAX_EFFECT_ENTITIES - 3 + k, w.entities[k]);
    for (int k = 3; k < 8; k++) EXPECT_EQ(-1, w.entities[k]);
    // The angle moves on only with each entity taken: 0, 45 and 90 degrees.
    EXPECT_FLOAT_EQ(10, w.velocities[0][0]);
    // The speed is 10, so the second puff at 45 degrees moves 10 x 0.7071 along both x and y.
    EXPECT_NEAR(7.0710678f, w.velocities[1][0], 1e-5);
    EXPECT_NEAR(7.0710678f, w.velocities[1][1], 1e-5);
    EXPECT_NEAR(10, w.velocities[2][1], 1e-5);
    EXPECT_EQ(128, EffectEntity(1, 2)->drawflags);
    EXPECT_EQ(MAX_EFFECT_ENTITIES, cl_effect_entity_count);
    End(1);
    // Only the three entities really taken come back; the five places of -1 must not lower the
    // counter.
    EXPECT_EQ(MAX_EFFECT_ENTITIES - 3, cl_effect_entity_count);
}

TEST_F(EffectTableTest, DebrisScalesFromTheReceivedCountButMakesAtMost16Chunks) {
    for (int i = 1; i <= 4; i++) WriteModel("models/metlchk" + std::to_string(i) + ".mdl");
    MessageBuilder b;
    b.Byte(6).Byte(55).Coords(10, 20, 30).Byte(3).Coords(0, 0, 100).Byte(40);
    Start(b);
    const EffectWork& w = cl_effect_work[6];
    // The base scale is worked out from the 40 received, while the number of chunks is cut to 16
    // two lines below.
    EXPECT_FLOAT_EQ(130, w.scale_base);
    EXPECT_FLOAT_EQ(4, w.life);
    EXPECT_EQ(16, w.count);
    EXPECT_EQ(16, TakenEntities());
    for (int j = 0; j < 16; j++) {
        SCOPED_TRACE(j);
        const ClientEntity* e = EffectEntity(6, j);
        ASSERT_NE(nullptr, e);
        // Each chunk adds a random amount from 0 up to, but not including, 40 to the base of 130.
        EXPECT_GE(e->scale, 130);
        EXPECT_LT(e->scale, 170);
        EXPECT_FLOAT_EQ(20, e->origin[1]);
        // A search that may only match at position 0 tests that the name begins with this prefix;
        // the number after it is random.
        EXPECT_EQ(0, std::string(e->model->name).rfind("models/metlchk", 0));
        // 0.8 .. 1.1 of the throw, give or take 70.
        EXPECT_GE(w.velocities[j][2], 80 - 70);
        EXPECT_LE(w.velocities[j][2], 110 + 70);
    }
    for (const Vec3& spin : w.spin)
        for (float s : spin) {
            EXPECT_GE(s, -425);
            EXPECT_LT(s, 425);
        }
    End(6);
    EXPECT_EQ(0, TakenEntities());
}

TEST_F(EffectTableTest, TheFireWallPicksItsSpriteByARandomNumber) {
    for (const char* name : {"models/firewal1.spr", "models/firewal2.spr", "models/firewal3.spr"}) WriteSprite(name, 6);
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        srand(seed);
        // Looks ahead at the number the reader will draw. Seeding again with the same value makes
        // it come up once more, which works only while the sprite choice is the first call of
        // rand() in the start.
        const int r = rand() & 3;
        srand(seed);
        MessageBuilder b;
        b.Byte(1).Byte(62).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0.05f).Float(3.7f);
        Start(b);
        const ClientEntity* e = EffectEntity(1);
        ASSERT_NE(nullptr, e);
        // Values 2 and 3 both give the third sprite, so it comes up twice as often as either of
        // the others.
        const char* expected = r == 0 ? "models/firewal1.spr" : r == 1 ? "models/firewal2.spr" : "models/firewal3.spr";
        EXPECT_STREQ(expected, e->model->name);
        // The start frame was sent as 3.7 and loses its fraction.
        EXPECT_EQ(3, e->frame);
        EXPECT_EQ(128, e->drawflags);
        EXPECT_EQ(1, e->abslight);
    }
}

TEST_F(EffectTableTest, AStartFrameBelowZeroStartsAtTheFirst) {
    // The sprite is picked at random, so all three files must exist even for a single start.
    for (const char* name : {"models/firewal1.spr", "models/firewal2.spr", "models/firewal3.spr"}) WriteSprite(name, 6);
    MessageBuilder b;
    // A start frame of -3e9 does not fit a 32-bit integer, so it has to be limited before it is
    // converted, not after.
    b.Byte(1).Byte(62).Coords(0, 0, 0).Float(0).Float(0).Float(0).Float(0.05f).Float(-3e9f);
    Start(b);
    const ClientEntity* e = EffectEntity(1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->frame);
}

TEST_F(EffectTableTest, ResetClearsTableAndPool) {
    WriteSprite("models/xplod29.spr", 6);
    StartAt(1, 8);
    StartAt(2, 8);
    CL_ResetEffectTable();
    EXPECT_EQ(0, cl.effects[1].type);
    EXPECT_EQ(0, TakenEntities());
    StartAt(3, 8);
    // Getting entity 0 again shows that the pool was emptied along with the table.
    EXPECT_EQ(0, cl_effect_work[3].entities[0]);
}

}  // namespace
