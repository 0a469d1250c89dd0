// Device layer: process, clock, memory, events, random numbers, text,
// built-in libraries, console output and input.
#include "platform/dev_sys.h"

#include <poll.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dev_fs.h"
#include "platform/dev_gx.h"
#include "platform/dev_internal.h"

// --- backend -------------------------------------------------------------------

static const DevBackendOps* dev_backend = nullptr;
// Set by DevSys_StartBackend alone. DevSys_StopBackend clears the pointer but leaves this, so
// DevSys_Backend then still reports the kind last started.
static DevBackendKind dev_backend_kind = DEV_BACKEND_HEADLESS;
static DevInstanceTag* const dev_instance = reinterpret_cast<DevInstanceTag*>(0x400000);

// Falls back to the headless table while no backend is started, so callers get a usable table at
// any time.
const DevBackendOps* Dev_Backend() { return dev_backend ? dev_backend : &dev_headless_backend; }
DevBackendKind DevSys_Backend() { return dev_backend_kind; }
DevInstance DevSys_ProgramInstance() { return dev_instance; }

// Stops a running backend before starting another. The result is the kind that really started,
// which can be headless even when want_sdl is true.
DevBackendKind DevSys_StartBackend(bool want_sdl) {
    if (dev_backend && dev_backend->stop) dev_backend->stop();
    dev_backend = nullptr;
#ifdef TORVI_HAVE_SDL
    if (want_sdl) {
        if (dev_sdl_backend.start()) {
            // The pointer is set after start() succeeds, so a failed SDL start leaves it null and
            // control drops to the headless start below.
            dev_backend = &dev_sdl_backend;
            dev_backend_kind = DEV_BACKEND_SDL;
            return dev_backend_kind;
        }
        fprintf(stderr, "No display could be opened: running headless.\n");
    }
#else
    if (want_sdl) fprintf(stderr, "Built without SDL: running headless.\n");
#endif
    dev_headless_backend.start();
    dev_backend = &dev_headless_backend;
    dev_backend_kind = DEV_BACKEND_HEADLESS;
    return dev_backend_kind;
}

void DevSys_StopBackend() {
    if (dev_backend && dev_backend->stop) dev_backend->stop();
    dev_backend = nullptr;
}

// --- process end -------------------------------------------------------------------

void DevSys_ExitProcess(int code, const char* why) {
    // With the exit_throws flag the call ends in an exception instead of ending the process. This
    // comes before the flushes and the backend stop, so whoever catches it finds the backend still
    // running.
    if (Dev_TestFlags().exit_throws) throw DeviceExit(code, why ? why : "");
    fflush(stdout);
    fflush(stderr);
    DevSys_StopBackend();
    std::exit(code);
}

// --- clock -------------------------------------------------------------------------

static bool clock_virtual = false;
// Ticks per second of the virtual clock. It is a divisor, so DevTest_UseVirtualClock turns a
// requested 0 into 1.
static uint64_t clock_virtual_frequency = 1000000;
static uint64_t clock_virtual_step = 1;
static uint64_t clock_virtual_counter = 0;
// Sum of the requested sleeps, counted under both the real and the virtual clock.
static uint64_t slept_milliseconds = 0;
static constexpr uint64_t REAL_FREQUENCY = 1000000000ull;

// Switches the source of time without touching the counter's value; DevTest_SetCounter sets that
// separately.
void DevTest_UseVirtualClock(uint64_t frequency, uint64_t step_per_read) {
    clock_virtual = true;
    clock_virtual_frequency = frequency ? frequency : 1;
    clock_virtual_step = step_per_read;
}
void DevTest_SetCounter(uint64_t value) { clock_virtual_counter = value; }
uint64_t DevTest_Counter() { return clock_virtual_counter; }
double DevTest_VirtualSeconds() { return (double)clock_virtual_counter / (double)clock_virtual_frequency; }
uint64_t DevTest_SleptMilliseconds() { return slept_milliseconds; }

// The monotonic clock does not jump when the wall clock is set. Seconds and nanoseconds are joined
// into one count of nanoseconds, which is why REAL_FREQUENCY is 1000000000.
static uint64_t RealCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * REAL_FREQUENCY + (uint64_t)ts.tv_nsec;
}

// Read without the virtual clock's step, for the device's own timing.
static uint64_t PeekCounter() { return clock_virtual ? clock_virtual_counter : RealCounter(); }
static uint64_t CounterFrequency() { return clock_virtual ? clock_virtual_frequency : REAL_FREQUENCY; }

double Dev_DeviceSeconds() { return (double)PeekCounter() / (double)CounterFrequency(); }

bool DevSys_QueryPerformanceFrequency(uint64_t* frequency) {
    if (Dev_Failing(DEV_PIECE_COUNTER)) {
        *frequency = 0;
        return false;
    }
    *frequency = CounterFrequency();
    return true;
}

// Under the virtual clock time moves by a fixed step at each successful read, so a loop that waits
// on the counter still ends as long as the step is not 0. With the defaults (frequency 1000000,
// step 1) a read costs one microsecond.
bool DevSys_QueryPerformanceCounter(uint64_t* counter) {
    if (Dev_Failing(DEV_PIECE_COUNTER)) {
        *counter = 0;
        return false;
    }
    if (clock_virtual) {
        // The step is added before the value is handed out, so the first read after a reset gives
        // 1, not 0.
        clock_virtual_counter += clock_virtual_step;
        *counter = clock_virtual_counter;
    } else {
        *counter = RealCounter();
    }
    // Done on each successful read, so a caller that spins on the counter without sleeping still
    // gets DevWave_Poll called.
    DevWave_Poll();
    return true;
}

void DevSys_Sleep(uint32_t milliseconds) {
    slept_milliseconds += milliseconds;
    if (clock_virtual) {
        // Multiplies before dividing to keep the precision: 15 ms at frequency 1000000 gives
        // 15000000 / 1000 = 15000 ticks. A fraction of a tick is dropped.
        clock_virtual_counter += (uint64_t)milliseconds * clock_virtual_frequency / 1000;
    } else if (milliseconds) {
        // Split because nanosleep rejects a nanosecond part of a full second or more: 1500 ms
        // becomes 1 s and 500000000 ns.
        timespec ts{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    // Runs for a sleep of 0 too, so a program that merely yields in its loop still has host events
    // pumped and gets a chance to present.
    Dev_PumpHost();
    Dev_MaybePresent();
}

// Goes through 64 bits so that the count wraps to 0 after 2^32 ms, about 49.7 days. Converting a
// double that is too large straight to 32 bits would be undefined.
uint32_t DevSys_TickCount() { return (uint32_t)(uint64_t)(Dev_DeviceSeconds() * 1000.0); }

// Takes the host's wall clock in its local time zone, even while the virtual clock is in use.
void DevSys_GetLocalTime(DevSystemTime* out) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    // The C library counts years from 1900 and months from 0, hence the two offsets; weekdays
    // already run from 0 for Sunday.
    out->year = (uint16_t)(t.tm_year + 1900);
    out->month = (uint16_t)(t.tm_mon + 1);
    out->day_of_week = (uint16_t)t.tm_wday;
    out->day = (uint16_t)t.tm_mday;
    out->hour = (uint16_t)t.tm_hour;
    out->minute = (uint16_t)t.tm_min;
    out->second = (uint16_t)t.tm_sec;
    out->milliseconds = (uint16_t)(ts.tv_nsec / 1000000);
}

// --- memory ------------------------------------------------------------------------

static bool memory_status_set = false;
// Read only while memory_status_set is true, so Dev_ResetSys need not clear them.
static uint64_t memory_total = 0, memory_avail = 0;
// Largest block an allocation may ask for, in bytes; 0 means no limit.
static size_t heap_limit = 0;
// Sizes of 1 MiB or more asked of DevSys_Malloc, in call order. DevSys_LocalAlloc does not add to
// it.
static std::vector<size_t> large_allocations;

void DevTest_SetMemoryStatus(uint64_t total_phys, uint64_t avail_phys) {
    memory_status_set = true;
    memory_total = total_phys;
    memory_avail = avail_phys;
}
void DevTest_SetHeapLimit(size_t largest_block) { heap_limit = largest_block; }
const std::vector<size_t>& DevTest_LargeAllocations() { return large_allocations; }

void DevSys_GlobalMemoryStatus(DevMemoryStatus* status) {
    status->length = sizeof(*status);
    if (memory_status_set) {
        status->total_phys = memory_total;
        status->avail_phys = memory_avail;
    } else {
        struct sysinfo info;
        if (sysinfo(&info) == 0) {
            // sysinfo counts in units of mem_unit bytes, so the figures must be multiplied out;
            // widening first keeps the product in 64 bits.
            status->total_phys = (uint64_t)info.totalram * info.mem_unit;
            status->avail_phys = ((uint64_t)info.freeram + info.bufferram) * info.mem_unit;
        } else {
            status->total_phys = status->avail_phys = 0;
        }
    }
    // Percentage in use: 64 MiB in total with 16 MiB available gives 100 - 25 = 75. A total of 0,
    // as after a failed sysinfo, gives 0 instead of a division by zero.
    status->memory_load = status->total_phys
        ? (uint32_t)(100 - (status->avail_phys * 100) / status->total_phys) : 0;
}

void* DevSys_Malloc(size_t size) {
    // Recorded before the limit is checked, so refused requests appear in the list as well.
    if (size >= (1u << 20)) large_allocations.push_back(size);
    if (heap_limit && size > heap_limit) return nullptr;
    // malloc(0) may return null, which a caller would take for a lack of memory; asking for one
    // byte avoids that.
    return std::malloc(size ? size : 1);
}
void DevSys_Free(void* block) { std::free(block); }

void* DevSys_LocalAlloc(uint32_t flags, size_t size) {
    if (heap_limit && size > heap_limit) return nullptr;
    void* p = std::malloc(size ? size : 1);
    // Clears the size asked for; without the flag the contents are undefined.
    if (p && (flags & DEV_LMEM_ZEROINIT)) memset(p, 0, size);
    return p;
}
void DevSys_LocalFree(void* block) { std::free(block); }

// --- events ------------------------------------------------------------------------

struct DevEvent {
    // Holds EVENT_MAGIC while the event is live; the functions below act on a handle only when it
    // matches.
    uint32_t magic;
    bool manual_reset;
    bool signalled;
};
static constexpr uint32_t EVENT_MAGIC = 0x45564E54;

// The caller owns the event and releases it with DevSys_CloseHandle. Two calls with the same name
// give two separate events.
DevHandle DevSys_CreateEvent(bool manual_reset, bool initial_state, const DevWChar* name) {
    if (Dev_Failing(DEV_PIECE_EVENT)) return nullptr;
    DevEvent* e = new DevEvent{EVENT_MAGIC, manual_reset, initial_state};
    return e;
}
bool DevSys_SetEvent(DevHandle event) {
    DevEvent* e = static_cast<DevEvent*>(event);
    // The test reads through the handle, so a handle that is not null must point to memory that
    // can still be read.
    if (!e || e->magic != EVENT_MAGIC) return false;
    e->signalled = true;
    return true;
}
void DevSys_CloseHandle(DevHandle handle) {
    DevEvent* e = static_cast<DevEvent*>(handle);
    if (!e || e->magic != EVENT_MAGIC) return;
    e->magic = 0;
    delete e;
}

// --- random numbers ----------------------------------------------------------------

static uint32_t rand_seed = 1;
int DevSys_Rand() {
    // A linear congruential step that relies on unsigned wrap at 2^32. From seed 1 it gives 214013
    // + 2531011 = 2745024, whose upper half is 41, the first number returned. Results lie in
    // 0..32767, and equal seeds repeat the same sequence.
    rand_seed = rand_seed * 214013u + 2531011u;
    return (int)((rand_seed >> 16) & 0x7FFF);
}
void DevSys_SRand(uint32_t seed) { rand_seed = seed; }

// --- text --------------------------------------------------------------------------

size_t DevSys_WideLength(const DevWChar* text) {
    // Counts 16-bit units, not characters, so a surrogate pair counts as two. Null counts as
    // empty.
    size_t n = 0;
    if (text)
        while (text[n]) n++;
    return n;
}

// UTF-16 to UTF-8. Returns the bytes written without the terminator, and cuts text that is too
// long between characters. With an out_count of 0 or less, nothing is written, not even the
// terminator.
int DevSys_WideToMulti(const DevWChar* in, char* out, int out_count) {
    if (out_count <= 0) return 0;
    int n = 0;
    for (size_t i = 0; in && in[i]; i++) {
        uint32_t c = in[i];
        // Looking one unit ahead stays inside the text: in[i] is not 0, so the next unit is at
        // worst the terminator, which fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra i++ skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            i++;
        }
        char buf[4];
        int len;
        // The size of the code point picks one to four bytes: 0xE9 takes two, C3 A9, and 0x20AC
        // takes three, E2 82 AC.
        if (c < 0x80) { buf[0] = (char)c; len = 1; }
        else if (c < 0x800) { buf[0] = (char)(0xC0 | (c >> 6)); buf[1] = (char)(0x80 | (c & 0x3F)); len = 2; }
        else if (c < 0x10000) {
            buf[0] = (char)(0xE0 | (c >> 12)); buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            buf[2] = (char)(0x80 | (c & 0x3F)); len = 3;
        } else {
            buf[0] = (char)(0xF0 | (c >> 18)); buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            buf[2] = (char)(0x80 | ((c >> 6) & 0x3F)); buf[3] = (char)(0x80 | (c & 0x3F)); len = 4;
        }
        // One byte stays free for the terminator. With out_count 4, a first two-byte character
        // fits (2 <= 3) and a second does not (4 > 3), so the result is 2 bytes long.
        if (n + len > out_count - 1) break;
        memcpy(out + n, buf, (size_t)len);
        n += len;
    }
    out[n] = 0;
    return n;
}

// UTF-8 to UTF-16, the counterpart of DevSys_WideToMulti with the same rules for out_count and the
// terminator. The result counts 16-bit units.
int DevSys_MultiToWide(const char* in, DevWChar* out, int out_count) {
    if (out_count <= 0) return 0;
    int n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in ? in : "");
    while (*s) {
        uint32_t c = *s++;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) { c &= 0x07; extra = 3; }
        else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
        else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
        else if (c >= 0x80) { c = '?'; } // a stray continuation byte
        for (; extra > 0; extra--) {
            // The byte that breaks the sequence is not consumed, so it is decoded next on its own:
            // C3 41 gives '?' and then 'A'. The terminator fails this test too, so a sequence cut
            // off at the end of the text does not read past it.
            if ((*s & 0xC0) != 0x80) { c = '?'; break; }
            c = (c << 6) | (*s++ & 0x3F);
        }
        if (c >= 0x10000) {
            // Both halves of a pair must fit, or neither is written.
            if (n + 2 > out_count - 1) break;
            // The reverse of the join above: 0x1F600 leaves 0xF600, whose upper bits give D83D and
            // lower ten bits DE00.
            c -= 0x10000;
            out[n++] = (DevWChar)(0xD800 + (c >> 10));
            out[n++] = (DevWChar)(0xDC00 + (c & 0x3FF));
        } else {
            if (n + 1 > out_count - 1) break;
            out[n++] = (DevWChar)c;
        }
    }
    out[n] = 0;
    return n;
}

// --- libraries ---------------------------------------------------------------------

struct DevExport {
    const char* name;  // decorated name, or null for an ordinal-only export
    int ordinal;
    // Stored without its type, so a caller must cast it back to the exact function type before
    // calling.
    void* address;
};
struct DevLibrary {
    const char* name;
    // The piece whose simulated failure makes DevSys_LoadLibrary return null for this library.
    DevTestPiece failing;
    std::vector<DevExport> exports;
};

static void* AsAddress(auto fn) { return reinterpret_cast<void*>(fn); }

// Built on the first call and not resized afterwards. Modules are pointers into this vector, so
// adding or removing libraries later could leave them dangling.
static std::vector<DevLibrary>& Libraries() {
    static std::vector<DevLibrary> libraries = {
        {"gx.dll", DEV_PIECE_GX_LIBRARY, {
            {"?GXOpenDisplay@@YAHPAUHWND__@@K@Z", 1, AsAddress(&DevGx_OpenDisplay)},
            {"?GXCloseDisplay@@YAHXZ", 2, AsAddress(&DevGx_CloseDisplay)},
            {"?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ", 3, AsAddress(&DevGx_GetDisplayProperties)},
            {"?GXBeginDraw@@YAPAXXZ", 4, AsAddress(&DevGx_BeginDraw)},
            {"?GXEndDraw@@YAHXZ", 5, AsAddress(&DevGx_EndDraw)},
            {"?GXOpenInput@@YAHXZ", 6, AsAddress(&DevGx_OpenInput)},
            {"?GXCloseInput@@YAHXZ", 7, AsAddress(&DevGx_CloseInput)},
            {"?GXGetDefaultKeys@@YA?AUGXKeyList@@H@Z", 8, AsAddress(&DevGx_GetDefaultKeys)},
        }},
        {"Note_prj.dll", DEV_PIECE_CARD_LIBRARY, {
            {nullptr, 7, AsAddress(&DevFs_FindFirstFlashCard)},
            {nullptr, 8, AsAddress(&DevFs_FindNextFlashCard)},
        }},
    };
    return libraries;
}

// Pairs of library and decorated export name. The table itself stays unchanged, so clearing this
// list brings the exports back.
static std::vector<std::pair<std::string, std::string>> removed_exports;

void DevTest_RemoveExport(const char* library, const char* export_name) {
    removed_exports.emplace_back(library, export_name);
}

static bool ExportRemoved(const DevLibrary* lib, const DevExport& e) {
    // Removal goes by name, so an export known by ordinal alone cannot be hidden.
    if (!e.name) return false;
    for (auto& r : removed_exports)
        if (strcasecmp(r.first.c_str(), lib->name) == 0 && r.second == e.name) return true;
    return false;
}

// Returns a pointer into the static table, so loading a library twice gives the same module. A
// null name converts to empty text and matches nothing.
DevModule DevSys_LoadLibrary(const DevWChar* name) {
    char text[260];
    DevSys_WideToMulti(name, text, sizeof text);
    // The device looks a bare name up in its library folder, case-insensitively.
    const char* base = text;
    for (const char* p = text; *p; p++)
        if (*p == '\\' || *p == '/') base = p + 1;
    for (DevLibrary& lib : Libraries()) {
        if (strcasecmp(lib.name, base) == 0) return Dev_Failing(lib.failing) ? nullptr : &lib;
    }
    return nullptr;
}

void* DevSys_GetProcAddress(DevModule module, const DevWChar* export_name) {
    if (!module || !export_name) return nullptr;
    char text[260];
    DevSys_WideToMulti(export_name, text, sizeof text);
    // Exports without a name are passed over before strcmp, which must not get null. The match is
    // exact, case included.
    for (const DevExport& e : module->exports)
        if (e.name && strcmp(e.name, text) == 0) return ExportRemoved(module, e) ? nullptr : e.address;
    return nullptr;
}

// Ordinals are unique only within one library: 7 is DevGx_CloseInput in gx.dll but
// DevFs_FindFirstFlashCard in Note_prj.dll. An export removed by name is hidden here as well.
void* DevSys_GetProcAddressOrdinal(DevModule module, int ordinal) {
    if (!module) return nullptr;
    for (const DevExport& e : module->exports)
        if (e.ordinal == ordinal) return ExportRemoved(module, e) ? nullptr : e.address;
    return nullptr;
}

// Modules live in the static table and carry no load count, so there is nothing to release.
void DevSys_FreeLibrary(DevModule) {}

// --- console output ----------------------------------------------------------------

static DevHandle const CONSOLE_HANDLE = reinterpret_cast<DevHandle>(1);

DevHandle DevSys_OpenConsoleOutput() { return CONSOLE_HANDLE; }

// Writes exactly length bytes, so the text needs no terminator.
void DevSys_WriteConsole(DevHandle output, const char* text, size_t length) {
    if (output != CONSOLE_HANDLE || !text) return;
    Dev_CaptureConsole(text, length);
    fwrite(text, 1, length, stdout);
    // Standard output to a pipe or file is normally buffered in blocks; flushing makes the text
    // appear at once.
    fflush(stdout);
}

// --- console input -----------------------------------------------------------------

static DevHandle const CONSOLE_INPUT_HANDLE = reinterpret_cast<DevHandle>(2);
// Input read so far that holds no whole line yet; bounded, so endless input
// without a line end cannot grow it.
static std::string console_pending;
// Once set, no more input is read until Dev_ResetSys, though text already pending can still be
// returned.
static bool console_input_ended = false;
static bool console_dropping = false;  // the rest of a line that was too long
// Checked before each read of at most 512 bytes, so the pending text can reach 4095 + 512 = 4607
// bytes.
static constexpr size_t CONSOLE_PENDING_MAX = 4096;

DevHandle DevSys_OpenConsoleInput() { return CONSOLE_INPUT_HANDLE; }

// Reads what standard input holds right now, until a line end or the bound;
// never blocks.
static void ReadWaitingInput() {
    // A copy running in the background of a terminal would be stopped by the
    // terminal for reading it; such a copy reads nothing until it is brought
    // to the foreground.
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    while (!console_input_ended && console_pending.find('\n') == std::string::npos &&
           console_pending.size() < CONSOLE_PENDING_MAX) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        // A timeout of 0 makes poll report the present state and return at once; read is called
        // only when it would not wait.
        if (poll(&p, 1, 0) <= 0) return;
        // The descriptor is not open, so no input can come: treated as the end of input.
        if (p.revents & POLLNVAL) {
            console_input_ended = true;
            return;
        }
        // A hang-up still goes on to read, since data may be left in the pipe; the end shows up
        // later as a read of 0 bytes.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[512];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            // An interrupted read or one with no data yet is temporary, so a later call tries
            // again. Other errors end the input.
            if (errno != EINTR && errno != EAGAIN) console_input_ended = true;
            return;
        }
        if (n == 0) {
            console_input_ended = true;
            return;
        }
        size_t from = 0;
        // Skips the remainder of an overlong line up to and including its line end. What follows
        // in the buffer starts the next line and is kept.
        if (console_dropping) {
            const char* nl = static_cast<const char*>(memchr(buffer, '\n', (size_t)n));
            if (!nl) continue;
            console_dropping = false;
            from = (size_t)(nl - buffer) + 1;
        }
        console_pending.append(buffer + from, (size_t)n - from);
    }
}

// Hands out one line per call, ending in a line feed and a terminator, which is why out_size must
// be at least 2. False also means that no whole line has arrived yet.
bool DevSys_ReadConsoleLine(DevHandle input, char* out, size_t out_size) {
    if (input != CONSOLE_INPUT_HANDLE || !out || out_size < 2) return false;
    size_t end = console_pending.find('\n');
    // Lines already pending are served before any reading, so several that arrive together come
    // out in order over successive calls.
    if (end == std::string::npos) {
        ReadWaitingInput();
        end = console_pending.find('\n');
    }
    size_t take;  // bytes of console_pending the line uses up
    if (end != std::string::npos) {
        take = end + 1;
    } else if (console_pending.size() >= CONSOLE_PENDING_MAX) {
        // Too long without a line end: what is pending goes out as a line, and ReadWaitingInput is
        // told to discard the rest.
        end = take = console_pending.size();
        console_dropping = true;
    } else if (console_input_ended && !console_pending.empty()) {
        // The last line of the input may lack a line end; it is still delivered.
        end = take = console_pending.size();
    } else {
        return false;
    }
    size_t length = end;
    // Drops the carriage return of a CR LF line end.
    if (length && console_pending[length - 1] == '\r') length--;
    // Leaves room for the line feed and terminator: an out_size of 8 holds at most 6 bytes of
    // text. The excess is lost, because the erase below removes the whole line.
    if (length > out_size - 2) length = out_size - 2;
    memcpy(out, console_pending.data(), length);
    out[length] = '\n';
    out[length + 1] = 0;
    console_pending.erase(0, take);
    return true;
}

// --- reset -------------------------------------------------------------------------

void Dev_ResetSys() {
    // These repeat the initial values given at the declarations, so both places must change
    // together. The running backend is left alone.
    clock_virtual = false;
    clock_virtual_frequency = 1000000;
    clock_virtual_step = 1;
    clock_virtual_counter = 0;
    slept_milliseconds = 0;
    console_pending.clear();
    console_input_ended = false;
    console_dropping = false;
    memory_status_set = false;
    heap_limit = 0;
    large_allocations.clear();
    removed_exports.clear();
    rand_seed = 1;
}
