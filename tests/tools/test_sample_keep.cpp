// The Outer Keep as compiled: its entity text names only classes the game
// defines, with the keys each needs; everything that stands stands clear on
// a floor in the hulls the server moves it with; its brush volumes lie in
// open space; and the court and the keep lead to each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/box_compiler.h"
#include "tools/sample_keep.h"
#include "tools/sample_world.h"

namespace {

using Entity = std::map<std::string, std::string>;

std::vector<Entity> ParseEntities(const std::string& text) {
    std::vector<Entity> out;
    size_t at = 0;
    auto quoted = [&](std::string* s) {
        const size_t open = text.find('"', at);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) return false;
        *s = text.substr(open + 1, close - open - 1);
        at = close + 1;
        return true;
    };
    for (size_t open = text.find('{', at); open != std::string::npos; open = text.find('{', at)) {
        const size_t close = text.find('}', open);
        Entity e;
        at = open + 1;
        std::string key, value;
        while (text.find('"', at) < close && quoted(&key) && quoted(&value)) e[key] = value;
        out.push_back(e);
        at = close + 1;
    }
    return out;
}

std::vector<float> Floats(const std::string& s) {
    std::vector<float> v;
    std::istringstream in(s);
    for (float f; in >> f;) v.push_back(f);
    return v;
}

// The compiled level's hulls, read from its records the way the server walks them.
struct Hulls {
    BspWriter bsp;
    BoxCompileInfo info;
    std::vector<BspDiskPlane> planes;
    std::vector<BspDiskNode> nodes;
    std::vector<BspDiskLeaf> leafs;
    std::vector<BspDiskClipNode> clipnodes;
    std::vector<BspDiskModel> models;

    template <typename T>
    static std::vector<T> Records(const std::vector<uint8_t>& lump) {
        std::vector<T> out(lump.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), lump.data(), out.size() * sizeof(T));
        return out;
    }
    bool Build(const BoxLevel& level, std::string* error) {
        if (!BoxCompiler_Build(level, &bsp, &info, error)) return false;
        planes = Records<BspDiskPlane>(bsp.lumps[LUMP_PLANES]);
        nodes = Records<BspDiskNode>(bsp.lumps[LUMP_NODES]);
        leafs = Records<BspDiskLeaf>(bsp.lumps[LUMP_LEAFS]);
        clipnodes = Records<BspDiskClipNode>(bsp.lumps[LUMP_CLIPNODES]);
        models = Records<BspDiskModel>(bsp.lumps[LUMP_MODELS]);
        return true;
    }
    float Side(int32_t planenum, const float p[3]) const {
        const BspDiskPlane& pl = planes[(size_t)planenum];
        return pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
    }
    // The world's contents at p in hull 0 (points) or hull 1 (the player's box).
    int32_t Contents(int hull, float x, float y, float z) const {
        const float p[3] = {x, y, z};
        int32_t n = models[0].headnode[hull];
        if (hull == 0) {
            while (n >= 0) n = nodes[(size_t)n].children[Side(nodes[(size_t)n].planenum, p) < 0];
            return leafs[(size_t)(-1 - n)].contents;
        }
        while (n >= 0) n = clipnodes[(size_t)n].children[Side(clipnodes[(size_t)n].planenum, p) < 0];
        return n;
    }
    bool Clear(int hull, float x, float y, float z) const { return Contents(hull, x, y, z) != CONTENTS_SOLID; }
};

const std::set<std::string> kClasses = {
    // The world's own.
    "worldspawn", "info_player_start", "light", "func_door", "func_plat", "trigger_changelevel", "light_flame",
    "misc_fountain", "misc_figure",
    // The fighting.
    "monster_brute", "monster_wisp", "info_player_deathmatch",
    // The items and the level's devices.
    "item_health", "item_mana_blue", "item_mana_green", "item_armor", "item_salve", "puzzle_gem", "puzzle_gate",
    "func_button", "trigger_sound", "trigger_message", "trigger_plaque", "weather_rain", "trigger_endunit",
    "info_intermission"};

struct KeepTest : ::testing::Test {
    BoxLevel keep = SampleKeep_Level();
    std::vector<Entity> entities = ParseEntities(keep.entities);
    Hulls hulls;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(hulls.Build(keep, &error)) << error;
    }
    std::vector<Entity> OfClass(const std::string& name) const {
        std::vector<Entity> out;
        for (const Entity& e : entities)
            if (e.at("class_name") == name) out.push_back(e);
        return out;
    }
    // The box of the entity's submodel.
    std::vector<float> SubmodelBox(const Entity& e) const {
        const int n = std::stoi(e.at("model_name").substr(1));
        const BspDiskModel& m = hulls.models[(size_t)n];
        return {m.mins[0], m.mins[1], m.mins[2], m.maxs[0], m.maxs[1], m.maxs[2]};
    }
};

TEST_F(KeepTest, EveryEntityIsOfAKnownClassWithTheKeysItNeeds) {
    std::map<std::string, int> count;
    std::set<std::string> models;
    for (const Entity& e : entities) {
        ASSERT_TRUE(e.count("class_name"));
        const std::string& name = e.at("class_name");
        EXPECT_TRUE(kClasses.count(name)) << name;
        count[name]++;
        if (e.count("model_name")) {
            const std::string& m = e.at("model_name");
            ASSERT_EQ('*', m[0]) << name;
            const int n = std::stoi(m.substr(1));
            EXPECT_GE(n, 1) << name;
            EXPECT_LE(n, (int)keep.submodels.size()) << name;
            EXPECT_TRUE(models.insert(m).second) << m << " used twice";
        }
        if (name != "worldspawn" && !e.count("model_name")) {
            EXPECT_EQ(3u, Floats(e.at("origin")).size()) << name;
        }
    }
    EXPECT_EQ(keep.submodels.size(), models.size()) << "every submodel belongs to an entity";
    EXPECT_EQ("worldspawn", entities[0].at("class_name"));
    EXPECT_EQ("The Outer Keep", entities[0].at("net_name"));

    const struct {
        const char* name;
        int count;
    } expected[] = {
        {"info_player_start", 1}, {"info_player_deathmatch", 4}, {"monster_brute", 2}, {"monster_wisp", 1},
        {"item_health", 1},       {"item_mana_blue", 1},         {"item_mana_green", 1}, {"item_armor", 1},
        {"item_salve", 1},        {"puzzle_gem", 1},             {"puzzle_gate", 1},     {"func_button", 1},
        {"trigger_sound", 1},     {"trigger_message", 1},        {"trigger_plaque", 1},  {"weather_rain", 1},
        {"trigger_endunit", 1},   {"info_intermission", 1},      {"trigger_changelevel", 1},
    };
    for (const auto& x : expected) EXPECT_EQ(x.count, count[x.name]) << x.name;
    EXPECT_GE(count["light_flame"], 1);

    // The start without a spot name is where a level change without one puts the player.
    EXPECT_FALSE(OfClass("info_player_start")[0].count("spot_name"));
    EXPECT_EQ(OfClass("puzzle_gem")[0].at("puzzle_id"), OfClass("puzzle_gate")[0].at("puzzle_id"));
    EXPECT_EQ("gem1", OfClass("puzzle_gate")[0].at("puzzle_id"));
    EXPECT_FALSE(OfClass("puzzle_gate")[0].at("message").empty());
    EXPECT_FALSE(OfClass("trigger_message")[0].at("message").empty());
    EXPECT_EQ("misc/chime.wav", OfClass("trigger_sound")[0].at("noise"));
    EXPECT_EQ("3", OfClass("trigger_plaque")[0].at("message_index"));
    EXPECT_EQ(3u, Floats(OfClass("info_intermission")[0].at("angles")).size());
    const Entity brute = OfClass("monster_brute")[0];
    EXPECT_EQ("270", brute.at("angle")) << "the first brute faces the way in";
}

// The button's style is the shrine's lights', in the light maps and in the
// light entities alike, and no other light has it.
TEST_F(KeepTest, TheButtonSwitchesTheShrinesLightsAndOnlyThem) {
    const std::string style = OfClass("func_button")[0].at("style");
    ASSERT_EQ("5", style);
    std::vector<std::vector<float>> compiled, placed;
    for (const BoxLight& l : keep.lights)
        if (l.style == 5) compiled.push_back({l.origin[0], l.origin[1], l.origin[2], l.intensity});
    for (const Entity& e : OfClass("light"))
        if (e.at("style") == style) {
            std::vector<float> v = Floats(e.at("origin"));
            v.push_back(std::stof(e.at("light")));
            placed.push_back(v);
        }
    EXPECT_FALSE(compiled.empty());
    EXPECT_EQ(compiled, placed);
    EXPECT_EQ(keep.lights.size(), OfClass("light").size());
    // The shrine's lights and the button are in one room: the gem's.
    const std::vector<float> gem = Floats(OfClass("puzzle_gem")[0].at("origin"));
    const std::vector<float> button = SubmodelBox(OfClass("func_button")[0]);
    for (const std::vector<float>& l : compiled) {
        EXPECT_LT(std::abs(l[0] - gem[0]) + std::abs(l[1] - gem[1]), 320) << l[0] << " " << l[1];
        EXPECT_LT(std::abs(l[0] - button[0]) + std::abs(l[1] - button[1]), 320) << l[0] << " " << l[1];
    }
}

// Whatever stands, stands clear on a floor: players and brutes in the
// player's hull, points in the drawing hull, the wisp in the air.
TEST_F(KeepTest, EverythingPlacedStandsClearOnAFloor) {
    const struct {
        const char* name;
        int hull;
        float above_floor;  // how far the origin is above the floor
        float slack;        // how far that may be off
    } kinds[] = {
        {"info_player_start", 1, 24, 1},  {"info_player_deathmatch", 1, 24, 1}, {"monster_brute", 1, 24, 1},
        {"monster_wisp", 1, 64, 16},      {"item_health", 0, 16, 16},           {"item_mana_blue", 0, 16, 16},
        {"item_mana_green", 0, 16, 16},   {"item_armor", 0, 16, 16},            {"item_salve", 0, 16, 16},
        {"puzzle_gem", 0, 16, 16},        {"misc_fountain", 0, 8, 8},
    };
    for (const auto& k : kinds) {
        for (const Entity& e : OfClass(k.name)) {
            const std::vector<float> o = Floats(e.at("origin"));
            SCOPED_TRACE(std::string(k.name) + " at " + e.at("origin"));
            ASSERT_EQ(3u, o.size());
            EXPECT_TRUE(hulls.Clear(k.hull, o[0], o[1], o[2]));
            float drop = 0;
            while (drop < 512 && hulls.Clear(k.hull, o[0], o[1], o[2] - drop - 0.5f)) drop += 0.5f;
            // The player's hull lifts the floor by the 24 its box reaches below its origin.
            EXPECT_NEAR(k.above_floor, drop + (k.hull == 1 ? 24 : 0), k.slack);
        }
    }
}

// The volumes the game reads as boxes lie in the level's open space, and the
// rain fills the yard's open air up to its sky.
TEST_F(KeepTest, TheBrushVolumesLieInOpenSpace) {
    for (const char* name : {"trigger_message", "trigger_sound", "trigger_plaque", "weather_rain", "trigger_endunit",
                             "trigger_changelevel", "puzzle_gate"}) {
        for (const Entity& e : OfClass(name)) {
            const std::vector<float> b = SubmodelBox(e);
            SCOPED_TRACE(name);
            // Its centre and the middles of its floor and ceiling are open.
            const float cx = (b[0] + b[3]) / 2, cy = (b[1] + b[4]) / 2;
            EXPECT_TRUE(hulls.Clear(0, cx, cy, (b[2] + b[5]) / 2));
            EXPECT_TRUE(hulls.Clear(0, cx, cy, b[2] + 1));
            EXPECT_TRUE(hulls.Clear(0, cx, cy, b[5] - 1));
        }
    }
    // Over the rain's top is the sky: the ceiling there is the room's, textured sky1.
    const std::vector<float> rain = SubmodelBox(OfClass("weather_rain")[0]);
    EXPECT_EQ(keep.room_maxs[2], rain[5]);
    EXPECT_EQ("sky1", keep.room_textures[5]);
    for (float x = rain[0] + 16; x < rain[3]; x += 64)
        for (float y = rain[1] + 16; y < rain[4]; y += 64) {
            EXPECT_TRUE(hulls.Clear(0, x, y, rain[5] - 1)) << x << " " << y;
            EXPECT_FALSE(hulls.Clear(0, x, y, rain[2] - 1)) << x << " " << y << ": the yard's ground";
        }
}

// Where a player can walk from the start: the standing spots of an 8-unit
// lattice, each joined to its neighbours when the step up is one the player
// takes (18) and the player's box fits between them; `blocker` is a box
// the player may not enter (a closed gate).
struct Walkable {
    static constexpr float STEP = 8;
    const Hulls& hulls;
    const BoxLevel& level;
    int nx = 0, ny = 0;
    std::vector<float> stand;  // the origin's height on each spot; < 0: none
    std::vector<bool> reached;

    Walkable(const Hulls& h, const BoxLevel& l, const std::vector<float>& start, const std::vector<float>& blocker)
        : hulls(h), level(l) {
        nx = (int)((level.room_maxs[0] - level.room_mins[0]) / STEP);
        ny = (int)((level.room_maxs[1] - level.room_mins[1]) / STEP);
        stand.assign((size_t)nx * ny, -1);
        reached.assign(stand.size(), false);
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++)
                for (float z = level.room_mins[2] + 1; z < level.room_maxs[2]; z += 1)
                    if (hulls.Clear(1, X(i), Y(j), z)) {
                        if (!Blocked(blocker, X(i), Y(j), z)) stand[(size_t)(j * nx + i)] = z;
                        break;
                    }
        std::vector<int> todo = {Index(start[0], start[1])};
        reached[(size_t)todo[0]] = stand[(size_t)todo[0]] >= 0;
        while (!todo.empty()) {
            const int at = todo.back();
            todo.pop_back();
            const int i = at % nx, j = at / nx;
            for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int ni = i + di, nj = j + dj;
                if (ni < 0 || nj < 0 || ni >= nx || nj >= ny) continue;
                const int next = nj * nx + ni;
                const float from = stand[(size_t)at], to = stand[(size_t)next];
                if (reached[(size_t)next] || to < 0 || to - from > 18) continue;
                if (!hulls.Clear(1, X(ni), Y(nj), std::max(from, to))) continue;
                reached[(size_t)next] = true;
                todo.push_back(next);
            }
        }
    }
    static bool Blocked(const std::vector<float>& b, float x, float y, float z) {
        return !b.empty() && x + 16 > b[0] && x - 16 < b[3] && y + 16 > b[1] && y - 16 < b[4] && z + 32 > b[2] && z - 24 < b[5];
    }
    float X(int i) const { return level.room_mins[0] + STEP * ((float)i + 0.5f); }
    float Y(int j) const { return level.room_mins[1] + STEP * ((float)j + 0.5f); }
    int Index(float x, float y) const {
        return (int)((y - level.room_mins[1]) / STEP) * nx + (int)((x - level.room_mins[0]) / STEP);
    }
    // Whether the player's box, standing somewhere reached, comes within `reach` of the box.
    bool Touches(const std::vector<float>& b, float reach) const {
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const float z = stand[(size_t)(j * nx + i)];
                if (!reached[(size_t)(j * nx + i)]) continue;
                const float lo[3] = {X(i) - 16 - reach, Y(j) - 16 - reach, z - 24 - reach};
                const float hi[3] = {X(i) + 16 + reach, Y(j) + 16 + reach, z + 32 + reach};
                bool apart = false;
                for (int k = 0; k < 3; k++) apart |= hi[k] < b[k] || lo[k] > b[k + 3];
                if (!apart) return true;
            }
        return false;
    }
};

// On foot from the start the player reaches every room's things, the
// gate from the yard, and the end of the unit only through the gate.
TEST_F(KeepTest, EveryRoomIsReachedOnFootAndTheGateBarsTheWayToTheEnd) {
    const std::vector<float> start = Floats(OfClass("info_player_start")[0].at("origin"));
    const std::vector<float> gate = SubmodelBox(OfClass("puzzle_gate")[0]);
    const Walkable open(hulls, keep, start, {}), closed(hulls, keep, start, gate);
    auto point_box = [](const Entity& e, float half) {
        const std::vector<float> o = Floats(e.at("origin"));
        return std::vector<float>{o[0] - half, o[1] - half, o[2] - half, o[0] + half, o[1] + half, o[2] + half};
    };
    for (const char* name : {"info_player_deathmatch", "monster_brute", "item_health", "item_mana_blue", "item_mana_green",
                             "item_armor", "item_salve", "puzzle_gem"})
        for (const Entity& e : OfClass(name))
            EXPECT_TRUE(closed.Touches(point_box(e, 8), 0)) << name << " at " << e.at("origin");
    // The wisp is reached in the air over the yard.
    EXPECT_TRUE(closed.Touches(point_box(OfClass("monster_wisp")[0], 8), 48));
    for (const char* name : {"trigger_message", "trigger_sound", "trigger_plaque", "weather_rain", "trigger_changelevel"})
        EXPECT_TRUE(closed.Touches(SubmodelBox(OfClass(name)[0]), 0)) << name;
    // The button is pressed by walking into it: the player's box comes up
    // to its face (within a step of the lattice).
    EXPECT_TRUE(closed.Touches(SubmodelBox(OfClass("func_button")[0]), Walkable::STEP));
    EXPECT_TRUE(closed.Touches(gate, Walkable::STEP)) << "the gate is met from the yard";
    const std::vector<float> end = SubmodelBox(OfClass("trigger_endunit")[0]);
    EXPECT_FALSE(closed.Touches(end, 0)) << "the closed gate bars the way to the end";
    EXPECT_TRUE(open.Touches(end, 0)) << "the open gate lets the player through";
}

// The court's second gate leads to the keep's start; the keep's gate leads
// back to the court's spot in front of that gate; neither start stands in a
// gate, and each gate can be walked into.
TEST(SampleKeepLinks, TheCourtAndTheKeepLeadToEachOther) {
    struct Level {
        BoxLevel level;
        std::vector<Entity> entities;
        Hulls hulls;
    };
    Level court{SampleWorld_LowerCourt(), {}, {}}, keep{SampleKeep_Level(), {}, {}};
    for (Level* l : {&court, &keep}) {
        l->entities = ParseEntities(l->level.entities);
        std::string error;
        ASSERT_TRUE(l->hulls.Build(l->level, &error)) << error;
    }
    // The gate of `from` that leads to `to`, and the start it brings the player to there.
    auto gate = [](const Level& from, const std::string& to) {
        for (const Entity& e : from.entities)
            if (e.at("class_name") == "trigger_changelevel" && e.at("map") == to) return e;
        return Entity{};
    };
    auto start = [](const Level& at, const std::string& spot) {
        for (const Entity& e : at.entities)
            if (e.at("class_name") == "info_player_start" && (e.count("spot_name") ? e.at("spot_name") : "") == spot) return e;
        return Entity{};
    };
    const Entity to_keep = gate(court, "keep"), to_court = gate(keep, "court");
    ASSERT_FALSE(to_keep.empty());
    ASSERT_FALSE(to_court.empty());
    const std::string back_spot = to_court.count("spot") ? to_court.at("spot") : "";
    EXPECT_EQ("keep", back_spot);
    const struct {
        const Level* level;
        Entity start;
    } arrivals[] = {{&keep, start(keep, "")}, {&court, start(court, back_spot)}};
    for (const auto& a : arrivals) {
        ASSERT_FALSE(a.start.empty());
        const std::vector<float> o = Floats(a.start.at("origin"));
        ASSERT_TRUE(a.level->hulls.Clear(1, o[0], o[1], o[2]));
        // The player's box at the start touches no gate.
        for (const Entity& e : a.level->entities) {
            if (e.at("class_name") != "trigger_changelevel") continue;
            const BspDiskModel& m = a.level->hulls.models[(size_t)std::stoi(e.at("model_name").substr(1))];
            const float lo[3] = {o[0] - 16, o[1] - 16, o[2] - 24}, hi[3] = {o[0] + 16, o[1] + 16, o[2] + 32};
            bool apart = false;
            for (int k = 0; k < 3; k++) apart |= hi[k] < m.mins[k] || lo[k] > m.maxs[k];
            EXPECT_TRUE(apart) << a.start.at("origin") << " in the gate to " << e.at("map");
        }
    }
    // Each gate has a spot inside its box where the player can stand.
    for (const auto& [level, e] : {std::pair{&court, to_keep}, std::pair{&keep, to_court}}) {
        const BspDiskModel& m = level->hulls.models[(size_t)std::stoi(e.at("model_name").substr(1))];
        bool reachable = false;
        for (float x = m.mins[0]; x <= m.maxs[0]; x += 8)
            for (float y = m.mins[1]; y <= m.maxs[1]; y += 8)
                reachable |= level->hulls.Clear(1, x, y, m.mins[2] + 24) && !level->hulls.Clear(1, x, y, m.mins[2] + 23);
        EXPECT_TRUE(reachable) << "the gate to " << e.at("map");
    }
}

}  // namespace
