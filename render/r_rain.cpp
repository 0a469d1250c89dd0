// Rain and snow: two particle types with their own spawning, movement and
// draw patterns. Rain falls through the world and is drawn as a streak; snow
// drifts, settles on the ground and melts, and is drawn as one to five flakes.
// The extra plots move the one record's origin and put it back.
#include "client/client.h"
#include "core/common.h"
#include "core/sys.h"
#include "game/model.h"
#include "platform/dev_sys.h"
#include "render/r_part.h"
#include "render/render.h"

namespace {

constexpr int32_t CONTENTS_EMPTY_LEAF = -1;
constexpr int32_t SNOW_PLACEMENT_RETRIES = 50;
constexpr int32_t SNOW_BACK_STEPS = 5;  // a sixth one kills the flake

inline int32_t Rand() { return DevSys_Rand(); }

// rand mod the width's integer part; a box narrower than one unit gives 0
// rather than a remainder by zero.
inline float RandWithin(float width) {
    const int32_t n = COM_SaturateInt(width);
    return n == 0 ? 0.0f : (float)(Rand() % n);
}

// A world leaf's contents; without a world every point counts as open air.
inline bool LeafIsEmpty(const Vec3 point) {
    if (!cl.worldmodel) return true;
    return Mod_PointInLeaf(point, cl.worldmodel)->contents == CONTENTS_EMPTY_LEAF;
}

inline bool Landed(const Particle* p) { return p->vel[0] == 0 && p->vel[1] == 0 && p->vel[2] == 0; }

// A fresh number in [-1, 1].
inline float Signed() { return (float)Rand() / 16383.5f - 1.0f; }

void Drift(Particle* p) {
    const float speed = Vec_Length(p->vel);
    Vec3 d;
    Vec_Copy(p->vel, d);
    d[0] += 30 * Signed();
    d[1] += 30 * Signed();
    if (Rand() % 8 != 0 || p->vel[2] > 10) d[2] += 30 * Signed();
    Vec_Normalize(d);
    Vec_Scale(d, speed, p->vel);
}

inline bool InsideBox(const Particle* p) {
    for (int i = 0; i < 3; i++)
        if (!(p->org[i] >= p->boxmin[i] && p->org[i] <= p->boxmax[i])) return false;
    return true;
}

}  // namespace

// ---- Rain ------------------------------------------------------------------------------

void R_SpawnRain(const Vec3 origin, const Vec3 extent, int32_t x_speed, int32_t y_speed, int32_t colour,
                 int32_t count) {
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        float vz = (float)-(Rand() % 956);
        if (vz > -256) vz -= 256;
        p->vel[0] = (float)x_speed;
        p->vel[1] = (float)y_speed;
        p->vel[2] = vz;
        // The time the drop needs to fall the box's height.
        p->die = (float)(cl.time + (-extent[2] / vz));
        p->color = (float)colour;
        p->ramp = (float)(Rand() % 4);
        p->type = PT_RAIN;
        p->org[0] = origin[0] + RandWithin(extent[0]);
        p->org[1] = origin[1] + RandWithin(extent[1]);
        p->org[2] = origin[2];
    }
}

void R_MoveRain(Particle* p, float ft) {
    for (int step = 0; step < 4; step++)
        for (int i = 0; i < 3; i++) p->org[i] += p->vel[i] * 0.001f;
    const float rest = ft - 0.004f;
    for (int i = 0; i < 3; i++) p->org[i] += p->vel[i] * rest;
}

void R_DrawRain(Particle* p) {
    Vec3 saved;
    Vec_Copy(p->org, saved);
    for (int k = 0; k < 5; k++) {
        for (int i = 0; i < 3; i++) p->org[i] = saved[i] + (float)k * p->vel[i] * 0.001f;
        D_PlotParticle(p);
    }
    Vec_Copy(saved, p->org);
}

// ---- Snow ------------------------------------------------------------------------------

void R_SpawnSnow(const Vec3 mins, const Vec3 maxs, int32_t flags, const Vec3 velocity, int32_t count) {
    count *= COM_SaturateInt(snow_active.value);
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->vel[0] = velocity[0];
        p->vel[1] = velocity[1];
        p->vel[2] = velocity[2] * (float)(7 + Rand() % 16) / 10;
        p->flags = (uint8_t)flags;
        const bool many = (flags & SNOW_ALL_FLAKES) || ((flags & SNOW_MOST_FLAKES) && Rand() % 4 != 0);
        p->flakes = many ? (uint8_t)(2 + Rand() % 4) : 1;
        p->color = (flags & SNOW_PALE) ? (float)(26 + Rand() % 5) : (float)(18 + Rand() % 12);
        if (!(flags & SNOW_NO_RAMP_OFFSET)) p->color += 256;
        p->die = (float)(cl.time + 7);
        p->ramp = (float)(Rand() % 4);
        p->type = PT_SNOW;

        p->org[2] = maxs[2];
        int32_t tries = 0;
        for (;;) {
            p->org[0] = mins[0] + RandWithin(maxs[0] - mins[0]);
            p->org[1] = mins[1] + RandWithin(maxs[1] - mins[1]);
            if (LeafIsEmpty(p->org)) break;
            if (++tries > SNOW_PLACEMENT_RETRIES)
                Sys_FatalError("Snow entity top plane is not in an empty area (sorry!)");
        }
        Vec_Copy(mins, p->boxmin);
        Vec_Copy(maxs, p->boxmax);
    }
}

void R_MoveSnow(Particle* p, float ft) {
    // Settled: melts one palette step every seven updates until 287.
    if (Landed(p)) {
        if (p->color == 287) {
            p->die = -1;
            return;
        }
        p->ramp += 1;
        if (p->ramp >= 7) {
            p->color += 1;
            p->ramp = 0;
        }
        return;
    }
    if (snow_flurry.value == 1 && Rand() % 32 != 0) Drift(p);

    Vec3 delta;
    Vec_Scale(p->vel, ft, delta);
    Vec_Add(p->org, delta, p->org);

    if (p->flags & SNOW_CONFINED) {
        if (!InsideBox(p)) p->die = -1;
        return;
    }
    if (LeafIsEmpty(p->org)) return;
    if (p->flags & SNOW_DIE_ON_CONTACT) {
        p->die = -1;
        return;
    }
    // Back out of the solid in fifths of the last move.
    Vec3 back;
    Vec_Scale(delta, 0.2f, back);
    for (int32_t step = 1;; step++) {
        Vec_Subtract(p->org, back, p->org);
        if (step > SNOW_BACK_STEPS) {
            p->die = -1;
            break;
        }
        if (LeafIsEmpty(p->org)) break;
    }
    Vec_Clear(p->vel);
    p->ramp = 0;
}

void R_DrawSnow(Particle* p) {
    D_PlotParticle(p);
    if (p->flakes < 2) return;
    Vec3 saved;
    Vec_Copy(p->org, saved);
    const float* offsets[4] = {R_ViewRight, R_ViewUp, R_ViewRight, R_ViewUp};
    const float signs[4] = {1, 1, -1, -1};
    const int32_t extra = (p->flakes > 5 ? 5 : p->flakes) - 1;
    for (int32_t f = 0; f < extra; f++) {
        for (int i = 0; i < 3; i++) p->org[i] = saved[i] + signs[f] * offsets[f][i];
        D_PlotParticle(p);
    }
    Vec_Copy(saved, p->org);
}
