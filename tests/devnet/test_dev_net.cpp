// Device sockets: Winsock-shaped UDP over the host's sockets, on 127.0.0.1 only.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "platform/dev_internal.h"
#include "platform/dev_net.h"

namespace {

// Runs the DevNet_ calls over real host sockets on loopback and checks their results, error
// numbers and byte layouts. DevNetTest starts the socket layer before its tests and resets it
// afterwards; its helpers open bound non-blocking sockets, read back the port the system chose and
// send datagrams to it, so the traffic needs no fixed port. The tests without that fixture cover
// start-up, address text, byte order and host look-ups. The last error is shared between calls, so
// it is read before a later failure can replace it.
constexpr uint32_t kLoopback = 0x7F000001u;  // host order

// Takes address and port in host order and swaps both; the family stays in host order. 0x7F000001
// ends up in memory as the bytes 127, 0, 0, 1. The record is cleared first so that its padding is
// zero.
DevSockAddrIn MakeAddr(uint32_t host_order_addr, uint16_t host_order_port) {
    DevSockAddrIn a;
    memset(&a, 0, sizeof a);
    a.family = DEV_AF_INET;
    a.port = DevNet_Htons(host_order_port);
    a.addr = DevNet_Htonl(host_order_addr);
    return a;
}

// The result points into the argument, so it must be a variable that outlives the call it is
// passed to, not a temporary.
const DevSockAddr* AsAddr(const DevSockAddrIn& a) { return reinterpret_cast<const DevSockAddr*>(&a); }

// Copies the bytes instead of casting back, which keeps clear of aliasing rules. It reads
// sizeof(DevSockAddrIn) bytes, so the generic record must be at least that large.
DevSockAddrIn FromAddr(const DevSockAddr& a) {
    DevSockAddrIn in;
    memcpy(&in, &a, sizeof in);
    return in;
}

class DevNetTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a layer that
    // did not start.
    void SetUp() override {
        DevTest_Reset();
        DevWSAData data;
        ASSERT_EQ(DevNet_WSAStartup(0x0101, &data), 0);
    }
    // The tests leave their sockets open and rely on this reset to close them, which
    // ResetAndLastCleanupCloseEverySocket checks.
    void TearDown() override { Dev_ResetNet(); }

    // A non-blocking UDP socket bound to 127.0.0.1 on a port the system chooses.
    DevSocket OpenLoopback() {
        // The checks in this helper are EXPECT because a GoogleTest ASSERT can only stand in a
        // function returning void.
        DevSocket s = DevNet_Socket(DEV_AF_INET, DEV_SOCK_DGRAM, DEV_IPPROTO_UDP);
        EXPECT_NE(s, DEV_INVALID_SOCKET);
        // Without non-blocking mode, a read from an empty socket would hang the test instead of
        // failing with DEV_WSAEWOULDBLOCK.
        uint32_t on = 1;
        EXPECT_EQ(DevNet_IoctlSocket(s, DEV_FIONBIO, &on), 0);
        DevSockAddrIn a = MakeAddr(kLoopback, 0);
        EXPECT_EQ(DevNet_Bind(s, AsAddr(a), sizeof a), 0);
        return s;
    }

    // Gives the port in host order, ready for MakeAddr, which swaps it again.
    uint16_t PortOf(DevSocket s) {
        DevSockAddr a;
        int length = sizeof a;
        EXPECT_EQ(DevNet_GetSockName(s, &a, &length), 0);
        return DevNet_Ntohs(FromAddr(a).port);
    }

    // Sends to the port `to` is bound to, so the receiver must be bound already. Returns what
    // DevNet_SendTo returns: the byte count or DEV_SOCKET_ERROR.
    int SendTo(DevSocket from, DevSocket to, const void* data, int length) {
        DevSockAddrIn a = MakeAddr(kLoopback, PortOf(to));
        return DevNet_SendTo(from, data, length, 0, AsAddr(a), sizeof a);
    }
};

TEST_F(DevNetTest, DatagramRoundTripReportsSender) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    // sizeof counts 9 bytes: seven letters, the \x05 and the terminator, so the zero byte must
    // survive the trip too.
    const char text[] = "DOVIVOZ\x05";
    ASSERT_EQ(SendTo(a, b, text, sizeof text), (int)sizeof text);

    char buffer[1032];
    DevSockAddr from;
    // The 0xAA fill makes the padding check below meaningful: those bytes are zero only if the
    // receive wrote them.
    memset(&from, 0xAA, sizeof from);
    // Holds the room for the sender record on entry and its size on return. The second read passes
    // it again, so it must still be large enough then.
    int from_length = sizeof from;
    ASSERT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, 0, &from, &from_length), (int)sizeof text);
    EXPECT_EQ(memcmp(buffer, text, sizeof text), 0);
    EXPECT_EQ(from_length, 16);
    DevSockAddrIn sender = FromAddr(from);
    EXPECT_EQ(sender.family, DEV_AF_INET);
    EXPECT_EQ(DevNet_Ntohl(sender.addr), kLoopback);
    EXPECT_EQ(DevNet_Ntohs(sender.port), PortOf(a));
    for (uint8_t z : sender.zero) EXPECT_EQ(z, 0);

    // Taken: the next read finds nothing.
    EXPECT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, 0, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEWOULDBLOCK);
}

TEST_F(DevNetTest, EmptySocketWouldBlock) {
    DevSocket s = OpenLoopback();
    char buffer[64];
    DevSockAddr from;
    int from_length = sizeof from;
    EXPECT_EQ(DevNet_RecvFrom(s, buffer, sizeof buffer, 0, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEWOULDBLOCK);
    // A peek on an empty socket must report the same error as a plain read.
    EXPECT_EQ(DevNet_RecvFrom(s, buffer, sizeof buffer, DEV_MSG_PEEK, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEWOULDBLOCK);
}

TEST_F(DevNetTest, PeekLeavesThePacket) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    const char text[] = "first";
    // Five bytes leave out the terminator of the six-byte array.
    ASSERT_EQ(SendTo(a, b, text, 5), 5);

    char buffer[4096];
    DevSockAddr from;
    int from_length = sizeof from;
    // The second pass gets the packet only if the first peek left it queued.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, DEV_MSG_PEEK, &from, &from_length), 5);
        EXPECT_EQ(DevNet_Ntohs(FromAddr(from).port), PortOf(a));
    }
    // Clears what the peeks copied, so the comparison below can only pass on bytes from the plain
    // read.
    memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, 0, &from, &from_length), 5);
    EXPECT_EQ(memcmp(buffer, text, 5), 0);
    EXPECT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, DEV_MSG_PEEK, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEWOULDBLOCK);
}

TEST_F(DevNetTest, SenderAddressIsOptional) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    ASSERT_EQ(SendTo(a, b, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(DevNet_RecvFrom(b, &c, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(DevNetTest, BroadcastRedirectedToLoopbackArrives) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    DevTest_RedirectBroadcastToLoopback(true);
    DevSockAddrIn to = MakeAddr(0xFFFFFFFFu, PortOf(b));

    // Without broadcast permission the device refuses, redirected or not.
    EXPECT_EQ(DevNet_SendTo(a, "q", 1, 0, AsAddr(to), sizeof to), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEACCES);

    int on = 1;
    ASSERT_EQ(DevNet_SetSockOpt(a, DEV_SOL_SOCKET, DEV_SO_BROADCAST, &on, sizeof on), 0);
    const char query[] = "search DOVIVOZ";
    ASSERT_EQ(DevNet_SendTo(a, query, sizeof query, 0, AsAddr(to), sizeof to), (int)sizeof query);

    char buffer[64];
    DevSockAddr from;
    int from_length = sizeof from;
    ASSERT_EQ(DevNet_RecvFrom(b, buffer, sizeof buffer, 0, &from, &from_length), (int)sizeof query);
    EXPECT_EQ(memcmp(buffer, query, sizeof query), 0);
    // The redirect changes the destination only: the sender is still reported with the address and
    // port of a.
    EXPECT_EQ(DevNet_Ntohl(FromAddr(from).addr), kLoopback);
    EXPECT_EQ(DevNet_Ntohs(FromAddr(from).port), PortOf(a));
}

// A datagram larger than the buffer: the first part arrives, the rest is
// dropped, and the call fails with the message-size error (the engine's 1032
// byte reads turn that into a read error rather than a silently cut packet).
TEST_F(DevNetTest, OversizeDatagramIsCutAndReported) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    std::vector<uint8_t> big(2000);
    // Values wrap at 256 (index 36 gives 253, index 37 gives 4), and the pattern repeats only
    // after 256 bytes, so a shifted copy would show up in the comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i * 7 + 1);
    ASSERT_EQ(SendTo(a, b, big.data(), (int)big.size()), 2000);

    // Of the 2000 bytes sent, 1032 fit and 968 are lost.
    std::vector<uint8_t> buffer(1032, 0);
    DevSockAddr from;
    // Cleared so that the port check shows the sender was filled in even though the call reports
    // an error.
    memset(&from, 0, sizeof from);
    int from_length = sizeof from;
    EXPECT_EQ(DevNet_RecvFrom(b, buffer.data(), 1032, 0, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEMSGSIZE);
    EXPECT_EQ(memcmp(buffer.data(), big.data(), 1032), 0);
    EXPECT_EQ(DevNet_Ntohs(FromAddr(from).port), PortOf(a));

    // The rest was dropped with it.
    EXPECT_EQ(DevNet_RecvFrom(b, buffer.data(), 1032, 0, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEWOULDBLOCK);
}

TEST_F(DevNetTest, OversizePeekKeepsThePacketAndExactFitIsWhole) {
    DevSocket a = OpenLoopback();
    DevSocket b = OpenLoopback();
    // 5000 bytes exceed the 4096 offered to the peek but exactly fill the buffer of the read that
    // follows.
    std::vector<uint8_t> big(5000, 0x5A);
    ASSERT_EQ(SendTo(a, b, big.data(), (int)big.size()), 5000);

    std::vector<uint8_t> buffer(5000);
    DevSockAddr from;
    int from_length = sizeof from;
    EXPECT_EQ(DevNet_RecvFrom(b, buffer.data(), 4096, DEV_MSG_PEEK, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEMSGSIZE);
    // Still there, and a buffer of exactly its size takes it whole.
    EXPECT_EQ(DevNet_RecvFrom(b, buffer.data(), 5000, 0, &from, &from_length), 5000);
    EXPECT_EQ(buffer, big);
}

TEST_F(DevNetTest, GetSockNameGivesDeviceLayout) {
    DevSocket s = OpenLoopback();
    DevSockAddr a;
    // Claims more room than needed on purpose: the call must bring it down to the 16 bytes of the
    // record.
    int length = 100;
    ASSERT_EQ(DevNet_GetSockName(s, &a, &length), 0);
    EXPECT_EQ(length, 16);
    // Looking at single bytes pins the layout itself; going through the DevNet_ conversions alone
    // could hide a swap made twice.
    uint8_t raw[16];
    memcpy(raw, &a, sizeof raw);
    int16_t family;
    memcpy(&family, raw, 2);
    EXPECT_EQ(family, 2);                          // host order
    EXPECT_NE(raw[2] * 256 + raw[3], 0);           // port, most significant byte first
    EXPECT_EQ(raw[4], 127);                        // address, network order
    EXPECT_EQ(raw[5], 0);
    EXPECT_EQ(raw[6], 0);
    EXPECT_EQ(raw[7], 1);
    EXPECT_EQ(raw[2] * 256 + raw[3], PortOf(s));

    // Less than the 16-byte record, so the call must refuse it.
    int short_length = 8;
    EXPECT_EQ(DevNet_GetSockName(s, &a, &short_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
}

TEST_F(DevNetTest, ErrorsInDeviceNumbers) {
    DevSocket a = OpenLoopback();
    // Every bind of b below fails, so it is still unbound when it sends later; the system then
    // gives it a port by itself.
    DevSocket b = DevNet_Socket(DEV_AF_INET, DEV_SOCK_DGRAM, DEV_IPPROTO_UDP);
    ASSERT_NE(b, DEV_INVALID_SOCKET);
    DevSockAddrIn same = MakeAddr(kLoopback, PortOf(a));
    EXPECT_EQ(DevNet_Bind(b, AsAddr(same), sizeof same), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEADDRINUSE);

    // A short address record or another family.
    DevSockAddrIn any = MakeAddr(kLoopback, 0);
    EXPECT_EQ(DevNet_Bind(b, AsAddr(any), 8), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
    // Only the family differs from `any` and the full length is passed, so the refusal comes from
    // the family alone.
    DevSockAddrIn other = any;
    other.family = 23;
    EXPECT_EQ(DevNet_Bind(b, AsAddr(other), sizeof other), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);

    // Unsupported options and commands.
    int on = 1;
    EXPECT_EQ(DevNet_SetSockOpt(a, DEV_SOL_SOCKET, 0x0004, &on, sizeof on), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
    uint32_t arg = 1;
    EXPECT_EQ(DevNet_IoctlSocket(a, 0x4004667F, &arg), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);

    // A receive with a too-short sender record takes nothing.
    ASSERT_EQ(SendTo(b, a, "k", 1), 1);
    char c;
    DevSockAddr from;
    int from_length = 4;
    EXPECT_EQ(DevNet_RecvFrom(a, &c, 1, 0, &from, &from_length), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
    // With enough room the same datagram is still there, which shows that the length was checked
    // before anything was taken from the queue.
    from_length = sizeof from;
    EXPECT_EQ(DevNet_RecvFrom(a, &c, 1, 0, &from, &from_length), 1);
}

TEST_F(DevNetTest, HandlesNotOpenedHereAreNotSockets) {
    DevSocket s = OpenLoopback();
    ASSERT_EQ(DevNet_CloseSocket(s), 0);
    char c;
    // The calls run in order while this array is initialised, so the error read after the loop is
    // the one from the last entry, "close -1".
    const struct {
        const char* what;
        int result;
    } calls[] = {
        {"close again", DevNet_CloseSocket(s)},
        {"recvfrom closed", DevNet_RecvFrom(s, &c, 1, 0, nullptr, nullptr)},
        {"close stdin", DevNet_CloseSocket(0)},
        {"close -1", DevNet_CloseSocket(-1)},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call.result, DEV_SOCKET_ERROR) << call.what;
    }
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAENOTSOCK);
    // Descriptor 0 is a valid host descriptor, but it did not come from DevNet_Socket; the refused
    // close must not have reached the host.
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "the host's standard input stays open";
}

TEST_F(DevNetTest, NonBlockingCanBeSwitchedOff) {
    // Opened directly because OpenLoopback would already have switched it to non-blocking. The
    // handle doubles as the host descriptor, so fcntl can look at the real mode.
    DevSocket s = DevNet_Socket(DEV_AF_INET, DEV_SOCK_DGRAM, 0);
    ASSERT_NE(s, DEV_INVALID_SOCKET);
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    uint32_t on = 1, off = 0;
    ASSERT_EQ(DevNet_IoctlSocket(s, DEV_FIONBIO, &on), 0);
    EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(DevNet_IoctlSocket(s, DEV_FIONBIO, &off), 0);
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(DevNetTest, ResetAndLastCleanupCloseEverySocket) {
    DevSocket a = OpenLoopback();
    // Read before the reset, because the socket can no longer be asked afterwards.
    uint16_t port = PortOf(a);
    // Also drops the start-up made by SetUp. The count goes from 0 to 2 with the start-ups below
    // and back to 0 with two clean-ups, so the third clean-up fails.
    Dev_ResetNet();
    EXPECT_EQ(fcntl(a, F_GETFD), -1);
    DevSocket b = OpenLoopback();  // the port is free again
    DevSockAddrIn again = MakeAddr(kLoopback, port);
    DevSocket c = DevNet_Socket(DEV_AF_INET, DEV_SOCK_DGRAM, DEV_IPPROTO_UDP);
    EXPECT_EQ(DevNet_Bind(c, AsAddr(again), sizeof again), 0);

    // Two start-ups need two clean-ups; the last one ends the sockets.
    DevWSAData data;
    ASSERT_EQ(DevNet_WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(DevNet_WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(DevNet_WSACleanup(), 0);
    EXPECT_NE(fcntl(b, F_GETFD), -1);
    EXPECT_EQ(DevNet_WSACleanup(), 0);
    EXPECT_EQ(fcntl(b, F_GETFD), -1);
    EXPECT_EQ(fcntl(c, F_GETFD), -1);
    EXPECT_EQ(DevNet_WSACleanup(), DEV_SOCKET_ERROR);
}

TEST(DevNetStartup, FailureHookAndVersion) {
    DevTest_Reset();
    DevWSAData data;
    DevTest_SetFailing(DEV_PIECE_SOCKETS, true);
    EXPECT_NE(DevNet_WSAStartup(0x0101, &data), 0);
    DevTest_SetFailing(DEV_PIECE_SOCKETS, false);
    // The 0xFF fill contains no zero byte, so the terminators found below must have been written
    // by the start-up.
    memset(&data, 0xFF, sizeof data);
    ASSERT_EQ(DevNet_WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.version, 0x0101);
    EXPECT_EQ(data.high_version, 0x0101);
    EXPECT_NE(memchr(data.description, '\0', sizeof data.description), nullptr);
    EXPECT_NE(memchr(data.system_status, '\0', sizeof data.system_status), nullptr);
    EXPECT_EQ(DevNet_WSACleanup(), 0);
}

TEST(DevNetText, InetAddrCases) {
    const struct {
        const char* text;
        uint32_t host_order;
    } cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"192.168.1.20", 0xC0A80114u},
        {"0.0.0.0", 0},
        {"10.0.0.255", 0x0A0000FFu},
        {"255.255.255.255", DEV_INADDR_NONE},  // the all-ones address reads as invalid
        {"1.2.3.256", DEV_INADDR_NONE},
        {"abc", DEV_INADDR_NONE},
        {"1.2.3.4.5", DEV_INADDR_NONE},
        {"", DEV_INADDR_NONE},
    };
    for (const auto& c : cases) {
        uint32_t got = DevNet_InetAddr(c.text);
        // The invalid marker is compared as it is; valid addresses are expected in network order,
        // so 0xC0A80114 must come back as the bytes 192, 168, 1, 20.
        uint32_t want = c.host_order == DEV_INADDR_NONE ? DEV_INADDR_NONE : DevNet_Htonl(c.host_order);
        EXPECT_EQ(got, want) << c.text;
    }
    EXPECT_EQ(DevNet_InetAddr(nullptr), DEV_INADDR_NONE);
}

TEST(DevNetText, InetNtoaAndByteOrder) {
    uint32_t a = DevNet_InetAddr("192.168.1.20");
    uint8_t bytes[4];
    memcpy(bytes, &a, 4);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 20);
    char* text = DevNet_InetNtoa(a);
    // Checked before the next conversion, which overwrites the text behind this pointer.
    EXPECT_STREQ(text, "192.168.1.20");
    // One static buffer, overwritten by the next call.
    char* again = DevNet_InetNtoa(DevNet_Htonl(0xFFFFFFFFu));
    EXPECT_EQ(again, text);
    EXPECT_STREQ(again, "255.255.255.255");

    uint16_t port = DevNet_Htons(26000);
    uint8_t pb[2];
    memcpy(pb, &port, 2);
    // 26000 is 101 * 256 + 144, so the bytes in memory must be 101 and then 144, whatever the byte
    // order of the host.
    EXPECT_EQ(pb[0], 26000 >> 8);
    EXPECT_EQ(pb[1], 26000 & 0xFF);
    EXPECT_EQ(DevNet_Ntohs(port), 26000);
    EXPECT_EQ(DevNet_Ntohl(DevNet_Htonl(0x01020304u)), 0x01020304u);
    uint32_t l = DevNet_Htonl(0x01020304u);
    memcpy(bytes, &l, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

TEST(DevNetHosts, HostNameFitsOrIsRefused) {
    DevTest_Reset();
    char name[256];
    ASSERT_EQ(DevNet_GetHostName(name, sizeof name), 0);
    EXPECT_GT(strlen(name), 0u);
    // One byte has room for the terminator only, and the check above showed that the name is not
    // empty.
    char tiny[1];
    EXPECT_EQ(DevNet_GetHostName(tiny, sizeof tiny), DEV_SOCKET_ERROR);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
}

TEST(DevNetHosts, LookupsOffline) {
    DevTest_Reset();
    DevHostEnt* local = DevNet_GetHostByName("localhost");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->addrtype, DEV_AF_INET);
    EXPECT_EQ(local->length, 4);
    ASSERT_NE(local->addr_list[0], nullptr);
    uint32_t first;
    memcpy(&first, local->addr_list[0], 4);
    EXPECT_EQ(DevNet_Ntohl(first), kLoopback);
    ASSERT_NE(local->aliases, nullptr);
    EXPECT_EQ(local->aliases[0], nullptr);

    // Dotted text resolves to itself without asking anyone; the record is
    // the same static one, overwritten.
    DevHostEnt* dotted = DevNet_GetHostByName("10.1.2.3");
    ASSERT_EQ(dotted, local);
    // The earlier loopback result is gone by now, since `local` points to this same record.
    memcpy(&first, dotted->addr_list[0], 4);
    EXPECT_EQ(DevNet_Ntohl(first), 0x0A010203u);
    EXPECT_EQ(dotted->addr_list[1], nullptr);

    EXPECT_EQ(DevNet_GetHostByName(nullptr), nullptr);

    // Reverse look-up of the loopback address, fed from the record itself.
    uint32_t loop = DevNet_Htonl(kLoopback);
    DevHostEnt* named = DevNet_GetHostByAddr(reinterpret_cast<const char*>(&loop), 4, DEV_AF_INET);
    ASSERT_NE(named, nullptr);
    EXPECT_GT(strlen(named->name), 0u);
    memcpy(&first, named->addr_list[0], 4);
    EXPECT_EQ(first, loop);
    // The address passed in lies inside the record that the call fills again, so it must be taken
    // out before the record is overwritten.
    DevHostEnt* again = DevNet_GetHostByAddr(named->addr_list[0], 4, DEV_AF_INET);
    ASSERT_NE(again, nullptr);
    memcpy(&first, again->addr_list[0], 4);
    EXPECT_EQ(first, loop);

    // A length other than 4 must be refused before the address is read: `loop` holds only 4 bytes.
    EXPECT_EQ(DevNet_GetHostByAddr(reinterpret_cast<const char*>(&loop), 16, DEV_AF_INET), nullptr);
    EXPECT_EQ(DevNet_WSAGetLastError(), DEV_WSAEINVAL);
}

}  // namespace
