// Video layer: a thin stand-in until the video layer lands. The window
// procedure paints nothing and a close request ends the program.
#include "core/sys.h"
#include "render/render.h"
#include "screen/vid.h"
#include "sound/sound.h"

int vid_minimized;
int scr_skip_update;

VideoState vid = [] {
    VideoState v{};
    v.row_bytes = 320;
    v.width = v.console_width = 240;
    v.height = v.console_height = 160;
    v.page_count = 1;
    v.aspect = 1.0f;
    v.warp_width = 320;
    v.warp_height = 200;
    return v;
}();

void VID_Init(uint8_t* palette) {
    if (Sys_StartupNotice) {
        DevWin_DestroyWindow(Sys_StartupNotice);
        Sys_StartupNotice = nullptr;
    }
    S_Init();
}
void VID_ShutdownDisplay() {}
void VID_LockFrame() {}
void VID_UnlockFrame() {}
void VID_PresentFrame(const ViewRect&) {}
void VID_RedrawLoadingProgress() {}

intptr_t VID_MainWndProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case DEV_WM_PAINT: {
        DevPaintStruct ps;
        DevGdi_BeginPaint(window, &ps);
        DevGdi_EndPaint(window, &ps);
        return 0;
    }
    case DEV_WM_CLOSE:
        Sys_ExitProgram();
    default:
        return DevWin_DefWindowProc(window, message, wparam, lparam);
    }
}

void VID_ResetForError() {}
