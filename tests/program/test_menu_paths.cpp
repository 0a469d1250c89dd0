// Whole-program runs through every menu entry: each opens in a running game
// without ending the program; the menus' levels and the intro demo exist;
// the modal prompt takes scripted keys; typed console text shows in the
// console font's own glyphs.
#include <zlib.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "screen/menu.h"
#include "tools/sample_demos.h"

namespace {

// Device keys.
constexpr int ESC = 27, ENTER = 13, UP = 38, DOWN = 40, RIGHT = 39, KEY_N = 78, KEY_Y = 89;

// A script pressing and releasing each key in turn from `start`, 0.4 s apart;
// `end` is the time after the last key.
std::string Keys(const std::vector<int>& keys, double start, double* end) {
    std::string s;
    double t = start;
    for (int k : keys) {
        char line[80];
        snprintf(line, sizeof line, "%.2f key %d down\n%.2f key %d up\n", t, k, t + 0.1, k);
        s += line;
        t += 0.4;
    }
    *end = t;
    return s;
}

struct MenuPathTest : ProgramFixture {
    // Plays `keys` in a game on "start", dumps the display, then quits.
    ProgramRun Walk(const std::vector<int>& keys, const std::string& extra = {}) {
        mkdir((root + "/dump").c_str(), 0777);
        double end = 0;
        std::string script = Keys(keys, 2.0, &end);
        char tail[120];
        snprintf(tail, sizeof tail, "%.2f dump after\n%.2f quit\n", end + 1.5, end + 2.0);
        script += extra + tail;
        return Start({"-heapsize", "16000", "+map", "start"},
                     {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + root + "/dump"}, {}, 90);
    }
};

// A member of the pack file, by name; empty when it is not there.
std::string PackMember(const std::string& pack, const std::string& name) {
    auto le32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, pack.data() + at, 4);
        return v;
    };
    if (pack.size() < 12 || pack.compare(0, 4, "PACK") != 0) return {};
    const uint32_t dir = le32(4), length = le32(8);
    for (uint32_t at = dir; at + 64 <= dir + length && at + 64 <= pack.size(); at += 64) {
        if (name == std::string(pack.data() + at, strnlen(pack.data() + at, 56))) {
            const uint32_t offset = le32(at + 56), size = le32(at + 60);
            if ((uint64_t)offset + size > pack.size()) return {};
            return pack.substr(offset, size);
        }
    }
    return {};
}

::testing::AssertionResult RanClean(const ProgramRun& r) {
    if (r.exit_code != 0) return ::testing::AssertionFailure() << "exit " << r.exit_code << "\n" << r.err << r.out;
    for (const char* fault : {"Host_Error", "Couldn't spawn", "couldn't open", "Draw_CachePic"})
        if (r.out.find(fault) != std::string::npos || r.err.find(fault) != std::string::npos)
            return ::testing::AssertionFailure() << fault << "\n" << r.err << r.out;
    return ::testing::AssertionSuccess();
}

// Each entry of every menu, as the keys that open it from the game.
struct MenuEntry {
    std::string name;
    std::vector<int> keys;
};

std::vector<MenuEntry> AllEntries() {
    std::vector<MenuEntry> out;
    auto downs = [](int n) { return std::vector<int>((size_t)n, DOWN); };
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const char* single[] = {"SinglePlayerNewMission", "SinglePlayerLoad", "SinglePlayerSave", "SinglePlayerVespers",
                            "SinglePlayerViewIntro"};
    for (int i = 0; i < 5; i++) {
        std::vector<int> keys = join(join({ESC, ENTER}, downs(i)), {ENTER});
        if (i == 0) keys.push_back(KEY_N);  // the game runs: the prompt asks first
        out.push_back({single[i], keys});
    }
    const char* multi[] = {"MultiplayerJoin", "MultiplayerNewGame", "MultiplayerSetup", "MultiplayerLoad",
                           "MultiplayerSave"};
    for (int i = 0; i < 5; i++) out.push_back({multi[i], join(join({ESC, DOWN, ENTER}, downs(i)), {ENTER})});
    for (int i = 0; i < 15; i++)
        out.push_back({"OptionsRow" + std::to_string(i), join(join({ESC, DOWN, DOWN, ENTER}, downs(i)), {ENTER})});
    // Up from the first row wraps to the video entry.
    out.push_back({"OptionsVideo", {ESC, DOWN, DOWN, ENTER, UP, ENTER}});
    out.push_back({"Help", {ESC, DOWN, DOWN, DOWN, ENTER, RIGHT, RIGHT}});
    // The quit screen ends the program on any key: it is only opened.
    out.push_back({"QuitScreen", {ESC, DOWN, DOWN, DOWN, DOWN, ENTER}});
    return out;
}

void PrintTo(const MenuEntry& entry, std::ostream* os) { *os << entry.name; }

struct MenuEntryTest : MenuPathTest, ::testing::WithParamInterface<MenuEntry> {};

TEST_P(MenuEntryTest, OpensWithoutEndingTheProgram) {
    if (GetParam().name == "SinglePlayerViewIntro") {
        std::string error;
        ASSERT_TRUE(SampleDemos_Record(TORVI_EXE, root, &error)) << error;
    }
    ProgramRun r = Walk(GetParam().keys);
    EXPECT_TRUE(RanClean(r));
    EXPECT_TRUE(Exists(root + "/dump/after.png"));
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, MenuEntryTest, ::testing::ValuesIn(AllEntries()),
                         [](const ::testing::TestParamInfo<MenuEntry>& info) { return info.param.name; });

// With a game running, New Mission asks through the modal prompt; the
// scripted Y reaches it, the class and difficulty menus follow and the
// mission's first level starts; the dump and quit after it still fire.
TEST_F(MenuPathTest, NewMissionAsksThenReachesItsFirstLevel) {
    ProgramRun r = Walk({ESC, ENTER, ENTER, KEY_Y, ENTER, ENTER});
    EXPECT_TRUE(RanClean(r));
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: start", "SpawnServer: demo1", "Marsh Gate"})) << r.out;
    EXPECT_TRUE(Exists(root + "/dump/after.png"));
}

// Multiplayer: new game, TCP/IP, the LAN configuration's OK, then begin game
// on the first episode's first level.
TEST_F(MenuPathTest, BeginGameStartsTheChosenLevel) {
    ProgramRun r = Walk({ESC, DOWN, ENTER, DOWN, ENTER, ENTER, ENTER, ENTER});
    EXPECT_TRUE(RanClean(r));
    EXPECT_TRUE(InOrder(r.out, {"SpawnServer: start", "SpawnServer: demo1"})) << r.out;
}

// Every level the game options offer is in the pack.
TEST_F(MenuPathTest, ThePackHoldsEveryLevelTheMenusName) {
    const std::string pack = ReadAll(root + "/Torvi II/data1/pak0.pak");
    for (const MenuEpisode& episode : m_episodes)
        for (int i = 0; i < episode.level_count; i++) {
            const std::string name = std::string("maps/") + episode.levels[i].map + ".bsp";
            EXPECT_GT(PackMember(pack, name).size(), 4u) << name;
        }
}

// "View intro" plays the recorded intro; a start-up demo loop plays both demos.
TEST_F(MenuPathTest, TheIntroAndTheDemoLoopPlayTheirDemos) {
    std::string error;
    ASSERT_TRUE(SampleDemos_Record(TORVI_EXE, root, &error)) << error;
    ProgramRun intro = Walk({ESC, ENTER, DOWN, DOWN, DOWN, DOWN, ENTER});
    EXPECT_TRUE(RanClean(intro));
    EXPECT_TRUE(InOrder(intro.out, {"Playing demo from t9.dem."})) << intro.out;

    // A start-up script's startdemos starts the loop at its first entry; when
    // one demo ends the next starts, and the intro's end opens the menu with
    // the loop going on behind it.
    WriteText(root + "/Torvi II/data1/autoexec.cfg", "startdemos tour t9\n");
    ProgramRun loop = Start({"-heapsize", "16000"}, {Script("30.0 quit\n"), "TORVI_CLOCK=virtual"}, {}, 90);
    EXPECT_TRUE(RanClean(loop));
    EXPECT_TRUE(InOrder(loop.out, {"2 demo(s) in loop", "Playing demo from tour.dem.", "Playing demo from t9.dem.",
                                   "Playing demo from tour.dem."}))
        << loop.out;
}

// ---- Typed console text against the font ------------------------------------------------------

// Where `text` stands in the dump drawn in the console font's glyphs: every
// glyph pixel set in the font is one colour, every clear one differs. Gives
// the row's top, or -1.
int FindText(const std::vector<Rgb>& pixels, int width, int height, const std::string& font, const std::string& text) {
    auto glyph_set = [&](unsigned char c, int x, int y) {
        return font[(size_t)((c / 32) * 8 + y) * 256 + (size_t)(c % 32) * 8 + (size_t)x] != 0;
    };
    const int w = (int)text.size() * 8;
    for (int y0 = 0; y0 + 8 <= height; y0++)
        for (int x0 = 0; x0 + w <= width; x0++) {
            bool have = false, match = true;
            Rgb ink{};
            for (int i = 0; match && i < (int)text.size(); i++)
                for (int y = 0; match && y < 8; y++)
                    for (int x = 0; match && x < 8; x++) {
                        const Rgb p = pixels[(size_t)(y0 + y) * width + x0 + i * 8 + x];
                        if (glyph_set((unsigned char)text[i], x, y)) {
                            if (!have) ink = p, have = true;
                            match = p == ink;
                        } else {
                            match = !have || !(p == ink);
                        }
                    }
            if (match && have) return y0;
        }
    return -1;
}

TEST_F(MenuPathTest, TypedConsoleTextShowsInTheFontsGlyphs) {
    mkdir((root + "/dump").c_str(), 0777);
    // F5 (the fifth application button) opens the console.
    ProgramRun r = Start({"-heapsize", "16000", "+map", "start"},
                         {Script("2.0 key 197 down\n2.1 key 197 up\n3.0 type echo Hello\n"
                                 "4.0 key 13 down\n4.1 key 13 up\n5.0 dump console\n5.5 quit\n"),
                          "TORVI_CLOCK=virtual", "TORVI_DUMP=" + root + "/dump"},
                         {}, 90);
    ASSERT_TRUE(RanClean(r));
    EXPECT_NE(std::string::npos, r.out.find("]echo Hello")) << r.out;
    const std::string font = PackMember(ReadAll(root + "/Torvi II/data1/pak0.pak"), "gfx/menu/conchars.lmp");
    ASSERT_EQ(256u * 128u, font.size());
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    ASSERT_TRUE(ReadDump(ReadAll(root + "/dump/console.png"), &width, &height, &pixels));
    const int typed = FindText(pixels, width, height, font, "]echo Hello");
    ASSERT_GE(typed, 0) << "the typed line is not on the display";
    const int echoed = FindText(pixels, width, height, font, "Hello");
    EXPECT_GE(echoed, 0);
    // Shift reached the capital: the lower-case form is nowhere.
    EXPECT_LT(FindText(pixels, width, height, font, "]echo hello"), 0);
}

}  // namespace
