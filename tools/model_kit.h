// A small modeller for alias models: solids (blocks, wedges, lathed shapes
// such as cylinders, cones and spheres) hung on a tree of bones, posed once
// per frame, with a skin painted through a function of the point each texel
// shows.
//
// Every face gets its own patch of the skin, so texture coordinates never
// need a seam; a texel is painted from the rest-pose point and normal it
// covers. Vertex normals are the faces' own (flat) unless the solid is
// smooth, then the average of its faces meeting at the vertex; each is
// stored as the nearest direction of the renderer's normal table, so the
// level's light shades the model the way it is shaped.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mdl_writer.h"

struct ModelKitVec {
    float x = 0, y = 0, z = 0;
};

// One bone's pose in a frame, about its pivot: scaled, rolled (about +x,
// positive lifts +y), pitched (about +y, positive tips +x down), turned by
// yaw (about +z, positive turns +x toward +y), then moved; all relative to
// its parent.
struct ModelKitPose {
    float pitch = 0, yaw = 0, roll = 0;
    ModelKitVec move;
    float scale = 1;
};

struct ModelKitFrame {
    std::string name;                 // at most 16 characters
    std::vector<ModelKitPose> poses;  // by bone; missing ones rest
    // When set, the posed frame is moved up or down until its lowest point
    // rests at this height (a falling body meets the floor, never sinks in).
    float floor = NAN;
};

// What one skin texel shows, for the painter.
struct ModelKitTexel {
    int tag;            // the solid's paint tag
    ModelKitVec point;  // rest-pose position
    ModelKitVec normal; // the face's outward normal, rest pose
    uint32_t grain;     // a repeatable per-texel number, for texture noise
};
using ModelKitPainter = std::function<uint8_t(const ModelKitTexel&)>;

struct ModelKitFace {
    int bone, tag, group;  // group: faces of one smooth solid; -1 flat
    int solid;             // the solid it bounds
    std::vector<ModelKitVec> points;  // convex, counter-clockwise seen from outside
    // A smooth solid's unwrapping: each corner's place (in units) on the one
    // patch its faces share; empty for a flat face, which has its own.
    std::vector<float> u, v;
};

// A convex solid's bounding planes (normal, distance) in the rest pose,
// kept to find the faces of other solids buried inside it.
struct ModelKitSolid {
    int bone;
    std::vector<float> planes;  // four floats a plane
};

struct ModelKit {
    struct Bone {
        int parent;
        ModelKitVec pivot;
    };
    std::vector<Bone> bones;  // bone 0 is the root, made by the first ModelKit_Bone
    std::vector<ModelKitFace> faces;
    std::vector<ModelKitSolid> solids;  // by solid number; a concave one has no planes
    int next_group = 0;
};

// A new bone turning about `pivot` (rest-pose model coordinates); parent -1
// for the root. Gives its number.
int ModelKit_Bone(ModelKit* kit, int parent, ModelKitVec pivot);

// A six-faced solid of eight corners: bottom four then top four, each four
// going around the same way (corners may coincide, for wedges and pyramids).
void ModelKit_Block(ModelKit* kit, int bone, int tag, const ModelKitVec corners[8]);
// An axis-aligned box.
void ModelKit_Box(ModelKit* kit, int bone, int tag, ModelKitVec lo, ModelKitVec hi);
// A block whose bottom (at `base`, half sizes bx, by) and top (at `top`, half
// sizes tx, ty) are level rectangles.
void ModelKit_Taper(ModelKit* kit, int bone, int tag, ModelKitVec base, float bx, float by, ModelKitVec top, float tx,
                    float ty);

// A solid of revolution from `from` to `to` with `sides` sides: each ring is
// (fraction of the way, radius); a ring of radius 0 is a point, a first or
// last ring of some radius is closed by a flat cap. `squash` scales the
// radius across the second cross axis (which is +z for a level axis, else +y).
struct ModelKitRing {
    float along, radius;
};
void ModelKit_Lathe(ModelKit* kit, int bone, int tag, ModelKitVec from, ModelKitVec to,
                    const std::vector<ModelKitRing>& rings, int sides, bool smooth, float squash = 1,
                    float twist_degrees = 0);
// A smooth ball of `rings` bands and `sides` sides.
void ModelKit_Ball(ModelKit* kit, int bone, int tag, ModelKitVec centre, float radius, int rings, int sides,
                   float squash = 1);

struct ModelKitOptions {
    int skin_width = 128;   // a multiple of 4
    float texels_per_unit = 1;
    int32_t flags = 0;
    ModelKitVec eye{0, 0, 24};
};

// The model with one frame per entry of `frames`. A face lying wholly
// inside another convex solid in every frame can never be seen and is left
// out.
MdlWriterModel ModelKit_Build(const ModelKit& kit, const std::vector<ModelKitFrame>& frames,
                              const ModelKitPainter& paint, const ModelKitOptions& options);

// The palette index of a shade (0 dark .. 15 light, clamped) of a ramp.
uint8_t ModelKit_Shade(int ramp, int shade);
