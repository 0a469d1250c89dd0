// Host start-up, frame and shutdown: a thin stand-in until the host lands.
// It keeps the parameters, runs a frame as one message pump, and shuts down
// once.
#include "core/host.h"

#include <cstdarg>
#include <cstdio>

#include "core/console.h"

HostParameters Host_Params;
int Host_Initialized;
Cvar sys_ticrate = {"sys_ticrate", const_cast<char*>("0.05"), 0, 0, 0.0f, nullptr};

void Host_Init(HostParameters* parms) {
    Host_Params = *parms;
    Cvar_RegisterVariable(&sys_ticrate);
    Host_Initialized = 1;
    Sys_WriteConsoleText("======== Torvi II Initialized =========\n");
}

void Host_ProfiledFrame(float interval) {
    try {
        Sys_PumpMessages();
    } catch (const HostAbort&) {
    }
}

void Host_ShutdownSubsystems() {
    static int down;
    if (down) {
        Con_Printf("recursive shutdown\n");
        return;
    }
    down = 1;
}

void Host_Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Con_Printf("Host_Error: %s\n", text);
    throw HostAbort(text);
}
