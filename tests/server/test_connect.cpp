// New connections: the slot each one takes, what the slot holds afterwards,
// the spawn parameters a saved game hands back, and a full server.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/cvar.h"
#include "net/net.h"
#include "tests/server/server_fixture.h"
#include "tests/test_support.h"

namespace {

// Feeds fake sockets to Host_CheckForNewClients and then inspects the client slots it filled. Each
// test loads the pending queue, and the server drains it through the NET_NewConnectionSource hook,
// which points at NextPending. SetUp installs the hook once the hall level is running, and
// TearDown removes it and empties the queue before the base teardown, so no socket pointer
// outlives its test.
std::deque<bsocket*> pending;

// Null means nothing is waiting; otherwise the oldest socket is handed out, so slots fill in queue
// order.
bsocket* NextPending() {
    if (pending.empty()) return nullptr;
    bsocket* s = pending.front();
    pending.pop_front();
    return s;
}

struct ConnectTest : ServerTest {
    bsocket sockets[6] = {};

    void SetUp() override {
        // Four slots, indexes 0 to 3; the full-server test marks exactly these as taken.
        maxclients = 4;
        ServerTest::SetUp();
        WriteProgs();
        WriteRoom("hall", "{\n\"class_name\" \"worldspawn\"\n}\n");
        SpawnServer("hall", nullptr);
        ASSERT_TRUE(SV_State.active) << Output();
        for (int i = 0; i < 6; i++) snprintf(sockets[i].address_text, sizeof sockets[i].address_text, "10.0.0.%d:26000", i + 1);
        pending.clear();
        NET_NewConnectionSource = NextPending;
        net_accepted_count = 0;
    }
    void TearDown() override {
        NET_NewConnectionSource = nullptr;
        pending.clear();
        ServerTest::TearDown();
    }
};

TEST_F(ConnectTest, PendingConnectionsTakeTheFreeSlotsInOrderInOneCall) {
    // With slot 0 occupied, the two sockets must land in slots 1 and 2, leaving 3 free.
    SV_Persistent.clients[0].active = 1;  // already taken
    pending = {&sockets[0], &sockets[1]};
    Cvar_SetValue("developer", 1);
    Mark();
    Host_CheckForNewClients();

    EXPECT_EQ(&sockets[0], SV_Persistent.clients[1].connection);
    EXPECT_EQ(&sockets[1], SV_Persistent.clients[2].connection);
    EXPECT_FALSE(SV_Persistent.clients[3].active);
    EXPECT_EQ(2, net_accepted_count);
    EXPECT_EQ("Client 10.0.0.1:26000 connected\nClient 10.0.0.2:26000 connected\n", Output());

    for (int slot : {1, 2}) {
        const ClientSlot& c = SV_Persistent.clients[slot];
        EXPECT_EQ(1, c.active);
        EXPECT_EQ(0, c.spawned);
        EXPECT_EQ(0, c.privileged);
        EXPECT_EQ(1, c.send_all);
        EXPECT_EQ(1, c.signon_pending);
        EXPECT_STREQ("unconnected", c.name);
        // Edict 0 is the world, so slot 1 owns edict 2 and slot 2 owns edict 3.
        EXPECT_EQ(EDICT_NUM(slot + 1), c.player_entity);
        EXPECT_EQ(c.message_buffer, c.message.data);
        EXPECT_EQ(MAX_CLIENT_MESSAGE, c.message.maxsize);
        EXPECT_EQ(1, c.message.allowoverflow);
        EXPECT_EQ(c.datagram_buffer, c.datagram.data);
        EXPECT_EQ(MAX_DATAGRAM, c.datagram.maxsize);
        EXPECT_EQ(0, c.datagram.allowoverflow);
        EXPECT_EQ(0, c.datagram.cursize);
        // The server info opens the reliable message; the setview names the slot's own player.
        MessageCursor m(c.message);
        EXPECT_EQ(svc_print, m.Byte());
        m.String();
        EXPECT_EQ(svc_serverinfo, m.Byte());
        // Skips the rest of the server info byte by byte; the end and bad checks stop the loop if
        // no setview turns up.
        while (!m.AtEnd() && !m.bad && m.Byte() != svc_setview) {
        }
        EXPECT_EQ(slot + 1, m.Short());
        EXPECT_EQ(svc_signonnum, m.Byte());
        EXPECT_EQ(1, m.Byte());
        EXPECT_TRUE(m.AtEnd());
    }
}

TEST_F(ConnectTest, AConnectStartsFromACleanSlotUnlessASavedGameLoads) {
    for (int loadgame : {0, 1}) {
        ClientSlot* c = &SV_Persistent.clients[0];
        // Also frees the slot the first pass occupied; otherwise the second connection would go to
        // slot 1.
        memset(c, 0, sizeof *c);
        // Values from 1 up, so a kept parameter cannot be mistaken for a cleared one.
        for (int i = 0; i < SPAWN_PARMS; i++) c->spawn_parameters[i] = (float)(i + 1);
        c->ping_count = 7;
        c->previous_frags = 12;
        SentFrame* frames = &SV_State.frames[0];
        // Dirties the first and last frames and an entity in between, so a partial clear of the
        // client's history shows.
        frames[0].count = 3;
        frames[CLIENT_FRAMES - 1].count = 9;
        frames[2].entities[0].number = 40;
        SV_State.loadgame = loadgame;
        pending = {&sockets[0]};
        Host_CheckForNewClients();

        for (int i = 0; i < SPAWN_PARMS; i++)
            EXPECT_EQ(loadgame ? (float)(i + 1) : 0.0f, c->spawn_parameters[i]) << "loadgame " << loadgame;
        EXPECT_EQ(0, c->ping_count);
        EXPECT_EQ(0, c->previous_frags);
        for (int f = 0; f < CLIENT_FRAMES; f++) EXPECT_EQ(0, frames[f].count) << f;
        EXPECT_EQ(0, frames[2].entities[0].number);
    }
}

TEST_F(ConnectTest, AConnectionBeyondTheSlotsIsFatal) {
    for (int i = 0; i < 4; i++) SV_Persistent.clients[i].active = 1;
    pending = {&sockets[0]};
    EXPECT_EQ("Host_CheckForNewClients: no free clients", FatalMessage([] { Host_CheckForNewClients(); }));
}

}  // namespace
