// The alias triangle rasteriser: z-buffered, textured through the colour-map
// row of the interpolated light, by integer scan conversion or, for small far
// models, by recursive subdivision.
#include <cstdint>
#include <cstdlib>

#include "core/mathlib.h"
#include "render/r_alias.h"

namespace {

// One row of a triangle's left edge: where drawing starts and the values there. WalkLeftEdge or
// StartLeftEdge writes the records, FillTriangleSpans reads them. The count field is no length but
// the left edge's column relative to the right edge's top vertex.
struct TriangleSpanStart {
    uint8_t* dest;
    int16_t* z;
    int32_t count;
    uint8_t* texel;
    int32_t sfrac, tfrac;
    int32_t light;
    int32_t zi;
};

// Put in a record's count to stop FillTriangleSpans. The loop tests it only after stepping to the
// next record, so the first one is drawn untested.
constexpr int32_t SPAN_END = -999999;
// Light only picks one of the colour map's 64 rows; keeping the row index in
// range means a gradient overshoot past a vertex cannot read outside the map.
constexpr int32_t LIGHT_ROW_MASK = 0x3F00;

// Indexes into p, from top to bottom, for each side of the triangle. The counts are of edges, so a
// side with count 1 uses two indexes, and -1 pads the rest.
struct EdgeTableRow {
    int left_count;
    int8_t left[3];
    int right_count;
    int8_t right[3];
};

// Indexed by ChooseEdgeTable. Rows 0 to 7 are for three comparison bits, but 2 and 5 would need a
// circular order of heights, so they serve the triangles whose p[0] and p[1] are level. Rows 8 to
// 11 hold the other level pairs.
const EdgeTableRow edge_table[12] = {
    {1, {0, 2, -1}, 2, {0, 1, 2}}, {2, {1, 0, 2}, 1, {1, 2, -1}}, {1, {0, 2, -1}, 1, {1, 2, -1}},
    {1, {1, 0, -1}, 2, {1, 2, 0}}, {2, {0, 2, 1}, 1, {0, 1, -1}}, {1, {2, 1, -1}, 1, {2, 0, -1}},
    {1, {2, 1, -1}, 2, {2, 0, 1}}, {2, {2, 1, 0}, 1, {2, 0, -1}}, {1, {1, 0, -1}, 1, {1, 2, -1}},
    {1, {2, 1, -1}, 1, {0, 1, -1}}, {1, {1, 0, -1}, 1, {2, 0, -1}}, {1, {0, 2, -1}, 1, {0, 1, -1}},
};

// s and t are 16.16 texel positions, u and v whole pixels. The high 16 bits of zi are what the
// z-buffer is compared with.
struct WorkVertex {
    int32_t u, v, s, t, light, zi;
};

// Division table for edge deltas -15 .. 16.
struct DivPair {
    int32_t quotient, remainder;
};
DivPair div_table[32 * 32];
bool div_table_built;

void BuildDivTable() {
    for (int du = -15; du <= 16; du++)
        for (int dv = -15; dv <= 16; dv++) {
            // The 32 values from -15 to 16 map to 0 to 31 on both axes, so the last index is 31 *
            // 32 + 31 = 1023.
            DivPair& p = div_table[(du + 15) * 32 + (dv + 15)];
            if (dv == 0) {
                p.quotient = p.remainder = 0;
                continue;
            }
            int q = du / dv;
            // C++ division truncates towards zero, while the edge stepper needs the floor so that
            // the remainder is never negative for a positive dv. For -7 / 2 the quotient goes from
            // -3 to -4 and the remainder becomes 1.
            if ((du % dv != 0) && ((du < 0) != (dv < 0))) q--;
            p.quotient = q;
            p.remainder = du - q * dv;
        }
    div_table_built = true;
}

// Start of each texel row of the current skin, read by the subdivision and by the vertex plotter.
// The two variables below record which skin it was built for.
uint8_t* skin_rows[MAX_SKIN_HEIGHT];
const uint8_t* skin_rows_pixels;
int32_t skin_rows_width;

// Scan conversion state.
WorkVertex p[3];
int64_t back_face;  // the gradients' denominator
// Change of each value per pixel to the right (x) and per row down (y), constant over a triangle.
int32_t light_step_x, light_step_y, s_step_x, s_step_y, t_step_x, t_step_y, zi_step_x, zi_step_y;
int32_t error_term, error_up, error_down, base_step;
uint8_t* e_dest;
int16_t* e_z;
int32_t e_count;
uint8_t* e_texel;
int32_t e_sfrac, e_tfrac, e_light, e_zi;
// Each pair holds the two moves an edge can make in one row: base shifts it by base_step columns,
// extra by one column more.
int32_t dest_base, dest_extra, z_base, z_extra, count_extra;
int32_t texel_base, texel_extra, sfrac_base, sfrac_extra, tfrac_base, tfrac_extra;
int32_t light_base, light_extra, zi_base, zi_extra;
// The right edge's current column, measured from its top vertex as the span counts are.
int32_t run_count;
TriangleSpanStart* span_next;
const uint8_t* row_colormap;

// Keeps the low 32 bits. Wrap and Add go through unsigned types because signed overflow is
// undefined.
inline int32_t Wrap(int64_t x) { return (int32_t)(uint32_t)(uint64_t)x; }
inline int32_t Add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// Twice the signed area. With v growing downwards, corners in clockwise order on screen give a
// negative value: (0,0), (4,0), (0,4) give -16. Both draw loops skip zero and positive results, so
// degenerate triangles never reach the gradients or the edge table.
int64_t BackFaceValue(const AliasFinalVertex* a, const AliasFinalVertex* b, const AliasFinalVertex* c) {
    return (int64_t)(a->v - b->v) * (a->u - c->u) - (int64_t)(a->u - b->u) * (a->v - c->v);
}

// ---- Subdivision ----------------------------------------------------------------------

void SplitTriangle(const WorkVertex& a0, const WorkVertex& b0, const WorkVertex& c0) {
    // The three are rotated, never swapped, until a-b is an edge spanning more than one pixel in u
    // or v. Rotation keeps the winding, on which the midpoint rule below depends.
    const WorkVertex* a = &a0;
    const WorkVertex* b = &b0;
    const WorkVertex* c = &c0;
    if (std::abs(b->u - a->u) > 1 || std::abs(b->v - a->v) > 1) {
    } else if (std::abs(c->u - b->u) > 1 || std::abs(c->v - b->v) > 1) {
        const WorkVertex* t = a;
        a = b;
        b = c;
        c = t;
    } else if (std::abs(a->u - c->u) > 1 || std::abs(a->v - c->v) > 1) {
        const WorkVertex* t = a;
        a = c;
        c = b;
        b = t;
    } else {
        // All corners are within a pixel of each other, which ends the recursion. Only midpoints
        // are plotted here; the vertices themselves are left to D_DrawTriangleSetPoints.
        return;
    }
    WorkVertex m;
    m.u = (int32_t)(((int64_t)a->u + b->u) >> 1);
    m.v = (int32_t)(((int64_t)a->v + b->v) >> 1);
    m.s = (int32_t)(((int64_t)a->s + b->s) >> 1);
    m.t = (int32_t)(((int64_t)a->t + b->t) >> 1);
    m.zi = (int32_t)(((int64_t)a->zi + b->zi) >> 1);
    m.light = a->light;
    // Two triangles sharing an edge walk it in opposite directions, so this test lets just one of
    // them plot the midpoint. Going from (4,2) to (8,2) plots column 6, the way back does not.
    const bool leading = b->v > a->v || (b->v == a->v && b->u < a->u);
    // A vertex on the view's far edges is legal, a pixel there is not.
    if (!leading && m.u >= 0 && m.v >= 0 && m.u < R_View.right && m.v < R_View.bottom) {
        const int32_t z = m.zi >> 16;
        int16_t* zp = d_raster.zrow[m.v] + m.u;
        if (z >= *zp) {
            *zp = (int16_t)z;
            d_raster.draw_buffer[d_raster.row_offset[m.v] + m.u] = row_colormap[skin_rows[m.t >> 16][m.s >> 16]];
        }
    }
    // Both halves keep the parent's winding, and they walk the new edge c-m in opposite
    // directions, so its midpoint is plotted once too.
    SplitTriangle(*c, *a, m);
    SplitTriangle(*c, m, *b);
}

WorkVertex Work(const AliasFinalVertex* f, int32_t s_add) {
    return WorkVertex{f->u, f->v, Add(f->s, s_add), f->t, f->light, f->zi};
}

// Lets one vertex serve both sides of the seam: its s is moved only for triangles without
// facesfront.
int32_t SeamAdd(const AliasTriangle* tri, const AliasFinalVertex* f) {
    return (!tri->facesfront && (f->flags & ALIAS_ONSEAM)) ? d_triangle_set.seam_fixup : 0;
}

void DrawTrianglesSubdivided() {
    const TriangleSetDesc& set = d_triangle_set;
    for (int i = 0; i < set.triangle_count; i++) {
        const AliasTriangle* tri = &set.triangles[i];
        const AliasFinalVertex* a = &set.finals[tri->vertindex[0]];
        const AliasFinalVertex* b = &set.finals[tri->vertindex[1]];
        const AliasFinalVertex* c = &set.finals[tri->vertindex[2]];
        if (BackFaceValue(a, b, c) >= 0) continue;
        // A small triangle takes a single light, that of its first vertex. The mask leaves a row
        // start: 0x1234 becomes 0x1200, row 18.
        row_colormap = d_alias_colormap + (a->light & LIGHT_ROW_MASK);
        SplitTriangle(Work(a, SeamAdd(tri, a)), Work(b, SeamAdd(tri, b)), Work(c, SeamAdd(tri, c)));
    }
}

// ---- Scan conversion ------------------------------------------------------------------

int ChooseEdgeTable() {
    if (p[0].v == p[1].v) return p[0].v < p[2].v ? 2 : 5;
    const int f = p[0].v > p[1].v ? 1 : 0;
    if (p[0].v == p[2].v) return f ? 8 : 9;
    if (p[1].v == p[2].v) return f ? 10 : 11;
    // With all heights different, each comparison gives one bit. Heights 30, 10, 20 give 1 + 2 + 0
    // = 3, whose row runs left from p[1] to p[0] and right through p[2].
    return f + 2 * (p[0].v > p[2].v) + 4 * (p[1].v > p[2].v);
}

int32_t Quotient(int64_t n, int64_t d, bool round_up) {
    if (d == 0) return 0;
    int64_t q = n / d;
    // Applied after truncation, so 7 / 2 gives 4 with round_up and 3 without. Only the light
    // gradients ask for it.
    if (round_up && n % d != 0) q++;
    return Wrap(q);
}

void TriangleGradients() {
    const int64_t dv0 = p[0].v - p[2].v, dv1 = p[1].v - p[2].v;
    const int64_t du0 = p[0].u - p[2].u, du1 = p[1].u - p[2].u;
    const int64_t d = back_face;
    // Solves the plane through the three vertices, with a0 and a1 taken relative to p[2]. For
    // (0,0), (4,0), (0,4) with values 0, 8, 0, x is (-4 * 8) / -16 = 2 a pixel and y is 0.
    auto steps = [&](int64_t a0, int64_t a1, bool round_up, int32_t* x, int32_t* y) {
        *x = Quotient(dv0 * a1 - dv1 * a0, d, round_up);
        *y = Quotient(du0 * a1 - du1 * a0, -d, round_up);
    };
    steps((int64_t)p[0].light - p[2].light, (int64_t)p[1].light - p[2].light, true, &light_step_x, &light_step_y);
    steps((int64_t)p[0].s - p[2].s, (int64_t)p[1].s - p[2].s, false, &s_step_x, &s_step_y);
    steps((int64_t)p[0].t - p[2].t, (int64_t)p[1].t - p[2].t, false, &t_step_x, &t_step_y);
    steps((int64_t)p[0].zi - p[2].zi, (int64_t)p[1].zi - p[2].zi, false, &zi_step_x, &zi_step_y);
}

void PrepareEdgeStep(int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    // Starting at -1 makes the error reach zero on exactly error_up of the error_down rows. An
    // edge 7 across and 3 down has base 2 and remainder 1, so it steps 3, 2, 2 and lands on 7.
    error_term = -1;
    int base, up;
    D_EdgeStep(u1 - u0, v1 - v0, &base, &up);
    base_step = base;
    error_up = up;
    error_down = v1 - v0;
}

void WalkLeftEdge(int height) {
    const int32_t width = d_triangle_set.skin_width;
    for (; height > 0; height--) {
        // The record is stored before the step, so the top vertex's row is included and the bottom
        // vertex's row is not. A second left edge can then start on that row without drawing it
        // twice.
        TriangleSpanStart* s = span_next++;
        s->dest = e_dest;
        s->z = e_z;
        s->count = e_count;
        s->texel = e_texel;
        s->sfrac = e_sfrac;
        s->tfrac = e_tfrac;
        s->light = e_light;
        s->zi = e_zi;
        error_term += error_up;
        int32_t dest_step, z_step, count_step, texel_step, sfrac_step, tfrac_step, light_step, zi_step;
        if (error_term < 0) {
            dest_step = dest_base, z_step = z_base, count_step = base_step, texel_step = texel_base;
            sfrac_step = sfrac_base, tfrac_step = tfrac_base, light_step = light_base, zi_step = zi_base;
        } else {
            dest_step = dest_extra, z_step = z_extra, count_step = count_extra, texel_step = texel_extra;
            sfrac_step = sfrac_extra, tfrac_step = tfrac_extra, light_step = light_extra, zi_step = zi_extra;
            error_term -= error_down;
        }
        e_dest += dest_step;
        e_z += z_step;
        e_count += count_step;
        e_texel += texel_step;
        e_light = Add(e_light, light_step);
        e_zi = Add(e_zi, zi_step);
        e_sfrac += sfrac_step;
        // Both fractions are below one texel, so their sum carries at most one. A carry in s moves
        // one texel, a carry in t one skin row.
        e_texel += e_sfrac >> 16;
        e_sfrac &= 0xFFFF;
        e_tfrac += tfrac_step;
        if (e_tfrac & 0x10000) {
            e_texel += width;
            e_tfrac &= 0xFFFF;
        }
    }
}

void FillTriangleSpans(TriangleSpanStart* span) {
    // Local copies: the byte stores may alias any global, so the steps and the
    // right edge's state would be reloaded on every pixel.
    const ptrdiff_t width = d_triangle_set.skin_width;
    const uint8_t* const colormap = d_alias_colormap;
    const uint32_t zi_step = (uint32_t)zi_step_x, light_step = (uint32_t)light_step_x;
    const int64_t s_step = s_step_x, t_step = t_step_x;
    const int32_t up = error_up, down = error_down, base = base_step, extra = count_extra;
    int32_t error = error_term, right = run_count;
    do {
        // Both terms are columns from the right edge's top vertex, so the difference is the number
        // of pixels in the row.
        const int32_t length = right - span->count;
        error += up;
        if (error < 0) {
            right += base;
        } else {
            right += extra;
            error -= down;
        }
        // A rounding slip can leave the right edge left of the left one:
        // nothing lies between them then.
        if (length > 0) {
            uint8_t* dest = span->dest;
            int16_t* z = span->z;
            // The texel from the whole parts of s and t counted from the
            // span's first texel: the fractions' carries included.
            const uint8_t* const texel = span->texel;
            int64_t s = span->sfrac, t = span->tfrac;
            uint32_t light = (uint32_t)span->light, zi = (uint32_t)span->zi;
            for (int32_t n = length; n > 0; n--) {
                const int32_t depth = (int32_t)zi >> 16;
                if (depth >= *z) {
                    *dest = colormap[((int32_t)light & LIGHT_ROW_MASK) + texel[(t >> 16) * width + (s >> 16)]];
                    *z = (int16_t)depth;
                }
                // Everything advances for hidden pixels too, or the texture and light would slip
                // behind the first one that is covered.
                dest++;
                z++;
                zi += zi_step;
                light += light_step;
                s += s_step;
                t += t_step;
            }
        }
        span++;
    } while (span->count != SPAN_END);
    error_term = error;
    run_count = right;
}

// Starts the left edge at vertex top, aiming at bottom. The texel fractions
// are kept for the lower edge too: a vertex made by clipping lies between
// texels, and starting it on the whole texel above lets a falling step read
// the row before the skin.
void StartLeftEdge(const WorkVertex& top, const WorkVertex& bottom, int32_t count) {
    const TriangleSetDesc& set = d_triangle_set;
    const int32_t width = set.skin_width;
    e_count = count;
    e_texel = set.skin_pixels + (top.s >> 16) + (top.t >> 16) * width;
    e_sfrac = top.s & 0xFFFF;
    e_tfrac = top.t & 0xFFFF;
    e_light = top.light;
    e_zi = top.zi;
    e_dest = d_raster.draw_buffer + top.v * d_raster.draw_rowbytes + top.u;
    e_z = d_raster.zbuffer + top.v * d_raster.zbuffer_width + top.u;
    const int height = bottom.v - top.v;
    // With one row there is nothing to step, so the record is written directly and the step setup
    // is skipped.
    if (height == 1) {
        TriangleSpanStart* s = span_next++;
        *s = TriangleSpanStart{e_dest, e_z, e_count, e_texel, e_sfrac, e_tfrac, e_light, e_zi};
        return;
    }
    PrepareEdgeStep(top.u, top.v, bottom.u, bottom.v);
    z_base = d_raster.zbuffer_width + base_step;
    z_extra = z_base + 1;
    dest_base = d_raster.draw_rowbytes + base_step;
    dest_extra = dest_base + 1;
    // Light should err upwards. On an edge moving left the x step is multiplied by a negative
    // number, so lowering it by one raises the result: 5 * -2 is -10, but 4 * -2 is -8.
    const int32_t light_x = base_step < 0 ? light_step_x - 1 : light_step_x;
    count_extra = base_step + 1;
    // One row down and base_step columns across, as a single step in s.
    const int32_t s_base = Add(s_step_y, Wrap((int64_t)s_step_x * base_step));
    const int32_t t_base = Add(t_step_y, Wrap((int64_t)t_step_x * base_step));
    // Whole texels go into one pointer offset and the fractions stay apart. The shift rounds down
    // and the mask is never negative, so a step of -0.25 becomes -1 texel plus 0.75.
    texel_base = (s_base >> 16) + (t_base >> 16) * width;
    sfrac_base = s_base & 0xFFFF;
    tfrac_base = t_base & 0xFFFF;
    const int32_t s_extra = Add(s_step_y, Wrap((int64_t)s_step_x * (base_step + 1)));
    const int32_t t_extra = Add(t_step_y, Wrap((int64_t)t_step_x * (base_step + 1)));
    texel_extra = (s_extra >> 16) + (t_extra >> 16) * width;
    sfrac_extra = s_extra & 0xFFFF;
    tfrac_extra = t_extra & 0xFFFF;
    light_base = Add(light_step_y, Wrap((int64_t)light_x * base_step));
    light_extra = Add(light_base, light_x);
    zi_base = Add(zi_step_y, Wrap((int64_t)zi_step_x * base_step));
    zi_extra = Add(zi_base, zi_step_x);
    WalkLeftEdge(height);
}

void RasterizeTriangleSmooth(TriangleSpanStart* spans, int row_index) {
    const EdgeTableRow& row = edge_table[row_index];
    const WorkVertex& left_top = p[row.left[0]];
    const WorkVertex& left_bottom = p[row.left[1]];
    const WorkVertex& right_top = p[row.right[0]];
    const WorkVertex& right_bottom = p[row.right[1]];
    const int right_height = right_bottom.v - right_top.v;
    TriangleGradients();

    span_next = spans;
    // Zero when both edges share the top vertex, negative when the top is flat.
    StartLeftEdge(left_top, left_bottom, left_top.u - right_top.u);
    if (row.left_count == 2) StartLeftEdge(left_bottom, p[row.left[2]], left_bottom.u - right_top.u);

    // The left edges must be finished by now: this overwrites the error terms, base_step and
    // count_extra that they used.
    PrepareEdgeStep(right_top.u, right_top.v, right_bottom.u, right_bottom.v);
    run_count = 0;
    count_extra = base_step + 1;
    const int32_t saved = spans[right_height].count;
    // Ends the fill below the first right edge. If there is a second one, this record is also its
    // first row, so its count is put back before that part is drawn.
    spans[right_height].count = SPAN_END;
    FillTriangleSpans(spans);
    if (row.right_count == 2) {
        spans[right_height].count = saved;
        // The counts are still relative to the first right vertex, so the lower edge starts at its
        // own offset from there, not at zero.
        run_count = right_bottom.u - right_top.u;
        const WorkVertex& third = p[row.right[2]];
        PrepareEdgeStep(right_bottom.u, right_bottom.v, third.u, third.v);
        count_extra = base_step + 1;
        spans[right_height + (third.v - right_bottom.v)].count = SPAN_END;
        FillTriangleSpans(spans + right_height);
    }
}

void DrawTrianglesScanned() {
    alignas(32) TriangleSpanStart spans[ALIAS_SPAN_STARTS];
    const TriangleSetDesc& set = d_triangle_set;
    for (int i = 0; i < set.triangle_count; i++) {
        const AliasTriangle* tri = &set.triangles[i];
        const AliasFinalVertex* a = &set.finals[tri->vertindex[0]];
        const AliasFinalVertex* b = &set.finals[tri->vertindex[1]];
        const AliasFinalVertex* c = &set.finals[tri->vertindex[2]];
        // Must be set before RasterizeTriangleSmooth, since TriangleGradients divides by it.
        back_face = BackFaceValue(a, b, c);
        if (back_face >= 0) continue;
        p[0] = Work(a, SeamAdd(tri, a));
        p[1] = Work(b, SeamAdd(tri, b));
        p[2] = Work(c, SeamAdd(tri, c));
        RasterizeTriangleSmooth(spans, ChooseEdgeTable());
    }
}

}  // namespace

void D_EdgeStep(int du, int dv, int* base, int* adjust_up) {
    if (!div_table_built) BuildDivTable();
    if (du >= -15 && du <= 16 && dv >= -15 && dv <= 16) {
        const DivPair& pair = div_table[(du + 15) * 32 + (dv + 15)];
        *base = pair.quotient;
        *adjust_up = pair.remainder;
    } else {
        FloorDivMod(du, dv, base, adjust_up);
    }
}

void D_DrawTriangleSet() {
    // The subdivided path reads skin_rows, so D_BuildSkinRowTable must have run for the current
    // skin. The scanned path addresses skin_pixels directly.
    if (d_triangle_set.subdivide)
        DrawTrianglesSubdivided();
    else
        DrawTrianglesScanned();
}

void D_DrawTriangleSetPoints(const AliasFinalVertex* vertices, int count) {
    for (int i = 0; i < count; i++) {
        const AliasFinalVertex* f = &vertices[i];
        if (f->u >= R_View.right || f->v >= R_View.bottom || f->u < 0 || f->v < 0) continue;
        const int32_t z = f->zi >> 16;
        int16_t* zp = d_raster.zrow[f->v] + f->u;
        if (z >= *zp) {
            *zp = (int16_t)z;
            d_raster.draw_buffer[d_raster.row_offset[f->v] + f->u] =
                d_alias_colormap[(f->light & LIGHT_ROW_MASK) + skin_rows[f->t >> 16][f->s >> 16]];
        }
    }
}

void D_BuildSkinRowTable() {
    const TriangleSetDesc& set = d_triangle_set;
    // The pixel pointer and width fully determine the table. All MAX_SKIN_HEIGHT entries are
    // filled whatever the skin's height, so a change of height alone needs no rebuild.
    if (set.skin_width == skin_rows_width && set.skin_pixels == skin_rows_pixels) return;
    skin_rows_width = set.skin_width;
    skin_rows_pixels = set.skin_pixels;
    for (int r = 0; r < MAX_SKIN_HEIGHT; r++) skin_rows[r] = set.skin_pixels + r * set.skin_width;
}
