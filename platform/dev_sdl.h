// Device layer, SDL backend: the pure pieces of its host mapping, for tests.
#pragma once

#include <cstdint>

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

// True when a key with this SDL key code has text of its own (a printable
// key or a keypad character), which SDL sends as a text event after the key.
// That text is the key message's, so it never becomes a character message.
bool DevSdl_KeyCarriesText(int sdl_keycode);

// The rows where two 240 x 320 pictures differ: their count (0 when none),
// with the first and last such row.
int DevSdl_ChangedRows(const uint16_t* display, const uint16_t* shown, int* first, int* last);

// Draws display rows first..last into a surface at an integer scale, each
// 16-bit pixel through `table` (65536 entries: the surface's pixel for it),
// for surfaces of 2 or 4 bytes a pixel; clipped to width x height.
void DevSdl_ScaleRows(const uint16_t* display, int first, int last, const uint32_t* table, int scale,
                      void* pixels, int pitch, int bytes_per_pixel, int width, int height);
