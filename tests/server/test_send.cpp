// The end of a server step: each client's frame datagram and reliable
// message as handed to the connection layer, the drops, the keep-alives, the
// frag broadcasts, the flash bit, and the prints to clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host.h"
#include "game/sv_ents.h"
#include "game/sv_send.h"
#include "net/net.h"
#include "tests/builtins/server_buffers_fixture.h"

namespace {

struct Sent {
    bsocket* connection;
    std::string bytes;
    bool reliable;
};
std::vector<Sent> g_sent;

void RecordSend(bsocket* connection, const sizebuf* data, bool reliable) {
    g_sent.push_back({connection, std::string(reinterpret_cast<const char*>(data->data), (size_t)data->cursize), reliable});
}

struct SendTest : ServerBuffersTest {
    bsocket sockets[4]{};

    void SetUp() override {
        ServerBuffersTest::SetUp();
        maxclients = 4;
        Load();
        const size_t frames = (size_t)maxclients * CLIENT_FRAMES * sizeof(SentFrame);
        SV_State.frames = static_cast<SentFrame*>(Hunk_Alloc((int64_t)frames, "states"));
        memset(SV_State.frames, 0, frames);
        for (int i = 0; i < maxclients; i++) {
            SV_Persistent.clients[i].player_entity = EDICT_NUM(i + 1);
            SV_Persistent.clients[i].connection = &sockets[i];
            SV_Persistent.clients[i].previous_frags = 0;
            snprintf(SV_Persistent.clients[i].name, sizeof SV_Persistent.clients[i].name, "player%i", i);
        }
        g_sent.clear();
        NET_SendObserver = RecordSend;
        Host_RealTime = 100;
        net_accepted_count = maxclients;
    }
    void TearDown() override {
        NET_SendObserver = nullptr;
        ServerBuffersTest::TearDown();
    }

    ClientSlot* Slot(int i) { return &SV_Persistent.clients[i]; }
    std::vector<Sent> SentTo(int i, bool reliable) {
        std::vector<Sent> out;
        for (const Sent& s : g_sent)
            if (s.connection == &sockets[i] && s.reliable == reliable) out.push_back(s);
        return out;
    }
    static void Fill(sizebuf* buf, int bytes, int value) {
        for (int i = 0; i < bytes; i++) MSG_WriteByte(buf, value);
    }
    static std::string Repeat(int bytes, int value) { return std::string((size_t)bytes, (char)value); }
    static std::string TimeBytes() { return Wire().Byte(svc_time).Float((float)SV_State.time).Text(); }

    // The client data refresh cycle restarted, so that one step's frame head
    // is the same as the next.
    static void SameRefresh() {
        sv_clientdata_calls = 0;
        sv_clientdata_refresh = 0;
    }
    // Sends until the writers' part of client i's frame (the time, client data
    // and entity updates) no longer changes from step to step, and gives it.
    std::string SteadyHead(int i) {
        for (int step = 0; step < CLIENT_FRAMES; step++) {
            SameRefresh();
            SV_SendClientMessages();
        }
        const std::vector<Sent> frames = SentTo(i, false);
        g_sent.clear();
        return frames.empty() ? "" : frames.back().bytes;
    }
};

TEST_F(SendTest, FrameDatagramCarriesTheTimeThenTheServerDatagramThenTheClientsOwn) {
    Connect(0);
    const std::string head = SteadyHead(0);
    ASSERT_EQ(TimeBytes(), head.substr(0, TimeBytes().size()));
    Fill(&SV_State.datagram, 6, svc_nop);
    Fill(&Slot(0)->datagram, 3, svc_bad);
    SameRefresh();
    SV_SendClientMessages();

    std::vector<Sent> frames = SentTo(0, false);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(head + Repeat(6, svc_nop) + Repeat(3, svc_bad), frames[0].bytes);
    EXPECT_EQ(0, Slot(0)->datagram.cursize);
    EXPECT_TRUE(SentTo(0, true).empty()) << "an empty reliable message is not sent";
}

// The frame is capped at what the connection takes unreliably. The step's
// datagrams get their room first, each whole or not at all, beside the
// least entity part (svc_reference and an empty removal list); the entity
// updates take what is left.
TEST_F(SendTest, DatagramsTakeTheirRoomBeforeTheEntityUpdates) {
    Connect(0);
    // Every group is due every step, so the player is sent in each.
    sv_update_player.value = sv_update_monsters.value = sv_update_missiles.value = sv_update_misc.value = 1;
    EntityFields* player = ED_Vars(Slot(0)->player_entity);
    player->effects = 128;  // hidden: the entity part is at its least
    const std::string bare = SteadyHead(0);
    player->effects = 0;
    const std::string head = SteadyHead(0);
    ASSERT_GT(head.size(), bare.size()) << "the player's own update";
    const int full = (int)head.size(), least = (int)bare.size();
    const struct {
        int server, own;
        bool server_in, own_in, update_in;
    } cases[] = {
        {SV_FRAME_DATAGRAM_MAX - full, 0, true, true, true},
        {SV_FRAME_DATAGRAM_MAX - least, 0, true, true, false},
        {SV_FRAME_DATAGRAM_MAX - least + 1, 10, false, true, true},
        // What the client's datagram could not use goes to the entities.
        {SV_FRAME_DATAGRAM_MAX - least - 5, 6, true, false, true},
    };
    for (const auto& c : cases) {
        g_sent.clear();
        SZ_Clear(&SV_State.datagram);
        Fill(&SV_State.datagram, c.server, svc_nop);
        Fill(&Slot(0)->datagram, c.own, svc_bad);
        SameRefresh();
        SV_SendClientMessages();
        std::vector<Sent> frames = SentTo(0, false);
        ASSERT_EQ(1u, frames.size()) << c.server;
        EXPECT_EQ((c.update_in ? head : bare) + (c.server_in ? Repeat(c.server, svc_nop) : "") +
                      (c.own_in ? Repeat(c.own, svc_bad) : ""),
                  frames[0].bytes)
            << c.server << " + " << c.own;
        EXPECT_LE(frames[0].bytes.size(), (size_t)SV_FRAME_DATAGRAM_MAX);
        EXPECT_EQ(0, Slot(0)->datagram.cursize) << "the client's datagram lives one step";
    }
}

TEST_F(SendTest, BusyConnectionGetsEveryStepsReliableBroadcastInOrderInOneMessage) {
    Connect(0);
    sockets[0].disconnected = 1;  // the test connection's "cannot take a message now"
    for (int step = 1; step <= 3; step++) {
        MSG_WriteByte(&SV_State.reliable_datagram, svc_setpause);
        MSG_WriteByte(&SV_State.reliable_datagram, step);
        SV_SendClientMessages();
        EXPECT_EQ(0, SV_State.reliable_datagram.cursize);
    }
    EXPECT_TRUE(SentTo(0, true).empty());
    sockets[0].disconnected = 0;
    Host_RealTime = 107;
    SV_SendClientMessages();

    std::vector<Sent> reliable = SentTo(0, true);
    ASSERT_EQ(1u, reliable.size());
    EXPECT_EQ(Wire().Byte(svc_setpause).Byte(1).Byte(svc_setpause).Byte(2).Byte(svc_setpause).Byte(3).Text(),
              reliable[0].bytes);
    EXPECT_EQ(0, Slot(0)->message.cursize);
    EXPECT_EQ(107, Slot(0)->last_message_time);
}

// Signon pending: the reliable message goes out (and clears the flag) but no
// frame and no keep-alive. Neither spawned nor pending: nothing reliable at
// all, only a keep-alive once 5 s have passed since the last message.
TEST_F(SendTest, ClientsBeforeSpawningGetSignonDataOrKeepAlivesOnly) {
    ClientSlot* pending = Slot(0);
    pending->active = 1;
    pending->signon_pending = 1;
    ClientSlot* waiting = Slot(1);
    waiting->active = 1;
    waiting->last_message_time = 95;
    Host_RealTime = 100;
    MSG_WriteByte(&SV_State.reliable_datagram, svc_setpause);
    MSG_WriteByte(&SV_State.reliable_datagram, 1);
    SV_SendClientMessages();

    EXPECT_TRUE(SentTo(0, false).empty());
    ASSERT_EQ(1u, SentTo(0, true).size());
    EXPECT_EQ(0, pending->signon_pending);
    EXPECT_TRUE(SentTo(1, true).empty());
    EXPECT_TRUE(SentTo(1, false).empty()) << "exactly 5 s is not yet a keep-alive";
    EXPECT_EQ(2, waiting->message.cursize) << "its message keeps growing";

    Host_RealTime = 100.01;
    SV_SendClientMessages();
    std::vector<Sent> nops = SentTo(1, false);
    ASSERT_EQ(1u, nops.size());
    EXPECT_EQ(Wire().Byte(svc_nop).Text(), nops[0].bytes);
    EXPECT_EQ(100.01, waiting->last_message_time);
    EXPECT_TRUE(SentTo(1, true).empty());
    EXPECT_TRUE(SentTo(0, false).empty()) << "the first client has no message pending any more";
}

TEST_F(SendTest, FailedSendsAndBadMessagesDropOnlyThatClient) {
    const struct {
        const char* what;
        void (*arrange)(ClientSlot*);
    } cases[] = {
        {"failed frame send", [](ClientSlot* c) { c->connection = nullptr; }},
        {"overflowed message", [](ClientSlot* c) { c->message.overflowed = 1; }},
        {"message beyond what a connection carries", [](ClientSlot* c) { Fill(&c->message, SV_RELIABLE_SEND_MAX + 1, svc_nop); }},
    };
    for (const auto& c : cases) {
        Connect(0);
        Connect(1);
        SZ_Clear(&Slot(0)->message);
        SZ_Clear(&Slot(1)->message);
        g_sent.clear();
        Mark();
        c.arrange(Slot(0));
        SV_SendClientMessages();
        EXPECT_EQ(0, Slot(0)->active) << c.what;
        EXPECT_EQ(0, Slot(0)->message.overflowed) << c.what;
        EXPECT_TRUE(SentTo(0, true).empty()) << c.what;
        EXPECT_EQ(1, Slot(1)->active) << c.what;
        EXPECT_EQ(1u, SentTo(1, false).size()) << c.what << ": the other client still gets its frame";
        // The other client hears of the departure in the same step.
        std::vector<Sent> told = SentTo(1, true);
        ASSERT_EQ(1u, told.size()) << c.what;
        EXPECT_EQ(svc_updatename, (uint8_t)told[0].bytes[0]) << c.what;
        Slot(0)->connection = &sockets[0];
        Slot(0)->previous_frags = 0;
        snprintf(Slot(0)->name, sizeof Slot(0)->name, "player0");
    }
    // The frame's inventory update joins the message before it is weighed.
    EXPECT_NE(std::string::npos, Output().find("Client player0 dropped: its reliable message of 16"));
    EXPECT_NE(std::string::npos, Output().find(" bytes is more than its connection carries"));
}

TEST_F(SendTest, DropRequestRemovesTheClientCleanlyOnceItsConnectionCanSend) {
    ClientSlot* c = Slot(0);
    c->active = 1;
    c->signon_pending = 1;
    c->drop_soon = 1;
    sockets[0].disconnected = 1;
    SV_SendClientMessages();
    EXPECT_EQ(1, c->active) << "waits for its connection";
    sockets[0].disconnected = 0;
    SV_SendClientMessages();
    EXPECT_EQ(0, c->active);
    std::vector<Sent> reliable = SentTo(0, true);
    ASSERT_EQ(1u, reliable.size());
    EXPECT_EQ(Wire().Byte(svc_disconnect).Text(), reliable[0].bytes) << "a clean removal says goodbye";
}

TEST_F(SendTest, FragChangesGoToEveryActiveClientOnce) {
    Connect(0);
    Slot(2)->active = 1;  // active, not spawned, no signon pending: still told
    ED_Vars(Slot(1)->player_entity)->frags = 7.9f;
    SV_UpdateReliableMessages();
    const std::string update = Wire().Byte(svc_updatefrags).Byte(1).Short(7).Text();
    EXPECT_EQ(update, Bytes(Slot(0)->message));
    EXPECT_EQ(update, Bytes(Slot(2)->message));
    EXPECT_EQ(0, Slot(1)->message.cursize) << "inactive";
    EXPECT_EQ(7, Slot(1)->previous_frags);
    SV_UpdateReliableMessages();
    EXPECT_EQ(update, Bytes(Slot(0)->message)) << "no change, no second update";
}

TEST_F(SendTest, FlashBitLivesUntilTheStepsSendsEnd) {
    const struct {
        float before, after;
    } cases[] = {{3, 1}, {2, 0}, {0, 0}, {6, 4}, {1, 1}};
    const int first = SV_State.num_edicts;
    SV_State.num_edicts += (int)(sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) Ent(first + (int)i)->effects = cases[i].before;
    Ent(0)->effects = 2;
    SV_SendClientMessages();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(cases[i].after, Ent(first + (int)i)->effects) << cases[i].before;
    EXPECT_EQ(2, Ent(0)->effects) << "the world is not an entity that flashes";
}

TEST_F(SendTest, PrintsReachTheirClientsAsTextNotFormat) {
    Connect(0);
    Slot(1)->active = 1;  // not yet spawned: no broadcasts
    Connect(2);
    SV_ClientPrintf(Slot(2), "%s", "100%s done\n");
    SV_BroadcastPrintf("%s left\n", "a%n");
    EXPECT_EQ(Wire().Byte(svc_print).String("a%n left\n").Text(), Bytes(Slot(0)->message));
    EXPECT_EQ(0, Slot(1)->message.cursize);
    EXPECT_EQ(Wire().Byte(svc_print).String("100%s done\n").Byte(svc_print).String("a%n left\n").Text(),
              Bytes(Slot(2)->message));

    SZ_Clear(&Slot(0)->message);
    const std::string long_text(5000, 'x');
    SV_ClientPrintf(Slot(0), "%s", long_text.c_str());
    EXPECT_EQ(1 + 1023 + 1, Slot(0)->message.cursize) << "bounded at 1,024 characters with its zero";
}

// Slot 511 would arrive as slot 256 with its byte wrapped to 0.
TEST_F(SendTest, SoundSlotsBeyondTheHighSoundReachAreNotSent) {
    static char names[MAX_SERVER_SOUNDS][16];
    for (int i = 1; i < MAX_SERVER_SOUNDS; i++) {
        snprintf(names[i], sizeof names[i], "s%i.wav", i);
        SV_State.sound_precache[i] = names[i];
    }
    Edict* e = EDICT_NUM(1);
    SV_StartSound(e, 0, "s510.wav", 255, 1);
    const std::string head = Bytes(SV_State.datagram).substr(0, 5);
    EXPECT_EQ(Wire().Byte(svc_sound).Byte(SPF_HIGHSOUND).Short(1 * SOUND_CHANNELS).Byte(255).Text(), head);
    const int32_t before = SV_State.datagram.cursize;
    Mark();
    SV_StartSound(e, 0, "s511.wav", 255, 1);
    EXPECT_EQ(before, SV_State.datagram.cursize);
    EXPECT_NE(std::string::npos, Output().find("s511.wav"));
}

}  // namespace

namespace {

TEST_F(SendTest, FailedKeepAliveDropsTheClientFromAnySlot) {
    ClientSlot* c = Slot(2);
    c->active = 1;
    c->connection = nullptr;
    Host_CurrentClient = Slot(0);
    SV_SendNop(c);
    EXPECT_EQ(0, c->active);
    EXPECT_EQ(Host_RealTime, c->last_message_time);
}

}  // namespace
