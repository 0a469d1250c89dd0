// The small server-to-client writers of sounds and particles that the game
// logic and physics call; each drops its message when the server's datagram
// is already near a network packet's size.
#pragma once

#include "core/mathlib.h"
#include "game/pr_edict.h"

constexpr int SOUND_CHANNELS = 8;

void SV_StartParticle(const Vec3 origin, const Vec3 direction, int colour, int count);
void SV_StartParticle2(const Vec3 origin, const Vec3 box_min, const Vec3 box_max, int colour, int effect, int count);
void SV_StartParticle3(const Vec3 origin, const Vec3 box_size, int colour, int effect, int count);
void SV_StartParticle4(const Vec3 origin, float radius, int colour, int effect, int count);
void SV_StartSound(Edict* entity, int channel, const char* sample, int volume, float attenuation);
void SV_StopSound(Edict* entity, int channel);
void SV_UpdateSoundPos(Edict* entity, int channel);
