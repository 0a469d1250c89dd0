// Device layer: test hooks. Tests drive the device through these: input
// messages, message-box answers, missing or failing pieces, a virtual clock,
// and reads of the device's state, display memory and audio.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dev_fs.h"
#include "platform/dev_gx.h"
#include "platform/dev_wave.h"
#include "platform/dev_win.h"

// Fresh device for one test: headless backend, no windows, no hooks, real
// clock, device root as given (null: unchanged), and exits that throw DeviceExit.
void DevTest_Reset(const char* root = nullptr);
void DevTest_SetExitThrows(bool throws);

// Clock: a virtual performance counter that advances `step` ticks on every
// read (and by the slept time on every sleep), so busy waits finish.
void DevTest_UseVirtualClock(uint64_t frequency, uint64_t step_per_read);
void DevTest_SetCounter(uint64_t value);
uint64_t DevTest_Counter();
// Seconds of virtual time so far (counter / frequency).
double DevTest_VirtualSeconds();
// Milliseconds asked of DevSys_Sleep since the reset, so a test can tell a
// wait that sleeps from one that spins.
uint64_t DevTest_SleptMilliseconds();

// Memory: the status the device reports, and the largest block the C heap
// gives (0: no limit). Every DevSys_Malloc of at least 1 MiB is recorded.
void DevTest_SetMemoryStatus(uint64_t total_phys, uint64_t avail_phys);
void DevTest_SetHeapLimit(size_t largest_block);
const std::vector<size_t>& DevTest_LargeAllocations();

// Pieces made missing or failing.
enum DevTestPiece {
    DEV_PIECE_GX_LIBRARY,      // "gx.dll" cannot be loaded
    DEV_PIECE_CARD_LIBRARY,    // "Note_prj.dll" cannot be loaded
    DEV_PIECE_DISPLAY_OPEN,    // GXOpenDisplay fails
    DEV_PIECE_BEGIN_DRAW,      // GXBeginDraw gives null
    DEV_PIECE_COUNTER,         // no performance counter
    DEV_PIECE_EVENT,           // event creation fails
    DEV_PIECE_WAVE_BUSY,       // wave-out open answers "allocated"
    DEV_PIECE_WAVE_OPEN,       // wave-out open fails otherwise
    DEV_PIECE_WAVE_WRITE,      // wave-out write fails
    DEV_PIECE_SOCKETS,         // socket start-up fails
};
void DevTest_SetFailing(DevTestPiece piece, bool failing);
// Removes one export of a built-in library (by decorated name).
void DevTest_RemoveExport(const char* library, const char* export_name);

// Windows of another process, seen by DevWin_FindWindow.
void DevTest_AddForeignWindow(const DevWChar* class_name, const DevWChar* title);
// Every handle given to DevWin_SetForegroundWindow, in order.
const std::vector<uintptr_t>& DevTest_ForegroundRequests();
int DevTest_WindowCount();          // windows of this process that exist
int DevTest_RegisteredClassCount();
DevWnd DevTest_FindDialog(int resource);

// Input, as the device sends it to the game window (in order, after what is queued).
void DevTest_QueueKey(int virtual_key, bool down);
void DevTest_QueueActionKey(bool down);  // the device's action key with its Enter
void DevTest_QueueChar(int code);
enum DevTestStylus { DEV_STYLUS_DOWN, DEV_STYLUS_MOVE, DEV_STYLUS_UP };
void DevTest_QueueStylus(DevTestStylus kind, int x, int y);
void DevTest_QueueActivate(bool active);
void DevTest_QueueClose();
void DevTest_QueueQuit();

// Message boxes: every one shown is recorded; answers are taken from the queue,
// else the first button. The callback, when set, runs as a box is shown.
struct DevTestMessageBox {
    std::string text;
    std::string caption;
    uint32_t type;
    DevWnd owner;
};
const std::vector<DevTestMessageBox>& DevTest_MessageBoxes();
void DevTest_QueueMessageBoxAnswer(int answer);
void DevTest_OnMessageBox(std::function<void(const DevTestMessageBox&)> callback);

// Display memory (240 x 320 16-bit pixels) and its dump as a PNG file.
uint16_t* DevTest_Display();
bool DevTest_DumpDisplay(const char* host_path);

// Device state.
struct DevTestState {
    DevWnd foreground;      // window of this process in front, null if none
    bool minimised;         // the game window is minimised
    DevWnd capture;         // stylus capture
    bool taskbar_hidden;
    bool sip_up;            // soft input panel raised
    int cursor_count;       // ShowCursor display counter
};
DevTestState DevTest_State();

// Audio: keep a copy of every wave-out block as it is written.
void DevTest_CaptureAudio(bool capture);
const std::vector<uint8_t>& DevTest_CapturedAudio();

// Console output: keep what DevSys_WriteConsole writes.
void DevTest_CaptureConsole(bool capture);
std::string DevTest_ConsoleText();

// Sockets: broadcasts go to 127.0.0.1 instead.
void DevTest_RedirectBroadcastToLoopback(bool redirect);
bool DevTest_BroadcastRedirected();
