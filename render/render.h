// Renderer services the host and the server use.
#pragma once

#include <cstdint>

#include "core/mathlib.h"

void R_InitDefaultTexture();
void R_InitRenderer();
void R_UpdateParticles();
void R_ResetParticlePool();
void D_FlushSurfaceCache();

extern int32_t R_LightStyleValues[64];
extern Vec3 R_ViewOrigin;
extern Vec3 R_ViewForward;
extern Vec3 R_ViewRight;
extern Vec3 R_ViewUp;
