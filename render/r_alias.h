// Alias models: the projected-vertex and triangle-set records the transform
// side hands the triangle rasteriser, and the steps of both sides.
#pragma once

#include <cstdint>

#include "game/model.h"
#include "render/r_local.h"

// Final-vertex flags.
constexpr int32_t ALIAS_LEFT_CLIP = 0x01;
constexpr int32_t ALIAS_TOP_CLIP = 0x02;
constexpr int32_t ALIAS_RIGHT_CLIP = 0x04;
constexpr int32_t ALIAS_BOTTOM_CLIP = 0x08;
constexpr int32_t ALIAS_Z_CLIP = 0x10;
constexpr int32_t ALIAS_ONSEAM = 0x20;
constexpr int32_t ALIAS_ANY_CLIP = 0x1F;
constexpr float ALIAS_Z_CLIP_PLANE = 5.0f;

// Model flags this side reads or writes.
constexpr int32_t MODEL_ROTATE = 0x8;             // spinning, bobbing item
constexpr int32_t MODEL_FAR_SKIN = 0x400;         // the next skin is the far skin
constexpr int32_t MODEL_FACE_VIEWER = 0x10000;
constexpr int32_t MODEL_DRAWN_FAR = 1 << 24;      // set by the bounds test

constexpr int ALIAS_CLIP_VERTS = 8;  // a triangle clipped by five planes
constexpr int ALIAS_SPAN_STARTS = 1026;
constexpr int SHADE_TABLE_SIZE = 64 * 256;

struct AliasFinalVertex {
    int32_t u, v;
    int32_t s, t;   // 16.16
    int32_t light;  // bits 8..15: colour-map row
    int32_t zi;
    int32_t flags;
};

struct AliasViewVertex {
    float x, y, z;
};

struct TriangleSetDesc {
    uint8_t* skin_pixels;
    AliasSkinDesc* skin_desc;
    int32_t skin_width, skin_height;
    AliasTriangle* triangles;
    AliasFinalVertex* finals;
    int32_t triangle_count;
    int32_t subdivide;
    int32_t seam_fixup;  // 16.16
};

extern TriangleSetDesc d_triangle_set;
extern uint8_t* d_alias_colormap;         // the colour map in use
// The shared shade table the client gives entities without a colour map of their own.
extern uint8_t* shade_colormap;
extern float r_alias_transform[3][4];
extern Vec3 r_alias_forward, r_alias_right, r_alias_up;
extern int32_t r_alias_ambient;           // the ambient value, 5 .. 16000
extern float r_alias_shade;               // shade scale
extern Vec3 r_alias_light_vector;         // in model space
extern double r_alias_zscale;
extern AliasHeader* r_alias_header;
extern AliasModelHeader* r_alias_model;
extern AliasTriVertex* r_alias_frame_verts;
// Unit vectors by the packed vertex's normal index (built on first use).
extern float r_vertex_normals[NUM_VERTEX_NORMALS][3];
void R_InitVertexNormals();
// The shade and source the shared shade table was last built from.
extern int32_t r_shade_built_shade;
extern const uint8_t* r_shade_built_source;

void R_AliasSetupSkin();
void R_AliasSetupFrame();
void R_AliasComputeShading(const AliasLighting* lighting);
void R_AliasBuildMatrix(int verdict);
void R_AliasDrawUnclipped();
void R_AliasDrawClipped();
void R_AliasTransformPoint(const float point[3], float out[3]);
void R_AliasTransformVertex(AliasFinalVertex* final, AliasViewVertex* view, const AliasTriVertex* packed);
void R_AliasTransformProjectVertex(AliasFinalVertex* finals, const AliasStVert* stverts);
void R_AliasProjectVertex(AliasFinalVertex* final, const AliasViewVertex* view);
void R_AliasClipAndFanTriangle(const AliasTriangle* triangle);
typedef void (*AliasClipper)(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
int R_AliasClipPolygon(AliasFinalVertex* in, AliasFinalVertex* out, int flag, int count, AliasClipper clipper);
void R_AliasClipNear(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
void R_AliasClipLeft(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
void R_AliasClipRight(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
void R_AliasClipTop(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
void R_AliasClipBottom(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out);
// The final vertex's edge flags against the alias view rectangle.
int32_t R_AliasEdgeFlags(const AliasFinalVertex* final);

// ---- Triangle rasteriser ---------------------------------------------------------------

void D_DrawTriangleSet();
void D_DrawTriangleSetPoints(const AliasFinalVertex* vertices, int count);
void D_BuildSkinRowTable();
// An edge's base step in u and error adjust up, from the table for small
// deltas and by floor division otherwise (dv >= 1).
void D_EdgeStep(int du, int dv, int* base, int* adjust_up);
