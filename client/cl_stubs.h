// Services of the renderer, screen and effect code that the client's
// parser and relink call, gathered for the client's files.
#pragma once

#include <cstdint>

#include "client/chase.h"
#include "client/view_shift.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "render/render.h"
#include "render/r_part.h"
#include "sound/sound.h"

struct ClientEntity;

// ---- Renderer ------------------------------------------------------------------------

// The renderer's shared shade table.
extern uint8_t* shade_colormap;
void R_ParseParticle();
void R_ParseParticle2();
void R_ParseParticle3();
void R_ParseParticle4();
void R_SpawnRain(const Vec3 origin, const Vec3 extent, int32_t x_speed, int32_t y_speed, int32_t colour,
                 int32_t count);
void R_SpawnColouredExplosion(const Vec3 origin, int32_t colour, int32_t radius, int32_t count);
void R_SpawnCubeBurst(ClientEntity* ent);
void R_SpawnTrail(Vec3 start, const Vec3 end, int32_t kind);

// ---- View, screen, status bar --------------------------------------------------------

void SB_MarkChanged();
void SB_RebuildInventoryOrder();

// ---- Temporary entities and client effects ---------------------------------------------

void CL_ParseTEnt();
void CL_ParseEffect();
void CL_ParseEndEffectMsg();
