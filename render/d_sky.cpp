// The sky: the front layer (holes where its texel is 0) laid over the back
// layer into a 128 x 128 composed image, redone only when the integer shift
// of the sky time changes, and the sky spans that project each pixel's view
// direction onto a flat plane to sample it. The layers themselves are built
// when a level's sky texture loads (render/r_model_data.cpp).
#include <algorithm>
#include <cmath>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"

float r_skytime;
// Cleared by R_SetSkyTime and set only when R_ComposeSky really rebuilds the image.
int32_t r_sky_composed;
// -1 matches no shift of a non-negative sky time, so the first call composes.
int32_t r_sky_shift[2] = {-1, -1};

namespace {

float sky_speed;
float sky_speed2;  // enters only the period

// The shift by 5 in D_DrawSkySpans divides by this, so the two must change together.
constexpr int SKY_SPAN = 32;


}  // namespace

void R_SetSkyTime() {
    sky_speed = 4.0f;
    sky_speed2 = 1.0f;
    const int g = Vec_GreatestCommonDivisor(4, 1);
    // This comes to 512, in which the sky moves 2048 texels, or 16 whole turns of 128, so the wrap
    // does not show. A time of 1100 leaves 76.
    const float period = (float)(128 * (4 / g) * (1 / g));
    const int32_t whole = COM_SaturateInt(cl.time / period);
    r_skytime = (float)(cl.time - (float)whole * period);
    r_sky_composed = 0;
}

void R_ComposeSky() {
    const int32_t shift = COM_SaturateInt(r_skytime * sky_speed);
    if (shift == r_sky_shift[0] && shift == r_sky_shift[1]) return;
    r_sky_shift[0] = r_sky_shift[1] = shift;
    const uint8_t* front = &r_skyfront[0][0];
    const uint8_t* mask = &r_skymask[0][0];
    for (int y = 0; y < SKY_SIZE; y++) {
        uint8_t* row = r_skyimage[y];
        const int32_t line = ((y + shift) & (SKY_SIZE - 1)) * SKY_FRONT_WIDTH;
        for (int x = 0; x < SKY_SIZE; x++) {
            const int32_t o = line + ((x + shift) & (SKY_SIZE - 1));
            // The right half of each row holds the back layer and is only read; the left half is
            // the result. The back layer is not shifted here, and D_SkyTexCoords scrolls the whole
            // image at the same speed, so the front appears to move twice as fast.
            row[x] = (uint8_t)((row[SKY_SIZE + x] & mask[o]) | front[o]);
        }
    }
    r_sky_composed = 1;
}

void D_SkyTexCoords(int32_t u, int32_t v, int32_t* s, int32_t* t) {
    const ViewRect& view = R_View.view_rect;
    const double size = view.width >= view.height ? view.width : view.height;
    // Half the larger view side gives 4096, the length of the forward part, so that edge lies 45
    // degrees off centre.
    const float wu = (float)(8192.0 * (u - (vid.width >> 1)) / size);
    const float wv = (float)(8192.0 * ((vid.height >> 1) - v) / size);
    Vec3 dir;
    for (int i = 0; i < 3; i++) dir[i] = 4096.0f * R_ViewForward[i] + wu * R_ViewRight[i] + wv * R_ViewUp[i];
    // Stretching the height before normalising flattens the dome: directions above the horizon are
    // drawn closer to the point overhead.
    dir[2] *= 3;
    Vec_Normalize(dir);
    const float base = r_skytime * sky_speed;
    *s = COM_SaturateInt((base + 378.0f * dir[0]) * 65536.0f);
    *t = COM_SaturateInt((base + 378.0f * dir[1]) * 65536.0f);
}

void D_DrawSkySpans(ScanSpan* spans) {
    const uint8_t* sky = &r_skyimage[0][0];
    for (const ScanSpan* span = spans; span; span = span->next) {
        int32_t left = span->count;
        if (left <= 0) continue;
        uint8_t* dest = d_raster.draw_buffer + (ptrdiff_t)d_raster.draw_rowbytes * span->v + span->u;
        int32_t u = span->u;
        int32_t s, t;
        D_SkyTexCoords(u, span->v, &s, &t);
        do {
            const int32_t n = std::min(left, SKY_SPAN);
            left -= n;
            int32_t snext = s, tnext = t, sstep = 0, tstep = 0;
            if (left > 0) {
                u += n;
                D_SkyTexCoords(u, span->v, &snext, &tnext);
                // More pixels follow, so this piece is a full 32 and its end is the first pixel of
                // the next.
                sstep = (int32_t)(((int64_t)snext - s) >> 5);
                tstep = (int32_t)(((int64_t)tnext - t) >> 5);
            } else if (n > 1) {
                // The last piece ends on its own last pixel, so n pixels take n - 1 steps. A span
                // of 40 draws 32, then 8 with 7 steps. A single pixel needs no step, which also
                // avoids dividing by zero.
                u += n - 1;
                D_SkyTexCoords(u, span->v, &snext, &tnext);
                sstep = (int32_t)(((int64_t)snext - s) / (n - 1));
                tstep = (int32_t)(((int64_t)tnext - t) / (n - 1));
            }
            uint32_t ss = (uint32_t)s, tt = (uint32_t)t;
            for (int32_t i = 0; i < n; i++) {
                *dest++ = sky[((tt >> 16) & (SKY_SIZE - 1)) * 2 * SKY_SIZE + ((ss >> 16) & (SKY_SIZE - 1))];
                ss += (uint32_t)sstep;
                tt += (uint32_t)tstep;
            }
            s = snext;
            t = tnext;
        } while (left > 0);
    }
}
