// The renderer's start-up, its per-level storage, and whole views: the
// opaque sweep's spans tile the view exactly once and nothing is written
// outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/zone.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

// Tests that don't call Restart look at the state the base fixture's set-up left. Those that
// change a file read at start-up call Restart afterwards, since the renderer has already started
// once by the time a test body runs.
struct StartupTest : RenderTest {
    // Starts the renderer again on a clean command and variable list.
    static void Restart() {
        // Both lists are emptied first because start-up registers the renderer's commands and
        // variables again. Variables also lose any value an earlier step gave them.
        Cmd_ResetCommands();
        Cvar_ResetVariables();
        R_InitRenderer();
    }
};

TEST_F(StartupTest, TurbulenceTablesUseTheirOwnPi) {
    for (int i : {0, 1, 32, 100, 1407}) {
        // The shortened pi shows at a quarter turn. For i = 32, sin(a) falls about 9e-13 short of
        // 1, so after truncation the surface entry is 1048575 and the warp entry 5. A
        // full-precision pi would give 1048576 and 6. The table repeats each 128 entries, and 1407
        // = 10 * 128 + 127 probes the end of the eleventh turn.
        const double a = i * 3.14159 * 2 / 128;
        EXPECT_EQ((int32_t)(524288 + std::sin(a) * 8 * 65536), r_turb_surface_table[i]) << i;
        EXPECT_EQ((int32_t)(3 + std::sin(a) * 3), r_turb_warp_table[i]) << i;
    }
}

TEST_F(StartupTest, CountsAndCommandsAreRegistered) {
    EXPECT_EQ(2400.0f, r_maxedges.value);
    EXPECT_EQ(800.0f, r_maxsurfs.value);
    // The string is compared as well as the flag below, because an archived variable is kept by
    // its text.
    EXPECT_STREQ("1", Cvar_GetString("r_wholeframe"));
    EXPECT_TRUE(r_wholeframe.archive);
    EXPECT_TRUE(Cmd_IsCommand("timerefresh"));
    EXPECT_TRUE(Cmd_IsCommand("pointfile"));
    EXPECT_EQ(1, r_view_clip_planes[0].left_edge);
    EXPECT_EQ(1, r_view_clip_planes[1].right_edge);
    // The OR is zero only when both flags are zero, so this one check shows that plane 2 is marked
    // as neither side of the view.
    EXPECT_EQ(0, r_view_clip_planes[2].left_edge | r_view_clip_planes[2].right_edge);
    EXPECT_EQ(0.5f, R_View.centre_x);
    EXPECT_EQ(0.5f, R_View.centre_y);
    ASSERT_NE(nullptr, R_PlayerColours);
    // The sum is 10496 bytes. The refusal test further down uses a file of 10495, so the two
    // together pin the limit to the byte.
    EXPECT_GE(R_PlayerColoursLength, 256 + 7168 + 12 * 256);
}

TEST_F(StartupTest, TheBlendTableIsReadWhenPresent) {
    std::vector<uint8_t> table(65536);
    // The step of 7 is odd, so each run of 256 bytes holds each value once. A table left constant
    // or read from a shifted offset can't match it.
    for (size_t i = 0; i < table.size(); i++) table[i] = (uint8_t)(i * 7 + 3);
    WriteData("gfx/tinttab2.lmp", table);
    // The table is read during start-up, so the file has to be in place before this call.
    Restart();
    ASSERT_NE(nullptr, r_blend_table);
    EXPECT_EQ(0, memcmp(table.data(), r_blend_table, table.size()));
}

struct PlayerColoursCase {
    const char* name;
    int32_t length;  // -1: no file
};

// The three cases share one message: a file that can't be opened and a file that is too short are
// treated alike, and both stop start-up.
TEST_F(StartupTest, AMissingOrShortPlayerColourFileIsRefused) {
    const PlayerColoursCase cases[] = {{"missing", -1}, {"empty", 0}, {"one byte short", 256 + 7168 + 12 * 256 - 1}};
    for (const PlayerColoursCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first because the fixture or the case before may have left one. A
        // length of -1 then leaves it missing, while 0 writes an empty file, which is a different
        // case.
        std::remove(DataPath("gfx/player.lmp").c_str());
        if (c.length >= 0) WriteData("gfx/player.lmp", std::vector<uint8_t>((size_t)c.length, 1));
        EXPECT_EQ("Couldn't load gfx/player.lmp", FatalMessage([] { Restart(); }));
        // The error just provoked is cleared so the next case starts from a normal engine state.
        TestEngine_ResetErrors();
    }
}

TEST_F(StartupTest, AMissingBlendTableDoesNotStopStartUp) {
    std::remove(DataPath("gfx/tinttab2.lmp").c_str());
    Restart();
    // The pointer is set even without the file, so code that blends through the table needs no
    // null check after start-up. The player colours, by contrast, are required.
    EXPECT_NE(nullptr, r_blend_table);
    EXPECT_NE(nullptr, R_PlayerColours);
}

// The strings are what a user would type; the numbers are the counts after clamping. The two flags
// tell whether each array comes from the hunk or, at the minimum count, from the stack of the view
// call.
struct StorageCase {
    const char* name;
    const char* maxsurfs;
    const char* maxedges;
    int32_t surfaces, edges;
    bool hunk_surfaces, hunk_edges;
};

// Surfaces and edges are decided separately: in the last case 100000 surfaces are cut to 65535 and
// go to the hunk, while 2400 edges stay at the minimum and don't.
TEST_F(StartupTest, LevelStorageFollowsTheCounts) {
    const StorageCase cases[] = {
        {"minimum", "800", "2400", 800, 2400, false, false},
        {"below the minimum", "10", "100", 800, 2400, false, false},
        {"above", "1000", "3000", 1000, 3000, true, true},
        // Edges name surfaces in 16 bits.
        {"beyond 16-bit surface indexes", "100000", "2400", 65535, 2400, true, false},
    };
    for (const StorageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set before the level loads, because the counts and storage are
        // settled at load time. A later change would have no effect on this level.
        Cvar_Set("r_maxsurfs", c.maxsurfs);
        Cvar_Set("r_maxedges", c.maxedges);
        LoadLevel(BoxCompiler_OneRoom());
        EXPECT_EQ(c.surfaces, r_surface_count);
        EXPECT_EQ(c.edges, r_edge_count);
        EXPECT_EQ(c.hunk_surfaces, r_hunk_surfaces != nullptr);
        // The stack flag must be the exact opposite of the hunk pointer. If both held or neither
        // did, a view would have two surface arrays or none.
        EXPECT_EQ(!c.hunk_surfaces, r_surfaces_on_stack != 0);
        EXPECT_EQ(c.hunk_edges, r_hunk_edges != nullptr);
        EXPECT_NE(nullptr, r_surface_backup);
        EXPECT_NE(nullptr, r_edge_backup);
        // The backups are sized by the clamped counts, not by the requested ones: 100000 requested
        // surfaces give 65535 * sizeof(ScanSurface) bytes.
        EXPECT_EQ(c.surfaces * (int32_t)sizeof(ScanSurface), r_surface_backup_bytes);
        EXPECT_EQ(c.edges * (int32_t)sizeof(ScanEdge), r_edge_backup_bytes);
        // A view renders with either storage.
        View(0, 0, 64);
        Render();
        EXPECT_EQ("", WriteOutsideView());
        EXPECT_TRUE(r_backup_valid);
    }
}

TEST_F(StartupTest, ANullWorldIsFatalBeforeTheViewSetUpUsesIt) {
    LoadLevel(BoxCompiler_OneRoom());
    cl.worldmodel = nullptr;
    EXPECT_EQ("R_RenderView: NULL worldmodel", FatalMessage([] { R_RenderViewChecked(); }));
    TestEngine_ResetErrors();
    // Entity 0 still holds the world model, so it serves to restore cl.worldmodel. From the next
    // line on only the entity's pointer is null, which shows that either null alone is fatal.
    cl.worldmodel = cl_entities[0].model;
    cl_entities[0].model = nullptr;
    EXPECT_EQ("R_RenderView: NULL worldmodel", FatalMessage([] { R_RenderViewChecked(); }));
}

TEST_F(StartupTest, AMisalignedHunkIsFatal) {
    LoadLevel(BoxCompiler_OneRoom());
    // The hunk rounds its blocks; a mark that is not a multiple of 4 can only
    // come from a broken hunk, so it is forced here.
    const int32_t used = Hunk_LowUsed;
    // Setting bit 1 makes the mark leave a remainder of 2 or 3 when divided by 4; 4096, for
    // example, would become 4098.
    Hunk_LowUsed = used | 2;
    EXPECT_EQ("Hunk is missaligned", FatalMessage([] { R_RenderViewChecked(); }));
    // The true mark is put back so that later hunk use continues from where the level load ended.
    Hunk_LowUsed = used;
}

// ---- Lighting of the first-person model ----------------------------------------------

struct LightCase {
    // The expected levels follow from radius and distance. A bright light adds radius minus
    // distance: 100 - 30 = 70, and 24 + 70 = 94. A dark one of radius -10 at distance 5 takes away
    // 10 - 5 = 5, giving 19. At radius -100 and distance 30 the sum is 24 - 70 = -46, clamped to
    // 0.
    const char* name;
    float radius, distance, die;
    int32_t expected;  // cl.light_level: the floor of 24 plus the light, clamped
};

TEST_F(StartupTest, DynamicLightsBrightenAndDarkenTheViewModel) {
    // A dark room: the light under the weapon stays below the floor of 24.
    BoxLevel dark = BoxCompiler_OneRoom();
    dark.light_level = 0;
    LoadLevel(dark);
    Model gun{};
    gun.type = 2;
    cl.viewent.model = &gun;
    const LightCase cases[] = {
        {"none", 0, 0, 0, 24},
        {"bright light near", 100, 30, 5, 94},
        {"bright light out of reach", 100, 130, 5, 24},
        {"dark light near", -10, 5, 5, 19},
        {"dark light of radius -100 at 30", -100, 30, 5, 0},
        {"expired", 100, 30, 0.5f, 24},
        {"very bright clamps to 128", 1000, 0, 5, 128},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole array is cleared so no light of the case before adds to this one. Slot 3 is
        // used rather than slot 0, so the loop over the lights has to go past empty slots.
        memset(cl_dynamic_lights, 0, sizeof cl_dynamic_lights);
        cl_dynamic_lights[3].radius = c.radius;
        // Only x is set, so the distances in the table are measured from the world's origin and
        // not from the eye at height 64.
        cl_dynamic_lights[3].origin[0] = c.distance;
        cl_dynamic_lights[3].die = c.die;
        View(0, 0, 64);
        Render();
        EXPECT_EQ(c.expected, cl.light_level);
        EXPECT_EQ(c.expected, r_viewlighting.ambient);
        // The sum of both parts has its own limit: at an ambient of 128 the shade can be at most
        // 64.
        EXPECT_LE(r_viewlighting.ambient + r_viewlighting.shade, 192);
    }
    // The model is a local variable, so the client must not keep a pointer to it once the test
    // returns.
    cl.viewent.model = nullptr;
}

// ---- Visible leaves ----------------------------------------------------------------------

TEST_F(StartupTest, LeavesAreMarkedOnlyWhenTheViewLeafChanges) {
    LoadLevel(BoxCompiler_PillarGrid(2));
    // The grid's cells are 96 units wide, so this is the middle of the first cell. The next view,
    // at 50,50, stays in the same leaf and must not raise the count; the third, at x = 240, lies
    // two cells further on.
    View(48, 48, 64);
    Render();
    const int32_t first = r_visframecount;
    ASSERT_NE(nullptr, r_viewleaf);
    EXPECT_EQ(first, r_viewleaf->visframe);
    // Every ancestor of the view leaf carries the stamp.
    for (BspNode* n = r_viewleaf->parent; n; n = n->parent) EXPECT_EQ(first, n->visframe);
    View(50, 50, 64);
    Render();
    EXPECT_EQ(first, r_visframecount);
    View(48 + 96 * 2, 48, 64);
    Render();
    EXPECT_EQ(first + 1, r_visframecount);
    // A new level always marks its first view.
    LoadLevel(BoxCompiler_PillarGrid(2));
    // No new position is set after the load, yet the count goes up by one. A leaf remembered from
    // the old level can't be taken for a leaf of the new one.
    Render();
    EXPECT_EQ(first + 2, r_visframecount);
}

// ---- Whole views ---------------------------------------------------------------------------

std::vector<uint8_t> coverage;
// The width is kept at file scope beside the buffer because the observer is a plain function that
// receives only the surface range.
int coverage_width;

// The observer adds to the counts instead of setting them, so a view flushed in several batches is
// summed and a pixel drawn twice shows as 2. The end pointer is one past the last surface.
void CountOpaqueSpans(ScanSurface* first, ScanSurface* end) {
    for (ScanSurface* s = first; s < end; s++) {
        // Translucent surfaces lie over opaque ones and would count the same pixels a second time.
        if (s->flags & SURF_TRANSLUCENT) continue;
        for (ScanSpan* span = s->spans; span; span = span->next) {
            // Spans run left to right along one row. At width 240, a span with v = 2 and u = 10
            // has its fourth pixel at index 2 * 240 + 10 + 3 = 493.
            for (int i = 0; i < span->count; i++) coverage[(size_t)(span->v * coverage_width + span->u + i)]++;
        }
    }
}

struct ViewCase {
    float x, y, z, pitch, yaw, roll;
};

enum class Scene { Room, Pillars, Door };

struct CoverageTest : RenderTest {
    // Renders the view and checks every pixel of the view rectangle got
    // exactly one opaque span and nothing outside it was written.
    void CheckView(const ViewCase& v) {
        SCOPED_TRACE(testing::Message() << "view " << v.x << "," << v.y << "," << v.z << " angles " << v.pitch
                                        << "," << v.yaw << "," << v.roll << " frame " << width << "x" << height);
        ClearFrame();
        coverage.assign((size_t)(width * height), 0);
        coverage_width = width;
        // The observer is set for this one render and cleared straight after it, so other renders
        // don't write into the coverage buffer, which may have another frame's size.
        D_SpanFlushObserver = CountOpaqueSpans;
        View(v.x, v.y, v.z, v.pitch, v.yaw, v.roll);
        Render();
        D_SpanFlushObserver = nullptr;
        const ViewRect& r = R_View.view_rect;
        int wrong = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const int expected = InView(x, y) ? 1 : 0;
                // The counter goes up for each wrong pixel, but only the first five are printed. A
                // badly broken view thus gives a short log and still a true total below.
                if (coverage[(size_t)(y * width + x)] != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " covered " << (int)coverage[(size_t)(y * width + x)]
                                  << " times";
            }
        }
        EXPECT_EQ(0, wrong);
        EXPECT_EQ("", WriteOutsideView());
        // With an empty rectangle the loops above would expect no coverage anywhere and pass, so
        // an empty view is ruled out here.
        EXPECT_GT(r.width, 0);
    }

    // The generator's sequence is fixed by the C++ standard, so a seed names the same views on
    // each platform. Ranges are cut with a plain remainder because the results of the library's
    // distributions differ between implementations. Rejected positions are drawn again, so the
    // result has exactly the requested count.
    static std::vector<ViewCase> SeededViews(Scene scene, uint32_t seed, int count) {
        std::mt19937 rng(seed);
        // Both ends are included: pick(4, 92) is 4 plus a remainder of 0 to 88.
        auto pick = [&](int lo, int hi) { return (float)(lo + (int)(rng() % (uint32_t)(hi - lo + 1))); };
        std::vector<ViewCase> views;
        while ((int)views.size() < count) {
            ViewCase v{};
            if (scene == Scene::Pillars) {
                const int cx = (int)(rng() % 5), cy = (int)(rng() % 5);
                if ((cx & 1) && (cy & 1)) continue;  // a pillar
                // The eye stays at least 4 units inside its cell: for cx = 2 the cell starts at
                // 192 and x runs from 196 to 284.
                v.x = cx * 96 + pick(4, 92);
                v.y = cy * 96 + pick(4, 92);
                v.z = pick(8, 120);
            } else {
                v.x = pick(-248, 248);
                v.y = pick(-248, 248);
                v.z = pick(8, 184);
                // The door's footprint is left out with a margin of 8 units in x, at whatever
                // height was drawn, so the eye never starts inside the door.
                if (scene == Scene::Door && v.x > -136 && v.x < -88 && v.y > -72 && v.y < 72) continue;
            }
            v.pitch = pick(-80, 80);
            v.yaw = pick(0, 359);
            v.roll = pick(-45, 45);
            views.push_back(v);
        }
        return views;
    }

    void Load(Scene scene) {
        switch (scene) {
            case Scene::Room: LoadLevel(BoxCompiler_OneRoom()); break;
            case Scene::Pillars: LoadLevel(BoxCompiler_PillarGrid(2)); break;
            case Scene::Door:
                LoadLevel(BoxCompiler_Submodels(1));
                // The door is a submodel and shows only through an entity. The entity is added
                // after the load, once the submodel it names exists.
                AddBrushEntity(1);
                break;
        }
    }
};

TEST_F(CoverageTest, HandPickedViewsTileTheView) {
    const ViewCase room[] = {
        {0, 0, 64, 0, 0, 0},      {0, 0, 64, 0, 45, 0},     {0, 0, 64, 0, 90, 0},  {0, 0, 64, 30, 180, 0},
        {0, 0, 64, -30, 270, 20}, {250, 0, 96, 0, 0, 0},     // facing a wall from close by
        {-250, -250, 8, 60, 45, 0}, {0, 0, 190, -89, 0, 0},  // a corner; the ceiling from just below
        {0, 0, 96, 89, 33, 90},
    };
    // Cells with two odd numbers hold pillars. The last view stands in cell (1, 0) and looks
    // almost straight at the pillar in cell (1, 1), a hair off the axis so its side faces are seen
    // nearly edge on.
    const ViewCase pillars[] = {{48, 48, 64, 0, 45, 0}, {240, 48, 64, 0, 90, 0}, {48, 240, 20, 10, 0, 5},
                                {430, 430, 64, 0, 225, 0}, {144, 48, 64, 0, 89.9f, 0}};
    const ViewCase door[] = {{0, 0, 64, 0, 180, 0}, {-200, 0, 64, 0, 0, 0}, {-112, 100, 64, 0, 270, 0},
                             {-112, -90, 140, 40, 90, 0}, {0, 30, 64, 0, 200, 10}};
    for (const Scene scene : {Scene::Room, Scene::Pillars, Scene::Door}) {
        Load(scene);
        const ViewCase* begin = scene == Scene::Room ? room : scene == Scene::Pillars ? pillars : door;
        const size_t n = scene == Scene::Room      ? std::size(room)
                         : scene == Scene::Pillars ? std::size(pillars)
                                                   : std::size(door);
        for (const auto& size : {std::pair{240, 160}, std::pair{320, 240}}) {
            SetFrame(size.first, size.second);
            for (size_t i = 0; i < n; i++) CheckView(begin[i]);
        }
    }
}

TEST_F(CoverageTest, SeededViewsTileTheView) {
    // The seed moves on for each pair of scene and frame size, so the six pairs use seeds 1 to 6
    // and see different views, 24 each.
    uint32_t seed = 1;
    for (const Scene scene : {Scene::Room, Scene::Pillars, Scene::Door}) {
        Load(scene);
        for (const auto& size : {std::pair{240, 160}, std::pair{320, 240}}) {
            SetFrame(size.first, size.second);
            for (const ViewCase& v : SeededViews(scene, seed++, 24)) CheckView(v);
        }
    }
}

TEST_F(CoverageTest, ASmallerViewWritesOnlyItsRectangle) {
    Load(Scene::Door);
    Cvar_Set("viewsize", "50");
    for (const auto& size : {std::pair{240, 160}, std::pair{320, 240}}) {
        SetFrame(size.first, size.second);
        // This shows that the variable took effect. Were the view still full size, the border
        // checks in CheckView would have no pixels to look at.
        EXPECT_LT(R_View.view_rect.width, size.first);
        // The fixed seed gives both frame sizes the same eight views.
        for (const ViewCase& v : SeededViews(Scene::Door, 77, 8)) CheckView(v);
    }
}

TEST_F(CoverageTest, TheSameViewGivesTheSameBytes) {
    Load(Scene::Pillars);
    View(48, 48, 64, 5, 30, 0);
    Render();
    const uint32_t first = ViewChecksum();
    // The frame is cleared so the second picture has to be drawn again; otherwise leftover pixels
    // could make the checksums agree.
    ClearFrame();
    Render();
    EXPECT_EQ(first, ViewChecksum());
}

TEST_F(CoverageTest, TheDoorHidesWhatLiesBehindIt) {
    Load(Scene::Door);
    // Looking at the door (x -128..-96) from the room's middle: the centre
    // pixel shows the door's face, not the wall behind it.
    View(0, 0, 64, 0, 180, 0);
    Render();
    const uint8_t with_door = Pixel(width / 2, height / 2);
    // Dropping the visible entities removes the door but leaves the world, so the same pixel now
    // shows the wall.
    cl_num_visible_entities = 0;
    ClearFrame();
    Render();
    EXPECT_NE(with_door, Pixel(width / 2, height / 2));
    // Nearer surfaces write larger z: the door is nearer than the far wall.
    const int16_t wall_z = Depth(width / 2, height / 2);
    AddBrushEntity(1);
    ClearFrame();
    Render();
    EXPECT_GT(Depth(width / 2, height / 2), wall_z);
}

}  // namespace
