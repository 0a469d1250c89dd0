// The datagram protocol: reliable and unreliable messages over a LAN
// driver's datagrams, and the control protocol servers answer searches and
// connection requests with.
#pragma once

#include <cstdint>

#include "core/msg.h"
#include "net/net.h"

int Datagram_Init();
void Datagram_Listen(int on);
void Datagram_SearchForHosts(int send);
bsocket* Datagram_Connect(const char* host);
bsocket* Datagram_CheckNewConnections();
int Datagram_GetMessage(bsocket* connection);
int Datagram_SendMessage(bsocket* connection, sizebuf* data);
int Datagram_SendUnreliableMessage(bsocket* connection, sizebuf* data);
int Datagram_CanSendMessage(bsocket* connection);
int Datagram_CanSendUnreliableMessage(bsocket* connection);
void Datagram_Close(bsocket* connection);
void Datagram_Shutdown();

// Packet header words (big-endian on the wire).
constexpr uint32_t NETFLAG_LENGTH_MASK = 0x0000FFFFu;
constexpr uint32_t NETFLAG_DATA = 0x00010000u;
constexpr uint32_t NETFLAG_ACK = 0x00020000u;
constexpr uint32_t NETFLAG_EOM = 0x00080000u;
constexpr uint32_t NETFLAG_UNRELIABLE = 0x00100000u;
constexpr uint32_t NETFLAG_CTL = 0x80000000u;

constexpr int NET_HEADERSIZE = 8;
constexpr int MAX_DATAGRAM_PAYLOAD = 1024;
constexpr int MAX_PACKET = NET_HEADERSIZE + MAX_DATAGRAM_PAYLOAD;

constexpr int NET_PROTOCOL_VERSION = 5;
constexpr const char* NET_GAME_NAME = "DOVIVOZ";

enum ControlCode : int {
    CCREQ_CONNECT = 1,
    CCREQ_SERVER_INFO = 2,
    CCREQ_PLAYER_INFO = 3,
    CCREQ_RULE_INFO = 4,
    CCREP_ACCEPT = 129,
    CCREP_REJECT = 130,
    CCREP_SERVER_INFO = 131,
    CCREP_PLAYER_INFO = 132,
    CCREP_RULE_INFO = 133,
};

// The LAN-driver row being served while a datagram operation runs.
extern int32_t current_lan_driver;
// The row of the network-driver table this driver sits in.
extern int32_t datagram_driver;
// Network order; an address of 0 bans no one.
extern uint32_t ban_address;
extern uint32_t ban_mask;

extern int32_t packetsSent;
extern int32_t packetsReSent;
extern int32_t packetsReceived;
extern int32_t receivedDuplicateCount;
extern int32_t shortPacketCount;
extern int32_t droppedDatagrams;

int Datagram_SendNextFragment(bsocket* connection);
int Datagram_ResendFragment(bsocket* connection);
const char* Datagram_HexDumpAddr(const uint8_t* address);
void Datagram_PrintSocketStats(bsocket* connection);

void Datagram_SearchOneLan(int send);
bsocket* Datagram_ServeControlRequests();
bsocket* Datagram_ConnectOneLan(const char* host);

void Datagram_NetStats_f();
void Datagram_Ban_f();
void Datagram_Test_f();
void Datagram_Test2_f();
void Datagram_PlayerInfoPoll(void* argument);
void Datagram_RuleInfoPoll(void* argument);

// The state of the "test" and "test2" commands, each running at most once.
struct DatagramQuery {
    int32_t running;
    int32_t socket;
    int32_t landriver;
    int32_t polls_left;  // "test" only
    uint8_t address[NET_ADDRESS_SIZE];
    PollProcedure poll;
};
extern DatagramQuery datagram_test;
extern DatagramQuery datagram_test2;
