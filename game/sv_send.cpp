// The sound and particle writers. They share the server's unreliable datagram,
// which the clients receive whole in this step's frame; each writer leaves
// room for what follows it there. The frame gives that datagram its room
// before the entity updates, so a busy step delays entities rather than
// dropping sounds.
#include "game/sv_send.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "game/protocol.h"
#include "game/server.h"
#include "net/net.h"

namespace {

// Game events gather in SV_State.datagram, which all clients share, while prints and frag changes
// go into each client's own reliable message. At the end of a step SV_SendClientMessages first
// merges the shared reliable data into those messages, then visits each slot, sends spawned
// clients a frame datagram, and passes on the reliable message when the connection can take it.
// Flash effects are cleared last, after every frame has been built. Host_CurrentClient is shared
// state: the removal and client data code work on whichever slot it names.
constexpr int PARTICLE_LIMIT = 1008;
// The bigger the message, the lower its limit. This one carries six floats, 24 bytes for the box
// alone, so it must stop earlier than the other particle messages.
constexpr int PARTICLE2_LIMIT = 988;
constexpr int PARTICLE3_LIMIT = 1009;
constexpr int PARTICLE4_LIMIT = 1011;
constexpr int SOUND_LIMIT = 1008;
constexpr int SOUND_CHANNEL_LIMIT = 1020;

// svc_reference and an empty removal list: the least entity part a frame has.
constexpr int32_t ENTITY_SECTION_MIN = 3 + 2;

// The limit is the highest fill at which a message may still start, so a datagram of exactly
// `limit` bytes still takes one. Each writer asks before its first byte, because a message dropped
// halfway would garble everything after it.
bool SV_DatagramFull(int limit) { return SV_State.datagram.cursize > limit; }

void SV_WriteCoords(sizebuf* buf, const float* v) {
    for (int i = 0; i < 3; i++) MSG_WriteCoord(buf, v[i]);
}

// Packs entity and channel into one number: entity 5 on channel 3 gives 5 * 8 + 3 = 43. The
// channel must stay within 0 to 7, since channel 8 of entity 5 would read as channel 0 of entity
// 6.
int32_t SV_ChannelWord(Edict* entity, int channel) { return NUM_FOR_EDICT(entity) * SOUND_CHANNELS + channel; }

// The centre of the entity's box: where its sounds come from.
void SV_WriteEntityCentre(sizebuf* buf, Edict* entity) {
    const EntityFields* v = ED_Vars(entity);
    // Half the sum of mins and maxs is the box centre relative to the origin. With origin z 100,
    // mins z -24 and maxs z 32 the sound comes from z 104. An entity with its origin at zero and
    // its box elsewhere is still heard from its box.
    for (int i = 0; i < 3; i++) MSG_WriteCoord(buf, (float)(v->origin[i] + 0.5 * ((double)v->mins[i] + v->maxs[i])));
}

}  // namespace

void SV_StartParticle(const Vec3 origin, const Vec3 direction, int colour, int count) {
    if (SV_DatagramFull(PARTICLE_LIMIT)) return;
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_particle);
    SV_WriteCoords(buf, origin);
    for (int i = 0; i < 3; i++) {
        // The direction travels as signed sixteenths in one byte per axis: 0.5 becomes 8, while
        // 8.0 would be 128 and is held at 127. Without the clamp a fast upward particle could wrap
        // round and fly down.
        int32_t d = COM_SaturateInt((double)direction[i] * 16);
        if (d > 127) d = 127;
        if (d < -128) d = -128;
        MSG_WriteChar(buf, d);
    }
    // Count goes before colour here, the reverse of the parameter order, and colour is a single
    // byte. The three later particle messages send colour first, as a short.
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
    // The box size is sent as one byte per axis, unlike the full floats of SV_StartParticle2, so
    // this form suits small boxes in whole units.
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
    // Playing the null sample is how a caller silences a channel. It is handled before the range
    // checks and the precache search, so the sample need not be precached.
    if (!COM_Strcasecmp(sample, "misc/null.wav")) {
        SV_StopSound(entity, channel);
        return;
    }
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    // Written as a negated comparison so that a NaN, which fails every comparison, is refused
    // along with negative values.
    if (!(attenuation >= 0) || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel >= SOUND_CHANNELS) Sys_FatalError("SV_StartSound: channel = %i", channel);
    if (SV_DatagramFull(SOUND_LIMIT)) return;

    int32_t number = 1;
    // Slot 0 holds the empty name, so the search starts at 1. It ends at the first empty slot,
    // which relies on the table being filled without gaps.
    for (; number < MAX_SERVER_SOUNDS && SV_State.sound_precache[number]; number++)
        if (!strcmp(sample, SV_State.sound_precache[number])) break;
    // The bound is tested first, because when the search runs off the end there is no slot
    // `number` to read.
    if (number == MAX_SERVER_SOUNDS || !SV_State.sound_precache[number]) {
        Con_Printf("SV_StartSound: %s not precached\n", sample);
        return;
    }

    // The high-sound bit lifts the byte by 255 only once: a slot beyond that
    // reach would arrive as another sound.
    if (number > 255 + 255) {
        Con_Printf("SV_StartSound: %s is beyond the sounds a message can name\n", sample);
        return;
    }

    int mask = 0;
    // Volume 255 and attenuation 1.0 are the defaults and cost no bytes; the mask tells the reader
    // which optional bytes follow.
    if (volume != 255) mask |= SPF_VOLUME;
    if (attenuation != 1.0f) mask |= SPF_ATTENUATION;
    // Slot 300 is sent as 45 with the high-sound bit, and slot 510 as 255, the last one that fits.
    if (number > 255) {
        mask |= SPF_HIGHSOUND;
        number -= 255;
    }
    sizebuf* buf = &SV_State.datagram;
    MSG_WriteByte(buf, svc_sound);
    MSG_WriteByte(buf, mask);
    if (mask & SPF_VOLUME) MSG_WriteByte(buf, volume);
    // Attenuation is sent in 1/64 steps, so 0.5 goes out as 32.
    if (mask & SPF_ATTENUATION) MSG_WriteByte(buf, COM_SaturateInt((double)attenuation * 64));
    MSG_WriteShort(buf, SV_ChannelWord(entity, channel));
    MSG_WriteByte(buf, number);
    SV_WriteEntityCentre(buf, entity);
}

void SV_StopSound(Edict* entity, int channel) {
    // This message is only a byte and a short, so its limit is higher than that of SV_StartSound:
    // a stop can still get through when new sounds are already being dropped.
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

// ---- Prints to clients ----------------------------------------------------------------

namespace {

constexpr int PRINT_TEXT_MAX = 1024;

// Appends to the reliable message, so the text waits there until SV_SendClientMessages can hand it
// to the connection.
void SV_WritePrint(ClientSlot* client, const char* text) {
    MSG_WriteByte(&client->message, svc_print);
    MSG_WriteString(&client->message, text);
}

}  // namespace

void SV_ClientPrintf(ClientSlot* client, const char* format, ...) {
    char text[PRINT_TEXT_MAX];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer text to 1,023 characters and always terminates it, so the print stays
    // a valid string.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SV_WritePrint(client, text);
}

void SV_BroadcastPrintf(const char* format, ...) {
    char text[PRINT_TEXT_MAX];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is formatted once and the same bytes go to each client. Clients still signing on
    // are passed over.
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        if (client->active && client->spawned) SV_WritePrint(client, text);
    }
}

// ---- The end of a server step -----------------------------------------------------------

namespace {

// Removal works on the client being served; callers may hand any slot.
void SV_DropCrashed(ClientSlot* client) {
    // Host_CurrentClient is left on the dropped slot, so a caller that needs another client there
    // must set it again.
    Host_CurrentClient = client;
    Host_RemoveClient(true);
}

}  // namespace

void SV_SendNop(ClientSlot* client) {
    uint8_t data[4];
    sizebuf msg = {0, 0, data, sizeof data, 0};
    MSG_WriteByte(&msg, svc_nop);
    if (NET_SendUnreliableMessage(client->connection, &msg) == -1) SV_DropCrashed(client);
    // Restarts the five-second wait that SV_SendClientMessages measures before the next
    // keep-alive.
    client->last_message_time = Host_RealTime;
}

void SV_UpdateReliableMessages() {
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* slot = &SV_Persistent.clients[i];
        if (!slot->player_entity) continue;
        // The comparison uses the whole number that is sent, so a change too small to alter it
        // causes no message.
        const int32_t frags = COM_SaturateInt(ED_Vars(slot->player_entity)->frags);
        if (slot->previous_frags == frags) continue;
        for (int j = 0; j < SV_Persistent.maxclients; j++) {
            ClientSlot* client = &SV_Persistent.clients[j];
            if (!client->active) continue;
            MSG_WriteByte(&client->message, svc_updatefrags);
            MSG_WriteByte(&client->message, i);
            MSG_WriteShort(&client->message, frags);
        }
        // Stored only after all active clients have been told, so each change is announced once.
        slot->previous_frags = frags;
    }
    for (int j = 0; j < SV_Persistent.maxclients; j++) {
        ClientSlot* client = &SV_Persistent.clients[j];
        // Every active client gets its own copy, spawned or not. The shared buffer can be cleared
        // only after this loop, or later slots would miss the data.
        if (client->active) SZ_Write(&client->message, SV_State.reliable_datagram.data, SV_State.reliable_datagram.cursize);
    }
    SZ_Clear(&SV_State.reliable_datagram);
}

// The frame is built to what the connection takes unreliably. The step's
// sounds, particles and effects are given their room first, each datagram
// whole or not at all; the entity updates take what is left, and those that
// do not fit follow in a later frame. A frame the writers overran is not sent.
bool SV_SendClientDatagram(ClientSlot* client) {
    uint8_t data[SV_FRAME_DATAGRAM_MAX];
    sizebuf msg = {1, 0, data, sizeof data, 0};
    MSG_WriteByte(&msg, svc_time);
    MSG_WriteFloat(&msg, (float)SV_State.time);
    SV_WriteClientData(client, client->player_entity, &msg);

    // Suppose time and client data take 100 bytes: room is 1024 - 100 - 5 = 919. A server datagram
    // of 700 fits and leaves 219, so a client datagram of 250 stays out and 700 bytes are
    // reserved.
    int32_t room = msg.maxsize - msg.cursize - ENTITY_SECTION_MIN;
    const bool server_in = SV_State.datagram.cursize <= room;
    if (server_in) room -= SV_State.datagram.cursize;
    const bool own_in = client->datagram.cursize <= room;
    const int32_t reserved = (server_in ? SV_State.datagram.cursize : 0) + (own_in ? client->datagram.cursize : 0);
    if (!msg.overflowed) {
        // Shrinking maxsize makes the entity writer see a smaller buffer and stop early. In the
        // example above it works up to byte 324. The old size must be restored before the reserved
        // datagrams are appended.
        msg.maxsize -= reserved;
        SV_WriteEntityUpdates(client, client->player_entity, &msg);
        msg.maxsize += reserved;
    }
    if (!msg.overflowed) {
        if (server_in) SZ_Write(&msg, SV_State.datagram.data, SV_State.datagram.cursize);
        if (own_in) SZ_Write(&msg, client->datagram.data, client->datagram.cursize);
    }
    // Cleared even when it was left out or the frame overran: its effects belong to this step and
    // are not sent late. The server's datagram is left alone here, as the next clients still need
    // it.
    SZ_Clear(&client->datagram);
    if (msg.overflowed) {
        Con_DevPrintf("Frame for %s overran %i bytes, not sent\n", client->name, msg.maxsize);
        // Only the frame is lost. Returning true keeps the client and lets its reliable message go
        // out.
        return true;
    }
    if (NET_SendUnreliableMessage(client->connection, &msg) == -1) {
        SV_DropCrashed(client);
        return false;
    }
    return true;
}

void SV_ClearFlashEffects() {
    for (int32_t i = 1; i < SV_State.num_edicts; i++) {
        EntityFields* v = ED_Vars(EDICT_NUM(i));
        // Effects are stored as a float, so the bit is cleared by way of an integer: 10 becomes 8.
        // The loop starts at 1 and leaves the world out.
        v->effects = (float)(COM_SaturateInt(v->effects) & ~2);
    }
}

void SV_SendClientMessages() {
    SV_UpdateReliableMessages();
    for (int i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* client = &SV_Persistent.clients[i];
        // Set before anything is written, since SV_WriteClientData appends the inventory to this
        // client's reliable message and Host_RemoveClient acts on it.
        Host_CurrentClient = client;
        if (!client->active) continue;
        if (client->spawned) {
            if (!SV_SendClientDatagram(client)) continue;
        } else if (!client->signon_pending) {
            // A client between signon stages gets a keep-alive after five quiet seconds. Its
            // reliable message is kept for later, as the `continue` skips the sending below.
            if (Host_RealTime - client->last_message_time > 5.0) SV_SendNop(client);
            continue;
        }
        // These size checks must follow the frame datagram, because building it can still add to
        // the reliable message.
        if (client->message.overflowed) {
            Host_RemoveClient(true);
            client->message.overflowed = 0;
            continue;
        }
        if (client->message.cursize > SV_RELIABLE_SEND_MAX) {
            Con_Printf("Client %s dropped: its reliable message of %i bytes is more than its connection carries\n",
                       client->name, client->message.cursize);
            Host_RemoveClient(true);
            SZ_Clear(&client->message);
            continue;
        }
        // When the connection is not ready the message stays and keeps growing until a later step.
        // A client marked drop_soon is removed at the first moment the connection is ready,
        // without sending what is left.
        if ((client->message.cursize || client->drop_soon) && NET_CanSendMessage(client->connection)) {
            if (client->drop_soon) {
                Host_RemoveClient(false);
                continue;
            }
            if (NET_SendMessage(client->connection, &client->message) == -1) Host_RemoveClient(true);
            SZ_Clear(&client->message);
            client->last_message_time = Host_RealTime;
            client->signon_pending = 0;
        }
    }
    SV_ClearFlashEffects();
}
