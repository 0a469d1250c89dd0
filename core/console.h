// The console: the ring of text lines that every message is printed into,
// the pulled-down console and the notify lines drawn from it, and the
// commands that open it and the chat line.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "platform/dev_sys.h"

constexpr int CON_BUFFER_SIZE = 16384;
constexpr int CON_NOTIFY_LINES = 4;
// Line width while the video layer reports no usable width.
constexpr int CON_DEFAULT_WIDTH = 38;
constexpr int CON_PRINT_SIZE = 4096;
constexpr int CON_NOREDRAW_PRINT_SIZE = 1024;

// Console state. The ring holds Con_TotalLines lines of exactly Con_LineWidth
// characters, blank-filled and unterminated; line n lives at ring row
// (n mod Con_TotalLines).
extern char* Con_Text;
extern int32_t Con_LineWidth;
extern int32_t Con_TotalLines;
extern int32_t Con_CurrentLine;
extern int32_t Con_Column;          // 0: the next character starts a new line
extern int32_t Con_BackScroll;      // lines scrolled back from the newest
extern int32_t Con_VisibleLines;    // screen rows covered when last drawn
extern int32_t Con_NotifyHeight;    // the most pixels the notify area reached
extern int32_t Con_Initialized;
extern int32_t Con_CarriageReturn;  // the next line overwrites the current one
extern int32_t Con_DebugLogOn;
// Set by the screen while no level is shown and the console fills it.
extern int32_t Con_ForcedUp;
// Real time at which line (n mod 4) was started; 0: not shown.
extern float Con_NotifyTimes[CON_NOTIFY_LINES];

extern Cvar con_notifytime;

// Where the console's glyphs go: the screen's Draw_Glyph. Each stored byte is
// passed as a signed value.
extern void (*Con_GlyphDrawer)(int x, int y, int glyph);

void Con_Init();
// Everything Con_Init does except loading the game's text tables, for code
// that runs without game data.
void Con_Setup();
void Con_CheckResize();

void Con_Printf(const char* format, ...) DEV_PRINTF(1, 2);
// Prints only while the developer variable is non-zero.
void Con_DevPrintf(const char* format, ...) DEV_PRINTF(1, 2);
// Prints without letting the screen redraw.
void Con_PrintfNoRedraw(const char* format, ...) DEV_PRINTF(1, 2);
// Stores text as it is, without the screen update.
void Con_Print(const char* text);
void Con_ClearNotify();

void Con_DrawConsole(int lines, bool draw_input);
void Con_DrawInput();
void Con_DrawNotify();

// Receives every printed message with "-condebug"; writes nothing.
void Con_DebugLog(const char* file, const char* format, ...) DEV_PRINTF(2, 3);
// Prints the text in a box and waits for a key press and release.
void Con_NotifyBox(const char* text);

void Con_ToggleConsole_f();
void Con_Clear_f();
void Con_MessageMode_f();
void Con_MessageMode2_f();
