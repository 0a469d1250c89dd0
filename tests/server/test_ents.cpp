// What each client is told it sees: the entity updates against the frame it
// acknowledged (reference adoption, new entities, drift, update groups,
// removals, hidden entities, the frame cap and the datagram cap), the fat
// visibility row, and the client data, damage, forced angles and inventory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/host.h"
#include "game/sv_ents.h"
#include "game/sv_phys.h"
#include "game/sv_send.h"
#include "net/net.h"
#include "tests/builtins/server_buffers_fixture.h"
#include "tests/server/server_fixture.h"

namespace {

// One fast entity update as a client reads it.
struct Update {
    int bits = 0;
    int number = -1;
    int model = -1, frame = -1, colormap = -1, skin = -1, drawflags = -1, effects = -1, scale = -1, abslight = -1;
    float origin[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    int size = 0;  // bytes on the wire
};

// svc_reference, the updates by entity number, svc_clear_edicts.
struct Frame {
    int slot = -1, sequence = -1;
    std::map<int, Update> updates;
    std::vector<int> order;  // entity numbers as written
    std::vector<int> removed;
    bool ok = false;
};

// Reads the entity part of a message from `at` on; messages before it are
// the caller's to skip.
Frame ReadEntities(MessageCursor& m) {
    Frame f;
    if (m.Byte() != svc_reference) return f;
    f.slot = m.Byte();
    f.sequence = m.Byte();
    while (!m.AtEnd() && !m.bad) {
        const int start = m.at;
        const int first = m.Byte();
        if (first == svc_clear_edicts) {
            const int count = m.Byte();
            for (int i = 0; i < count; i++) f.removed.push_back(m.Short());
            f.ok = !m.bad;
            return f;
        }
        if (!(first & 0x80)) return f;
        Update u;
        u.bits = first;
        if (u.bits & 0x1) u.bits |= m.Byte() << 8;
        if (u.bits & 0x8000) u.bits |= m.Byte() << 16;
        u.number = (u.bits & 0x4000) ? m.Short() : m.Byte();
        if (u.bits & 0x400) u.model = m.Short();
        if (u.bits & 0x40) u.frame = m.Byte();
        if (u.bits & 0x80000) u.colormap = m.Byte();
        if (u.bits & 0x10000) {
            u.skin = m.Byte();
            u.drawflags = m.Byte();
        }
        if (u.bits & 0x20000) u.effects = m.Byte();
        const int origin_bits[3] = {0x2, 0x4, 0x8}, angle_bits[3] = {0x100, 0x10, 0x200};
        for (int i = 0; i < 3; i++) {
            if (u.bits & origin_bits[i]) u.origin[i] = m.Coord();
            if (u.bits & angle_bits[i]) u.angles[i] = m.Angle();
        }
        if (u.bits & 0x40000) {
            u.scale = m.Byte();
            u.abslight = m.Byte();
        }
        u.size = m.at - start;
        f.updates[u.number] = u;
        f.order.push_back(u.number);
    }
    return f;
}

const char* const kModels[] = {"progs/thing.mdl", "progs/w_axe.mdl", "models/pal3.mdl", "abcd", "3.mdl",
                               "progs/w_bow.mdl"};
constexpr int kThing = 2;  // precache slot of "progs/thing.mdl"

// Two rooms with a wall between them: from the west room (x < -16) nothing
// in the east room is seen.
BoxLevel TwoRooms() {
    BoxLevel level = BoxCompiler_OneRoom();
    level.room_mins[0] = -512;
    level.room_maxs[0] = 512;
    level.brushes.push_back(BoxCompiler_Box(-16, -256, 0, 16, 256, 192));
    return level;
}

struct EntsTest : ServerBuffersTest {
    bsocket sockets[2]{};

    void SetUp() override {
        ServerBuffersTest::SetUp();
        level = TwoRooms();
        Load();
        SV_State.frames = static_cast<SentFrame*>(
            Hunk_Alloc((int64_t)maxclients * CLIENT_FRAMES * (int64_t)sizeof(SentFrame), "states"));
        for (int i = 0; i < (int)(sizeof kModels / sizeof kModels[0]); i++) SV_State.model_precache[2 + i] = kModels[i];
        sv_update_player.value = sv_update_monsters.value = sv_update_missiles.value = sv_update_misc.value = 1;
        for (int i = 0; i < maxclients; i++) {
            ClientSlot* c = Connect(i);
            c->connection = &sockets[i];
            snprintf(c->name, sizeof c->name, "player%i", i);
            EntityFields* v = ED_Vars(c->player_entity);
            v->origin[0] = -256;
            v->origin[2] = 24;
            v->view_offset[2] = 22;
            v->flags = FL_CLIENT;
            v->mins[0] = v->mins[1] = -16;
            v->maxs[0] = v->maxs[1] = 16;
            v->maxs[2] = 32;
            v->mins[2] = -24;
            SV_LinkEdict(c->player_entity, 0);
            Known(i + 1);
        }
        Host_CurrentClient = Client(0);
    }
    void TearDown() override {
        NET_SendObserver = nullptr;
        ServerBuffersTest::TearDown();
    }

    ClientSlot* Client(int i) { return &SV_Persistent.clients[i]; }
    Edict* Player(int i) { return Client(i)->player_entity; }
    SentFrame* History(int c, int slot) { return &SV_State.frames[c * CLIENT_FRAMES + slot]; }

    // An entity with a model in the west room, new to every client.
    int Spawn(float x, float y = 0, float z = 40) { return Shape(ED_Alloc(), x, y, z); }
    int Shape(Edict* e, float x, float y, float z) {
        EntityFields* v = ED_Vars(e);
        v->model_index = kThing;
        v->model_name = PR_EngineString(ED_NewString(kModels[0]));
        v->class_name = PR_EngineString(ED_NewString("monster_imp"));
        v->origin[0] = x;
        v->origin[1] = y;
        v->origin[2] = z;
        v->scale = 1;
        for (int i = 0; i < 3; i++) {
            v->mins[i] = -8;
            v->maxs[i] = 8;
        }
        SV_LinkEdict(e, 0);
        return NUM_FOR_EDICT(e);
    }
    // The entity as a level spawn records it: its baseline is its present
    // state and every client has it.
    void Known(int n) {
        Edict* e = EDICT_NUM(n);
        const EntityFields* v = ED_Vars(e);
        EdictBaseline* b = &e->baseline;
        memcpy(b->origin, v->origin, sizeof b->origin);
        memcpy(b->angles, v->angles, sizeof b->angles);
        b->frame = (uint8_t)v->frame;
        b->skin = (uint8_t)v->skin;
        b->scale = (uint8_t)(v->scale * 100);
        b->modelindex = (int16_t)v->model_index;
        memset(b->client_sent, 99, sizeof b->client_sent);
    }
    int SpawnKnown(float x, float y = 0, float z = 40) {
        const int n = Spawn(x, y, z);
        Known(n);
        return n;
    }
    void Move(int n, float x, float y, float z) {
        EntityFields* v = Ent(n);
        v->origin[0] = x;
        v->origin[1] = y;
        v->origin[2] = z;
        SV_LinkEdict(EDICT_NUM(n), 0);
    }
    // Moved and turned away from its baseline on every axis: a 12-byte update.
    void Stir(int n, float step = 1) {
        const EntityFields* v = Ent(n);
        Move(n, v->origin[0] + step, v->origin[1] + step, v->origin[2] + step);
        for (int i = 0; i < 3; i++) Ent(n)->angles[i] += 10 * step;
    }

    // One step's entity updates for a client, read back.
    Frame Send(int c = 0, int maxsize = MAX_DATAGRAM, sizebuf* out = nullptr) {
        static uint8_t data[MAX_DATAGRAM];
        sizebuf msg{1, 0, data, maxsize, 0};
        SV_WriteEntityUpdates(Client(c), Player(c), &msg);
        EXPECT_FALSE(msg.overflowed);
        EXPECT_LE(msg.cursize, maxsize);
        if (out) *out = msg;
        MessageCursor m(msg);
        Frame f = ReadEntities(m);
        EXPECT_TRUE(f.ok) << "the entity part reads back whole";
        EXPECT_TRUE(m.AtEnd());
        return f;
    }
    void Ack(int c, int frame, int sequence) {
        Client(c)->acknowledged_frame = (uint8_t)frame;
        Client(c)->acknowledged_sequence = (uint8_t)sequence;
    }
    // The client holds the frame it was sent last.
    void AckLast(int c = 0) { Ack(c, Client(c)->current_frame_slot, Client(c)->frame_sequence); }
    // Sends and acknowledges.
    Frame Step(int c = 0) {
        Frame f = Send(c);
        AckLast(c);
        return f;
    }
    static bool Holds(const SentFrame* f, int n) {
        for (int i = 0; i < f->count; i++)
            if (f->entities[i].number == n) return true;
        return false;
    }
    static const EntitySnapshot* Find(const SentFrame* f, int n) {
        for (int i = 0; i < f->count; i++)
            if (f->entities[i].number == n) return &f->entities[i];
        return nullptr;
    }
};

// ---- The reference and the acknowledgements --------------------------------------------

// The server is at slot 5 of sequence 7; every frame built since the
// reference holds a marker entity (number 20, a free temporary slot, so it is
// listed for removal whenever it is in the reference).
TEST_F(EntsTest, AcknowledgementsAdoptAFrameOnlyWithinTheSequenceAndUpToTheCurrentSlot) {
    const struct {
        int slot, ack_frame, ack_sequence;
        bool acknowledged;  // an ack byte at all
        int next_slot, next_sequence;
        bool adopted;
    } cases[] = {
        {5, 3, 7, true, 1, 8, true},     // frame 3 of this sequence becomes the reference
        {5, 5, 7, true, 1, 8, true},     // the current slot itself
        {5, 0, 7, true, 1, 8, false},    // a new sequence on the old reference
        {5, 6, 7, true, 1, 8, false},    // slot 6 never becomes a reference
        {5, 255, 7, true, 1, 8, false},
        {5, 3, 6, true, 6, 7, false},    // an older sequence's slot
        {5, 0, 0, false, 6, 7, false},   // used up (254): nothing new
        {2, 4, 7, true, 3, 7, false},    // a slot not built yet in this sequence
        {6, 0, 0, false, 6, 7, false},   // after six frames slot 6 is reused
    };
    for (const auto& c : cases) {
        ClientSlot* client = Client(0);
        memset(History(0, 0), 0, CLIENT_FRAMES * sizeof(SentFrame));
        for (int slot = 1; slot < CLIENT_FRAMES; slot++) {
            History(0, slot)->count = 1;
            History(0, slot)->entities[0].number = 20;
        }
        client->current_frame_slot = (uint8_t)c.slot;
        client->frame_sequence = 7;
        if (c.acknowledged) Ack(0, c.ack_frame, c.ack_sequence);
        else Ack(0, 254, 7);
        Frame f = Send();
        const std::string what = "slot " + std::to_string(c.slot) + " ack " + std::to_string(c.ack_frame) + "/" +
                                 std::to_string(c.ack_sequence);
        EXPECT_EQ(c.next_slot, f.slot) << what;
        EXPECT_EQ(c.next_sequence, f.sequence) << what;
        EXPECT_EQ(c.next_slot, client->current_frame_slot) << what;
        EXPECT_EQ(254, client->acknowledged_frame) << what;
        EXPECT_EQ(c.adopted, Holds(History(0, 0), 20)) << what;
        EXPECT_EQ(c.adopted ? std::vector<int>{20} : std::vector<int>{}, f.removed) << what;
    }
}

TEST_F(EntsTest, FirstUpdateAfterConnectStartsSequenceOneAgainstAnEmptyReference) {
    const int thing = SpawnKnown(-200);
    Frame f = Send();
    EXPECT_EQ(1, f.slot);
    EXPECT_EQ(1, f.sequence);
    EXPECT_EQ(0, History(0, 0)->count);
    ASSERT_TRUE(f.updates.count(thing));
    ASSERT_TRUE(f.updates.count(1)) << "the player is sent to itself";
    EXPECT_EQ(2, History(0, 1)->count);
    // Unacknowledged frames go on filling slots 2, 3 ... of the same sequence.
    f = Send();
    EXPECT_EQ(2, f.slot);
    EXPECT_EQ(1, f.sequence);
    EXPECT_TRUE(f.updates.count(thing)) << "still not in the reference";
}

// ---- What an update holds -----------------------------------------------------------------

TEST_F(EntsTest, EntityEnteringTheViewUnchangedFromItsBaselineIsItsNumberAlone) {
    const int thing = SpawnKnown(-200);
    sizebuf msg;
    Frame f = Send(0, MAX_DATAGRAM, &msg);
    ASSERT_TRUE(f.updates.count(thing));
    EXPECT_EQ(0x80, f.updates[thing].bits);
    EXPECT_EQ(2, f.updates[thing].size);
    // Once the client holds it, an unchanged entity costs nothing.
    AckLast();
    f = Send();
    EXPECT_TRUE(f.updates.empty());
    EXPECT_TRUE(Holds(History(0, 1), thing)) << "carried in the new frame";
}

TEST_F(EntsTest, EntityNumbersFrom256AreShortsWithTheSecondMaskByte) {
    const int first_free = SV_State.num_edicts;
    SV_State.num_edicts = 301;
    for (int n = first_free; n < 301; n++) ED_ClearEdict(EDICT_NUM(n));  // no model: not sent
    const int e = Shape(EDICT_NUM(300), -200, 0, 40);
    Known(e);

    sizebuf msg;
    Frame f = Send(0, MAX_DATAGRAM, &msg);
    ASSERT_TRUE(f.updates.count(300));
    EXPECT_EQ(0x4000 | 0x80 | 0x1, f.updates[300].bits);
    const std::string bytes = ServerBuffersTest::Bytes(msg);
    EXPECT_NE(std::string::npos, bytes.find(Wire().Byte(0x81).Byte(0x40).Short(300).Text()));
}

TEST_F(EntsTest, NewEntityIsSentWholeUntilTwoAdoptedReferencesHeldIt) {
    const int imp = Spawn(-200, 8, 30);
    EntityFields* v = Ent(imp);
    v->angles[1] = 90;
    v->frame = 2;
    v->skin = 1;
    v->effects = 4;
    Frame f = Send();
    ASSERT_TRUE(f.updates.count(imp));
    const Update& u = f.updates[imp];
    // Against an all-zero state: every field that is not zero, and nothing else.
    EXPECT_EQ(0x80 | 0x1 | 0x8000 | 0x800 | 0x400 | 0x40 | 0x10000 | 0x20000 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40000, u.bits);
    EXPECT_EQ(kThing, u.model);
    EXPECT_EQ(2, u.frame);
    EXPECT_EQ(1, u.skin);
    EXPECT_EQ(4, u.effects);
    EXPECT_EQ(100, u.scale);
    EXPECT_EQ(0, u.abslight);
    EXPECT_EQ(-200, u.origin[0]);
    EXPECT_EQ(8, u.origin[1]);
    EXPECT_EQ(30, u.origin[2]);
    EXPECT_EQ(0, EDICT_NUM(imp)->baseline.client_sent[0]);
    EXPECT_EQ(0x2, Find(History(0, 1), imp)->flags & 0x2);

    // counter after each adoption, and whether that step's update is new
    const struct {
        int counter;
        bool sent_new;
        bool flag_in_reference;
    } steps[] = {{1, true, true}, {2, false, true}, {3, false, false}, {3, false, false}};
    for (const auto& s : steps) {
        AckLast();
        f = Send();
        EXPECT_EQ(s.counter, EDICT_NUM(imp)->baseline.client_sent[0]);
        EXPECT_EQ(s.sent_new, f.updates.count(imp) == 1 && (f.updates[imp].bits & 0x800)) << s.counter;
        ASSERT_NE(nullptr, Find(History(0, 0), imp));
        EXPECT_EQ(s.flag_in_reference, (Find(History(0, 0), imp)->flags & 0x2) != 0) << s.counter;
    }
    EXPECT_TRUE(f.updates.empty()) << "known and unchanged";
    EXPECT_EQ(0, EDICT_NUM(imp)->baseline.client_sent[1]) << "only this client's counter moves";
}

TEST_F(EntsTest, SlowDriftIsSentOnceItPassesATenthFromWhatTheClientHolds) {
    const int thing = SpawnKnown(-200, 0, 40);
    Step();  // the client now holds it at y 0
    const struct {
        float y;
        bool sent;
        float held;
    } steps[] = {{0.05f, false, 0}, {0.1f, false, 0}, {0.15f, true, 0.15f}, {0.2f, false, 0.15f}, {0.3f, true, 0.3f}};
    for (const auto& s : steps) {
        Move(thing, -200, s.y, 40);
        Frame f = Step();
        EXPECT_EQ(s.sent, f.updates.count(thing) == 1) << s.y;
        if (s.sent) {
            EXPECT_EQ(0x80 | 0x4, f.updates[thing].bits) << s.y;
        }
        EXPECT_EQ(s.held, Find(History(0, 1), thing)->origin[1]) << s.y;
    }
}

TEST_F(EntsTest, SteppingEntityIsWrittenEveryDueStepWithItsNoLerpBit) {
    const int walker = SpawnKnown(-200);
    Ent(walker)->movetype = MOVETYPE_STEP;
    for (int step = 0; step < 3; step++) {
        Frame f = Step();
        ASSERT_TRUE(f.updates.count(walker)) << step;
        EXPECT_EQ(0x80 | 0x20, f.updates[walker].bits) << step;
    }
}

TEST_F(EntsTest, UpdateGroupsSkipStepsByTheirPeriods) {
    sv_update_missiles.value = 2;
    const int missile = SpawnKnown(-200);
    Ent(missile)->movetype = MOVETYPE_FLYMISSILE;
    const int rock = SpawnKnown(-180);
    Frame f = Step();  // sequence 1: odd, the missile is not sent yet
    EXPECT_EQ(1, f.sequence);
    EXPECT_FALSE(f.updates.count(missile));
    EXPECT_TRUE(f.updates.count(rock));
    EXPECT_FALSE(Holds(History(0, 1), missile)) << "what the client has not got is not recorded";
    f = Step();  // sequence 2
    EXPECT_TRUE(f.updates.count(missile));

    for (int step = 0; step < 4; step++) {
        Move(missile, -200 + 10.0f * (float)(step + 1), 0, 40);
        Move(rock, -180, 10.0f * (float)(step + 1), 40);
        f = Step();
        const bool due = f.sequence % 2 == 0;
        EXPECT_EQ(due, f.updates.count(missile) == 1) << f.sequence;
        EXPECT_TRUE(f.updates.count(rock)) << f.sequence;
        // An odd step carries the reference's state, not the moved one.
        EXPECT_EQ(due ? Ent(missile)->origin[0] : Find(History(0, 0), missile)->origin[0],
                  Find(History(0, 1), missile)->origin[0])
            << f.sequence;
    }

    // Monsters and players have their own periods; 0 means never.
    sv_update_monsters.value = 0;
    Ent(rock)->flags = FL_MONSTER;
    Move(rock, -180, 100, 40);
    f = Step();
    EXPECT_FALSE(f.updates.count(rock));
    sv_update_player.value = 0;
    Ent(1)->angles[1] = 45;
    f = Step();
    EXPECT_FALSE(f.updates.count(1));
    sv_update_player.value = 1;
    f = Step();
    EXPECT_TRUE(f.updates.count(1));
}

// ---- Hidden and removed entities ----------------------------------------------------------

TEST_F(EntsTest, HiddenEntitiesAreNotSentAndLeaveTheReferenceOnce) {
    const struct {
        const char* what;
        void (*hide)(EntityFields*, Edict*);
    } cases[] = {
        {"effects 128", [](EntityFields* v, Edict*) { v->effects = 128; }},
        {"no model index", [](EntityFields* v, Edict*) { v->model_index = 0; }},
        {"empty model string", [](EntityFields* v, Edict*) { v->model_name = 0; }},
        {"in the other room", [](EntityFields* v, Edict* e) {
             v->origin[0] = 200;
             SV_LinkEdict(e, 0);
         }},
    };
    for (const auto& c : cases) {
        const int shown = SpawnKnown(-200);
        const int hidden = SpawnKnown(-190);
        c.hide(Ent(hidden), EDICT_NUM(hidden));
        Frame f = Step();
        EXPECT_TRUE(f.updates.count(shown)) << c.what;
        EXPECT_FALSE(f.updates.count(hidden)) << c.what;
        EXPECT_TRUE(f.removed.empty()) << c.what;

        // Known to the client, then hidden: listed once, then gone.
        const int leaving = SpawnKnown(-180);
        Step();
        Step();
        ASSERT_TRUE(Holds(History(0, 0), leaving)) << c.what;
        c.hide(Ent(leaving), EDICT_NUM(leaving));
        f = Step();
        EXPECT_EQ(std::vector<int>{leaving}, f.removed) << c.what;
        EXPECT_FALSE(Holds(History(0, 1), leaving)) << c.what;
        f = Step();
        EXPECT_TRUE(f.removed.empty()) << c.what;
        EXPECT_FALSE(Holds(History(0, 0), leaving)) << c.what;
        for (int n : {shown, hidden, leaving}) ED_Free(EDICT_NUM(n));
        Step();
    }
}

TEST_F(EntsTest, RemovalsAreListedInAscendingOrder) {
    std::vector<int> things;
    for (int i = 0; i < 5; i++) things.push_back(SpawnKnown(-200 + 10.0f * (float)i));
    Step();
    Ent(things[4])->effects = 128;
    Ent(things[1])->model_index = 0;
    Ent(things[3])->effects = 128;
    Frame f = Send();
    EXPECT_EQ((std::vector<int>{things[1], things[3], things[4]}), f.removed);
}

TEST_F(EntsTest, ThePlayerNeedsNoModelNorViewButEffects128StillHidesIt) {
    Frame f = Step();
    EXPECT_TRUE(f.updates.count(1)) << "model index 0 and no model string";
    Move(1, 256, 0, 24);  // even from the other room
    Ent(1)->flags = FL_CLIENT;
    f = Step();
    EXPECT_TRUE(Holds(History(0, 0), 1));
    Ent(1)->effects = 128;
    f = Step();
    EXPECT_EQ(std::vector<int>{1}, f.removed);
}

TEST_F(EntsTest, CameraEntitySetsTheViewPoint) {
    const int east = SpawnKnown(200);
    const int west = SpawnKnown(-200);
    const int camera = SpawnKnown(250);
    Frame f = Send();
    EXPECT_FALSE(f.updates.count(east));
    EXPECT_TRUE(f.updates.count(west));
    ED_Words(Player(0))[162].i = EntValue(camera);
    f = Send();
    EXPECT_TRUE(f.updates.count(east));
    EXPECT_FALSE(f.updates.count(west));

    // A reference that names no edict in use stops the step as a program error.
    ED_Words(Player(0))[162].i = 12345;
    EXPECT_EQ("Program error", HostErrorOf([&] { Send(); }));
}

// ---- Failures and names -------------------------------------------------------------------

TEST_F(EntsTest, FlagsWithAnyOfTheirTopEightBitsSetStopTheStep) {
    const int imp = SpawnKnown(-200);
    Ent(imp)->flags = (float)(FL_MONSTER | 0x1000000);
    EXPECT_EQ("Invalid flags setting for class monster_imp", HostErrorOf([&] { Send(); }));
    Ent(imp)->flags = (float)(FL_MONSTER | 0x800000);
    Frame f = Send();
    EXPECT_TRUE(f.updates.count(imp)) << "bit 23 is an ordinary flag";
}

TEST_F(EntsTest, ClassModelsTakeThePlayersClassDigitFiveCharactersFromTheEnd) {
    const struct {
        const char* name;
        float player_class;
        int model;  // precache slot sent
    } cases[] = {
        {"models/pal1.mdl", 3, 4},  // "models/pal3.mdl"
        {"models/pal3.mdl", 3, 4},
        {"progs/thing.mdl", 1, 0},  // "progs/thin1.mdl" is not precached
        {"abcd", 3, 5},             // too short to hold a digit: as it is
        {"x.mdl", 3, 6},            // the first character becomes the digit
    };
    Client(0)->player_class = 0;
    for (const auto& c : cases) {
        const int e = SpawnKnown(-200);
        EntityFields* v = Ent(e);
        v->model_name = PR_EngineString(ED_NewString(c.name));
        v->flags = FL_CLASS_MODEL;
        Client(0)->player_class = c.player_class;
        Frame f = Send();
        ASSERT_TRUE(f.updates.count(e)) << c.name;
        EXPECT_EQ(c.model, f.updates[e].model) << c.name;
        EXPECT_EQ(c.name, std::string(PR_StringText(v->model_name))) << "the entity's own name stays";
        ED_Free(EDICT_NUM(e));
    }
}

// ---- The frame cap and the datagram cap ---------------------------------------------------

TEST_F(EntsTest, AFrameHoldsAtMost150EntitiesAndTheRestAreNotLookedAt) {
    std::vector<int> things;
    for (int i = 0; i < 160; i++) things.push_back(SpawnKnown(-400 + 2.0f * (float)i, (float)(i % 10) * 20 - 100));
    Frame f = Send();
    EXPECT_EQ(MAX_SENT_ENTITIES, History(0, 1)->count);
    EXPECT_EQ((size_t)MAX_SENT_ENTITIES, f.updates.size());
    EXPECT_TRUE(f.updates.count(1));
    EXPECT_TRUE(f.updates.count(things[148]));
    EXPECT_FALSE(f.updates.count(things[149]));
}

// A datagram of 1,024 bytes holds far fewer than 150 moved entities: the
// ones that do not fit wait for later frames, and every frame the server
// builds fits whole with its removal list.
TEST_F(EntsTest, EntitiesThatDoNotFitTheDatagramComeInLaterFrames) {
    constexpr int kThings = 140;
    std::vector<int> things;
    for (int i = 0; i < kThings; i++) {
        things.push_back(SpawnKnown(-400 + 2.0f * (float)i, (float)(i % 10) * 20 - 100));
        Stir(things.back());
    }
    std::map<int, int> sent_in;  // entity -> step it first came in
    for (int step = 0; step < 4; step++) {
        Frame f = Send(0, SV_FRAME_DATAGRAM_MAX);
        for (int n : f.order) sent_in.emplace(n, step);
        // Exactly what was written is recorded.
        int recorded_new = 0;
        for (int n : things)
            if (Holds(History(0, Client(0)->current_frame_slot), n) && !Holds(History(0, 0), n)) recorded_new++;
        int written_new = 0;
        for (int n : f.order)
            if (n != 1 && !Holds(History(0, 0), n)) written_new++;
        EXPECT_EQ(written_new, recorded_new) << step;
        AckLast();
    }
    for (int n : things) EXPECT_TRUE(sent_in.count(n)) << n;
    EXPECT_GT(sent_in[things.back()], 0) << "not everything fitted the first frame";

    // Everyone known: all move, the last 40 leave the view. The moved ones
    // that do not fit are carried as the client holds them, and every
    // removal is listed.
    for (int i = 0; i < kThings; i++) {
        if (i >= kThings - 40) Ent(things[i])->effects = 128;
        else Stir(things[i], 2);
    }
    Frame f = Send(0, SV_FRAME_DATAGRAM_MAX);
    EXPECT_EQ(40u, f.removed.size());
    const SentFrame* now = History(0, Client(0)->current_frame_slot);
    for (int i = 0; i < kThings - 40; i++) {
        const EntitySnapshot* s = Find(now, things[i]);
        ASSERT_NE(nullptr, s) << i;
        if (f.updates.count(things[i])) {
            EXPECT_EQ(Ent(things[i])->origin[2], s->origin[2]) << i;
        } else {
            const EntitySnapshot* held = Find(History(0, 0), things[i]);
            ASSERT_NE(nullptr, held) << i;
            EXPECT_EQ(0, memcmp(held, s, sizeof *s)) << i;
        }
    }
    EXPECT_LT(f.updates.size(), (size_t)(kThings - 40)) << "the datagram is the limit here";
    AckLast();
    int later = 0;
    for (int step = 0; step < 3; step++) {
        Frame next = Send(0, SV_FRAME_DATAGRAM_MAX);
        EXPECT_TRUE(next.removed.empty());
        for (int n : next.order) later += n != 1;
        AckLast();
    }
    EXPECT_EQ((int)(kThings - 40 - f.updates.size()), later) << "each carried one comes once";
}

// The frame datagram as the connection gets it stays within its cap.
TEST_F(EntsTest, FrameDatagramWithManyEntitiesIsSentWithinItsCap) {
    for (int i = 0; i < 140; i++) Stir(SpawnKnown(-400 + 2.0f * (float)i, (float)(i % 10) * 20 - 100));
    static std::vector<std::string> sent;
    sent.clear();
    NET_SendObserver = [](bsocket*, const sizebuf* data, bool reliable) {
        if (!reliable) sent.emplace_back(reinterpret_cast<const char*>(data->data), (size_t)data->cursize);
    };
    EXPECT_TRUE(SV_SendClientDatagram(Client(0)));
    ASSERT_EQ(1u, sent.size());
    EXPECT_LE(sent[0].size(), (size_t)SV_FRAME_DATAGRAM_MAX);
    EXPECT_GT(sent[0].size(), (size_t)SV_FRAME_DATAGRAM_MAX - 40) << "filled close to the cap";
    EXPECT_EQ(0, (uint8_t)sent[0].back()) << "ends with an empty removal list";
    EXPECT_EQ(svc_clear_edicts, (uint8_t)sent[0][sent[0].size() - 2]);
}

// A busy step: far more moved entities than the frame holds, and a sound and
// a particle burst. The sound and the burst reach the client in that very
// frame; the entities that found no room follow in later frames.
TEST_F(EntsTest, SoundsAndParticlesOfABusyStepReachTheClientAndEntitiesWait) {
    SV_State.sound_precache[1] = "misc/hit.wav";
    constexpr int kThings = 140;
    std::vector<int> things;
    for (int i = 0; i < kThings; i++) {
        things.push_back(SpawnKnown(-400 + 2.0f * (float)i, (float)(i % 10) * 20 - 100));
        Stir(things.back());
    }
    static std::vector<std::string> sent;
    sent.clear();
    NET_SendObserver = [](bsocket*, const sizebuf* data, bool reliable) {
        if (!reliable) sent.emplace_back(reinterpret_cast<const char*>(data->data), (size_t)data->cursize);
    };
    // The entities a frame gives the client where they are.
    auto caught_up = [&](const SentFrame* f) {
        int n = 0;
        for (int e : things) {
            const EntitySnapshot* s = Find(f, e);
            n += s && s->origin[0] == Ent(e)->origin[0];
        }
        return n;
    };
    int held = 0;
    for (int step = 0; step < 6; step++) {
        SZ_Clear(&SV_State.datagram);
        SV_StartSound(Player(0), 1, "misc/hit.wav", 255, 1.0f);
        const Vec3 at = {-300, 0, 40}, direction = {0, 0, 1};
        SV_StartParticle(at, direction, 73, 40);
        const std::string datagram(reinterpret_cast<const char*>(SV_State.datagram.data),
                                   (size_t)SV_State.datagram.cursize);
        ASSERT_EQ(svc_sound, (uint8_t)datagram[0]);

        sent.clear();
        ASSERT_TRUE(SV_SendClientDatagram(Client(0)));
        ASSERT_EQ(1u, sent.size()) << step;
        const std::string& frame = sent[0];
        EXPECT_LE(frame.size(), (size_t)SV_FRAME_DATAGRAM_MAX) << step;
        ASSERT_GT(frame.size(), datagram.size()) << step;
        EXPECT_EQ(datagram, frame.substr(frame.size() - datagram.size())) << step << ": the sound and the burst";
        if (step == 0) {
            EXPECT_GT(frame.size(), (size_t)SV_FRAME_DATAGRAM_MAX - 40) << "entities fill the rest";
        }
        held = caught_up(History(0, Client(0)->current_frame_slot));
        if (step == 0) {
            EXPECT_LT(held, kThings - 40) << "most entities did not fit beside them";
        }
        AckLast();
    }
    EXPECT_EQ(kThings, held) << "the ones left out came in later frames";
}

// A removal list that no longer fits: the entities not listed stay in the
// frame as the client holds them and are listed in later frames.
TEST_F(EntsTest, RemovalsThatDoNotFitAreListedInLaterFrames) {
    constexpr int kThings = 60;
    std::vector<int> things;
    for (int i = 0; i < kThings; i++) things.push_back(SpawnKnown(-400 + 4.0f * (float)i));
    Step();
    for (int e : things) ASSERT_TRUE(Holds(History(0, Client(0)->current_frame_slot), e)) << e;
    for (int e : things) Ent(e)->effects = 128;

    constexpr int kRoom = 40;  // svc_reference, svc_clear_edicts and 17 numbers
    std::vector<int> removed;
    for (int step = 0; step < 4; step++) {
        Frame f = Send(0, kRoom);
        EXPECT_EQ(step < 3 ? 17u : 9u, f.removed.size()) << step;
        EXPECT_TRUE(f.updates.empty() || (f.updates.size() == 1 && f.updates.count(1))) << step;
        const SentFrame* now = History(0, Client(0)->current_frame_slot);
        for (int e : f.removed) EXPECT_FALSE(Holds(now, e)) << e;
        removed.insert(removed.end(), f.removed.begin(), f.removed.end());
        AckLast();
    }
    EXPECT_EQ(things, removed) << "each listed once, in order";
    for (int e : things) EXPECT_FALSE(Holds(History(0, Client(0)->current_frame_slot), e)) << e;
}

// ---- The fat PVS ----------------------------------------------------------------------------

TEST_F(EntsTest, FatPvsJoinsTheRowsOfLeavesNearThePoint) {
    const Vec3 west = {-256, 0, 64}, east = {256, 0, 64}, wall = {-20, 0, 64};
    const int west_leaf = (int)(Mod_PointInLeaf(west, world) - world->leafs) - 1;
    const int east_leaf = (int)(Mod_PointInLeaf(east, world) - world->leafs) - 1;
    auto has = [](const uint8_t* row, int leaf) { return (row[leaf >> 3] >> (leaf & 7)) & 1; };
    const uint8_t* row = SV_FatPVS(west);
    EXPECT_TRUE(has(row, west_leaf));
    EXPECT_FALSE(has(row, east_leaf));
    // 4 units from the wall the walk takes both sides of its face; the solid
    // side adds nothing.
    row = SV_FatPVS(wall);
    EXPECT_TRUE(has(row, west_leaf));
    EXPECT_FALSE(has(row, east_leaf));
}

// The fat row is rounded up to 32 leaves, a visibility row to 8: the bytes
// past a visibility row stay clear whatever the row buffer held before.
TEST_F(EntsTest, FatPvsTakesNoBytesPastAVisibilityRow) {
    BoxLevel big = BoxCompiler_PillarGrid(4);
    big.vis = BOX_VIS_ALL;
    WriteFile("maps/big.bsp", BoxCompiler_Compile(big));
    Model* wide = Mod_FindAndLoad("maps/big.bsp", 1);
    ASSERT_GT(wide->numleafs, 64);
    // Leaves the decompression buffer full of set bits far past the small level's row.
    const uint8_t* full = Mod_LeafPVS(&wide->leafs[1], wide);
    ASSERT_EQ(0xFF, full[4]);

    const int leafs = world->numleafs;
    ASSERT_NE(0, leafs % 32) << "the test needs a level whose leaf count is not a multiple of 32";
    const int row_bytes = (leafs + 7) / 8, fat_bytes = (leafs + 31) / 8;
    ASSERT_LT(row_bytes, fat_bytes);
    const Vec3 west = {-256, 0, 64};
    const uint8_t* row = SV_FatPVS(west);
    EXPECT_EQ(fat_bytes, sv_fatbytes);
    for (int i = row_bytes; i < fat_bytes; i++) EXPECT_EQ(0, row[i]) << "byte " << i;
}

// ---- Client data --------------------------------------------------------------------------

struct ClientDataTest : EntsTest {
    uint8_t data[MAX_DATAGRAM];
    sizebuf msg{0, 0, data, (int32_t)sizeof data, 0};

    std::string Write(int c = 0, bool refresh = false) {
        if (!refresh) sv_clientdata_calls = 0;  // keep the refresh cycle out of it
        SZ_Clear(&msg);
        SV_WriteClientData(Client(c), Player(c), &msg);
        return Bytes(msg);
    }
    // The bits of the svc_clientdata in the message.
    int Bits() {
        MessageCursor m(msg);
        for (;;) {
            const int type = m.Byte();
            if (type == svc_clientdata) return m.Short();
            if (type < 0) return -1;
            if (type == svc_damage) m.at += 8;
            if (type == svc_setangle) m.at += 3;
        }
    }
    std::string Inventory(int c = 0) {
        std::string out = Bytes(Client(c)->message);
        SZ_Clear(&Client(c)->message);
        return out;
    }
};

TEST_F(ClientDataTest, SendAllCarriesEveryFieldInItsOrder) {
    EntityFields* v = Ent(1);
    v->view_offset[2] = 22;
    v->ideal_pitch = -10.7f;
    v->client_word104 = 3;
    v->punch_angle[0] = 1;
    v->punch_angle[1] = 2;
    v->punch_angle[2] = 3;
    v->velocity[0] = 160;
    v->velocity[1] = -320;
    v->velocity[2] = 40;
    v->weapon_frame = 5;
    v->client_word116 = 7;
    v->weapon_model = PR_EngineString(ED_NewString("progs/w_axe.mdl"));
    Client(0)->send_all = 1;
    EXPECT_EQ(Wire()
                  .Byte(svc_clientdata)
                  .Short(0x71FF)
                  .Char(22)
                  .Char(-10)
                  .Char(3)
                  .Char(1)
                  .Char(10)
                  .Char(2)
                  .Char(-20)
                  .Char(3)
                  .Char(2)
                  .Byte(5)
                  .Byte(7)
                  .Short(3)
                  .Text(),
              Write());
    EXPECT_EQ(0, Client(0)->send_all) << "the inventory part clears it";

    // Then only what changed since.
    EXPECT_EQ(Wire().Byte(svc_clientdata).Short(0).Text(), Write());
    v->velocity[1] = -336;
    v->weapon_frame = 6;
    EXPECT_EQ(Wire().Byte(svc_clientdata).Short(0x40 | 0x1000).Char(-21).Byte(6).Text(), Write());
    v->weapon_model = PR_EngineString(ED_NewString("progs/w_bow.mdl"));
    EXPECT_EQ(Wire().Byte(svc_clientdata).Short(0x4000).Short(7).Text(), Write());
}

TEST_F(ClientDataTest, OnGroundIsSentWheneverTheFlagIsSet) {
    Write();
    Ent(1)->flags = FL_CLIENT | FL_ONGROUND;
    Write();
    EXPECT_EQ(0x400, Bits() & 0x400);
    Write();
    EXPECT_EQ(0x400, Bits() & 0x400) << "not a change bit";
    Ent(1)->flags = FL_CLIENT;
    Write();
    EXPECT_EQ(0, Bits() & 0x400);
}

struct TwoClientDataTest : ClientDataTest {
    TwoClientDataTest() { maxclients = 2; }
};

// Every third call over all clients forces the next field of the cycle, so
// each of two alternating clients sees one every sixth of its own calls.
TEST_F(TwoClientDataTest, ClientsShareOneRefreshCycle) {
    const int cycle[] = {0x2, 0x100, 0x20, 0x40, 0x80, 0x4, 0x8, 0x10, 0x1000, 0x2000, 0x4000, 0x1, 0x2};
    for (int c = 0; c < 2; c++) {
        Host_CurrentClient = Client(c);
        Write(c);
    }
    sv_clientdata_calls = 0;
    int forced = 0;
    for (int call = 1; call <= 39; call++) {
        const int c = (call - 1) % 2;
        Host_CurrentClient = Client(c);
        Write(c, true);
        if (call % 3) {
            EXPECT_EQ(0, Bits()) << "call " << call;
        } else {
            EXPECT_EQ(cycle[forced], Bits()) << "call " << call;
            forced++;
        }
    }
    EXPECT_EQ(13, forced);
}

TEST_F(ClientDataTest, DamageAndForcedAnglesComeBeforeTheClientData) {
    Write();
    const int attacker = SpawnKnown(-200, 10, 40);
    EntityFields* a = Ent(attacker);
    a->mins[2] = -24;
    a->maxs[2] = 40;  // centre 8 above the origin
    EntityFields* v = Ent(1);
    v->damage_taken = 10.9f;
    v->damage_saved = 4;
    v->damage_inflictor = EntValue(attacker);
    v->fix_angle = 1;
    v->angles[0] = 10;
    v->angles[1] = 90;
    EXPECT_EQ(Wire()
                  .Byte(svc_damage)
                  .Byte(4)
                  .Byte(10)
                  .Coords(-200, 10, 48)
                  .Byte(svc_setangle)
                  .Angle(10)
                  .Angle(90)
                  .Angle(0)
                  .Byte(svc_clientdata)
                  .Short(0)
                  .Text(),
              Write());
    EXPECT_EQ(0, v->damage_taken);
    EXPECT_EQ(0, v->damage_saved);
    EXPECT_EQ(0, v->fix_angle);
    EXPECT_EQ(Wire().Byte(svc_clientdata).Short(0).Text(), Write()) << "each once";

    // Damage from something that is no edict in use is a program error.
    v->damage_taken = 1;
    v->damage_inflictor = 7;
    EXPECT_EQ("Program error", HostErrorOf([&] { Write(); }));
}

TEST_F(ClientDataTest, InventoryChangesGoReliablyWithTheirMaskBytes) {
    Write();
    Inventory();
    const int32_t key = PR_EngineString(ED_NewString("key"));
    const struct {
        const char* what;
        int word;       // -1, -2: objective mask half 0, 1
        float value;
        int32_t raw;    // for string and reference words
        std::string expected;
    } cases[] = {
        {"health", 57, 75.5f, 0, Wire().Byte(svc_update_inv).Byte(0x01).Byte(0x01).Short(75).Text()},
        {"mask 1 bit 9 long", 72, 123456, 0, Wire().Byte(svc_update_inv).Byte(0x02).Byte(0x02).Long(123456).Text()},
        {"item count", 155, 3, 0, Wire().Byte(svc_update_inv).Byte(0x04).Byte(0x04).Byte(3).Text()},
        {"mask 1 bit 31 float", 140, 1.5f, 0, Wire().Byte(svc_update_inv).Byte(0x08).Byte(0x80).Float(1.5f).Text()},
        {"move type", 8, 9, 0, Wire().Byte(svc_update_inv).Byte(0x08).Byte(0x08).Byte(9).Text()},
        {"camera reference", 162, 0, 0x1234, Wire().Byte(svc_update_inv).Byte(0x08).Byte(0x10).Byte(0x34).Text()},
        {"mask 2 bit 0", 141, 2.5f, 0, Wire().Byte(svc_update_inv).Byte(0x10).Byte(0x01).Float(2.5f).Text()},
        {"puzzle string", 79, 0, key, Wire().Byte(svc_update_inv).Byte(0x20).Byte(0x08).String("key").Text()},
        {"maximum health", 58, 150, 0, Wire().Byte(svc_update_inv).Byte(0x40).Byte(0x08).Short(150).Text()},
        {"flags", 108, (float)(FL_CLIENT | FL_GODMODE), 0,
         Wire().Byte(svc_update_inv).Byte(0x40).Byte(0x20).Float((float)(FL_CLIENT | FL_GODMODE)).Text()},
        {"objectives 0-31", -1, 0, 0x10, Wire().Byte(svc_update_inv).Byte(0x40).Byte(0x40).Long(0x10).Text()},
        {"objectives 32-63", -2, 0, (int32_t)0x80000001u,
         Wire().Byte(svc_update_inv).Byte(0x40).Byte(0x80).Long((int32_t)0x80000001u).Text()},
    };
    for (const auto& c : cases) {
        if (c.word == -1 || c.word == -2) {
            SV_ObjectiveMask[-1 - c.word] = (uint32_t)c.raw;
        } else if (c.raw) {
            ED_Words(Player(0))[c.word].i = c.raw;
        } else {
            ED_Words(Player(0))[c.word].f = c.value;
        }
        Write();
        EXPECT_EQ(c.expected, Inventory()) << c.what;
        Write();
        EXPECT_EQ("", Inventory()) << c.what << ": sent once";
    }
    EXPECT_EQ(0x80000001u, Client(0)->objective_mask_sent[1]);

    // Both masks at once: the header marks each non-zero byte of each.
    ED_Words(Player(0))[57].f = 60;
    ED_Words(Player(0))[86].i = key;
    Write();
    EXPECT_EQ(Wire().Byte(svc_update_inv).Byte(0x01 | 0x40).Byte(0x01).Byte(0x04).Short(60).String("key").Text(),
              Inventory());
}

TEST_F(ClientDataTest, SendAllSendsEveryInventoryWordOnceToTheCurrentClient) {
    Client(0)->send_all = 1;
    Write();
    const std::string inv = Inventory();
    ASSERT_GE(inv.size(), 10u);
    EXPECT_EQ(Wire().Byte(svc_update_inv).Byte(0xFF).Long(-1).Long(-1).Text(), inv.substr(0, 10));
    // 48 bytes of the first mask's fields, 43 of the second's (empty strings).
    EXPECT_EQ(10u + 48u + 43u, inv.size());
    EXPECT_EQ(0, Client(0)->send_all);
    Write();
    EXPECT_EQ("", Inventory());
    EXPECT_EQ(0, Bits()) << "the client data follows the copy too";
}

}  // namespace
