// The particle plotter: one square of a palette colour, tested against and
// written into the z-buffer. The limits of the view are shrunk by the largest
// square, so a square that passes the tests lies wholly inside the view and the
// pixel loops need no bounds test.
#include "core/common.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"

namespace {

constexpr float NEAREST_DEPTH = 8.0f;
// Screen positions past this are off any view; checked before the cast.
constexpr double SCREEN_RANGE = 1.0e8;

// The square's rows; z is the larger-is-nearer value the z-buffer holds.
inline void FillSquare(uint8_t* pixel, int16_t* z, int32_t side, int32_t rows, int16_t izi, uint8_t colour) {
    const int32_t rowbytes = d_raster.draw_rowbytes;
    const int32_t zwidth = d_raster.zbuffer_width;
    for (int32_t row = 0; row < rows; row++, pixel += rowbytes, z += zwidth) {
        for (int32_t col = 0; col < side; col++) {
            if (z[col] <= izi) {
                z[col] = izi;
                pixel[col] = colour;
            }
        }
    }
}

}  // namespace

void D_PlotParticle(const Particle* p) {
    Vec3 local;
    Vec_Subtract(p->org, R_ViewOrigin, local);
    const float depth = Vec_DotProduct(local, r_particle_forward);
    if (depth < NEAREST_DEPTH) return;
    const float x = Vec_DotProduct(local, r_particle_right);
    const float y = Vec_DotProduct(local, r_particle_up);

    const float zi = (float)(1.0 / (double)depth);
    const double su = (double)r_proj.centre_x + (double)(zi * x) + 0.5;
    const double sv = (double)r_proj.centre_y - (double)(zi * y) + 0.5;
    if (!(su > -SCREEN_RANGE && su < SCREEN_RANGE && sv > -SCREEN_RANGE && sv < SCREEN_RANGE)) return;
    const int32_t u = (int32_t)su;
    const int32_t v = (int32_t)sv;
    const RasterState& d = d_raster;
    if (v > d.particle_bottom_limit || u > d.particle_right_limit || v < d.view_y || u < d.view_x) return;

    // depth >= 8, so izi <= 4096 and fits the z-buffer's 16 bits.
    const int32_t izi = (int32_t)(zi * 32768);
    int32_t side = izi >> d.particle_size_shift;
    if (side < d.particle_min_size)
        side = d.particle_min_size;
    else if (side > d.particle_max_size)
        side = d.particle_max_size;

    const uint8_t colour = (uint8_t)(COM_SaturateInt(p->color) & 0xFF);
    uint8_t* pixel = d.draw_buffer + d.row_offset[v] + u;
    int16_t* z = d.zbuffer + (ptrdiff_t)v * d.zbuffer_width + u;
    FillSquare(pixel, z, side, side << d.particle_aspect_shift, (int16_t)izi, colour);
}
