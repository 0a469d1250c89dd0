// Networking services the host and the server use.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/msg.h"

// One network connection; the game side reads its connect time and peer text.
struct bsocket {
    bsocket* next;
    double connect_time;
    double last_message_time;
    int32_t disconnected;
    int32_t can_send;
    char address[64];
};

extern double net_time;
// The port servers listen on ("-port", "-udpport"); 26900 by default.
extern int net_port;
// Set once the UDP driver has started.
extern int udp_available;
extern int tcpip_available;
extern char my_tcpip_address[64];
extern Cvar hostname;
// File slot of the recording "brill.vcr", -1 when none.
extern int vcr_file;

void NET_Init();
void NET_Shutdown();
void NET_RunPollProcedures();
bsocket* NET_CheckNewConnections();
int NET_GetMessage(bsocket* connection);
int NET_SendMessage(bsocket* connection, sizebuf* data);
int NET_SendUnreliableMessage(bsocket* connection, sizebuf* data);
bool NET_CanSendMessage(bsocket* connection);
int NET_SendToAll(sizebuf* data, int seconds);
void NET_Close(bsocket* connection);
// Client connections in use; the server's connection handling counts them.
extern int NET_ActiveConnectionCount;
