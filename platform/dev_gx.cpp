// Device layer: the Game API and the display memory behind it.
#include "platform/dev_gx.h"

#include <cstring>

#include "platform/dev_internal.h"

// Keeps the one display buffer that window drawing, the game's direct drawing and the backends
// share. DevGx_BeginDraw hands it out only while the display is open, and DevGx_EndDraw merely
// ends the drawing state: pixels reach the host later, when Dev_MaybePresent passes the buffer to
// the backend.
static uint16_t display_memory[DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT];
static bool display_open = false;
static bool drawing = false;

uint16_t* DevGx_DisplayMemory() { return display_memory; }
uint16_t* DevTest_Display() { return display_memory; }

void Dev_ResetGx() {
    memset(display_memory, 0, sizeof display_memory);
    display_open = false;
    drawing = false;
}

int DevGx_OpenDisplay(DevWnd window, uint32_t flags) {
    if (Dev_Failing(DEV_PIECE_DISPLAY_OPEN)) return 0;
    display_open = true;
    return 1;
}

int DevGx_CloseDisplay() {
    display_open = false;
    return 1;
}

GXDisplayProperties DevGx_GetDisplayProperties() {
    GXDisplayProperties p;
    p.cxWidth = DEV_DISPLAY_WIDTH;
    p.cyHeight = DEV_DISPLAY_HEIGHT;
    p.cbxPitch = 2;
    p.cbyPitch = DEV_DISPLAY_WIDTH * 2;
    p.cBPP = 16;
    p.ffFormat = kfDirect | kfDirect565;
    return p;
}

void* DevGx_BeginDraw() {
    if (!display_open || Dev_Failing(DEV_PIECE_BEGIN_DRAW)) return nullptr;
    drawing = true;
    return display_memory;
}

int DevGx_EndDraw() {
    if (!drawing) return 0;
    drawing = false;
    return 1;
}

int DevGx_OpenInput() { return 1; }
int DevGx_CloseInput() { return 1; }

GXKeyList DevGx_GetDefaultKeys(int options) {
    GXKeyList k{};
    bool landscape = options == (int)GX_LANDSCAPEKEYS;
    // In landscape the arrows turn by a quarter: the key reported for up is the left one, and for
    // left the down one.
    k.vkUp = (int16_t)(landscape ? DEV_VK_LEFT : DEV_VK_UP);
    k.vkDown = (int16_t)(landscape ? DEV_VK_RIGHT : DEV_VK_DOWN);
    k.vkLeft = (int16_t)(landscape ? DEV_VK_DOWN : DEV_VK_LEFT);
    k.vkRight = (int16_t)(landscape ? DEV_VK_UP : DEV_VK_RIGHT);
    k.vkA = (int16_t)DEV_VK_APP1;
    k.vkB = (int16_t)DEV_VK_APP2;
    k.vkC = (int16_t)DEV_VK_APP3;
    k.vkStart = (int16_t)DEV_VK_ACTION;
    return k;
}

void Dev_MaybePresent() {
    static double last = -1.0;
    const DevBackendOps* b = Dev_Backend();
    if (!b->present) return;
    double now = Dev_DeviceSeconds();
    // Calls less than 10 ms apart are dropped: after a frame at 2.000 s, 2.004 is skipped and
    // 2.012 shown. The first call passes, as does one after the clock has gone back.
    if (last >= 0.0 && now - last < 0.01 && now >= last) return;
    last = now;
    b->present(display_memory);
}
