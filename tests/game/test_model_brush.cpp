// Model table and brush models: levels written by the box compiler and the raw
// BSP writer, loaded back; malformed levels; the point and visibility queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"
#include "render/r_model.h"
#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"

namespace {

constexpr int32_t kMemory = 16 * 1024 * 1024;
// The expected error messages spell this name out as text, so changing it here breaks the message
// comparisons in the texture and malformed-level tests.
const char* const kName = "maps/test.bsp";

// Gives each test a temporary game directory, one memory block and a newly initialised model
// table. Most tests go Compile, then Load, then read the returned model; the refusal tests go
// through LoadError or Fatal, which turn the DeviceExit exception into its message. The engine
// state is global, so SetUp has to set again whatever an earlier test may have changed.
class ModelBrush : public ::testing::Test {
protected:
    std::string root;
    void* block = nullptr;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place; a string
        // literal could not be changed.
        char pattern[] = "/tmp/torvi-model-brush-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        DevTest_Reset(root.c_str());
        // Static storage keeps the argument array alive after SetUp returns, in case the pointer
        // is kept.
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
        block = std::malloc(kMemory);
        Memory_Init(block, kMemory);
        HostParameters parms{};
        parms.base_directory = "/Torvi II";
        COM_Init(&parms);
        Mod_Init();
        R_InitDefaultTexture();
        // A global that LiquidBlackAndTranslucentFaces changes, so it is set for every test rather
        // than taken over from the last one.
        r_transwater.value = 1;
    }
    void TearDown() override {
        // Files are closed before their directory is removed. Slot 0 is left out.
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        std::filesystem::remove_all(root);
        // From here until the next SetUp, any pointer into the block is dead, so a test must not
        // keep models or textures in variables that outlive it.
        std::free(block);
    }

    // A file of the game directory, as the file system finds it.
    void WriteGameFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        // "Torvi II" repeats base_directory from SetUp, and LoadModelThroughTheFileSystem builds
        // the same path to delete its file. The three have to change together.
        const std::filesystem::path path = std::filesystem::path(root) / "Torvi II" / "data1" / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the method returns.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }

    // Builds a level in memory. With info given, the compiler also reports the leaf count, boxes
    // and contents it made, which gives the tests an account of the tree to compare with the
    // loaded model.
    static BspWriter Compile(const BoxLevel& level, BoxCompileInfo* info = nullptr) {
        BspWriter bsp;
        std::string error;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and so cannot stand
        // in a function that returns one. A failed build is reported with the compiler's text, and
        // the writer is returned as it is.
        EXPECT_TRUE(BoxCompiler_Build(level, &bsp, info, &error)) << error;
        return bsp;
    }

    // Loads from memory without the file system, so the load state has to be set by hand. The same
    // name gives the same slot: a second Load in a test fills the model that earlier pointers
    // already refer to. The other overload passes temporary bytes, so tests that read the model
    // afterwards depend on the loader keeping no pointer into them.
    static Model* Load(const std::vector<uint8_t>& bytes, const char* name = kName) {
        Model* m = Mod_ForName(name);
        m->loadstate = MODEL_PRESENT;
        Mod_LoadBrushModel(m, bytes.data(), (int32_t)bytes.size());
        return m;
    }
    static Model* Load(const BspWriter& bsp, const char* name = kName) {
        return Load(BspWriter_Bytes(&bsp), name);
    }

    // The message of the fatal error of loading the bytes, or "" with a failure.
    static std::string LoadError(const std::vector<uint8_t>& bytes) {
        // A refused load leaves the slot under the same name, and the next LoadError in a table of
        // cases loads over it. The cases therefore also show that a load does not depend on the
        // last one having succeeded.
        try {
            Load(bytes);
        } catch (const DeviceExit& exit) {
            EXPECT_EQ(exit.code, 1);
            return exit.message;
        }
        // A non-fatal failure, so a loop over cases goes on to the next one.
        ADD_FAILURE() << "the level loaded";
        return "";
    }
    // The counterpart of LoadError for any action; it does not look at the exit code.
    static std::string Fatal(const std::function<void()>& action) {
        try {
            action();
        } catch (const DeviceExit& exit) {
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }
};

// The contents a point has in a hull, walking its clip nodes.
int HullContents(const BspHull* hull, const Vec3 p) {
    int num = hull->firstclipnode;
    int steps = 0;
    // A child number of 0 or more is another clip node; a negative one is the contents value
    // itself and ends the walk.
    while (num >= 0) {
        EXPECT_LE(num, hull->lastclipnode);
        const BspClipNode* node = hull->clipnodes + num;
        const BspPlane* plane = hull->planes + node->planenum;
        const float d = Vec_DotProduct(p, plane->normal) - plane->dist;
        // Child 0 is the front side and child 1 the back. A point exactly on the plane has d = 0
        // and goes to the front here.
        num = node->children[d < 0 ? 1 : 0];
        // Children that form a loop would keep the walk going forever. The 0 returned then cannot
        // be mistaken for a result, since a finished walk gives a negative number.
        if (++steps > 100000) return 0;
    }
    return num;
}

// The leaf must belong to this model's array, since the index is a pointer difference. Visibility
// rows have no bit for leaf 0, so callers subtract 1 to get the bit number.
int LeafIndex(const Model* m, const BspLeaf* leaf) {
    return (int)(leaf - m->leafs);
}

// The lowest bit of a byte comes first: i = 10 reads byte 1, bit 2.
bool RowBit(const uint8_t* row, int i) {
    return (row[i >> 3] >> (i & 7)) & 1;
}

// ---- Whole levels --------------------------------------------------------------------------

TEST_F(ModelBrush, OneRoomLoadsEveryLump) {
    BoxCompileInfo info;
    const BspWriter bsp = Compile(BoxCompiler_OneRoom(), &info);
    Model* m = Load(bsp);

    EXPECT_EQ(m->type, MODEL_BRUSH);
    EXPECT_EQ(m->numframes, 2);
    EXPECT_EQ(m->flags, 0);
    EXPECT_EQ(m->numsubmodels, 1);
    // The count leaves out leaf 0, the solid outside, so valid leaf indices run from 1 to numleafs
    // inclusive and the array holds one more.
    EXPECT_EQ(m->numleafs, info.world_leafs);
    // A side 512 units wide has to be cut to keep its faces within the extent limit of 256, so six
    // sides give more than six faces.
    EXPECT_GT(m->numsurfaces, 6);
    EXPECT_EQ(m->firstmodelsurface, 0);
    EXPECT_EQ(m->nummodelsurfaces, m->numsurfaces);
    // The room's box widened by one.
    EXPECT_FLOAT_EQ(m->mins[0], -257);
    EXPECT_FLOAT_EQ(m->maxs[2], 193);
    Vec3 corner = {257, 257, 193};
    // The radius reaches the corner farthest from the origin: the square root of 257² + 257² +
    // 193² = 169347, about 411.5.
    EXPECT_FLOAT_EQ(m->radius, Vec_Length(corner));
    EXPECT_EQ(m->leafs[0].contents, CONTENTS_SOLID);
    ASSERT_NE(m->lightdata, nullptr);
    ASSERT_NE(m->visdata, nullptr);
    ASSERT_NE(m->entities, nullptr);
    // The compiler's entity text ends in a zero byte that is part of the lump, hence the + 1.
    // EntityTextIsTerminated covers a lump without one.
    EXPECT_EQ(std::strlen(m->entities) + 1, (size_t)mod_entitylength);
    EXPECT_NE(std::strstr(m->entities, "info_player_start"), nullptr);
    // An edge on disk is two 16-bit vertex numbers, 4 bytes.
    EXPECT_EQ(m->numedges, (int32_t)bsp.lumps[LUMP_EDGES].size() / 4);
    EXPECT_EQ(m->numtextures, 3);  // wall, floor, sky1

    for (int32_t i = 0; i < m->numsurfaces; i++) {
        const BspSurface* s = &m->surfaces[i];
        ASSERT_NE(s->texinfo->texture, nullptr);
        // Every vertex lies on the face's plane.
        for (int32_t e = 0; e < s->numedges; e++) {
            const int32_t se = m->surfedges[s->firstedge + e];
            // The sign of a surface edge gives its direction. A value of 7 starts at
            // edges[7].v[0]; -7 walks the same edge backwards and starts at edges[7].v[1].
            const BspVertex* v = &m->vertexes[se >= 0 ? m->edges[se].v[0] : m->edges[-se].v[1]];
            EXPECT_NEAR(Vec_DotProduct(v->position, s->plane->normal), s->plane->dist, 0.01);
        }
        if (!std::strncmp(s->texinfo->texture->name, "sky", 3)) {
            // SURF_BACKSIDE depends on which way the face looks along its plane, not on its
            // texture, so it is masked out before comparing.
            EXPECT_EQ(s->flags & ~SURF_BACKSIDE, SURF_SKY | SURF_SPECIAL);
            EXPECT_EQ(s->samples, nullptr);
        } else {
            EXPECT_EQ(s->flags & ~SURF_BACKSIDE, 0);
            EXPECT_LE(s->extents[0], 256);
            EXPECT_LE(s->extents[1], 256);
            EXPECT_NE(s->samples, nullptr);
            EXPECT_EQ(s->styles[0], 0);
            EXPECT_FLOAT_EQ(s->texinfo->mipadjust, 1);
        }
    }
    // Hull 0 is the drawing tree; hulls 1 to 5 the clip lumps with their boxes.
    EXPECT_EQ(m->hulls[0].clipnodes[0].planenum, (int32_t)(m->nodes[0].plane - m->planes));
    // Hull 0 is built from the drawing nodes, so its last index comes from numnodes. The clip
    // hulls share one clip node array and end at numclipnodes - 1.
    EXPECT_EQ(m->hulls[0].lastclipnode, m->numnodes - 1);
    EXPECT_FLOAT_EQ(m->hulls[1].clip_mins[2], -24);
    EXPECT_FLOAT_EQ(m->hulls[5].clip_maxs[0], 48);
    EXPECT_EQ(m->hulls[3].lastclipnode, m->numclipnodes - 1);
    EXPECT_EQ(m->hulls[6].planes, nullptr);
}

TEST_F(ModelBrush, PointsFallInTheirLeavesAndHulls) {
    BoxCompileInfo info;
    Model* m = Load(Compile(BoxCompiler_WaterRoom(), &info));
    ASSERT_EQ(m->numleafs, info.world_leafs);
    int water = 0;
    // Starts at 1 because leaf 0 is the solid outside and is not one of the open leaves to sample.
    for (int i = 1; i <= info.world_leafs; i++) {
        const std::vector<float>& b = info.leaf_boxes[i];
        // A leaf box holds its minimums in b[0] to b[2] and its maximums in b[3] to b[5].
        Vec3 centre = {(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2};
        // The leaves cut by the ramp: only their top corner is sure to be open.
        if (b[0] >= 256 && b[3] <= 384 && b[5] <= 64) {
            // For a box from x 256 to 384 and z 0 to 64, the centre (320, 32) lies exactly on the
            // slope. The point moved to (257, 63) has the ramp only 0.5 high beneath it and is
            // surely open.
            centre[0] = b[0] + 1;
            centre[2] = b[5] - 1;
        }
        BspLeaf* leaf = Mod_PointInLeaf(centre, m);
        EXPECT_EQ(LeafIndex(m, leaf), i);
        EXPECT_EQ(leaf->contents, info.leaf_contents[i]);
        if (leaf->contents == CONTENTS_WATER) {
            water++;
            EXPECT_EQ(leaf->ambient_sound_level[0], 128);
        }
        // Hull 0 (made from the nodes) agrees with the leaves.
        EXPECT_EQ(HullContents(&m->hulls[0], centre), leaf->contents);
    }
    EXPECT_GE(water, 2);  // the pool and the window

    const Vec3 outside = {0, 0, 1000};
    // A point outside the room ends in the shared solid leaf 0, not in a null pointer.
    EXPECT_EQ(Mod_PointInLeaf(outside, m), m->leafs);
    const Vec3 below_ramp = {352, 0, 8};
    const Vec3 above_ramp = {352, 0, 56};
    // At x 352 the ramp is (352 - 256) / 2 = 48 high, so z 8 is inside it and z 56 above it.
    EXPECT_EQ(Mod_PointInLeaf(below_ramp, m)->contents, CONTENTS_SOLID);
    EXPECT_EQ(Mod_PointInLeaf(above_ramp, m)->contents, CONTENTS_EMPTY);
    bool slanted = false;
    // Plane types 0 to 2 are the axial ones; 3 and up mean a slanted normal, which only the ramp
    // can bring into a level of boxes.
    for (int32_t i = 0; i < m->numplanes; i++) slanted |= m->planes[i].type >= 3;
    EXPECT_TRUE(slanted);

    // Hull 1 is grown by the player's box: 16 sideways, 24 below, 32 above.
    const BspHull* h1 = &m->hulls[1];
    const Vec3 near_wall = {-500, 0, 100};
    const Vec3 off_wall = {-490, 0, 100};
    const Vec3 low = {-450, 200, 20};
    const Vec3 standing = {-450, 200, 24.5f};
    const Vec3 high = {-450, 200, 256 - 31};
    const Vec3 in_pool = {0, 0, -30};
    // With a half width of 16, solid at x -500 and free at -490 put the wall's face somewhere
    // between -516 and -506.
    EXPECT_EQ(HullContents(h1, near_wall), CONTENTS_SOLID);
    EXPECT_EQ(HullContents(h1, off_wall), CONTENTS_EMPTY);
    // The box reaches 24 below its origin. At z 20 its bottom is at -4, in the floor; at 24.5 it
    // is at 0.5 and clear.
    EXPECT_EQ(HullContents(h1, low), CONTENTS_SOLID);
    EXPECT_EQ(HullContents(h1, standing), CONTENTS_EMPTY);
    // The origin is at z 225 and the box reaches 32 above it, to 257, one unit into the ceiling at
    // 256.
    EXPECT_EQ(HullContents(h1, high), CONTENTS_SOLID);
    // Clip hulls know no liquids: the pool is open space there.
    EXPECT_EQ(HullContents(h1, in_pool), CONTENTS_EMPTY);
    EXPECT_EQ(HullContents(&m->hulls[0], in_pool), CONTENTS_WATER);
    // On the ramp (rising 1 in 2 from x 256): the box's lower front corner rests on it.
    const Vec3 on_ramp_low = {320, 0, 24 + 40 - 1};
    const Vec3 on_ramp_high = {320, 0, 24 + 40 + 1};
    // The box's front edge is at x 320 + 16 = 336, where the ramp is (336 - 256) / 2 = 40 high.
    // The origin rests at 40 + 24 = 64, so 63 is solid and 65 is free.
    EXPECT_EQ(HullContents(h1, on_ramp_low), CONTENTS_SOLID);
    EXPECT_EQ(HullContents(h1, on_ramp_high), CONTENTS_EMPTY);
    // Hull 5 is wider still.
    const Vec3 hull5 = {-480, 0, 100};
    // Hull 5 reaches 48 sideways: from x -480 it extends to -528, past the wall that hull 1 still
    // clears at -490.
    EXPECT_EQ(HullContents(&m->hulls[5], hull5), CONTENTS_SOLID);
}

TEST_F(ModelBrush, LiquidBlackAndTranslucentFaces) {
    BoxLevel level = BoxCompiler_WaterRoom();
    // The plain water room has no black face and no "*RTEX078b" face, so one brush of each is
    // added; the counts at the end check that both kinds were met.
    level.brushes.push_back(BoxCompiler_Box(-256, 200, 0, -128, 256, 64, "*BLACK"));
    level.brushes.push_back(BoxCompiler_Box(-256, -256, 128, -128, -240, 192, "*RTEX078b", CONTENTS_WATER));
    const BspWriter bsp = Compile(level);
    for (int pass = 0; pass < 2; pass++) {
        // Has to be set before Load: the loader decides on translucency while it makes the
        // surfaces, and the flags are not worked out again later.
        r_transwater.value = (float)pass;
        Model* m = Load(bsp);
        int liquid = 0, black = 0, lowlight = 0, rtex = 0;
        for (int32_t i = 0; i < m->numsurfaces; i++) {
            const BspSurface* s = &m->surfaces[i];
            const char* name = s->texinfo->texture->name;
            if (name[0] != '*') continue;
            if (!std::strcmp(name, "*BLACK")) {
                black++;
                EXPECT_EQ(s->flags & ~SURF_BACKSIDE, SURF_BLACK | SURF_SPECIAL);
                // A black face is special but not liquid. Its extents come from its own vertices,
                // not from the fixed range that liquids get.
                EXPECT_GE(s->extents[0], 0);
                EXPECT_LT(s->extents[0], 16384);
                continue;
            }
            liquid++;
            EXPECT_TRUE(s->flags & SURF_LIQUID);
            EXPECT_TRUE(s->flags & SURF_SPECIAL);
            // Liquids get a fixed texture range whatever their size: from -8192 over an extent of
            // 16384, so it is centred on 0.
            EXPECT_EQ(s->texturemins[0], -8192);
            EXPECT_EQ(s->extents[1], 16384);
            if (!std::strcmp(name, "*lowlight1")) {
                lowlight++;
                EXPECT_TRUE(s->flags & SURF_TRANSLUCENT);
            } else if (!std::strcmp(name, "*RTEX078b")) {
                rtex++;
                // This name follows r_transwater, opaque in pass 0 and translucent in pass 1,
                // while "*lowlight1" is translucent in both and the remaining liquids in neither.
                EXPECT_EQ((s->flags & SURF_TRANSLUCENT) != 0, pass == 1);
            } else {
                EXPECT_FALSE(s->flags & SURF_TRANSLUCENT);
            }
        }
        // Without these counts the loop would pass on a level whose special faces had been lost.
        EXPECT_GT(liquid, 0);
        EXPECT_GT(black, 0);
        EXPECT_GT(lowlight, 0);
        EXPECT_GT(rtex, 0);
    }
}

// The world's slot and the slots "*1" to "*3" use the same planes, surfaces and nodes. What sets a
// submodel apart is its face range, its bounds and the node at which each hull starts.
TEST_F(ModelBrush, SubmodelsShareTheWorldsArrays) {
    const BspWriter bsp = Compile(BoxCompiler_Submodels(3));
    Model* world = Load(bsp);
    ASSERT_EQ(world->numsubmodels, 4);
    const int32_t known = mod_numknown;
    EXPECT_EQ(known, 4);
    // Asked for after the load: Mod_ForName would make an empty slot for an unknown name, and the
    // unchanged mod_numknown shows that it did not.
    Model* sub[4] = {world, Mod_ForName("*1"), Mod_ForName("*2"), Mod_ForName("*3")};
    EXPECT_EQ(mod_numknown, known);  // all were made by the loader
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(sub[i]->loadstate, MODEL_PRESENT);
        EXPECT_EQ(sub[i]->type, MODEL_BRUSH);
        EXPECT_EQ(sub[i]->planes, world->planes);
        EXPECT_EQ(sub[i]->surfaces, world->surfaces);
        EXPECT_EQ(sub[i]->nodes, world->nodes);
        // Leaves are counted for the world alone; a submodel is reached through its hulls.
        EXPECT_EQ(sub[i]->numleafs, 0);
        const BspSubmodel* bm = &world->submodels[i];
        EXPECT_EQ(sub[i]->firstmodelsurface, bm->firstface);
        EXPECT_EQ(sub[i]->nummodelsurfaces, bm->numfaces);
        EXPECT_GT(bm->numfaces, 0);
        EXPECT_EQ(sub[i]->hulls[0].firstclipnode, bm->headnode[0]);
        EXPECT_EQ(sub[i]->hulls[2].firstclipnode, bm->headnode[2]);
        // The last index is the end of the whole shared array, not of the submodel's own part, so
        // it is a bound for valid numbers and says nothing about which nodes belong to the model.
        EXPECT_EQ(sub[i]->hulls[2].lastclipnode, world->numclipnodes - 1);
        EXPECT_FLOAT_EQ(sub[i]->mins[0], bm->mins[0]);
        EXPECT_FLOAT_EQ(sub[i]->maxs[2], bm->maxs[2]);
        EXPECT_FLOAT_EQ(sub[i]->radius, Mod_RadiusFromBounds(bm->mins, bm->maxs));
        EXPECT_NE(sub[i]->hulls[0].firstclipnode, world->hulls[0].firstclipnode);
        // A point inside the submodel's box is solid in its own hull 0 and hull 1.
        const Vec3 p = {(bm->mins[0] + bm->maxs[0]) / 2, 0, 64};
        EXPECT_EQ(HullContents(&sub[i]->hulls[0], p), CONTENTS_SOLID);
        EXPECT_EQ(HullContents(&sub[i]->hulls[1], p), CONTENTS_SOLID);
        // The bounds are 1 wider than the brush and hull 1 grows it by 16, so the solid ends 15
        // beyond maxs. A point 40 beyond is well clear.
        const Vec3 beside = {bm->maxs[0] + 40, 0, 64};
        EXPECT_EQ(HullContents(&sub[i]->hulls[1], beside), CONTENTS_EMPTY);
    }
    // Every second door has a lintel: a taller box.
    EXPECT_FLOAT_EQ(sub[1]->maxs[2], 129);
    // Bounds are widened by one: 129 is a top at 128, and 145 a top 16 higher, the lintel.
    EXPECT_FLOAT_EQ(sub[2]->maxs[2], 145);
    // The brushes span 32 + 16 = 48 in x, and one unit on either side makes 50.
    EXPECT_FLOAT_EQ(sub[3]->maxs[0] - sub[3]->mins[0], 32 + 16 + 2);
    // The world keeps the values of submodel 0.
    EXPECT_EQ(world->hulls[0].firstclipnode, world->submodels[0].headnode[0]);
    EXPECT_EQ(world->numleafs, world->submodels[0].visleafs);
    EXPECT_STREQ(world->name, kName);

    // Loading the level again (a restart) reuses the slots by name.
    Mod_ClearAll();
    // Mod_ClearAll leaves the names in the table, so this load finds its four old slots and
    // mod_numknown stays at 4.
    Load(bsp);
    EXPECT_EQ(mod_numknown, known);
    EXPECT_EQ(Mod_ForName("*3")->loadstate, MODEL_PRESENT);

    // A name the level does not define is read as a file and is not found.
    EXPECT_EQ(Mod_FindAndLoad("*4", 0), nullptr);
}

// With one submodel there is nothing beyond the world itself, so the world's slot is the only one
// in the table.
TEST_F(ModelBrush, SingleSubmodelMakesNoStarSlots) {
    Load(Compile(BoxCompiler_OneRoom()));
    EXPECT_EQ(mod_numknown, 1);
}

TEST_F(ModelBrush, VisibilityRows) {
    BoxCompileInfo info;
    Model* m = Load(Compile(BoxCompiler_PillarGrid(5), &info));
    // A grid of n pillars a side has (2n + 1)² cells less n² pillars: 11² - 5² = 96 leaves. The
    // same count gives 21 for two pillars and 8 for one.
    ASSERT_EQ(info.world_leafs, 96);
    EXPECT_EQ(m->numleafs, 96);
    // Leaf 0 sees everything at no cost.
    const uint8_t* all = Mod_LeafPVS(m->leafs, m);
    for (int i = 0; i < MOD_VISROW_SIZE; i++) ASSERT_EQ(all[i], 0xFF);

    std::vector<std::vector<uint8_t>> rows;
    int hidden = 0;
    for (int i = 1; i <= 96; i++) {
        ASSERT_NE(m->leafs[i].compressed_vis, nullptr);
        const uint8_t* row = Mod_LeafPVS(&m->leafs[i], m);
        // Copied straight away, since a later call may write into the same buffer, as
        // Mod_DecompressVis does. A kept pointer would make the rows equal and the symmetry check
        // below empty.
        rows.emplace_back(row, row + 13);  // 96 leaves: 12 bytes; one more is harmless
        // Leaf i has bit i - 1, because leaf 0 takes no place in a row.
        EXPECT_TRUE(RowBit(row, i - 1)) << "leaf " << i << " does not see itself";
    }
    for (int i = 0; i < 96; i++) {
        for (int j = 0; j < 96; j++) {
            // Sight has to be mutual: if leaf i sees leaf j, then j sees i.
            EXPECT_EQ(RowBit(rows[i].data(), j), RowBit(rows[j].data(), i));
            if (!RowBit(rows[i].data(), j)) hidden++;
        }
    }
    // A table in which everything is visible would pass both checks above, so at least one hidden
    // pair is required.
    EXPECT_GT(hidden, 0);

    // A corner leaf cannot see past the pillar beside it along the diagonal.
    const Vec3 corner = {48, 48, 64};
    // The centre of cell 4 on both axes, with cells 96 wide: 4 * 96 + 48 = 432.
    const Vec3 behind = {4 * 96 + 48, 4 * 96 + 48, 64};
    BspLeaf* a = Mod_PointInLeaf(corner, m);
    BspLeaf* b = Mod_PointInLeaf(behind, m);
    const uint8_t* row = Mod_LeafPVS(a, m);
    EXPECT_FALSE(RowBit(row, LeafIndex(m, b) - 1));
}

TEST_F(ModelBrush, VisibilityKinds) {
    BoxLevel level = BoxCompiler_PillarGrid(2);
    level.vis = BOX_VIS_ALL;
    Model* m = Load(Compile(level));
    // Read before the second load, which refills the slot m points to. Both levels have the same
    // boxes and so the same number of leaves.
    const int32_t n = m->numleafs;
    const uint8_t* row = Mod_LeafPVS(&m->leafs[1], m);
    for (int i = 0; i < n; i++) EXPECT_TRUE(RowBit(row, i));

    level.vis = BOX_VIS_NONE;
    m = Load(Compile(level));
    // An empty visibility lump gives null pointers rather than an empty array, and Mod_LeafPVS
    // then answers with every leaf visible.
    EXPECT_EQ(m->visdata, nullptr);
    EXPECT_EQ(m->leafs[1].compressed_vis, nullptr);
    row = Mod_LeafPVS(&m->leafs[1], m);
    // One bit a leaf, rounded up to whole bytes: 21 leaves take (21 + 7) / 8 = 3.
    for (int i = 0; i < (n + 7) / 8; i++) EXPECT_EQ(row[i], 0xFF);
}

// Visibility behind walls: a wall across the room with a doorway, a pillar,
// a pool and a ramp. Two points joined by a line through open space (walked
// in 1-unit steps) always lie in leaves that see each other; the wall hides
// part of each side from the other, while water and the ramp hide nothing.
TEST_F(ModelBrush, VisibilityBehindWallsNeverHidesWhatALineReaches) {
    BoxLevel level;
    level.vis = BOX_VIS_WALLS;
    // This brush and the next two make one wall from x -16 to 16, leaving a doorway from y -32 to
    // 32 and z 0 to 96. The door points chosen in the loop below rely on these numbers.
    level.brushes.push_back(BoxCompiler_Box(-16, -256, 0, 16, -32, 192));
    level.brushes.push_back(BoxCompiler_Box(-16, 32, 0, 16, 256, 192));
    level.brushes.push_back(BoxCompiler_Box(-16, -32, 96, 16, 32, 192));
    level.brushes.push_back(BoxCompiler_Box(96, 96, 0, 128, 128, 192));
    level.brushes.push_back(BoxCompiler_Box(-200, -200, 0, -100, -100, 48, "wall", CONTENTS_WATER));
    BoxBrush ramp = BoxCompiler_Box(100, -250, 0, 250, -150, 64);
    ramp.slanted = true;
    // The normal (-1, 0, 2) has length root 5, so dividing by it makes a unit normal. The distance
    // is taken at the foot, x 100 and z 0. The slope is z = (x - 100) / 2, which meets the box's
    // top of 64 at x 228.
    const float root5 = std::sqrt(5.0f);
    ramp.normal[0] = -1 / root5;
    ramp.normal[1] = 0;
    ramp.normal[2] = 2 / root5;
    ramp.dist = -100 / root5;
    level.brushes.push_back(ramp);
    Model* m = Load(Compile(level));

    // Water counts as open, since liquids do not stop sight; only solid leaves do.
    auto open = [m](const Vec3 p) { return Mod_PointInLeaf(p, m)->contents != CONTENTS_SOLID; };
    // Returns a copy of the row, so the caller can look up other points without losing it.
    auto row_of = [m](const Vec3 p) {
        const uint8_t* row = Mod_LeafPVS(Mod_PointInLeaf(p, m), m);
        return std::vector<uint8_t>(row, row + (m->numleafs + 7) / 8);
    };
    uint32_t seed = 12345;
    // A small generator of its own, so the same lines are tried on each platform and a failure can
    // be repeated. The lowest 8 bits, the least random, are dropped. The 24 left fit a float
    // exactly, and dividing by 2^24 = 16777216 gives a fraction of the range.
    auto random = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    int clear = 0, blocked = 0, hidden = 0;
    for (int n = 0; n < 3000; n++) {
        // Braces evaluate their values from left to right, which keeps the sequence of numbers
        // fixed. The ranges stay one unit inside the room's walls.
        Vec3 a = {random(-255, 255), random(-255, 255), random(1, 191)};
        Vec3 b = {random(-255, 255), random(-255, 255), random(1, 191)};
        if (n % 2) {
            // Half the lines pass through the doorway, where sight is narrowest.
            const Vec3 door = {0, random(-32, 32), random(0, 96)};
            const float f = random(0.1f, 0.9f);
            // Places b so that the line from a goes through door, which lies at the fraction 1 - f
            // of the way. With f = 0.5, b mirrors a through the door; with f = 0.9 it is nine
            // times as far behind the door as a is in front. Keeping f at 0.9 or less keeps the
            // divisor from 0.
            for (int k = 0; k < 3; k++) b[k] = door[k] + (door[k] - a[k]) * f / (1 - f);
            // The extended line may leave the room; such a b is dropped rather than clamped, since
            // clamping would bend the line away from the doorway.
            if (b[0] < -255 || b[0] > 255 || b[1] < -255 || b[1] > 255 || b[2] < 1 || b[2] > 191) continue;
        }
        // Solid ends have no sight to test. Leaf 0 is solid, so after this check the bit number of
        // b is not -1.
        if (!open(a) || !open(b)) continue;
        const float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                       (b[2] - a[2]) * (b[2] - a[2]));
        bool through = true;
        // The last step may stop up to one unit short of b, which is fine because b itself was
        // found open above.
        for (float f = 0; f <= length && through; f += 1) {
            const Vec3 p = {a[0] + (b[0] - a[0]) * f / length, a[1] + (b[1] - a[1]) * f / length,
                            a[2] + (b[2] - a[2]) * f / length};
            through = open(p);
        }
        const int leaf_b = LeafIndex(m, Mod_PointInLeaf(b, m)) - 1;
        const bool seen = RowBit(row_of(a).data(), leaf_b);
        // The check goes one way. An open line must be visible, but a blocked line may still be
        // marked visible, as a row speaks for whole leaves and other points in them may see each
        // other.
        if (through) {
            clear++;
            EXPECT_TRUE(seen) << "from " << a[0] << " " << a[1] << " " << a[2] << " to " << b[0] << " " << b[1] << " "
                              << b[2];
        } else {
            blocked++;
            hidden += !seen;
        }
    }
    // Keeps the test from passing on too few lines: over 300 must be open, and more than a tenth
    // of the blocked ones must be hidden. A table that shows everything would fail the second.
    EXPECT_GT(clear, 300);
    EXPECT_GT(hidden, blocked / 10) << blocked << " lines blocked";

    // The far corners on either side of the wall, above the doorway's height.
    const Vec3 west = {-240, 240, 180}, east = {240, 240, 180};
    // Both points are at z 180, above the doorway's top at 96, and at y 240, far to the side of
    // its edge at 32.
    EXPECT_FALSE(RowBit(row_of(west).data(), LeafIndex(m, Mod_PointInLeaf(east, m)) - 1));
    // Across the pool and over the ramp.
    const Vec3 past_pool = {-240, -240, 40}, by_pool = {-60, -60, 40};
    // Both points are at z 40, under the water's surface at 48, so the line runs through the pool
    // from corner to corner and not over it.
    EXPECT_TRUE(RowBit(row_of(past_pool).data(), LeafIndex(m, Mod_PointInLeaf(by_pool, m)) - 1));
    const Vec3 ramp_foot = {60, -200, 20}, past_ramp = {250, -200, 100};
    // The line rises 80 over 190 units and is at about z 91 where the ramp reaches its top of 64
    // at x 228, so it stays above the slope all the way.
    EXPECT_TRUE(RowBit(row_of(ramp_foot).data(), LeafIndex(m, Mod_PointInLeaf(past_ramp, m)) - 1));
}

TEST_F(ModelBrush, DecompressVisCodes) {
    Model m{};
    m.numleafs = 100;  // 13 bytes
    // A non-zero byte stands for itself; a zero is followed by the number of zero bytes to write.
    // This reads as 0x81, three zeros, 0x7F and 200 zeros.
    const uint8_t code[] = {0x81, 0, 3, 0x7F, 0, 200};
    m.visdata = const_cast<uint8_t*>(code);
    m.visdatasize = sizeof code;
    // The first call serves to get at the shared row buffer. Filling it with 0xAA shows, after the
    // second call, which bytes the decoder wrote and which it left alone.
    std::memset(Mod_DecompressVis(code, &m), 0xAA, MOD_VISROW_SIZE);
    const uint8_t* row = Mod_DecompressVis(code, &m);
    const uint8_t want[13] = {0x81, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(row, want, sizeof want));
    // The zero run is written in full past the row (up to the row buffer).
    EXPECT_EQ(row[204], 0);
    // 1 + 3 + 1 + 200 = 205 bytes are written, indices 0 to 204, so 205 is the first to keep its
    // filler.
    EXPECT_EQ(row[205], 0xAA);

    // A run that would pass the end of the 1024-byte row is cut there.
    m.numleafs = MAX_MAP_LEAFS;
    // 1020 plain bytes and a run of 255 would make 1275. The run has room for 4 zeros, indices
    // 1020 to 1023.
    std::vector<uint8_t> big(1020, 0xFF);
    big.push_back(0);
    big.push_back(255);
    m.visdata = big.data();
    m.visdatasize = (int32_t)big.size();
    row = Mod_DecompressVis(big.data(), &m);
    EXPECT_EQ(row[1019], 0xFF);
    EXPECT_EQ(row[1023], 0);

    // Data that ends before the row does is not read past its end.
    std::vector<uint8_t> cut = {0xFF, 0xFF, 0};
    // 64 leaves need 8 bytes. The data holds two plain bytes and a zero with no count after it, so
    // the rest of the row has to come out as zeros.
    m.numleafs = 64;
    m.visdata = cut.data();
    m.visdatasize = (int32_t)cut.size();
    row = Mod_DecompressVis(cut.data(), &m);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[7], 0);

    // No data: every leaf of the row is visible.
    m.numleafs = 20;
    // 20 leaves take 3 bytes, so index 2 is the row's last.
    row = Mod_DecompressVis(nullptr, &m);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[2], 0xFF);
}

TEST_F(ModelBrush, PointInLeafRefusesModelsWithoutNodes) {
    EXPECT_EQ(Fatal([] {
                  const Vec3 p = {0, 0, 0};
                  Mod_PointInLeaf(p, nullptr);
              }),
              "Mod_PointInLeaf: NULL model");
    // The slot is never loaded, so it has no nodes. Setting the type by hand is enough to reach
    // the second message, which also has to name the model.
    Model* alias = Mod_ForName("progs/thing.mdl");
    alias->type = MODEL_ALIAS;
    EXPECT_EQ(Fatal([alias] {
                  const Vec3 p = {0, 0, 0};
                  Mod_PointInLeaf(p, alias);
              }),
              "Mod_PointInLeaf: model w/o nodes : progs/thing.mdl");
    // A plane through the point sends it to the back child.
    Model* m = Load(Compile(BoxCompiler_PillarGrid(1)));
    const Vec3 on_face = {96, 48, 64};
    EXPECT_EQ(Mod_PointInLeaf(on_face, m)->contents, CONTENTS_EMPTY);
}

// '*' stands for any text.
bool Glob(const char* pattern, const char* text) {
    if (!*pattern) return !*text;
    // A star either stands for nothing, and the pattern moves on, or takes one more character and
    // is tried again. "node * is" thus matches "node 12 is" with the star taking "12".
    if (*pattern == '*') return Glob(pattern + 1, text) || (*text && Glob(pattern, text + 1));
    return *pattern == *text && Glob(pattern + 1, text + 1);
}

template <typename T>
void EditRecords(BspWriter* bsp, int lump, const std::function<void(std::vector<T>&)>& edit) {
    // Works on a copy of the lump as typed records and writes the whole of it back, so an edit may
    // also change the number of records. T must be the lump's own record type. Callers name it
    // explicitly, as it cannot be deduced from a lambda.
    std::vector<T> records = BspWriter_GetLump<T>(*bsp, lump);
    edit(records);
    BspWriter_SetLump(bsp, lump, records);
}

// ---- Textures -------------------------------------------------------------------------------

BoxLevel TextureLevel(std::vector<BspWriterTexture> textures) {
    BoxLevel level = BoxCompiler_OneRoom();
    // The listed textures take the first places of the directory in the order given. Names the
    // room uses but the list lacks come after them, which is why "sky1" is at index 2 when only
    // "wall" is listed.
    level.textures = std::move(textures);
    return level;
}

// 16 is the smallest size above zero that passes the loader's check for multiples of 16.
BspWriterTexture Tex(const std::string& name, uint32_t w = 16, uint32_t h = 16) {
    BspWriterTexture t;
    t.name = name;
    t.width = w;
    t.height = h;
    return t;
}

TEST_F(ModelBrush, TexturesCopiedWithTheirMipLevels) {
    Model* m = Load(Compile(TextureLevel({Tex("wall", 32, 48)})));
    const BspTexture* wall = m->textures[0];
    EXPECT_STREQ(wall->name, "wall");
    EXPECT_EQ(wall->width, 32u);
    EXPECT_EQ(wall->height, 48u);
    // The four levels lie one after another: 32 * 48 = 1536 bytes, then 384, 96 and 24, together
    // 2040. Level 1 starts at 1536, and level 3 is the last 24 bytes.
    const std::vector<uint8_t> pixels = BspWriter_MiptexPixels("wall", 32, 48);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(wall);
    EXPECT_EQ(0, std::memcmp(base + wall->offsets[0], pixels.data(), 32 * 48));
    EXPECT_EQ(0, std::memcmp(base + wall->offsets[1], pixels.data() + 32 * 48, 16 * 24));
    EXPECT_EQ(0, std::memcmp(base + wall->offsets[3], pixels.data() + pixels.size() - 4 * 6, 4 * 6));
    EXPECT_EQ(wall->anim_next, nullptr);
    // The sky's layers were built: its back half as it is, its front with a mask.
    const BspTexture* sky = m->textures[2];
    ASSERT_STREQ(sky->name, "sky1");
    ASSERT_NE(r_skysource, nullptr);
    const uint8_t* sky0 = reinterpret_cast<const uint8_t*>(sky) + sky->offsets[0];
    // The sky is two layers side by side, each 128 wide in rows of 256. The right half is the back
    // layer, so its row 5 starts at 5 * 256 + 128 = 1408.
    EXPECT_EQ(0, std::memcmp(&r_skyimage[5][128], sky0 + 5 * 256 + 128, 128));
    EXPECT_EQ(r_skyfront[0][0], 0);
    // A mask of 255 goes with a front texel of 0, where the back layer shows through; a mask of 0
    // goes with a copied texel.
    EXPECT_EQ(r_skymask[0][0], 255);
    EXPECT_EQ(r_skyfront[0][16], sky0[16]);
    EXPECT_EQ(r_skymask[0][16], 0);
    // The front layer repeats after 128 columns: column 130 is column 2 again, at 3 * 256 + 2 =
    // 770 in the source.
    EXPECT_EQ(r_skyfront[3][130], sky0[3 * 256 + 2]);
}

TEST_F(ModelBrush, MissingTexturesUseTheDefault) {
    // A directory entry of -1 for the walls' texture.
    BspWriterTexture gone = Tex("wall");
    gone.present = false;
    // No sky: its large faces would need their texinfo's special flag.
    BoxLevel level = TextureLevel({gone});
    level.room_textures[5] = "ceiling";
    BspWriter bsp = Compile(level);
    // Give the walls' texinfos flags: the default texture takes them away.
    std::vector<BspDiskTexinfo> texinfo = BspWriter_GetLump<BspDiskTexinfo>(bsp, LUMP_TEXINFO);
    for (BspDiskTexinfo& t : texinfo) t.flags |= 4;
    BspWriter_SetTexinfo(&bsp, texinfo);
    Model* m = Load(bsp);
    EXPECT_EQ(m->textures[0], nullptr);
    int defaulted = 0;
    for (int32_t i = 0; i < m->numtexinfo; i++) {
        if (texinfo[i].miptex == 0) {
            // A missing texture is replaced in the texinfo, not in the texture table, whose entry
            // stays null. Code that draws has to go through the texinfo.
            EXPECT_EQ(m->texinfo[i].texture, r_defaulttexture);
            EXPECT_EQ(m->texinfo[i].flags, 0);
            defaulted++;
        } else {
            EXPECT_EQ(m->texinfo[i].flags, texinfo[i].flags);
        }
    }
    EXPECT_GT(defaulted, 0);

    // A textures lump of length 0: every texinfo on the default texture.
    bsp.lumps[LUMP_TEXTURES].clear();
    m = Load(bsp);  // the same slot again
    // The table is gone altogether, yet the texinfos keep their miptex numbers, so the loader must
    // not index the table with them.
    EXPECT_EQ(m->textures, nullptr);
    EXPECT_EQ(m->numtextures, 0);
    for (int32_t i = 0; i < m->numtexinfo; i++) {
        EXPECT_EQ(m->texinfo[i].texture, r_defaulttexture);
        EXPECT_EQ(m->texinfo[i].flags, 0);
    }
}

TEST_F(ModelBrush, DefaultTextureIsACheckerboard) {
    const BspTexture* t = r_defaulttexture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 16u);
    EXPECT_EQ(t->height, 16u);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(t);
    EXPECT_EQ(t->offsets[0], sizeof(BspTexture));
    // Level sizes are 16 * 16, 8 * 8 and 4 * 4, so level 3 starts 256 + 64 + 16 = 336 bytes after
    // the header.
    EXPECT_EQ(t->offsets[3], sizeof(BspTexture) + 256 + 64 + 16);
    // The board has four squares of 8 x 8. The corners are at offsets 0, 15, 15 * 16 = 240 and 255
    // of level 0.
    EXPECT_EQ(base[t->offsets[0]], 255);            // top left
    EXPECT_EQ(base[t->offsets[0] + 15], 0);         // top right
    EXPECT_EQ(base[t->offsets[0] + 15 * 16], 0);    // bottom left
    EXPECT_EQ(base[t->offsets[0] + 255], 255);      // bottom right
    // Level 3 is 2 x 2 texels, so each square has shrunk to one of them.
    EXPECT_EQ(base[t->offsets[3]], 255);
    EXPECT_EQ(base[t->offsets[3] + 1], 0);
}

TEST_F(ModelBrush, AnimationChains) {
    // The frames are listed out of order on purpose: the chain must follow the character after the
    // plus sign and not the place in the directory.
    Model* m = Load(Compile(TextureLevel(
        {Tex("+1lava"), Tex("+0lava"), Tex("+alava"), Tex("+2lava"), Tex("+0solo"), Tex("+Blava"), Tex("+0LAVA")})));
    BspTexture** t = m->textures;
    BspTexture* f0 = t[1];
    BspTexture* f1 = t[0];
    BspTexture* f2 = t[3];
    BspTexture* a0 = t[2];
    BspTexture* a1 = t[5];
    EXPECT_EQ(f0->anim_next, f1);
    EXPECT_EQ(f1->anim_next, f2);
    EXPECT_EQ(f2->anim_next, f0);
    // Each frame lasts 2 units, so three frames make 6, and frame 1 is shown from 2 up to 4. The
    // two alternate frames make 4 in the same way.
    EXPECT_EQ(f1->anim_total, 6);
    EXPECT_EQ(f1->anim_min, 2);
    EXPECT_EQ(f1->anim_max, 4);
    // Both chains point to the first frame of the other one, whichever frame the pointer is read
    // from.
    EXPECT_EQ(f2->alternate_anims, a0);
    // A lower-case letter counts as its capital: "+a" is alternate frame 0.
    EXPECT_EQ(a0->anim_next, a1);
    EXPECT_EQ(a1->anim_next, a0);
    EXPECT_EQ(a0->anim_total, 4);
    EXPECT_EQ(a1->alternate_anims, f0);
    // One frame alone chains to itself; names match case-sensitively.
    for (BspTexture* solo : {t[4], t[6]}) {
        // A lone frame still points to itself, so code that follows anim_next needs no case for
        // the end of a chain. "+0LAVA" is alone because its name differs from "lava" in case.
        EXPECT_EQ(solo->anim_next, solo);
        EXPECT_EQ(solo->anim_total, 2);
        EXPECT_EQ(solo->anim_min, 0);
        EXPECT_EQ(solo->anim_max, 2);
        EXPECT_EQ(solo->alternate_anims, nullptr);
    }
}

TEST_F(ModelBrush, TextureErrors) {
    struct Case {
        std::vector<BspWriterTexture> textures;
        std::string message;
    };
    // Frames must run without a gap from the first to the highest one named. An error in a chain
    // carries the name of the texture the chain was started from, hence "+0ok" although "+Kok" is
    // the wrong one. A width of 0 is a multiple of 16, so it needs a check of its own. The 128 x
    // 128 sky has 16384 texels where 32768 are read.
    const Case cases[] = {
        {{Tex("+0gap"), Tex("+2gap")}, "Missing frame 1 of +0gap"},
        {{Tex("+Agap"), Tex("+Cgap")}, "Missing frame 1 of +Agap"},
        {{Tex("+Xbad")}, "Bad animating texture +Xbad"},
        {{Tex("+0ok"), Tex("+Kok")}, "Bad animating texture +0ok"},
        {{Tex("+")}, "Bad animating texture +"},
        {{Tex("odd", 24, 16)}, "Texture odd is not 16 aligned"},
        {{Tex("odd", 16, 8)}, "Texture odd is not 16 aligned"},
        {{Tex("none", 0, 16)}, "Mod_LoadTextures: texture none of maps/test.bsp has no texels"},
        {{Tex("sky1", 128, 128)}, "Mod_LoadTextures: sky texture sky1 of maps/test.bsp is smaller than 256 x 128"},
    };
    for (const Case& c : cases) {
        BspWriter bsp = Compile(TextureLevel(c.textures));
        EXPECT_EQ(LoadError(BspWriter_Bytes(&bsp)), c.message);
    }
    // A sky of 128 x 256 holds the 256 x 128 texels the sky layers read.
    Load(Compile(TextureLevel({Tex("sky1", 128, 256)})));
}

TEST_F(ModelBrush, SixteenCharacterTextureNamesAreBounded) {
    BspWriter bsp = Compile(TextureLevel({Tex("abcdefghijklmnop", 16, 16), Tex("+0abcdefghijklmn", 16, 16)}));
    Model* m = Load(bsp);
    // The 16-byte name field is full and has no terminator. The loader keeps 15 characters and a
    // zero, so the last letter is dropped.
    EXPECT_STREQ(m->textures[0]->name, "abcdefghijklmno");
    EXPECT_STREQ(m->textures[1]->name, "+0abcdefghijklm");
    // The shortened name must still find itself when its animation chain is built.
    EXPECT_EQ(m->textures[1]->anim_next, m->textures[1]);
}

TEST_F(ModelBrush, MipAdjustFromTheAxisLengths) {
    struct Case {
        float length;
        float mipadjust;
    };
    // The lengths are floats compared in double: the float nearest 0.32 lies
    // below it, the floats nearest 0.49 and 0.99 above.
    const Case cases[] = {{0.2f, 4}, {0.32f, 4}, {0.33f, 3}, {0.49f, 2}, {0.5f, 2}, {0.98f, 2}, {0.99f, 1}, {1.0f, 1}};
    BspWriter bsp = Compile(BoxCompiler_OneRoom());
    std::vector<BspDiskTexinfo> texinfo = BspWriter_GetLump<BspDiskTexinfo>(bsp, LUMP_TEXINFO);
    // Scaled axes give other light-map sizes: the level goes without light.
    bsp.lumps[LUMP_LIGHTING].clear();
    // An offset of -1 means a face has no light. With the lump empty, any other offset would be
    // refused.
    EditRecords<BspDiskFace>(&bsp, LUMP_FACES, [](auto& r) {
        for (auto& f : r) f.lightofs = -1;
    });
    for (const Case& c : cases) {
        // Each case scales the unscaled texinfos again; scaling the last result would multiply the
        // lengths together.
        std::vector<BspDiskTexinfo> scaled = texinfo;
        for (BspDiskTexinfo& t : scaled) {
            for (int j = 0; j < 2; j++) {
                // Only the three axis components are scaled. The fourth value is the texture
                // offset, which has no part in the length.
                for (int k = 0; k < 3; k++) t.vecs[j][k] *= c.length;
            }
        }
        BspWriter_SetTexinfo(&bsp, scaled);
        Model* m = Load(bsp);
        // The steps are at 0.32, 0.49 and 0.99: 0.33 lies between the first two and gives 3, while
        // 0.49f is slightly more than 0.49 and so already gives 2.
        EXPECT_FLOAT_EQ(m->texinfo[0].mipadjust, c.mipadjust) << c.length;
    }
}

TEST_F(ModelBrush, SurfaceExtentLimit) {
    BoxLevel level;
    // Turns off the cutting of faces, so a whole side of the room stays one face and its width is
    // the surface extent.
    level.subdivide = 0;
    level.room_mins[0] = level.room_mins[1] = level.room_mins[2] = 0;
    level.room_maxs[0] = level.room_maxs[1] = 256;
    level.room_maxs[2] = 128;
    Model* m = Load(Compile(level));
    int wide = 0;
    for (int32_t i = 0; i < m->numsurfaces; i++) wide += m->surfaces[i].extents[0] == 256;
    EXPECT_GT(wide, 0);

    // Extents go in steps of 16, so 272 is the first size beyond the limit of 256.
    level.room_maxs[0] = 272;
    BspWriter bsp = Compile(level);
    EXPECT_EQ(LoadError(BspWriter_Bytes(&bsp)), "Bad surface extents");
    // Special texinfos have no limit.
    std::vector<BspDiskTexinfo> texinfo = BspWriter_GetLump<BspDiskTexinfo>(bsp, LUMP_TEXINFO);
    for (BspDiskTexinfo& t : texinfo) t.flags = TEXINFO_SPECIAL;
    BspWriter_SetTexinfo(&bsp, texinfo);
    // The lump and the offsets of the faces have to go together: clearing only the lump leaves
    // offsets that point outside it.
    bsp.lumps[LUMP_LIGHTING].clear();
    std::vector<BspDiskFace> faces = BspWriter_GetLump<BspDiskFace>(bsp, LUMP_FACES);
    for (BspDiskFace& f : faces) f.lightofs = -1;
    BspWriter_SetFaces(&bsp, faces);
    m = Load(bsp);
    wide = 0;
    for (int32_t i = 0; i < m->numsurfaces; i++) wide += m->surfaces[i].extents[0] == 272;
    EXPECT_GT(wide, 0);
}

TEST_F(ModelBrush, EntityTextIsTerminated) {
    BspWriter bsp = Compile(BoxCompiler_OneRoom());
    const std::string text = "{\n\"classname\" \"worldspawn\"\n}";
    bsp.lumps[LUMP_ENTITIES].assign(text.begin(), text.end());  // no zero byte
    Model* m = Load(bsp);
    EXPECT_EQ(std::string(m->entities), text);
    // The length counts the text as the lump has it. The zero the loader adds is not included, so
    // it must not be taken for the size of the string in memory.
    EXPECT_EQ(mod_entitylength, (int32_t)text.size());
    bsp.lumps[LUMP_ENTITIES].clear();
    m = Load(bsp);
    // An empty lump gives a null pointer and not an empty string, so readers have to test for null
    // first.
    EXPECT_EQ(m->entities, nullptr);
    EXPECT_EQ(mod_entitylength, 0);
}

// ---- Malformed levels -------------------------------------------------------------------------

struct Malformed {
    const char* what;
    // Changes the lumps before the file is put together, so the header still matches their sizes.
    // May be empty.
    std::function<void(BspWriter*)> edit;
    // Changes the finished bytes, for damage the writer cannot produce by itself, such as a wrong
    // offset in the header. May be empty.
    std::function<void(std::vector<uint8_t>*)> patch;
    std::string message;  // the whole message, or its beginning when it ends in '*'
};

// Each case damages one thing in a level that otherwise loads, so the message shows which check
// caught it. Index cases mostly use the count itself, the first number past the end, to catch a
// check that is off by one. Sizes such as 12, 20 and 28 are the bytes of one record on disk.
TEST_F(ModelBrush, MalformedLevelsAreRefusedByName) {
    const std::vector<Malformed> cases = {
        {"version 28", nullptr, [](auto* f) { BspWriter_Patch<int32_t>(f, 0, -BspWriter_LumpOf(*f, 0).fileofs, 28); },
         "Mod_LoadBrushModel: maps/test.bsp has wrong version number (28 should be 29)"},
        {"version 30", [](BspWriter* b) { b->version = 30; }, nullptr,
         "Mod_LoadBrushModel: maps/test.bsp has wrong version number (30 should be 29)"},
        {"three bytes", nullptr, [](auto* f) { f->resize(3); }, "Mod_LoadBrushModel: maps/test.bsp is too short (3 bytes)"},
        {"header cut", nullptr, [](auto* f) { f->resize(100); },
         "Mod_LoadBrushModel: maps/test.bsp is too short (100 bytes) for its header"},
        {"lump past the end", nullptr,
         [](auto* f) {
             BspLump l = BspWriter_LumpOf(*f, LUMP_VERTEXES);
             // Offset plus length comes to the file's size plus 12, one vertex too many.
             BspWriter_PatchLumpRecord(f, LUMP_VERTEXES, l.fileofs, (int32_t)f->size() - l.fileofs + 12);
         },
         "Mod_LoadBrushModel: lump 3 of maps/test.bsp lies outside the file*"},
        {"negative lump offset", nullptr, [](auto* f) { BspWriter_PatchLumpRecord(f, LUMP_FACES, -20, 20); },
         "Mod_LoadBrushModel: lump 7 of maps/test.bsp lies outside the file*"},
        {"negative lump length", nullptr, [](auto* f) { BspWriter_PatchLumpRecord(f, LUMP_ENTITIES, 124, -1); },
         "Mod_LoadBrushModel: lump 0 of maps/test.bsp lies outside the file*"},
        {"lump offset overflow", nullptr, [](auto* f) { BspWriter_PatchLumpRecord(f, LUMP_MODELS, 0x7FFFFFF0, 80); },
         "Mod_LoadBrushModel: lump 14 of maps/test.bsp lies outside the file*"},
        {"funny plane lump", [](BspWriter* b) { b->lumps[LUMP_PLANES].push_back(0); }, nullptr,
         "MOD_LoadBmodel: funny lump size in maps/test.bsp"},
        {"funny model lump", [](BspWriter* b) { b->lumps[LUMP_MODELS].resize(79); }, nullptr,
         "MOD_LoadBmodel: funny lump size in maps/test.bsp"},
        {"edge vertex", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_VERTEXES].size() / 12;
             EditRecords<BspDiskEdge>(b, LUMP_EDGES, [n](auto& r) { r[1].v[1] = (uint16_t)n; });
         }, nullptr, "Mod_LoadEdges: edge 1 names vertex *"},
        {"surface edge", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_EDGES].size() / 4;
             // The sign is the direction, so -n names edge n, one past the last.
             EditRecords<int32_t>(b, LUMP_SURFEDGES, [n](auto& r) { r[2] = -n; });
         }, nullptr, "Mod_LoadSurfedges: surface edge 2 names edge *"},
        {"surface edge minimum", [](BspWriter* b) {
             // The smallest 32-bit number has no positive counterpart, so a range check that
             // negates it in 32 bits would overflow.
             EditRecords<int32_t>(b, LUMP_SURFEDGES, [](auto& r) { r[0] = INT32_MIN; });
         }, nullptr, "Mod_LoadSurfedges: surface edge 0 names edge -2147483648*"},
        {"texture count", [](BspWriter* b) { const int32_t v = -1; std::memcpy(b->lumps[LUMP_TEXTURES].data(), &v, 4); },
         nullptr, "Mod_LoadTextures: maps/test.bsp has a bad texture count -1*"},
        {"texture count too large", [](BspWriter* b) { const int32_t v = 1 << 28; std::memcpy(b->lumps[LUMP_TEXTURES].data(), &v, 4); },
         nullptr, "Mod_LoadTextures: maps/test.bsp has a bad texture count 268435456*"},
        {"texture directory cut", [](BspWriter* b) { b->lumps[LUMP_TEXTURES].resize(2); }, nullptr,
         "Mod_LoadTextures: texture directory of maps/test.bsp is cut short"},
        {"texture offset", [](BspWriter* b) {
             // The offset itself is inside the lump, but only 20 bytes are left there, fewer than
             // the texture's header of 40.
             const int32_t v = (int32_t)b->lumps[LUMP_TEXTURES].size() - 20;
             std::memcpy(b->lumps[LUMP_TEXTURES].data() + 4, &v, 4);
         }, nullptr, "Mod_LoadTextures: texture 0 of maps/test.bsp lies outside its lump"},
        {"texture texels", [](BspWriter* b) {
             int32_t at;
             // The lump starts with the texture count, so the first directory entry is at byte 4.
             // It gives the texture's place from the start of the lump.
             std::memcpy(&at, b->lumps[LUMP_TEXTURES].data() + 4, 4);
             const uint32_t w = 1024;
             // The width follows the 16 bytes of the name. The larger width asks for more texels
             // than the lump has left.
             std::memcpy(b->lumps[LUMP_TEXTURES].data() + at + 16, &w, 4);
         }, nullptr, "Mod_LoadTextures: texels of texture * run past the lump in maps/test.bsp"},
        {"mip offset", [](BspWriter* b) {
             int32_t at;
             std::memcpy(&at, b->lumps[LUMP_TEXTURES].data() + 4, 4);
             const uint32_t o = 40 + 64 * 64;
             std::memcpy(b->lumps[LUMP_TEXTURES].data() + at + 24 + 8, &o, 4);  // level 2 moved onto level 1's end
             // Close to the top of 32 bits: adding a level of 64 texels wraps round to 0x30, so a
             // check on a 32-bit sum would let it through.
             const uint32_t o3 = 0xFFFFFFF0u;
             std::memcpy(b->lumps[LUMP_TEXTURES].data() + at + 24 + 12, &o3, 4);
         }, nullptr, "Mod_LoadTextures: mip level 3 of texture * lies outside its texels in maps/test.bsp"},
        {"miptex beyond", [](BspWriter* b) {
             int32_t n;
             std::memcpy(&n, b->lumps[LUMP_TEXTURES].data(), 4);
             EditRecords<BspDiskTexinfo>(b, LUMP_TEXINFO, [n](auto& r) { r[0].miptex = n; });
         },
         nullptr, "miptex >= loadmodel->numtextures"},
        {"miptex negative", [](BspWriter* b) { EditRecords<BspDiskTexinfo>(b, LUMP_TEXINFO, [](auto& r) { r[1].miptex = -1; }); },
         nullptr, "Mod_LoadTexinfo: texinfo 1 names texture -1 in maps/test.bsp"},
        {"face plane", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_PLANES].size() / 20;
             EditRecords<BspDiskFace>(b, LUMP_FACES, [n](auto& r) { r[3].planenum = (int16_t)n; });
         }, nullptr, "Mod_LoadFaces: face 3 names plane *"},
        {"face plane negative", [](BspWriter* b) { EditRecords<BspDiskFace>(b, LUMP_FACES, [](auto& r) { r[0].planenum = -1; }); },
         nullptr, "Mod_LoadFaces: face 0 names plane -1 *"},
        {"face texinfo", [](BspWriter* b) { EditRecords<BspDiskFace>(b, LUMP_FACES, [](auto& r) { r[0].texinfo = 999; }); },
         nullptr, "Mod_LoadFaces: face 0 names texinfo 999 *"},
        {"face edges past", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_SURFEDGES].size() / 4;
             // Leaves two surface edges after the start, and a face has at least three.
             EditRecords<BspDiskFace>(b, LUMP_FACES, [n](auto& r) { r[0].firstedge = n - 2; });
         }, nullptr, "Mod_LoadFaces: face 0 has bad edges *"},
        {"face edges negative", [](BspWriter* b) { EditRecords<BspDiskFace>(b, LUMP_FACES, [](auto& r) { r[0].firstedge = -1; }); },
         nullptr, "Mod_LoadFaces: face 0 has bad edges *"},
        {"face of two edges", [](BspWriter* b) { EditRecords<BspDiskFace>(b, LUMP_FACES, [](auto& r) { r[0].numedges = 2; }); },
         nullptr, "Mod_LoadFaces: face 0 has bad edges *"},
        {"light offset", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_LIGHTING].size();
             EditRecords<BspDiskFace>(b, LUMP_FACES, [n](auto& r) {
                 for (auto& f : r) {
                     if (f.lightofs >= 0) {
                         // The first lit face is enough. The offset equals the lump's size, so not
                         // even its first sample is inside.
                         f.lightofs = n;
                         break;
                     }
                 }
             });
         }, nullptr, "Mod_LoadFaces: light offset * lies outside the light data *"},
        {"light samples past", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_LIGHTING].size();
             EditRecords<BspDiskFace>(b, LUMP_FACES, [n](auto& r) {
                 for (auto& f : r) {
                     // The offset is inside the lump, but just one byte follows. This gets past
                     // the check of the offset and must be caught by the check of the samples'
                     // length.
                     if (f.lightofs >= 0) f.lightofs = n - 1;
                 }
             });
         }, nullptr, "Mod_LoadFaces: light samples of face * run past the light data in maps/test.bsp"},
        {"light without a lump", [](BspWriter* b) { b->lumps[LUMP_LIGHTING].clear(); }, nullptr,
         "Mod_LoadFaces: light offset 0 of face * lies outside the light data (0 bytes) in maps/test.bsp"},
        {"mark surface", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_FACES].size() / 20;
             EditRecords<int16_t>(b, LUMP_MARKSURFACES, [n](auto& r) { r[0] = (int16_t)n; });
         }, nullptr, "Mod_ParseMarksurfaces: bad surface number"},
        {"mark surface negative", [](BspWriter* b) { EditRecords<int16_t>(b, LUMP_MARKSURFACES, [](auto& r) { r.back() = -3; }); },
         nullptr, "Mod_ParseMarksurfaces: bad surface number"},
        {"leaf contents", [](BspWriter* b) { EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) { r[1].contents = 0; }); },
         nullptr, "Mod_LoadLeafs: leaf 1 has contents 0 in maps/test.bsp"},
        {"leaf contents wide", [](BspWriter* b) { EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) { r[0].contents = -40000; }); },
         nullptr, "Mod_LoadLeafs: leaf 0 has contents -40000 in maps/test.bsp"},
        {"leaf mark surfaces", [](BspWriter* b) {
             EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) { r[1].nummarksurfaces = 30000; });
         }, nullptr, "Mod_LoadLeafs: leaf 1 has bad mark surfaces *"},
        {"leaf mark surfaces negative", [](BspWriter* b) {
             EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) { r[1].firstmarksurface = -1; });
         }, nullptr, "Mod_LoadLeafs: leaf 1 has bad mark surfaces *"},
        {"leaf visibility", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_VISIBILITY].size();
             EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [n](auto& r) { r[1].visofs = n; });
         }, nullptr, "Mod_LoadLeafs: visibility offset * of leaf 1 lies outside *"},
        {"too many leafs", [](BspWriter* b) {
             // One leaf more than allowed: 8192 leaves with a bit in the row, leaf 0 without one,
             // and one extra make 8194.
             EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) { r.resize(MAX_MAP_LEAFS + 2, r[0]); });
         }, nullptr, "Mod_LoadLeafs: maps/test.bsp has 8194 leafs, more than a visibility row holds (8193)"},
        {"node plane", [](BspWriter* b) { EditRecords<BspDiskNode>(b, LUMP_NODES, [](auto& r) { r[0].planenum = 5000; }); },
         nullptr, "Mod_LoadNodes: node 0 names plane 5000 *"},
        {"node loop", [](BspWriter* b) { EditRecords<BspDiskNode>(b, LUMP_NODES, [](auto& r) { r[1].children[1] = 1; }); },
         nullptr, "Mod_LoadNodes: node 1 has child node 1 *"},
        {"node child beyond", [](BspWriter* b) { EditRecords<BspDiskNode>(b, LUMP_NODES, [](auto& r) { r[0].children[0] = 30000; }); },
         nullptr, "Mod_LoadNodes: node 0 has child node 30000 *"},
        {"node shared", [](BspWriter* b) {
             EditRecords<BspDiskNode>(b, LUMP_NODES, [](auto& r) {
                 ASSERT_GE(r[0].children[0], 0);
                 // The second child still has a higher number than its parent, so the rule that
                 // keeps out loops accepts it. Finding a node with two parents takes a separate
                 // check.
                 r[0].children[1] = r[0].children[0];
             });
         }, nullptr, "Mod_LoadNodes: node * is the child of two nodes in maps/test.bsp"},
        {"node leaf beyond", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_LEAFS].size() / 28;
             // A negative child c names leaf -1 - c, so -1 - n names leaf n, one past the last.
             EditRecords<BspDiskNode>(b, LUMP_NODES, [n](auto& r) { r[0].children[1] = (int16_t)(-1 - n); });
         }, nullptr, "Mod_LoadNodes: node 0 has child leaf *"},
        {"node faces", [](BspWriter* b) {
             EditRecords<BspDiskNode>(b, LUMP_NODES, [](auto& r) {
                 r[0].firstface = 65000;
                 r[0].numfaces = 10;
             });
         }, nullptr, "Mod_LoadNodes: node 0 has bad faces *"},
        {"clip node plane", [](BspWriter* b) {
             EditRecords<BspDiskClipNode>(b, LUMP_CLIPNODES, [](auto& r) { r[2].planenum = -1; });
         }, nullptr, "Mod_LoadClipnodes: clip node 2 names plane -1 *"},
        {"clip node loop", [](BspWriter* b) {
             // Children must have higher numbers than their parent, which guarantees that a walk
             // down the tree ends. Node 3 pointing to 2 breaks this even where no loop is closed.
             EditRecords<BspDiskClipNode>(b, LUMP_CLIPNODES, [](auto& r) { r[3].children[0] = 2; });
         }, nullptr, "Mod_LoadClipnodes: clip node 3 has child 2 *"},
        {"no models", [](BspWriter* b) { b->lumps[LUMP_MODELS].clear(); }, nullptr,
         "Mod_LoadSubmodels: maps/test.bsp has 0 models (1 to 511)"},
        {"head node", [](BspWriter* b) { EditRecords<BspDiskModel>(b, LUMP_MODELS, [](auto& r) { r[0].headnode[0] = -1; }); },
         nullptr, "Mod_LoadSubmodels: model 0 has head node -1 *"},
        {"head clip node", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_CLIPNODES].size() / 8;
             EditRecords<BspDiskModel>(b, LUMP_MODELS, [n](auto& r) { r[0].headnode[4] = n; });
         }, nullptr, "Mod_LoadSubmodels: model 0 has head clip node * for hull 4 in maps/test.bsp"},
        {"visible leafs", [](BspWriter* b) {
             const int n = (int)b->lumps[LUMP_LEAFS].size() / 28;
             // visleafs leaves out leaf 0, so with n leaves in the lump it can be n - 1 at most.
             EditRecords<BspDiskModel>(b, LUMP_MODELS, [n](auto& r) { r[0].visleafs = n; });
         }, nullptr, "Mod_LoadSubmodels: model 0 sees * leafs of *"},
        {"model faces", [](BspWriter* b) {
             EditRecords<BspDiskModel>(b, LUMP_MODELS, [](auto& r) { r[0].numfaces += 1; });
         }, nullptr, "Mod_LoadSubmodels: model 0 has bad faces *"},
        {"visibility row cut", [](BspWriter* b) {
             // The level has 21 leaves and a row takes 3 bytes, but the data stops after one.
             // Offset 0 is valid for each leaf, so it is the walk through the row that has to
             // notice the end.
             b->lumps[LUMP_VISIBILITY] = {0xFF};
             EditRecords<BspDiskLeaf>(b, LUMP_LEAFS, [](auto& r) {
                 for (size_t i = 1; i < r.size(); i++) r[i].visofs = 0;
             });
         }, nullptr, "Mod_LoadBrushModel: visibility row of leaf 1 runs past the data in maps/test.bsp"},
    };

    // A level with enough of everything for every case: 21 leaves.
    const BspWriter good = Compile(BoxCompiler_PillarGrid(2));
    // Comes first, so that a refusal below can be put down to the damage and not to the level
    // itself.
    Load(good);  // the unpatched level loads

    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so that damage does not add up. The order is fixed: edit the
        // lumps, write the bytes, then patch them.
        BspWriter bsp = good;
        if (c.edit) c.edit(&bsp);
        std::vector<uint8_t> bytes = BspWriter_Bytes(&bsp);
        if (c.patch) c.patch(&bytes);
        const std::string message = LoadError(bytes);
        const bool ok = Glob(c.message.c_str(), message.c_str());
        EXPECT_TRUE(ok) << "message: " << message << "\nwanted: " << c.message;
    }
}

// ---- The model table -----------------------------------------------------------------------

TEST_F(ModelBrush, ForNameFindsOrCreatesWithoutLoading) {
    // An empty name is reported with the same message as a missing one.
    EXPECT_EQ(Fatal([] { Mod_ForName(""); }), "Mod_ForName: NULL name");
    EXPECT_NE(Fatal([] { Mod_ForName(std::string(200, 'x').c_str()); }).find("Mod_ForName: name too long (200 characters)"),
              std::string::npos);
    Model* a = Mod_ForName("maps/a.bsp");
    EXPECT_EQ(a->loadstate, MODEL_NEEDS_LOAD);
    EXPECT_EQ(Mod_ForName("maps/a.bsp"), a);
    EXPECT_NE(Mod_ForName("maps/A.bsp"), a);  // names match exactly
    EXPECT_EQ(mod_numknown, 2);
    a->loadstate = MODEL_UNREFERENCED;
    EXPECT_EQ(Mod_ForName("maps/a.bsp"), a);  // a match is returned whatever its state
    // Finding a slot does not bring it back into use; the state stays until the model is loaded,
    // so callers must not take a returned pointer for a loaded model.
    EXPECT_EQ(a->loadstate, MODEL_UNREFERENCED);
}

TEST_F(ModelBrush, FullTableRecyclesUnreferencedSlots) {
    char name[32];
    for (int i = 0; i < MAX_MOD_KNOWN; i++) {
        std::snprintf(name, sizeof name, "m%d", i);
        // A present slot may not be reused, so the table is full with nothing to give up, and one
        // more name is fatal.
        Mod_ForName(name)->loadstate = MODEL_PRESENT;
    }
    EXPECT_EQ(Fatal([] { Mod_ForName("one more"); }), "mod_numknown == MAX_MOD_KNOWN");

    // Candidates: alias 3, brush 10, sprite 20, alias 30. The last non-alias wins.
    static uint8_t sprite_data[16];
    const int kinds[4][2] = {{3, MODEL_ALIAS}, {10, MODEL_BRUSH}, {20, MODEL_SPRITE}, {30, MODEL_ALIAS}};
    for (const auto& k : kinds) {
        mod_known[k[0]].loadstate = MODEL_UNREFERENCED;
        mod_known[k[0]].type = k[1];
    }
    // This memory does not come from Cache_Alloc. The pointer of a recycled sprite must be
    // cleared, not handed back to the cache.
    mod_known[20].cache.data = sprite_data;
    Model* m = Mod_ForName("new sprite");
    EXPECT_EQ(m, &mod_known[20]);
    EXPECT_EQ(m->cache.data, nullptr);
    EXPECT_EQ(m->loadstate, MODEL_NEEDS_LOAD);
    EXPECT_STREQ(m->name, "new sprite");
    // Slot 20 was given out above and now needs loading, which is not the same as unreferenced, so
    // 10 is the last candidate left that is not an alias.
    EXPECT_EQ(Mod_ForName("new brush"), &mod_known[10]);

    // Only aliases left: the first, and its cache block goes.
    Cache_Alloc(&mod_known[3].cache, 1000, "m3");
    m = Mod_ForName("new alias");
    EXPECT_EQ(m, &mod_known[3]);
    EXPECT_EQ(m->cache.data, nullptr);
    // The cache list is a ring. When the head points to itself no block is left, so the alias's
    // block was freed and not just forgotten.
    EXPECT_EQ(Cache_Head.next, &Cache_Head);
    EXPECT_EQ(Mod_ForName("last alias"), &mod_known[30]);
    // The four recycled slots have new names and wait to be loaded; they count as taken, so the
    // table is full again.
    EXPECT_EQ(Fatal([] { Mod_ForName("too many"); }), "mod_numknown == MAX_MOD_KNOWN");

    // Only the slots before a match count.
    mod_known[100].loadstate = MODEL_UNREFERENCED;
    mod_known[100].type = MODEL_BRUSH;
    EXPECT_EQ(Mod_ForName("m50"), &mod_known[50]);
    // A lookup that finds its name takes nothing from the table, even with a slot free for reuse.
    EXPECT_EQ(mod_known[100].loadstate, MODEL_UNREFERENCED);
}

TEST_F(ModelBrush, LoadModelThroughTheFileSystem) {
    const std::vector<uint8_t> bytes = BoxCompiler_Compile(BoxCompiler_PillarGrid(1));
    ASSERT_FALSE(bytes.empty());
    WriteGameFile("maps/grid.bsp", bytes);

    // The second argument decides what a missing file means: 1 makes it fatal, 0 gives a null
    // pointer.
    EXPECT_EQ(Fatal([] { Mod_FindAndLoad("maps/none.bsp", 1); }), "Mod_NumForName: maps/none.bsp not found");
    Model* none = Mod_ForName("maps/none.bsp");
    EXPECT_EQ(Mod_LoadModel(none, 0), nullptr);
    // A failed load leaves the state as it was, so the same slot can be tried again later.
    EXPECT_EQ(none->loadstate, MODEL_NEEDS_LOAD);

    const int32_t low = Hunk_LowUsed;
    Model* m = Mod_FindAndLoad("maps/grid.bsp", 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->loadstate, MODEL_PRESENT);
    // One pillar in a grid of 3 x 3 cells leaves 8 open ones.
    EXPECT_EQ(m->numleafs, 8);
    // The loader keeps the bare name, without directory and extension.
    EXPECT_STREQ(mod_loadname, "grid");
    // The file itself is not kept: the hunk holds only the level's arrays.
    EXPECT_LT(Hunk_LowUsed - low, (int32_t)bytes.size() * 3);
    // A present model is returned without reading its file again.
    std::filesystem::remove(std::filesystem::path(root) / "Torvi II" / "data1" / "maps" / "grid.bsp");
    // The file has been deleted, so this can only succeed if the present model is returned without
    // a read.
    EXPECT_EQ(Mod_LoadModel(m, 1), m);

    // A level change: the slot is read again from its file.
    Mod_ClearAll();
    EXPECT_EQ(m->loadstate, MODEL_UNREFERENCED);
    // The fatal error is the proof: an unreferenced model is looked up in the file system again,
    // although its slot still holds the old data.
    EXPECT_EQ(Fatal([m] { Mod_LoadModel(m, 1); }), "Mod_NumForName: maps/grid.bsp not found");
}

TEST_F(ModelBrush, ClearAllDropsSpritesOnly) {
    static uint8_t data[16];
    Model* sprite = Mod_ForName("s.spr");
    sprite->type = MODEL_SPRITE;
    sprite->loadstate = MODEL_PRESENT;
    // Plain static memory, not a cache block, so clearing the model must do no more than drop the
    // pointer.
    sprite->cache.data = data;
    Model* alias = Mod_ForName("a.mdl");
    alias->type = MODEL_ALIAS;
    alias->loadstate = MODEL_PRESENT;
    Cache_Alloc(&alias->cache, 64, "a.mdl");
    Mod_ClearAll();
    EXPECT_EQ(sprite->loadstate, MODEL_UNREFERENCED);
    EXPECT_EQ(sprite->cache.data, nullptr);
    EXPECT_EQ(alias->loadstate, MODEL_UNREFERENCED);
    // An alias model's data is in the cache and may stay there over a level change; the sprite's
    // pointer, by contrast, is dropped.
    EXPECT_NE(alias->cache.data, nullptr);
}

TEST_F(ModelBrush, RadiusAndAbs) {
    const Vec3 mins = {-3, -1, -12};
    const Vec3 maxs = {2, 4, 12};
    // The larger absolute value is taken on each axis: 3 from mins, 4 from maxs and 12 from
    // either, giving the root of 169, which is 13.
    EXPECT_FLOAT_EQ(Mod_RadiusFromBounds(mins, maxs), std::sqrt(9.0f + 16 + 144));
    EXPECT_EQ(Mod_FloatAbs(-2.5f), 2.5f);
    EXPECT_EQ(Mod_FloatAbs(2.5f), 2.5f);
    // Minus zero compares equal to zero, so only the sign bit shows whether the sign was removed.
    EXPECT_FALSE(std::signbit(Mod_FloatAbs(-0.0f)));
}

}  // namespace
