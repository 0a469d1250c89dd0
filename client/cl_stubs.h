// Services of the sound, renderer, screen and effect code that the client's
// parser and relink call, held here as stand-ins until those modules land
// and take their place. The readers among them consume their message's whole
// payload, so a message keeps in step; the rest do nothing but note their last
// call, which the client tests read.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/mathlib.h"
#include "sound/snd_mem.h"

struct ClientEntity;

// ---- Sound -------------------------------------------------------------------------

extern Cvar precache;
extern Cvar bgmtype;
void S_StartSound(int32_t entity, int32_t channel, sfx_t* sfx, const Vec3 origin, float volume, float attenuation);
void S_StopSound(int32_t entity, int32_t channel);
void S_StaticSound(sfx_t* sfx, const Vec3 origin, float volume, float attenuation);
void S_SetSoundOrigin(int32_t entity, int32_t channel, const Vec3 origin);
void S_TouchSound(const char* name);
// A known-sound entry of the name (found or added), null when the table is full.
sfx_t* S_PrecacheSound(const char* name);
void S_PrecacheBegin();
void S_PrecacheEnd();

// ---- Renderer ------------------------------------------------------------------------

// The renderer's shared shade table, and "gfx/player.lmp" with its length
// (null until the renderer loads it).
extern uint8_t* shade_colormap;
extern uint8_t* R_PlayerColours;
extern int32_t R_PlayerColoursLength;
void R_ParseParticle();
void R_ParseParticle2();
void R_ParseParticle3();
void R_ParseParticle4();
void R_SpawnRain(const Vec3 origin, const Vec3 extent, int32_t x_speed, int32_t y_speed, int32_t colour,
                 int32_t count);
void R_SpawnColouredExplosion(const Vec3 origin, int32_t colour, int32_t radius, int32_t count);
void R_SpawnCubeBurst(ClientEntity* ent);
void R_SpawnTrail(Vec3 start, const Vec3 end, int32_t kind);
void R_PrepareNewMap();
void R_AddEntityFragments(ClientEntity* ent);
void R_RemoveEntityFragments(ClientEntity* ent);

// ---- View, screen, status bar --------------------------------------------------------

extern Cvar chase_active;
void V_ReadDamage();
void SB_MarkChanged();
void SB_RebuildInventoryOrder();
void SCR_StartCenterText(const char* text);
void VID_HandlePause(int32_t paused);

// ---- Temporary entities and client effects ---------------------------------------------

void CL_ParseTEnt();
void CL_ParseEffect();
void CL_ParseEndEffectMsg();

// ---- What the stand-ins were last asked ------------------------------------------------

struct StandInCalls {
    int32_t sound_entity, sound_channel;
    sfx_t* sound_sfx;
    float sound_origin[3], sound_volume, sound_attenuation;
    int32_t sounds_started, sounds_stopped, static_sounds, sound_moves;
    int32_t stop_entity, stop_channel;
    sfx_t* static_sfx;
    float static_volume, static_attenuation;
    int32_t rain_x_speed, rain_y_speed, rain_colour, rain_count;
    float rain_origin[3], rain_extent[3];
    int32_t explosion[3];
    int32_t trails[32];            // trails spawned, by kind
    int32_t cube_bursts;
    int32_t statusbar_changes, inventory_rebuilds, pauses, new_maps, fragment_links, fragment_removals;
    int32_t damages, temp_entities, effects_started, effects_ended;
    char center_text[64];
};
extern StandInCalls cl_stand_in_calls;

// The sounds S_PrecacheSound has named.
constexpr int STAND_IN_SOUNDS = 512;
struct StandInSounds {
    sfx_t sounds[STAND_IN_SOUNDS];
    int32_t count;
};
extern StandInSounds cl_stand_in_sounds;
