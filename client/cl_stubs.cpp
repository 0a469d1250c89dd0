// Stand-ins for the renderer, screen and effect services the client's
// parser and relink call. The message readers take exactly the bytes the
// server writes for their message, so the parser stays in step.
#include "client/cl_stubs.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/msg.h"
#include "core/sys.h"
#include "sound/snd_mem.h"

StandInCalls cl_stand_in_calls;

uint8_t* shade_colormap;

namespace {

void ReadCoords(int n) {
    for (int i = 0; i < n; i++) MSG_ReadCoord();
}

void ReadFloats(int n) {
    for (int i = 0; i < n; i++) MSG_ReadFloat();
}

void Copy3(float* out, const float* in) {
    for (int i = 0; i < 3; i++) out[i] = in[i];
}

}  // namespace

// ---- Renderer ------------------------------------------------------------------------

void R_ParseParticle() {
    ReadCoords(3);
    for (int i = 0; i < 3; i++) MSG_ReadChar();
    MSG_ReadByte();
    MSG_ReadByte();
}

void R_ParseParticle2() {
    ReadCoords(3);
    ReadFloats(6);
    MSG_ReadShort();
    MSG_ReadByte();
    MSG_ReadByte();
}

void R_ParseParticle3() {
    ReadCoords(3);
    for (int i = 0; i < 3; i++) MSG_ReadByte();
    MSG_ReadShort();
    MSG_ReadByte();
    MSG_ReadByte();
}

void R_ParseParticle4() {
    ReadCoords(3);
    MSG_ReadByte();
    MSG_ReadShort();
    MSG_ReadByte();
    MSG_ReadByte();
}

void R_SpawnRain(const Vec3 origin, const Vec3 extent, int32_t x_speed, int32_t y_speed, int32_t colour,
                 int32_t count) {
    StandInCalls& c = cl_stand_in_calls;
    Copy3(c.rain_origin, origin);
    Copy3(c.rain_extent, extent);
    c.rain_x_speed = x_speed;
    c.rain_y_speed = y_speed;
    c.rain_colour = colour;
    c.rain_count = count;
}

void R_SpawnColouredExplosion(const Vec3, int32_t colour, int32_t radius, int32_t count) {
    cl_stand_in_calls.explosion[0] = colour;
    cl_stand_in_calls.explosion[1] = radius;
    cl_stand_in_calls.explosion[2] = count;
}

void R_SpawnCubeBurst(ClientEntity*) { cl_stand_in_calls.cube_bursts++; }

void R_SpawnTrail(Vec3 start, const Vec3 end, int32_t kind) {
    if (kind >= 0 && kind < 32) cl_stand_in_calls.trails[kind]++;
    Copy3(start, end);
}


// ---- View, screen, status bar --------------------------------------------------------

void SB_MarkChanged() { cl_stand_in_calls.statusbar_changes++; }
void SB_RebuildInventoryOrder() { cl_stand_in_calls.inventory_rebuilds++; }


// ---- Temporary entities and client effects ---------------------------------------------

void CL_ParseTEnt() {
    cl_stand_in_calls.temp_entities++;
    const int32_t type = MSG_ReadByte();
    switch (type) {
    case 0: case 1: case 2: case 3: case 7: case 8: case 10: case 11:
        ReadCoords(3);
        return;
    case 5: case 6: case 9:
        MSG_ReadShort();
        ReadCoords(6);
        return;
    default:
        break;
    }
    if (type < 24 || type > 32) Sys_FatalError("CL_ParseTEnt: bad type");
    MSG_ReadShort();
    MSG_ReadByte();
    MSG_ReadByte();
    if (type == 29) MSG_ReadByte();
    ReadCoords(6);
}

void CL_ParseEffect() {
    cl_stand_in_calls.effects_started++;
    MSG_ReadByte();
    const int32_t type = MSG_ReadByte();
    if (type < 1 || type > 62) Sys_FatalError("CL_ParseEffect: bad type");
    switch (type) {
    case 1:
        ReadCoords(12);
        MSG_ReadShort();
        MSG_ReadShort();
        ReadFloats(1);
        return;
    case 2:
        ReadCoords(3);
        for (int i = 0; i < 3; i++) MSG_ReadAngle();
        ReadCoords(3);
        MSG_ReadShort();
        MSG_ReadByte();
        return;
    case 3:
        ReadCoords(3);
        ReadFloats(1);
        return;
    case 4: case 20: case 21: case 22: case 23: case 26: case 27: case 35: case 37: case 42: case 46: case 59:
    case 60: case 62:
        ReadCoords(3);
        ReadFloats(5);
        return;
    case 39:
        ReadCoords(3);
        ReadFloats(4);
        return;
    case 40: case 41:
        ReadCoords(3);
        ReadFloats(9);
        return;
    case 43:
        ReadCoords(6);
        MSG_ReadByte();
        ReadCoords(3);
        MSG_ReadByte();
        return;
    case 44:
        ReadCoords(3);
        MSG_ReadShort();
        ReadFloats(1);
        return;
    case 55:
        ReadCoords(3);
        MSG_ReadByte();
        ReadCoords(3);
        MSG_ReadByte();
        return;
    default:
        ReadCoords(3);
        return;
    }
}

void CL_ParseEndEffectMsg() {
    cl_stand_in_calls.effects_ended++;
    MSG_ReadByte();
}
