// Video layer: a thin stand-in until the video layer lands. The window
// procedure paints nothing and a close request ends the program.
#include "core/sys.h"
#include "screen/vid.h"

int vid_minimized;
int scr_skip_update;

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
