// Video layer services the core and host use.
#pragma once

#include "platform/dev_win.h"

extern int vid_minimized;
extern int scr_skip_update;

intptr_t VID_MainWndProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void VID_ResetForError();
// The program's resources (icon, dialogs, bitmaps) as the device holds them.
const DevResources* VID_Resources();
