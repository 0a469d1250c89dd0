// The device resources' art: the portrait top bar (240 x 24), the keypad
// picture (240 x 136) and the about box's text. Our own drawing: flat
// rectangles with a 3 x 5 pixel font for the labels. The program builds the
// pictures into its resources when it starts, so this header is all code
// (the engine compiles it without linking the toolkit).
//
// Every control sits inside the zone the window procedure gives it: top bar
// minimise x 0..24, sound 25..49, clock 181..211, close 217..239; keypad
// columns to x 27, 54, 184 and the rest, rows as the keypad's table has them.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int SCREEN_ART_WIDTH = 240;
constexpr int SCREEN_ART_TOP_BAR_HEIGHT = 24;
constexpr int SCREEN_ART_KEYPAD_HEIGHT = 136;

constexpr uint16_t ScreenArt_Pixel(uint8_t r, uint8_t g, uint8_t b) {
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

constexpr uint16_t SCREEN_ART_BAR = ScreenArt_Pixel(32, 40, 64);
constexpr uint16_t SCREEN_ART_PANEL = ScreenArt_Pixel(48, 56, 72);
constexpr uint16_t SCREEN_ART_BUTTON = ScreenArt_Pixel(88, 96, 120);
constexpr uint16_t SCREEN_ART_EDGE = ScreenArt_Pixel(176, 184, 200);
constexpr uint16_t SCREEN_ART_LABEL = ScreenArt_Pixel(240, 240, 232);
constexpr uint16_t SCREEN_ART_PAD = ScreenArt_Pixel(24, 64, 48);
constexpr uint16_t SCREEN_ART_CLOSE = ScreenArt_Pixel(144, 40, 40);
constexpr uint16_t SCREEN_ART_CLOCK = ScreenArt_Pixel(255, 255, 255);

// Glyph rows, top first, '#' set; characters without a glyph draw blank.
inline const char* ScreenArt_Glyph(char c) {
    switch (c) {
    case 'A': return ".#." "#.#" "###" "#.#" "#.#";
    case 'B': return "##." "#.#" "##." "#.#" "##.";
    case 'C': return ".##" "#.." "#.." "#.." ".##";
    case 'D': return "##." "#.#" "#.#" "#.#" "##.";
    case 'E': return "###" "#.." "##." "#.." "###";
    case 'I': return "###" ".#." ".#." ".#." "###";
    case 'K': return "#.#" "#.#" "##." "#.#" "#.#";
    case 'L': return "#.." "#.." "#.." "#.." "###";
    case 'M': return "#.#" "###" "###" "#.#" "#.#";
    case 'N': return "##." "#.#" "#.#" "#.#" "#.#";
    case 'O': return ".#." "#.#" "#.#" "#.#" ".#.";
    case 'P': return "##." "#.#" "##." "#.." "#..";
    case 'R': return "##." "#.#" "##." "#.#" "#.#";
    case 'S': return ".##" "#.." ".#." "..#" "##.";
    case 'T': return "###" ".#." ".#." ".#." ".#.";
    case 'V': return "#.#" "#.#" "#.#" "#.#" ".#.";
    case 'X': return "#.#" "#.#" ".#." "#.#" "#.#";
    case '1': return ".#." "##." ".#." ".#." "###";
    case '2': return "##." "..#" ".#." "#.." "###";
    case '3': return "##." "..#" ".#." "..#" "##.";
    case '4': return "#.#" "#.#" "###" "..#" "..#";
    case '[': return "##." "#.." "#.." "#.." "##.";
    case ']': return ".##" "..#" "..#" "..#" ".##";
    case '/': return "..#" "..#" ".#." "#.." "#..";
    case '~': return "..." "#.." "###" "..#" "...";
    case '_': return "..." "..." "..." "..." "###";
    default: return nullptr;
    }
}

inline void ScreenArt_Fill(uint16_t* pixels, int width, int height, int x0, int y0, int x1, int y1, uint16_t p) {
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++) pixels[y * width + x] = p;
}

// A raised button: an edge line round a filled face.
inline void ScreenArt_Button(uint16_t* pixels, int width, int height, int x0, int y0, int x1, int y1, uint16_t face) {
    ScreenArt_Fill(pixels, width, height, x0, y0, x1, y1, SCREEN_ART_EDGE);
    ScreenArt_Fill(pixels, width, height, x0 + 1, y0 + 1, x1 - 1, y1 - 1, face);
}

inline int ScreenArt_TextWidth(const char* text, int scale) {
    int n = (int)strlen(text);
    return n ? (4 * n - 1) * scale : 0;
}

inline void ScreenArt_Text(uint16_t* pixels, int width, int height, int x, int y, const char* text, int scale) {
    for (; *text; text++, x += 4 * scale) {
        const char* g = ScreenArt_Glyph(*text);
        if (!g) continue;
        for (int i = 0; i < 15 && g[i]; i++) {
            if (g[i] != '#') continue;
            const int gx = x + (i % 3) * scale, gy = y + (i / 3) * scale;
            ScreenArt_Fill(pixels, width, height, gx, gy, gx + scale, gy + scale, SCREEN_ART_LABEL);
        }
    }
}

// A button over [x0, x1) x [y0, y1) with its label centred.
inline void ScreenArt_LabelledButton(uint16_t* pixels, int width, int height, int x0, int y0, int x1, int y1,
                                     uint16_t face, const char* label, int scale) {
    ScreenArt_Button(pixels, width, height, x0, y0, x1, y1, face);
    const int tx = x0 + (x1 - x0 - ScreenArt_TextWidth(label, scale)) / 2;
    const int ty = y0 + (y1 - y0 - 5 * scale) / 2;
    ScreenArt_Text(pixels, width, height, tx, ty, label, scale);
}

// 240 x 24 pixels (5:6:5).
inline void ScreenArt_TopBar(uint16_t* pixels) {
    const int w = SCREEN_ART_WIDTH, h = SCREEN_ART_TOP_BAR_HEIGHT;
    ScreenArt_Fill(pixels, w, h, 0, 0, w, h, SCREEN_ART_BAR);
    ScreenArt_LabelledButton(pixels, w, h, 1, 2, 24, 22, SCREEN_ART_BUTTON, "_", 2);
    ScreenArt_LabelledButton(pixels, w, h, 26, 2, 49, 22, SCREEN_ART_BUTTON, "SND", 1);
    ScreenArt_Text(pixels, w, h, 60, 7, "TORVI II", 2);
    ScreenArt_Fill(pixels, w, h, 180, 2, 212, 22, SCREEN_ART_EDGE);
    ScreenArt_Fill(pixels, w, h, 181, 3, 211, 21, SCREEN_ART_CLOCK);
    ScreenArt_LabelledButton(pixels, w, h, 218, 2, 239, 22, SCREEN_ART_CLOSE, "X", 2);
}

// 240 x 136 pixels (5:6:5); rows count from the keypad's top (screen y 184).
inline void ScreenArt_Keypad(uint16_t* pixels) {
    const int w = SCREEN_ART_WIDTH, h = SCREEN_ART_KEYPAD_HEIGHT;
    ScreenArt_Fill(pixels, w, h, 0, 0, w, h, SCREEN_ART_PANEL);
    // Rows cover y' up to and including their bound.
    static const int narrow_rows[] = {0, 28, 55, 82, 109, 136};
    static const char* const left_keys[] = {"1", "3", "[", "ENT", "SPC"};
    static const char* const right_keys[] = {"2", "4", "]", "ENT", "SPC"};
    for (int r = 0; r < 5; r++) {
        const int y0 = narrow_rows[r] + 1, y1 = narrow_rows[r + 1] - 1;
        const int scale = left_keys[r][1] ? 1 : 2;
        ScreenArt_LabelledButton(pixels, w, h, 1, y0, 27, y1, SCREEN_ART_BUTTON, left_keys[r], scale);
        ScreenArt_LabelledButton(pixels, w, h, 29, y0, 54, y1, SCREEN_ART_BUTTON, right_keys[r], scale);
    }
    ScreenArt_LabelledButton(pixels, w, h, 56, 1, 184, 27, SCREEN_ART_BUTTON, "CTRL", 2);
    ScreenArt_LabelledButton(pixels, w, h, 56, 29, 184, 108, SCREEN_ART_PAD, "LOOK", 2);
    ScreenArt_LabelledButton(pixels, w, h, 56, 110, 184, 135, SCREEN_ART_BUTTON, "/", 2);
    static const int wide_rows[] = {0, 28, 70, 109, 136};
    static const char* const wide_keys[] = {"ESC", "TAB", "C", "~"};
    for (int r = 0; r < 4; r++)
        ScreenArt_LabelledButton(pixels, w, h, 186, wide_rows[r] + 1, 239, wide_rows[r + 1] - 1, SCREEN_ART_BUTTON,
                                 wide_keys[r], 2);
}

// The about box: the name, its version and a project line.
inline const char* ScreenArt_AboutText() {
    return "Torvi II\r\nVersion 1.12\r\nA first-person game engine for handheld devices, "
           "written by the Torvi II project.";
}
