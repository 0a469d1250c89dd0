// The sound core: known sounds, channels, spatialisation, static and ambient
// sounds, the mix-ahead and the sound commands.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_sys.h"
#include "sound/snd_win.h"
#include "sound/sound.h"

// Keeps a table of sounds by name and an array of channels for the mixer, and keeps mixed audio a
// little ahead of the device. The array holds ambient channels first, then channels for started
// sounds, then static ones from SND_FIRST_STATIC up to total_channels. S_Init has to run before
// sounds can be loaded or started; S_Started guards the entry points after that. Each S_Update
// stores the listener, sets the volumes of the channels, merges equal static sounds, and then
// S_MixAhead paints and submits. mix_time and play_time count sample frames on one common time
// line.
SoundChannel snd_channels[MAX_CHANNELS];
// One past the last channel in use. S_StopAllSounds puts it at SND_FIRST_STATIC, and each static
// sound moves it up by one.
int32_t total_channels;
// An array of MAX_SFX entries on the hunk. Entries are added at the end and not moved, so pointers
// to them stay valid until the array itself is dropped.
sfx_t* known_sfx;
int32_t known_sound_count;
sfx_t* ambient_sfx[SND_AMBIENT_CHANNELS];
int32_t mix_time;
int32_t play_time;
// Number of times the device has gone round its buffer since the time line last restarted.
int32_t snd_wraps;
int32_t snd_old_device_pos;
int32_t sound_available;
int32_t sound_set_up;
int32_t simulated_device;
int32_t snd_ambient_on = 1;
// Entity number for the next sound of the play command, counting up with each one; playvol has a
// counter of its own.
int32_t snd_play_entity = 345;
int32_t snd_playvol_entity = 543;
Vec3 listener_origin, listener_forward, listener_right, listener_up;

// The two times restart before they could overflow.
constexpr int32_t SND_TIME_LIMIT = 0x40000000;

Cvar nosound = {"nosound", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar volume = {"volume", const_cast<char*>("0.7"), 1, 0, 0.7f, nullptr};
Cvar precache = {"precache", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar bgmvolume = {"bgmvolume", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
Cvar bgmbuffer = {"bgmbuffer", const_cast<char*>("4096"), 0, 0, 4096.0f, nullptr};
Cvar bgmtype = {"bgmtype", const_cast<char*>("cd"), 1, 0, 0.0f, nullptr};
Cvar ambient_level = {"ambient_level", const_cast<char*>("0.3"), 0, 0, 0.3f, nullptr};
Cvar ambient_fade = {"ambient_fade", const_cast<char*>("100"), 0, 0, 100.0f, nullptr};
Cvar snd_noextraupdate = {"snd_noextraupdate", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar snd_show = {"snd_show", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar _snd_mixahead = {"_snd_mixahead", const_cast<char*>("0.2"), 1, 0, 0.2f, nullptr};

// All three are needed: sound_set_up says S_Init got that far, sound_available that a device was
// accepted, and snd_dma is what callers go on to dereference. With a simulated device,
// sound_available is set before snd_dma exists.
static bool S_Started() { return sound_set_up && sound_available && snd_dma; }

// ---- Commands ----------------------------------------------------------------

static void S_PlayNamed(const char* arg, float vol, int32_t* entity) {
    char name[256];
    // A dot anywhere in the name counts as an extension, so "misc/talk" becomes "misc/talk.wav"
    // and "misc/talk.wav" stays as it is.
    if (strchr(arg, '.'))
        snprintf(name, sizeof name, "%s", arg);
    else
        snprintf(name, sizeof name, "%s.wav", arg);
    sfx_t* sfx = S_PrecacheSound(name);
    // Played at the listener, so the distance is 0 and both sides get the full volume. A null sfx
    // is ignored by S_StartSound, though the counter still moves on.
    S_StartSound((*entity)++, 0, sfx, listener_origin, vol, 1.0f);
}

static void S_Play_f() {
    for (int i = 1; i < Cmd_Argc(); i++) S_PlayNamed(Cmd_Argv(i), 1.0f, &snd_play_entity);
}

static void S_PlayVol_f() {
    // Arguments come in pairs of name and volume; a last name without a volume is ignored, so "a
    // 0.5 b" plays a alone.
    for (int i = 1; i + 1 < Cmd_Argc(); i += 2)
        S_PlayNamed(Cmd_Argv(i), (float)COM_Atof(Cmd_Argv(i + 1)), &snd_playvol_entity);
}

static void S_StopAllSoundsCmd_f() { S_StopAllSounds(true); }

static void S_SoundList_f() {
    int32_t total = 0;
    for (int32_t i = 0; i < known_sound_count; i++) {
        sfx_t* sfx = &known_sfx[i];
        SfxCache* sc = static_cast<SfxCache*>(Cache_Lookup(&sfx->cache));
        // A sound whose data is not in the cache now is left out of the list and the total.
        if (!sc) continue;
        // Size in bytes: 11025 frames of 16-bit mono data make 11025 * 2 * 1 = 22050.
        const int32_t size = sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Con_Printf("%s(%2db) %6i : %s\n", sc->loopstart >= 0 ? "L" : " ", sc->width * 8, size, sfx->name);
    }
    Con_Printf("Total resident: %i\n", total);
}

static void S_SoundInfo_f() {
    if (!S_Started()) {
        Con_Printf("sound system not started\n");
        return;
    }
    Con_Printf("%5d stereo\n", snd_dma->channels - 1);
    Con_Printf("%5d samples\n", snd_dma->samples);
    Con_Printf("%5d samplepos\n", snd_dma->sample_position);
    Con_Printf("%5d samplebits\n", snd_dma->sample_bits);
    Con_Printf("%5d submission_chunk\n", snd_dma->submission_chunk);
    Con_Printf("%5d speed\n", snd_dma->speed);
    // The low 32 bits, whatever the width of a pointer.
    Con_Printf("0x%x dma buffer\n", (unsigned)(uint32_t)(uintptr_t)snd_dma->buffer);
    Con_Printf("%5d total_channels\n", total_channels);
}

// ---- Start-up and shutdown ---------------------------------------------------

static void S_Startup() {
    // The simulated device counts as available without touching the hardware; S_Init gives it a
    // buffer later.
    sound_available = simulated_device ? 1 : S_InitDevice();
}

void S_Init() {
    Con_Printf("\nSound Initialization\n");
    // Leaves sound_set_up at 0, so S_Started stays false and later calls return early. The
    // commands and variables are not registered either.
    if (COM_CheckParm("-nosound")) return;
    if (COM_CheckParm("-simsound")) simulated_device = 1;

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopAllSoundsCmd_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cvar* cvars[] = {&nosound, &volume, &precache, &loadas8bit, &bgmvolume, &bgmbuffer,
                     &bgmtype, &ambient_level, &ambient_fade, &snd_noextraupdate, &snd_show, &_snd_mixahead};
    for (Cvar* v : cvars) Cvar_RegisterVariable(v);

    // Below 0x800000 bytes, which is 8 MB, samples are kept at 8 bits to save memory.
    if (Host_Params.memory_size < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Con_Printf("loading all sounds as 8bit\n");
    }

    // Set whatever the device answers; success is recorded separately in sound_available.
    sound_set_up = 1;
    S_Startup();
    S_BuildScaleTable();
    known_sfx = static_cast<sfx_t*>(Hunk_Alloc((int64_t)MAX_SFX * sizeof(sfx_t), "sfx_t"));
    known_sound_count = 0;

    // Lets the mixer run without hardware. 32768 samples of 2 bytes fill the 1 << 16 byte buffer
    // exactly, so samples, sample_bits and that size must change together.
    if (simulated_device) {
        DmaState* d = static_cast<DmaState*>(Hunk_Alloc(sizeof(DmaState), "shm"));
        d->channels = 2;
        d->sample_bits = 16;
        d->speed = 22050;
        d->samples = 32768;
        d->sample_position = 0;
        d->submission_chunk = 1;
        d->game_alive = 1;
        d->sound_alive = 1;
        d->buffer = static_cast<uint8_t*>(Hunk_Alloc(1 << 16, "shmbuf"));
        snd_dma = d;
    }

    if (snd_dma) Con_Printf("Sound sampling rate: %i\n", snd_dma->speed);
    // Has to follow the allocation of known_sfx and the set-up of snd_dma: S_PrecacheSound
    // searches the first and gives null without the second.
    ambient_sfx[0] = S_PrecacheSound("ambience/water1.wav");
    ambient_sfx[1] = S_PrecacheSound("ambience/wind2.wav");
    S_StopAllSounds(true);
}

void S_Shutdown() {
    if (!sound_available) return;
    if (snd_dma) snd_dma->game_alive = 0;
    // Dropped before the device is shut down, so S_Started is already false by then. The simulated
    // state lives on the hunk and is not freed here.
    snd_dma = nullptr;
    sound_available = 0;
    if (!simulated_device) S_ShutdownDevice();
}

// Returns the core's own globals to their starting values. known_sfx points into the hunk, so the
// pointer is dropped, not freed.
void S_ResetCoreState() {
    memset(snd_channels, 0, sizeof snd_channels);
    total_channels = 0;
    known_sfx = nullptr;
    known_sound_count = 0;
    memset(ambient_sfx, 0, sizeof ambient_sfx);
    mix_time = play_time = snd_wraps = snd_old_device_pos = 0;
    sound_available = sound_set_up = simulated_device = 0;
    snd_ambient_on = 1;
    snd_play_entity = 345;
    snd_playvol_entity = 543;
    memset(listener_origin, 0, sizeof listener_origin);
    memset(listener_forward, 0, sizeof listener_forward);
    memset(listener_right, 0, sizeof listener_right);
    memset(listener_up, 0, sizeof listener_up);
}

// ---- Known sounds ------------------------------------------------------------

sfx_t* S_FindName(const char* name) {
    if (!name) Sys_FatalError("S_FindName: NULL\n");
    // The name has to fit together with its closing zero; a cut-off name could match another
    // sound.
    if (strlen(name) >= SFX_NAME_SIZE) Sys_FatalError("Sound name too long: %s", name);
    // The comparison is case-sensitive, so names that differ in case take separate entries.
    for (int32_t i = 0; i < known_sound_count; i++)
        if (!strcmp(known_sfx[i].name, name)) return &known_sfx[i];
    // There is no eviction: a full table ends the program.
    if (known_sound_count == MAX_SFX) Sys_FatalError("S_FindName: out of sfx_t");
    sfx_t* sfx = &known_sfx[known_sound_count++];
    memset(sfx, 0, sizeof *sfx);
    snprintf(sfx->name, sizeof sfx->name, "%s", name);
    return sfx;
}

sfx_t* S_PrecacheSound(const char* name) {
    // Null is a normal result when sound is off; S_StartSound and S_StaticSound accept it and do
    // nothing.
    if (!S_Started() || nosound.value != 0) return nullptr;
    sfx_t* sfx = S_FindName(name);
    // With precache at 0 the entry is made but the data is loaded when the sound is first started.
    if (precache.value != 0) S_LoadSound(sfx);
    return sfx;
}

void S_TouchSound(const char* name) {
    if (!S_Started()) return;
    sfx_t* sfx = S_FindName(name);
    // The result is not needed; the lookup itself is the touch. Data that is not in the cache is
    // not loaded here.
    Cache_Lookup(&sfx->cache);
}

void S_PrecacheBegin() {}
void S_PrecacheEnd() {}
void S_PrecacheClear() {}
// Makes S_UpdateAmbientSounds return before it touches its channels, so they keep their last sound
// and volume.
void S_AmbientOff() { snd_ambient_on = 0; }
void S_AmbientOn() { snd_ambient_on = 1; }

// ---- Channels ----------------------------------------------------------------

SoundChannel* S_PickChannel(int32_t entnum, int32_t entchannel) {
    // Searches the channels for started sounds, never the ambient or static ones. A match on
    // entity and channel is taken at once, otherwise the one with the least left to play.
    int32_t first_to_die = -1;
    int32_t life_left = 0x7fffffff;
    for (int32_t i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) {
        SoundChannel* ch = &snd_channels[i];
        // Channel 0 never replaces a sound of its own entity by match, and -1 matches whatever
        // channel the entity is using.
        if (entchannel != 0 && ch->entnum == entnum && (ch->entchannel == entchannel || entchannel == -1)) {
            first_to_die = i;
            break;
        }
        // The local player's own sounds are not taken by another entity's.
        if (ch->entnum == cl.player_entity && entnum != cl.player_entity && ch->sfx) continue;
        // An unused channel has end 0 and so ranks first. With mix_time 1000, ends of 0, 1500 and
        // 3000 leave -1000, 500 and 2000, and the first is taken.
        if (ch->end - mix_time < life_left) {
            life_left = ch->end - mix_time;
            first_to_die = i;
        }
    }
    // Happens when every channel is playing a sound of the local player and the request comes from
    // another entity.
    if (first_to_die == -1) return nullptr;
    // Cuts the old sound off here, so the channel stays silent if the caller then gives up.
    snd_channels[first_to_die].sfx = nullptr;
    return &snd_channels[first_to_die];
}

void S_SpatializeChannel(SoundChannel* ch) {
    // The player's own sounds ignore distance and direction.
    if (ch->entnum == cl.player_entity) {
        ch->leftvol = ch->rightvol = ch->master_vol;
        return;
    }
    Vec3 source;
    for (int i = 0; i < 3; i++) source[i] = ch->origin[i] - listener_origin[i];
    // Vec_Normalize returns the length and leaves source at length 1, so dist becomes a fraction
    // of the audible range and dot the sideways part, from -1 to 1.
    const float dist = Vec_Normalize(source) * ch->dist_mult;
    const float dot = Vec_DotProduct(listener_right, source);
    float rscale = 1.0f, lscale = 1.0f;
    if (snd_dma && snd_dma->channels != 1) {
        // With master_vol 200, dist 0.5 and dot 0.6 the right side gets 200 * 0.5 * 1.6 = 160 and
        // the left 40. On a mono device both scales stay 1.
        rscale = 1.0f + dot;
        lscale = 1.0f - dot;
    }
    const int32_t right = COM_SaturateInt((float)ch->master_vol * (1.0f - dist) * rscale);
    const int32_t left = COM_SaturateInt((float)ch->master_vol * (1.0f - dist) * lscale);
    // Beyond the audible range dist exceeds 1 and the product turns negative, which has to mean
    // silence.
    ch->rightvol = right < 0 ? 0 : right;
    ch->leftvol = left < 0 ? 0 : left;
}

void S_StartSound(int32_t entity, int32_t channel, sfx_t* sfx, const Vec3 origin, float vol, float attenuation) {
    if (!S_Started() || !sfx || nosound.value != 0) return;
    // Volume comes in as 0 to 1 and is kept as 0 to 255.
    const int32_t master = COM_SaturateInt((double)vol * 255);
    SoundChannel* target = S_PickChannel(entity, channel);
    if (!target) return;

    memset(target, 0, sizeof *target);
    for (int i = 0; i < 3; i++) target->origin[i] = origin[i];
    target->dist_mult = attenuation / SND_NOMINAL_CLIP;
    target->master_vol = master;
    target->entnum = entity;
    target->entchannel = channel;
    S_SpatializeChannel(target);
    // Inaudible at its start, so the data is not even loaded. The channel was cleared above and
    // stays free.
    if (!target->leftvol && !target->rightvol) return;

    SfxCache* sc = S_LoadSound(sfx);
    if (!sc) return;
    target->sfx = sfx;
    target->pos = 0;
    // The end is a point on the mixer's time line, not a length.
    target->end = mix_time + sc->length;

    // Two copies started in one frame would add up in phase: start this one a little on.
    for (int32_t i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) {
        SoundChannel* check = &snd_channels[i];
        if (check == target || check->sfx != sfx || check->pos != 0) continue;
        // A tenth of a second: at 22050 frames a second span is 2205, so skip is 0 to 2204.
        const int32_t span = COM_SaturateInt(0.1f * (float)snd_dma->speed);
        int32_t skip = span > 0 ? DevSys_Rand() % span : 0;
        // The position stays inside the sample.
        if (skip > sc->length - 1) skip = sc->length - 1;
        if (skip < 0) skip = 0;
        // Position and end move by the same amount, so the sound still ends at the last frame of
        // its data.
        target->pos += skip;
        target->end -= skip;
        break;
    }
}

void S_StopSound(int32_t entity, int32_t channel) {
    for (int32_t i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) {
        SoundChannel* ch = &snd_channels[i];
        if (ch->entnum == entity && ch->entchannel == channel) {
            // An end of 0 makes this channel a first choice for S_PickChannel.
            ch->end = 0;
            ch->sfx = nullptr;
            return;
        }
    }
}

// The new place is heard from the next S_Update on, when the volumes are worked out again. Here -1
// is an ordinary channel number, as in S_StopSound.
void S_SetSoundOrigin(int32_t entity, int32_t channel, const Vec3 origin) {
    for (int32_t i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++) {
        SoundChannel* ch = &snd_channels[i];
        if (ch->entnum == entity && ch->entchannel == channel) {
            for (int k = 0; k < 3; k++) ch->origin[k] = origin[k];
            return;
        }
    }
}

void S_StopAllSounds(bool clear) {
    if (!S_Started()) return;
    // Static sounds are forgotten with the rest and have to be started again by the caller.
    total_channels = SND_FIRST_STATIC;
    memset(snd_channels, 0, sizeof snd_channels);
    // Without clear, what is already mixed into the device buffer still plays out.
    if (clear) S_ClearBuffer();
}

void S_ClearBuffer() {
    if (!S_Started() || !snd_dma->buffer) return;
    // Silence is the middle value 128 for unsigned 8-bit samples and 0 for signed 16-bit ones.
    const int fill = snd_dma->sample_bits == 8 ? 128 : 0;
    memset(snd_dma->buffer, fill, (size_t)snd_dma->samples * (size_t)snd_dma->sample_bits / 8);
}

void S_StaticSound(sfx_t* sfx, const Vec3 origin, float vol, float attenuation) {
    if (!S_Started() || !sfx) return;
    if (total_channels == MAX_CHANNELS) {
        Con_Printf("total_channels == MAX_CHANNELS\n");
        return;
    }
    SoundChannel* ch = &snd_channels[total_channels++];
    SfxCache* sc = S_LoadSound(sfx);
    if (!sc) return;
    // A static sound has no owner to start it again, so it must have a loop point.
    if (sc->loopstart == -1) {
        Con_Printf("Sound %s not looped\n", sfx->name);
        return;
    }
    ch->sfx = sfx;
    for (int i = 0; i < 3; i++) ch->origin[i] = origin[i];
    // Unlike in S_StartSound, vol is already on the 0 to 255 scale, and attenuation is 64 times
    // larger: 64 here carries as far as 1.0 there.
    ch->master_vol = COM_SaturateInt(vol);
    ch->dist_mult = (attenuation / 64) / SND_NOMINAL_CLIP;
    ch->end = mix_time + sc->length;
    S_SpatializeChannel(ch);
}

// ---- Update ------------------------------------------------------------------

void S_UpdateAmbientSounds() {
    if (!snd_ambient_on || !cl.worldmodel) return;
    BspLeaf* leaf = Mod_PointInLeaf(listener_origin, cl.worldmodel);
    // Outside any leaf, or with the level at 0, the ambient sounds stop at once and do not fade.
    if (!leaf || ambient_level.value == 0) {
        for (int i = 0; i < SND_AMBIENT_CHANNELS; i++) snd_channels[i].sfx = nullptr;
        return;
    }
    for (int i = 0; i < SND_AMBIENT_CHANNELS; i++) {
        SoundChannel* ch = &snd_channels[i];
        ch->sfx = ambient_sfx[i];
        // With ambient_level 0.3 a leaf level of 200 gives 60, while 20 gives 6, which is below 8
        // and counts as silence.
        float target = ambient_level.value * leaf->ambient_sound_level[i];
        if (target < 8) target = 0;
        // The fade is per second: a frame of 0.05 s with ambient_fade 100 moves the volume by 5
        // towards the goal, without passing it.
        const int32_t step = COM_SaturateInt(Host_FrameTime * ambient_fade.value);
        const int32_t goal = COM_SaturateInt(target);
        // Differences, not sums, so a huge step cannot overflow.
        if (step > 0 && ch->master_vol < goal)
            ch->master_vol = step >= goal - ch->master_vol ? goal : ch->master_vol + step;
        else if (step > 0 && ch->master_vol > goal)
            ch->master_vol = step >= ch->master_vol - goal ? goal : ch->master_vol - step;
        ch->leftvol = ch->rightvol = ch->master_vol;
    }
}

static void S_MergeInto(SoundChannel* target, SoundChannel* ch) {
    target->leftvol += ch->leftvol;
    target->rightvol += ch->rightvol;
    // Zeroed so that the same sound is not heard twice. The next S_Update works these volumes out
    // again from the channel's origin.
    ch->leftvol = ch->rightvol = 0;
}

void S_Update(const float* origin, const float* forward, const float* right, const float* up) {
    if (!S_Started() || snd_blocked > 0) return;
    for (int i = 0; i < 3; i++) {
        listener_origin[i] = origin[i];
        listener_forward[i] = forward[i];
        listener_right[i] = right[i];
        listener_up[i] = up[i];
    }
    S_UpdateAmbientSounds();

    // Identical static sounds are mixed as one channel carrying their summed volumes.
    SoundChannel* combine = nullptr;
    // Starts after the ambient channels, whose volumes were just set without regard to place.
    for (int32_t i = SND_AMBIENT_CHANNELS; i < total_channels; i++) {
        SoundChannel* ch = &snd_channels[i];
        if (!ch->sfx) continue;
        S_SpatializeChannel(ch);
        if (!ch->leftvol && !ch->rightvol) continue;
        // Started sounds get new volumes but are not merged, as their copies can be at different
        // positions in the data.
        if (i < SND_FIRST_STATIC) continue;
        // A shortcut for runs of one sound: the channel merged into last is tried before the
        // search.
        if (combine && combine->sfx == ch->sfx) {
            S_MergeInto(combine, ch);
            continue;
        }
        // Finds the first static channel with this sound, at the latest i itself. For sounds A, B,
        // A, A the third goes back to the first, and the fourth takes the shortcut. A channel
        // before i already has this frame's volumes, so nothing old is added up.
        int32_t j = SND_FIRST_STATIC;
        while (j < i && snd_channels[j].sfx != ch->sfx) j++;
        combine = &snd_channels[j];
        if (j != i) S_MergeInto(combine, ch);
    }

    if (snd_show.value != 0) {
        int32_t audible = 0;
        // Counted after merging, so a group of equal static sounds counts once.
        for (int32_t i = 0; i < total_channels; i++)
            if (snd_channels[i].sfx && (snd_channels[i].leftvol || snd_channels[i].rightvol)) audible++;
        Con_Printf("----(%i)----\n", audible);
    }
    S_MixAhead();
}

void S_UpdateSoundTime() {
    // samples counts both sides of a stereo buffer: 32768 samples are 16384 frames.
    const int32_t frames = snd_dma->samples / snd_dma->channels;
    const int32_t pos = S_GetDevicePos();
    // A position that went backwards means the device started its buffer again. This has to run at
    // least once per round, or a wrap is missed and the time falls behind.
    if (pos < snd_old_device_pos) {
        snd_wraps++;
        // Restarting the time line makes the end times of all channels meaningless, so all sounds
        // are stopped with it. At 22050 frames a second the limit is reached after about 13.5
        // hours.
        if (mix_time > SND_TIME_LIMIT) {
            snd_wraps = 0;
            mix_time = frames;
            S_StopAllSounds(true);
        }
    }
    snd_old_device_pos = pos;
    // With 3 wraps, 16384 frames and position 1000 in stereo this gives 49152 + 500 = 49652.
    play_time = snd_wraps * frames + pos / snd_dma->channels;
}

void S_MixAhead() {
    if (!S_Started() || snd_blocked > 0) return;
    S_UpdateSoundTime();
    // After a long pause the device has overtaken the mixer; the part that was missed is skipped,
    // not mixed late.
    if (mix_time < play_time) mix_time = play_time;
    // At 0.2 s and 22050 frames a second the mixer works 4410 frames ahead. A larger value
    // survives longer frames but delays new sounds.
    int32_t endtime = COM_SaturateInt((float)play_time + _snd_mixahead.value * (float)snd_dma->speed);
    // One full buffer ahead at most, or data not yet played would be overwritten. The shift halves
    // the sample count for stereo and keeps it for mono.
    const int32_t limit = play_time + (snd_dma->samples >> (snd_dma->channels - 1));
    if (endtime > limit) endtime = limit;
    S_PaintChannels(endtime);
    S_SubmitBlocks();
}

// Keeps the buffer filled between two calls of S_Update; listener and volumes stay as the last one
// left them.
void S_ExtraUpdate() {
    if (snd_noextraupdate.value != 0) return;
    S_MixAhead();
}

void S_LocalSound(const char* name) {
    if (nosound.value != 0 || !S_Started()) return;
    sfx_t* sfx = S_PrecacheSound(name);
    if (!sfx) {
        Con_Printf("S_LocalSound: can't cache %s\n", name);
        return;
    }
    static const Vec3 zero = {0, 0, 0};
    // The origin does not matter, because sounds of the player's entity skip the distance step.
    // Channel -1 makes it replace a sound that entity already has.
    S_StartSound(cl.player_entity, -1, sfx, zero, 1.0f, 1.0f);
}
