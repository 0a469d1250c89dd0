// Device layer: the device's Winsock 1.1 UDP calls on POSIX sockets.
//
// Sockets are host descriptors, but only those opened here are accepted, so a
// stale or made-up handle from the engine can never reach a host file. Errors
// are kept per thread in the device's numbering, as the device keeps them.

#include "platform/dev_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dev_internal.h"

// The device's address record and the host's share one layout on Linux; the
// conversions still copy field by field through memcpy to stay independent.
static_assert(sizeof(sockaddr_in) == sizeof(DevSockAddrIn), "IPv4 socket address sizes");

// Offers a datagram-only set of Winsock-style calls by checking the device's arguments, turning
// constants and addresses into the host's, and making the matching POSIX call. A descriptor enters
// a shared table when it is opened, and each later call that takes a socket looks it up there
// before touching the host. Failures are translated into device error numbers and kept for the
// calling thread, to be fetched with DevNet_WSAGetLastError. Start-ups are counted, and the
// clean-up that brings the count to zero closes whatever is still open. Host look-ups and address
// text are returned in per-thread storage that later calls overwrite.
static constexpr int NET_MAX_SOCKETS = 64;
static constexpr int NET_ADDR_BYTES = (int)sizeof(DevSockAddrIn);
static constexpr int NET_MAX_HOST_ADDRS = 16;
static constexpr uint16_t NET_VERSION_1_1 = 0x0101;
static constexpr uint32_t NET_LOOPBACK = 0x7F000001u;  // 127.0.0.1, host order

// Only the first net_socket_count slots are live; the order of the handles in them means nothing.
static DevSocket net_sockets[NET_MAX_SOCKETS];
static int net_socket_count;
static int net_startups;

// Successful calls leave this alone, so it is meaningful only straight after a call that reported
// failure.
static thread_local int net_last_error;

// One host-entry record per thread, overwritten by the next look-up.
struct NetHostStorage {
    // The pointers in this entry lead to the other members of the same record, so the record must
    // stay where it is while a caller uses it.
    DevHostEnt entry;
    char name[NI_MAXHOST];
    char* aliases[1];
    // One slot more than the address limit, so a full list of 16 still has room for its null end.
    char* addr_list[NET_MAX_HOST_ADDRS + 1];
    uint32_t addrs[NET_MAX_HOST_ADDRS];
};
static thread_local NetHostStorage net_host;
static thread_local char net_ntoa_text[16];

// Several host errors may share one device number, and any error without a case of its own becomes
// DEV_WSAENETDOWN. A host error the engine must tell apart therefore needs its own case here.
static int Net_MapErrno(int error) {
    switch (error) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
        return DEV_WSAEWOULDBLOCK;
    case ECONNREFUSED: return DEV_WSAECONNREFUSED;
    case EADDRINUSE: return DEV_WSAEADDRINUSE;
    case EBADF:
    case ENOTSOCK: return DEV_WSAENOTSOCK;
    case EINVAL: return DEV_WSAEINVAL;
    case EMSGSIZE: return DEV_WSAEMSGSIZE;
    case EACCES: return DEV_WSAEACCES;
    default: return DEV_WSAENETDOWN;
    }
}

// Returns the failure value as well as storing the error, so an int call can record and report a
// failure in one return statement.
static int Net_Fail(int device_error) {
    net_last_error = device_error;
    return DEV_SOCKET_ERROR;
}

// Reads errno, so it must run directly after the failed host call, before anything else can change
// it.
static int Net_FailErrno() { return Net_Fail(Net_MapErrno(errno)); }

static int Net_Find(DevSocket s) {
    for (int i = 0; i < net_socket_count; i++)
        if (net_sockets[i] == s) return i;
    return -1;
}

// False (with the device's error set) for a handle this layer did not open.
static bool Net_Check(DevSocket s) {
    if (Net_Find(s) >= 0) return true;
    net_last_error = DEV_WSAENOTSOCK;
    return false;
}

// Fills the gap with the last handle instead of shifting the rest. With three handles, forgetting
// index 0 moves the one at index 2 there and leaves a count of 2. The index must come from a
// successful Net_Find.
static void Net_Forget(int index) {
    net_sockets[index] = net_sockets[--net_socket_count];
}

static void Net_CloseAll() {
    for (int i = 0; i < net_socket_count; i++) close(net_sockets[i]);
    net_socket_count = 0;
}

// Device address -> host address; false for a short record or another family.
static bool Net_ToHost(const DevSockAddr* address, int length, sockaddr_in* out) {
    // The length is tested before the copy, because the copy reads a full 16 bytes whatever the
    // caller passed.
    if (!address || length < NET_ADDR_BYTES) return false;
    DevSockAddrIn in;
    // DevSockAddr has weaker alignment than DevSockAddrIn, so the bytes are copied out rather than
    // read through a cast pointer.
    memcpy(&in, address, sizeof in);
    if (in.family != DEV_AF_INET) return false;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Port and address are in network order on both sides, so their bytes move across without
    // swapping.
    memcpy(&out->sin_port, &in.port, sizeof in.port);
    memcpy(&out->sin_addr.s_addr, &in.addr, sizeof in.addr);
    return true;
}

// Writes a whole 16-byte record, so callers check the size of the destination first. Clearing the
// record also zeroes its padding bytes.
static void Net_FromHost(const sockaddr_in& host, DevSockAddr* out) {
    DevSockAddrIn in;
    memset(&in, 0, sizeof in);
    in.family = DEV_AF_INET;
    memcpy(&in.port, &host.sin_port, sizeof in.port);
    memcpy(&in.addr, &host.sin_addr.s_addr, sizeof in.addr);
    memcpy(out, &in, sizeof in);
}

// --- start-up ----------------------------------------------------------------

int DevNet_WSAStartup(uint16_t version, DevWSAData* data) {
    // The error is the return value itself here and is not stored for DevNet_WSAGetLastError; a
    // failed start-up is not counted either.
    if (Dev_Failing(DEV_PIECE_SOCKETS)) return DEV_WSASYSNOTREADY;
    if (data) {
        memset(data, 0, sizeof *data);
        // Grants the smaller of the two numbers: a request for 0x0202 is answered with 0x0101.
        data->version = version < NET_VERSION_1_1 ? version : NET_VERSION_1_1;
        data->high_version = NET_VERSION_1_1;
        snprintf(data->description, sizeof data->description, "%s", "Torvi device sockets 1.1");
        snprintf(data->system_status, sizeof data->system_status, "%s", "Running");
    }
    // Counted even when data is null, so each successful start-up needs its own clean-up.
    net_startups++;
    return 0;
}

int DevNet_WSACleanup() {
    // An unmatched clean-up is refused, which keeps the count from going below zero.
    if (net_startups <= 0) return Net_Fail(DEV_WSASYSNOTREADY);
    // The last clean-up ends every socket, as the device's library does.
    if (--net_startups == 0) Net_CloseAll();
    return 0;
}

int DevNet_WSAGetLastError() { return net_last_error; }

// --- sockets -------------------------------------------------------------------

DevSocket DevNet_Socket(int family, int type, int protocol) {
    if (family != DEV_AF_INET || type != DEV_SOCK_DGRAM || (protocol != 0 && protocol != DEV_IPPROTO_UDP)) {
        net_last_error = DEV_WSAEINVAL;
        return DEV_INVALID_SOCKET;
    }
    // Tested before the host socket is opened, so a full table leaves no descriptor behind to
    // close.
    if (net_socket_count == NET_MAX_SOCKETS) {
        net_last_error = DEV_WSAENETDOWN;
        return DEV_INVALID_SOCKET;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        Net_FailErrno();
        return DEV_INVALID_SOCKET;
    }
    net_sockets[net_socket_count++] = fd;
    return fd;
}

int DevNet_CloseSocket(DevSocket s) {
    int index = Net_Find(s);
    if (index < 0) return Net_Fail(DEV_WSAENOTSOCK);
    // The handle leaves the table before the host closes it, so it is no longer accepted even if
    // close reports an error. The host may also give the same number to a later descriptor, which
    // a leftover entry would wrongly match.
    Net_Forget(index);
    if (close(s) != 0) return Net_FailErrno();
    return 0;
}

int DevNet_IoctlSocket(DevSocket s, long command, uint32_t* argument) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    if (command != DEV_FIONBIO || !argument) return Net_Fail(DEV_WSAEINVAL);
    int flags = fcntl(s, F_GETFL);
    if (flags < 0) return Net_FailErrno();
    // Changes just the non-blocking bit and keeps the other status flags, which is why they are
    // read first. A non-zero argument turns it on; a receive with nothing waiting then fails with
    // DEV_WSAEWOULDBLOCK.
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(s, F_SETFL, flags) != 0) return Net_FailErrno();
    return 0;
}

int DevNet_SetSockOpt(DevSocket s, int level, int option, const void* value, int length) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    if (level != DEV_SOL_SOCKET || option != DEV_SO_BROADCAST || !value || length < (int)sizeof(int))
        return Net_Fail(DEV_WSAEINVAL);
    int on;
    // Copied by bytes because the caller's pointer need not be aligned for an int; any non-zero
    // value is then reduced to 1.
    memcpy(&on, value, sizeof on);
    on = on != 0;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Net_FailErrno();
    return 0;
}

int DevNet_Bind(DevSocket s, const DevSockAddr* address, int length) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    sockaddr_in host;
    if (!Net_ToHost(address, length, &host)) return Net_Fail(DEV_WSAEINVAL);
    if (bind(s, (const sockaddr*)&host, sizeof host) != 0) return Net_FailErrno();
    return 0;
}

int DevNet_RecvFrom(DevSocket s, void* buffer, int length, int flags, DevSockAddr* from, int* from_length) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0) || (flags & ~DEV_MSG_PEEK) != 0)
        return Net_Fail(DEV_WSAEINVAL);
    // A caller that wants the sender must supply room for the full address; one that passes a null
    // from may leave from_length null too.
    if (from && (!from_length || *from_length < NET_ADDR_BYTES)) return Net_Fail(DEV_WSAEINVAL);

    // MSG_TRUNC makes the host tell the datagram's whole size, so a cut can be
    // reported the device's way: the buffer holds the first part, the rest is
    // gone (unless peeking), and the call fails with a message-size error.
    int host_flags = MSG_TRUNC | ((flags & DEV_MSG_PEEK) ? MSG_PEEK : 0);
    sockaddr_in host;
    socklen_t host_length;
    ssize_t got;
    do {
        // The host overwrites both the address and its length, so each retry starts from fresh
        // values. A call interrupted by a signal is repeated and never shows up as a device error.
        memset(&host, 0, sizeof host);
        host_length = sizeof host;
        got = recvfrom(s, buffer, (size_t)length, host_flags, (sockaddr*)&host, &host_length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Net_FailErrno();

    // Done before the size test, so the sender is known even when the datagram was too long.
    if (from) {
        Net_FromHost(host, from);
        *from_length = NET_ADDR_BYTES;
    }
    // With a 100-byte buffer and a 150-byte datagram, got is 150: the buffer holds the first 100
    // bytes and the call fails with DEV_WSAEMSGSIZE.
    if (got > length) return Net_Fail(DEV_WSAEMSGSIZE);
    return (int)got;
}

int DevNet_SendTo(DevSocket s, const void* buffer, int length, int flags, const DevSockAddr* to, int to_length) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0) || flags != 0) return Net_Fail(DEV_WSAEINVAL);
    sockaddr_in host;
    if (!Net_ToHost(to, to_length, &host)) return Net_Fail(DEV_WSAEINVAL);

    // Only the all-ones broadcast address is redirected, and only under the test flag. The port is
    // kept, so a listener on this machine at that port can receive the datagram.
    if (host.sin_addr.s_addr == htonl(INADDR_BROADCAST) && Dev_TestFlags().redirect_broadcast) {
        // Still refuse a socket without broadcast permission, as a real
        // broadcast would be refused, so tests see the engine's own failures.
        int allowed = 0;
        socklen_t allowed_length = sizeof allowed;
        if (getsockopt(s, SOL_SOCKET, SO_BROADCAST, &allowed, &allowed_length) != 0) return Net_FailErrno();
        if (!allowed) return Net_Fail(DEV_WSAEACCES);
        host.sin_addr.s_addr = htonl(NET_LOOPBACK);
    }

    ssize_t sent;
    do {
        sent = sendto(s, buffer, (size_t)length, 0, (const sockaddr*)&host, sizeof host);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return Net_FailErrno();
    return (int)sent;
}

int DevNet_GetSockName(DevSocket s, DevSockAddr* address, int* length) {
    if (!Net_Check(s)) return DEV_SOCKET_ERROR;
    if (!address || !length || *length < NET_ADDR_BYTES) return Net_Fail(DEV_WSAEINVAL);
    sockaddr_in host;
    memset(&host, 0, sizeof host);
    socklen_t host_length = sizeof host;
    // After a bind to port 0 this is how the caller learns which port the host picked.
    if (getsockname(s, (sockaddr*)&host, &host_length) != 0) return Net_FailErrno();
    Net_FromHost(host, address);
    *length = NET_ADDR_BYTES;
    return 0;
}

// --- host names ----------------------------------------------------------------

int DevNet_GetHostName(char* name, int length) {
    if (!name || length <= 0) return Net_Fail(DEV_WSAEINVAL);
    char host[NI_MAXHOST];
    if (gethostname(host, sizeof host) != 0) return Net_FailErrno();
    // A host name cut to fit may come back without its terminator, and strlen below relies on one.
    host[sizeof host - 1] = '\0';
    size_t n = strlen(host);
    // The terminator needs room too: a five-letter name fits a length of 6 but is refused at 5.
    if (n >= (size_t)length) return Net_Fail(DEV_WSAEINVAL);  // the device refuses, never cuts
    memcpy(name, host, n + 1);
    return 0;
}

// Copies everything into the thread's record, so the arguments may be freed or go out of scope
// afterwards. The count must not exceed NET_MAX_HOST_ADDRS.
static DevHostEnt* Net_FillHost(const char* name, const uint32_t* addrs, int count) {
    NetHostStorage& h = net_host;
    // The caller may hand back the previous record's own name.
    if (name != h.name) snprintf(h.name, sizeof h.name, "%s", name);
    h.aliases[0] = nullptr;
    for (int i = 0; i < count; i++) {
        h.addrs[i] = addrs[i];
        h.addr_list[i] = (char*)&h.addrs[i];
    }
    h.addr_list[count] = nullptr;
    h.entry.name = h.name;
    h.entry.aliases = h.aliases;
    h.entry.addrtype = DEV_AF_INET;
    h.entry.length = 4;
    h.entry.addr_list = h.addr_list;
    return &h.entry;
}

DevHostEnt* DevNet_GetHostByName(const char* name) {
    if (!name) {
        net_last_error = DEV_WSAEINVAL;
        return nullptr;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from repeating an address for each type it
    // supports.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
        // Resolver failures have their own codes instead of errno, so they are all reported under
        // one fixed device error.
        net_last_error = DEV_WSAENETDOWN;
        return nullptr;
    }
    uint32_t addrs[NET_MAX_HOST_ADDRS];
    int count = 0;
    for (addrinfo* a = found; a && count < NET_MAX_HOST_ADDRS; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in in;
        memcpy(&in, a->ai_addr, sizeof in);
        bool seen = false;
        // Skips addresses already collected, so the device's list holds each one once, in the
        // order the resolver gave them.
        for (int i = 0; i < count; i++) seen = seen || addrs[i] == in.sin_addr.s_addr;
        if (!seen) addrs[count++] = in.sin_addr.s_addr;
    }
    // The canonical name belongs to the resolver's list, so the record must be filled before
    // freeaddrinfo.
    const char* canonical = found->ai_canonname ? found->ai_canonname : name;
    DevHostEnt* entry = count > 0 ? Net_FillHost(canonical, addrs, count) : nullptr;
    freeaddrinfo(found);
    if (!entry) net_last_error = DEV_WSAENETDOWN;
    return entry;
}

DevHostEnt* DevNet_GetHostByAddr(const char* address, int length, int type) {
    if (!address || length != 4 || type != DEV_AF_INET) {
        net_last_error = DEV_WSAEINVAL;
        return nullptr;
    }
    sockaddr_in in;
    memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    memcpy(&in.sin_addr.s_addr, address, 4);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its dotted text would come back
    // as if it were a name.
    if (getnameinfo((const sockaddr*)&in, sizeof in, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        net_last_error = DEV_WSAENETDOWN;
        return nullptr;
    }
    uint32_t addr = in.sin_addr.s_addr;
    return Net_FillHost(name, &addr, 1);
}

// --- address text and byte order ---------------------------------------------------

uint32_t DevNet_InetAddr(const char* text) {
    in_addr in;
    if (!text || !*text || inet_aton(text, &in) == 0) return DEV_INADDR_NONE;
    return in.s_addr;
}

char* DevNet_InetNtoa(uint32_t address) {
    uint8_t b[4];
    memcpy(b, &address, sizeof b);  // network order: most significant byte first
    snprintf(net_ntoa_text, sizeof net_ntoa_text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return net_ntoa_text;
}

uint32_t DevNet_Htonl(uint32_t v) { return htonl(v); }
uint32_t DevNet_Ntohl(uint32_t v) { return ntohl(v); }
uint16_t DevNet_Htons(uint16_t v) { return htons(v); }
uint16_t DevNet_Ntohs(uint16_t v) { return ntohs(v); }

// --- test reset -------------------------------------------------------------------

void Dev_ResetNet() {
    // Sockets and the start-up count are reset for the whole process, but the error, host record
    // and address text only for the calling thread.
    Net_CloseAll();
    net_startups = 0;
    net_last_error = 0;
    memset(&net_host, 0, sizeof net_host);
    memset(net_ntoa_text, 0, sizeof net_ntoa_text);
}
