// Device layer: a message box drawn over the game's own picture, in display
// pixels, with a small face of its own. The SDL backend shows its message
// boxes and dialogs this way, inside the game's window and process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dev_win.h"

// The face: printable ASCII, 5 x 9 pixel glyphs (two rows below the base
// line), 6 pixels apart.
constexpr int DEV_FONT_WIDTH = 5;
constexpr int DEV_FONT_HEIGHT = 9;
constexpr int DEV_FONT_ADVANCE = 6;

// Rows of a glyph, top first, bit 4 the leftmost column; null for a code
// outside 32..126.
const uint8_t* DevFont_Glyph(int code);

// Draws length characters of text at (x, y) into 240 x 320 display pixels,
// clipped to the display; characters without a glyph advance as blanks.
void DevFont_Draw(uint16_t* display, int x, int y, const char* text, size_t length, uint16_t colour);

constexpr int DEV_BOX_MAX_LINES = 26;

struct DevBoxLine {
    size_t start, length;  // into the box's text
};

struct DevBoxLayout {
    DevRect frame;     // the whole box
    DevRect caption;   // the caption bar along its top
    DevRect close;     // the close box at the caption's right end
    int text_x, text_y;
    int line_count;
    DevBoxLine lines[DEV_BOX_MAX_LINES];
    bool cut;          // the text had more lines than the display holds
    int button_count;  // 1 or 2, left to right
    DevRect buttons[2];
    int answers[2];    // DEV_ID* of each button
    const char* labels[2];
    int escape_answer; // Escape and the close box: what closing without a choice means
};

// Lays the box out for the text (lines end at '\n', a '\r' is dropped, long
// lines wrap at blanks) and the buttons of the message box type, centred on
// the display.
void DevBox_Layout(const char* text, const char* caption, uint32_t type, DevBoxLayout* box);

// Draws the laid-out box into display pixels; `focus` is the button Enter takes.
void DevBox_Draw(const DevBoxLayout& box, const char* text, const char* caption, int focus, uint16_t* display);

// The answer of a tap at display pixel (x, y): a button's answer, the escape
// answer on the close box, 0 elsewhere.
int DevBox_Tap(const DevBoxLayout& box, int x, int y);
