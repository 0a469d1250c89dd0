// What the server sends its clients: the small writers of sounds and
// particles that the game logic and physics call (each drops its message when
// the server's datagram is already near a network packet's size), prints to
// clients, and the end of every server step that hands each client its
// reliable message and its frame datagram.
#pragma once

#include "core/mathlib.h"
#include "core/msg.h"
#include "game/pr_edict.h"
#include "game/server.h"

constexpr int SOUND_CHANNELS = 8;

void SV_StartParticle(const Vec3 origin, const Vec3 direction, int colour, int count);
void SV_StartParticle2(const Vec3 origin, const Vec3 box_min, const Vec3 box_max, int colour, int effect, int count);
void SV_StartParticle3(const Vec3 origin, const Vec3 box_size, int colour, int effect, int count);
void SV_StartParticle4(const Vec3 origin, float radius, int colour, int effect, int count);
void SV_StartSound(Edict* entity, int channel, const char* sample, int volume, float attenuation);
void SV_StopSound(Edict* entity, int channel);
void SV_UpdateSoundPos(Edict* entity, int channel);

// The most a connection carries in one reliable message; a client whose
// message has grown past it is dropped rather than sent a message its
// connection would refuse.
constexpr int SV_RELIABLE_SEND_MAX = 16384;
// The most a connection takes unreliably: the frame datagram is built to it.
constexpr int SV_FRAME_DATAGRAM_MAX = 1024;

// svc_print into one client's reliable message (bounded at 1,024 characters).
void SV_ClientPrintf(ClientSlot* client, const char* format, ...) __attribute__((format(printf, 2, 3)));
// svc_print into the reliable message of every active, spawned client.
// (SV_BroadcastPrintf is declared with the server's calls in server.h.)

// One keep-alive, alone in an unreliable message; a failed send removes the
// client as crashed.
void SV_SendNop(ClientSlot* client);
// Frag changes and the reliable datagram, into every active client's message.
void SV_UpdateReliableMessages();
// Builds and sends the client's frame datagram; false when the client was dropped.
bool SV_SendClientDatagram(ClientSlot* client);
// Clears the one-step flash bit (2) of every entity's effects.
void SV_ClearFlashEffects();

// The client's status and its view of the entities (sv_ents.cpp), written
// into its frame datagram. The client data also goes into a reliable message
// at spawn; its inventory part is always appended to the reliable message of
// Host_CurrentClient. The entity updates stop adding entities before the
// message's end, keeping room for the removal list, and list no more removals
// than fit; the entities left out follow in a later frame. The message needs
// room for at least svc_reference and an empty removal list (5 bytes).
void SV_WriteClientData(ClientSlot* client, Edict* player, sizebuf* msg);
void SV_WriteEntityUpdates(ClientSlot* client, Edict* player, sizebuf* msg);
