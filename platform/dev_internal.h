// Device layer internals shared by its modules and its two backends.
#pragma once

#include "platform/dev_test.h"

// What a backend realises: showing display memory, host input, message boxes,
// audio output, and the single-instance check across processes.
struct DevBackendOps {
    const char* name;
    bool (*start)();                 // false: this backend cannot run here
    void (*stop)();
    // Moves waiting host input into the message queue (DevInput_*); called
    // by every peek, wait and sleep.
    void (*pump)();
    // Shows display memory; called at most about 100 times a second.
    void (*present)(const uint16_t* display);
    // Shows a message box; gives the answer (DEV_ID*), or 0 to take the
    // device's default (the first button).
    int (*message_box)(const char* text, const char* caption, uint32_t type);
    // Audio: open with the format, queue bytes, bytes played since open,
    // drop what is queued, close. A backend without audio leaves them null
    // and the device plays by the clock.
    bool (*audio_open)(const DevWaveFormat* format);
    void (*audio_queue)(const void* data, uint32_t bytes);
    uint64_t (*audio_played)();
    void (*audio_reset)();
    void (*audio_close)();
    // Another copy of the program runs under this device root (true), and a
    // request to bring it to the front.
    bool (*other_instance)();
    void (*raise_other_instance)();
    // The game window was shown, minimised or brought forward.
    void (*window_shown)(bool minimised);
};

extern const DevBackendOps dev_headless_backend;
#ifdef TORVI_HAVE_SDL
extern const DevBackendOps dev_sdl_backend;
#endif
const DevBackendOps* Dev_Backend();

// Host input entering the device, in device terms; posted to the game window.
void DevInput_Key(int virtual_key, bool down);
void DevInput_ActionKey(bool down);   // 134 down; on release 134 up, 13 down, 13 up
void DevInput_Char(int code);
void DevInput_Stylus(DevTestStylus kind, int x, int y);  // moves only while down
void DevInput_Activate(bool active);
void DevInput_Close();
void DevInput_Quit();
// Posts a quit message from a signal handler (async-signal-safe).
void DevInput_QuitFromSignal();

// Messages waiting in the queue, not yet taken.
size_t Dev_QueuedMessageCount();
// The game window is minimised (the backend brings it back on the host's
// signs that the user wants it: a restore, the focus, a key or a click).
bool Dev_GameWindowMinimised();
// A quit is on its way (a stop signal, or a quit message waiting): a wait of
// the backend's own ends at once and leaves the quit to the game.
bool Dev_QuitRequested();

// Device time in seconds (the performance counter) for the backends' timing.
double Dev_DeviceSeconds();
// Shows display memory through the backend when it is time to (at most
// about 100 times a second); called by the pump and by sleeps.
void Dev_MaybePresent();
// Pumps the backend's input and the wave-out device.
void Dev_PumpHost();

// The program's resources as handed over by DevWin_SetResources, or null.
const DevResources* Dev_Resources();

// The game window (the first top-level window created), or null.
DevWnd Dev_GameWindow();

// Test-hook state the modules read.
struct DevTestFlags {
    bool exit_throws = false;
    bool failing[16] = {};
    bool capture_audio = false;
    bool capture_console = false;
    bool redirect_broadcast = false;
};
DevTestFlags& Dev_TestFlags();
bool Dev_Failing(DevTestPiece piece);
void Dev_RecordMessageBox(const DevTestMessageBox& box);
int Dev_NextScriptedAnswer();          // 0 when none queued
void Dev_CaptureAudioBytes(const void* data, uint32_t bytes);
void Dev_CaptureConsole(const char* text, size_t length);

// Resets of each module's state, called by DevTest_Reset.
void Dev_ResetSys();
void Dev_ResetWin();
void Dev_ResetGdi();
void Dev_ResetGx();
void Dev_ResetFs();
void Dev_ResetWave();
void Dev_ResetNet();
void Dev_ResetHeadless();

// Headless backend's environment: TORVI_SCRIPT, TORVI_DUMP, TORVI_AUDIO_OUT.
// Script times count from this call. A script that is missing or holds a
// line that is not an event ends the process with code 2.
void DevHeadless_Configure(const char* script_path, const char* dump_folder, const char* audio_path);
// Appends wave-out bytes to the TORVI_AUDIO_OUT file, when one is open.
void Dev_HeadlessAudio(const void* data, uint32_t bytes);
// Writes display memory to dump_folder/name.png (headless dump folder).
void DevHeadless_DumpNamed(const char* name);
// Writes 240 x 320 16-bit (5:6:5) pixels as a PNG file.
bool Dev_WritePng565(const char* host_path, const uint16_t* pixels, int width, int height);
