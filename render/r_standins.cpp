// Stand-ins for the renderer's later passes (models, sprites, particles,
// light styles, sky, surface cache, underwater warp): each does nothing until
// its module lands.
#include "render/r_local.h"
#include "render/render.h"

int32_t r_cache_thrash;

void R_InitParticleSystem() {}
void R_UpdateParticles() {}
void R_ResetParticlePool() {}
void R_DrawParticleList() {}
void R_LoadPointFile_f() {}
void R_DrawSprite() {}
int R_AliasCheckBounds() { return 0; }
void R_AliasDrawModel(AliasLighting*) {}
int R_LightAtPoint(const Vec3) { return 0; }
void R_AnimateLightStyles() {}
void R_MarkDynamicLight(DynamicLight*, int, BspNode*) {}
void R_PushDynamicLights() {}
void R_SetSkyTime() {}
void D_UnderwaterWarp() {}
void D_FlushSurfaceCache() {}
