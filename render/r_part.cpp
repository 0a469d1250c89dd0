// The particle pool: start-up, the free and active lists, the expiry pass, the
// per-sub-step physics of every type, the per-frame draw pass and the point
// file. Records are taken and given back at the lists' heads, so the newest
// particle is first; nothing is allocated after start-up.
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/server.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"

Particle* r_particles;
int32_t r_num_particles;
Particle* r_free_particles;
Particle* r_active_particles;
uint8_t* tinttab;
Vec3 r_convergence_point;
int32_t r_tracer_count;
Vec3 r_particle_right, r_particle_up, r_particle_forward;

Cvar leak_color = {"leak_color", const_cast<char*>("251"), 1, 0, 251.0f, nullptr};
Cvar snow_flurry = {"snow_flurry", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
Cvar snow_active = {"snow_active", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};

const int32_t r_ramp_fire[6] = {109, 107, 6, 5, 4, 3};
const int32_t r_ramp_glow_high[16] = {432, 433, 434, 435, 436, 437, 438, 439,
                                      440, 441, 442, 443, 444, 445, 446, 447};

namespace {

constexpr int32_t TINT_TABLE_SIZE = 256 * 256;

const int32_t RAMP_BURST_A[8] = {416, 418, 420, 422, 424, 426, 428, 430};
const int32_t RAMP_BURST_B[8] = {388, 390, 392, 394, 396, 397, 398, 399};
const int32_t RAMP_RISING[16] = {175, 174, 173, 172, 171, 170, 169, 168, 167, 166, 13, 14, 15, 16, 17, 18};
const int32_t RAMP_GLOW_TAIL_FIRST = 424;  // 424 .. 431

// The integer part of a ramp as a table index; a clock that ran backwards
// could leave a ramp below 0, which reads as entry 0.
inline int32_t RampIndex(float ramp) {
    if (!(ramp >= 0.0f)) return 0;
    if (ramp > 1.0e6f) return 1000000;
    return (int32_t)ramp;
}

// The integer part of a speed or colour, kept in range before the cast.
inline int32_t WholePart(float value) {
    if (!(value > -1.0e9f && value < 1.0e9f)) return value > 0 ? 1000000000 : -1000000000;
    return (int32_t)value;
}

inline void Kill(Particle* p) { p->die = -1; }

void FreeParticle(Particle* p) {
    p->next = r_free_particles;
    r_free_particles = p;
}

// Frees the particles at the head whose time has passed; a particle whose
// time equals now survives.
void ExpireHead(float now) {
    while (r_active_particles && r_active_particles->die < now) {
        Particle* dead = r_active_particles;
        r_active_particles = dead->next;
        FreeParticle(dead);
    }
}

// Frees the expired particles directly after p.
inline void ExpireFollowing(Particle* p, float now) {
    for (;;) {
        Particle* dead = p->next;
        if (!dead || !(dead->die < now)) return;
        p->next = dead->next;
        FreeParticle(dead);
    }
}

// The frame-time products one update shares between all particles.
struct UpdateRates {
    float ft, r5, r10, r15, r20, dvel, g, g_half, steps;
};

// Types 18 and 27: toward the convergence point, arriving on the dying step.
void Converge(Particle* p, const UpdateRates& k, float last) {
    if (k.ft == 0.0f) return;
    p->ramp += k.steps;
    if (RampIndex(p->ramp) > (int32_t)last) {
        p->ramp = last;
        Kill(p);
    }
    const float divisor = last + 1.0f - p->ramp;
    for (int i = 0; i < 3; i++) p->org[i] += (r_convergence_point[i] - p->org[i]) / divisor;
}

inline bool IsPaletteRowStart(float colour) {
    static const float starts[] = {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 200, 208, 224};
    for (float s : starts)
        if (colour == s) return true;
    return false;
}

// The type's rule after the particle has moved.
void ApplyRule(Particle* p, const UpdateRates& k) {
    float* vel = p->vel;
    int32_t r;
    switch (p->type) {
        case 0: case 7: case 8: case 9:  // constant velocity (rain moved itself)
            break;
        case 1: case 3:  // falling
            vel[2] -= k.g;
            break;
        case 2:  // falling fast
            vel[2] -= 4 * k.g;
            break;
        case 4:  // fire: rises through its ramp
            p->ramp += k.r5;
            r = RampIndex(p->ramp);
            if (r >= 6) Kill(p);
            else p->color = (float)r_ramp_fire[r];
            vel[2] += k.g;
            break;
        case 5:  // explosion, speeding up
            p->ramp += k.r10;
            r = RampIndex(p->ramp);
            if (r >= 8) Kill(p);
            else p->color = (float)RAMP_BURST_A[r];
            for (int i = 0; i < 3; i++) vel[i] += vel[i] * k.dvel;
            vel[2] -= k.g;
            break;
        case 6:  // explosion, slowing down
            p->ramp += k.r15;
            r = RampIndex(p->ramp);
            if (r >= 8) Kill(p);
            else p->color = (float)RAMP_BURST_B[r];
            for (int i = 0; i < 3; i++) vel[i] -= vel[i] * k.ft;
            vel[2] -= k.g;
            break;
        case 10:  // coloured explosion, speeding up, counting its colour down
            p->ramp += k.r10;
            r = RampIndex(p->ramp);
            if (r >= 8) Kill(p);
            else if (k.ft != 0.0f) p->color -= 1;
            for (int i = 0; i < 3; i++) vel[i] += vel[i] * k.dvel;
            vel[2] -= k.g;
            break;
        case 11:  // coloured explosion, slowing down
            p->ramp += k.r15;
            r = RampIndex(p->ramp);
            if (r >= 8) Kill(p);
            else if (k.ft != 0.0f) p->color -= 2;
            for (int i = 0; i < 3; i++) vel[i] -= vel[i] * k.ft;
            vel[2] -= k.g;
            break;
        case 12:
            p->ramp += k.r15;
            r = RampIndex(p->ramp);
            if (r >= 16) Kill(p);
            else p->color = (float)(256 + r);
            break;
        case 13:
            p->ramp += k.r15;
            r = RampIndex(p->ramp);
            if (r >= 16) Kill(p);
            else p->color = (float)(416 + r);
            break;
        case 14:
            p->ramp += k.r20;
            r = RampIndex(p->ramp);
            if (r >= 16) Kill(p);
            else p->color = (float)(400 + r);
            vel[2] -= k.g;
            break;
        case 15:
            p->ramp += k.r10;
            r = RampIndex(p->ramp);
            if (r >= 16) Kill(p);
            else p->color = (float)(384 + r);
            break;
        case 16:  // rising smoke: a fixed lift per update, dies early when slow
            vel[2] += 1.3f;
            p->ramp += k.r15;
            r = RampIndex(p->ramp);
            if (r >= 13 || (r > 10 && WholePart(vel[2]) < 20)) Kill(p);
            else p->color = (float)RAMP_RISING[r];
            break;
        case 17:  // circle sparks: widening, fixed factors per update
            vel[0] *= 1.05f;
            vel[1] *= 1.05f;
            vel[2] -= 4 * k.g;
            break;
        case 18:
            Converge(p, k, 50.0f);
            if (k.ft != 0.0f) p->color = 288.0f - p->ramp / 3;
            break;
        case 19:
            p->color -= 1;
            if (WholePart(p->color) <= 293) Kill(p);
            break;
        case 20:
            p->ramp += k.r5;
            r = RampIndex(p->ramp);
            if (r >= 16) Kill(p);
            else p->color = (float)(416 + r);
            vel[0] *= 1.08f * k.steps;
            vel[1] *= 1.08f * k.steps;
            vel[2] -= k.g_half;
            break;
        case 21:
            p->color -= 1;
            if (p->color < 149) p->color = 149;
            p->ramp += k.r5;
            if (RampIndex(p->ramp) > 16) Kill(p);
            break;
        case 22:
            p->color -= 1;
            if (WholePart(p->color) < 368) Kill(p);
            break;
        case 23:
            p->color -= 1;
            if (WholePart(p->color) < 250) Kill(p);
            break;
        case 24:  // glow: the high run, then the tail
            p->ramp += 1.4f * k.r20;
            r = RampIndex(p->ramp);
            if (r >= 23) Kill(p);
            else if (r >= 15) p->color = (float)(RAMP_GLOW_TAIL_FIRST + r - 15);
            else p->color = (float)r_ramp_glow_high[r];
            vel[2] -= k.g;
            break;
        case 25:  // fades down its palette row and dies at the row's start
            vel[2] -= k.g;
            p->color -= 1;
            if (IsPaletteRowStart(p->color)) Kill(p);
            break;
        case 26:  // snow moved itself
            break;
        case 27:
            Converge(p, k, 35.0f);
            break;
        case 28:
            p->ramp += 3 * k.ft;
            r = RampIndex(p->ramp);
            if (r >= 8) Kill(p);
            else p->color = (float)(392 + r);
            vel[0] *= 0.9f;
            vel[1] *= 0.9f;
            vel[2] += k.g / 2;
            break;
        default:
            break;
    }
}

}  // namespace

// ---- The pool ----------------------------------------------------------------------

void R_InitParticleSystem() {
    const int at = COM_CheckParm("-particles");
    if (at && at + 1 < COM_Argc) {
        r_num_particles = COM_Atoi(COM_Argv[at + 1]);
        if (r_num_particles < 0) r_num_particles = 0;
    } else {
        // A trailing "-particles" without its number leaves the variable's count.
        r_num_particles = COM_SaturateInt(r_maxparticles.value);
        if (r_num_particles < 0) r_num_particles = 0;
    }
    r_particles = static_cast<Particle*>(Hunk_Alloc((int64_t)r_num_particles * (int64_t)sizeof(Particle), "particles"));
    r_free_particles = nullptr;
    r_active_particles = nullptr;

    Cvar_RegisterVariable(&leak_color);
    Cvar_RegisterVariable(&snow_flurry);
    Cvar_RegisterVariable(&snow_active);

    // Kept outside the hunk for the whole run; rows start as the identity so
    // a missing file leaves every colour as it is.
    if (!tinttab) tinttab = static_cast<uint8_t*>(std::malloc(TINT_TABLE_SIZE));
    if (!tinttab) Sys_FatalError("Couldn't load gfx/tinttab.lmp");
    for (int32_t i = 0; i < TINT_TABLE_SIZE; i++) tinttab[i] = (uint8_t)(i & 0xFF);
    FILE* file = nullptr;
    const int32_t length = COM_FOpenFile("gfx/tinttab.lmp", &file);
    if (file) {
        const size_t want = length < TINT_TABLE_SIZE ? (length > 0 ? (size_t)length : 0) : (size_t)TINT_TABLE_SIZE;
        const size_t got = std::fread(tinttab, 1, want, file);
        (void)got;
        std::fclose(file);
    }
}

void R_ResetParticlePool() {
    r_active_particles = nullptr;
    r_free_particles = r_num_particles > 0 ? r_particles : nullptr;
    for (int32_t i = 0; i < r_num_particles; i++)
        r_particles[i].next = i + 1 < r_num_particles ? &r_particles[i + 1] : nullptr;
}

Particle* R_AllocParticle() {
    Particle* p = r_free_particles;
    if (!p) return nullptr;
    r_free_particles = p->next;
    p->next = r_active_particles;
    r_active_particles = p;
    return p;
}

// ---- Per sub-step --------------------------------------------------------------------

void R_UpdateParticles() {
    if (cls.state == CS_DISCONNECTED) return;
    UpdateRates k;
    k.ft = (float)(cl.time - cl.oldtime);
    k.r5 = k.ft * 5;
    k.r10 = k.ft * 10;
    k.r15 = k.ft * 15;
    k.r20 = k.ft * 20;
    k.dvel = k.ft * 4;
    k.g = k.ft * sv_gravity.value * 0.05f;
    k.g_half = k.ft * sv_gravity.value * 0.025f;
    k.steps = k.ft / 0.05f;

    const float now = (float)cl.time;
    ExpireHead(now);
    for (Particle* p = r_active_particles; p; p = p->next) {
        ExpireFollowing(p, now);
        if (p->type == PT_RAIN) {
            R_MoveRain(p, k.ft);
        } else if (p->type == PT_SNOW) {
            R_MoveSnow(p, k.ft);
        } else {
            for (int i = 0; i < 3; i++) p->org[i] += p->vel[i] * k.ft;
        }
        ApplyRule(p, k);
    }
}

// ---- Per frame ---------------------------------------------------------------------------

void R_DrawParticleList() {
    Vec_Scale(R_ViewRight, r_proj.x_scale_shrink, r_particle_right);
    Vec_Scale(R_ViewUp, r_proj.y_scale_shrink, r_particle_up);
    Vec_Copy(R_ViewForward, r_particle_forward);

    const float now = (float)cl.time;
    ExpireHead(now);
    for (Particle* p = r_active_particles; p; p = p->next) {
        ExpireFollowing(p, now);
        if (p->type == PT_RAIN)
            R_DrawRain(p);
        else if (p->type == PT_SNOW)
            R_DrawSnow(p);
        else
            D_PlotParticle(p);
    }
}

// ---- Point file ----------------------------------------------------------------------------

void R_LoadPointFile_f() {
    const int32_t colour = COM_SaturateInt(leak_color.value) & 0xFF;
    char path[96];  // "maps/" + a 63-character map name + ".pts"
    snprintf(path, sizeof path, "maps/%s.pts", SV_State.name);
    FILE* file = nullptr;
    COM_FOpenFile(path, &file);
    if (!file) {
        Con_Printf("couldn't open %s\n", path);
        return;
    }
    Con_Printf("Reading %s...\n", path);
    int32_t count = 0;
    float x, y, z;
    while (std::fscanf(file, "%f %f %f\n", &x, &y, &z) == 3) {
        count++;
        Particle* p = R_AllocParticle();
        if (!p) {
            Con_Printf("Not enough free particles\n");
            break;
        }
        p->die = 99999;
        p->color = (float)colour;
        p->type = PT_STATIC;
        Vec_Clear(p->vel);
        p->org[0] = x;
        p->org[1] = y;
        p->org[2] = z;
    }
    std::fclose(file);
    Con_Printf("%i points read\n", count);
}
