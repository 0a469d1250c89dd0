// The sample game's data, built from the toolkit's writers.
#include "tools/sample_data.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "tools/box_compiler.h"
#include "tools/font_glyphs.h"
#include "tools/lmp_writer.h"
#include "tools/mdl_writer.h"
#include "tools/pak_writer.h"
#include "tools/progs_asm.h"
#include "tools/sample_fx_art.h"
#include "tools/sample_game.h"
#include "tools/sample_game_items.h"
#include "tools/sample_keep.h"
#include "tools/sample_levels.h"
#include "tools/sample_menu_art.h"
#include "tools/sample_sbar_art.h"
#include "tools/sample_sounds.h"
#include "tools/sample_world.h"
#include "tools/text_tables.h"
#include "tools/wav_writer.h"
#include "tools/wad_writer.h"

// Gives 768 bytes, an RGB triple for each of 256 indexes. An index is ramp * 16 + step, and
// SampleData_PlayerColours relies on that to split an index into ramp and shade.
std::vector<uint8_t> SampleData_Palette() {
    // Sixteen ramps from dark to light; the last ramp's top entries are the
    // full-bright colours, index 255 is transparent in pictures.
    static const uint8_t hues[16][3] = {
        {255, 255, 255}, {160, 120, 80}, {120, 120, 160}, {80, 160, 80},  {200, 40, 40}, {220, 160, 60},
        {180, 140, 100}, {140, 100, 140}, {200, 160, 160}, {100, 100, 180}, {220, 200, 80}, {60, 120, 160},
        {200, 120, 60},  {120, 60, 120},  {240, 200, 120}, {255, 120, 40},
    };
    std::vector<uint8_t> p(768);
    // Multiplying before dividing keeps the shades apart in integer arithmetic: ramp 1, step 5 has
    // red 160 * 5 / 15 = 53. Step 0 is black in every ramp and step 15 is the hue itself.
    for (int ramp = 0; ramp < 16; ramp++)
        for (int step = 0; step < 16; step++)
            for (int c = 0; c < 3; c++) p[(ramp * 16 + step) * 3 + c] = (uint8_t)(hues[ramp][c] * step / 15);
    return p;
}

// Searches indexes 0 to limit - 1 for the smallest squared RGB distance; a lower `limit` keeps the
// last colours out of the result. On a tie the lowest index wins, so black gives 0 although each
// ramp starts with it.
static int Nearest(const std::vector<uint8_t>& palette, int r, int g, int b, int limit) {
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < limit; i++) {
        long dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g, db = palette[i * 3 + 2] - b;
        long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Fills three identical blocks of twelve 256-byte rows. Row 0 holds 0 for colours in the top
// region and 255 elsewhere, row 1 does the same for the bottom region, and rows 2 to 11 are the
// translations for colours 1 to 10.
std::vector<uint8_t> SampleData_PlayerColours() {
    // Ramp 1 is the top colour region and ramp 2 the bottom one; colour k
    // takes a region to ramp k, shade for shade.
    constexpr int block_size = 12 * 256;
    // The first 256 bytes stay zero, as do the 512 bytes between blocks (3584 - 3072). The last
    // block ends exactly at the buffer's end, so more rows or a higher offset need a larger
    // buffer.
    std::vector<uint8_t> out(256 + 7168 + block_size, 0);
    for (int offset : {0, 3584, 7168}) {
        uint8_t* block = out.data() + 256 + offset;
        for (int j = 0; j < 256; j++) {
            block[j] = (j >> 4) == 1 ? 0 : 255;
            block[256 + j] = (j >> 4) == 2 ? 0 : 255;
            for (int k = 1; k <= 10; k++) {
                const int ramp = j >> 4;
                // For k = 4, index 19 (ramp 1, shade 3) becomes 67. Indexes outside ramps 1 and 2
                // map to themselves.
                block[(1 + k) * 256 + j] = (uint8_t)(ramp == 1 || ramp == 2 ? k * 16 + (j & 15) : j);
            }
        }
    }
    return out;
}

// Entry a * 256 + b is the palette colour nearest to the even mix of a and b. For black and white,
// indexes 0 and 15, the mix is 127 in each part and the nearest colour is index 7 (119).
std::vector<uint8_t> SampleData_BlendTable(const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> table(256 * 256);
    for (int a = 0; a < 256; a++) {
        // Mixing is symmetric, so b starts at a and each result is written to both places, which
        // nearly halves the searches.
        for (int b = a; b < 256; b++) {
            const int r = (palette[a * 3] + palette[b * 3]) / 2;
            const int g = (palette[a * 3 + 1] + palette[b * 3 + 1]) / 2;
            const int bl = (palette[a * 3 + 2] + palette[b * 3 + 2]) / 2;
            table[a * 256 + b] = table[b * 256 + a] = (uint8_t)Nearest(palette, r, g, bl, 256);
        }
    }
    return table;
}

std::vector<uint8_t> SampleData_TintTable(const std::vector<uint8_t>& palette) {
    // Colour c under tint t: c's brightness in t's hue. The nearest colour is
    // looked up once per distinct mix.
    std::vector<uint8_t> table(256 * 256);
    std::map<int, uint8_t> nearest;
    for (int t = 0; t < 256; t++) {
        for (int c = 0; c < 256; c++) {
            // White has brightness 255 and so takes the tint's own colour; black stays black under
            // any tint.
            const int bright = (palette[c * 3] + palette[c * 3 + 1] + palette[c * 3 + 2]) / 3;
            const int r = palette[t * 3] * bright / 255, g = palette[t * 3 + 1] * bright / 255,
                      b = palette[t * 3 + 2] * bright / 255;
            const int key = (r << 16) | (g << 8) | b;
            auto it = nearest.find(key);
            // The limit of 224 keeps the last two ramps out of the result.
            if (it == nearest.end()) it = nearest.emplace(key, (uint8_t)Nearest(palette, r, g, b, 224)).first;
            // The tint picks the row and the colour the column, so the order of the two indexes
            // matters here, unlike in the blend table.
            table[t * 256 + c] = it->second;
        }
    }
    return table;
}

// Gives 64 rows of 256 shaded indexes, then a four-byte count of the colours that ignore shading.
std::vector<uint8_t> SampleData_Colormap(const std::vector<uint8_t>& palette) {
    const int fullbrights = 32;
    std::vector<uint8_t> map(64 * 256 + 4);
    for (int row = 0; row < 64; row++) {
        // Row 32 is the palette's own colours; lower rows are brighter.
        double scale = (64 - row) / 32.0;
        for (int i = 0; i < 256; i++) {
            // Indexes 224 to 255 are the same in every row, and the limit passed to Nearest below
            // keeps shaded colours from landing on them.
            if (i >= 256 - fullbrights) {
                map[row * 256 + i] = (uint8_t)i;
                continue;
            }
            // The scale runs from 2.0 in row 0 to 1/32 in row 63, so the bright rows can exceed a
            // byte: 200 * 2.0 is clamped to 255.
            int r = std::min(255, (int)(palette[i * 3] * scale));
            int g = std::min(255, (int)(palette[i * 3 + 1] * scale));
            int b = std::min(255, (int)(palette[i * 3 + 2] * scale));
            map[row * 256 + i] = (uint8_t)Nearest(palette, r, g, b, 256 - fullbrights);
        }
    }
    // Written low byte first: 32, 0, 0, 0.
    for (int i = 0; i < 4; i++) map[64 * 256 + i] = (uint8_t)(fullbrights >> (8 * i));
    return map;
}

std::vector<uint8_t> SampleData_GfxWad() {
    WadWriter wad;
    // The tiny font: 128 x 32 raw pixels, 64 glyphs of 8 x 8 (5 rows drawn).
    std::vector<uint8_t> tiny = FontGlyphs_TinyFont();
    WadWriter_AddLump(&wad, "tinyfont", 'D', tiny);
    SampleSbarArt_AddWadPictures(&wad);
    return WadWriter_Bytes(&wad);
}

std::vector<uint8_t> SampleData_ConsoleFont() { return FontGlyphs_ConsoleFont(); }

std::vector<PakMember> SampleData_ScreenPictures() {
    std::vector<PakMember> out;
    // Asks colour_at for a palette index at each pixel, row by row, and stores the result as a
    // picture member.
    auto add = [&](const std::string& name, int w, int h, auto colour_at) {
        std::vector<uint8_t> pixels((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = (uint8_t)colour_at(x, y);
        out.push_back({name, LmpWriter_Picture(w, h, pixels)});
    };
    // The font's bytes go in as they are, without passing through LmpWriter_Picture.
    out.push_back({"gfx/menu/conchars.lmp", SampleData_ConsoleFont()});
    // Console backdrop: a blue-grey gradient from top to bottom.
    add("gfx/menu/conback.lmp", 320, 200, [](int, int y) { return 2 * 16 + 2 + y * 10 / 200; });
    // Border tile: a two-tone 32 x 32 checker.
    add("gfx/menu/backtile.lmp", 32, 32, [](int x, int y) { return ((x / 16 + y / 16) & 1) ? 6 * 16 + 5 : 6 * 16 + 8; });
    // Loading disc: a bar that turns with the frame number.
    for (int i = 0; i < 18; i++)
        add("gfx/menu/skull" + std::to_string(i) + ".lmp", 28, 24,
            [i](int x, int y) { return ((x + y + i) % 18 < 4) ? 5 * 16 + 15 : 255; });
    for (PakMember& m : SampleMenuArt_Plaques()) out.push_back(std::move(m));
    for (PakMember& m : SampleSbarArt_Pictures()) out.push_back(std::move(m));
    return out;
}

// The defaults run first so that config.cfg and then autoexec.cfg can override them; stuffcmds
// comes last, for the commands given on the command line.
std::string SampleData_StartupScript() {
    return "// Torvi II start-up script\n"
           "exec default.cfg\n"
           "exec config.cfg\n"
           "exec autoexec.cfg\n"
           "stuffcmds\n";
}

std::vector<uint8_t> SampleData_Progs() { return SampleWorld_Progs(); }

// The door's "*1" names the level's first submodel, so this text must go with a level that holds
// the door there.
std::string SampleData_LevelEntities() {
    return "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Water Room\"\n\"CD\" \"2\"\n}\n"
           "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 160 24\"\n\"angle\" \"270\"\n}\n"
           "{\n\"class_name\" \"light\"\n\"origin\" \"0 0 200\"\n\"light\" \"250\"\n}\n"
           "{\n\"class_name\" \"light\"\n\"origin\" \"448 0 200\"\n\"light\" \"180\"\n}\n"
           "{\n\"class_name\" \"func_door\"\n\"model_name\" \"*1\"\n\"angle\" \"90\"\n}\n"
           "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"-448 -192 24\"\n}\n";
}

BoxLevel SampleData_Level() {
    BoxLevel level = BoxCompiler_WaterRoom();
    // A door across the ledge.
    BoxSubmodel door;
    // The door is 8 units thick, 128 wide and 128 high. It is a submodel, not part of the world's
    // brushes, so that the func_door entity can move it.
    door.brushes.push_back(BoxCompiler_Box(440, -64, 64, 448, 64, 192, "door"));
    level.submodels.push_back(door);
    // Replaces whatever entity text the water room came with.
    level.entities = SampleData_LevelEntities();
    return level;
}

// A short tone of `hz` for `seconds`, falling away.
static std::vector<uint8_t> Tone(double hz, double seconds, bool loop) {
    WavWriterSound sound;
    sound.rate = 11025;
    // The count is cut to whole samples: 0.1 seconds at 11025 gives 1102.
    int n = (int)(sound.rate * seconds);
    for (int i = 0; i < n; i++) {
        // A looped tone keeps its full volume so that its end can meet its start. The join is
        // smooth only when hz * seconds is a whole number of cycles, as with 110 Hz for 1.0
        // second.
        double fade = loop ? 1.0 : 1.0 - (double)i / n;
        sound.samples.push_back((int32_t)(12000.0 * fade * std::sin(2 * M_PI * hz * i / sound.rate)));
    }
    if (loop) {
        sound.loop_start = 0;
        sound.loop_length = n;
    }
    return WavWriter_Bytes(&sound);
}

// The adjacent literals join into one script, so each line needs its own newline. A bound command
// with a space in it, such as impulse 1, needs quotes to stay one argument.
static std::string DefaultConfig() {
    return "// default bindings and settings\n"
           "_cl_playerclass 1\n"
           "bind UPARROW +forward\n"
           "bind DOWNARROW +back\n"
           "bind LEFTARROW +left\n"
           "bind RIGHTARROW +right\n"
           "bind w +forward\n"
           "bind s +back\n"
           "bind a +moveleft\n"
           "bind d +moveright\n"
           "bind CTRL +attack\n"
           // The wand's two fire modes: the bolt and the beam.
           "bind 1 \"impulse 1\"\n"
           "bind 2 \"impulse 2\"\n"
           "bind SPACE +jump\n"
           "bind SHIFT +speed\n"
           "bind ESCAPE togglemenu\n"
           "bind ~ toggleconsole\n"
           // The device's action key and its five application buttons.
           "bind JOY1 +jump\n"
           "bind AUX1 +moveleft\n"
           "bind AUX2 +moveright\n"
           "bind AUX3 +lookup\n"
           "bind AUX4 +lookdown\n"
           "bind AUX5 toggleconsole\n"
           // The inventory strip, its use, and the panels of what is held and what is to do.
           "bind [ invleft\n"
           "bind ] invright\n"
           "bind ENTER invuse\n"
           "bind TAB +showinfo\n"
           "bind o +infoplaque\n"
           // The hall's faces are cut into small pieces: looking across it
           // takes some 900 surfaces, more than the renderer's 800 minimum.
           "r_maxsurfs 1600\n";
}

// Collects the members in memory and writes the pack in the last call, so an early return leaves
// an existing pack as it was. The checks made here accept a null `error`.
bool SampleData_Write(const std::string& root, bool gzip, std::string* error) {
    // The colormap, blend and tint tables are built from this one palette, so a changed hue
    // reaches them all.
    std::vector<uint8_t> palette = SampleData_Palette();
    std::vector<PakMember> members;
    members.push_back({"gfx/palette.lmp", palette});
    members.push_back({"gfx/colormap.lmp", SampleData_Colormap(palette)});
    members.push_back({"gfx/player.lmp", SampleData_PlayerColours()});
    // The names are alike but the tables are not interchangeable: tinttab2 holds the symmetric
    // blend, tinttab the tints with one row for each tint.
    members.push_back({"gfx/tinttab2.lmp", SampleData_BlendTable(palette)});
    members.push_back({"gfx/tinttab.lmp", SampleData_TintTable(palette)});
    members.push_back({"gfx.wad", SampleData_GfxWad()});
    for (PakMember& m : SampleData_ScreenPictures()) members.push_back(std::move(m));
    members.push_back(PakWriter_Text("torvi.rc", SampleData_StartupScript()));
    members.push_back(PakWriter_Text("default.cfg", DefaultConfig()));
    std::vector<uint8_t> progs = SampleData_Progs();
    // An empty result is the sign of failure. The assembler's own message is not passed on, only
    // this general one.
    if (progs.empty()) {
        if (error) *error = "the sample program did not assemble";
        return false;
    }
    members.push_back({"progs.dat", progs});
    std::vector<uint8_t> level = BoxCompiler_Compile(SampleWorld_GateHall());
    if (level.empty()) {
        if (error) *error = "the sample level did not compile";
        return false;
    }
    members.push_back({"maps/start.bsp", level});
    std::vector<uint8_t> court = BoxCompiler_Compile(SampleWorld_LowerCourt());
    if (court.empty()) {
        if (error) *error = "the second sample level did not compile";
        return false;
    }
    members.push_back({"maps/court.bsp", court});
    std::vector<uint8_t> keep = BoxCompiler_Compile(SampleKeep_Level());
    if (keep.empty()) {
        if (error) *error = "the third sample level did not compile";
        return false;
    }
    members.push_back({"maps/keep.bsp", keep});
    // The levels the menus start by name.
    std::vector<PakMember> menu_levels = SampleLevels_Members(error);
    // No message is set here, since `error` was already handed to SampleLevels_Members.
    if (menu_levels.empty()) return false;
    for (PakMember& m : menu_levels) members.push_back(std::move(m));
    for (PakMember& m : SampleWorld_Sounds()) members.push_back(std::move(m));
    for (PakMember& m : SampleSounds_Members()) members.push_back(std::move(m));
    for (PakMember& m : SampleFxArt_Members()) members.push_back(std::move(m));
    for (PakMember& m : SampleMenuArt_Members()) members.push_back(std::move(m));
    for (PakMember& m : SampleSbarArt_Sounds()) members.push_back(std::move(m));
    members.push_back({"sound/misc/menu1.wav", Tone(660, 0.1, false)});
    members.push_back({"sound/misc/comm.wav", Tone(880, 0.2, false)});
    members.push_back({"sound/ambience/water1.wav", Tone(110, 1.0, true)});
    for (PakMember& m : SampleGameArt_Members()) members.push_back(std::move(m));
    // The texts the items part shows by number, and its puzzle pieces' names.
    members.push_back(PakWriter_Text(STRINGS_TXT_NAME, TextTable_Build(SampleGameItems_Strings(), TEXT_LINE_CRLF)));
    members.push_back(PakWriter_Text(INFOLIST_TXT_NAME, TextTable_Build(SampleGameItems_Objectives(), TEXT_LINE_CRLF)));
    members.push_back(PakWriter_Text("puzzles.txt", SampleGameItems_PuzzleList()));
    for (PakMember& m : SampleGameItems_Pictures()) members.push_back(std::move(m));
    // The suffix and the flag given to PakWriter_WriteFile come from the same `gzip` and must
    // change together.
    std::string path = root + "/Torvi II/data1/pak0.pak" + (gzip ? ".gz" : "");
    return PakWriter_WriteFile(path, members, gzip, error);
}
