// Video layer services the core and host use.
#pragma once

#include <cstdint>

#include "platform/dev_win.h"

extern int vid_minimized;
extern int scr_skip_update;

intptr_t VID_MainWndProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void VID_ResetForError();
// The program's resources (icon, dialogs, bitmaps) as the device holds them.
const DevResources* VID_Resources();

// ---- The video state and the frame's way to the display -------------------------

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
