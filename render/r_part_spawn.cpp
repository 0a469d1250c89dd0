// The spawners: the four server particle messages, the bursts, splashes and
// shapes of temporary entities and client effects, and the trails moving
// entities leave. Each fills records from the pool and stops at the first one
// the pool refuses; the messages are read whole before anything is spawned, so
// an exhausted pool never puts the parser out of step.
#include <cmath>

#include "client/client.h"
#include "core/msg.h"
#include "platform/dev_sys.h"
#include "render/r_part.h"

namespace {

// Turns effect requests into live particles: a record comes from R_AllocParticle, gets its expiry
// from cl.time, then colour, type, position and velocity, and R_UpdateParticles moves it from
// there. The record is already on the active list and still holds its old contents, so a spawner
// has to set whatever its type's rule reads, the ramp included. Message parsers pass what they
// read to the burst spawners, while grids, discs and trails share helpers. Besides the pool,
// r_convergence_point and r_tracer_count outlast a call.
constexpr float TWO_PI = 6.28318530717958647692f;

inline int32_t Rand() { return DevSys_Rand(); }

// A fresh uniform number in [0, 1].
inline float Unit() { return (float)Rand() / 32767.0f; }

// (rand mod 2n) - n; an extent of 0 gives no offset instead of a remainder by zero.
inline float Jitter(int32_t n) {
    if (n == 0) return 0.0f;
    // The upper end is exclusive: Jitter(8) takes 0..15, subtracts 8 and gives whole offsets from
    // -8 to 7.
    return (float)(Rand() % (2 * n) - n);
}

// The passes expire a particle when die is below (float)cl.time, so a lifetime of 0 still survives
// a pass at the same time and goes at the first later one.
inline float DieIn(double seconds) { return (float)(cl.time + seconds); }

void ReadCoords(Vec3 out) {
    for (int i = 0; i < 3; i++) out[i] = MSG_ReadCoord();
}

// The grids share their speed rule: the direction scaled to 50 .. 113.
void GridVelocity(Particle* p, Vec3 direction) {
    // Normalises the caller's array in place, so the caller must be done with the unscaled values.
    // Their length adds no speed; it only weighs the axes against each other.
    Vec_Normalize(direction);
    const float speed = (float)(50 + Rand() % 64);
    Vec_Scale(direction, speed, p->vel);
}

// Teleport splash and cube burst: the direction takes j in x and i in y while
// the offset takes i in x and j in y.
bool GridParticle(const Vec3 origin, int32_t i, int32_t j, int32_t k, int32_t colour_base, int32_t colour_spread) {
    Particle* p = R_AllocParticle();
    // False lets the caller leave all three of its nested loops at once.
    if (!p) return false;
    p->die = DieIn(0.2 + 0.02 * (Rand() % 8));
    p->color = (float)(colour_base + Rand() % colour_spread);
    p->type = PT_SLOW_GRAVITY;
    // For i = -16 and j = 8 the particle sits 16 units toward negative x but is thrown toward
    // positive x, since x here is j * 8 = 64.
    Vec3 direction = {(float)(j * 8), (float)(i * 8), (float)(k * 8)};
    p->org[0] = origin[0] + (float)(i + Rand() % 4);
    p->org[1] = origin[1] + (float)(j + Rand() % 4);
    p->org[2] = origin[2] + (float)(k + Rand() % 4);
    GridVelocity(p, direction);
    return true;
}

void DiscParticles(int32_t count, const Vec3 centre, bool coloured, int32_t base_colour) {
    // One global point steers every live particle of types 18 and 27, so a new disc also pulls the
    // particles of an earlier one to its own centre.
    Vec_Copy(centre, r_convergence_point);
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        // An upper limit only. The ramp climbs 20 a second, so Converge kills type 18 beyond step
        // 50 after about 2.55 seconds and type 27 beyond 35 after about 1.8.
        p->die = DieIn(4);
        p->color = coloured ? (float)(base_colour + Rand() % 16) : 287.0f;
        p->type = coloured ? PT_DISC_CONVERGE_COLOURED : PT_DISC_CONVERGE;
        // The ramp is the progress toward the centre, and Converge divides the remaining way by
        // the steps left; a leftover value would cut the flight short.
        p->ramp = 0;
        // The angle is degrees divided by 2 pi, not converted: the spread it
        // gives is the one the effect was made with.
        const float theta = (float)(Rand() % 360) / TWO_PI;
        const float d = (float)((Rand() + 300) % 256);
        p->org[0] = centre[0] + std::sin(theta) * d;
        p->org[1] = centre[1] + std::cos(theta) * d;
        // Heights run from 30 below the centre to 225 above it.
        p->org[2] = centre[2] + (float)(Rand() % 256) - 30;
        for (int i = 0; i < 3; i++) p->vel[i] = (float)(Rand() % 256 - 127);
    }
}

}  // namespace

// ---- Server messages -----------------------------------------------------------------

void R_ParseParticle() {
    Vec3 origin, direction;
    ReadCoords(origin);
    // One byte per axis in sixteenths: a value of 24 becomes 1.5.
    for (int i = 0; i < 3; i++) direction[i] = (float)MSG_ReadChar() * (1.0f / 16);
    int32_t count = MSG_ReadByte();
    const int32_t colour = MSG_ReadByte();
    // A byte cannot carry 1024, so 255 stands for it, and R_SpawnParticleEffect turns exactly that
    // count into an explosion. The largest ordinary puff is therefore 254.
    if (count == 255) count = 1024;
    R_SpawnParticleEffect(origin, direction, colour, count);
}

void R_ParseParticle2() {
    Vec3 origin, low, high;
    ReadCoords(origin);
    for (int i = 0; i < 3; i++) low[i] = MSG_ReadFloat();
    for (int i = 0; i < 3; i++) high[i] = MSG_ReadFloat();
    const int32_t colour = MSG_ReadShort();
    const int32_t count = MSG_ReadByte();
    // The message carries count before type, while the spawner takes type before count. Both are
    // int32_t, so a swap would compile silently.
    const int32_t type = MSG_ReadByte();
    R_SpawnParticlesBetween(origin, low, high, colour, type, count);
}

void R_ParseParticle3() {
    Vec3 origin, spread;
    ReadCoords(origin);
    for (int i = 0; i < 3; i++) spread[i] = (float)MSG_ReadByte();
    const int32_t colour = MSG_ReadShort();
    const int32_t count = MSG_ReadByte();
    const int32_t type = MSG_ReadByte();
    R_SpawnParticlesScattered(origin, spread, colour, type, count);
}

void R_ParseParticle4() {
    Vec3 origin;
    ReadCoords(origin);
    // A single byte serves all three axes here, where R_ParseParticle3 reads one for each.
    const float radius = (float)MSG_ReadByte();
    const int32_t colour = MSG_ReadShort();
    const int32_t count = MSG_ReadByte();
    const int32_t type = MSG_ReadByte();
    R_SpawnParticlesRadial(origin, radius, colour, type, count);
}

// ---- Point bursts ------------------------------------------------------------------------

void R_SpawnExplosionParticles(const Vec3 origin) {
    for (int32_t n = 0; n < 1024; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(5);
        p->color = 416;
        // Starting at 0..3 of the eight ramp steps staggers the deaths. From 0, type 5 gains 10 a
        // second and ends after 0.8 seconds, type 6 gains 15 and ends after about 0.53, both well
        // before the 5 seconds set above.
        p->ramp = (float)(Rand() % 4);
        p->type = (n & 1) ? PT_EXPLODE : PT_EXPLODE2;
        for (int i = 0; i < 3; i++) p->org[i] = origin[i] + Jitter(16);
        for (int i = 0; i < 3; i++) p->vel[i] = (float)(Rand() % 512 - 256);
    }
}

void R_SpawnParticleEffect(const Vec3 origin, const Vec3 direction, int32_t, int32_t count) {
    // Direction and colour play no part in this case.
    if (count == 1024) {
        R_SpawnExplosionParticles(origin);
        return;
    }
    // Puffs take their own colours whatever the message carries.
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(0.1 * (Rand() % 5));
        p->color = (float)(284 + Rand() % 4);
        p->type = PT_SLOW_GRAVITY;
        for (int i = 0; i < 3; i++) p->org[i] = origin[i] + Jitter(8);
        // The whole puff shares one velocity and drifts together; only the start positions and
        // lifetimes differ.
        Vec_Scale(direction, 15, p->vel);
    }
}

void R_SpawnParticlesBetween(const Vec3 origin, const Vec3 low, const Vec3 high, int32_t colour, int32_t type,
                             int32_t count) {
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(2);
        p->color = (float)colour;
        // The type comes straight from the message. A value without a case in ApplyRule keeps its
        // velocity and colour until die.
        p->type = (uint8_t)type;
        p->ramp = 0;
        // Rand() & 8 is either 0 or 8, so each axis is offset by exactly -4 or +4 and the
        // particles start at the eight corners of a cube.
        for (int i = 0; i < 3; i++) p->org[i] = origin[i] + (float)((Rand() & 8) - 4);
        // Each axis is picked on its own between low and high: -10 and 30 with a Unit() of 0.5
        // give 10.
        for (int i = 0; i < 3; i++) p->vel[i] = low[i] + (high[i] - low[i]) * Unit();
    }
}

void R_SpawnParticlesScattered(const Vec3 origin, const Vec3 spread, int32_t colour, int32_t type, int32_t count) {
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(2);
        p->color = (float)colour;
        p->type = (uint8_t)type;
        p->ramp = 0;
        for (int i = 0; i < 3; i++) p->org[i] = origin[i] + Jitter(8);
        // 2 * Unit() - 1 lies in [-1, 1], so a spread of 20 gives speeds from -20 to 20 on that
        // axis.
        for (int i = 0; i < 3; i++) p->vel[i] = spread[i] * (2 * Unit() - 1);
    }
}

void R_SpawnParticlesRadial(const Vec3 origin, float radius, int32_t colour, int32_t type, int32_t count) {
    // The radius limits the speed on each axis, not the distance: velocities fill a cube, and the
    // start positions keep their jitter of 8.
    const Vec3 spread = {radius, radius, radius};
    R_SpawnParticlesScattered(origin, spread, colour, type, count);
}

void R_SpawnColouredExplosion(const Vec3 origin, int32_t colour, int32_t radius, int32_t count) {
    for (int32_t n = 0; n < count; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(3);
        p->color = (float)colour;
        p->ramp = (float)(Rand() % 4);
        // Both types count down from the given colour, type 10 by 1 and type 11 by 2 per update,
        // so the shades passed through depend on the update rate.
        p->type = (n & 1) ? 10 : 11;
        for (int i = 0; i < 3; i++) p->org[i] = origin[i] + Jitter(radius);
        for (int i = 0; i < 3; i++) p->vel[i] = (float)(Rand() % 512 - 256);
    }
}

// ---- Grids ---------------------------------------------------------------------------------

void R_SpawnLavaSplash(const Vec3 origin) {
    for (int32_t i = -16; i < 16; i++) {
        for (int32_t j = -16; j < 16; j++) {
            Particle* p = R_AllocParticle();
            if (!p) return;
            p->die = DieIn(2 + 0.02 * (Rand() % 32));
            p->color = (float)(224 + Rand() % 8);
            p->type = PT_SLOW_GRAVITY;
            Vec3 direction;
            direction[0] = (float)(j * 8 + Rand() % 8);
            direction[1] = (float)(i * 8 + Rand() % 8);
            direction[2] = 256;
            // The unnormalised direction doubles as the offset, -128..127 in x and y, so the
            // position has to be set before GridVelocity rescales it.
            p->org[0] = origin[0] + direction[0];
            p->org[1] = origin[1] + direction[1];
            p->org[2] = origin[2] + (float)(Rand() % 64);
            GridVelocity(p, direction);
        }
    }
}

void R_SpawnTeleportSplash(const Vec3 origin) {
    // 8 x 8 x 14 cells make 896 particles. The cells are 4 apart and GridParticle adds 0..3, which
    // closes the gaps.
    for (int32_t i = -16; i < 16; i += 4)
        for (int32_t j = -16; j < 16; j += 4)
            for (int32_t k = -24; k < 32; k += 4)
                if (!GridParticle(origin, i, j, k, 7, 8)) return;
}

void R_SpawnCubeBurst(ClientEntity* ent) {
    for (int32_t i = -16; i < 16; i += 8)
        for (int32_t j = -16; j < 16; j += 8)
            for (int32_t k = 0; k < 32; k += 8)
                if (!GridParticle(ent->origin, i, j, k, 150, 6)) return;
}

// ---- Shapes --------------------------------------------------------------------------------

void R_SpawnParticleCircle(const Vec3 origin, float radius) {
    for (int32_t n = 0; n < 100; n++) {
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(0.3 * (Rand() % 5));
        // One of four neighbouring colours in one of three rows 16 apart. The highest, 478 + 32 =
        // 510, stays within the 256..511 range that shows as value - 256.
        p->color = (float)(475 + Rand() % 4 + 16 * (Rand() % 3));
        p->type = 17;
        p->ramp = 0;
        // The distance is uniform, not the area, so the particles crowd toward the centre.
        const float d = radius * Unit();
        const float theta = TWO_PI * Unit();
        p->org[0] = origin[0] + std::cos(theta) * d;
        p->org[1] = origin[1] + std::sin(theta) * d;
        p->org[2] = origin[2];
        p->vel[0] = 40 * Unit() - 20;
        p->vel[1] = 40 * Unit() - 20;
        p->vel[2] = 65 * Unit() + 80;
    }
}

void R_SpawnParticleLine(Vec3 start, const Vec3 end) {
    Vec3 direction;
    Vec_Subtract(end, start, direction);
    float length = Vec_Normalize(direction);
    // One particle a unit apart for every ten units: the first tenth is covered.
    while (length > 0) {
        length -= 10;
        Particle* p = R_AllocParticle();
        if (!p) return;
        p->die = DieIn(2);
        p->ramp = (float)(Rand() % 4);
        p->color = 256 + p->ramp;
        p->type = 12;
        for (int i = 0; i < 3; i++) p->org[i] = start[i] + Jitter(2);
        p->vel[0] = (float)(Rand() % 10 - 5);
        p->vel[1] = (float)(Rand() % 10 - 5);
        p->vel[2] = (float)(Rand() % 10);
        Vec_Add(start, direction, start);
    }
}

void R_SpawnParticleDisc(int32_t count, const Vec3 centre) { DiscParticles(count, centre, false, 0); }

void R_SpawnParticleDiscColoured(int32_t count, const Vec3 centre, int32_t base_colour) {
    DiscParticles(count, centre, true, base_colour);
}

// ---- Trails --------------------------------------------------------------------------------

namespace {

// Kinds 3 and 5: the raised counter alternates the side they drift to.
void TracerVelocity(Particle* p, const Vec3 direction) {
    r_tracer_count++;
    // The side is at right angles to the trail in the horizontal plane: along +x, an odd count
    // drifts at -30 in y and an even one at +30.
    const float side = (r_tracer_count & 1) ? 30.0f : -30.0f;
    p->vel[0] = side * direction[1];
    p->vel[1] = -side * direction[0];
    p->vel[2] = 0;
}

inline void JitterOrigin(Particle* p, const Vec3 start, int32_t n) {
    for (int i = 0; i < 3; i++) p->org[i] = start[i] + Jitter(n);
}

// The trail kinds that run up a ramp: a random start among its first four
// steps, two units of jitter about the point.
inline void StartRampPuff(Particle* p, int type, const Vec3 start) {
    p->type = type;
    // The callers derive the colour from this ramp, one of them by indexing a table with it, so
    // they must call this before setting the colour.
    p->ramp = (float)(Rand() % 4);
    JitterOrigin(p, start, 2);
}

// One particle of the kind at the trail's current point; velocity starts at 0
// and die at +2.
void TrailParticle(Particle* p, int32_t kind, const Vec3 start, const Vec3 direction) {
    switch (kind) {
        case 0:  // fire
        case 1:  // fire, darker end of the ramp
            // Kind 1 starts at 2..5, and 5 is the last of the six entries of r_ramp_fire; a wider
            // range would read past the table.
            p->ramp = (float)(kind == 0 ? Rand() % 4 : 2 + Rand() % 4);
            p->color = (float)r_ramp_fire[(int32_t)p->ramp];
            p->type = PT_FIRE;
            JitterOrigin(p, start, 3);
            break;
        case 2:
        case 4:
            p->type = PT_SLOW_GRAVITY;
            p->color = (float)(134 + Rand() % 8);
            JitterOrigin(p, start, 3);
            break;
        case 3:  // tracer
        case 5:
            p->die = DieIn(0.5);
            p->type = PT_STATIC;
            if (kind == 3)
                p->color = (float)(130 + (Rand() & 6));
            else
                p->color = (r_tracer_count & 4) ? 238.0f : 230.0f;
            Vec_Copy(start, p->org);
            // Raises r_tracer_count, so it follows the colour choice: kind 5 tests bit 2 of the
            // old count and changes colour every four tracers.
            TracerVelocity(p, direction);
            break;
        case 6:
            p->color = (float)(152 + Rand() % 4);
            p->type = PT_STATIC;
            p->die = DieIn(0.3);
            JitterOrigin(p, start, 8);
            break;
        case 7:
            StartRampPuff(p, 13, start);
            p->color = 416 + p->ramp;
            // Lifts the jitter of -2..1 to 0..3, so no puff starts below the trail.
            p->org[2] += 2;
            for (int i = 0; i < 3; i++) p->vel[i] = (float)(Rand() % 200 - 100);
            break;
        case 8:
            StartRampPuff(p, 14, start);
            p->color = 400 + p->ramp;
            p->org[2] += 2;
            p->vel[0] = (float)(Rand() % 16 - 8);
            p->vel[1] = (float)(Rand() % 16 - 8);
            p->vel[2] = (float)(Rand() % 20 - 40);
            break;
        case 9:
            StartRampPuff(p, 12, start);
            p->color = 256 + p->ramp;
            p->org[2] += 2;
            p->vel[0] = (float)(Rand() % 10 - 5);
            p->vel[1] = (float)(Rand() % 10 - 5);
            p->vel[2] = (float)(Rand() % 10);
            break;
        case 10:
            StartRampPuff(p, 15, start);
            p->color = 256 + p->ramp;
            Vec_Scale(direction, -10, p->vel);
            break;
        case 11:
            p->type = 19;
            // Type 19 loses one colour step per update and dies at 293, so it lives 7 to 10
            // updates, however long those take.
            p->color = (float)(300 + Rand() % 4);
            p->org[0] = start[0] + Jitter(24);
            p->org[1] = start[1] + Jitter(24);
            p->org[2] = start[2] + Jitter(8);
            break;
        case 12:
            p->type = 20;
            p->color = 416;
            p->ramp = (float)(Rand() % 4);
            p->org[0] = start[0] + Jitter(3);
            p->org[1] = start[1] + Jitter(3);
            p->org[2] = start[2] + Jitter(5);
            p->vel[0] = (float)(Rand() % 8 - 4);
            p->vel[1] = (float)(Rand() % 8 - 4);
            break;
        case 13:
            p->type = 21;
            // The mask 11 lets through 0..3 and 8..11, giving 148..151 or 156..159. The type 21
            // rule then stops the countdown at 149.
            p->color = (float)(148 + (Rand() & 11));
            p->ramp = (float)(Rand() % 4);
            JitterOrigin(p, start, 24);
            p->vel[2] = (float)(-8 - Rand() % 16);
            break;
        case 14:
            p->type = 22;
            // Either 368 or 384. Type 22 dies below 368, so the first kind lasts until its first
            // update and the second for 17.
            p->color = (float)(368 + (Rand() & 16));
            JitterOrigin(p, start, 24);
            p->vel[2] = (float)(-8 - Rand() % 16);
            break;
        case 15:
            p->type = 23;
            p->color = (float)(250 + Rand() % 4);
            for (int i = 0; i < 3; i++) p->org[i] = start[i] + (float)(Rand() % 8);
            p->vel[2] = (float)(-(Rand() % 8));
            break;
        case 16:
            StartRampPuff(p, 24, start);
            p->color = (float)r_ramp_glow_high[(int32_t)p->ramp];
            p->org[2] += 2;
            for (int i = 0; i < 3; i++) p->vel[i] = (float)(Rand() % 40 - 20);
            // The ramp of type 24 gains 28 a second, thus 14 in this time. From 0..3 it stays
            // below the 23 that would kill it, so the clock ends it first.
            p->die = DieIn(0.5);
            break;
        case 17:
            p->type = 25;
            // Gives 136, 137, 140 or 141, counted down to the row start at 128 in 8 to 13 updates.
            // The rule tests for equality, so the colour has to be a whole number.
            p->color = (float)(136 + (Rand() & 5));
            JitterOrigin(p, start, 2);
            break;
    }
}

}  // namespace

void R_SpawnTrail(Vec3 start, const Vec3 end, int32_t kind) {
    // Callers pass kinds 0..17; any other would lay particles no rule fills.
    if (kind < 0 || kind > 17) return;
    Vec3 direction;
    Vec_Subtract(end, start, direction);
    float length = Vec_Normalize(direction);
    float step = 3;
    float advance = 3;
    if (kind == 8) {
        step = 15;
        advance = 15;
    } else if (kind == 9) {
        step = 1;
        advance = 1;
    } else if (kind == 16) {
        // Takes 5 off the length but moves 1 unit: a 60-unit trail gets 12 particles on its first
        // 12 units.
        step = 5;
        advance = 1;
    }
    Vec3 advance_vector;
    // Kept apart from direction, which must stay a unit vector for the velocities that
    // TrailParticle derives from it.
    Vec_Scale(direction, advance, advance_vector);
    // Kinds 4 and 17 take two steps per particle.
    const bool sparse = kind == 4 || kind == 17;

    while (length > 0) {
        length -= step;
        // Only the length pays twice, start still moves 3: a 60-unit trail gets 10 particles and
        // covers 30 units.
        if (sparse) length -= step;
        Particle* p = R_AllocParticle();
        if (!p) return;
        // Velocity and lifetime are defaults that a kind may replace, so they have to be set
        // before TrailParticle runs.
        Vec_Clear(p->vel);
        p->die = DieIn(2);
        TrailParticle(p, kind, start, direction);
        // Writes to the caller's array and can pass the end: 10 units at step 3 lay 4 particles
        // and leave start 12 units on. If the pool runs dry, start stays at the first point not
        // laid.
        Vec_Add(start, advance_vector, start);
    }
}
