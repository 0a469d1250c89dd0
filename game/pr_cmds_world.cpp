// The third group of builtins: particles and sounds, line and box traces, the
// client a monster may see, command text, console variables and entity
// search.
//
// Every entity argument goes through PROG_TO_EDICT and every field argument
// through PR_FieldWords, so a bad value is a run-time error; game text is
// only ever a "%s" argument.
#include <cmath>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/model.h"
#include "game/pr_cmds.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "game/sv_move.h"
#include "game/sv_send.h"
#include "game/world.h"

namespace {

constexpr double CHECK_CLIENT_INTERVAL = 0.1;

// The visibility row at the current check client's eye.
uint8_t pf_check_pvs[MOD_VISROW_SIZE];

void PF_CheckChannel(int channel) {
    if (channel < 0 || channel >= SOUND_CHANNELS) Sys_FatalError("SV_StartSound: channel = %i", channel);
}

// A trace that picks its hull by the traced box, whatever hull the passed
// entity asks for otherwise; its choice is put back for its own moves.
void PF_Trace(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type, Edict* passed) {
    const TraceResult trace = SV_MoveByBox(start, mins, maxs, end, type, passed);
    PF_SetTraceGlobals(&trace);
}

void PF_EyeOf(Edict* e, Vec3 eye) {
    const EntityFields* v = ED_Vars(e);
    Vec_Add(v->origin, v->view_offset, eye);
}

// The next client after `last` that may be seen: in use, alive and not hidden
// from monsters; the current one again when no other qualifies. Refills the
// check row from its eye.
int32_t PF_PickCheckClient(int32_t last) {
    const int32_t maxclients = SV_Persistent.maxclients;
    int32_t check = last;
    if (check < 1) check = 1;
    if (check > maxclients) check = maxclients;
    int32_t i = check == maxclients ? 1 : check + 1;
    Edict* ent;
    for (;; i++) {
        if (i > maxclients) i = 1;
        ent = EDICT_NUM(i);
        if (i == check) break;
        if (ent->free || ED_Vars(ent)->health <= 0 || (COM_SaturateInt(ED_Vars(ent)->flags) & FL_NOTARGET)) continue;
        break;
    }
    Vec3 eye;
    PF_EyeOf(ent, eye);
    Model* world = SV_State.worldmodel;
    const uint8_t* row = Mod_LeafPVS(Mod_PointInLeaf(eye, world), world);
    int32_t row_bytes = (world->numleafs + 7) / 8;
    if (row_bytes > MOD_VISROW_SIZE) row_bytes = MOD_VISROW_SIZE;
    memcpy(pf_check_pvs, row, (size_t)row_bytes);
    return i;
}

}  // namespace

void PF_SetTraceGlobals(const TraceResult* trace) {
    PR_GLOBAL(trace_all_solid) = trace->allsolid ? 1.0f : 0.0f;
    PR_GLOBAL(trace_start_solid) = trace->startsolid ? 1.0f : 0.0f;
    PR_GLOBAL(trace_in_open) = trace->inopen ? 1.0f : 0.0f;
    PR_GLOBAL(trace_in_water) = trace->inwater ? 1.0f : 0.0f;
    PR_GLOBAL(trace_fraction) = trace->fraction;
    Vec_Copy(trace->endpos, PR_GLOBAL(trace_end));
    Vec_Copy(trace->plane_normal, PR_GLOBAL(trace_normal));
    PR_GLOBAL(trace_distance) = trace->plane_dist;
    PR_GLOBAL(trace_entity) = trace->ent ? EDICT_TO_PROG(trace->ent) : 0;
}

// ---- Particles ---------------------------------------------------------------------------

void PF_Particle() { SV_StartParticle(PR_Parm(0), PR_Parm(1), PF_Int(2), PF_Int(3)); }

void PF_Particle2() { SV_StartParticle2(PR_Parm(0), PR_Parm(1), PR_Parm(2), PF_Int(3), PF_Int(4), PF_Int(5)); }

void PF_Particle3() { SV_StartParticle3(PR_Parm(0), PR_Parm(1), PF_Int(2), PF_Int(3), PF_Int(4)); }

void PF_Particle4() { SV_StartParticle4(PR_Parm(0), PF_Float(1), PF_Int(2), PF_Int(3), PF_Int(4)); }

// ---- Sounds ------------------------------------------------------------------------------

void PF_Sound() {
    Edict* entity = PF_Edict(0);
    const int channel = PF_Int(1);
    const char* sample = PF_String(2);
    const int volume = COM_SaturateInt(PF_Float(3) * 255);
    const float attenuation = PF_Float(4);
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    if (!(attenuation >= 0) || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    PF_CheckChannel(channel);
    SV_StartSound(entity, channel, sample, volume, attenuation);
}

void PF_StopSound() {
    Edict* entity = PF_Edict(0);
    const int channel = PF_Int(1);
    PF_CheckChannel(channel);
    SV_StopSound(entity, channel);
}

void PF_UpdateSoundPos() {
    Edict* entity = PF_Edict(0);
    const int channel = PF_Int(1);
    PF_CheckChannel(channel);
    SV_UpdateSoundPos(entity, channel);
}

void PF_AmbientSound() {
    const char* sample = PF_String(1);
    int32_t i = 0;
    for (; i < MAX_SERVER_SOUNDS && SV_State.sound_precache[i]; i++)
        if (!strcmp(SV_State.sound_precache[i], sample)) break;
    if (i == MAX_SERVER_SOUNDS || !SV_State.sound_precache[i]) {
        Con_Printf("no precache: %s\n", sample);
        return;
    }
    sizebuf* buf = &SV_State.signon;
    MSG_WriteByte(buf, svc_spawnstaticsound);
    for (int k = 0; k < 3; k++) MSG_WriteCoord(buf, PR_Parm(0)[k]);
    MSG_WriteShort(buf, i);
    MSG_WriteByte(buf, COM_SaturateInt(PF_Float(2) * 255));
    MSG_WriteByte(buf, COM_SaturateInt(PF_Float(3) * 64));
}

// ---- Traces ------------------------------------------------------------------------------

void PF_TraceLine() { PF_Trace(PR_Parm(0), Vec_Origin, Vec_Origin, PR_Parm(1), PF_Int(2), PF_Edict(3)); }

void PF_TraceArea() { PF_Trace(PR_Parm(0), PR_Parm(2), PR_Parm(3), PR_Parm(1), PF_Int(4), PF_Edict(5)); }

// ---- The visible client ------------------------------------------------------------------

void PF_CheckClient() {
    // A new choice at most every tenth of a second, however often monsters ask.
    if (SV_State.time - SV_State.lastchecktime >= CHECK_CLIENT_INTERVAL) {
        SV_State.lastcheck = PF_PickCheckClient(SV_State.lastcheck);
        SV_State.lastchecktime = SV_State.time;
    }
    Edict* world = EDICT_NUM(0);
    Edict* client = EDICT_NUM(SV_State.lastcheck);
    if (client->free || ED_Vars(client)->health <= 0) {
        PF_ReturnEdict(world);
        return;
    }
    Vec3 eye;
    PF_EyeOf(PROG_TO_EDICT(PR_GLOBAL(subject_entity)), eye);
    Model* model = SV_State.worldmodel;
    const int32_t l = (int32_t)(Mod_PointInLeaf(eye, model) - model->leafs) - 1;
    if (l >= 0 && (pf_check_pvs[l >> 3] & (1 << (l & 7)))) PF_ReturnEdict(client);
    else PF_ReturnEdict(world);
}

// ---- Commands and console variables ------------------------------------------------------

void PF_StuffCommand() {
    const int32_t n = NUM_FOR_EDICT(PF_Edict(0));
    if (n < 1 || n > SV_Persistent.maxclients) PR_RuntimeError("Parm 0 not a client");
    const char* text = PF_String(1);
    ClientSlot* const previous = Host_CurrentClient;
    Host_CurrentClient = &SV_Persistent.clients[n - 1];
    Host_StuffTextToClient("%s", text);
    Host_CurrentClient = previous;
}

void PF_LocalCommand() { Cbuf_AddText(PF_String(0)); }

void PF_CvarValue() { PF_ReturnFloat(Cvar_GetValue(PF_String(0))); }

void PF_CvarSet() {
    const char* name = PF_String(0);
    Cvar_Set(name, PF_String(1));
}

// ---- Entity search -----------------------------------------------------------------------

void PF_FindRadius() {
    const float* origin = PR_Parm(0);
    const double radius = PF_Float(1);
    Edict* chain = EDICT_NUM(0);
    for (int32_t i = 1; i < ed_num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        EntityFields* v = ED_Vars(e);
        if (e->free || v->solid == SOLID_NOT) continue;
        double sum = 0;
        for (int k = 0; k < 3; k++) {
            const double d = origin[k] - (v->origin[k] + ((double)v->mins[k] + v->maxs[k]) * 0.5);
            sum += d * d;
        }
        if (std::sqrt(sum) > radius) continue;
        v->chain = EDICT_TO_PROG(chain);
        chain = e;
    }
    PF_ReturnEdict(chain);
}

void PF_Find() {
    const int32_t start = NUM_FOR_EDICT(PF_Edict(0));
    const int32_t field = PF_Word(1)->i;
    const char* search = PR_StringTextOrNull(PF_Word(2)->i);
    if (!search) PR_RuntimeError("PF_Find: bad search string");
    PR_FieldWords(EDICT_NUM(0), field, 1);  // a bad field is an error even with nothing to search
    for (int32_t i = start + 1; i < ed_num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        const ProgsEval* word = PR_FieldWords(e, field, 1);
        if (e->free) continue;
        const char* text = PR_StringTextOrNull(word->i);
        if (text && !strcmp(text, search)) {
            PF_ReturnEdict(e);
            return;
        }
    }
    PF_ReturnEdict(EDICT_NUM(0));
}
