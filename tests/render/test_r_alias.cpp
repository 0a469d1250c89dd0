// Alias models drawn into a room: the bounds verdicts, skin and frame choice
// (groups, far skins, pictures), scaling, spinning, the light modes, the
// shade table, clipping at the view's edges and the near plane, and the view
// weapon's depth range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/r_alias.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"
#include "tools/lmp_writer.h"
#include "tools/mdl_writer.h"

// A 256 x 256 table with the shade as its row and the colour as its column. The shade table test
// swaps in one of its own.
extern uint8_t* tinttab;

namespace {

// The tests compare only the high four bits of a pixel with this, which leaves the lighting free
// to change the low four.
constexpr uint8_t kSkinIndex = 0x50;

// A 64 x 64 square in the model's y-z plane, centred on the origin and seen
// from both sides, with an 8 x 8 skin of one index. Its packed coordinates
// sit about the middle of their range, where entity scaling is centred.
MdlWriterModel Square(uint8_t texel = kSkinIndex) {
    MdlWriterModel m;
    // Moves the packed range of 0 to 255 to -128 to 127, so byte 128 is the origin and bytes 96
    // and 160 are -32 and 32.
    m.scale_origin[0] = m.scale_origin[1] = m.scale_origin[2] = -128;
    MdlWriterSkin skin;
    skin.skins.push_back(std::vector<uint8_t>(64, texel));
    m.skins.push_back(skin);
    const int st[4][2] = {{7, 7}, {0, 7}, {0, 0}, {7, 0}};
    for (const auto& s : st) m.stverts.push_back(MdlWriterStVert{0, s[0], s[1]});
    // The first two triangles cover the square in one winding and the last two cover it again in
    // the opposite one, so that one pair faces the eye from either side.
    const int tris[4][3] = {{2, 3, 0}, {2, 0, 1}, {0, 3, 2}, {1, 0, 2}};
    for (const auto& t : tris) {
        MdlWriterTriangle tri;
        // Vertex i always goes with skin corner i, so one index serves both.
        for (int j = 0; j < 3; j++) tri.vertindex[j] = tri.stindex[j] = t[j];
        m.triangles.push_back(tri);
    }
    MdlWriterFrame frame;
    MdlWriterFrameBody body;
    body.name = "still";
    body.verts = {AliasTriVertex{{128, 96, 96}, 0}, AliasTriVertex{{128, 160, 96}, 0},
                  AliasTriVertex{{128, 160, 160}, 0}, AliasTriVertex{{128, 96, 160}, 0}};
    // The box has no thickness in x. While the model is not turned, all its corners lie at the
    // same distance from the eye, which the tests of the near plane depend on.
    body.bboxmin = AliasTriVertex{{128, 96, 96}, 0};
    body.bboxmax = AliasTriVertex{{128, 160, 160}, 0};
    frame.frames.push_back(body);
    m.frames.push_back(frame);
    return m;
}

// Gives each test an empty room, the square model and an eye at (0, 0, 64) looking along x. Tests
// either Show an entity and Render the whole view, or use CheckBounds and Draw, which set up
// through Aim what the entity pass would and then call one alias function directly.
struct AliasTest : RenderTest {
    Model* square = nullptr;

    void SetUp() override {
        RenderTest::SetUp();
        LoadLevel(BoxLevel{});
        square = LoadModel("progs/square.mdl", Square());
        View(0, 0, 64);
        // The empty room from the eye, for what a model changes.
        Render();
        room_z = zbuf;
        ClearFrame();
    }

    // Depths of the room without models. ModelPixels compares against them, so its count holds
    // only for the eye position and frame size of SetUp.
    std::vector<int16_t> room_z;

    // Pixels whose depth the model changed from the empty room's.
    int ModelPixels() const {
        int n = 0;
        for (size_t i = 0; i < zbuf.size(); i++)
            if (zbuf[i] != room_z[i]) n++;
        return n;
    }

    Model* LoadModel(const char* name, const MdlWriterModel& m) {
        WriteData(name, MdlWriter_Bytes(m));
        Model* model = Mod_FindAndLoad(name, 1);
        // ASSERT cannot be used in a function that returns a value, so a failed load is reported
        // but the null pointer is still returned.
        EXPECT_NE(nullptr, model);
        return model;
    }

    ClientEntity* Entity(Model* model, float x, float y, float z, int slot = 20) {
        // The slot is wiped first, so entities that must exist together need different slots. The
        // colour map is filled in because drawing without one is a fatal error.
        ClientEntity* ent = &cl_entities[slot];
        memset(ent, 0, sizeof *ent);
        ent->model = model;
        ent->origin[0] = x;
        ent->origin[1] = y;
        ent->origin[2] = z;
        ent->colormap = ent->base_colormap = vid.colour_map;
        return ent;
    }

    // Appends without checking for room. An entity stays listed for later renders, so a test can
    // change it through its pointer and render again, or reset the count to start afresh.
    void Show(ClientEntity* ent) { cl_visible_entities[cl_num_visible_entities++] = ent; }

    // The view's axes and the entity's eye, as the entity pass leaves them.
    void Aim(ClientEntity* ent) {
        Look(R_View.view_origin[0], R_View.view_origin[1], R_View.view_origin[2], R_View.view_angles[0],
             R_View.view_angles[1], R_View.view_angles[2]);
        currententity = ent;
        Vec_Subtract(R_View.view_origin, ent->origin, r_model_eye);
        D_PrepareFrame();
        D_ResizeView();
    }

    int CheckBounds(ClientEntity* ent) {
        Aim(ent);
        return R_AliasCheckBounds();
    }

    void Draw(ClientEntity* ent, int ambient = 128) {
        Aim(ent);
        static Vec3 direction = {-1, 0, 0};
        // The same number is used for both light levels, so a case needs just one value.
        AliasLighting lighting = {ambient, ambient, direction};
        R_AliasDrawModel(&lighting);
    }

    int NearerThan(int16_t nearer_than) const {
        int n = 0;
        // A larger entry is a nearer one, as the buffer holds 1/z. Both the depth and the colour
        // must have been written for a pixel to count.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (Depth(x, y) != kZFill && Depth(x, y) > nearer_than && Pixel(x, y) != kFill) n++;
        return n;
    }

    // Does by hand what the skin, frame and matrix functions need when they are called on their
    // own. The model header is found by a byte offset from the start of the alias header.
    void UseHeader(Model* model) {
        r_alias_header = static_cast<AliasHeader*>(Mod_Extradata(model));
        r_alias_model =
            reinterpret_cast<AliasModelHeader*>(reinterpret_cast<uint8_t*>(r_alias_header) + r_alias_header->model);
    }
};

TEST_F(AliasTest, AModelInFrontIsDrawnOverTheWorldWithItsSkin) {
    Show(Entity(square, 128, 0, 64));
    Render();
    EXPECT_EQ(1, r_alias_drawn);
    // 1/z x 2^15 at 128 units, before the room's walls at 256.
    EXPECT_NEAR(256, Depth(width / 2, height / 2), 2);
    EXPECT_EQ(kSkinIndex >> 4, Pixel(width / 2, height / 2) >> 4);
    // 64 units at 128 with a 90 degree view of 240 columns: 60 x 60 pixels.
    EXPECT_NEAR(60 * 60, ModelPixels(), 200);
    EXPECT_EQ(1, cl_entities[20].trivial_accept);
    EXPECT_EQ("", WriteOutsideView());
}

// The field visible is the result of the bounds check and verdict is what it leaves in
// trivial_accept: 0 when clipping is needed or nothing shows, 1 for a model wholly in view, 3 when
// it is also far.
struct BoundsCase {
    const char* name;
    float x, y;
    int visible;
    int verdict;
};

TEST_F(AliasTest, TheBoundsTestSortsModelsByWhereTheyLie) {
    // At 128 units the 90 degree view reaches 128 to each side. A square at y = 100 spans 68 to
    // 132 and crosses that edge, at 400 it is wholly outside. At distance 5.5 it reaches 32 to
    // each side of a view only 5.5 wide, so it must be clipped.
    const BoundsCase cases[] = {
        {"near, on screen", 128, 0, 1, 1},
        {"far, on screen", 2000, 0, 1, 3},
        {"across the left edge", 128, 100, 1, 0},
        {"beyond the left edge", 128, 400, 0, 0},
        {"behind the eye", -128, 0, 0, 0},
        {"nearer than the near plane", 3, 0, 0, 0},
        {"across the near plane", 5.5f, 0, 1, 0},
    };
    for (const BoundsCase& c : cases) {
        ClientEntity* ent = Entity(square, c.x, c.y, 64);
        // A value the check never gives, so a verdict of 0 is known to have been written, also for
        // rejected models.
        ent->trivial_accept = 7;
        EXPECT_EQ(c.visible, CheckBounds(ent)) << c.name;
        EXPECT_EQ(c.verdict, ent->trivial_accept) << c.name;
    }
}

TEST_F(AliasTest, TheFarFlagNeedsEveryCornerPastTheNearPlane) {
    Cvar_Set("r_aliasmip", "5");
    ClientEntity* ent = Entity(square, 5, 0, 64);
    EXPECT_TRUE(CheckBounds(ent));  // every corner exactly at z = 5
    EXPECT_TRUE(square->flags & MODEL_DRAWN_FAR);
    ent->origin[0] = 4.99f;
    EXPECT_FALSE(CheckBounds(ent));
    Cvar_Set("r_aliasmip", "80");
    ent->origin[0] = 60;
    EXPECT_TRUE(CheckBounds(ent));
    // The flag sits on the model, not the entity, and the earlier check had set it. Each visible
    // check has to clear it again when the model is near.
    EXPECT_FALSE(square->flags & MODEL_DRAWN_FAR);
    ent->origin[0] = 100;
    EXPECT_TRUE(CheckBounds(ent));
    EXPECT_TRUE(square->flags & MODEL_DRAWN_FAR);
}

TEST_F(AliasTest, ScaleZeroAndAHundredDrawTheModelsOwnSize) {
    ClientEntity* ent = Entity(square, 128, 0, 64);
    Show(ent);
    Render();
    // The checksum catches any changed pixel: a scale of 0 must draw exactly what 100 does.
    const uint32_t plain = ViewChecksum();
    const int pixels = ModelPixels();
    ent->scale = 100;
    ClearFrame();
    Render();
    EXPECT_EQ(plain, ViewChecksum());
    ent->scale = 150;
    ClearFrame();
    Render();
    // The scale is a percentage applied to both directions in the view, so 150 gives 2.25 times
    // the area.
    EXPECT_NEAR(pixels * 1.5 * 1.5, ModelPixels(), pixels * 0.15);
    // Scaled about the bottom of the packed range the square rises clear
    // of the eye's height.
    ent->drawflags = 0x20;
    ClearFrame();
    Render();
    EXPECT_LT(Depth(width / 2, height / 2), 200);
    // About the bottom of the range the corners at -32 and 32 move to 16 and 112, which is some 15
    // to 105 rows above the centre at this distance. The centre row therefore shows the room and
    // the row 40 above it the model.
    EXPECT_GT(Depth(width / 2, height / 2 - 40), 200);
}

TEST_F(AliasTest, SkinsAboveAHundredComeFromPictures) {
    WriteData("gfx/skin150.lmp", LmpWriter_Picture(8, 8, std::vector<uint8_t>(64, 0x90)));
    ClientEntity* ent = Entity(square, 128, 0, 64);
    ent->skin = 150;
    Show(ent);
    Render();
    EXPECT_EQ(0x9, Pixel(width / 2, height / 2) >> 4);
    // A skin number the model lacks falls back to its first.
    ent->skin = 5;
    ClearFrame();
    Render();
    EXPECT_EQ(kSkinIndex >> 4, Pixel(width / 2, height / 2) >> 4);
}

TEST_F(AliasTest, SkinGroupsFollowTheClockAndFarModelsTakeTheFarSkin) {
    MdlWriterModel m = Square();
    MdlWriterSkin group;
    group.type = 1;
    // Intervals are the end times of the skins and the last is the length of the loop. Time 1.7
    // leaves 0.7 and picks the second skin, 3.45 leaves 0.45 and picks the first. A syncbase of
    // 0.4 moves 1.2 to 1.6, which leaves 0.6 and again picks the second.
    group.intervals = {0.5f, 1.0f};
    group.skins = {std::vector<uint8_t>(64, 0x10), std::vector<uint8_t>(64, 0x20)};
    // The plain skin moves to second place, which is where a model with MODEL_FAR_SKIN keeps the
    // skin for use at a distance.
    m.skins = {group, m.skins[0]};
    m.flags = MODEL_FAR_SKIN;
    Model* model = LoadModel("progs/grouped.mdl", m);
    ClientEntity* ent = Entity(model, 128, 0, 64);
    currententity = ent;
    UseHeader(model);
    struct {
        double time;
        float syncbase;
        uint8_t texel;
    } cases[] = {{1.2, 0, 0x10}, {1.7, 0, 0x20}, {3.45, 0, 0x10}, {1.2, 0.4f, 0x20}};
    for (const auto& c : cases) {
        cl.time = c.time;
        ent->syncbase = c.syncbase;
        R_AliasSetupSkin();
        EXPECT_EQ(c.texel, d_triangle_set.skin_pixels[0]) << c.time << " " << c.syncbase;
    }
    // Set by hand, as no bounds check runs in this test.
    model->flags |= MODEL_DRAWN_FAR;
    R_AliasSetupSkin();
    EXPECT_EQ(kSkinIndex, d_triangle_set.skin_pixels[0]);
    // Half the skin's width of 8, in 16.16 fixed point.
    EXPECT_EQ(4 << 16, d_triangle_set.seam_fixup);
}

TEST_F(AliasTest, FrameGroupsFollowTheClockAndBadFramesUseTheFirst) {
    MdlWriterModel m = MdlWriter_Tetrahedron(ALIAS_VERSION, 1);
    MdlWriterFrame group;
    group.type = 1;
    // The loop lasts 0.5 seconds: time 2.1 leaves 0.1 and shows the first pose, 2.3 leaves 0.3 and
    // shows the second.
    group.intervals = {0.25f, 0.5f};
    group.bboxmax = AliasTriVertex{{80, 64, 112}, 0};
    for (int f = 0; f < 2; f++) {
        MdlWriterFrameBody body = m.frames[0].frames[0];
        // The first vertex's x byte names the pose: 10 and 11 in the group, 0 in the single frame
        // that the bad frame number 9 falls back to.
        body.verts[0].v[0] = (uint8_t)(10 + f);
        group.frames.push_back(body);
    }
    m.frames.push_back(group);
    Model* model = LoadModel("progs/animated.mdl", m);
    ClientEntity* ent = Entity(model, 128, 0, 64);
    currententity = ent;
    UseHeader(model);
    ent->frame = 1;
    cl.time = 2.1;
    R_AliasSetupFrame();
    EXPECT_EQ(10, r_alias_frame_verts[0].v[0]);
    cl.time = 2.3;
    R_AliasSetupFrame();
    EXPECT_EQ(11, r_alias_frame_verts[0].v[0]);
    ent->frame = 9;
    R_AliasSetupFrame();
    EXPECT_EQ(0, r_alias_frame_verts[0].v[0]);
}

TEST_F(AliasTest, SpinningItemsSideBySideTurnOutOfPhase) {
    square->flags |= MODEL_ROTATE;
    cl.time = 2;
    ClientEntity* a = Entity(square, 128, 0, 64, 20);
    ClientEntity* b = Entity(square, 128, 40, 64, 21);
    Aim(a);
    float yaw[2];
    Vec3 forward[2];
    ClientEntity* ents[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        currententity = ents[i];
        UseHeader(square);
        R_AliasBuildMatrix(0);
        Vec_Copy(r_alias_forward, forward[i]);
        // The yaw is 0.8 degrees for each unit of x + y plus 108 degrees a second. At time 2 the
        // entities stand at 318.4 and 350.4 degrees, so 40 units of distance put them 32 degrees
        // apart.
        yaw[i] = Vec_AngleMod((float)((double)(ents[i]->origin[0] + ents[i]->origin[1]) * 0.8 + cl.time * 108.0));
        EXPECT_NEAR(std::cos(yaw[i] * M_PI / 180), forward[i][0], 1e-4);
        EXPECT_NEAR(std::sin(yaw[i] * M_PI / 180), forward[i][1], 1e-4);
    }
    EXPECT_GT(std::fabs(forward[0][0] - forward[1][0]) + std::fabs(forward[0][1] - forward[1][1]), 0.1);
}

TEST_F(AliasTest, LightModesSetTheAmbientLevel) {
    R_LightStyleValues[26] = 300;
    struct {
        // The ambient level runs backwards, (255 - light) x 64, so a light of 100 gives 9920 and
        // more light a smaller number. Draw flags of 7 take abslight instead of the recorded light
        // and leave no direction vector; flags of 2 use the style, 300 / 2 = 150.
        int drawflags, abslight, record;
        int32_t ambient;
        bool light_vector;
    } cases[] = {
        {0, 0, 100, (255 - 100) * 64, true},
        {0, 0, 2, (255 - 5) * 64, true},     // raised to 5
        {0, 0, 400, 5, true},                // beyond full bright
        {2, 0, 100, (255 - 150) * 64, true}, // style 26 halved
        {7, 40, 100, (255 - 40) * 64, false},
    };
    for (const auto& c : cases) {
        ClientEntity* ent = Entity(square, 128, 0, 64);
        ent->drawflags = c.drawflags;
        ent->abslight = c.abslight;
        Draw(ent, c.record);
        EXPECT_EQ(c.ambient, r_alias_ambient) << c.drawflags << " " << c.record;
        EXPECT_EQ(c.light_vector, Vec_Length(r_alias_light_vector) > 0.5f) << c.drawflags;
    }
}

TEST_F(AliasTest, TheShadeTableIsRebuiltOnlyWhenShadeOrSourceChange) {
    std::vector<uint8_t> tint(256 * 256);
    // The entry is row plus column, so shade 3 turns colour c into c + 3, cut to a byte, which is
    // easy to predict.
    for (size_t i = 0; i < tint.size(); i++) tint[i] = (uint8_t)((i >> 8) + (i & 0xFF));
    uint8_t* saved = tinttab;
    tinttab = tint.data();
    ClientEntity* ent = Entity(square, 128, 0, 64);
    // Pointing the entity at the shared shade table is what makes drawing fill it; base_colormap
    // still names the map it is built from.
    ent->colorshade = 3;
    ent->colormap = shade_colormap;
    Draw(ent);
    for (int i = 0; i < 64 * 256; i += 97) EXPECT_EQ((uint8_t)(3 + vid.colour_map[i]), shade_colormap[i]) << i;
    // With the source zeroed but the shade unchanged, the old entries must remain, as a rebuild
    // would turn them to 0. Changing the shade to 4 then forces that rebuild.
    std::fill(tint.begin(), tint.end(), 0);
    Draw(ent);
    EXPECT_EQ((uint8_t)(3 + vid.colour_map[300]), shade_colormap[300]);
    ent->colorshade = 4;
    Draw(ent);
    EXPECT_EQ(0, shade_colormap[300]);
    // The replacement is a local vector, so the saved pointer has to go back before it dies.
    tinttab = saved;
}

TEST_F(AliasTest, ModelsAcrossTheViewEdgesAreClippedToTheView) {
    // The fifth case turns the square by 90 degrees, so it runs from x = -12 to 52 beside the eye
    // and part of it lies behind. In the sixth it is 32 to each side of a view about 6 wide.
    struct {
        float x, y, z, yaw;
    } cases[] = {
        {128, 100, 64, 0},    // the left edge
        {128, -100, 64, 0},   // the right edge
        {128, 0, 140, 0},     // the top edge
        {64, 70, 10, 0},      // bottom and left
        {20, -12, 64, 90},    // a wall beside the eye, across the near plane
        {6, 0, 64, 0},        // filling the whole view from just past the near plane
    };
    for (const auto& c : cases) {
        ClearFrame();
        cl_num_visible_entities = 0;
        ClientEntity* ent = Entity(square, c.x, c.y, c.z);
        ent->angles[1] = c.yaw;
        Show(ent);
        Render();
        // Confirms that the model took the clipping path; one accepted whole would not test it.
        EXPECT_EQ(0, ent->trivial_accept);
        EXPECT_GT(ModelPixels(), 100) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ("", WriteOutsideView()) << c.x << "," << c.y << "," << c.z;
    }
}

TEST_F(AliasTest, TheViewWeaponIsNotHiddenByWorldBeyondAThirdOfItsDistance) {
    ClientEntity* ent = Entity(square, 128, 0, 64);
    // World surfaces at half the model's distance.
    auto fill = [&] {
        ClearFrame();
        // The world is set to 32768 / 64 = 512 everywhere between the guard entries at both ends,
        // which must keep their marks.
        std::fill(zbuf.begin() + kGuard, zbuf.end() - kGuard, (int16_t)(32768 / 64));
    };
    fill();
    Draw(ent);
    // The limit lies above the world's 512, so the fill itself does not count.
    EXPECT_EQ(0, NearerThan(600));
    EXPECT_EQ(kFill, Pixel(width / 2, height / 2));
    // The entity is copied because the weapon is known by its address, &cl.viewent. Its depth of
    // 256 is tripled to 768, which beats the world's 512, while the plain entity was hidden.
    cl.viewent = *ent;
    fill();
    Draw(&cl.viewent);
    EXPECT_NEAR(3 * 256, Depth(width / 2, height / 2), 4);
    EXPECT_EQ(kSkinIndex >> 4, Pixel(width / 2, height / 2) >> 4);
}

TEST_F(AliasTest, AModelWithoutAColourMapIsFatal) {
    ClientEntity* ent = Entity(square, 128, 0, 64);
    // Takes back the map that Entity filled in.
    ent->colormap = nullptr;
    EXPECT_EQ("R_AliasDrawModel: !currententity->colormap", FatalMessage([&] { Draw(ent); }));
}

}  // namespace
