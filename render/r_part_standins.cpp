// Stand-ins for particles, sprites and the point file: the message readers
// take exactly the bytes the server writes for their message, so the parser
// stays in step; the spawners note their last call for the client tests.
#include <cstring>

#include "client/cl_stubs.h"
#include "client/client.h"
#include "core/msg.h"
#include "render/r_local.h"
#include "render/render.h"

namespace {

// Consumes particle messages without using their values and records spawn requests in
// cl_stand_in_calls instead of drawing. The parsers differ only in the order and type of their
// reads, so the read position they leave behind is their whole result. The rain and explosion
// spawners overwrite their record, while the cube burst and trail ones add to counters that are
// not cleared here.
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

void R_InitParticleSystem() {}
void R_UpdateParticles() {}
void R_ResetParticlePool() {}
void R_DrawParticleList() {}
void R_LoadPointFile_f() {}
void R_DrawSprite() {}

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

// Same layout as R_ParseParticle3, except that one byte stands where that one reads three.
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
    // Kinds outside 0 to 31 are not counted, but start is still moved below.
    if (kind >= 0 && kind < 32) cl_stand_in_calls.trails[kind]++;
    // Writes into the caller's vector: start equals end on return, so a caller that reuses it
    // continues from there.
    Copy3(start, end);
}


