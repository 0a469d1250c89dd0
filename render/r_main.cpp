// Renderer: a thin stand-in until the renderer lands; nothing is drawn.
#include "render/render.h"

int32_t R_LightStyleValues[64];
Vec3 R_ViewOrigin;
Vec3 R_ViewForward;
Vec3 R_ViewRight;
Vec3 R_ViewUp;

void R_InitRenderer() {}
void R_UpdateParticles() {}
void R_ResetParticlePool() {}
void D_FlushSurfaceCache() {}

ViewDef R_View;
void R_RenderViewChecked() {}
void R_PushDynamicLights() {}
