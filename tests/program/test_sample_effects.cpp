// A whole-program run of the sample game's effect entities in a small hall
// of their own: the rain behind the start, a message trigger and a plaque
// trigger along the way, and a switch at the far end with lights of its
// style. The same walk runs twice, in the hall with the effects and in the
// same hall without them, so that whatever differs between two frames of
// one moment is the effects' own. Every run is on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/sample_game_items.h"
#include "tools/sample_world.h"

namespace {

constexpr int VK_UP = 38;
constexpr int VK_LEFT = 37;  // +left
constexpr int VK_P = 'P';    // "edict 1"
constexpr int VK_S = 'S';    // "save s1"
constexpr int VK_T = 'T';    // "save s2"

constexpr int FRAME_TOP = 24, FRAME_ROWS = 160;
constexpr int SWITCH_STYLE = 5;

// Along x: the rain's box behind the start (the player starts facing it),
// the message trigger, the plaque trigger, and the switch, a low slab
// across the hall in front of the east wall with lights of its style.
constexpr float MESSAGE_WEST = 96, MESSAGE_EAST = 160;
constexpr float PLAQUE_WEST = 288, PLAQUE_EAST = 352;
constexpr float SWITCH_WEST = 600;

BoxLevel EffectsHall(bool effects) {
    const float mins[3] = {-512, -96, 0}, maxs[3] = {768, 96, 192};
    BoxLevel level = BoxCompiler_Room(mins, maxs, "brick", "floor", "plaster");
    level.textures = SampleWorld_Textures();
    level.vis = BOX_VIS_ALL;
    level.lights = {BoxCompiler_Light(560, 0, 160, 400, SWITCH_STYLE), BoxCompiler_Light(700, 0, 160, 400, SWITCH_STYLE)};
    BoxSubmodel rain, message, plaque, button;
    rain.brushes.push_back(BoxCompiler_Box(-448, -96, 0, -320, 96, 192, "exit"));
    message.brushes.push_back(BoxCompiler_Box(MESSAGE_WEST, -96, 0, MESSAGE_EAST, 96, 128, "exit"));
    plaque.brushes.push_back(BoxCompiler_Box(PLAQUE_WEST, -96, 0, PLAQUE_EAST, 96, 128, "exit"));
    button.brushes.push_back(BoxCompiler_Box(SWITCH_WEST, -96, 0, SWITCH_WEST + 16, 96, 64, "door"));
    level.submodels = {rain, message, plaque, button};
    level.entities =
        "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Effects Hall\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n\"angle\" \"180\"\n}\n"
        "{\n\"class_name\" \"func_button\"\n\"model_name\" \"*4\"\n\"style\" \"" +
        std::to_string(SWITCH_STYLE) + "\"\n}\n";
    if (effects)
        level.entities +=
            "{\n\"class_name\" \"weather_rain\"\n\"model_name\" \"*1\"\n}\n"
            "{\n\"class_name\" \"trigger_message\"\n\"model_name\" \"*2\"\n\"message\" \"Mind the step.\"\n}\n"
            "{\n\"class_name\" \"trigger_plaque\"\n\"model_name\" \"*3\"\n\"message_index\" \"" +
            std::to_string(SAMPLE_PLAQUE_KEEP) + "\"\n}\n";
    return level;
}

struct SampleEffectsProgramTest : ProgramFixture {
    // One run of the walk in the hall, its dumps below dumps/`name`.
    ProgramRun Play(bool effects, const std::string& name, const std::string& script) {
        const std::vector<uint8_t> bsp = BoxCompiler_Compile(EffectsHall(effects));
        EXPECT_FALSE(bsp.empty());
        EXPECT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak1.pak", {{"maps/fx.bsp", bsp}}, false, nullptr));
        WriteText(root + "/Torvi II/data1/autoexec.cfg",
                  "bind p \"edict 1\"\nbind s \"save s1\"\nbind t \"save s2\"\n");
        mkdir((root + "/dumps").c_str(), 0755);
        mkdir((root + "/dumps/" + name).c_str(), 0755);
        return Start({"+map", "fx"}, {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + root + "/dumps/" + name});
    }
    FrameDump Read(const std::string& run, const char* name) {
        FrameDump d;
        EXPECT_TRUE(ReadFrameDump(root + "/dumps/" + run + "/" + name + ".png", &d)) << run << "/" << name;
        return d;
    }
    // Light style n of a slot's saved level (the level file holds the 64
    // styles after its version, skill, name and time lines).
    std::string SavedStyle(const char* slot, int n) {
        const std::vector<std::string> level = LinesOf(ReadAll(root + "/Torvi II/data1/" + slot + "/fx.gip"));
        return level.size() > (size_t)(5 + n) && level[3] == "fx" ? level[(size_t)(5 + n)] : "(no level file)";
    }
};

// The pixels of the game frame in colours the other dump's game frame has
// nowhere. The two runs read the clock differently often, so their views
// may stand a fraction of a unit apart: the effects show as colours of
// their own (every colour the hall itself shows stands in both frames).
std::vector<Rgb> NewColours(const FrameDump& with, const FrameDump& without) {
    if (with.width != without.width || with.height != without.height || with.height < FRAME_TOP + FRAME_ROWS)
        return {{1, 2, 3}};
    std::set<uint32_t> seen;
    auto key = [](Rgb p) { return (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b; };
    for (int y = FRAME_TOP; y < FRAME_TOP + FRAME_ROWS; y++)
        for (int x = 0; x < without.width; x++) seen.insert(key(without.At(x, y)));
    std::vector<Rgb> out;
    for (int y = FRAME_TOP; y < FRAME_TOP + FRAME_ROWS; y++)
        for (int x = 0; x < with.width; x++)
            if (!seen.count(key(with.At(x, y)))) out.push_back(with.At(x, y));
    return out;
}

TEST_F(SampleEffectsProgramTest, RainMessagePlaqueAndSwitchShowWhereAndWhileTheyShould) {
    // Facing the rain, then turned about and walked east: stopped inside the
    // message trigger past the centre print's time, stopped inside the plaque
    // trigger, on against the switch (the plaque left behind). A save on
    // either side of the switch.
    const std::string script = "1.5 dump rain\n" + ScriptTap(1.8, VK_S) + ScriptHold(2.0, 2.0 + 180.0 / 140, VK_LEFT) +
                               ScriptHold(3.5, 4.1, VK_UP) + ScriptTap(4.3, VK_P) + "4.6 dump message\n" +
                               "9.5 dump message_late\n" + ScriptHold(9.7, 10.6, VK_UP) + ScriptTap(10.8, VK_P) +
                               "11.0 dump plaque\n" + ScriptHold(11.3, 13.3, VK_UP) + "14.0 dump switch\n" +
                               ScriptTap(14.2, VK_P) + ScriptTap(14.5, VK_T) + "15.0 quit\n";
    const ProgramRun plain = Play(false, "plain", script);
    ASSERT_EQ(0, plain.exit_code) << plain.out << plain.err;
    const ProgramRun r = Play(true, "effects", script);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;

    // The walk stops where it should, the same in both halls.
    const std::vector<PlayerPlace> places = PlayerPlaces(r.out), plain_places = PlayerPlaces(plain.out);
    ASSERT_EQ(3u, places.size()) << r.out;
    ASSERT_EQ(3u, plain_places.size()) << plain.out;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(plain_places[i].origin[0], places[i].origin[0], 1.0f) << i;
    EXPECT_GT(places[0].origin[0], MESSAGE_WEST);
    EXPECT_LT(places[0].origin[0], MESSAGE_EAST);
    EXPECT_GT(places[1].origin[0], PLAQUE_WEST);
    EXPECT_LT(places[1].origin[0], PLAQUE_EAST);
    EXPECT_NEAR(SWITCH_WEST - 16, places[2].origin[0], 1.0f);

    // The switch darkened its style, once, for all the leaning on it.
    EXPECT_EQ("m", SavedStyle("s1", SWITCH_STYLE));
    EXPECT_EQ("a", SavedStyle("s2", SWITCH_STYLE));

    // Rain falls in the box ahead: the frame gains drops, all of one pale
    // blue-grey (the palette's colour as the display shows it).
    const std::vector<Rgb> drops = NewColours(Read("effects", "rain"), Read("plain", "rain"));
    EXPECT_GT(drops.size(), 20u);
    for (const Rgb& p : drops) {
        EXPECT_EQ(drops[0], p);
        EXPECT_GT(p.b, p.r + 16);
        EXPECT_LE(std::abs(p.r - p.g), 8);
    }

    // The centre print shows on entering the message trigger and not again
    // while the player stands inside once its time is over; the plaque shows
    // inside its trigger, a dark box of text (far more pixels than the
    // print), and goes once the player has left it. The rain is behind.
    const struct {
        const char* dump;
        bool shows;
    } overlays[] = {{"message", true}, {"message_late", false}, {"plaque", true}, {"switch", false}};
    for (const auto& o : overlays) {
        const std::vector<Rgb> differing = NewColours(Read("effects", o.dump), Read("plain", o.dump));
        if (o.shows) {
            EXPECT_GT(differing.size(), o.dump == std::string("plaque") ? 5000u : 50u) << o.dump;
        } else {
            EXPECT_EQ(0u, differing.size()) << o.dump;
        }
    }
}

}  // namespace
