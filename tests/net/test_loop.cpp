// The loopback driver: the joined pair, record layout and rounding, reliable
// flow control, dropped unreliable records, closing one end, reconnecting,
// and the server list entry of a local server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net.h"
#include "net/net_loop.h"
#include "tests/net/net_fixture.h"
#include "tests/test_support.h"

namespace {

// Joins a client end and a server end inside one process and drives them through the NET_ calls,
// reading the receive buffers directly where the record layout matters. A send on one end lands in
// the other end's receive buffer, and NET_GetMessage takes it out again into the shared
// net_message. SetUp has to initialise the layer before it connects, and has to connect before the
// server can accept. The tests then fill the buffers to their limit, close ends, join them again
// and restart the layer as a dedicated server.
class Loopback : public NetTest {
protected:
    bsocket* client = nullptr;
    bsocket* server = nullptr;
    std::vector<uint8_t> storage = std::vector<uint8_t>(NET_MAXMESSAGE + 16);

    void SetUp() override {
        NetTest::SetUp();
        NET_Init();
        client = NET_Connect("local");
        server = NET_CheckNewConnections();
        ASSERT_NE(nullptr, client);
        ASSERT_NE(nullptr, server);
    }
    // The returned buffer points into storage, so two results of this call share the same bytes
    // and the later fill overwrites the earlier one. Send a message before building the next. The
    // length may not exceed NET_MAXMESSAGE + 16, the size of storage.
    sizebuf Bytes(int length, uint8_t fill) {
        sizebuf b = {0, 0, storage.data(), (int32_t)storage.size(), 0};
        memset(storage.data(), fill, (size_t)length);
        b.cursize = length;
        return b;
    }
    std::string Received() { return std::string((char*)net_message.data, (size_t)net_message.cursize); }
};

TEST_F(Loopback, ConnectJoinsTwoEndsThatTheServerAcceptsOnce) {
    EXPECT_STREQ("localhost", client->address_text);
    EXPECT_STREQ("LOCAL", server->address_text);
    EXPECT_EQ(server, client->driver_data);
    EXPECT_EQ(client, server->driver_data);
    EXPECT_EQ(0, client->driver);
    EXPECT_EQ(client, loopback_client);
    EXPECT_EQ(server, loopback_server);
    // The first check, in SetUp, used up the pending connection, so a second one finds nothing.
    EXPECT_EQ(nullptr, NET_CheckNewConnections());
    EXPECT_EQ(nullptr, Loop_Connect("LOCAL"));
    EXPECT_EQ(nullptr, Loop_Connect("localhost"));
}

TEST_F(Loopback, RecordsAreRoundedToFourBytesAndComeOutInOrder) {
    struct Send {
        int length;
        bool reliable;
        // Four header bytes are added to the payload and the sum is rounded up to a multiple of
        // four: 5 + 4 = 9 becomes 12, 0 + 4 adds 4 for 16, 8 + 4 adds 12 for 28, and 3 + 4 = 7
        // adds 8 for 36.
        int buffered;  // the server end's receive length after it
    } sends[] = {{5, false, 12}, {0, true, 16}, {8, false, 28}, {3, false, 36}};
    uint8_t fill = 1;
    for (const Send& s : sends) {
        sizebuf m = Bytes(s.length, fill++);
        EXPECT_EQ(1, s.reliable ? NET_SendMessage(client, &m) : NET_SendUnreliableMessage(client, &m));
        EXPECT_EQ(s.buffered, server->receive_length);
    }
    // The header starts with the type, 2 for unreliable and 1 for reliable, followed by the
    // payload length, low byte first. The stored length is the true 5, not the rounded one, so the
    // reader can leave the padding out.
    EXPECT_EQ(2, server->receive_buffer[0]);
    EXPECT_EQ(5, server->receive_buffer[1]);
    EXPECT_EQ(0, server->receive_buffer[2]);
    EXPECT_EQ(1, server->receive_buffer[12]);  // the empty reliable record
    // The fill restarts at 1 so that each record read is matched with the one sent at the same
    // position; a swapped pair would differ in bytes as well as in length.
    fill = 1;
    for (const Send& s : sends) {
        EXPECT_EQ(s.reliable ? 1 : 2, NET_GetMessage(server));
        EXPECT_EQ(std::string((size_t)s.length, (char)fill++), Received());
    }
    EXPECT_EQ(0, NET_GetMessage(server));
    EXPECT_EQ(0, server->receive_length);
    EXPECT_EQ(8, Loop_RoundUp4(5 + 3));
    EXPECT_EQ(4, Loop_RoundUp4(4));
}

TEST_F(Loopback, AReliableMessageBlocksTheNextUntilThePeerReadsIt) {
    sizebuf unreliable = Bytes(4, 'u');
    EXPECT_EQ(1, NET_SendUnreliableMessage(client, &unreliable));
    EXPECT_EQ(1, NET_CanSendMessage(client));  // unreliable sends leave it open
    sizebuf reliable = Bytes(4, 'r');
    EXPECT_EQ(1, NET_SendMessage(client, &reliable));
    EXPECT_EQ(0, NET_CanSendMessage(client));
    EXPECT_EQ(1, NET_CanSendMessage(server));  // the other direction is free
    // The unreliable record was sent first and comes out first, ahead of the reliable one that
    // blocks the client.
    EXPECT_EQ(2, NET_GetMessage(server));
    EXPECT_EQ(0, NET_CanSendMessage(client));  // an unreliable record read does not reopen it
    EXPECT_EQ(1, NET_GetMessage(server));
    EXPECT_EQ("rrrr", Received());
    EXPECT_EQ(1, NET_CanSendMessage(client));
}

TEST_F(Loopback, AnUnreliableMessageThatDoesNotFitIsDropped) {
    sizebuf big = Bytes(NET_MAXMESSAGE - 1000 - 4, 'a');  // leaves 1,000 bytes free
    ASSERT_EQ(1, NET_SendUnreliableMessage(client, &big));
    ASSERT_EQ(NET_MAXMESSAGE - 1000, server->receive_length);
    // 997 + 4 is 1,001 bytes before rounding, already one more than the 1,000 free. The refused
    // send must leave the receive length as it was.
    sizebuf too_big = Bytes(997, 'b');
    EXPECT_EQ(0, NET_SendUnreliableMessage(client, &too_big));
    EXPECT_EQ(NET_MAXMESSAGE - 1000, server->receive_length);
    // 996 + 4 is exactly 1,000, so the record may fill the buffer to its last byte.
    sizebuf fits = Bytes(996, 'c');
    EXPECT_EQ(1, NET_SendUnreliableMessage(client, &fits));
    EXPECT_EQ(NET_MAXMESSAGE, server->receive_length);
    // More than the buffer could ever hold is dropped too, not fatal.
    NET_GetMessage(server);
    NET_GetMessage(server);
    // Both earlier records have been read, so the buffer is empty and the size alone causes the
    // drop.
    sizebuf oversized = Bytes(NET_MAXMESSAGE + 8, 'd');
    EXPECT_EQ(0, NET_SendUnreliableMessage(client, &oversized));
}

TEST_F(Loopback, AReliableMessageThatDoesNotFitIsFatal) {
    // With its header this takes NET_MAXMESSAGE - 4 bytes and leaves 4 free. The one byte message
    // below needs 1 + 4 = 5, rounded to 8. A reliable message can't be dropped quietly, so the
    // send ends in a fatal error.
    sizebuf big = Bytes(NET_MAXMESSAGE - 8, 'a');
    ASSERT_EQ(1, NET_SendUnreliableMessage(client, &big));
    sizebuf more = Bytes(1, 'b');
    EXPECT_EQ("Loop_SendMessage: overflow\n", FatalMessage([&] { NET_SendMessage(client, &more); }));
}

TEST_F(Loopback, ALargestReliableMessageArrivesWhole) {
    // The largest payload that fits: the header takes the remaining 4 bytes of an empty buffer.
    sizebuf m = Bytes(NET_MAXMESSAGE - 4, 'z');
    ASSERT_EQ(1, NET_SendMessage(server, &m));
    EXPECT_EQ(1, NET_GetMessage(client));
    EXPECT_EQ(std::string(NET_MAXMESSAGE - 4, 'z'), Received());
}

TEST_F(Loopback, ClosingOneEndDetachesTheOther) {
    sizebuf m = Bytes(3, 'x');
    NET_SendMessage(client, &m);
    NET_SendUnreliableMessage(server, &m);
    NET_Close(client);
    EXPECT_EQ(nullptr, loopback_client);
    EXPECT_EQ(1, client->disconnected);
    EXPECT_EQ(nullptr, server->driver_data);
    // With its driver_data cleared, the server end has no peer to deliver to, so sends report an
    // error instead of a drop.
    EXPECT_EQ(-1, NET_SendMessage(server, &m));
    EXPECT_EQ(-1, NET_SendUnreliableMessage(server, &m));
    EXPECT_EQ(0, NET_CanSendMessage(server));
    // This record is reliable, and reading one normally reopens the sender. Here the sender is
    // gone, so the read has to work without a peer.
    EXPECT_EQ(1, NET_GetMessage(server));  // what had arrived can still be read
    EXPECT_EQ(0, NET_GetMessage(server));
    EXPECT_EQ(0, server->disconnected);

    // The next connect takes a fresh record for the closed end and joins the old server end.
    bsocket* again = NET_Connect("local");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(server, again->driver_data);
    EXPECT_EQ(again, server->driver_data);
    EXPECT_EQ(server, NET_CheckNewConnections());
}

TEST_F(Loopback, AReconnectReusesBothEndsAndEmptiesThem) {
    sizebuf m = Bytes(3, 'x');
    NET_SendMessage(client, &m);
    NET_SendMessage(server, &m);
    EXPECT_EQ(client, NET_Connect("local"));
    EXPECT_EQ(0, client->receive_length);
    EXPECT_EQ(0, server->receive_length);
    // Both ends had an unread reliable message and were blocked. Emptying the buffers without also
    // reopening the ends would leave them blocked for good, as nothing remains to be read.
    EXPECT_EQ(1, NET_CanSendMessage(client));
    EXPECT_EQ(1, NET_CanSendMessage(server));
    EXPECT_EQ(server, NET_CheckNewConnections());
}

TEST_F(Loopback, ConnectFailsWhenThePoolIsEmpty) {
    NET_Close(client);
    NET_Close(server);
    // Takes records until none is left, so that the connect below can't get one for its client
    // end.
    while (NET_NewBSocket()) {
    }
    Mark();
    EXPECT_EQ(nullptr, NET_Connect("local"));
    // Position 0 means that the message comes first in the output; other text may follow it.
    EXPECT_EQ(0u, Output().find("Loop_Connect: no bsocket available\n")) << Output();
}

TEST_F(Loopback, ADedicatedServerHasNoLoopback) {
    TestEngine_Stop();
    // Calls the base SetUp, because this fixture's own one asserts a working loopback. The client
    // and server pointers are stale from here on.
    NetTest::SetUp();
    Slots(4, true);
    NET_Init();
    EXPECT_EQ(0, net_drivers[0].initialised);
    EXPECT_EQ(nullptr, NET_Connect("local"));
    EXPECT_EQ(-1, Loop_Init());
}

TEST_F(Loopback, TheLocalServerIsTheListsOnlyEntry) {
    server_list_count = 3;
    Loop_SearchForHosts(1);
    EXPECT_EQ(3, server_list_count);  // no local server: unchanged
    SV_State.active = 1;
    snprintf(SV_State.name, sizeof SV_State.name, "%s", "a-map-with-a-long-name");
    SV_Persistent.maxclients = 1;
    net_accepted_count = 1;
    current_driver = 0;
    Loop_SearchForHosts(0);
    ASSERT_EQ(1, server_list_count);
    EXPECT_STREQ("local", server_list[0].name);
    // The map name is cut to 15 characters.
    EXPECT_STREQ("a-map-with-a-lo", server_list[0].map);
    EXPECT_STREQ("local", server_list[0].connect_name);
    EXPECT_EQ(1, server_list[0].users);
    EXPECT_EQ(1, server_list[0].max_users);
    EXPECT_EQ(0, server_list[0].driver);
    Cvar_Set("hostname", "den");
    Loop_SearchForHosts(1);
    // The entry is named "local" while hostname has its default value, and takes the variable's
    // text once that is set.
    EXPECT_STREQ("den", server_list[0].name);
}

}  // namespace
