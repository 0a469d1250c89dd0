// Finding a text-font glyph in a frame, for the screen tests.
#pragma once

#include <cstdint>

// True when every lit pixel of glyph `code` of the 256-wide `font` shows at
// (x, y) of a width x height frame read through `at(x, y)`; a glyph with no
// lit pixel never matches.
template <typename PixelAt>
bool GlyphMatches(const uint8_t* font, int code, int x, int y, int width, int height, PixelAt at) {
    const uint8_t* cell = font + (code >> 5) * 8 * 256 + (code & 31) * 8;
    int lit = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const uint8_t p = cell[r * 256 + c];
            if (!p) continue;
            lit++;
            if (x + c < 0 || y + r < 0 || x + c >= width || y + r >= height || at(x + c, y + r) != p) return false;
        }
    return lit > 0;
}
