// The sprite rasteriser: the projected polygon is cut into one span per row,
// then each span is drawn with a perspective division every 8 pixels and 16.16
// texel, z and step arithmetic between. Texel 255 is transparent; a pixel is
// drawn when it is as near as or nearer than the z-buffer's entry.
#include <cmath>

#include "core/common.h"
#include "game/model.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"

namespace {

// Draws the polygon in r_sprite_desc into the frame and z-buffer that d_raster points at.
// D_RasterizeSprite finds the highest and lowest vertices, closes the vertex loop and has
// SpriteGradients write the texture and 1/z planes into d_raster. The left edge walk then stores
// where the spans start, the right edge walk adds their lengths and the end mark, and the drawing
// loop reads the finished list. The order is fixed: lengths are measured from the stored left
// ends, and the planes must be ready before a span is drawn.
constexpr int32_t SPAN_LIST_END = -128;
constexpr int32_t MAX_SPRITE_SPANS = MAX_SCAN_LINES;  // one per row, and the end mark after
constexpr uint8_t TRANSPARENT_TEXEL = 255;

struct SpriteSpan {
    // u and v are the screen column and row of the first pixel. The right edge walk fills count;
    // zero or less draws nothing, and SPAN_LIST_END stops the drawing loop.
    int32_t u, v, count;
};

// Texel positions are kept in 8 .. the limit once a run has been stepped.
inline int32_t ClampTexel(int32_t value, int32_t low, int32_t high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// The 16.16 texel coordinate at 1/z's inverse z.
inline int32_t TexelAt(float over_z, float z, int32_t offset) {
    // z is 65536 divided by 1/z, so the product is already 16.16: 0.5 at a depth of 100 gives 0.5
    // * 6553600 = 3276800, which is texel 50. The sum is unsigned so that an overflow wraps.
    return (int32_t)((uint32_t)COM_SaturateInt((double)(over_z * z)) + (uint32_t)offset);
}

void SpriteGradients() {
    RasterState& d = d_raster;
    const SpriteDesc& desc = r_sprite_desc;
    const SpriteFrame* frame = desc.frame;
    Vec3 s_axis, t_axis, normal;
    R_TransformToView(desc.forward, normal);
    R_TransformToView(desc.right, s_axis);
    R_TransformToView(desc.up, t_axis);
    // Texture rows run downwards, so the up axis is turned round.
    Vec_Negate(t_axis);

    // The sprite's plane passes through the origin of the space r_model_eye is given in, so this
    // dot product alone is the eye's distance from it. Its inverse scales the normal into 1/z.
    const float distinv = 1.0f / -Vec_DotProduct(r_model_eye, desc.forward);
    const float xsi = r_proj.x_scale_inv;
    const float ysi = r_proj.y_scale_inv;
    const float cx = r_proj.centre_x;
    const float cy = r_proj.centre_y;

    d.sdivz_du = s_axis[0] * xsi;
    d.tdivz_du = t_axis[0] * xsi;
    // Negated because view y points up while screen rows count down.
    d.sdivz_dv = -s_axis[1] * ysi;
    d.tdivz_dv = -t_axis[1] * ysi;
    d.zi_du = normal[0] * xsi * distinv;
    d.zi_dv = -normal[1] * ysi * distinv;
    // The planes are read as origin + u * du + v * dv, so the value at the projection centre is
    // moved back to pixel (0, 0).
    d.sdivz_origin = s_axis[2] - cx * d.sdivz_du - cy * d.sdivz_dv;
    d.tdivz_origin = t_axis[2] - cx * d.tdivz_du - cy * d.tdivz_dv;
    d.zi_origin = normal[2] * distinv - cx * d.zi_du - cy * d.zi_dv;

    Vec3 eye;
    R_TransformToView(r_model_eye, eye);
    // Half the frame is added so that the sprite's origin falls on the middle of the picture: a
    // width of 64 adds 32 * 65536.
    d.s_offset = COM_SaturateInt((double)(Vec_DotProduct(eye, s_axis) * 65536 + 0.5f)) + (frame->width / 2) * 65536;
    d.t_offset = COM_SaturateInt((double)(Vec_DotProduct(eye, t_axis) * 65536 + 0.5f)) + (frame->height / 2) * 65536;
    // The last 16.16 position inside the frame: width 64 gives 4194303, which shifts down to texel
    // 63.
    d.s_limit = frame->width * 65536 - 1;
    d.t_limit = frame->height * 65536 - 1;
}

// 16.16 column of an edge at the row, with the rounding bias of a left end.
inline uint32_t EdgeStart(float u, float slope, float rows_down) {
    // Adding 0xFFFF makes the later shift by 16 round up: 10.25 becomes column 11, while exactly
    // 10 stays 10. Both walks use it, so a span runs from its left end up to, but not including,
    // its right end.
    return (uint32_t)COM_SaturateInt((double)((u + slope * rows_down) * 65536)) + 0xFFFFu;
}

// Left ends of the spans, top to bottom through decreasing vertex indices.
// Gives the number of spans written.
int32_t SpriteLeftEdge(SpriteSpan* spans, int32_t top, int32_t bottom) {
    const SpriteProjectedVertex* verts = r_sprite_desc.vertices;
    const int32_t n = r_sprite_desc.vertex_count;
    // Vertex n is a copy of vertex 0, so starting there lets verts[i - 1] be read without going
    // below the array.
    int32_t i = top == 0 ? n : top;
    const int32_t last = bottom == 0 ? n : bottom;
    int32_t made = 0;
    int32_t vtop = COM_SaturateInt(std::ceil(verts[i].v));
    do {
        const SpriteProjectedVertex& a = verts[i];
        const SpriteProjectedVertex& b = verts[i - 1];
        const int32_t vbottom = COM_SaturateInt(std::ceil(b.v));
        // An edge that reaches no new row is skipped, which also keeps a level edge from dividing
        // by zero.
        if (vtop < vbottom) {
            const float slope = (b.u - a.u) / (b.v - a.v);
            const uint32_t step = (uint32_t)COM_SaturateInt((double)(slope * 65536));
            uint32_t u = EdgeStart(a.u, slope, (float)vtop - a.v);
            for (int32_t row = vtop; row < vbottom && made < MAX_SPRITE_SPANS; row++, u += step) {
                spans[made].u = (int32_t)u >> 16;
                spans[made].v = row;
                made++;
            }
        }
        vtop = vbottom;
        i--;
        if (i == 0) i = n;
    } while (i != last);
    return made;
}

inline float ClampF(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// Span lengths from the right ends, every vertex first clamped into the view;
// the end mark follows the last row both walks reached.
void SpriteRightEdge(SpriteSpan* spans, int32_t top, int32_t bottom, int32_t left_made) {
    const SpriteProjectedVertex* verts = r_sprite_desc.vertices;
    const int32_t n = r_sprite_desc.vertex_count;
    const ViewDef& view = R_View;
    int32_t i = top;
    int32_t made = 0;
    float vvert = ClampF(verts[i].v, view.top_adjusted, view.bottom_adjusted);
    int32_t vtop = COM_SaturateInt(std::ceil(vvert));
    do {
        const SpriteProjectedVertex& a = verts[i];
        const SpriteProjectedVertex& b = verts[i + 1];
        const float vnext = ClampF(b.v, view.top_adjusted, view.bottom_adjusted);
        const int32_t vbottom = COM_SaturateInt(std::ceil(vnext));
        if (vtop < vbottom) {
            const float uvert = ClampF(a.u, view.left_adjusted, view.right_adjusted);
            const float unext = ClampF(b.u, view.left_adjusted, view.right_adjusted);
            const float slope = (unext - uvert) / (vnext - vvert);
            const uint32_t step = (uint32_t)COM_SaturateInt((double)(slope * 65536));
            uint32_t u = EdgeStart(uvert, slope, (float)vtop - vvert);
            // Lengths meet left ends by list position, not by row number, so both walks must begin
            // on the same row. The left_made limit keeps a length from being measured from an
            // unwritten left end.
            for (int32_t row = vtop; row < vbottom && made < left_made; row++, u += step) {
                spans[made].count = ((int32_t)u >> 16) - spans[made].u;
                made++;
            }
        }
        vtop = vbottom;
        vvert = vnext;
        i++;
        if (i == n) i = 0;
    } while (i != bottom);
    // made is at most MAX_SPRITE_SPANS here, so the mark still fits in the array's extra entry.
    spans[made].count = SPAN_LIST_END;
}

// Keeps a span on the view's rows and columns: the edges round to within a
// pixel of the clipped polygon, and nothing may land outside the frame.
bool FitSpanToView(SpriteSpan* span) {
    const ViewDef& view = R_View;
    if (span->v < view.view_rect.y || span->v >= view.bottom) return false;
    // Moving the start must shorten the span equally: with the view at 16, 5 pixels from 14 become
    // 3 from 16. The right-hand cut below relies on the moved start.
    if (span->u < view.view_rect.x) {
        span->count -= view.view_rect.x - span->u;
        span->u = view.view_rect.x;
    }
    if (span->u + span->count > view.right) span->count = view.right - span->u;
    return span->count > 0;
}

void DrawSpriteSpans(SpriteSpan* spans) {
    const RasterState& d = d_raster;
    const uint8_t* texture = d.texture;
    const int32_t width = d.texture_width;
    const float sdivz8 = d.sdivz_du * 8;
    const float tdivz8 = d.tdivz_du * 8;
    const float zi8 = d.zi_du * 8;
    // Depth is 1/z times 2^31, and its high 16 bits are the z-buffer value: a depth of 100 gives
    // 21474836, stored as 327. 1/z is linear across the screen, so one step serves the whole span.
    const uint32_t izi_step = (uint32_t)COM_SaturateInt((double)d.zi_du * 32768.0 * 65536.0);

    for (SpriteSpan* span = spans; span->count != SPAN_LIST_END; span++) {
        if (span->count <= 0 || !FitSpanToView(span)) continue;
        int32_t count = span->count;
        const float du = (float)span->u;
        const float dv = (float)span->v;
        float sdivz = d.sdivz_origin + dv * d.sdivz_dv + du * d.sdivz_du;
        float tdivz = d.tdivz_origin + dv * d.tdivz_dv + du * d.tdivz_du;
        float zi = d.zi_origin + dv * d.zi_dv + du * d.zi_du;
        float z = 65536.0f / zi;
        uint32_t izi = (uint32_t)COM_SaturateInt((double)zi * 32768.0 * 65536.0);
        int32_t s = ClampTexel(TexelAt(sdivz, z, d.s_offset), 0, d.s_limit);
        int32_t t = ClampTexel(TexelAt(tdivz, z, d.t_offset), 0, d.t_limit);
        uint8_t* pixel = d.draw_buffer + d.row_offset[span->v] + span->u;
        int16_t* zp = d.zbuffer + (ptrdiff_t)span->v * d.zbuffer_width + span->u;

        do {
            const int32_t run = count >= 8 ? 8 : count;
            count -= run;
            int32_t snext, tnext, sstep = 0, tstep = 0;
            if (count) {
                sdivz += sdivz8;
                tdivz += tdivz8;
                zi += zi8;
                z = 65536.0f / zi;
                // The shift below rounds down, so seven steps can drift about 6 units under the
                // true line. The floor of 8 keeps such a position from going negative.
                snext = ClampTexel(TexelAt(sdivz, z, d.s_offset), 8, d.s_limit);
                tnext = ClampTexel(TexelAt(tdivz, z, d.t_offset), 8, d.t_limit);
                sstep = (snext - s) >> 3;
                tstep = (tnext - t) >> 3;
            } else {
                // The last run aims at its own last pixel, not one past it, so 1/z is not
                // evaluated beyond the span.
                const float last = (float)(run - 1);
                sdivz += d.sdivz_du * last;
                tdivz += d.tdivz_du * last;
                zi += d.zi_du * last;
                z = 65536.0f / zi;
                snext = ClampTexel(TexelAt(sdivz, z, d.s_offset), 8, d.s_limit);
                tnext = ClampTexel(TexelAt(tdivz, z, d.t_offset), 8, d.t_limit);
                // A run of one pixel needs no step, and run - 1 would divide by zero.
                if (run > 1) {
                    sstep = (snext - s) / (run - 1);
                    tstep = (tnext - t) / (run - 1);
                }
            }
            for (int32_t k = 0; k < run; k++) {
                const uint8_t texel = texture[(s >> 16) + (t >> 16) * width];
                const int32_t depth = (int32_t)izi >> 16;
                if (texel != TRANSPARENT_TEXEL && depth >= *zp) {
                    *zp = (int16_t)depth;
                    *pixel = texel;
                }
                izi += izi_step;
                pixel++;
                zp++;
                s += sstep;
                t += tstep;
            }
            // Restarting from the exact position drops the rounding error gathered over the run.
            s = snext;
            t = tnext;
        } while (count > 0);
    }
}

}  // namespace

void D_RasterizeSprite() {
    SpriteDesc& desc = r_sprite_desc;
    SpriteProjectedVertex* verts = desc.vertices;
    const int32_t n = desc.vertex_count;
    int32_t top = 0, bottom = 0;
    for (int32_t i = 1; i < n; i++) {
        if (verts[i].v < verts[top].v) top = i;
        if (verts[i].v > verts[bottom].v) bottom = i;
    }
    const int32_t ymin = COM_SaturateInt(std::ceil(verts[top].v));
    const int32_t ymax = COM_SaturateInt(std::ceil(verts[bottom].v));
    // Besides skipping a polygon that touches no row, this guarantees that top and bottom differ,
    // which the do loops of both edge walks need.
    if (ymin >= ymax) return;

    d_raster.texture = desc.frame->pixels;
    d_raster.texture_width = desc.frame->width;
    // Closes the loop for verts[i + 1] and for a left walk starting at n, so the vertex array must
    // have room for one entry more than vertex_count.
    verts[n] = verts[0];

    SpriteGradients();
    SpriteSpan spans[MAX_SPRITE_SPANS + 1];
    const int32_t made = SpriteLeftEdge(spans, top, bottom);
    SpriteRightEdge(spans, top, bottom, made);
    DrawSpriteSpans(spans);
}
