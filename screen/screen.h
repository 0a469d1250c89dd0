// Screen, menu and 2D drawing services the core, the host and the server use.
#pragma once

#include <cstdint>

#include "screen/vid.h"

struct VideoState {
    uint8_t* frame_buffer;
    uint8_t* colour_map;
    uint16_t* colour_map16;
    int32_t fullbright_start;
    int32_t row_bytes;
    int32_t width;
    int32_t height;
    float aspect;
    int32_t page_count;
    int32_t view_changed;
    uint8_t* console_frame;
    int32_t console_row_bytes;
    int32_t console_width;
    int32_t console_height;
    int32_t warp_width;
    int32_t warp_height;
    uint8_t* direct;
};
extern VideoState vid;

struct ViewRect;
struct Cvar;

void VID_Init(uint8_t* palette);
// Frame access hooks around long renderer stages, and the copy of a
// rectangle of the frame to the display.
void VID_LockFrame();
void VID_UnlockFrame();
void VID_PresentFrame(const ViewRect& rect);
void VID_ShutdownDisplay();
void VID_RedrawLoadingProgress();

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
