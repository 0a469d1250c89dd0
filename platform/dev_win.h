// Device layer: window system of the handheld. Windows, a message queue and
// pump, message boxes and dialogs from resources, shell calls, and the drawing
// calls (paint, device contexts, bitmaps, fonts, fill, text) that land in the
// same 16-bit display memory as the Game API frame.
#pragma once

#include "platform/dev_sys.h"

struct DevWindow;
typedef DevWindow* DevWnd;

struct DevRect { int32_t left, top, right, bottom; };
struct DevPoint { int32_t x, y; };

typedef intptr_t (*DevWndProc)(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);
typedef intptr_t (*DevDlgProc)(DevWnd dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Messages (the device's numbers).
enum : uint32_t {
    DEV_WM_NULL = 0x0000,
    DEV_WM_CREATE = 0x0001,
    DEV_WM_DESTROY = 0x0002,
    DEV_WM_MOVE = 0x0003,
    DEV_WM_SIZE = 0x0005,
    DEV_WM_ACTIVATE = 0x0006,
    DEV_WM_SETFOCUS = 0x0007,
    DEV_WM_KILLFOCUS = 0x0008,
    DEV_WM_PAINT = 0x000F,
    DEV_WM_CLOSE = 0x0010,
    DEV_WM_QUIT = 0x0012,
    DEV_WM_ERASEBKGND = 0x0014,
    DEV_WM_KEYDOWN = 0x0100,
    DEV_WM_KEYUP = 0x0101,
    DEV_WM_CHAR = 0x0102,
    DEV_WM_DEADCHAR = 0x0103,
    DEV_WM_INITDIALOG = 0x0110,
    DEV_WM_COMMAND = 0x0111,
    DEV_WM_TIMER = 0x0113,
    DEV_WM_MOUSEMOVE = 0x0200,
    DEV_WM_LBUTTONDOWN = 0x0201,
    DEV_WM_LBUTTONUP = 0x0202,
};
// DEV_WM_ACTIVATE's low word of wparam.
enum : uint32_t { DEV_WA_INACTIVE = 0, DEV_WA_ACTIVE = 1, DEV_WA_CLICKACTIVE = 2 };
// Mouse key flags in wparam of the stylus messages.
enum : uint32_t { DEV_MK_LBUTTON = 0x0001 };

// Position word of the stylus messages: x in the low 16 bits, y in the high.
inline intptr_t DevWin_MakePosition(int x, int y) {
    return (intptr_t)(uint32_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}
inline int DevWin_PositionX(intptr_t lparam) { return (int16_t)((uint32_t)lparam & 0xFFFF); }
inline int DevWin_PositionY(intptr_t lparam) { return (int16_t)(((uint32_t)lparam >> 16) & 0xFFFF); }

// Virtual key codes the device sends.
enum : uint32_t {
    DEV_VK_BACK = 8, DEV_VK_TAB = 9, DEV_VK_RETURN = 13, DEV_VK_SHIFT = 16, DEV_VK_CONTROL = 17,
    DEV_VK_CAPITAL = 20, DEV_VK_ESCAPE = 27, DEV_VK_SPACE = 32,
    DEV_VK_LEFT = 37, DEV_VK_UP = 38, DEV_VK_RIGHT = 39, DEV_VK_DOWN = 40,
    DEV_VK_ACTION = 134,
    DEV_VK_APP1 = 193, DEV_VK_APP2 = 194, DEV_VK_APP3 = 195, DEV_VK_APP4 = 196, DEV_VK_APP5 = 197,
    DEV_VK_SEMICOLON = 186, DEV_VK_EQUALS = 187, DEV_VK_COMMA = 188, DEV_VK_MINUS = 189,
    DEV_VK_PERIOD = 190, DEV_VK_SLASH = 191, DEV_VK_BACKQUOTE = 192,
    DEV_VK_LBRACKET = 219, DEV_VK_BACKSLASH = 220, DEV_VK_RBRACKET = 221, DEV_VK_QUOTE = 222,
};

struct DevMsg {
    DevWnd window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    uint32_t time;
    DevPoint point;
};

// --- window classes and windows ----------------------------------------------
enum : uint32_t { DEV_CS_VREDRAW = 0x0001, DEV_CS_HREDRAW = 0x0002 };
enum : uint32_t { DEV_WS_VISIBLE = 0x10000000, DEV_WS_POPUP = 0x80000000u };
enum : int32_t { DEV_CW_USEDEFAULT = (int32_t)0x80000000 };
enum : int { DEV_SW_HIDE = 0, DEV_SW_SHOWNORMAL = 1, DEV_SW_SHOW = 5, DEV_SW_MINIMIZE = 6 };

typedef void* DevGdiObject;  // brushes, bitmaps, fonts
struct DevWndClass {
    uint32_t style;
    DevWndProc window_proc;
    int class_extra;
    int window_extra;
    DevInstance instance;
    int icon;               // resource id, 0 none
    int cursor;             // 0 none
    DevGdiObject background;
    const DevWChar* menu_name;
    const DevWChar* class_name;
};

uint16_t DevWin_RegisterClass(const DevWndClass* window_class);
DevWnd DevWin_CreateWindow(uint32_t ex_style, const DevWChar* class_name, const DevWChar* title,
                           uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                           DevWnd parent, void* menu, DevInstance instance, void* param);
bool DevWin_DestroyWindow(DevWnd window);
// Finds a window by class and title (null matches any). On the SDL backend a
// game already running under the same device root also counts.
DevWnd DevWin_FindWindow(const DevWChar* class_name, const DevWChar* title);
bool DevWin_ShowWindow(DevWnd window, int show_command);
bool DevWin_UpdateWindow(DevWnd window);
// The device's foreground call; accepts a handle with its lowest bit set, as
// the engine passes it for a window of another process.
bool DevWin_SetForegroundWindow(DevWnd window);
bool DevWin_MoveWindow(DevWnd window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
enum : uint32_t { DEV_SWP_NOSIZE = 0x0001, DEV_SWP_NOMOVE = 0x0002, DEV_SWP_NOZORDER = 0x0004, DEV_SWP_NOREDRAW = 0x0008 };
bool DevWin_SetWindowPos(DevWnd window, DevWnd after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);
bool DevWin_GetWindowRect(DevWnd window, DevRect* rect);
bool DevWin_InvalidateRect(DevWnd window, const DevRect* rect, bool erase);
bool DevWin_IsIconic(DevWnd window);
enum : int { DEV_SM_CXSCREEN = 0, DEV_SM_CYSCREEN = 1 };
int DevWin_GetSystemMetrics(int index);
intptr_t DevWin_DefWindowProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// --- messages ----------------------------------------------------------------
enum : uint32_t { DEV_PM_NOREMOVE = 0, DEV_PM_REMOVE = 1 };
bool DevWin_PeekMessage(DevMsg* msg, DevWnd window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message; false on the quit message.
bool DevWin_GetMessage(DevMsg* msg, DevWnd window, uint32_t first, uint32_t last);
bool DevWin_TranslateMessage(const DevMsg* msg);
intptr_t DevWin_DispatchMessage(const DevMsg* msg);
bool DevWin_PostMessage(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t DevWin_SendMessage(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void DevWin_PostQuitMessage(int exit_code);

// --- keyboard and stylus -------------------------------------------------------
// High bit: the key is down; low bit: toggled (Caps Lock).
int16_t DevWin_GetKeyState(int virtual_key);
DevWnd DevWin_SetCapture(DevWnd window);
bool DevWin_ReleaseCapture();
DevWnd DevWin_GetCapture();

// --- message boxes and dialogs -------------------------------------------------
enum : uint32_t {
    DEV_MB_OK = 0x0000, DEV_MB_OKCANCEL = 0x0001, DEV_MB_YESNO = 0x0004, DEV_MB_RETRYCANCEL = 0x0005,
    DEV_MB_ICONERROR = 0x0010, DEV_MB_ICONQUESTION = 0x0020, DEV_MB_ICONWARNING = 0x0030,
    DEV_MB_ICONINFORMATION = 0x0040, DEV_MB_SETFOREGROUND = 0x00010000, DEV_MB_TOPMOST = 0x00040000,
};
enum : int { DEV_IDOK = 1, DEV_IDCANCEL = 2, DEV_IDRETRY = 4, DEV_IDYES = 6, DEV_IDNO = 7 };
int DevWin_MessageBox(DevWnd owner, const DevWChar* text, const DevWChar* caption, uint32_t type);

// Dialog templates are the program's resources, handed to the device layer once
// (see DevWin_SetResources).
DevWnd DevWin_CreateDialog(DevInstance instance, int resource, DevWnd owner, DevDlgProc proc);
intptr_t DevWin_DialogBox(DevInstance instance, int resource, DevWnd owner, DevDlgProc proc);
bool DevWin_EndDialog(DevWnd dialog, intptr_t result);
bool DevWin_SetDlgItemText(DevWnd dialog, int item, const DevWChar* text);

// --- shell -----------------------------------------------------------------------
enum : uint32_t { DEV_SHFS_SHOWTASKBAR = 0x0001, DEV_SHFS_HIDETASKBAR = 0x0002,
                  DEV_SHFS_SHOWSIPBUTTON = 0x0004, DEV_SHFS_HIDESIPBUTTON = 0x0008 };
bool DevWin_SHFullScreen(DevWnd window, uint32_t state);
enum : int { DEV_SIP_UP = 0, DEV_SIP_DOWN = 1, DEV_SIP_FORCEDOWN = 2 };
bool DevWin_SHSipPreference(DevWnd window, int request);

// --- cursor and system mouse parameters ------------------------------------------
int DevWin_ShowCursor(bool show);
bool DevWin_SetCursorPos(int x, int y);
bool DevWin_ClipCursor(const DevRect* rect);
// Mouse thresholds and acceleration (three ints).
bool DevWin_GetMouseParameters(int out[3]);
bool DevWin_SetMouseParameters(const int in[3]);

// --- drawing -------------------------------------------------------------------------
struct DevDeviceContext;
typedef DevDeviceContext* DevDC;
typedef uint32_t DevColor; // 0x00BBGGRR
inline DevColor DevRGB(uint8_t r, uint8_t g, uint8_t b) { return (DevColor)r | ((DevColor)g << 8) | ((DevColor)b << 16); }

struct DevPaintStruct {
    DevDC dc;
    bool erase;
    DevRect paint_rect;
};
DevDC DevGdi_BeginPaint(DevWnd window, DevPaintStruct* paint);
bool DevGdi_EndPaint(DevWnd window, const DevPaintStruct* paint);
DevDC DevGdi_GetDC(DevWnd window);
int DevGdi_ReleaseDC(DevWnd window, DevDC dc);
DevDC DevGdi_CreateCompatibleDC(DevDC dc);
bool DevGdi_DeleteDC(DevDC dc);

DevGdiObject DevGdi_LoadBitmap(DevInstance instance, int resource);
enum : int { DEV_WHITE_BRUSH = 0, DEV_BLACK_BRUSH = 4 };
DevGdiObject DevGdi_GetStockObject(int which);
DevGdiObject DevGdi_CreateSolidBrush(DevColor color);
enum : int32_t { DEV_FW_NORMAL = 400, DEV_FW_BOLD = 700 };
DevGdiObject DevGdi_CreateFont(int32_t height, int32_t weight, uint8_t charset, const DevWChar* face);
DevGdiObject DevGdi_SelectObject(DevDC dc, DevGdiObject object); // gives the previous one
bool DevGdi_DeleteObject(DevGdiObject object);

enum : uint32_t { DEV_SRCCOPY = 0x00CC0020 };
bool DevGdi_BitBlt(DevDC dest, int x, int y, int width, int height, DevDC source, int sx, int sy, uint32_t rop);
int DevGdi_FillRect(DevDC dc, const DevRect* rect, DevGdiObject brush);
DevColor DevGdi_SetTextColor(DevDC dc, DevColor color);
enum : int { DEV_TRANSPARENT = 1, DEV_OPAQUE = 2 };
int DevGdi_SetBkMode(DevDC dc, int mode);
enum : uint32_t { DEV_ETO_CLIPPED = 0x0004, DEV_ETO_OPAQUE = 0x0002 };
bool DevGdi_ExtTextOut(DevDC dc, int x, int y, uint32_t options, const DevRect* rect,
                       const DevWChar* text, uint32_t count, const int* spacing);
enum : uint32_t { DEV_DT_LEFT = 0x0000, DEV_DT_CENTER = 0x0001, DEV_DT_SINGLELINE = 0x0020, DEV_DT_NOCLIP = 0x0100 };
int DevGdi_DrawText(DevDC dc, const DevWChar* text, int count, DevRect* rect, uint32_t format);

// --- resources ---------------------------------------------------------------------------
// The program's resources: dialog templates and bitmaps by id. Bitmap pixels
// are 16-bit display pixels (5:6:5), row-major.
struct DevDialogResource {
    int id;
    int width, height;        // pixels
    const DevWChar* caption;
    const DevWChar* text;     // static text shown in the dialog, may be null
};
struct DevBitmapResource {
    int id;
    int width, height;
    const uint16_t* pixels;
};
struct DevResources {
    const DevDialogResource* dialogs;
    int dialog_count;
    const DevBitmapResource* bitmaps;
    int bitmap_count;
};
void DevWin_SetResources(const DevResources* resources);
