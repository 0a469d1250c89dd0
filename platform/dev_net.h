// Device layer: Winsock 1.1 over UDP/IPv4, on POSIX sockets.
#pragma once

#include "platform/dev_sys.h"

// Declares the socket interface the engine calls, with the device's own record layouts and
// constant values. Callers pass these values unchanged, and the implementation translates them to
// the host's. Calls returning int or a socket signal failure with -1, and look-ups with null; the
// reason is then read with DevNet_WSAGetLastError. DevNet_WSAStartup is the exception, returning
// its error directly.
typedef int32_t DevSocket;
enum : int32_t { DEV_INVALID_SOCKET = -1, DEV_SOCKET_ERROR = -1 };

// The device's 16-byte IPv4 socket address; port and address in network order.
struct DevSockAddrIn {
    int16_t family;
    uint16_t port;
    uint32_t addr;
    uint8_t zero[8];
};
static_assert(sizeof(DevSockAddrIn) == 16, "16-byte socket address");
// The untyped form the calls take; its bytes are read as a DevSockAddrIn, so both must stay the
// same size.
struct DevSockAddr {
    uint16_t family;
    char data[14];
};
static_assert(sizeof(DevSockAddr) == 16, "16-byte socket address");

enum : int { DEV_AF_INET = 2, DEV_SOCK_DGRAM = 2, DEV_IPPROTO_UDP = 17 };
enum : int { DEV_SOL_SOCKET = 0xFFFF, DEV_SO_BROADCAST = 0x0020 };
enum : int { DEV_MSG_PEEK = 0x2 };
// DEV_INADDR_NONE and DEV_INADDR_BROADCAST share one value, so only the context tells a failed
// conversion from the broadcast address.
enum : uint32_t { DEV_INADDR_ANY = 0, DEV_INADDR_NONE = 0xFFFFFFFFu, DEV_INADDR_BROADCAST = 0xFFFFFFFFu };
enum : long { DEV_FIONBIO = (long)0x8004667E };
enum : int { DEV_WSAEWOULDBLOCK = 10035, DEV_WSAECONNREFUSED = 10061, DEV_WSAEADDRINUSE = 10048,
             DEV_WSAENOTSOCK = 10038, DEV_WSAEINVAL = 10022, DEV_WSAEMSGSIZE = 10040,
             DEV_WSAENETDOWN = 10050, DEV_WSAEACCES = 10013, DEV_WSASYSNOTREADY = 10091 };

struct DevWSAData {
    uint16_t version;
    uint16_t high_version;
    char description[257];
    char system_status[129];
};
// The record and all it points to belong to the device layer: callers must not free it, and should
// copy what they need before the next look-up on the same thread.
struct DevHostEnt {
    char* name;
    char** aliases;
    int16_t addrtype;
    int16_t length;
    char** addr_list;  // addresses in network order, null-ended
};

int DevNet_WSAStartup(uint16_t version, DevWSAData* data);
int DevNet_WSACleanup();
int DevNet_WSAGetLastError();
DevSocket DevNet_Socket(int family, int type, int protocol);
int DevNet_CloseSocket(DevSocket socket);
int DevNet_IoctlSocket(DevSocket socket, long command, uint32_t* argument);
int DevNet_SetSockOpt(DevSocket socket, int level, int option, const void* value, int length);
int DevNet_Bind(DevSocket socket, const DevSockAddr* address, int length);
// On input from_length holds the room at from, at least 16 bytes; on return it holds the size
// written.
int DevNet_RecvFrom(DevSocket socket, void* buffer, int length, int flags, DevSockAddr* from, int* from_length);
int DevNet_SendTo(DevSocket socket, const void* buffer, int length, int flags, const DevSockAddr* to, int to_length);
int DevNet_GetSockName(DevSocket socket, DevSockAddr* address, int* length);
int DevNet_GetHostName(char* name, int length);
DevHostEnt* DevNet_GetHostByName(const char* name);
DevHostEnt* DevNet_GetHostByAddr(const char* address, int length, int type);
uint32_t DevNet_InetAddr(const char* text);
char* DevNet_InetNtoa(uint32_t address);
uint32_t DevNet_Htonl(uint32_t v);
uint32_t DevNet_Ntohl(uint32_t v);
uint16_t DevNet_Htons(uint16_t v);
uint16_t DevNet_Ntohs(uint16_t v);
