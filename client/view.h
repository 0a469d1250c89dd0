// The view: what the player sees from the client's state each frame (eye
// position and angles with bob, roll, kick, sway, punch, stair smoothing and
// drift), the view weapon, the intermission view, the render call (once, or
// twice interleaved for the LCD stereo mode) and the crosshair. The server
// also asks it for the roll that sideways movement gives each player.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/mathlib.h"

struct ColorShift;

// ---- Variables ------------------------------------------------------------------------

extern Cvar lcd_x, lcd_yaw, v_centermove, v_centerspeed, v_centerrollspeed, v_iyaw_cycle, v_iroll_cycle,
    v_ipitch_cycle, v_iyaw_level, v_iroll_level, v_ipitch_level, v_idlescale, cl_crossx, cl_crossy,
    gl_cshiftpercent, scr_ofsx, scr_ofsy, scr_ofsz, cl_bob, cl_bobcycle, cl_bobup, v_kicktime, v_kickroll,
    v_kickpitch, v_gamma;
// Sideways speed that gives the full roll, and that roll in degrees.
extern Cvar cl_rollspeed;
extern Cvar cl_rollangle;
// The crosshair style. The command of the same name is registered first, so
// the variable list refuses this record: it is set by the command alone and
// never saved.
extern Cvar crosshair;

// The forward, right and up vectors of the angles V_RollFromVelocity was last given.
extern Vec3 v_forward;
extern Vec3 v_right;
extern Vec3 v_up;

// What the view keeps between frames.
struct ViewState {
    float kick_time;    // seconds of damage kick left
    float kick_roll;
    float kick_pitch;
    float eye_z;        // the smoothed eye height of the stair smoothing
};
extern ViewState v_state;

// The palette tint records the contents under the eye picks from; `v_cshift`
// replaces the first.
extern ColorShift v_cshift_empty, v_cshift_water, v_cshift_slime, v_cshift_lava;

// ---- Frame --------------------------------------------------------------------------------

// Commands and variables; once at host start-up.
void V_Startup();
// Computes the view and renders it; once per drawn frame.
void V_DrawView();
void V_SetupView();
void V_IntermissionView();
// The head bob for the client's time and the player's speed, within -7..4.
float V_BobHeight();
void V_ViewRoll();
void V_IdleSway();
void V_GunAngles();
// Keeps the eye near the view entity: 14 units across, 0..86 up.
void V_ClampViewOffset();
void V_ApplyPitchDrift();
void V_ApplyRollDrift();
// The angle as a turn in (-180, 180].
float V_AngleDelta(float angle);
// Pitch drift back to the ideal pitch: started by `centerview` and by the end
// of free look, halted when the player looks up or down by hand.
void V_BeginPitchDrift_f();
void V_HaltPitchDrift();
void V_Crosshair_f();
void V_DrawCrosshair();

// The flash commands `bf`, `df`, `wf` and `v_cshift`.
void V_BonusFlash_f();
void V_DarkFlash_f();
void V_WhiteFlash_f();
void V_ColorShift_f();

// ---- Screen and window state the view reads ---------------------------------------------

// The 3D view rectangle in frame pixels.
struct ScreenRect {
    int32_t x, y, width, height;
};
extern ScreenRect scr_view_rect;
extern Cvar viewsize;
// The stylus: down on the game area, degrees added to the yaw each frame at
// the screen edges, and the yaw a drag began at.
extern int32_t stylus_down;
extern float stylus_yaw_rate;
extern float stylus_base_yaw;
