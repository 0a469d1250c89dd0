// Device layer: the Game API library ("gx.dll") and the display memory behind it.
// The engine finds these entry points by their decorated export names through
// DevSys_LoadLibrary / DevSys_GetProcAddress; they are declared here for the
// function-pointer types and for the device layer's own tables.
#pragma once

#include "platform/dev_win.h"

// The display: 240 x 320 pixels of 16-bit colour, portrait, rows 480 bytes apart.
enum : int { DEV_DISPLAY_WIDTH = 240, DEV_DISPLAY_HEIGHT = 320 };

struct GXDisplayProperties {
    uint32_t cxWidth;
    uint32_t cyHeight;
    int32_t cbxPitch;  // bytes between horizontally adjacent pixels
    int32_t cbyPitch;  // bytes between vertically adjacent pixels
    int32_t cBPP;
    uint32_t ffFormat;
};
static_assert(sizeof(GXDisplayProperties) == 24, "six 32-bit words");

enum : uint32_t {
    kfLandscape = 0x8,
    kfPalette = 0x10,
    kfDirect = 0x20,
    kfDirect555 = 0x40,
    kfDirect565 = 0x80,
    kfDirect888 = 0x100,
    kfDirect444 = 0x200,
    kfDirectInverted = 0x400,
};
enum : uint32_t { GX_FULLSCREEN = 0x01, GX_NORMALKEYS = 0x02, GX_LANDSCAPEKEYS = 0x03 };

struct GXKeyList {
    int16_t vkUp;   int32_t ptUpX, ptUpY;
    int16_t vkDown; int32_t ptDownX, ptDownY;
    int16_t vkLeft; int32_t ptLeftX, ptLeftY;
    int16_t vkRight; int32_t ptRightX, ptRightY;
    int16_t vkA; int32_t ptAX, ptAY;
    int16_t vkB; int32_t ptBX, ptBY;
    int16_t vkC; int32_t ptCX, ptCY;
    int16_t vkStart; int32_t ptStartX, ptStartY;
};

typedef int (*GXOpenDisplayFn)(DevWnd window, uint32_t flags);
typedef int (*GXCloseDisplayFn)();
typedef GXDisplayProperties (*GXGetDisplayPropertiesFn)();
typedef void* (*GXBeginDrawFn)();
typedef int (*GXEndDrawFn)();
typedef int (*GXOpenInputFn)();
typedef int (*GXCloseInputFn)();
typedef GXKeyList (*GXGetDefaultKeysFn)(int options);

int DevGx_OpenDisplay(DevWnd window, uint32_t flags);
int DevGx_CloseDisplay();
GXDisplayProperties DevGx_GetDisplayProperties();
void* DevGx_BeginDraw();
int DevGx_EndDraw();
int DevGx_OpenInput();
int DevGx_CloseInput();
GXKeyList DevGx_GetDefaultKeys(int options);

// The display memory itself (what the SDL window shows and a dump writes).
uint16_t* DevGx_DisplayMemory();
