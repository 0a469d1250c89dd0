// Temporary entities: the one-shot events of svc_temp_entity, the beam
// streams they start, and the segments the streams lay out every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/host.h"
#include "core/msg.h"
#include "sound/snd_win.h"
#include "sound/sound.h"
#include "tests/client/sound_ring.h"
#include "tests/client/test_cl_effects_fixture.h"
#include "tools/sample_fx_art.h"

namespace {

// Feeds hand-built server messages to CL_ParseTEnt and checks what they leave in the particle
// pool, the lights, the sound channels and the beam slots. A beam test runs in two steps:
// ParseStream puts the message in a cl_streams slot, then Frame has CL_UpdateStreams turn the live
// slots into segments in cl_temp_entities, listed in cl_visible_entities. Times are absolute
// against a clock that starts at 10, so a test ages a beam by setting cl.time between frames.
// SetUp writes the beam models before a message can ask for one.
class TempEntityTest : public EffectsTest {
protected:
    // A stream message of the type; skin is written for type 29 only.
    static MessageBuilder Stream(int type, int entity, int flags, int duration, const Vec3 from, const Vec3 to,
                                 int skin = 0) {
        MessageBuilder b;
        b.Byte(type).Short(entity).Byte(flags).Byte(duration);
        // The message is read by position, so a skin byte sent with another type would be taken as
        // the start of the coordinates.
        if (type == 29) b.Byte(skin);
        b.Coords(from[0], from[1], from[2]).Coords(to[0], to[1], to[2]);
        return b;
    }
    void ParseStream(int type, int entity, int flags, int duration, const Vec3 from, const Vec3 to, int skin = 0) {
        MessageBuilder b = Stream(type, entity, flags, duration, from, to, skin);
        Read(b, CL_ParseTEnt);
    }
    void SetUp() override {
        EffectsTest::SetUp();
        for (const char* name : {"models/stltng2.mdl", "models/stchain.mdl", "models/stsunsf1.mdl", "models/stsunsf2.mdl",
                                 "models/stsunsf3.mdl", "models/stsunsf4.mdl", "models/stsunsf5.mdl",
                                 "models/stlghtng.mdl", "models/stclrbm.mdl", "models/stice.mdl", "models/stmedgaz.mdl",
                                 "models/fambeam.mdl"})
            WriteModel(name);
    }
    static void Frame() {
        // CL_UpdateStreams appends to the visible list, so the count must go back to 0 or segments
        // would pile up from frame to frame. The temp entity count needs no reset here: the update
        // restarts it itself.
        cl_num_visible_entities = 0;
        CL_UpdateStreams();
    }
};

TEST_F(TempEntityTest, PointEventsTakeTheirPayloadAndMakeTheirEffect) {
    struct Case {
        int type;
        int particles;  // at least this many made
    };
    const Case cases[] = {{0, 10}, {1, 20}, {2, 20}, {7, 30}, {8, 20}, {10, 1024}, {11, 1}, {3, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Without an empty pool, the 1024 particles of type 10 would let type 11 pass even if it
        // made none.
        R_ResetParticlePool();
        MessageBuilder b;
        b.Byte(c.type).Coords(8, 16, 24);
        Read(b, CL_ParseTEnt);
        EXPECT_GE(ActiveParticles(), c.particles);
    }
    // The explosion's light, at the place and fading.
    const DynamicLight& dl = cl_dynamic_lights[0];
    EXPECT_FLOAT_EQ(350, dl.radius);
    EXPECT_FLOAT_EQ(300, dl.decay);
    EXPECT_FLOAT_EQ(10.5f, dl.die);
    EXPECT_FLOAT_EQ(24, dl.origin[2]);
    EXPECT_EQ(0, dl.key);

    for (int type : {5, 6, 9}) {
        SCOPED_TRACE(type);
        R_ResetParticlePool();
        MessageBuilder b;
        b.Byte(type).Short(3).Coords(1, 2, 3).Coords(4, 5, 6);
        Read(b, CL_ParseTEnt);
        EXPECT_EQ(0, ActiveParticles());
    }
}

// The sound core on a small simulated ring, with the effect sounds on disk
// and precached as the client's start-up does.
void StartEffectSounds() {
    TestSound_StartRing();
    for (const PakMember& m : SampleFxArt_Members()) {
        // The prefix leaves out the members that are not sounds. A failed ASSERT here returns from
        // this helper alone, so the calling test would run on without the precache.
        if (m.name.rfind("sound/", 0) == 0) {
            ASSERT_TRUE(TestEngine_WriteData(m.name, m.data));
        }
    }
    CL_PrecacheTempSounds();
}

// The sound started on entity -1, channel 0, or "".
std::string WorldSound() {
    for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++)
        if (snd_channels[i].sfx && snd_channels[i].entnum == -1 && snd_channels[i].entchannel == 0)
            return snd_channels[i].sfx->name;
    return "";
}

TEST_F(TempEntityTest, ImpactsRingAndExplosionsBoom) {
    StartEffectSounds();
    MessageBuilder boom;
    boom.Byte(3).Coords(0, 0, 0);
    Read(boom, CL_ParseTEnt);
    EXPECT_EQ("weapons/r_exp3.wav", WorldSound());

    // Mostly the tink, now and then one of the ricochets; the spark burst without sound.
    int tinks = 0;
    for (int n = 0; n < 60; n++) {
        // A sound left from the round before could be found by WorldSound and counted again.
        S_StopAllSounds(true);
        MessageBuilder b;
        b.Byte(n % 2).Coords(0, 0, 0);
        Read(b, CL_ParseTEnt);
        const std::string name = WorldSound();
        EXPECT_TRUE(name == "weapons/tink1.wav" || name == "weapons/ric1.wav" || name == "weapons/ric2.wav" ||
                    name == "weapons/ric3.wav")
            << name;
        tinks += name == "weapons/tink1.wav";
    }
    // Types 0 and 1 take 30 rounds each. The pick varies, so the bounds are wide: 31 to 59 tinks
    // pass, which asks for a majority and at least one ricochet.
    EXPECT_GT(tinks, 30);
    EXPECT_LT(tinks, 60);
    S_StopAllSounds(true);
    MessageBuilder quiet;
    quiet.Byte(2).Coords(0, 0, 0);
    Read(quiet, CL_ParseTEnt);
    EXPECT_EQ("", WorldSound());
}

TEST_F(TempEntityTest, RefusedTypesStopTheProgram) {
    for (int type : {4, 12, 17, 23, 33, 255}) {
        SCOPED_TRACE(type);
        MessageBuilder b;
        b.Byte(type).Coords(0, 0, 0).Coords(0, 0, 0).Coords(0, 0, 0);
        b.Deliver();
        EXPECT_EQ("CL_ParseTEnt: bad type", HostErrorOf([] { CL_ParseTEnt(); }));
        TestEngine_ResetErrors();
    }
}

TEST_F(TempEntityTest, AStreamFillsItsSlotAndFollowsItsEntity) {
    cl_entities[7].origin[0] = 100;
    cl_entities[7].origin[1] = 50;
    const Vec3 from = {110, 50, 0}, to = {200, 50, 0};
    // Flags 0x13 hold the tag 3 in the low bits and 0x10, which ties the source to the entity. The
    // duration counts twentieths of a second, so 20 is one second.
    ParseStream(29, 7, 0x13, 20, from, to, 2);
    BeamStream& s = cl_streams[0];
    EXPECT_EQ(29, s.type);
    EXPECT_EQ(7, s.entity);
    EXPECT_EQ(3, s.tag);
    EXPECT_EQ(0x13, s.flags);
    EXPECT_EQ(2, s.skin);
    ASSERT_NE(nullptr, s.models[0]);
    EXPECT_STREQ("models/stclrbm.mdl", s.models[0]->name);
    EXPECT_FLOAT_EQ(11.0f, s.endtime);
    // The start is kept relative to the entity: 110 - 100.
    EXPECT_FLOAT_EQ(10, s.offset[0]);

    // The entity moves; the beam's source goes with it.
    cl_entities[7].origin[0] = 140;
    Frame();
    EXPECT_FLOAT_EQ(150, s.source[0]);
    ASSERT_EQ(2, cl_num_temp_entities);  // 50 units: segments at 0 and 30
    EXPECT_EQ(2, cl_temp_entities[0].skin);
    EXPECT_EQ(7, cl_temp_entities[0].drawflags);
    EXPECT_EQ(128, cl_temp_entities[0].abslight);
    EXPECT_EQ(vid.colour_map, cl_temp_entities[0].colormap);
    EXPECT_EQ(&cl_temp_entities[1], cl_visible_entities[1]);

    // Once over, nothing is drawn.
    cl.time = 11.01;
    Frame();
    EXPECT_EQ(0, cl_num_temp_entities);
}

TEST_F(TempEntityTest, SegmentsAre30UnitsApart) {
    struct Case {
        float length;
        int segments;
    };
    // The count is the length over 30, rounded up: 95 units put segments at 0, 30, 60 and 90, and
    // exactly 30 gives one, as none starts on the end point.
    for (const Case c : {Case{0, 0}, Case{30, 1}, Case{31, 2}, Case{95, 4}}) {
        SCOPED_TRACE(c.length);
        CL_ClearStreams();
        const Vec3 from = {0, 0, 0}, to = {c.length, 0, 0};
        ParseStream(25, 1, 0, 20, from, to);
        Frame();
        EXPECT_EQ(c.segments, cl_num_temp_entities);
        for (int i = 0; i < cl_num_temp_entities; i++) EXPECT_FLOAT_EQ(30.0f * i, cl_temp_entities[i].origin[0]);
    }
    // The sun beams always end in their two caps, even with no length.
    CL_ClearStreams();
    const Vec3 here = {5, 5, 5};
    ParseStream(26, 1, 0, 20, here, here);
    Frame();
    ASSERT_EQ(2, cl_num_temp_entities);
    EXPECT_STREQ("models/stsunsf3.mdl", cl_temp_entities[0].model->name);
    EXPECT_GE(cl_temp_entities[0].scale, 80);
    EXPECT_LE(cl_temp_entities[0].scale, 95);
    EXPECT_STREQ("models/stsunsf4.mdl", cl_temp_entities[1].model->name);
    EXPECT_EQ(135, cl_temp_entities[1].drawflags);
    EXPECT_GE(cl_temp_entities[1].scale, 150);
    EXPECT_LE(cl_temp_entities[1].scale, 165);
}

TEST_F(TempEntityTest, SegmentsPointAlongTheBeam) {
    struct Case {
        Vec3 to;
        float pitch, yaw;
    };
    // Pitch is positive upward and negative angles wrap round, so 45 degrees down reads 315. A
    // vertical beam has no heading of its own and gets yaw 0.
    const Case cases[] = {
        {{0, 0, 40}, 90, 0},      {{0, 0, -40}, 270, 0}, {{40, 40, 0}, 0, 45},
        {{-40, -40, 0}, 0, 225}, {{40, 0, 40}, 45, 0},  {{40, 0, -40}, 315, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw + c.pitch * 1000);
        CL_ClearStreams();
        const Vec3 from = {0, 0, 0};
        ParseStream(25, 1, 0, 20, from, c.to);
        Frame();
        // Stops here if nothing was laid out, since entry 0 could still hold the segment of the
        // case before.
        ASSERT_GE(cl_num_temp_entities, 1);
        EXPECT_FLOAT_EQ(c.pitch, cl_temp_entities[0].angles[0]);
        EXPECT_FLOAT_EQ(c.yaw, cl_temp_entities[0].angles[1]);
    }
}

TEST_F(TempEntityTest, LightningFadesOutWithoutFollowing) {
    cl_entities[3].origin[2] = 10;
    const Vec3 from = {0, 0, 10}, to = {60, 0, 10};
    ParseStream(24, 3, 0x10, 2, from, to);  // 0.1 s
    Frame();
    ASSERT_EQ(2, cl_num_temp_entities);
    EXPECT_EQ(7, cl_temp_entities[0].drawflags);
    EXPECT_LT(cl_temp_entities[0].frame, 6);

    // After its end the entity moves; the beam stays and fades.
    cl_entities[3].origin[0] = 500;
    cl.time = 10.2;
    Frame();
    ASSERT_EQ(2, cl_num_temp_entities);
    EXPECT_FLOAT_EQ(0, cl_temp_entities[0].origin[0]);
    EXPECT_EQ(135, cl_temp_entities[0].drawflags);
    // 128 - 192 x 0.1 = 108.8, cut to 108: the light falls by 192 a second from the end time on.
    EXPECT_EQ((int)(128 + 192 * (10.1f - 10.2)), cl_temp_entities[0].abslight);
    EXPECT_EQ(0, cl_temp_entities[0].frame);
    EXPECT_FLOAT_EQ(0, cl_temp_entities[0].angles[2]);

    // 0.3 s past the end the formula would still give 70, so it is the age that ends the beam and
    // not the light reaching 0.
    cl.time = 10.4;
    Frame();
    EXPECT_EQ(0, cl_num_temp_entities);
}

TEST_F(TempEntityTest, SlotsAreReusedByEntityAndTagAndRunOut) {
    const Vec3 from = {0, 0, 0}, to = {10, 0, 0};
    ParseStream(25, 4, 0x02, 100, from, to);
    const Vec3 far = {0, 0, 0}, there = {90, 0, 0};
    ParseStream(32, 4, 0x02, 100, far, there);  // the same entity and tag, still live
    EXPECT_EQ(32, cl_streams[0].type);
    // A null model shows the slot is unused: the second message replaced the first beam instead of
    // taking a slot of its own.
    EXPECT_EQ(nullptr, cl_streams[1].models[0]);

    // Slot 0 is live, so MAX_BEAM_STREAMS - 1 beams of different entities fill the rest. Their 5
    // seconds keep them live, as the clock does not move.
    for (int e = 1; e < MAX_BEAM_STREAMS; e++) ParseStream(25, 100 + e, 0, 100, from, to);
    Mark();
    ParseStream(25, 300, 0, 100, from, to);
    EXPECT_EQ("stream list overflow\n", Output());

    // An ended stream gives its slot to the next.
    cl_streams[5].endtime = 9;
    ParseStream(25, 300, 0, 100, from, to);
    EXPECT_EQ(300, cl_streams[5].entity);
}

TEST_F(TempEntityTest, AFollowingStreamOfABadEntityIsRefused) {
    const Vec3 from = {0, 0, 0}, to = {10, 0, 0};
    // MAX_CLIENT_ENTITIES is the first number past the table. The flag 0x10 matters: a following
    // beam needs the entity's origin to work out its offset.
    MessageBuilder b = Stream(25, MAX_CLIENT_ENTITIES, 0x10, 10, from, to);
    b.Deliver();
    EXPECT_NE(std::string::npos, HostErrorOf([] { CL_ParseTEnt(); }).find("CL_ParseTEnt: bad stream entity"));
}

TEST_F(TempEntityTest, SegmentsStopAtTheTempEntityAndVisibleLimits) {
    // 6000 units make 200 segments a beam, 400 for the two, to run into the temp entity limit.
    const Vec3 from = {0, 0, 0}, to = {30 * 200, 0, 0};
    ParseStream(25, 1, 0, 100, from, to);
    ParseStream(25, 2, 0, 100, from, to);
    Frame();
    EXPECT_EQ(MAX_TEMP_ENTITIES, cl_num_temp_entities);
    EXPECT_EQ(MAX_TEMP_ENTITIES, cl_num_visible_entities);

    CL_ClearStreams();
    ParseStream(25, 1, 0, 100, from, to);
    FillVisibleList();
    // Leaves room for three. CL_UpdateStreams is called directly because Frame would set the count
    // back to 0.
    cl_num_visible_entities = MAX_VISIBLE_ENTITIES - 3;
    CL_UpdateStreams();
    // A segment needs a temp entity and a visible entry together, so three of the 200 are made.
    EXPECT_EQ(3, cl_num_temp_entities);
    EXPECT_EQ(MAX_VISIBLE_ENTITIES, cl_num_visible_entities);
}

TEST_F(TempEntityTest, IceCrawlsAlongItsBeam) {
    const Vec3 from = {0, 0, 0}, to = {100, 0, 0};
    ParseStream(30, 1, 0, 100, from, to);
    // The start shifts by 40 units a second and wraps at the segment spacing: 10.2 x 40 = 408 = 13
    // x 30 + 18.
    cl.time = 10.2;  // 408 mod 30 = 18
    Frame();
    ASSERT_GE(cl_num_temp_entities, 1);
    EXPECT_FLOAT_EQ(18, cl_temp_entities[0].origin[0]);
    EXPECT_LT(cl_temp_entities[0].frame, 5);
}

TEST_F(TempEntityTest, SunBeamsDrawAParticleLineEveryFifthOfASecond) {
    const Vec3 from = {0, 0, 0}, to = {100, 0, 0};
    ParseStream(27, 1, 0, 100, from, to);
    Frame();
    EXPECT_GT(ActiveParticles(), 0);
    EXPECT_FLOAT_EQ(10, cl_streams[0].lasttime);
    // The source moves after the length is measured: the full 100 units give segments at 0, 30, 60
    // and 90, where the 90 left would give three.
    EXPECT_FLOAT_EQ(10, cl_streams[0].source[0]);  // moved a tenth toward the end
    // 4 segments and the two caps; the segments cycle through 8 frames.
    EXPECT_EQ(6, cl_num_temp_entities);
    EXPECT_EQ(4, cl_temp_entities[0].frame);  // 100 tenths of a second, mod 8
    const int before = ActiveParticles();
    cl.time = 10.1;
    Frame();
    EXPECT_EQ(before, ActiveParticles());
    cl.time = 10.25;
    Frame();
    EXPECT_GT(ActiveParticles(), before);
}

}  // namespace
