// The chase camera. The traces run through the world's point hull alone:
// entities never stop the camera.
//
// A trace that meets nothing reports (0, 0, 0) rather than its end; the
// camera takes that as "nothing behind", and aims at the world's origin when
// nothing lies ahead.
#include "client/chase.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "game/model.h"
#include "game/world.h"
#include "render/render.h"

Cvar chase_back = {"chase_back", const_cast<char*>("100"), 0, 0, 0.0f, nullptr};
Cvar chase_up = {"chase_up", const_cast<char*>("16"), 0, 0, 0.0f, nullptr};
Cvar chase_right = {"chase_right", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar chase_active = {"chase_active", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};

Vec3 chase_dest;

namespace {

constexpr float AIM_RANGE = 4096.0f;
constexpr float WALL_GAP = 8.0f;

}  // namespace

void Chase_RegisterCvars() {
    Cvar_RegisterVariable(&chase_back);
    Cvar_RegisterVariable(&chase_up);
    Cvar_RegisterVariable(&chase_right);
    Cvar_RegisterVariable(&chase_active);
}

void Chase_TraceToWorld(const Vec3 start, const Vec3 end, Vec3 impact) {
    TraceResult trace;
    memset(&trace, 0, sizeof trace);
    if (cl.worldmodel) {
        BspHull* hull = &cl.worldmodel->hulls[0];
        SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start, end, &trace);
    }
    for (int i = 0; i < 3; i++) impact[i] = trace.endpos[i];
}

void Chase_UpdateView() {
    float* o = R_View.view_origin;
    Vec3 forward, right, up;
    Vec_AngleVectors(cl.viewangles, forward, right, up);
    for (int i = 0; i < 3; i++) chase_dest[i] = o[i] - chase_back.value * forward[i] - chase_right.value * right[i];
    chase_dest[2] = o[2] + chase_up.value;

    // Pitch toward what the eye looks at.
    Vec3 aim_end, stop;
    for (int i = 0; i < 3; i++) aim_end[i] = o[i] + AIM_RANGE * forward[i];
    Chase_TraceToWorld(o, aim_end, stop);
    for (int i = 0; i < 3; i++) stop[i] -= o[i];
    float dist = Vec_DotProduct(stop, forward);
    if (dist < 1) dist = 1;
    R_View.view_angles[PITCH] = (float)(-std::atan((double)stop[2] / dist) * 180 / M_PI);

    Chase_TraceToWorld(o, chase_dest, stop);
    if (Vec_Length(stop) != 0)
        for (int i = 0; i < 3; i++) chase_dest[i] = stop[i] + WALL_GAP * forward[i];
    for (int i = 0; i < 3; i++) o[i] = chase_dest[i];
}
