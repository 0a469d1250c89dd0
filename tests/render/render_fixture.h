// A started renderer on a test engine: a toolkit level loaded as the client's
// world, an 8-bit frame with 320-byte rows and a z-buffer, both fenced by
// guard bytes, and helpers to place the view and render it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/chase.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "screen/screen.h"
#include "tests/engine_fixture.h"
#include "tests/render/render_start.h"
#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"
#include "tools/sample_data.h"

struct RenderTest : EngineTest {
    static constexpr int kRowBytes = 320;
    static constexpr int kGuard = 256;       // bytes (or z entries) before and after
    static constexpr uint8_t kFill = 0xA5;   // what the frame holds before a view
    static constexpr int16_t kZFill = 0x5A5A;

    std::vector<uint8_t> frame;   // guard, rows, guard
    std::vector<int16_t> zbuf;    // guard, entries, guard
    std::vector<uint8_t> surfcache;  // the frame's surface cache
    // The builder reads the colour map for every textured face.
    std::vector<uint8_t> row_colour_map;
    int width = 0, height = 0;

    void SetUp() override {
        EngineTest::SetUp();
        TestRender_Start();
        row_colour_map = TestRender_RowColourMap();
        vid.colour_map = row_colour_map.data();
        SetFrame(240, 160);
    }

    // Loads the level as the client's world (and its submodels as "*1" ...),
    // then sizes the renderer's storage for it.
    void LoadLevel(const BoxLevel& level) {
        BspWriter bsp;
        std::string error;
        ASSERT_TRUE(BoxCompiler_Build(level, &bsp, nullptr, &error)) << error;
        WriteData("maps/test.bsp", BspWriter_Bytes(&bsp));
        Model* world = Mod_FindAndLoad("maps/test.bsp", 1);
        ASSERT_NE(nullptr, world);
        cl.worldmodel = world;
        cl.model_precache[1] = world;
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_PRECACHE; i++) {
            char name[16];
            snprintf(name, sizeof name, "*%i", i);
            cl.model_precache[i + 1] = Mod_FindAndLoad(name, 1);
        }
        cl_entities[0].model = world;
        R_PrepareNewMap();
    }

    // The frame's edge and surface arrays taken from the test's own storage,
    // empty, with clear per-line lists, as the edge list's set-up leaves them.
    static void UseArrays(std::vector<ScanEdge>* edges, std::vector<ScanSurface>* surfaces) {
        r_edges = r_edge_next = edges->data();
        r_edge_end = r_edges + edges->size();
        r_surfaces = surfaces->data();
        r_surface_next = r_surfaces + 2;
        r_surfaces_end = r_surfaces + surfaces->size();
        for (int i = 0; i < MAX_SCAN_LINES; i++) r_new_edges[i] = r_new_edges_last[i] = r_remove_edges[i] = nullptr;
        r_current_key = 0;
    }

    // Puts submodel n ("*n") on the visible list as an entity at the origin.
    ClientEntity* AddBrushEntity(int n, float x = 0, float y = 0, float z = 0) {
        ClientEntity* ent = &cl_entities[10 + n];
        memset(ent, 0, sizeof *ent);
        ent->model = cl.model_precache[n + 1];
        ent->origin[0] = x;
        ent->origin[1] = y;
        ent->origin[2] = z;
        cl_visible_entities[cl_num_visible_entities++] = ent;
        return ent;
    }

    // A frame of the size with 320-byte rows; the view fills it.
    void SetFrame(int w, int h, float aspect = 1.0f) {
        width = w;
        height = h;
        frame.assign((size_t)(kGuard * 2 + kRowBytes * h), kFill);
        zbuf.assign((size_t)(kGuard * 2 + w * h), kZFill);
        // No face may keep a slot into the old cache memory.
        TestRender_UseFrame(frame.data() + kGuard, kRowBytes, zbuf.data() + kGuard, w, h, aspect, &surfcache);
    }

    // Back to the fill pattern, so the next view's writes show.
    void ClearFrame() {
        std::fill(frame.begin(), frame.end(), kFill);
        std::fill(zbuf.begin(), zbuf.end(), kZFill);
    }

    void View(float x, float y, float z, float pitch = 0, float yaw = 0, float roll = 0) {
        R_View.view_origin[0] = x;
        R_View.view_origin[1] = y;
        R_View.view_origin[2] = z;
        R_View.view_angles[0] = pitch;
        R_View.view_angles[1] = yaw;
        R_View.view_angles[2] = roll;
    }

    void Render() { R_RenderViewChecked(); }

    // The eye, axes, frustum and integer view of the view, as the view set-up
    // leaves them, for tests that run the passes themselves.
    void Look(float x, float y, float z, float pitch = 0, float yaw = 0, float roll = 0) {
        View(x, y, z, pitch, yaw, roll);
        Vec_Copy(R_View.view_origin, R_ViewOrigin);
        Vec_Copy(R_View.view_origin, r_model_eye);
        Vec_AngleVectors(R_View.view_angles, R_ViewForward, R_ViewRight, R_ViewUp);
        R_RotateFrustumPlanes();
        R_BuildFrustumIndexes();
        R_SetIntegerView();
    }

    uint8_t Pixel(int x, int y) const { return frame[(size_t)(kGuard + y * kRowBytes + x)]; }
    int16_t Depth(int x, int y) const { return zbuf[(size_t)(kGuard + y * width + x)]; }

    bool InView(int x, int y) const {
        const ViewRect& r = R_View.view_rect;
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    }

    // The first frame byte or z entry outside the view rectangle (guards and
    // the rest of each 320-byte row included) that changed; "" when none did.
    std::string WriteOutsideView() const {
        char at[96];
        for (int i = 0; i < kGuard; i++) {
            if (frame[(size_t)i] != kFill || frame[frame.size() - 1 - (size_t)i] != kFill) return "frame guard";
            if (zbuf[(size_t)i] != kZFill || zbuf[zbuf.size() - 1 - (size_t)i] != kZFill) return "z guard";
        }
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < kRowBytes; x++) {
                if (InView(x, y)) continue;
                if (Pixel(x, y) != kFill) {
                    snprintf(at, sizeof at, "frame pixel %d,%d", x, y);
                    return at;
                }
                if (x < width && Depth(x, y) != kZFill) {
                    snprintf(at, sizeof at, "z entry %d,%d", x, y);
                    return at;
                }
            }
        }
        return "";
    }

    // FNV-1a of the view rectangle's pixels.
    uint32_t ViewChecksum() const {
        uint32_t h = 2166136261u;
        const ViewRect& r = R_View.view_rect;
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++) h = (h ^ Pixel(x, y)) * 16777619u;
        return h;
    }
};
