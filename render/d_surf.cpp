// The surface rasteriser: the shared RasterState of every drawer, set up per
// frame and per view change, the mip choice, the per-surface texture
// gradients, and the walk over the frame's surfaces that draws each one by its
// kind (flat, sky, background, liquid or a lit block of the surface cache)
// and writes its z values. Fills and z writes stay inside each span.
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"

Cvar d_subdiv16 = {"d_subdiv16", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar d_mipcap = {"d_mipcap", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar d_mipscale = {"d_mipscale", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};

RasterState d_raster;
FixedGradients d_fixed;
float d_alias_resolution_scale;
int32_t d_subdivide_triangles;
void (*D_SpanFlushObserver)(ScanSurface* first, ScanSurface* end);

namespace {

constexpr float MIP_BASE_THRESHOLDS[3] = {1.0f, 0.4f, 0.2f};

// What leaving a brush entity's surface restores (with the entity drawers).
Vec3 world_transformed_origin;

// The flat colour of a face: its index in the world's surface array (brush
// entities' faces lie in it too), so it is the same from run to run and
// differs between neighbours. 0 for the background and faces outside it.
int FaceColour(const ScanSurface* surface) {
    const BspSurface* face = surface->face;
    const Model* world = cl.worldmodel;
    if (!face || !world || !world->surfaces) return 0;
    const ptrdiff_t index = face - world->surfaces;
    if (index < 0 || index >= world->numsurfaces) return 0;
    return (int)(index & 0xFF);
}

void UseSurfaceDepth(const ScanSurface* surface) {
    d_raster.zi_origin = surface->zi_origin;
    d_raster.zi_du = surface->zi_step_u;
    d_raster.zi_dv = surface->zi_step_v;
}

// The world's entity, axes, eye and frustum back in place.
void RestoreWorldView() {
    currententity = &cl_entities[0];
    Vec_Copy(r_base_forward, R_ViewForward);
    Vec_Copy(r_base_right, R_ViewRight);
    Vec_Copy(r_base_up, R_ViewUp);
    Vec_Copy(r_base_eye, r_model_eye);
    R_RotateFrustumPlanes();
}

void MakeWorldCurrent() {
    RestoreWorldView();
    R_TransformToView(r_model_eye, d_raster.transformed_origin);
    Vec_Copy(d_raster.transformed_origin, world_transformed_origin);
}

// int(eye . axis x 65536 + 0.5) - ((minimum << 16) >> m), plus the axis'
// offset x 65536 x mipscale, truncated. The integer part is summed in 64
// bits so a saturated product cannot overflow it.
int32_t TexOffset(float eye_dot_axis, int16_t minimum, float axis_offset, int m, float mipscale) {
    const int64_t whole = (int64_t)COM_SaturateInt(eye_dot_axis * 65536.0f + 0.5) - (((int64_t)minimum * 65536) >> m);
    return COM_SaturateInt((float)whole + axis_offset * 65536.0f * mipscale);
}

// ((extent << 16) >> m) - 1, in 64 bits so no extent can overflow it.
int32_t TexLimit(int16_t extent, int m) { return COM_SaturateInt((double)((((int64_t)extent * 65536) >> m) - 1)); }

void DrawFlat() {
    for (ScanSurface* s = r_surfaces + 1; s < r_surface_next; s++) {
        if (!s->spans) continue;
        UseSurfaceDepth(s);
        D_FillSurfaceSolid(s, FaceColour(s));
        D_FillZSpans(s->spans);
    }
}

// A brush entity's surface is drawn in the entity's space: its origin moves
// the eye, its angles turn the view axes and the frustum.
void EnterEntity(ScanSurface* s) {
    currententity = s->entity;
    Vec3 local;
    Vec_Subtract(R_ViewOrigin, currententity->origin, local);
    R_TransformToView(local, d_raster.transformed_origin);
    R_SetupBrushRotation();
}

void LeaveEntity() {
    Vec_Copy(world_transformed_origin, d_raster.transformed_origin);
    RestoreWorldView();
}

void DrawLiquid(ScanSurface* s) {
    BspTexture* texture = s->face->texinfo->texture;
    d_raster.miplevel = 0;
    d_raster.texture = reinterpret_cast<uint8_t*>(texture) + texture->offsets[0];
    d_raster.texture_width = (int32_t)texture->width;
    if (s->in_submodel) EnterEntity(s);
    D_CalcSurfaceGradients(s->face);
    D_DrawTurbulentSpans(s);
    D_FillZSpans(s->spans);
    if (s->in_submodel) LeaveEntity();
}

void DrawLit(ScanSurface* s) {
    BspSurface* face = s->face;
    if (s->in_submodel) EnterEntity(s);
    d_raster.miplevel = D_PickMipLevel(s->nearest_inv_depth * d_raster.mip_view_scale * face->texinfo->mipadjust);
    SurfaceCacheBlock* block = D_GetCachedSurface(face, d_raster.miplevel);
    d_raster.texture = block->Texels();
    d_raster.texture_width = block->width;
    D_CalcSurfaceGradients(face);
    d_raster.span_drawer(s->spans);
    D_FillZSpans(s->spans);
    if (s->in_submodel) LeaveEntity();
}

void DrawSurface(ScanSurface* s) {
    r_surfaces_drawn++;
    if (s->flags & SURF_TRANSLUCENT) return;
    UseSurfaceDepth(s);
    if (s->flags & SURF_BLACK) {
        D_FillSurfaceSolid(s, 0);
    } else if (s->flags & SURF_SKY) {
        if (!r_sky_composed) R_ComposeSky();
        D_DrawSkySpans(s->spans);
    } else if (s->flags & SURF_BACKGROUND) {
        // Behind everything: every object drawn later passes the z test.
        d_raster.zi_du = 0;
        d_raster.zi_dv = 0;
        d_raster.zi_origin = -0.9f;
        D_FillSurfaceSolid(s, COM_SaturateInt(r_clearcolor.value) & 0xFF);
    } else if (s->flags & SURF_LIQUID) {
        DrawLiquid(s);
        return;
    } else {
        DrawLit(s);
        return;
    }
    D_FillZSpans(s->spans);
}

}  // namespace

void D_InitRasterizer() {
    Cvar_RegisterVariable(&d_subdiv16);
    Cvar_RegisterVariable(&d_mipcap);
    Cvar_RegisterVariable(&d_mipscale);
    r_pixbytes = 1;
    d_alias_resolution_scale = 1.0f;
    d_subdivide_triangles = 1;
}

void D_PrepareFrame() {
    if (r_warp_on) {
        d_raster.draw_buffer = r_warpbuffer;
        d_raster.draw_rowbytes = WARP_WIDTH;
    } else {
        d_raster.draw_buffer = vid.frame_buffer;
        d_raster.draw_rowbytes = vid.row_bytes;
    }
    D_CacheBeginFrame();

    int32_t floor = COM_SaturateInt(d_mipcap.value);
    if (floor < 0) floor = 0;
    if (floor > 3) floor = 3;
    d_raster.mip_floor = floor;
    for (int i = 0; i < 3; i++) d_raster.mip_thresholds[i] = MIP_BASE_THRESHOLDS[i] * d_mipscale.value;
    d_raster.span_drawer = D_DrawSpansFixed;
}

void D_ResizeView() {
    RasterState& d = d_raster;
    d.mip_view_scale = r_proj.x_scale >= r_proj.y_scale ? r_proj.x_scale : r_proj.y_scale;
    d.zbuffer_width = vid.width;
    d.zbuffer_rowbytes = vid.width * 2;

    const int32_t view_width = R_View.view_rect.width;
    const int32_t layout_width = vid.width < 320 ? vid.width : 320;
    d.particle_min_size = layout_width > 0 ? view_width / layout_width : 0;
    if (d.particle_min_size < 1) d.particle_min_size = 1;
    d.particle_max_size = (int32_t)(view_width / 80.0 + 0.5);
    if (d.particle_max_size < 1) d.particle_max_size = 1;
    d.particle_size_shift = 8 - (int32_t)(view_width / 320.0 + 0.5);
    d.particle_aspect_shift = r_proj.pixel_aspect > 1.4f ? 1 : 0;
    d.view_x = R_View.view_rect.x;
    d.view_y = R_View.view_rect.y;
    d.particle_right_limit = R_View.right - d.particle_max_size;
    d.particle_bottom_limit = R_View.bottom - (d.particle_max_size << d.particle_aspect_shift);

    // The tables describe at most MAX_SCAN_LINES rows.
    const int32_t rows = vid.height < MAX_SCAN_LINES ? vid.height : MAX_SCAN_LINES;
    const int32_t row_width = r_warp_on ? WARP_WIDTH : vid.row_bytes;
    for (int32_t y = 0; y < rows; y++) {
        d.row_offset[y] = y * row_width;
        d.zrow[y] = d.zbuffer ? d.zbuffer + (ptrdiff_t)y * d.zbuffer_width : nullptr;
    }
    D_PatchNop();
}

void D_RenderSurfaceSpans(int pass) {
    if (D_SpanFlushObserver) D_SpanFlushObserver(r_surfaces + 1, r_surface_next);
    MakeWorldCurrent();
    if (r_drawflat.value) {
        DrawFlat();
        return;
    }
    for (ScanSurface* s = r_surfaces + 1; s < r_surface_next; s++) {
        if (s->spans) DrawSurface(s);
    }
    currententity = &cl_entities[0];
}

int D_PickMipLevel(float scale) {
    int level;
    if (scale >= d_raster.mip_thresholds[0])
        level = 0;
    else if (scale >= d_raster.mip_thresholds[1])
        level = 1;
    else if (scale >= d_raster.mip_thresholds[2])
        level = 2;
    else
        level = 3;
    return level > d_raster.mip_floor ? level : d_raster.mip_floor;
}

// Texture coordinates over the screen for the face at the current mip level:
// s/z and t/z as planes in screen x, y, and the offsets and limits that
// turn them into 16.16 texels of its block (or liquid texture).
void D_CalcSurfaceGradients(BspSurface* face) {
    RasterState& d = d_raster;
    const int m = d.miplevel;
    const float mipscale = (float)(1.0 / (double)(1 << m));
    const BspTexInfo* info = face->texinfo;
    Vec3 S, T;
    R_TransformToView(info->vecs[0], S);
    R_TransformToView(info->vecs[1], T);

    d.sdivz_du = S[0] * r_proj.x_scale_inv * mipscale;
    d.tdivz_du = T[0] * r_proj.x_scale_inv * mipscale;
    d.sdivz_dv = -S[1] * r_proj.y_scale_inv * mipscale;
    d.tdivz_dv = -T[1] * r_proj.y_scale_inv * mipscale;
    d.sdivz_origin = S[2] * mipscale - r_proj.centre_x * d.sdivz_du - r_proj.centre_y * d.sdivz_dv;
    d.tdivz_origin = T[2] * mipscale - r_proj.centre_x * d.tdivz_du - r_proj.centre_y * d.tdivz_dv;

    Vec3 P;
    for (int i = 0; i < 3; i++) P[i] = d.transformed_origin[i] * mipscale;
    d.s_offset = TexOffset(Vec_DotProduct(P, S), face->texturemins[0], info->vecs[0][3], m, mipscale);
    d.t_offset = TexOffset(Vec_DotProduct(P, T), face->texturemins[1], info->vecs[1][3], m, mipscale);
    d.s_limit = TexLimit(face->extents[0], m);
    d.t_limit = TexLimit(face->extents[1], m);
}

void D_FillSurfaceSolid(ScanSurface* surface, int colour) {
    const uint8_t byte = (uint8_t)(colour & 0xFF);
    const uint32_t word = byte * 0x01010101u;
    for (const ScanSpan* span = surface->spans; span; span = span->next) {
        int32_t n = span->count;
        if (n <= 0) continue;
        uint8_t* p = d_raster.draw_buffer + (ptrdiff_t)d_raster.draw_rowbytes * span->v + span->u;
        if (n >= 9) {
            while (reinterpret_cast<uintptr_t>(p) & 3) {
                *p++ = byte;
                n--;
            }
            for (; n >= 4; n -= 4, p += 4) std::memcpy(p, &word, 4);
        }
        while (n-- > 0) *p++ = byte;
    }
}

void D_BeginBufferAccess() { VID_LockFrame(); }
void D_EndBufferAccess() { VID_UnlockFrame(); }
void D_UpdateRectsNop(const ViewRect*) {}
void D_EnableZWrites() {}
void D_PatchNop() {}
void R_PatchSurfaceArray(ScanSurface*) {}
