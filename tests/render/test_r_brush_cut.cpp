// Brush entities in whole views: a door that straddles two world leaves is
// drawn as two pieces that together cover exactly its pixels, and dynamic
// lights light the door's own faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

// Pixels of every opaque span the sweep emitted, by the surface's key, for
// the door's surfaces and for the rest; and how often each pixel was covered.
struct SpanCount {
    std::map<int32_t, int> door_by_key;
    int other = 0;
    std::vector<uint8_t> covered;
    int width = 0;
};
SpanCount* counting;

void CountSpans(ScanSurface* first, ScanSurface* end) {
    for (ScanSurface* s = first; s < end; s++) {
        if (s->flags & SURF_TRANSLUCENT) continue;
        for (ScanSpan* span = s->spans; span; span = span->next) {
            if (s->in_submodel)
                counting->door_by_key[s->key] += span->count;
            else
                counting->other += span->count;
            for (int i = 0; i < span->count; i++) counting->covered[(size_t)(span->v * counting->width + span->u + i)]++;
        }
    }
}

// Cells of 96 units with a pillar in the middle cell, every leaf visible,
// and a door slab 8 units thick on the x = 20..28 side of the first column.
BoxLevel DoorAcross(float y0, float y1) {
    BoxLevel level = BoxCompiler_PillarGrid(1);
    level.vis = BOX_VIS_ALL;
    BoxSubmodel door;
    door.brushes.push_back(BoxCompiler_Box(20, y0, 16, 28, y1, 112, "door"));
    level.submodels.push_back(door);
    return level;
}

struct BrushViewTest : RenderTest {
    SpanCount Count() {
        SpanCount c;
        c.covered.assign((size_t)(width * height), 0);
        c.width = width;
        counting = &c;
        D_SpanFlushObserver = CountSpans;
        ClearFrame();
        Render();
        D_SpanFlushObserver = nullptr;
        counting = nullptr;
        return c;
    }

    static int Miscovered(const SpanCount& c) {
        int wrong = 0;
        for (uint8_t n : c.covered) wrong += n != 1;
        return wrong;
    }

    int32_t LeafKey(float x, float y, float z) const {
        const Vec3 p = {x, y, z};
        return Mod_PointInLeaf(p, cl.worldmodel)->key;
    }
};

TEST_F(BrushViewTest, ADoorAcrossALeafBoundaryFillsTheViewWithItsTwoPieces) {
    // The door spans y = 50..150 across the cells' plane y = 96. From 32
    // units east of it, facing west, the 90 degree view sees y = 68..132 and
    // z = 40..88, all door: 140 columns south of the plane, 180 north.
    SetFrame(320, 240);
    LoadLevel(DoorAcross(50, 150));
    AddBrushEntity(1);
    View(60, 100, 64, 0, 180, 0);
    const SpanCount c = Count();
    const int32_t south = LeafKey(60, 70, 64), north = LeafKey(60, 120, 64);
    ASSERT_NE(south, north);
    EXPECT_EQ(0, c.other);
    EXPECT_EQ((std::map<int32_t, int>{{south, 140 * 240}, {north, 180 * 240}}), c.door_by_key);
    EXPECT_EQ(0, Miscovered(c)) << "pixels not covered exactly once";
    EXPECT_EQ("", WriteOutsideView());
}

TEST_F(BrushViewTest, ADoorAcrossALeafBoundarySeenAtASlantTilesTheView) {
    // Part door, part world, the cut at a slant: every pixel still gets one
    // span, and the door's two pieces keep their own leaves' keys.
    SetFrame(320, 240);
    LoadLevel(DoorAcross(50, 150));
    AddBrushEntity(1);
    const struct {
        float x, y, z, pitch, yaw, roll;
    } views[] = {{80, 40, 64, 0, 150, 0}, {70, 170, 90, 15, 215, 10}, {90, 100, 30, -20, 170, -15}};
    for (const auto& v : views) {
        SCOPED_TRACE(testing::Message() << v.x << "," << v.y << "," << v.z);
        View(v.x, v.y, v.z, v.pitch, v.yaw, v.roll);
        const SpanCount c = Count();
        EXPECT_EQ(0, Miscovered(c));
        const std::map<int32_t, int>& keys = c.door_by_key;
        ASSERT_EQ(2u, keys.size());
        EXPECT_EQ(1u, keys.count(LeafKey(60, 70, 64)));
        EXPECT_EQ(1u, keys.count(LeafKey(60, 120, 64)));
        for (const auto& [key, pixels] : keys) EXPECT_GT(pixels, 0) << key;
    }
}

// ---- Dynamic lights on brush entities -------------------------------------------------------------

// The door in one leaf, seen face on so that it fills the view.
struct DoorLightTest : BrushViewTest {
    void SetUp() override {
        BrushViewTest::SetUp();
        SetFrame(320, 240);
        LoadLevel(DoorAcross(20, 90));
        AddBrushEntity(1);
        View(44, 55, 64, 0, 180, 0);
    }
    // The light rows of the view's pixels (the low nibble under the row
    // colour map), summed: smaller is brighter.
    long RowSum() {
        ClearFrame();
        Render();
        long sum = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) sum += Pixel(x, y) & 15;
        return sum;
    }
    void Light(float x, float y, float z, float radius, float die_after) {
        DynamicLight* l = &cl_dynamic_lights[3];
        l->origin[0] = x;
        l->origin[1] = y;
        l->origin[2] = z;
        l->radius = radius;
        l->die = (float)(cl.time + die_after);
    }
};

TEST_F(DoorLightTest, ALightBesideTheDoorBrightensItsFace) {
    const long dark = RowSum();
    ASSERT_GT(dark, 0);
    Light(34, 55, 64, 120, 1);
    EXPECT_LT(RowSum(), dark);
    // A dead light, or one of no radius, leaves the face as it was.
    Light(34, 55, 64, 120, -1);
    EXPECT_EQ(dark, RowSum());
    Light(34, 55, 64, 0, 1);
    EXPECT_EQ(dark, RowSum());
}

}  // namespace
