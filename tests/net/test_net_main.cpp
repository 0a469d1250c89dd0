// The connection layer over a fake driver row: start-up, the pool, connect
// and accept, timeouts and counters, send-to-all, poll procedures, the
// server search and its listing, the commands and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "tests/net/net_fixture.h"
#include "tests/test_support.h"

namespace {

using ConnectionLayer = NetTest;

// The -listen switch makes a server that isn't dedicated accept connections from the start. The
// log belongs to the fake row, so the loopback's own start leaves no trace in it, and "listen 1"
// has to come after "init".
TEST_F(ConnectionLayer, StartUpRegistersItsVariablesAndCommandsAndStartsTheRows) {
    Args({"-listen"});
    Slots(8, false);
    NET_Init();
    EXPECT_EQ(1, net_accepting);
    EXPECT_EQ(1, net_drivers[0].initialised);
    EXPECT_EQ(1, net_drivers[1].initialised);
    EXPECT_EQ("init\nlisten 1\n", Log());
    EXPECT_EQ(NET_MAXMESSAGE, net_message.maxsize);
    EXPECT_STREQ("300", Cvar_GetString("net_messagetimeout"));
    EXPECT_STREQ("UNNAMED", Cvar_GetString("hostname"));
    EXPECT_STREQ("AT H", Cvar_GetString("_config_modem_hangup"));
    ASSERT_NE(nullptr, Cvar_Find("_config_com_port"));
    // The modem settings are archived while hostname is not.
    EXPECT_EQ(1, Cvar_Find("_config_com_port")->archive);
    EXPECT_EQ(0, Cvar_Find("hostname")->archive);
    for (const char* command : {"slist", "listen", "maxplayers", "port"}) EXPECT_TRUE(Cmd_IsCommand(command)) << command;
}

// A failed row is left uninitialised and is not told to listen, though net_accepting is still set:
// the log ends after "init". With both rows out, a connect finds no driver and returns null.
TEST_F(ConnectionLayer, ARowWhoseStartFailsStaysOut) {
    fake.init_result = -1;
    Slots(2, true);  // dedicated: the loopback is unavailable and the server listens
    NET_Init();
    EXPECT_EQ(0, net_drivers[0].initialised);
    EXPECT_EQ(0, net_drivers[1].initialised);
    EXPECT_EQ(1, net_accepting);
    EXPECT_EQ("init\n", Log());
    EXPECT_EQ(nullptr, NET_Connect("local"));
}

TEST_F(ConnectionLayer, ThePoolHoldsTheSlotLimitAndOneForTheLocalClient) {
    struct Case {
        int maxclients;
        bool dedicated;
        // The slot limit is at least 4 even for one player, and a server that isn't dedicated gets
        // one record more: 1 player gives 4 + 1 = 5, or 4 when dedicated, and 16 players give 17
        // or 16.
        int records;
    } cases[] = {{1, false, 5}, {1, true, 4}, {8, false, 9}, {16, false, 17}, {16, true, 16}};
    for (const Case& c : cases) {
        // The pool is sized during NET_Init, so each case restarts the engine and sets its slots
        // before initialising.
        TestEngine_Stop();
        SetUp();
        Slots(c.maxclients, c.dedicated);
        SV_Persistent.maxclients = 16;  // the accept limit plays no part here
        NET_Init();
        int taken = 0;
        while (NET_NewBSocket()) taken++;
        EXPECT_EQ(c.records, taken) << c.maxclients << (c.dedicated ? " dedicated" : "");
    }
}

TEST_F(ConnectionLayer, ANewRecordIsClearedAndStampedWithTheServingRow) {
    NET_Init();
    // NET_NewBSocket takes the driver number from current_driver and both times from net_clock, so
    // callers have to set these before asking for a record.
    current_driver = 1;
    net_clock = 42.5;
    bsocket* c = NET_NewBSocket();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, c->disconnected);
    EXPECT_EQ(1, c->can_send);
    EXPECT_EQ(1, c->driver);
    EXPECT_EQ(42.5, c->connect_time);
    EXPECT_EQ(42.5, c->last_message_time);
    EXPECT_STREQ("UNSET ADDRESS", c->address_text);
    EXPECT_EQ(c, active_connections);
    NET_FreeBSocket(c);
    EXPECT_EQ(1, c->disconnected);
    // A freed record goes to the head of the free list, where the next request looks first.
    EXPECT_EQ(c, free_connections);
    // The record is no longer on the active list, and freeing it a second time is fatal rather
    // than ignored.
    EXPECT_EQ("NET_FreeBSocket: not active\n", FatalMessage([&] { NET_FreeBSocket(c); }));
}

TEST_F(ConnectionLayer, AFullServerGetsNoRecordThoughFreeOnesRemain) {
    NET_Init();  // one player, five records
    // With one player allowed and one accepted, the request is refused by the accept limit before
    // the free list matters. Setting the count back to 0 shows that the pool itself was not
    // exhausted.
    net_accepted_count = 1;
    EXPECT_EQ(nullptr, NET_NewBSocket());
    EXPECT_NE(nullptr, free_connections);
    net_accepted_count = 0;
    EXPECT_NE(nullptr, NET_NewBSocket());
}

TEST_F(ConnectionLayer, ARecordAClientSlotStillHoldsIsNotHandedToASecondSlot) {
    Slots(2, true);
    NET_Init();
    current_driver = 1;
    bsocket* first = NET_NewBSocket();
    ASSERT_NE(nullptr, first);
    SV_Persistent.clients[0].active = 1;
    SV_Persistent.clients[0].connection = first;
    // One accepted out of two slots stays below the accept limit, so a refusal can't come from
    // there.
    net_accepted_count = 1;

    NET_Close(first);  // a driver closes it under the server (the player came back)
    EXPECT_NE(std::string::npos, Log().find("close UNSET ADDRESS\n"));
    // The closed record would normally be the next one handed out. It is passed over because
    // client slot 0 still points to it; otherwise two slots would share one connection.
    bsocket* second = NET_NewBSocket();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    // The slot still holding it finds it gone and lets it go.
    EXPECT_EQ(-1, NET_GetMessage(first));
    EXPECT_EQ(0, NET_CanSendMessage(first));
    // Once the slot lets go of the pointer, the same record becomes available again.
    SV_Persistent.clients[0].connection = nullptr;
    net_accepted_count = 1;
    EXPECT_EQ(first, NET_NewBSocket());
}

TEST_F(ConnectionLayer, OperationsOnAFreedOrMissingRecordAreRefused) {
    NET_Init();
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    NET_Close(c);
    EXPECT_EQ("close UNSET ADDRESS\n", Log().substr(Log().find("close")));
    Mark();
    uint8_t storage[16];
    sizebuf m = Message(storage, sizeof storage, "x");
    EXPECT_EQ(-1, NET_GetMessage(c));
    EXPECT_EQ(-1, NET_SendMessage(c, &m));
    EXPECT_EQ(-1, NET_SendUnreliableMessage(c, &m));
    EXPECT_EQ(0, NET_CanSendMessage(c));
    NET_Close(c);  // a second close does nothing
    // The unreliable send reports itself as NET_SendMessage too. NET_CanSendMessage and the second
    // close print nothing, so three calls account for the whole output.
    EXPECT_EQ(
        "NET_GetMessage: disconnected socket\nNET_SendMessage: disconnected socket\n"
        "NET_SendMessage: disconnected socket\n",
        Output());
    // The driver's close runs once; the second NET_Close stops before reaching the row.
    EXPECT_EQ(1, (int)std::count(fake.log.begin(), fake.log.end(), "close UNSET ADDRESS"));
    // A null record is refused with the same results as a closed one.
    EXPECT_EQ(-1, NET_GetMessage(nullptr));
    EXPECT_EQ(-1, NET_SendMessage(nullptr, &m));
    EXPECT_EQ(0, NET_CanSendMessage(nullptr));
    NET_Close(nullptr);
}

TEST_F(ConnectionLayer, MessagesOfOtherRowsAreCountedAndKeepTheConnectionAlive) {
    NET_Init();
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    // The fake row returns these one per read: 1 is a reliable message, 2 an unreliable one, 0
    // nothing and -1 an error. The last two count as no message, which leaves 1 reliable and 2
    // unreliable received.
    fake.results = {1, 2, 2, 0, -1};
    const double start = c->last_message_time;
    EXPECT_EQ(1, NET_GetMessage(c));
    EXPECT_EQ(std::string("reliable"), std::string((char*)net_message.data, (size_t)net_message.cursize));
    EXPECT_GT(c->last_message_time, start);
    EXPECT_EQ(2, NET_GetMessage(c));
    EXPECT_EQ(2, NET_GetMessage(c));
    EXPECT_EQ(0, NET_GetMessage(c));
    EXPECT_EQ(-1, NET_GetMessage(c));
    uint8_t storage[16];
    sizebuf m = Message(storage, sizeof storage, "x");
    EXPECT_EQ(1, NET_SendMessage(c, &m));
    EXPECT_EQ(1, NET_SendUnreliableMessage(c, &m));
    fake.send_result = 0;
    EXPECT_EQ(0, NET_SendUnreliableMessage(c, &m));  // dropped: not counted
    EXPECT_EQ(1, net_reliable_received);
    EXPECT_EQ(2, net_unreliable_received);
    EXPECT_EQ(1, net_reliable_sent);
    EXPECT_EQ(1, net_unreliable_sent);

    // The loopback counts nothing.
    bsocket* client = NET_Connect("local");
    ASSERT_NE(nullptr, client);
    bsocket* server = NET_CheckNewConnections();
    EXPECT_EQ(1, NET_SendMessage(client, &m));
    EXPECT_EQ(1, NET_GetMessage(server));
    EXPECT_EQ(1, net_reliable_sent);
    EXPECT_EQ(1, net_reliable_received);
}

TEST_F(ConnectionLayer, ASilentConnectionOfAnotherRowIsClosedAfterTheTimeout) {
    NET_Init();
    // New records are stamped from net_clock, so it is brought up to date first. A stale stamp
    // would make the connection look silent for longer than it was.
    NET_RefreshTime();
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    bsocket* client = NET_Connect("local");
    bsocket* server = NET_CheckNewConnections();
    ASSERT_NE(nullptr, server);

    // The default limit is 300 seconds, so 299 of silence is still allowed.
    Advance(299);
    EXPECT_EQ(0, NET_GetMessage(c));
    EXPECT_EQ(0, c->disconnected);
    fake.results = {2};
    EXPECT_EQ(2, NET_GetMessage(c));  // a message starts the count again
    Advance(299);
    EXPECT_EQ(0, NET_GetMessage(c));
    // Now 299 + 2 = 301 seconds have passed since the last message. The empty read before this did
    // not restart the count; only the delivered message did.
    Advance(2);
    // The timeout is noticed while reading: NET_GetMessage closes the connection itself and
    // returns -1, so the caller must not go on using the record.
    EXPECT_EQ(-1, NET_GetMessage(c));
    EXPECT_EQ(1, c->disconnected);
    EXPECT_NE(std::string::npos, Log().find("close UNSET ADDRESS\n"));

    // The loopback never times out.
    Advance(10000);
    EXPECT_EQ(0, NET_GetMessage(client));
    EXPECT_EQ(0, NET_GetMessage(server));
    EXPECT_EQ(0, client->disconnected);
}

TEST_F(ConnectionLayer, TheTimeoutFollowsItsVariable) {
    NET_Init();
    Cvar_Set("net_messagetimeout", "10");
    NET_RefreshTime();
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    // The variable is changed after NET_Init and still takes effect: 11 seconds of silence exceed
    // the new limit of 10.
    Advance(11);
    EXPECT_EQ(-1, NET_GetMessage(c));
}

TEST_F(ConnectionLayer, ConnectingToLocalTriesOnlyTheLoopbackAndListsTheServers) {
    NET_Init();
    Mark();
    // The name is matched without regard to case when choosing the loopback, so row 1 is never
    // asked, but the loopback then turns the text down. The failed connect prints the server list,
    // which is empty here.
    EXPECT_EQ(nullptr, NET_Connect("LOCAL"));  // the loopback takes the exact text only
    EXPECT_EQ(
        "\nServer      Connect  Map         Users\n----------- -------- ----------- -----\n"
        "No Torvi II servers found.\n\n",
        Output());
    EXPECT_EQ("init\n", Log());
    EXPECT_NE(nullptr, NET_Connect("local"));
    EXPECT_EQ("init\n", Log());
}

TEST_F(ConnectionLayer, ConnectingWithoutAHostTakesTheOnlyServerFound) {
    NET_Init();
    fake.servers = {FakeServer("arena", "10.0.0.7:26900", 1, 4)};
    fake.accepts_host = "10.0.0.7:26900";
    Mark();
    // Without a host the layer searches first, and since exactly one server answers it connects to
    // that server's address.
    bsocket* c = NET_Connect(nullptr);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("10.0.0.7:26900", c->address_text);
    const std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("Connecting to...\narena @ 10.0.0.7:26900\n\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Looking for Torvi II servers...\n")) << out;
    // The search has ended and its flags are back at their normal values, so a later slist prints
    // its results and includes the local server.
    EXPECT_EQ(0, search_running);
    EXPECT_EQ(0, search_quiet);
    EXPECT_EQ(1, search_include_local);
}

TEST_F(ConnectionLayer, ConnectingWithoutAHostGivesUpWhenTwoServersAnswer) {
    NET_Init();
    fake.servers = {FakeServer("arena", "10.0.0.7:26900", 1, 4), FakeServer("keep", "10.0.0.8:26900", 0, 4)};
    // The first server would accept a connection, so the null result comes from the choice being
    // ambiguous and not from a refusal. The log confirms that no connect was tried.
    fake.accepts_host = "10.0.0.7:26900";
    EXPECT_EQ(nullptr, NET_Connect(""));
    EXPECT_EQ(std::string::npos, DevTest_ConsoleText().find("Connecting to..."));
    EXPECT_EQ(std::string::npos, Log().find("connect "));
    EXPECT_EQ(2, server_list_count);
}

TEST_F(ConnectionLayer, AServerNameFromTheListConnectsToItsAddress) {
    NET_Init();
    fake.servers = {FakeServer("arena", "10.0.0.7:26900", 1, 4)};
    fake.accepts_host = "10.0.0.7:26900";
    Mark();
    // Not listed yet: a quiet search first, then the name found.
    ASSERT_NE(nullptr, NET_Connect("ARENA"));
    EXPECT_EQ(std::string::npos, Output().find("Looking for"));
    EXPECT_NE(std::string::npos, Log().find("connect 10.0.0.7:26900\n"));
    // Listed now: no search.
    fake.log.clear();
    ASSERT_NE(nullptr, NET_Connect("arena"));
    // The connect is the whole log; a search would have added its own lines.
    EXPECT_EQ("connect 10.0.0.7:26900\n", Log());
}

TEST_F(ConnectionLayer, TheSearchListsWhatItHears) {
    NET_Init();
    // The long name is cut to its 11 columns in the listing. A maximum of 0 users means that the
    // counts are unknown, so that column stays blank instead of showing 0/ 0.
    fake.servers = {FakeServer("arena", "10.0.0.7:26900", 3, 8), FakeServer("a-very-long-name", "10.0.0.8:26900", 0, 0)};
    Mark();
    Run("slist\n");
    // The command just starts the search and returns. The rest happens in poll procedures, which
    // is why the loop below has to keep running them until search_running drops.
    EXPECT_EQ(1, search_running);
    Run("slist\n");  // a second search while one runs does nothing
    while (search_running) NET_RunPollProcedures();
    EXPECT_EQ(
        "Looking for Torvi II servers...\n"
        "Server      Connect  Map         Users\n"
        "----------- -------- ----------- -----\n"
        "arena       Winsock  e1m1        3/ 8\n"
        "a-very-long Winsock  e1m1      \n"
        "== end list ==\n\n",
        Output());
    // Requests went out at the start and once more 0.75 s later.
    EXPECT_EQ(2, (int)std::count(fake.log.begin(), fake.log.end(), "search 1"));
}

TEST_F(ConnectionLayer, ALocalServerIsListedAsTheLoopbacksEntry) {
    NET_Init();
    // The entry is built from live server state: the map from SV_State.name, the users from
    // net_accepted_count and the limit from maxclients, giving 2/ 4.
    SV_State.active = 1;
    snprintf(SV_State.name, sizeof SV_State.name, "%s", "demo1");
    SV_Persistent.maxclients = 4;
    net_accepted_count = 2;
    Mark();
    Run("slist\n");
    while (search_running) NET_RunPollProcedures();
    EXPECT_NE(std::string::npos, Output().find("local       Loopback demo1       2/ 4\n")) << Output();
    EXPECT_STREQ("local", server_list[0].connect_name);
}

TEST_F(ConnectionLayer, NewConnectionsComeFromTheListeningRowsOnly) {
    NET_Init();
    fake.pending = {true};
    EXPECT_EQ(nullptr, NET_CheckNewConnections());  // not listening: row 1 is not asked
    // The pending connection is still queued, so it wasn't taken and lost while the server was not
    // listening. After "listen 1" the same one is accepted.
    EXPECT_EQ(1u, fake.pending.size());
    Run("listen 1\n");
    bsocket* c = NET_CheckNewConnections();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, c->driver);
    EXPECT_EQ(nullptr, NET_CheckNewConnections());
}

TEST_F(ConnectionLayer, SendingToAllWithOnlyALoopbackClientIsDoneAtOnce) {
    NET_Init();
    bsocket* client = NET_Connect("local");
    SV_Persistent.clients[0].active = 1;
    SV_Persistent.clients[0].connection = NET_CheckNewConnections();
    uint8_t storage[16];
    sizebuf m = Message(storage, sizeof storage, "bye");
    const double before = DevTest_VirtualSeconds();
    // The 5 is a limit in seconds and not a fixed delay. A loopback client is served right away,
    // so hardly any virtual time passes and nobody is left over.
    EXPECT_EQ(0, NET_SendToAll(&m, 5));
    EXPECT_LT(DevTest_VirtualSeconds() - before, 0.01);
    EXPECT_EQ(1, NET_GetMessage(client));
    EXPECT_EQ(std::string("bye"), std::string((char*)net_message.data, (size_t)net_message.cursize));
}

TEST_F(ConnectionLayer, SendingToAllCountsTheClientsNotServedInTime) {
    Slots(4, true);
    NET_Init();
    current_driver = 1;
    for (int i = 0; i < 3; i++) {
        // The inactive slot gets a connection as well, so that its active flag is the sole reason
        // for leaving it out.
        SV_Persistent.clients[i].active = i != 2;  // an inactive slot takes no part
        SV_Persistent.clients[i].connection = NET_NewBSocket();
    }
    uint8_t storage[16];
    sizebuf m = Message(storage, sizeof storage, "bye");
    // The row reports that it can't send, so NET_SendToAll waits the full second and returns the 2
    // active clients it could not serve, without having sent anything.
    fake.can_send = 0;
    const double before = DevTest_VirtualSeconds();
    EXPECT_EQ(2, NET_SendToAll(&m, 1));
    EXPECT_GE(DevTest_VirtualSeconds() - before, 1.0);
    EXPECT_EQ(std::string::npos, Log().find("send "));
    fake.can_send = 1;
    EXPECT_EQ(0, NET_SendToAll(&m, 1));
    // One send for each active client; the inactive slot's record would have made it three.
    EXPECT_EQ(2, (int)std::count(fake.log.begin(), fake.log.end(), "send UNSET ADDRESS"));
}

std::vector<std::string> poll_order;
void Note(void* name) { poll_order.push_back(static_cast<const char*>(name)); }
// Kept at file scope because Again has to schedule the same record it was started from.
PollProcedure again_poll;
int again_left;
void Again(void* name) {
    poll_order.push_back(static_cast<const char*>(name));
    // Counts down before deciding. Starting from 3, the runs leave 2, 1 and 0, so the first two
    // schedule another run and the third doesn't.
    if (--again_left > 0) NET_SchedulePoll(&again_poll, 0.5);
}

TEST_F(ConnectionLayer, PollProceduresRunInDueOrderAndEqualTimesGoFirst) {
    DevTest_UseVirtualClock(1000000, 0);  // the clock stands still between the jumps
    poll_order.clear();
    // These records are locals that the poll list refers to while they are scheduled, so the list
    // has to be empty again before the test returns.
    PollProcedure a = {nullptr, 0, Note, (void*)"a"}, b = {nullptr, 0, Note, (void*)"b"}, c = {nullptr, 0, Note, (void*)"c"};
    NET_SchedulePoll(&a, 1.0);
    NET_SchedulePoll(&c, 2.0);
    NET_SchedulePoll(&b, 1.0);  // same due time as a: runs before it
    // Nothing is due at time 0, so this pass must leave the list alone.
    NET_RunPollProcedures();
    EXPECT_TRUE(poll_order.empty());
    Advance(1.0);
    NET_RunPollProcedures();
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), poll_order);
    // At time 1.0 this moves c from 2.0 to 1.5. A second link would have left an entry behind, and
    // the check for an empty list below would fail.
    NET_SchedulePoll(&c, 0.5);  // moved, not linked twice
    Advance(0.5);
    NET_RunPollProcedures();
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), poll_order);
    EXPECT_EQ(nullptr, net_poll_list);

    // A procedure that schedules itself again runs once per due time.
    poll_order.clear();
    again_poll = {nullptr, 0, Again, (void*)"again"};
    again_left = 3;
    NET_SchedulePoll(&again_poll, 0.0);
    // The runs fall due at 0, 0.5 and 1.0. The last two passes find nothing to do.
    for (int i = 0; i < 5; i++) {
        NET_RunPollProcedures();
        Advance(0.5);
    }
    EXPECT_EQ(3u, poll_order.size());
}

TEST_F(ConnectionLayer, ListenAndMaxplayersCommands) {
    NET_Init();
    struct Case {
        const char* line;
        const char* output;
        int maxclients;
        int accepting;
        const char* deathmatch;
    } cases[] = {
        {"listen\n", "\"listen\" is \"0\"\n", 1, 0, "0"},
        {"maxplayers\n", "\"maxplayers\" is \"1\"\n", 1, 0, "0"},
        {"maxplayers 3\n", "", 3, 1, "1"},  // queues "listen 1"
        {"maxplayers 20\n", "\"maxplayers\" set to \"4\"\n", 4, 1, "1"},
        {"maxplayers 0\n", "", 1, 0, "0"},  // queues "listen 0"
        {"listen 7\n", "", 1, 1, "0"},
        {"listen\n", "\"listen\" is \"1\"\n", 1, 1, "0"},
        {"listen 0 1\n", "\"listen\" is \"1\"\n", 1, 1, "0"},
    };
    for (const Case& c : cases) {
        Mark();
        Run(c.line);
        EXPECT_EQ(c.output, Output()) << c.line;
        EXPECT_EQ(c.maxclients, SV_Persistent.maxclients) << c.line;
        EXPECT_EQ(c.accepting, net_accepting) << c.line;
        EXPECT_STREQ(c.deathmatch, Cvar_GetString("deathmatch")) << c.line;
    }
    EXPECT_NE(std::string::npos, Log().find("listen 1\nlisten 0\nlisten 1\n")) << Log();

    // A running server refuses the change and keeps its limit of 1.
    SV_State.active = 1;
    Mark();
    Run("maxplayers 2\n");
    EXPECT_EQ("maxplayers can not be changed while a server is running.\n", Output());
    EXPECT_EQ(1, SV_Persistent.maxclients);
}

TEST_F(ConnectionLayer, ThePortCommandTakesOneToFourFiveFiveThreeFourAndReopensTheAcceptSocket) {
    NET_Init();
    struct Case {
        const char* line;
        const char* output;
        int port;
    } cases[] = {
        {"port\n", "\"port\" is \"26900\"\n", 26900},
        {"port 0\n", "Bad value, must be between 1 and 65534\n", 26900},
        {"port 65535\n", "Bad value, must be between 1 and 65534\n", 26900},
        {"port 65534\n", "", 65534},
        {"port 1\n", "", 1},
    };
    for (const Case& c : cases) {
        Mark();
        Run(c.line);
        EXPECT_EQ(c.output, Output()) << c.line;
        EXPECT_EQ(c.port, net_port) << c.line;
        EXPECT_EQ(c.port, default_port) << c.line;
    }
    EXPECT_EQ(std::string::npos, Log().find("listen"));  // not listening: nothing reopened
    Run("listen 1\n");
    fake.log.clear();
    Run("port 27000\n");
    EXPECT_EQ(27000, net_port);
    // The socket is bound to the old port, so while listening the command stops and starts again
    // for the new port to take effect.
    EXPECT_EQ("listen 0\nlisten 1\n", Log());
}

TEST_F(ConnectionLayer, ThePortSwitches) {
    struct Case {
        std::vector<const char*> args;
        int port;
        bool refused;
    } cases[] = {
        {{"-port", "27001"}, 27001, false},
        {{"-udpport", "27002"}, 27002, false},
        {{"-ipxport", "27003", "-udpport", "27004"}, 27004, false},
        {{"-port", "0"}, 26900, true},
        {{"-port", "65535"}, 26900, true},
        {{"-port", "port"}, 26900, true},
    };
    for (const Case& c : cases) {
        TestEngine_Stop();
        SetUp();
        Args(c.args);
        // Marked before NET_Init, since the bad value is reported during start-up.
        Mark();
        NET_Init();
        EXPECT_EQ(c.port, net_port) << c.args[1];
        EXPECT_EQ(c.port, default_port) << c.args[1];
        EXPECT_EQ(c.refused, Output().find("Bad value, must be between 1 and 65534\n") != std::string::npos)
            << c.args[1];
    }
    TestEngine_Stop();
    SetUp();
    // The switch is the last argument and has no value to read, which is fatal, unlike a bad value
    // that falls back to the default.
    Args({"-port"});
    EXPECT_EQ("NET_Init: you must specify a number after -port", FatalMessage([] { NET_Init(); }));
}

TEST_F(ConnectionLayer, ShutdownClosesEveryConnectionAndStopsTheRows) {
    NET_Init();
    current_driver = 1;
    bsocket* a = NET_NewBSocket();
    bsocket* b = NET_NewBSocket();
    // An open recording file gives shutdown something to close; afterwards the handle must read
    // -1, the value for no file.
    vcr_file = Sys_OpenWriteFile("brill.vcr");
    ASSERT_NE(-1, vcr_file);
    fake.log.clear();
    Mark();
    NET_Shutdown();
    // The connections are closed before the row shuts down, as closing them still needs the row's
    // driver.
    EXPECT_EQ("close UNSET ADDRESS\nclose UNSET ADDRESS\nshutdown\n", Log());
    EXPECT_EQ(1, a->disconnected);
    EXPECT_EQ(1, b->disconnected);
    EXPECT_EQ(nullptr, active_connections);
    EXPECT_EQ(0, net_drivers[0].initialised);
    EXPECT_EQ(0, net_drivers[1].initialised);
    EXPECT_EQ("Closing vcrfile.\n", Output());
    EXPECT_EQ(-1, vcr_file);
}

// The server's tests hand it records of their own through the seam.
bsocket seam_record;
bsocket* SeamSource() { return &seam_record; }
int seam_sends;
// Counts reliable and unreliable sends alike, ignoring the flag that tells them apart.
void SeamObserver(bsocket*, const sizebuf*, bool) { seam_sends++; }

TEST_F(ConnectionLayer, TheTestSeamTakesPrecedence) {
    NET_Init();
    // With these two hooks set, the NET_ calls work without a driver row. They are globals that
    // outlive the test, so they are put back to null at the end; otherwise later tests would be
    // handed seam_record.
    NET_NewConnectionSource = SeamSource;
    NET_SendObserver = SeamObserver;
    ASSERT_EQ(&seam_record, NET_CheckNewConnections());
    uint8_t storage[16];
    sizebuf m = Message(storage, sizeof storage, "x");
    EXPECT_EQ(1, NET_SendMessage(&seam_record, &m));
    EXPECT_EQ(1, NET_SendUnreliableMessage(&seam_record, &m));
    // The answer is 1 although the record's own can_send is 0, so the seam answers before the
    // record is looked at.
    EXPECT_EQ(1, NET_CanSendMessage(&seam_record));
    EXPECT_EQ(0, NET_GetMessage(&seam_record));
    // The close must not go on to free the record: it isn't on the active list, and
    // NET_FreeBSocket treats that as fatal.
    NET_Close(&seam_record);
    EXPECT_EQ(2, seam_sends);
    EXPECT_EQ(0, seam_record.disconnected);
    NET_NewConnectionSource = nullptr;
    NET_SendObserver = nullptr;
}

}  // namespace
