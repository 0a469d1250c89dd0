// The game window's procedure: hardware keys and characters into engine
// keys, stylus taps and drags into view turns, keypad keys, top-bar actions
// and landscape edge keys; the portrait top bar with its clock and the keypad
// picture; full screen while active; a close asks first.
#include <cstdio>

#include "client/client.h"
#include "client/view.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "screen/draw.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "sound/snd_win.h"

// Turns window messages into key events, changes of the view angles and repaints, with
// VID_MainWndProc dispatching them. Key messages pass the Enter filter, a lookup table and a turn
// for landscape before Key_Event. A stylus press can hold down one key, kept in stylus_key until
// release, or save the current angles so that later moves turn the view from them. vid_minimized
// is shared by the top bar, which waits on it in a nested message loop, and by activation, which
// clears it; keys and stylus input are ignored meanwhile.
int vid_minimized;
int32_t stylus_down;
// Set along with stylus_down when the press turns the view; a move needs both flags to have an
// effect.
int32_t stylus_look;
// Where the drag began, in window pixels. Moves are measured from here, not from the previous
// move.
int32_t stylus_x, stylus_y;
float stylus_base_pitch, stylus_base_yaw;
// Non-zero while the stylus is in an edge zone. VID_StylusMove then leaves the yaw angle alone and
// sets this rate instead.
float stylus_yaw_rate;
int32_t stylus_edge_low = 20, stylus_edge_high = 220;
// Key held down by the stylus, 0 for none. The release sends the key-up for this key, wherever the
// stylus has moved to by then.
int32_t stylus_key;
// State of the Enter filter in VID_Translate: 0 idle, 13 waiting for the first Enter message, -13
// waiting for the second.
int32_t key_swallow;
const DevRect vid_clock_rect = {181, 3, 211, 21};

// The three drawing objects are null until the window is created and after a reset; painting skips
// a null picture and keeps the current font for a null clock font.
static DevGdiObject vid_keypad_bitmap;
static DevGdiObject vid_top_bar_bitmap;
static DevGdiObject vid_clock_font;

// ---- Key tables -----------------------------------------------------------------------

struct KeyTable {
    // Indexed by message code; the value is the engine key, 0 for a code that gives none.
    uint8_t key[256];
};

// Starts from the identity, so a code without an override below keeps its own number.
static KeyTable VID_BuildKeyTable(bool shifted) {
    KeyTable t;
    for (int i = 0; i < 256; i++) t.key[i] = (uint8_t)i;
    t.key[0] = t.key[91] = 0;
    t.key[8] = 127;
    t.key[16] = 134;
    t.key[37] = 130;
    t.key[38] = 128;
    t.key[39] = 131;
    t.key[40] = 129;
    t.key[134] = 203;
    for (int i = 0; i < 5; i++) t.key[193 + i] = (uint8_t)(207 + i);
    static const char plain_punct[] = ";=,-./";
    static const char shifted_punct[] = ":+<_>?";
    static const char plain_brackets[] = "[\\]'";
    static const char shifted_brackets[] = "{|}\"";
    // Codes 186 to 191 follow the order of the strings: 186 gives ';' plain and ':' shifted. Codes
    // 219 to 222 do the same with the bracket strings.
    for (int i = 0; i < 6; i++) t.key[186 + i] = (uint8_t)(shifted ? shifted_punct[i] : plain_punct[i]);
    for (int i = 0; i < 4; i++) t.key[219 + i] = (uint8_t)(shifted ? shifted_brackets[i] : plain_brackets[i]);
    if (shifted) {
        static const char digits[] = ")!@#$%^&*(";
        for (int i = 0; i < 10; i++) t.key['0' + i] = (uint8_t)digits[i];
    } else {
        // Letter codes are the capitals, so 65 becomes 97 here; the shifted table leaves them at
        // their identity value.
        for (int i = 'A'; i <= 'Z'; i++) t.key[i] = (uint8_t)(i + 32);
    }
    return t;
}

static const KeyTable vid_plain_keys = VID_BuildKeyTable(false);
static const KeyTable vid_shifted_keys = VID_BuildKeyTable(true);

// The device sends an Enter after its action key: the translators drop the
// next two messages with code 13 (down and up) after any message with 134.
static int VID_Translate(const KeyTable& table, int code) {
    // Second Enter: key_swallow is -13, so the sum is 0 and the filter goes idle. When it is
    // already idle, this test catches code 0, which has no key anyway.
    if (code + key_swallow == 0) {
        key_swallow = 0;
        return 0;
    }
    // First Enter: 13 turns into -13 to remember that one more is due.
    if (code == key_swallow) {
        key_swallow = -code;
        return 0;
    }
    // A repeated 134, such as its own key-up, arms the filter again from the start. The 134 itself
    // is still translated, to 203.
    if (code == 134) key_swallow = 13;
    if (code < 0 || code > 255) return 0;
    const int key = table.key[code];
    // In landscape the codes 128 to 131 are permuted to follow the turned screen. Code 38 gives
    // 128 from the table, then 131 here, but 130 in the other landscape mode.
    if (current_mode == VID_MODE_LANDSCAPE_RIGHT) {
        switch (key) {
        case 128: return 131;
        case 129: return 130;
        case 130: return 128;
        case 131: return 129;
        default: return key;
        }
    }
    // The exact inverse of the permutation above; the two must be changed together.
    if (current_mode == VID_MODE_LANDSCAPE_LEFT) {
        switch (key) {
        case 128: return 130;
        case 129: return 131;
        case 130: return 129;
        case 131: return 128;
        default: return key;
        }
    }
    return key;
}

int VID_TranslateKey(int code) { return VID_Translate(vid_plain_keys, code); }
int VID_TranslateShiftedKey(int code) { return VID_Translate(vid_shifted_keys, code); }
// The shifted table leaves letters as they are, so a character keeps its case; the plain table
// would turn capitals into small letters.
int VID_TranslateCharKey(int code) { return VID_Translate(vid_shifted_keys, code); }

// A code past the tables' 256 entries stays out of range of every state of
// the swallowing, so it gives 0.
static int VID_MessageCode(uintptr_t wparam) { return wparam < 256 ? (int)wparam : 256; }

// ---- Stylus ---------------------------------------------------------------------------

void VID_SetStylusEdges(int mode) {
    // The bounds lie along the horizontal axis of the view as the player sees it, 240 pixels long
    // in portrait and 320 in landscape. The comparisons are strict, so 20 and 220 themselves still
    // turn the view normally.
    if (mode == VID_MODE_PORTRAIT) {
        stylus_edge_low = 20;
        stylus_edge_high = 220;
    } else {
        stylus_edge_low = 40;
        stylus_edge_high = 280;
    }
}

// Freezes the angles that the whole drag is measured from. The caller must have stored stylus_x
// and stylus_y for the same press.
static void VID_BeginLook() {
    stylus_base_yaw = cl.viewangles[YAW];
    stylus_base_pitch = cl.viewangles[PITCH];
    stylus_look = 1;
}

// Takes and dispatches every waiting message; a quit ends the program.
static void VID_PumpAll() {
    DevMsg msg;
    while (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_REMOVE)) {
        if (msg.message == DEV_WM_QUIT) Sys_ExitProgram();
        DevWin_TranslateMessage(&msg);
        // Dispatching re-enters VID_MainWndProc, so the globals can change during this loop.
        DevWin_DispatchMessage(&msg);
    }
}

// Minimised from the top bar: the next activation ends the wait.
static void VID_MinimiseAndWait() {
    // Set before the window is minimised, so that messages caused by it already find input
    // switched off.
    vid_minimized = 1;
    DevWin_SHFullScreen(Sys_MainWindow, DEV_SHFS_SHOWTASKBAR);
    DevWin_ShowWindow(Sys_MainWindow, DEV_SW_MINIMIZE);
    // This runs inside the handling of the tap, so its caller stands still until VID_Activate,
    // reached through the dispatch below, clears the flag.
    while (vid_minimized) {
        DevMsg msg;
        if (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_REMOVE)) {
            if (msg.message == DEV_WM_QUIT) {
                vid_minimized = 0;
                Sys_ExitProgram();
            }
            DevWin_TranslateMessage(&msg);
            DevWin_DispatchMessage(&msg);
        }
        // Tested again so that an activation just handled ends the wait without another 50 ms.
        if (vid_minimized) DevSys_Sleep(50);
    }
}

// The keypad below the portrait view; y' counts from its top.
static int VID_KeypadKey(int x, int y_pad, bool* look_pad) {
    // Bounds are inclusive: x up to 27 is column 0, 28 to 54 column 1, 55 to 184 column 2, and the
    // rest column 3.
    static const int column_bounds[] = {27, 54, 184};
    int column = 3;
    for (int i = 0; i < 3; i++)
        if (column_bounds[i] >= x) {
            column = i;
            break;
        }
    // A column has one more key than it has bounds; the last key takes everything below the last
    // bound.
    struct Column {
        int bound_count;
        int bounds[4];
        int keys[5];
    };
    // -1: the look pad.
    static const Column columns[4] = {
        {4, {27, 54, 81, 108}, {'1', '3', '[', 13, 32}},
        {4, {27, 54, 81, 108}, {'2', '4', ']', 13, 32}},
        {2, {27, 108}, {133, -1, '/'}},
        {3, {27, 69, 108}, {27, 9, 'c', '~'}},
    };
    // At x 200 and y_pad 50 the column is 3 and the first bound not below 50 is 69, so row 1 gives
    // key 9. At x 100 and y_pad 60 column 2 gives -1, the look pad.
    const Column& c = columns[column];
    int row = c.bound_count;
    for (int i = 0; i < c.bound_count; i++)
        if (c.bounds[i] >= y_pad) {
            row = i;
            break;
        }
    *look_pad = c.keys[row] < 0;
    // The look pad returns 0, so the caller has to test look_pad to tell it from a key.
    return c.keys[row] < 0 ? 0 : c.keys[row];
}

void VID_StylusButton(uintptr_t flags, intptr_t position, int down) {
    // Signed 16-bit: a captured drag can leave the window.
    const int x = (int16_t)((uint32_t)position & 0xFFFF);
    const int y = (int16_t)(((uint32_t)position >> 16) & 0xFFFF);
    if (!down) {
        // Released before the stylus state is cleared, so a key pressed by the stylus does not
        // stay down.
        if (stylus_key) {
            Key_Event(stylus_key, false);
            stylus_key = 0;
        }
        stylus_look = 0;
        stylus_down = 0;
        stylus_yaw_rate = 0;
        if (current_mode != VID_MODE_PORTRAIT) DevWin_ReleaseCapture();
        return;
    }

    stylus_x = x;
    stylus_y = y;
    stylus_down = 1;
    DevWin_SetCapture(Sys_MainWindow);
    int key = 0;
    // A negative mode is handled as portrait here and in VID_Paint.
    if (current_mode == VID_MODE_PORTRAIT || current_mode < 0) {
        if (y < VID_TOP_BAR_HEIGHT) {
            if (x < 25) {
                VID_MinimiseAndWait();
            } else if (x < 50) {
                snd_blocked = snd_blocked ? 0 : 1;
            } else if (x >= 217) {
                // Posted, not called, so the confirmation box opens from its own message after
                // this tap has been handled.
                DevWin_PostMessage(Sys_MainWindow, DEV_WM_CLOSE, 0, 0);
                DevWin_ReleaseCapture();
                return;
            }
        }
        // Anything still here above the keypad starts a drag, including the middle of the top bar.
        if (y < VID_KEYPAD_TOP) {
            VID_BeginLook();
            return;
        }
        bool look_pad = false;
        key = VID_KeypadKey(x, y - VID_KEYPAD_TOP, &look_pad);
        if (look_pad) {
            stylus_y = y;
            stylus_key = 0;
            VID_BeginLook();
            return;
        }
    } else {
        const bool right = current_mode == VID_MODE_LANDSCAPE_RIGHT;
        // Both landscape modes are brought to one frame: u runs along the long side, v along the
        // short one. Landscape right with x 100, y 300 gives u 20 and v 100, so key 216; the same
        // point in landscape left gives u 300 and v 140, so key 218.
        const int u = right ? 320 - y : y;
        const int v = right ? x : 240 - x;
        // The two side bands are tested first, so they win in the corners over the strips at small
        // and large v.
        if (u < 45) {
            key = v < 160 ? 216 : 217;
        } else if (u >= 276) {
            key = v < 160 ? 218 : 219;
        } else if (v < 35) {
            key = 220;
        } else if (v > 192) {
            key = 221;
        } else {
            VID_BeginLook();
        }
    }
    if (key) {
        stylus_key = key;
        Key_Event(key, true);
    }
}

void VID_StylusMove(uintptr_t flags, intptr_t position) {
    // Cleared first, so each move decides afresh whether the view turns by itself.
    stylus_yaw_rate = 0;
    if (!stylus_down || !stylus_look) return;
    V_HaltPitchDrift();
    const int x = (int16_t)((uint32_t)position & 0xFFFF);
    const int y = (int16_t)(((uint32_t)position >> 16) & 0xFFFF);
    // The whole distance from the press is applied to the saved angles, so rounding does not build
    // up over many moves. With m_yaw 0.022 and sensitivity 3, ten pixels turn the view by 10 *
    // 0.022 * 3 * 10 = 6.6 degrees.
    const float dx = (float)(x - stylus_x), dy = (float)(y - stylus_y);
    const float sens = sensitivity.value;
    int edge;
    float yaw, pitch;
    switch (current_mode) {
    // On a turned screen the window's y drives the yaw and x the pitch; the signs are opposite in
    // the two landscape modes.
    case VID_MODE_LANDSCAPE_RIGHT:
        edge = 320 - y;
        yaw = stylus_base_yaw + dy * m_yaw.value * sens * 10.0f;
        pitch = stylus_base_pitch + dx * m_pitch.value * sens * 10.0f;
        break;
    case VID_MODE_LANDSCAPE_LEFT:
        edge = y;
        yaw = stylus_base_yaw - dy * m_yaw.value * sens * 10.0f;
        pitch = stylus_base_pitch - dx * m_pitch.value * sens * 10.0f;
        break;
    default:
        edge = x;
        yaw = stylus_base_yaw - dx * m_yaw.value * sens * 10.0f;
        pitch = stylus_base_pitch + dy * m_pitch.value * sens * 10.0f;
        break;
    }
    // A rate of 0 switches the edge zones off, and the drag then sets the yaw everywhere. Pitch
    // follows the stylus in the zones too.
    const float rate = in_autoyawrate.value;
    if (rate != 0.0f && edge < stylus_edge_low)
        stylus_yaw_rate = rate;
    else if (rate != 0.0f && edge > stylus_edge_high)
        stylus_yaw_rate = -rate;
    else
        cl.viewangles[YAW] = yaw;
    // Keeps the view from tipping over: pitch stays within -70 to 80 degrees.
    if (pitch > 80.0f) pitch = 80.0f;
    if (pitch < -70.0f) pitch = -70.0f;
    cl.viewangles[PITCH] = pitch;
}

// Brings the globals back to their starting values; a new global of this unit that holds state
// belongs here too.
void VID_ResetWindowState() {
    vid_minimized = 0;
    stylus_down = stylus_look = 0;
    stylus_x = stylus_y = 0;
    stylus_base_pitch = stylus_base_yaw = stylus_yaw_rate = 0;
    VID_SetStylusEdges(VID_MODE_PORTRAIT);
    stylus_key = 0;
    key_swallow = 0;
    // The device's reset frees every drawing object.
    vid_keypad_bitmap = vid_top_bar_bitmap = vid_clock_font = nullptr;
}

// ---- Painting ---------------------------------------------------------------------------

void VID_DrawClock(DevDC dc, const DevRect* rect) {
    DevSystemTime now;
    DevSys_GetLocalTime(&now);
    const DevColor old_colour = DevGdi_SetTextColor(dc, DevRGB(0, 0, 0));
    const int old_mode = DevGdi_SetBkMode(dc, DEV_TRANSPARENT);
    DevGdiObject old_font = vid_clock_font ? DevGdi_SelectObject(dc, vid_clock_font) : nullptr;
    // The text is drawn with a transparent background, so the old digits must be painted over
    // first.
    DevGdi_FillRect(dc, rect, DevGdi_GetStockObject(DEV_WHITE_BRUSH));
    char text[16];
    DevWChar wide[16];
    snprintf(text, sizeof text, "%d/%d", now.month, now.day);
    const int n = DevSys_MultiToWide(text, wide, 16);
    // The two lines are 10 pixels apart, the first starting 2 above the rectangle, and both are
    // clipped to it. A failed conversion must not reach the unsigned count as a negative number,
    // hence the test.
    DevGdi_ExtTextOut(dc, rect->left, rect->top - 2, DEV_ETO_CLIPPED, rect, wide, (uint32_t)(n > 0 ? n : 0), nullptr);
    snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
    const int m = DevSys_MultiToWide(text, wide, 16);
    DevGdi_ExtTextOut(dc, rect->left, rect->top + 8, DEV_ETO_CLIPPED, rect, wide, (uint32_t)(m > 0 ? m : 0), nullptr);
    // The caller's drawing context gets its colour, font and background mode back.
    DevGdi_SetTextColor(dc, old_colour);
    if (old_font) DevGdi_SelectObject(dc, old_font);
    DevGdi_SetBkMode(dc, old_mode);
}

static void VID_Paint(DevWnd window) {
    DevPaintStruct ps;
    DevDC dc = DevGdi_BeginPaint(window, &ps);
    if (dc && (current_mode == VID_MODE_PORTRAIT || current_mode < 0)) {
        DevDC mem = DevGdi_CreateCompatibleDC(dc);
        if (mem && vid_top_bar_bitmap) {
            DevGdiObject old = DevGdi_SelectObject(mem, vid_top_bar_bitmap);
            DevGdi_BitBlt(dc, 0, 0, 240, VID_TOP_BAR_HEIGHT, mem, 0, 0, DEV_SRCCOPY);
            // A bitmap can be selected into one context at a time, so it is taken out again before
            // the next is used.
            if (old) DevGdi_SelectObject(mem, old);
        }
        VID_DrawClock(dc, &vid_clock_rect);
        if (mem && vid_keypad_bitmap) {
            DevGdi_SelectObject(mem, vid_keypad_bitmap);
            DevGdi_BitBlt(dc, 0, VID_KEYPAD_TOP, 240, VID_KEYPAD_HEIGHT, mem, 0, 0, DEV_SRCCOPY);
        }
        if (mem) DevGdi_DeleteDC(mem);
        // Repaints the game view as well, but not before the host is ready or in the middle of a
        // mode change.
        if (!mode_change_active && Host_Initialized) SCR_UpdateFull();
    }
    // Called in landscape too, where nothing is drawn: without the begin and end pair the system
    // would keep sending paint messages.
    DevGdi_EndPaint(window, &ps);
}

static void VID_Activate(DevWnd window) {
    DevWin_SHFullScreen(window, DEV_SHFS_HIDETASKBAR);
    DevWnd bar = DevWin_FindWindow(u"GigaBar", nullptr);
    if (bar) DevWin_ShowWindow(bar, DEV_SW_HIDE);
    DevWin_MoveWindow(window, 0, 0, DevWin_GetSystemMetrics(DEV_SM_CXSCREEN),
                      DevWin_GetSystemMetrics(DEV_SM_CYSCREEN), true);
    if (vid_minimized) {
        DevWin_ShowWindow(window, DEV_SW_SHOW);
        // vid_minimized is still set here, so keys and taps that queued up while the window was
        // away are thrown out by the window procedure. Clearing it afterwards ends the wait in
        // VID_MinimiseAndWait.
        VID_PumpAll();
        vid_minimized = 0;
    }
}

intptr_t VID_MainWndProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case DEV_WM_CREATE:
        vid_keypad_bitmap = DevGdi_LoadBitmap(Sys_AppInstance, VID_BITMAP_KEYPAD);
        vid_top_bar_bitmap = DevGdi_LoadBitmap(Sys_AppInstance, VID_BITMAP_TOP_BAR);
        vid_clock_font = DevGdi_CreateFont(12, DEV_FW_BOLD, 1, u"Tahoma");
        return 0;
    case DEV_WM_ACTIVATE:
        // The low word holds the activation state; the high word carries a separate minimised flag
        // and is masked off.
        if ((wparam & 0xFFFF) != DEV_WA_INACTIVE) VID_Activate(window);
        return 0;
    case DEV_WM_PAINT:
        VID_Paint(window);
        return 0;
    case DEV_WM_KEYDOWN:
    case DEV_WM_KEYUP: {
        if (mode_change_active || vid_minimized) return 0;
        // The high bit means shift is held, the low bit that caps lock is on. Either one selects
        // the shifted table.
        const bool shifted = (DevWin_GetKeyState(DEV_VK_SHIFT) & 0x8000) || (DevWin_GetKeyState(DEV_VK_CAPITAL) & 1);
        const int code = VID_MessageCode(wparam);
        const int key = shifted ? VID_TranslateShiftedKey(code) : VID_TranslateKey(code);
        if (key) Key_Event(key, message == DEV_WM_KEYDOWN);
        return 0;
    }
    case DEV_WM_CHAR:
    case DEV_WM_DEADCHAR: {
        if (mode_change_active || vid_minimized) return 0;
        const int key = VID_TranslateCharKey(VID_MessageCode(wparam));
        if (key) Key_Event(key, message == DEV_WM_CHAR);
        return 0;
    }
    case DEV_WM_LBUTTONDOWN:
    case DEV_WM_LBUTTONUP:
        if (!vid_minimized) VID_StylusButton(wparam, lparam, message == DEV_WM_LBUTTONDOWN);
        return 0;
    case DEV_WM_MOUSEMOVE:
        if (!vid_minimized) VID_StylusMove(wparam, lparam);
        return 0;
    // Returning 0 keeps the default handler from destroying the window, so a refused or ignored
    // close changes nothing.
    case DEV_WM_CLOSE:
        if (mode_change_active) return 0;
        if (DevWin_MessageBox(window, u"Are you sure you want to quit?", u"Confirm Exit",
                              DEV_MB_YESNO | DEV_MB_ICONQUESTION | DEV_MB_SETFOREGROUND) == DEV_IDYES) {
            vid_minimized = 0;
            Sys_ExitProgram();
        }
        return 0;
    default:
        return DevWin_DefWindowProc(window, message, wparam, lparam);
    }
}
