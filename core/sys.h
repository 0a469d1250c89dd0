// System layer: the entry point, the clock, the file slots, fatal errors,
// the orderly exit and the message pump.
#pragma once

#include <cstdint>

#include "platform/dev_gx.h"
#include "platform/dev_sys.h"
#include "platform/dev_win.h"

struct HostParameters {
    const char* base_directory;
    const char* cache_directory;
    int32_t argc;
    const char** argv;
    void* memory_base;
    int32_t memory_size;
};

struct SysFileSlot {
    void* stream;        // FILE* or gzFile; null when free
    int32_t compressed;  // 1: gzip stream
};

constexpr int32_t HEAP_FLOOR = 6570560;
constexpr int32_t HEAP_CEILING = 16777216;
constexpr int32_t MIN_GAME_MEMORY = 5570560;
constexpr int32_t HEAP_RETRY_STEP = 500000;
constexpr int COM_MAX_ARGV = 50;
constexpr int ARG_BUFFER_SIZE = 256;
constexpr uint32_t CLOCK_MAX_RATE = 2000000;
constexpr uint32_t CLOCK_WRAP_LIMIT = 0x10000000;
constexpr int32_t CLOCK_STALL_LIMIT = 100000;
constexpr double FATAL_WAIT_SECONDS = 60.0;
// The fatal wait looks for a line or a quit this often.
constexpr uint32_t FATAL_POLL_MILLISECONDS = 10;
// Enough for every pack of every base directory plus the files a game opens.
constexpr int MAX_FILE_SLOTS = 128;

extern SysFileSlot Sys_FileSlots[MAX_FILE_SLOTS];

extern int32_t Sys_ClockShift;
extern double Sys_TickPeriod;
extern uint32_t Sys_ClockTicks;
extern int32_t Sys_FirstClockRead;
extern double Sys_Clock;
extern double Sys_LastClock;
extern int32_t Sys_SameTimeCount;

extern int32_t Sys_IsDedicated;
extern DevWnd Sys_MainWindow;
extern DevInstance Sys_AppInstance;
extern DevWnd Sys_StartupNotice;
extern double Sys_LoopTime;
extern DevHandle Sys_Event;
extern DevHandle Sys_ConsoleOutput;
// Where the system console's input comes from: the host's standard input on
// a dedicated server, null (no input) otherwise.
extern DevHandle Sys_ConsoleInput;

extern GXOpenDisplayFn GXOpenDisplay;
extern GXCloseDisplayFn GXCloseDisplay;
extern GXGetDisplayPropertiesFn GXGetDisplayProperties;
extern GXBeginDrawFn GXBeginDraw;
extern GXEndDrawFn GXEndDraw;
extern GXOpenInputFn GXOpenInput;
extern GXCloseInputFn GXCloseInput;
extern GXGetDefaultKeysFn GXGetDefaultKeys;
extern GXDisplayProperties Sys_DisplayProps;
extern int32_t Sys_PixelStepX;
extern int32_t Sys_PixelStepY;

uint16_t Sys_RegisterWindowClass(DevInstance instance, const DevWChar* class_name);
void Sys_InitTimer();
void Sys_StartClock();
double Sys_Seconds();
void Sys_SleepBriefly();
void Sys_PumpMessages();
[[noreturn]] void Sys_FatalError(const char* format, ...) DEV_PRINTF(1, 2);
// Writes on a dedicated server, and in an interactive run on the headless
// backend (so a scripted run shows what the engine printed).
void Sys_WriteConsoleText(const char* format, ...) DEV_PRINTF(1, 2);
// The next line typed on (or piped into) the system console, ending in '\n',
// or null when no whole line waits; never waits itself.
const char* Sys_ReadConsoleLine();
[[noreturn]] void Sys_ExitProgram();
// Forgets that a fatal error was shown, so the next one is a first one again (tests, fuzzing).
void Sys_ResetFatalState();
// The same, and gives back the event and heap block start-up took, as at program start
// (tests run start-up many times in one process).
void Sys_ResetState();

int Sys_FindFreeFileSlot();
int32_t Sys_OpenReadFile(const char* path, int* slot);
int Sys_OpenWriteFile(const char* path);
void Sys_CloseFile(int slot);
void Sys_SeekFile(int slot, int32_t offset);
int32_t Sys_ReadFile(int slot, void* buffer, int32_t count);
int32_t Sys_WriteFile(int slot, const void* data, int32_t count);
int32_t Sys_StreamLength(SysFileSlot* slot);
int Sys_FileStamp(const char* path);
void Sys_MakeDirectory(const char* path);

// Heap sizing of start-up: the size of the first try from the memory status
// and the command line ("-heapsize").
int64_t Sys_HeapSizeFor(uint64_t avail_phys, uint64_t total_phys);
// Takes the heap block, retrying smaller; fatal when none can be had.
void Sys_AllocateHeap(HostParameters* parms);

// One pass of the main loop, dedicated or interactive, running `frame`. The
// interactive pass sleeps at its end until the host's next frame is due.
void Sys_DedicatedPass(double* start, void (*frame)(float));
void Sys_InteractivePass(double* start, double* interval, void (*frame)(float));
// Splits the device command line into the argument table (entry 0 empty);
// gives the count.
int Sys_SplitCommandLine(DevWChar* line, const char** argv);

// Empty hooks around the clock and the view render.
void Sys_TimerPrepareHook();
void Sys_TimerInitHook();
void Sys_BeforeClockRead();
void Sys_AfterClockRead();
void Sys_BeginViewRender();
void Sys_EndViewRender();
