// Entity updates against the reference frames, and the relink: messages as
// the server's frame datagram carries them (time, svc_reference, fast updates,
// svc_clear_edicts) go through the real parser; the entities, the three
// reference frames, the visible list and the lights are read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/chase.h"
#include "client/cl_parse.h"
#include "client/client.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/sv_send.h"
#include "game/world.h"
#include "render/r_alias.h"
#include "render/r_part.h"
#include "render/render.h"
#include "tests/builtins/server_buffers_fixture.h"
#include "tests/client/message_builder.h"
#include "tests/client/parse_fixture.h"

namespace {

// The static helpers append to the builder they are given and return that same builder, so the
// calls chain. The test has to own it as a named object that is still there when it is parsed.
class EntityTest : public ParseTest {
protected:
    void SetUp() override {
        ParseTest::SetUp();
        StartLevel(1);
    }

    // A frame datagram's head: the server time and the reference frame.
    static MessageBuilder& Frame(MessageBuilder& b, float time, int frame, int sequence) {
        // The last two bytes steer the client: a sequence that differs from the last one starts a
        // merge and a new recording, and the frame number is what the client then acknowledges in
        // cl.ack_frame.
        return b.Byte(svc_time).Float(time).Byte(svc_reference).Byte(frame).Byte(sequence);
    }
    static MessageBuilder& Cleared(MessageBuilder& b, const std::vector<int>& numbers) {
        // The count travels in one byte, so a list longer than 255 would not fit. An empty list
        // still sends the command, with a count of 0.
        b.Byte(svc_clear_edicts).Byte((int)numbers.size());
        for (int n : numbers) b.Short(n);
        return b;
    }
    // Fills in values only. Which of them are sent is up to the bits given to EntityUpdate: At(40)
    // with ORIGIN_X sends x alone, and the zeros in y and z do not reach the client.
    static UpdateFields At(float x, float y = 0, float z = 0) {
        UpdateFields f;
        f.origin[0] = x;
        f.origin[1] = y;
        f.origin[2] = z;
        return f;
    }
    // Keeps the order of the frame, so comparing with a list such as {1, 2, 3} checks the order of
    // the entries as well as their presence.
    static std::vector<int> Numbers(const EntityFrame& frame) {
        std::vector<int> out;
        for (int i = 0; i < frame.count; i++) out.push_back(frame.states[i].number);
        return out;
    }
    // The pointer goes straight into the frame. It is null when the number is absent, and a later
    // message may rewrite what it points at, so look it up again after each Parse.
    static const EntitySnapshot* Entry(const EntityFrame& frame, int number) {
        for (int i = 0; i < frame.count; i++)
            if (frame.states[i].number == number) return &frame.states[i];
        return nullptr;
    }
    // Only the first cl_num_visible_entities slots count; slots past that may still hold pointers
    // from an earlier relink.
    static bool Visible(const ClientEntity* ent) {
        for (int i = 0; i < cl_num_visible_entities; i++)
            if (cl_visible_entities[i] == ent) return true;
        return false;
    }
};

// ---- Fast updates --------------------------------------------------------------------------------------

TEST_F(EntityTest, EveryFieldOfAnUpdateLandsInTheEntityAndTheRecordedFrame) {
    UpdateFields f;
    f.model = 3;
    f.frame = 17;
    f.colormap = 6;
    f.skin = 2;
    f.drawflags = 0x81;
    f.effects = 0x40;
    // The coordinates are multiples of 1/8 and the angles multiples of 360/256 (45 is 32 such
    // steps), so they survive the rounding of the wire and can be compared exactly below.
    f.origin[0] = 100.5f;
    f.origin[1] = -200;
    f.origin[2] = 64.125f;
    f.angles[0] = 45;
    f.angles[1] = 90;
    f.angles[2] = -90;
    f.scale = 150;
    f.abslight = 77;
    MessageBuilder b;
    b.Byte(svc_time).Float(0.9f);  // the entity was in no earlier message
    // drawflags and abslight have no bit of their own in this mask; they travel with the groups
    // that are named, and both are still expected to arrive.
    Frame(b, 1.0f, 1, 1).EntityUpdate(wire::MODEL | wire::FRAME | wire::COLORMAP | wire::SKIN | wire::EFFECTS |
                                          wire::ORIGIN | wire::ANGLES | wire::SCALE,
                                      300, f);
    Parse(b);

    // num_entities is one past the highest number seen, so an update for 300 alone raises it to
    // 301.
    EXPECT_EQ(301, cl.num_entities);
    const ClientEntity& e = cl_entities[300];
    EXPECT_EQ(&models[3], e.model);
    EXPECT_EQ(17, e.frame);
    EXPECT_EQ(6, e.colorshade);
    // A colormap number other than 0 switches the entity to the shared shade table and is itself
    // kept in colorshade; base_colormap stays the normal table.
    EXPECT_EQ(shade_colormap, e.colormap);
    EXPECT_EQ(vid.colour_map, e.base_colormap);
    EXPECT_EQ(2, e.skin);
    EXPECT_EQ(0x81, e.drawflags);
    EXPECT_EQ(0x40, e.effects);
    EXPECT_EQ(150, e.scale);
    EXPECT_EQ(77, e.abslight);
    const float origin[3] = {100.5f, -200, 64.125f};
    const float angles[3] = {45, 90, -90};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(origin[i], e.msg_origins[0][i]) << i;
        EXPECT_FLOAT_EQ(angles[i], e.msg_angles[0][i]) << i;
        // First seen: placed, not interpolated.
        EXPECT_FLOAT_EQ(origin[i], e.msg_origins[1][i]) << i;
        EXPECT_FLOAT_EQ(origin[i], e.origin[i]) << i;
        EXPECT_FLOAT_EQ(angles[i], e.angles[i]) << i;
    }
    // forcelink tells the next relink to take the newest position as it is instead of blending it
    // with the one before.
    EXPECT_EQ(1, e.forcelink);
    EXPECT_EQ(1.0, e.msgtime);
    // Bit 0 of the baseline flags marks the entity as present. The relink goes by it when deciding
    // whether the entity keeps its model.
    EXPECT_TRUE(e.baseline.flags & 1);

    // ref_frames[1] collects the updates while the client records; ref_frames[0] is the reference
    // they are merged into when the sequence changes.
    ASSERT_EQ(1, cl.ref_frames[1].count);
    const EntitySnapshot& s = cl.ref_frames[1].states[0];
    EXPECT_EQ(300, s.number);
    EXPECT_EQ(3, s.modelindex);
    EXPECT_EQ(17, s.frame);
    EXPECT_EQ(6, s.colormap);
    EXPECT_EQ(2, s.skin);
    EXPECT_EQ(0x81, s.drawflags);
    EXPECT_EQ(0x40, s.effects);
    EXPECT_EQ(150, s.scale);
    EXPECT_EQ(77, s.abslight);
    EXPECT_FLOAT_EQ(64.125f, s.origin[2]);
    EXPECT_FLOAT_EQ(-90, s.angles[2]);
}

TEST_F(EntityTest, UnsentFieldsComeFromTheBaselineOfAnEntityOutsideTheReference) {
    const float origin[3] = {8, 16, 24};
    const float angles[3] = {0, 45, 0};
    MessageBuilder b;
    // After the entity number the arguments are model 2, frame 3, colormap 0, skin 1, scale 100,
    // drawflags 4 and abslight 9, then origin and angles. The values differ so that a swapped pair
    // would show.
    b.Byte(svc_spawnbaseline).Short(5).BaselineFields(2, 3, 0, 1, 100, 4, 9, origin, angles);
    // Entity 5 has no entry in the empty reference, so the update starts from the baseline: x
    // becomes 40, while y and z stay 16 and 24.
    Frame(b, 1.0f, 1, 1).EntityUpdate(wire::ORIGIN_X, 5, At(40));
    Parse(b);
    const ClientEntity& e = cl_entities[5];
    EXPECT_EQ(&models[2], e.model);
    EXPECT_EQ(3, e.frame);
    EXPECT_EQ(1, e.skin);
    EXPECT_EQ(4, e.drawflags);
    EXPECT_EQ(100, e.scale);
    EXPECT_EQ(9, e.abslight);
    EXPECT_FLOAT_EQ(40, e.msg_origins[0][0]);
    EXPECT_FLOAT_EQ(16, e.msg_origins[0][1]);
    EXPECT_FLOAT_EQ(45, e.msg_angles[0][1]);
    // The recorded state is the baseline with the change.
    const EntitySnapshot* s = Entry(cl.ref_frames[1], 5);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(2, s->modelindex);
    EXPECT_FLOAT_EQ(40, s->origin[0]);
    EXPECT_FLOAT_EQ(24, s->origin[2]);
}

TEST_F(EntityTest, PlayersDrawWithTheirScoreboardTranslation) {
    MessageBuilder b;
    // Neither update sends a colormap. Entity n looks for scoreboard slot n - 1, so entity 1 gets
    // slot 0 and entity 2 falls back to the common table.
    Frame(b, 1.0f, 1, 1).EntityUpdate(wire::MODEL, 1, UpdateFields{.model = 2}).EntityUpdate(wire::MODEL, 2,
                                                                                             UpdateFields{.model = 2});
    Parse(b);
    EXPECT_EQ(cl.scores[0].translations, cl_entities[1].colormap);
    EXPECT_EQ(cl.scores[0].translations, cl_entities[1].base_colormap);
    EXPECT_EQ(vid.colour_map, cl_entities[2].colormap);  // beyond the one scoreboard slot
}

TEST_F(EntityTest, TheFirstUpdateAtStageThreeCompletesTheSignon) {
    // The stage is set by hand. The update below is for entity 4, so it need not be the player's
    // own.
    cls.signon = 3;
    MessageBuilder b;
    Frame(b, 1.0f, 1, 1).EntityUpdate(wire::ORIGIN_X, 4, At(1));
    Parse(b);
    EXPECT_EQ(SIGNONS, cls.signon);
}

TEST_F(EntityTest, ClearEntityResetsTheEntityAndItsReferenceEntry) {
    // Entity 6 enters the reference with frame 7.
    MessageBuilder first;
    Frame(first, 1.0f, 1, 1).EntityUpdate(wire::MODEL | wire::FRAME | wire::ORIGIN_X, 6,
                                          UpdateFields{.model = 2, .frame = 7, .origin = {32, 0, 0}});
    Parse(first);
    MessageBuilder adopt;
    // The sequence going from 1 to 2 is what moves the recorded entry into ref_frames[0]. The
    // message carries no update, so entity 6 keeps frame 7 and x 32 there.
    Frame(adopt, 1.1f, 2, 2);
    Parse(adopt);
    ASSERT_NE(nullptr, Entry(cl.ref_frames[0], 6));
    // No message sent skin 5, so finding 0 afterwards proves that the entity itself was wiped and
    // not merely overwritten by the fields of the update.
    cl_entities[6].skin = 5;

    MessageBuilder clear;
    // The sequence is still 2, so this message is applied without being recorded; the entry in the
    // reference is reset all the same.
    Frame(clear, 1.2f, 3, 2).EntityUpdate(wire::CLEARENT | wire::MODEL, 6, UpdateFields{.model = 3});
    Parse(clear);
    const EntitySnapshot* ref = Entry(cl.ref_frames[0], 6);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(0, ref->frame);
    EXPECT_FLOAT_EQ(0, ref->origin[0]);
    // The number has to outlive the reset, because entries are found by it.
    EXPECT_EQ(6, ref->number);
    const ClientEntity& e = cl_entities[6];
    EXPECT_EQ(&models[3], e.model);
    EXPECT_EQ(0, e.frame);
    EXPECT_EQ(0, e.skin);
    EXPECT_FLOAT_EQ(0, e.msg_origins[0][0]);
}

// ---- The reference frames --------------------------------------------------------------------------------

TEST_F(EntityTest, ReferenceFramesRecordMergeAndDropAsTheSequencesGo) {
    // Level start: the first reference empties the frames and starts recording.
    MessageBuilder m1;
    Frame(m1, 1.0f, 1, 10);
    // Entity n gets model n + 1 and x = 10n, so entity 2 has model 3 and x 20. Those two values
    // are followed through the messages below.
    for (int n : {1, 2, 3}) m1.EntityUpdate(wire::MODEL | wire::ORIGIN_X, n, UpdateFields{.model = n + 1, .origin = {n * 10.0f, 0, 0}});
    Cleared(m1, {});
    Parse(m1);
    // State 1 means that updates are being recorded, and state 0 that they are only applied.
    // ack_frame moves on only when a recording starts, so the frame number 2 of the next message
    // is not taken over.
    EXPECT_EQ(1, cl.record_state);
    EXPECT_EQ(1, cl.ack_frame);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Numbers(cl.ref_frames[1]));
    EXPECT_EQ(0, cl.ref_frames[0].count);

    // Same sequence: applied, not recorded.
    MessageBuilder m2;
    Frame(m2, 1.1f, 2, 10).EntityUpdate(wire::ORIGIN_X, 2, At(99));
    Cleared(m2, {});
    Parse(m2);
    EXPECT_EQ(0, cl.record_state);
    EXPECT_EQ(1, cl.ack_frame);
    EXPECT_FLOAT_EQ(99, cl_entities[2].msg_origins[0][0]);
    // The entity has moved to 99 but the recording keeps 20. Were the two mixed, the client's
    // reference would drift from the frame the server believes it holds.
    EXPECT_FLOAT_EQ(20, Entry(cl.ref_frames[1], 2)->origin[0]);

    // A new sequence: the server adopted frame 1, so its updates become the reference.
    MessageBuilder m3;
    Frame(m3, 1.2f, 1, 11).EntityUpdate(wire::ORIGIN_X, 1, At(15));
    Cleared(m3, {3});
    Parse(m3);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Numbers(cl.ref_frames[0]));
    EXPECT_FLOAT_EQ(20, Entry(cl.ref_frames[0], 2)->origin[0]);
    // The new recording holds only what this message changed. Entity 3 is still listed in the
    // reference, since a cleared number waits until the next merge.
    EXPECT_EQ((std::vector<int>{1}), Numbers(cl.ref_frames[1]));
    EXPECT_EQ(1, cl.cleared_count);
    EXPECT_EQ(1, cl.record_state);
    EXPECT_FALSE(cl_entities[3].baseline.flags & 1);

    // Next sequence: recorded updates win, cleared entities leave.
    MessageBuilder m4;
    // The merge takes the reference {1 at 10, 2 at 20, 3 at 30}, lays the recorded {1 at 15} over
    // it and drops the cleared 3, which leaves {1 at 15, 2 at 20}.
    Frame(m4, 1.3f, 1, 12);
    Cleared(m4, {});
    Parse(m4);
    EXPECT_EQ((std::vector<int>{1, 2}), Numbers(cl.ref_frames[0]));
    EXPECT_FLOAT_EQ(15, Entry(cl.ref_frames[0], 1)->origin[0]);
    EXPECT_EQ(0, cl.ref_frames[1].count);
    EXPECT_EQ(0, cl.ref_frames[2].count);
    // Reference entries are present and get their model back; the rest are not.
    EXPECT_TRUE(cl_entities[1].baseline.flags & 1);
    EXPECT_TRUE(cl_entities[2].baseline.flags & 1);
    EXPECT_FALSE(cl_entities[3].baseline.flags & 1);
    EXPECT_EQ(&models[3], cl_entities[2].model);

    // An update without fields is the reference entry itself.
    MessageBuilder m5;
    // Entity 2 still stands at 99 from the second message. With no field sent it must return to
    // the reference value 20, not stay at its last position.
    Frame(m5, 1.4f, 2, 12).EntityUpdate(0, 2);
    Parse(m5);
    EXPECT_FLOAT_EQ(20, cl_entities[2].msg_origins[0][0]);

    // The relink hides entity 3: neither in this message nor in the reference.
    cl.time = cl.mtime[0];
    CL_LinkEntities();
    EXPECT_EQ(nullptr, cl_entities[3].model);
    EXPECT_NE(nullptr, cl_entities[1].model);
}

TEST_F(EntityTest, ANewSequenceAfterAFrameOutsideOneToFiveDropsTheRecording) {
    // 0 and 6 are the nearest values on either side of the accepted range, so the pair pins both
    // of its ends.
    for (int first_frame : {0, 6}) {
        // Repeats the start from SetUp, so that the second pass does not inherit frames or
        // sequences from the first.
        CL_ResetLevelState();
        StartLevel(1);
        MessageBuilder m1;
        Frame(m1, 1.0f, first_frame, 20).EntityUpdate(wire::ORIGIN_X, 4, At(1));
        Parse(m1);
        // The odd number is still taken as the frame to acknowledge. It is the next sequence
        // change that looks at it and discards the recorded entity 4 instead of merging it.
        EXPECT_EQ(first_frame, cl.ack_frame);
        MessageBuilder m2;
        Frame(m2, 1.1f, 1, 21);
        Parse(m2);
        EXPECT_EQ(0, cl.ref_frames[0].count) << first_frame;
        EXPECT_EQ(0, cl.ref_frames[1].count) << first_frame;
        EXPECT_EQ(1, cl.ack_frame);
    }
}

TEST_F(EntityTest, ReferenceMarkingLeavesTheWorldAlone) {
    // Both flags are set by hand, and num_entities is raised to 8 so that entity 7 is within
    // reach. With an empty reference the marking clears entity 7 and has to step over entity 0.
    cl_entities[0].baseline.flags = 1;
    cl_entities[7].baseline.flags = 1;
    cl.num_entities = 8;
    MessageBuilder b;
    Frame(b, 1.0f, 1, 1);
    Parse(b);
    EXPECT_EQ(1, cl_entities[0].baseline.flags & 1);
    EXPECT_EQ(0, cl_entities[7].baseline.flags & 1);
}

// ---- Interpolation and the relink ----------------------------------------------------------------------------

TEST_F(EntityTest, LerpFractionFollowsTheLastTwoServerTimes) {
    // mtime0 is the newest server time and mtime1 the one before. The fraction is (time - mtime1)
    // / (mtime0 - mtime1), so 1.05 between 1.0 and 1.1 gives 0.5. In the long gap mtime1 is first
    // moved to 1.9, and (1.95 - 1.9) / 0.1 is 0.5 again. A clock 0.0005 outside the interval is
    // left alone; one 0.1 outside is moved to the nearer end.
    struct Case {
        double mtime0, mtime1, time;
        int nolerp, timedemo, local;
        float frac;
        double time_after, mtime1_after;
    } cases[] = {
        {1.0, 1.0, 0.5, 0, 0, 0, 1, 1.0, 1.0},      // one time only: at it
        {1.1, 1.0, 1.05, 0, 0, 0, 0.5f, 1.05, 1.0},
        {1.1, 1.0, 1.0, 0, 0, 0, 0, 1.0, 1.0},
        {1.1, 1.0, 0.9995, 0, 0, 0, 0, 0.9995, 1.0},  // a little early: held
        {1.1, 1.0, 0.9, 0, 0, 0, 0, 1.0, 1.0},      // far behind: pulled up
        {1.1, 1.0, 1.1005, 0, 0, 0, 1, 1.1005, 1.0},
        {1.1, 1.0, 1.2, 0, 0, 0, 1, 1.1, 1.0},      // far ahead: pulled back
        {2.0, 1.0, 1.95, 0, 0, 0, 0.5f, 1.95, 1.9},  // a long gap counts as 0.1 s
        {1.1, 1.0, 1.05, 1, 0, 0, 1, 1.1, 1.0},
        {1.1, 1.0, 1.05, 0, 1, 0, 1, 1.1, 1.0},
        {1.1, 1.0, 1.05, 0, 0, 1, 1, 1.1, 1.0},     // a local server: always the latest
    };
    for (const Case& c : cases) {
        // CL_LerpFraction may write both cl.time and cl.mtime[1], so each case has to set all of
        // its inputs again.
        cl.mtime[0] = c.mtime0;
        cl.mtime[1] = c.mtime1;
        cl.time = c.time;
        cl_nolerp.value = (float)c.nolerp;
        cls.timedemo = c.timedemo;
        SV_State.active = c.local;
        EXPECT_NEAR(c.frac, CL_LerpFraction(), 1e-4) << c.mtime0 << " " << c.mtime1 << " " << c.time;
        EXPECT_NEAR(c.time_after, cl.time, 1e-9) << c.time;
        EXPECT_NEAR(c.mtime1_after, cl.mtime[1], 1e-6) << c.time;
    }
    // The last case leaves the server marked active. Its nolerp and timedemo are 0 already, so
    // only this one needs putting back.
    SV_State.active = 0;
}

TEST_F(EntityTest, RelinkInterpolatesSnapsAndTeleports) {
    // Each message pushes the previous server time into cl.mtime[1]. An entity updated in two
    // successive messages therefore has one position for either end of the interpolation.
    auto message = [](float time, int number, const UpdateFields& f, uint32_t extra = 0) {
        MessageBuilder b;
        b.Byte(svc_time).Float(time).EntityUpdate(wire::MODEL | wire::ORIGIN_X | wire::ANGLE_Y | extra, number, f);
        return b;
    };
    UpdateFields f{.model = 2};
    f.angles[1] = 168.75f;
    MessageBuilder a = message(1.0f, 4, f);
    Parse(a);
    f.origin[0] = 10;
    f.angles[1] = -168.75f;
    MessageBuilder b = message(1.1f, 4, f);
    Parse(b);
    ClientEntity& e = cl_entities[4];
    // Halfway between 1.0 and 1.1. x goes from 0 to 10 and gives 5; yaw goes from 168.75 to
    // -168.75, which is 22.5 degrees the short way, and half of that is 11.25.
    cl.time = 1.05;
    CL_LinkEntities();
    EXPECT_NEAR(5, e.origin[0], 1e-3);
    EXPECT_NEAR(180, e.angles[1], 1e-3);  // half of the short way across 180
    EXPECT_TRUE(Visible(&e));

    // More than 100 units on an axis is a teleport: no interpolation.
    f.origin[0] = 150;
    MessageBuilder c = message(1.2f, 4, f);
    Parse(c);
    cl.time = 1.15;
    CL_LinkEntities();
    EXPECT_FLOAT_EQ(150, e.origin[0]);

    // No interpolation on request.
    f.origin[0] = 160;
    // The step of 10 is far below the teleport limit, so without the NOLERP bit the relink at 1.25
    // would give 155.
    MessageBuilder d = message(1.3f, 4, f, wire::NOLERP);
    Parse(d);
    cl.time = 1.25;
    CL_LinkEntities();
    EXPECT_FLOAT_EQ(160, e.origin[0]);
    // The relink uses the flag up; left set, it would keep later updates from being interpolated.
    EXPECT_EQ(0, e.forcelink);

    // Missing from one message, the next update places it.
    MessageBuilder gap;
    // Only the time moves on. The entity's msgtime stays at 1.3, so when the update at 1.5 arrives
    // it does not match the previous server time of 1.4 and counts as newly seen.
    gap.Byte(svc_time).Float(1.4f);
    Parse(gap);
    f.origin[0] = 170;
    MessageBuilder back = message(1.5f, 4, f);
    Parse(back);
    // No relink has run since the update, so the parser itself must have placed the entity and
    // filled both message positions.
    EXPECT_FLOAT_EQ(170, e.origin[0]);
    EXPECT_FLOAT_EQ(170, e.msg_origins[1][0]);
}

TEST_F(EntityTest, RelinkLeavesOutHiddenEntitiesAndTheViewEntity) {
    MessageBuilder b;
    b.Byte(svc_time).Float(1.0f);
    for (int n : {1, 2, 3}) b.EntityUpdate(wire::MODEL, n, UpdateFields{.model = 2});
    b.EntityUpdate(wire::MODEL | wire::EFFECTS, 4, UpdateFields{.model = 2, .effects = 0x80});
    Parse(b);
    // The view entity is left out because the camera sits inside it; with the chase camera on,
    // further down, it has to be drawn.
    cl.viewentity = 1;
    cl.time = 1.0;
    CL_LinkEntities();
    EXPECT_FALSE(Visible(&cl_entities[1]));
    EXPECT_TRUE(Visible(&cl_entities[2]));
    EXPECT_FALSE(Visible(&cl_entities[4]));  // relinked but not drawn
    // Entities 2 and 3 remain: 1 is the view entity and 4 is hidden by effect 0x80.
    EXPECT_EQ(2, cl_num_visible_entities);

    chase_active.value = 1;
    CL_LinkEntities();
    EXPECT_TRUE(Visible(&cl_entities[1]));

    // A model-less entity flagged for a relink loses its fragments.
    BspLeaf leaf{};
    // The fragment is hooked up by hand from both sides, the leaf's list and the entity's, because
    // the removal must unhook both before it gives the fragment to the free list.
    EntityFragment fragment{&leaf, nullptr, &cl_entities[3], nullptr};
    leaf.efrags = &fragment;
    cl_entities[3].efrag = &fragment;
    cl_entities[3].model = nullptr;
    cl_entities[3].forcelink = 1;
    CL_LinkEntities();
    EXPECT_EQ(nullptr, cl_entities[3].efrag);
    EXPECT_EQ(nullptr, leaf.efrags);
    EXPECT_EQ(&fragment, cl.free_efrags);
    // The fragment lives on this function's stack, so it must leave the free list before the
    // function returns, or the list would keep a pointer to dead memory.
    cl.free_efrags = fragment.entnext;
}

TEST_F(EntityTest, TheVisibleListStopsQuietlyWhenFull) {
    MessageBuilder b;
    b.Byte(svc_time).Float(1.0f);
    // These are more entities than the list has room for. The surplus is left undrawn and no error
    // is raised, so the count ends exactly at the limit.
    for (int n = 1; n <= 299; n++) b.EntityUpdate(wire::MODEL, n, UpdateFields{.model = 2});
    Parse(b);
    cl.time = 1.0;
    CL_LinkEntities();
    EXPECT_EQ(MAX_VISIBLE_ENTITIES, cl_num_visible_entities);
}

TEST_F(EntityTest, EffectsGiveOneLightPerEntity) {
    // With both times equal the fraction is 1 and the clock is set to 2.0, which makes each
    // expected death time 2.0 plus the case's lifetime.
    cl.mtime[0] = cl.mtime[1] = 2.0;
    // dx, dy and dz are offsets from the entity at (100, 200, 300). For effect 0x2 the light sits
    // 18 units ahead and 16 up, and yaw 90 turns ahead into +y. The radius is a range where a
    // random part of up to 31 is added, as in 200 to 231.
    struct Case {
        int effects;
        float yaw;
        float dx, dy, dz;
        float radius_low, radius_high, minlight, lives;
        int dark;
    } cases[] = {
        {0x2, 90, 0, 18, 16, 200, 231, 32, 0.1f, 0},
        {0x4, 0, 0, 0, 16, 400, 431, 0, 0.001f, 0},
        {0x8, 0, 0, 0, 0, 200, 231, 0, 0.001f, 0},
        {0x10, 0, 0, 0, 0, 200, 231, 0, 0.001f, 1},
        {0x40, 0, 0, 0, 0, 200, 200, 0, 0.001f, 0},
        {0x8 | 0x40, 0, 0, 0, 0, 200, 200, 0, 0.001f, 0},  // one entity keeps one light
    };
    for (const Case& c : cases) {
        memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
        ClientEntity& e = cl_entities[7];
        e = ClientEntity{};
        e.model = &models[2];
        // The entity is built by hand, so it must carry the current message time; otherwise the
        // relink would take it for one missing from the message and remove its model.
        e.msgtime = cl.mtime[0];
        e.forcelink = 1;
        e.effects = c.effects;
        e.msg_origins[0][0] = 100;
        e.msg_origins[0][1] = 200;
        e.msg_origins[0][2] = 300;
        e.msg_angles[0][1] = c.yaw;
        cl.num_entities = 8;
        CL_LinkEntities();
        int lit = 0;
        for (const DynamicLight& dl : cl_dynamic_lights) {
            if (dl.key != 7) continue;
            // Lights are claimed by entity number. For 0x8 | 0x40 the second effect gets the slot
            // the first one filled, so the count stays 1 and the radius is the plain 200.
            lit++;
            EXPECT_NEAR(100 + c.dx, dl.origin[0], 1e-3) << c.effects;
            EXPECT_NEAR(200 + c.dy, dl.origin[1], 1e-3) << c.effects;
            EXPECT_NEAR(300 + c.dz, dl.origin[2], 1e-3) << c.effects;
            EXPECT_GE(dl.radius, c.radius_low) << c.effects;
            EXPECT_LE(dl.radius, c.radius_high) << c.effects;
            EXPECT_EQ(c.minlight, dl.minlight) << c.effects;
            EXPECT_FLOAT_EQ((float)(2.0 + c.lives), dl.die) << c.effects;
            EXPECT_EQ(c.dark, dl.dark) << c.effects;
        }
        EXPECT_EQ(1, lit) << c.effects;
    }

    // Without pretty lights there are none.
    memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
    cl_prettylights.value = 0;
    // The relink above cleared the flag, and it is set again so that this pass differs from the
    // earlier ones in the console variable alone.
    cl_entities[7].forcelink = 1;
    CL_LinkEntities();
    for (const DynamicLight& dl : cl_dynamic_lights) EXPECT_EQ(0, dl.key);
}

TEST_F(EntityTest, ModelFlagsLayTheFirstTrailOfTheirOrder) {
    // The trail lights below depend on this variable, and the effects test sets it to 0.
    cl_prettylights.value = 1;
    // Rows with two flag bits check that one match ends the search: every particle must be of the
    // one listed type. For the light with a negative radius the low bound is the more negative
    // number, -139.
    struct Case {
        int32_t flags;
        int kind;
        int particle_type;  // of the kind's particles
        float radius_low, radius_high;  // of the trail's light; 0, 0 without one
    } cases[] = {
        {(1 << 2) | (1 << 0), 2, 3, 0, 0},
        {(1 << 0) | (1 << 1), 0, 4, 0, 0},
        {(1 << 8) | (1 << 9), 7, 13, 101, 120},
        {1 << 11, 9, 12, -139, -120},
        {1 << 21, 15, 23, 0, 0},
    };
    // The particle system is pointed at this local pool, and the pointer and size must be in place
    // before the reset in the loop rebuilds its lists from them.
    std::vector<Particle> pool(256);
    r_particles = pool.data();
    r_num_particles = (int32_t)pool.size();
    for (const Case& c : cases) {
        // Frees the particles of the previous case, which would otherwise be counted here and fail
        // on their type.
        R_ResetParticlePool();
        memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
        models[2].flags = c.flags;
        ClientEntity& e = cl_entities[9];
        e = ClientEntity{};
        e.model = &models[2];
        e.msgtime = cl.mtime[0];
        e.forcelink = 1;
        e.msg_origins[0][0] = 30;  // the trail runs from 0 to here
        cl.num_entities = 10;
        CL_LinkEntities();
        int laid = 0;
        for (const Particle* p = r_active_particles; p; p = p->next, laid++)
            EXPECT_EQ(c.particle_type, p->type) << c.flags;
        EXPECT_GT(laid, 0) << c.flags;
        const DynamicLight* light = nullptr;
        for (const DynamicLight& dl : cl_dynamic_lights)
            if (dl.key == 9) light = &dl;
        // A low bound of 0 stands for a trail that must not claim a light, so the radius checks
        // are skipped.
        if (c.radius_low == 0) {
            EXPECT_EQ(nullptr, light) << c.flags;
            continue;
        }
        ASSERT_NE(nullptr, light) << c.flags;
        EXPECT_GE(light->radius, c.radius_low) << c.flags;
        EXPECT_LE(light->radius, c.radius_high) << c.flags;
    }
}

// ---- Dynamic lights ---------------------------------------------------------------------------------------

TEST_F(EntityTest, DynamicLightsAreTakenByKeyThenByDeathThenTheFirst) {
    cl.time = 10;
    // Every slot is alive, since 20 is later than the clock at 10, and the keys 100 and up match
    // none of the later requests but the first.
    for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
        cl_dynamic_lights[i].die = 20;
        cl_dynamic_lights[i].key = 100 + i;
        cl_dynamic_lights[i].radius = 50;
    }
    DynamicLight* keyed = CL_GetDynamicLight(105);
    EXPECT_EQ(&cl_dynamic_lights[5], keyed);
    EXPECT_EQ(0, keyed->radius);
    EXPECT_EQ(105, keyed->key);
    // Handing out a slot wipes it, death time included. Without this line slot 5 would count as
    // dead and be picked before slot 9 in the next step.
    keyed->die = 20;

    cl_dynamic_lights[9].die = 5;
    EXPECT_EQ(&cl_dynamic_lights[9], CL_GetDynamicLight(0));
    cl_dynamic_lights[9].die = 20;
    // Slot 0 loses a light that is still burning; a request is met even when nothing is free.
    EXPECT_EQ(&cl_dynamic_lights[0], CL_GetDynamicLight(3));  // everything alive, no such key
    EXPECT_EQ(3, cl_dynamic_lights[0].key);
}

TEST_F(EntityTest, LightsFadeTowardZeroAndStopThere) {
    // The step is 0.5 s, so a decay of 50 takes 25 off: 100 becomes 75 and -100 becomes -75. A
    // decay of 100 would carry 10 past zero to -40, and the result is held at 0.
    cl.oldtime = 9.5;
    cl.time = 10;
    const struct {
        float radius, decay, die, after;
    } cases[] = {
        {100, 50, 11, 75},
        {10, 100, 11, 0},
        {-10, 100, 11, 0},
        {-100, 50, 11, -75},
        {100, 50, 9, 100},  // dead: left as it is
    };
    for (int i = 0; i < 5; i++) {
        cl_dynamic_lights[i] = DynamicLight{};
        cl_dynamic_lights[i].radius = cases[i].radius;
        cl_dynamic_lights[i].decay = cases[i].decay;
        cl_dynamic_lights[i].die = cases[i].die;
    }
    CL_FadeDynamicLights();
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(cases[i].after, cl_dynamic_lights[i].radius) << i;
}

// ---- Indexes and arrays the server could overrun ------------------------------------------------------------------

TEST_F(EntityTest, BadNumbersAndOverrunsAreRefused) {
    MessageBuilder model;
    Frame(model, 1.0f, 1, 1).EntityUpdate(wire::MODEL, 4, UpdateFields{.model = 512});
    EXPECT_EQ("CL_ParseModel: bad modnum", ParseError(model));

    // The error stops the parser in the middle of a message, so each case that follows begins on a
    // fresh level.
    CL_ResetLevelState();
    StartLevel(1);
    MessageBuilder negative;
    Frame(negative, 1.0f, 1, 1).EntityUpdate(wire::MODEL, 4, UpdateFields{.model = -1});
    EXPECT_EQ("CL_ParseModel: bad modnum", ParseError(negative));

    CL_ResetLevelState();
    StartLevel(1);
    MessageBuilder entity;
    // No field is sent, so the number alone is what gets refused.
    Frame(entity, 1.0f, 1, 1).EntityUpdate(0, 600);
    EXPECT_EQ("CL_EntityNum: 600 is an invalid number", ParseError(entity));

    // More updates than a frame holds while recording.
    CL_ResetLevelState();
    StartLevel(1);
    MessageBuilder many;
    Frame(many, 1.0f, 1, 1);
    // Numbers 1 to 301 are sent while recording, one more than the 300 a frame can hold.
    for (int n = 1; n <= MAX_FRAME_SNAPSHOTS + 1; n++) many.EntityUpdate(0, n);
    EXPECT_EQ("CL_ParseModel: more than 300 entity updates to record", ParseError(many));

    // A merge that would hold more than a frame.
    CL_ResetLevelState();
    StartLevel(1);
    // The frames are filled by hand: a full reference of 1 to 300 and one recorded entity, 302,
    // that is not among them. Merging would give 301 entries.
    EntityFrame& reference = cl.ref_frames[0];
    for (int i = 0; i < MAX_FRAME_SNAPSHOTS; i++) {
        reference.states[i] = EntitySnapshot{};
        reference.states[i].number = (int16_t)(i + 1);
    }
    reference.count = MAX_FRAME_SNAPSHOTS;
    cl.ref_frames[1].states[0] = EntitySnapshot{};
    cl.ref_frames[1].states[0].number = 302;
    cl.ref_frames[1].count = 1;
    cl.num_entities = 303;
    // These three make the recording count: the client is in the recording state, the frame to
    // acknowledge lies within 1 to 5, and sequence 6 differs from 5, so the message triggers the
    // merge.
    cl.record_state = 1;
    cl.ack_frame = 1;
    cl.ref_sequence = 5;
    MessageBuilder merge;
    merge.Byte(svc_reference).Byte(1).Byte(6);
    EXPECT_EQ("CL_ParseReference: the merged frame holds more than 300 entities", ParseError(merge));

    CL_ResetLevelState();
    StartLevel(1);
    MessageBuilder cleared;
    // The first number is good and the second is not, which shows that the check covers entries
    // after the first.
    cleared.Byte(svc_clear_edicts).Byte(2).Short(5).Short(600);
    EXPECT_EQ("CL_EntityNum: 600 is an invalid number", ParseError(cleared));
}

TEST_F(EntityTest, TheEntitiesCommandListsTheTable) {
    cl.num_entities = 3;
    cl_entities[2].model = &models[2];
    cl_entities[2].frame = 3;
    cl_entities[2].origin[0] = 1.5f;
    cl_entities[2].angles[1] = 90;
    Mark();
    CL_ListEntities_f();
    // Entity 0 is the world with its own model. Entity 1 lies within num_entities but has no
    // model, so it is listed as empty rather than skipped.
    EXPECT_EQ("  0:m1: 0  (  0.0,  0.0,  0.0) [  0.0   0.0   0.0]\n"
              "  1:EMPTY\n"
              "  2:m2: 3  (  1.5,  0.0,  0.0) [  0.0  90.0   0.0]\n",
              Output());
}

// ---- Against the server's own writer ------------------------------------------------------------------------

// The server's entity writer and the client's reader in one program: each
// step the server writes its frame, the client reads it and acknowledges
// what it holds, as its moves would. Both sides must then hold the same
// reference frame, and the client every entity where the server has it.
class ServerWireTest : public ServerBuffersTest {
protected:
    bsocket socket{};
    // Slot 0 is not used, since index 0 means no model. Comparing addresses in this array shows
    // which model index the client decoded.
    Model client_models[4];
    std::vector<uint8_t> colour_map = std::vector<uint8_t>(64 * 256);
    // Edict numbers in order of creation. The test relies on the positions: things[1] is the one
    // hidden and things[4] the one spawned midway.
    std::vector<int> things;

    void SetUp() override {
        ServerBuffersTest::SetUp();
        Load();
        SV_State.frames = static_cast<SentFrame*>(Hunk_Alloc(CLIENT_FRAMES * (int64_t)sizeof(SentFrame), "states"));
        SV_State.model_precache[2] = "progs/thing.mdl";
        sv_update_player.value = sv_update_monsters.value = sv_update_missiles.value = sv_update_misc.value = 1;
        ClientSlot* c = Connect(0);
        c->connection = &socket;
        EntityFields* v = ED_Vars(c->player_entity);
        v->origin[2] = 24;
        v->view_offset[2] = 22;
        v->flags = FL_CLIENT;
        // Linking records where the entity is in the world, so it has to come after the origin is
        // set; the same holds for Spawn and for each move in the test.
        SV_LinkEdict(c->player_entity, 0);
        Host_CurrentClient = c;
        for (int i = 0; i < 4; i++) things.push_back(Spawn(-200 + 60.0f * (float)i, 40));

        // The client, as a server info leaves it.
        vid.colour_map = colour_map.data();
        cl = ClientState{};
        cl.ref_frame = 99;
        cl.prev_ref_frame = 199;
        cl.ack_frame = 199;
        cl.ref_sequence = 99;
        cl.prev_ref_sequence = 199;
        // Neither recording (1) nor only applying (0): the state before any reference has arrived,
        // in which the first one empties the frames.
        cl.record_state = 2;
        cl.maxclients = 1;
        cl.scores = static_cast<PlayerScore*>(Hunk_Alloc(sizeof(PlayerScore), "scores"));
        for (int i = 1; i < 4; i++) cl.model_precache[i] = &client_models[i];
    }

    int Spawn(float x, float y) {
        Edict* e = ED_Alloc();
        EntityFields* v = ED_Vars(e);
        v->model_index = 2;
        v->model_name = PR_EngineString(ED_NewString("progs/thing.mdl"));
        v->origin[0] = x;
        v->origin[1] = y;
        v->origin[2] = 40;
        v->scale = 1;
        for (int i = 0; i < 3; i++) {
            v->mins[i] = -8;
            v->maxs[i] = 8;
        }
        SV_LinkEdict(e, 0);
        return NUM_FOR_EDICT(e);
    }

    // One server step's frame, read by the client, then the acknowledgement.
    void Step(float time) {
        SV_State.time = time;
        // Static because net_message still points at this buffer after the function has returned.
        static uint8_t data[MAX_DATAGRAM];
        // The leading 1 permits overflow, so a frame that is too large sets the flag checked below
        // instead of stopping the program.
        sizebuf msg{1, 0, data, MAX_DATAGRAM, 0};
        MSG_WriteByte(&msg, svc_time);
        MSG_WriteFloat(&msg, time);
        ClientSlot* c = &SV_Persistent.clients[0];
        SV_WriteEntityUpdates(c, c->player_entity, &msg);
        ASSERT_FALSE(msg.overflowed);
        net_message = sizebuf{0, 0, data, MAX_DATAGRAM, msg.cursize};
        CL_ParseServerMessage();
        // The server reads these at its next write to learn which frame and sequence the client
        // holds, and so what it may use as the new reference.
        c->acknowledged_frame = cl.ack_frame;
        c->acknowledged_sequence = cl.ref_sequence;
    }

    void ExpectSameReference() {
        const SentFrame& server = SV_State.frames[0];
        const EntityFrame& client = cl.ref_frames[0];
        // A fatal check, because the loop below uses the server's count to index the client's
        // entries as well.
        ASSERT_EQ(server.count, client.count);
        for (int i = 0; i < server.count; i++) {
            EXPECT_EQ(server.entities[i].number, client.states[i].number) << i;
            // While the server still sends an entity as new, both take it
            // from nothing; the client's entry is cleared by that update.
            if (server.entities[i].flags & 0x2) continue;
            EXPECT_EQ(server.entities[i].modelindex, client.states[i].modelindex) << i;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(server.entities[i].origin[k], client.states[i].origin[k], 0.125f);
        }
    }
    void ExpectWhereTheServerHasThem() {
        for (int n : things) {
            const EntityFields* v = Ent(n);
            // A hidden entity gets no more updates, so the client's last position for it falls
            // behind the server's.
            if (v->effects == 128) continue;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(v->origin[k], cl_entities[n].msg_origins[0][k], 0.125f) << n;
            EXPECT_EQ(&client_models[2], cl_entities[n].model) << n;
        }
    }
};

TEST_F(ServerWireTest, ClientAndServerAgreeOnTheReferenceStepAfterStep) {
    for (int step = 0; step < 12; step++) {
        SCOPED_TRACE(step);
        for (size_t i = 0; i < things.size(); i++) {
            EntityFields* v = Ent(things[i]);
            // Each thing moves at its own pace, 3, 6, 9 and 12 units a step, so entries mixed up
            // between entities would not pass for one another.
            v->origin[1] += (float)(i + 1) * 3;
            v->angles[1] = (float)(step * 30 % 360);
            SV_LinkEdict(EDICT_NUM(things[i]), 0);
        }
        if (step == 4) Ent(things[1])->effects = 128;  // leaves the view
        // The newcomer enters when the reference already holds others, so it has to be sent in
        // full while they are sent as changes.
        if (step == 7) things.push_back(Spawn(100, -40));
        Step(1.0f + 0.05f * (float)step);
        ExpectWhereTheServerHasThem();
        // The client merges when the next sequence starts; by then both hold
        // the frame the server adopted.
        if (step >= 2) ExpectSameReference();
        // Puts the clock at the newest message, so the relink shows final positions and drops the
        // model of an entity that is no longer present.
        cl.time = cl.mtime[0];
        CL_LinkEntities();
    }
    EXPECT_EQ(nullptr, cl_entities[things[1]].model);  // hidden: dropped from both references
    EXPECT_NE(nullptr, cl_entities[things[4]].model);
}

}  // namespace
