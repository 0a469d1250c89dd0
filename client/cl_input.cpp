// The console buttons (+forward, +attack ...), the view turns and the move
// they make each frame, and the move packet sent to the server.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "net/net.h"

// Button states are set by the key commands and read by the view and move code below. In state,
// bit 0 means held, bit 1 pressed and bit 2 released since the last reading. The two key slots let
// two keys share a button, with 0 marking a free slot. CL_ButtonFraction clears the press and
// release bits as it reads, so the order in which the move code asks for a button matters.
ButtonState in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_strafe,
    in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump, in_klook, in_mlook, in_crouch, in_infoplaque;
// Another name for the same storage: a write here changes the button itself.
int32_t& in_mlook_state = in_mlook.state;
int32_t in_impulse;
int32_t info_plaque_held;

constexpr float CL_FORWARD_SPEED = 200.0f;
constexpr float CL_SIDE_SPEED = 225.0f;
constexpr float MOVETYPE_FLY_VALUE = 5.0f;

// The command's argument is the number of the key that caused it.
void CL_ButtonPress(ButtonState* b) {
    const char* arg = Cmd_Argv(1);
    const int k = arg[0] ? COM_Atoi(arg) : -1;  // -1: typed at the console
    if (k == b->keys[0] || k == b->keys[1]) return;  // a key repeat
    if (!b->keys[0]) b->keys[0] = k;
    else if (!b->keys[1]) b->keys[1] = k;
    else {
        // The third key is not stored, so its later release matches no slot and is ignored.
        Con_Printf("Three keys down for a button!\n");
        return;
    }
    // A second key on a held button takes its slot but does not count as a new press.
    if (b->state & 1) return;
    b->state |= 1 + 2;
}

void CL_ButtonRelease(ButtonState* b) {
    const char* arg = Cmd_Argv(1);
    if (!arg[0]) {
        // Typed at the console: whatever holds it lets go.
        b->keys[0] = b->keys[1] = 0;
        // Sets the release bit alone, which also drops a press that was not yet read.
        b->state = 4;
        return;
    }
    const int k = COM_Atoi(arg);
    // A key that is in neither slot changes nothing. If the other key still holds the button, it
    // stays held and no release is noted.
    if (b->keys[0] == k) b->keys[0] = 0;
    else if (b->keys[1] == k) b->keys[1] = 0;
    else return;
    if (b->keys[0] || b->keys[1]) return;
    if (!(b->state & 1)) return;
    b->state &= ~1;
    b->state |= 4;
}

// Estimates the part of the frame the button was held. Pressed and still held gives 0.5, a tap
// 0.25, released and pressed again 0.75, and held throughout 1. A lone release gives 0.
float CL_ButtonFraction(ButtonState* b) {
    const bool held = b->state & 1;
    const bool down = b->state & 2;
    const bool up = b->state & 4;
    float value = 0.0f;
    if (down && up) value = held ? 0.75f : 0.25f;
    else if (down) value = held ? 0.5f : 0.0f;
    else if (!up) value = held ? 1.0f : 0.0f;
    // The press and release bits are used up here. A tap leaves state 6, which reads 0.25 the
    // first time and 0 the second, so a caller needing the value twice must keep it.
    b->state &= 1;
    return value;
}

// Command handlers take no arguments, so each button needs its own pair of functions.
#define CL_BUTTON_COMMANDS(name, button)                        \
    static void CL_Press##name##_f() { CL_ButtonPress(&button); } \
    static void CL_Release##name##_f() { CL_ButtonRelease(&button); }

CL_BUTTON_COMMANDS(MoveUp, in_moveup)
CL_BUTTON_COMMANDS(MoveDown, in_movedown)
CL_BUTTON_COMMANDS(TurnLeft, in_left)
CL_BUTTON_COMMANDS(TurnRight, in_right)
CL_BUTTON_COMMANDS(Forward, in_forward)
CL_BUTTON_COMMANDS(Back, in_back)
CL_BUTTON_COMMANDS(LookUp, in_lookup)
CL_BUTTON_COMMANDS(LookDown, in_lookdown)
CL_BUTTON_COMMANDS(Strafe, in_strafe)
CL_BUTTON_COMMANDS(MoveLeft, in_moveleft)
CL_BUTTON_COMMANDS(MoveRight, in_moveright)
CL_BUTTON_COMMANDS(Speed, in_speed)
CL_BUTTON_COMMANDS(Attack, in_attack)
CL_BUTTON_COMMANDS(Use, in_use)
CL_BUTTON_COMMANDS(Jump, in_jump)
CL_BUTTON_COMMANDS(KLook, in_klook)

static void CL_Impulse_f() { in_impulse = COM_Atoi(Cmd_Argv(1)); }

static void CL_PressMLook_f() { CL_ButtonPress(&in_mlook); }
static void CL_ReleaseMLook_f() {
    CL_ButtonRelease(&in_mlook);
    // The view starts to drift back only once no key holds the button, so letting go of one of two
    // keys does not trigger it.
    if (!(in_mlook.state & 1) && lookspring.value != 0) V_BeginPitchDrift_f();
}

static void CL_PressCrouch_f() {
    if (key_dest == KEYDEST_GAME) CL_ButtonPress(&in_crouch);
}
static void CL_ReleaseCrouch_f() {
    if (key_dest == KEYDEST_GAME) CL_ButtonRelease(&in_crouch);
}
static void CL_PressInfoPlaque_f() {
    if (key_dest != KEYDEST_GAME) return;
    info_plaque_held = 1;
    CL_ButtonPress(&in_infoplaque);
}
static void CL_ReleaseInfoPlaque_f() {
    if (key_dest != KEYDEST_GAME) return;
    info_plaque_held = 0;
    CL_ButtonRelease(&in_infoplaque);
}

void CL_RegisterInputCommands() {
    // The table lasts only for this call, but the names are string literals and stay valid
    // afterwards.
    struct {
        const char* name;
        xcommand_t handler;
    } const commands[] = {
        {"+moveup", CL_PressMoveUp_f},       {"-moveup", CL_ReleaseMoveUp_f},
        {"+movedown", CL_PressMoveDown_f},   {"-movedown", CL_ReleaseMoveDown_f},
        {"+left", CL_PressTurnLeft_f},       {"-left", CL_ReleaseTurnLeft_f},
        {"+right", CL_PressTurnRight_f},     {"-right", CL_ReleaseTurnRight_f},
        {"+forward", CL_PressForward_f},     {"-forward", CL_ReleaseForward_f},
        {"+back", CL_PressBack_f},           {"-back", CL_ReleaseBack_f},
        {"+lookup", CL_PressLookUp_f},       {"-lookup", CL_ReleaseLookUp_f},
        {"+lookdown", CL_PressLookDown_f},   {"-lookdown", CL_ReleaseLookDown_f},
        {"+strafe", CL_PressStrafe_f},       {"-strafe", CL_ReleaseStrafe_f},
        {"+moveleft", CL_PressMoveLeft_f},   {"-moveleft", CL_ReleaseMoveLeft_f},
        {"+moveright", CL_PressMoveRight_f}, {"-moveright", CL_ReleaseMoveRight_f},
        {"+speed", CL_PressSpeed_f},         {"-speed", CL_ReleaseSpeed_f},
        {"+attack", CL_PressAttack_f},       {"-attack", CL_ReleaseAttack_f},
        {"+use", CL_PressUse_f},             {"-use", CL_ReleaseUse_f},
        {"+jump", CL_PressJump_f},           {"-jump", CL_ReleaseJump_f},
        {"impulse", CL_Impulse_f},           {"+klook", CL_PressKLook_f},
        {"-klook", CL_ReleaseKLook_f},       {"+mlook", CL_PressMLook_f},
        {"-mlook", CL_ReleaseMLook_f},       {"+crouch", CL_PressCrouch_f},
        {"-crouch", CL_ReleaseCrouch_f},     {"+infoplaque", CL_PressInfoPlaque_f},
        {"-infoplaque", CL_ReleaseInfoPlaque_f},
    };
    for (const auto& c : commands) Cmd_AddCommand(c.name, c.handler);
}

// ---- The move ----------------------------------------------------------------------------

void CL_TurnView() {
    // The speed key scales the frame time, so it quickens yaw and pitch turns alike.
    const float speed = (in_speed.state & 1) ? (float)Host_FrameTime * cl_anglespeedkey.value : (float)Host_FrameTime;
    const bool flying = cl.player_vars.v[PV_MOVETYPE] == MOVETYPE_FLY_VALUE;

    // With strafe held, left and right do not turn the view; CL_BuildMove makes them sideways
    // movement.
    if (!(in_strafe.state & 1)) {
        cl.viewangles[1] -= speed * cl_yawspeed.value * CL_ButtonFraction(&in_right);
        cl.viewangles[1] += speed * cl_yawspeed.value * CL_ButtonFraction(&in_left);
        cl.viewangles[1] = Vec_AngleMod(cl.viewangles[1]);
    }
    // Forward and back tilt the view while this button is held, and CL_BuildMove tests the same
    // bit to leave them out of the move.
    if (in_klook.state & 1) {
        V_HaltPitchDrift();
        cl.viewangles[0] -= speed * cl_pitchspeed.value * CL_ButtonFraction(&in_forward);
        cl.viewangles[0] += speed * cl_pitchspeed.value * CL_ButtonFraction(&in_back);
    }
    // The fractions read here may already have been consumed above; the
    // right turn is asked only when the left one does not lean.
    if (CL_ButtonFraction(&in_left) != 0 && flying) cl.idealroll = -10;
    else if (CL_ButtonFraction(&in_right) != 0 && flying) cl.idealroll = 10;
    else cl.idealroll = 0;

    // Read once into locals, because a second reading would have lost the press and release bits.
    const float up = CL_ButtonFraction(&in_lookup);
    const float down = CL_ButtonFraction(&in_lookdown);
    cl.viewangles[0] -= speed * cl_pitchspeed.value * up;
    cl.viewangles[0] += speed * cl_pitchspeed.value * down;
    if (up != 0 || down != 0) V_HaltPitchDrift();

    // Looking down raises the pitch, so the view reaches 80 degrees down and 70 up. Roll is held
    // within 50 either way.
    if (cl.viewangles[0] > 80) cl.viewangles[0] = 80;
    if (cl.viewangles[0] < -70) cl.viewangles[0] = -70;
    if (cl.viewangles[2] > 50) cl.viewangles[2] = 50;
    if (cl.viewangles[2] < -50) cl.viewangles[2] = -50;
}

// Before signon is complete the command is left untouched, so the caller must not pass one with
// undefined contents. In camera mode it is zeroed and the view does not turn.
void CL_BuildMove(MoveCommand* cmd) {
    if (cls.signon != SIGNONS) return;
    if (cl.camera_mode) {
        memset(cmd, 0, sizeof *cmd);
        return;
    }
    // Must come before the move is added up, as it takes its share of the button fractions first.
    CL_TurnView();
    memset(cmd, 0, sizeof *cmd);

    if (in_strafe.state & 1) {
        cmd->sidemove += CL_SIDE_SPEED * CL_ButtonFraction(&in_right);
        cmd->sidemove -= CL_SIDE_SPEED * CL_ButtonFraction(&in_left);
    }
    // Adds to any strafing above, so both pairs of keys can push at once. A fresh press gives 0.5
    // * 225 = 112.5.
    cmd->sidemove += CL_SIDE_SPEED * CL_ButtonFraction(&in_moveright);
    cmd->sidemove -= CL_SIDE_SPEED * CL_ButtonFraction(&in_moveleft);
    cmd->upmove += cl_upspeed.value * CL_ButtonFraction(&in_moveup);
    cmd->upmove -= cl_upspeed.value * CL_ButtonFraction(&in_movedown);
    if (!(in_klook.state & 1)) {
        cmd->forwardmove += CL_FORWARD_SPEED * CL_ButtonFraction(&in_forward);
        cmd->forwardmove -= CL_FORWARD_SPEED * CL_ButtonFraction(&in_back);
    }

    // A forward speed above 200 makes running the default and the speed key walk.
    const float factor = cl.player_vars.v[PV_SPEED_FACTOR];
    const bool speed_held = in_speed.state & 1;
    const bool run = (cl_forwardspeed.value <= 200 && speed_held) || (cl_forwardspeed.value > 200 && !speed_held);
    // A factor above 1 replaces the running boost instead of multiplying it. With cl_movespeedkey
    // at 2, a forward move of 200 becomes 200 * 2 * 0.5 = 200 at factor 0.5, but 200 * 1.5 = 300
    // at factor 1.5.
    if (run && factor <= 1) {
        cmd->forwardmove *= cl_movespeedkey.value;
        cmd->sidemove *= cl_movespeedkey.value;
        cmd->upmove *= cl_movespeedkey.value;
    }
    // A factor of 0 counts as none; multiplying by it would stop the player.
    if (factor != 0) {
        cmd->forwardmove *= factor;
        cmd->sidemove *= factor;
        cmd->upmove *= factor;
    }
    cmd->lightlevel = (uint8_t)cl.light_level;
}

// The integer part of a speed as the short the packet holds: values beyond
// the range are held at its ends and NaN is 0, so no speed wraps around.
static int32_t CL_SpeedShort(float speed) {
    // NaN needs its own test, since it would fail both comparisons and reach the cast, which is
    // undefined for it. Other values in range lose their fraction: -112.5 becomes -112.
    if (std::isnan(speed)) return 0;
    if (speed >= 32767.0f) return 32767;
    if (speed <= -32768.0f) return -32768;
    return (int32_t)speed;
}

// The order and width of these writes are the message format and must match what the server reads.
// The first three bytes acknowledge the frame and sequence that CL_ParseReference stored.
void CL_WriteMovePacket(sizebuf* buf, const MoveCommand* cmd) {
    MSG_WriteByte(buf, clc_frameack);
    MSG_WriteByte(buf, cl.ack_frame);
    MSG_WriteByte(buf, cl.ref_sequence);
    MSG_WriteByte(buf, clc_usermove);
    MSG_WriteFloat(buf, (float)cl.mtime[0]);
    for (int i = 0; i < 3; i++) MSG_WriteAngle(buf, cl.viewangles[i]);
    MSG_WriteShort(buf, CL_SpeedShort(cmd->forwardmove));
    MSG_WriteShort(buf, CL_SpeedShort(cmd->sidemove));
    MSG_WriteShort(buf, CL_SpeedShort(cmd->upmove));

    // A tap between two moves still counts once: the pressed bit is taken here.
    int buttons = 0;
    if (in_attack.state & 3) buttons |= 1;
    // Clears the pressed bit and keeps the held bit, so a button held down is reported in every
    // packet.
    in_attack.state &= ~2;
    if (in_jump.state & 3) buttons |= 2;
    in_jump.state &= ~2;
    // Crouch looks at the held bit alone, so a tap that ends before the packet is built is not
    // sent.
    if (in_crouch.state & 1) buttons |= 4;
    MSG_WriteByte(buf, buttons);
    MSG_WriteByte(buf, in_impulse);
    // Reset so that one impulse command goes into one packet.
    in_impulse = 0;
    MSG_WriteByte(buf, cmd->lightlevel);
}

void CL_SendMove(const MoveCommand* cmd) {
    uint8_t data[128];
    sizebuf buf{};
    buf.data = data;
    buf.maxsize = sizeof data;
    cl.cmd = *cmd;
    // Building the packet uses up the attack and jump presses and the impulse. That happens before
    // the returns below, so they are spent even when nothing is sent.
    CL_WriteMovePacket(&buf, cmd);
    if (cls.demoplayback) return;
    cl.movemessages++;
    if (cl.movemessages <= 2) return;  // the first two moves of a level stay home
    if (NET_SendUnreliableMessage(cls.netcon, &buf) == -1) {
        Con_Printf("CL_SendMove: lost server connection\n");
        CL_DropConnection();
    }
}
