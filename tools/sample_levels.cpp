// The menus' levels: variations on one small court, each shaped by its index.
#include "tools/sample_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "screen/menu.h"
#include "tools/sample_world.h"

namespace {

// Builds small walled courts out of boxes, varying size, textures, pillars, steps and lamps by a
// running index, and compiles them into pak members. SampleLevels_Members walks the menu's
// episodes, gives each map it has not yet met the next index, and passes SampleLevels_Court the
// map that follows in the episode. The court is a BoxLevel filled in order: brushes and gate
// first, then lamps and textures, and last the entity text, which repeats the lamps.
BoxBrush Box(float x0, float y0, float z0, float x1, float y1, float z1, const char* texture) {
    return BoxCompiler_Box(x0, y0, z0, x1, y1, z1, texture);
}

const char* const WALLS[] = {"brick", "stone", "brick", "plaster"};
const char* const FLOORS[] = {"floor", "stone", "floor", "floor"};

}  // namespace

BoxLevel SampleLevels_Court(int index, const std::string& description, const std::string& next) {
    // Courts from 640 x 512 to 896 x 768, 160 to 224 high.
    const float half_x = 320 + 64.0f * (index % 5), half_y = 256 + 64.0f * (index % 3);
    // Height and depth share index % 3, so deeper courts are taller: 512 by 160, 640 by 192, 768
    // by 224. With the width's cycle of five, sizes repeat after 15 courts.
    const float height = 160 + 32.0f * (index % 3);
    const float mins[3] = {-half_x, -half_y, 0}, maxs[3] = {half_x, half_y, height};
    // The floor changes once in four courts, the walls with each index: court 5 has stone walls, a
    // stone floor and a plaster ceiling.
    BoxLevel level =
        BoxCompiler_Room(mins, maxs, WALLS[index % 4], FLOORS[(index / 4) % 4], index % 2 ? "plaster" : "sky1");
    level.light_level = (uint8_t)(36 + 6 * (index % 4));
    level.vis = BOX_VIS_WALLS;
    auto& b = level.brushes;

    // Pillars: 2 or 4 along the long sides.
    const int pillars = 2 + 2 * (index % 2);
    for (int i = 0; i < pillars / 2; i++) {
        // Spaces the pairs evenly: one pair stands at x = 0, while two in a court with half_x 384
        // stand at -128 and 128.
        const float x = -half_x + (2 * half_x) * (i + 1) / (pillars / 2 + 1);
        for (float y : {-half_y + 96, half_y - 96}) b.push_back(Box(x - 20, y - 20, 0, x + 20, y + 20, height, "brick"));
    }
    // Steps up to a dais in the middle, on every other court a ramp off its far side.
    const int steps = 1 + index % 3;
    for (int i = 0; i < steps; i++)
        b.push_back(Box(-96 - 24.0f * (steps - i), -96, 0, 96, 96, 16.0f * (i + 1), "stone"));
    if (index % 2 == 0) {
        BoxBrush ramp = Box(96, -96, 0, 96 + 32.0f * steps, 96, 16.0f * steps, "stone");
        const double dx = 32.0 * steps, dz = -16.0 * steps, length = std::sqrt(dx * dx + dz * dz);
        ramp.slanted = true;
        ramp.normal[0] = (float)(-dz / length);
        ramp.normal[1] = 0;
        ramp.normal[2] = (float)(dx / length);
        // The plane must pass through the dais's top edge, at x = 96 and z = 16 * steps. With one
        // step dist is about 57.2, which also holds at the ramp's foot, x = 128 and z = 0.
        ramp.dist = (float)(ramp.normal[0] * 96 + ramp.normal[2] * 16.0f * steps);
        b.push_back(ramp);
    }
    // The gate to the next level in the east wall.
    b.push_back(Box(half_x - 32, -96, 0, half_x, -64, 160, "exit"));
    b.push_back(Box(half_x - 32, 64, 0, half_x, 96, 160, "exit"));
    b.push_back(Box(half_x - 32, -96, 128, half_x, 96, 160, "exit"));
    BoxSubmodel gate;
    gate.brushes.push_back(Box(half_x - 48, -64, 0, half_x, 64, 128, "exit"));
    // The trigger_changelevel entity below refers to this submodel as "*1", so the gate has to
    // stay first.
    level.submodels = {gate};

    // Lamps: steady ones over the court, one flickering or pulsing by the gate.
    level.lights.push_back(BoxCompiler_Light(-half_x + 96, 0, height - 40, 320, 0));
    level.lights.push_back(BoxCompiler_Light(0, 0, height - 20, 340, 0));
    level.lights.push_back(BoxCompiler_Light(half_x - 120, 0, height - 40, 280, (uint8_t)(1 + index % 3)));

    // Only the textures the court shows go into its file.
    std::set<std::string> used(std::begin(level.room_textures), std::end(level.room_textures));
    used.insert({"brick", "stone", "exit"});
    for (BspWriterTexture& t : SampleWorld_Textures())
        if (used.count(t.name)) level.textures.push_back(std::move(t));

    char text[1024];
    snprintf(text, sizeof text,
             "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"%s\"\n}\n"
             "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"%g 0 24\"\n\"angle\" \"0\"\n}\n"
             "{\n\"class_name\" \"trigger_changelevel\"\n\"model_name\" \"*1\"\n\"map\" \"%s\"\n}\n"
             "{\n\"class_name\" \"light_flame\"\n\"origin\" \"%g -80 176\"\n}\n"
             "{\n\"class_name\" \"light_flame\"\n\"origin\" \"%g 80 176\"\n}\n",
             description.c_str(), (double)(-half_x + 64), next.c_str(), (double)(half_x - 16), (double)(half_x - 16));
    level.entities = text;
    for (const BoxLight& l : level.lights) {
        char line[200];
        snprintf(line, sizeof line, "{\n\"class_name\" \"light\"\n\"origin\" \"%g %g %g\"\n\"light\" \"%g\"\n\"style\" \"%d\"\n}\n",
                 (double)l.origin[0], (double)l.origin[1], (double)l.origin[2], (double)l.intensity, l.style);
        level.entities += line;
    }
    return level;
}

std::vector<PakMember> SampleLevels_Members(std::string* error) {
    std::vector<PakMember> out;
    std::set<std::string> written;
    int index = 0;
    for (const MenuEpisode& episode : m_episodes) {
        for (int i = 0; i < episode.level_count; i++) {
            const MenuLevel& level = episode.levels[i];
            // A map two episodes share is written once.
            if (!written.insert(level.map).second) continue;
            // The modulo leads the last level back to the first; an episode of one level leads to
            // itself.
            const char* next = episode.levels[(i + 1) % episode.level_count].map;
            // The index advances only for maps written, so reordering episodes reshapes the
            // courts.
            std::vector<uint8_t> bytes = BoxCompiler_Compile(SampleLevels_Court(index++, level.description, next));
            if (bytes.empty()) {
                if (error) *error = std::string("the level ") + level.map + " did not compile";
                // One failure drops the courts already compiled too.
                return {};
            }
            out.push_back({std::string("maps/") + level.map + ".bsp", std::move(bytes)});
        }
    }
    return out;
}
