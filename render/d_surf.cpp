// The surface rasteriser: the shared RasterState of every drawer, set up per
// frame and per view change, the mip choice, and the walk over the frame's
// surfaces that fills their spans and writes their z values.
//
// Until the textured drawers land, sky, water and lit surfaces are filled flat
// with a stable byte of their face (marked "Stand-in" below); every surface
// drawn still writes its z spans. Fills and z writes stay inside each span.
#include <bit>
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"

static_assert(std::endian::native == std::endian::little, "the z pair writes put the left entry in the low half");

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

void MakeWorldCurrent() {
    currententity = &cl_entities[0];
    Vec_Copy(r_base_forward, R_ViewForward);
    Vec_Copy(r_base_right, R_ViewRight);
    Vec_Copy(r_base_up, R_ViewUp);
    Vec_Copy(r_base_eye, r_model_eye);
    R_RotateFrustumPlanes();
    R_TransformToView(r_model_eye, d_raster.transformed_origin);
    Vec_Copy(d_raster.transformed_origin, world_transformed_origin);
}

int32_t ToFixed22(float value) { return COM_SaturateInt(value * 4194304.0f); }

int32_t Times8(int32_t step) { return (int32_t)((uint32_t)step * 8u); }

void DrawFlat() {
    for (ScanSurface* s = r_surfaces + 1; s < r_surface_next; s++) {
        if (!s->spans) continue;
        UseSurfaceDepth(s);
        D_FillSurfaceSolid(s, FaceColour(s));
        D_FillZSpans(s->spans);
    }
}

void DrawSurface(ScanSurface* s) {
    r_surfaces_drawn++;
    if (s->flags & SURF_TRANSLUCENT) return;
    UseSurfaceDepth(s);
    if (s->flags & SURF_BLACK) {
        D_FillSurfaceSolid(s, 0);
    } else if (s->flags & SURF_SKY) {
        // Stand-in for the sky drawer.
        D_FillSurfaceSolid(s, FaceColour(s));
    } else if (s->flags & SURF_BACKGROUND) {
        // Behind everything: every object drawn later passes the z test.
        d_raster.zi_du = 0;
        d_raster.zi_dv = 0;
        d_raster.zi_origin = -0.9f;
        D_FillSurfaceSolid(s, COM_SaturateInt(r_clearcolor.value) & 0xFF);
    } else if (s->flags & SURF_LIQUID) {
        // Stand-in for the turbulent drawer (the brush entity is entered
        // with it, for its gradients).
        d_raster.miplevel = 0;
        D_FillSurfaceSolid(s, FaceColour(s));
    } else {
        // Stand-in for the cached-texture drawer (mip choice, surface cache,
        // brush entity rotation and gradients come with it).
        D_FillSurfaceSolid(s, FaceColour(s));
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
    // The surface cache's per-frame marks are reset here once the cache lands.

    int32_t floor = COM_SaturateInt(d_mipcap.value);
    if (floor < 0) floor = 0;
    if (floor > 3) floor = 3;
    d_raster.mip_floor = floor;
    for (int i = 0; i < 3; i++) d_raster.mip_thresholds[i] = MIP_BASE_THRESHOLDS[i] * d_mipscale.value;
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

void D_GradientsToFixed(int with_texture) {
    FixedGradients& f = d_fixed;
    const RasterState& d = d_raster;
    if (with_texture) {
        f.sdivz_origin = ToFixed22(d.sdivz_origin);
        f.sdivz_du = ToFixed22(d.sdivz_du);
        f.sdivz_dv = ToFixed22(d.sdivz_dv);
        f.sdivz_du8 = Times8(f.sdivz_du);
        f.tdivz_origin = ToFixed22(d.tdivz_origin);
        f.tdivz_du = ToFixed22(d.tdivz_du);
        f.tdivz_dv = ToFixed22(d.tdivz_dv);
        f.tdivz_du8 = Times8(f.tdivz_du);
    }
    f.zi_origin = ToFixed22(d.zi_origin);
    f.zi_du = ToFixed22(d.zi_du);
    f.zi_dv = ToFixed22(d.zi_dv);
    f.zi_du8 = Times8(f.zi_du);
}

// z entry = (1/z in 2^22, shifted left 9) >> 16, i.e. 1/z x 2^15; the sums
// wrap in 32 bits as the fixed-point design expects.
void D_FillZSpans(ScanSpan* spans) {
    D_GradientsToFixed(0);
    const uint32_t step = (uint32_t)d_fixed.zi_du << 9;
    for (const ScanSpan* span = spans; span; span = span->next) {
        int32_t n = span->count;
        if (n <= 0) continue;
        int16_t* dest = d_raster.zbuffer + (ptrdiff_t)d_raster.zbuffer_width * span->v + span->u;
        uint32_t izi = ((uint32_t)d_fixed.zi_origin + (uint32_t)span->v * (uint32_t)d_fixed.zi_dv +
                        (uint32_t)span->u * (uint32_t)d_fixed.zi_du)
                       << 9;
        if (reinterpret_cast<uintptr_t>(dest) & 3) {
            *dest++ = (int16_t)(izi >> 16);
            izi += step;
            n--;
        }
        for (; n >= 2; n -= 2, dest += 2) {
            const uint32_t pair = (izi >> 16) | ((izi + step) & 0xFFFF0000u);
            std::memcpy(dest, &pair, 4);
            izi += 2 * step;
        }
        if (n > 0) *dest = (int16_t)(izi >> 16);
    }
}

void D_BeginBufferAccess() { VID_LockFrame(); }
void D_EndBufferAccess() { VID_UnlockFrame(); }
void D_UpdateRectsNop(const ViewRect*) {}
void D_EnableZWrites() {}
void D_PatchNop() {}
void R_PatchSurfaceArray(ScanSurface*) {}
