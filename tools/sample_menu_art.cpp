// Menu art in the sample palette's ramps (ramp r, shade s is index 16 r + s;
// 255 is transparent): bevelled plates carrying their names in the big
// font, help pages with text, the side plaque, dots and text-box pieces.
#include "tools/sample_menu_art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/font_glyphs.h"
#include "tools/lmp_writer.h"
#include "tools/wav_writer.h"

namespace {

constexpr uint8_t CLEAR = 255;

std::vector<uint8_t> Picture(int w, int h, const std::function<int(int, int)>& colour) {
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = (uint8_t)colour(x, y);
    return LmpWriter_Picture(w, h, pixels);
}

constexpr int Ramp(int ramp, int step) { return ramp * 16 + step; }

// A raised panel of the ramp: light top and left edges, dark bottom and
// right, a faint grain inside.
uint8_t BevelledPanel(int x, int y, int w, int h, int ramp) {
    if (x == 0 || y == 0) return (uint8_t)Ramp(ramp, 12);
    if (x == w - 1 || y == h - 1) return (uint8_t)Ramp(ramp, 2);
    if (x == 1 || y == 1) return (uint8_t)Ramp(ramp, 9);
    if (x == w - 2 || y == h - 2) return (uint8_t)Ramp(ramp, 3);
    return (uint8_t)Ramp(ramp, (x + 2 * y) % 11 == 0 ? 6 : 5);
}

// The same colour `steps` darker, black at the least.
uint8_t Darker(uint8_t c, int steps) { return (uint8_t)(c - std::min(steps, c % 16)); }

// Gold letters, brightest at the top.
uint8_t TitleShade(int row) { return (uint8_t)Ramp(14, 15 - row / 4); }

// The side plaque, 32 x 144 beside every menu: a dark stone column with the
// name cut into it, dim enough that menu text drawn over it still reads.
std::vector<uint8_t> SidePlaque() {
    const int w = 32, h = 144;
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = Darker(BevelledPanel(x, y, w, h, 1), 2);
    const char* name = "TORVI";
    for (int i = 0; i < 5; i++) {
        const std::string letter(1, name[i]);
        const int x = (w - FontGlyphs_BigTextWidth(letter)) / 2, y = 14 + 24 * i;
        FontGlyphs_BigText(&pixels, w, h, x + 1, y + 1, letter, [](int) -> uint8_t { return Ramp(1, 9); });
        FontGlyphs_BigText(&pixels, w, h, x, y, letter, [](int) -> uint8_t { return Ramp(1, 1); });
    }
    return LmpWriter_Picture(w, h, pixels);
}

// The menu dot beside the chosen row: a gem level with the row's big
// letters (they stand 6 to 20 rows below the dot's top), its glint
// circling with the frame.
std::vector<uint8_t> MenuDot(int frame) {
    const double angle = frame * M_PI / 4;
    const int gx = 8 + (int)std::lround(3 * std::cos(angle)), gy = 13 + (int)std::lround(3 * std::sin(angle));
    return Picture(16, 20, [=](int x, int y) {
        const int dx = x - 8, dy = y - 13, d = dx * dx + dy * dy;
        if (d > 30) return (int)CLEAR;
        if ((x - gx) * (x - gx) + (y - gy) * (y - gy) <= 2) return Ramp(15, 15);
        return d > 20 ? Ramp(4, 6) : Ramp(4, 11 - dy / 2);
    });
}

// Help pages: 240 x 160 so that the portrait frame shows all of each,
// a title in the big font and lines of text below it.
struct HelpText {
    const char* title;
    const char* lines[12];
};
const HelpText HELP_PAGES[5] = {
    {"MOVING",
     {"Up, Down     walk", "Left, Right  turn", "W, S         walk", "A, D         step aside",
      "Space        jump, swim up", "Shift        run", "Ctrl         attack", "F1, F2       step aside",
      "F3, F4       look up, down", "Stylus drag  look round", "1, 2         bolt, beam", "Right: the keypad"}},
    {"THE KEYPAD",
     {"The pad under the view:", "  CTRL   attack", "  LOOK   drag to look", "  ESC    the menus",
      "  ~      the console", "  ENT    Enter", "  SPC    space", "The top bar:", "  _      hide the game",
      "  SND    sound on, off", "  X      quit", ""}},
    {"THE CONSOLE",
     {"F5 or ~ opens it. Type:", "", "  map start  the hall", "  map keep   the keep",
      "  save NAME  save a game", "  load NAME  load it", "  kill       start anew", "  status     who plays",
      "  quit       leave", "", "Up and Down recall lines,", "Tab completes a command."}},
    {"THE WORLD",
     {"The Gate Hall leads to", "the Lower Court, and on", "to the Outer Keep: two", "brutes, a wisp in the",
      "rain, and a gate that", "wants the Storm Gem.", "", "Walk over what you find;", "[ ] choose an item,",
      "Enter uses it, Tab shows", "the bar, o the", "objectives."}},
    {"TORVI II",
     {"A first-person game", "engine for handheld", "devices, written by the", "Torvi II project.", "",
      "Right and Up turn to the", "next page, Left and Down", "to the one before;", "Escape leaves help.", "",
      "", ""}},
};

std::vector<uint8_t> HelpPage(int page) {
    const int w = 240, h = 160;
    const HelpText& text = HELP_PAGES[page];
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = Darker(BevelledPanel(x, y, w, h, 2), 3);
    const int tx = (w - FontGlyphs_BigTextWidth(text.title)) / 2;
    FontGlyphs_BigText(&pixels, w, h, tx + 1, 7, text.title, [](int) -> uint8_t { return 1; });
    FontGlyphs_BigText(&pixels, w, h, tx, 6, text.title, TitleShade);
    for (int i = 0; i < 12; i++) FontGlyphs_SmallText(&pixels, w, h, 8, 28 + 10 * i, text.lines[i], Ramp(0, 15));
    char number[16];
    snprintf(number, sizeof number, "%d/5", page + 1);
    FontGlyphs_SmallText(&pixels, w, h, w - 8 - 8 * (int)strlen(number), 6, number, Ramp(14, 12));
    return LmpWriter_Picture(w, h, pixels);
}

std::vector<uint8_t> Tone(double hz, double seconds) {
    WavWriterSound sound;
    const int n = (int)(sound.rate * seconds);
    for (int i = 0; i < n; i++)
        sound.samples.push_back((int32_t)(9000.0 * (1.0 - (double)i / n) * std::sin(2 * M_PI * hz * i / sound.rate)));
    return WavWriter_Bytes(&sound);
}

}  // namespace

std::vector<uint8_t> SampleMenuArt_Kerning() { return FontGlyphs_BigKerning(); }

// A plate's pixels with its text in the big font at row `ty`, centred.
static std::vector<uint8_t> PlatePixels(const std::string& text, int ramp, int w, int h, int ty) {
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = BevelledPanel(x, y, w, h, ramp);
    const int tx = (w - FontGlyphs_BigTextWidth(text)) / 2;
    FontGlyphs_BigText(&pixels, w, h, tx + 1, ty + 1, text, [](int) -> uint8_t { return 1; });
    FontGlyphs_BigText(&pixels, w, h, tx, ty, text, TitleShade);
    return pixels;
}

std::vector<uint8_t> SampleMenuArt_Plate(const std::string& text, int ramp, int w, int h) {
    return LmpWriter_Picture(w, h, PlatePixels(text, ramp, w, h, (h - 14) / 2));
}

std::vector<PakMember> SampleMenuArt_Plaques() {
    std::vector<PakMember> out;
    out.push_back({"gfx/menu/paused.lmp", SampleMenuArt_Plate("PAUSED", 13, 112, 28)});
    // The loading plaque: its name and a line of text above two troughs
    // under the screen's progress bars (rows 87..92 and 97..102, from
    // column 42, up to 106 long).
    const int w = 192, h = 112;
    std::vector<uint8_t> loading = PlatePixels("LOADING", 2, w, h, 14);
    FontGlyphs_SmallText(&loading, w, h, (w - 8 * 11) / 2, 48, "Please wait", (uint8_t)Ramp(0, 14));
    for (int y = 85; y < 105; y++)
        for (int x = 40; x < 150; x++) {
            const bool lit = x == 149 || y == 104 || y == 95;
            const bool shade = x == 40 || y == 85 || y == 94;
            loading[(size_t)y * w + x] = (uint8_t)(lit ? Ramp(2, 9) : shade ? Ramp(0, 1) : Ramp(0, 2));
        }
    out.push_back({"gfx/menu/loading.lmp", LmpWriter_Picture(w, h, loading)});
    return out;
}

std::vector<PakMember> SampleMenuArt_Members() {
    std::vector<PakMember> out;
    auto add = [&](const std::string& name, std::vector<uint8_t> data) { out.push_back({name, std::move(data)}); };
    add("gfx/menu/bigfont.lmp", FontGlyphs_BigFontPicture());
    add("gfx/menu/fontsize.lmp", SampleMenuArt_Kerning());
    // Titles: the menu's name on a plate of its own colour, 176 x 28 so it
    // fits the portrait frame's width above the first row (32).
    const std::pair<const char*, const char*> titles[] = {
        {"title0", "TORVI II"},   {"title1", "SINGLE PLAYER"}, {"title2", "CHOOSE CLASS"},
        {"title3", "OPTIONS"},    {"title4", "MULTIPLAYER"},   {"title5", "DIFFICULTY"},
        {"title6", "CONTROLS"},   {"load", "LOAD GAME"},       {"save", "SAVE GAME"},
    };
    const int title_ramps[] = {2, 9, 13, 11, 7, 4, 1, 3, 12};
    for (int i = 0; i < 9; i++)
        add(std::string("gfx/menu/") + titles[i].first + ".lmp",
            SampleMenuArt_Plate(titles[i].second, title_ramps[i], 176, 28));
    add("gfx/menu/hplaque.lmp", SidePlaque());
    for (int i = 1; i <= 8; i++) add("gfx/menu/menudot" + std::to_string(i) + ".lmp", MenuDot(i));
    // Text-box pieces: a bevelled frame round a dark inside.
    auto piece = [&](const char* name, int w, bool left, bool right, bool top, bool bottom) {
        add(std::string("gfx/") + name + ".lmp", Picture(w, 8, [=](int x, int y) {
                if ((left && x == 0) || (top && y == 0)) return Ramp(2, 13);
                if ((right && x == w - 1) || (bottom && y == 7)) return Ramp(2, 5);
                if ((left && x == 1) || (top && y == 1) || (right && x == w - 2) || (bottom && y == 6))
                    return Ramp(2, 9);
                return Ramp(2, 2);
            }));
    };
    piece("box_tl", 8, true, false, true, false);
    piece("box_ml", 8, true, false, false, false);
    piece("box_bl", 8, true, false, false, true);
    piece("box_tm", 16, false, false, true, false);
    piece("box_mm", 16, false, false, false, false);
    piece("box_mm2", 16, false, false, false, false);
    piece("box_bm", 16, false, false, false, true);
    piece("box_tr", 8, false, true, true, false);
    piece("box_mr", 8, false, true, false, false);
    piece("box_br", 8, false, true, false, true);
    // Class portraits: a head and shoulders in the class's ramp.
    for (int c = 1; c <= 5; c++)
        add("gfx/cport" + std::to_string(c) + ".lmp", Picture(56, 72, [=](int x, int y) {
                const int ramp = 6 + c;
                const int hx = x - 28, hy = y - 24;
                if (hx * hx + hy * hy < 144) return 16 * ramp + 12;
                if (y > 40 && std::abs(x - 28) < (y - 30)) return 16 * ramp + 7;
                return 16 * ramp + 2;
            }));
    add("gfx/menu/frame.lmp", Picture(76, 112, [](int x, int y) {
            const bool edge = x < 6 || x >= 70 || y < 6 || y >= 106;
            return edge ? 10 * 16 + 12 : (int)CLEAR;
        }));
    for (int p = 1; p <= 5; p++) {
        char name[32];
        snprintf(name, sizeof name, "gfx/menu/help%02i.lmp", p);
        add(name, HelpPage(p - 1));
    }
    // Setup figures: the top colour region (ramp 1) above the bottom one (ramp 2).
    for (int c = 1; c <= 5; c++)
        add("gfx/menu/netp" + std::to_string(c) + ".lmp", Picture(48, 64, [=](int x, int y) {
                if (std::abs(x - 24) > 8 + c) return (int)CLEAR;
                return y < 32 ? 16 + 4 + y / 4 : 32 + 4 + (y - 32) / 4;
            }));
    // Drawn at row 4 above a box at row 32, and above the modes' list at 36.
    add("gfx/p_multi.lmp", SampleMenuArt_Plate("SEARCHING", 7, 176, 24));
    add("gfx/vidmodes.lmp", SampleMenuArt_Plate("VIDEO MODES", 11, 176, 28));
    add("sound/fenwick/menu1.wav", Tone(520, 0.06));
    add("sound/fenwick/menu2.wav", Tone(780, 0.1));
    add("sound/fenwick/menu3.wav", Tone(640, 0.05));
    add("sound/zx/wobble.wav", Tone(180, 0.6));
    return out;
}
