// The sample pictures and fonts: each picture fits where the screen places
// it in the 240 x 160 portrait frame, and the fonts have real letter shapes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/font_glyphs.h"
#include "tools/sample_data.h"
#include "tools/sample_menu_art.h"
#include "tools/sample_sbar_art.h"
#include "tools/wad_writer.h"

namespace {

struct Size {
    int width = -1, height = -1;
};

Size SizeOf(const std::vector<uint8_t>& lmp) {
    Size s;
    if (lmp.size() < 8) return s;
    memcpy(&s.width, lmp.data(), 4);
    memcpy(&s.height, lmp.data() + 4, 4);
    return s;
}

std::map<std::string, Size> MenuPictureSizes() {
    std::map<std::string, Size> sizes;
    for (const auto& list : {SampleMenuArt_Members(), SampleMenuArt_Plaques(), SampleSbarArt_Pictures()})
        for (const PakMember& m : list)
            if (m.name.ends_with(".lmp")) sizes[m.name] = SizeOf(m.data);
    return sizes;
}

TEST(SampleArtTest, MenuPicturesFitThePortraitFrameWhereTheyAreDrawn) {
    const std::map<std::string, Size> sizes = MenuPictureSizes();
    // Largest size for each: titles sit centred at row 0 above the first text
    // row (32); the side plaque at column 10; the search and mode pictures at
    // row 4 above a box at 32 and a line at 36; help pages and the loading
    // plaque at the frame's top left or top centre.
    struct Room {
        const char* name;
        int width, height;
    };
    const Room rooms[] = {
        {"gfx/menu/title0.lmp", 240, 32},  {"gfx/menu/title1.lmp", 240, 32},  {"gfx/menu/title2.lmp", 240, 32},
        {"gfx/menu/title3.lmp", 240, 32},  {"gfx/menu/title4.lmp", 240, 32},  {"gfx/menu/title5.lmp", 240, 32},
        {"gfx/menu/title6.lmp", 240, 32},  {"gfx/menu/title8.lmp", 240, 62},  {"gfx/menu/load.lmp", 240, 60},
        {"gfx/menu/save.lmp", 240, 60},    {"gfx/menu/hplaque.lmp", 230, 160}, {"gfx/p_multi.lmp", 240, 28},
        {"gfx/vidmodes.lmp", 240, 32},     {"gfx/menu/help01.lmp", 240, 160}, {"gfx/menu/help02.lmp", 240, 160},
        {"gfx/menu/help03.lmp", 240, 160}, {"gfx/menu/help04.lmp", 240, 160}, {"gfx/menu/help05.lmp", 240, 160},
        {"gfx/menu/loading.lmp", 240, 160}, {"gfx/menu/paused.lmp", 240, 160},
    };
    for (const Room& r : rooms) {
        auto it = sizes.find(r.name);
        ASSERT_NE(sizes.end(), it) << r.name;
        EXPECT_GT(it->second.width, 0) << r.name;
        EXPECT_LE(it->second.width, r.width) << r.name;
        EXPECT_LE(it->second.height, r.height) << r.name;
    }
    // The loading bars (rows 87..102, columns 42..147 of the plaque) lie on it.
    EXPECT_GE(sizes.at("gfx/menu/loading.lmp").width, 42 + 106);
    EXPECT_GE(sizes.at("gfx/menu/loading.lmp").height, 103);
}

TEST(SampleArtTest, StatusBarDigitsAreTenDifferentPictures) {
    WadWriter wad;
    SampleSbarArt_AddWadPictures(&wad);
    std::set<std::vector<uint8_t>> shapes;
    for (const WadWriterLump& lump : wad.lumps) {
        if (!lump.name.starts_with("num_")) continue;
        ASSERT_EQ(8u + 13 * 24, lump.data.size()) << lump.name;
        EXPECT_TRUE(shapes.insert(lump.data).second) << lump.name << " repeats another picture";
    }
    EXPECT_EQ(13u, shapes.size());
}

// Only the letters with descenders reach below the baseline (row 7); every
// other letter and digit stands on it (row 6), and the right column of the
// cell stays clear, so neighbours never touch.
TEST(SampleArtTest, TextFontLettersStandOnOneBaseline) {
    const std::string descending = "gjpqy,_";
    for (int c = 33; c <= 126; c++) {
        char rows[8][9];
        FontGlyphs_TextCell(c, rows);
        bool ink = false;
        for (int r = 0; r < 8; r++) {
            EXPECT_EQ('.', rows[r][7]) << (char)c;
            ink |= strchr(rows[r], '#') != nullptr;
        }
        EXPECT_TRUE(ink) << (char)c;
        const bool below = strchr(rows[7], '#') != nullptr;
        EXPECT_EQ(descending.find((char)c) != std::string::npos, below) << (char)c;
        if (isalnum(c) && !below) {
            EXPECT_NE(nullptr, strchr(rows[6], '#')) << (char)c;
        }
    }
    // The highlighted half repeats the plain shapes in the menus' colour.
    const std::vector<uint8_t> font = SampleData_ConsoleFont();
    ASSERT_EQ(256u * 128, font.size());
    auto pixel = [&](int code, int x, int y) { return font[(size_t)(8 * (code / 32) + y) * 256 + 8 * (code % 32) + x]; };
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(pixel('H', x, y) ? FONT_HIGHLIGHT_COLOUR : 0, pixel(256 + 'H', x, y));
            EXPECT_EQ(0, pixel(' ', x, y));
        }
}

}  // namespace
