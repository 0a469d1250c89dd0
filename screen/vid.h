// Video layer: the 8-bit frame of the mode in force, the three screen modes,
// the mode's z-buffer and surface cache, the copy of every frame into the
// device's 16-bit display memory, and the window procedure that turns keys,
// keypad and stylus into key events and paints the portrait top bar.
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

constexpr int VID_MODE_COUNT = 3;
constexpr int VID_MODE_PORTRAIT = 0;
constexpr int VID_MODE_LANDSCAPE_RIGHT = 1;
constexpr int VID_MODE_LANDSCAPE_LEFT = 2;
constexpr int VID_ROW_BYTES = 320;
// The colour map: 64 light levels of 256 indices; the full-bright count is the
// word at byte 8192.
constexpr int32_t VID_COLOUR_MAP_BYTES = 16384;
// The portrait screen: top bar, view, keypad.
constexpr int VID_TOP_BAR_HEIGHT = 24;
constexpr int VID_KEYPAD_TOP = 184;
constexpr int VID_KEYPAD_HEIGHT = 136;
// Bitmap resources of the window procedure.
constexpr int VID_BITMAP_KEYPAD = 104;
constexpr int VID_BITMAP_TOP_BAR = 105;
constexpr int VID_DIALOG_ABOUT = 103;
constexpr int VID_ABOUT_TEXT_ITEM = 1000;

struct VideoMode {
    int32_t kind;
    int32_t width;
    int32_t height;
    int32_t mode;
    int32_t unused[6];
    char name[52];
};

// Where each frame pixel goes: rotation is folded into the steps, so the
// three modes share one copy loop. Steps count 16-bit display pixels.
struct CopyPlan {
    uint16_t* first;
    intptr_t pixel_step;
    intptr_t row_step;
    const uint8_t* source_end;
    int32_t source_width;
    int32_t source_skip;
};

struct VideoModeMenuItem {
    int32_t mode;
    const char* name;
    int32_t is_current;
    int32_t spare;
    int32_t width;
};

extern VideoMode video_modes[VID_MODE_COUNT];
extern int32_t video_mode_count;
extern int32_t current_mode;
extern int32_t presented_mode;
extern uint32_t pixel_table[256];
extern uint16_t (*pack_pixel)(uint8_t r, uint8_t g, uint8_t b);
extern uint16_t* display_base;
extern CopyPlan copy_plan;
extern int32_t copy_plan_valid;
extern uint8_t* zbuffer_base;
extern uint8_t* surface_cache_base;
extern int32_t surface_cache_size;
extern int32_t video_hunk_mark;
extern int32_t vid_layout_width;
extern int32_t video_initialised;
extern int32_t force_mode_set;
extern int32_t mode_change_active;
extern VideoModeMenuItem video_menu_items[VID_MODE_COUNT];
extern int32_t video_menu_count;
extern int32_t video_menu_cursor;
extern double vid_last_clock_time;

struct Cvar;
extern Cvar vid_mode, _windowed_mouse, in_autoyawrate;

// The video menu's hooks as the video layer installs them (the menu framework
// calls them for its video state while they are set).
extern void (*vid_menu_draw_hook)();
extern void (*vid_menu_key_hook)(int key);

void VID_Init(uint8_t* palette);
// Forgets the modes, buffers, display pointer and stylus state, giving the
// frame back, as at program start (tests start the layer many times in one process).
// The windowed mouse's pause hook (the parser's pause message).
void VID_HandlePause(int32_t paused);
void VID_ResetState();
int VID_SwitchMode(int mode, const uint8_t* palette);
void VID_PresentFrame();
// The renderer's timing commands hand their rectangle; the whole frame goes.
struct ViewRect;
void VID_PresentFrame(const ViewRect& rect);
void VID_LoadPalette(const uint8_t* palette);
void VID_ApplyShiftedPalette(const uint8_t* palette);
uint16_t VID_PackRGB565(uint8_t r, uint8_t g, uint8_t b);
uint16_t VID_PackRGB555(uint8_t r, uint8_t g, uint8_t b);
// Frame access hooks around long renderer stages: nothing to do here.
void VID_LockFrame();
void VID_UnlockFrame();
void VID_DirectRect(int x, int y, const uint8_t* pixels, int size);
void VID_RedrawLoadingProgress();
void VID_ShutdownDisplay();
int VID_BeginDirectDraw(int recompute);
void VID_EndDirectDraw();
int VID_ModeFitsMemory(int32_t width, int32_t height);
int VID_AllocModeBuffers(int32_t width, int32_t height);
int VID_ModeCount();
const VideoMode* VID_GetModeRecord(int mode);
const char* VID_GetModeName(int mode);
const char* VID_GetModeNameIfFits(int mode);
const char* VID_ModeDescription(int mode);
const char* VID_ModeDescriptionDIB(int mode);
void VID_ModesMenuDraw();
void VID_ModesMenuKey(int key);
intptr_t VID_AboutDialogProc(DevWnd dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The about box's text (version line and project line).
const char* VID_AboutText();

// ---- Window procedure, stylus and top bar ---------------------------------------

extern int32_t stylus_look;
extern int32_t stylus_x, stylus_y;
extern float stylus_base_pitch;
extern int32_t stylus_edge_low, stylus_edge_high;
extern int32_t stylus_key;
extern int32_t key_swallow;
extern const DevRect vid_clock_rect;

int VID_TranslateKey(int code);
int VID_TranslateShiftedKey(int code);
int VID_TranslateCharKey(int code);
void VID_StylusButton(uintptr_t flags, intptr_t position, int down);
void VID_StylusMove(uintptr_t flags, intptr_t position);
void VID_DrawClock(DevDC dc, const DevRect* rect);
// Edge zones of the stylus for the mode (set by every mode switch).
void VID_SetStylusEdges(int mode);
// The window procedure's part of VID_ResetState.
void VID_ResetWindowState();
