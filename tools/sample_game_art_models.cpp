// The sample game's models, built from solids with the model kit. Palette
// ramps (tools/sample_data.cpp): 0 grey, 1 brown and 2 blue-grey (the
// colours a player's top and bottom take), 3 green, 4 red, 5 gold, 6 tan,
// 8 pink, 9 blue, 11 teal, 12 rust, 13 purple; 14 and 15 shine at full
// brightness in any light.
#include <cmath>
#include <string>

#include "render/r_alias.h"
#include "tools/model_kit.h"
#include "tools/sample_game_art.h"

namespace {

using V = ModelKitVec;
using Frame = ModelKitFrame;

enum Ramp { GREY = 0, BROWN = 1, SLATE = 2, GREEN = 3, RED = 4, GOLD = 5, TAN = 6, PINK = 8, BLUE = 9,
            TEAL = 11, RUST = 12, PURPLE = 13, GLOW = 14, FLAME = 15 };

// -1, 0 or +1, mostly 0: texture grain from the texel's number.
int Grain(const ModelKitTexel& t, int rarity = 3) {
    const uint32_t g = t.grain % (uint32_t)(rarity * 2 + 1);
    return g == 0 ? -1 : g == 1 ? 1 : 0;
}

float AngleAround(V p) { return std::atan2(p.y, p.x); }

Frame Make(const std::string& name, int bones) {
    Frame f;
    f.name = name;
    f.poses.resize((size_t)bones);
    return f;
}

std::string Numbered(const char* stem, int n) { return stem + std::to_string(n); }

float Ease(float t) { return t * t * (3 - 2 * t); }

V Add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// ---- The player: a hooded, robed figure with a wand ------------------------------------------

enum PlayerTag { P_ROBE, P_SKIRT, P_HEAD, P_HOOD, P_SLEEVE, P_HAND, P_LEG, P_WAND, P_WAND_TIP };

uint8_t PaintPlayer(const ModelKitTexel& t) {
    const V& p = t.point;
    switch (t.tag) {
        case P_ROBE:
            if (p.z > -0.5f && p.z < 2.5f) {  // the belt and its buckle
                if (t.normal.x > 0.6f && std::fabs(p.y) < 1.6f) return ModelKit_Shade(GOLD, 13);
                return ModelKit_Shade(TAN, 5);
            }
            if (t.normal.x > 0.5f && std::fabs(p.y) < 0.7f) return ModelKit_Shade(GOLD, 9);  // the front seam
            if (p.z > 16.5f) return ModelKit_Shade(BROWN, 7 + Grain(t));                   // the collar
            return ModelKit_Shade(BROWN, 10 + Grain(t));
        case P_SKIRT: {
            if (p.z < -12.5f) return ModelKit_Shade(GOLD, 9 + Grain(t, 4));  // hem
            const int fold = std::sin(AngleAround(p) * 7) > 0.3f ? -1 : 0;
            return ModelKit_Shade(SLATE, 10 + fold + Grain(t));
        }
        case P_HEAD:
            if (t.normal.x < 0.5f) return ModelKit_Shade(PINK, 8);
            if (p.z > 23.2f && p.z < 24.6f && std::fabs(p.y) > 0.8f && std::fabs(p.y) < 2.4f)
                return ModelKit_Shade(GREY, 1);  // eyes
            if (p.z > 24.6f && p.z < 25.4f && std::fabs(p.y) > 0.6f && std::fabs(p.y) < 2.8f)
                return ModelKit_Shade(BROWN, 4);  // brows
            if (p.z > 20.6f && p.z < 21.4f && std::fabs(p.y) < 1.3f) return ModelKit_Shade(RED, 6);  // mouth
            return ModelKit_Shade(PINK, 11);
        case P_HOOD: return ModelKit_Shade(BROWN, 8 + Grain(t));
        case P_SLEEVE:
            if (p.z < 5.5f) return ModelKit_Shade(GOLD, 9);
            return ModelKit_Shade(BROWN, 9 + Grain(t));
        case P_HAND: return ModelKit_Shade(PINK, 10);
        case P_LEG:
            if (p.z < -19) return ModelKit_Shade(GREY, 4 + Grain(t));  // boots
            return ModelKit_Shade(TAN, 7 + Grain(t));
        case P_WAND: return ModelKit_Shade(RUST, 6);
        default: return ModelKit_Shade(GLOW, 15);
    }
}

enum PlayerBone { PB_ROOT, PB_BODY, PB_HEAD, PB_ARM_R, PB_ARM_L, PB_HAND_R, PB_LEG_R, PB_LEG_L, PB_FOOT_R, PB_FOOT_L, PB_COUNT };

MdlWriterModel Player() {
    ModelKit k;
    // The root turns about the hips: a fall leaves the body lying across
    // the spot it stood on (each frame rests on the floor).
    // In the order of PlayerBone, each with its parent and pivot.
    ModelKit_Bone(&k, -1, {0, 0, -10});
    ModelKit_Bone(&k, PB_ROOT, {0, 0, -10});        // body: hips
    ModelKit_Bone(&k, PB_BODY, {0, 0, 19});         // head: neck
    ModelKit_Bone(&k, PB_BODY, {0, -9.5f, 17});     // right arm: shoulder
    ModelKit_Bone(&k, PB_BODY, {0, 9.5f, 17});
    ModelKit_Bone(&k, PB_ARM_R, {0, -10.5f, 2.5f}); // right hand: wrist
    ModelKit_Bone(&k, PB_ROOT, {0, -4, -10});       // legs: hips
    ModelKit_Bone(&k, PB_ROOT, {0, 4, -10});
    ModelKit_Bone(&k, PB_LEG_R, {0, -4, -21});      // feet: ankles
    ModelKit_Bone(&k, PB_LEG_L, {0, 4, -21});

    ModelKit_Taper(&k, PB_BODY, P_SKIRT, {0, 0, -15}, 9, 10, {0, 0, 0}, 6.5f, 8);
    ModelKit_Taper(&k, PB_BODY, P_ROBE, {0, 0, 0}, 6.5f, 8, {0, 0, 18}, 5.5f, 9.5f);
    ModelKit_Taper(&k, PB_BODY, P_ROBE, {-0.5f, 0, 14}, 6.8f, 10.6f, {-0.5f, 0, 19}, 5, 7);
    ModelKit_Box(&k, PB_HEAD, P_HEAD, {-4, -3.6f, 19}, {4, 3.6f, 27});
    ModelKit_Box(&k, PB_HEAD, P_HOOD, {-5, -4.6f, 18.5f}, {2.5f, 4.6f, 28.5f});
    ModelKit_Lathe(&k, PB_HEAD, P_HOOD, {-1.5f, 0, 28.5f}, {-5, 0, 33}, {{0, 4.2f}, {1, 0}}, 4, false, 1, 45);
    for (int side = -1; side <= 1; side += 2) {
        const int arm = side < 0 ? PB_ARM_R : PB_ARM_L;
        const float y = 10.5f * (float)side;
        ModelKit_Taper(&k, arm, P_SLEEVE, {0, y, 4}, 2.7f, 2.7f, {0, y - 0.3f * (float)side, 17.5f}, 2, 2);
        ModelKit_Box(&k, side < 0 ? PB_HAND_R : arm, P_HAND, {-1.3f, y - 1.3f, 0.4f}, {1.3f, y + 1.3f, 4});
        const int leg = side < 0 ? PB_LEG_R : PB_LEG_L;
        const float ly = 4.0f * (float)side;
        ModelKit_Box(&k, leg, P_LEG, {-2.4f, ly - 2.4f, -21}, {2.4f, ly + 2.4f, -9});
        ModelKit_Box(&k, side < 0 ? PB_FOOT_R : PB_FOOT_L, P_LEG, {-3, ly - 2.6f, -24}, {5.5f, ly + 2.6f, -20.5f});
    }
    ModelKit_Lathe(&k, PB_HAND_R, P_WAND, {0.8f, -10.5f, 2.2f}, {11, -10.5f, 3.4f}, {{0, 0.6f}, {1, 0.4f}}, 4, false);
    ModelKit_Lathe(&k, PB_HAND_R, P_WAND_TIP, {10.7f, -10.5f, 3.35f}, {13.2f, -10.5f, 3.65f},
                   {{0, 0}, {0.4f, 0.95f}, {1, 0}}, 4, false);

    // Every frame stands (or lies) on the floor: legs swinging apart lower the body.
    auto make = [](const std::string& name) {
        Frame f = Make(name, PB_COUNT);
        f.floor = -24;
        return f;
    };
    std::vector<Frame> frames;
    frames.push_back(make("stand"));
    for (int i = 0; i < 6; i++) {
        Frame f = make(Numbered("run", i + 1));
        const float s = std::sin(2 * (float)M_PI * (float)i / 6);
        f.poses[PB_BODY].pitch = 10;
        f.poses[PB_LEG_R].pitch = -32 * s;  // a limb hanging down swings forward under negative pitch
        f.poses[PB_LEG_L].pitch = 32 * s;
        f.poses[PB_FOOT_R].pitch = 24 * s;  // the feet stay nearly level
        f.poses[PB_FOOT_L].pitch = -24 * s;
        f.poses[PB_ARM_R].pitch = 28 * s;
        f.poses[PB_ARM_L].pitch = -28 * s;
        frames.push_back(f);
    }
    const float raise[4] = {-50, -95, -108, -60}, twist[4] = {-5, -10, -12, -6};
    for (int i = 0; i < 4; i++) {
        Frame f = make(Numbered("attack", i + 1));
        f.poses[PB_ARM_R].pitch = raise[i];
        f.poses[PB_HAND_R].pitch = -raise[i] * 0.9f;  // the wand keeps pointing ahead
        f.poses[PB_BODY].yaw = twist[i];
        f.poses[PB_BODY].pitch = 4;
        frames.push_back(f);
    }
    const float fall[6] = {-8, -22, -42, -65, -84, -90};
    for (int i = 0; i < 6; i++) {
        Frame f = make(Numbered("death", i + 1));
        f.poses[PB_ROOT].pitch = fall[i];
        const float flail = i < 3 ? -30.0f * (float)(i + 1) / 3 : -30.0f + 10.0f * (float)(i - 2);
        f.poses[PB_ARM_R].pitch = f.poses[PB_ARM_L].pitch = std::fmin(0.0f, flail);
        const float spread = 40 * Ease((float)i / 5);
        f.poses[PB_ARM_R].roll = -spread;
        f.poses[PB_ARM_L].roll = spread;
        f.poses[PB_HEAD].pitch = -12 * Ease((float)i / 5);
        frames.push_back(f);
    }
    ModelKitOptions o;
    o.texels_per_unit = 1.0f;
    o.eye = {0, 0, 22};
    return ModelKit_Build(k, frames, PaintPlayer, o);
}

// ---- The brute: a hunched, horned beast with long clawed arms ---------------------------------

enum BruteTag { B_HIDE, B_HEAD, B_HORN, B_CLAW };

uint8_t PaintBrute(const ModelKitTexel& t) {
    const V& p = t.point;
    switch (t.tag) {
        case B_HIDE: {
            // A pale belly in front, a darker, striped back.
            if (t.normal.x > 0.35f && std::fabs(p.y) < 7 && p.z < 15 && p.x > -4) return ModelKit_Shade(TAN, 9 + Grain(t));
            const int stripe = std::sin(p.z * 0.9f + p.x * 0.4f) > 0.75f ? -2 : 0;
            const int back = t.normal.z > 0.5f || t.normal.x < -0.5f ? -1 : 0;
            return ModelKit_Shade(GREEN, 8 + stripe + back + Grain(t));
        }
        case B_HEAD: {
            if (t.normal.x > 0.5f && p.z > 15.2f && p.z < 17.4f && std::fabs(std::fabs(p.y) - 2.3f) < 1.1f)
                return ModelKit_Shade(FLAME, 15);  // eyes that glow in the dark
            if (p.z < 11.6f && p.z > 10.2f && p.x > 16) {  // the mouth's line, with teeth
                const bool tooth = std::fmod(std::fabs(p.y) + 10, 1.6f) < 0.7f;
                return tooth ? ModelKit_Shade(GREY, 14) : ModelKit_Shade(RED, 3);
            }
            return ModelKit_Shade(GREEN, 9 + Grain(t));
        }
        case B_HORN: return ModelKit_Shade(TAN, 11 + Grain(t));
        default: return ModelKit_Shade(GREY, 13);
    }
}

enum BruteBone { BB_ROOT, BB_BODY, BB_HEAD, BB_ARM_R, BB_ARM_L, BB_LEG_R, BB_LEG_L, BB_FOOT_R, BB_FOOT_L, BB_COUNT };

MdlWriterModel Brute() {
    ModelKit k;
    // The root turns about the hips, so the body falls across its spot.
    // In the order of BruteBone, each with its parent and pivot.
    ModelKit_Bone(&k, -1, {-2, 0, -6});
    ModelKit_Bone(&k, BB_ROOT, {-2, 0, -6});    // body: hips
    ModelKit_Bone(&k, BB_BODY, {12, 0, 14});    // head: neck
    ModelKit_Bone(&k, BB_BODY, {6, -13, 18});   // arms: shoulders
    ModelKit_Bone(&k, BB_BODY, {6, 13, 18});
    ModelKit_Bone(&k, BB_ROOT, {-2, -8, -6});   // legs: hips
    ModelKit_Bone(&k, BB_ROOT, {-2, 8, -6});
    ModelKit_Bone(&k, BB_LEG_R, {-1, -8, -20}); // feet: ankles
    ModelKit_Bone(&k, BB_LEG_L, {-1, 8, -20});

    const V torso[8] = {{-10, -9.5f, -9}, {4, -9.5f, -9}, {4, 9.5f, -9}, {-10, 9.5f, -9},
                        {-5, -13, 22}, {14, -13, 18}, {14, 13, 18}, {-5, 13, 22}};
    ModelKit_Block(&k, BB_BODY, B_HIDE, torso);
    ModelKit_Taper(&k, BB_BODY, B_HIDE, {-1, 0, 20}, 7, 10, {-3, 0, 28}, 3, 5);
    for (int i = 0; i < 2; i++) {
        const float x = -5.5f + 4.5f * (float)i;
        ModelKit_Lathe(&k, BB_BODY, B_HORN, {x, 0, 25.5f - 1.5f * (float)i}, {x - 3, 0, 31.5f - 2 * (float)i},
                       {{0, 1.4f}, {1, 0}}, 3, false, 1, 90);
    }
    const V head[8] = {{10, -6, 10}, {22, -4.5f, 11}, {22, 4.5f, 11}, {10, 6, 10},
                       {10, -6, 20}, {22, -4.5f, 18}, {22, 4.5f, 18}, {10, 6, 20}};
    ModelKit_Block(&k, BB_HEAD, B_HEAD, head);
    ModelKit_Taper(&k, BB_HEAD, B_HEAD, {15, 0, 7}, 6, 4.5f, {16, 0, 11}, 6, 5);
    for (int side = -1; side <= 1; side += 2) {
        const float s = (float)side;
        ModelKit_Lathe(&k, BB_HEAD, B_HORN, {12, 5 * s, 19}, {8, 10 * s, 26}, {{0, 1.7f}, {1, 0}}, 4, false);
        const int arm = side < 0 ? BB_ARM_R : BB_ARM_L;
        ModelKit_Taper(&k, arm, B_HIDE, {8, 15 * s, 2}, 3.5f, 3.5f, {6, 14 * s, 18}, 4.5f, 4.5f);
        // Forearm and paw in one piece, broad at the knuckles.
        const float ay = 15.5f * s;
        const V paw[8] = {{10, ay - 2.8f, -16}, {16.5f, ay - 2.8f, -16}, {16.5f, ay + 2.8f, -16}, {10, ay + 2.8f, -16},
                          {5, ay - 3.6f, 3},    {11, ay - 3.6f, 3},    {11, ay + 3.6f, 3},    {5, ay + 3.6f, 3}};
        ModelKit_Block(&k, arm, B_HIDE, paw);
        for (int c = -1; c <= 1; c++) {
            const float y = 15.5f * s + 1.6f * (float)c;
            ModelKit_Lathe(&k, arm, B_CLAW, {15.5f, y, -13.5f}, {21, y, -17.5f}, {{0, 1}, {1, 0}}, 3, false, 1, 90);
        }
        const int leg = side < 0 ? BB_LEG_R : BB_LEG_L;
        ModelKit_Taper(&k, leg, B_HIDE, {-1, 8 * s, -20}, 3.8f, 3.8f, {-2, 8 * s, -5}, 5, 5);
        const int foot = side < 0 ? BB_FOOT_R : BB_FOOT_L;
        ModelKit_Box(&k, foot, B_HIDE, {-5, 8 * s - 3, -24}, {7, 8 * s + 3, -19});
        for (int c = -1; c <= 1; c += 2) {
            const float y = 8 * s + 1.6f * (float)c;
            ModelKit_Lathe(&k, foot, B_CLAW, {6.5f, y, -22}, {10, y, -23.8f}, {{0, 1}, {1, 0}}, 3, false, 1, 90);
        }
    }

    auto make = [](const std::string& name) {
        Frame f = Make(name, BB_COUNT);
        f.floor = -24;
        return f;
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 4; i++) {
        Frame f = make(Numbered("stand", i + 1));
        const float s = std::sin(2 * (float)M_PI * (float)i / 4);
        f.poses[BB_BODY].pitch = 2 + 2.5f * s;
        f.poses[BB_ARM_R].pitch = f.poses[BB_ARM_L].pitch = -3 * s;
        f.poses[BB_HEAD].yaw = 6 * s;
        frames.push_back(f);
    }
    for (int i = 0; i < 8; i++) {
        Frame f = make(Numbered("walk", i + 1));
        const float a = 2 * (float)M_PI * (float)i / 8, s = std::sin(a);
        f.poses[BB_LEG_R].pitch = -24 * s;
        f.poses[BB_LEG_L].pitch = 24 * s;
        f.poses[BB_FOOT_R].pitch = 18 * s;
        f.poses[BB_FOOT_L].pitch = -18 * s;
        f.poses[BB_ARM_R].pitch = 18 * s;
        f.poses[BB_ARM_L].pitch = -18 * s;
        f.poses[BB_BODY].roll = 4 * s;
        f.poses[BB_BODY].yaw = -5 * s;
        frames.push_back(f);
    }
    const float swing[4] = {-70, -140, -25, -8}, lean[4] = {-5, -10, 18, 8}, turn[4] = {10, 16, -16, -5};
    for (int i = 0; i < 4; i++) {
        Frame f = make(Numbered("attack", i + 1));
        f.poses[BB_ARM_R].pitch = swing[i];
        f.poses[BB_ARM_L].pitch = -swing[i] * 0.15f;
        f.poses[BB_BODY].pitch = lean[i];
        f.poses[BB_BODY].yaw = turn[i];
        frames.push_back(f);
    }
    for (int i = 0; i < 2; i++) {
        Frame f = make(Numbered("pain", i + 1));
        const float k2 = i == 0 ? 1.0f : 0.5f;
        f.poses[BB_BODY].pitch = -16 * k2;
        f.poses[BB_HEAD].pitch = -20 * k2;
        f.poses[BB_ARM_R].pitch = f.poses[BB_ARM_L].pitch = -28 * k2;
        f.poses[BB_ROOT].move.x = -2 * k2;
        frames.push_back(f);
    }
    const float fall[6] = {0, 12, 30, 55, 80, 90};
    for (int i = 0; i < 6; i++) {
        Frame f = make(Numbered("death", i + 1));
        f.poses[BB_ROOT].pitch = fall[i];
        f.poses[BB_BODY].pitch = i == 0 ? -14.0f : 0.0f;
        f.poses[BB_HEAD].pitch = i == 0 ? -20.0f : 6.0f * (float)i;
        // Knees give, then the legs stretch out behind.
        f.poses[BB_LEG_R].pitch = f.poses[BB_LEG_L].pitch = i >= 1 && i <= 3 ? 18.0f : -10.0f * (float)std::max(0, i - 3);
        // The arms reach ahead as it falls and lie stretched before it.
        const float reach[6] = {0, -30, -70, -110, -145, -155};
        f.poses[BB_ARM_R].pitch = f.poses[BB_ARM_L].pitch = reach[i];
        f.poses[BB_ARM_R].roll = -3.0f * (float)i;
        f.poses[BB_ARM_L].roll = 3.0f * (float)i;
        frames.push_back(f);
    }
    ModelKitOptions o;
    o.texels_per_unit = 0.9f;
    o.eye = {0, 0, 16};
    return ModelKit_Build(k, frames, PaintBrute, o);
}

// ---- The wisp: a glowing orb with two membrane wings, a tail and a fin ------------------------

enum WispTag { W_ORB, W_WING, W_TAIL, W_FIN };

uint8_t PaintWisp(const ModelKitTexel& t) {
    const V& p = t.point;
    switch (t.tag) {
        case W_ORB:
            if (p.x > 3 && std::hypot(p.y, p.z - 0.5f) < 1.7f) return ModelKit_Shade(FLAME, 15);  // the eye
            // Lighter toward the top and front: full brightness casts no shade.
            return ModelKit_Shade(GLOW, 11 + (int)std::lround(2 + 1.5f * t.normal.z + 0.8f * t.normal.x) + Grain(t, 2));
        case W_WING: {
            const float out = std::fabs(p.y);
            // Veins running out from the root, a pale leading edge.
            if (std::fabs(std::fmod(std::fabs(p.x - 0.35f * out) + 20, 2.6f) - 1.3f) < 0.3f) return ModelKit_Shade(PURPLE, 5);
            if (p.x > 1.6f - 0.3f * out) return ModelKit_Shade(TEAL, 12);
            return ModelKit_Shade(PURPLE, 10 + Grain(t));
        }
        case W_TAIL: return ModelKit_Shade(p.x > -8 ? GLOW : FLAME, p.x > -8 ? 13 : 11);
        default: return ModelKit_Shade(TEAL, 9 + Grain(t));
    }
}

enum WispBone { WB_ROOT, WB_ORB, WB_WING_R, WB_WING_L, WB_TAIL, WB_COUNT };

MdlWriterModel Wisp() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    ModelKit_Bone(&k, WB_ROOT, {0, 0, 0});
    ModelKit_Bone(&k, WB_ROOT, {0, -3.5f, 0.5f});
    ModelKit_Bone(&k, WB_ROOT, {0, 3.5f, 0.5f});
    ModelKit_Bone(&k, WB_ROOT, {-4, 0, 0});

    ModelKit_Ball(&k, WB_ORB, W_ORB, {0, 0, 0}, 5, 6, 10);
    for (int side = -1; side <= 1; side += 2) {
        const float s = (float)side;
        const V wing[8] = {{2.5f, 3.5f * s, 0.1f}, {-2.5f, 3.5f * s, 0.1f}, {-8, 15 * s, 0.1f}, {-2, 14 * s, 0.1f},
                           {2.5f, 3.5f * s, 0.9f}, {-2.5f, 3.5f * s, 0.9f}, {-8, 15 * s, 0.9f}, {-2, 14 * s, 0.9f}};
        ModelKit_Block(&k, side < 0 ? WB_WING_R : WB_WING_L, W_WING, wing);
    }
    ModelKit_Lathe(&k, WB_TAIL, W_TAIL, {-4, 0, 0}, {-14, 0, -1.5f}, {{0, 2.8f}, {1, 0}}, 6, true);
    const V fin[8] = {{1, -0.4f, -4}, {-3, -0.4f, -4}, {-6, -0.4f, -9}, {-2, -0.4f, -8.5f},
                      {1, 0.4f, -4}, {-3, 0.4f, -4}, {-6, 0.4f, -9}, {-2, 0.4f, -8.5f}};
    ModelKit_Block(&k, WB_ROOT, W_FIN, fin);

    auto wings = [](Frame* f, float up, float sweep) {
        f->poses[WB_WING_L].roll = up;
        f->poses[WB_WING_R].roll = -up;
        f->poses[WB_WING_L].yaw = sweep;
        f->poses[WB_WING_R].yaw = -sweep;
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 6; i++) {
        Frame f = Make(Numbered("fly", i + 1), WB_COUNT);
        const float a = 2 * (float)M_PI * (float)i / 6;
        wings(&f, 20 + 40 * std::cos(a), 0);
        f.poses[WB_ROOT].move.z = -1.2f * std::cos(a);
        f.poses[WB_TAIL].yaw = 10 * std::sin(a);
        frames.push_back(f);
    }
    const float up[4] = {55, 20, -10, -30}, sweep[4] = {0, -25, -30, -10}, glow[4] = {1.1f, 1.3f, 1.45f, 1.15f},
                lunge[4] = {-10, 0, 10, 4};
    for (int i = 0; i < 4; i++) {
        Frame f = Make(Numbered("attack", i + 1), WB_COUNT);
        wings(&f, up[i], sweep[i]);
        f.poses[WB_ORB].scale = glow[i];
        f.poses[WB_ROOT].pitch = lunge[i];
        f.poses[WB_ROOT].move.x = i == 2 ? 3.0f : 0.0f;
        frames.push_back(f);
    }
    for (int i = 0; i < 4; i++) {
        Frame f = Make(Numbered("death", i + 1), WB_COUNT);
        const float t = (float)(i + 1) / 4;
        wings(&f, -85 * t, 10 * t);
        f.poses[WB_ORB].scale = 1 - 0.65f * t;
        f.poses[WB_TAIL].scale = 1 - 0.5f * t;
        f.poses[WB_ROOT].roll = 90 * t;
        // The body falls by itself; the last frame lies on the floor under
        // the flying box (12 below the origin).
        if (i == 3) f.floor = -12;
        frames.push_back(f);
    }
    // Built small, shown a quarter larger (about the orb's middle) and a
    // little high, so it reads from across a room and keeps within its box.
    for (Frame& f : frames) {
        f.poses[WB_ROOT].scale = 1.25f;
        f.poses[WB_ROOT].move.z += 1;
    }
    ModelKitOptions o;
    o.skin_width = 64;
    o.texels_per_unit = 1.2f;
    o.eye = {0, 0, 0};
    return ModelKit_Build(k, frames, PaintWisp, o);
}

// ---- The wand in the hand, seen from the eye -----------------------------------------------------

enum WandTag { V_WOOD, V_GOLD, V_CRYSTAL, V_GLOVE, V_SLEEVE };

// The wand's axis: its butt low and right of the eye, its tip ahead toward
// the view's centre.
const V WAND_BUTT{10, -7.5f, -8.5f}, WAND_TIP{26, -4.5f, -4.8f};

V WandAt(float along) {
    const V d{WAND_TIP.x - WAND_BUTT.x, WAND_TIP.y - WAND_BUTT.y, WAND_TIP.z - WAND_BUTT.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {WAND_BUTT.x + d.x / l * along, WAND_BUTT.y + d.y / l * along, WAND_BUTT.z + d.z / l * along};
}

// A glowing facet: full brightness casts no shade, so the facets facing up
// are painted lighter to keep the shape.
uint8_t FacetGlow(const ModelKitTexel& t) {
    return ModelKit_Shade(GLOW, 11 + (int)std::lround(2 + 2 * t.normal.z) + (t.normal.y > 0.3f ? 1 : 0));
}

uint8_t PaintWand(const ModelKitTexel& t) {
    const V& p = t.point;
    switch (t.tag) {
        case V_WOOD: {
            // Bands of gold near the tip, a spiral grain along the shaft.
            const float along = (p.x - WAND_BUTT.x) / (WAND_TIP.x - WAND_BUTT.x);
            if (std::fabs(along - 0.74f) < 0.025f || std::fabs(along - 0.84f) < 0.015f) return ModelKit_Shade(GOLD, 12);
            const int grain = std::sin(along * 60 + AngleAround({0, p.y - WAND_BUTT.y, p.z - WAND_BUTT.z}) * 2) > 0.6f ? -1 : 0;
            return ModelKit_Shade(RUST, 7 + grain);
        }
        case V_GOLD: return ModelKit_Shade(GOLD, 12 + Grain(t));
        case V_CRYSTAL: return FacetGlow(t);
        case V_GLOVE: return ModelKit_Shade(PINK, 9 + Grain(t));
        default: return ModelKit_Shade(BROWN, 7 + Grain(t));
    }
}

enum WandBone { VB_ROOT, VB_CRYSTAL, VB_COUNT };

MdlWriterModel Wand() {
    ModelKit k;
    const float length = 16.7f;
    ModelKit_Bone(&k, -1, WandAt(4));
    ModelKit_Bone(&k, VB_ROOT, WandAt(length + 2));
    ModelKit_Lathe(&k, VB_ROOT, V_WOOD, WAND_BUTT, WandAt(length), {{0, 1.05f}, {0.7f, 0.85f}, {1, 0.7f}}, 6, true);
    ModelKit_Lathe(&k, VB_ROOT, V_GOLD, WandAt(length - 1), WandAt(length + 0.3f), {{0, 0.8f}, {1, 1.3f}}, 6, false);
    ModelKit_Lathe(&k, VB_CRYSTAL, V_CRYSTAL, WandAt(length - 0.2f), WandAt(length + 4.4f), {{0, 0}, {0.35f, 1.8f}, {1, 0}},
                   6, false);
    // A fist round the grip, the wand standing out of its top, and the cuff
    // of the sleeve behind it.
    const V below{0, 0, -0.7f};
    ModelKit_Lathe(&k, VB_ROOT, V_GLOVE, Add(WandAt(1.8f), below), Add(WandAt(6.2f), below),
                   {{0, 1.9f}, {0.5f, 2.3f}, {1, 1.8f}}, 4, false, 1.3f, 45);
    ModelKit_Lathe(&k, VB_ROOT, V_SLEEVE, WandAt(-3), WandAt(2), {{0, 2.6f}, {1, 2.3f}}, 6, false, 1.1f);

    const V ahead{WandAt(1).x - WandAt(0).x, WandAt(1).y - WandAt(0).y, WandAt(1).z - WandAt(0).z};
    std::vector<Frame> frames;
    frames.push_back(Make("idle", VB_COUNT));
    const float thrust[5] = {2.5f, 5, 3.2f, 1.6f, 0.6f}, flare[5] = {1.35f, 1.6f, 1.35f, 1.15f, 1};
    for (int i = 0; i < 5; i++) {
        Frame f = Make(Numbered("bolt", i + 1), VB_COUNT);
        f.poses[VB_ROOT].move = {ahead.x * thrust[i], ahead.y * thrust[i], ahead.z * thrust[i]};
        f.poses[VB_ROOT].pitch = -0.5f * thrust[i];
        f.poses[VB_CRYSTAL].scale = flare[i];
        frames.push_back(f);
    }
    const float shake[5][3] = {{0.3f, -0.2f, 3}, {-0.35f, 0.25f, -2}, {0.2f, 0.35f, 2.5f}, {-0.25f, -0.3f, -3}, {0.35f, 0.1f, 1}};
    const float pulse[5] = {1.5f, 1.7f, 1.55f, 1.75f, 1.6f};
    for (int i = 0; i < 5; i++) {
        Frame f = Make(Numbered("beam", i + 1), VB_COUNT);
        f.poses[VB_ROOT].move = {ahead.x * 1.5f, ahead.y * 1.5f + shake[i][0], ahead.z * 1.5f + shake[i][1]};
        f.poses[VB_ROOT].roll = shake[i][2];
        f.poses[VB_CRYSTAL].scale = pulse[i];
        frames.push_back(f);
    }
    ModelKitOptions o;
    o.texels_per_unit = 2.2f;
    o.eye = {0, 0, 0};
    return ModelKit_Build(k, frames, PaintWand, o);
}

// ---- The bolt: a glowing spindle with four fins --------------------------------------------------

uint8_t PaintBolt(const ModelKitTexel& t) {
    if (t.tag == 1) return ModelKit_Shade(FLAME, 12 + Grain(t));
    return FacetGlow(t);
}

MdlWriterModel Bolt() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    ModelKit_Lathe(&k, 0, 0, {-7, 0, 0}, {7, 0, 0}, {{0, 0}, {0.35f, 3}, {1, 0}}, 6, false);
    for (int i = 0; i < 4; i++) {
        const float a = (float)M_PI / 2 * (float)i, c = std::cos(a), s = std::sin(a);
        // A thin fin reaching out along (y, z) = (c, s) from the back half.
        auto at = [&](float x, float out, float side) { return V{x, c * out - s * side, s * out + c * side}; };
        const V fin[8] = {at(-1, 0.5f, -0.3f), at(-7, 0.5f, -0.3f), at(-8.5f, 4.6f, -0.3f), at(-5, 4.3f, -0.3f),
                          at(-1, 0.5f, 0.3f),  at(-7, 0.5f, 0.3f),  at(-8.5f, 4.6f, 0.3f),  at(-5, 4.3f, 0.3f)};
        ModelKit_Block(&k, 0, 1, fin);
    }
    ModelKitOptions o;
    o.skin_width = 32;
    o.texels_per_unit = 1.5f;
    o.flags = SAMPLE_ART_GLOW_TRAIL;
    o.eye = {0, 0, 0};
    return ModelKit_Build(k, {Make("bolt", 1)}, PaintBolt, o);
}

// ---- Pick-ups ----------------------------------------------------------------------------------------

// A pick-up's origin stands 16 above the floor (where the levels place
// them); its lowest point 10 below the origin stays above the floor at the
// bottom of the renderer's bob.
constexpr float PICKUP_BOTTOM = -10;

MdlWriterModel Pickup(const ModelKit& k, const ModelKitPainter& paint) {
    ModelKitOptions o;
    o.skin_width = 64;
    o.texels_per_unit = 1.7f;
    o.flags = MODEL_ROTATE;
    o.eye = {0, 0, 0};
    Frame f = Make("item", 1);
    f.floor = PICKUP_BOTTOM;
    return ModelKit_Build(k, {f}, paint, o);
}

// A red vial with a white label and a cork.
MdlWriterModel HealthVial() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    const float bottom = 6, top = 21;
    auto ring = [&](float z, float r) { return ModelKitRing{(z - bottom) / (top - bottom), r}; };
    ModelKit_Lathe(&k, 0, 0, {0, 0, bottom}, {0, 0, top},
                   {ring(6, 3.4f), ring(6.8f, 4.3f), ring(14, 4.3f), ring(16.5f, 2.2f), ring(17.5f, 1.5f), ring(20, 1.5f),
                    ring(20.5f, 2), ring(21, 1.7f)},
                   8, true);
    ModelKit_Lathe(&k, 0, 1, {0, 0, 20.4f}, {0, 0, 23.6f}, {{0, 1.35f}, {1, 1.6f}}, 6, false);
    return Pickup(k, [](const ModelKitTexel& t) {
        const V& p = t.point;
        if (t.tag == 1) return ModelKit_Shade(TAN, 9 + Grain(t));
        const float a = AngleAround(p);
        if (p.z > 9 && p.z < 12.5f) {
            // The label: a red cross on white, front and back.
            const float across = std::fabs(std::sin(a)) * 4.3f;
            const bool cross = (across < 0.7f && p.z > 9.4f && p.z < 12.1f) || (across < 1.8f && std::fabs(p.z - 10.75f) < 0.5f);
            return cross ? ModelKit_Shade(RED, 12) : ModelKit_Shade(GREY, 14);
        }
        if (p.z < 15) {
            if (std::fabs(a - 0.8f) < 0.25f) return ModelKit_Shade(PINK, 15);  // a gleam on the glass
            return ModelKit_Shade(RED, 11 + Grain(t));
        }
        return ModelKit_Shade(GREY, 11);
    });
}

// A faceted crystal of the ramp; the green one grows as a cluster of three.
MdlWriterModel Crystal(int ramp, bool cluster) {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    if (!cluster) {
        ModelKit_Lathe(&k, 0, 0, {0, 0, 6}, {0, 0, 25}, {{0, 0}, {0.3f, 4.5f}, {0.75f, 3.6f}, {1, 0}}, 6, false);
        ModelKit_Lathe(&k, 0, 0, {1.5f, 1.5f, 7}, {4.5f, 4, 15}, {{0, 0}, {0.3f, 1.7f}, {1, 0}}, 5, false);
    } else {
        ModelKit_Lathe(&k, 0, 1, {0, 0, 5.8f}, {0, 0, 8.5f}, {{0, 3.2f}, {0.6f, 4.6f}, {1, 3.6f}}, 7, false);
        ModelKit_Lathe(&k, 0, 0, {0, 0, 6}, {0, 0, 22}, {{0, 0}, {0.25f, 3.1f}, {0.8f, 2.7f}, {1, 0}}, 6, false);
        ModelKit_Lathe(&k, 0, 0, {0, -1, 7}, {-3, -6, 17}, {{0, 0}, {0.25f, 2}, {0.8f, 1.8f}, {1, 0}}, 5, false);
        ModelKit_Lathe(&k, 0, 0, {0.5f, 1, 7}, {3.5f, 5.5f, 15}, {{0, 0}, {0.25f, 1.8f}, {0.8f, 1.6f}, {1, 0}}, 5, false);
    }
    return Pickup(k, [ramp](const ModelKitTexel& t) {
        if (t.tag == 1) return ModelKit_Shade(GREY, 6 + Grain(t));
        // Each facet its own shade, with a bright streak down its middle.
        const int facet = (int)std::lround((AngleAround(t.normal) + M_PI) * 3) % 3;
        if (t.grain % 17 == 0) return ModelKit_Shade(ramp, 15);
        return ModelKit_Shade(ramp, 9 + facet + (t.normal.z > 0.4f ? 2 : 0));
    });
}

// A round shield, quartered steel and blue, with a gold rim and boss.
MdlWriterModel Shield() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    const V centre{0, 0, 15.5f};
    ModelKit_Lathe(&k, 0, 0, {-1.2f, 0, centre.z}, {1.2f, 0, centre.z}, {{0, 8.6f}, {0.55f, 9.2f}, {1, 8.3f}}, 12, false);
    ModelKit_Lathe(&k, 0, 1, {1.2f, 0, centre.z}, {4, 0, centre.z}, {{0, 2.6f}, {0.55f, 2.1f}, {1, 0}}, 8, true);
    return Pickup(k, [centre](const ModelKitTexel& t) {
        const V& p = t.point;
        if (t.tag == 1) return ModelKit_Shade(GOLD, 12 + Grain(t));
        const float r = std::hypot(p.y, p.z - centre.z);
        if (r > 7.4f || std::fabs(t.normal.x) < 0.5f) return ModelKit_Shade(GOLD, 10 + Grain(t));
        if (t.normal.x < 0) return ModelKit_Shade(TAN, 7 + Grain(t));  // the wooden back
        const bool blue = (p.y > 0) != (p.z > centre.z);
        return blue ? ModelKit_Shade(BLUE, 10 + Grain(t)) : ModelKit_Shade(GREY, 11 + Grain(t));
    });
}

// A round clay jar with a green band, its lid and knob.
MdlWriterModel SalveJar() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    ModelKit_Lathe(&k, 0, 0, {0, 0, 6}, {0, 0, 16}, {{0, 3.2f}, {0.12f, 4.3f}, {0.6f, 4.6f}, {0.88f, 3.6f}, {1, 3.2f}}, 8,
                   true);
    ModelKit_Lathe(&k, 0, 1, {0, 0, 15.8f}, {0, 0, 17.6f}, {{0, 4}, {0.7f, 3.8f}, {1, 3}}, 8, false);
    ModelKit_Lathe(&k, 0, 2, {0, 0, 17.5f}, {0, 0, 19.6f}, {{0, 1.1f}, {0.5f, 1.5f}, {1, 0}}, 6, true);
    return Pickup(k, [](const ModelKitTexel& t) {
        const V& p = t.point;
        if (t.tag == 1) return ModelKit_Shade(TAN, 10 + Grain(t));
        if (t.tag == 2) return ModelKit_Shade(GOLD, 11);
        if (p.z > 10 && p.z < 12.5f) {
            // Leaves round the band.
            const float a = AngleAround(p) * 8 / (float)M_PI;
            const bool leaf = std::fabs(a - std::round(a)) < 0.35f - std::fabs(p.z - 11.25f) * 0.25f;
            return leaf ? ModelKit_Shade(GREEN, 13) : ModelKit_Shade(GREEN, 7);
        }
        return ModelKit_Shade(RUST, 8 + Grain(t));
    });
}

// A cut purple gem: a pointed pavilion, a girdle and a crown with its table.
MdlWriterModel Gem() {
    ModelKit k;
    ModelKit_Bone(&k, -1, {0, 0, 0});
    ModelKit_Lathe(&k, 0, 0, {0, 0, 6}, {0, 0, 18}, {{0, 0}, {0.55f, 5}, {0.68f, 5}, {1, 3}}, 8, false, 1, 22.5f);
    return Pickup(k, [](const ModelKitTexel& t) {
        if (t.normal.z > 0.95f) return ModelKit_Shade(PINK, 15);  // the table
        if (t.grain % 19 == 0) return ModelKit_Shade(GLOW, 15);    // sparkles
        const int facet = (int)std::lround((AngleAround(t.normal) + M_PI) * 4 / M_PI) % 2;
        return ModelKit_Shade(PURPLE, (t.normal.z > 0 ? 13 : 10) + facet * 2);
    });
}

}  // namespace

std::vector<PakMember> SampleGameArt_Models() {
    return {
        {"models/player.mdl", MdlWriter_Bytes(Player())},
        {"models/brute.mdl", MdlWriter_Bytes(Brute())},
        {"models/wisp.mdl", MdlWriter_Bytes(Wisp())},
        {"models/w_wand.mdl", MdlWriter_Bytes(Wand())},
        {"models/bolt.mdl", MdlWriter_Bytes(Bolt())},
        {"models/i_health.mdl", MdlWriter_Bytes(HealthVial())},
        {"models/i_bmana.mdl", MdlWriter_Bytes(Crystal(BLUE, false))},
        {"models/i_gmana.mdl", MdlWriter_Bytes(Crystal(GREEN, true))},
        {"models/i_armor.mdl", MdlWriter_Bytes(Shield())},
        {"models/i_salve.mdl", MdlWriter_Bytes(SalveJar())},
        {"models/puzzle/gem1.mdl", MdlWriter_Bytes(Gem())},
    };
}
