// Device layer: process, clock, memory, events, libraries, text and console
// services of the handheld, under our own names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The device's wide characters are 16-bit.
typedef char16_t DevWChar;

typedef void* DevHandle;             // events and other kernel objects
struct DevLibrary;                   // a library loaded by name
typedef DevLibrary* DevModule;
struct DevInstanceTag;
typedef DevInstanceTag* DevInstance; // the program instance given to WinMain

#define DEV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// --- entry -----------------------------------------------------------------
// The program's device entry point; platform/main.cpp calls it with the
// command line joined into one wide text, as the device does.
int WinMain(DevInstance instance, DevInstance previous, DevWChar* command_line, int show_command);

// --- process end -------------------------------------------------------------
// Thrown instead of ending the process while the test hooks ask for it, so a
// test can assert on the exit code and the message that led to it.
struct DeviceExit : std::runtime_error {
    int code;
    std::string message;
    DeviceExit(int c, const std::string& m) : std::runtime_error(m), code(c), message(m) {}
};

// Ends the process (or throws DeviceExit under test). `why` is what the caller
// last reported (a fatal message), carried into DeviceExit; may be null.
[[noreturn]] void DevSys_ExitProcess(int code, const char* why = nullptr);

// --- clock -------------------------------------------------------------------
// Performance counter: false when the device has none.
bool DevSys_QueryPerformanceFrequency(uint64_t* frequency);
bool DevSys_QueryPerformanceCounter(uint64_t* counter);
void DevSys_Sleep(uint32_t milliseconds);
uint32_t DevSys_TickCount(); // milliseconds since start, wraps

struct DevSystemTime {
    uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};
void DevSys_GetLocalTime(DevSystemTime* out);

// --- memory ------------------------------------------------------------------
struct DevMemoryStatus {
    uint32_t length;       // sizeof the record
    uint32_t memory_load;  // percent in use
    uint64_t total_phys;
    uint64_t avail_phys;
};
void DevSys_GlobalMemoryStatus(DevMemoryStatus* status);

// The C heap, as the engine's one big block and the device's few buffers take
// it. Null on failure (the test hooks can impose a limit).
void* DevSys_Malloc(size_t size);
void DevSys_Free(void* block);

// Local memory (the wave-out ring and headers).
enum : uint32_t { DEV_LMEM_FIXED = 0x0000, DEV_LMEM_MOVEABLE = 0x0002, DEV_LMEM_ZEROINIT = 0x0040 };
void* DevSys_LocalAlloc(uint32_t flags, size_t size);
void DevSys_LocalFree(void* block);

// --- events ------------------------------------------------------------------
DevHandle DevSys_CreateEvent(bool manual_reset, bool initial_state, const DevWChar* name);
bool DevSys_SetEvent(DevHandle event);
void DevSys_CloseHandle(DevHandle handle);

// --- random numbers ------------------------------------------------------------
// 0..32767 from one seedable generator; every random call of the engine.
int DevSys_Rand();
void DevSys_SRand(uint32_t seed);
enum { DEV_RAND_MAX = 32767 };

// --- text ----------------------------------------------------------------------
// Conversions between the device's wide text and the system code page (UTF-8
// here). Both write at most `out_count` units including the terminator, always
// terminate when out_count > 0, and return the units written without it.
int DevSys_WideToMulti(const DevWChar* in, char* out, int out_count);
int DevSys_MultiToWide(const char* in, DevWChar* out, int out_count);
size_t DevSys_WideLength(const DevWChar* text);

// --- libraries -----------------------------------------------------------------
// Built-in libraries found by name ("gx.dll", "Note_prj.dll"); exports by their
// decorated names or by ordinal. Null when absent.
DevModule DevSys_LoadLibrary(const DevWChar* name);
void* DevSys_GetProcAddress(DevModule module, const DevWChar* export_name);
void* DevSys_GetProcAddressOrdinal(DevModule module, int ordinal);
void DevSys_FreeLibrary(DevModule module);

// --- console output ------------------------------------------------------------
// The process's text output (standard output of the host); null handle when
// none is opened. Writes go nowhere through a null handle.
DevHandle DevSys_OpenConsoleOutput();
void DevSys_WriteConsole(DevHandle output, const char* text, size_t length);

// --- console input -------------------------------------------------------------
// The process's text input (standard input of the host), read without ever
// waiting. Gives true with the next whole line in `out` (ending in '\n', cut
// to `out_size`; a last line without one at the end of input still counts),
// false while no whole line has arrived. Null handle: never a line.
DevHandle DevSys_OpenConsoleInput();
bool DevSys_ReadConsoleLine(DevHandle input, char* out, size_t out_size);

// --- backend ---------------------------------------------------------------------
// Which backend runs: chosen by platform/main.cpp before WinMain.
enum DevBackendKind { DEV_BACKEND_HEADLESS = 0, DEV_BACKEND_SDL = 1 };
DevBackendKind DevSys_Backend();
// Brings up the backend: SDL when asked and a display opens, else headless
// (saying so on standard error). `want_sdl` false always gives headless.
DevBackendKind DevSys_StartBackend(bool want_sdl);
void DevSys_StopBackend();
// The program's instance handle, valid once a backend is started.
DevInstance DevSys_ProgramInstance();
