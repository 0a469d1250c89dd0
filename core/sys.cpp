// System layer: the device entry point and main loop, the clock, the file
// slots, fatal errors, the orderly exit and the message pump.
#include "core/sys.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "platform/dev_fs.h"
#include "screen/vid.h"
#include "sound/sound.h"

// Starts the program on the device layer, keeps its clock, hands out numbered file slots and ends
// the process. WinMain opens the window and the display library, publishes the command line, takes
// the heap, starts the clock and initialises the host, then repeats dedicated or interactive
// passes. The order matters, since the mode, heap size and start time are read from the published
// arguments. Both kinds of pass take their frame times from Sys_Seconds, which advances the shared
// clock globals. Quitting and fatal errors both shut the host's subsystems down before leaving
// through DevSys_ExitProcess.
SysFileSlot Sys_FileSlots[MAX_FILE_SLOTS];

// The clock's state: the raw counter is shifted right by Sys_ClockShift, Sys_ClockTicks keeps the
// last shifted reading, and differences times Sys_TickPeriod are added up in Sys_Clock.
int32_t Sys_ClockShift;
double Sys_TickPeriod;
uint32_t Sys_ClockTicks;
int32_t Sys_FirstClockRead = 1;
double Sys_Clock;
double Sys_LastClock;
int32_t Sys_SameTimeCount;

int32_t Sys_IsDedicated;
DevWnd Sys_MainWindow;
DevInstance Sys_AppInstance;
DevWnd Sys_StartupNotice;
double Sys_LoopTime;
DevHandle Sys_Event;
DevHandle Sys_ConsoleOutput;
DevHandle Sys_ConsoleInput;

GXOpenDisplayFn GXOpenDisplay;
GXCloseDisplayFn GXCloseDisplay;
GXGetDisplayPropertiesFn GXGetDisplayProperties;
GXBeginDrawFn GXBeginDraw;
GXEndDrawFn GXEndDraw;
GXOpenInputFn GXOpenInput;
GXCloseInputFn GXCloseInput;
GXGetDefaultKeysFn GXGetDefaultKeys;
GXDisplayProperties Sys_DisplayProps;
int32_t Sys_PixelStepX;
int32_t Sys_PixelStepY;

static Cvar sys_delay = {"sys_delay", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};

static const DevWChar GAME_CLASS[] = u"ZAVIDEROZIRIV";
static const DevWChar GAME_TITLE[] = u"DovivOZ";

// The argument table, its word buffers and the host parameters with the heap
// block live as long as the process.
static char sys_base_directory[1024];
static const char* sys_argv[COM_MAX_ARGV];
static char sys_arg_buffers[COM_MAX_ARGV][ARG_BUFFER_SIZE];
static HostParameters sys_parms;

// Set once a fatal error has shown its box, so that a second one, raised while the first is being
// handled, skips the video reset and shows the other title.
static int32_t sys_fatal_box_shown;
static int32_t sys_shutdown_started;
// An interactive run on the headless backend shows its console text too.
static int32_t sys_console_echo;

void Sys_TimerPrepareHook() {}
void Sys_TimerInitHook() {}
void Sys_BeforeClockRead() {}
void Sys_AfterClockRead() {}
void Sys_BeginViewRender() {}
void Sys_EndViewRender() {}

// --- window class -----------------------------------------------------------------

uint16_t Sys_RegisterWindowClass(DevInstance instance, const DevWChar* class_name) {
    DevWndClass wc;
    wc.style = DEV_CS_HREDRAW | DEV_CS_VREDRAW;
    wc.window_proc = VID_MainWndProc;
    wc.class_extra = 0;
    wc.window_extra = 0;
    wc.instance = instance;
    wc.icon = 102;
    wc.cursor = 0;
    wc.background = DevGdi_GetStockObject(DEV_WHITE_BRUSH);
    wc.menu_name = nullptr;
    wc.class_name = class_name;
    return DevWin_RegisterClass(&wc);
}

// --- clock ---------------------------------------------------------------------------

void Sys_InitTimer() {
    Sys_TimerPrepareHook();
    Sys_TimerInitHook();
    uint64_t frequency;
    if (!DevSys_QueryPerformanceFrequency(&frequency) || frequency == 0) Sys_FatalError("No hardware timer available");
    Sys_ClockShift = 0;
    // Halves the rate until it is at most CLOCK_MAX_RATE and counts the halvings, so Sys_Seconds
    // can shift the counter by as much. A shift of 3 would turn 10,000,000 counts a second into
    // 1,250,000, a period of 0.8 microseconds. The high word is tested separately because the
    // comparison sees the low 32 bits only.
    while ((frequency >> 32) != 0 || (uint32_t)frequency > CLOCK_MAX_RATE) {
        Sys_ClockShift++;
        frequency >>= 1;
    }
    Sys_TickPeriod = 1.0 / (double)(uint32_t)frequency;
    // Comes last because the clock read inside it uses the shift and the period set above.
    Sys_StartClock();
}

void Sys_StartClock() {
    // This read brings the tick base up to the present, so the start value assigned below does not
    // gain time that passed earlier.
    Sys_Seconds();
    int i = COM_CheckParm("-starttime");
    // The value counts only when another word follows the option: "-starttime 30" starts the clock
    // at 30 seconds, while the option as the last word leaves it at 0.
    Sys_Clock = (i && i < COM_Argc - 1) ? (double)COM_Atof(COM_Argv[i + 1]) : 0.0;
    Sys_LastClock = Sys_Clock;
}

double Sys_Seconds() {
    Sys_BeforeClockRead();
    uint64_t counter = 0;
    DevSys_QueryPerformanceCounter(&counter);
    // The low 32 bits of the shifted counter; shifting by 32 or more yields 0
    // of the high word's part, which the 64-bit shift gives as well.
    uint32_t ticks = Sys_ClockShift >= 64 ? 0 : (uint32_t)(counter >> Sys_ClockShift);
    // The first reading has nothing to be compared with, so it only sets the base and the clock
    // does not move.
    if (Sys_FirstClockRead) {
        Sys_ClockTicks = ticks;
        Sys_FirstClockRead = 0;
    } else if (ticks > Sys_ClockTicks || Sys_ClockTicks - ticks >= CLOCK_WRAP_LIMIT) {
        // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 it gives 32
        // ticks. The test above takes a drop of at least CLOCK_WRAP_LIMIT as such a wrap.
        uint32_t elapsed = ticks - Sys_ClockTicks;
        Sys_ClockTicks = ticks;
        Sys_Clock += (double)elapsed * Sys_TickPeriod;
        if (Sys_Clock == Sys_LastClock) {
            // A tick can be too small to change a large double. After more than CLOCK_STALL_LIMIT
            // such reads in a row the clock is pushed on by a second, so loops that wait for it
            // can end.
            if (++Sys_SameTimeCount > CLOCK_STALL_LIMIT) {
                Sys_Clock += 1.0;
                Sys_SameTimeCount = 0;
            }
        } else {
            Sys_SameTimeCount = 0;
        }
        Sys_LastClock = Sys_Clock;
    } else {
        // The counter stood still or went back a little: the base follows it, but the clock keeps
        // its value and so never runs backward here.
        Sys_ClockTicks = ticks;
    }
    Sys_AfterClockRead();
    return Sys_Clock;
}

void Sys_SleepBriefly() { DevSys_Sleep(1); }

// --- console text ----------------------------------------------------------------

void Sys_WriteConsoleText(const char* format, ...) {
    // WinMain opens the console output just for these two cases; in an ordinary interactive run
    // there is nowhere to write.
    if (!Sys_IsDedicated && !sys_console_echo) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DevSys_WriteConsole(Sys_ConsoleOutput, text, strlen(text));
}

const char* Sys_ReadConsoleLine() {
    // One static buffer serves all calls, so a returned line lasts until the next call.
    static char line[1024];
    return DevSys_ReadConsoleLine(Sys_ConsoleInput, line, sizeof line) ? line : nullptr;
}

// --- fatal error and exit ----------------------------------------------------------

// Device seconds straight from the counter: a fatal error can come before the
// clock is started (the heap is taken first). False without a counter.
static bool Sys_CounterSeconds(double* seconds) {
    uint64_t frequency, counter;
    if (!DevSys_QueryPerformanceFrequency(&frequency) || !frequency || !DevSys_QueryPerformanceCounter(&counter))
        return false;
    *seconds = (double)counter / (double)frequency;
    return true;
}

// A quit message waits (SIGINT and SIGTERM post one); it is left queued.
static bool Sys_QuitWaiting() {
    DevMsg msg;
    return DevWin_PeekMessage(&msg, nullptr, DEV_WM_QUIT, DEV_WM_QUIT, DEV_PM_NOREMOVE) && msg.message == DEV_WM_QUIT;
}

// The dedicated server's fatal wait: until a line is entered, a quit is
// asked for or the time is up, sleeping between looks.
static void Sys_FatalWait() {
    double start, now;
    if (!Sys_CounterSeconds(&start)) return;  // the clock would never move
    while (!Sys_ReadConsoleLine() && !Sys_QuitWaiting() && Sys_CounterSeconds(&now) &&
           now - start < FATAL_WAIT_SECONDS)
        DevSys_Sleep(FATAL_POLL_MILLISECONDS);
}

// Does not return, and callers depend on that: Sys_FindFreeFileSlot has no return statement after
// its call. The message is formatted first, then shown on the console or in a box, and the process
// ends with status 1.
void Sys_FatalError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    if (Sys_IsDedicated) {
        static const char stars[] = "***********************************\n";
        // The 7 characters of "ERROR: ", up to 1015 of the message, the newline and the terminator
        // make exactly 1024.
        char line[1024];
        // The precision keeps the line end when a long message fills the line.
        snprintf(line, sizeof line, "ERROR: %.1015s\n", text);
        Sys_WriteConsoleText("\n");
        Sys_WriteConsoleText("%s", stars);
        // Passed as an argument, not as the format, so percent signs in the message are printed as
        // they are.
        Sys_WriteConsoleText("%s", line);
        Sys_WriteConsoleText("Press Enter to exit\n");
        Sys_WriteConsoleText("%s", stars);
        Sys_FatalWait();
    } else {
        DevWChar wide[1024];
        DevSys_MultiToWide(text, wide, 1024);
        if (!sys_fatal_box_shown) {
            // Set before the video reset, so a fatal error raised inside the reset takes the other
            // branch and does not start it again.
            sys_fatal_box_shown = 1;
            VID_ResetForError();
            DevWin_MessageBox(nullptr, wide, u"Torvi II Error", DEV_MB_OK | DEV_MB_ICONERROR | DEV_MB_SETFOREGROUND);
        } else {
            DevWin_MessageBox(nullptr, wide, u"Double Torvi IIError", DEV_MB_OK | DEV_MB_ICONERROR | DEV_MB_SETFOREGROUND);
        }
    }

    if (!sys_shutdown_started) {
        // Set before the call: a fatal error raised during the shutdown then goes straight on to
        // the process exit instead of shutting down a second time.
        sys_shutdown_started = 1;
        Host_ShutdownSubsystems();
    }
    DevSys_ExitProcess(1, text);
}

void Sys_ResetFatalState() {
    sys_fatal_box_shown = 0;
    sys_shutdown_started = 0;
}

// Puts back the fatal flags, the event, the heap and the console echo; the clock and the file
// slots are left as they are.
void Sys_ResetState() {
    Sys_ResetFatalState();
    if (Sys_Event) DevSys_CloseHandle(Sys_Event);
    Sys_Event = nullptr;
    // The block has to be released before the memset forgets its address. Pointers into the heap
    // are invalid from here on.
    DevSys_Free(sys_parms.memory_base);
    memset(&sys_parms, 0, sizeof sys_parms);
    sys_console_echo = 0;
}

void Sys_ExitProgram() {
    Host_ShutdownSubsystems();
    if (Sys_Event) {
        DevSys_CloseHandle(Sys_Event);
        Sys_Event = nullptr;
    }
    DevSys_ExitProcess(0);
}

// --- message pump ------------------------------------------------------------------

void Sys_PumpMessages() {
    // Returns only when the queue is empty and the window is not minimized. While it is minimized
    // the loop stays here, looking again every 250 milliseconds, so no frames run.
    for (;;) {
        DevMsg msg;
        if (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_NOREMOVE)) {
            // Sys_InteractivePass sets this flag while the game is paused; any waiting message
            // clears it before being dispatched.
            scr_skip_update = 0;
            // A false result stands for the quit message, which ends the program from inside the
            // pump.
            if (!DevWin_GetMessage(&msg, nullptr, 0, 0)) Sys_ExitProgram();
            DevWin_DispatchMessage(&msg);
        } else if (vid_minimized) {
            DevSys_Sleep(250);
        } else {
            return;
        }
    }
}

// --- file slots ----------------------------------------------------------------------

int Sys_FindFreeFileSlot() {
    // Slot 0 is never given out, so it can't be mistaken for an open file. The search reserves
    // nothing: a slot counts as taken once the caller has stored a stream in it.
    for (int i = 1; i < MAX_FILE_SLOTS; i++)
        if (!Sys_FileSlots[i].stream) return i;
    Sys_FatalError("out of handles");
}

static bool Sys_IsCompressedName(const char* path) {
    size_t n = strlen(path);
    // At least one character must come before the ending: "a.GZ" counts as compressed, ".gz" alone
    // does not. The casts matter because tolower is undefined for negative char values.
    return n >= 4 && path[n - 3] == '.' && tolower((unsigned char)path[n - 2]) == 'g' &&
           tolower((unsigned char)path[n - 1]) == 'z';
}

int32_t Sys_StreamLength(SysFileSlot* slot) {
    if (slot->compressed) {
        gzFile f = static_cast<gzFile>(slot->stream);
        z_off_t pos = gztell(f);
        // gzip streams cannot seek from the end: the length reads as the
        // current position.
        z_off_t end = gzseek(f, 0, SEEK_END);
        if (end < 0) end = gztell(f);
        gzseek(f, pos, SEEK_SET);
        return (int32_t)end;
    }
    FILE* f = static_cast<FILE*>(slot->stream);
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    // Puts the position back, so asking for the length does not disturb reading.
    fseek(f, pos, SEEK_SET);
    return end > INT32_MAX ? INT32_MAX : (int32_t)end;
}

int32_t Sys_OpenReadFile(const char* path, int* slot) {
    // The slot is found before the file is opened, so running out of slots is fatal before there
    // is a stream to lose.
    int i = Sys_FindFreeFileSlot();
    bool compressed = Sys_IsCompressedName(path);
    void* stream = compressed ? static_cast<void*>(DevFs_GzOpen(path, "rb")) : static_cast<void*>(DevFs_FOpen(path, "rb"));
    if (!stream) {
        *slot = -1;
        return -1;
    }
    Sys_FileSlots[i].stream = stream;
    Sys_FileSlots[i].compressed = compressed ? 1 : 0;
    *slot = i;
    // For a gzip file this is 0, as its position is still at the start. A length of 0 therefore
    // doesn't prove the file empty; failure is the -1 above.
    return Sys_StreamLength(&Sys_FileSlots[i]);
}

int Sys_OpenWriteFile(const char* path) {
    int i = Sys_FindFreeFileSlot();
    // An existing file is emptied by this mode. The name is not checked for a gzip ending, so the
    // data is written plain whatever the file is called.
    FILE* f = DevFs_FOpen(path, "wb");
    if (!f) return -1;
    Sys_FileSlots[i].stream = f;
    Sys_FileSlots[i].compressed = 0;
    return i;
}

static SysFileSlot* Sys_OpenSlot(int slot) {
    // The one check of slot numbers for closing, seeking, reading and writing: a number out of
    // range or a closed slot gives null, and those functions then do nothing or return 0.
    if (slot <= 0 || slot >= MAX_FILE_SLOTS || !Sys_FileSlots[slot].stream) return nullptr;
    return &Sys_FileSlots[slot];
}

void Sys_CloseFile(int slot) {
    SysFileSlot* s = Sys_OpenSlot(slot);
    if (!s) return;
    if (s->compressed) gzclose(static_cast<gzFile>(s->stream));
    else fclose(static_cast<FILE*>(s->stream));
    // A null stream is what marks the slot free; without this the number would stay taken and
    // point at a closed file.
    s->stream = nullptr;
    s->compressed = 0;
}

void Sys_SeekFile(int slot, int32_t offset) {
    SysFileSlot* s = Sys_OpenSlot(slot);
    if (!s) return;
    if (s->compressed) {
        gzFile f = static_cast<gzFile>(s->stream);
        // The absolute offset is turned into a relative one: from position 100 to offset 40 the
        // step is -60. Going backward makes zlib unpack again from the start, which is slow on
        // large files.
        gzseek(f, (z_off_t)offset - gztell(f), SEEK_CUR);
    } else {
        fseek(static_cast<FILE*>(s->stream), offset, SEEK_SET);
    }
}

int32_t Sys_ReadFile(int slot, void* buffer, int32_t count) {
    SysFileSlot* s = Sys_OpenSlot(slot);
    if (!s || count <= 0) return 0;
    if (s->compressed) {
        int n = gzread(static_cast<gzFile>(s->stream), buffer, (unsigned)count);
        // A read error looks the same to the caller as the end of the file.
        return n < 0 ? 0 : n;
    }
    return (int32_t)fread(buffer, 1, (size_t)count, static_cast<FILE*>(s->stream));
}

int32_t Sys_WriteFile(int slot, const void* data, int32_t count) {
    SysFileSlot* s = Sys_OpenSlot(slot);
    // Compressed slots are only ever opened for reading, so writing to one is refused. The result
    // can be less than count, for instance on a full disk, and callers that care must compare.
    if (!s || s->compressed || count <= 0) return 0;
    return (int32_t)fwrite(data, 1, (size_t)count, static_cast<FILE*>(s->stream));
}

int Sys_FileStamp(const char* path) {
    // Opening the file is the whole test: the result says whether it can be read, 1 or -1, and
    // carries no time.
    FILE* f = DevFs_FOpen(path, "rb");
    if (!f) return -1;
    fclose(f);
    return 1;
}

void Sys_MakeDirectory(const char* path) {
    DevWChar wide[260];
    DevSys_MultiToWide(path, wide, 260);
    // The result is dropped, so a directory that can't be made goes unnoticed here.
    DevFs_CreateDirectory(wide);
}

// --- heap ------------------------------------------------------------------------------

int64_t Sys_HeapSizeFor(uint64_t avail_phys, uint64_t total_phys) {
    int i = COM_CheckParm("-heapsize");
    // The option is in kilobytes and skips the limits below: "-heapsize 16384" asks for 16,777,216
    // bytes. The cast comes before the multiplication so that large values don't overflow 32 bits.
    if (i && i < COM_Argc - 1) return (int64_t)COM_Atoi(COM_Argv[i + 1]) * 1024;
    // Starts from the free memory, raises it to the floor and to half of the total, and applies
    // the ceiling last so that it wins. With 20 MB free of 64 MB, the half rule gives 32 MB if the
    // floor is lower and the ceiling higher.
    uint64_t size = avail_phys;
    if (size < (uint64_t)HEAP_FLOOR) size = HEAP_FLOOR;
    if (size < total_phys / 2) size = total_phys / 2;
    if (size > (uint64_t)HEAP_CEILING) size = HEAP_CEILING;
    return (int64_t)size;
}

void Sys_AllocateHeap(HostParameters* parms) {
    DevMemoryStatus status;
    DevSys_GlobalMemoryStatus(&status);
    int64_t size = Sys_HeapSizeFor(status.avail_phys, status.total_phys);
    // The block's size is a 32-bit count.
    if (size > INT32_MAX) size = INT32_MAX;
    void* block = nullptr;
    // Each refusal lowers the request by HEAP_RETRY_STEP. A size below MIN_GAME_MEMORY from the
    // outset, as a small -heapsize gives, is never tried and ends in the fatal error.
    while (size >= MIN_GAME_MEMORY) {
        block = DevSys_Malloc((size_t)size);
        if (block) break;
        size -= HEAP_RETRY_STEP;
    }
    if (!block) Sys_FatalError("Not enough memory free; check disk space\n");
    parms->memory_base = block;
    // The size that was really obtained, which can be less than the one first asked for.
    parms->memory_size = (int32_t)size;
}

// --- main loop -----------------------------------------------------------------------

void Sys_DedicatedPass(double* start, void (*frame)(float)) {
    Sys_LoopTime = Sys_Seconds();
    double interval = Sys_LoopTime - *start;
    while (interval < (double)sys_ticrate.value) {
        Sys_SleepBriefly();
        Sys_LoopTime = Sys_Seconds();
        interval = Sys_LoopTime - *start;
    }
    // The frame gets the measured time, not the nominal one: with a tick of 0.05 and a wake-up
    // after 0.052 it is given 0.052. The next interval counts from before this call, so the
    // frame's own duration is part of it.
    frame((float)interval);
    *start = Sys_LoopTime;
}

// The host skips a frame that comes less than FRAME_MIN_INTERVAL after its
// last one; sleeping until then keeps the loop from spinning on the clock.
// The sleep belongs to this pass, so the next frame is still given it.
static void Sys_SleepUntilFrameDue(double start) {
    if (cls.timedemo) return;  // a timedemo runs every pass
    while (Host_RealTime - Host_OldRealTime + (Sys_Seconds() - start) < FRAME_MIN_INTERVAL) Sys_SleepBriefly();
}

void Sys_InteractivePass(double* start, double* interval, void (*frame)(float)) {
    if (vid_minimized) {
        Sys_PumpMessages();
        DevSys_Sleep(100);
    } else {
        if (cl.paused) {
            // A paused game runs about ten passes a second at most and asks for the screen update
            // to be skipped.
            DevSys_Sleep(100);
            scr_skip_update = 1;
        }
        // The interval is the length of the previous pass; the first pass gets the 0 that WinMain
        // starts with.
        frame((float)*interval);
        Sys_SleepUntilFrameDue(*start);
    }
    // Measured from start to start, so sleeping and pumping count as well and no time is lost
    // between passes.
    Sys_LoopTime = Sys_Seconds();
    *interval = Sys_LoopTime - *start;
    *start = Sys_LoopTime;
}

// --- entry ---------------------------------------------------------------------------

// Splits the wide command line into at most COM_MAX_ARGV entries (entry 0
// empty). A word longer than its buffer is cut to fit.
int Sys_SplitCommandLine(DevWChar* line, const char** argv) {
    int argc = 1;
    argv[0] = "";
    DevWChar* p = line;
    // Only spaces separate words, and quotes have no meaning: "-a  b" gives the empty entry, "-a"
    // and "b", so argc is 3. A null line gives argc 1, and words beyond the table are dropped.
    while (p && *p && argc < COM_MAX_ARGV) {
        while (*p == u' ') p++;
        if (!*p) break;
        DevWChar* word = p;
        while (*p && *p != u' ') p++;
        // Ends the word inside the caller's own line, which is therefore changed by the split.
        if (*p) *p++ = 0;
        char* buffer = sys_arg_buffers[argc];
        DevSys_WideToMulti(word, buffer, ARG_BUFFER_SIZE);
        argv[argc++] = buffer;
    }
    return argc;
}

static void Sys_ShowStartupNotice() {
    Sys_StartupNotice = DevWin_CreateDialog(Sys_AppInstance, 108, Sys_MainWindow, nullptr);
    // The notice is optional: without the dialog the start simply goes on.
    if (!Sys_StartupNotice) return;
    DevRect r;
    DevWin_GetWindowRect(Sys_StartupNotice, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    // Centred across the screen: a notice 200 wide on a screen 240 wide starts at 20.
    int left = (DevWin_GetSystemMetrics(DEV_SM_CXSCREEN) - width) / 2;
    int top = (160 - height) / 2 + 24;
    DevWin_SetWindowPos(Sys_StartupNotice, nullptr, left, top, 0, 0,
                        DEV_SWP_NOSIZE | DEV_SWP_NOZORDER | DEV_SWP_NOREDRAW);
    DevWin_ShowWindow(Sys_StartupNotice, DEV_SW_SHOW);
    DevWin_UpdateWindow(Sys_StartupNotice);
    DevWin_SetForegroundWindow(Sys_StartupNotice);
}

static void Sys_LoadGameApi(DevModule gx) {
    // These are decorated C++ export names and must match the library's exports character for
    // character. An entry that isn't found is expected to be null, hence the tests before the
    // calls below.
    GXOpenDisplay = reinterpret_cast<GXOpenDisplayFn>(DevSys_GetProcAddress(gx, u"?GXOpenDisplay@@YAHPAUHWND__@@K@Z"));
    GXCloseDisplay = reinterpret_cast<GXCloseDisplayFn>(DevSys_GetProcAddress(gx, u"?GXCloseDisplay@@YAHXZ"));
    GXGetDisplayProperties = reinterpret_cast<GXGetDisplayPropertiesFn>(
        DevSys_GetProcAddress(gx, u"?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ"));
    GXBeginDraw = reinterpret_cast<GXBeginDrawFn>(DevSys_GetProcAddress(gx, u"?GXBeginDraw@@YAPAXXZ"));
    GXEndDraw = reinterpret_cast<GXEndDrawFn>(DevSys_GetProcAddress(gx, u"?GXEndDraw@@YAHXZ"));
    GXOpenInput = reinterpret_cast<GXOpenInputFn>(DevSys_GetProcAddress(gx, u"?GXOpenInput@@YAHXZ"));
    GXCloseInput = reinterpret_cast<GXCloseInputFn>(DevSys_GetProcAddress(gx, u"?GXCloseInput@@YAHXZ"));
    GXGetDefaultKeys = reinterpret_cast<GXGetDefaultKeysFn>(DevSys_GetProcAddress(gx, u"?GXGetDefaultKeys@@YA?AUGXKeyList@@H@Z"));

    // The properties stay zero when the display can't be opened, and the pixel steps are then not
    // set here.
    memset(&Sys_DisplayProps, 0, sizeof Sys_DisplayProps);
    if (GXOpenDisplay && GXGetDisplayProperties && GXOpenDisplay(Sys_MainWindow, GX_FULLSCREEN) != 0) {
        Sys_DisplayProps = GXGetDisplayProperties();
        // The pitches are in bytes; halving them gives steps in 16-bit pixels, so a pitch of 480
        // becomes 240.
        Sys_PixelStepX = Sys_DisplayProps.cbxPitch >> 1;
        Sys_PixelStepY = Sys_DisplayProps.cbyPitch >> 1;
    }
    if (GXOpenInput) GXOpenInput();
    if (GXGetDefaultKeys) GXGetDefaultKeys(2);
}

int WinMain(DevInstance instance, DevInstance previous, DevWChar* command_line, int show_command) {
    if (previous) return 0;
    // The working level-state files are cleared by the host once the game
    // directory is known, so the clean-up never reaches outside it.
    Sys_AppInstance = instance;
    DevWin_SetResources(VID_Resources());

    // A second start finds the first one's window by class and title, brings it forward and ends.
    DevWnd existing = DevWin_FindWindow(GAME_CLASS, GAME_TITLE);
    if (existing) {
        // Setting the low bit of the handle is a Windows CE idiom that also brings forward the
        // windows owned by this one.
        DevWin_SetForegroundWindow(reinterpret_cast<DevWnd>(reinterpret_cast<uintptr_t>(existing) | 1));
        return 0;
    }

    Sys_RegisterWindowClass(instance, GAME_CLASS);
    Sys_MainWindow = DevWin_CreateWindow(0, GAME_CLASS, GAME_TITLE, DEV_WS_VISIBLE, DEV_CW_USEDEFAULT,
                                         DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, nullptr, nullptr,
                                         instance, nullptr);
    DevWin_ShowWindow(Sys_MainWindow, show_command);
    DevWin_UpdateWindow(Sys_MainWindow);

    DevModule gx = DevSys_LoadLibrary(u"gx.dll");
    if (!gx) {
        DevWin_MessageBox(Sys_MainWindow,
                          u"Unable to initialise Game API.\nYou need to place GX.DLL file in the \\windows\\ directory of this device.",
                          u"Vuruva Brill", DEV_MB_OK | DEV_MB_ICONERROR);
        return 0;
    }
    // Needs the main window to exist already, because the display is opened on it.
    Sys_LoadGameApi(gx);

    DevMemoryStatus status;
    DevSys_GlobalMemoryStatus(&status);

    HostParameters& parms = sys_parms;
    memset(&parms, 0, sizeof parms);
    snprintf(sys_base_directory, sizeof sys_base_directory, "%s", "/Torvi II/");
    size_t n = strlen(sys_base_directory);
    // Drops the trailing slash, so the host gets "/Torvi II".
    if (n && sys_base_directory[n - 1] == '/') sys_base_directory[n - 1] = 0;
    parms.base_directory = sys_base_directory;
    parms.cache_directory = nullptr;

    int argc = Sys_SplitCommandLine(command_line, sys_argv);
    // Has to come before the first COM_CheckParm; the mode, the heap size and the start time are
    // all looked up in this table.
    COM_InitArgv(argc, sys_argv);
    parms.argc = COM_Argc;
    parms.argv = COM_Argv;

    // Settled before the heap is taken, because a fatal error there must already know whether to
    // use the console or a message box.
    Sys_IsDedicated = COM_CheckParm("-dedicated") != 0;
    if (Sys_IsDedicated) {
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        Sys_ConsoleInput = DevSys_OpenConsoleInput();
    } else if (DevSys_Backend() == DEV_BACKEND_HEADLESS) {
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        sys_console_echo = 1;
    }
    if (!Sys_IsDedicated) Sys_ShowStartupNotice();

    Sys_AllocateHeap(&parms);

    Sys_Event = DevSys_CreateEvent(false, false, nullptr);
    if (!Sys_Event) Sys_FatalError("Couldn't create event");

    Sys_InitTimer();
    S_BlockSound();

    Sys_WriteConsoleText("Host_Init\n");
    Host_Init(&parms);

    // Read after the host is initialised, so the loading time doesn't count toward the first
    // frame.
    double start = Sys_Seconds();
    Cvar_RegisterVariable(&sys_delay);

    double interval = 0.0;
    // The loop has no exit of its own; the program leaves through Sys_ExitProgram or
    // Sys_FatalError, which end the process.
    for (;;) {
        if (Sys_IsDedicated) Sys_DedicatedPass(&start, Host_ProfiledFrame);
        else Sys_InteractivePass(&start, &interval, Host_ProfiledFrame);
    }
}
