// The sample data's bitmap fonts, drawn as rows of '#' (set) and '.' (clear):
// the text font of 8 x 8 cells, the tiny font of the status bar and the big
// menu font, with the pictures the engine reads them from. The shapes are the
// plain upper- and lower-case letters, digits and punctuation; every glyph
// leaves at least one clear column before the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int FONT_TEXT_ROWS = 8;     // a text glyph: 5 columns wide, rows 0..6 above the baseline, 7 below
constexpr int FONT_TEXT_COLUMNS = 5;  // drawn from column 1 of its 8 x 8 cell
constexpr int FONT_TINY_ROWS = 5;     // a tiny glyph: up to 5 columns wide, 5 rows

// Palette indices of the sample palette the fonts are drawn in.
constexpr uint8_t FONT_PLAIN_COLOUR = 15;               // white
constexpr uint8_t FONT_HIGHLIGHT_COLOUR = 10 * 16 + 15;  // the menus' bright gold

// The 8 rows of printable ASCII character c (32..126), else null.
const char* const* FontGlyphs_Text(int c);
// The 8 rows, 8 columns each, of glyph `code` (0..511) of the text font as
// the engine draws it: the printable characters, the cursors (10/11 for
// text entry, 12/13 for lists: a solid and a hollow pointer), the box line
// (29..31), the arrows and crown (128..130), the slider (256..259); blank
// where no glyph is.
void FontGlyphs_TextCell(int code, char rows[8][9]);
// "gfx/menu/conchars.lmp": 256 x 128 raw pixels, glyph n in the 8 x 8 cell at
// row 8 (n / 32), column 8 (n mod 32); 0 is clear. Codes 0..255 in white,
// 256..511 the same shapes in the bright menu colour.
std::vector<uint8_t> FontGlyphs_ConsoleFont();

// The 5 rows of tiny glyph n (0..63: characters 32..95), else null.
const char* const* FontGlyphs_Tiny(int n);
// The "tinyfont" lump: 128 x 32 raw pixels, glyph n at row 8 (n / 16),
// column 8 (n mod 16), top 5 rows set; 0 is clear.
std::vector<uint8_t> FontGlyphs_TinyFont();

// Big menu font: the text font's capitals (and '/') at twice the size.
// Glyph g (0..25 'A'..'Z', 26 '/') fills its 20 x 20 cell of the 160 x 80
// "gfx/menu/bigfont.lmp" from the cell's top left; its width in pixels:
int FontGlyphs_BigWidth(int g);
std::vector<uint8_t> FontGlyphs_BigFontPicture();  // the whole .lmp file
// "gfx/menu/fontsize.lmp": 27 x 27 advances, each glyph's width and one pixel.
std::vector<uint8_t> FontGlyphs_BigKerning();

// Big-font text drawn into a picture of palette indices (w x h, row by row):
// `shade(row)` gives the colour of glyph row 0..13. Letters, '/' and
// spaces; returns the width drawn.
int FontGlyphs_BigText(std::vector<uint8_t>* pixels, int w, int h, int x, int y, const std::string& text,
                       uint8_t (*shade)(int row));
int FontGlyphs_BigTextWidth(const std::string& text);
// Text-font text (8 pixels a character) in one colour into a picture.
void FontGlyphs_SmallText(std::vector<uint8_t>* pixels, int w, int h, int x, int y, const std::string& text,
                          uint8_t colour);
