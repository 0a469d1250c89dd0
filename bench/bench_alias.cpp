// One alias model of 512 triangles (a bent 16 x 16 grid) at 320 x 240: near
// and wholly on screen (scan conversion), far (subdivision), across the view's
// left edge (clipping), and across the near plane, bounds test included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#define ENGINE_FIXTURE_NO_GTEST
#include "client/client.h"
#include "core/cvar.h"
#include "render/r_alias.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_start.h"
#include "tools/box_compiler.h"
#include "tools/mdl_writer.h"

namespace {

// Builds the model in memory, writes it out and loads it through the engine, then times the bounds
// test and the draw together. Setup holds the one engine and the buffers that vid and the renderer
// point into, so they must outlive every benchmark. The eye stays at the origin, and the
// benchmarks differ only in where Place puts the entity.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kGrid = 16;

MdlWriterModel Grid() {
    MdlWriterModel m;
    m.skinwidth = m.skinheight = 64;
    m.scale_origin[0] = m.scale_origin[1] = m.scale_origin[2] = -128;
    MdlWriterSkin skin;
    skin.skins.push_back(std::vector<uint8_t>(64 * 64));
    for (size_t i = 0; i < skin.skins[0].size(); i++) skin.skins[0][i] = (uint8_t)(i * 13);
    m.skins.push_back(skin);
    MdlWriterFrame frame;
    MdlWriterFrameBody body;
    body.name = "grid";
    for (int y = 0; y <= kGrid; y++)
        for (int x = 0; x <= kGrid; x++) {
            // The sine and cosine product stays within 1, so px runs from 108 to 148: inside a
            // byte, and inside the 107 to 149 given to the box below.
            const double bend = 20 * std::sin(x * 0.4) * std::cos(y * 0.3);
            const uint8_t px = (uint8_t)(128 + bend);
            body.verts.push_back(AliasTriVertex{{px, (uint8_t)(96 + x * 4), (uint8_t)(96 + y * 4)},
                                                (uint8_t)((x + y * 7) % NUM_VERTEX_NORMALS)});
            // Integer division maps 0..16 onto texels 0..63: x = 8 gives 31, and the last column
            // still lies on the 64-wide skin.
            m.stverts.push_back(MdlWriterStVert{0, x * 63 / kGrid, y * 63 / kGrid});
        }
    body.bboxmin = AliasTriVertex{{107, 96, 96}, 0};
    body.bboxmax = AliasTriVertex{{149, 160, 160}, 0};
    frame.frames.push_back(body);
    m.frames.push_back(frame);
    for (int y = 0; y < kGrid; y++)
        for (int x = 0; x < kGrid; x++) {
            // A row holds kGrid + 1 = 17 vertices, so x = 0, y = 1 gives a = 17, b = 18, c = 34, d
            // = 35. The triangles (34, 35, 18) and (34, 18, 17) wind the same way, which keeps the
            // whole grid facing one side.
            const int a = y * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
            const int tris[2][3] = {{c, d, b}, {c, b, a}};
            for (const auto& t : tris) {
                MdlWriterTriangle tri;
                // Each position was pushed with its own texture vertex, so one index serves both
                // lists.
                for (int j = 0; j < 3; j++) tri.vertindex[j] = tri.stindex[j] = t[j];
                m.triangles.push_back(tri);
            }
        }
    return m;
}

struct AliasSetup {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<int16_t> zbuffer = std::vector<int16_t>(kWidth * kHeight);
    std::vector<uint8_t> colour_map;
    std::vector<uint8_t> cache;
    Model* model = nullptr;
    ClientEntity ent{};

    AliasSetup() {
        TestEngine_Start({.memory = 32 << 20, .console = false, .virtual_clock = false, .tag = "bench-alias"});
        TestRender_Start();
        TestRender_LoadWorld("maps/room.bsp", BoxCompiler_Compile(BoxLevel{}));
        colour_map = TestRender_RowColourMap();
        vid.colour_map = colour_map.data();
        TestRender_UseFrame(frame.data(), kWidth, zbuffer.data(), kWidth, kHeight, 1.0f, &cache);
        TestEngine_WriteData("progs/grid.mdl", MdlWriter_Bytes(Grid()));
        model = Mod_FindAndLoad("progs/grid.mdl", 1);
        ent.model = model;
        ent.colormap = ent.base_colormap = vid.colour_map;
        Vec_Clear(R_View.view_origin);
        Vec_Clear(R_View.view_angles);
        Vec_AngleVectors(R_View.view_angles, R_ViewForward, R_ViewRight, R_ViewUp);
        D_PrepareFrame();
        D_ResizeView();
    }

    // The bounds test takes no entity, so currententity must be set first. r_model_eye is the eye
    // relative to the entity: (-100, 0, 0) for Place(100, 0).
    void Place(float x, float y) {
        ent.origin[0] = x;
        ent.origin[1] = y;
        ent.origin[2] = 0;
        ent.angles[1] = 180;  // the grid's face toward the eye
        currententity = &ent;
        Vec_Subtract(R_View.view_origin, ent.origin, r_model_eye);
    }
};

// The static is built on the first call, so the engine starts once, and only if one of these
// benchmarks runs.
AliasSetup& Setup() {
    static AliasSetup setup;
    return setup;
}

void DrawAt(benchmark::State& state, float x, float y) {
    AliasSetup& s = Setup();
    static Vec3 direction = {-1, 0, 0};
    s.Place(x, y);
    int verdict = -1;
    for (auto _ : state) {
        // Clears the depths of the previous pass, so each pass starts alike; the cost of the clear
        // is part of the timing.
        std::fill(s.zbuffer.begin(), s.zbuffer.end(), (int16_t)0);
        s.Place(x, y);
        if (R_AliasCheckBounds()) {
            AliasLighting lighting = {128, 128, direction};
            R_AliasDrawModel(&lighting);
        }
        verdict = s.ent.trivial_accept;
        benchmark::ClobberMemory();
    }
    state.counters["verdict"] = verdict;
}

void BM_AliasNearScanned(benchmark::State& state) { DrawAt(state, 100, 0); }
void BM_AliasFarSubdivided(benchmark::State& state) { DrawAt(state, 1500, 0); }
void BM_AliasAcrossLeftEdge(benchmark::State& state) { DrawAt(state, 100, 90); }
void BM_AliasAcrossNearPlane(benchmark::State& state) { DrawAt(state, 8, 0); }

BENCHMARK(BM_AliasNearScanned);
BENCHMARK(BM_AliasFarSubdivided);
BENCHMARK(BM_AliasAcrossLeftEdge);
BENCHMARK(BM_AliasAcrossNearPlane);

}  // namespace
