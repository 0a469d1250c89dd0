// The connection layer: the one network interface the rest of the program
// sees. It owns the pool of connection records, the network-driver table,
// the shared receive buffer net_message, the network clock, the timed poll
// procedures and the server list a search fills.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/msg.h"

constexpr int NET_MAXMESSAGE = 16384;
constexpr int NET_ADDRESS_SIZE = 16;  // a socket address of a LAN driver

// One connection.
struct bsocket {
    bsocket* next;  // in the active or the free list
    double connect_time;
    double last_message_time;
    double last_send_time;
    int32_t disconnected;
    int32_t can_send;
    int32_t send_next;
    int32_t driver;      // NetDriver row
    int32_t landriver;   // LanDriver row (datagram connections)
    int32_t socket;      // the LAN driver's socket (datagram connections)
    void* driver_data;   // the loopback peer, or the recorded identity in playback
    uint32_t ack_sequence;
    uint32_t send_sequence;
    uint32_t unreliable_send_sequence;
    int32_t send_length;
    uint8_t send_buffer[NET_MAXMESSAGE];
    uint32_t receive_sequence;
    uint32_t unreliable_receive_sequence;
    int32_t receive_length;
    uint8_t receive_buffer[NET_MAXMESSAGE];
    uint8_t address[NET_ADDRESS_SIZE];
    char address_text[64];
    // 1.. its place in the pool, fixed when the pool is built (the identity a
    // recording gives it); 0 for a record from outside the pool.
    uint32_t identity;
};

// One row of the network-driver table.
struct NetDriver {
    const char* name;
    int32_t initialised;
    int (*Init)();
    void (*Listen)(int on);
    void (*SearchForHosts)(int send);
    bsocket* (*Connect)(const char* host);
    bsocket* (*CheckNewConnections)();
    int (*GetMessage)(bsocket* connection);
    int (*SendMessage)(bsocket* connection, sizebuf* data);
    int (*SendUnreliableMessage)(bsocket* connection, sizebuf* data);
    int (*CanSendMessage)(bsocket* connection);
    int (*CanSendUnreliableMessage)(bsocket* connection);
    void (*Close)(bsocket* connection);
    void (*Shutdown)();
    int32_t control_socket;
};

constexpr int MAX_NET_DRIVERS = 8;
extern NetDriver net_drivers[MAX_NET_DRIVERS];
extern int net_numdrivers;

// A timed call; the pending ones form one list, earliest first.
struct PollProcedure {
    PollProcedure* next;
    double due_time;  // Sys_Seconds
    void (*procedure)(void* argument);
    void* argument;
};

// One server a search found.
struct HostCacheEntry {
    char name[16];
    char map[16];
    char connect_name[32];
    int32_t users;
    int32_t max_users;
    int32_t driver;
    int32_t landriver;
    uint8_t address[NET_ADDRESS_SIZE];
};

constexpr int HOSTCACHESIZE = 8;
extern HostCacheEntry server_list[HOSTCACHESIZE];
extern int server_list_count;

extern bsocket* active_connections;
extern bsocket* free_connections;
// The pool: the client slot limit plus one for a program that is not a
// dedicated server.
constexpr int NET_MAX_CONNECTIONS = 17;
extern bsocket* net_connection_pool[NET_MAX_CONNECTIONS];
extern int32_t net_connection_count;
// The pending poll procedures, earliest first.
extern PollProcedure* net_poll_list;

extern double net_clock;
extern int32_t current_driver;
// Connections the server has taken into client slots.
extern int32_t net_accepted_count;
extern int32_t net_accepting;
extern int32_t net_recording;
// The port servers listen on ("-port", "-udpport", "-ipxport"); 26900 by default.
extern int net_port;
extern int default_port;
extern int32_t search_running;
extern int32_t search_quiet;
extern int32_t search_include_local;
extern double search_start_time;
extern int32_t search_rows_printed;
// Set once the UDP driver has started; the other two stay 0.
extern int udp_available;
extern int ipx_available;
extern int serial_available;
extern int tcpip_available;
extern char my_tcpip_address[64];
extern int32_t net_reliable_sent;
extern int32_t net_reliable_received;
extern int32_t net_unreliable_sent;
extern int32_t net_unreliable_received;
extern Cvar net_messagetimeout;
extern Cvar hostname;
// File slot of the recording "brill.vcr", -1 when none.
extern int vcr_file;

void NET_Init();
void NET_Shutdown();
void NET_RunPollProcedures();
void NET_SchedulePoll(PollProcedure* poll, double delay);
bsocket* NET_Connect(const char* host);
bsocket* NET_CheckNewConnections();
int NET_GetMessage(bsocket* connection);
int NET_SendMessage(bsocket* connection, sizebuf* data);
int NET_SendUnreliableMessage(bsocket* connection, sizebuf* data);
int NET_CanSendMessage(bsocket* connection);
int NET_SendToAll(sizebuf* data, int seconds);
void NET_Close(bsocket* connection);
bsocket* NET_NewBSocket();
void NET_FreeBSocket(bsocket* connection);
double NET_RefreshTime();
void NET_Slist_f();
void NET_PrintServerListHeader();
void NET_PrintServerList();
void NET_PrintServerListTrailer();
// The console commands "listen", "maxplayers" and "port".
void NET_Listen_f();
void NET_MaxPlayers_f();
void NET_Port_f();

// Test hooks: while a test sets one, connections it made itself bypass the
// drivers: the source hands out new connections, the message source fills
// net_message with a connection's next message (1 a message, 0 none, -1 a
// failed connection), and the observer sees every send.
extern bsocket* (*NET_NewConnectionSource)();
extern int (*NET_MessageSource)(bsocket* connection);
extern void (*NET_SendObserver)(bsocket* connection, const sizebuf* data, bool reliable);

// Puts the networking back as it was at program start (drivers, connections, the test hooks).
// The first call keeps the first values (call it before the engine runs) and changes nothing.
void NET_ResetState();
