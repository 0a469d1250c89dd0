// Scene goldens: the 3D view of the sample world's three levels and of the
// toolkit's test levels, from fixed eyes at several view sizes, as a table
// of view -> checksum of the view rectangle. They guard the renderer's
// speed work: a faster path must leave every pixel as it was.
//
// Each scene holds what a real frame draws: the level's brush entities, an
// alias model, static sprites linked into the leaves (so they reach the
// list through the leaves' fragments every frame), a cluster of particles,
// liquids, sky and, in the test level, a translucent window. The light
// table is the fixture's row colour map, so only the level's textures, the
// toolkit's models and the sample sprite shape the bytes.
//
// When the sample world's textures, its levels or the toolkit's model and
// sprite writers change on purpose, regenerate the table: run
//   TORVI_GOLDEN_PRINT=1 build/dev/test_render --gtest_filter='SceneGolden*'
// and paste the printed rows over the table of each level below
// (TORVI_GOLDEN_DIR=<folder> also writes each view as a .raw 8-bit image).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/r_part.h"
#include "tests/render/render_fixture.h"
#include "tools/mdl_writer.h"
#include "tools/sample_data.h"
#include "tools/sample_fx_art.h"
#include "tools/sample_keep.h"
#include "tools/sample_world.h"

namespace {

struct Size {
    int width, height;
};
// Portrait, landscape, the portrait game view and the warp buffer's size.
constexpr Size kSizes[] = {{240, 320}, {320, 240}, {240, 160}, {320, 200}};
constexpr int kSizeCount = (int)(sizeof kSizes / sizeof kSizes[0]);

struct SceneView {
    const char* name;
    float x, y, z, pitch, yaw, roll;
    uint32_t checksums[kSizeCount];
};

struct SceneGolden : RenderTest {
    std::vector<ClientEntity*> dynamic;  // put on the visible list before each view
    ClientEntity statics[4] = {};
    int static_count = 0;
    std::string printed;

    void LoadNamed(const char* name, const BoxLevel& level) {
        const std::vector<uint8_t> bytes = BoxCompiler_Compile(level);
        ASSERT_FALSE(bytes.empty());
        WriteData(name, bytes);
        Model* world = Mod_FindAndLoad(name, 1);
        ASSERT_NE(nullptr, world);
        cl.worldmodel = world;
        cl.model_precache[1] = world;
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_PRECACHE; i++) {
            char sub[16];
            snprintf(sub, sizeof sub, "*%i", i);
            cl.model_precache[i + 1] = Mod_FindAndLoad(sub, 1);
        }
        cl_entities[0].model = world;
        R_PrepareNewMap();
    }

    void AddSubmodels() {
        for (int n = 1; n + 1 < MAX_PRECACHE && cl.model_precache[n + 1]; n++) {
            ClientEntity* ent = &cl_entities[10 + n];
            memset(ent, 0, sizeof *ent);
            ent->model = cl.model_precache[n + 1];
            dynamic.push_back(ent);
        }
    }

    Model* Load(const char* name, const std::vector<uint8_t>& bytes) {
        WriteData(name, bytes);
        Model* m = Mod_FindAndLoad(name, 1);
        EXPECT_NE(nullptr, m);
        return m;
    }

    void AddFigure(float x, float y, float z, float yaw, int frame) {
        Model* m = Load("models/figure.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION)));
        ClientEntity* ent = &cl_entities[40 + (int)dynamic.size()];
        memset(ent, 0, sizeof *ent);
        ent->model = m;
        ent->origin[0] = x;
        ent->origin[1] = y;
        ent->origin[2] = z;
        ent->angles[1] = yaw;
        ent->frame = frame;
        ent->colormap = ent->base_colormap = vid.colour_map;
        dynamic.push_back(ent);
    }

    // A sprite linked into the leaves its box touches, as a static entity is.
    void AddStaticFlame(float x, float y, float z) {
        static std::vector<uint8_t> flame;
        if (flame.empty())
            for (const PakMember& m : SampleFxArt_Members()) {
                if (m.name == "models/flamestr.spr") flame = m.data;
            }
        ASSERT_FALSE(flame.empty());
        ClientEntity* ent = &statics[static_count++];
        ent->model = Load("models/flamestr.spr", flame);
        ent->origin[0] = x;
        ent->origin[1] = y;
        ent->origin[2] = z;
        ent->colormap = ent->base_colormap = vid.colour_map;
        R_AddEntityFragments(ent);
    }

    // A lattice of still particles around a point, colours across the ramps.
    void AddParticles(float x, float y, float z) {
        for (int i = 0; i < 64; i++) {
            Particle* p = R_AllocParticle();
            ASSERT_NE(nullptr, p);
            p->die = 99999;
            p->type = PT_STATIC;
            p->color = (float)(16 + (i * 37) % 200);
            Vec_Clear(p->vel);
            p->org[0] = x + (float)(i % 4) * 6 - 9;
            p->org[1] = y + (float)(i / 4 % 4) * 6 - 9;
            p->org[2] = z + (float)(i / 16) * 10;
        }
    }

    uint32_t RenderView(const SceneView& v, int size) {
        SetFrame(kSizes[size].width, kSizes[size].height);
        // What the client's relink leaves: its own entities, then the
        // renderer adds the static ones of the visible leaves.
        cl_num_visible_entities = 0;
        for (ClientEntity* ent : dynamic) cl_visible_entities[cl_num_visible_entities++] = ent;
        View(v.x, v.y, v.z, v.pitch, v.yaw, v.roll);
        Render();
        EXPECT_EQ("", WriteOutsideView());
        if (const char* dir = getenv("TORVI_GOLDEN_DIR")) {
            const std::string path = std::string(dir) + "/" + v.name + "_" + std::to_string(kSizes[size].width) + "x" +
                                     std::to_string(kSizes[size].height) + ".raw";
            if (FILE* f = fopen(path.c_str(), "wb")) {
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) fputc(Pixel(x, y), f);
                fclose(f);
            }
        }
        return FrameChecksum();
    }

    // FNV-1a of the whole frame: under water the view rectangle is the warp
    // buffer's, while the warp fills the frame.
    uint32_t FrameChecksum() const {
        uint32_t h = 2166136261u;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) h = (h ^ Pixel(x, y)) * 16777619u;
        return h;
    }

    void Check(const SceneView* views, int count) {
        const bool print = getenv("TORVI_GOLDEN_PRINT") != nullptr;
        for (int i = 0; i < count; i++) {
            const SceneView& v = views[i];
            char row[256];
            int at = snprintf(row, sizeof row, "        {\"%s\", %g, %g, %g, %g, %g, %g, {", v.name, (double)v.x,
                              (double)v.y, (double)v.z, (double)v.pitch, (double)v.yaw, (double)v.roll);
            for (int size = 0; size < kSizeCount; size++) {
                SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(kSizes[size].width) + "x" +
                             std::to_string(kSizes[size].height));
                const uint32_t sum = RenderView(v, size);
                at += snprintf(row + at, sizeof row - (size_t)at, "%s0x%08xu", size ? ", " : "", sum);
                if (!print) {
                    EXPECT_EQ(v.checksums[size], sum) << std::hex << "0x" << sum;
                }
            }
            snprintf(row + at, sizeof row - (size_t)at, "}},\n");
            printed += row;
        }
        if (print) printf("%s", printed.c_str());
    }
};

// The Gate Hall: down the hall from the start, the pool, under water, the
// sky light, the figure, the gate with its flames, the fountain's spray and
// the far wall from the balcony.
TEST_F(SceneGolden, GateHall) {
    LoadNamed("maps/start.bsp", SampleWorld_GateHall());
    AddSubmodels();
    AddFigure(-448, -160, 24, 45, 0);
    AddStaticFlame(496, -80, 176);
    AddStaticFlame(496, 80, 176);
    AddParticles(-320, 296, 24);
    const SceneView views[] = {
        {"hall_start", -420, 0, 46, 0, 0, 0, {0x57dc6253u, 0xfd9792b5u, 0x5221260au, 0x286e8cedu}},
        {"hall_back", 440, 10, 70, 5, 180, 0, {0x6e086139u, 0xfcaa4519u, 0xa839a908u, 0x86c49d51u}},
        {"pool", -300, 100, 60, 25, 100, 0, {0xe0254d3eu, 0x89791ddcu, 0xa030e536u, 0x2014621bu}},
        {"under_water", -320, 300, -30, -10, 200, 0, {0xc7a6b9c5u, 0xc7a6b9c5u, 0xc1b9abc5u, 0x4c325fc5u}},
        {"sky_light", -192, 0, 100, -60, 20, 0, {0x482b9755u, 0x5efa5f25u, 0xa622dd35u, 0x5143c74fu}},
        {"figure", -400, -110, 40, 10, 225, 0, {0x85912d9eu, 0x8f2096e6u, 0x961c1f41u, 0xb2ac1383u}},
        {"gate_flames", 320, 0, 120, -5, 0, 0, {0xcfe3d89fu, 0x518684b7u, 0x18d1f4b6u, 0xe4d88319u}},
        {"fountain", -320, 180, 60, 15, 90, 5, {0xe577ba14u, 0x35da794bu, 0xb8189586u, 0x187c1ae3u}},
        {"balcony", 440, 300, 150, 10, 200, 0, {0x9d3fddf8u, 0x8f02ee7bu, 0x5b3fe5f9u, 0x30722008u}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

// The Lower Court: from its start spot, from a corner over the ramp and
// before the keep's gate.
TEST_F(SceneGolden, LowerCourt) {
    LoadNamed("maps/court.bsp", SampleWorld_LowerCourt());
    AddSubmodels();
    AddStaticFlame(368, -80, 176);
    AddStaticFlame(368, 80, 176);
    AddStaticFlame(-80, -368, 176);
    AddStaticFlame(80, -368, 176);
    const SceneView views[] = {
        {"court_start", -320, 0, 46, 0, 0, 0, {0xf7221518u, 0xc513966au, 0xbfff088cu, 0xeb2d0526u}},
        {"court_corner", 300, 300, 150, 20, 225, 0, {0xc4f9f140u, 0x075eeabcu, 0xf7e6cf0cu, 0x9c20e08au}},
        {"court_landing", 0, -200, 90, 0, 60, -10, {0x34484ff0u, 0x24b1eaf0u, 0x3ba229beu, 0x6f63260eu}},
        {"court_keep_gate", 40, -150, 60, -5, 260, 0, {0xf4503a76u, 0xfe77d6edu, 0xa5babad6u, 0x6d6bb9bcu}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

// The Outer Keep: the entry room from its start, the hall's stairs, the
// corner, the yard's columns under the sky, the shrine's pedestal, the gate
// and the exit room's pool and arch.
TEST_F(SceneGolden, OuterKeep) {
    LoadNamed("maps/keep.bsp", SampleKeep_Level());
    AddSubmodels();
    AddStaticFlame(-880, -80, 176);
    AddStaticFlame(-880, 80, 176);
    AddStaticFlame(-304, 1040, 208);
    AddFigure(272, -48, 88, 180, 0);
    AddParticles(-256, 960, 56);
    const SceneView views[] = {
        {"keep_entry", -800, 0, 46, 0, 0, 0, {0xd68a8f93u, 0xc27f3c9cu, 0x5fbc2a2eu, 0x4ccbe6e1u}},
        {"keep_stairs", -480, -64, 46, -5, 20, 0, {0xc938e9b4u, 0x052c21f6u, 0xfb03a1f0u, 0x8cd35484u}},
        {"keep_corner", 192, 64, 110, 0, 90, 0, {0x2ab03166u, 0xe4617305u, 0x0cf5a3f7u, 0x10a5f69fu}},
        {"keep_yard", -520, 300, 110, -20, 30, 0, {0x0ea9bb02u, 0x1b6bc14cu, 0xe459ce53u, 0x0168b4e8u}},
        {"keep_shrine", -608, 512, 110, 5, 180, 0, {0x67f9da2fu, 0x8637c138u, 0x88700a21u, 0x9f998a59u}},
        {"keep_gate", -256, 600, 110, 0, 90, 0, {0xd4ce6278u, 0xa4947cf3u, 0x7cad50dcu, 0x8b1eec5du}},
        {"keep_exit", -368, 848, 200, 25, 60, 0, {0x8a76631du, 0x2cfdfb3du, 0xe51f9365u, 0xc8da9034u}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

// The toolkit's test levels: the water room with its translucent window and
// door, the pillar grid and the plain room.
TEST_F(SceneGolden, TestLevels) {
    LoadNamed("maps/water.bsp", SampleData_Level());
    AddSubmodels();
    AddFigure(0, 0, 24, 90, 1);
    const SceneView views[] = {
        {"water_room", -100, -60, 60, 10, 30, 0, {0x6e27cc90u, 0xed0c49a0u, 0x829afd84u, 0xf6789b01u}},
        {"water_window", 20, -150, 96, 5, 260, 0, {0x44f30485u, 0xda5e75b5u, 0xb6568825u, 0x3e384105u}},
        {"water_room_back", 420, 100, 120, 20, 190, 0, {0xb468568bu, 0x2db19164u, 0x4c95fe4du, 0xfb6d6007u}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

TEST_F(SceneGolden, PillarGrid) {
    LoadNamed("maps/grid.bsp", BoxCompiler_PillarGrid(6));
    const SceneView views[] = {
        {"grid_diagonal", 48, 48, 64, 0, 45, 0, {0x201dd81bu, 0x2319307fu, 0xb6122c20u, 0x6798e0a3u}},
        {"grid_low", 20, 300, 30, -20, 300, 15, {0x0df393f9u, 0xa3e2fb3du, 0xc7e4eeecu, 0xd5d5c49bu}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

TEST_F(SceneGolden, OneRoom) {
    LoadNamed("maps/room.bsp", BoxCompiler_OneRoom());
    const SceneView views[] = {
        {"room", -100, -60, 80, 10, 30, 0, {0xb278b66fu, 0x0a951b7eu, 0xbad5cbc9u, 0x36637520u}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

TEST_F(SceneGolden, DoorRoom) {
    LoadNamed("maps/door.bsp", BoxCompiler_Submodels(1));
    AddSubmodels();
    const SceneView views[] = {
        {"door", 100, 40, 70, 5, 190, 8, {0x5796dd38u, 0x15a0a7deu, 0x8eac4be4u, 0x857bdbd9u}},
    };
    Check(views, (int)(sizeof views / sizeof views[0]));
}

}  // namespace

namespace {

// The sample world's surface budget: the hall's faces are cut into many
// pieces, but its dividing wall hides most of each half from the other, so
// even the widest views across it fit the renderer's minimum of 800 surfaces
// (before the level carried that visibility they overflowed it and dropped
// the door); the sample config's 1600 leave room to spare.
TEST_F(SceneGolden, SampleHallFitsItsSurfaceBudget) {
    LoadNamed("maps/start.bsp", SampleWorld_GateHall());
    AddSubmodels();
    const SceneView wide[] = {
        {"hall_back", 440, 10, 70, 5, 180, 0, {}},
        {"balcony", 440, 300, 150, 10, 200, 0, {}},
    };
    for (const SceneView& v : wide) {
        for (int size = 0; size < kSizeCount; size++) {
            RenderView(v, size);
            EXPECT_EQ(0, r_surface_shortfall) << v.name << " at size " << size;
            EXPECT_LT(r_surfaces_made, 800) << v.name;
        }
    }
}

}  // namespace

namespace {

// The keep stays within the sample config's 1600 surfaces and the renderer's
// 2400 edges from every spot a player can stand on (a 64-unit lattice over
// its floors), looking eight ways level, up and down, in the portrait view
// (whose taller field of view takes the most: a landscape view of the same
// spot takes a few surfaces less).
TEST_F(SceneGolden, SampleKeepFitsItsBudgetsEverywhere) {
    const BoxLevel keep = SampleKeep_Level();
    BspWriter bsp;
    BoxCompileInfo info;
    std::string error;
    ASSERT_TRUE(BoxCompiler_Build(keep, &bsp, &info, &error)) << error;
    LoadNamed("maps/keep.bsp", keep);
    AddSubmodels();
    Cvar_SetValue("r_maxsurfs", 1600);
    R_PrepareNewMap();
    int most_surfaces = 0, views = 0;
    std::string worst;
    for (float x = keep.room_mins[0] + 32; x < keep.room_maxs[0]; x += 64)
        for (float y = keep.room_mins[1] + 32; y < keep.room_maxs[1]; y += 64) {
            // The floor under the spot: the bottom of the lowest open leaf there.
            float floor = 1e9f, top = -1e9f;
            for (size_t i = 1; i < info.leaf_boxes.size(); i++) {
                const std::vector<float>& b = info.leaf_boxes[i];
                if (b.size() != 6 || x <= b[0] || x >= b[3] || y <= b[1] || y >= b[4]) continue;
                floor = std::min(floor, b[2]);
                top = std::max(top, b[5]);
            }
            if (floor > top) continue;
            const float eye = floor + 46;
            for (float pitch : {0.0f, -30.0f, 30.0f})
                for (float yaw = 0; yaw < 360; yaw += 45) {
                    const SceneView v{"keep", x, y, eye, pitch, yaw, 0, {}};
                    RenderView(v, 0);
                    views++;
                    char where[96];
                    snprintf(where, sizeof where, "%g %g %g pitch %g yaw %g", (double)x, (double)y, (double)eye, (double)pitch,
                             (double)yaw);
                    EXPECT_EQ(0, r_surface_shortfall) << where;
                    EXPECT_EQ(0, r_edge_shortfall) << where;
                    if (r_surfaces_made > most_surfaces) {
                        most_surfaces = r_surfaces_made;
                        worst = where;
                    }
                }
        }
    EXPECT_GT(views, 500);
    // Room to spare for what the game adds: the gate rising, the button's light.
    EXPECT_LT(most_surfaces, 1400);
    printf("keep: %d views, at most %d surfaces (%s)\n", views, most_surfaces, worst.c_str());
}

}  // namespace
