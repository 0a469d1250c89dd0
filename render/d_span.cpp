// The world pass's per-pixel loops: the cached-texture span drawer (integer,
// perspective corrected every 8 pixels), the turbulent drawer for liquids
// (floating point, every 16 pixels), the z writer of every drawn surface, and
// the underwater warp that stretches the warp buffer onto the frame.
//
// What the loops may assume: spans lie inside the draw target (the span
// generator clips them to the view); the texture holds every texel the
// clamped s, t of the surface can name. Everything else is guarded here: the
// 1/z division never traps, fixed-point sums wrap in unsigned 32 bits, and the
// warp reads only the warp buffer and writes only the screen's view rectangle.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "render/r_local.h"
#include "screen/screen.h"

static_assert(std::endian::native == std::endian::little, "the z pair writes put the left entry in the low half");

namespace {

int32_t ToFixed22(float value) { return COM_SaturateInt(value * 4194304.0f); }

int32_t Wrap32(uint32_t value) { return (int32_t)value; }

int32_t Times8(int32_t step) { return Wrap32((uint32_t)step * 8u); }

// origin + v * dv + u * du, wrapping as the fixed-point design expects.
uint32_t PlaneAt(int32_t origin, int32_t du, int32_t dv, int32_t u, int32_t v) {
    return (uint32_t)origin + (uint32_t)v * (uint32_t)dv + (uint32_t)u * (uint32_t)du;
}

// The clamp order matters when limit < low: the result is then low.
int32_t ClampCoord(int64_t value, int32_t low, int32_t limit) {
    if (value > limit) value = limit;
    if (value < low) value = low;
    return (int32_t)value;
}

// A texture coordinate in 16.16 from its 2^22 s/z (or t/z) and 1/z:
// ((divz << 8) / zi) << 8 + offset, clamped to [low, limit]. Done in 64 bits,
// so a negative or tiny 1/z and a large s/z neither trap nor overflow; where
// 32 bits would not overflow the result is the same.
int32_t TexCoord(uint32_t divz, uint32_t zi, int32_t offset, int32_t low, int32_t limit) {
    int64_t den = Wrap32(zi);
    if (den == 0) den = 1;
    const int64_t quotient = ((int64_t)Wrap32(divz) * 256) / den;
    return ClampCoord(quotient * 256 + offset, low, limit);
}

// The turbulent drawer's coordinate: (int)(divz * z) + offset, clamped.
int32_t TurbCoord(float divz, float z, int32_t offset, int32_t low, int32_t limit) {
    return ClampCoord((int64_t)COM_SaturateInt(divz * z) + offset, low, limit);
}

int32_t ShiftStep(int32_t next, int32_t current, int shift) { return (int32_t)(((int64_t)next - current) >> shift); }

int32_t DivideStep(int32_t next, int32_t current, int32_t pixels) {
    return (int32_t)(((int64_t)next - current) / pixels);
}

// ---- Turbulent segment state ----

uint8_t* turb_dest;
const uint8_t* turb_texels;
const int32_t* turb_row;
uint32_t turb_s, turb_t;
int32_t turb_sstep, turb_tstep;
int32_t turb_count;
// The texture's own size: a liquid may be 16, 32 or 64 square (or any
// multiple of 16); a mask is kept where the size is a power of two.
int32_t turb_width, turb_height;
int32_t turb_wmask, turb_hmask;  // -1: not a power of two

int32_t TurbWrap(int32_t value, int32_t size, int32_t mask) {
    if (mask >= 0) return value & mask;
    const int32_t r = value % size;
    return r < 0 ? r + size : r;
}

int32_t TurbPhase() { return COM_SaturateInt(cl.time * 20.0) & 127; }

// ---- Warp tables ----

constexpr int MAX_WARP_ROWS = MAX_SCAN_LINES;
constexpr int MAX_WARP_COLUMNS = 1280;
constexpr int WARP_AMPLITUDE = 6;  // the turbulence table's offsets run 0..6
int32_t warp_rows[MAX_WARP_ROWS + WARP_AMPLITUDE];     // byte offsets into the warp buffer
int32_t warp_columns[MAX_WARP_COLUMNS + WARP_AMPLITUDE];


}  // namespace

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

void D_DrawSpansFixed(ScanSpan* spans) {
    D_GradientsToFixed(1);
    // Local copies: the byte stores may alias any global, so reading the
    // gradients and limits through d_fixed and d_raster would reload them
    // on every segment.
    const FixedGradients f = d_fixed;
    const RasterState& d = d_raster;
    const uint8_t* const texels = d.texture;
    uint8_t* const buffer = d.draw_buffer;
    const ptrdiff_t rowbytes = d.draw_rowbytes;
    // Coordinates and steps in 64 bits: the texel index then needs no
    // widening per pixel (the values all fit 32 bits).
    const ptrdiff_t width = d.texture_width;
    const int32_t s_offset = d.s_offset, t_offset = d.t_offset;
    const int32_t s_limit = d.s_limit, t_limit = d.t_limit;

    for (const ScanSpan* span = spans; span; span = span->next) {
        int32_t left = span->count;
        if (left <= 0) continue;
        uint8_t* dest = buffer + rowbytes * span->v + span->u;
        uint32_t sdivz = PlaneAt(f.sdivz_origin, f.sdivz_du, f.sdivz_dv, span->u, span->v);
        uint32_t tdivz = PlaneAt(f.tdivz_origin, f.tdivz_du, f.tdivz_dv, span->u, span->v);
        uint32_t zi = PlaneAt(f.zi_origin, f.zi_du, f.zi_dv, span->u, span->v);
        int64_t s = TexCoord(sdivz, zi, s_offset, 0, s_limit);
        int64_t t = TexCoord(tdivz, zi, t_offset, 0, t_limit);

        // Whole segments of 8: the steps are a shift and the loop has a fixed
        // count, so it unrolls without a test per pixel.
        while (left > 8) {
            left -= 8;
            sdivz += (uint32_t)f.sdivz_du8;
            tdivz += (uint32_t)f.tdivz_du8;
            zi += (uint32_t)f.zi_du8;
            // Segment ends stay 8 inside the block, so the truncated steps
            // never carry a pixel below texel 0.
            const int64_t snext = TexCoord(sdivz, zi, s_offset, 8, s_limit);
            const int64_t tnext = TexCoord(tdivz, zi, t_offset, 8, t_limit);
            const int64_t sstep = (snext - s) >> 3;
            const int64_t tstep = (tnext - t) >> 3;
#pragma GCC unroll 8
            for (int32_t i = 0; i < 8; i++) {
                dest[i] = texels[(s >> 16) + (t >> 16) * width];
                s += sstep;
                t += tstep;
            }
            dest += 8;
            s = snext;
            t = tnext;
        }

        // The last 1 to 8 pixels end on the span's last pixel.
        int64_t sstep = 0, tstep = 0;
        if (left > 1) {
            const uint32_t k = (uint32_t)(left - 1);
            sdivz += k * (uint32_t)f.sdivz_du;
            tdivz += k * (uint32_t)f.tdivz_du;
            zi += k * (uint32_t)f.zi_du;
            const int64_t snext = TexCoord(sdivz, zi, s_offset, 8, s_limit);
            const int64_t tnext = TexCoord(tdivz, zi, t_offset, 8, t_limit);
            sstep = (snext - s) / (left - 1);
            tstep = (tnext - t) / (left - 1);
        }
        // Unrolled: one jump on the length rather than a test per pixel.
        const auto texel = [&](int64_t i) { return texels[((s + i * sstep) >> 16) + ((t + i * tstep) >> 16) * width]; };
        switch (left) {
            case 8: dest[7] = texel(7); [[fallthrough]];
            case 7: dest[6] = texel(6); [[fallthrough]];
            case 6: dest[5] = texel(5); [[fallthrough]];
            case 5: dest[4] = texel(4); [[fallthrough]];
            case 4: dest[3] = texel(3); [[fallthrough]];
            case 3: dest[2] = texel(2); [[fallthrough]];
            case 2: dest[1] = texel(1); [[fallthrough]];
            case 1: dest[0] = texel(0); break;
            default: break;
        }
    }
}

void D_TurbulentSpan() {
    uint8_t* dest = turb_dest;
    uint32_t s = turb_s, t = turb_t;
    const int32_t* row = turb_row;
    for (int32_t i = 0; i < turb_count; i++) {
        const int32_t column = Wrap32(s + (uint32_t)row[(t >> 16) & 127]) >> 16;
        const int32_t line = Wrap32(t + (uint32_t)row[(s >> 16) & 127]) >> 16;
        *dest++ = turb_texels[TurbWrap(line, turb_height, turb_hmask) * turb_width +
                              TurbWrap(column, turb_width, turb_wmask)];
        s += (uint32_t)turb_sstep;
        t += (uint32_t)turb_tstep;
    }
    turb_dest = dest;
    turb_s = s;
    turb_t = t;
}

void D_DrawTurbulentSpans(ScanSurface* surface) {
    const RasterState& d = d_raster;
    const BspTexture* texture = surface->face->texinfo->texture;
    turb_width = (int32_t)texture->width;
    turb_height = (int32_t)texture->height;
    turb_wmask = std::has_single_bit(texture->width) ? turb_width - 1 : -1;
    turb_hmask = std::has_single_bit(texture->height) ? turb_height - 1 : -1;
    turb_row = r_turb_surface_table + TurbPhase();
    turb_sstep = turb_tstep = 0;
    turb_texels = d.texture;

    const float sdivz16 = d.sdivz_du * 16;
    const float tdivz16 = d.tdivz_du * 16;
    const float zi16 = d.zi_du * 16;

    for (const ScanSpan* span = surface->spans; span; span = span->next) {
        int32_t left = span->count;
        if (left <= 0) continue;
        turb_dest = d.draw_buffer + (ptrdiff_t)d.draw_rowbytes * span->v + span->u;
        const float du = (float)span->u;
        const float dv = (float)span->v;
        float sdivz = d.sdivz_origin + dv * d.sdivz_dv + du * d.sdivz_du;
        float tdivz = d.tdivz_origin + dv * d.tdivz_dv + du * d.tdivz_du;
        float zi = d.zi_origin + dv * d.zi_dv + du * d.zi_du;
        float z = 65536.0f / zi;
        int32_t s = TurbCoord(sdivz, z, d.s_offset, 0, d.s_limit);
        int32_t t = TurbCoord(tdivz, z, d.t_offset, 0, d.t_limit);

        do {
            const int32_t n = std::min(left, 16);
            left -= n;
            turb_count = n;
            if (left > 0) {
                sdivz += sdivz16;
                tdivz += tdivz16;
                zi += zi16;
            } else {
                const float k = (float)(n - 1);
                sdivz += d.sdivz_du * k;
                tdivz += d.tdivz_du * k;
                zi += d.zi_du * k;
            }
            z = 65536.0f / zi;
            const int32_t snext = TurbCoord(sdivz, z, d.s_offset, 16, d.s_limit);
            const int32_t tnext = TurbCoord(tdivz, z, d.t_offset, 16, d.t_limit);
            if (left > 0) {
                turb_sstep = ShiftStep(snext, s, 4);
                turb_tstep = ShiftStep(tnext, t, 4);
            } else if (n > 1) {
                turb_sstep = DivideStep(snext, s, (int32_t)(n - 1));
                turb_tstep = DivideStep(tnext, t, (int32_t)(n - 1));
            }
            // 16.16 coordinates wrap every 128 texels.
            turb_s = (uint32_t)s & ((128u << 16) - 1);
            turb_t = (uint32_t)t & ((128u << 16) - 1);
            D_TurbulentSpan();
            s = snext;
            t = tnext;
        } while (left > 0);
    }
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
        uint32_t izi = PlaneAt(d_fixed.zi_origin, d_fixed.zi_du, d_fixed.zi_dv, span->u, span->v) << 9;
#if defined(__SSE2__)
        // Eight entries a store: each lane's high half, sign-extended, packs
        // back to 16 bits without saturating.
        if (n >= 4) {
            __m128i low = _mm_setr_epi32((int32_t)izi, (int32_t)(izi + step), (int32_t)(izi + 2 * step),
                                         (int32_t)(izi + 3 * step));
            const __m128i step4 = _mm_set1_epi32((int32_t)(4 * step));
            const __m128i step8 = _mm_set1_epi32((int32_t)(8 * step));
            __m128i high = _mm_add_epi32(low, step4);
            for (; n >= 8; n -= 8, dest += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                                 _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)));
                low = _mm_add_epi32(low, step8);
                high = _mm_add_epi32(high, step8);
            }
            if (n >= 4) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dest),
                                 _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(low, 16)));
                low = high;
                n -= 4;
                dest += 4;
            }
            izi = (uint32_t)_mm_cvtsi128_si32(low);
            if (n == 0) continue;
        }
#endif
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

// The screen's view rectangle (X, Y, W, H) takes each pixel from the 3D
// view's w x h in the warp buffer through a row and a column table stretched
// by the wave's amplitude. Both tables are clamped to the part of the view
// that lies in the warp buffer, and the destination to the frame, so a view
// larger than the buffer or a rectangle past the frame reads and writes
// nothing outside them.
void D_UnderwaterWarp() {
    const ViewRect& view = R_View.view_rect;
    const int32_t w = view.width, h = view.height;
    int32_t X = scr_view_rect.x, Y = scr_view_rect.y;
    int32_t W = scr_view_rect.width, H = scr_view_rect.height;
    if (!r_warpbuffer || !vid.frame_buffer || w <= 0 || h <= 0) return;
    if (X < 0) W += X, X = 0;
    if (Y < 0) H += Y, Y = 0;
    W = std::min(std::min(W, vid.width - X), MAX_WARP_COLUMNS);
    H = std::min(std::min(H, vid.height - Y), MAX_WARP_ROWS);
    if (W <= 0 || H <= 0) return;
    const int32_t last_row = std::min(h, WARP_HEIGHT - view.y) - 1;
    const int32_t last_column = std::min(w, WARP_WIDTH - view.x) - 1;
    if (view.x < 0 || view.y < 0 || last_row < 0 || last_column < 0) return;

    const float w_ratio = (float)w / (float)W;
    const float h_ratio = (float)h / (float)H;
    for (int32_t r = 0; r < H + WARP_AMPLITUDE; r++) {
        const int32_t line = std::min(COM_SaturateInt(r * h_ratio * h / (h + WARP_AMPLITUDE)), last_row);
        warp_rows[r] = (view.y + line) * WARP_WIDTH;
    }
    for (int32_t c = 0; c < W + WARP_AMPLITUDE; c++) {
        const int32_t column = std::min(COM_SaturateInt(c * w_ratio * w / (w + WARP_AMPLITUDE)), last_column);
        warp_columns[c] = view.x + column;
    }

    const int32_t* offsets = r_turb_warp_table + TurbPhase();
    const uint8_t* source = r_warpbuffer;
    uint8_t* dest = vid.frame_buffer + (ptrdiff_t)Y * vid.row_bytes + X;
    for (int32_t r = 0; r < H; r++, dest += vid.row_bytes) {
        const int32_t* columns = warp_columns + offsets[r];
        const int32_t* rows = warp_rows + r;
        int32_t c = 0;
        for (; c + 4 <= W; c += 4) {
            dest[c] = source[rows[offsets[c]] + columns[c]];
            dest[c + 1] = source[rows[offsets[c + 1]] + columns[c + 1]];
            dest[c + 2] = source[rows[offsets[c + 2]] + columns[c + 2]];
            dest[c + 3] = source[rows[offsets[c + 3]] + columns[c + 3]];
        }
        for (; c < W; c++) dest[c] = source[rows[offsets[c]] + columns[c]];
    }
}
