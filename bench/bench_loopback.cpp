// The loopback: the largest reliable message it carries (16,384 bytes of
// buffer less the record's 4-byte head) sent, received and acknowledged
// through the connection layer, as a listen server's local player does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/zone.h"
#include "game/server.h"
#include "net/net.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"

namespace {

void BM_LoopbackReliableMessage(benchmark::State& state) {
    TestEngine_Start({.memory = 8 << 20, .filesystem = false, .console = false, .virtual_clock = false, .tag = "bench"});
    Cbuf_Init();
    Cmd_Init();
    cls.state = CS_DISCONNECTED;
    SV_Persistent.maxclients = 1;
    SV_Persistent.slot_count = 4;
    SV_Persistent.clients =
        static_cast<ClientSlot*>(Hunk_Alloc((int64_t)SV_Persistent.slot_count * (int64_t)sizeof(ClientSlot), "clients"));
    static const char* argv[] = {"", "-nolan"};
    COM_InitArgv(2, argv);
    NET_Init();
    bsocket* client = NET_Connect("local");
    bsocket* server = NET_CheckNewConnections();
    if (!client || !server) {
        state.SkipWithError("no loopback pair");
        TestEngine_Stop();
        return;
    }

    std::vector<uint8_t> bytes(NET_MAXMESSAGE - 4, 0x5A);
    sizebuf message = {0, 0, bytes.data(), (int32_t)bytes.size(), (int32_t)bytes.size()};
    for (auto _ : state) {
        NET_SendMessage(server, &message);
        benchmark::DoNotOptimize(NET_GetMessage(client));
        benchmark::DoNotOptimize(NET_CanSendMessage(server));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    NET_Shutdown();
    TestEngine_Stop();
}
BENCHMARK(BM_LoopbackReliableMessage);

}  // namespace
