// Sprites from the toolkit's sprite files: the frame shown for a time, each
// sprite type's orientation and the views it is skipped in, the picture's
// placement and texel order on screen, transparency, the z test, clipping at
// the view's edges, the beam length and the fatal sprite type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/client.h"
#include "game/model.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"
#include "tools/spr_writer.h"

namespace {

// Four different palette indices, so one pixel tells which quarter landed there. None may be 255,
// the transparent index, or equal kFill, or a drawn quarter would pass for background.
constexpr uint8_t TOP_LEFT = 10, TOP_RIGHT = 20, BOTTOM_LEFT = 30, BOTTOM_RIGHT = 40;

// A centred picture whose four quarters have their own colours.
SprWriterPicture Quarters(int32_t side) {
    SprWriterPicture p = SprWriter_Picture(side, side);
    for (int32_t y = 0; y < side; y++)
        for (int32_t x = 0; x < side; x++) {
            const bool right = x >= side / 2, bottom = y >= side / 2;
            p.pixels[(size_t)(y * side + x)] =
                bottom ? (right ? BOTTOM_RIGHT : BOTTOM_LEFT) : (right ? TOP_RIGHT : TOP_LEFT);
        }
    return p;
}

SprWriterPicture Plain(int32_t side, uint8_t colour) {
    SprWriterPicture p = SprWriter_Picture(side, side);
    std::fill(p.pixels.begin(), p.pixels.end(), colour);
    return p;
}

// Draws one entity by calling R_DrawSprite directly. A test builds a sprite in memory, Load passes
// it through a real file and the model loader, and Draw sets the view and the globals the drawer
// reads. The result is then read back with Pixel, Depth and Drawn.
struct SpriteTest : RenderTest {
    // Draw sets only its model and origin, so angles, frame and syncbase set by a test hold until
    // the test resets them.
    ClientEntity ent{};
    // Numbers the files, so that a second sprite in the same test gets a name of its own and a
    // lookup by name cannot return the first one.
    int loaded = 0;

    void SetUp() override {
        RenderTest::SetUp();
        cl.time = 1;
    }

    Model* Load(const SprWriterSprite& sprite) {
        char name[32];
        snprintf(name, sizeof name, "sprites/s%d.spr", loaded++);
        WriteData(name, SprWriter_Bytes(sprite));
        Model* m = Mod_FindAndLoad(name, 1);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        // A failed load is recorded and the null still goes back to the caller.
        EXPECT_NE(nullptr, m);
        return m;
    }
    Model* Single(int32_t type, const SprWriterPicture& picture, float beam = 0) {
        SprWriterSprite s;
        s.type = type;
        s.beamlength = beam;
        SprWriterFrame f;
        f.pictures.push_back(picture);
        s.frames.push_back(f);
        return Load(s);
    }
    // The entity drawn from the view at the origin (angles given), its z
    // entries cleared first unless asked to keep them.
    void Draw(Model* model, float x, float y, float z, float pitch = 0, float yaw = 0, float roll = 0,
              bool clear_depth = true) {
        Look(0, 0, 0, pitch, yaw, roll);
        D_PrepareFrame();
        // Stored depth grows as things come nearer, about 32768 / distance (512 at 64 units), so 0
        // is the farthest value and lets the sprite through. The guard entries at both ends are
        // left as they are.
        if (clear_depth) std::fill(zbuf.begin() + kGuard, zbuf.end() - kGuard, 0);
        ent.model = model;
        ent.origin[0] = x;
        ent.origin[1] = y;
        ent.origin[2] = z;
        currententity = &ent;
        Vec_Copy(ent.origin, r_entity_origin);
        // The eye relative to the entity: with the entity at (64, 0, 0) this is (-64, 0, 0). It
        // needs the view origin, so Look has to run first.
        Vec_Subtract(R_View.view_origin, ent.origin, r_model_eye);
        R_DrawSprite();
    }
    // Counts pixels that differ from the fill, so a test picture must not use kFill as its colour.
    int Drawn() const {
        int n = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) n += Pixel(x, y) != kFill;
        return n;
    }
};

TEST_F(SpriteTest, GroupFramesFollowTheTimeAndBadNumbersShowFrameZero) {
    SprWriterSprite s;
    SprWriterFrame group;
    group.type = 1;
    group.intervals = {0.1f, 0.2f, 0.3f};
    group.pictures = {Plain(4, 1), Plain(4, 2), Plain(4, 3)};
    s.frames.push_back(group);
    SprWriterFrame single;
    single.pictures.push_back(Plain(4, 9));
    s.frames.push_back(single);
    Model* m = Load(s);
    SpriteHeader* sprite = static_cast<SpriteHeader*>(m->cache.data);
    // The cast holds only because frame 0 was written as a group; frame 1 is a single picture and
    // its frameptr is the picture itself.
    const SpriteFrameGroup* g = static_cast<SpriteFrameGroup*>(sprite->frames[0].frameptr);
    currententity = &ent;
    ent.syncbase = 0.5f;
    // The intervals are end times and the last, 0.3, is the cycle's length. Time 0.25 plus
    // syncbase 0.5 is 0.75, which leaves 0.15 after two cycles: past 0.1 but before 0.2, so
    // picture 1.
    const struct {
        double time;
        int shown;
    } cases[] = {{0.15, 0}, {0.25, 1}, {0.35, 2}, {1.15, 1}};  // 0.65, 0.75, 0.85 and 1.65 with the syncbase
    for (const auto& c : cases) {
        cl.time = c.time;
        EXPECT_EQ(g->frames[c.shown], R_SpriteFrameForTime(sprite)) << c.time;
    }
    ent.frame = 1;
    EXPECT_EQ(sprite->frames[1].frameptr, R_SpriteFrameForTime(sprite));
    // The numbers just outside the valid range 0 to 1. Both fall back to frame 0, which is the
    // group, so the time still picks the picture: 0.65 leaves 0.05, picture 0.
    for (int bad : {-1, 2}) {
        ent.frame = bad;
        cl.time = 0.15;
        Mark();
        EXPECT_EQ(g->frames[0], R_SpriteFrameForTime(sprite));
        EXPECT_EQ("R_DrawSprite: no such frame " + std::to_string(bad) + "\n", Output());
    }
}

TEST_F(SpriteTest, AViewParallelPictureLandsUprightAndCentred) {
    Draw(Single(2, Quarters(16)), 64, 0, 0);
    // 16 units at 64 with a scale of 120: 30 pixels across the centre (120, 80).
    EXPECT_EQ(TOP_LEFT, Pixel(112, 72));
    EXPECT_EQ(TOP_RIGHT, Pixel(127, 72));
    EXPECT_EQ(BOTTOM_LEFT, Pixel(112, 87));
    EXPECT_EQ(BOTTOM_RIGHT, Pixel(127, 87));
    // The picture covers columns 105 to 135, so 103 and 137 lie two pixels outside it and allow
    // for edge rounding.
    EXPECT_EQ(kFill, Pixel(103, 80));
    EXPECT_EQ(kFill, Pixel(137, 80));
    EXPECT_NEAR(512, Depth(120, 80), 2);
    const int drawn = Drawn();
    // The exact size is 30 x 30; the bounds allow one pixel of rounding at each edge.
    EXPECT_GE(drawn, 28 * 28);
    EXPECT_LE(drawn, 32 * 32);
    EXPECT_EQ("", WriteOutsideView());
}

TEST_F(SpriteTest, TransparentTexelsLeaveFrameAndDepthAlone) {
    SprWriterPicture p = Plain(16, 50);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) p.pixels[(size_t)(y * 16 + x)] = 255;  // the top half
    Draw(Single(2, p), 64, 0, 0);
    EXPECT_EQ(kFill, Pixel(120, 72));
    // Still the 0 that Draw cleared it to. A depth written here would hide things behind the
    // see-through part.
    EXPECT_EQ(0, Depth(120, 72));
    EXPECT_EQ(50, Pixel(120, 87));
}

TEST_F(SpriteTest, EqualDepthPassesAndANearerEntryHolds) {
    Model* first = Single(2, Plain(16, 60));
    Model* second = Single(2, Plain(16, 70));
    Draw(first, 64, 0, 0);
    // Keeps the depth the first sprite wrote. Both lie at the same distance, so the second shows
    // only if the test accepts equal values.
    Draw(second, 64, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(70, Pixel(120, 80));
    ClearFrame();
    Draw(first, 64, 0, 0, 0, 0, 0, false);  // the z-buffer holds the fill, nearer than anything
    EXPECT_EQ(0, Drawn());
}

TEST_F(SpriteTest, EachTypeTakesItsAxesAndSkipsItsBlindViews) {
    struct Case {
        const char* name;
        int32_t type;
        float pitch, yaw;       // of the view
        float ent_yaw, roll;    // of the entity
        float x, y, z;          // of the entity
        bool drawn;
    } cases[] = {
        {"upright", 0, 0, 0, 0, 0, 64, 0, 0, true},
        {"upright from above", 0, 90, 0, 0, 0, 0, 0, -64, false},
        {"facing", 1, 0, 0, 0, 0, 64, 0, 0, true},
        {"facing from below", 1, -90, 0, 0, 0, 0, 0, 64, false},
        {"parallel from above", 2, 90, 0, 0, 0, 0, 0, -64, true},
        {"oriented, its back to the eye", 3, 0, 0, 0, 0, 64, 0, 0, true},
        {"oriented, facing away", 3, 0, 0, 180, 0, 64, 0, 0, false},
        {"rolled", 4, 0, 0, 0, 90, 64, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFrame();
        // A fresh entity, so that the yaw or roll of the previous case does not carry over.
        ent = ClientEntity{};
        ent.angles[1] = c.ent_yaw;
        ent.angles[2] = c.roll;
        Draw(Single(c.type, Quarters(16)), c.x, c.y, c.z, c.pitch, c.yaw);
        // Only whether something was drawn is compared here, not where it landed.
        EXPECT_EQ(c.drawn, Drawn() > 0);
        EXPECT_EQ("", WriteOutsideView());
    }
}

TEST_F(SpriteTest, ARolledPictureTurnsItsTopTowardTheLeft) {
    // A quarter turn counterclockwise on screen: pixel (112, 87), bottom left in an unrolled
    // picture, now shows the top left quarter.
    ent.angles[2] = 90;
    Draw(Single(4, Quarters(16)), 64, 0, 0);
    // Up is the view's left: the top quarters lie left, the left quarters below.
    EXPECT_EQ(TOP_LEFT, Pixel(112, 87));
    EXPECT_EQ(TOP_RIGHT, Pixel(112, 72));
    EXPECT_EQ(BOTTOM_LEFT, Pixel(127, 87));
    EXPECT_EQ(BOTTOM_RIGHT, Pixel(127, 72));
}

TEST_F(SpriteTest, PicturesAcrossTheViewsEdgesAreClippedToIt) {
    Model* big = Single(2, Plain(64, 80));
    // At distance 64 the picture is 120 pixels wide. With y = 60 its centre moves 112.5 pixels
    // left, to column 7.5, so it spans -52.5 to 67.5 and crosses the left edge. At distance 20 it
    // is 384 pixels wide and overlaps every edge at once.
    const float spots[][3] = {{64, 60, 0}, {64, -60, 0}, {64, 0, 40}, {64, 0, -40}, {20, 0, 0}, {10, 30, 20}};
    for (const auto& at : spots) {
        ClearFrame();
        Draw(big, at[0], at[1], at[2]);
        EXPECT_GT(Drawn(), 0) << at[1] << "," << at[2];
        EXPECT_EQ("", WriteOutsideView()) << at[1] << "," << at[2];
    }
    ClearFrame();
    Draw(big, 64, 200, 0);  // wholly off to the left
    EXPECT_EQ(0, Drawn());
    ClearFrame();
    Draw(big, -64, 0, 0);  // behind
    EXPECT_EQ(0, Drawn());
}

TEST_F(SpriteTest, BeamLengthMovesThePictureTowardTheViewer) {
    Model* plain = Single(2, Plain(8, 5));
    Draw(plain, 64, 0, 0);
    EXPECT_FLOAT_EQ(64, r_entity_origin[0]);
    const int far = Drawn();
    ClearFrame();
    // Draw sets r_entity_origin to 64 again, so the 32 read below is the drawer's own move, and
    // r_model_eye has to follow it.
    Draw(Single(2, Plain(8, 5), 32), 64, 0, 0);
    EXPECT_FLOAT_EQ(32, r_entity_origin[0]);
    EXPECT_FLOAT_EQ(-32, r_model_eye[0]);
    // About 15 x 15 pixels become 30 x 30, or 225 against 900; the factor 3 leaves room for
    // rounding.
    EXPECT_GT(Drawn(), far * 3);  // twice as near: four times the pixels
}

TEST_F(SpriteTest, AnUnknownSpriteTypeStopsTheProgram) {
    // The loader has to accept type 7, since the fatal error is expected from the drawing.
    Model* odd = Single(7, Plain(8, 5));
    EXPECT_EQ("R_DrawSprite: Bad sprite type 7", FatalMessage([&] { Draw(odd, 64, 0, 0); }));
}

}  // namespace

namespace {

TEST_F(SpriteTest, TheEntityPassDrawsAVisibleSpriteOverTheWorld) {
    LoadLevel(BoxCompiler_OneRoom());
    Model* m = Single(2, Plain(16, 99));
    // Sets none of the drawer's globals by hand: Render has to find the entity in the visible list
    // and prepare them itself.
    ClientEntity* e = &cl_entities[20];
    *e = ClientEntity{};
    e->model = m;
    e->origin[0] = 64;
    e->origin[2] = 64;
    cl_num_visible_entities = 0;
    cl_visible_entities[cl_num_visible_entities++] = e;
    View(0, 0, 64);
    Render();
    EXPECT_EQ(99, Pixel(120, 80));
    EXPECT_EQ("", WriteOutsideView());
}

}  // namespace
