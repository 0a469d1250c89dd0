// Screen, menu and 2D drawing services the core, the host and the server use.
#pragma once

#include <cstdint>

#include "screen/vid.h"

void M_InitMenus();
void M_MenuMain_f();
void M_ToggleMenu_f();
void M_MenuQuit_f();
void M_HandleKey(int key);
// Which menu has the keys (0 none), and the failed connect the handshake
// reports for the menus to show.
extern int32_t menu_state;
extern char m_failure_reason[32];
extern int32_t m_failure_return;
extern int32_t m_failure_state;

// The field of view in degrees, and the status bar's height in frame lines.
extern Cvar scr_fov;
extern int32_t scr_sb_lines;

void SCR_InitScreen();
void SB_Init();
void SCR_UpdateDisplay();
void SCR_SetupConsole();
void SCR_ShowLoadingPlaque();
void SCR_HideLoadingPlaque();
int SCR_AskYesNo(const char* message);
void SCR_BuildObjectives();

extern int scr_loading_freeze;
extern int scr_copy_top;
extern int scr_notify_clears;
extern float scr_center_time_left;
extern int loading_stage;
extern int loading_steps_total;
extern int loading_steps_done;

void Draw_Glyph(int x, int y, int glyph);
void Draw_GlyphString(int x, int y, const char* text);
void Draw_ConsoleBack(int lines);
void Draw_ShowLoadingDisc();
void Draw_HideLoadingDisc();
