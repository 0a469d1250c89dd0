// A LAN driver row without sockets: a small network in memory. Sockets take
// the address of the "machine" set in fake_lan.host when they open; a write
// lands in the queue of the open socket bound at the address it names and is
// logged; a broadcast reaches every other socket on net_port. Tests queue
// datagrams from anyone, watch the log, drop writes, make calls fail, and
// may answer writes at once (a peer that replies inside the sender's wait).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/net_wins.h"
#include "platform/dev_net.h"

struct FakeDatagram {
    NetAddress from;
    std::vector<uint8_t> bytes;
};

struct FakeSocket {
    bool open = false;
    NetAddress address{};
    std::deque<FakeDatagram> queue;
};

struct FakeWrite {
    int socket;
    NetAddress from;
    NetAddress to;
    std::vector<uint8_t> bytes;
    bool broadcast;
};

struct FakeLan {
    std::vector<FakeSocket> sockets{1};  // socket 0 is never handed out
    std::vector<FakeWrite> writes;
    uint32_t host = 0;                   // network order: the machine new sockets belong to
    int next_port = 40000;
    int accept_socket = -1;
    int control_socket = -1;
    int closes = 0;
    int double_closes = 0;
    bool fail_init = false, fail_open = false, fail_connect = false, fail_read = false, fail_write = false;
    std::map<std::string, NetAddress> names;                 // host names GetAddrFromName knows
    std::function<bool(const FakeWrite&)> drop;              // true: the write is lost
    std::function<void(const FakeWrite&)> on_write;          // runs after each delivered write
};
inline FakeLan fake_lan;

inline NetAddress FakeLan_Address(const char* text) {
    NetAddress a;
    WINS_StringToAddr(text, &a);
    return a;
}
inline uint32_t FakeLan_Host(const char* dotted) { return DevNet_InetAddr(dotted); }
inline std::string FakeLan_Text(const NetAddress& a) {
    NetAddress copy = a;
    return WINS_AddrToString(&copy);
}

inline bool FakeLan_Same(const NetAddress& a, const NetAddress& b) { return memcmp(&a, &b, sizeof a) == 0; }

inline int FakeLan_Open(int port) {
    if (fake_lan.fail_open) return -1;
    FakeSocket s;
    s.open = true;
    DevSockAddrIn in{};
    in.family = DEV_AF_INET;
    in.port = DevNet_Htons((uint16_t)(port ? port : fake_lan.next_port++));
    in.addr = fake_lan.host;
    memcpy(&s.address, &in, sizeof in);
    fake_lan.sockets.push_back(s);
    return (int)fake_lan.sockets.size() - 1;
}

inline FakeSocket* FakeLan_Socket(int socket) {
    if (socket <= 0 || socket >= (int)fake_lan.sockets.size()) return nullptr;
    return &fake_lan.sockets[socket];
}

inline int FakeLan_Close(int socket) {
    FakeSocket* s = FakeLan_Socket(socket);
    if (!s) return -1;
    if (!s->open) fake_lan.double_closes++;
    s->open = false;
    s->queue.clear();
    fake_lan.closes++;
    return 0;
}

// The open socket bound at the address, 0 for none.
inline int FakeLan_Find(const NetAddress& address) {
    for (int i = 1; i < (int)fake_lan.sockets.size(); i++)
        if (fake_lan.sockets[i].open && FakeLan_Same(fake_lan.sockets[i].address, address)) return i;
    return 0;
}

// A datagram from `from` waiting on the socket.
inline void FakeLan_Queue(int socket, const NetAddress& from, const std::vector<uint8_t>& bytes) {
    if (FakeSocket* s = FakeLan_Socket(socket)) s->queue.push_back({from, bytes});
}

inline int FakeLan_Init() {
    if (fake_lan.fail_init) return -1;
    fake_lan.control_socket = FakeLan_Open(0);
    return fake_lan.control_socket;
}
inline void FakeLan_Listen(bool on) {
    if (on && fake_lan.accept_socket == -1) fake_lan.accept_socket = FakeLan_Open(net_port);
    if (!on && fake_lan.accept_socket != -1) {
        FakeLan_Close(fake_lan.accept_socket);
        fake_lan.accept_socket = -1;
    }
}
inline void FakeLan_Shutdown() {
    FakeLan_Listen(false);
    FakeLan_Close(fake_lan.control_socket);
}
inline int FakeLan_Connect(int socket, NetAddress* address) { return fake_lan.fail_connect ? -1 : 0; }
inline int FakeLan_CheckNewConnections() {
    FakeSocket* s = FakeLan_Socket(fake_lan.accept_socket);
    return s && !s->queue.empty() ? fake_lan.accept_socket : -1;
}
inline int FakeLan_Read(int socket, uint8_t* buffer, int size, NetAddress* address) {
    if (fake_lan.fail_read) return -1;
    FakeSocket* s = FakeLan_Socket(socket);
    if (!s || !s->open) return -1;
    while (!s->queue.empty()) {
        FakeDatagram d = s->queue.front();
        s->queue.pop_front();
        if ((int)d.bytes.size() > size) continue;  // as the UDP driver: an oversized datagram is passed over
        if (!d.bytes.empty()) memcpy(buffer, d.bytes.data(), d.bytes.size());
        *address = d.from;
        return (int)d.bytes.size();
    }
    return 0;
}
inline void FakeLan_Deliver(const FakeWrite w) {
    fake_lan.writes.push_back(w);
    if (fake_lan.drop && fake_lan.drop(w)) return;
    if (w.broadcast) {
        for (int i = 1; i < (int)fake_lan.sockets.size(); i++) {
            FakeSocket& s = fake_lan.sockets[i];
            NetAddress a = s.address;
            if (s.open && i != w.socket && WINS_GetSocketPort(&a) == net_port) s.queue.push_back({w.from, w.bytes});
        }
    } else if (int to = FakeLan_Find(w.to)) {
        fake_lan.sockets[to].queue.push_back({w.from, w.bytes});
    }
    if (fake_lan.on_write) fake_lan.on_write(w);
}
inline int FakeLan_Write(int socket, const uint8_t* buffer, int length, NetAddress* address) {
    if (fake_lan.fail_write) return -1;
    FakeSocket* s = FakeLan_Socket(socket);
    if (!s || !s->open) return -1;
    FakeLan_Deliver({socket, s->address, *address, std::vector<uint8_t>(buffer, buffer + length), false});
    return length;
}
inline int FakeLan_Broadcast(int socket, const uint8_t* buffer, int length) {
    FakeSocket* s = FakeLan_Socket(socket);
    if (!s || !s->open) return -1;
    NetAddress to = FakeLan_Address("255.255.255.255:0");
    WINS_SetSocketPort(&to, net_port);
    FakeLan_Deliver({socket, s->address, to, std::vector<uint8_t>(buffer, buffer + length), true});
    return length;
}
inline int FakeLan_GetSocketAddr(int socket, NetAddress* address) {
    FakeSocket* s = FakeLan_Socket(socket);
    *address = s ? s->address : NetAddress{};
    return 0;
}
inline int FakeLan_GetNameFromAddr(NetAddress* address, char* name) {
    for (const auto& [text, a] : fake_lan.names) {
        DevSockAddrIn x, y;
        memcpy(&x, &a, sizeof x);
        memcpy(&y, address, sizeof y);
        if (x.addr == y.addr) {
            snprintf(name, 64, "%s", text.c_str());
            return 0;
        }
    }
    snprintf(name, 64, "%s", WINS_AddrToString(address));
    return 0;
}
inline int FakeLan_GetAddrFromName(const char* name, NetAddress* address) {
    auto it = fake_lan.names.find(name);
    if (it != fake_lan.names.end()) {
        *address = it->second;
        return 0;
    }
    if (name[0] >= '0' && name[0] <= '9') return WINS_ParsePartialAddress(name, address);
    return -1;
}

// Puts the fake in row 0 of the LAN-driver table, with a fresh network.
inline void FakeLan_Install(const char* host = "10.0.0.1") {
    fake_lan = FakeLan();
    fake_lan.host = FakeLan_Host(host);
    local_address = fake_lan.host;
    net_landrivers[0] = LanDriver{"Fake LAN", 0, 0, FakeLan_Init, FakeLan_Shutdown, FakeLan_Listen, FakeLan_Open,
                                  FakeLan_Close, FakeLan_Connect, FakeLan_CheckNewConnections, FakeLan_Read,
                                  FakeLan_Write, FakeLan_Broadcast, WINS_AddrToString, WINS_StringToAddr,
                                  FakeLan_GetSocketAddr, FakeLan_GetNameFromAddr, FakeLan_GetAddrFromName,
                                  WINS_AddrCompare, WINS_GetSocketPort, WINS_SetSocketPort};
    net_numlandrivers = 1;
}

// Writes by a socket, from the log.
inline std::vector<FakeWrite> FakeLan_WritesBy(int socket) {
    std::vector<FakeWrite> out;
    for (const FakeWrite& w : fake_lan.writes)
        if (w.socket == socket) out.push_back(w);
    return out;
}

// --- packets ---------------------------------------------------------------------------------

inline void FakeLan_PutWord(std::vector<uint8_t>& b, uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((uint8_t)(w >> shift));
}
inline uint32_t FakeLan_Word(const std::vector<uint8_t>& b, size_t at) {
    return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
}

// A data-path packet: flags, its own length, sequence, payload.
inline std::vector<uint8_t> FakeLan_Packet(uint32_t flags, uint32_t sequence, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    FakeLan_PutWord(b, flags | (uint32_t)(payload.size() + 8));
    FakeLan_PutWord(b, sequence);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A control message builder: code then fields; Bytes() puts the header on.
struct ControlWriter {
    std::vector<uint8_t> body;
    explicit ControlWriter(int code) { body.push_back((uint8_t)code); }
    ControlWriter& Byte(int v) { return body.push_back((uint8_t)v), *this; }
    ControlWriter& Long(int32_t v) {
        for (int i = 0; i < 4; i++) body.push_back((uint8_t)((uint32_t)v >> (8 * i)));
        return *this;
    }
    ControlWriter& String(const std::string& s) {
        body.insert(body.end(), s.begin(), s.end());
        body.push_back(0);
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        b.reserve(4 + body.size());
        FakeLan_PutWord(b, 0x80000000u | (uint32_t)(body.size() + 4));
        for (uint8_t byte : body) b.push_back(byte);  // not insert: gcc -O3 warns falsely on it
        return b;
    }
};

// Reads a control message back: the header checked, then fields in order.
struct ControlReader {
    std::vector<uint8_t> b;
    size_t at = 4;
    bool bad = false;
    explicit ControlReader(const std::vector<uint8_t>& bytes) : b(bytes) {
        bad = b.size() < 5 || FakeLan_Word(b, 0) != (0x80000000u | (uint32_t)b.size());
    }
    int Byte() {
        if (at >= b.size()) return bad = true, -1;
        return b[at++];
    }
    int32_t Long() {
        if (at + 4 > b.size()) return bad = true, -1;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= (uint32_t)b[at + i] << (8 * i);
        at += 4;
        return (int32_t)v;
    }
    std::string String() {
        std::string s;
        while (at < b.size() && b[at]) s += (char)b[at++];
        if (at >= b.size()) bad = true;
        else at++;
        return s;
    }
    bool AtEnd() const { return at == b.size(); }
};

#ifndef FAKE_LAN_NO_GTEST
#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "game/server.h"
#include "net/net_dgrm.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"

// The connection layer started over the fake LAN on a stopped virtual clock:
// time moves only when a test says so (or per clock read, with ClockStep).
class FakeLanTest : public EngineTest {
protected:
    ClientSlot slots[4]{};

    void SetUp() override {
        EngineTest::SetUp();
        Cbuf_Init();
        Cmd_Init();
        developer.value = 1;
        FakeLan_Install();
        SV_Persistent.maxclients = 4;
        SV_Persistent.slot_count = 4;
        SV_Persistent.clients = slots;
        cls.state = CS_DISCONNECTED;
        ClockStep(0);
        NET_Init();
        NET_RefreshTime();
    }
    // Seconds each clock read moves the clock on.
    void ClockStep(double seconds) { DevTest_UseVirtualClock(1000000, (uint64_t)(seconds * 1e6)); }
    void Advance(double seconds) {
        DevTest_SetCounter(DevTest_Counter() + (uint64_t)(seconds * 1e6));
        NET_RefreshTime();
    }
    // Makes new sockets belong to that machine.
    static void OnHost(const char* dotted) { fake_lan.host = FakeLan_Host(dotted); }

    // Two connections of the datagram row joined over the fake LAN, on
    // machines 10.0.0.2 and 10.0.0.3.
    struct Pair {
        bsocket* a;
        bsocket* b;
    };
    static Pair Connected() {
        OnHost("10.0.0.2");
        const int sa = FakeLan_Open(0);
        OnHost("10.0.0.3");
        const int sb = FakeLan_Open(0);
        return {Connection(sa, sb), Connection(sb, sa)};
    }
    static bsocket* Connection(int own, int peer) {
        current_driver = 1;
        bsocket* c = NET_NewBSocket();
        if (!c) return nullptr;
        c->socket = own;
        c->landriver = 0;
        memcpy(c->address, &fake_lan.sockets[peer].address, NET_ADDRESS_SIZE);
        snprintf(c->address_text, sizeof c->address_text, "%s", FakeLan_Text(fake_lan.sockets[peer].address).c_str());
        return c;
    }
    static NetAddress AddressOf(int socket) { return fake_lan.sockets[socket].address; }
};
#endif
