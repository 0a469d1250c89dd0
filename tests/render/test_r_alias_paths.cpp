// Alias models drawn in a room: back-side seam coordinates on triangles that
// the view's edges clip, shading by each vertex's normal, and translucent
// models drawn after the opaque ones.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/r_alias.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"
#include "tools/mdl_writer.h"

namespace {

// A 64 x 64 square in the model's y-z plane about its origin, drawn from both
// sides, with one lightnormal index on every vertex. The skin is `width` x 8:
// its left half of index `left`, its right half of `right`; the texture
// coordinates span the left half, on the seam when `onseam`, and every
// triangle faces front or back as `front` says.
MdlWriterModel Square(uint8_t left, uint8_t right, bool onseam, bool front, int normal = 0) {
    MdlWriterModel m;
    m.scale_origin[0] = m.scale_origin[1] = m.scale_origin[2] = -128;
    m.skinwidth = 16;
    MdlWriterSkin skin;
    std::vector<uint8_t> texels(16 * 8);
    for (int i = 0; i < 16 * 8; i++) texels[(size_t)i] = i % 16 < 8 ? left : right;
    skin.skins.push_back(texels);
    m.skins.push_back(skin);
    const int st[4][2] = {{7, 7}, {0, 7}, {0, 0}, {7, 0}};
    for (const auto& s : st) m.stverts.push_back(MdlWriterStVert{onseam ? 1 : 0, s[0], s[1]});
    const int tris[4][3] = {{2, 3, 0}, {2, 0, 1}, {0, 3, 2}, {1, 0, 2}};
    for (const auto& t : tris) {
        MdlWriterTriangle tri;
        tri.facesfront = front ? 1 : 0;
        for (int j = 0; j < 3; j++) tri.vertindex[j] = tri.stindex[j] = t[j];
        m.triangles.push_back(tri);
    }
    MdlWriterFrame frame;
    MdlWriterFrameBody body;
    body.name = "still";
    const uint8_t n = (uint8_t)normal;
    body.verts = {AliasTriVertex{{128, 96, 96}, n}, AliasTriVertex{{128, 160, 96}, n},
                  AliasTriVertex{{128, 160, 160}, n}, AliasTriVertex{{128, 96, 160}, n}};
    body.bboxmin = AliasTriVertex{{128, 96, 96}, 0};
    body.bboxmax = AliasTriVertex{{128, 160, 160}, 0};
    frame.frames.push_back(body);
    m.frames.push_back(frame);
    return m;
}

struct AliasPathTest : RenderTest {
    std::vector<int16_t> room_z;

    void SetUp() override {
        RenderTest::SetUp();
        LoadLevel(BoxLevel{});
        View(0, 0, 64);
        Render();
        room_z = zbuf;
        ClearFrame();
    }

    Model* Load(const char* name, const MdlWriterModel& m) {
        WriteData(name, MdlWriter_Bytes(m));
        Model* model = Mod_FindAndLoad(name, 1);
        EXPECT_NE(nullptr, model);
        return model;
    }

    ClientEntity* Show(Model* model, float x, float y, float z, int slot) {
        ClientEntity* ent = &cl_entities[slot];
        memset(ent, 0, sizeof *ent);
        ent->model = model;
        ent->origin[0] = x;
        ent->origin[1] = y;
        ent->origin[2] = z;
        ent->colormap = ent->base_colormap = vid.colour_map;
        cl_visible_entities[cl_num_visible_entities++] = ent;
        return ent;
    }

    // The texel ramps (high nibbles) of the pixels the models changed.
    std::vector<int> RampsDrawn() const {
        std::vector<int> count(16, 0);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (zbuf[(size_t)(kGuard + y * width + x)] != room_z[(size_t)(kGuard + y * width + x)])
                    count[(size_t)(Pixel(x, y) >> 4)]++;
        return count;
    }
};

// ---- The seam of back-side triangles --------------------------------------------------------------

TEST_F(AliasPathTest, BackSideSeamVerticesReadTheSkinsRightHalfWhetherClippedOrNot) {
    const struct {
        const char* what;
        bool onseam, front;
        int ramp;  // of the half drawn: 5 the left, 9 the right
    } models[] = {
        {"back side on the seam", true, false, 9},
        {"front side on the seam", true, true, 5},
        {"back side off the seam", false, false, 5},
    };
    const struct {
        const char* where;
        float y, z;
        bool clipped;
    } places[] = {{"inside the view", 0, 64, false}, {"across the left edge", 100, 64, true},
                  {"across the top edge", 0, 140, true}};
    int n = 0;
    for (const auto& m : models) {
        char name[32];
        snprintf(name, sizeof name, "progs/seam%d.mdl", n++);
        Model* model = Load(name, Square(0x50, 0x90, m.onseam, m.front));
        for (const auto& p : places) {
            SCOPED_TRACE(std::string(m.what) + ", " + p.where);
            ClearFrame();
            cl_num_visible_entities = 0;
            ClientEntity* ent = Show(model, 128, p.y, p.z, 20);
            Render();
            EXPECT_EQ(p.clipped ? 0 : 1, ent->trivial_accept);
            const std::vector<int> ramps = RampsDrawn();
            EXPECT_GT(ramps[(size_t)m.ramp], 1000);
            EXPECT_EQ(0, ramps[m.ramp == 9 ? 5 : 9]) << "the other half of the skin";
            int elsewhere = 0;
            for (int r = 0; r < 16; r++) elsewhere += r == 5 || r == 9 ? 0 : ramps[(size_t)r];
            EXPECT_EQ(0, elsewhere) << "pixels from outside the skin";
        }
    }
}

// ---- Shading by the vertex normals ---------------------------------------------------------------

// The normal index nearest the direction.
int NormalNearest(float x, float y, float z) {
    R_InitVertexNormals();
    int best = 0;
    float best_dot = -2;
    for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
        const float d = r_vertex_normals[i][0] * x + r_vertex_normals[i][1] * y + r_vertex_normals[i][2] * z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

TEST_F(AliasPathTest, NormalsFacingTheLightAreLitAndThoseAwayFromItKeepTheAmbient) {
    // The light comes along -x of the model (the entity pass's fixed
    // direction turned into the model): a normal along +x faces it fully,
    // one along -x faces away, one along z stands across it.
    const struct {
        const char* what;
        float n[3];
    } normals[] = {{"toward the light", {1, 0, 0}}, {"away", {-1, 0, 0}}, {"across", {0, 0, 1}}};
    int rows[3];
    for (int i = 0; i < 3; i++) {
        char name[32];
        snprintf(name, sizeof name, "progs/lit%d.mdl", i);
        Model* model = Load(name, Square(0x50, 0x50, false, true, NormalNearest(normals[i].n[0], normals[i].n[1],
                                                                               normals[i].n[2])));
        ClearFrame();
        cl_num_visible_entities = 0;
        Show(model, 128, 0, 64, 20);
        Render();
        ASSERT_EQ(0x5, Pixel(width / 2, height / 2) >> 4) << normals[i].what;
        rows[i] = Pixel(width / 2, height / 2) & 15;
    }
    // Rows darken as they rise: the lit side is the brightest, and the one
    // turned away and the one across get only the ambient.
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_EQ(rows[1], rows[2]);
}

// ---- Translucent models after opaque ones ---------------------------------------------------------

TEST_F(AliasPathTest, TranslucentModelsAreDrawnAfterOpaqueOnesWhateverTheListOrder) {
    // Two squares in one place: at equal depth the one drawn later shows.
    const struct {
        const char* what;
        int drawflags, model_flags;
        int shows;  // ramp at the centre: 3 the first listed, 5 the second
    } cases[] = {
        {"both opaque: the list order", 0, 0, 5},
        {"the first translucent by its draw flag", 0x80, 0, 3},
        {"the first translucent by its model", 0, 0x1000, 3},
        {"the first a model of additive glow", 0, 0x4000, 3},
        {"the first a model of translucent glow", 0, 0x8000, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MdlWriterModel first = Square(0x30, 0x30, false, true);
        first.flags = c.model_flags;
        char name[32];
        snprintf(name, sizeof name, "progs/first%d.mdl", n++);
        Model* a = Load(name, first);
        snprintf(name, sizeof name, "progs/second%d.mdl", n);
        Model* b = Load(name, Square(0x50, 0x50, false, true));
        ClearFrame();
        cl_num_visible_entities = 0;
        Show(a, 128, 0, 64, 20)->drawflags = c.drawflags;
        Show(b, 128, 0, 64, 21);
        Render();
        EXPECT_EQ(c.shows, Pixel(width / 2, height / 2) >> 4);
    }
}

}  // namespace
