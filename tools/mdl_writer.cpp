// Alias model files, both versions.
#include "tools/mdl_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "tools/lmp_writer.h"

// Serialises an in-memory alias model to bytes, and builds a small sample model to feed it.
// MdlWriter_Bytes emits the header, then skins, texture coordinates, triangles and frames in that
// fixed order, with the version choosing between two layouts. Header counts come from the lists or
// from the overrides, but the sections follow the lists alone.
static_assert(std::endian::native == std::endian::little, "the toolkit writes the files' little-endian records directly");

namespace {

void PutVertex(std::vector<uint8_t>* out, const AliasTriVertex& v) {
    out->insert(out->end(), v.v, v.v + 3);
    out->push_back(v.lightnormalindex);
}
void PutBody(std::vector<uint8_t>* out, const MdlWriterFrameBody& f) {
    PutVertex(out, f.bboxmin);
    PutVertex(out, f.bboxmax);
    char name[16] = {};
    // The name field is 16 bytes, zero padded. A name of 16 or more characters fills it with no
    // terminating zero.
    std::memcpy(name, f.name.data(), std::min(f.name.size(), sizeof name));
    out->insert(out->end(), name, name + 16);
    for (const AliasTriVertex& v : f.verts) PutVertex(out, v);
}

}  // namespace

MdlWriterModel MdlWriter_Tetrahedron(int32_t version, int frames) {
    MdlWriterModel m;
    m.version = version;
    m.scale[0] = m.scale[1] = m.scale[2] = 0.5f;
    m.scale_origin[0] = -16;
    m.scale_origin[1] = -16;
    m.scale_origin[2] = -24;
    MdlWriterSkin skin;
    // The skin is sized from the model's default skinwidth and skinheight, 8 x 8 = 64 texels, so
    // it agrees with the header.
    skin.skins.push_back(std::vector<uint8_t>((size_t)m.skinwidth * m.skinheight));
    for (size_t i = 0; i < skin.skins[0].size(); i++) skin.skins[0][i] = (uint8_t)(i * 7);
    m.skins.push_back(skin);
    const int32_t st[4][3] = {{0, 0, 0}, {0, 8, 0}, {0, 0, 8}, {0, 8, 8}};
    for (const auto& v : st) m.stverts.push_back(MdlWriterStVert{v[0], v[1], v[2]});
    const int32_t tris[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (const auto& t : tris) {
        MdlWriterTriangle tri;
        // Both index sets are the same, so the model means the same in version 6, which stores
        // just vertindex, and in version 50, which stores both.
        for (int j = 0; j < 3; j++) tri.vertindex[j] = tri.stindex[j] = t[j];
        m.triangles.push_back(tri);
    }
    for (int f = 0; f < frames; f++) {
        MdlWriterFrame frame;
        MdlWriterFrameBody body;
        char name[16];
        std::snprintf(name, sizeof name, "frame%d", f);
        body.name = name;
        // Frame 1 gives d = 4, which moves three corners: x = 4, x = 68 and z = 100. The corner at
        // y = 64 stays put. The largest coordinate, 96 + d, fits a byte through frame 39, where it
        // is 252.
        const uint8_t d = (uint8_t)(f * 4);
        body.verts = {AliasTriVertex{{(uint8_t)(0 + d), 0, 0}, 0}, AliasTriVertex{{(uint8_t)(64 + d), 0, 0}, 1},
                      AliasTriVertex{{0, 64, 0}, 2}, AliasTriVertex{{0, 0, (uint8_t)(96 + d)}, 3}};
        body.bboxmin = AliasTriVertex{{0, 0, 0}, 0};
        body.bboxmax = AliasTriVertex{{(uint8_t)(64 + d), 64, (uint8_t)(96 + d)}, 0};
        frame.frames.push_back(body);
        m.frames.push_back(frame);
    }
    return m;
}

std::vector<uint8_t> MdlWriter_Bytes(const MdlWriterModel& m) {
    const bool ex = m.version == ALIAS_VERSION_EX;
    std::vector<uint8_t> out;
    const std::string magic = m.magic ? *m.magic : (ex ? "VMEX" : "VMAL");
    // The magic fills exactly four bytes: a shorter string is padded with zeros and a longer one
    // is cut.
    for (int i = 0; i < 4; i++) out.push_back(i < (int)magic.size() ? (uint8_t)magic[i] : 0);
    LmpWriter_PutLong(&out, m.version);
    for (float v : m.scale) LmpWriter_PutFloat(&out, v);
    for (float v : m.scale_origin) LmpWriter_PutFloat(&out, v);
    LmpWriter_PutFloat(&out, m.boundingradius);
    for (float v : m.eyeposition) LmpWriter_PutFloat(&out, v);
    int32_t numverts = 0;
    if (!m.frames.empty() && !m.frames[0].frames.empty()) numverts = (int32_t)m.frames[0].frames[0].verts.size();
    LmpWriter_PutLong(&out, m.numskins ? *m.numskins : (int32_t)m.skins.size());
    LmpWriter_PutLong(&out, m.skinwidth);
    LmpWriter_PutLong(&out, m.skinheight);
    LmpWriter_PutLong(&out, m.numverts ? *m.numverts : numverts);
    LmpWriter_PutLong(&out, m.numtris ? *m.numtris : (int32_t)m.triangles.size());
    LmpWriter_PutLong(&out, m.numframes ? *m.numframes : (int32_t)m.frames.size());
    LmpWriter_PutLong(&out, m.synctype);
    LmpWriter_PutLong(&out, m.flags);
    LmpWriter_PutFloat(&out, m.size);
    // This extra word makes the header 88 bytes instead of 84. Version 6 has no room for it, as
    // its texture vertices are counted by numverts.
    if (ex) LmpWriter_PutLong(&out, m.numstverts ? *m.numstverts : (int32_t)m.stverts.size());

    for (const MdlWriterSkin& s : m.skins) {
        LmpWriter_PutLong(&out, s.type);
        if (s.type != 0) {
            LmpWriter_PutLong(&out, s.count ? *s.count : (int32_t)s.skins.size());
            // Intervals and skins are written as the lists hold them, whatever the count word
            // above says.
            for (float v : s.intervals) LmpWriter_PutFloat(&out, v);
        }
        for (const std::vector<uint8_t>& pixels : s.skins) out.insert(out.end(), pixels.begin(), pixels.end());
    }
    for (const MdlWriterStVert& v : m.stverts) {
        LmpWriter_PutLong(&out, v.onseam);
        LmpWriter_PutLong(&out, v.s);
        LmpWriter_PutLong(&out, v.t);
    }
    for (const MdlWriterTriangle& t : m.triangles) {
        LmpWriter_PutLong(&out, t.facesfront);
        // Either way a triangle takes 16 bytes: a long and six shorts here, or a long and three
        // longs below.
        if (ex) {
            for (int32_t v : t.vertindex) LmpWriter_PutShort(&out, v);
            for (int32_t v : t.stindex) LmpWriter_PutShort(&out, v);
        } else {
            for (int32_t v : t.vertindex) LmpWriter_PutLong(&out, v);
        }
    }
    for (const MdlWriterFrame& f : m.frames) {
        LmpWriter_PutLong(&out, f.type);
        if (f.type == 0) {
            // A single frame without a body leaves just its type word in the file.
            if (!f.frames.empty()) PutBody(&out, f.frames[0]);
            continue;
        }
        LmpWriter_PutLong(&out, f.count ? *f.count : (int32_t)f.frames.size());
        PutVertex(&out, f.bboxmin);
        PutVertex(&out, f.bboxmax);
        for (float v : f.intervals) LmpWriter_PutFloat(&out, v);
        for (const MdlWriterFrameBody& b : f.frames) PutBody(&out, b);
    }
    return out;
}

bool MdlWriter_WriteFile(const MdlWriterModel& model, const std::string& host_path) {
    const std::vector<uint8_t> bytes = MdlWriter_Bytes(model);
    FILE* f = std::fopen(host_path.c_str(), "wb");
    if (!f) return false;
    // The buffer is never empty, since the header is written for any model.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
