// The control protocol over the fake LAN: the server's answers to server,
// player and rule queries and to connect requests, the ban, the search that
// fills the server list, the client's three-try handshake, and the test and
// test2 queries; then the UDP driver on 127.0.0.1 and a dedicated torvi.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "net/net_wins.h"
#include "tests/net/fake_lan.h"
#include "tests/program/program_support.h"
#include "tests/test_support.h"
#include "tools/progs_asm.h"
#include "tools/sample_data.h"

namespace {

// The body is the code (1 byte), the game name with its zero (8) and the version (1). Bytes() adds
// the 4-byte header, so the default request is 14 bytes with header word 0x8000000E. The defaults
// are the values the server answers; a test changes one argument to get a request wrong in that
// field alone.
std::vector<uint8_t> ServerInfoRequest(const char* game = "DOVIVOZ", int version = 5) {
    return ControlWriter(CCREQ_SERVER_INFO).String(game).Byte(version).Bytes();
}
// Same layout as ServerInfoRequest with a different code. An older version number here gets a
// reject with a reason, while a wrong game name gets no reply at all.
std::vector<uint8_t> ConnectRequest(const char* game = "DOVIVOZ", int version = 5) {
    return ControlWriter(CCREQ_CONNECT).String(game).Byte(version).Bytes();
}

// A server listening on 10.0.0.7 over the fake LAN.
struct ControlTest : FakeLanTest {
    static constexpr const char* kServer = "10.0.0.7";
    bsocket* accepted = nullptr;  // what the last request gave

    void SetUp() override {
        FakeLanTest::SetUp();
        OnHost(kServer);
        net_accepting = 1;
        Datagram_Listen(1);
        OnHost("10.0.0.1");
        // An active server with a map name is needed for the replies to name "keep", and for the
        // ban command to act here instead of being passed on to a remote server.
        SV_State.active = 1;
        snprintf(SV_State.name, sizeof SV_State.name, "%s", "keep");
        Cvar_Set("hostname", "arena");
    }
    // Valid only while the server listens: AddressOf indexes the socket table directly, and
    // accept_socket is -1 when nothing listens.
    NetAddress ServerAddress() { return AddressOf(fake_lan.accept_socket); }
    // Queues the request at the accept socket from `from` and serves it; the replies.
    std::vector<FakeWrite> Request(const char* from, const std::vector<uint8_t>& bytes) {
        // The write log keeps growing for the whole test, so the replies to this request are the
        // entries past its present length.
        const size_t before = fake_lan.writes.size();
        FakeLan_Queue(fake_lan.accept_socket, FakeLan_Address(from), bytes);
        const uint32_t host = fake_lan.host;
        OnHost(kServer);
        // Overwritten by each request, with null when no new connection came of it. A test that
        // needs a connection later has to copy the pointer first.
        accepted = NET_CheckNewConnections();
        fake_lan.host = host;
        return std::vector<FakeWrite>(fake_lan.writes.begin() + (long)before, fake_lan.writes.end());
    }
    // The one reply of a request, as a reader; fails the test for none or more.
    ControlReader Reply(const char* from, const std::vector<uint8_t>& bytes) {
        const std::vector<FakeWrite> replies = Request(from, bytes);
        // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a reader. That is why the empty case is handled by hand on the next
        // line: the reader of no bytes is marked bad and gives -1 for each number.
        EXPECT_EQ(1u, replies.size());
        if (replies.empty()) return ControlReader({});
        EXPECT_EQ(fake_lan.accept_socket, replies[0].socket);
        EXPECT_EQ(std::string(from), FakeLan_Text(replies[0].to));
        return ControlReader(replies[0].bytes);
    }
    // The server answers, inside the sender's write, whatever reaches its accept socket.
    std::vector<bsocket*> server_accepted;
    // The client's calls wait in a loop for their reply, and nothing else runs in this single
    // thread meanwhile. Hooking on_write lets the server work inside the client's own write, so
    // the reply is already queued when the client first reads.
    void ServerAnswers() {
        fake_lan.on_write = [this](const FakeWrite& w) {
            const int accept = fake_lan.accept_socket;
            if (accept == -1 || fake_lan.sockets[accept].queue.empty()) return;
            // The server's own reply is a write too and runs this hook again. It goes to the
            // client's address, not to the accept socket, so the nested call returns here and does
            // not serve requests a second time.
            if (!w.broadcast && FakeLan_Find(w.to) != accept) return;
            // The client is halfway through its own call when the hook runs, so the machine and
            // the driver row it was using are saved and put back below.
            const uint32_t host = fake_lan.host;
            const int driver = current_driver;
            OnHost(kServer);
            // Datagram_ServeControlRequests is called directly, not through the connection layer,
            // so the row that new connections are recorded under has to be chosen here.
            current_driver = 1;
            while (FakeLan_CheckNewConnections() != -1)
                if (bsocket* c = Datagram_ServeControlRequests()) server_accepted.push_back(c);
            fake_lan.host = host;
            current_driver = driver;
        };
    }
};

// --- the server's answers -----------------------------------------------------------------------

TEST_F(ControlTest, ServerInfoNamesTheServerItsMapAndItsUsers) {
    // The user count in the reply comes from this counter, not from the slots, which are all
    // inactive here. The 4 that follows it is maxclients from the fixture.
    net_accepted_count = 2;
    ControlReader r = Reply("10.0.0.2:5000", ServerInfoRequest());
    EXPECT_EQ(CCREP_SERVER_INFO, r.Byte());
    EXPECT_EQ(FakeLan_Text(ServerAddress()), r.String());
    EXPECT_EQ("arena", r.String());
    EXPECT_EQ("keep", r.String());
    EXPECT_EQ(2, r.Byte());
    EXPECT_EQ(4, r.Byte());
    EXPECT_EQ(5, r.Byte());
    // AtEnd catches extra bytes after the version, and bad catches a header whose length does not
    // match or a field that ran out.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.bad);
}

TEST_F(ControlTest, MalformedRequestsGetNoReply) {
    // Writes the header word as given, because ControlWriter can only produce a correct length.
    // With it a case can carry a right length and be wrong elsewhere: 0x80010000 | 9 goes before
    // five bytes, 9 in all, so only the extra bit is out of place.
    auto header = [](uint32_t word, const std::vector<uint8_t>& rest) {
        std::vector<uint8_t> b;
        b.reserve(4 + rest.size());
        FakeLan_PutWord(b, word);
        for (uint8_t byte : rest) b.push_back(byte);
        return b;
    };
    std::vector<uint8_t> good = ServerInfoRequest();
    std::vector<uint8_t> long_field = good;
    // Byte 3 is the low byte of the big-endian header word. The good request is 14 bytes, so this
    // one claims 15 and the one below claims 13, with the same bytes sent.
    long_field[3]++;
    std::vector<uint8_t> short_field = good;
    short_field[3]--;
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"under a word", {0x80, 0x00, 0x00}},
        {"all ones", header(0xFFFFFFFFu, {2})},
        {"not a control word", header(0x80010000u | 9, {2, 'D', 'O', 'V', 0})},
        {"data packet", header(NETFLAG_UNRELIABLE | 9, {2, 'D', 'O', 'V', 0})},
        {"length field past the bytes", long_field},
        {"length field short of the bytes", short_field},
        {"code only", header(0x80000005u, {2})},
        {"header only", header(0x80000004u, {})},
        {"unknown code", ControlWriter(77).String("DOVIVOZ").Byte(5).Bytes()},
        {"another game", ServerInfoRequest("OTHERGAME")},
        {"connect for another game", ConnectRequest("OTHERGAME")},
        {"connect without fields", ControlWriter(CCREQ_CONNECT).Bytes()},
        {"a reply code", ControlWriter(CCREP_ACCEPT).Long(5).Bytes()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Request("10.0.0.2:5000", c.bytes).empty()) << c.label;
        EXPECT_EQ(nullptr, accepted) << c.label;
    }
    // A refused request must not count as a client either, or junk would slowly fill the server.
    EXPECT_EQ(0, net_accepted_count);
    // None of them holds up a good request behind it.
    ControlReader r = Reply("10.0.0.2:5000", good);
    EXPECT_EQ(CCREP_SERVER_INFO, r.Byte());
}

// Slots 1 and 3 are active, 0 and 2 are not. The number in the request counts active slots, so
// number 0 means slot 1 and number 1 means slot 3.
TEST_F(ControlTest, PlayerInfoCountsActiveSlotsOnly) {
    // Raw storage for two entities, each a header with its fields behind it, aligned for the cast
    // to Edict. It is static, so it keeps old contents if the test is repeated in one process;
    // hence the memset.
    alignas(16) static uint8_t edicts[2][sizeof(EdictHeader) + sizeof(EntityFields)];
    memset(edicts, 0, sizeof edicts);
    for (int i = 0; i < 2; i++) {
        slots[i * 2 + 1].active = 1;
        slots[i * 2 + 1].player_entity = reinterpret_cast<Edict*>(edicts[i]);
    }
    snprintf(slots[1].name, sizeof slots[1].name, "%s", "first");
    slots[1].colours = 0x4A;
    ED_Vars(slots[1].player_entity)->frags = 7.9f;
    snprintf(slots[3].name, sizeof slots[3].name, "%s", "second");
    slots[3].colours = 3;
    // Frags are floats and travel as whole numbers cut towards zero: -2.5 arrives as -2, not -3,
    // and 7.9 as 7.
    ED_Vars(slots[3].player_entity)->frags = -2.5f;
    current_driver = 1;
    // Only slot 3 gets a connection, made before the clock moves 125.6 seconds, so its connection
    // time is reported as 125. Slot 1 has none, and the test stops reading its reply after the
    // frags.
    slots[3].connection = NET_NewBSocket();
    snprintf(slots[3].connection->address_text, 64, "%s", "10.0.0.9:1234");
    Advance(125.6);

    ControlReader r = Reply("10.0.0.2:5000", ControlWriter(CCREQ_PLAYER_INFO).Byte(1).Bytes());
    EXPECT_EQ(CCREP_PLAYER_INFO, r.Byte());
    EXPECT_EQ(1, r.Byte());
    EXPECT_EQ("second", r.String());
    EXPECT_EQ(3, r.Long());
    EXPECT_EQ(-2, r.Long());
    EXPECT_EQ(125, r.Long());
    EXPECT_EQ("10.0.0.9:1234", r.String());
    EXPECT_TRUE(r.AtEnd());

    ControlReader first = Reply("10.0.0.2:5000", ControlWriter(CCREQ_PLAYER_INFO).Byte(0).Bytes());
    EXPECT_EQ(CCREP_PLAYER_INFO, first.Byte());
    EXPECT_EQ(0, first.Byte());
    EXPECT_EQ("first", first.String());
    EXPECT_EQ(0x4A, first.Long());
    EXPECT_EQ(7, first.Long());

    // With two active players, 2 is the first number past the end and 255 is the largest the byte
    // can hold. Both get silence, not an error reply.
    for (int n : {2, 255}) EXPECT_TRUE(Request("10.0.0.2:5000", ControlWriter(CCREQ_PLAYER_INFO).Byte(n).Bytes()).empty());
    EXPECT_TRUE(Request("10.0.0.2:5000", ControlWriter(CCREQ_PLAYER_INFO).Bytes()).empty());  // no number
}

// The walk keeps no state on the server: each request carries the last name heard and the reply
// gives the variable after it. An empty name asks for the first, and a reply with nothing after
// its code marks the end.
TEST_F(ControlTest, RuleInfoWalksTheServerVariables) {
    static Cvar first = {"rule_first", const_cast<char*>("10"), 0, 1, 0, nullptr};
    // Differs from its neighbours in the fourth initialiser, 0 where they have 1, and so must be
    // missing from the answers.
    static Cvar plain = {"rule_plain", const_cast<char*>("x"), 0, 0, 0, nullptr};
    static Cvar second = {"rule_second", const_cast<char*>("abc"), 0, 1, 0, nullptr};
    Cvar_RegisterVariable(&first);
    Cvar_RegisterVariable(&plain);
    Cvar_RegisterVariable(&second);
    std::vector<std::pair<std::string, std::string>> rules;
    std::string previous;
    // Three requests are enough for the two rules and the end mark. The bound keeps a walk that
    // goes in circles from hanging the test.
    for (int i = 0; i < 10; i++) {
        ControlReader r = Reply("10.0.0.2:5000", ControlWriter(CCREQ_RULE_INFO).String(previous).Bytes());
        EXPECT_EQ(CCREP_RULE_INFO, r.Byte());
        if (r.AtEnd()) break;
        // Declarators in one declaration are initialised from left to right, so the name is read
        // before the value, as they lie in the message. As two arguments of one call their order
        // would not be fixed.
        const std::string name = r.String(), value = r.String();
        rules.push_back({name, value});
        previous = name;
    }
    // The variable registered last comes first.
    const std::vector<std::pair<std::string, std::string>> expected = {{"rule_second", "abc"}, {"rule_first", "10"}};
    EXPECT_EQ(expected, rules);
    // An unknown name gets no reply, so a client can tell it from the end of the list, which is a
    // reply without fields.
    EXPECT_TRUE(Request("10.0.0.2:5000", ControlWriter(CCREQ_RULE_INFO).String("no_such_rule").Bytes()).empty());
}

// --- connect requests ---------------------------------------------------------------------------

TEST_F(ControlTest, AnAcceptedClientGetsASocketOfItsOwn) {
    ControlReader r = Reply("10.0.0.2:5000", ConnectRequest());
    EXPECT_EQ(CCREP_ACCEPT, r.Byte());
    // The accept carries the port of a socket opened for this client alone. The client sends its
    // game traffic there, and the accept socket stays free for requests.
    const int port = r.Long();
    EXPECT_TRUE(r.AtEnd());
    ASSERT_NE(nullptr, accepted);
    EXPECT_EQ(1, accepted->driver);
    EXPECT_EQ(0, accepted->landriver);
    EXPECT_NE(fake_lan.accept_socket, accepted->socket);
    NetAddress own = AddressOf(accepted->socket);
    EXPECT_EQ(port, WINS_GetSocketPort(&own));
    // Only the host part is compared, since the text goes on with the port. It shows that the new
    // socket was opened on the server's machine.
    EXPECT_EQ(std::string(kServer), FakeLan_Text(own).substr(0, strlen(kServer)));
    EXPECT_STREQ("10.0.0.2:5000", accepted->address_text);
    NetAddress peer;
    memcpy(&peer, accepted->address, sizeof peer);
    EXPECT_EQ("10.0.0.2:5000", FakeLan_Text(peer));
}

TEST_F(ControlTest, RefusalsSayWhy) {
    // The lambda runs at once, so the code byte is taken off the reader before the text behind it
    // is read and compared.
    EXPECT_EQ("Incompatible version.\n", [&] {
        ControlReader r = Reply("10.0.0.2:5000", ConnectRequest("DOVIVOZ", 4));
        EXPECT_EQ(CCREP_REJECT, r.Byte());
        return r.String();
    }());
    EXPECT_EQ(nullptr, accepted);
    // With one place and one client counted, the server is full. The count decides: no slot is
    // active here.
    SV_Persistent.maxclients = 1;
    net_accepted_count = 1;
    ControlReader full = Reply("10.0.0.3:5000", ConnectRequest());
    EXPECT_EQ(CCREP_REJECT, full.Byte());
    EXPECT_EQ("Server is full.\n", full.String());
    EXPECT_EQ(nullptr, accepted);
    // Neither refusal may leave a connection record in use.
    EXPECT_EQ(nullptr, active_connections);
}

TEST_F(ControlTest, BanRefusesTheMaskedNetwork) {
    struct Case {
        const char* command;
        const char* client;
        bool refused;
    } cases[] = {
        {"ban 192.168.1.0 255.255.255.0", "192.168.1.77:5000", true},
        {"ban 192.168.1.0 255.255.255.0", "192.168.2.77:5000", false},
        // The address's own host bits do not count: both sides are masked.
        {"ban 192.168.1.55 255.255.255.0", "192.168.1.77:5000", true},
        {"ban 192.168.1.55", "192.168.1.55:5000", true},
        {"ban 192.168.1.55", "192.168.1.56:5000", false},
        {"ban off", "192.168.1.55:5000", false},
    };
    for (const Case& c : cases) {
        Cmd_ExecuteLine(c.command, CMDSRC_LOCAL);
        const std::vector<FakeWrite> replies = Request(c.client, ConnectRequest());
        ASSERT_EQ(1u, replies.size()) << c.command << " " << c.client;
        ControlReader r(replies[0].bytes);
        const int code = r.Byte();
        if (c.refused) {
            EXPECT_EQ(CCREP_REJECT, code) << c.command << " " << c.client;
            EXPECT_EQ("You have been banned.\n", r.String());
            EXPECT_EQ(nullptr, accepted);
        } else {
            EXPECT_EQ(CCREP_ACCEPT, code) << c.command << " " << c.client;
            ASSERT_NE(nullptr, accepted);
            // Closed so that no case leaves a record or a used place to the next one. A connection
            // still open would also turn a later request from the same address into a retry.
            NET_Close(accepted);
        }
    }
}

TEST_F(ControlTest, BanCommandTexts) {
    Mark();
    Cmd_ExecuteLine("ban", CMDSRC_LOCAL);
    EXPECT_EQ("Banning not active\n", Output());
    Cmd_ExecuteLine("ban 192.168.1.0 255.255.255.0", CMDSRC_LOCAL);
    Mark();
    Cmd_ExecuteLine("ban", CMDSRC_LOCAL);
    EXPECT_EQ("Banning 192.168.1.0 [255.255.255.0]\n", Output());
    Mark();
    // Three arguments are one more than the command takes, so it prints its usage. The word off,
    // used next, is accepted in capitals too.
    Cmd_ExecuteLine("ban 1 2 3", CMDSRC_LOCAL);
    EXPECT_EQ("BAN ip_address [mask]\n", Output());
    Cmd_ExecuteLine("ban OFF", CMDSRC_LOCAL);
    Mark();
    Cmd_ExecuteLine("ban", CMDSRC_LOCAL);
    EXPECT_EQ("Banning not active\n", Output());
    // Without a local server the line is the server's business.
    SV_State.active = 0;
    Mark();
    Cmd_ExecuteLine("ban 10.1.1.1", CMDSRC_LOCAL);
    // Zero means no ban is set: the address must not be stored on this side when the line belongs
    // to a remote server.
    EXPECT_EQ(0u, ban_address);
    EXPECT_NE(std::string::npos, Output().find("not connected"));
}

TEST_F(ControlTest, BanFromAClientNeedsPrivilegeInDeathmatch) {
    ProgsAsm as;
    // The deathmatch flag is a global of the game program, so a program has to be loaded before
    // PR_GLOBAL can write it below.
    ProgsAsm_Init(&as, PROGS_LAYOUT_111);
    LoadProgs(&as);
    ClientSlot* client = &slots[0];
    client->active = 1;
    // The slot's message buffer is set up by hand. The command's answer to a client is written
    // into it, and with no storage behind it there would be nowhere to put the text.
    client->message = sizebuf{};
    client->message.data = client->message_buffer;
    client->message.maxsize = sizeof client->message_buffer;
    Host_CurrentClient = client;
    PR_GLOBAL(deathmatch_mode) = 1;
    Cmd_ExecuteLine("ban 10.1.1.1", CMDSRC_CLIENT);
    // In deathmatch a client without privilege is ignored and the ban stays unset. The same line
    // works once the flag is set.
    EXPECT_EQ(0u, ban_address);
    client->privileged = 1;
    Cmd_ExecuteLine("ban 10.1.1.1", CMDSRC_CLIENT);
    EXPECT_EQ(DevNet_InetAddr("10.1.1.1"), ban_address);
    Mark();
    Cmd_ExecuteLine("ban", CMDSRC_CLIENT);
    EXPECT_EQ("", Output());  // the text goes to the client
    // Built from cursize, because the buffer holds message data with the text inside it, not one
    // terminated string.
    const std::string sent(reinterpret_cast<char*>(client->message.data), (size_t)client->message.cursize);
    EXPECT_NE(std::string::npos, sent.find("Banning 10.1.1.1 [255.255.255.255]\n"));
}

TEST_F(ControlTest, ASecondRequestFromTheSameAddressGetsTheSamePortThenClosesTheOldConnection) {
    ControlReader first = Reply("10.0.0.2:5000", ConnectRequest());
    ASSERT_EQ(CCREP_ACCEPT, first.Byte());
    const int port = first.Long();
    // Copied because the next Request overwrites accepted.
    bsocket* connection = accepted;
    ASSERT_NE(nullptr, connection);
    Advance(1.0);
    ControlReader again = Reply("10.0.0.2:5000", ConnectRequest());
    EXPECT_EQ(CCREP_ACCEPT, again.Byte());
    EXPECT_EQ(port, again.Long());
    // The repeated accept names the old port and makes no second connection. This is what repairs
    // a reply lost on its way to the client.
    EXPECT_EQ(nullptr, accepted);
    EXPECT_EQ(0, connection->disconnected);
    // Three seconds have now passed since the accept. The client must have restarted, so its old
    // connection is closed and this request gets no answer; the client's next try is treated as a
    // new one. A retry 2.5 seconds after the accept still gets the same port.
    Advance(2.0);
    EXPECT_TRUE(Request("10.0.0.2:5000", ConnectRequest()).empty());
    EXPECT_EQ(nullptr, accepted);
    EXPECT_EQ(1, connection->disconnected);
    EXPECT_FALSE(fake_lan.sockets[connection->socket].open);
    // Its next try gets in.
    ControlReader next = Reply("10.0.0.2:5000", ConnectRequest());
    EXPECT_EQ(CCREP_ACCEPT, next.Byte());
    EXPECT_NE(nullptr, accepted);
}

// A client is known by address and port together. Two players behind one host must each keep their
// own connection, and the retry or restart of one must not touch the other.
TEST_F(ControlTest, AConnectFromAnotherPortOfAPlayersHostIsAnotherClient) {
    ControlReader first = Reply("10.0.0.2:5000", ConnectRequest());
    ASSERT_EQ(CCREP_ACCEPT, first.Byte());
    const int player_port = first.Long();
    bsocket* player = accepted;
    ASSERT_NE(nullptr, player);
    ControlReader second = Reply("10.0.0.2:5001", ConnectRequest());
    ASSERT_EQ(CCREP_ACCEPT, second.Byte());
    const int other_port = second.Long();
    bsocket* other = accepted;
    ASSERT_NE(nullptr, other);
    EXPECT_NE(player, other);
    EXPECT_NE(player_port, other_port);
    EXPECT_STREQ("10.0.0.2:5001", other->address_text);
    EXPECT_EQ(0, player->disconnected);
    // Each one's retry gets its own accept again.
    Advance(1.0);
    ControlReader again = Reply("10.0.0.2:5001", ConnectRequest());
    EXPECT_EQ(CCREP_ACCEPT, again.Byte());
    EXPECT_EQ(other_port, again.Long());
    EXPECT_EQ(nullptr, accepted);
    // A restart on the first one's port closes that one only.
    Advance(2.0);
    EXPECT_TRUE(Request("10.0.0.2:5000", ConnectRequest()).empty());
    EXPECT_EQ(1, player->disconnected);
    EXPECT_EQ(0, other->disconnected);
    EXPECT_TRUE(fake_lan.sockets[other->socket].open);
}

// A connect request can fail at two points: before a socket exists, and after one is opened. Both
// must return the record. The second must also close the socket exactly once, which the count of
// closes shows.
TEST_F(ControlTest, FailedSocketsGiveTheRecordBack) {
    fake_lan.fail_open = true;
    EXPECT_TRUE(Request("10.0.0.2:5000", ConnectRequest()).empty());
    EXPECT_EQ(nullptr, active_connections);
    fake_lan.fail_open = false;
    fake_lan.fail_connect = true;
    const int closes = fake_lan.closes;
    EXPECT_TRUE(Request("10.0.0.2:5000", ConnectRequest()).empty());
    EXPECT_EQ(nullptr, active_connections);
    EXPECT_EQ(closes + 1, fake_lan.closes);
}

// --- the search ------------------------------------------------------------------------------

struct SearchTest : ControlTest {
    // A server-info reply from `from` naming itself at `address`.
    void Hear(const char* from, const char* address, const char* name, const char* map = "keep", int users = 1,
              int max_users = 8, int version = 5) {
        // Put straight on the control socket, where the search reads its replies. The sender and
        // the address the server gives for itself are separate arguments, so a test can make them
        // differ.
        FakeLan_Queue(fake_lan.control_socket, FakeLan_Address(from),
                      ControlWriter(CCREP_SERVER_INFO).String(address).String(name).String(map).Byte(users)
                          .Byte(max_users).Byte(version).Bytes());
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < server_list_count; i++) out.push_back(server_list[i].name);
        return out;
    }
    // With 0 the search only reads what is already waiting and broadcasts nothing, so the list
    // depends on the queued replies alone.
    void Collect() {
        current_driver = 1;
        Datagram_SearchForHosts(0);
    }
};

TEST_F(SearchTest, RepliesFillTheServerListWithUniqueNames) {
    Hear("10.0.0.20:26000", "10.0.0.20:26000", "arena", "e1m1", 3, 8);
    Hear("10.0.0.21:26000", "10.0.0.21:26000", "arena");
    Hear("10.0.0.22:26000", "10.0.0.22:26000", "ARENA");
    Hear("10.0.0.23:26000", "10.0.0.23:26000", "old", "keep", 0, 4, 4);
    Hear("10.0.0.24:26000", "10.0.0.24:26000", "srv9");
    Hear("10.0.0.25:26000", "10.0.0.25:26000", "srv9");
    Hear("10.0.0.26:26000", "10.0.0.26:26000", "averyveryverylongname", "averyveryverylongmap");
    Hear("10.0.0.27:26000", "10.0.0.27:26000", "");
    Collect();
    ASSERT_EQ(8, server_list_count);
    EXPECT_EQ("arena", Names()[0]);
    // Names are compared without regard to case and a digit is added until one is free. The second
    // arena becomes arena0; ARENA clashes with arena, ARENA0 clashes with arena0, and ARENA1 is
    // free.
    EXPECT_EQ("arena0", Names()[1]);
    EXPECT_EQ("ARENA1", Names()[2]);
    // This server reported version 4 where 5 is spoken. It is listed all the same, with a star in
    // front.
    EXPECT_EQ("*old", Names()[3]);
    EXPECT_EQ("srv9", Names()[4]);
    EXPECT_EQ("srv90", Names()[5]);
    EXPECT_EQ("averyveryverylo", Names()[6]);  // 15 characters
    EXPECT_STREQ("averyveryverylo", server_list[6].map);
    EXPECT_EQ("", Names()[7]);
    const HostCacheEntry& e = server_list[0];
    EXPECT_STREQ("e1m1", e.map);
    EXPECT_EQ(3, e.users);
    EXPECT_EQ(8, e.max_users);
    EXPECT_EQ(1, e.driver);
    EXPECT_EQ(0, e.landriver);
    EXPECT_STREQ("10.0.0.20:26000", e.connect_name);
    // With 8 entries further replies are read and passed over.
    Hear("10.0.0.30:26000", "10.0.0.30:26000", "late");
    // Datagram_SearchOneLan is called without its usual caller, so the LAN driver it works on is
    // chosen here.
    current_lan_driver = 0;
    Datagram_SearchOneLan(0);
    EXPECT_EQ(8, server_list_count);
    // The late reply must be taken off the queue although there is no room for it, or it would
    // still be waiting for the next reader of this socket.
    EXPECT_TRUE(fake_lan.sockets[fake_lan.control_socket].queue.empty());
}

TEST_F(SearchTest, EmptyNamesMadeUniqueStayInTheirField) {
    Hear("10.0.0.20:26000", "10.0.0.20:26000", "");
    Hear("10.0.0.21:26000", "10.0.0.21:26000", "");
    Hear("10.0.0.22:26000", "10.0.0.22:26000", "fifteenletters9");
    Hear("10.0.0.23:26000", "10.0.0.23:26000", "fifteenletters9");
    Collect();
    ASSERT_EQ(4, server_list_count);
    EXPECT_EQ("", Names()[0]);
    EXPECT_EQ("0", Names()[1]);
    // A 15-character name has no room for a digit, so its last character is stepped instead: 9
    // becomes the next character, a colon. An empty name has no last character to step and simply
    // becomes 0.
    EXPECT_EQ("fifteenletters9", Names()[2]);
    EXPECT_EQ("fifteenletters:", Names()[3]);
}

TEST_F(SearchTest, RepliesThatCannotBeTrustedAreSkipped) {
    // The fake can resolve this name, so the entry would show up if the search looked up names
    // that strangers send.
    fake_lan.names["evil.example"] = FakeLan_Address("10.9.9.9:26000");
    Hear("10.0.0.20:26000", "evil.example", "named");                // a name to look up
    Hear("10.0.0.21:26000", "10.0.0.21", "noport");                 // not a:b:c:d:port
    Hear("10.0.0.22:26000", "10.0.0.256:26000", "badpart");
    Hear("10.0.0.23:26000", "10.0.0.23:70000", "badport");
    Hear("10.0.0.24:26000", "10.0.0.24:26000x", "trailing");
    Hear("10.0.0.25:26000", "5:26000", "partial");
    Hear("10.0.0.1:26000", "10.0.0.1:26000", "ownhost");            // this machine's own server
    // The header length is right, but the message stops after the name, with the map and the
    // numbers missing.
    FakeLan_Queue(fake_lan.control_socket, FakeLan_Address("10.0.0.26:26000"),
                  ControlWriter(CCREP_SERVER_INFO).String("10.0.0.26:26000").String("cut").Bytes());
    FakeLan_Queue(fake_lan.control_socket, FakeLan_Address("10.0.0.27:26000"),
                  ControlWriter(CCREP_PLAYER_INFO).Byte(0).String("x").Bytes());
    // Stands behind the bad replies on purpose: it is listed only if a skipped reply does not end
    // the reading.
    Hear("10.0.0.28:26000", "10.0.0.28:26000", "good");
    // Duplicates are judged by the address in the message, not by the sender. The first reply with
    // an address keeps its place.
    Hear("10.0.0.29:26000", "10.0.0.28:26000", "same");             // an address already listed
    Collect();
    ASSERT_EQ(1, server_list_count);
    EXPECT_EQ("good", Names()[0]);
}

TEST_F(SearchTest, TheSlistCommandBroadcastsTwiceAndListsWhatAnswered) {
    ServerAnswers();
    // Each clock read moves time on by 10 ms, so the timed steps of the search come due by polling
    // alone, with no sleeping.
    ClockStep(0.01);
    search_include_local = 0;  // the local server is not on the LAN list
    Mark();
    NET_Slist_f();
    // The bound turns a search that does not finish into a failed check on the next line instead
    // of a hang.
    for (int i = 0; i < 100000 && search_running; i++) NET_RunPollProcedures();
    EXPECT_EQ(0, search_running);
    int broadcasts = 0;
    for (const FakeWrite& w : fake_lan.writes) broadcasts += w.broadcast;
    EXPECT_EQ(2, broadcasts);
    ASSERT_EQ(1, server_list_count);  // the second answer has the same address
    EXPECT_STREQ("arena", server_list[0].name);
    EXPECT_STREQ("keep", server_list[0].map);
    EXPECT_EQ(FakeLan_Text(ServerAddress()), server_list[0].connect_name);
    const std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("Looking for Torvi II servers...\n"));
    EXPECT_NE(std::string::npos, out.find("arena       Fake LAN keep        0/ 4\n"));
    EXPECT_NE(std::string::npos, out.find("== end list ==\n\n"));
}

// --- the client's handshake ----------------------------------------------------------------------

struct HandshakeTest : ControlTest {
    std::string target;
    // The server's address is taken as text first, then the client moves to its own machine. With
    // 0.1 seconds a clock read, the client's wait for a reply runs out by itself.
    void SetUp() override {
        ControlTest::SetUp();
        target = FakeLan_Text(ServerAddress());
        OnHost("10.0.0.2");
        ClockStep(0.1);
    }
    bsocket* Connect() {
        current_driver = 1;
        return Datagram_Connect(target.c_str());
    }
    // Answers each connect request with `reply`, sent from `from` (the server when empty).
    void Answer(std::vector<uint8_t> reply, std::string from = "") {
        // Captured by value, because the hook is called long after the arguments of Answer are
        // gone.
        fake_lan.on_write = [this, reply, from](const FakeWrite& w) {
            if (w.broadcast || FakeLan_Find(w.to) != fake_lan.accept_socket) return;
            // Takes the request away so that the accept socket does not collect unanswered ones.
            // The prepared reply is queued directly and not written, so the hook does not call
            // itself.
            fake_lan.sockets[fake_lan.accept_socket].queue.clear();
            FakeLan_Queue(w.socket, from.empty() ? ServerAddress() : FakeLan_Address(from.c_str()), reply);
        };
    }
    int ConnectRequestsSent() {
        int n = 0;
        // Writes are logged before the drop hook is asked, so lost requests count too. The count
        // runs over the whole test, not over one attempt.
        for (const FakeWrite& w : fake_lan.writes)
            if (!w.broadcast && FakeLan_Find(w.to) == fake_lan.accept_socket) n++;
        return n;
    }
};

TEST_F(HandshakeTest, AnAcceptedConnectionTalksToTheServersNewSocket) {
    ServerAnswers();
    // The connection is made by number, and the fake's reverse lookup compares hosts without
    // ports. The connection therefore carries the name instead of the address.
    fake_lan.names["arena.lan"] = ServerAddress();
    Mark();
    bsocket* c = Connect();
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(1u, server_accepted.size());
    bsocket* s = server_accepted[0];
    EXPECT_TRUE(InOrder(Output(), {"trying...\n", "Connection accepted\n"}));
    EXPECT_EQ(std::string::npos, Output().find("still trying"));
    NetAddress peer;
    memcpy(&peer, c->address, sizeof peer);
    // After the handshake the client must talk to the socket opened for it, whose port came with
    // the accept, not to the accept socket it wrote to first.
    EXPECT_EQ(FakeLan_Text(AddressOf(s->socket)), FakeLan_Text(peer));
    EXPECT_STREQ("arena.lan", c->address_text);
    EXPECT_EQ(1, c->driver);
    EXPECT_EQ(0, c->disconnected);

    // Messages flow both ways between the two new sockets.
    uint8_t bytes[3000];
    for (int i = 0; i < 3000; i++) bytes[i] = (uint8_t)(i * 3);
    sizebuf m{0, 0, bytes, sizeof bytes, sizeof bytes};
    ASSERT_EQ(1, Datagram_SendMessage(c, &m));
    int got = 0;
    // 3000 bytes do not fit one datagram, so the message goes in pieces. Both ends have to read in
    // turn: s takes a piece, and c takes the acknowledgement that lets the next piece out. The
    // result stays 0 until the message is whole.
    for (int i = 0; i < 20 && got == 0; i++) {
        got = Datagram_GetMessage(s);
        Datagram_GetMessage(c);
    }
    ASSERT_EQ(1, got);
    EXPECT_EQ(0, memcmp(bytes, net_message.data, sizeof bytes));
    m.cursize = 10;
    ASSERT_EQ(1, Datagram_SendUnreliableMessage(s, &m));
    // 2 stands for an unreliable message, 1 for a reliable one.
    EXPECT_EQ(2, Datagram_GetMessage(c));
    EXPECT_EQ(0, memcmp(bytes, net_message.data, 10));
}

TEST_F(HandshakeTest, ASilentServerGetsThreeTriesOverAboutSevenAndAHalfSeconds) {
    fake_lan.drop = [](const FakeWrite&) { return true; };
    // Asks for a failed connect to lead back to a menu page. The checks below show that the key
    // focus and the page are set and that the request is used up.
    m_failure_return = 1;
    m_failure_state = 12;
    key_dest = KEYDEST_GAME;
    Mark();
    const double start = NET_RefreshTime();
    EXPECT_EQ(nullptr, Connect());
    const double took = NET_RefreshTime() - start;
    // Three waits of 2.5 seconds make 7.5. The extra second allowed is for the 0.1-second steps,
    // which can overshoot the end of each wait.
    EXPECT_GE(took, 7.5);
    EXPECT_LT(took, 8.5);
    EXPECT_EQ(3, ConnectRequestsSent());
    // The line is printed after each wait that runs out, the last included, so three tries give
    // three of them.
    EXPECT_EQ("trying...\nstill trying...\nstill trying...\nstill trying...\nNo Response\n", Output());
    EXPECT_STREQ("No Response", m_failure_reason);
    EXPECT_EQ(KEYDEST_MENU, key_dest);
    EXPECT_EQ(12, menu_state);
    EXPECT_EQ(0, m_failure_return);
    EXPECT_EQ(nullptr, active_connections);  // the record went back
    EXPECT_EQ(0, fake_lan.double_closes);
}

TEST_F(HandshakeTest, ALostRequestIsRepairedByTheNextTry) {
    bool lose = true;
    fake_lan.drop = [&](const FakeWrite& w) {
        // The comma expression clears the flag and returns true, so only the first request is
        // lost. The host test comes first, which keeps other writes from using up the loss.
        if (FakeLan_Find(w.to) == fake_lan.accept_socket && lose) return lose = false, true;
        return false;
    };
    ServerAnswers();
    Mark();
    EXPECT_NE(nullptr, Connect());
    EXPECT_EQ("trying...\nstill trying...\nConnection accepted\n", Output());
    EXPECT_EQ(2, ConnectRequestsSent());
}

// The retry comes 2.5 s after the first request; the server, which took the
// client in at the first, gives it the same accept again.
TEST_F(HandshakeTest, ALostAcceptIsRepairedByTheNextTry) {
    bool lose = true;
    fake_lan.drop = [&](const FakeWrite& w) {
        // The server has already made its connection when the accept is thrown away, so the two
        // sides disagree until the client asks again.
        if (w.socket == fake_lan.accept_socket && lose) return lose = false, true;
        // A third try would be too late to matter.
        return ConnectRequestsSent() > 2;
    };
    ServerAnswers();
    Mark();
    bsocket* c = Connect();
    ASSERT_NE(nullptr, c) << Output();
    EXPECT_EQ("trying...\nstill trying...\nConnection accepted\n", Output());
    EXPECT_EQ(2, ConnectRequestsSent());
    // One entry shows that the retry was answered from the existing connection and that no second
    // client was taken in.
    ASSERT_EQ(1u, server_accepted.size());
    bsocket* s = server_accepted[0];
    EXPECT_EQ(0, s->disconnected);
    NetAddress peer;
    memcpy(&peer, c->address, sizeof peer);
    EXPECT_EQ(FakeLan_Text(AddressOf(s->socket)), FakeLan_Text(peer));
}

// Each of these replies comes from the right address and ends the attempt at the first try, unlike
// silence. A port must lie in 1 to 65535, so 0, 65536 and -5 are all bad. The reject text is
// printed as it is, percent signs included; the menu keeps a shorter copy of a long one.
TEST_F(HandshakeTest, RepliesThatEndTheAttempt) {
    struct Case {
        const char* label;
        std::vector<uint8_t> reply;
        const char* printed;  // after "trying...\n"
        const char* reason;
    } cases[] = {
        {"full", ControlWriter(CCREP_REJECT).String("Server is full.\n").Bytes(), "Server is full.\n",
         "Server is full.\n"},
        {"reason is no format", ControlWriter(CCREP_REJECT).String("100%s %n%d\n").Bytes(), "100%s %n%d\n",
         "100%s %n%d\n"},
        {"long reason", ControlWriter(CCREP_REJECT).String(std::string(50, 'r')).Bytes(),
         "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr", "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
        {"port 0", ControlWriter(CCREP_ACCEPT).Long(0).Bytes(), "Bad Response\n", "Bad Response"},
        {"port 65536", ControlWriter(CCREP_ACCEPT).Long(65536).Bytes(), "Bad Response\n", "Bad Response"},
        {"negative port", ControlWriter(CCREP_ACCEPT).Long(-5).Bytes(), "Bad Response\n", "Bad Response"},
        {"no port", ControlWriter(CCREP_ACCEPT).Bytes(), "Bad Response\n", "Bad Response"},
        {"other code", ControlWriter(CCREP_SERVER_INFO).String("x").Bytes(), "Bad Response\n", "Bad Response"},
    };
    for (const Case& c : cases) {
        Answer(c.reply);
        // Emptied so that the reason left by the case before cannot pass for this one's.
        m_failure_reason[0] = 0;
        Mark();
        EXPECT_EQ(nullptr, Connect()) << c.label;
        EXPECT_EQ(std::string("trying...\n") + c.printed, Output()) << c.label;
        EXPECT_STREQ(c.reason, m_failure_reason) << c.label;
        EXPECT_EQ(nullptr, active_connections) << c.label;
    }
    EXPECT_EQ(0, fake_lan.double_closes);
}

TEST_F(HandshakeTest, RepliesFromElsewhereAreShownAndPassedOver) {
    Answer(ControlWriter(CCREP_ACCEPT).Long(41000).Bytes(), "10.0.0.66:26000");
    Mark();
    EXPECT_EQ(nullptr, Connect());
    // One reply per request and three requests. The message itself is a valid accept; only its
    // sender is wrong, so the client keeps waiting and finally gives up.
    EXPECT_EQ(3u, Count(Output(), "wrong reply address\n"));
    EXPECT_EQ(3u, Count(Output(), "Expected: "));
    EXPECT_NE(std::string::npos, Output().find("No Response\n"));
    // Junk from the server itself is passed over quietly.
    Answer({0x80, 0x00, 0x00, 0x09, 1});
    Mark();
    // The five bytes claim a length of nine. Such a packet is not an answer and does not end the
    // attempt as a bad response would.
    EXPECT_EQ(nullptr, Connect());
    EXPECT_EQ(std::string::npos, Output().find("wrong reply address"));
    EXPECT_NE(std::string::npos, Output().find("No Response\n"));
}

TEST_F(HandshakeTest, ReadErrorsAndUnknownHostsEndAtOnce) {
    fake_lan.fail_read = true;
    Mark();
    EXPECT_EQ(nullptr, Connect());
    EXPECT_EQ("trying...\nNetwork Error\n", Output());
    EXPECT_STREQ("Network Error", m_failure_reason);
    fake_lan.fail_read = false;
    Mark();
    // Called directly with a name that is not in the fake's list and does not begin with a digit,
    // so the lookup fails before anything is printed or sent.
    current_driver = 1;
    EXPECT_EQ(nullptr, Datagram_Connect("nowhere"));
    EXPECT_EQ("", Output());
    fake_lan.fail_connect = true;
    EXPECT_EQ(nullptr, Connect());
    EXPECT_EQ(nullptr, active_connections);
}

// --- test and test2 --------------------------------------------------------------------------------

struct QueryTest : ControlTest {
    void SetUp() override {
        ControlTest::SetUp();
        OnHost("10.0.0.2");
        ClockStep(0.01);
    }
    // Polls until both queries are over (or a bound).
    void RunPolls() {
        // The queries go on in scheduled polls, not inside the command, so something has to run
        // them. Each clock read adds 10 ms, which brings the polls due.
        for (int i = 0; i < 100000 && (datagram_test.running || datagram_test2.running); i++) NET_RunPollProcedures();
    }
};

TEST_F(QueryTest, TestListsThePlayers) {
    alignas(16) static uint8_t edict[sizeof(EdictHeader) + sizeof(EntityFields)];
    memset(edict, 0, sizeof edict);
    slots[2].active = 1;
    slots[2].player_entity = reinterpret_cast<Edict*>(edict);
    snprintf(slots[2].name, sizeof slots[2].name, "%s", "runner");
    slots[2].colours = 0x37;
    ED_Vars(slots[2].player_entity)->frags = 12;
    current_driver = 1;
    slots[2].connection = NET_NewBSocket();
    snprintf(slots[2].connection->address_text, 64, "%s", "10.0.0.9:1234");
    // The time is shown in whole minutes: 200 seconds and the small clock steps after it give 3.
    // The colour byte 0x37 is shown as its two halves, 3 and 7.
    Advance(200);
    ServerAnswers();
    Mark();
    Cmd_ExecuteLine("test \"10.0.0.7\"", CMDSRC_LOCAL);
    EXPECT_EQ(1, datagram_test.running);
    int requests = 0;
    for (const FakeWrite& w : fake_lan.writes) requests += FakeLan_Find(w.to) == fake_lan.accept_socket;
    // A bare address says nothing about the server's size, so one request goes out for each of 16
    // player numbers. Only number 0 is an active player, and the others stay unanswered.
    EXPECT_EQ(16, requests);
    RunPolls();
    EXPECT_EQ(0, datagram_test.running);
    EXPECT_EQ("runner\n  frags: 12  colors:3 7  time:3\n  10.0.0.9:1234\n", Output());
    EXPECT_FALSE(fake_lan.sockets[datagram_test.socket].open);
}

TEST_F(QueryTest, TestEndsOnAnUnexpectedReplyAndIgnoresOtherSenders) {
    fake_lan.on_write = [this](const FakeWrite& w) {
        if (FakeLan_Find(w.to) != fake_lan.accept_socket) return;
        fake_lan.sockets[fake_lan.accept_socket].queue.clear();
        // Four header bytes and the code come first, so byte 5 is the player number asked for.
        // Number 0 is answered by a stranger, which must be ignored; number 1 by the server with
        // the wrong code, which must end the query.
        const uint8_t n = w.bytes[5];
        if (n == 0)
            FakeLan_Queue(w.socket, FakeLan_Address("10.0.0.66:26000"),
                          ControlWriter(CCREP_PLAYER_INFO).Byte(0).String("intruder").Long(0).Long(0).Long(0).String("x")
                              .Bytes());
        if (n == 1) FakeLan_Queue(w.socket, ServerAddress(), ControlWriter(CCREP_RULE_INFO).Bytes());
    };
    Mark();
    Cmd_ExecuteLine("test \"10.0.0.7\"", CMDSRC_LOCAL);
    RunPolls();
    EXPECT_EQ("Unexpected repsonse to Player Info request\n", Output());
    EXPECT_EQ(0, datagram_test.running);
    // It can run again.
    fake_lan.on_write = nullptr;
    Cmd_ExecuteLine("test \"10.0.0.7\"", CMDSRC_LOCAL);
    EXPECT_EQ(1, datagram_test.running);
}

TEST_F(QueryTest, Test2PrintsEachServerVariableThenStops) {
    static Cvar rules[3] = {{"rule_one", const_cast<char*>("1"), 0, 1, 0, nullptr},
                            {"rule_two", const_cast<char*>("two"), 0, 1, 0, nullptr},
                            {"rule_three_is_long", const_cast<char*>("a value longer than sixteen"), 0, 1, 0,
                             nullptr}};
    for (Cvar& c : rules) Cvar_RegisterVariable(&c);
    ServerAnswers();
    Mark();
    Cmd_ExecuteLine("test2 \"10.0.0.7\"", CMDSRC_LOCAL);
    // The first query is still running, so this one must do nothing. Otherwise the list below
    // would be printed twice.
    Cmd_ExecuteLine("test2 \"10.0.0.7\"", CMDSRC_LOCAL);  // one at a time
    RunPolls();
    EXPECT_EQ(0, datagram_test2.running);
    // Name and value are each cut or padded to 16 characters. Each reply leads to a request for
    // the next variable, and the one registered last comes first.
    EXPECT_EQ("rule_three_is_lo  a value longer t\nrule_two          two             \n"
              "rule_one          1               \n",
              Output());
}

TEST_F(QueryTest, Test2EndsOnAnUnexpectedReply) {
    fake_lan.on_write = [this](const FakeWrite& w) {
        if (FakeLan_Find(w.to) != fake_lan.accept_socket) return;
        fake_lan.sockets[fake_lan.accept_socket].queue.clear();
        FakeLan_Queue(w.socket, ServerAddress(), ControlWriter(CCREP_PLAYER_INFO).Byte(0).Bytes());
    };
    Mark();
    Cmd_ExecuteLine("test2 \"10.0.0.7\"", CMDSRC_LOCAL);
    RunPolls();
    EXPECT_EQ("Unexpected repsonse to Rule Info request\n", Output());
}

TEST_F(QueryTest, AServerListNameSelectsItsAddressAndPlayerCount) {
    server_list_count = 1;
    HostCacheEntry& e = server_list[0];
    snprintf(e.name, sizeof e.name, "%s", "arena");
    e.driver = 1;
    e.max_users = 3;
    NetAddress a = ServerAddress();
    memcpy(e.address, &a, sizeof a);
    // The name matches without regard to case. The entry's max_users then sets the number of
    // requests, 3 here instead of the 16 used for a plain address.
    Cmd_ExecuteLine("test ARENA", CMDSRC_LOCAL);
    int requests = 0;
    for (const FakeWrite& w : fake_lan.writes) requests += FakeLan_Find(w.to) == fake_lan.accept_socket;
    EXPECT_EQ(3, requests);
}

// --- start-up -----------------------------------------------------------------------------------

TEST_F(FakeLanTest, NoLanLeavesTheRowOutWithOnlyItsStatistics) {
    // The base fixture has already started the LAN driver, so it is shut down first; otherwise its
    // initialised mark would be left from that start.
    Datagram_Shutdown();
    EXPECT_EQ(0, net_landrivers[0].initialised);
    // Clears the commands registered by the first start, so that Cmd_IsCommand tells what the next
    // Datagram_Init adds.
    Cmd_ResetCommands();
    static const char* argv[] = {"", "-nolan"};
    COM_InitArgv(2, argv);
    // Starting the fake driver opens a control socket, and the socket table does not shrink on
    // close. An unchanged size means that the driver was not started.
    const int inits = (int)fake_lan.sockets.size();
    EXPECT_EQ(-1, Datagram_Init());
    EXPECT_EQ(inits, (int)fake_lan.sockets.size());  // no LAN driver started
    EXPECT_TRUE(Cmd_IsCommand("net_stats"));
    EXPECT_FALSE(Cmd_IsCommand("ban"));
    EXPECT_FALSE(Cmd_IsCommand("test"));
    // Without it every LAN driver that starts is noted; one that does not stays out.
    Cmd_ResetCommands();
    // A count of 1 hides the -nolan word in the same array.
    COM_InitArgv(1, argv);
    fake_lan.fail_init = true;
    // A LAN driver that fails to start is not an error for the row: it still succeeds and has its
    // commands, and connecting or checking for clients simply finds nothing.
    EXPECT_EQ(0, Datagram_Init());
    EXPECT_EQ(0, net_landrivers[0].initialised);
    EXPECT_TRUE(Cmd_IsCommand("ban") && Cmd_IsCommand("test") && Cmd_IsCommand("test2"));
    current_driver = 1;
    EXPECT_EQ(nullptr, Datagram_Connect("10.0.0.7"));
    EXPECT_EQ(nullptr, Datagram_CheckNewConnections());
}

// --- the UDP driver on 127.0.0.1 ----------------------------------------------------------------------

// The connection layer on the real UDP driver bound to 127.0.0.1, on the real clock.
struct UdpTest : EngineTest {
    // Holds a pointer into port_text, so both are members and port_text must not change once the
    // arguments are built.
    std::vector<const char*> argv;
    std::string port_text;
    // Done in the constructor, so the choice is already made when the base SetUp runs. Real
    // sockets need real time to pass.
    UdpTest() { engine.virtual_clock = false; }
    void SetUp() override {
        EngineTest::SetUp();
        Cbuf_Init();
        Cmd_Init();
        SV_Persistent.maxclients = 4;
        SV_Persistent.slot_count = 4;
        SV_Persistent.clients = slots;
        cls.state = CS_DISCONNECTED;
        // PortFor gives each process a pair of neighbouring ports: process 1234 gets 22468 for the
        // listener here and 22469 for the dedicated server below.
        port_text = std::to_string(PortFor(0));
        argv = {"", "-ip", "127.0.0.1", "-listen", "-port", port_text.c_str()};
        COM_InitArgv((int)argv.size(), argv.data());
        NET_Init();
        ASSERT_EQ(1, net_drivers[1].initialised);
        ASSERT_EQ(1, net_landrivers[0].initialised);
    }
    // A port of this test process's own, so parallel runs do not meet.
    static int PortFor(int n) { return 20000 + (int)(getpid() % 15000) * 2 + n; }
    static NetAddress Loopback(int port) {
        NetAddress a;
        WINS_StringToAddr(("127.0.0.1:" + std::to_string(port)).c_str(), &a);
        return a;
    }
    // Reads a datagram from the socket, waiting up to a second for it.
    static std::vector<uint8_t> Receive(int socket) {
        uint8_t buffer[2048];
        NetAddress from;
        for (int i = 0; i < 1000; i++) {
            const int n = WINS_Read(socket, buffer, sizeof buffer, &from);
            // Zero and a negative result are treated alike: wait a millisecond and try again.
            // After about a second the caller gets an empty vector.
            if (n > 0) return std::vector<uint8_t>(buffer, buffer + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }
    // Serves the accept socket until a reply reaches `socket`.
    static std::vector<uint8_t> ServeUntilReply(int socket) {
        uint8_t buffer[2048];
        NetAddress from;
        for (int i = 0; i < 1000; i++) {
            // Client and server share this one thread, so the server has to be given a turn before
            // each look for the reply.
            NET_CheckNewConnections();
            const int n = WINS_Read(socket, buffer, sizeof buffer, &from);
            if (n > 0) return std::vector<uint8_t>(buffer, buffer + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }
    ClientSlot slots[4]{};
};

TEST_F(UdpTest, EmptyAndOversizedDatagramsDoNotHoldUpTheRequestsBehindThem) {
    const int client = WINS_OpenSocket(0);
    ASSERT_NE(-1, client);
    NetAddress server = Loopback(net_port);
    std::vector<uint8_t> oversized(20000, 0x80);
    const std::vector<uint8_t> request = ServerInfoRequest();
    // The good request is sent last, so it is reached only if the empty and the 20000-byte
    // datagrams before it are both passed over.
    ASSERT_EQ(0, WINS_Write(client, nullptr, 0, &server));
    ASSERT_EQ((int)oversized.size(), WINS_Write(client, oversized.data(), (int)oversized.size(), &server));
    ASSERT_EQ((int)request.size(), WINS_Write(client, request.data(), (int)request.size(), &server));
    ControlReader r(ServeUntilReply(client));
    EXPECT_FALSE(r.bad);
    EXPECT_EQ(CCREP_SERVER_INFO, r.Byte());
    EXPECT_EQ("127.0.0.1:" + std::to_string(net_port), r.String());
}

TEST_F(UdpTest, AnOversizedDatagramDoesNotEndAConnection) {
    const int a = WINS_OpenSocket(0), b = WINS_OpenSocket(0);
    NetAddress address_a, address_b;
    WINS_GetSocketAddr(a, &address_a);
    WINS_GetSocketAddr(b, &address_b);
    current_driver = 1;
    bsocket* connection = NET_NewBSocket();
    ASSERT_NE(nullptr, connection);
    connection->socket = a;
    connection->landriver = 0;
    memcpy(connection->address, &address_b, sizeof address_b);
    // 2000 bytes are more than a connection reads at once. The small packet sent after it has 8
    // header bytes and 3 of payload, and must still arrive as an unreliable message.
    std::vector<uint8_t> junk(2000, 0x11);
    WINS_Write(b, junk.data(), (int)junk.size(), &address_a);
    const std::vector<uint8_t> packet = FakeLan_Packet(NETFLAG_UNRELIABLE, 0, {1, 2, 3});
    WINS_Write(b, packet.data(), (int)packet.size(), &address_a);
    int result = 0;
    // A negative result ends the loop at once and fails the check below, so an error caused by the
    // big datagram would not be hidden by waiting on.
    for (int i = 0; i < 1000 && result == 0; i++) {
        result = Datagram_GetMessage(connection);
        if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(2, result);
    EXPECT_EQ(3, net_message.cursize);
}

// A dedicated torvi on the sample data answers a server-info request and
// accepts a connection from this process, which then gets its first message.
TEST_F(UdpTest, ADedicatedServerAnswersAndAcceptsAConnection) {
    char templ[] = "/tmp/torvi-dgrm-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    const std::string data_root = templ;
    std::string error;
    ASSERT_TRUE(SampleData_Write(data_root, false, &error)) << error;
    // The fixture already listens on PortFor(0) in this process, so the program gets the other
    // port of the pair.
    const int port = PortFor(1);
    const std::string server_text = "127.0.0.1:" + std::to_string(port);

    std::vector<uint8_t> info;
    std::string connect_output;
    bool connected = false;
    int first_message = 0;
    const int control = WINS_OpenSocket(0);
    ASSERT_NE(-1, control);
    ProgramDriver drive = [&](const std::string& out, int*, pid_t pid) {
        // Returning false means not ready yet: the callback is run again with more output until
        // the banner shows that the program has started.
        if (out.find(PROGRAM_BANNER) == std::string::npos) return false;
        NetAddress server = Loopback(port);
        const std::vector<uint8_t> request = ServerInfoRequest();
        // The server may not be reading yet when the banner appears, and UDP may lose a datagram,
        // so the request is sent again after each second without an answer.
        for (int tries = 0; tries < 20 && info.empty(); tries++) {
            WINS_Write(control, request.data(), (int)request.size(), &server);
            info = Receive(control);
        }
        if (!info.empty()) {
            Mark();
            current_driver = 1;
            bsocket* c = Datagram_Connect(server_text.c_str());
            connect_output = Output();
            connected = c != nullptr;
            for (int i = 0; c && i < 5000 && first_message == 0; i++) {
                // No host frame runs in this process, so the layer's time is brought up to date by
                // hand before each read.
                NET_RefreshTime();
                first_message = Datagram_GetMessage(c);
                if (first_message == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Sent whether or not the queries worked, because the dedicated server would otherwise go
        // on running.
        kill(pid, SIGTERM);
        return true;
    };
    const ProgramRun run = Program_Run(data_root, {"-dedicated", "-ip", "127.0.0.1", "-port", std::to_string(port),
                                                   "+map", "start"},
                                       {}, drive, 60);
    // Removed before the checks, because a failed ASSERT leaves the function at once and would
    // leave the directory behind.
    std::system(("rm -rf '" + data_root + "'").c_str());

    ControlReader r(info);
    ASSERT_FALSE(info.empty()) << run.out;
    EXPECT_FALSE(r.bad);
    EXPECT_EQ(CCREP_SERVER_INFO, r.Byte());
    EXPECT_EQ(server_text, r.String());
    EXPECT_FALSE(r.String().empty());  // the host name
    EXPECT_EQ("start", r.String());
    // No users yet: the server was asked for its info before this process connected.
    EXPECT_EQ(0, r.Byte());
    EXPECT_GE(r.Byte(), 1);
    EXPECT_EQ(5, r.Byte());
    EXPECT_TRUE(connected) << connect_output << run.out;
    EXPECT_NE(std::string::npos, connect_output.find("Connection accepted\n"));
    EXPECT_EQ(1, first_message);
    EXPECT_GT(net_message.cursize, 0);
}

}  // namespace
