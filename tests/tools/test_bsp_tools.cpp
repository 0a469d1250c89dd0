// The level, alias model and sprite writers, and the box compiler's output
// read as raw records: the file layouts, the trees running downward, faces on
// their nodes' planes and wound clockwise, edges shared once each way, light
// samples and visibility codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"
#include "tools/mdl_writer.h"
#include "tools/spr_writer.h"

namespace {

// Small inputs go through each writer and the resulting bytes are checked at fixed offsets, where
// Long copies out four bytes so that alignment does not matter; the caller keeps the offset in
// range. The box compiler is tested on records instead: Raw decodes a built level's lumps, and the
// tests walk nodes, faces, edges and leaves to check the rules that tie them together. Most of
// those tests run over the sample levels from Levels. No engine code loads the results here, so a
// failure points at the tools themselves.
int32_t Long(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(BspWriter, HeaderAndLumps) {
    BspWriter bsp;
    BspWriter_SetEntities(&bsp, "{ }");
    BspWriter_SetPlanes(&bsp, {BspDiskPlane{{0, 0, 1}, 16, 2}});
    // Three bytes, not a multiple of four, so the lump after it starts at a multiple of four only
    // if the writer pads.
    bsp.lumps[LUMP_VISIBILITY] = {1, 2, 3};
    BspWriter_SetMarksurfaces(&bsp, {7});
    const std::vector<uint8_t> file = BspWriter_Bytes(&bsp);
    EXPECT_EQ(Long(file, 0), 29);
    int32_t end = (int32_t)sizeof(BspHeader);
    for (int i = 0; i < BSP_HEADER_LUMPS; i++) {
        const BspLump l = BspWriter_LumpOf(file, i);
        EXPECT_EQ(l.fileofs % 4, 0);
        // A gap before a lump is allowed, for the padding, but an overlap is not. The recorded
        // length below is the lump's own, without padding.
        EXPECT_GE(l.fileofs, end);
        EXPECT_EQ(l.filelen, (int32_t)bsp.lumps[i].size());
        end = l.fileofs + l.filelen;
    }
    EXPECT_EQ((size_t)end, file.size());
    const BspLump ents = BspWriter_LumpOf(file, LUMP_ENTITIES);
    // The text's three characters and a closing zero byte.
    EXPECT_EQ(ents.filelen, 4);
    EXPECT_EQ(file[(size_t)ents.fileofs + 3], 0);
    const BspLump planes = BspWriter_LumpOf(file, LUMP_PLANES);
    // One plane record: three floats of normal and one of distance take 16 bytes, then the type,
    // which is read at offset 16 below.
    EXPECT_EQ(planes.filelen, 20);
    EXPECT_EQ(Long(file, (size_t)planes.fileofs + 16), 2);

    std::vector<uint8_t> patched = file;
    // Works on a copy and writes the record as given, a negative offset included, without moving
    // the lump's data. This makes it possible to build damaged files on purpose.
    BspWriter_PatchLumpRecord(&patched, LUMP_NODES, -4, 99);
    EXPECT_EQ(BspWriter_LumpOf(patched, LUMP_NODES).fileofs, -4);
    EXPECT_EQ(BspWriter_LumpOf(patched, LUMP_NODES).filelen, 99);
    BspWriter_Patch<int16_t>(&patched, LUMP_MARKSURFACES, 0, -5);
    int16_t mark;
    std::memcpy(&mark, patched.data() + BspWriter_LumpOf(patched, LUMP_MARKSURFACES).fileofs, 2);
    EXPECT_EQ(mark, -5);
    EXPECT_EQ(BspWriter_GetLump<BspDiskPlane>(bsp, LUMP_PLANES)[0].dist, 16);
}

TEST(BspWriter, TextureDirectoryAndMipLevels) {
    BspWriterTexture a;
    a.name = "sky4";
    a.width = 256;
    a.height = 128;
    BspWriterTexture gone;
    gone.present = false;
    BspWriterTexture b;
    b.name = "sixteen_letters!";
    b.width = 32;
    b.height = 16;
    BspWriter bsp;
    BspWriter_SetTextures(&bsp, {a, gone, b});
    const std::vector<uint8_t>& lump = bsp.lumps[LUMP_TEXTURES];
    EXPECT_EQ(Long(lump, 0), 3);
    // A texture that is not present keeps its place in the directory with offset -1, so the
    // numbers of those after it do not shift.
    EXPECT_EQ(Long(lump, 8), -1);
    const size_t at = (size_t)Long(lump, 4);
    const size_t bt = (size_t)Long(lump, 12);
    // The directory is the count and three offsets, 16 bytes, and the first texture follows
    // directly.
    EXPECT_EQ(at, 16u);
    EXPECT_EQ(bt % 4, 0u);
    BspDiskMiptex mt;
    std::memcpy(&mt, lump.data() + at, sizeof mt);
    EXPECT_STREQ(mt.name, "sky4");
    EXPECT_EQ(mt.name[15], 0);
    // Offsets count from the start of the texture's own 40-byte record, not from the lump.
    EXPECT_EQ(mt.offsets[0], 40u);
    EXPECT_EQ(mt.offsets[1], 40u + 256 * 128);
    EXPECT_EQ(mt.offsets[2], 40u + 256 * 128 + 128 * 64);
    EXPECT_EQ(mt.offsets[3], 40u + 256 * 128 + 128 * 64 + 64 * 32);
    // The four levels take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the full size: for 256 by 128, 32768 +
    // 8192 + 2048 + 512 = 43520 bytes.
    EXPECT_EQ(bt, at + 40 + 256 * 128 / 64 * 85);
    std::memcpy(&mt, lump.data() + bt, sizeof mt);
    // Sixteen letters fill the field and leave no room for a closing zero, so the length has to be
    // given here; reading it as a C string would run on into the width.
    EXPECT_EQ(std::string(mt.name, 16), "sixteen_letters!");
    EXPECT_EQ(lump.size(), bt + 40 + 32 * 16 / 64 * 85);

    // Each level samples every second texel of the one above; a sky's front
    // half has transparent texels, its back half none.
    const std::vector<uint8_t> pixels = BspWriter_MiptexPixels("sky4", 256, 128);
    ASSERT_EQ(pixels.size(), 256u * 128 / 64 * 85);
    // Texel (5, 3) of the half-size level, which starts after the 256 * 128 texels of the full
    // one, comes from (10, 6) above.
    EXPECT_EQ(pixels[256 * 128 + 3 * 128 + 5], pixels[6 * 256 + 10]);
    int front_zero = 0, back_zero = 0;
    for (int y = 0; y < 128; y++) {
        // The conditional picks which counter to add to: columns below 128 are the front half.
        for (int x = 0; x < 256; x++) (x < 128 ? front_zero : back_zero) += pixels[(size_t)y * 256 + x] == 0;
    }
    EXPECT_GT(front_zero, 0);
    EXPECT_EQ(back_zero, 0);
}

TEST(BspWriter, VisibilityRunLengths) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> code;
    };
    // Bytes other than zero are copied as they are; a run of zeros becomes a zero and its length.
    // The length is one byte, so 300 zeros are split into runs of 255 and 45. A single zero grows
    // to two bytes, and an empty row stays empty.
    std::vector<Case> cases = {
        {{}, {}},
        {{1, 2}, {1, 2}},
        {{0}, {0, 1}},
        {{0, 0, 0, 5}, {0, 3, 5}},
        {{0, 7, 0}, {0, 1, 7, 0, 1}},
        {std::vector<uint8_t>(300, 0), {0, 255, 0, 45}},
    };
    for (const Case& c : cases) EXPECT_EQ(BspWriter_CompressVis(c.row), c.code);
}

// ---- The box compiler -------------------------------------------------------------------------

struct Level {
    const char* name;
    BoxLevel level;
};

// Builds new levels on each call. A range-for over the result keeps the temporary vector alive for
// the whole loop, so references to its elements are good there.
std::vector<Level> Levels() {
    return {
        {"one room", BoxCompiler_OneRoom()},
        {"water room", BoxCompiler_WaterRoom()},
        {"pillar grid", BoxCompiler_PillarGrid(3)},
        {"submodels", BoxCompiler_Submodels(3)},
    };
}

// Holds decoded copies, so it does not depend on the writer after construction. The indexes
// between records are used as they stand, which is why the tests check many of them.
struct Raw {
    std::vector<BspDiskPlane> planes;
    std::vector<BspDiskNode> nodes;
    std::vector<BspDiskLeaf> leafs;
    std::vector<BspDiskClipNode> clipnodes;
    std::vector<BspDiskFace> faces;
    std::vector<BspDiskTexinfo> texinfo;
    std::vector<BspDiskVertex> vertexes;
    std::vector<BspDiskEdge> edges;
    std::vector<int32_t> surfedges;
    std::vector<int16_t> marksurfaces;
    std::vector<BspDiskModel> models;
    std::vector<uint8_t> lighting;

    explicit Raw(const BspWriter& b)
        : planes(BspWriter_GetLump<BspDiskPlane>(b, LUMP_PLANES)),
          nodes(BspWriter_GetLump<BspDiskNode>(b, LUMP_NODES)),
          leafs(BspWriter_GetLump<BspDiskLeaf>(b, LUMP_LEAFS)),
          clipnodes(BspWriter_GetLump<BspDiskClipNode>(b, LUMP_CLIPNODES)),
          faces(BspWriter_GetLump<BspDiskFace>(b, LUMP_FACES)),
          texinfo(BspWriter_GetLump<BspDiskTexinfo>(b, LUMP_TEXINFO)),
          vertexes(BspWriter_GetLump<BspDiskVertex>(b, LUMP_VERTEXES)),
          edges(BspWriter_GetLump<BspDiskEdge>(b, LUMP_EDGES)),
          surfedges(BspWriter_GetLump<int32_t>(b, LUMP_SURFEDGES)),
          marksurfaces(BspWriter_GetLump<int16_t>(b, LUMP_MARKSURFACES)),
          models(BspWriter_GetLump<BspDiskModel>(b, LUMP_MODELS)),
          lighting(b.lumps[LUMP_LIGHTING]) {}

    // A negative surfedge walks its edge from the second vertex to the first: -7 starts at
    // edges[7].v[1]. The result points into vertexes and lasts as long as this Raw.
    const float* Vertex(const BspDiskFace& f, int i) const {
        const int32_t e = surfedges[(size_t)f.firstedge + i];
        return vertexes[e >= 0 ? edges[e].v[0] : edges[-e].v[1]].point;
    }
};

// Multiplies in double, so the tolerances below measure the stored floats and not rounding in the
// sum.
double Dot(const float* a, const float* b) {
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

TEST(BoxCompiler, TreesRunDownward) {
    for (const Level& l : Levels()) {
        SCOPED_TRACE(l.name);
        BspWriter bsp;
        std::string error;
        ASSERT_TRUE(BoxCompiler_Build(l.level, &bsp, nullptr, &error)) << error;
        const Raw r(bsp);
        // Model 0 is the world and each submodel adds one more.
        ASSERT_EQ(r.models.size(), l.level.submodels.size() + 1);
        // Leaf 0 is the solid leaf and marks no faces.
        EXPECT_EQ(r.leafs[0].contents, CONTENTS_SOLID);
        EXPECT_EQ(r.leafs[0].nummarksurfaces, 0);
        std::vector<int> parents(r.nodes.size(), 0);
        for (size_t i = 0; i < r.nodes.size(); i++) {
            for (int16_t c : r.nodes[i].children) {
                if (c >= 0) {
                    // Children with higher numbers than their parent rule out loops, so a walk
                    // down the tree has to end.
                    EXPECT_GT(c, (int)i);
                    parents[(size_t)c]++;
                } else {
                    // A negative child names a leaf as -1 - c: -1 is leaf 0 and -3 is leaf 2.
                    EXPECT_LT(-1 - c, (int)r.leafs.size());
                }
            }
            EXPECT_LT(r.nodes[i].planenum, (int32_t)r.planes.size());
        }
        // Each node but the models' heads has exactly one parent.
        std::set<int> heads;
        // The first head node indexes nodes; the others, checked further down, index clipnodes.
        for (const BspDiskModel& m : r.models) heads.insert(m.headnode[0]);
        // A head has no parent and any other node has one, so no node is shared between models or
        // left hanging.
        for (size_t i = 0; i < r.nodes.size(); i++) EXPECT_EQ(parents[i], heads.count((int)i) ? 0 : 1) << i;
        for (size_t i = 0; i < r.clipnodes.size(); i++) {
            for (int16_t c : r.clipnodes[i].children) {
                if (c >= 0) {
                    EXPECT_GT(c, (int)i);
                } else {
                    // In clipnodes a negative child is the contents itself, not a leaf number.
                    // Only empty and solid may occur, so the water room's clip trees must not
                    // mention water.
                    EXPECT_TRUE(c == CONTENTS_EMPTY || c == CONTENTS_SOLID) << c;
                }
            }
        }
        // Models' faces follow one another; only the world sees leaves.
        int32_t next_face = 0;
        for (size_t i = 0; i < r.models.size(); i++) {
            // Each model has to start at the face after the previous model's last one, and the
            // total below has to use up the lump.
            EXPECT_EQ(r.models[i].firstface, next_face);
            next_face += r.models[i].numfaces;
            EXPECT_EQ(r.models[i].visleafs > 0, i == 0);
            for (int h = 1; h <= 5; h++) EXPECT_LT(r.models[i].headnode[h], (int32_t)r.clipnodes.size());
        }
        EXPECT_EQ(next_face, (int32_t)r.faces.size());
        for (const BspDiskPlane& p : r.planes) {
            // Types below 3 are the axis the plane is square to, and the normal has to be exactly
            // +1 there. An axial plane never points the negative way; faces looking that way set
            // side instead.
            if (p.type < 3) {
                EXPECT_EQ(p.normal[p.type], 1.0f);
            } else {
                EXPECT_NEAR(Dot(p.normal, p.normal), 1.0, 1e-5);
            }
        }
    }
}

TEST(BoxCompiler, FacesLieOnTheirNodesAndWindClockwise) {
    for (const Level& l : Levels()) {
        SCOPED_TRACE(l.name);
        BspWriter bsp;
        // The info and error outputs may both be null.
        ASSERT_TRUE(BoxCompiler_Build(l.level, &bsp, nullptr, nullptr));
        const Raw r(bsp);
        // The node that lists each face; -1 until one claims it, so a face listed twice is caught
        // here and one never listed is caught in the loop over faces.
        std::vector<int> owner(r.faces.size(), -1);
        for (size_t n = 0; n < r.nodes.size(); n++) {
            for (int f = r.nodes[n].firstface; f < r.nodes[n].firstface + r.nodes[n].numfaces; f++) {
                EXPECT_EQ(owner[(size_t)f], -1);
                owner[(size_t)f] = (int)n;
                // The same plane number is required, not merely an equal plane.
                EXPECT_EQ(r.faces[(size_t)f].planenum, r.nodes[n].planenum);
            }
        }
        // Keyed by the signed surfedge, so 5 and -5 count separately: two faces sharing an edge
        // walk it in opposite directions. Zero has no negative, so edge 0 could not show its
        // direction.
        std::map<int32_t, int> uses;
        size_t light_end = 0;
        for (size_t i = 0; i < r.faces.size(); i++) {
            const BspDiskFace& f = r.faces[i];
            EXPECT_GE(owner[i], 0) << "face " << i << " is on no node";
            ASSERT_GE(f.numedges, 3);
            const BspDiskPlane& p = r.planes[(size_t)f.planenum];
            float facing[3];
            // The normal turned to the side the face looks to, needed for the winding test but not
            // for the distance test, which holds for either side.
            for (int k = 0; k < 3; k++) facing[k] = f.side ? -p.normal[k] : p.normal[k];
            for (int e = 0; e < f.numedges; e++) EXPECT_NEAR(Dot(r.Vertex(f, e), p.normal), p.dist, 0.02);
            // Clockwise seen from the side the face looks to.
            const float* v0 = r.Vertex(f, 0);
            const float* v1 = r.Vertex(f, 1);
            const float* v2 = r.Vertex(f, 2);
            const float a[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
            const float b[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
            // For clockwise corners the cross product points away from the viewer. On a floor, (0,
            // 0), (0, 64), (64, 64) runs clockwise seen from above and gives z = 0 * 64 - 64 * 64
            // = -4096. Three corners in a line give 0 and fail as well.
            const float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            EXPECT_LT(Dot(cross, facing), 0) << "face " << i;
            for (int e = 0; e < f.numedges; e++) {
                const int32_t se = r.surfedges[(size_t)f.firstedge + e];
                // Edge 0 is never used; each edge at most once each way.
                EXPECT_NE(se, 0);
                EXPECT_EQ(++uses[se], 1) << "an edge is used twice the same way";
            }
            // Light samples: one per 16 texels of the extents, one face after another.
            const BspDiskTexinfo& t = r.texinfo[(size_t)f.texinfo];
            if (f.lightofs < 0) {
                // Only faces whose texinfo is marked special may go without samples.
                EXPECT_TRUE(t.flags & TEXINFO_SPECIAL);
                continue;
            }
            EXPECT_EQ((size_t)f.lightofs, light_end);
            int size[2];
            for (int k = 0; k < 2; k++) {
                float lo = 1e9f, hi = -1e9f;
                for (int e = 0; e < f.numedges; e++) {
                    const float* v = r.Vertex(f, e);
                    const float s = v[0] * t.vecs[k][0] + v[1] * t.vecs[k][1] + v[2] * t.vecs[k][2] + t.vecs[k][3];
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
                // Whole steps of 16 that cover the face: from 5 to 70 is 5 - 0 steps, an extent of
                // 80 and 6 samples. The limit of 256 allows at most 17 samples each way.
                const int extent = (int)(std::ceil(hi / 16) - std::floor(lo / 16)) * 16;
                EXPECT_LE(extent, 256);
                size[k] = extent / 16 + 1;
            }
            // Moves on by a single map, as these levels' faces have one each.
            light_end += (size_t)size[0] * size[1];
        }
        EXPECT_EQ(light_end, r.lighting.size());
    }
}

TEST(BoxCompiler, LeavesMarkTheFacesThatLookIntoThem) {
    BoxCompileInfo info;
    BspWriter bsp;
    ASSERT_TRUE(BoxCompiler_Build(BoxCompiler_WaterRoom(), &bsp, &info, nullptr));
    const Raw r(bsp);
    std::vector<int> marked(r.faces.size(), 0);
    // Starts at 1 because leaf 0 is the shared solid one; info's lists use the same numbering as
    // the leaf records.
    for (int i = 1; i <= info.world_leafs; i++) {
        const BspDiskLeaf& leaf = r.leafs[(size_t)i];
        EXPECT_EQ(leaf.contents, info.leaf_contents[(size_t)i]);
        for (int m = leaf.firstmarksurface; m < leaf.firstmarksurface + leaf.nummarksurfaces; m++) {
            const BspDiskFace& f = r.faces[(size_t)r.marksurfaces[(size_t)m]];
            marked[(size_t)r.marksurfaces[(size_t)m]]++;
            const BspDiskPlane& p = r.planes[(size_t)f.planenum];
            // Some corner of the leaf's box lies in front of the face.
            const std::vector<float>& b = info.leaf_boxes[(size_t)i];
            double best = -1e9;
            for (int c = 0; c < 8; c++) {
                // The box is three minimums followed by three maximums, and the bits of c choose
                // between them: c = 5 is the largest x, the smallest y and the largest z.
                const float corner[3] = {b[(c & 1) ? 3 : 0], b[(c & 2) ? 4 : 1], b[(c & 4) ? 5 : 2]};
                const double d = Dot(corner, p.normal) - p.dist;
                best = std::max(best, f.side ? -d : d);
            }
            // A leaf that only touches the face's plane from behind would reach 0 at best, so the
            // margin rejects it.
            EXPECT_GT(best, 0.5);
        }
    }
    // Every face of the world is marked by exactly one leaf; the water's
    // surface has a face on each side.
    for (int i = 0; i < r.models[0].numfaces; i++) EXPECT_EQ(marked[(size_t)i], 1) << i;
    int water_faces = 0;
    for (const BspDiskFace& f : r.faces) {
        const BspDiskPlane& p = r.planes[(size_t)f.planenum];
        // The water's surface lies at z = -8. Faces looking up and down share that plane, so they
        // have to come in pairs.
        if (p.type == 2 && p.dist == -8) water_faces++;
    }
    EXPECT_EQ(water_faces % 2, 0);
    EXPECT_GE(water_faces, 2);
}

TEST(BoxCompiler, RefusesWhatItCannotBuild) {
    std::string error;
    BspWriter bsp;
    BoxLevel level = BoxCompiler_OneRoom();
    BoxBrush wedge = BoxCompiler_Box(0, 0, 0, 64, 64, 64, "*water", CONTENTS_WATER);
    wedge.slanted = true;
    level.brushes.push_back(wedge);
    EXPECT_FALSE(BoxCompiler_Build(level, &bsp, nullptr, &error));
    EXPECT_EQ(error, "a slanted box that is not solid");
    // Starting again from a plain room drops the wedge, so the next refusal can have only one
    // cause.
    level = BoxCompiler_OneRoom();
    level.submodels.push_back(BoxSubmodel{});
    EXPECT_FALSE(BoxCompiler_Build(level, &bsp, nullptr, &error));
    EXPECT_EQ(error, "a submodel without boxes");
    EXPECT_TRUE(BoxCompiler_Compile(level).empty());
    // A library call gives the bytes of a whole file.
    const std::vector<uint8_t> bytes = BoxCompiler_Compile(BoxCompiler_OneRoom());
    ASSERT_GT(bytes.size(), sizeof(BspHeader));
    EXPECT_EQ(Long(bytes, 0), BSP_VERSION);
}

// ---- Alias models and sprites ------------------------------------------------------------------

TEST(MdlWriter, LayoutOfBothVersions) {
    for (int32_t version : {ALIAS_VERSION, ALIAS_VERSION_EX}) {
        MdlWriterModel m = MdlWriter_Tetrahedron(version, 3);
        const std::vector<uint8_t> b = MdlWriter_Bytes(m);
        // The second version has one more four-byte field at the end of its header, at offset 84.
        const size_t header = version == ALIAS_VERSION ? 84 : 88;
        const size_t frame = 4 + 24 + 4 * 4;
        // One skin of 4 + 64 bytes, four vertices of 12, four triangles of 16 and three frames of
        // 44: 396 bytes with the short header and 400 with the long one.
        EXPECT_EQ(b.size(), header + (4 + 64) + 4 * 12 + 4 * 16 + 3 * frame);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), version == ALIAS_VERSION ? "VMAL" : "VMEX");
        EXPECT_EQ(Long(b, 4), version);
        EXPECT_EQ(Long(b, 48), 1);   // skins
        EXPECT_EQ(Long(b, 60), 4);   // vertices
        EXPECT_EQ(Long(b, 64), 4);   // triangles
        EXPECT_EQ(Long(b, 68), 3);   // frames
        if (version == ALIAS_VERSION_EX) {
            EXPECT_EQ(Long(b, 84), 4);
        }
        // Counts set by hand are written as they are.
        m.numverts = -7;
        m.numframes = 99;
        const std::vector<uint8_t> c = MdlWriter_Bytes(m);
        EXPECT_EQ(Long(c, 60), -7);
        EXPECT_EQ(Long(c, 68), 99);
        EXPECT_EQ(c.size(), b.size());
    }
}

TEST(SprWriter, HeaderAndFrames) {
    SprWriterSprite s;
    SprWriterFrame single;
    single.pictures.push_back(SprWriter_Picture(10, 6));
    SprWriterFrame group;
    group.type = 1;
    group.intervals = {0.5f, 1};
    group.pictures = {SprWriter_Picture(4, 20), SprWriter_Picture(2, 2)};
    s.frames = {single, group};
    const std::vector<uint8_t> b = SprWriter_Bytes(s);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VMSQ");
    // The two maximums come from different pictures, the width from the single one and the height
    // from the group's first, so one picture's size alone cannot pass.
    EXPECT_EQ(Long(b, 16), 10);  // the widest picture
    EXPECT_EQ(Long(b, 20), 20);  // the tallest
    // A group counts as one frame however many pictures it holds.
    EXPECT_EQ(Long(b, 24), 2);
    EXPECT_EQ(Long(b, 36), 0);   // the first frame is single
    // Half the width to the left, -10 / 2, and half the height up, 6 / 2.
    EXPECT_EQ(Long(b, 40), -5);  // its origin: centred
    EXPECT_EQ(Long(b, 44), 3);
    // After the 36-byte header the single frame takes its type, 16 bytes and 60 texels. The group
    // takes its type, a count, two intervals, then 16 bytes and the texels of each picture: 36 +
    // 80 + 132 = 248.
    EXPECT_EQ(b.size(), 36 + (4 + 16 + 60) + (4 + 4 + 8 + 16 + 80 + 16 + 4));
}

}  // namespace
