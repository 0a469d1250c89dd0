// The real program's interactive start-up in a benchmark's own process: the
// sample data in a temporary device root, the game window and display on the
// headless backend, the host, and the sample level up to the moment its
// first frames reach the display in portrait.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/dev_gx.h"
#include "platform/dev_sys.h"
#include "platform/dev_test.h"
#include "platform/dev_win.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/sound.h"
#include "tools/sample_data.h"

// Every pass of the host runs a full frame at this step: above the host's
// shortest frame interval, so none is skipped.
inline constexpr float FRAME_STEP = 1.0f / 30.0f;
inline constexpr int SIGNON_FRAME_LIMIT = 600;
// Frames after the sign-on, so the console has gone and the level is in view.
inline constexpr int SETTLE_FRAMES = 30;

struct BenchHost {
    std::string root;
    HostParameters parms{};
    bool running = false;
};
inline BenchHost bench_host;

// Without the network: other programs on this machine may hold the game's port.
inline const char* bench_argv[] = {"", "-noudp"};

// The device's display library, opened as start-up opens it.
inline void BenchHost_OpenDisplay() {
    GXOpenDisplay = DevGx_OpenDisplay;
    GXCloseDisplay = DevGx_CloseDisplay;
    GXGetDisplayProperties = DevGx_GetDisplayProperties;
    GXBeginDraw = DevGx_BeginDraw;
    GXEndDraw = DevGx_EndDraw;
    GXOpenInput = DevGx_OpenInput;
    GXCloseInput = DevGx_CloseInput;
    memset(&Sys_DisplayProps, 0, sizeof Sys_DisplayProps);
    if (GXOpenDisplay(Sys_MainWindow, GX_FULLSCREEN) != 0) {
        Sys_DisplayProps = GXGetDisplayProperties();
        Sys_PixelStepX = Sys_DisplayProps.cbxPitch >> 1;
        Sys_PixelStepY = Sys_DisplayProps.cbyPitch >> 1;
    }
    GXOpenInput();
}

inline bool BenchHost_LevelInView() {
    return cls.state == CS_CONNECTED && cls.signon == SIGNONS && cl.worldmodel && !scr_loading_plaque;
}

// The interactive start-up of the real program, then the sample level up to
// the moment its first frames reach the display. "" or what went wrong.
inline std::string BenchHost_Start() {
    char templ[] = "/tmp/torvi-bench-frame-XXXXXX";
    if (!mkdtemp(templ)) return "cannot make a temporary folder";
    bench_host.root = templ;
    std::string error;
    if (!SampleData_Write(bench_host.root, false, &error)) return "sample data: " + error;

    DevTest_Reset(bench_host.root.c_str());
    Sys_AppInstance = DevSys_ProgramInstance();
    DevWin_SetResources(VID_Resources());
    Sys_RegisterWindowClass(Sys_AppInstance, u"ZAVIDEROZIRIV");
    Sys_MainWindow = DevWin_CreateWindow(0, u"ZAVIDEROZIRIV", u"DovivOZ", DEV_WS_VISIBLE, DEV_CW_USEDEFAULT,
                                         DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, nullptr, nullptr,
                                         Sys_AppInstance, nullptr);
    if (!Sys_MainWindow) return "no game window";
    DevWin_ShowWindow(Sys_MainWindow, DEV_SW_SHOW);
    DevWin_UpdateWindow(Sys_MainWindow);
    BenchHost_OpenDisplay();

    COM_InitArgv((int)(sizeof bench_argv / sizeof bench_argv[0]), bench_argv);
    bench_host.parms.base_directory = "/Torvi II";
    bench_host.parms.argc = COM_Argc;
    bench_host.parms.argv = COM_Argv;
    Sys_IsDedicated = 0;
    Sys_AllocateHeap(&bench_host.parms);
    Sys_Event = DevSys_CreateEvent(false, false, nullptr);
    if (!Sys_Event) return "no event";
    Sys_InitTimer();
    S_BlockSound();
    Host_Init(&bench_host.parms);
    bench_host.running = true;

    Cbuf_AddText("map start\n");
    for (int i = 0; i < SIGNON_FRAME_LIMIT && !BenchHost_LevelInView(); i++) Host_ProfiledFrame(FRAME_STEP);
    if (!BenchHost_LevelInView()) return "the sample level did not come up";
    for (int i = 0; i < SETTLE_FRAMES; i++) Host_ProfiledFrame(FRAME_STEP);
    if (!BenchHost_LevelInView()) return "the sample level went away";
    if (key_dest != KEYDEST_GAME) return "the console or a menu holds the keys";
    if (current_mode != VID_MODE_PORTRAIT) return "not in the portrait mode";
    return "";
}

inline void BenchHost_Stop() {
    if (bench_host.running) {
        try {
            Host_ShutdownSubsystems();
        } catch (const DeviceExit& e) {
            fprintf(stderr, "shutdown: %s\n", e.message.c_str());
        }
    }
    if (Sys_Event) DevSys_CloseHandle(Sys_Event);
    Sys_Event = nullptr;
    DevSys_Free(bench_host.parms.memory_base);
    DevTest_Reset();
    bench_host.parms = HostParameters{};
    bench_host.running = false;
    if (!bench_host.root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bench_host.root, ignored);
        bench_host.root.clear();
    }
}

// The benchmark program's main: the host started once, the benchmarks run,
// the host stopped and its folder removed. 1 when the level did not come up.
inline int BenchHost_Main(int argc, char** argv, const char* name) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int code = 0;
    try {
        const std::string error = BenchHost_Start();
        if (error.empty()) {
            benchmark::RunSpecifiedBenchmarks();
        } else {
            fprintf(stderr, "%s: %s\n", name, error.c_str());
            code = 1;
        }
    } catch (const DeviceExit& e) {
        fprintf(stderr, "%s: the engine stopped: %s\n", name, e.message.c_str());
        code = 1;
    }
    benchmark::Shutdown();
    BenchHost_Stop();
    return code;
}
