// Demo playback: arbitrary bytes are played as a demo file, through the
// header line, the blocks and the parser, as a timedemo so every block is
// taken without waiting for the server time. Host errors and the fatal
// errors a bad demo or message is allowed end the playback; checks that the
// playback always ends, leaves the client disconnected and never reads
// outside the receive buffer (which is exactly its size).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/msg.h"
#include "net/net.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"

namespace {

constexpr int32_t kMemory = 16 << 20;
bool ready;
std::vector<uint8_t> receive(NET_MAXMESSAGE);

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    TestEngine_StartForFuzzing(kMemory, "fuzz-demo");
    Cbuf_Init();
    Cmd_Init();
    Host_RegisterVariables();
    CL_Startup();
    ready = true;
}

// One host frame of the client; false once the frame was ended by an error.
bool Frame() {
    try {
        CL_ReadFromServer();
        return true;
    } catch (const HostAbort&) {
    } catch (const DeviceExit&) {
        TestEngine_ResetErrors();
        if (cls.demoplayback) CL_EndDemoPlayback();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > 1 << 16) return 0;
    if (!TestEngine_WriteData("fuzz.dem", std::vector<uint8_t>(data, data + size))) abort();

    net_message = sizebuf{0, 0, receive.data(), (int32_t)receive.size(), 0};
    memset(&cl, 0, sizeof cl);
    cls.state = CS_DISCONNECTED;
    cls.signon = 0;
    Host_FrameCount = 0;
    Cmd_ExecuteLine("timedemo fuzz", CMDSRC_LOCAL);
    Check(cls.demoplayback == 1);

    // At most one block a frame once signed on, so the frames are bounded by
    // the blocks the file can hold.
    const size_t frames = size / 16 + 4;
    for (size_t i = 0; i < frames && cls.demoplayback; i++) {
        Host_FrameCount++;
        Host_RealTime += 0.01;
        Frame();
    }
    Check(!cls.demoplayback);
    Check(cls.state == CS_DISCONNECTED);
    Check(cls.demofile == nullptr);
    SZ_Clear(&Cmd_Text);
    return 0;
}
