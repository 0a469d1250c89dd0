// Mouse and joystick. The player turns with the stylus and the keys, so
// pointer and joystick movement never reaches the move; the module keeps the
// variables configuration files set, prepares the system mouse parameters and
// gives the cursor back at shutdown.
#pragma once

#include <cstdint>

#include "core/cvar.h"

struct MoveCommand;

enum InJoyAxis { JOY_AXIS_X, JOY_AXIS_Y, JOY_AXIS_Z, JOY_AXIS_R, JOY_AXIS_U, JOY_AXIS_V, JOY_MAX_AXES };

struct InMouseState {
    int32_t initialised;
    int32_t capture_wanted;
    int32_t captured;
    int32_t original_parms[3];   // thresholds and acceleration as read at start-up
    int32_t original_parms_read;
    int32_t new_parms[3];        // applied while captured
    int32_t parms_applied;
    int32_t buttons;
    int32_t cursor_shown;
};
extern InMouseState in_mouse;

struct InJoystickState {
    int32_t available;
    int32_t axis_code[JOY_MAX_AXES];
    int32_t axis_relative[JOY_MAX_AXES];
    uint32_t* axis_raw[JOY_MAX_AXES];
    uint32_t poll_flags;
};
extern InJoystickState in_joystick;

extern Cvar joyadvanced;
extern Cvar joyname;

void IN_Startup();
void IN_Teardown();
void IN_CaptureMouse();
void IN_ReleaseMouse();
void IN_RevealCursor();
void IN_ConcealCursor();
void IN_AddDeviceMoves(MoveCommand* move);
void IN_JoystickButtonEvents();
void IN_ForceCenterView_f();
void IN_JoyAdvancedUpdate_f();
