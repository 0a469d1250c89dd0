// Control messages into a listening server and into a search: arbitrary
// bytes become datagrams from a few senders, waiting on the server's accept
// socket or on the searching control socket, and are served with
// NET_CheckNewConnections and read with Datagram_SearchOneLan. Checks that the
// server list keeps its bounds with every text terminated in its field, that
// every connection handed out is active, that the pool is never overrun and
// that nothing is fatal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "game/server.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#define ENGINE_FIXTURE_NO_GTEST
#define FAKE_LAN_NO_GTEST
#include "tests/engine_fixture.h"
#include "tests/net/fake_lan.h"

namespace {

constexpr uint8_t kToSearch = 0x8;

bool ready;
ClientSlot slots[4];
int server_accept = -1;
Cvar rule = {"fuzz_rule", const_cast<char*>("1"), 0, 1, 0, nullptr};

const char* const senders[8] = {"10.0.0.2:5000",  "10.0.0.2:5001", "10.0.0.3:26900", "10.0.0.1:26900",
                                "192.168.1.9:99", "10.0.0.7:26900", "0.0.0.0:0",     "255.255.255.255:65535"};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    TestEngine_StartForFuzzing(8 << 20, "fuzz-control");
    Cbuf_Init();
    Cmd_Init();
    FakeLan_Install("10.0.0.1");
    SV_Persistent.maxclients = 4;
    SV_Persistent.slot_count = 4;
    SV_Persistent.clients = slots;
    cls.state = CS_DISCONNECTED;
    NET_Init();
    Cvar_RegisterVariable(&rule);
    fake_lan.host = FakeLan_Host("10.0.0.7");
    net_accepting = 1;
    Datagram_Listen(1);
    server_accept = fake_lan.accept_socket;
    SV_State.active = 1;
    slots[1].active = 1;  // a player without an entity or a connection
    ban_address = DevNet_InetAddr("192.168.1.0");
    ban_mask = DevNet_InetAddr("255.255.255.0");
    ready = true;
}

bool Terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > 1 << 16) return 0;
    NET_RefreshTime();
    // Records: a kind byte (sender in the low 3 bits, kToSearch for the
    // search's socket), a 16-bit little-endian length, that many bytes.
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t kind = data[at];
        size_t length = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
        at += 3;
        if (length > size - at) length = size - at;
        FakeLan_Queue((kind & kToSearch) ? fake_lan.control_socket : server_accept,
                      FakeLan_Address(senders[kind & 7]), std::vector<uint8_t>(data + at, data + at + length));
        at += length;
    }

    fake_lan.host = FakeLan_Host("10.0.0.7");
    for (int i = 0; i < 4096; i++) {
        if (fake_lan.sockets[server_accept].queue.empty()) break;
        if (bsocket* c = NET_CheckNewConnections()) Check(!c->disconnected && c->driver == 1);
    }
    Check(fake_lan.sockets[server_accept].queue.empty());
    server_list_count = 0;
    current_driver = 1;
    current_lan_driver = 0;
    Datagram_SearchOneLan(0);
    Check(server_list_count >= 0 && server_list_count <= HOSTCACHESIZE);
    for (int i = 0; i < server_list_count; i++) {
        const HostCacheEntry& e = server_list[i];
        Check(Terminated(e.name, sizeof e.name) && Terminated(e.map, sizeof e.map) &&
              Terminated(e.connect_name, sizeof e.connect_name));
        Check(e.users >= 0 && e.users <= 255 && e.max_users >= 0 && e.max_users <= 255);
    }
    int active = 0;
    for (bsocket* c = active_connections; c; c = c->next) Check(++active <= net_connection_count);

    while (active_connections) NET_Close(active_connections);
    fake_lan.sockets[fake_lan.control_socket].queue.clear();
    fake_lan.writes.clear();
    return 0;
}
