// Alias model files: "VMAL" version 6 and "VMEX" version 50. A model holds
// skins (single or groups), texture-coordinate vertices, triangles and frames
// (single or groups). Every count of the header is taken from the model's
// lists unless it is set explicitly, so a file can claim counts its sections
// do not have; the magic and version can be set too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/model.h"

struct MdlWriterSkin {
    // type 0: one skin of skinwidth x skinheight bytes in skins[0]; any other
    // type: a group with an interval per skin.
    int32_t type = 0;
    std::vector<float> intervals;
    std::vector<std::vector<uint8_t>> skins;
    std::optional<int32_t> count;  // the group's count word
};

struct MdlWriterStVert {
    int32_t onseam = 0;
    int32_t s = 0;
    int32_t t = 0;
};

struct MdlWriterTriangle {
    int32_t facesfront = 1;
    int32_t vertindex[3] = {0, 1, 2};
    int32_t stindex[3] = {0, 1, 2};  // version 50 only (version 6 uses vertindex)
};

struct MdlWriterFrameBody {
    AliasTriVertex bboxmin{};
    AliasTriVertex bboxmax{};
    std::string name;  // at most 16 characters
    std::vector<AliasTriVertex> verts;
};

struct MdlWriterFrame {
    // type 0: frames[0] is a single frame; any other type: a group with an
    // interval per frame and its own box.
    int32_t type = 0;
    AliasTriVertex bboxmin{};
    AliasTriVertex bboxmax{};
    std::vector<float> intervals;
    std::vector<MdlWriterFrameBody> frames;
    std::optional<int32_t> count;  // the group's count word
};

struct MdlWriterModel {
    int32_t version = ALIAS_VERSION;
    std::optional<std::string> magic;  // default: from the version
    float scale[3] = {1, 1, 1};
    float scale_origin[3] = {0, 0, 0};
    float boundingradius = 32;
    float eyeposition[3] = {0, 0, 24};
    int32_t skinwidth = 8;
    int32_t skinheight = 8;
    int32_t synctype = 0;
    int32_t flags = 0;
    float size = 11;
    std::vector<MdlWriterSkin> skins;
    std::vector<MdlWriterStVert> stverts;  // version 6: one per vertex
    std::vector<MdlWriterTriangle> triangles;
    std::vector<MdlWriterFrame> frames;
    // Header counts written instead of the lists' sizes.
    std::optional<int32_t> numskins, numverts, numtris, numframes, numstverts;
    // numverts when not set: the vertex count of the first frame body.
};

// A small valid model: a tetrahedron of 4 vertices and 4 triangles, one skin
// and `frames` single frames whose vertices move by the frame number.
MdlWriterModel MdlWriter_Tetrahedron(int32_t version, int frames = 2);
std::vector<uint8_t> MdlWriter_Bytes(const MdlWriterModel& model);
bool MdlWriter_WriteFile(const MdlWriterModel& model, const std::string& host_path);
