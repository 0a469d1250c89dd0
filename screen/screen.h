// The screen update: one whole frame (view rectangle, console slide, the 3D
// view, every overlay in its order, the palette, the hand-over to the video
// layer), the centre print, the loading plaque and bars, the modal yes/no
// prompt, the status icons, the pause picture and the screenshot command.
// Also the menu, status bar and plaque services the core and host use
// (screen/menu.cpp, screen/sbar.cpp, screen/plaque.cpp).
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "screen/draw.h"
#include "screen/vid.h"

// ---- Menus -------------------------------------------------------------------------

void M_InitMenus();
void M_MenuMain_f();
void M_ToggleMenu_f();
void M_MenuQuit_f();
void M_HandleKey(int key);
void M_DrawActiveMenu();
// Each byte b as glyph 256 + b, 8 pixels apart, 20 rows above y.
void M_PrintHighlightedShifted(int x, int y, const char* text);
// What the video modes menu draws with.
void M_PrintPlain(int x, int y, const char* text);
void M_PrintHighlighted(int x, int y, const char* text);
void M_DrawGlyph(int x, int y, int code);
void M_MenuOptions_f();
// Which menu has the keys (0 none), and the failed connect the handshake
// reports for the menus to show.
extern int32_t menu_state;
extern char m_failure_reason[32];
extern int32_t m_failure_return;
extern int32_t m_failure_state;

// ---- Status bar and plaques ---------------------------------------------------------

void SB_Init();
void SB_Draw();
void SB_SnapBarHeight();
void SB_IntermissionOverlay();
// The bar is drawn whole again on the next frames (the client's stats changed).
void SB_MarkChanged();
// Brings the inventory strip's order up to date with what the player holds.
void SB_RebuildInventoryOrder();
void SCR_DrawMessagePlaque(const char* text, int force);
void SCR_DrawIntroPlaque(const char* text);
void Info_Plaque_Draw(const char* text);
void SCR_BuildObjectives();
extern char scr_objectives[1024];

// The line table of the last SCR_BreakLines: "@" ends a line, a line longer
// than the width breaks at its last space (or is split when it has none).
constexpr int SCR_MAX_LINES = 27;
extern int32_t scr_line_starts[SCR_MAX_LINES];
extern int32_t scr_line_ends[SCR_MAX_LINES];
extern int32_t scr_line_count;
void SCR_BreakLines(const char* text, int width);

// ---- Screen state ---------------------------------------------------------------------

// The field of view in degrees, the view size, and the status bar's height in
// frame lines (0 when the view is 110 or larger).
extern Cvar scr_fov;
extern Cvar viewsize;
extern Cvar scr_conspeed, showram, showturtle, showpause, scr_centertime, scr_printspeed;
extern int32_t scr_sb_lines;

extern int scr_loading_freeze;
extern float scr_freeze_time;
extern int scr_loading_plaque;
extern int scr_modal_active;
extern const char* scr_modal_text;
extern int scr_initialised;
// 0 none, 1 the server is loading, 2 the client is loading.
extern int loading_stage;
extern int loading_steps_total;
extern int loading_steps_done;
// The console's current and wanted height in rows.
extern float scr_con_lines;
extern float scr_con_target;
// Each area is cleared while its counter (raised at every test) is below the
// page count, so setting one to 0 asks for one clearing.
extern int scr_full_clears;
extern int scr_top_clears;
extern int scr_console_clears;
extern int scr_notify_clears;
// Set by the console while notify lines are shown.
extern int scr_copy_top;
extern char scr_center_text[1024];
extern float scr_center_time_left;
extern float scr_center_start;
extern int32_t scr_center_lines;
extern int scr_plaque_drawn;
extern int scr_pause_started;
extern float scr_pause_target;
extern float scr_pause_position;
extern int32_t scr_turtle_count;
// The values the last change check saw, and the wad's icons.
struct ScreenChecks {
    float viewsize, fov, lcd_x;
};
extern ScreenChecks scr_last_check;
struct ScreenIcons {
    const Picture* ram;
    const Picture* net;
    const Picture* turtle;
};
extern ScreenIcons scr_icons;

// ---- Operations -------------------------------------------------------------------------

void SCR_InitScreen();
void SCR_UpdateDisplay();
// Asks for a full clear and updates (the window's repaint).
void SCR_UpdateFull();
void SCR_RecalcViewRect();
void SCR_SetupConsole();
void SCR_DrawConsoleOrNotify();
void SCR_StartCenterText(const char* text);
// Counts the centre print down; true while it shows and keys go to the game
// (always during an intermission until it runs out).
bool SCR_CheckCenterText();
void SCR_DrawCenterText();
void SCR_DrawPause();
void SCR_DrawLoadingPic();
void SCR_ShowLoadingPlaque();
void SCR_HideLoadingPlaque();
// The modal prompt; 1 when the answer was "y".
int SCR_AskYesNo(const char* message);
void SCR_ScreenShot_f();
void SCR_SizeUp_f();
void SCR_SizeDown_f();
// The frame as an 8-bit PCX file below the game directory; false when
// memory or the write failed (reported).
bool SCR_WritePCX(const char* name, const uint8_t* frame, int width, int height, int row_bytes,
                  const uint8_t* palette);

// Puts the video, 2D drawing, screen update, status bar and menus back as they were at program
// start. The first call keeps the first values (call it before the engine runs) and changes nothing.
void Screen_ResetState();
