// The sound core: the table of known sounds, the mixer channels with their
// picker, static and ambient sounds, spatialisation by the listener's position
// and right vector, and the mixer that paints the channels into the output
// ring of the device (snd_win) ahead of its play position.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/mathlib.h"
#include "sound/cd_audio.h"
#include "sound/snd_mem.h"

constexpr int MAX_SFX = 512;
constexpr int MAX_CHANNELS = 128;
constexpr int SND_AMBIENT_CHANNELS = 4;   // 0-3: one per ambient kind
constexpr int SND_FIRST_STATIC = 12;      // 4-11: dynamic, 12 and up: static
constexpr float SND_NOMINAL_CLIP = 1000.0f;
constexpr int PAINT_BUFFER_SIZE = 1024;   // frames mixed per chunk

struct SoundChannel {
    sfx_t* sfx;          // null: free
    int32_t leftvol;     // spatialised volumes the mixer uses
    int32_t rightvol;
    int32_t end;         // sample time of the end (or the loop end)
    int32_t pos;         // next sample to mix
    int32_t entnum;
    int32_t entchannel;
    Vec3 origin;
    float dist_mult;     // attenuation / nominal clip distance
    int32_t master_vol;  // 0..255
};

struct PaintFrame {
    int32_t left, right;
};

extern SoundChannel snd_channels[MAX_CHANNELS];
extern int32_t total_channels;
extern sfx_t* known_sfx;
extern int32_t known_sound_count;
extern sfx_t* ambient_sfx[SND_AMBIENT_CHANNELS];
extern int32_t mix_time;
extern int32_t play_time;
extern int32_t snd_wraps;
extern int32_t snd_old_device_pos;
extern int32_t sound_available;
extern int32_t sound_set_up;
extern int32_t simulated_device;
extern int32_t snd_ambient_on;
extern int32_t snd_play_entity;
extern int32_t snd_playvol_entity;
extern Vec3 listener_origin, listener_forward, listener_right, listener_up;
extern PaintFrame paint_buffer[PAINT_BUFFER_SIZE];
extern int32_t snd_scale_table[32][256];

extern Cvar nosound, volume, precache, bgmvolume, bgmbuffer, bgmtype, ambient_level, ambient_fade,
    snd_noextraupdate, snd_show, _snd_mixahead;

extern int snd_blocked;

// ---- Core --------------------------------------------------------------------
void S_Init();
void S_Shutdown();
sfx_t* S_FindName(const char* name);
sfx_t* S_PrecacheSound(const char* name);
void S_TouchSound(const char* name);
void S_PrecacheBegin();
void S_PrecacheEnd();
void S_PrecacheClear();
SoundChannel* S_PickChannel(int32_t entnum, int32_t entchannel);
void S_SpatializeChannel(SoundChannel* ch);
void S_StartSound(int32_t entity, int32_t channel, sfx_t* sfx, const Vec3 origin, float volume, float attenuation);
void S_StopSound(int32_t entity, int32_t channel);
void S_SetSoundOrigin(int32_t entity, int32_t channel, const Vec3 origin);
void S_StaticSound(sfx_t* sfx, const Vec3 origin, float volume, float attenuation);
void S_StopAllSounds(bool clear);
void S_ClearBuffer();
void S_UpdateAmbientSounds();
void S_Update(const float* origin, const float* forward, const float* right, const float* up);
void S_UpdateSoundTime();
void S_MixAhead();
void S_ExtraUpdate();
void S_LocalSound(const char* name);
void S_AmbientOff();
void S_AmbientOn();
// Forgets every channel, sound and start-up state, as at program start (tests).
void S_ResetCoreState();

// ---- Mixer -------------------------------------------------------------------
void S_BuildScaleTable();
void S_PaintChannels(int32_t endtime);
// Adds `count` frames of the channel, from its position, into the paint
// buffer from frame `offset`; the position advances by count.
void S_PaintChannel8(SoundChannel* ch, SfxCache* sc, int32_t count, int32_t offset);
void S_PaintChannel16(SoundChannel* ch, SfxCache* sc, int32_t count, int32_t offset);
void S_TransferPaintBuffer(int32_t endtime);
void S_TransferStereo16(int32_t endtime);
void S_WriteStereo16Run(int16_t* out, const PaintFrame* in, int32_t count, int32_t factor);

// ---- Device (snd_win) --------------------------------------------------------
void S_BlockSound();
void S_UnblockSound();

// Puts the sound back as it was at program start, the wave-out device closed. The first call keeps
// the first values (call it before the engine runs) and changes nothing.
void S_ResetState();
