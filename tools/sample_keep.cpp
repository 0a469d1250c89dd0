// The Outer Keep. The box compiler cuts all of space along every face of
// every box, so each coordinate a box uses slices the whole level: the rooms
// share a small set of coordinates (mostly multiples of 64) and the solid
// between them is carved out of the rooms' open boxes, which adds none.
//
// Plan (x east, y north; floors at 0 in the entry and the hall's west end,
// 48 in the shrine, 64 elsewhere):
//
//            +---------+
//            |  exit   |  y 832..1088, the end of the unit behind a pool
//            +--|gate|-+
//   +------+ +-----------------+ +-----+
//   |shrine|=|  yard: columns  |=|     |  the yard: open to the sky, rain
//   +------+ |  under sky, rain| |north|  y 256..768
//            +-----------------+ | leg |
//   +------+ +---stairs--------------+ |
//   |entry |=|ground |  raised floor  |  the hall: y -128..128
//   +------+ +-----------------------+
//   x -896   -576   -256..-160  0  64 320
#include "tools/sample_keep.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "tools/sample_world.h"

namespace {

// An open box of the level with the textures of the solid around it.
struct Space {
    float mins[3], maxs[3];
    const char* floor;
    const char* wall;
    const char* ceiling;
};

// The keep's rooms and the openings between them. Where two overlap they are one space.
const Space kSpaces[] = {
    // The entry room, with the court's gate in its west wall.
    {{-896, -128, 0}, {-640, 128, 192}, "floor", "brick", "plaster"},
    {{-640, -64, 0}, {-576, 64, 128}, "floor", "stone", "stone"},
    // The hall: ground floor in the west, stairs, a raised floor, the north leg.
    {{-576, -128, 0}, {320, 128, 256}, "floor", "brick", "stone"},
    {{64, 128, 64}, {320, 768, 256}, "floor", "brick", "stone"},
    // The yard, entered from the north leg, open to the sky.
    {{0, 576, 64}, {64, 704, 192}, "stone", "stone", "stone"},
    {{-576, 256, 64}, {0, 768, 320}, "floor", "stone", "stone"},
    // The shrine off the yard's west side, a step down.
    {{-640, 448, 64}, {-576, 576, 192}, "stone", "stone", "stone"},
    {{-896, 384, 48}, {-640, 640, 192}, "stone", "stone", "brick"},
    // The gated passage north of the yard, the exit room and its pool.
    {{-320, 768, 64}, {-192, 832, 192}, "stone", "stone", "stone"},
    {{-384, 832, 64}, {-128, 1088, 256}, "floor", "stone", "brick"},
    {{-320, 896, 48}, {-192, 1024, 64}, "stone", "stone", "stone"},
};

constexpr float ROOM_MINS[3] = {-896, -128, 0};
constexpr float ROOM_MAXS[3] = {320, 1088, 320};

BoxBrush Box(float x0, float y0, float z0, float x1, float y1, float z1, const char* texture) {
    return BoxCompiler_Box(x0, y0, z0, x1, y1, z1, texture);
}

// The solid between the spaces: the grid of the spaces' own coordinates,
// every cell outside them solid, textured after the space it faces (floor
// below, ceiling above, wall beside), merged into as few boxes as the
// textures allow.
void CarveSolid(BoxLevel* level) {
    std::vector<float> coords[3];
    for (int k = 0; k < 3; k++) {
        coords[k] = {ROOM_MINS[k], ROOM_MAXS[k]};
        for (const Space& s : kSpaces) {
            coords[k].push_back(s.mins[k]);
            coords[k].push_back(s.maxs[k]);
        }
        std::sort(coords[k].begin(), coords[k].end());
        coords[k].erase(std::unique(coords[k].begin(), coords[k].end()), coords[k].end());
    }
    const int n[3] = {(int)coords[0].size() - 1, (int)coords[1].size() - 1, (int)coords[2].size() - 1};
    auto index = [&](int x, int y, int z) { return (z * n[1] + y) * n[0] + x; };
    // The space each cell lies in, or -1.
    std::vector<int> space((size_t)n[0] * n[1] * n[2], -1);
    for (int z = 0; z < n[2]; z++)
        for (int y = 0; y < n[1]; y++)
            for (int x = 0; x < n[0]; x++) {
                const float c[3] = {(coords[0][x] + coords[0][x + 1]) / 2, (coords[1][y] + coords[1][y + 1]) / 2,
                                    (coords[2][z] + coords[2][z + 1]) / 2};
                for (int i = 0; i < (int)(sizeof kSpaces / sizeof kSpaces[0]); i++) {
                    const Space& s = kSpaces[i];
                    if (c[0] > s.mins[0] && c[0] < s.maxs[0] && c[1] > s.mins[1] && c[1] < s.maxs[1] && c[2] > s.mins[2] &&
                        c[2] < s.maxs[2]) {
                        space[index(x, y, z)] = i;
                        break;
                    }
                }
            }
    auto open = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= n[0] || y >= n[1] || z >= n[2]) return -1;
        return space[index(x, y, z)];
    };
    // Each solid cell's texture; open cells have none.
    std::vector<std::string> texture(space.size());
    for (int z = 0; z < n[2]; z++)
        for (int y = 0; y < n[1]; y++)
            for (int x = 0; x < n[0]; x++) {
                if (open(x, y, z) >= 0) continue;
                std::string& t = texture[index(x, y, z)];
                if (open(x, y, z + 1) >= 0) {
                    t = kSpaces[open(x, y, z + 1)].floor;
                } else if (open(x, y, z - 1) >= 0) {
                    t = kSpaces[open(x, y, z - 1)].ceiling;
                } else {
                    t = "brick";
                    const int sides[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                    for (const auto& d : sides)
                        if (open(x + d[0], y + d[1], z) >= 0) {
                            t = kSpaces[open(x + d[0], y + d[1], z)].wall;
                            break;
                        }
                }
            }
    // Greedy boxes: a run along x, grown along y, then along z.
    std::vector<bool> taken(space.size(), false);
    auto free_as = [&](int x, int y, int z, const std::string& t) {
        return open(x, y, z) < 0 && !taken[index(x, y, z)] && texture[index(x, y, z)] == t;
    };
    for (int z = 0; z < n[2]; z++)
        for (int y = 0; y < n[1]; y++)
            for (int x = 0; x < n[0]; x++) {
                if (open(x, y, z) >= 0 || taken[index(x, y, z)]) continue;
                const std::string t = texture[index(x, y, z)];
                int x1 = x + 1, y1 = y + 1, z1 = z + 1;
                while (x1 < n[0] && free_as(x1, y, z, t)) x1++;
                auto row_free = [&](int yy, int zz) {
                    for (int xx = x; xx < x1; xx++)
                        if (!free_as(xx, yy, zz, t)) return false;
                    return true;
                };
                while (y1 < n[1] && row_free(y1, z)) y1++;
                auto layer_free = [&](int zz) {
                    for (int yy = y; yy < y1; yy++)
                        if (!row_free(yy, zz)) return false;
                    return true;
                };
                while (z1 < n[2] && layer_free(z1)) z1++;
                for (int zz = z; zz < z1; zz++)
                    for (int yy = y; yy < y1; yy++)
                        for (int xx = x; xx < x1; xx++) taken[index(xx, yy, zz)] = true;
                level->brushes.push_back(BoxCompiler_Box(coords[0][x], coords[1][y], coords[2][z], coords[0][x1], coords[1][y1],
                                                         coords[2][z1], t));
            }
}

// ---- Entity text -----------------------------------------------------------------------------

std::string Entity(std::initializer_list<std::pair<const char*, std::string>> keys) {
    std::string text = "{\n";
    for (const auto& [key, value] : keys) text += std::string("\"") + key + "\" \"" + value + "\"\n";
    return text + "}\n";
}

std::string At(float x, float y, float z) {
    char text[64];
    snprintf(text, sizeof text, "%g %g %g", (double)x, (double)y, (double)z);
    return text;
}

std::string Number(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", (double)v);
    return text;
}

// A brush entity's submodel: its boxes become "*N".
std::string Submodel(BoxLevel* level, std::vector<BoxBrush> brushes) {
    BoxSubmodel s;
    s.brushes = std::move(brushes);
    level->submodels.push_back(s);
    return "*" + std::to_string(level->submodels.size());
}

// A light both compiled into the light maps and placed as an entity.
void Light(BoxLevel* level, std::string* text, float x, float y, float z, float intensity, uint8_t style) {
    level->lights.push_back(BoxCompiler_Light(x, y, z, intensity, style));
    *text += Entity({{"class_name", "light"},
                     {"origin", At(x, y, z)},
                     {"light", Number(intensity)},
                     {"style", std::to_string(style)}});
}

constexpr uint8_t SHRINE_STYLE = 5;  // the shrine's button switches it

}  // namespace

// ---- Textures ----------------------------------------------------------------------------------

std::vector<BspWriterTexture> SampleKeep_Textures() {
    std::vector<BspWriterTexture> out = SampleWorld_Textures();
    // The portcullis: dark iron bars crossing over black, with rivets where they meet.
    BspWriterTexture t;
    t.name = "portcullis";
    t.width = t.height = 64;
    std::vector<uint8_t> mip0(64 * 64);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++) {
            const bool upright = x % 16 < 4, cross = y % 32 < 4;
            uint8_t c = 0;
            if (upright && cross) c = (uint8_t)(x % 16 == 1 && y % 32 == 1 ? 13 : 9);
            else if (upright) c = (uint8_t)(6 + (x % 16 == 1 ? 2 : 0));
            else if (cross) c = (uint8_t)(5 + (y % 32 == 1 ? 2 : 0));
            mip0[y * 64 + x] = c;
        }
    t.pixels = mip0;
    for (int m = 1; m < 4; m++)
        for (uint32_t y = 0; y < (64u >> m); y++)
            for (uint32_t x = 0; x < (64u >> m); x++) t.pixels.push_back(mip0[(size_t)(y << m) * 64 + (x << m)]);
    out.push_back(t);
    return out;
}

// ---- The level ---------------------------------------------------------------------------------

BoxLevel SampleKeep_Level() {
    BoxLevel level = BoxCompiler_Room(ROOM_MINS, ROOM_MAXS, "brick", "floor", "sky1");
    level.textures = SampleKeep_Textures();
    level.light_level = 36;
    // Each leaf leaves out what the keep's walls hide from all of it; the
    // widest views still take many of the 1600 surfaces the sample config
    // allows (the render tests sweep them).
    level.vis = BOX_VIS_WALLS;
    CarveSolid(&level);
    auto& b = level.brushes;

    // The court's gate: a glowing frame in the entry room's west wall.
    b.push_back(Box(-896, -96, 0, -864, -64, 160, "exit"));
    b.push_back(Box(-896, 64, 0, -864, 96, 160, "exit"));
    b.push_back(Box(-896, -96, 128, -864, 96, 160, "exit"));
    // The hall's stairs: three steps of 16 up to the raised floor at 64.
    for (int i = 0; i < 3; i++) b.push_back(Box(-256 + 32.0f * i, -128, 0, -160, 128, 16.0f * (i + 1), "stone"));
    b.push_back(Box(-160, -128, 0, 320, 128, 64, "stone"));
    // Ruined columns round the middle of the yard, on the lines its doorways already use.
    for (float x : {-384.0f, -192.0f})
        for (float y : {384.0f, 576.0f}) b.push_back(Box(x, y, 64, x + 64, y + 64, 192, "stone"));
    // The gem's pedestal in the shrine, before a glowing panel in the west wall.
    // A step high, so the player walks up to the gem rather than jumps.
    b.push_back(Box(-832, 480, 48, -768, 544, 64, "stone"));
    b.push_back(Box(-896, 480, 96, -880, 544, 160, "exit"));
    // The arch at the exit room's north end, where the unit ends.
    b.push_back(Box(-320, 1056, 64, -288, 1088, 192, "exit"));
    b.push_back(Box(-224, 1056, 64, -192, 1088, 192, "exit"));
    b.push_back(Box(-320, 1056, 160, -192, 1088, 192, "exit"));
    // The exit room's pool.
    b.push_back(BoxCompiler_Box(-320, 896, 48, -192, 1024, 56, "wall", CONTENTS_WATER));

    std::string text = Entity({{"class_name", "worldspawn"}, {"net_name", "The Outer Keep"}});
    // Where a level change without a start spot puts the player: just inside
    // from the court's gate, facing the hall.
    text += Entity({{"class_name", "info_player_start"}, {"origin", At(-800, 0, 24)}, {"angle", "0"}});

    // (1) The entry room.
    text += Entity({{"class_name", "trigger_changelevel"},
                    {"model_name", Submodel(&level, {Box(-896, -64, 0, -848, 64, 128, "exit")})},
                    {"map", "court"},
                    {"spot", "keep"}});
    text += Entity({{"class_name", "light_flame"}, {"origin", At(-880, -80, 176)}});
    text += Entity({{"class_name", "light_flame"}, {"origin", At(-880, 80, 176)}});
    text += Entity({{"class_name", "item_health"}, {"origin", At(-704, -96, 16)}});
    text += Entity({{"class_name", "item_mana_blue"}, {"origin", At(-704, 96, 16)}});
    text += Entity({{"class_name", "info_player_deathmatch"}, {"origin", At(-736, 64, 24)}, {"angle", "270"}});
    text += Entity({{"class_name", "trigger_message"},
                    {"model_name", Submodel(&level, {Box(-640, -64, 0, -576, 64, 128, "exit")})},
                    {"message", "The Outer Keep. Something stirs in the hall."}});
    Light(&level, &text, -768, 0, 112, 240, 0);

    // (2) The hall: stairs to the raised floor, a brute just round the
    // corner facing the way in (out of sight of the entry, so it wakes when
    // the player comes up the hall, not at the door), a second one further
    // up the north leg.
    text += Entity({{"class_name", "monster_brute"}, {"origin", At(160, 224, 88)}, {"angle", "270"}});
    text += Entity({{"class_name", "monster_brute"}, {"origin", At(192, 672, 88)}, {"angle", "270"}});
    text += Entity({{"class_name", "item_mana_green"}, {"origin", At(-480, 96, 16)}});
    text += Entity({{"class_name", "item_armor"}, {"origin", At(-64, -96, 80)}});
    text += Entity({{"class_name", "item_salve"}, {"origin", At(288, 736, 80)}});
    text += Entity({{"class_name", "info_player_deathmatch"}, {"origin", At(0, 64, 88)}, {"angle", "180"}});
    Light(&level, &text, -416, 0, 128, 280, 0);
    Light(&level, &text, -128, 0, 160, 260, 0);
    Light(&level, &text, 192, 0, 160, 260, 1);
    Light(&level, &text, 192, 448, 160, 260, 0);
    Light(&level, &text, 192, 704, 160, 220, 0);

    // (3) The yard, under the sky: rain in all its open air, a wisp.
    text += Entity({{"class_name", "trigger_sound"},
                    {"model_name", Submodel(&level, {Box(0, 576, 64, 64, 704, 192, "exit")})},
                    {"noise", "misc/chime.wav"}});
    text += Entity({{"class_name", "weather_rain"},
                    {"model_name", Submodel(&level, {Box(-576, 256, 64, 0, 768, 320, "exit")})}});
    text += Entity({{"class_name", "monster_wisp"}, {"origin", At(-288, 512, 128)}, {"angle", "0"}});
    text += Entity({{"class_name", "info_player_deathmatch"}, {"origin", At(-480, 320, 88)}, {"angle", "45"}});
    Light(&level, &text, -288, 512, 304, 400, 0);

    // (4) The shrine: the gem on its pedestal, a plaque, a button that
    // switches the shrine's lights.
    text += Entity({{"class_name", "puzzle_gem"}, {"origin", At(-800, 512, 80)}, {"puzzle_id", "gem1"}});
    text += Entity({{"class_name", "trigger_plaque"},
                    {"model_name", Submodel(&level, {Box(-768, 448, 48, -704, 576, 160, "exit")})},
                    {"message_index", "3"}});
    text += Entity({{"class_name", "func_button"},
                    {"model_name", Submodel(&level, {Box(-752, 632, 80, -720, 640, 112, "metal")})},
                    {"style", std::to_string(SHRINE_STYLE)}});
    text += Entity({{"class_name", "info_player_deathmatch"}, {"origin", At(-672, 512, 72)}, {"angle", "180"}});
    Light(&level, &text, -800, 512, 136, 220, SHRINE_STYLE);
    Light(&level, &text, -688, 576, 136, 200, SHRINE_STYLE);

    // (5) The sealed gate in the passage north of the yard.
    text += Entity({{"class_name", "puzzle_gate"},
                    {"model_name", Submodel(&level, {Box(-320, 784, 64, -192, 816, 192, "portcullis")})},
                    {"puzzle_id", "gem1"},
                    {"message", "The gate is sealed. A gem fits the socket."}});

    // (6) The exit room: the arch ends the unit (the volume is its opening
    // and the step before it, kept off the arch's own faces); the
    // intermission looks at the pool and the arch from the south-west corner.
    text += Entity({{"class_name", "trigger_endunit"},
                    {"model_name", Submodel(&level, {Box(-280, 1024, 64, -232, 1080, 144, "exit")})}});
    text += Entity({{"class_name", "info_intermission"}, {"origin", At(-368, 848, 200)}, {"angles", "25 60 0"}});
    text += Entity({{"class_name", "misc_fountain"}, {"origin", At(-256, 960, 56)}});
    text += Entity({{"class_name", "light_flame"}, {"origin", At(-304, 1040, 208)}});
    text += Entity({{"class_name", "light_flame"}, {"origin", At(-208, 1040, 208)}});
    Light(&level, &text, -256, 960, 176, 260, 2);
    Light(&level, &text, -256, 1024, 112, 180, 0);

    level.entities = text;
    return level;
}
