// The sound and particle writers. They share the server's unreliable datagram,
// which the clients receive whole in this step's frame; each writer leaves
// room for what follows it there, so a busy step drops effects rather than
// entity updates.
#include "game/sv_send.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/protocol.h"
#include "game/server.h"

namespace {

constexpr int PARTICLE_LIMIT = 1008;
constexpr int PARTICLE2_LIMIT = 988;
constexpr int PARTICLE3_LIMIT = 1009;
constexpr int PARTICLE4_LIMIT = 1011;
constexpr int SOUND_LIMIT = 1008;
constexpr int SOUND_CHANNEL_LIMIT = 1020;

bool SV_DatagramFull(int limit) { return SV_State.datagram.cursize > limit; }

void SV_WriteCoords(sizebuf* buf, const float* v) {
    for (int i = 0; i < 3; i++) MSG_WriteCoord(buf, v[i]);
}

int32_t SV_ChannelWord(Edict* entity, int channel) { return NUM_FOR_EDICT(entity) * SOUND_CHANNELS + channel; }

// The centre of the entity's box: where its sounds come from.
void SV_WriteEntityCentre(sizebuf* buf, Edict* entity) {
    const EntityFields* v = ED_Vars(entity);
    for (int i = 0; i < 3; i++) MSG_WriteCoord(buf, (float)(v->origin[i] + 0.5 * ((double)v->mins[i] + v->maxs[i])));
}

}  // namespace

void SV_StartParticle(const Vec3 origin, const Vec3 direction, int colour, int count) {
    if (SV_DatagramFull(PARTICLE_LIMIT)) return;
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle);
    SV_WriteCoords(buf, origin);
    for (int i = 0; i < 3; i++) {
        int32_t d = COM_SaturateInt((double)direction[i] * 16);
        if (d > 127) d = 127;
        if (d < -128) d = -128;
        MSG_WriteChar(buf, d);
    }
    MSG_WriteByte(buf, count);
    MSG_WriteByte(buf, colour);
}

void SV_StartParticle2(const Vec3 origin, const Vec3 box_min, const Vec3 box_max, int colour, int effect, int count) {
    if (SV_DatagramFull(PARTICLE2_LIMIT)) return;
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle2);
    SV_WriteCoords(buf, origin);
    for (int i = 0; i < 3; i++) MSG_WriteFloat(buf, box_min[i]);
    for (int i = 0; i < 3; i++) MSG_WriteFloat(buf, box_max[i]);
    MSG_WriteShort(buf, colour);
    MSG_WriteByte(buf, count);
    MSG_WriteByte(buf, effect);
}

void SV_StartParticle3(const Vec3 origin, const Vec3 box_size, int colour, int effect, int count) {
    if (SV_DatagramFull(PARTICLE3_LIMIT)) return;
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle3);
    SV_WriteCoords(buf, origin);
    for (int i = 0; i < 3; i++) MSG_WriteByte(buf, COM_SaturateInt(box_size[i]));
    MSG_WriteShort(buf, colour);
    MSG_WriteByte(buf, count);
    MSG_WriteByte(buf, effect);
}

void SV_StartParticle4(const Vec3 origin, float radius, int colour, int effect, int count) {
    if (SV_DatagramFull(PARTICLE4_LIMIT)) return;
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle4);
    SV_WriteCoords(buf, origin);
    MSG_WriteByte(buf, COM_SaturateInt(radius));
    MSG_WriteShort(buf, colour);
    MSG_WriteByte(buf, count);
    MSG_WriteByte(buf, effect);
}

void SV_StartSound(Edict* entity, int channel, const char* sample, int volume, float attenuation) {
    if (!COM_Strcasecmp(sample, "misc/null.wav")) {
        SV_StopSound(entity, channel);
        return;
    }
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    if (!(attenuation >= 0) || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel >= SOUND_CHANNELS) Sys_FatalError("SV_StartSound: channel = %i", channel);
    if (SV_DatagramFull(SOUND_LIMIT)) return;

    int32_t number = 1;
    for (; number < MAX_SERVER_SOUNDS && SV_State.sound_precache[number]; number++)
        if (!strcmp(sample, SV_State.sound_precache[number])) break;
    if (number == MAX_SERVER_SOUNDS || !SV_State.sound_precache[number]) {
        Con_Printf("SV_StartSound: %s not precached\n", sample);
        return;
    }

    int mask = 0;
    if (volume != 255) mask |= SPF_VOLUME;
    if (attenuation != 1.0f) mask |= SPF_ATTENUATION;
    if (number > 255) {
        mask |= SPF_HIGHSOUND;
        number -= 255;
    }
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_sound);
    MSG_WriteByte(buf, mask);
    if (mask & SPF_VOLUME) MSG_WriteByte(buf, volume);
    if (mask & SPF_ATTENUATION) MSG_WriteByte(buf, COM_SaturateInt((double)attenuation * 64));
    MSG_WriteShort(buf, SV_ChannelWord(entity, channel));
    MSG_WriteByte(buf, number);
    SV_WriteEntityCentre(buf, entity);
}

void SV_StopSound(Edict* entity, int channel) {
    if (SV_DatagramFull(SOUND_CHANNEL_LIMIT)) return;
    MSG_WriteByte(&SV_State.datagram, svc_stopsound);
    MSG_WriteShort(&SV_State.datagram, SV_ChannelWord(entity, channel));
}

void SV_UpdateSoundPos(Edict* entity, int channel) {
    if (SV_DatagramFull(SOUND_CHANNEL_LIMIT)) return;
    MSG_WriteByte(&SV_State.datagram, svc_sound_update_pos);
    MSG_WriteShort(&SV_State.datagram, SV_ChannelWord(entity, channel));
    SV_WriteEntityCentre(&SV_State.datagram, entity);
}
