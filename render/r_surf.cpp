// The surface builder: paints one lit texture block of the surface cache.
// The face's light map (static samples scaled by their styles, plus dynamic
// lights, or one level for an absolutely lit entity) goes into block_lights;
// then the block is walked in squares of one light sample each, the light
// interpolated down each square's edges and across its rows, and every texel
// written through the colour-map row the light selects.
//
// After a build every light value lies in 64..16320, so bits 8..15 pick one
// of the colour map's 64 rows even where the interpolation undershoots an
// end point by up to 15; nothing here reads past the map's last row.
#include <cmath>
#include <cstdint>

#include "client/client.h"
#include "core/common.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "screen/screen.h"

SurfaceBuildState r_build;
uint32_t block_lights[BLOCK_LIGHT_SIDE * BLOCK_LIGHT_SIDE];

namespace {

constexpr int32_t MAX_ANIM_STEPS = 100;
constexpr int32_t LIGHT_FULL = 65280;                // a sum at or above it paints row 0
constexpr int32_t LIGHT_BRIGHTEST = 64;              // row 0, with room for the undershoot
constexpr int32_t LIGHT_DARKEST = LIGHT_FULL >> 2;   // row 63
constexpr int LIGHT_MODE_MASK = 7;
constexpr int LIGHT_MODE_ABSOLUTE = 7;

// The painters' shared state.
struct PainterState {
    const uint8_t* source;       // the current texel row of the column
    const uint8_t* source_end;   // the end of the mip level's texels
    int32_t texture_size;        // texels of the mip level
    int32_t texture_width;       // texels per row of the mip level
    int32_t squares_down;
    int32_t light_width;         // smax
    const uint32_t* light;
    uint8_t* dest;
    int32_t dest_row_width;
};
PainterState p;

uint32_t D_ToUnsigned(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return (uint32_t)value;
}

int32_t D_AbsTruncated(float value) {
    const int32_t i = COM_SaturateInt(value);
    return i == INT32_MIN ? INT32_MAX : (i < 0 ? -i : i);
}

void D_FillLights(int32_t count, uint32_t value) {
    for (int32_t i = 0; i < count; i++) block_lights[i] = value;
}

// One column of squares at mip level MIP: the light of each square comes from
// its four corner samples.
template <int MIP>
void R_PaintColumn() {
    constexpr int B = 16 >> MIP;
    constexpr int K = 4 - MIP;
    const uint8_t* colour_map = vid.colour_map;
    for (int32_t v = 0; v < p.squares_down; v++) {
        uint32_t left = p.light[0];
        uint32_t right = p.light[1];
        p.light += p.light_width;
        const uint32_t left_step = (p.light[0] - left) >> K;
        const uint32_t right_step = (p.light[1] - right) >> K;
        for (int row = 0; row < B; row++) {
            const int32_t step = (int32_t)(left - right) >> K;
            uint32_t light = right;
            for (int x = B - 1; x >= 0; x--) {
                p.dest[x] = colour_map[(light & 0xFF00) + p.source[x]];
                light += (uint32_t)step;
            }
            p.source += p.texture_width;
            right += right_step;
            left += left_step;
            p.dest += p.dest_row_width;
        }
        if (p.source >= p.source_end) p.source -= p.texture_size;
    }
}

}  // namespace

void R_PaintSurfaceBlockMip0() { R_PaintColumn<0>(); }
void R_PaintSurfaceBlockMip1() { R_PaintColumn<1>(); }
void R_PaintSurfaceBlockMip2() { R_PaintColumn<2>(); }
void R_PaintSurfaceBlockMip3() { R_PaintColumn<3>(); }

void (*const surface_block_painters[MIPLEVELS])() = {
    R_PaintSurfaceBlockMip0,
    R_PaintSurfaceBlockMip1,
    R_PaintSurfaceBlockMip2,
    R_PaintSurfaceBlockMip3,
};

BspTexture* R_TextureAnimation(BspTexture* base) {
    if (currententity->frame && base->alternate_anims) base = base->alternate_anims;
    if (!base->anim_total) return base;
    // A non-negative frame index even at a negative client time, where a
    // negative one would match no frame and walk the cycle to a fatal error.
    int32_t rel = COM_SaturateInt(cl.time * 10.0) % base->anim_total;
    if (rel < 0) rel += base->anim_total;
    int32_t steps = 0;
    while (base->anim_min > rel || base->anim_max <= rel) {
        base = base->anim_next;
        if (!base) Sys_FatalError("R_TextureAnimation: broken cycle");
        if (++steps > MAX_ANIM_STEPS) Sys_FatalError("R_TextureAnimation: infinite cycle");
    }
    return base;
}

void R_AddSurfaceDynamicLights() {
    const BspSurface* surf = r_build.surface;
    const BspTexInfo* tex = surf->texinfo;
    const int32_t smax = (surf->extents[0] >> 4) + 1;
    const int32_t tmax = (surf->extents[1] >> 4) + 1;

    for (int lnum = 0; lnum < MAX_DYNAMIC_LIGHTS; lnum++) {
        if (!(surf->dlightbits & (1u << lnum))) continue;
        const DynamicLight* light = &cl_dynamic_lights[lnum];
        // A darkening light of negative radius would subtract a negative amount.
        if (light->dark && light->radius < 0) continue;

        float rad = std::fabs(light->radius);
        const float dist = Vec_DotProduct(light->origin, surf->plane->normal) - surf->plane->dist;
        rad -= std::fabs(dist);
        if (rad < light->minlight) continue;
        const float reach = rad - light->minlight;
        if (light->radius < 0) rad = -rad;

        Vec3 impact;
        for (int i = 0; i < 3; i++) impact[i] = light->origin[i] - surf->plane->normal[i] * dist;
        const float local_s = Vec_DotProduct(impact, tex->vecs[0]) + tex->vecs[0][3] - surf->texturemins[0];
        const float local_t = Vec_DotProduct(impact, tex->vecs[1]) + tex->vecs[1][3] - surf->texturemins[1];

        uint32_t* value = block_lights;
        for (int32_t t = 0; t < tmax; t++) {
            const int64_t td = D_AbsTruncated(local_t - (float)(t * 16));
            for (int32_t s = 0; s < smax; s++, value++) {
                const int64_t sd = D_AbsTruncated(local_s - (float)(s * 16));
                const int64_t d = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (!((float)d < reach)) continue;
                const uint32_t amount = D_ToUnsigned(((double)rad - (double)d) * 256.0);
                if (light->dark) {
                    *value = *value <= amount ? 0 : *value - amount;
                } else if (rad >= 0) {
                    *value += amount;
                } else {
                    const float v = ((float)d + rad) * 256.0f;
                    if (v < 0 && -v > (float)*value)
                        *value = 0;
                    else
                        *value = D_ToUnsigned((double)((float)*value + v));
                }
            }
        }
    }
}

void R_BuildSurfaceLightmap() {
    const BspSurface* surf = r_build.surface;
    const int32_t smax = (surf->extents[0] >> 4) + 1;
    const int32_t tmax = (surf->extents[1] >> 4) + 1;
    if (smax < 1 || tmax < 1 || smax > BLOCK_LIGHT_SIDE || tmax > BLOCK_LIGHT_SIDE)
        Sys_FatalError("R_BuildSurfaceLightmap: a face of %i x %i light samples does not fit the %i x %i block", smax,
                       tmax, BLOCK_LIGHT_SIDE, BLOCK_LIGHT_SIDE);
    const int32_t size = smax * tmax;

    if (r_fullbright.value != 0 || !cl.worldmodel || !cl.worldmodel->lightdata) {
        D_FillLights(size, 0);
        return;
    }
    if ((currententity->drawflags & LIGHT_MODE_MASK) == LIGHT_MODE_ABSOLUTE) {
        D_FillLights(size, (uint32_t)((255 - currententity->abslight) * 64));
        return;
    }

    D_FillLights(size, (uint32_t)R_View.ambient_light << 8);
    if (surf->samples) {
        const uint8_t* sample = surf->samples;
        for (int m = 0; m < MAXLIGHTMAPS && surf->styles[m] != 255; m++) {
            const uint32_t scale = (uint32_t)r_build.light_values[m];
            for (int32_t i = 0; i < size; i++) block_lights[i] += sample[i] * scale;
            sample += size;
        }
    }
    if (surf->dlightframe == r_framecount) R_AddSurfaceDynamicLights();

    // Style values below 'a' come from the server and may make a sum negative:
    // it paints the darkest row rather than one past the colour map.
    for (int32_t i = 0; i < size; i++) {
        int32_t t = (LIGHT_FULL - (int32_t)block_lights[i]) >> 2;
        if (t < LIGHT_BRIGHTEST) t = LIGHT_BRIGHTEST;
        if (t > LIGHT_DARKEST) t = LIGHT_DARKEST;
        block_lights[i] = (uint32_t)t;
    }
}

void R_DrawSurfaceToCache() {
    R_BuildSurfaceLightmap();

    const BspSurface* surf = r_build.surface;
    const BspTexture* tex = r_build.texture;
    const int mip = r_build.mip;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(tex) + tex->offsets[mip];
    const int32_t tw = (int32_t)(tex->width >> mip);
    const int32_t th = (int32_t)(tex->height >> mip);
    const int32_t square = 16 >> mip;
    const int32_t shift = 4 - mip;
    const int32_t across = r_build.width >> shift;

    p.texture_width = tw;
    p.texture_size = tw * th;
    p.source_end = source + p.texture_size;
    p.squares_down = r_build.height >> shift;
    p.light_width = (surf->extents[0] >> 4) + 1;
    p.dest_row_width = r_build.dest_row_width;
    void (*const painter)() = surface_block_painters[mip];

    // Start at the texture minimums wrapped into the texture, never at a
    // negative offset.
    int32_t soffset = (int32_t)((((int64_t)surf->texturemins[0] >> mip) % tw + tw) % tw);
    const int32_t toffset = (int32_t)((((int64_t)surf->texturemins[1] >> mip) % th + th) % th);
    const uint8_t* row_base = source + (int64_t)tw * toffset;

    for (int32_t u = 0; u < across; u++) {
        p.light = block_lights + u;
        p.dest = r_build.dest + u * square;
        p.source = row_base + soffset;
        painter();
        soffset += square;
        if (soffset >= tw) soffset = 0;
    }
}
