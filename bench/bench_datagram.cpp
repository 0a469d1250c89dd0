// A 16,384-byte reliable message through the datagram protocol over UDP on
// 127.0.0.1: two connections of one process, each on its own socket, sending
// the message in sixteen acknowledged fragments from one to the other.
#define ENGINE_FIXTURE_NO_GTEST
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "game/server.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "net/net_wins.h"
#include "tests/engine_fixture.h"

namespace {

// Ensure opens two sockets and ties each connection to the other's address. With both ends in one
// thread, the benchmark has to poll them in turn: the receiver to take fragments, the sender to
// take the acknowledgements that let it go on.
ClientSlot slots[2];
bsocket* sender;
bsocket* receiver;
uint8_t message_bytes[NET_MAXMESSAGE];

// The sockets are opened on port 0, where the system picks the port, so the peer's address is read
// back from its socket.
bsocket* Connection(int own, int peer) {
    NetAddress address;
    WINS_GetSocketAddr(peer, &address);
    current_driver = 1;
    bsocket* c = NET_NewBSocket();
    c->socket = own;
    c->landriver = 0;
    memcpy(c->address, &address, sizeof address);
    return c;
}

// The library may call a benchmark several times, so set-up runs once. After a failure the
// pointers stay null and later calls give false again.
bool Ensure() {
    static bool ready = false;
    if (ready) return sender && receiver;
    ready = true;
    TestEngineOptions options;
    options.memory = 8 << 20;
    options.tag = "bench-datagram";
    options.console = false;
    TestEngine_Start(options);
    // Gives 30000 to 49999, so process 123456 gets 33456 and parallel runs seldom clash. Static,
    // because argv points into it.
    static std::string port = std::to_string(30000 + getpid() % 20000);
    static const char* argv[] = {"", "-ip", "127.0.0.1", "-port", port.c_str()};
    COM_InitArgv(5, argv);
    Cbuf_Init();
    Cmd_Init();
    SV_Persistent.maxclients = 2;
    SV_Persistent.slot_count = 2;
    SV_Persistent.clients = slots;
    cls.state = CS_DISCONNECTED;
    NET_Init();
    if (!net_landrivers[0].initialised) return false;
    const int a = WINS_OpenSocket(0), b = WINS_OpenSocket(0);
    sender = Connection(a, b);
    receiver = Connection(b, a);
    // 31 is odd, so the bytes take all 256 values before the pattern repeats.
    for (int i = 0; i < NET_MAXMESSAGE; i++) message_bytes[i] = (uint8_t)(i * 31);
    return sender && receiver;
}

void BM_ReliableMessageOverLoopbackUdp(benchmark::State& state) {
    if (!Ensure()) {
        state.SkipWithError("no UDP on 127.0.0.1");
        return;
    }
    sizebuf message{0, 0, message_bytes, NET_MAXMESSAGE, NET_MAXMESSAGE};
    for (auto _ : state) {
        NET_RefreshTime();
        if (Datagram_SendMessage(sender, &message) != 1) {
            state.SkipWithError("send failed");
            break;
        }
        int got = 0;
        // Arrival alone is not enough: the sender must also be free again before the next pass
        // sends.
        while (got == 0 || !sender->can_send) {
            NET_RefreshTime();
            const int r = Datagram_GetMessage(receiver);
            if (r == 1) got = 1;
            if (r == -1 || Datagram_GetMessage(sender) == -1) {
                state.SkipWithError("read failed");
                // A break here would leave only the waiting loop.
                return;
            }
        }
        benchmark::DoNotOptimize(net_message.cursize);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * NET_MAXMESSAGE);
}
BENCHMARK(BM_ReliableMessageOverLoopbackUdp);

}  // namespace
