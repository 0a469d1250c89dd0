// Host: start-up, frame and shutdown, the recoverable error path, the
// configuration file, the network recording header, the client slots and the
// host-side server services.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/cvar.h"
#include "core/sys.h"

struct ClientSlot;

// Host_Error's and Host_EndGame's way back to the frame's abort point.
struct HostAbort : std::runtime_error {
    explicit HostAbort(const char* message) : std::runtime_error(message) {}
};

constexpr double FRAME_MIN_INTERVAL = 1.0 / 72.0;
constexpr double FRAME_TIME_MAX = 0.1;
constexpr double FRAME_TIME_MIN = 0.001;
constexpr double SUBSTEP_TIME = 0.05;
constexpr double SUBSTEP_RESET_LIMIT = 1.0;
constexpr int32_t PROFILE_FRAMES = 1000;
constexpr uint32_t VCR_SIGNATURE = 0x56435231;
constexpr int32_t MAX_CLIENT_SLOTS = 16;
constexpr double SHUTDOWN_FLUSH_SECONDS = 3.0;
constexpr int SHUTDOWN_NOTIFY_SECONDS = 5;

extern HostParameters Host_Params;
extern double Host_RealTime;
extern double Host_OldRealTime;
extern double Host_FrameTime;
extern double Host_Time;
extern int32_t Host_FrameCount;
extern int32_t Host_Initialized;
extern int32_t Host_LevelMark;
extern uint8_t* Host_BasePalette;
extern uint8_t* Host_Colormap;
extern int32_t Host_InError;
extern int32_t Host_ShutdownStarted;
extern int32_t Host_MinimumMemory;

extern Cvar host_framerate;
extern Cvar host_speeds;
extern Cvar sys_ticrate;
extern Cvar serverprofile;
extern Cvar fraglimit;
extern Cvar timelimit;
extern Cvar teamplay;
extern Cvar samelevel;
extern Cvar noexit;
extern Cvar skill;
extern Cvar developer;
extern Cvar deathmatch;
extern Cvar randomclass;
extern Cvar coop;
extern Cvar pausable;
extern Cvar sys_adaptive;
extern Cvar temp1;

void Host_Init(HostParameters* parms);
void Host_ProfiledFrame(float interval);
void Host_RunFrame(float interval);
int Host_ComputeFrameTime(float interval);
void Host_RunServerTick();
void Host_ReadSystemConsole();
[[noreturn]] void Host_Error(const char* format, ...) DEV_PRINTF(1, 2);
[[noreturn]] void Host_EndGame(const char* format, ...) DEV_PRINTF(1, 2);
void Host_ShutdownSubsystems();
void Host_RegisterVariables();
void Host_SaveConfigFile(const char* name);
void Host_SaveConfig_f();
void Host_OpenVcrFile(HostParameters* parms);
// Reads the recording header from an open slot into a new argument table
// (entry 0 is argv0). Gives null on success, else the fatal message.
const char* Host_ReadVcrHeader(int slot, const char* argv0, int* argc_out, const char*** argv_out);
void Host_SetupClientSlots();
void Host_ShutdownServer(bool crash);
void Host_RemoveClient(bool crash);
void Host_ResetLevelMemory();
void Host_PrintToClient(const char* format, ...) DEV_PRINTF(1, 2);
void Host_PrintToAllClients(const char* format, ...) DEV_PRINTF(1, 2);
void Host_StuffTextToClient(const char* format, ...) DEV_PRINTF(1, 2);
// The host commands.
void Host_RegisterCommands();
// 1 while noclip has put the player in noclip movement.
extern int32_t Host_NoclipActive;
// The reconnect steps: particles cleared, loading plaque up, signon from 0.
void Host_Reconnect_f();
// The leading characters two names share, compared ignoring case.
int Host_CommonPrefixLength(const char* a, const char* b);

// Puts the core back as it was at program start: closes the files and device handles it holds, gives
// its globals their first values and empties the variable and command lists. The first call keeps
// those values (call it before the engine runs) and changes nothing; it reads nothing in the heap.
void Core_ResetState();
