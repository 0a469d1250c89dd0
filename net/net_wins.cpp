// The UDP LAN driver on the device's Winsock calls.
#include "net/net_wins.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "net/net.h"

// Runs the LAN-driver table's one row over UDP sockets. WINS_Init must come first: it starts
// Winsock, settles this machine's address and hands back the control socket that WINS_Shutdown
// later closes. WINS_Listen opens or closes the accept socket on net_port, and
// WINS_CheckNewConnections peeks at that socket so that the waiting datagram stays queued for a
// read. WINS_OpenSocket binds to local_address, so -ip or an earlier look-up decides which address
// a new socket gets. Addresses are kept in network order and turned to host order only for
// arithmetic and text.
LanDriver net_landrivers[MAX_LAN_DRIVERS] = {
    {"Winsock TCPIP", 0, 0, WINS_Init, WINS_Shutdown, WINS_Listen, WINS_OpenSocket, WINS_CloseSocket, WINS_Connect,
     WINS_CheckNewConnections, WINS_Read, WINS_Write, WINS_Broadcast, WINS_AddrToString, WINS_StringToAddr,
     WINS_GetSocketAddr, WINS_GetNameFromAddr, WINS_GetAddrFromName, WINS_AddrCompare, WINS_GetSocketPort,
     WINS_SetSocketPort},
};
// Rows past this count are zero-filled with null function pointers, so a walk over the table has
// to stop here.
int net_numlandrivers = 1;

// Successful WINS_Init starts not yet released: Winsock is started on the step from 0 to 1 and
// cleaned up on the step back to 0.
int winsock_users;
uint32_t local_address;
char local_ip_text[64] = "INADDR_ANY";

// -1 means not open, for this socket and the control socket.
static int accept_socket = -1;
static int control_socket = -1;
// Here 0, not -1, means that no socket has the broadcast role yet.
static int broadcast_socket;
static NetAddress broadcast_address;

// --- address records ------------------------------------------------------------

static void SetAddress(NetAddress* a, uint32_t address_network_order, uint16_t port_host_order) {
    // The address arrives in network order but the port in host order, so only the port is
    // converted. Zero-filling first keeps stray stack bytes out of the stored record.
    DevSockAddrIn in{};
    in.family = DEV_AF_INET;
    in.port = DevNet_Htons(port_host_order);
    in.addr = address_network_order;
    memcpy(a, &in, sizeof in);
}

// The result stays in network order; callers that shift or mask it convert it with DevNet_Ntohl
// first.
static uint32_t AddressOf(const NetAddress* a) {
    DevSockAddrIn in;
    memcpy(&in, a, sizeof in);
    return in.addr;
}

// --- start-up and shutdown ---------------------------------------------------------

static void WINS_Release() {
    // The test for a positive count keeps an extra release from driving it below zero.
    if (winsock_users > 0 && --winsock_users == 0) DevNet_WSACleanup();
}

// Returns the control socket, or -1 when UDP is switched off or cannot be started; each failure
// after the count is raised gives its start back through WINS_Release.
int WINS_Init() {
    if (COM_CheckParm("-noudp")) return -1;
    if (winsock_users == 0) {
        DevWSAData data;
        if (DevNet_WSAStartup(0x0101, &data) != 0) {
            Con_PrintfNoRedraw("Winsock initialization failed.\n");
            return -1;
        }
    }
    // Counted before the remaining steps so that WINS_Release can undo the start when one of them
    // fails.
    winsock_users++;

    char name[256];
    if (DevNet_GetHostName(name, sizeof name) != 0) {
        Con_DevPrintf("Winsock TCP/IP Initialization failed.\n");
        WINS_Release();
        return -1;
    }
    // Only the placeholder name is replaced; a host name already chosen is kept.
    if (!strcmp(hostname.text, "UNNAMED")) {
        // A name of digits and dots (an address) is taken whole; any other
        // is cut at its first dot, keeping at most 15 characters.
        bool address_like = true;
        for (const char* p = name; *p; p++)
            if (!isdigit((unsigned char)*p) && *p != '.') address_like = false;
        if (!address_like) {
            // "handheld.example.net" becomes "handheld". The index stops at 15 at the latest, well
            // inside the buffer.
            int i = 0;
            while (i < 15 && name[i] && name[i] != '.') i++;
            name[i] = 0;
        }
        Cvar_Set("hostname", name);
    }

    int i = COM_CheckParm("-ip");
    if (i) {
        // The address must follow the switch: with three arguments and -ip at index 2, 2 >= 2
        // holds and start-up ends here.
        if (i >= COM_Argc - 1) Sys_FatalError("NET_Init: you must specify an IP address after -ip");
        local_address = DevNet_InetAddr(COM_Argv[i + 1]);
        if (local_address == DEV_INADDR_NONE) Sys_FatalError("%s is not a valid IP address", COM_Argv[i + 1]);
        snprintf(local_ip_text, sizeof local_ip_text, "%s", COM_Argv[i + 1]);
    } else {
        // Stays unset until WINS_LookupLocalAddress fills it in, on the first listen or broadcast.
        local_address = DEV_INADDR_ANY;
        snprintf(local_ip_text, sizeof local_ip_text, "%s", "INADDR_ANY");
    }

    // Port 0 lets the system pick a free port; only the accept socket needs the known one.
    control_socket = WINS_OpenSocket(0);
    if (control_socket == -1) {
        Con_Printf("WINS_Init: Unable to open control socket\n");
        WINS_Release();
        return -1;
    }
    // Fixed here for every later broadcast, so a change of net_port after start-up does not alter
    // where broadcasts go.
    SetAddress(&broadcast_address, DEV_INADDR_BROADCAST, (uint16_t)net_port);
    Con_Printf("Winsock TCP/IP Initialized\n");
    udp_available = 1;
    tcpip_available = 1;
    return control_socket;
}

// Both sockets are closed before the release, because the last release shuts Winsock down.
void WINS_Shutdown() {
    WINS_Listen(false);
    WINS_CloseSocket(control_socket);
    control_socket = -1;
    WINS_Release();
}

void WINS_Listen(bool on) {
    if (on) {
        // Turning listening on twice keeps the socket that is already open.
        if (accept_socket != -1) return;
        // Has to precede the open, which binds to local_address: without -ip this is what ties the
        // accept socket to the machine's own address.
        WINS_LookupLocalAddress();
        accept_socket = WINS_OpenSocket(net_port);
        if (accept_socket == -1) Sys_FatalError("WINS_Listen: Unable to open accept socket\n");
        return;
    }
    if (accept_socket == -1) return;
    WINS_CloseSocket(accept_socket);
    accept_socket = -1;
}

void WINS_LookupLocalAddress() {
    // An address from -ip or an earlier look-up is kept. A failed look-up leaves 0, so the next
    // call tries again.
    if (local_address != 0) return;
    char name[256];
    if (DevNet_GetHostName(name, sizeof name) != 0) return;
    DevHostEnt* host = DevNet_GetHostByName(name);
    if (!host || !host->addr_list || !host->addr_list[0]) return;
    memcpy(&local_address, host->addr_list[0], 4);
    uint32_t a = DevNet_Ntohl(local_address);
    snprintf(local_ip_text, sizeof local_ip_text, "%d.%d.%d.%d", (int)((a >> 24) & 0xFF), (int)((a >> 16) & 0xFF),
             (int)((a >> 8) & 0xFF), (int)(a & 0xFF));
}

// --- sockets ---------------------------------------------------------------------------

int WINS_OpenSocket(int port) {
    DevSocket s = DevNet_Socket(DEV_AF_INET, DEV_SOCK_DGRAM, DEV_IPPROTO_UDP);
    if (s == DEV_INVALID_SOCKET) return -1;
    // WINS_Read and WINS_CheckNewConnections poll, so a socket that blocked would stall the caller
    // whenever no datagram is waiting.
    uint32_t nonblocking = 1;
    if (DevNet_IoctlSocket(s, DEV_FIONBIO, &nonblocking) == DEV_SOCKET_ERROR) {
        DevNet_CloseSocket(s);
        return -1;
    }
    NetAddress address;
    SetAddress(&address, local_address, (uint16_t)port);
    // A failed bind ends the program, so -1 from this function means only that the socket could
    // not be created or made non-blocking.
    if (DevNet_Bind(s, &address, sizeof address) == DEV_SOCKET_ERROR)
        Sys_FatalError("Unable to bind to %s", WINS_AddrToString(&address));
    return s;
}

int WINS_CloseSocket(int socket) {
    // Frees the broadcast role; otherwise the next broadcast from another socket would be fatal.
    if (socket == broadcast_socket) broadcast_socket = 0;
    return DevNet_CloseSocket(socket);
}

// UDP needs no connection set up, so this succeeds without touching its arguments.
int WINS_Connect(int socket, NetAddress* address) { return 0; }

int WINS_CheckNewConnections() {
    if (accept_socket == -1) return -1;
    // The peeked bytes are never looked at; only the outcome of the call matters.
    static uint8_t peek[4096];
    NetAddress from;
    int length = sizeof from;
    // An empty datagram, or one longer than the peek buffer, waits as much as
    // any other: left unread it would hold up every request queued behind it.
    if (DevNet_RecvFrom(accept_socket, peek, sizeof peek, DEV_MSG_PEEK, &from, &length) != DEV_SOCKET_ERROR)
        return accept_socket;
    if (DevNet_WSAGetLastError() == DEV_WSAEMSGSIZE) return accept_socket;
    return -1;
}

int WINS_Read(int socket, uint8_t* buffer, int size, NetAddress* address) {
    // A datagram longer than the buffer is gone once read; it is passed over
    // rather than reported as an error, which would end a connection on one
    // oversized packet from anyone.
    for (int oversized = 0; oversized < 64; oversized++) {
        // Set again on each pass, since the receive call writes the actual address length over it.
        int length = sizeof(NetAddress);
        int n = DevNet_RecvFrom(socket, buffer, size, 0, address, &length);
        if (n != DEV_SOCKET_ERROR) return n;
        int error = DevNet_WSAGetLastError();
        if (error == DEV_WSAEMSGSIZE) continue;
        // Nothing waiting, or an earlier datagram refused by its target, reads as 0 rather than as
        // an error on this socket.
        if (error == DEV_WSAEWOULDBLOCK || error == DEV_WSAECONNREFUSED) return 0;
        return -1;
    }
    // After 64 oversized datagrams in a row the call gives up as if nothing were waiting, so a
    // flood of them cannot hold the caller here.
    return 0;
}

int WINS_Write(int socket, const uint8_t* buffer, int length, NetAddress* address) {
    int n = DevNet_SendTo(socket, buffer, length, 0, address, sizeof(NetAddress));
    // A full send queue counts as 0 bytes sent; other errors come back as the call's own error
    // result.
    if (n == DEV_SOCKET_ERROR && DevNet_WSAGetLastError() == DEV_WSAEWOULDBLOCK) return 0;
    return n;
}

int WINS_EnableBroadcast(int socket) {
    int on = 1;
    if (DevNet_SetSockOpt(socket, DEV_SOL_SOCKET, DEV_SO_BROADCAST, &on, sizeof on) == DEV_SOCKET_ERROR) return -1;
    // Recorded only once the option is set, so a failed attempt leaves the role free.
    broadcast_socket = socket;
    return 0;
}

int WINS_Broadcast(int socket, const uint8_t* buffer, int length) {
    // The first socket to broadcast claims the role and keeps it until it is closed; a second one
    // meanwhile is a fatal error.
    if (socket != broadcast_socket) {
        if (broadcast_socket != 0) Sys_FatalError("Attempted to use multiple broadcasts sockets\n");
        WINS_LookupLocalAddress();
        if (WINS_EnableBroadcast(socket) == -1) {
            Con_Printf("Unable to make socket broadcast capable\n");
            return -1;
        }
    }
    return WINS_Write(socket, buffer, length, &broadcast_address);
}

// --- addresses ---------------------------------------------------------------------------

char* WINS_AddrToString(NetAddress* address) {
    static char text[32];
    uint32_t a = DevNet_Ntohl(AddressOf(address));
    snprintf(text, sizeof text, "%d.%d.%d.%d:%d", (int)((a >> 24) & 0xFF), (int)((a >> 16) & 0xFF),
             (int)((a >> 8) & 0xFF), (int)(a & 0xFF), WINS_GetSocketPort(address));
    return text;
}

int WINS_StringToAddr(const char* text, NetAddress* address) {
    int h1 = 0, h2 = 0, h3 = 0, h4 = 0, port = 0;
    sscanf(text, "%d.%d.%d.%d:%d", &h1, &h2, &h3, &h4, &port);
    // The first number needs no mask because the shift already drops its higher bits.
    uint32_t a = ((uint32_t)h1 << 24) | (((uint32_t)h2 & 0xFF) << 16) | (((uint32_t)h3 & 0xFF) << 8) | ((uint32_t)h4 & 0xFF);
    SetAddress(address, DevNet_Htonl(a), (uint16_t)port);
    return 0;
}

int WINS_GetSocketAddr(int socket, NetAddress* address) {
    memset(address, 0, sizeof *address);
    int length = sizeof *address;
    DevNet_GetSockName(socket, address, &length);
    uint32_t a = AddressOf(address);
    // A socket bound to no particular address reports 0, which is useless to another machine, as
    // is 127.0.0.1. The machine's own address takes its place and the port is kept.
    if (a == 0 || a == DevNet_Htonl(0x7F000001u)) {
        DevSockAddrIn in;
        memcpy(&in, address, sizeof in);
        in.addr = local_address;
        memcpy(address, &in, sizeof in);
    }
    return 0;
}

// The caller's buffer must hold 64 bytes. When the reverse look-up finds no name, the numeric text
// with its port is given instead, so the result is always 0.
int WINS_GetNameFromAddr(NetAddress* address, char* name) {
    uint32_t a = AddressOf(address);
    DevHostEnt* host = DevNet_GetHostByAddr(reinterpret_cast<const char*>(&a), 4, DEV_AF_INET);
    if (host && host->name) {
        snprintf(name, 64, "%s", host->name);
        return 0;
    }
    snprintf(name, 64, "%s", WINS_AddrToString(address));
    return 0;
}

int WINS_ParsePartialAddress(const char* input, NetAddress* address) {
    // Texts can come from other machines' replies: refuse what does not fit
    // instead of copying it past the buffer.
    char buffer[256];
    size_t n = strlen(input);
    // 254 characters plus the added dot and the terminator fill the buffer exactly.
    if (n > 254) return -1;
    if (input[0] != '.') {
        buffer[0] = '.';
        memcpy(buffer + 1, input, n + 1);
    } else {
        memcpy(buffer, input, n + 1);
    }
    const char* b = buffer;
    uint32_t address_value = 0, mask = 0xFFFFFFFFu;
    while (*b == '.') {
        b++;
        int digits = 0, part = 0;
        // Up to four digits are taken so that a four-digit part is seen and refused below, while a
        // longer run still cannot overflow the sum.
        while (isdigit((unsigned char)*b) && digits < 4) {
            part = part * 10 + (*b++ - '0');
            digits++;
        }
        if (digits == 0 || digits > 3 || part > 255) return -1;
        if (*b != '.' && *b != ':' && *b != 0) return -1;
        address_value = (address_value << 8) + (uint32_t)part;
        // Each part given clears eight more low bits of the mask; the bits left set are those
        // taken from the own address.
        mask <<= 8;
    }
    int port = net_port;
    if (*b == ':') {
        // Nothing but digits, and a port a socket can have: a wider number
        // would come out as some other port once cut to 16 bits.
        b++;
        if (*b == 0) return -1;
        port = 0;
        for (; *b; b++) {
            if (!isdigit((unsigned char)*b)) return -1;
            port = port * 10 + (*b - '0');
            // Tested after each digit, so the number is refused long before it could overflow an
            // int.
            if (port > 65535) return -1;
        }
        if (port < 1) return -1;
    }
    uint32_t own = DevNet_Ntohl(local_address);
    SetAddress(address, DevNet_Htonl((own & mask) | address_value), (uint16_t)port);
    return 0;
}

int WINS_GetAddrFromName(const char* name, NetAddress* address) {
    // A leading digit means an address: such text is never looked up as a host name, even when
    // parsing refuses it.
    if (isdigit((unsigned char)name[0])) return WINS_ParsePartialAddress(name, address);
    DevHostEnt* host = DevNet_GetHostByName(name);
    if (!host || !host->addr_list || !host->addr_list[0]) return -1;
    uint32_t a;
    memcpy(&a, host->addr_list[0], 4);
    SetAddress(address, a, (uint16_t)net_port);
    return 0;
}

// 0 is the same host and port, 1 the same host on another port, -1 another host or family.
int WINS_AddrCompare(NetAddress* a, NetAddress* b) {
    DevSockAddrIn x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    if (x.family != y.family) return -1;
    if (x.addr != y.addr) return -1;
    if (x.port != y.port) return 1;
    return 0;
}

int WINS_GetSocketPort(NetAddress* address) {
    DevSockAddrIn in;
    memcpy(&in, address, sizeof in);
    return DevNet_Ntohs(in.port);
}

int WINS_SetSocketPort(NetAddress* address, int port) {
    DevSockAddrIn in;
    memcpy(&in, address, sizeof in);
    // Only the port changes; the rest of the record is written back as it was.
    in.port = DevNet_Htons((uint16_t)port);
    memcpy(address, &in, sizeof in);
    return 0;
}

void WINS_ResetState() {
    // The device layer closes the sockets themselves when it is reset.
    accept_socket = -1;
    control_socket = -1;
    broadcast_socket = 0;
    broadcast_address = NetAddress{};
    // With the count at 0, the next WINS_Init starts Winsock again.
    winsock_users = 0;
    local_address = 0;
    snprintf(local_ip_text, sizeof local_ip_text, "%s", "INADDR_ANY");
}
