// The sample game's models and sounds, read back through the engine's own
// loaders: each model has the frames the game logic counts on, faces wound
// and normals pointing the way the renderer lights and draws them, stands
// where its conventions say; the view model sits low and right in every
// screen mode; the sounds are short 11025 Hz sounds and the beam's hum loops
// without a seam. The model kit's skins show each face its own paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"
#include "render/r_alias.h"
#include "render/r_model.h"
#include "sound/snd_mem.h"
#include "tools/model_kit.h"
#include "tools/sample_game.h"
#include "tools/sample_game_art.h"

namespace {

constexpr int32_t kMemory = 16 * 1024 * 1024;

std::map<std::string, std::vector<uint8_t>> Members() {
    std::map<std::string, std::vector<uint8_t>> out;
    for (PakMember& m : SampleGameArt_Members()) out[m.name] = std::move(m.data);
    return out;
}

struct Box {
    float lo[3], hi[3];
};

// A loaded model's frames, in the level's units.
struct Loaded {
    Model* model = nullptr;
    const AliasHeader* head = nullptr;
    const AliasModelHeader* copy = nullptr;

    template <typename T>
    const T* At(int32_t offset) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(head) + offset);
    }
    const AliasTriVertex* Verts(int frame) const { return At<AliasTriVertex>(head->frames[frame].frame); }
    void Position(int frame, int vertex, float out[3]) const {
        for (int a = 0; a < 3; a++) out[a] = (float)Verts(frame)[vertex].v[a] * copy->scale[a] + copy->scale_origin[a];
    }
    Box FrameBox(int frame) const {
        Box b{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
        for (int i = 0; i < copy->numverts; i++) {
            float p[3];
            Position(frame, i, p);
            for (int a = 0; a < 3; a++) b.lo[a] = std::min(b.lo[a], p[a]), b.hi[a] = std::max(b.hi[a], p[a]);
        }
        return b;
    }
};

class SampleGameArt : public ::testing::Test {
protected:
    void* block = nullptr;
    std::map<std::string, std::vector<uint8_t>> members = Members();

    void SetUp() override {
        char pattern[] = "/tmp/torvi-game-art-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        DevTest_Reset(root.c_str());
        block = std::malloc(kMemory);
        Memory_Init(block, kMemory);
        Mod_Init();
        r_pixbytes = 1;
        R_InitVertexNormals();
    }
    void TearDown() override {
        std::free(block);
        std::system(("rm -rf '" + root + "'").c_str());
    }

    Loaded Load(const std::string& name) {
        Loaded l;
        auto it = members.find(name);
        EXPECT_NE(members.end(), it) << name;
        if (it == members.end()) return l;
        l.model = Mod_ForName(name.c_str());
        if (!l.model->cache.data) {
            l.model->loadstate = MODEL_PRESENT;
            Mod_LoadAliasModel(l.model, it->second.data(), (int32_t)it->second.size());
        }
        l.head = static_cast<const AliasHeader*>(Mod_Extradata(l.model));
        l.copy = l.At<AliasModelHeader>(l.head->model);
        return l;
    }

    std::string root;
};

struct ModelCase {
    const char* name;
    int frames;
    int32_t flags;
};
const ModelCase kModels[] = {
    {"models/player.mdl", 17, 0},         {"models/brute.mdl", 24, 0},
    {"models/wisp.mdl", 14, 0},           {"models/w_wand.mdl", 11, 0},
    {"models/bolt.mdl", 1, SAMPLE_ART_GLOW_TRAIL},
    {"models/i_health.mdl", 1, MODEL_ROTATE}, {"models/i_bmana.mdl", 1, MODEL_ROTATE},
    {"models/i_gmana.mdl", 1, MODEL_ROTATE},  {"models/i_armor.mdl", 1, MODEL_ROTATE},
    {"models/i_salve.mdl", 1, MODEL_ROTATE},  {"models/puzzle/gem1.mdl", 1, MODEL_ROTATE},
};

// Every triangle faces outward as the rasteriser reads it (clockwise seen
// from outside, so its outward normal is (c - a) x (b - a)), and the normals
// its corners name lean the same way: the level's light shades the side
// that faces it.
TEST_F(SampleGameArt, ModelsLoadWithTheirFramesFacesAndNormals) {
    for (const ModelCase& c : kModels) {
        SCOPED_TRACE(c.name);
        const Loaded l = Load(c.name);
        ASSERT_NE(nullptr, l.model);
        EXPECT_EQ(MODEL_ALIAS, l.model->type);
        EXPECT_EQ(c.frames, l.model->numframes);
        EXPECT_EQ(c.flags, l.model->flags);
        EXPECT_GE(l.copy->numtris, 30) << "more than a placeholder";
        const AliasTriangle* tris = l.At<AliasTriangle>(l.head->triangles);
        for (int f = 0; f < c.frames; f++) {
            int agree = 0, corners = 0;
            std::vector<bool> used(NUM_VERTEX_NORMALS);
            for (int t = 0; t < l.copy->numtris; t++) {
                float p[3][3];
                for (int k = 0; k < 3; k++) l.Position(f, tris[t].vertindex[k], p[k]);
                const float e1[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                const float e2[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-3f) continue;  // flattened by the grid
                for (int k = 0; k < 3; k++) {
                    const int index = l.Verts(f)[tris[t].vertindex[k]].lightnormalindex;
                    used[(size_t)index] = true;
                    const float* vn = r_vertex_normals[index];
                    agree += vn[0] * n[0] + vn[1] * n[1] + vn[2] * n[2] > 0;
                    corners++;
                }
            }
            EXPECT_GE(agree, corners * 97 / 100) << "frame " << f;
            EXPECT_GE(std::count(used.begin(), used.end(), true), 12) << "frame " << f;
        }
    }
}

// The frames stand where the game logic places them: the people's feet on
// the floor of their box (z -24), the dead lying low; the wisp within its
// flying box (12 below the origin) and lying on its floor when dead; the
// pick-ups, whose origins stand 16 above the floor, above it even at the
// bottom of the renderer's bob (5.5 down).
TEST_F(SampleGameArt, FramesStandOnTheFloorAndTheDeadLie) {
    struct Span {
        const char* name;
        int frame;
        float lowest_min, lowest_max, highest_min, highest_max;
    };
    constexpr float kBob = 5.5f, kItemFloor = -16;
    const Span spans[] = {
        {"models/player.mdl", 0, -24.5f, -23.5f, 30, 36},   // standing: feet to hood
        {"models/player.mdl", 3, -24.5f, -23.5f, 28, 36},   // running
        {"models/player.mdl", 16, -24.5f, -23.5f, -24, 0},  // lying
        {"models/brute.mdl", 0, -24.5f, -23.5f, 26, 40},
        {"models/brute.mdl", 8, -24.5f, -23.5f, 26, 40},
        {"models/brute.mdl", 23, -24.5f, -23.5f, -24, 14},
        {"models/wisp.mdl", 0, -12, 0, 0, 16},  // flying
        {"models/wisp.mdl", 3, -12, 0, 0, 16},
        {"models/wisp.mdl", 7, -12, 0, 0, 16},  // attacking
        {"models/wisp.mdl", 8, -12, 0, 0, 16},
        {"models/wisp.mdl", 13, -12.5f, -11.5f, -12, 0},
        {"models/i_health.mdl", 0, kItemFloor + kBob, -8, -2, 12},
        {"models/i_bmana.mdl", 0, kItemFloor + kBob, -8, -2, 12},
        {"models/i_gmana.mdl", 0, kItemFloor + kBob, -8, -2, 12},
        {"models/i_armor.mdl", 0, kItemFloor + kBob, -8, -2, 12},
        {"models/i_salve.mdl", 0, kItemFloor + kBob, -8, -2, 12},
        {"models/puzzle/gem1.mdl", 0, kItemFloor + kBob, -8, -2, 12},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(std::string(s.name) + " frame " + std::to_string(s.frame));
        const Loaded l = Load(s.name);
        ASSERT_NE(nullptr, l.model);
        const Box b = l.FrameBox(s.frame);
        EXPECT_GE(b.lo[2], s.lowest_min);
        EXPECT_LE(b.lo[2], s.lowest_max);
        EXPECT_GE(b.hi[2], s.highest_min);
        EXPECT_LE(b.hi[2], s.highest_max);
    }
    // Each frame of a running or walking cycle differs from the stand.
    const Loaded player = Load("models/player.mdl");
    const Loaded brute = Load("models/brute.mdl");
    for (int f = 1; f <= 6; f++) EXPECT_NE(0, memcmp(player.Verts(0), player.Verts(f), (size_t)player.copy->numverts * 4)) << f;
    for (int f = 4; f <= 11; f++) EXPECT_NE(0, memcmp(brute.Verts(0), brute.Verts(f), (size_t)brute.copy->numverts * 4)) << f;
}

// The view model in the eye's space (+x ahead, +y left, +z up), projected
// as the renderer does at its field of view of 90 degrees (x scale half
// the width, square pixels): in every frame it lies right of and below the
// view's centre, its tip (the point farthest ahead) inside the view, and
// its triangles cover a small share of the view.
TEST_F(SampleGameArt, ViewModelSitsLowAndRightInEveryMode) {
    const Loaded l = Load("models/w_wand.mdl");
    ASSERT_NE(nullptr, l.model);
    struct View {
        int width, height;
    };
    // The portrait game view, landscape with and without the status bar.
    const View views[] = {{240, 160}, {320, 200}, {320, 240}};
    for (const View& v : views) {
        for (int f = 0; f < l.model->numframes; f++) {
            SCOPED_TRACE(std::to_string(v.width) + "x" + std::to_string(v.height) + " frame " + std::to_string(f));
            const float cx = (float)v.width / 2, cy = (float)v.height / 2, scale = (float)v.width / 2;
            float umin = 1e9f, vmin = 1e9f, tip_x = -1e9f, tip_u = 0, tip_v = 0;
            std::vector<float> su, sv;
            for (int i = 0; i < l.copy->numverts; i++) {
                float p[3];
                l.Position(f, i, p);
                ASSERT_GT(p[0], ALIAS_Z_CLIP_PLANE);
                su.push_back(cx - p[1] / p[0] * scale);
                sv.push_back(cy - p[2] / p[0] * scale);
                umin = std::min(umin, su.back());
                vmin = std::min(vmin, sv.back());
                if (p[0] > tip_x) tip_x = p[0], tip_u = su.back(), tip_v = sv.back();
            }
            EXPECT_GT(umin, cx);
            EXPECT_GT(vmin, cy);
            EXPECT_LT(tip_u, (float)v.width * 0.75f);
            EXPECT_LT(tip_v, (float)v.height * 0.8f);
            // Coverage on a grid of every second pixel.
            const AliasTriangle* tris = l.At<AliasTriangle>(l.head->triangles);
            int covered = 0, cells = 0;
            for (int y = 1; y < v.height; y += 2)
                for (int x = 1; x < v.width; x += 2) {
                    cells++;
                    for (int t = 0; t < l.copy->numtris; t++) {
                        const int i0 = tris[t].vertindex[0], i1 = tris[t].vertindex[1], i2 = tris[t].vertindex[2];
                        const auto side = [&](int a, int b) {
                            return (su[(size_t)b] - su[(size_t)a]) * ((float)y - sv[(size_t)a]) -
                                   (sv[(size_t)b] - sv[(size_t)a]) * ((float)x - su[(size_t)a]);
                        };
                        const float d0 = side(i0, i1), d1 = side(i1, i2), d2 = side(i2, i0);
                        if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) {
                            covered++;
                            break;
                        }
                    }
                }
            EXPECT_LT(covered, cells / 8);
            EXPECT_GT(covered, cells / 100);
        }
    }
}

// Every sound parses as the engine reads it: one channel at 11025 Hz, short
// and not silent; only the beam's hum loops, over all of itself, and its
// last sample leads back into its first as smoothly as any two neighbours.
TEST_F(SampleGameArt, SoundsAreShortAndOnlyTheBeamLoops) {
    const char* const names[] = {
        "monster/brute_sight.wav", "monster/brute_pain.wav", "monster/brute_death.wav", "monster/brute_hit.wav",
        "monster/wisp_sight.wav",  "monster/wisp_death.wav", "monster/wisp_shot.wav",   "weapons/bolt_fire.wav",
        "weapons/beam.wav",        "player/pain.wav",        "player/death.wav",        "items/health.wav",
        "items/mana.wav",          "items/armor.wav",        "items/artifact.wav",      "items/salve_use.wav",
        "items/puzzle.wav",        "misc/switch.wav",        "misc/chime.wav",          "misc/unit_end.wav",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = std::string("sound/") + name;
        ASSERT_EQ(1u, members.count(path));
        const std::vector<uint8_t>& bytes = members[path];
        const WavInfo info = S_ParseWavInfo(name, bytes.data(), (int32_t)bytes.size());
        EXPECT_EQ(11025, info.rate);
        EXPECT_EQ(1, info.channels);
        ASSERT_EQ(1, info.width);
        EXPECT_GT(info.samples, 11025 / 20);
        EXPECT_LT(info.samples, 11025 * 3 / 2);
        const uint8_t* s = bytes.data() + info.dataofs;
        int peak = 0, step = 0;
        for (int i = 0; i < info.samples; i++) {
            peak = std::max(peak, std::abs(s[i] - 128));
            if (i) step = std::max(step, std::abs(s[i] - s[i - 1]));
        }
        EXPECT_GT(peak, 60) << "loud enough to hear";
        const bool beam = std::string(name) == "weapons/beam.wav";
        EXPECT_EQ(beam ? 0 : -1, info.loopstart);
        if (beam) {
            EXPECT_NEAR(11025 / 2, info.samples, 11025 / 10);
            EXPECT_LE(std::abs(s[info.samples - 1] - s[0]), step);
        }
    }
}

// A box painted by the way each face looks: every triangle's texels show
// the paint of its own face, so each face has a patch of its own.
TEST(ModelKitTest, EachFaceShowsItsOwnPaint) {
    ModelKit kit;
    ModelKit_Bone(&kit, -1, {0, 0, 0});
    ModelKit_Box(&kit, 0, 0, {-4, -3, -2}, {4, 3, 2});
    const auto colour_of = [](float x, float y, float z) {
        const float n[3] = {x, y, z};
        int axis = 0;
        for (int a = 1; a < 3; a++)
            if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
        return (uint8_t)(16 * (1 + axis * 2 + (n[axis] > 0)));
    };
    const MdlWriterModel m = ModelKit_Build(kit, {{"still", {}}},
                                            [&](const ModelKitTexel& t) { return colour_of(t.normal.x, t.normal.y, t.normal.z); },
                                            ModelKitOptions{});
    ASSERT_EQ(12u, m.triangles.size());
    ASSERT_EQ(1u, m.frames.size());
    const std::vector<AliasTriVertex>& v = m.frames[0].frames[0].verts;
    for (const MdlWriterTriangle& t : m.triangles) {
        float p[3][3];
        float s = 0, tt = 0;
        for (int k = 0; k < 3; k++) {
            for (int a = 0; a < 3; a++) p[k][a] = (float)v[(size_t)t.vertindex[k]].v[a] * m.scale[a] + m.scale_origin[a];
            s += (float)m.stverts[(size_t)t.vertindex[k]].s / 3;
            tt += (float)m.stverts[(size_t)t.vertindex[k]].t / 3;
        }
        const float e1[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float e2[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const uint8_t want = colour_of(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]);
        EXPECT_EQ(want, m.skins[0].skins[0][(size_t)tt * (size_t)m.skinwidth + (size_t)s]);
    }
}

}  // namespace
