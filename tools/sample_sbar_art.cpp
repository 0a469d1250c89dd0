#include "tools/sample_sbar_art.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/font_glyphs.h"
#include "tools/lmp_writer.h"
#include "tools/sample_menu_art.h"
#include "tools/wad_writer.h"
#include "tools/wav_writer.h"

namespace {

constexpr uint8_t CLEAR = 255;

// Index `step` (0..15) of palette ramp `ramp`.
constexpr uint8_t Ramp(int ramp, int step) { return (uint8_t)(ramp * 16 + step); }

constexpr int GREY = 0, BROWN = 1, GREEN = 3, RED = 4, ORANGE = 5, TAN = 6, PURPLE = 7, BLUE = 9,
              TEAL = 11, GOLD = 14;

template <typename Colour>
void Add(std::vector<PakMember>* out, const std::string& name, int w, int h, Colour colour_at) {
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = (uint8_t)colour_at(x, y);
    out->push_back({name, LmpWriter_Picture(w, h, pixels)});
}

bool Edge(int x, int y, int w, int h, int thick = 1) {
    return x < thick || y < thick || x >= w - thick || y >= h - thick;
}

// A stone panel: a bevelled frame around a faint diagonal grain.
uint8_t Panel(int x, int y, int w, int h, int ramp) {
    if (x == 0 || y == 0) return Ramp(ramp, 11);
    if (x == w - 1 || y == h - 1) return Ramp(ramp, 3);
    return Ramp(ramp, ((x + 2 * y) % 9 == 0) ? 6 : 5);
}

void AddBar(std::vector<PakMember>* out) {
    // Two halves of the top bar, 160 wide before they are narrowed to 120.
    Add(out, "gfx/topbar1.lmp", 160, 46, [](int x, int y) {
        // Dark wells behind the health number and the armour class (the
        // picture is drawn at three quarters of its width), split by a
        // light ridge, and the chain's groove.
        if (y >= 12 && y < 38 && x >= 107 && x < 111) return Ramp(TAN, x == 107 ? 13 : 9);
        if (y >= 12 && y < 38 && x >= 54 && x < 140) return Ramp(GREY, x < 107 ? 2 : 3);
        if (y >= 47 - 11 && y < 47 - 3 && x >= 42) return Ramp(BROWN, 3);
        return Panel(x, y, 160, 46, TAN);
    });
    Add(out, "gfx/topbar2.lmp", 160, 46, [](int x, int y) {
        if (y >= 36 && y < 44 && x < 110) return Ramp(BROWN, 3);
        // The mana wells under the vials.
        if (y >= 6 && y < 29 && ((x >= 30 && x < 36) || (x >= 71 && x < 77))) return Ramp(GREY, 1);
        return Panel(x, y, 160, 46, TAN);
    });
    // Raised bumps above the bar: a rounded hump each.
    auto bump = [](int w, int h) {
        return [w, h](int x, int y) -> uint8_t {
            const int inset = (h - 1 - y) * 2 / 3;
            if (x < inset || x >= w - inset) return CLEAR;
            return y == 0 || x == inset || x == w - 1 - inset ? Ramp(TAN, 12) : Ramp(TAN, 6);
        };
    };
    Add(out, "gfx/topbumpl.lmp", 48, 23, bump(48, 23));
    Add(out, "gfx/topbumpm.lmp", 48, 8, bump(48, 8));
    Add(out, "gfx/topbumpr.lmp", 51, 23, bump(51, 23));

    // Mana vials (18 rows of liquid) with a cap that covers their foot.
    Add(out, "gfx/bmana.lmp", 6, 18, [](int x, int) { return Ramp(BLUE, x == 1 ? 15 : 10); });
    Add(out, "gfx/gmana.lmp", 6, 18, [](int x, int) { return Ramp(GREEN, x == 1 ? 15 : 10); });
    Add(out, "gfx/bmanacov.lmp", 6, 3, [](int x, int) { return Ramp(GREY, x == 0 || x == 5 ? 12 : 8); });
    Add(out, "gfx/gmanacov.lmp", 6, 3, [](int x, int) { return Ramp(GREY, x == 0 || x == 5 ? 12 : 8); });
    Add(out, "gfx/bmmana.lmp", 6, 16, [](int x, int y) { return Edge(x, y, 6, 16) ? Ramp(GREY, 12) : Ramp(BLUE, 11); });
    Add(out, "gfx/gmmana.lmp", 6, 16,
        [](int x, int y) { return Edge(x, y, 6, 16) ? Ramp(GREY, 12) : Ramp(GREEN, 11); });

    // The chain: links every 8 pixels (it is drawn shifted by the gem's
    // position modulo 8, so the links seem to travel), and the gem.
    Add(out, "gfx/hpchain.lmp", 216, 6, [](int x, int y) -> uint8_t {
        // Links face the viewer and turn edge-on in turn, each reaching
        // into the next: a round ring of 8 columns, then a flat bar.
        const int link = x % 16;
        if (link < 8) {
            const int dx = 2 * link - 7, dy = 2 * y - 5, d = dx * dx + 2 * dy * dy;
            if (d < 22 || d > 62) return CLEAR;
            return Ramp(GREY, y < 2 ? 13 : y < 4 ? 10 : 7);
        }
        if (y < 2 || y > 3) return CLEAR;
        return Ramp(GREY, y == 2 ? 12 : 6);
    });
    Add(out, "gfx/hpgem.lmp", 12, 10, [](int x, int y) -> uint8_t {
        // A cut ruby: a diamond with a bright upper facet.
        const int dx = x < 6 ? 5 - x : x - 6, dy = y < 4 ? 4 - y : y - 4;
        if (dx * 4 + dy * 5 > 24) return CLEAR;
        return Ramp(RED, y < 4 ? (dx < 2 ? 15 : 12) : 8 - dy);
    });
    Add(out, "gfx/chnlcov.lmp", 10, 10, [](int x, int y) { return Panel(x, y, 10, 10, BROWN); });
    Add(out, "gfx/chnrcov.lmp", 10, 10, [](int x, int y) { return Panel(x, y, 10, 10, BROWN); });

    // The lower panel, 98 rows below the top bar.
    Add(out, "gfx/btmbar1.lmp", 160, 98, [](int x, int y) { return Panel(x, y, 160, 98, BROWN); });
    Add(out, "gfx/btmbar2.lmp", 160, 98, [](int x, int y) { return Panel(x, y, 160, 98, BROWN); });
    // Armour pieces: helmet, breastplate, bracers, boots as simple shields.
    const int armour_ramps[4] = {GREY, GOLD, BROWN, TEAL};
    for (int a = 0; a < 4; a++) {
        const int ramp = armour_ramps[a];
        Add(out, "gfx/armor" + std::to_string(a + 1) + ".lmp", 24, 20, [ramp, a](int x, int y) -> uint8_t {
            const int inset = y > 10 ? (y - 10) : 0;
            if (x < 2 + inset || x >= 22 - inset) return CLEAR;
            return (x + y + a) % 5 == 0 ? Ramp(ramp, 14) : Ramp(ramp, 9);
        });
    }
    // Rings and their charge bars.
    const std::pair<const char*, int> rings[] = {
        {"gfx/ring_f.lmp", ORANGE}, {"gfx/ring_w.lmp", BLUE}, {"gfx/ring_t.lmp", GREEN}, {"gfx/ring_r.lmp", PURPLE}};
    for (const auto& [name, ramp] : rings) {
        Add(out, name, 32, 20, [ramp = ramp](int x, int y) -> uint8_t {
            const int d = (x - 16) * (x - 16) + (y - 10) * (y - 10) * 4;
            return d >= 7 * 7 * 2 && d < 9 * 9 * 2 + 30 ? Ramp(ramp, 13) : CLEAR;
        });
    }
    Add(out, "gfx/ringhlth.lmp", 35, 3, [](int, int y) { return Ramp(RED, y == 1 ? 14 : 10); });
    Add(out, "gfx/rhlthcvr.lmp", 35, 3, [](int x, int y) { return Panel(x, y, 35, 3, BROWN); });
    Add(out, "gfx/rhlthcv2.lmp", 26, 3, [](int x, int y) { return Panel(x, y, 26, 3, BROWN); });
    // The scoreboard's title.
    out->push_back({"gfx/menu/title8.lmp", SampleMenuArt_Plate("FRAGS", BROWN, 176, 28)});
}

// Flashing 32 x 32 icons: a ring of the icon's colour whose bright spot
// turns with the frame number.
void AddFlashingIcons(std::vector<PakMember>* out) {
    const std::pair<const char*, int> icons[] = {{"gfx/rngtrn", GOLD},    {"gfx/rngwtr", BLUE},  {"gfx/rngfly", TEAL},
                                                 {"gfx/pwrbook", PURPLE}, {"gfx/durhst", GREEN}, {"gfx/durshd", GREY}};
    for (const auto& [stem, ramp] : icons)
        for (int f = 1; f <= 16; f++) {
            Add(out, std::string(stem) + std::to_string(f) + ".lmp", 32, 32, [ramp = ramp, f](int x, int y) -> uint8_t {
                const int dx = x - 16, dy = y - 16, d = dx * dx + dy * dy;
                if (d < 9 * 9 || d >= 15 * 15) return CLEAR;
                // The quadrant-ish sector the frame lights, 16 steps round.
                const int sector = ((dx >= 0) == (dy >= 0) ? 0 : 4) + (dx >= 0 ? 0 : 8) + (f % 4);
                return Ramp(ramp, (sector % 16) == (f - 1) % 16 ? 15 : 8);
            });
        }
}

// 3 x 5 digit shapes, one bit per pixel, rows top to bottom.
const uint16_t DIGIT_SHAPES[10] = {075557, 026222, 071747, 071717, 055711, 074717, 074757, 071111, 075757, 075717};

void AddInventory(std::vector<PakMember>* out) {
    const int ramps[5] = {RED, BLUE, GREEN, GOLD, PURPLE};
    for (int kind = 0; kind < 15; kind++) {
        char name[32];
        snprintf(name, sizeof name, "gfx/arti%02d.lmp", kind);
        const int ramp = ramps[kind % 5], shape = kind / 5;
        Add(out, name, 32, 32, [ramp, shape](int x, int y) -> uint8_t {
            if (Edge(x, y, 32, 32)) return Ramp(GREY, 6);
            const int dx = x - 16, dy = y - 14;
            bool in;
            if (shape == 0)
                in = dx * dx + dy * dy < 10 * 10;  // a flask
            else if (shape == 1)
                in = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 11;  // a gem
            else
                in = dx > -9 && dx < 9 && dy > -10 && dy < 10;  // a tome
            return in ? Ramp(ramp, 10 + (x + y) % 4) : CLEAR;
        });
    }
    Add(out, "gfx/artisel.lmp", 14, 10, [](int x, int y) -> uint8_t {
        // A down-pointing marker over the selected slot.
        return x >= y && x < 14 - y && y < 7 ? Ramp(GOLD, 15) : CLEAR;
    });
    for (int d = 0; d < 10; d++) {
        const uint16_t shape = DIGIT_SHAPES[d];
        Add(out, "gfx/artinum" + std::to_string(d) + ".lmp", 4, 6, [shape](int x, int y) -> uint8_t {
            if (x > 2 || y > 4) return CLEAR;
            const int bit = (4 - y) * 3 + (2 - x);
            return (shape >> bit) & 1 ? Ramp(GREY, 15) : CLEAR;
        });
    }
}

// The intermission screens: a 320 x 200 landscape in the picture's own hues.
void AddIntermissions(std::vector<PakMember>* out) {
    const std::pair<const char*, int> screens[] = {
        {"gfx/meso.lmp", GREEN},  {"gfx/egypt.lmp", GOLD},   {"gfx/roman.lmp", RED},
        {"gfx/castle.lmp", GREY}, {"gfx/end-1.lmp", BLUE},   {"gfx/end-2.lmp", PURPLE},
        {"gfx/end-3.lmp", TEAL},  {"gfx/mpend.lmp", ORANGE}, {"gfx/mpmid.lmp", BROWN},
    };
    for (const auto& [name, ramp] : screens)
        Add(out, name, 320, 200, [ramp = ramp](int x, int y) -> uint8_t {
            const int horizon = 120 + (x * 7 % 23) - 11;
            if (y < horizon) return Ramp(ramp, 2 + y * 6 / 120);
            return Ramp(ramp, 9 - (y - horizon) * 5 / 100);
        });
}

// A short glide from one pitch to another, fading out.
std::vector<uint8_t> Glide(double from_hz, double to_hz, double seconds) {
    WavWriterSound sound;
    const int n = (int)(sound.rate * seconds);
    double phase = 0;
    for (int i = 0; i < n; i++) {
        const double f = (double)i / n;
        phase += 2 * M_PI * (from_hz + (to_hz - from_hz) * f) / sound.rate;
        sound.samples.push_back((int32_t)(9000.0 * (1.0 - f) * std::sin(phase)));
    }
    return WavWriter_Bytes(&sound);
}

// A w x h picture of palette indices, all clear.
struct Canvas {
    int w, h;
    std::vector<uint8_t> pixels;
    Canvas(int w_, int h_) : w(w_), h(h_), pixels((size_t)w_ * h_, CLEAR) {}
    void Set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) pixels[(size_t)y * w + x] = c;
    }
    bool Clear(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h || pixels[(size_t)y * w + x] == CLEAR; }
};

// The status bar's big characters: the text font's digit (or sign) at twice
// its size, gold from top to foot, with a dark shadow to the lower right so
// it reads on any panel.
std::vector<uint8_t> BigCharacter(char c) {
    Canvas pic(13, 24);
    const char* const* rows = FontGlyphs_Text(c);
    for (int r = 0; r < 7; r++)
        for (int k = 0; k < FONT_TEXT_COLUMNS; k++)
            if (rows[r][k] == '#')
                for (int d = 0; d < 4; d++) pic.Set(1 + 2 * k + d % 2, 5 + 2 * r + d / 2, Ramp(GOLD, 15 - r));
    Canvas shadow = pic;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 13; x++)
            if (!pic.Clear(x, y) && shadow.Clear(x + 1, y + 1)) shadow.Set(x + 1, y + 1, Ramp(BROWN, 1));
    return shadow.pixels;
}

// The screen's warning icons, 24 x 24.
std::vector<uint8_t> RamIcon() {
    // A memory chip: a dark body, pins along both long sides, "RAM" on it.
    Canvas pic(24, 24);
    for (int y = 6; y < 18; y++)
        for (int x = 2; x < 22; x++) pic.Set(x, y, Ramp(GREY, (y == 6 || x == 2) ? 6 : 3));
    for (int x = 3; x < 22; x += 3)
        for (int y = 3; y < 6; y++) pic.Set(x, y, Ramp(GREY, 12)), pic.Set(x, 23 - y, Ramp(GREY, 12));
    const char* label = "RAM";
    for (int i = 0; i < 3; i++) {
        const char* const* g = FontGlyphs_Tiny(label[i] - 32);
        for (int r = 0; r < FONT_TINY_ROWS; r++)
            for (int k = 0; g[r][k]; k++)
                if (g[r][k] == '#') pic.Set(5 + 5 * i + k, 9 + r, Ramp(RED, 15));
    }
    return pic.pixels;
}

std::vector<uint8_t> NetIcon() {
    // Two screens with a broken line between them.
    Canvas pic(24, 24);
    for (int s = 0; s < 2; s++) {
        const int x0 = s ? 13 : 1, y0 = s ? 11 : 3;
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 10; x++)
                pic.Set(x0 + x, y0 + y, (x == 0 || y == 0 || x == 9 || y == 8) ? Ramp(GREY, 12) : Ramp(BLUE, 8));
        for (int x = 3; x < 7; x++) pic.Set(x0 + x, y0 + 9, Ramp(GREY, 9));
    }
    for (int i = 0; i < 8; i++)
        if (i != 3 && i != 4) pic.Set(8 + i, 13 - i / 2, Ramp(RED, 15)), pic.Set(8 + i, 14 - i / 2, Ramp(RED, 12));
    return pic.pixels;
}

std::vector<uint8_t> TurtleIcon() {
    // A turtle from the side: a patterned shell, head, legs and tail.
    Canvas pic(24, 24);
    for (int y = 8; y < 17; y++)
        for (int x = 3; x < 20; x++) {
            const int dx = x - 11, dy = y - 16;
            if (dx * dx + dy * dy > 8 * 8) continue;
            pic.Set(x, y, ((x + y) % 4 == 0 || (x - y) % 4 == 0) ? Ramp(GREEN, 6) : Ramp(GREEN, 11));
        }
    for (int y = 10; y < 15; y++)
        for (int x = 18; x < 23; x++)
            if ((x - 20) * (x - 20) + (y - 12) * (y - 12) < 7) pic.Set(x, y, Ramp(GREEN, 13));
    pic.Set(21, 11, 0);
    for (int x : {5, 7, 14, 16})
        for (int y = 17; y < 20; y++) pic.Set(x, y, Ramp(GREEN, 9)), pic.Set(x + 1, y, Ramp(GREEN, 9));
    pic.Set(2, 15, Ramp(GREEN, 9)), pic.Set(1, 16, Ramp(GREEN, 9));
    return pic.pixels;
}

}  // namespace

std::vector<PakMember> SampleSbarArt_Sounds() {
    return {
        {"sound/misc/barmovup.wav", Glide(300, 600, 0.15)},
        {"sound/misc/barmovdn.wav", Glide(600, 300, 0.15)},
        {"sound/misc/invmove.wav", Glide(900, 900, 0.05)},
        {"sound/misc/invuse.wav", Glide(500, 1000, 0.12)},
    };
}

std::vector<PakMember> SampleSbarArt_Pictures() {
    std::vector<PakMember> out;
    AddBar(&out);
    AddFlashingIcons(&out);
    AddInventory(&out);
    AddIntermissions(&out);
    return out;
}

void SampleSbarArt_AddWadPictures(WadWriter* wad) {
    const std::pair<const char*, char> numbers[] = {
        {"num_0", '0'}, {"num_1", '1'}, {"num_2", '2'}, {"num_3", '3'},     {"num_4", '4'},     {"num_5", '5'},
        {"num_6", '6'}, {"num_7", '7'}, {"num_8", '8'}, {"num_9", '9'},     {"num_minus", '-'}, {"num_colon", ':'},
        {"num_slash", '/'}};
    for (const auto& [name, c] : numbers) WadWriter_AddPicture(wad, name, 13, 24, BigCharacter(c));
    WadWriter_AddPicture(wad, "ram", 24, 24, RamIcon());
    WadWriter_AddPicture(wad, "net", 24, 24, NetIcon());
    WadWriter_AddPicture(wad, "turtle", 24, 24, TurtleIcon());
}
