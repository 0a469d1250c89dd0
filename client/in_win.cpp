// Mouse and joystick start-up and shutdown; the movement paths are inert.
#include "client/input.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/dev_win.h"

// Swaps the system mouse settings for the game's own while the mouse is captured, and puts them
// back on release. IN_Startup registers the variables and commands, then reads the settings; until
// it has run, or under -nomouse, capture and release only record the wish in capture_wanted. All
// mouse state sits in in_mouse, whose initial values mean a visible cursor and nothing captured.
InMouseState in_mouse = {0, 0, 0, {0, 0, 0}, 0, {0, 0, 1}, 0, 0, 1};
InJoystickState in_joystick;
static uint32_t in_joy_raw[JOY_MAX_AXES];

// The one name serves as C++ identifier and, through #name, as the registered text, so renaming a
// variable here also renames it for configuration files.
#define IN_CVAR(name, text, archive) Cvar name = {#name, const_cast<char*>(text), archive, 0, 0.0f, nullptr}
static IN_CVAR(m_filter, "0", 0);
static IN_CVAR(joystick, "0", 1);
IN_CVAR(joyname, "joystick", 0);
IN_CVAR(joyadvanced, "0", 0);
static IN_CVAR(joyadvaxisx, "0", 0);
static IN_CVAR(joyadvaxisy, "0", 0);
static IN_CVAR(joyadvaxisz, "0", 0);
static IN_CVAR(joyadvaxisr, "0", 0);
static IN_CVAR(joyadvaxisu, "0", 0);
static IN_CVAR(joyadvaxisv, "0", 0);
static IN_CVAR(joyforwardthreshold, "0.15", 0);
static IN_CVAR(joysidethreshold, "0.15", 0);
static IN_CVAR(joypitchthreshold, "0.15", 0);
static IN_CVAR(joyyawthreshold, "0.15", 0);
static IN_CVAR(joyforwardsensitivity, "-1.0", 0);
static IN_CVAR(joysidesensitivity, "-1.0", 0);
static IN_CVAR(joypitchsensitivity, "1.0", 0);
static IN_CVAR(joyyawsensitivity, "-1.0", 0);
static IN_CVAR(joywwhack1, "0.0", 0);
static IN_CVAR(joywwhack2, "0.0", 0);
#undef IN_CVAR

// Indexed by InJoyAxis, so the order must match that enum.
static Cvar* const in_axis_vars[JOY_MAX_AXES] = {&joyadvaxisx, &joyadvaxisy, &joyadvaxisz,
                                                 &joyadvaxisr, &joyadvaxisu, &joyadvaxisv};

static void IN_SetupMouse() {
    if (COM_CheckParm("-nomouse")) return;
    in_mouse.initialised = 1;
    int parms[3];
    in_mouse.original_parms_read = DevWin_GetMouseParameters(parms) ? 1 : 0;
    if (in_mouse.original_parms_read) {
        for (int i = 0; i < 3; i++) in_mouse.original_parms[i] = parms[i];
        // Each switch copies system values over the built-in 0, 0, 1, so applying the set leaves
        // those entries unchanged. This must be settled before the capture below uses new_parms.
        if (COM_CheckParm("-noforcemspd")) in_mouse.new_parms[2] = in_mouse.original_parms[2];
        if (COM_CheckParm("-noforcemaccel")) {
            in_mouse.new_parms[0] = in_mouse.original_parms[0];
            in_mouse.new_parms[1] = in_mouse.original_parms[1];
        }
        if (COM_CheckParm("-noforcemparms")) {
            for (int i = 0; i < 3; i++) in_mouse.new_parms[i] = in_mouse.original_parms[i];
        }
    }
    in_mouse.buttons = 3;
    // Carries out a capture asked for before start-up, when IN_CaptureMouse could only note it.
    if (in_mouse.capture_wanted) IN_CaptureMouse();
}

// Leaves available at 0 with or without -nojoy, so IN_JoystickButtonEvents returns at once.
static void IN_SetupJoystick() {
    COM_CheckParm("-nojoy");
    in_joystick.available = 0;
}

void IN_Startup() {
    Cvar* vars[] = {&m_filter, &joystick, &joyname, &joyadvanced, &joyadvaxisx, &joyadvaxisy, &joyadvaxisz,
                    &joyadvaxisr, &joyadvaxisu, &joyadvaxisv, &joyforwardthreshold, &joysidethreshold,
                    &joypitchthreshold, &joyyawthreshold, &joyforwardsensitivity, &joysidesensitivity,
                    &joypitchsensitivity, &joyyawsensitivity, &joywwhack1, &joywwhack2};
    for (Cvar* v : vars) Cvar_RegisterVariable(v);
    Cmd_AddCommand("force_centerview", IN_ForceCenterView_f);
    Cmd_AddCommand("joyadvancedupdate", IN_JoyAdvancedUpdate_f);
    IN_SetupMouse();
    IN_SetupJoystick();
}

void IN_Teardown() {
    IN_ReleaseMouse();
    IN_RevealCursor();
}

void IN_CaptureMouse() {
    in_mouse.capture_wanted = 1;
    if (!in_mouse.initialised) return;
    // Without a successful read there would be nothing to restore, so the system settings are then
    // left alone.
    if (in_mouse.original_parms_read) {
        int parms[3] = {in_mouse.new_parms[0], in_mouse.new_parms[1], in_mouse.new_parms[2]};
        in_mouse.parms_applied = DevWin_SetMouseParameters(parms) ? 1 : 0;
    }
    DevRect r{0, 0, 0, 0};
    DevWin_GetWindowRect(Sys_MainWindow, &r);
    // Midpoint of the window: edges at 100 and 500 put the cursor at 300.
    DevWin_SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    DevWin_SetCapture(Sys_MainWindow);
    DevWin_ClipCursor(&r);
    in_mouse.captured = 1;
}

void IN_ReleaseMouse() {
    in_mouse.capture_wanted = 0;
    if (!in_mouse.initialised) return;
    // Set only when the game's values were accepted, so a refused change is not "restored".
    if (in_mouse.parms_applied) {
        int parms[3] = {in_mouse.original_parms[0], in_mouse.original_parms[1], in_mouse.original_parms[2]};
        DevWin_SetMouseParameters(parms);
    }
    DevWin_ClipCursor(nullptr);
    DevWin_ReleaseCapture();
    in_mouse.captured = 0;
}

void IN_RevealCursor() {
    // The flag makes show and hide calls alternate, however often either function is called.
    if (in_mouse.cursor_shown) return;
    DevWin_ShowCursor(true);
    in_mouse.cursor_shown = 1;
}

void IN_ConcealCursor() {
    if (!in_mouse.cursor_shown) return;
    DevWin_ShowCursor(false);
    in_mouse.cursor_shown = 0;
}

// Pointer and joystick movement is never applied on this device.
void IN_AddDeviceMoves(MoveCommand* move) {}

void IN_JoystickButtonEvents() {
    if (!in_joystick.available) return;
}

// Zeroes the pitch in one step, where the centerview command starts a gradual drift.
void IN_ForceCenterView_f() { cl.viewangles[0] = 0; }

// Rebuilds the whole axis map from the variables; changing one of them has no effect on the map
// until this command runs again.
void IN_JoyAdvancedUpdate_f() {
    for (int i = 0; i < JOY_MAX_AXES; i++) {
        in_joystick.axis_code[i] = 0;
        in_joystick.axis_relative[i] = 0;
        in_joystick.axis_raw[i] = &in_joy_raw[i];
    }
    if (joyadvanced.value == 0) {
        in_joystick.axis_code[JOY_AXIS_X] = 4;
        in_joystick.axis_code[JOY_AXIS_Y] = 1;
    } else {
        if (COM_Strcmp(joyname.text, "joystick") != 0) Con_Printf("\n%s configured\n\n", joyname.text);
        for (int i = 0; i < JOY_MAX_AXES; i++) {
            int32_t v = COM_SaturateInt(in_axis_vars[i]->value);
            // The low four bits pick the code and bit 4 marks the axis relative: 18 gives code 2
            // and a relative value of 16, not 1.
            in_joystick.axis_code[i] = v & 0x0F;
            in_joystick.axis_relative[i] = v & 0x10;
        }
    }
    in_joystick.poll_flags = 1216;
    // Adds one bit per mapped axis, X being bit 0. The simple layout maps X and Y, so 1216 becomes
    // 1219.
    for (int i = 0; i < JOY_MAX_AXES; i++)
        if (in_joystick.axis_code[i]) in_joystick.poll_flags |= 1u << i;
}
