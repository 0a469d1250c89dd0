// The UDP LAN driver on loopback: start-up, sockets, broadcasts and the
// address conversions. Every socket binds to 127.0.0.1 ("-ip").
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "net/net_wins.h"
#include "platform/dev_test.h"
#include "tests/test_support.h"

namespace {

// Each test starts from a reset device with broadcasts turned to loopback and a command line that
// gives the address. Tests of the parser alone set local_address themselves instead of starting
// the driver.
struct WinsTest : ::testing::Test {
    std::vector<const char*> argv;
    void SetUp() override {
        DevTest_Reset();
        DevTest_RedirectBroadcastToLoopback(true);
        DevTest_UseVirtualClock(1000000, 1000000);  // fatal errors wait in device time
        Sys_IsDedicated = 1;  // console text reaches the capture
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
        // Static, because the memory handed to Memory_Init is still in use after SetUp has
        // returned.
        static uint8_t block[1 << 20];
        Memory_Init(block, sizeof block);
        Cvar_RegisterVariable(&hostname);
        // A port from 20000 to 39999 taken from the process number, so that test processes running
        // side by side seldom meet on one; process 41234 gets 21234.
        net_port = 20000 + (int)(getpid() % 20000);
        Args({"-ip", "127.0.0.1"});
    }
    // Replaces the whole command line, so a test that passes -noudp also drops the -ip from SetUp.
    // The empty first word stands where the program's name would be.
    void Args(std::vector<const char*> words) {
        argv = {""};
        argv.insert(argv.end(), words.begin(), words.end());
        COM_InitArgv((int)argv.size(), argv.data());
    }
    // The conversion's result is not looked at, so this is for complete, well-formed addresses.
    static NetAddress Address(const char* text) {
        NetAddress a;
        WINS_StringToAddr(text, &a);
        return a;
    }
};

TEST_F(WinsTest, PartialAddressesFillInTheMachinesOwn) {
    local_address = DevNet_InetAddr("192.168.1.20");
    struct Case {
        const char* text;
        const char* address;  // null: refused
    } cases[] = {
        {"5", "192.168.1.5:PORT"}, {"0.7:27000", "192.168.0.7:27000"}, {"1.5", "192.168.1.5:PORT"},
        {"10.0.0.9", "10.0.0.9:PORT"}, {".4", "192.168.1.4:PORT"}, {"1234", nullptr}, {"256", nullptr},
        {"5x", nullptr}, {"1..2", nullptr},
    };
    for (const Case& c : cases) {
        NetAddress a;
        int r = WINS_ParsePartialAddress(c.text, &a);
        if (!c.address) {
            EXPECT_EQ(-1, r) << c.text;
            continue;
        }
        ASSERT_EQ(0, r) << c.text;
        std::string expect = c.address;
        size_t p = expect.find("PORT");
        if (p != std::string::npos) expect.replace(p, 4, std::to_string(net_port));
        EXPECT_EQ(expect, WINS_AddrToString(&a)) << c.text;
    }
    // Overlong text must be refused before a result is written, as there is no place to write it.
    EXPECT_EQ(-1, WINS_ParsePartialAddress(std::string(300, '1').c_str(), nullptr));
}

// The number must be checked before it is narrowed. Cut to 16 bits, 99999 would become 99999 -
// 65536 = 34463; cut to 32 bits, 4294967377 would become 81. Signs, spaces and letters are
// refused, while leading zeros do no harm.
TEST_F(WinsTest, APortAfterTheColonIsOneASocketCanHave) {
    local_address = DevNet_InetAddr("192.168.1.20");
    struct Case {
        const char* text;
        const char* address;  // null: refused
    } cases[] = {
        {"5:1", "192.168.1.5:1"},
        {"5:65535", "192.168.1.5:65535"},
        {"5:00080", "192.168.1.5:80"},
        {"5:0", nullptr},
        {"5:65536", nullptr},
        {"5:99999", nullptr},         // not 34463
        {"5:4294967377", nullptr},    // not 81
        {"5:", nullptr},
        {"5:-26000", nullptr},
        {"5:+80", nullptr},
        {"5: 80", nullptr},
        {"5:80x", nullptr},
        {"5:80:81", nullptr},
    };
    for (const Case& c : cases) {
        NetAddress a;
        const int r = WINS_ParsePartialAddress(c.text, &a);
        if (!c.address) {
            EXPECT_EQ(-1, r) << c.text;
            continue;
        }
        ASSERT_EQ(0, r) << c.text;
        EXPECT_STREQ(c.address, WINS_AddrToString(&a)) << c.text;
    }
}

TEST_F(WinsTest, AddressTextPortsAndComparison) {
    NetAddress a = Address("10.1.2.3:26900");
    EXPECT_STREQ("10.1.2.3:26900", WINS_AddrToString(&a));
    EXPECT_EQ(26900, WINS_GetSocketPort(&a));
    NetAddress b = a;
    // The comparison has three answers here: 0 for the same address and port, 1 when only the port
    // differs, -1 when the address differs.
    EXPECT_EQ(0, WINS_AddrCompare(&a, &b));
    WINS_SetSocketPort(&b, 27000);
    EXPECT_EQ(1, WINS_AddrCompare(&a, &b));
    NetAddress c = Address("10.1.2.4:26900");
    EXPECT_EQ(-1, WINS_AddrCompare(&a, &c));
    NetAddress d;
    EXPECT_EQ(0, WINS_GetAddrFromName("127.0.0.1", &d));
    EXPECT_EQ(0, WINS_GetAddrFromName("localhost", &d));
    // Looks at what "localhost" gave, which has overwritten the first lookup. Only the address is
    // compared, in network byte order; the bytes are copied into a DevSockAddrIn to read it.
    EXPECT_EQ(DevNet_Htonl(0x7F000001u), [&] { DevSockAddrIn in; memcpy(&in, &d, sizeof in); return in.addr; }());
}

TEST_F(WinsTest, StartUpTakesTheMachinesNameAndTheGivenAddress) {
    int control = WINS_Init();
    ASSERT_NE(-1, control);
    EXPECT_EQ(1, udp_available);
    EXPECT_STREQ("127.0.0.1", local_ip_text);
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("Winsock TCP/IP Initialized\n"));
    EXPECT_STRNE("UNNAMED", hostname.text);
    EXPECT_LE(strlen(hostname.text), 255u);
    NetAddress own;
    WINS_GetSocketAddr(control, &own);
    // The first ten characters cover the address and its colon; the control socket's port is left
    // open.
    EXPECT_EQ(0, strncmp(WINS_AddrToString(&own), "127.0.0.1:", 10));
    WINS_Shutdown();
    EXPECT_EQ(0, winsock_users);
}

TEST_F(WinsTest, AGivenNameIsKept) {
    Cvar_Set("hostname", "arena");
    ASSERT_NE(-1, WINS_Init());
    EXPECT_STREQ("arena", hostname.text);
    WINS_Shutdown();
}

TEST_F(WinsTest, BadIpSwitchesAreFatal) {
    Args({"-ip", "nonsense"});
    EXPECT_EQ("nonsense is not a valid IP address", FatalMessage([] { WINS_Init(); }));
    // Readies the device for a second fatal error. The virtual clock is set again after the reset,
    // so that this one also waits in device time.
    DevTest_Reset();
    DevTest_UseVirtualClock(1000000, 1000000);
    Args({"-ip"});
    EXPECT_EQ("NET_Init: you must specify an IP address after -ip", FatalMessage([] { WINS_Init(); }));
}

TEST_F(WinsTest, NoUdpAndNoWinsockGiveNoDriver) {
    Args({"-noudp"});
    EXPECT_EQ(-1, WINS_Init());
    // The -noudp switch has to go, or the next -1 would prove nothing about the failing sockets.
    Args({"-ip", "127.0.0.1"});
    DevTest_SetFailing(DEV_PIECE_SOCKETS, true);
    EXPECT_EQ(-1, WINS_Init());
    EXPECT_NE(std::string::npos, DevTest_ConsoleText().find("Winsock initialization failed.\n"));
    EXPECT_EQ(0, winsock_users);
}

TEST_F(WinsTest, ListeningSocketReportsWaitingPacketsWithoutTakingThem) {
    int control = WINS_Init();
    ASSERT_NE(-1, control);
    EXPECT_EQ(-1, WINS_CheckNewConnections());
    WINS_Listen(true);
    EXPECT_EQ(-1, WINS_CheckNewConnections());
    NetAddress server = Address(("127.0.0.1:" + std::to_string(net_port)).c_str());
    const uint8_t hello[] = "hello";
    EXPECT_EQ((int)sizeof hello, WINS_Write(control, hello, sizeof hello, &server));
    int accept = -1;
    // Delivery may take a moment, so this polls up to 100 times with a pause of 1 ms. A packet
    // that does not come fails the assertion below instead of hanging the test.
    for (int i = 0; i < 100 && accept == -1; i++) {
        accept = WINS_CheckNewConnections();
        if (accept == -1) usleep(1000);
    }
    ASSERT_NE(-1, accept);
    EXPECT_EQ(accept, WINS_CheckNewConnections());  // still there
    uint8_t buffer[64];
    NetAddress from;
    EXPECT_EQ((int)sizeof hello, WINS_Read(accept, buffer, sizeof buffer, &from));
    NetAddress own;
    WINS_GetSocketAddr(control, &own);
    EXPECT_EQ(0, WINS_AddrCompare(&own, &from));
    EXPECT_EQ(0, WINS_Read(accept, buffer, sizeof buffer, &from));  // nothing more: would block
    WINS_Listen(false);
    EXPECT_EQ(-1, WINS_CheckNewConnections());
    WINS_Shutdown();
}

TEST_F(WinsTest, OnlyOneSocketMayBroadcast) {
    int control = WINS_Init();
    ASSERT_NE(-1, control);
    WINS_Listen(true);
    const uint8_t ping[] = "ping";
    EXPECT_EQ((int)sizeof ping, WINS_Broadcast(control, ping, sizeof ping));
    // A second broadcast from the same socket is allowed; the refusal below is for another socket.
    EXPECT_EQ((int)sizeof ping, WINS_Broadcast(control, ping, sizeof ping));
    int accept = -1;
    for (int i = 0; i < 100 && accept == -1; i++) {
        accept = WINS_CheckNewConnections();
        if (accept == -1) usleep(1000);
    }
    EXPECT_NE(-1, accept);
    int other = WINS_OpenSocket(0);
    EXPECT_EQ("Attempted to use multiple broadcasts sockets\n",
              FatalMessage([&] { WINS_Broadcast(other, ping, sizeof ping); }));
}

}  // namespace
