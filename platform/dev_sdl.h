// Device layer, SDL backend: the pure pieces of its host mapping, for tests.
#pragma once

// The device's virtual key code for an SDL key code; 0 for keys the device
// lacks. The action key's host keys give DEV_VK_ACTION (134), F1..F5 the
// application buttons 193..197.
int DevSdl_VirtualKey(int sdl_keycode);

// The largest integer scale (1..3) at which the 240 x 320 display fits the
// given desktop area; 1 when even that does not fit.
int DevSdl_BestScale(int desktop_w, int desktop_h);

// The scale to use: a TORVI_SCALE text of 1..8 when given and valid, else the
// best fit for the desktop.
int DevSdl_ChooseScale(const char* scale_text, int desktop_w, int desktop_h);

// Window pixel to device pixel at the given scale, clamped to the display.
// True when the point lay on the display, false when it had to be clamped.
bool DevSdl_ToDevicePixel(int wx, int wy, int scale, int* x, int* y);

// Forgets this process's hold on the single-instance lock and the copy it
// last saw, as a fresh process would start. In a forked child this leaves the
// parent's lock in place (the parent keeps its own descriptor).
void DevSdl_ResetInstance();
