// Alias models of both versions and sprites: files written by the toolkit,
// loaded back into the model table and the cache; limits, malformed files and
// the cache's eviction and reload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"
#include "render/r_model.h"
#include "tools/mdl_writer.h"
#include "tools/spr_writer.h"

namespace {

// Builds models and sprites with the toolkit's writers, feeds the bytes to the engine's loaders
// and checks what they leave in memory. LoadBytes is the short way, straight into a loader; other
// tests write a game file and go through the model table, which adds eviction, reload and level
// changes. Alias models end up as one cache block addressed by offsets, sprites as hunk blocks
// linked by pointers. A refused file throws out of the middle of a loader, so tests that go on
// after it put the hunk back to a mark themselves.
constexpr int32_t kMemory = 16 * 1024 * 1024;
// Both names reappear inside the expected error messages, so they cannot change alone.
const char* const kMdl = "progs/test.mdl";
const char* const kSpr = "progs/s_test.spr";

// Gives each test its own directory on disk and its own block of engine memory, with the file
// system and the model table set up anew. Its static helpers load bytes and catch the fatal errors
// of refused files.
class ModelAlias : public ::testing::Test {
protected:
    std::string root;
    void* block = nullptr;

    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/torvi-model-alias-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        DevTest_Reset(root.c_str());
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
        block = std::malloc(kMemory);
        Memory_Init(block, kMemory);
        HostParameters parms{};
        // Together with the root given to DevTest_Reset this names the tree WriteGameFile fills,
        // so a file written there is found under its plain game name.
        parms.base_directory = "/Torvi II";
        COM_Init(&parms);
        Mod_Init();
        // One byte per pixel unless a test asks for more. The variable is global and some tests
        // leave it at 0, 2 or 3, so it is set each time.
        r_pixbytes = 1;
    }
    void TearDown() override {
        // Files are closed before their directory is removed, and the engine's memory goes last.
        // After that every pointer into the cache or the hunk is dead.
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        std::filesystem::remove_all(root);
        std::free(block);
    }

    void WriteGameFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = std::filesystem::path(root) / "Torvi II" / "data1" / name;
        // The name may contain a directory such as progs, which the stream would not create by
        // itself.
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // can be opened by the engine at once.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }

    // Loads the bytes with the loader their magic chooses, as Mod_LoadModel does.
    static Model* LoadBytes(const std::vector<uint8_t>& bytes, const char* name) {
        Model* m = Mod_ForName(name);
        // Set by hand, because this path goes round Mod_LoadModel.
        m->loadstate = MODEL_PRESENT;
        // The size is tested before the magic is compared, so bytes shorter than four are never
        // read past their end. Such a stub, even one cut from a sprite, goes to the version 6
        // loader, which must call it truncated.
        if (bytes.size() >= 4 && !std::memcmp(bytes.data(), "VMEX", 4))
            Mod_LoadAliasModelEx(m, bytes.data(), (int32_t)bytes.size());
        else if (bytes.size() >= 4 && !std::memcmp(bytes.data(), "VMSQ", 4))
            Mod_LoadSpriteModel(m, bytes.data(), (int32_t)bytes.size());
        else
            Mod_LoadAliasModel(m, bytes.data(), (int32_t)bytes.size());
        return m;
    }
    static Model* Load(const MdlWriterModel& model) { return LoadBytes(MdlWriter_Bytes(model), kMdl); }
    static Model* Load(const SprWriterSprite& sprite) { return LoadBytes(SprWriter_Bytes(sprite), kSpr); }

    static std::string Fatal(const std::function<void()>& action) {
        try {
            action();
        } catch (const DeviceExit& exit) {
            // A fatal error has to end the program with code 1; the message alone would not show
            // that.
            EXPECT_EQ(exit.code, 1);
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }
    // Returns the message with which a loader refuses the bytes. What the loader had taken from
    // the hunk stays taken, so callers that repeat this reset the low mark.
    static std::string LoadError(const std::vector<uint8_t>& bytes, const char* name) {
        return Fatal([&] { LoadBytes(bytes, name); });
    }
};

const AliasHeader* Head(Model* m) {
    // Valid just as long as the block stays in the cache; fetch it again after a flush or a
    // reload.
    return static_cast<const AliasHeader*>(m->cache.data);
}
const AliasModelHeader* Copy(Model* m) {
    // The model's own header lies behind the frame descriptions, at a byte offset counted from the
    // start of the block.
    return reinterpret_cast<const AliasModelHeader*>(static_cast<const uint8_t*>(m->cache.data) + Head(m)->model);
}
// Turns an offset stored in an alias block into a typed pointer. Offsets count from the block's
// start, so they hold wherever the cache puts it. Nothing is checked here: the caller must know
// the type and that the offset came from this model.
template <typename T>
const T* At(Model* m, int32_t offset) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(m->cache.data) + offset);
}

// A model with n vertices (texture vertices as many, inside the skin).
MdlWriterModel WithVertices(int32_t version, int n) {
    MdlWriterModel m = MdlWriter_Tetrahedron(version, 1);
    // The added texture vertices are zero and so lie on the skin; the triangles still name the
    // first four vertices. Thus a model with a large n differs in its count alone and no other
    // check can refuse it.
    m.stverts.resize((size_t)n);
    for (MdlWriterFrame& f : m.frames) {
        // Just the vertices beyond the first four get this value; its normal index 4 is in range.
        for (MdlWriterFrameBody& b : f.frames) b.verts.resize((size_t)n, AliasTriVertex{{1, 2, 3}, 4});
    }
    return m;
}

MdlWriterModel WithGroups(int32_t version) {
    MdlWriterModel m = MdlWriter_Tetrahedron(version, 2);
    MdlWriterSkin group;
    group.type = 1;
    group.intervals = {0.1f, 0.3f};
    // Two skins of 8 x 8 = 64 bytes, filled with 100 and 101, so that a single pixel tells them
    // apart.
    for (int i = 0; i < 2; i++) group.skins.push_back(std::vector<uint8_t>(64, (uint8_t)(100 + i)));
    m.skins.push_back(group);
    MdlWriterFrame frames;
    frames.type = 1;
    // The group has a box of its own, separate from the boxes of its frames.
    frames.bboxmin = AliasTriVertex{{1, 2, 3}, 0};
    frames.bboxmax = AliasTriVertex{{200, 201, 202}, 0};
    frames.intervals = {0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 3; i++) {
        MdlWriterFrameBody b = m.frames[0].frames[0];
        b.name = "run" + std::to_string(i + 1);
        // Each frame moves vertex 1 a little, to 200, 201 and 202. The value identifies the frame
        // and makes the last one the widest in x.
        b.verts[1].v[0] = (uint8_t)(200 + i);
        frames.frames.push_back(b);
    }
    m.frames.push_back(frames);
    return m;
}

// ---- Alias models ----------------------------------------------------------------------------

TEST_F(ModelAlias, Version6LoadsIntoTheCache) {
    MdlWriterModel src = MdlWriter_Tetrahedron(ALIAS_VERSION, 2);
    src.flags = 8;
    src.synctype = 1;
    src.size = 22;
    // Noted before loading, to show that the loader gives back all it takes from the hunk while it
    // builds the model.
    const int32_t low = Hunk_LowUsed;
    Model* m = Load(src);
    EXPECT_EQ(Hunk_LowUsed, low);  // the assembly space went back at once
    ASSERT_NE(m->cache.data, nullptr);
    EXPECT_EQ(m->type, MODEL_ALIAS);
    EXPECT_EQ(m->numframes, 2);
    EXPECT_EQ(m->synctype, 1);
    EXPECT_EQ(m->flags, 8);
    // Bounds of the transformed vertices of both frames.
    EXPECT_FLOAT_EQ(m->mins[0], -16);
    EXPECT_FLOAT_EQ(m->mins[2], -24);
    // The second frame sets the maxima: its x byte is 64 + 4 = 68, giving 68 x 0.5 - 16 = 18, and
    // its z byte is 96 + 4 = 100, giving 26.
    EXPECT_FLOAT_EQ(m->maxs[0], 68 * 0.5f - 16);
    EXPECT_FLOAT_EQ(m->maxs[1], 16);
    EXPECT_FLOAT_EQ(m->maxs[2], 100 * 0.5f - 24);

    const AliasHeader* head = Head(m);
    const AliasModelHeader* copy = Copy(m);
    // The header ends in a frame table sized for this model, so with two frames the model header
    // begins after two descriptions.
    EXPECT_EQ(head->model, ALIAS_HEADER_HEAD + 2 * (int32_t)sizeof(AliasFrameDesc));
    // These four fields stay zero in the cached header. Flags and sync type are to be read from
    // the Model, where they were checked above.
    EXPECT_EQ(copy->ident, 0);
    EXPECT_EQ(copy->version, 0);
    EXPECT_EQ(copy->synctype, 0);
    EXPECT_EQ(copy->flags, 0);
    EXPECT_EQ(copy->numskins, 1);
    EXPECT_EQ(copy->skinwidth, 8);
    EXPECT_EQ(copy->skinheight, 8);
    EXPECT_EQ(copy->numverts, 4);
    EXPECT_EQ(copy->numstverts, 4);
    EXPECT_EQ(copy->numtris, 4);
    EXPECT_EQ(copy->numframes, 2);
    // The file's size of 22 is kept as 2, an eleventh of it.
    EXPECT_FLOAT_EQ(copy->size, 2);
    EXPECT_FLOAT_EQ(copy->scale[1], 0.5f);
    EXPECT_FLOAT_EQ(copy->scale_origin[2], -24);
    EXPECT_FLOAT_EQ(copy->eyeposition[2], 24);
    EXPECT_FLOAT_EQ(copy->boundingradius, 32);

    const AliasStVert* st = At<AliasStVert>(m, head->stverts);
    EXPECT_EQ(head->stverts, head->model + (int32_t)sizeof(AliasModelHeader));
    // Texture coordinates are held in 16.16 fixed point. A coordinate of 8 on a skin 8 wide is
    // still accepted: the far edge counts as inside.
    EXPECT_EQ(st[3].s, 8 << 16);
    EXPECT_EQ(st[3].t, 8 << 16);
    const AliasTriangle* tri = At<AliasTriangle>(m, head->triangles);
    EXPECT_EQ(tri[1].facesfront, 1);
    EXPECT_EQ(tri[1].vertindex[1], 3);
    EXPECT_EQ(tri[1].stindex[1], 3);  // version 6: the vertex indexes again

    const AliasSkinDesc* skins = At<AliasSkinDesc>(m, head->skindesc);
    EXPECT_EQ(skins[0].type, 0);
    // With one byte per pixel the 8 x 8 skin is copied unchanged.
    EXPECT_EQ(0, std::memcmp(At<uint8_t>(m, skins[0].skin), src.skins[0].skins[0].data(), 64));

    for (int f = 0; f < 2; f++) {
        const AliasFrameDesc& d = head->frames[f];
        EXPECT_EQ(d.type, 0);
        EXPECT_STREQ(d.name, ("frame" + std::to_string(f)).c_str());
        EXPECT_EQ(d.bboxmax.v[2], 96 + 4 * f);
        EXPECT_EQ(d.bboxmax.lightnormalindex, 0);
        // Each description holds the offset of its frame's vertices, so the two frames are found
        // independently of their order in the block.
        const AliasTriVertex* v = At<AliasTriVertex>(m, d.frame);
        EXPECT_EQ(v[1].v[0], 64 + 4 * f);
        EXPECT_EQ(v[3].lightnormalindex, 3);
    }
}

TEST_F(ModelAlias, Version50HasItsOwnTextureVertices) {
    MdlWriterModel src = MdlWriter_Tetrahedron(ALIAS_VERSION_EX, 1);
    // A seam vertex has to lie in the left half of the skin: of a width of 8 the limits test
    // accepts 4 and refuses 8. This one is at 2.
    src.stverts.push_back(MdlWriterStVert{0x20, 2, 6});
    src.stverts.push_back(MdlWriterStVert{0, 7, 1});
    // Corner 0 of this triangle keeps vertex 0 but takes texture vertex 5, which version 6 could
    // not express. A loader that used one index for both would fail the checks at the end.
    src.triangles[2].stindex[0] = 5;
    src.triangles[2].stindex[2] = 4;
    Model* m = Load(src);
    const AliasHeader* head = Head(m);
    EXPECT_EQ(Copy(m)->numstverts, 6);
    EXPECT_EQ(Copy(m)->numverts, 4);
    const AliasStVert* st = At<AliasStVert>(m, head->stverts);
    EXPECT_EQ(st[4].onseam, 0x20);
    EXPECT_EQ(st[4].s, 2 << 16);
    EXPECT_EQ(st[5].t, 1 << 16);
    // The triangles start after all six texture vertices, not after as many as there are vertices,
    // which is four.
    EXPECT_EQ(head->triangles, head->stverts + 6 * (int32_t)sizeof(AliasStVert));
    const AliasTriangle* tri = At<AliasTriangle>(m, head->triangles);
    EXPECT_EQ(tri[2].vertindex[0], 0);
    EXPECT_EQ(tri[2].stindex[0], 5);
    EXPECT_EQ(tri[2].stindex[2], 4);
}

TEST_F(ModelAlias, SkinAndFrameGroups) {
    for (int32_t version : {ALIAS_VERSION, ALIAS_VERSION_EX}) {
        // Both rounds load into the same table slot, so the first round's block is dropped before
        // the second load.
        Cache_Flush_f();
        Model* m = Load(WithGroups(version));
        const AliasHeader* head = Head(m);
        // The group counts as one frame beside the two single ones, whatever it holds.
        EXPECT_EQ(m->numframes, 3);
        const AliasSkinDesc* skins = At<AliasSkinDesc>(m, head->skindesc);
        ASSERT_NE(skins[1].type, 0);
        const AliasSkinGroup* sg = At<AliasSkinGroup>(m, skins[1].skin);
        EXPECT_EQ(sg->numskins, 2);
        // The intervals are a separate array reached through an offset in the group, like the
        // skins themselves.
        EXPECT_FLOAT_EQ(At<float>(m, sg->intervals)[1], 0.3f);
        EXPECT_EQ(sg->skindescs[0].type, 0);
        EXPECT_EQ(*At<uint8_t>(m, sg->skindescs[1].skin), 101);

        const AliasFrameDesc& d = head->frames[2];
        ASSERT_NE(d.type, 0);
        EXPECT_STREQ(d.name, "run3");  // the group's last frame
        // Taken from the group's own box of 1, 2, 3, not from its frames.
        EXPECT_EQ(d.bboxmin.v[1], 2);
        EXPECT_EQ(d.bboxmax.v[2], 202);
        const AliasFrameGroup* g = At<AliasFrameGroup>(m, d.frame);
        EXPECT_EQ(g->numframes, 3);
        EXPECT_FLOAT_EQ(At<float>(m, g->intervals)[2], 0.3f);
        EXPECT_EQ(At<AliasTriVertex>(m, g->frames[2].frame)[1].v[0], 202);
        // Group frames widen the bounds too: 202 x 0.5 - 16.
        EXPECT_FLOAT_EQ(m->maxs[0], 85);
    }
}

TEST_F(ModelAlias, BoundsComeFromTheVerticesNotTheStoredBoxes) {
    MdlWriterModel src = MdlWriter_Tetrahedron(ALIAS_VERSION, 1);
    // All vertices at zero make each bound equal to the origin, so minimum and maximum coincide.
    for (AliasTriVertex& v : src.frames[0].frames[0].verts) v = AliasTriVertex{{0, 0, 0}, 0};
    // A loader that trusted this box would put the maximum 255 x 0.5 = 127.5 above the origin.
    src.frames[0].frames[0].bboxmax = AliasTriVertex{{255, 255, 255}, 0};
    Model* m = Load(src);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(m->mins[k], src.scale_origin[k]);
        EXPECT_FLOAT_EQ(m->maxs[k], src.scale_origin[k]);
    }
}

TEST_F(ModelAlias, SixteenBytePixelsThroughTheColourTable) {
    // Gives every palette index a different colour. Entry 255 comes to 65536 and wraps to 0, which
    // no other entry has.
    for (int i = 0; i < 256; i++) r_colortable16[i] = (uint16_t)(i * 257 + 1);
    r_pixbytes = 2;
    MdlWriterModel src = WithGroups(ALIAS_VERSION);
    Model* m = Load(src);
    const AliasSkinDesc* skins = At<AliasSkinDesc>(m, Head(m)->skindesc);
    const uint8_t* pixels = At<uint8_t>(m, skins[0].skin);
    for (int i = 0; i < 64; i++) {
        uint16_t c;
        // Copied out rather than read through a pointer, since the skin is reached as plain bytes.
        // Pixel i now starts at byte 2 x i.
        std::memcpy(&c, pixels + 2 * i, 2);
        EXPECT_EQ(c, r_colortable16[src.skins[0].skins[0][i]]);
    }
    r_pixbytes = 3;
    // Frees the slot of the model loaded above, so that the failing load starts from an empty one.
    Cache_Flush_f();
    EXPECT_EQ(LoadError(MdlWriter_Bytes(src), kMdl), "Mod_LoadAliasSkin: driver set invalid r_pixbytes: 3\n");
}

TEST_F(ModelAlias, EvictedModelReloadsIdentically) {
    const std::vector<uint8_t> bytes = MdlWriter_Bytes(WithGroups(ALIAS_VERSION_EX));
    WriteGameFile(kMdl, bytes);
    Model* m = Mod_FindAndLoad(kMdl, 1);
    ASSERT_EQ(m->type, MODEL_ALIAS);
    // The cache keeps its entry header directly before the data, so one step back from the data
    // pointer reaches it.
    const CacheEntry* entry = static_cast<const CacheEntry*>(m->cache.data) - 1;
    // Less the entry's rounding, which may hold stale bytes.
    const size_t size = (size_t)entry->size - sizeof(CacheEntry) - 16;
    // A copy, because the flush below gives up the block itself.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(m->cache.data), static_cast<uint8_t*>(m->cache.data) + size);

    Cache_Flush_f();
    EXPECT_EQ(m->cache.data, nullptr);
    // Asking for the data of an evicted model loads it again from its file, so this may read the
    // disk and may end in a fatal error.
    void* data = Mod_Extradata(m);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(0, std::memcmp(data, before.data(), size));

    // A level change keeps the block: the next load only marks it present.
    std::filesystem::remove(std::filesystem::path(root) / "Torvi II" / "data1" / kMdl);
    // The file is already gone, so the load that follows can succeed just because it does not read
    // it. The level change marks the model unreferenced and leaves its cache block alone.
    Mod_ClearAll();
    EXPECT_EQ(m->loadstate, MODEL_UNREFERENCED);
    EXPECT_EQ(Mod_LoadModel(m, 1), m);
    EXPECT_EQ(m->loadstate, MODEL_PRESENT);
    // Gone from the cache and from the disk: the reload fails.
    Cache_Flush_f();
    EXPECT_EQ(Fatal([m] { Mod_Extradata(m); }), std::string("Mod_NumForName: ") + kMdl + " not found");
}

TEST_F(ModelAlias, TouchKeepsAModelRecent) {
    WriteGameFile("progs/a.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION)));
    WriteGameFile("progs/b.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION_EX)));
    Model* a = Mod_FindAndLoad("progs/a.mdl", 1);
    Model* b = Mod_FindAndLoad("progs/b.mdl", 1);
    // The newest block stands next to the list head, at lru_next; b was loaded last.
    EXPECT_EQ(Cache_Head.lru_next->owner, &b->cache);
    Mod_TouchModel("progs/a.mdl");
    EXPECT_EQ(Cache_Head.lru_next->owner, &a->cache);
    // With two blocks in the list the one not touched is now at the old end, where eviction
    // begins.
    EXPECT_EQ(Cache_Head.lru_prev->owner, &b->cache);
    // Loading a present alias model looks its block up as well.
    Mod_LoadModel(b, 1);
    EXPECT_EQ(Cache_Head.lru_next->owner, &b->cache);
    // Touching a name not loaded only makes its slot.
    Mod_TouchModel("progs/c.mdl");
    EXPECT_EQ(Mod_ForName("progs/c.mdl")->loadstate, MODEL_NEEDS_LOAD);
}

// One header or section change and the message it must give.
struct AliasCase {
    const char* what;
    int32_t version;
    // Applied to a sound tetrahedron model before it is turned into bytes. An edit may change a
    // count without the data behind it, which is how a header that lies about its file is made.
    std::function<void(MdlWriterModel&)> edit;
    std::string message;  // "" : the model loads
};

TEST_F(ModelAlias, LimitsAndMalformedModels) {
    // Comparing a NaN with zero is false either way round, so a plain test for interval <= 0 would
    // let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Limits are tested from both sides: 480 rows and 2000 vertices load, one more is refused.
    // Normal indexes run from 0 to 161. Huge counts must be held against the length of the file
    // before memory is asked for, hence "truncated". In version 6 a bad vertex index is named
    // twice in the message, since it serves as the texture vertex index too. Cases with two faults
    // fix the order of the checks.
    const std::vector<AliasCase> cases = {
        {"wrong version 6", ALIAS_VERSION, [](auto& m) { m.version = 7; m.magic = "VMAL"; },
         "progs/test.mdl has wrong version number (7 should be 6)"},
        {"wrong version 50", ALIAS_VERSION_EX, [](auto& m) { m.version = 6; m.magic = "VMEX"; },
         "progs/test.mdl has wrong version number (6 should be 50)"},
        {"skin height 480", ALIAS_VERSION, [](auto& m) { m.skinheight = 480; m.skins[0].skins[0].resize(8 * 480); }, ""},
        {"skin height 481", ALIAS_VERSION, [](auto& m) { m.skinheight = 481; }, "model progs/test.mdl has a skin taller than 480"},
        {"2000 vertices", ALIAS_VERSION, [](auto& m) { m = WithVertices(ALIAS_VERSION, 2000); }, ""},
        {"2001 vertices", ALIAS_VERSION, [](auto& m) { m = WithVertices(ALIAS_VERSION, 2001); },
         "model progs/test.mdl has too many vertices"},
        {"2001 vertices, version 50", ALIAS_VERSION_EX, [](auto& m) { m = WithVertices(ALIAS_VERSION_EX, 2001); },
         "model progs/test.mdl has too many vertices"},
        {"no vertices", ALIAS_VERSION, [](auto& m) { m.numverts = 0; }, "model progs/test.mdl has no vertices"},
        {"no texture vertices", ALIAS_VERSION_EX, [](auto& m) { m.numstverts = 0; }, "model progs/test.mdl has no ST vertices"},
        {"no triangles", ALIAS_VERSION, [](auto& m) { m.numtris = 0; }, "model progs/test.mdl has no triangles"},
        {"skin width 6", ALIAS_VERSION, [](auto& m) { m.skinwidth = 6; }, "Mod_LoadAliasModel: skinwidth not multiple of 4"},
        // The width is tested only after the vertices, triangles and height.
        {"skin width 6 and no triangles", ALIAS_VERSION, [](auto& m) { m.skinwidth = 6; m.numtris = -1; },
         "model progs/test.mdl has no triangles"},
        {"skin width 6 and too tall", ALIAS_VERSION, [](auto& m) { m.skinwidth = 6; m.skinheight = 500; },
         "model progs/test.mdl has a skin taller than 480"},
        {"negative skin width", ALIAS_VERSION, [](auto& m) { m.skinwidth = -8; },
         "Mod_LoadAliasModel: progs/test.mdl has a skin of -8 x 8"},
        {"no skins", ALIAS_VERSION, [](auto& m) { m.numskins = 0; }, "Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"no frames", ALIAS_VERSION, [](auto& m) { m.numframes = 0; }, "Mod_LoadAliasModel: Invalid # of frames: 0\n"},
        {"frame interval 0", ALIAS_VERSION, [](auto& m) { m = WithGroups(ALIAS_VERSION); m.frames[2].intervals[1] = 0; },
         "Mod_LoadAliasGroup: interval<=0"},
        {"frame interval NaN", ALIAS_VERSION_EX, [nan](auto& m) { m = WithGroups(ALIAS_VERSION_EX); m.frames[2].intervals[0] = nan; },
         "Mod_LoadAliasGroup: interval<=0"},
        {"skin interval negative", ALIAS_VERSION, [](auto& m) { m = WithGroups(ALIAS_VERSION); m.skins[1].intervals[0] = -1; },
         "Mod_LoadAliasSkinGroup: interval<=0"},
        {"empty frame group", ALIAS_VERSION, [](auto& m) { m = WithGroups(ALIAS_VERSION); m.frames[2].count = 0; },
         "Mod_LoadAliasGroup: progs/test.mdl has a frame group of 0 frames"},
        {"empty skin group", ALIAS_VERSION, [](auto& m) { m = WithGroups(ALIAS_VERSION); m.skins[1].count = -2; },
         "Mod_LoadAliasSkinGroup: progs/test.mdl has a skin group of -2 skins"},
        {"huge frame group", ALIAS_VERSION, [](auto& m) { m = WithGroups(ALIAS_VERSION); m.frames[2].count = 1 << 28; },
         "Mod_LoadAliasModel: progs/test.mdl is truncated (268435456 frames)"},
        {"triangle vertex", ALIAS_VERSION, [](auto& m) { m.triangles[3].vertindex[2] = 4; },
         "Mod_LoadAliasModel: triangle 3 of progs/test.mdl names vertex 4 and texture vertex 4 (4 and 4)"},
        {"triangle vertex negative", ALIAS_VERSION_EX, [](auto& m) { m.triangles[0].vertindex[0] = -1; },
         "Mod_LoadAliasModel: triangle 0 of progs/test.mdl names vertex -1 and texture vertex 0 (4 and 4)"},
        {"triangle texture vertex", ALIAS_VERSION_EX, [](auto& m) { m.triangles[1].stindex[1] = 4; },
         "Mod_LoadAliasModel: triangle 1 of progs/test.mdl names vertex 3 and texture vertex 4 (4 and 4)"},
        {"texture vertex off the skin", ALIAS_VERSION, [](auto& m) { m.stverts[2].t = 9; },
         "Mod_LoadAliasModel: texture vertex 2 (0, 9) of progs/test.mdl lies outside its 8 x 8 skin"},
        {"seam vertex off the skin", ALIAS_VERSION, [](auto& m) { m.stverts[1].onseam = 0x20; },
         "Mod_LoadAliasModel: texture vertex 1 (8, 0) of progs/test.mdl lies outside its 8 x 8 skin"},
        {"seam vertex on the skin", ALIAS_VERSION, [](auto& m) { m.stverts[1].onseam = 0x20; m.stverts[1].s = 4; }, ""},
        {"normal index", ALIAS_VERSION, [](auto& m) { m.frames[0].frames[0].verts[2].lightnormalindex = 162; },
         "Mod_LoadAliasFrame: vertex 2 of progs/test.mdl has normal index 162 (of 162)"},
        {"huge frame count", ALIAS_VERSION, [](auto& m) { m.numframes = 1 << 30; },
         "Mod_LoadAliasModel: progs/test.mdl is truncated (1073741824 frames)"},
        {"huge triangle count", ALIAS_VERSION_EX, [](auto& m) { m.numtris = 0x7FFFFFFF; },
         "Mod_LoadAliasModel: progs/test.mdl is truncated (2147483647 triangles)"},
        {"huge skin count", ALIAS_VERSION, [](auto& m) { m.numskins = 100000; },
         "Mod_LoadAliasModel: progs/test.mdl is truncated (100000 skins)"},
        {"huge texture vertex count", ALIAS_VERSION_EX, [](auto& m) { m.numstverts = 5000000; },
         "Mod_LoadAliasModel: progs/test.mdl is truncated (5000000 texture vertices)"},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the edit changes it.
        MdlWriterModel src = MdlWriter_Tetrahedron(c.version, 1);
        c.edit(src);
        const std::vector<uint8_t> bytes = MdlWriter_Bytes(src);
        // A refused model leaves the loader by an exception and its space on the hunk. Going back
        // to this mark after each case keeps the cases from piling up in the fixed block of
        // memory.
        const int32_t low = Hunk_LowUsed;
        if (c.message.empty()) {
            Model* m = LoadBytes(bytes, kMdl);
            EXPECT_NE(m->cache.data, nullptr);
            // Empties the slot, as the next case loads under the same name and a refused one is
            // expected to leave no data there.
            Cache_Free(&m->cache);
        } else {
            EXPECT_EQ(LoadError(bytes, kMdl), c.message);
            // A refusal must not leave a half-built block behind for the drawing code to find.
            EXPECT_EQ(Mod_ForName(kMdl)->cache.data, nullptr);
        }
        Hunk_FreeToLowMark(low);
    }
}

TEST_F(ModelAlias, EveryCutOfAFileIsRefused) {
    for (int32_t version : {ALIAS_VERSION, ALIAS_VERSION_EX}) {
        // Skin and frame groups are included so that the cuts fall inside those sections as well
        // as the plain ones.
        const std::vector<uint8_t> bytes = MdlWriter_Bytes(WithGroups(version));
        const int32_t low = Hunk_LowUsed;
        for (size_t length = 0; length < bytes.size(); length++) {
            // Exactly the cut bytes: a read past them is caught.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (ptrdiff_t)length);
            const std::string message = LoadError(cut, kMdl);
            // Just the word is looked for, because the rest of the message depends on the section
            // in which the cut falls.
            EXPECT_NE(message.find("truncated"), std::string::npos) << length << ": " << message;
            Hunk_FreeToLowMark(low);
        }
    }
}

// ---- Sprites --------------------------------------------------------------------------------

SprWriterSprite TwoFrames() {
    SprWriterSprite s;
    s.type = 2;
    s.beamlength = 7.5f;
    s.synctype = 1;
    s.width = 64;
    s.height = 32;
    SprWriterFrame single;
    // The first two arguments are width and height: one single frame of 16 x 32, then a group of 8
    // x 4 and 64 x 2, all within the sprite's 64 x 32.
    single.pictures.push_back(SprWriter_Picture(16, 32, 40));
    // The origin is the left and upper edge relative to the sprite's position. -8 and 16 centre
    // the picture of 16 x 32.
    single.pictures[0].origin[0] = -8;
    single.pictures[0].origin[1] = 16;
    s.frames.push_back(single);
    SprWriterFrame group;
    group.type = 1;
    group.intervals = {0.1f, 0.25f};
    group.pictures.push_back(SprWriter_Picture(8, 4, 60));
    group.pictures.push_back(SprWriter_Picture(64, 2, 80));
    s.frames.push_back(group);
    return s;
}

TEST_F(ModelAlias, SpriteLoadsOnTheHunk) {
    const SprWriterSprite src = TwoFrames();
    Model* m = Load(src);
    EXPECT_EQ(m->type, MODEL_SPRITE);
    EXPECT_EQ(m->numframes, 2);
    EXPECT_EQ(m->synctype, 1);
    EXPECT_EQ(m->flags, 0);
    // Bounds from the sprite's size, whatever its frames' origins.
    EXPECT_FLOAT_EQ(m->mins[0], -32);
    // The width counts for both x and y: half of 64 is 32. The height gives z: half of 32 is 16.
    EXPECT_FLOAT_EQ(m->mins[1], -32);
    EXPECT_FLOAT_EQ(m->mins[2], -16);
    EXPECT_FLOAT_EQ(m->maxs[0], 32);
    EXPECT_FLOAT_EQ(m->maxs[2], 16);

    // For a sprite this pointer leads to the hunk, not to a block the cache could evict.
    const SpriteHeader* h = static_cast<const SpriteHeader*>(m->cache.data);
    ASSERT_NE(h, nullptr);
    // The hunk header stands right before the block and carries the model's name. The comparison
    // stops at the length of the name field, as a longer name may be cut there.
    EXPECT_EQ(std::strncmp(reinterpret_cast<const HunkHeader*>(h)[-1].name, kSpr, HUNK_NAME_SIZE), 0);
    EXPECT_EQ(h->type, 2);
    EXPECT_EQ(h->maxwidth, 64);
    EXPECT_EQ(h->maxheight, 32);
    EXPECT_EQ(h->numframes, 2);
    EXPECT_FLOAT_EQ(h->beamlength, 7.5f);

    ASSERT_EQ(h->frames[0].type, 0);
    // Sprites hold real pointers where alias models hold offsets. The type of the entry says
    // whether it leads to a frame or to a group, so it must be tested before the cast.
    const SpriteFrame* f = static_cast<const SpriteFrame*>(h->frames[0].frameptr);
    EXPECT_EQ(f->width, 16);
    EXPECT_EQ(f->height, 32);
    EXPECT_FLOAT_EQ(f->up, 16);
    // Worked out from the origin and the size: down is 16 - 32 = -16 and right is -8 + 16 = 8.
    EXPECT_FLOAT_EQ(f->down, -16);
    EXPECT_FLOAT_EQ(f->left, -8);
    EXPECT_FLOAT_EQ(f->right, 8);
    EXPECT_EQ(0, std::memcmp(f->pixels, src.frames[0].pictures[0].pixels.data(), 16 * 32));

    ASSERT_NE(h->frames[1].type, 0);
    const SpriteFrameGroup* g = static_cast<const SpriteFrameGroup*>(h->frames[1].frameptr);
    EXPECT_EQ(g->numframes, 2);
    EXPECT_FLOAT_EQ(g->intervals[1], 0.25f);
    EXPECT_EQ(g->frames[1]->width, 64);
    const uint8_t* pixels = g->frames[1]->pixels;
    // The fourth pixel of the second row: rows follow each other without a gap, so it is at 64 +
    // 3.
    EXPECT_EQ(pixels[64 + 3], src.frames[1].pictures[1].pixels[64 + 3]);
    // These pictures keep the origin the writer gave them, which centres them: 8 x 4 reaches 4 to
    // the left and 2 up.
    EXPECT_FLOAT_EQ(g->frames[0]->left, -4);
    EXPECT_FLOAT_EQ(g->frames[0]->up, 2);
}

TEST_F(ModelAlias, SpriteWithSixteenBitPixels) {
    // The fixed upper bits make a converted pixel differ from a raw one.
    for (int i = 0; i < 256; i++) r_colortable16[i] = (uint16_t)(0xF000 | i);
    r_pixbytes = 2;
    const SprWriterSprite src = TwoFrames();
    Model* m = Load(src);
    const SpriteFrame* f = static_cast<const SpriteFrame*>(static_cast<const SpriteHeader*>(m->cache.data)->frames[0].frameptr);
    uint16_t c;
    // Pixel 37 begins at byte 74 once each pixel takes two bytes.
    std::memcpy(&c, f->pixels + 2 * 37, 2);
    EXPECT_EQ(c, 0xF000 | src.frames[0].pictures[0].pixels[37]);
    r_pixbytes = 0;
    EXPECT_EQ(LoadError(SprWriter_Bytes(src), kSpr), "Mod_LoadSpriteFrame: driver set invalid r_pixbytes: 0\n");
}

TEST_F(ModelAlias, SpriteThroughTheFileSystemAndALevelChange) {
    WriteGameFile(kSpr, SprWriter_Bytes(TwoFrames()));
    Model* m = Mod_FindAndLoad(kSpr, 1);
    ASSERT_EQ(m->type, MODEL_SPRITE);
    const int32_t mark = Hunk_LowUsed;
    Mod_ClearAll();
    // The pointer is dropped at a level change, unlike an alias model's, because the sprite lies
    // on the hunk and not in the cache.
    EXPECT_EQ(m->cache.data, nullptr);
    EXPECT_EQ(m->loadstate, MODEL_UNREFERENCED);
    // Read again on its next use.
    EXPECT_EQ(Mod_LoadModel(m, 1), m);
    EXPECT_NE(m->cache.data, nullptr);
    // More of the hunk is in use than before the level change, so the sprite was really built
    // again and not just marked present.
    EXPECT_GT(Hunk_LowUsed, mark);
}

struct SpriteCase {
    const char* what;
    std::function<void(SprWriterSprite&)> edit;
    // Here every case must be refused; there is no empty message for a sprite that loads.
    std::string message;
};

TEST_F(ModelAlias, MalformedSprites) {
    // 40000 frames break the fixed limit of 32767, while 30000 pass it and fail against the length
    // of the file. In the last case the final picture, 64 x 2 in the file, claims a third row, so
    // 64 bytes are wanting at the end.
    const std::vector<SpriteCase> cases = {
        {"version", [](auto& s) { s.version = 2; }, "progs/s_test.spr has wrong version number (2 should be 1)"},
        {"no frames", [](auto& s) { s.numframes = 0; }, "Mod_LoadSpriteModel: Invalid # of frames: 0\n"},
        {"too many frames", [](auto& s) { s.numframes = 40000; },
         "Mod_LoadSpriteModel: progs/s_test.spr has 40000 frames (at most 32767)"},
        {"frames past the file", [](auto& s) { s.numframes = 30000; },
         "Mod_LoadSpriteModel: progs/s_test.spr is truncated (30000 frames)"},
        {"bad size", [](auto& s) { s.width = -1; }, "Mod_LoadSpriteModel: progs/s_test.spr has a size of -1 x 32"},
        {"interval 0", [](auto& s) { s.frames[1].intervals[0] = 0; }, "Mod_LoadSpriteGroup: interval<=0"},
        {"empty group", [](auto& s) { s.frames[1].count = 0; },
         "Mod_LoadSpriteGroup: progs/s_test.spr has a frame group of 0 frames"},
        {"frame width 0", [](auto& s) { s.frames[0].pictures[0].width = 0; },
         "Mod_LoadSpriteFrame: progs/s_test.spr has a frame of 0 x 32"},
        {"frame past the file", [](auto& s) { s.frames[1].pictures[1].height = 3; },
         "Mod_LoadSpriteModel: progs/s_test.spr is truncated"},
    };
    for (const SpriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        SprWriterSprite s = TwoFrames();
        c.edit(s);
        const int32_t low = Hunk_LowUsed;
        EXPECT_EQ(LoadError(SprWriter_Bytes(s), kSpr), c.message);
        // The sprite loader builds on the hunk as well, so what a refused sprite had taken is
        // given back here.
        Hunk_FreeToLowMark(low);
    }
    const std::vector<uint8_t> bytes = SprWriter_Bytes(TwoFrames());
    const int32_t low = Hunk_LowUsed;
    // Stops one byte short of the whole file, which would load. The cuts run through the header,
    // the single frame, the group's intervals and both of its pictures.
    for (size_t length = 0; length < bytes.size(); length++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (ptrdiff_t)length);
        EXPECT_NE(LoadError(cut, kSpr).find("truncated"), std::string::npos) << length;
        Hunk_FreeToLowMark(low);
    }
}

}  // namespace
