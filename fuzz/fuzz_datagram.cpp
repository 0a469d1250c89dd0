// Datagrams into an established connection: arbitrary bytes become packets
// waiting on one end of a datagram connection over the fake LAN, from its
// peer or from another port of the peer's host, and are read with
// Datagram_GetMessage. The first byte may start a reliable message of the
// connection's own first. Checks that the send and receive state stays within
// the buffers, that a delivered message fits net_message, that every read
// ends and that nothing is fatal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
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

constexpr uint8_t kSendFirst = 0x1;
constexpr uint8_t kFromOtherPort = 0x1;

bool ready;
size_t sockets_after_setup;
ClientSlot slots[2];
uint8_t outgoing[NET_MAXMESSAGE];

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    TestEngine_StartForFuzzing(8 << 20, "fuzz-datagram");
    Cbuf_Init();
    Cmd_Init();
    FakeLan_Install();
    SV_Persistent.maxclients = 2;
    SV_Persistent.slot_count = 2;
    SV_Persistent.clients = slots;
    cls.state = CS_DISCONNECTED;
    NET_Init();
    sockets_after_setup = fake_lan.sockets.size();
    ready = true;
}

bsocket* Connection(int own, int peer) {
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    Check(c != nullptr);
    c->socket = own;
    c->landriver = 0;
    memcpy(c->address, &fake_lan.sockets[peer].address, NET_ADDRESS_SIZE);
    return c;
}

void CheckState(const bsocket* c) {
    Check(c->receive_length >= 0 && c->receive_length <= NET_MAXMESSAGE);
    Check(c->send_length >= 0 && c->send_length <= NET_MAXMESSAGE);
    Check(net_message.cursize >= 0 && net_message.cursize <= net_message.maxsize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size < 2 || size > 1 << 16) return 0;
    fake_lan.host = FakeLan_Host("10.0.0.2");
    const int own = FakeLan_Open(0);
    fake_lan.host = FakeLan_Host("10.0.0.3");
    const int peer = FakeLan_Open(0);
    bsocket* c = Connection(own, peer);
    NET_RefreshTime();

    if (data[0] & kSendFirst) {
        sizebuf m{0, 0, outgoing, sizeof outgoing, 1 + data[1] * 64};
        memset(outgoing, data[1], (size_t)m.cursize);
        Check(Datagram_SendMessage(c, &m) == 1);
    }
    // Records: a sender byte, a 16-bit little-endian length, that many bytes.
    NetAddress other = fake_lan.sockets[peer].address;
    WINS_SetSocketPort(&other, WINS_GetSocketPort(&other) + 1);
    int records = 0;
    for (size_t at = 2; at + 3 <= size; records++) {
        const uint8_t sender = data[at];
        size_t length = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
        at += 3;
        if (length > size - at) length = size - at;
        FakeLan_Queue(own, (sender & kFromOtherPort) ? other : fake_lan.sockets[peer].address,
                      std::vector<uint8_t>(data + at, data + at + length));
        at += length;
    }
    // Every call takes at least one waiting packet, so these calls read them all.
    int result = 0;
    for (int i = 0; i <= records; i++) {
        result = Datagram_GetMessage(c);
        Check(result >= -1 && result <= 2);
        CheckState(c);
        if (result == -1) break;
        Datagram_CanSendMessage(c);
        CheckState(c);
    }
    Check(result == -1 || fake_lan.sockets[own].queue.empty());

    NET_Close(c);
    fake_lan.sockets.resize(sockets_after_setup);
    fake_lan.writes.clear();
    return 0;
}
