// The particle system, its spawners, rain and snow, the particle plotter and
// the sprite drawer. The pool is fixed at start-up; spawners only relink
// records between its free and active lists and stop quietly when it is empty.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/mathlib.h"

struct ClientEntity;
struct ClipPlane;
struct SpriteHeader;
struct SpriteFrame;

// ---- Particle records ----------------------------------------------------------------

// The physics and draw rule of a particle (0..28); the ones named here are the
// ones the engine treats specially.
enum ParticleType : uint8_t {
    PT_STATIC = 0,
    PT_GRAVITY = 1,
    PT_SLOW_GRAVITY = 3,
    PT_FIRE = 4,
    PT_EXPLODE = 5,
    PT_EXPLODE2 = 6,
    PT_RAIN = 9,
    PT_DISC_CONVERGE = 18,
    PT_SNOW = 26,
    PT_DISC_CONVERGE_COLOURED = 27,
    PT_TYPE_COUNT = 29
};

// Snow behaviour bits.
constexpr uint8_t SNOW_ALL_FLAKES = 0x01;    // every particle draws 2..5 flakes
constexpr uint8_t SNOW_MOST_FLAKES = 0x02;   // three in four do
constexpr uint8_t SNOW_PALE = 0x04;          // colour 26..30, not 18..29
constexpr uint8_t SNOW_DIE_ON_CONTACT = 0x08;
constexpr uint8_t SNOW_CONFINED = 0x10;      // dies outside its box, no leaf test
constexpr uint8_t SNOW_NO_RAMP_OFFSET = 0x20;  // 256 is not added to the colour

struct Particle {
    Vec3 org;
    float color;      // the plotter writes the low 8 bits of its integer part
    Particle* next;
    Vec3 vel;
    Vec3 boxmin, boxmax;  // snow only
    float ramp;
    float die;        // client time of expiry; -1 expires at the next pass
    uint8_t type;
    uint8_t flags;    // snow only
    uint8_t flakes;   // snow only, 1..5
};

extern Particle* r_particles;        // the pool ("particles" on the hunk)
extern int32_t r_num_particles;
extern Particle* r_free_particles;
extern Particle* r_active_particles;
extern uint8_t* tinttab;             // 256 rows of 256: [t * 256 + c]
extern Vec3 r_convergence_point;     // where types 18 and 27 head
extern int32_t r_tracer_count;       // tracers laid over the whole run
// The plotter's basis, built at the start of each particle pass.
extern Vec3 r_particle_right, r_particle_up, r_particle_forward;

extern Cvar leak_color, snow_flurry, snow_active;

// Ramp tables (palette values; 256..511 show as value - 256).
extern const int32_t r_ramp_fire[6];
extern const int32_t r_ramp_glow_high[16];

// ---- The pool ----------------------------------------------------------------------

void R_InitParticleSystem();
void R_ResetParticlePool();
// The head of the free list moved to the head of the active list, with its
// old contents; null when the pool is exhausted.
Particle* R_AllocParticle();
void R_UpdateParticles();
void R_DrawParticleList();
void R_LoadPointFile_f();

// ---- Server messages and spawners --------------------------------------------------

void R_ParseParticle();
void R_ParseParticle2();
void R_ParseParticle3();
void R_ParseParticle4();

void R_SpawnParticleEffect(const Vec3 origin, const Vec3 direction, int32_t colour, int32_t count);
void R_SpawnExplosionParticles(const Vec3 origin);
void R_SpawnParticlesBetween(const Vec3 origin, const Vec3 low, const Vec3 high, int32_t colour, int32_t type,
                             int32_t count);
void R_SpawnParticlesScattered(const Vec3 origin, const Vec3 spread, int32_t colour, int32_t type, int32_t count);
void R_SpawnParticlesRadial(const Vec3 origin, float radius, int32_t colour, int32_t type, int32_t count);
void R_SpawnColouredExplosion(const Vec3 origin, int32_t colour, int32_t radius, int32_t count);
void R_SpawnLavaSplash(const Vec3 origin);
void R_SpawnTeleportSplash(const Vec3 origin);
void R_SpawnCubeBurst(ClientEntity* ent);
void R_SpawnParticleCircle(const Vec3 origin, float radius);
// Advances start by one unit per particle laid.
void R_SpawnParticleLine(Vec3 start, const Vec3 end);
// Both move the convergence point to the centre, even with a count of 0.
void R_SpawnParticleDisc(int32_t count, const Vec3 centre);
void R_SpawnParticleDiscColoured(int32_t count, const Vec3 centre, int32_t base_colour);
// Kinds 0..17; start ends where the laid trail ends.
void R_SpawnTrail(Vec3 start, const Vec3 end, int32_t kind);

// ---- Rain and snow -----------------------------------------------------------------

void R_SpawnRain(const Vec3 origin, const Vec3 extent, int32_t x_speed, int32_t y_speed, int32_t colour,
                 int32_t count);
void R_SpawnSnow(const Vec3 mins, const Vec3 maxs, int32_t flags, const Vec3 velocity, int32_t count);
// The per-update rules and the draw patterns of types 9 and 26.
void R_MoveRain(Particle* p, float ft);
void R_MoveSnow(Particle* p, float ft);
void R_DrawRain(Particle* p);
void R_DrawSnow(Particle* p);

// ---- Rasteriser --------------------------------------------------------------------

// One z-buffered square of the particle's colour, sized by its distance.
void D_PlotParticle(const Particle* p);

// ---- Sprites -----------------------------------------------------------------------

struct SpriteProjectedVertex {
    float u, v, s, t, zi;
};

struct SpriteDesc {
    int32_t vertex_count;
    SpriteProjectedVertex* vertices;
    SpriteFrame* frame;
    Vec3 up, right, forward;
};
extern SpriteDesc r_sprite_desc;

void R_DrawSprite();
SpriteFrame* R_SpriteFrameForTime(SpriteHeader* sprite);
void R_ApplySpriteBeamLength(float beam_length);
void R_SetupAndDrawSprite();
// Clips the current clip buffer against the plane into the other; the new count.
int R_ClipSpritePolygon(int count, const ClipPlane* plane);
void D_RasterizeSprite();
