// View geometry: the view rectangle, the projection constants in floating and
// fixed point, the frustum, and the set-up that opens every view.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "game/server.h"
#include "render/r_local.h"
#include "screen/screen.h"

// Turns the screen size, field of view and view angles into the numbers the drawing code projects
// and clips with. R_SetupViewFrame opens each view: it finds the view leaf, decides on the
// underwater warp and calls R_SetViewGeometry only if the geometry may have changed. That call
// builds frustum planes in view space, which are then turned into world space for every view, and
// the box corner indexes are chosen from the turned planes. Results are left in R_View, r_proj and
// the plane arrays, so the order of these steps matters.
ViewProjection r_proj;
BspPlane r_base_planes[4];
ClipPlane r_view_clip_planes[4];
int32_t r_frustum_indexes[4 * 6];
int32_t* r_frustum_index_ptr[4];
Vec3 r_model_eye;
Vec3 r_base_forward, r_base_right, r_base_up, r_base_eye;
int32_t r_warp_on, r_warp_was_on;
int32_t r_view_changed;
int32_t r_numsurfs_max, r_numedges_max;

// Fits the view above the given number of status lines. For a 320 by 200 screen, 48 lines and
// viewsize 50, the view is 160 by 100 at x 80 and y 26; at 100 the height is cut from 200 to 152.
void R_ComputeViewRect(const ViewRect& in, ViewRect* out, int lines) {
    float size = viewsize.value > 100 ? 100 : viewsize.value;
    if (cl.intermission) {
        size = 100;
        lines = 0;
    }
    size /= 100;
    const int h = in.height - lines;
    out->width = COM_SaturateInt(in.width * size);
    if (out->width < 96) {
        // Height has to shrink by the same factor as the widened view, so size is worked out again
        // from the 96 pixel minimum.
        size = 96.0f / in.width;
        out->width = 96;
    }
    // Width becomes a multiple of 8 and height an even number, before centring so that the offsets
    // fit the final size.
    out->width &= ~7;
    out->height = COM_SaturateInt(in.height * size);
    if (out->height > h) out->height = h;
    out->height &= ~1;
    out->x = (in.width - out->width) / 2;
    out->y = (h - out->height) / 2;
    if (lcd_x.value) {
        out->y >>= 1;
        out->height >>= 1;
    }
}

namespace {

// At the 10.22 scale used below, an int32 holds only values under 512: 319.5 becomes 1340080128.
// Larger products depend on COM_SaturateInt.
int32_t Fixed(double value, double scale) { return COM_SaturateInt(value * scale); }

void Normalise(Vec3 v) {
    const float length = Vec_Length(v);
    // A zero vector is left as it is rather than divided by zero.
    if (length) {
        for (int i = 0; i < 3; i++) v[i] /= length;
    }
}

}  // namespace

void R_SetViewGeometry(const ViewRect& in, int lines, float aspect) {
    // A call from outside R_SetupViewFrame leaves this set, so the next view works out the
    // geometry again for its own warp state.
    r_view_changed = 1;
    ViewDef& v = R_View;
    R_ComputeViewRect(in, &v.view_rect, lines);
    // Twice the tangent of half the angle: a field of view of 90 gives 2, and a 320 pixel wide
    // view then has an x_scale of 160.
    v.fov_scale = (float)(2.0 * std::tan(scr_fov.value / 360.0 * M_PI));

    const ViewRect& r = v.view_rect;
    v.left_f = (float)r.x;
    v.top_f = (float)r.y;
    v.left_adjusted = r.x - 0.5f;
    v.top_adjusted = r.y - 0.5f;
    // Adds just under half a unit at 20 fraction bits. The shift is done unsigned because a signed
    // one could overflow.
    v.left_adjusted_20 = (int32_t)(((uint32_t)r.x << 20) + 0x7FFFF);
    v.right = r.x + r.width;
    v.right_adjusted_20 = (int32_t)(((uint32_t)v.right << 20) + 0x7FFFF);
    v.right_f = (float)v.right;
    v.right_adjusted = v.right - 0.5f;
    v.right_edge = v.right - 0.99f;
    v.bottom = r.y + r.height;
    v.bottom_f = (float)v.bottom;
    v.bottom_adjusted = v.bottom - 0.5f;

    const float scale = d_alias_resolution_scale;
    v.alias_rect.x = (int32_t)(r.x * scale);
    v.alias_rect.y = (int32_t)(r.y * scale);
    v.alias_rect.width = (int32_t)(r.width * scale);
    v.alias_rect.height = (int32_t)(r.height * scale);
    v.alias_right = v.alias_rect.x + v.alias_rect.width;
    v.alias_bottom = v.alias_rect.y + v.alias_rect.height;

    ViewProjection& p = r_proj;
    p.pixel_aspect = aspect;
    p.screen_aspect = r.width * aspect / r.height;
    p.vert_fov_scale = v.fov_scale / p.screen_aspect;
    p.centre_x = r.width * 0.5f + r.x - 0.5f;
    p.alias_centre_x = p.centre_x * scale;
    p.centre_y = r.height * 0.5f + r.y - 0.5f;
    p.alias_centre_y = p.centre_y * scale;
    p.x_scale = r.width / v.fov_scale;
    p.alias_x_scale = p.x_scale * scale;
    p.x_scale_inv = 1.0f / p.x_scale;
    p.y_scale = p.x_scale * aspect;
    p.alias_y_scale = p.y_scale * scale;
    p.y_scale_inv = 1.0f / p.y_scale;
    p.x_scale_shrink = (r.width - 6) / v.fov_scale;
    p.y_scale_shrink = p.x_scale_shrink * aspect;
    // In 64 bits: a scale of 256 or more (a narrow field of view) would not fit 9.23 in 32.
    p.x_scale_923 = (int64_t)((double)p.x_scale * 8388608.0);
    p.y_scale_923 = (int64_t)((double)p.y_scale * 8388608.0);
    p.centre_x_1022 = Fixed(p.centre_x, 4194304.0);
    p.centre_y_1022 = Fixed(p.centre_y, 4194304.0);
    p.left_1022 = Fixed(v.left_adjusted, 4194304.0);
    p.right_1022 = Fixed(v.right_adjusted, 4194304.0);
    p.top_1022 = Fixed(v.top_adjusted, 4194304.0);
    p.bottom_1022 = Fixed(v.bottom_adjusted, 4194304.0);

    const float f = v.fov_scale;
    const float vs = p.vert_fov_scale;
    const float cx = v.centre_x;
    const float cy = v.centre_y;
    // Left, right, top and bottom, with x signed opposite to R_ViewRight; R_RotateFrustumPlanes
    // flips it back. At 90 degrees and a centre of 0.5 the left normal is (-1, 0, 1) before
    // scaling.
    const float normals[4][3] = {{-1.0f / (cx * f), 0, 1},
                                 {1.0f / ((1 - cx) * f), 0, 1},
                                 {0, -1.0f / (cy * vs), 1},
                                 {0, 1.0f / ((1 - cy) * vs), 1}};
    for (int i = 0; i < 4; i++) {
        BspPlane& plane = r_base_planes[i];
        for (int j = 0; j < 3; j++) plane.normal[j] = normals[i][j];
        Normalise(plane.normal);
        plane.dist = 0;
        plane.type = 5;
    }

    // Equals 1 for a 320 by 152 view at 90 degrees, and grows with the view's size or a narrower
    // angle.
    p.resolution_scale = std::sqrt(r.width * r.height / 48640.0f) * (2 / v.fov_scale);
    p.alias_transform_base = r_aliastransbase.value * p.resolution_scale;
    p.alias_transform_adjust = r_aliastransadj.value * p.resolution_scale;
    p.fov_above_90 = scr_fov.value > 90;

    D_ResizeView();
}

// Only rotates, so a point must have the eye subtracted first. The locals let in and out be the
// same vector.
void R_TransformToView(const Vec3 in, Vec3 out) {
    const float x = Vec_DotProduct(in, R_ViewRight);
    const float y = Vec_DotProduct(in, R_ViewUp);
    const float z = Vec_DotProduct(in, R_ViewForward);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void R_RotateFrustumPlanes() {
    for (int i = 0; i < 4; i++) {
        const Vec3& n = r_base_planes[i].normal;
        ClipPlane& plane = r_view_clip_planes[i];
        for (int j = 0; j < 3; j++) plane.normal[j] = -n[0] * R_ViewRight[j] + n[1] * R_ViewUp[j] + n[2] * R_ViewForward[j];
        // The planes pass through the eye, so r_model_eye must hold the view origin when this
        // runs.
        plane.dist = Vec_DotProduct(r_model_eye, plane.normal);
    }
}

void R_BuildFrustumIndexes() {
    for (int i = 0; i < 4; i++) {
        int32_t* index = &r_frustum_indexes[i * 6];
        for (int j = 0; j < 3; j++) {
            // For a box stored as mins then maxs, the first three indexes pick the corner farthest
            // along the normal and the last three the opposite one. If the first corner is behind
            // the plane the whole box is; if the second is in front, all of it is. Signs (-, 0, +)
            // give 0, 4, 5, 3, 1, 2.
            if (r_view_clip_planes[i].normal[j] < 0) {
                index[j] = j;
                index[j + 3] = j + 3;
            } else {
                index[j] = j + 3;
                index[j + 3] = j;
            }
        }
        r_frustum_index_ptr[i] = index;
    }
}

void R_SetupViewFrame() {
    if (cl.maxclients > 1) {
        // Set only when changed: a set copies the text every frame otherwise.
        for (Cvar* locked : {&r_draworder, &r_fullbright, &r_ambient, &r_drawflat})
            if (locked->value || strcmp(locked->text, "0")) Cvar_Set(locked->name, "0");
    }
    // These figures come from the previous view, as this one has not drawn anything yet.
    if (r_numsurfs.value) {
        const int used = r_last_surfaces_used;
        if (used > r_numsurfs_max) r_numsurfs_max = used;
        Con_Printf("Used %d of %d surfs; %d max\n", used, r_last_surfaces_end, r_numsurfs_max);
    }
    if (r_numedges.value) {
        const int used = r_last_edges_used;
        if (used > r_numedges_max) r_numedges_max = used;
        Con_Printf("Used %d of %d edges; %d max\n", used, r_edge_count, r_numedges_max);
    }
    R_View.ambient_light = COM_SaturateInt(r_ambient.value);
    if (R_View.ambient_light < 0) R_View.ambient_light = 0;
    if (!SV_State.active) r_draworder.value = 0;

    R_CheckFullbrightChange();
    R_AnimateLightStyles();
    r_framecount++;

    Vec_Copy(R_View.view_origin, r_model_eye);
    Vec_Copy(R_View.view_origin, R_ViewOrigin);
    Vec_AngleVectors(R_View.view_angles, R_ViewForward, R_ViewRight, R_ViewUp);

    r_oldviewleaf = r_viewleaf;
    r_viewleaf = Mod_PointInLeaf(R_ViewOrigin, cl.worldmodel);

    r_warp_was_on = r_warp_on;
    // Covers every contents value at or below water, not just water itself.
    r_warp_on = r_waterwarp.value && r_viewleaf->contents <= CONTENTS_WATER;

    if (r_warp_on != r_warp_was_on || r_view_changed || lcd_x.value) {
        const ViewRect full = {0, 0, vid.width, vid.height};
        if (!r_warp_on || (vid.width <= vid.warp_width && vid.height <= vid.warp_height)) {
            R_SetViewGeometry(full, scr_sb_lines, vid.aspect);
        } else {
            // The view is drawn small enough for the warp buffer. A 640 by 480 screen with a 320
            // by 200 limit goes to 320 by 240, then 320 by 200; 48 status lines become 20, and the
            // aspect is multiplied by 0.833 to make up for the uneven scaling.
            float w = (float)vid.width;
            float h = (float)vid.height;
            if (w > vid.warp_width) {
                h *= (float)vid.warp_width / w;
                w = (float)vid.warp_width;
            }
            if (h > vid.warp_height) h = (float)vid.warp_height;
            const ViewRect warp = {0, 0, (int32_t)w, (int32_t)h};
            R_SetViewGeometry(warp, (int)(scr_sb_lines * h / vid.height),
                              vid.aspect * (h / w) * ((float)vid.width / (float)vid.height));
        }
        // Cleared last, because R_SetViewGeometry has just set it.
        r_view_changed = 0;
    }

    R_RotateFrustumPlanes();
    Vec_Copy(R_ViewForward, r_base_forward);
    Vec_Copy(R_ViewRight, r_base_right);
    Vec_Copy(R_ViewUp, r_base_up);
    // Keeps the world's eye position, since drawing entities overwrites r_model_eye.
    Vec_Copy(r_model_eye, r_base_eye);

    R_SetSkyTime();
    R_BuildFrustumIndexes();

    r_cache_thrash = 0;
    r_faces_tried = 0;
    r_surfaces_made = 0;
    r_surfaces_drawn = 0;
    r_alias_drawn = 0;
    r_surface_shortfall = 0;
    r_edge_shortfall = 0;

    D_PrepareFrame();
}
