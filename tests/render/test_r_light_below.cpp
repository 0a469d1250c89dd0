// The light under a point on a level with a step and a floating shelf: the
// downward search goes on past planes whose faces lie elsewhere and stops at
// the first surface beneath the point.
#include <gtest/gtest.h>

#include "render/r_local.h"
#include "render/render.h"
#include "tests/render/render_fixture.h"

namespace {

struct LightBelowTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        BoxLevel level = BoxCompiler_OneRoom();  // every face samples 160..167
        level.brushes.push_back(BoxCompiler_Box(100, -50, 0, 200, 50, 32, "step"));
        level.brushes.push_back(BoxCompiler_Box(-200, -40, 110, -100, 40, 120, "shelf"));
        // A weak light just above the shelf reaches its top and nothing else.
        level.lights.push_back(BoxCompiler_Light(-150, 0, 140, 100));
        LoadLevel(level);
        R_View.ambient_light = 0;
        R_LightStyleValues[0] = 256;
    }
    static int At(float x, float y, float z) {
        const Vec3 p = {x, y, z};
        return R_LightAtPoint(p);
    }
};

TEST_F(LightBelowTest, EachPointReadsTheFirstSurfaceBelowIt) {
    const struct {
        const char* what;
        float x, y, z;
        bool shelf;  // the lit shelf top, else the plain floor or step
    } cases[] = {
        {"floor in the open", 0, 0, 64, false},
        {"floor beside the step, below its top", 60, 0, 20, false},
        {"floor beside the step, above its top", 60, 80, 100, false},
        {"top of the step", 150, 0, 64, false},
        {"floor beside the shelf, above its top", -150, 100, 160, false},
        {"floor beside the shelf, level with it", -50, 0, 115, false},
        {"floor under the shelf", -150, 0, 60, false},
        {"top of the shelf", -150, 0, 160, true},
        {"floor past the far corner", 230, -230, 180, false},
    };
    for (const auto& c : cases) {
        const int light = At(c.x, c.y, c.z);
        if (c.shelf) {
            EXPECT_GT(light, 190) << c.what;
        } else {
            EXPECT_GE(light, 160) << c.what;
            EXPECT_LE(light, 167) << c.what;
        }
    }
}

}  // namespace
