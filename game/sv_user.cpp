// Client moves on the server: every message a client sent since the last
// step is read, its commands filtered, and its newest move turned into the
// player's velocity (friction, acceleration, flying, swimming, the water
// jump) before physics moves the player. The view roll and the ideal pitch on
// slopes are set here too.
//
// Client messages are outside input: every read is checked for running past
// the message before its value is used, and a malformed message drops only
// the client that sent it. A command line from a client is only ever run as
// a line or printed as an argument.
#include "game/sv_user.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/sv_phys.h"
#include "game/world.h"
#include "net/net.h"

const char* const sv_client_commands[SV_CLIENT_COMMAND_COUNT] = {
    "status", "god",   "notarget", "fly",   "name",  "playerclass", "noclip", "say",  "say_team", "tell",
    "color",  "kill",  "pause",    "spawn", "begin", "prespawn",    "kick",   "ping", "give",     "ban",
};

MoveCommand sv_player_move;
float* sv_player_origin;
float* sv_player_velocity;
float* sv_player_angles;
int32_t sv_player_onground;
Vec3 sv_wishdir;
float sv_wishspeed;

namespace {

constexpr int PING_SLOTS = 16;
constexpr int BUTTON_ATTACK = 0x1;
constexpr int BUTTON_JUMP = 0x2;
constexpr int BUTTON_CROUCH = 0x4;
// The bit of the player's second flag word that follows the third button.
constexpr int MORE_FLAG_CROUCH = 0x1000;

// Game-logic words of the player that EntityFields leaves unnamed.
constexpr int32_t WORD_SWIM_LEVEL = 67;  // the class level that sets a class 1 swimmer's speed
constexpr int32_t WORD_INVENTORY_SELECTED = 146;

constexpr float FRICTION_LOOKAHEAD = 16;
constexpr float FRICTION_DROP = 34;
constexpr float PUNCH_DECAY = 10;
constexpr float AIR_WISH_CAP = 30;
constexpr float SINK_SPEED = 60;
constexpr float ROLL_SCALE = 4;
constexpr int PITCH_SAMPLES = 6;
constexpr float PITCH_SAMPLE_STEP = 12;
constexpr float PITCH_SAMPLE_FIRST = 3;  // samples start this many steps ahead
constexpr float PITCH_DROP = 160;
constexpr double SV_PI = 3.141592653589793;
constexpr float STEP_TOLERANCE = 0.001f;

int SV_Movetype(Edict* ent) { return COM_SaturateInt(ED_Vars(ent)->movetype); }
int32_t SV_PlayerFlags() { return COM_SaturateInt(ED_Vars(SV_Player)->flags); }
float& SV_PlayerWord(int32_t word) { return ED_Words(SV_Player)[word].f; }

// A trace of this module: a point from start to end, monsters ignored, the
// player's hull choice set aside so that the point hull is used.
TraceResult SV_PlayerPointTrace(const Vec3 start, const Vec3 end) {
    EntityFields* v = ED_Vars(SV_Player);
    const float hull_choice = v->hull_choice;
    v->hull_choice = 0;
    TraceResult trace = SV_Move(start, Vec_Origin, Vec_Origin, end, MOVE_NOMONSTERS, SV_Player);
    v->hull_choice = hull_choice;
    return trace;
}

// Wish velocity scaled down to sv_maxspeed; gives the (capped) wish speed.
float SV_CapWishVelocity(Vec3 wishvel) {
    float wishspeed = Vec_Length(wishvel);
    if (wishspeed > sv_maxspeed.value) {
        Vec_Scale(wishvel, sv_maxspeed.value / wishspeed, wishvel);
        wishspeed = sv_maxspeed.value;
    }
    return wishspeed;
}

// Friction on the whole velocity, then acceleration toward the wish velocity:
// the common end of flying and swimming.
void SV_FreeMoveAccelerate(Vec3 wishvel, float wishspeed) {
    const float frametime = (float)Host_FrameTime;
    float* velocity = sv_player_velocity;
    const float speed = Vec_Length(velocity);
    float newspeed = 0;
    if (speed != 0) {
        newspeed = speed - frametime * speed * sv_friction.value;
        if (newspeed < 0) newspeed = 0;
        Vec_Scale(velocity, newspeed / speed, velocity);
    }
    if (wishspeed == 0) return;
    const float addspeed = wishspeed - newspeed;
    if (addspeed <= 0) return;
    Vec_Normalize(wishvel);
    float accelspeed = sv_accelerate.value * wishspeed * frametime;
    if (accelspeed > addspeed) accelspeed = addspeed;
    Vec_MultiplyAdd(velocity, accelspeed, wishvel, velocity);
}

// The swimming speed of a player class: class 1 by its level word.
float SV_SwimFactor() {
    const int player_class = COM_SaturateInt(ED_Vars(SV_Player)->class_number);
    if (player_class == 5) return 0.5f;
    if (player_class != 1) return 0.7f;
    switch (COM_SaturateInt(SV_PlayerWord(WORD_SWIM_LEVEL))) {
    case 1: return 0.75f;
    case 2: return 0.8f;
    case 3:
    case 4: return 0.85f;
    case 5:
    case 6: return 0.9f;
    case 7:
    case 8: return 0.95f;
    default: return 1.0f;
    }
}

// The whole part of a difference of two traced floor heights. The traces'
// float rounding puts an even step of 8 a few millionths to either side, so a
// difference that close to a whole number counts as that number.
int32_t SV_WholeStep(float difference) {
    const float nearest = std::round(difference);
    if (std::fabs(difference - nearest) < STEP_TOLERANCE) return COM_SaturateInt(nearest);
    return COM_SaturateInt(difference);
}

// clc_command: the filter, the privileged slot's local rights, or a report.
void SV_ClientCommand(ClientSlot* client, const char* line) {
    if (SV_ClientCommandAllowed(line))
        Cmd_ExecuteLine(line, CMDSRC_CLIENT);
    else if (client->privileged)
        Cbuf_PrependText(line);
    else
        Con_DevPrintf("%s tried to %s\n", client->name, line);
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------

bool SV_ClientCommandAllowed(const char* line) {
    for (const char* name : sv_client_commands)
        if (!COM_Strncasecmp(line, name, (int32_t)strlen(name))) return true;
    return false;
}

void SV_RunClients() {
    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        Host_CurrentClient = client;
        if (!client->active) continue;
        SV_Player = client->player_entity;
        if (!SV_ReadClientMessage()) {
            // A command may have removed the client already; removing it
            // twice would count its connection off twice.
            Host_CurrentClient = client;
            if (client->active) Host_RemoveClient(false);
            continue;
        }
        if (!client->spawned) {
            memset(&client->move, 0, sizeof client->move);
            continue;
        }
        // A single player's world stands still while the console or a menu has the keys.
        if (!SV_State.paused && (SV_Persistent.maxclients > 1 || key_dest == KEYDEST_GAME)) SV_ClientThink();
    }
}

bool SV_ReadClientMessage() {
    ClientSlot* client = Host_CurrentClient;
    for (;;) {
        const int result = NET_GetMessage(client->connection);
        if (result == -1) {
            Sys_WriteConsoleText("SV_ReadClientMessage: NET_GetMessage failed\n");
            return false;
        }
        if (result == 0) return true;
        MSG_BeginReading();

        for (bool more = true; more;) {
            if (!client->active) return false;
            if (MSG_BadRead) {
                Sys_WriteConsoleText("SV_ReadClientMessage: badread\n");
                return false;
            }
            const int32_t type = MSG_ReadChar();
            switch (type) {
            case -1:  // the end of this message
                more = false;
                break;
            case clc_keepalive:
                break;
            case clc_disconnect:
                return false;
            case clc_usermove:
                SV_ReadClientMove(&client->move);
                break;
            case clc_command: {
                const char* line = MSG_ReadString();
                if (!MSG_BadRead) SV_ClientCommand(client, line);
                break;
            }
            case clc_inventory: {
                const int32_t item = MSG_ReadByte();
                if (!MSG_BadRead) SV_PlayerWord(WORD_INVENTORY_SELECTED) = (float)item;
                break;
            }
            case clc_frameack: {
                const int32_t frame = MSG_ReadByte();
                const int32_t sequence = MSG_ReadByte();
                if (MSG_BadRead) break;
                client->acknowledged_frame = (uint8_t)frame;
                client->acknowledged_sequence = (uint8_t)sequence;
                break;
            }
            default:
                Sys_WriteConsoleText("SV_ReadClientMessage: unknown command char\n");
                return false;
            }
        }
    }
}

void SV_ReadClientMove(MoveCommand* move) {
    ClientSlot* client = Host_CurrentClient;
    const float stamp = MSG_ReadFloat();
    Vec3 angles;
    for (float& a : angles) a = MSG_ReadAngle();
    const int32_t forward = MSG_ReadShort();
    const int32_t side = MSG_ReadShort();
    const int32_t up = MSG_ReadShort();
    const int32_t buttons = MSG_ReadByte();
    const int32_t impulse = MSG_ReadByte();
    const int32_t light = MSG_ReadByte();
    // A move cut short is not applied; the reader drops the client for it.
    if (MSG_BadRead) return;

    // The count wraps rather than overflowing; the slot is always in range.
    const uint32_t count = (uint32_t)client->ping_count;
    client->ping_times[count % PING_SLOTS] = (float)(SV_State.time - stamp);
    client->ping_count = (int32_t)(count + 1);

    EntityFields* v = ED_Vars(SV_Player);
    Vec_Copy(angles, v->view_angles);
    move->forwardmove = (float)forward;
    move->sidemove = (float)side;
    move->upmove = (float)up;

    v->button0 = (float)(buttons & BUTTON_ATTACK);
    v->button2 = (float)((buttons & BUTTON_JUMP) >> 1);
    int32_t more_flags = COM_SaturateInt(v->more_flags);
    more_flags = (buttons & BUTTON_CROUCH) ? more_flags | MORE_FLAG_CROUCH : more_flags & ~MORE_FLAG_CROUCH;
    v->more_flags = (float)more_flags;

    if (impulse) v->impulse = (float)impulse;
    v->light_level = (float)light;
}

// ---- Moving --------------------------------------------------------------------------

void SV_ClientThink() {
    EntityFields* v = ED_Vars(SV_Player);
    const int movetype = SV_Movetype(SV_Player);
    if (movetype == (int)MOVETYPE_NONE) return;

    sv_player_onground = (SV_PlayerFlags() & FL_ONGROUND) != 0;
    sv_player_origin = v->origin;
    sv_player_velocity = v->velocity;
    sv_player_angles = v->angles;

    SV_DropPunchAngle();
    if (v->health <= 0) return;

    sv_player_move = Host_CurrentClient->move;
    Vec3 view;
    Vec_Add(v->view_angles, v->punch_angle, view);
    sv_player_angles[ROLL] = V_RollFromVelocity(sv_player_angles, sv_player_velocity) * ROLL_SCALE;
    if (v->fix_angle == 0) {
        sv_player_angles[PITCH] = -view[PITCH] / 3;
        sv_player_angles[YAW] = view[YAW];
    }

    if (SV_PlayerFlags() & FL_WATERJUMP) {
        SV_WaterJump();
        return;
    }
    if (v->water_level >= 2 && movetype != (int)MOVETYPE_NOCLIP) {
        SV_WaterMove();
        return;
    }
    if (movetype == (int)MOVETYPE_FLY)
        SV_ClientFlyMove();
    else
        SV_AirMove();
}

void SV_DropPunchAngle() {
    float* punch = ED_Vars(SV_Player)->punch_angle;
    float length = Vec_Normalize(punch);
    length -= PUNCH_DECAY * (float)Host_FrameTime;
    if (length < 0) length = 0;
    Vec_Scale(punch, length, punch);
}

void SV_AirMove() {
    EntityFields* v = ED_Vars(SV_Player);
    Vec3 forward, right, up;
    Vec_AngleVectors(v->angles, forward, right, up);

    float fmove = sv_player_move.forwardmove;
    const float smove = sv_player_move.sidemove;
    // Just out of the water the player may not back into it.
    if (SV_State.time < v->teleport_time && fmove < 0) fmove = 0;

    Vec3 wishvel;
    for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * fmove + right[i] * smove;
    wishvel[2] = SV_Movetype(SV_Player) == (int)MOVETYPE_WALK ? 0 : sv_player_move.upmove;

    Vec_Copy(wishvel, sv_wishdir);
    sv_wishspeed = Vec_Normalize(sv_wishdir);
    if (sv_wishspeed > sv_maxspeed.value) {
        Vec_Scale(wishvel, sv_maxspeed.value / sv_wishspeed, wishvel);
        sv_wishspeed = sv_maxspeed.value;
    }

    if (SV_Movetype(SV_Player) == (int)MOVETYPE_NOCLIP) {
        Vec_Copy(wishvel, sv_player_velocity);
    } else if (sv_player_onground) {
        SV_UserFriction();
        SV_Accelerate();
    } else {
        SV_AirAccelerate(wishvel);
    }
}

void SV_UserFriction() {
    EntityFields* v = ED_Vars(SV_Player);
    float* velocity = sv_player_velocity;
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    if (speed == 0) return;

    // Ground 16 units ahead decides whether the player is at an edge.
    Vec3 start, stop;
    start[0] = sv_player_origin[0] + velocity[0] / speed * FRICTION_LOOKAHEAD;
    start[1] = sv_player_origin[1] + velocity[1] / speed * FRICTION_LOOKAHEAD;
    start[2] = sv_player_origin[2] + v->mins[2];
    Vec_Copy(start, stop);
    stop[2] = start[2] - FRICTION_DROP;
    const TraceResult trace = SV_PlayerPointTrace(start, stop);

    // The older programs leave the factor to the engine.
    if (pr_layout == PROGS_LAYOUT_111) v->friction = 1.0f;
    float friction = sv_friction.value * v->friction;
    if (trace.fraction == 1.0f) friction *= sv_edgefriction.value;

    const float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    double newspeed = speed - Host_FrameTime * control * friction;
    if (newspeed < 0) newspeed = 0;
    newspeed /= speed;
    for (int i = 0; i < 3; i++) velocity[i] = (float)(velocity[i] * newspeed);
}

void SV_Accelerate() {
    const float current = Vec_DotProduct(sv_player_velocity, sv_wishdir);
    const float addspeed = sv_wishspeed - current;
    if (addspeed <= 0) return;
    double accelspeed = sv_accelerate.value * Host_FrameTime * sv_wishspeed;
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; i++) sv_player_velocity[i] = (float)(sv_player_velocity[i] + accelspeed * sv_wishdir[i]);
}

void SV_AirAccelerate(Vec3 wishveloc) {
    float wishspd = Vec_Normalize(wishveloc);
    if (wishspd > AIR_WISH_CAP) wishspd = AIR_WISH_CAP;
    const float current = Vec_DotProduct(sv_player_velocity, wishveloc);
    const float addspeed = wishspd - current;
    if (addspeed <= 0) return;
    // The step follows the whole wish speed; only the target is capped.
    float accelspeed = sv_accelerate.value * sv_wishspeed * (float)Host_FrameTime;
    if (accelspeed > addspeed) accelspeed = addspeed;
    Vec_MultiplyAdd(sv_player_velocity, accelspeed, wishveloc, sv_player_velocity);
}

void SV_ClientFlyMove() {
    // Flying has no pitch drift on the local client's view.
    if (cls.state != CS_DEDICATED) {
        cl.no_drift = 0;
        cl.drift_move_time = 0;
    }
    EntityFields* v = ED_Vars(SV_Player);
    Vec3 forward, right, up;
    Vec_AngleVectors(v->view_angles, forward, right, up);
    Vec3 wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = forward[i] * sv_player_move.forwardmove + right[i] * sv_player_move.sidemove +
                     up[i] * sv_player_move.upmove;
    const float wishspeed = SV_CapWishVelocity(wishvel);
    SV_FreeMoveAccelerate(wishvel, wishspeed);
}

void SV_WaterMove() {
    EntityFields* v = ED_Vars(SV_Player);
    Vec3 forward, right, up;
    Vec_AngleVectors(v->view_angles, forward, right, up);
    Vec3 wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = forward[i] * sv_player_move.forwardmove + right[i] * sv_player_move.sidemove;
    if (sv_player_move.forwardmove == 0 && sv_player_move.sidemove == 0 && sv_player_move.upmove == 0)
        wishvel[2] -= SINK_SPEED;
    else
        wishvel[2] += sv_player_move.upmove;
    const float wishspeed = SV_CapWishVelocity(wishvel) * SV_SwimFactor();
    SV_FreeMoveAccelerate(wishvel, wishspeed);
}

void SV_WaterJump() {
    EntityFields* v = ED_Vars(SV_Player);
    if (SV_State.time > v->teleport_time || v->water_level == 0) {
        v->flags = (float)(SV_PlayerFlags() & ~FL_WATERJUMP);
        v->teleport_time = 0;
    }
    sv_player_velocity[0] = v->move_dir[0];
    sv_player_velocity[1] = v->move_dir[1];
}

// ---- Ideal pitch ----------------------------------------------------------------------

void SV_SetIdealPitch() {
    EntityFields* v = ED_Vars(SV_Player);
    if (!(SV_PlayerFlags() & FL_ONGROUND) || SV_Movetype(SV_Player) == (int)MOVETYPE_FLY) return;

    const double angle = v->angles[YAW] * 2 * SV_PI / 360;
    const float sinval = (float)std::sin(angle);
    const float cosval = (float)std::cos(angle);
    float heights[PITCH_SAMPLES];
    for (int i = 0; i < PITCH_SAMPLES; i++) {
        const float reach = (i + PITCH_SAMPLE_FIRST) * PITCH_SAMPLE_STEP;
        Vec3 top, bottom;
        top[0] = v->origin[0] + cosval * reach;
        top[1] = v->origin[1] + sinval * reach;
        top[2] = v->origin[2] + v->view_offset[2];
        Vec_Copy(top, bottom);
        bottom[2] -= PITCH_DROP;
        const TraceResult trace = SV_PlayerPointTrace(top, bottom);
        // A wall or a drop ahead says nothing about the slope.
        if (trace.allsolid || trace.fraction == 1.0f) return;
        heights[i] = top[2] + trace.fraction * (bottom[2] - top[2]);
    }

    int32_t dir = 0;
    int steps = 0;
    for (int i = 1; i < PITCH_SAMPLES; i++) {
        const int32_t step = SV_WholeStep(heights[i] - heights[i - 1]);
        if (step == 0) continue;
        if (dir && step != dir) return;  // an uneven slope
        steps++;
        dir = step;
    }
    if (!dir) {
        v->ideal_pitch = 0;
        return;
    }
    if (steps < 2) return;
    v->ideal_pitch = -dir * sv_idealpitchscale.value;
}
