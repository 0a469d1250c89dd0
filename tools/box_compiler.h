// The box compiler: a level made of boxes becomes a BSP file.
//
// A level is a room (open space; everything outside it is solid), solid and
// liquid boxes inside it (a solid box may be cut by one slanted plane, which
// makes a ramp or a wedge), and submodels made of solid boxes in open space
// ("*1", "*2" ...). The compiler partitions space along the boxes' faces,
// so every leaf is a box (or a box cut by one slanted plane):
//
// - hull 0: drawing nodes and leaves, every solid part sharing leaf 0, with
//   faces between open space and solid (or liquid) on the nodes that made
//   them, texinfo, edges, surface edges and mark surfaces; light-mapped faces
//   are cut so that their light-map extents stay within 256 texels;
// - hulls 1 to 5: clip nodes of the same geometry with every solid box grown
//   by the hull's box (liquids are open space there);
// - textures (sky textures 256 x 128, others 64 x 64 unless given), light
//   samples (flat, or from point lights in light styles), run-length coded
//   visibility and the entity text.
//
// Boxes may overlap (solid wins over liquid, liquid over open space); two
// slanted boxes may not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsp_writer.h"

struct BoxBrush {
    float mins[3] = {0, 0, 0};
    float maxs[3] = {0, 0, 0};
    int32_t contents = CONTENTS_SOLID;  // solid, water, slime or lava
    std::string texture = "wall";
    // With a slanted plane the brush is the part of the box where
    // dot(normal, point) <= dist (solid boxes only).
    bool slanted = false;
    float normal[3] = {0, 0, 1};
    float dist = 0;
};

struct BoxSubmodel {
    std::vector<BoxBrush> brushes;  // solid boxes in open space
};

// A point light. It lights the light-mapped faces whose planes it stands in
// front of (no shadows): at each light sample of such a face it adds
// max(0, intensity - distance to the sample's point on the face's plane).
// Style 0 is steady light added to the ambient; a light of any other style
// (up to 63) goes into a map of its own on each face it reaches, which the
// renderer scales by that light style's value every frame (flicker, pulse).
struct BoxLight {
    float origin[3] = {0, 0, 0};
    float intensity = 300;
    uint8_t style = 0;
};

enum BoxVis {
    BOX_VIS_NONE = 0,   // no visibility lump: every leaf sees every leaf
    BOX_VIS_ALL = 1,    // every row has every leaf
    BOX_VIS_SIGHT = 2,  // a leaf sees the leaves whose centres it sees from its own
    // A leaf sees every leaf but those a solid box's middle plane shows to be
    // hidden from all of it: never less than it can see.
    BOX_VIS_WALLS = 3,
};

struct BoxLevel {
    float room_mins[3] = {-256, -256, 0};
    float room_maxs[3] = {256, 256, 192};
    // The solid around the room, by wall: -x, +x, -y, +y, floor, ceiling.
    std::string room_textures[6] = {"wall", "wall", "wall", "wall", "floor", "sky1"};
    std::vector<BoxBrush> brushes;
    std::vector<BoxSubmodel> submodels;
    // Empty: a worldspawn, a player start on the floor at the room's centre
    // and a "func_wall" for each submodel.
    std::string entities;
    // Textures put in the lump besides (or instead of the defaults of) those
    // the faces use: sizes, animation frames, names no face has.
    std::vector<BspWriterTexture> textures;
    int vis = BOX_VIS_SIGHT;
    bool light = true;
    // Without lights: every light sample is light_level plus a small pattern
    // ((s + t) & 7). With lights: light_level is the flat ambient of each
    // face's first map (style 0), and the lights are added on top.
    uint8_t light_level = 160;
    // Samples are the sums rounded down and clamped to 0..255. A face carries
    // at most 4 maps: style 0 first (even when no light of style 0 reaches
    // it), then the first three other styles that reach it, in the order of
    // the first of their lights in this list that does; the face's further
    // styles are dropped. A style above 63 is refused.
    std::vector<BoxLight> lights;
    // The longest side of a light-mapped face, in texels; 0: faces are never cut.
    float subdivide = 240;
};

// What the compiler made, beside the file.
struct BoxCompileInfo {
    int32_t world_leafs = 0;  // leaves of the world, leaf 0 not counted
    // Per leaf (index as in the file, leaf 0 included): its box and contents.
    std::vector<std::vector<float>> leaf_boxes;
    std::vector<int32_t> leaf_contents;
};

// False with the reason in error when the level cannot be compiled.
bool BoxCompiler_Build(const BoxLevel& level, BspWriter* out, BoxCompileInfo* info, std::string* error);
// The file's bytes; empty when the level cannot be compiled.
std::vector<uint8_t> BoxCompiler_Compile(const BoxLevel& level);

// ---- Levels the tests and the sample data use ------------------------------------------

BoxBrush BoxCompiler_Box(float x0, float y0, float z0, float x1, float y1, float z1, const std::string& texture = "wall",
                         int32_t contents = CONTENTS_SOLID);
BoxLight BoxCompiler_Light(float x, float y, float z, float intensity, uint8_t style = 0);
// A room of the given box, its four walls, floor and ceiling textured by name.
BoxLevel BoxCompiler_Room(const float mins[3], const float maxs[3], const std::string& walls, const std::string& floor,
                          const std::string& ceiling);
// One room with a sky ceiling.
BoxLevel BoxCompiler_OneRoom();
// A room with a pool of water, a step, a ramp up to a ledge and a lowlight window.
BoxLevel BoxCompiler_WaterRoom();
// A room with a grid of n x n pillars: (2n + 1)^2 - n^2 open leaves.
BoxLevel BoxCompiler_PillarGrid(int n);
// One room and n submodels (door-like slabs).
BoxLevel BoxCompiler_Submodels(int n);
