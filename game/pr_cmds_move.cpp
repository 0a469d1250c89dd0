// The second group of builtins: stepping, dropping and turning the subject
// entity, aiming, light styles, numbers, the message writers and the messages
// builtins compose themselves, static entities, spawn parameters, level
// change, frame stepping, effects, the view basis, surface tilt, the text
// table, the objective mask and the debugging builtins.
//
// Every entity argument goes through PROG_TO_EDICT; every table index a
// program passes (light style, effect slot, objective bit, text line) is
// tested before it is used, and game text only ever reaches a format as a
// "%s" argument.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "game/model.h"
#include "game/pr_cmds.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_effects.h"
#include "game/sv_move.h"
#include "game/world.h"
#include "render/render.h"

namespace {

// The builtins take no C arguments: they fetch their parameters by position, act on an edict or on
// server state, and leave a result, if they have one, in the return words. Movement and frame
// stepping act on the entity named by the subject_entity global, which a step has to put back
// because it can run other game code. Network output is appended to buffers in SV_State or in a
// client slot. The view basis globals are shared too: aiming and the vector builtins read them, so
// the program must set them first, and tilting overwrites two of them.
constexpr int LIGHT_LEVELS = 26;         // "a" .. "z"
constexpr int LIGHT_STEP = 22;           // brightness per letter
constexpr float DROP_DEPTH = 256;
constexpr float AIM_RAISE = 20;
constexpr float AIM_REACH = 2048;
// Counted in words from the start of the entity's fields, so it is right only for a program whose
// field layout puts this value there; the same goes for PLAYER_CLASS_WORD.
constexpr int32_t YAW_SPEED_WORD = 121;  // float, degrees per turn
constexpr int32_t PLAYER_CLASS_WORD = 59;

// One-letter style texts, static so the style table may point at them.
const char* const pf_light_letters[LIGHT_LEVELS] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                    "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                                    "s", "t", "u", "v", "w", "x", "y", "z"};

// ---- Parameters and results -----------------------------------------------------------

Edict* PF_Self() { return PROG_TO_EDICT(PR_GLOBAL(subject_entity)); }

// Fields hold flags as a float, so they become an integer before a bit is tested or added.
int32_t PF_Flags(Edict* e) { return COM_SaturateInt(ED_Vars(e)->flags); }
float& PF_YawSpeed(Edict* e) { return ED_Words(e)[YAW_SPEED_WORD].f; }

// The client slot of a player entity, or null for any other entity.
ClientSlot* PF_ClientOf(Edict* e) {
    // Edict 0 is the world and players are 1 to maxclients, while slots count from 0: edict 3 has
    // slot 2.
    const int32_t n = NUM_FOR_EDICT(e);
    if (n < 1 || n > SV_Persistent.maxclients) return nullptr;
    return &SV_Persistent.clients[n - 1];
}

// ---- Shared steps -----------------------------------------------------------------------

// The style number of parameter 0; the style table has 64 entries.
int32_t PF_StyleArgument() {
    const int32_t style = PF_Int(0);
    // PR_RuntimeError does not come back, so callers may index the style tables with the result
    // unchecked.
    if (style < 0 || style >= MAX_LIGHTSTYLES) PR_RuntimeError("light style %d outside 0..%d", style, MAX_LIGHTSTYLES - 1);
    return style;
}

// Stores a style's text and, in a running level, tells every client. While
// the level loads nothing is sent: clients receive every style as they spawn.
void PF_SetLightStyle(int32_t style, const char* text) {
    // The table keeps the pointer, so the text has to outlive the entry.
    SV_State.lightstyles[style] = text;
    if (SV_State.state != SERVER_ACTIVE) return;
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        // A slot is skipped only when it is neither active nor spawned, so a client still joining
        // gets the change as well.
        if (!client->active && !client->spawned) continue;
        MSG_WriteChar(&client->message, svc_lightstyle);
        MSG_WriteChar(&client->message, style);
        MSG_WriteString(&client->message, text);
    }
}

// The buffer a writer appends to, by the destination of parameter 0.
sizebuf* PF_WriteDest() {
    // Destination 1 depends on the message_target global, which is read afresh at each write, so
    // the program must set it before the first write of a message and leave it alone until the
    // last.
    switch (PF_Int(0)) {
    case 0:
        return &SV_State.datagram;
    case 1: {
        ClientSlot* client = PF_ClientOf(PROG_TO_EDICT(PR_GLOBAL(message_target)));
        if (!client) PR_RuntimeError("WriteDest: not a client");
        return &client->message;
    }
    case 2:
        return &SV_State.reliable_datagram;
    case 3:
        return &SV_State.signon;
    default:
        PR_RuntimeError("WriteDest: bad destination");
    }
}

void PF_WriteCoords(sizebuf* buf, const float* v) {
    for (int i = 0; i < 3; i++) MSG_WriteCoord(buf, v[i]);
}

// A step of the subject entity, with the running function and the subject
// put back afterwards: the step may touch triggers, which run game logic.
void PF_StepSelf(const Vec3 move, bool relink, bool set_trace) {
    // The entity, function and subject are fetched before the step, since game code run by the
    // step can change the globals they come from.
    Edict* self = PF_Self();
    ProgsFunction* const function = pr_current_function;
    const int32_t subject = PR_GLOBAL(subject_entity);
    const bool stepped = SV_MoveStep(self, move, relink, true, set_trace);
    pr_current_function = function;
    PR_GLOBAL(subject_entity) = subject;
    // Stored after the step, so that a result left by a trigger's code cannot replace this one.
    PF_ReturnFloat(stepped ? 1.0f : 0.0f);
}

// A trace for aiming: a point from start to end, with the hull chosen by the
// zero box whatever the aiming entity asks for otherwise.
TraceResult PF_AimTrace(Edict* ent, const Vec3 start, const Vec3 end) {
    return SV_MoveByBox(start, Vec_Origin, Vec_Origin, end, MOVE_NORMAL, ent);
}

// Team play protects the aimer's own team (a team above 0).
bool PF_SameTeam(Edict* a, Edict* b) {
    return teamplay.value != 0 && ED_Vars(a)->team > 0 && ED_Vars(a)->team == ED_Vars(b)->team;
}

void PF_InViewBasis(const Vec3 v, Vec3 out) {
    // Each round reads the whole of v after writing part of out, so the two must be different
    // arrays. The components count along right, forward and up in that order: (0, 100, 0) is 100
    // units forward.
    for (int i = 0; i < 3; i++)
        out[i] = v[0] * PR_GLOBAL(view_right)[i] + v[1] * PR_GLOBAL(view_forward)[i] + v[2] * PR_GLOBAL(view_up)[i];
}

float PF_Random01() { return (float)(DevSys_Rand() * (1.0 / 32767)); }

}  // namespace

// ---- Debugging ---------------------------------------------------------------------------

void PF_PrintAllEdicts() { ED_PrintAll_f(); }

void PF_TraceOn() { pr_trace_on = 1; }

void PF_TraceOff() { pr_trace_on = 0; }

void PF_PrintEdict() { ED_PrintEdictNum(NUM_FOR_EDICT(PF_Edict(0))); }

// ---- Movement of the subject entity -------------------------------------------------------

void PF_WalkMove() {
    Edict* self = PF_Self();
    // An entity that is neither standing, flying nor swimming cannot walk; it stays put and the
    // program gets 0.
    if (!(PF_Flags(self) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        PF_ReturnFloat(0);
        return;
    }
    // Degrees to radians. Yaw 90 with distance 16 gives a move of about (0, 16, 0); the vertical
    // part is always 0.
    const float yaw = (float)(PF_Float(0) * PF_PI * 2 / 360);
    const float dist = PF_Float(1);
    const Vec3 move = {(float)(std::cos((double)yaw) * dist), (float)(std::sin((double)yaw) * dist), 0};
    PF_StepSelf(move, true, PF_Int(2) != 0);
}

void PF_MoveStep() {
    const Vec3 move = {PF_Float(0), PF_Float(1), PF_Float(2)};
    // Unlike PF_WalkMove, this takes the move as three components, asks for no ground contact and
    // does not have the entity relinked.
    PF_StepSelf(move, false, PF_Int(3) != 0);
}

void PF_DropToFloor() {
    Edict* self = PF_Self();
    EntityFields* v = ED_Vars(self);
    Vec3 end;
    Vec_Copy(v->origin, end);
    // The search goes 256 units down from the present origin, using the entity's own box.
    end[2] -= DROP_DEPTH;
    const TraceResult trace = SV_Move(v->origin, v->mins, v->maxs, end, MOVE_NORMAL, self);
    // A fraction of 1 means nothing was hit within that depth, and allsolid that the whole trace
    // lay inside something solid. Either way the entity is left unmoved.
    if (trace.fraction == 1 || trace.allsolid) {
        PF_ReturnFloat(0);
        return;
    }
    Vec_Copy(trace.endpos, v->origin);
    // The origin was written directly, so the entity has to be linked again for the world to find
    // it at its new place.
    SV_LinkEdict(self, 0);
    v->flags = (float)(PF_Flags(self) | FL_ONGROUND);
    // The value 0 is the byte offset of edict 0, so a hit without an entity counts as standing on
    // the world.
    v->ground_entity = trace.ent ? EDICT_TO_PROG(trace.ent) : 0;
    PF_ReturnFloat(1);
}

void PF_ChangeYaw() {
    Edict* self = PF_Self();
    EntityFields* v = ED_Vars(self);
    const float current = Vec_AngleMod(v->angles[1]);
    const float ideal = v->wanted_yaw;
    const float speed = PF_YawSpeed(self);
    if (current == ideal) {
        PF_ReturnFloat(0);
        return;
    }
    // The shorter way round.
    float move = ideal - current;
    // Going from 350 to 10 starts as -340 and becomes 20; going from 10 to 350 starts as 340 and
    // becomes -20.
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else if (move <= -180) {
        move += 360;
    }
    // The result is the whole remaining turn, before it is cut to the speed: with 20 to go and a
    // speed of 15 the program gets 20, though the entity turns 15.
    PF_ReturnFloat(move);
    if (move > 0) {
        if (move > speed) move = speed;
    } else if (move < -speed) {
        move = -speed;
    }
    // Brings the sum back into one turn, so 350 plus 15 is stored as about 5.
    v->angles[1] = Vec_AngleMod(current + move);
}

void PF_CheckBottom() { PF_ReturnFloat(SV_CheckBottom(PF_Edict(0)) ? 1.0f : 0.0f); }

void PF_PointContents() { PF_ReturnFloat((float)SV_PointContents(PR_Parm(0))); }

void PF_NextEntity() {
    // The search starts after the given entity, so a program walks the list by passing back each
    // result, beginning with the world.
    for (int32_t i = NUM_FOR_EDICT(PF_Edict(0)) + 1; i < ed_num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (!e->free) {
            PF_ReturnEdict(e);
            return;
        }
    }
    // The world marks the end of the list; passing it in again would start over.
    PF_ReturnEdict(EDICT_NUM(0));
}

// ---- Aiming ------------------------------------------------------------------------------

void PF_Aim() {
    Edict* ent = PF_Edict(0);
    Vec3 start, end;
    Vec_Copy(PR_Parm(1), start);
    start[2] += AIM_RAISE;
    const float* forward = PR_GLOBAL(view_forward);
    for (int i = 0; i < 3; i++) end[i] = start[i] + AIM_REACH * forward[i];

    // Straight ahead already hits something that can be hurt.
    TraceResult trace = PF_AimTrace(ent, start, end);
    // A teammate straight ahead does not count as a hit here, so the search below may still turn
    // the aim to someone else.
    if (trace.ent && ED_Vars(trace.ent)->take_damage == 1 && !PF_SameTeam(ent, trace.ent)) {
        PF_ReturnVector(forward);
        return;
    }

    // This is a cosine, not a length: both vectors compared are of unit length. A value of 0.93
    // admits targets up to about 21.6 degrees off the line of view.
    float best_dist = sv_aim.value;
    Edict* best = nullptr;
    for (int32_t i = 1; i < ed_num_edicts; i++) {
        Edict* check = EDICT_NUM(i);
        const EntityFields* c = ED_Vars(check);
        if (c->take_damage != 1 || check == ent || PF_SameTeam(ent, check)) continue;
        Vec3 centre, dir;
        // The middle of the box, which need not be the origin: origin z 100 with mins -24 and maxs
        // 32 gives 104.
        for (int k = 0; k < 3; k++) centre[k] = (float)(c->origin[k] + 0.5 * ((double)c->mins[k] + c->maxs[k]));
        Vec_Subtract(centre, start, dir);
        Vec_Normalize(dir);
        const float dist = Vec_DotProduct(dir, forward);
        // The limit rises with each accepted target, so the one nearest the line of view wins,
        // however far away it is. Testing the angle first also saves traces for targets that could
        // not win.
        if (dist < best_dist) continue;
        trace = PF_AimTrace(ent, start, centre);
        // The trace must end on the candidate itself; anything else in between hides it.
        if (trace.ent == check) {
            best_dist = dist;
            best = check;
        }
    }
    if (!best) {
        PF_ReturnVector(forward);
        return;
    }
    const EntityFields* b = ED_Vars(best);
    // The final aim goes above the origin by half of maxs, not to the box's middle used in the
    // search: origin z 100 with maxs 32 gives 116.
    const Vec3 target = {b->origin[0], b->origin[1], b->origin[2] + 0.5f * b->maxs[2]};
    Vec3 dir, result;
    Vec_Subtract(target, start, dir);
    const float dist = Vec_DotProduct(dir, forward);
    Vec_Scale(forward, dist, result);
    // Only the height is corrected. With forward (1, 0, 0) and a target at (100, 10, 20) from the
    // start, the scaled forward is (100, 0, 0) and the result points along (100, 0, 20), so the
    // sideways 10 is ignored.
    result[2] = dir[2];
    Vec_Normalize(result);
    PF_ReturnVector(result);
}

// ---- Light styles ------------------------------------------------------------------------

void PF_LightStyle() {
    const int32_t style = PF_StyleArgument();
    PF_SetLightStyle(style, PF_String(1));
}

void PF_LightStyleStatic() {
    const int32_t style = PF_StyleArgument();
    int32_t value = PF_Int(1);
    // Clamped to the letter table, so -3 becomes "a" and 40 becomes "z"; 12 is "m".
    if (value < 0) value = 0;
    if (value > LIGHT_LEVELS - 1) value = LIGHT_LEVELS - 1;
    PF_SetLightStyle(style, pf_light_letters[value]);
}

void PF_LightStyleValue() {
    const int32_t style = PF_Int(0);
    // A bad style reads as 0 here, whereas the two setters raise a run-time error.
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        PF_ReturnFloat(0);
        return;
    }
    // Undoes the brightness scale: 264 / 22 gives 12, the level that PF_LightStyleStatic takes for
    // "m".
    PF_ReturnFloat((float)(R_LightStyleValues[style] / LIGHT_STEP));
}

// ---- Numbers -----------------------------------------------------------------------------

void PF_Round() {
    const double x = PF_Float(0);
    // Adding 0.1 before cutting the fraction moves a number up only when it is within about a
    // tenth of the next one: 1.95 gives 2, 1.5 gives 1, and -1.95 gives -2.
    PF_ReturnFloat((float)(x > 0 ? std::trunc(x + 0.1) : std::trunc(x - 0.1)));
}

void PF_Floor() { PF_ReturnFloat((float)std::floor((double)PF_Float(0))); }

void PF_Ceil() { PF_ReturnFloat((float)std::ceil((double)PF_Float(0))); }

// A negative argument gives NaN, which goes back to the program as it is.
void PF_Sqrt() { PF_ReturnFloat((float)std::sqrt((double)PF_Float(0))); }

void PF_Cos() {
    // The program passes degrees.
    const float radians = (float)(PF_Float(0) * PF_PI * 2 / 360);
    PF_ReturnFloat((float)std::cos((double)radians));
}

void PF_Sin() {
    const float radians = (float)(PF_Float(0) * PF_PI * 2 / 360);
    PF_ReturnFloat((float)std::sin((double)radians));
}

// ---- Message writers ---------------------------------------------------------------------

void PF_WriteByte() { MSG_WriteByte(PF_WriteDest(), PF_Int(1)); }

void PF_WriteChar() { MSG_WriteChar(PF_WriteDest(), PF_Int(1)); }

void PF_WriteShort() { MSG_WriteShort(PF_WriteDest(), PF_Int(1)); }

void PF_WriteLong() { MSG_WriteLong(PF_WriteDest(), PF_Int(1)); }

void PF_WriteCoord() { MSG_WriteCoord(PF_WriteDest(), PF_Float(1)); }

void PF_WriteAngle() { MSG_WriteAngle(PF_WriteDest(), PF_Float(1)); }

void PF_WriteString() {
    const char* text = PF_String(1);
    MSG_WriteString(PF_WriteDest(), text);
}

void PF_WriteEntity() {
    // The entity travels as its number, since the value the program holds is a byte offset that
    // means nothing to a client.
    const int32_t number = NUM_FOR_EDICT(PF_Edict(1));
    MSG_WriteShort(PF_WriteDest(), number);
}

// ---- Messages composed here ---------------------------------------------------------------

void PF_plaque_draw() {
    const int32_t index = PF_Int(1);
    if (index < 0) PR_RuntimeError("PF_plaque_draw: index(%d) < 1", index);
    if (index > pr_string_table.count)
        PR_RuntimeError("PF_plaque_draw: index(%d) >= pr_string_count(%d)", index, pr_string_table.count);
    sizebuf* buf = PF_WriteDest();
    MSG_WriteByte(buf, svc_plaque);
    MSG_WriteShort(buf, index);
}

void PF_RainEffect() {
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_raineffect);
    MSG_WriteCoord(buf, PR_Parm(0)[0]);
    MSG_WriteCoord(buf, PR_Parm(0)[1]);
    // The height comes from the second vector, while x and y above come from the first.
    MSG_WriteCoord(buf, PR_Parm(1)[2]);
    PF_WriteCoords(buf, PR_Parm(2));
    // The trip through an integer drops any fraction of a degree.
    MSG_WriteAngle(buf, (float)COM_SaturateInt(PR_Parm(3)[0]));
    MSG_WriteAngle(buf, (float)COM_SaturateInt(PR_Parm(3)[1]));
    MSG_WriteShort(buf, PF_Int(4));
    MSG_WriteShort(buf, PF_Int(5));
}

void PF_ParticleExplosion() {
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle_explosion);
    PF_WriteCoords(buf, PR_Parm(0));
    MSG_WriteShort(buf, PF_Int(1));
    MSG_WriteShort(buf, PF_Int(2));
    MSG_WriteShort(buf, PF_Int(3));
}

void PF_MakeStatic() {
    Edict* ent = PF_Edict(0);
    const EntityFields* v = ED_Vars(ent);
    sizebuf* buf = &SV_State.signon;
    MSG_WriteByte(buf, svc_spawnstatic);
    MSG_WriteShort(buf, SV_ModelIndex(PR_StringText(v->model_name)));
    MSG_WriteByte(buf, COM_SaturateInt(v->frame));
    MSG_WriteByte(buf, COM_SaturateInt(v->colormap));
    MSG_WriteByte(buf, COM_SaturateInt(v->skin));
    // Sent in hundredths, so a scale of 1.5 goes out as 150; abs_light below is stretched so that
    // 1.0 becomes 255.
    MSG_WriteByte(buf, COM_SaturateInt((double)v->scale * 100) & 0xff);
    MSG_WriteByte(buf, COM_SaturateInt(v->draw_flags));
    MSG_WriteByte(buf, COM_SaturateInt((double)v->abs_light * 255) & 0xff);
    for (int i = 0; i < 3; i++) {
        // Position and angle alternate axis by axis, and the reader has to take them in the same
        // order.
        MSG_WriteCoord(buf, v->origin[i]);
        MSG_WriteAngle(buf, v->angles[i]);
    }
    // Freed last, because v points into the edict and is read up to this point. From here on the
    // server no longer has the entity.
    ED_Free(ent);
}

// ---- Effects -----------------------------------------------------------------------------

void PF_StartEffect() { SV_StartEffect(&SV_State.reliable_datagram); }

void PF_EndEffect() {
    const int32_t index = PF_Int(1);
    if (index < 0 || index >= MAX_EFFECTS) PR_RuntimeError("PF_EndEffect: index %d outside 0..%d", index, MAX_EFFECTS - 1);
    EffectSlot* slot = &SV_State.effects[index];
    // An empty slot sends nothing, so ending an effect twice produces one message.
    if (!slot->type) return;
    slot->type = 0;
    MSG_WriteByte(&SV_State.reliable_datagram, svc_end_effect);
    MSG_WriteByte(&SV_State.reliable_datagram, index);
}

// ---- Clients and levels ------------------------------------------------------------------

void PF_SetSpawnParms() {
    ClientSlot* client = PF_ClientOf(PF_Edict(0));
    if (!client) PR_RuntimeError("Entity is not a client");
    float* parms = PR_GLOBAL(spawn_parms);
    // Fills the globals from the client's slot, overwriting what the previous call left there; the
    // program has to use them before asking for another client.
    for (int i = 0; i < SPAWN_PARMS; i++) parms[i] = client->spawn_parameters[i];
}

void PF_ChangeLevel() {
    // The first request wins: until the flag is cleared, later calls return without queueing a
    // second command.
    if (SV_Persistent.changelevel_issued) return;
    SV_Persistent.changelevel_issued = 1;
    const char* map = PF_String(0);
    const char* spot = PF_String(1);
    // Either of the two bits is enough to choose changelevel. The command is only queued here, so
    // the calling function carries on.
    if (COM_SaturateInt(PR_GLOBAL(server_flags)) & 0x30) Cbuf_AddText(COM_Format("changelevel %s %s\n", map, spot));
    else Cbuf_AddText(COM_Format("changelevel2 %s %s\n", map, spot));
}

void PF_SetPlayerClass() {
    Edict* ent = PF_Edict(0);
    ClientSlot* client = PF_ClientOf(ent);
    if (!client) {
        Con_Printf("tried to sprint to a non-client\n");
        return;
    }
    const float player_class = PF_Float(1);
    // Host_StuffTextToClient writes to Host_CurrentClient, so the target is swapped in for the one
    // call and the former client restored.
    ClientSlot* const previous = Host_CurrentClient;
    Host_CurrentClient = client;
    Host_StuffTextToClient("playerclass %i\n", COM_SaturateInt(player_class));
    Host_CurrentClient = previous;
    // The class is held in the entity's field and in the client slot, and both must be set
    // together to agree.
    ED_Words(ent)[PLAYER_CLASS_WORD].f = player_class;
    client->player_class = player_class;
}

// ---- Frame stepping ----------------------------------------------------------------------

void PF_AdvanceFrame() {
    EntityFields* v = ED_Vars(PF_Self());
    const float first = PF_Float(0), last = PF_Float(1);
    float result = 0;
    // For frames 10 to 12, a frame outside the range restarts at 10 with result 0, 12 wraps to 10
    // with result 1, and 11 moves to 12 with result 2.
    if (v->frame < first || v->frame > last) {
        v->frame = first;
    } else if (v->frame == last) {
        v->frame = first;
        result = 1;
    } else {
        v->frame += 1;
        if (v->frame == last) result = 2;
    }
    PF_ReturnFloat(result);
}

void PF_RewindFrame() {
    EntityFields* v = ED_Vars(PF_Self());
    const float first = PF_Float(0), last = PF_Float(1);
    float result = 0;
    // The mirror of PF_AdvanceFrame: first is the higher number, and the frame counts down to last
    // with the same results.
    if (v->frame > first || v->frame < last) {
        v->frame = first;
    } else if (v->frame == last) {
        v->frame = first;
        result = 1;
    } else {
        v->frame -= 1;
        if (v->frame == last) result = 2;
    }
    PF_ReturnFloat(result);
}

void PF_AdvanceWeaponFrame() {
    EntityFields* v = ED_Vars(PF_Self());
    const float first = PF_Float(0), last = PF_Float(1);
    float& frame = v->weapon_frame;
    // The range may run either way, so each direction has its own test.
    const bool outside = (last > first && (frame < first || frame > last)) ||
                         (last < first && (frame < last || frame > first));
    float result = 0;
    if (outside) {
        frame = first;
        // These results differ from those of PF_AdvanceFrame: 1 for a restart from outside, 2 for
        // a wrap and 3 on reaching the last frame.
        result = 1;
    } else if (frame == last) {
        frame = first;
        result = 2;
    } else {
        if (first > last) frame -= 1;
        else if (first < last) frame += 1;
        if (frame == last) result = 3;
    }
    PF_ReturnFloat(result);
}

// ---- Vectors -----------------------------------------------------------------------------

void PF_ClampVector() {
    Vec3 v;
    Vec_Copy(PR_Parm(0), v);
    const float* bound = PR_Parm(1);
    for (int i = 0; i < 3; i++) {
        // Each bound is a magnitude that holds on both sides: with a bound of 10, -15 becomes -10
        // and 15 becomes 10.
        if (v[i] < -bound[i]) v[i] = -bound[i];
        if (v[i] > bound[i]) v[i] = bound[i];
    }
    PF_ReturnVector(v);
}

void PF_VectorInViewBasis() {
    Vec3 v, out;
    Vec_Copy(PR_Parm(0), v);
    PF_InViewBasis(v, out);
    PF_ReturnVector(out);
}

void PF_RandomVectorInViewBasis() {
    const float* low = PR_Parm(0);
    const float* high = PR_Parm(1);
    Vec3 r, out;
    // Every axis draws its own random number, so the point may fall anywhere in the box between
    // low and high before it is turned into the view basis.
    for (int i = 0; i < 3; i++) r[i] = (high[i] - low[i]) * PF_Random01() + low[i];
    PF_InViewBasis(r, out);
    PF_ReturnVector(out);
}

void PF_TiltToNormal() {
    Edict* ent = PF_Edict(1);
    EntityFields* v = ED_Vars(ent);
    Vec3 forward, right, ground_forward;
    Vec_AngleVectors(v->angles, forward, right, PR_GLOBAL(view_up));
    // The normal's pitch and yaw land in the return words, and stay there.
    PF_VectorToAngles();
    const float pitch = PR_Return()[0];
    const float yaw = PR_Return()[1];
    // A normal pointing straight up has a pitch of 90, so level ground gives no tilt.
    const float tilt = pitch - 90;
    const Vec3 level = {0, yaw, 0};
    // Overwrites the view_up written above and sets view_right; both globals keep these values
    // after the call, while view_forward is untouched.
    Vec_AngleVectors(level, ground_forward, PR_GLOBAL(view_right), PR_GLOBAL(view_up));
    const float sign = Vec_DotProduct(ground_forward, right) < 0 ? 1.0f : -1.0f;
    const float d = Vec_DotProduct(ground_forward, forward);
    // The tilt is shared out by how far the entity faces along the slope's yaw. Facing along it, d
    // is 1 and pitch takes everything; at right angles d is 0 and all of it goes to roll.
    v->angles[0] = d * tilt;
    v->angles[2] = (1 - std::fabs(d)) * tilt * sign;
}

// ---- Text, objectives, the local view -----------------------------------------------------

void PF_GetString() {
    const int32_t line = PF_Int(0);
    // Programs count lines from 1 and the table from 0, so with 5 lines the arguments 1 to 5 are
    // accepted.
    const int32_t i = line - 1;
    if (i < 0) PR_RuntimeError("PF_GetString: index(%d) < 1", line);
    if (i >= pr_string_table.count)
        PR_RuntimeError("PF_GetString: index(%d) >= pr_string_count(%d)", i, pr_string_table.count);
    PF_ReturnInt(PR_EngineString(PR_TableLine(&pr_string_table, i)));
}

void PF_ToggleMaskBit() {
    // A negative number turns into a very large unsigned one, so the single upper test below
    // rejects it too.
    const uint32_t bit = (uint32_t)COM_SaturateInt(PF_Float(0));
    const uint32_t mode = (uint32_t)COM_SaturateInt(PF_Float(1));
    if (bit >= 64) PR_RuntimeError("PF_ToggleMaskBit: bit %u outside 0..63", bit);
    // Bit 37 lives in word 1 under the mask 1 << 5.
    uint32_t& word = SV_ObjectiveMask[bit / 32];
    const uint32_t mask = 1u << (bit % 32);
    // Mode 1 can only set the bit and mode 2 can only clear it. Mode 0 flips it, and with both
    // mode bits set nothing ever changes.
    if ((mode & 0x1) && (word & mask)) return;
    if ((mode & 0x2) && !(word & mask)) return;
    word ^= mask;
}

void PF_WhiteFlash() { V_WhiteFlash_f(); }

void PF_precache_puzzle_model() {
    PF_CheckPrecachePermission();
    // The program gets back its own string, not the full path built below.
    PF_ReturnInt(PF_Word(0)->i);
    char path[PUZZLE_PATH_SIZE];
    snprintf(path, sizeof path, "models/puzzle/%s.mdl", PF_String(0));
    // The path sits on the stack, so a lasting copy is made for the precache list.
    const char* name = ED_NewString(path);
    PF_CheckString(name);
    PF_PrecacheModelName(name, "PF_precache_puzzle_model");
}
