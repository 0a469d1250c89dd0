// Host: start-up, frame and shutdown, and the recoverable error path.
#pragma once

#include <stdexcept>

#include "core/cvar.h"
#include "core/sys.h"

// Host_Error's way back to the frame's abort point.
struct HostAbort : std::runtime_error {
    explicit HostAbort(const char* message) : std::runtime_error(message) {}
};

extern HostParameters Host_Params;
extern int Host_Initialized;
extern Cvar sys_ticrate;

void Host_Init(HostParameters* parms);
void Host_ProfiledFrame(float interval);
void Host_ShutdownSubsystems();
[[noreturn]] void Host_Error(const char* format, ...) DEV_PRINTF(1, 2);
