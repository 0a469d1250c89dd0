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

// The view the renderer draws: the client's view code writes the origin and
// angles each frame, the renderer's view set-up every other field.
struct ViewRect {
    int32_t x, y, width, height;
};
struct ViewDef {
    ViewRect view_rect;
    ViewRect alias_rect;           // the view rectangle at the alias resolution scale
    int32_t right, bottom;
    int32_t alias_right, alias_bottom;
    float right_edge;              // right less 0.99
    float left_f, top_f;
    float left_adjusted, top_adjusted;
    int32_t left_adjusted_20;      // 12.20
    int32_t right_adjusted_20;     // 12.20
    float right_adjusted, bottom_adjusted;
    float right_f, bottom_f;
    float fov_scale;               // 2 tan(fov / 2)
    float centre_x, centre_y;      // projection centre as fractions of the rectangle
    Vec3 view_origin;
    Vec3 view_angles;              // pitch, yaw, roll in degrees
    int32_t ambient_light;
};
extern ViewDef R_View;
// Renders one view of R_View (the view's origin and angles set).
void R_RenderViewChecked();
// Marks the surfaces the dynamic lights reach, before a view is rendered.
void R_PushDynamicLights();

struct ClientEntity;
// Sizes the per-level edge and surface storage once cl.worldmodel is set.
void R_PrepareNewMap();
// Links a static entity into the world leaves its box touches, and back out.
void R_AddEntityFragments(ClientEntity* ent);
void R_RemoveEntityFragments(ClientEntity* ent);
// "gfx/player.lmp" whole, with its length (null before the renderer starts).
extern uint8_t* R_PlayerColours;
extern int32_t R_PlayerColoursLength;
// The view's whole screen rectangle, before the view rectangle is cut from it.
void R_ComputeViewRect(const ViewRect& in, ViewRect* out, int lines);
void R_SetViewGeometry(const ViewRect& in, int lines, float aspect);

// Puts the renderer back as it was at program start. The first call keeps the first values (call
// it before the engine runs) and changes nothing. The blend and tint tables are not hunk data and
// stay as built.
void R_ResetState();
