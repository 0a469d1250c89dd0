// Host entry: picks the backend, hands the command line to the device entry
// point as one wide text, and stops cleanly on SIGINT and SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dev_fs.h"
#include "platform/dev_internal.h"

static void OnStopSignal(int) { DevInput_QuitFromSignal(); }

int main(int argc, char** argv) {
    std::string line;
    bool dedicated = false;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        line += argv[i];
        if (!strcmp(argv[i], "-dedicated")) dedicated = true;
    }
    const char* video = getenv("TORVI_VIDEO");
    bool want_sdl = !dedicated && !(video && !strcmp(video, "headless"));
    // TORVI_CLOCK=virtual[:ticks] runs the device clock virtually: a 1 MHz
    // counter that steps on every read (default 100 ticks) and on every sleep.
    // Chosen first, so the script's times count on the clock that runs.
    const char* clock = getenv("TORVI_CLOCK");
    if (clock && !strncmp(clock, "virtual", 7)) {
        uint64_t step = clock[7] == ':' ? strtoull(clock + 8, nullptr, 10) : 100;
        DevTest_UseVirtualClock(1000000, step);
    }

    DevSys_StartBackend(want_sdl);
    if (DevSys_Backend() == DEV_BACKEND_HEADLESS)
        DevHeadless_Configure(getenv("TORVI_SCRIPT"), getenv("TORVI_DUMP"), getenv("TORVI_AUDIO_OUT"));

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::u16string wide(line.size() * 2 + 1, u'\0');
    DevSys_MultiToWide(line.c_str(), wide.data(), (int)wide.size());
    int code = WinMain(DevSys_ProgramInstance(), nullptr, wide.data(), DEV_SW_SHOW);
    DevSys_ExitProcess(code);
}
