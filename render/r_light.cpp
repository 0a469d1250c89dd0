// Light styles and dynamic lights: the 64 style brightnesses for the client
// time, the marks on the world surfaces each live dynamic light reaches, and
// the static light under a point.
//
// Style maps and style numbers come from the server and the level file: a
// style number past the 64-entry value table reads as dark, and the time may
// be negative (a demo rewound before its start), so every cycle index is a
// non-negative remainder.
#include <cmath>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"
#include "render/render.h"

static_assert(MAX_CLIENT_LIGHTSTYLES == LIGHT_STYLE_COUNT, "one value per client light style");

int32_t R_StyleValue(int style) {
    return style >= 0 && style < LIGHT_STYLE_COUNT ? R_LightStyleValues[style] : 0;
}

// k mod n in 0..n-1 for any k (n > 0).
static int32_t R_CycleIndex(int32_t k, int32_t n) {
    const int32_t r = k % n;
    return r < 0 ? r + n : r;
}

void R_AnimateLightStyles() {
    const double t = cl.time;
    const int32_t ticks[3] = {COM_SaturateInt(t * 10.0), COM_SaturateInt(t * 20.0), COM_SaturateInt(t * 30.0)};
    for (int s = 0; s < MAX_CLIENT_LIGHTSTYLES; s++) {
        const LightStyle& style = cl_lightstyles[s];
        const signed char* map = reinterpret_cast<const signed char*>(style.map);
        int32_t n = style.length;
        if (n > (int32_t)sizeof style.map) n = (int32_t)sizeof style.map;
        if (n <= 0) {
            R_LightStyleValues[s] = LIGHT_NORMAL;
            continue;
        }
        if (map[0] >= '1' && map[0] <= '3') {
            if (n == 1) {
                R_LightStyleValues[s] = LIGHT_NORMAL;
                continue;
            }
            const int32_t k = ticks[map[0] - '1'];
            R_LightStyleValues[s] = (map[1 + R_CycleIndex(k, n - 1)] - 'a') * LIGHT_STEP_VALUE;
        } else {
            R_LightStyleValues[s] = (map[R_CycleIndex(ticks[0], n)] - 'a') * LIGHT_STEP_VALUE;
        }
    }
}

void R_PushDynamicLights() {
    dlight_frame = r_framecount + 1;
    BspNode* head = cl.worldmodel ? cl.worldmodel->nodes : nullptr;
    if (!head) return;
    for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
        DynamicLight* light = &cl_dynamic_lights[i];
        if (light->die < cl.time || !light->radius) continue;
        R_MarkDynamicLight(light, 1u << i, head);
    }
}

void R_MarkDynamicLight(DynamicLight* light, uint32_t bit, BspNode* node) {
    const float r = std::fabs(light->radius);
    while (node->contents >= 0) {
        const BspPlane* plane = node->plane;
        const float d = Vec_DotProduct(light->origin, plane->normal) - plane->dist;
        if (d > r) {
            node = node->children[0];
            continue;
        }
        if (d < -r) {
            node = node->children[1];
            continue;
        }
        BspSurface* surf = cl.worldmodel->surfaces + node->firstsurface;
        for (int i = 0; i < node->numsurfaces; i++, surf++) {
            if (surf->dlightframe != dlight_frame) {
                surf->dlightbits = 0;
                surf->dlightframe = dlight_frame;
            }
            surf->dlightbits |= bit;
        }
        R_MarkDynamicLight(light, bit, node->children[0]);
        node = node->children[1];
    }
}

// Light of the first light-mapped surface of this node that mid lies on;
// -1 when none.
static int32_t R_LightOnNodeSurfaces(const BspNode* node, const Vec3 mid) {
    const BspSurface* surf = cl.worldmodel->surfaces + node->firstsurface;
    for (int i = 0; i < node->numsurfaces; i++, surf++) {
        if (surf->flags & SURF_SPECIAL) continue;
        const BspTexInfo* tex = surf->texinfo;
        const int32_t s = COM_SaturateInt(Vec_DotProduct(mid, tex->vecs[0]) + tex->vecs[0][3]);
        const int32_t t = COM_SaturateInt(Vec_DotProduct(mid, tex->vecs[1]) + tex->vecs[1][3]);
        if (s < surf->texturemins[0] || t < surf->texturemins[1]) continue;
        const int32_t ds = s - surf->texturemins[0];
        const int32_t dt = t - surf->texturemins[1];
        if (ds > surf->extents[0] || dt > surf->extents[1]) continue;
        if (!surf->samples) return 0;

        const int32_t smax = (surf->extents[0] >> 4) + 1;
        const int32_t tmax = (surf->extents[1] >> 4) + 1;
        const uint8_t* sample = surf->samples + (dt >> 4) * smax + (ds >> 4);
        int32_t sum = 0;
        for (int m = 0; m < MAXLIGHTMAPS && surf->styles[m] != 255; m++) {
            sum += *sample * R_StyleValue(surf->styles[m]);
            sample += smax * tmax;
        }
        // Styles a server set below 'a' can make the sum negative: that is
        // darkness here, not a segment that met no surface.
        return sum < 0 ? 0 : sum >> 8;
    }
    return -1;
}

int32_t R_LightPointRecursive(BspNode* node, const Vec3 start, const Vec3 end) {
    if (node->contents < 0) return -1;
    const BspPlane* plane = node->plane;
    const float front = Vec_DotProduct(start, plane->normal) - plane->dist;
    const float back = Vec_DotProduct(end, plane->normal) - plane->dist;
    const int side = front < 0;
    if ((back < 0) == side) return R_LightPointRecursive(node->children[side], start, end);

    const float frac = front / (front - back);
    Vec3 mid;
    for (int i = 0; i < 3; i++) mid[i] = start[i] + (end[i] - start[i]) * frac;

    int32_t r = R_LightPointRecursive(node->children[side], start, mid);
    if (r >= 0) return r;
    r = R_LightOnNodeSurfaces(node, mid);
    if (r >= 0) return r;
    return R_LightPointRecursive(node->children[side ^ 1], mid, end);
}

int R_LightAtPoint(const Vec3 point) {
    const Model* world = cl.worldmodel;
    if (!world || !world->lightdata) return 255;
    const Vec3 end = {point[0], point[1], point[2] - 2048};
    int32_t r = R_LightPointRecursive(world->nodes, point, end);
    if (r < 0) r = 0;
    if (r < R_View.ambient_light) r = R_View.ambient_light;
    return r;
}
