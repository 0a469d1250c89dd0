// The sample game's data directory: "Torvi II/data1/pak0.pak" below a device
// root, holding what start-up loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/box_compiler.h"
#include "tools/pak_writer.h"

// The palette (768 bytes: 16 ramps of 16 colours, index 0 black).
std::vector<uint8_t> SampleData_Palette();
// The colour map: 64 light rows of 256 indices, then the little-endian count
// of full-bright indices at the top of the palette.
std::vector<uint8_t> SampleData_Colormap(const std::vector<uint8_t>& palette);
// "gfx/player.lmp": 256 unread bytes, then the player classes' colour
// blocks (12 rows of 256 each) at offsets 0, 3584 and 7168.
std::vector<uint8_t> SampleData_PlayerColours();
// "gfx/tinttab.lmp": entry t * 256 + c is colour c's brightness in the hue
// of colour t (full-bright colours are never chosen).
std::vector<uint8_t> SampleData_TintTable(const std::vector<uint8_t>& palette);
// "gfx/tinttab2.lmp": entry a * 256 + b is the palette colour nearest the
// mix of colours a and b.
std::vector<uint8_t> SampleData_BlendTable(const std::vector<uint8_t>& palette);
// "gfx.wad" with the lumps start-up and the status bar take.
std::vector<uint8_t> SampleData_GfxWad();
// "gfx/menu/conchars.lmp": the text font, 256 x 128 raw pixels (no header),
// 512 glyphs of 8 x 8, index 0 clear; the upper 256 are the same shapes in
// the menus' bright colour (tools/font_glyphs.h).
std::vector<uint8_t> SampleData_ConsoleFont();
// Every ".lmp" picture the screen update and the console fetch by path:
// the text font, console backdrop, border tile and loading-disc frames; the
// pause and loading plaques (tools/sample_menu_art.h); and the status bar's
// (tools/sample_sbar_art.h).
std::vector<PakMember> SampleData_ScreenPictures();
// The sample game-logic program (progs.dat): the sample world's
// (tools/sample_world.h).
std::vector<uint8_t> SampleData_Progs();
// The tests' water room with a door, and its entity text: the level the
// in-process server and client tests spawn (the sample world's levels are
// in tools/sample_world.h).
BoxLevel SampleData_Level();
std::string SampleData_LevelEntities();
// The start-up script.
std::string SampleData_StartupScript();

// Writes the sample data below the host folder `root`; `gzip` writes the pack
// as "pak0.pak.gz". False with the reason in `error` on failure.
bool SampleData_Write(const std::string& root, bool gzip, std::string* error);
