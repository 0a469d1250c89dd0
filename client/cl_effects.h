// Temporary entities, beam streams and the client effects: the readers of
// svc_temp_entity, svc_start_effect and svc_end_effect, the 32 beam streams
// drawn as rows of model segments, and the effect table with its entity pool
// that the per-step update moves, animates and ends.
#pragma once

#include <cstdint>

#include "client/client.h"
#include "core/mathlib.h"
#include "render/r_part.h"

struct Model;

// ---- Beam streams (cl_tent.cpp) -------------------------------------------------------

constexpr int MAX_BEAM_STREAMS = 32;
constexpr int STREAM_FOLLOW = 0x10;    // the source moves with the entity

struct BeamStream {
    int32_t type;          // temp-entity type 24..32
    int32_t entity;
    int32_t tag;           // 0..15: several streams of one entity
    int32_t flags;         // the whole flags byte of the message
    int32_t skin;          // type 29 only
    Model* models[4];      // segment, second segment, two end caps; models[0] null = free
    Vec3 source;
    Vec3 dest;
    Vec3 offset;           // source less the entity's origin, for a following stream
    float endtime;
    float lasttime;        // the last particle line (types 26 and 27)
};

extern BeamStream cl_streams[MAX_BEAM_STREAMS];
extern int32_t cl_num_temp_entities;

void CL_PrecacheTempSounds();
void CL_ClearStreams();
void CL_ParseTEnt();
void CL_UpdateStreams();
// The stream an entity's tagged stream goes into, or null.
BeamStream* CL_FindStreamSlot(int32_t entity, int32_t tag);
// A zeroed temp entity already on the visible list, or null.
ClientEntity* CL_NewTempEntity();

// ---- Client effects (cl_effects.cpp, cl_effects_run.cpp) ------------------------------

constexpr int EFFECT_MAX_PLACES = 16;  // debris chunks; the teleport burst uses 8

// What an effect keeps beside the values it received: the server's record
// has room for the received values only, so the working values of each
// index live here and are cleared with it.
struct EffectWork {
    float timer;
    float phase;
    int32_t stage;
    int32_t reversing;
    float frame_time;                          // the burst's and flash's 0.05 s
    float life;                                // debris
    float scale_base;                          // debris
    int32_t count;                             // debris chunks after the clamp
    int32_t entities[EFFECT_MAX_PLACES];       // pool indexes, -1 none
    Vec3 velocities[EFFECT_MAX_PLACES];
    Vec3 spin[3];
    Vec3 forward, right, up;                   // the spray's axes
};

extern EffectWork cl_effect_work[MAX_EFFECTS];
extern int32_t cl_effect_entity_used[MAX_EFFECT_ENTITIES];
extern int32_t cl_effect_entity_count;

void CL_EffectsStartup();
void CL_ResetEffectTable();
int32_t CL_AllocEffectEntity();
void CL_ReleaseEffectEntity(int32_t index);
void CL_AddToVisibleList(ClientEntity* ent);
void CL_ReleaseEffect(int32_t index);
void CL_ParseEffect();
void CL_ParseEndEffectMsg();
void CL_RunEffects();
