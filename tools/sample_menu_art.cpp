// Menu art: flat framed panels and dot patterns in the sample palette's
// ramps (ramp r, shade s is index 16 r + s; 255 is transparent). The big
// font's letters are 5 x 6 block shapes scaled by three inside their cells.
#include "tools/sample_menu_art.h"

#include <cmath>
#include <functional>
#include <cstdio>
#include <string>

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

// A panel with a two-pixel border of `edge` over a `fill` inside.
std::vector<uint8_t> Panel(int w, int h, int edge, int fill) {
    return Picture(w, h, [=](int x, int y) { return (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) ? edge : fill; });
}

// 5 x 6 letter shapes, rows top first; '#' is set.
const char* LetterShape(int g) {
    static const char* const shapes[27] = {
        ".###.#...##...#######...##...#",  // A
        "####.#...#####.#...##...#####.",  // B
        ".#####....#....#....#.....####",  // C
        "####.#...##...##...##...#####.",  // D
        "######....####.#....#....#####",  // E
        "######....####.#....#....#....",  // F
        ".#####....#..###...##...#.###.",  // G
        "#...##...#######...##...##...#",  // H
        "#####..#....#....#....#..#####",  // I
        "....#....#....#....##...#.###.",  // J
        "#...##..#.###..#..#.#...##...#",  // K
        "#....#....#....#....#....#####",  // L
        "#...###.###.#.##...##...##...#",  // M
        "#...###..##.#.##..###...##...#",  // N
        ".###.#...##...##...##...#.###.",  // O
        "####.#...#####.#....#....#....",  // P
        ".###.#...##...##.#.##..#..##.#",  // Q
        "####.#...#####.#..#.#...##...#",  // R
        ".#####.....###.....#....#####.",  // S
        "#####..#....#....#....#....#..",  // T
        "#...##...##...##...##...#.###.",  // U
        "#...##...##...#.#.#..#.#...#..",  // V
        "#...##...##.#.##.#.###.###...#",  // W
        "#...#.#.#...#....#...#.#.#...#",  // X
        "#...#.#.#...#....#....#....#..",  // Y
        "#####...#...#...#...#....#####",  // Z
        "....#...#...#....#...#...#....",  // /
    };
    return shapes[g];
}

std::vector<uint8_t> BigFont() {
    std::vector<uint8_t> pixels(160 * 80, 0);
    for (int g = 0; g < 27; g++) {
        const char* shape = LetterShape(g);
        const int x0 = 20 * (g % 8), y0 = 20 * (g / 8);
        for (int r = 0; r < 6; r++)
            for (int c = 0; c < 5; c++) {
                if (shape[r * 5 + c] != '#') continue;
                for (int dy = 0; dy < 3; dy++)
                    for (int dx = 0; dx < 3; dx++)
                        pixels[(size_t)(y0 + 1 + 3 * r + dy) * 160 + x0 + 2 + 3 * c + dx] =
                            (uint8_t)(14 * 16 + 10 + dy * 2);
            }
    }
    return LmpWriter_Picture(160, 80, pixels);
}

std::vector<uint8_t> Tone(double hz, double seconds) {
    WavWriterSound sound;
    const int n = (int)(sound.rate * seconds);
    for (int i = 0; i < n; i++)
        sound.samples.push_back((int32_t)(9000.0 * (1.0 - (double)i / n) * std::sin(2 * M_PI * hz * i / sound.rate)));
    return WavWriter_Bytes(&sound);
}

}  // namespace

std::vector<uint8_t> SampleMenuArt_Kerning() {
    // Every letter is 15 pixels wide plus a gap; the A-V, A-W and L-T pairs
    // sit closer.
    std::vector<uint8_t> table(27 * 27, 18);
    table[0 * 27 + ('V' - 'A')] = table[0 * 27 + ('W' - 'A')] = 15;
    table[('L' - 'A') * 27 + ('T' - 'A')] = 15;
    return table;
}

std::vector<PakMember> SampleMenuArt_Members() {
    std::vector<PakMember> out;
    auto add = [&](const std::string& name, std::vector<uint8_t> data) { out.push_back({name, std::move(data)}); };
    add("gfx/menu/bigfont.lmp", BigFont());
    add("gfx/menu/fontsize.lmp", SampleMenuArt_Kerning());
    // Titles: a band per menu in its own ramp, with a row of studs.
    const char* titles[] = {"title0", "title1", "title2", "title3", "title4", "title5", "title6", "load", "save"};
    for (int i = 0; i < 9; i++) {
        const int ramp = 1 + i;
        add(std::string("gfx/menu/") + titles[i] + ".lmp", Picture(176, 28, [=](int x, int y) {
                if (y < 2 || y >= 26 || x < 2 || x >= 174) return 16 * ramp + 14;
                return ((x / 8 + i) % 4 == 0 && y > 10 && y < 17) ? 16 * ramp + 15 : 16 * ramp + 6;
            }));
    }
    add("gfx/menu/hplaque.lmp", Picture(32, 144, [](int x, int y) {
            if (x < 2 || x >= 30 || y < 2 || y >= 142) return 6 * 16 + 14;
            return (y % 24 < 4) ? 6 * 16 + 12 : 6 * 16 + 5;
        }));
    for (int i = 1; i <= 8; i++)
        add("gfx/menu/menudot" + std::to_string(i) + ".lmp", Picture(16, 16, [=](int x, int y) {
                const int dx = x - 8, dy = y - 8, d = dx * dx + dy * dy;
                if (d > 49) return (int)CLEAR;
                return d < i * 6 ? 15 * 16 + 15 : 15 * 16 + 8;
            }));
    // Text-box pieces: a light frame round a dark inside.
    const int frame = 2 * 16 + 13, inside = 2 * 16 + 3;
    auto piece = [&](const char* name, int w, bool left, bool right, bool top, bool bottom) {
        add(std::string("gfx/") + name + ".lmp", Picture(w, 8, [=](int x, int y) {
                const bool edge = (left && x < 2) || (right && x >= w - 2) || (top && y < 2) || (bottom && y >= 6);
                return edge ? frame : inside;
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
    // Help pages: a framed page per number with its count of bars.
    for (int p = 1; p <= 5; p++) {
        char name[32];
        snprintf(name, sizeof name, "gfx/menu/help%02i.lmp", p);
        add(name, Picture(320, 200, [=](int x, int y) {
                if (x < 4 || x >= 316 || y < 4 || y >= 196) return 11 * 16 + 12;
                if (y > 20 && y < 28 && x > 20 && x < 20 + 30 * p && x % 30 > 4) return 15 * 16 + 14;
                return 11 * 16 + 2;
            }));
    }
    // Setup figures: the top colour region (ramp 1) above the bottom one (ramp 2).
    for (int c = 1; c <= 5; c++)
        add("gfx/menu/netp" + std::to_string(c) + ".lmp", Picture(48, 64, [=](int x, int y) {
                if (std::abs(x - 24) > 8 + c) return (int)CLEAR;
                return y < 32 ? 16 + 4 + y / 4 : 32 + 4 + (y - 32) / 4;
            }));
    add("gfx/p_multi.lmp", Panel(192, 24, 13 * 16 + 14, 13 * 16 + 4));
    add("sound/fenwick/menu1.wav", Tone(520, 0.06));
    add("sound/fenwick/menu2.wav", Tone(780, 0.1));
    add("sound/fenwick/menu3.wav", Tone(640, 0.05));
    add("sound/zx/wobble.wav", Tone(180, 0.6));
    return out;
}
