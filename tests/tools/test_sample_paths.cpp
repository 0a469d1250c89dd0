// Every picture and sound the engine's code names by path is in the sample
// pack. The engine's sources are read for their path texts, so a new name
// is checked as soon as the code has it; a name built from a pattern needs
// its expansions listed here.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sample_data.h"

namespace {

// Sounds the engine names but never loads: starting "misc/null.wav" stops
// the channel instead.
const std::set<std::string> NEVER_LOADED = {"sound/misc/null.wav"};

// Pictures named by the game's data, not by the engine: the puzzle pieces
// and the skins a program gives its models.
const std::set<std::string> NAMED_BY_DATA = {"gfx/puzzle/", "gfx/puzzle/%.9s.lmp", "gfx/skin%d.lmp"};

std::vector<std::string> Numbered(const std::string& head, int first, int last, const std::string& tail,
                                  int width = 0) {
    std::vector<std::string> out;
    for (int i = first; i <= last; i++) {
        char n[16];
        snprintf(n, sizeof n, "%0*d", width, i);
        out.push_back(head + n + tail);
    }
    return out;
}

// The paths behind each pattern or stem the code fills in.
const std::map<std::string, std::vector<std::string>>& Expansions() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"gfx/menu/skull%d.lmp", Numbered("gfx/menu/skull", 0, 17, ".lmp")},
        {"gfx/menu/menudot%i.lmp", Numbered("gfx/menu/menudot", 1, 8, ".lmp")},
        {"gfx/menu/help%02i.lmp", Numbered("gfx/menu/help", 1, 5, ".lmp", 2)},
        {"gfx/menu/netp%i.lmp", Numbered("gfx/menu/netp", 1, 5, ".lmp")},
        {"gfx/cport%d.lmp", Numbered("gfx/cport", 1, 5, ".lmp")},
        {"gfx/arti%02d.lmp", Numbered("gfx/arti", 0, 14, ".lmp", 2)},
        // The count's digit replaces the name's "0".
        {"gfx/artinum0.lmp", Numbered("gfx/artinum", 0, 9, ".lmp")},
        // Flashing icons: the stem, then frames 1..16.
        {"gfx/rngtrn", Numbered("gfx/rngtrn", 1, 16, ".lmp")},
        {"gfx/rngwtr", Numbered("gfx/rngwtr", 1, 16, ".lmp")},
        {"gfx/rngfly", Numbered("gfx/rngfly", 1, 16, ".lmp")},
        {"gfx/pwrbook", Numbered("gfx/pwrbook", 1, 16, ".lmp")},
        {"gfx/durhst", Numbered("gfx/durhst", 1, 16, ".lmp")},
        {"gfx/durshd", Numbered("gfx/durshd", 1, 16, ".lmp")},
    };
    return table;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The engine's sources: every subsystem's folder and the device layer.
std::vector<std::string> EngineSources() {
    std::vector<std::string> out;
    for (const char* dir : {"core", "game", "net", "client", "render", "screen", "sound", "platform"}) {
        const std::string path = std::string(TORVI_SOURCE_DIR) + "/" + dir;
        DIR* d = opendir(path.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && (name.ends_with(".cpp") || name.ends_with(".h"))) out.push_back(path + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// The string literals of a source (past comments and character literals)
// that could be paths: letters, digits and "_/%.-" only.
std::vector<std::string> PathTexts(const std::string& text) {
    std::vector<std::string> out;
    const size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            i++;
        } else if (text[i] == '\'' || text[i] == '"') {
            const char quote = text[i];
            std::string s;
            for (i++; i < n && text[i] != quote; i++) {
                if (text[i] == '\\' && i + 1 < n) s += text[i++];
                s += text[i];
            }
            if (quote == '"' && !s.empty() &&
                s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/%.-") ==
                    std::string::npos)
                out.push_back(s);
        }
    }
    return out;
}

struct NamedPaths {
    std::set<std::string> pictures, sounds, unknown_patterns;
};

// The path texts of the sources: "gfx/..." pictures (or stems) and ".wav"
// sounds, which the sound table looks for below "sound/".
NamedPaths PathsTheEngineNames() {
    NamedPaths out;
    for (const std::string& file : EngineSources()) {
        for (const std::string& s : PathTexts(ReadFile(file))) {
            if (s.starts_with("gfx/")) {
                if (NAMED_BY_DATA.count(s)) continue;
                auto e = Expansions().find(s);
                if (e != Expansions().end())
                    out.pictures.insert(e->second.begin(), e->second.end());
                else if (s.find('%') == std::string::npos && s.ends_with(".lmp"))
                    out.pictures.insert(s);
                else
                    out.unknown_patterns.insert(s + " (" + file + ")");
            } else if (s.ends_with(".wav") && s.find('%') == std::string::npos && s != ".wav") {
                out.sounds.insert(s.starts_with("sound/") ? s : "sound/" + s);
            }
        }
    }
    return out;
}

// The member names of a plain pack file.
std::set<std::string> PackNames(const std::string& path) {
    const std::string pak = ReadFile(path);
    std::set<std::string> names;
    if (pak.size() < 12 || pak.compare(0, 4, "PACK") != 0) return names;
    int32_t offset, length;
    memcpy(&offset, pak.data() + 4, 4);
    memcpy(&length, pak.data() + 8, 4);
    for (int32_t at = offset; at + 64 <= offset + length && (size_t)at + 64 <= pak.size(); at += 64)
        names.insert(std::string(pak.data() + at, strnlen(pak.data() + at, 56)));
    return names;
}

TEST(SamplePathsTest, ThePackHoldsEveryPictureAndSoundTheEngineNames) {
    const NamedPaths named = PathsTheEngineNames();
    ASSERT_GT(named.pictures.size(), 100u) << "the engine's sources were not found at " << TORVI_SOURCE_DIR;
    ASSERT_GT(named.sounds.size(), 10u);
    EXPECT_TRUE(named.pictures.count("gfx/vidmodes.lmp"));
    EXPECT_TRUE(named.sounds.count("sound/fenwick/menu2.wav"));
    for (const std::string& p : named.unknown_patterns) ADD_FAILURE() << "list the paths of " << p;

    char templ[] = "/tmp/torvi-paths-XXXXXX";
    const std::string root = mkdtemp(templ);
    std::string error;
    ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    const std::set<std::string> pack = PackNames(root + "/Torvi II/data1/pak0.pak");
    ASSERT_FALSE(pack.empty());
    for (const std::string& p : named.pictures) EXPECT_TRUE(pack.count(p)) << "the pack lacks " << p;
    for (const std::string& s : named.sounds) {
        if (!NEVER_LOADED.count(s)) {
            EXPECT_TRUE(pack.count(s)) << "the pack lacks " << s;
        }
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
