// The datagram data path over the fake LAN: reliable messages in fragments
// with acknowledgements and the resend, unreliable sequences, and what a
// broken or hostile packet does (nothing but a count or a message).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/host.h"
#include "core/msg.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "tests/net/fake_lan.h"
#include "tests/program/program_support.h"
#include "tests/test_support.h"

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes. Without it, bytes 0 and 1024
// would be equal, every full fragment of a message would look the same, and swapped or doubled
// fragments would pass the comparisons. With it, byte 1024 is 4 where byte 0 is 0 for seed 0.
std::vector<uint8_t> Bytes(int n, int seed = 0) {
    std::vector<uint8_t> b((size_t)n);
    for (int i = 0; i < n; i++) b[(size_t)i] = (uint8_t)(i * 7 + seed * 13 + i / 251);
    return b;
}

// Copies the shared net_message, so it has to be called before another receive puts a new message
// there.
std::vector<uint8_t> Received() { return std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize); }

// Each test starts with a connected pair. In the tests a is the sending end and b the receiving
// end, except where acknowledgements are queued straight to a.
struct DatagramPathTest : FakeLanTest {
    Pair p{};
    uint8_t storage[NET_MAXMESSAGE];
    sizebuf message{};

    void SetUp() override {
        // The base set-up has to come first, because Connected opens its sockets on the fake LAN.
        FakeLanTest::SetUp();
        p = Connected();
        // A fatal failure here keeps the test body from running with null sockets.
        ASSERT_TRUE(p.a && p.b);
    }
    // Wraps the bytes in the fixture's one buffer, so the result is good until the next call. The
    // bytes must not exceed NET_MAXMESSAGE (16384). An empty vector skips the copy, as its data()
    // may be null, and gives a zero length message.
    sizebuf* Message(const std::vector<uint8_t>& bytes) {
        message = sizebuf{};
        message.data = storage;
        message.maxsize = sizeof storage;
        if (!bytes.empty()) memcpy(storage, bytes.data(), bytes.size());
        message.cursize = (int32_t)bytes.size();
        return &message;
    }
    // Runs the receiver, then the sender, until the receiver has something.
    int Pump(int rounds = 64) {
        // Reading drives both directions: b's read writes the acknowledgement, and a's read takes
        // it and sends the next fragment. A full 16384-byte message needs 16 rounds, and the limit
        // ends the loop when a packet is lost.
        for (int i = 0; i < rounds; i++) {
            const int r = Datagram_GetMessage(p.b);
            // Returns before a runs, so b's last acknowledgement is still unread. A test that
            // wants to send again must first call Datagram_GetMessage(p.a).
            if (r != 0) return r;
            Datagram_GetMessage(p.a);
        }
        return 0;
    }
    // The packets a socket wrote carrying the flag.
    static std::vector<std::vector<uint8_t>> Sent(int socket, uint32_t flag) {
        std::vector<std::vector<uint8_t>> out;
        // Writes that the drop hook swallowed are in this log too, so lost packets count here. The
        // size test keeps short packets from being read as a header of two words.
        for (const FakeWrite& w : FakeLan_WritesBy(socket))
            if (w.bytes.size() >= 8 && (FakeLan_Word(w.bytes, 0) & flag)) out.push_back(w.bytes);
        return out;
    }
    // The packet carries a's address, so b accepts its origin, but a's own sequence counters and
    // send state do not move.
    void QueueToB(const std::vector<uint8_t>& packet) { FakeLan_Queue(p.b->socket, AddressOf(p.a->socket), packet); }
};

TEST_F(DatagramPathTest, ReliableMessagesOfAnySizeArriveWholeWithOneFragmentPer1024Bytes) {
    // The sizes stand on both sides of the 1024-byte fragment limit and end at the largest
    // message.
    const int sizes[] = {1, 8, 1023, 1024, 1025, 2500, 4096, 16383, 16384};
    // Sequences run on from one message to the next and are not reset, so the expected start is
    // carried through the loop.
    uint32_t first_sequence = 0;
    for (int size : sizes) {
        // The write log grows over the whole test. This mark separates the current message's
        // fragments from earlier ones.
        const size_t written = fake_lan.writes.size();
        const std::vector<uint8_t> bytes = Bytes(size, size);
        ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(bytes))) << size;
        EXPECT_EQ(0, p.a->can_send);
        ASSERT_EQ(1, Pump()) << size;
        EXPECT_EQ(bytes, Received()) << size;
        // The last acknowledgement frees the sender again.
        Datagram_GetMessage(p.a);
        EXPECT_EQ(1, Datagram_CanSendMessage(p.a)) << size;
        EXPECT_EQ(0, p.a->send_length);

        std::vector<std::vector<uint8_t>> fragments;
        for (size_t i = written; i < fake_lan.writes.size(); i++) {
            const FakeWrite& w = fake_lan.writes[i];
            if (w.socket == p.a->socket && (FakeLan_Word(w.bytes, 0) & NETFLAG_DATA)) fragments.push_back(w.bytes);
        }
        // Rounds up: 1024 gives 2047 / 1024 = 1, 1025 gives 2048 / 1024 = 2, and 2500 gives 3523 /
        // 1024 = 3.
        const size_t expected = (size_t)(size + 1023) / 1024;
        ASSERT_EQ(expected, fragments.size()) << size;
        int carried = 0;
        for (size_t i = 0; i < fragments.size(); i++) {
            // The first header word holds flags above a 16-bit length, and that length includes
            // the 8 header bytes. The second word is the sequence.
            const uint32_t word = FakeLan_Word(fragments[i], 0);
            const bool last = i + 1 == fragments.size();
            EXPECT_EQ(last, (word & NETFLAG_EOM) != 0) << size << " fragment " << i;
            EXPECT_EQ(fragments[i].size(), word & 0xFFFF);
            EXPECT_EQ(first_sequence + i, FakeLan_Word(fragments[i], 4)) << size;
            EXPECT_LE(fragments[i].size(), 1032u);
            carried += (int)fragments[i].size() - 8;
        }
        EXPECT_EQ(size, carried);
        // 2500 splits into 1024 + 1024 + 452 bytes, and the header makes these 1032, 1032 and 460.
        if (size == 2500) {
            EXPECT_EQ(1032u, fragments[0].size());
            EXPECT_EQ(1032u, fragments[1].size());
            EXPECT_EQ(460u, fragments[2].size());
        }
        first_sequence += (uint32_t)fragments.size();
    }
    // The fragment counts 1 + 1 + 1 + 1 + 2 + 3 + 4 + 16 + 16 add up to 45, the next sequence b
    // expects.
    EXPECT_EQ(first_sequence, p.b->receive_sequence);
}

TEST_F(DatagramPathTest, ALostFragmentIsResentAfterOneSecondWithItsSequence) {
    bool lose = true;
    fake_lan.drop = [&](const FakeWrite& w) {
        const bool data = w.socket == p.a->socket && (FakeLan_Word(w.bytes, 0) & NETFLAG_DATA);
        // The comma expression clears the flag and returns true, so just the first data packet is
        // lost and its resend gets through.
        if (data && lose) return lose = false, true;
        return false;
    };
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(3000))));
    EXPECT_EQ(0, Pump(4));
    Advance(0.9);
    // The resend happens inside a's receive call, so moving the clock alone would send nothing.
    Datagram_GetMessage(p.a);
    EXPECT_EQ(0, packetsReSent);  // not yet a second
    // 0.9 + 0.2 passes the one-second limit. The first round of Pump then resends and the second
    // delivers.
    Advance(0.2);
    ASSERT_EQ(1, Pump());
    EXPECT_EQ(Bytes(3000), Received());
    EXPECT_EQ(1, packetsReSent);
    const auto fragments = Sent(p.a->socket, NETFLAG_DATA);
    // 3000 bytes make three fragments, and the lost first write is the fourth packet.
    ASSERT_EQ(4u, fragments.size());
    EXPECT_EQ(fragments[0], fragments[1]);  // the resend is the same packet
    EXPECT_EQ(0u, FakeLan_Word(fragments[1], 4));
}

TEST_F(DatagramPathTest, ALostAcknowledgementGetsTheFragmentAgainAndItIsKeptOnce) {
    bool lose = true;
    fake_lan.drop = [&](const FakeWrite& w) {
        const bool ack = w.socket == p.b->socket && (FakeLan_Word(w.bytes, 0) & NETFLAG_ACK);
        if (ack && lose) return lose = false, true;
        return false;
    };
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(2048, 3))));
    EXPECT_EQ(0, Pump(4));
    // b kept the first half, but a still waits for its acknowledgement and has not sent the second
    // half.
    EXPECT_EQ(1024, p.b->receive_length);
    Advance(1.5);
    ASSERT_EQ(1, Pump());
    EXPECT_EQ(Bytes(2048, 3), Received());
    // The repeated fragment is counted but not appended. Otherwise the message would be 3072 bytes
    // long.
    EXPECT_EQ(1, receivedDuplicateCount);
    // The three are the lost one for sequence 0, its repeat, and the one for sequence 1. Without
    // the repeat a would never learn that the fragment arrived and could not move on.
    EXPECT_EQ(3u, Sent(p.b->socket, NETFLAG_ACK).size());  // the duplicate is acknowledged again
}

TEST_F(DatagramPathTest, MessagesKeepTheirOrder) {
    for (int i = 0; i < 5; i++) {
        // The sizes run from 100 to 2900, one to three fragments, and the seed gives each message
        // its own content.
        ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(100 + 700 * i, i))));
        ASSERT_EQ(1, Pump()) << i;
        EXPECT_EQ(Bytes(100 + 700 * i, i), Received()) << i;
        // Takes the last acknowledgement. Sending while can_send is still 0 is a fatal error.
        Datagram_GetMessage(p.a);
        ASSERT_EQ(1, Datagram_CanSendMessage(p.a));
    }
}

TEST_F(DatagramPathTest, AcknowledgementsOfOtherFragmentsChangeNothing) {
    // 2000 bytes go out as 1024 and 976, so one fragment, sequence 0, is in flight here.
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(2000))));
    struct Case {
        uint32_t sequence;
        // 5 lies ahead of anything sent, and 0xFFFFFFFF is the value just before 0 when the
        // sequence wraps.
        const char* report;
    } cases[] = {{5, "Stale ACK received\n"}, {0xFFFFFFFFu, "Stale ACK received\n"}};
    for (const Case& c : cases) {
        Mark();
        FakeLan_Queue(p.a->socket, AddressOf(p.b->socket), FakeLan_Packet(NETFLAG_ACK, c.sequence, {}));
        EXPECT_EQ(0, Datagram_GetMessage(p.a));
        EXPECT_NE(std::string::npos, Output().find(c.report)) << c.sequence;
        EXPECT_EQ(2000, p.a->send_length);
        EXPECT_EQ(0u, p.a->ack_sequence);
        EXPECT_EQ(0, p.a->can_send);
    }
    // The right one twice: the second is a duplicate.
    FakeLan_Queue(p.a->socket, AddressOf(p.b->socket), FakeLan_Packet(NETFLAG_ACK, 0, {}));
    EXPECT_EQ(0, Datagram_GetMessage(p.a));
    EXPECT_EQ(976, p.a->send_length);
    EXPECT_EQ(1u, p.a->ack_sequence);
    EXPECT_EQ(2u, p.a->send_sequence);  // the next fragment went out at the end of the call
    Mark();
    // send_sequence is now 2 and fragment 1 is in flight, so a repeat for 0 is reported as stale
    // and must not take another 1024 bytes off send_length.
    FakeLan_Queue(p.a->socket, AddressOf(p.b->socket), FakeLan_Packet(NETFLAG_ACK, 0, {}));
    EXPECT_EQ(0, Datagram_GetMessage(p.a));
    EXPECT_NE(std::string::npos, Output().find("Stale ACK received\n"));
    EXPECT_EQ(976, p.a->send_length);
    // The last fragment's acknowledgement ends the message; once more it is a duplicate.
    FakeLan_Queue(p.a->socket, AddressOf(p.b->socket), FakeLan_Packet(NETFLAG_ACK, 1, {}));
    EXPECT_EQ(0, Datagram_GetMessage(p.a));
    EXPECT_EQ(1, p.a->can_send);
    EXPECT_EQ(0, p.a->send_length);
    Mark();
    // Nothing has been sent since fragment 1, so 1 still names the newest fragment, but
    // ack_sequence has already moved on to 2. That makes this a duplicate and not a stale one.
    FakeLan_Queue(p.a->socket, AddressOf(p.b->socket), FakeLan_Packet(NETFLAG_ACK, 1, {}));
    EXPECT_EQ(0, Datagram_GetMessage(p.a));
    EXPECT_NE(std::string::npos, Output().find("Duplicate ACK received\n"));
    EXPECT_EQ(2u, p.a->ack_sequence);
}

TEST_F(DatagramPathTest, UnreliableMessagesArriveInSequenceAndStaleOnesAreDropped) {
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 5, Bytes(10, 5)));
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 7, Bytes(20, 7)));
    // 6 comes behind 7, so by the time it is read b already expects 8.
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 6, Bytes(30, 6)));
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 8, Bytes(40, 8)));
    Mark();
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(10, 5), Received());
    EXPECT_EQ(5, droppedDatagrams);  // 0 .. 4 never came
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(20, 7), Received());
    // After 5 the receiver expects 6. Getting 7 skips one, which raises the count from 5 to 6.
    EXPECT_EQ(6, droppedDatagrams);
    EXPECT_NE(std::string::npos, Output().find("Dropped 1 datagram(s)\n"));
    // A result of 0 does not mean that the queue is empty: 8 is still waiting and comes with the
    // next call.
    EXPECT_EQ(0, Datagram_GetMessage(p.b));  // 6 is stale and ends the call
    EXPECT_NE(std::string::npos, Output().find("Got a stale datagram\n"));
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(40, 8), Received());
    EXPECT_EQ(9u, p.b->unreliable_receive_sequence);
}

TEST_F(DatagramPathTest, UnreliableSendsCarryTheirOwnSequenceAndDropWhatDoesNotFit) {
    // 1024 bytes is the largest unreliable payload, since these messages are not split into
    // fragments.
    ASSERT_EQ(1, Datagram_SendUnreliableMessage(p.a, Message(Bytes(1024))));
    ASSERT_EQ(1, Datagram_SendUnreliableMessage(p.a, Message(Bytes(3))));
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(1024), Received());
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(3), Received());
    const size_t written = fake_lan.writes.size();
    EXPECT_EQ(0, Datagram_SendUnreliableMessage(p.a, Message(Bytes(1025))));  // dropped, not fatal
    EXPECT_EQ(written, fake_lan.writes.size());
    // The refused message used no sequence, so the receiver will not count a gap for it.
    EXPECT_EQ(2u, p.a->unreliable_send_sequence);
    // Unreliable traffic does not wait for a reliable message in flight.
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(5000))));
    EXPECT_EQ(1, Datagram_SendUnreliableMessage(p.a, Message(Bytes(9))));
    EXPECT_EQ(1, Datagram_CanSendUnreliableMessage(p.a));
}

TEST_F(DatagramPathTest, CallerMistakesAreFatal) {
    EXPECT_EQ("Datagram_SendMessage: zero length message\n",
              FatalMessage([&] { Datagram_SendMessage(p.a, Message({})); }));
    TestEngine_ResetErrors();
    EXPECT_EQ("Datagram_SendUnreliableMessage: zero length message\n",
              FatalMessage([&] { Datagram_SendUnreliableMessage(p.a, Message({})); }));
    TestEngine_ResetErrors();
    // Message would set a correct cursize, so the length is spoiled afterwards and the sizebuf is
    // passed directly. The buffer holds only 16384 bytes, so the length check must come before any
    // copy.
    Message(Bytes(10));
    message.cursize = NET_MAXMESSAGE + 1;
    EXPECT_EQ("Datagram_SendMessage: message too big 16385\n",
              FatalMessage([&] { Datagram_SendMessage(p.a, &message); }));
    TestEngine_ResetErrors();
    p = Connected();  // the fatal error shut the network down
    // No receive call follows on a, so the message stays unacknowledged and the second send meets
    // can_send at 0.
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(10))));
    EXPECT_EQ("SendMessage: called with canSend == false\n",
              FatalMessage([&] { Datagram_SendMessage(p.a, Message(Bytes(10))); }));
}

TEST_F(DatagramPathTest, BadLengthFieldsAreCountedShortAndSkipped) {
    // Builds a header whose length field is independent of the real packet size. The field must
    // fit in the low 16 bits, or it would run into the flags.
    auto with_length = [](uint32_t flags, int field, int bytes) {
        std::vector<uint8_t> b;
        FakeLan_PutWord(b, flags | (uint32_t)field);
        FakeLan_PutWord(b, 0);
        while ((int)b.size() < bytes) b.push_back(0xAB);
        b.resize((size_t)bytes);
        return b;
    };
    struct Case {
        const char* label;
        std::vector<uint8_t> packet;
    } cases[] = {
        {"under a header", {0x00, 0x10, 0x00}},
        {"field under a header", with_length(NETFLAG_UNRELIABLE, 4, 8)},
        {"field past the largest packet", with_length(NETFLAG_UNRELIABLE, 1033, 1032)},
        {"field longer than the bytes", with_length(NETFLAG_DATA | NETFLAG_EOM, 500, 100)},
        {"field shorter than the bytes", with_length(NETFLAG_DATA | NETFLAG_EOM, 20, 100)},
        {"field of zero", with_length(NETFLAG_UNRELIABLE, 0, 64)},
    };
    int expected_short = 0;
    for (const Case& c : cases) {
        QueueToB(c.packet);
        EXPECT_EQ(0, Datagram_GetMessage(p.b)) << c.label;
        // shortPacketCount adds up over the cases, so each one must raise it by exactly one.
        EXPECT_EQ(++expected_short, shortPacketCount) << c.label;
        EXPECT_EQ(0u, p.b->receive_sequence) << c.label;
        EXPECT_EQ(0, p.b->receive_length) << c.label;
        EXPECT_EQ(0u, p.b->unreliable_receive_sequence) << c.label;
    }
    // Acknowledging a damaged data packet would let the sender move past a fragment that b never
    // stored.
    EXPECT_EQ(0u, Sent(p.b->socket, NETFLAG_ACK).size());
    // A bad packet does not end the call: the good one behind it is read.
    QueueToB(with_length(NETFLAG_UNRELIABLE, 300, 12));
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 0, Bytes(12)));
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(Bytes(12), Received());
    // A header with nothing after it is a packet of no payload.
    QueueToB(FakeLan_Packet(NETFLAG_UNRELIABLE, 1, {}));
    // The result is 2 even though the size is 0, so a caller must go by the return value to tell
    // an empty message from none.
    EXPECT_EQ(2, Datagram_GetMessage(p.b));
    EXPECT_EQ(0, net_message.cursize);
}

TEST_F(DatagramPathTest, AReliableMessageLongerThanTheBufferEndsTheConnection) {
    // Sixteen full fragments with no end flag fill the 16384-byte buffer exactly. One call reads
    // them all and returns 0, since the message is not finished.
    for (uint32_t i = 0; i < 16; i++) QueueToB(FakeLan_Packet(NETFLAG_DATA, i, Bytes(1024, (int)i)));
    EXPECT_EQ(0, Datagram_GetMessage(p.b));
    EXPECT_EQ(16384, p.b->receive_length);
    QueueToB(FakeLan_Packet(NETFLAG_DATA | NETFLAG_EOM, 16, Bytes(1)));
    Mark();
    EXPECT_EQ(-1, Datagram_GetMessage(p.b));
    EXPECT_NE(std::string::npos, Output().find("Reliable message too long"));
    // The 17th fragment would make 16385 bytes. It is refused before it is added, so the length
    // stays as it was.
    EXPECT_EQ(16384, p.b->receive_length);
    // Exactly the buffer is a whole message.
    Pair q = Connected();
    for (uint32_t i = 0; i < 16; i++) {
        // The same sixteen fragments with the end flag on the last one make a complete message.
        const uint32_t flags = NETFLAG_DATA | (i == 15 ? NETFLAG_EOM : 0);
        FakeLan_Queue(q.b->socket, AddressOf(q.a->socket), FakeLan_Packet(flags, i, Bytes(1024)));
    }
    EXPECT_EQ(1, Datagram_GetMessage(q.b));
    EXPECT_EQ(16384, net_message.cursize);
}

TEST_F(DatagramPathTest, PacketsFromAnyOtherAddressAreForgeries) {
    NetAddress other_port = AddressOf(p.a->socket);
    // Same host with another port, so a comparison of the host alone would let these packets
    // through.
    WINS_SetSocketPort(&other_port, WINS_GetSocketPort(&other_port) + 1);
    const NetAddress other_host = FakeLan_Address("10.0.0.99:40000");
    for (const NetAddress& from : {other_port, other_host}) {
        Mark();
        // Flags and sequences are those b would accept from a, so the address is the one reason to
        // refuse them.
        FakeLan_Queue(p.b->socket, from, FakeLan_Packet(NETFLAG_DATA | NETFLAG_EOM, 0, Bytes(10)));
        FakeLan_Queue(p.b->socket, from, FakeLan_Packet(NETFLAG_UNRELIABLE, 0, Bytes(10)));
        FakeLan_Queue(p.b->socket, from, FakeLan_Packet(NETFLAG_ACK, 0, {}));
        EXPECT_EQ(0, Datagram_GetMessage(p.b));
        EXPECT_EQ(3u, Count(Output(), "Forged packet received\n"));
        EXPECT_EQ(0u, p.b->receive_sequence);
        EXPECT_EQ(0u, p.b->unreliable_receive_sequence);
        EXPECT_EQ(0, packetsReceived);
    }
    EXPECT_TRUE(Sent(p.b->socket, NETFLAG_ACK).empty());
    // The dump is the 16 address bytes in hexadecimal.
    uint8_t address[16];
    // 17 is 0x11, so each byte prints as one digit twice, from 00 up to ff for 15 * 17 = 255.
    for (int i = 0; i < 16; i++) address[i] = (uint8_t)(i * 17);
    EXPECT_STREQ("00112233445566778899aabbccddeeff", Datagram_HexDumpAddr(address));
}

TEST_F(DatagramPathTest, ControlMessagesAndUnflaggedPacketsAreIgnored) {
    QueueToB(ControlWriter(CCREP_ACCEPT).Long(1234).Bytes());
    QueueToB(FakeLan_Packet(0, 0, Bytes(4)));
    // The end flag alone does not make a packet data, so sequence 0 is not used up.
    QueueToB(FakeLan_Packet(NETFLAG_EOM, 0, Bytes(4)));
    EXPECT_EQ(0, Datagram_GetMessage(p.b));
    EXPECT_EQ(0, shortPacketCount);
    EXPECT_EQ(0u, p.b->receive_sequence);
}

TEST_F(DatagramPathTest, FailedWritesAndReadsGiveMinusOne) {
    fake_lan.fail_write = true;
    EXPECT_EQ(-1, Datagram_SendMessage(p.a, Message(Bytes(10))));
    // The earlier failed reliable send does not block this one. Here the result is -1, while an
    // oversized unreliable message gives 0.
    EXPECT_EQ(-1, Datagram_SendUnreliableMessage(p.a, Message(Bytes(10))));
    fake_lan.fail_write = false;
    fake_lan.fail_read = true;
    Mark();
    EXPECT_EQ(-1, Datagram_GetMessage(p.b));
    EXPECT_EQ("Read error\n", Output());
}

TEST_F(DatagramPathTest, StatisticsPrintTheCountersAndConnections) {
    ASSERT_EQ(1, Datagram_SendMessage(p.a, Message(Bytes(10))));
    ASSERT_EQ(1, Pump());
    Mark();
    Cmd_ExecuteLine("net_stats", CMDSRC_LOCAL);
    // The message counters stay at 0 because calling the Datagram functions directly does not
    // raise them. packetsSent is 1 although b also wrote an acknowledgement, which is not counted.
    EXPECT_TRUE(InOrder(Output(), {"unreliable messages sent   = 0\n", "reliable messages received = 0\n",
                                       "packetsSent                = 1\n", "packetsReceived            = 1\n",
                                       "droppedDatagrams           = 0\n"}));
    Mark();
    Cmd_ExecuteLine(("net_stats \"" + std::string(p.a->address_text) + "\"").c_str(), CMDSRC_LOCAL);
    // a has not read the acknowledgement yet, so canSend is 0, and its one fragment moved sendSeq
    // to 1. The exact match also shows that no other connection was printed.
    EXPECT_EQ("canSend =    0   \nsendSeq =    1   recvSeq =    0   \n\n", Output());
    Mark();
    Cmd_ExecuteLine("net_stats *", CMDSRC_LOCAL);
    EXPECT_EQ((size_t)net_connection_count, Count(Output(), "canSend = "));
    Mark();
    Cmd_ExecuteLine("net_stats nobody", CMDSRC_LOCAL);
    EXPECT_EQ("", Output());
}

}  // namespace
