// The view: turns the client state into the eye the renderer draws from, the
// weapon held before it and the crosshair over it.
//
// The view entity and the weapon model are numbers the server sent; both are
// checked before they pick an entry, so a bad one leaves the view as it was
// (or the weapon undrawn) instead of reading past a table.
#include "client/view.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "render/r_alias.h"
#include "render/render.h"
#include "screen/screen.h"

// Builds each frame's eye and weapon placement in R_View and cl.viewent, then renders and draws
// the crosshair on top. V_DrawView drives it: V_IntermissionView or V_SetupView fills in the view,
// and a paused game reuses the last one. V_SetupView depends on its order, since drift changes the
// client's angles before they are copied, and roll, sway and punch are then added to the copy. The
// damage kick and the stair height carry over between frames in v_state. The console commands only
// change variables, tint records or drift state, which later frames pick up.
Cvar lcd_x = {"lcd_x", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar lcd_yaw = {"lcd_yaw", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar v_centermove = {"v_centermove", const_cast<char*>("0.15"), 0, 0, 0.0f, nullptr};
Cvar v_centerspeed = {"v_centerspeed", const_cast<char*>("500"), 0, 0, 0.0f, nullptr};
Cvar v_centerrollspeed = {"v_centerrollspeed", const_cast<char*>("125"), 0, 0, 0.0f, nullptr};
Cvar v_iyaw_cycle = {"v_iyaw_cycle", const_cast<char*>("2"), 0, 0, 0.0f, nullptr};
Cvar v_iroll_cycle = {"v_iroll_cycle", const_cast<char*>("0.5"), 0, 0, 0.0f, nullptr};
Cvar v_ipitch_cycle = {"v_ipitch_cycle", const_cast<char*>("1"), 0, 0, 0.0f, nullptr};
Cvar v_iyaw_level = {"v_iyaw_level", const_cast<char*>("0.3"), 0, 0, 0.0f, nullptr};
Cvar v_iroll_level = {"v_iroll_level", const_cast<char*>("0.1"), 0, 0, 0.0f, nullptr};
Cvar v_ipitch_level = {"v_ipitch_level", const_cast<char*>("0.3"), 0, 0, 0.0f, nullptr};
// At 0 normal play has no sway; the intermission view passes its own scale of 1 instead.
Cvar v_idlescale = {"v_idlescale", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar crosshair = {"crosshair", const_cast<char*>("0"), 1, 0, 0.0f, nullptr};
Cvar cl_crossx = {"cl_crossx", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar cl_crossy = {"cl_crossy", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar gl_cshiftpercent = {"gl_cshiftpercent", const_cast<char*>("100"), 0, 0, 0.0f, nullptr};
Cvar scr_ofsx = {"scr_ofsx", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar scr_ofsy = {"scr_ofsy", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar scr_ofsz = {"scr_ofsz", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar cl_rollspeed = {"cl_rollspeed", const_cast<char*>("200"), 0, 0, 0.0f, nullptr};
Cvar cl_rollangle = {"cl_rollangle", const_cast<char*>("2.0"), 0, 0, 0.0f, nullptr};
Cvar cl_bob = {"cl_bob", const_cast<char*>("0.02"), 0, 0, 0.0f, nullptr};
// Length of one bob in seconds; cl_bobup is the fraction of it spent on the rising half of the
// sine.
Cvar cl_bobcycle = {"cl_bobcycle", const_cast<char*>("0.6"), 0, 0, 0.0f, nullptr};
Cvar cl_bobup = {"cl_bobup", const_cast<char*>("0.5"), 0, 0, 0.0f, nullptr};
Cvar v_kicktime = {"v_kicktime", const_cast<char*>("0.5"), 0, 0, 0.0f, nullptr};
Cvar v_kickroll = {"v_kickroll", const_cast<char*>("0.6"), 0, 0, 0.0f, nullptr};
Cvar v_kickpitch = {"v_kickpitch", const_cast<char*>("0.6"), 0, 0, 0.0f, nullptr};
// Registered as "gamma", so the console and configuration files use that name rather than the C++
// one.
Cvar v_gamma = {"gamma", const_cast<char*>("1"), 1, 0, 0.0f, nullptr};

Vec3 v_forward;
Vec3 v_right;
Vec3 v_up;
ViewState v_state;

ColorShift v_cshift_empty = {130, 80, 50, 0};
ColorShift v_cshift_water = {130, 80, 50, 128};
ColorShift v_cshift_slime = {0, 25, 5, 150};
ColorShift v_cshift_lava = {255, 80, 0, 150};


namespace {

constexpr float MOVETYPE_FLY_VALUE = 5.0f;
constexpr float STAIR_RISE_SPEED = 80.0f;  // eye units per second
constexpr float STAIR_MAX_LAG = 12.0f;
constexpr float DEAD_ROLL = 80.0f;
constexpr float EYE_ACROSS = 14.0f;
constexpr float EYE_ABOVE = 86.0f;
// Mask for the low three bits of drawflags, which hold a single mode number rather than separate
// flags.
constexpr int32_t LIGHT_MODE_BITS = 7;
constexpr int32_t LIGHT_MODE_WEAPON = 2;

void SetShift(ColorShift* shift, int32_t red, int32_t green, int32_t blue, int32_t percent) {
    *shift = {red, green, blue, percent};
}

// The view entity, null when the server's number picks none.
ClientEntity* ViewEntity() {
    if (cl.viewentity < 0 || cl.viewentity >= MAX_CLIENT_ENTITIES) return nullptr;
    return &cl_entities[cl.viewentity];
}

// One drift step of an angle toward its ideal value, at a speed that grows
// by accel each second and stops at the ideal.
void DriftToward(float ideal, float* angle, float* speed, float accel) {
    const float delta = ideal - *angle;
    if (delta == 0) {
        *speed = 0;
        return;
    }
    // Uses the speed from before this frame's increase. At speed 500 and a 0.02 s frame the angle
    // moves 10 and the speed becomes 510; from speed 0 the first call moves nothing and only
    // builds speed.
    float move = (float)(Host_FrameTime * *speed);
    *speed = (float)(*speed + Host_FrameTime * accel);
    if (delta > 0) {
        // Lands exactly on the ideal instead of overshooting and swinging back: with 6 left and a
        // move of 10, it moves 6 and clears the speed.
        if (move > delta) {
            *speed = 0;
            move = delta;
        }
        *angle += move;
    } else {
        if (move > -delta) {
            *speed = 0;
            move = -delta;
        }
        *angle -= move;
    }
}

void SwayAngles(float* angles, float scale, float sign) {
    const double t = cl.time;
    angles[ROLL] += sign * scale * (float)std::sin(t * v_iroll_cycle.value) * v_iroll_level.value;
    angles[PITCH] += sign * scale * (float)std::sin(t * v_ipitch_cycle.value) * v_ipitch_level.value;
    angles[YAW] += sign * scale * (float)std::sin(t * v_iyaw_cycle.value) * v_iyaw_level.value;
}

void RenderStereo() {
    // Doubling the row stride makes each render fill every other row, and the halved aspect goes
    // with that.
    vid.row_bytes *= 2;
    vid.aspect *= 0.5f;
    // The first eye goes lcd_x to one side and the second moves twice that back, so 1.5 gives -1.5
    // and then +1.5. The offset runs along v_right, which V_RollFromVelocity last set.
    R_View.view_angles[YAW] -= lcd_yaw.value;
    for (int i = 0; i < 3; i++) R_View.view_origin[i] -= lcd_x.value * v_right[i];
    R_RenderViewChecked();
    // Half of the doubled stride is one real row, so the second eye fills the rows the first one
    // skipped.
    vid.frame_buffer += vid.row_bytes / 2;
    R_PushDynamicLights();
    R_View.view_angles[YAW] += 2 * lcd_yaw.value;
    for (int i = 0; i < 3; i++) R_View.view_origin[i] += 2 * lcd_x.value * v_right[i];
    R_RenderViewChecked();
    // Must come before row_bytes is halved again, or the buffer pointer would go back by only half
    // a row.
    vid.frame_buffer -= vid.row_bytes / 2;
    // The view rectangle is halved for the interleaved rows; give it back whole.
    R_View.view_rect.height *= 2;
    vid.row_bytes /= 2;
    vid.aspect *= 2;
}

}  // namespace

// ---- Start-up -------------------------------------------------------------------------

void V_Startup() {
    // Keep the commands ahead of the variables: the handling of the crosshair name described in
    // view.h rests on this order.
    Cmd_AddCommand("v_cshift", V_ColorShift_f);
    Cmd_AddCommand("df", V_DarkFlash_f);
    Cmd_AddCommand("wf", V_WhiteFlash_f);
    Cmd_AddCommand("bf", V_BonusFlash_f);
    Cmd_AddCommand("centerview", V_BeginPitchDrift_f);
    Cmd_AddCommand("crosshair", V_Crosshair_f);
    Cvar* const variables[] = {&lcd_x, &lcd_yaw, &v_centermove, &v_centerspeed, &v_centerrollspeed,
                               &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level, &v_iroll_level,
                               &v_ipitch_level, &v_idlescale, &crosshair, &cl_crossx, &cl_crossy,
                               &gl_cshiftpercent, &scr_ofsx, &scr_ofsy, &scr_ofsz, &cl_rollspeed,
                               &cl_rollangle, &cl_bob, &cl_bobcycle, &cl_bobup, &v_kicktime, &v_kickroll,
                               &v_kickpitch, &v_gamma};
    for (Cvar* v : variables) Cvar_RegisterVariable(v);
}

// ---- Roll, bob, drift -------------------------------------------------------------------

float V_RollFromVelocity(const float* angles, const float* velocity) {
    // Also refreshes the shared v_forward, v_right and v_up, which RenderStereo reads later, so
    // this call matters beyond its return value.
    Vec_AngleVectors(angles, v_forward, v_right, v_up);
    float side = Vec_DotProduct(velocity, v_right);
    // The sign is set aside so that the limit works on the size alone. With the defaults of 200
    // and 2, a sideways speed of -100 gives a roll of -1, and 300 gives 2.
    const float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    // Below the full-roll speed the roll grows in proportion; a speed limit of
    // 0 or less means the full roll at once, with no division by it.
    if (side < cl_rollspeed.value)
        side = side * cl_rollangle.value / cl_rollspeed.value;
    else
        side = cl_rollangle.value;
    return side * sign;
}

float V_BobHeight() {
    const double period = cl_bobcycle.value;
    // The remainder of the time within the current period, then scaled to 0..1. At time 1.35 with
    // a period of 0.6, two whole periods drop out, 0.15 is left and the cycle is 0.25.
    double cycle = cl.time - std::trunc(cl.time / period) * period;
    cycle /= period;
    // Maps the part before cl_bobup to 0..pi and the rest to pi..2 pi, so the rise and fall can
    // differ in length yet join smoothly. A cycle of 0.25 with cl_bobup 0.5 gives pi/2, the top of
    // the bob.
    if (cycle < cl_bobup.value)
        cycle = M_PI * cycle / cl_bobup.value;
    else
        cycle = M_PI + M_PI * (cycle - cl_bobup.value) / (1.0 - cl_bobup.value);
    const float* v = cl.velocity;
    // Only horizontal speed counts, so falling or jumping adds no bob.
    float bob = std::sqrt(v[0] * v[0] + v[1] * v[1]) * cl_bob.value;
    // The fixed 0.3 share shifts the swing upward: a speed of 100 gives a base of 2, and the bob
    // runs from -0.8 to 2.
    bob = (float)(bob * 0.3 + bob * 0.7 * std::sin(cycle));
    if (bob > 4) bob = 4;
    else if (bob < -7) bob = -7;
    return bob;
}

void V_BeginPitchDrift_f() {
    if (cl.last_drift_stop == cl.time) return;  // halted this very frame
    // A drift already under way is left alone, so repeated calls do not throw away the speed it
    // has built up.
    if (cl.no_drift || cl.pitch_drift_speed == 0) {
        cl.pitch_drift_speed = v_centerspeed.value;
        cl.no_drift = 0;
        cl.drift_move_time = 0;
    }
}

// Recording the time makes V_BeginPitchDrift_f refuse a restart at the same client time. Setting
// no_drift sends V_ApplyPitchDrift back to timing the player's run.
void V_HaltPitchDrift() {
    cl.last_drift_stop = cl.time;
    cl.no_drift = 1;
    cl.pitch_drift_speed = 0;
}

void V_ApplyPitchDrift() {
    // Returns without clearing the timer or the speed, so a drift resumes where it was once the
    // stylus lifts.
    if (stylus_down) return;
    if (Host_NoclipActive || !cl.onground || cls.demoplayback) {
        cl.drift_move_time = 0;
        cl.pitch_drift_speed = 0;
        return;
    }
    if (cl.no_drift) {
        // Drift starts only after the player has run forward for a while.
        const float running = cl.player_vars.v[PV_SPEED_FACTOR] * cl_forwardspeed.value - 10;
        // The size of the move is compared, so running backward counts too. With a speed factor of
        // 1 and a cl_forwardspeed of 200, moves of 190 or more add to the timer, and one slower
        // frame resets it.
        if (std::fabs(cl.cmd.forwardmove) < running)
            cl.drift_move_time = 0;
        else
            cl.drift_move_time = (float)(cl.drift_move_time + Host_FrameTime);
        // This only arms the drift; the angle first moves on a later call, because this one
        // returns here.
        if (cl.drift_move_time > v_centermove.value) V_BeginPitchDrift_f();
        return;
    }
    // Reaching the ideal clears the speed but not the drifting state, so a later change of
    // idealpitch is followed too, building up from speed 0.
    DriftToward(cl.idealpitch, &cl.viewangles[PITCH], &cl.pitch_drift_speed, v_centerspeed.value);
}

// Unlike the pitch drift, this needs no start: it runs every time, also in the air or with the
// stylus down.
void V_ApplyRollDrift() {
    if (Host_NoclipActive || cls.demoplayback) return;
    DriftToward(cl.idealroll, &cl.viewangles[ROLL], &cl.roll_drift_speed, v_centerrollspeed.value);
}

float V_AngleDelta(float angle) {
    const float a = Vec_AngleMod(angle);
    // Folds the upper half of the turn to negative values: 270 becomes -90, while 180 stays 180.
    return a > 180 ? a - 360 : a;
}

// ---- One frame --------------------------------------------------------------------------

void V_IdleSway() { SwayAngles(R_View.view_angles, v_idlescale.value, 1); }

void V_ViewRoll() {
    ClientEntity* ent = ViewEntity();
    if (!ent) return;
    float* angles = R_View.view_angles;
    angles[ROLL] += V_RollFromVelocity(ent->angles, cl.velocity);
    if (v_state.kick_time > 0) {
        // The kick fades in proportion to the time left: with 0.25 s of a v_kicktime of 0.5
        // remaining, half of kick_roll is applied. The time may end just below 0, which the test
        // above takes as finished.
        angles[ROLL] += v_state.kick_time / v_kicktime.value * v_state.kick_roll;
        angles[PITCH] += v_state.kick_time / v_kicktime.value * v_state.kick_pitch;
        v_state.kick_time = (float)(v_state.kick_time - Host_FrameTime);
    }
    // Assigned rather than added, and last, so it replaces the movement and kick roll of a dead
    // player.
    if (cl.player_vars.v[PV_HEALTH] <= 0) angles[ROLL] = DEAD_ROLL;
}

// Reads the view angles after roll and sway but before the punch, so it has to be called between
// those steps in V_SetupView.
void V_GunAngles() {
    float* angles = cl.viewent.angles;
    angles[YAW] = R_View.view_angles[YAW];
    angles[PITCH] = -R_View.view_angles[PITCH];
    // The copied yaw already holds the view's sway, so subtracting it leaves the weapon's yaw
    // steady. The copied pitch was negated, so there the two sways add up.
    SwayAngles(angles, v_idlescale.value, -1);
}

// The height range is lopsided: the eye may rise above the entity's origin but is never left below
// it here. Stair smoothing and the chase view come afterwards and are not held to these limits.
void V_ClampViewOffset() {
    ClientEntity* ent = ViewEntity();
    if (!ent) return;
    float* o = R_View.view_origin;
    for (int i = 0; i < 2; i++) {
        if (o[i] > ent->origin[i] + EYE_ACROSS) o[i] = ent->origin[i] + EYE_ACROSS;
        else if (o[i] < ent->origin[i] - EYE_ACROSS) o[i] = ent->origin[i] - EYE_ACROSS;
    }
    if (o[2] > ent->origin[2] + EYE_ABOVE) o[2] = ent->origin[2] + EYE_ABOVE;
    else if (o[2] < ent->origin[2]) o[2] = ent->origin[2];
}

void V_IntermissionView() {
    ClientEntity* ent = ViewEntity();
    if (!ent) return;
    for (int i = 0; i < 3; i++) {
        R_View.view_origin[i] = ent->origin[i];
        R_View.view_angles[i] = ent->angles[i];
    }
    // Keeps the weapon out of the intermission picture; V_SetupView picks the model afresh when
    // normal play is drawn again.
    cl.viewent.model = nullptr;
    R_View.view_origin[2] += cl.viewheight;
    SwayAngles(R_View.view_angles, 1, 1);
}

void V_SetupView() {
    ClientEntity* ent = ViewEntity();
    if (!ent) return;
    ClientEntity* gun = &cl.viewent;
    // In camera mode neither the stylus nor the drifts may turn the view, though the rest of the
    // frame is still computed.
    if (!cl.camera_mode) {
        cl.viewangles[YAW] += stylus_yaw_rate;
        // Moves the drag's starting yaw by the same amount, so the turn at the screen edge does
        // not alter the drag's own offset.
        stylus_base_yaw += stylus_yaw_rate;
        V_ApplyPitchDrift();
        V_ApplyRollDrift();
    }
    ent->angles[YAW] = cl.viewangles[YAW];
    // The entity's pitch has the opposite sign to the view's. Both angles must be set before
    // V_ViewRoll, which takes its sideways direction from them.
    ent->angles[PITCH] = -cl.viewangles[PITCH];

    const float bob = cl.player_vars.v[PV_MOVETYPE] == MOVETYPE_FLY_VALUE ? 1.0f : V_BobHeight();
    float* o = R_View.view_origin;
    for (int i = 0; i < 3; i++) o[i] = ent->origin[i];
    o[2] += cl.viewheight + bob;
    // A nudge off the exact plane positions the level is built on.
    for (int i = 0; i < 3; i++) o[i] = (float)(o[i] + 1.0 / 32);

    for (int i = 0; i < 3; i++) R_View.view_angles[i] = cl.viewangles[i];
    V_ViewRoll();
    V_IdleSway();

    // Takes the pitch from the client because the entity's copy was just negated.
    Vec3 axes_angles = {cl.viewangles[PITCH], ent->angles[YAW], ent->angles[ROLL]};
    Vec3 forward, right, up;
    Vec_AngleVectors(axes_angles, forward, right, up);
    for (int i = 0; i < 3; i++)
        o[i] += scr_ofsx.value * forward[i] + scr_ofsy.value * right[i] + scr_ofsz.value * up[i];
    V_ClampViewOffset();

    // Gives the weapon the client's roll; V_GunAngles then overwrites yaw and pitch.
    for (int i = 0; i < 3; i++) gun->angles[i] = cl.viewangles[i];
    V_GunAngles();
    for (int i = 0; i < 3; i++) gun->origin[i] = ent->origin[i];
    gun->origin[2] += cl.viewheight;
    // The weapon bobs forward as well as up: a bob of 4 pushes it 1.6 units ahead and lifts it by
    // 4.
    for (int i = 0; i < 3; i++) gun->origin[i] += forward[i] * bob * 0.4f;
    gun->origin[2] += bob;
    // Lifts the weapon so its bottom edge meets the status bar at each size.
    if (viewsize.value == 110) gun->origin[2] += 1;
    else if (viewsize.value == 100) gun->origin[2] += 2;
    else if (viewsize.value == 90) gun->origin[2] += 1;
    else if (viewsize.value == 80) gun->origin[2] += 0.5f;

    const int32_t gun_model = cl.stats[STAT_GUNMODEL];
    gun->model = gun_model >= 0 && gun_model < MAX_PRECACHE ? cl.model_precache[gun_model] : nullptr;
    gun->frame = cl.stats[STAT_GUNFRAME];
    gun->colormap = gun->colorshade ? shade_colormap : vid.colour_map;
    // Only mode 2 passes from the entity to the weapon; any other mode becomes 0. The weapon's
    // higher flag bits are kept: flags of 13 with an entity in mode 2 become 10.
    const int32_t mode = (ent->drawflags & LIGHT_MODE_BITS) == LIGHT_MODE_WEAPON ? LIGHT_MODE_WEAPON : 0;
    gun->drawflags = (gun->drawflags & ~LIGHT_MODE_BITS) | mode;

    // Added after the weapon's angles were taken, so a punch shakes the eye and not the weapon.
    for (int i = 0; i < 3; i++) R_View.view_angles[i] += cl.punchangle[i];

    // Up a stair the eye follows the body at a steady rate, never far behind.
    if (cl.onground && ent->origin[2] - v_state.eye_z > 0) {
        double step = cl.time - cl.oldtime;
        // The client time can step back, and a negative step would lower the eye.
        if (step < 0) step = 0;
        v_state.eye_z = (float)(v_state.eye_z + step * STAIR_RISE_SPEED);
        if (v_state.eye_z > ent->origin[2]) v_state.eye_z = ent->origin[2];
        // After an 18 unit rise and a 0.05 s frame the eye has climbed 4 and is 14 behind, so it
        // is pulled up to 12 behind.
        if (ent->origin[2] - v_state.eye_z > STAIR_MAX_LAG) v_state.eye_z = ent->origin[2] - STAIR_MAX_LAG;
        o[2] += v_state.eye_z - ent->origin[2];
        // The weapon drops by the same amount as the eye, so it stays still on the screen during
        // the climb.
        gun->origin[2] += v_state.eye_z - ent->origin[2];
    } else {
        // Level ground, descents and time in the air follow the body at once, which also sets the
        // starting height for the next stair.
        v_state.eye_z = ent->origin[2];
    }

    // Comes last so that no later step here overwrites the chase view.
    if (chase_active.value) Chase_UpdateView();
}

void V_DrawView() {
    if (!cl.worldmodel || cls.signon != SIGNONS) return;  // the console has the screen
    if (cl.maxclients > 1) {
        // Eye offsets are a single-player liberty.
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("scr_ofsy", "0");
        Cvar_Set("scr_ofsz", "0");
    }
    if (cl.intermission) V_IntermissionView();
    else if (!cl.paused) V_SetupView();
    // Done once for the first render; RenderStereo repeats it before its second one.
    R_PushDynamicLights();
    if (!lcd_x.value) R_RenderViewChecked();
    else RenderStereo();
    V_DrawCrosshair();
}

// ---- Crosshair --------------------------------------------------------------------------

void V_DrawCrosshair() {
    const ScreenRect& r = scr_view_rect;
    const int32_t style = COM_SaturateInt(crosshair.value);
    if (style == 1) {
        Draw_Glyph(r.x + r.width / 2 - 4, COM_SaturateInt(r.y + r.height / 2 + cl_crossy.value), '+');
        return;
    }
    // Style 0 and out-of-range values draw nothing. The remaining styles write pixels straight
    // into the frame buffer, so they need one to exist.
    if (style < 2 || style > 4 || !vid.frame_buffer) return;
    const int32_t rb = vid.row_bytes;
    uint8_t* c = vid.frame_buffer + rb * (r.height / 2 + 4) + r.width / 2;
    if (style == 2) {
        for (int d = 2; d <= 4; d++) {
            // Four arms covering distances 2 to 4, leaving the middle open; multiplying by rb
            // steps whole rows up or down.
            c[-d] = c[d] = 254;
            c[-d * rb] = c[d * rb] = 254;
        }
    } else if (style == 3) {
        c[0] = 251;
    } else {
        c[0] = 251;
        // Arms run only right and down from the centre pixel.
        for (int d = 1; d <= 3; d++) c[d] = c[d * rb] = 251;
    }
}

void V_Crosshair_f() {
    const char* arg = Cmd_Argc() > 1 ? Cmd_Argv(1) : "";
    if (!arg[0] || !strcmp(arg, "0")) {
        // Writes the number directly and leaves the variable's text alone; V_DrawCrosshair reads
        // only the number. Giving no argument turns the crosshair off, just as 0 does.
        crosshair.value = 0;
    } else if (arg[1] == 0 && arg[0] >= '1' && arg[0] <= '4') {
        crosshair.value = (float)(arg[0] - '0');
    } else {
        Con_Print("Unknown argument. Usage: crosshair [0-4]");
    }
}

// ---- Flashes ------------------------------------------------------------------------------

void V_BonusFlash_f() { SetShift(&cl.cshifts[CSHIFT_BONUS], 215, 186, 69, 50); }
// All three flashes write the same bonus slot, so a new one replaces whatever is still showing
// there.
void V_DarkFlash_f() { SetShift(&cl.cshifts[CSHIFT_BONUS], 0, 0, 0, 255); }
void V_WhiteFlash_f() { SetShift(&cl.cshifts[CSHIFT_BONUS], 255, 255, 255, 255); }

// Takes red, green, blue and percent in that order and stores them without limits. Text that is
// not a number also gives 0, and "v_cshift 255 0 0" sets a percent of 0.
void V_ColorShift_f() {
    // A missing argument is empty text and gives 0.
    SetShift(&v_cshift_empty, atoi(Cmd_Argv(1)), atoi(Cmd_Argv(2)), atoi(Cmd_Argv(3)),
             atoi(Cmd_Argv(4)));
}
