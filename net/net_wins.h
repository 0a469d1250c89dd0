// The UDP LAN driver: Winsock 1.1 over IPv4, the one row of the LAN-driver
// table. It owns the control socket, the accept socket of a listening server,
// the one socket allowed to broadcast, the machine's own address, and the
// conversions between addresses, text and host names. Sockets are
// non-blocking; only the host-name look-ups block.
#pragma once

#include <cstdint>

#include "platform/dev_net.h"

// Every address the networking subsystem stores: the device's 16-byte IPv4
// socket address.
typedef DevSockAddr NetAddress;

struct LanDriver {
    const char* name;
    int32_t initialised;
    int32_t control_socket;
    int (*Init)();
    void (*Shutdown)();
    void (*Listen)(bool on);
    int (*OpenSocket)(int port);
    int (*CloseSocket)(int socket);
    int (*Connect)(int socket, NetAddress* address);
    int (*CheckNewConnections)();
    int (*Read)(int socket, uint8_t* buffer, int size, NetAddress* address);
    int (*Write)(int socket, const uint8_t* buffer, int length, NetAddress* address);
    int (*Broadcast)(int socket, const uint8_t* buffer, int length);
    char* (*AddrToString)(NetAddress* address);
    int (*StringToAddr)(const char* text, NetAddress* address);
    int (*GetSocketAddr)(int socket, NetAddress* address);
    int (*GetNameFromAddr)(NetAddress* address, char* name);
    int (*GetAddrFromName)(const char* name, NetAddress* address);
    int (*AddrCompare)(NetAddress* a, NetAddress* b);
    int (*GetSocketPort)(NetAddress* address);
    int (*SetSocketPort)(NetAddress* address, int port);
};

constexpr int MAX_LAN_DRIVERS = 8;
extern LanDriver net_landrivers[MAX_LAN_DRIVERS];
extern int net_numlandrivers;

extern int winsock_users;
extern uint32_t local_address;   // network order; 0 until set
extern char local_ip_text[64];

int WINS_Init();
void WINS_Shutdown();
// Forgets every socket and the start-up count without closing anything, as at program
// start (tests; the device layer's reset closes the sockets).
void WINS_ResetState();
void WINS_Listen(bool on);
int WINS_OpenSocket(int port);
int WINS_CloseSocket(int socket);
int WINS_Connect(int socket, NetAddress* address);
int WINS_CheckNewConnections();
int WINS_Read(int socket, uint8_t* buffer, int size, NetAddress* address);
int WINS_Write(int socket, const uint8_t* buffer, int length, NetAddress* address);
int WINS_Broadcast(int socket, const uint8_t* buffer, int length);
char* WINS_AddrToString(NetAddress* address);
int WINS_StringToAddr(const char* text, NetAddress* address);
int WINS_GetSocketAddr(int socket, NetAddress* address);
int WINS_GetNameFromAddr(NetAddress* address, char* name);
int WINS_GetAddrFromName(const char* name, NetAddress* address);
int WINS_AddrCompare(NetAddress* a, NetAddress* b);
int WINS_GetSocketPort(NetAddress* address);
int WINS_SetSocketPort(NetAddress* address, int port);
void WINS_LookupLocalAddress();
int WINS_EnableBroadcast(int socket);
int WINS_ParsePartialAddress(const char* text, NetAddress* address);
