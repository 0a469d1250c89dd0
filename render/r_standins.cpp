// Stand-ins for the renderer's later passes (models, sprites, particles,
// light styles, sky, surface cache, underwater warp): each does nothing until
// its module lands.
#include "render/r_local.h"
#include "render/render.h"

void R_InitParticleSystem() {}
void R_UpdateParticles() {}
void R_ResetParticlePool() {}
void R_DrawParticleList() {}
void R_LoadPointFile_f() {}
void R_DrawSprite() {}
int R_AliasCheckBounds() { return 0; }
void R_AliasDrawModel(AliasLighting*) {}
