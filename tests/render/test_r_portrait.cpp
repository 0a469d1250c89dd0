// Whole views on the device's own 240 x 320 portrait frame: every pixel of
// the view gets exactly one opaque span and nothing outside it is written,
// in the room, the pillar grid and the door scene, with the portrait
// aspect the video layer sets and with square pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

// Renders a view and proves that its opaque spans tile the view rectangle. CheckView zeroes the
// shared counters, hooks CountOpaqueSpans in as the span observer, renders, then compares each
// pixel's count with what InView expects. The tests feed it hand-picked views and the repeatable
// random ones from Seeded. A level and a frame size must be set before CheckView, because the
// counters are sized from the current frame.
std::vector<uint8_t> covered;
int covered_width;

void CountOpaqueSpans(ScanSurface* first, ScanSurface* end) {
    for (ScanSurface* s = first; s < end; s++) {
        // Only opaque spans must cover a pixel exactly once, so translucent surfaces stay out of
        // the count.
        if (s->flags & SURF_TRANSLUCENT) continue;
        // A span covers count pixels rightwards from u on row v: in a frame 240 wide, v 2, u 10
        // and count 3 raise entries 490 to 492.
        for (ScanSpan* span = s->spans; span; span = span->next)
            for (int i = 0; i < span->count; i++) covered[(size_t)(span->v * covered_width + span->u + i)]++;
    }
}

// The view tables fill this by position, so the order of the fields matters.
struct View6 {
    float x, y, z, pitch, yaw, roll;
};

// What the video layer sets for a frame taller than wide.
constexpr float kPortraitAspect = (320.0f / 240.0f) * (4.0f / 3.0f);

struct PortraitTest : RenderTest {
    void CheckView(const View6& v) {
        SCOPED_TRACE(testing::Message() << "view " << v.x << "," << v.y << "," << v.z << " angles " << v.pitch
                                        << "," << v.yaw << "," << v.roll << " aspect " << vid.aspect);
        ClearFrame();
        covered.assign((size_t)(width * height), 0);
        covered_width = width;
        D_SpanFlushObserver = CountOpaqueSpans;
        View(v.x, v.y, v.z, v.pitch, v.yaw, v.roll);
        Render();
        // Unhooked so that later renders outside CheckView no longer add to the counters.
        D_SpanFlushObserver = nullptr;
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int expected = InView(x, y) ? 1 : 0;
                // The increment runs for every mismatch, but only the first five are printed; the
                // total is checked after the loop.
                if (covered[(size_t)(y * width + x)] != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " covered " << (int)covered[(size_t)(y * width + x)]
                                  << " times";
            }
        EXPECT_EQ(0, wrong);
        EXPECT_EQ("", WriteOutsideView());
    }

    // Views inside the scene's open space, from a fixed seed.
    static std::vector<View6> Seeded(int pillars, uint32_t seed, int count, bool door) {
        std::mt19937 rng(seed);
        // Both ends are included: pick(4, 92) is 4 plus a remainder from 0 to 88.
        auto pick = [&](int lo, int hi) { return (float)(lo + (int)(rng() % (uint32_t)(hi - lo + 1))); };
        std::vector<View6> views;
        // Counts accepted views, so a rejected spot is drawn again and the caller still gets the
        // full count.
        while ((int)views.size() < count) {
            View6 v{};
            if (pillars) {
                const int cx = (int)(rng() % 5), cy = (int)(rng() % 5);
                // Cells with both indices odd are skipped: (1, 1) is redrawn, while (1, 0) gives x
                // from 100 to 188.
                if ((cx & 1) && (cy & 1)) continue;
                v.x = cx * 96 + pick(4, 92);
                v.y = cy * 96 + pick(4, 92);
                v.z = pick(8, 120);
            } else {
                v.x = pick(-248, 248);
                v.y = pick(-248, 248);
                v.z = pick(8, 184);
                // Keeps the eye out of the door's surroundings: (-112, 0) is redrawn, (-112, 100)
                // is kept.
                if (door && v.x > -136 && v.x < -88 && v.y > -72 && v.y < 72) continue;
            }
            v.pitch = pick(-80, 80);
            v.yaw = pick(0, 359);
            v.roll = pick(-45, 45);
            views.push_back(v);
        }
        return views;
    }
};

TEST_F(PortraitTest, ViewsOfEverySceneTileThePortraitFrame) {
    const View6 room[] = {{0, 0, 64, 0, 0, 0},      {0, 0, 64, 0, 45, 0},     {0, 0, 64, 30, 180, 0},
                          {250, 0, 96, 0, 0, 0},     {-250, -250, 8, 60, 45, 0}, {0, 0, 190, -89, 0, 0},
                          {0, 0, 96, 89, 33, 90},    {0, 0, 64, 0, 90, 90}};
    const View6 pillars[] = {{48, 48, 64, 0, 45, 0}, {240, 48, 64, 0, 90, 0}, {48, 240, 20, 10, 0, 5},
                             {144, 48, 64, 0, 89.9f, 0}};
    const View6 door[] = {{0, 0, 64, 0, 180, 0}, {-200, 0, 64, 0, 0, 0}, {-112, 100, 64, 0, 270, 0},
                          {0, 30, 64, 0, 200, 10}};
    // Grows by one per Seeded call, so the first aspect uses 100 to 102 and the second 103 to 105.
    uint32_t seed = 100;
    for (const float aspect : {kPortraitAspect, 1.0f}) {
        LoadLevel(BoxCompiler_OneRoom());
        SetFrame(240, 320, aspect);
        for (const View6& v : room) CheckView(v);
        for (const View6& v : Seeded(0, seed++, 16, false)) CheckView(v);

        LoadLevel(BoxCompiler_PillarGrid(2));
        SetFrame(240, 320, aspect);
        for (const View6& v : pillars) CheckView(v);
        for (const View6& v : Seeded(2, seed++, 16, false)) CheckView(v);

        LoadLevel(BoxCompiler_Submodels(1));
        // The loop passes here twice; emptying the list first means the door never joins
        // leftovers.
        cl_num_visible_entities = 0;
        AddBrushEntity(1);
        SetFrame(240, 320, aspect);
        for (const View6& v : door) CheckView(v);
        for (const View6& v : Seeded(0, seed++, 16, true)) CheckView(v);
    }
}

TEST_F(PortraitTest, ASmallerPortraitViewWritesOnlyItsRectangle) {
    LoadLevel(BoxCompiler_Submodels(1));
    AddBrushEntity(1);
    Cvar_Set("viewsize", "60");
    SetFrame(240, 320, kPortraitAspect);
    const ViewRect& r = R_View.view_rect;
    // Without a view smaller than the frame there would be no border to check.
    EXPECT_LT(r.width, 240);
    EXPECT_LT(r.height, 320);
    for (const View6& v : Seeded(0, 9, 8, true)) CheckView(v);
}

}  // namespace
