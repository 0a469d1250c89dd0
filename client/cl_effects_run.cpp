// One step of every client effect: the entities move, animate and go on
// the visible list, the particle effects emit, and effects whose animation
// or life ran out are released.
#include <cmath>
#include <cstdlib>

#include "client/cl_effects.h"
#include "client/client.h"
#include "core/common.h"
#include "game/model.h"
#include "render/render.h"

namespace {

// A timer compared in double precision with the step and lowered by the
// step's float value, so a timer of exactly one 0.05 s sub-step takes one step.
bool TakeStep(float* timer, double step) {
    // The stored float for 0.05 is slightly above the double 0.05, so this comparison lets it
    // through and the subtraction then leaves exactly 0.
    if (*timer < step) return false;
    *timer -= (float)step;
    return true;
}

void ValueVector(const EffectValue* v, Vec3 out) {
    for (int i = 0; i < 3; i++) out[i] = v[i].f;
}

ClientEntity* EntityAt(const EffectWork* w, int place) {
    // Only places the effect's type fills may be asked for. An untouched place holds 0, which is a
    // valid pool index and not the sign for none.
    const int32_t index = w->entities[place];
    return index < 0 ? nullptr : &cl_effect_entities[index];
}

// A missing model counts as zero frames, so a puff or sprite without one is past its end at once
// and is released on its first step.
int32_t FrameCount(const ClientEntity* e) { return e->model ? e->model->numframes : 0; }

// A point on the 30-unit circle around the origin at a fraction of a turn.
void CirclePoint(const EffectValue* origin, float turn, Vec3 out) {
    ValueVector(origin, out);
    // Turn 0 lies 30 units along +y and a quarter turn 30 units along +x, as the sine goes to x
    // and the cosine to y.
    out[0] += (float)(30 * sin(2 * M_PI * turn));
    out[1] += (float)(30 * cos(2 * M_PI * turn));
}

bool IsPuff(int32_t type) {
    // Has to hold the types of PuffModel plus 62. A type in only one of the two lists would have
    // its payload read one way and be animated the other.
    switch (type) {
    case 4: case 20: case 21: case 22: case 23: case 26: case 27: case 35: case 37: case 42: case 46: case 59:
    case 60: case 62:
        return true;
    default:
        return false;
    }
}

void RunRain(EffectSlot* s, EffectWork* w, float ft) {
    const EffectValue* v = s->values;
    w->timer += ft;
    if (w->timer < v[14].f) return;
    const Vec3 corner = {v[0].f, v[1].f, v[5].f};
    Vec3 extent;
    ValueVector(v + 6, extent);
    R_SpawnRain(corner, extent, COM_SaturateInt(v[9].f), COM_SaturateInt(v[10].f), v[12].i, v[13].i);
    // The timer restarts from zero instead of keeping the remainder, so a long frame gives one
    // burst and not several to catch up.
    w->timer = 0;
}

void RunSpray(EffectSlot* s, EffectWork* w) {
    const EffectValue* v = s->values;
    const float side = v[6].f, ahead = v[7].f, up = v[8].f;
    Vec3 low, high, origin;
    for (int i = 0; i < 3; i++) {
        // The box is built along the spray's own axes. With side 1 and right along x, x runs from
        // -45 to 45; with up 1 along z, z runs from 30 to 150, so the particles always get some
        // upward push.
        low[i] = 15 * (-3 * side * w->right[i] - 3 * ahead * w->forward[i] + 2 * up * w->up[i]);
        high[i] = 15 * (3 * side * w->right[i] + 3 * ahead * w->forward[i] + 10 * up * w->up[i]);
    }
    ValueVector(v, origin);
    R_SpawnParticlesBetween(origin, low, high, v[9].i, 2, v[10].i);
}

void RunPuff(int32_t index, EffectSlot* s, EffectWork* w, float ft) {
    ClientEntity* e = EntityAt(w, 0);
    // A frame time of zero from the server means 0.05 s; it is also a divisor below, so it must
    // not stay zero.
    const float step = s->values[6].f != 0 ? s->values[6].f : 0.05f;
    w->timer += ft;
    // The received velocity is a distance per animation frame, not per second. With a step of 0.05
    // s and ft = 0.025, half of it is added.
    for (int i = 0; i < 3; i++) e->origin[i] += ft / step * s->values[3 + i].f;
    // The frame time comes from the server: a tiny or negative one would step
    // without end, so stepping stops once the animation is over.
    const int32_t frames = FrameCount(e);
    while (w->timer >= step && e->frame < frames) {
        e->frame++;
        w->timer -= step;
    }
    if (e->frame < frames) CL_AddToVisibleList(e);
    else CL_ReleaseEffect(index);
}

void RunSprite(int32_t index, EffectSlot* s, EffectWork* w, float ft) {
    ClientEntity* e = EntityAt(w, 0);
    const double step = s->type == 8 ? 0.1 : 0.05;
    w->timer += ft;
    while (TakeStep(&w->timer, step)) e->frame++;
    if (e->frame < FrameCount(e)) CL_AddToVisibleList(e);
    else CL_ReleaseEffect(index);
}

void RunShockWave(int32_t index, EffectWork* w) {
    ClientEntity* e = EntityAt(w, 0);
    e->skin = e->skin == 0 ? 1 : e->skin == 1 ? 0 : e->skin;
    e->scale -= 10;
    if (e->scale > 10) CL_AddToVisibleList(e);
    else CL_ReleaseEffect(index);
}

void RunFlash(int32_t index, EffectWork* w, float ft) {
    ClientEntity* e = EntityAt(w, 0);
    w->timer += ft;
    // The frames run up to the last and back to 0. With four frames they go 0, 1, 2, 3, 2, 1, 0,
    // six steps or 0.3 s. A model with one frame turns round at once and reaches -1, which is why
    // the end test below is for 0 or less.
    while (TakeStep(&w->timer, 0.05)) {
        if (w->reversing) {
            e->frame--;
        } else if (e->frame < FrameCount(e) - 1) {
            e->frame++;
        } else {
            w->reversing = 1;
            e->frame--;
        }
    }
    if (w->reversing && e->frame <= 0) CL_ReleaseEffect(index);
    else CL_AddToVisibleList(e);
}

void RunVortex(int32_t index, EffectSlot* s, EffectWork* w, float ft) {
    w->timer += ft;
    // Each full second is one turn of the circle and moves the stage on by one. Stages 0 to 6 emit
    // discs numbered 1 to 7, stage 7 sets the colour shift, 8 to 13 only wait, and 14 releases the
    // effect.
    if (w->timer >= 1.0f) {
        w->stage++;
        w->timer -= 1.0f;
    }
    Vec3 point;
    CirclePoint(s->values, w->timer, point);
    if (w->stage <= 6) {
        R_SpawnParticleDisc(w->stage + 1, point);
    } else if (w->stage == 7) {
        cl.cshifts[CSHIFT_BONUS] = ColorShift{255, 255, 255, 256};
    } else if (w->stage > 13) {
        CL_ReleaseEffect(index);
    }
}

void RunBurst(int32_t index, EffectWork* w, float ft) {
    ClientEntity* first = nullptr;
    // The first sprite that got an entity keeps the frame for the whole ring. The others copy it
    // below, so they stay in step and end together.
    for (int k = 0; k < 8 && !first; k++) first = EntityAt(w, k);
    if (!first) {
        CL_ReleaseEffect(index);
        return;
    }
    w->timer += ft;
    while (TakeStep(&w->timer, 0.05)) first->frame++;
    if (first->frame >= FrameCount(first)) {
        CL_ReleaseEffect(index);
        return;
    }
    // The velocities are distances per 0.05 s, so 10 units come to 200 a second.
    const float moved = ft / w->frame_time;
    for (int k = 0; k < 8; k++) {
        ClientEntity* e = EntityAt(w, k);
        if (!e) continue;
        for (int i = 0; i < 3; i++) e->origin[i] += moved * w->velocities[k][i];
        e->frame = first->frame;
        CL_AddToVisibleList(e);
    }
}

void RunTeleportFlash(int32_t index, EffectWork* w, float ft) {
    ClientEntity* e = EntityAt(w, 0);
    if (!e) {
        CL_ReleaseEffect(index);
        return;
    }
    w->timer += ft;
    while (TakeStep(&w->timer, 0.05)) e->scale -= 15;
    // The turn is 45 degrees per call whatever the frame time, while the scale falls with time:
    // from 100 by 15 for each 0.05 s, it reaches 10 after six steps and the effect ends.
    e->angles[1] += 45;
    if (e->scale > 10) CL_AddToVisibleList(e);
    else CL_ReleaseEffect(index);
}

void RunBone(EffectSlot* s, EffectWork* w, float ft) {
    ClientEntity* e = EntityAt(w, 0);
    const EffectValue* v = s->values;
    // Velocity and turn rate are per second. Nothing here ends the effect; it flies on until an
    // end message, a new start at its index or a table reset.
    for (int i = 0; i < 3; i++) {
        e->angles[i] += ft * v[9 + i].f;
        e->origin[i] += ft * v[3 + i].f;
    }
    CL_AddToVisibleList(e);
}

void RunSnow(EffectSlot* s, EffectWork* w, float ft) {
    const EffectValue* v = s->values;
    // The distance is measured on the flat from the middle of the box, so height does not count.
    // While the view is too far away the timer keeps growing, and snow starts on the first step
    // back in range.
    const float dx = R_View.view_origin[0] - (v[0].f + v[3].f) * 0.5f;
    const float dy = R_View.view_origin[1] - (v[1].f + v[4].f) * 0.5f;
    const float distance = std::sqrt(dx * dx + dy * dy);
    w->timer += ft;
    if (w->timer < 0.1 || distance >= 1024) return;
    Vec3 mins, maxs, velocity;
    ValueVector(v, mins);
    ValueVector(v + 3, maxs);
    ValueVector(v + 7, velocity);
    R_SpawnSnow(mins, maxs, v[6].i, velocity, v[10].i);
    w->timer = 0;
}

void RunSwirl(int32_t index, EffectSlot* s, EffectWork* w, float ft) {
    w->phase += 2 * ft;
    if (w->phase >= 1) w->phase -= 1;
    Vec3 point;
    CirclePoint(s->values, w->phase, point);
    // v[4] is a moment on the client's clock, not a length of time, so it is compared with cl.time
    // directly.
    if (s->values[4].f < cl.time) {
        CL_ReleaseEffect(index);
        return;
    }
    R_SpawnParticleDiscColoured(rand() % 8, point, s->values[3].i);
}

// An empty leaf lets a chunk through; without a world nothing stops it.
bool OpenAt(const Vec3 point) {
    if (!cl.worldmodel) return true;
    return Mod_PointInLeaf(point, cl.worldmodel)->contents == CONTENTS_EMPTY;
}

void RunDebris(int32_t index, EffectSlot* s, EffectWork* w, float ft) {
    w->life -= ft;
    if (w->life < 0) {
        CL_ReleaseEffect(index);
        return;
    }
    const int32_t material = s->values[3].i;
    // Over roughly the last three steps the chunks shrink to 0.7 of their size each time, with the
    // fraction cut off: 55 becomes 38, then 26. This makes them dwindle instead of vanishing at
    // full size.
    const bool shrinking = w->life < 3 * ft;
    for (int j = 0; j < w->count; j++) {
        ClientEntity* e = EntityAt(w, j);
        if (!e) continue;
        Vec3 start;
        Vec_Copy(e->origin, start);
        bool moved = true;
        float* velocity = w->velocities[j];
        for (int i = 0; i < 3; i++) e->origin[i] += ft * velocity[i];
        if (OpenAt(e->origin)) {
            for (int i = 0; i < 3; i++) e->angles[i] += ft * w->spin[j % 3][i];
        } else {
            // A blocked chunk goes back to where it was, stops and no longer turns. Only the end
            // point is tested, not the path to it.
            Vec_Copy(start, e->origin);
            Vec_Clear(velocity);
            moved = false;
        }
        if (shrinking) e->scale = (int32_t)(e->scale * 0.7);
        CL_AddToVisibleList(e);
        // Gravity acts after the move and also on a chunk just stopped. One that hit a wall
        // therefore starts to drop on the next step, and one on the floor is tested and stopped
        // again each time.
        velocity[2] -= 500 * ft;

        // -1 means no trail. Most materials with a trail leave it only while moving, but 22 goes
        // on after it has come to rest, when start and end are the same point.
        int32_t kind = -1;
        switch (material) {
        case 4: kind = moved ? 17 : -1; break;
        case 18: kind = moved ? 8 : -1; break;
        case 21: case 23: kind = moved ? 16 : -1; break;
        case 22: kind = 1; break;
        default: break;
        }
        if (kind >= 0) R_SpawnTrail(start, e->origin, kind);
    }
}

void RunEffect(int32_t index, float ft) {
    EffectSlot* s = &cl.effects[index];
    EffectWork* w = &cl_effect_work[index];
    switch (s->type) {
    case 1: RunRain(s, w, ft); return;
    case 2: RunSpray(s, w); return;
    case 3: {
        Vec3 origin;
        ValueVector(s->values, origin);
        R_SpawnParticleCircle(origin, s->values[3].f);
        return;
    }
    case 10: case 12: case 13: case 14: RunFlash(index, w, ft); return;
    case 18: RunVortex(index, s, w, ft); return;
    case 38: RunBurst(index, w, ft); return;
    case 39: RunTeleportFlash(index, w, ft); return;
    case 40: case 41: RunBone(s, w, ft); return;
    case 43: RunSnow(s, w, ft); return;
    case 44: RunSwirl(index, s, w, ft); return;
    case 55: RunDebris(index, s, w, ft); return;
    case 58: RunShockWave(index, w); return;
    default: break;
    }
    if (IsPuff(s->type)) RunPuff(index, s, w, ft);
    else RunSprite(index, s, w, ft);
}

}  // namespace

void CL_RunEffects() {
    if (cls.state == CS_DISCONNECTED) return;
    const float ft = (float)(cl.time - cl.oldtime);
    // With no time passed there is nothing to move, and going on would also apply the changes made
    // per call, such as the shock wave's shrinking. The effects' entities are not put on the
    // visible list by such a call either.
    if (ft == 0) return;
    // An effect may release itself inside RunEffect. That only zeroes its own record and frees its
    // pool entities, so the loop can go straight on to the next index.
    for (int32_t index = 0; index < MAX_EFFECTS; index++)
        if (cl.effects[index].type) RunEffect(index, ft);
}
