// The message box drawn over the game's picture: its face, its layout of the
// text and buttons inside the display, and what a tap on it answers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dev_box.h"
#include "platform/dev_gx.h"

namespace {

// Splits at spaces and line ends, and runs of them yield no empty words. Two texts that differ
// just in where their lines break therefore give the same list. The last word has no separator
// after it and is added once the loop is done.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The layout stores offsets into the text and not copies, so this must be given the same text that
// was laid out.
std::vector<std::string> Lines(const DevBoxLayout& box, const char* text) {
    std::vector<std::string> lines;
    for (int i = 0; i < box.line_count; i++) lines.emplace_back(text + box.lines[i].start, box.lines[i].length);
    return lines;
}

// Edges may touch. Right and bottom are exclusive, so equal values still mean inside.
bool Within(const DevRect& inner, const DevRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

TEST(DevFont, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::vector<uint8_t>> seen;
    // The space, code 32, is left out because it has no ink. It is missing from the list of
    // refused codes below as well.
    for (int c = 33; c < 127; c++) {
        const uint8_t* g = DevFont_Glyph(c);
        ASSERT_NE(nullptr, g) << c;
        std::vector<uint8_t> rows(g, g + DEV_FONT_HEIGHT);
        bool ink = false;
        for (uint8_t r : rows) {
            // Each byte is one row of the glyph, and its low five bits are the columns.
            EXPECT_EQ(0, r & ~0x1F) << "glyph " << (char)c << " is wider than the face";
            ink |= r != 0;
        }
        EXPECT_TRUE(ink) << (char)c;
        // insert reports false if the same rows are already in the set, which is how two identical
        // glyphs are found.
        EXPECT_TRUE(seen.insert(rows).second) << (char)c << " looks like another glyph";
    }
    for (int c : {0, 9, 31, 127, 200}) EXPECT_EQ(nullptr, DevFont_Glyph(c)) << c;
}

TEST(DevBox, TheAboutTextIsLaidOutWholeInsideTheDisplay) {
    const char* text = "The Torvi II project\nTorvi II\r\nVersion 1.12\r\nA first-person game engine for handheld "
                       "devices, written by the Torvi II project.";
    DevBoxLayout box;
    DevBox_Layout(text, "Torvi II", DEV_MB_OK, &box);
    const DevRect display{0, 0, DEV_DISPLAY_WIDTH, DEV_DISPLAY_HEIGHT};
    EXPECT_TRUE(Within(box.frame, display));
    EXPECT_FALSE(box.cut);
    // Joins the laid-out lines and compares them word by word with the text, so a lost, repeated,
    // reordered or split word shows up.
    EXPECT_EQ(Words(text), Words([&] {
                  std::string all;
                  for (const std::string& l : Lines(box, text)) all += l + "\n";
                  return all;
              }()));
    // The line breaks of the text stay line breaks.
    std::vector<std::string> lines = Lines(box, text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("The Torvi II project", lines[0]);
    EXPECT_EQ("Torvi II", lines[1]);
    EXPECT_EQ("Version 1.12", lines[2]);
    for (int i = 0; i < box.line_count; i++) {
        // Lines are 10 pixels apart, and each character takes one advance, so this rectangle is
        // the space the line needs.
        DevRect r{box.text_x, box.text_y + i * 10, box.text_x + (int)box.lines[i].length * DEV_FONT_ADVANCE,
                  box.text_y + i * 10 + DEV_FONT_HEIGHT};
        EXPECT_TRUE(Within(r, box.frame)) << lines[i];
    }
    ASSERT_EQ(1, box.button_count);
    EXPECT_TRUE(Within(box.buttons[0], box.frame));
    EXPECT_TRUE(Within(box.close, box.caption));
    // Centred.
    EXPECT_LE(std::abs(box.frame.left - (DEV_DISPLAY_WIDTH - box.frame.right)), 1);
    // An odd number of spare pixels can't be halved evenly, so the margins may differ by one.
    EXPECT_LE(std::abs(box.frame.top - (DEV_DISPLAY_HEIGHT - box.frame.bottom)), 1);
}

TEST(DevBox, LongWordsBreakAndTooManyLinesAreCut) {
    // There is no space to break at, so the word itself has to be divided. The three lines joined
    // must give back all 80 letters, with no hyphen added.
    std::string word(80, 'w');
    DevBoxLayout box;
    DevBox_Layout(word.c_str(), "", DEV_MB_OK, &box);
    ASSERT_EQ(3, box.line_count);
    EXPECT_EQ(word, Lines(box, word.c_str())[0] + Lines(box, word.c_str())[1] + Lines(box, word.c_str())[2]);

    std::string many;
    // Sixty lines at 10 pixels each need 600 pixels, more than the display is high. The text is
    // cut, while the frame and its button must still fit.
    for (int i = 0; i < 60; i++) many += "line\n";
    DevBox_Layout(many.c_str(), "", DEV_MB_OK, &box);
    EXPECT_TRUE(box.cut);
    EXPECT_TRUE(Within(box.frame, DevRect{0, 0, DEV_DISPLAY_WIDTH, DEV_DISPLAY_HEIGHT}));
    EXPECT_TRUE(Within(box.buttons[0], box.frame));

    DevBox_Layout("a\n\nb", "", DEV_MB_OK, &box);  // an empty line stays
    EXPECT_EQ(3, box.line_count);
    // Null text and a null caption are accepted and give a box without lines.
    DevBox_Layout(nullptr, nullptr, DEV_MB_OK, &box);
    EXPECT_EQ(0, box.line_count);
}

TEST(DevBox, TapsAnswerByButtonAndTheCloseBoxCloses) {
    struct Case {
        uint32_t type;
        // A second answer of 0 marks a box with one button. The escape answer is what the close
        // box gives: No for a yes/no box, and OK where that is the sole choice.
        int first, second, escape;
    } cases[] = {
        {DEV_MB_OK, DEV_IDOK, 0, DEV_IDOK},
        {DEV_MB_YESNO, DEV_IDYES, DEV_IDNO, DEV_IDNO},
        {DEV_MB_OKCANCEL, DEV_IDOK, DEV_IDCANCEL, DEV_IDCANCEL},
        {DEV_MB_RETRYCANCEL, DEV_IDRETRY, DEV_IDCANCEL, DEV_IDCANCEL},
    };
    for (const Case& c : cases) {
        DevBoxLayout box;
        DevBox_Layout("Are you sure you want to quit?", "Confirm Exit", c.type, &box);
        auto tap = [&](const DevRect& r) { return DevBox_Tap(box, (r.left + r.right) / 2, (r.top + r.bottom) / 2); };
        EXPECT_EQ(c.first, tap(box.buttons[0])) << c.type;
        if (c.second) {
            EXPECT_EQ(c.second, tap(box.buttons[1])) << c.type;
        }
        EXPECT_EQ(c.escape, tap(box.close)) << c.type;
        EXPECT_EQ(c.escape, box.escape_answer) << c.type;
        // A tap on the text or outside the frame answers 0, which is no button's answer.
        EXPECT_EQ(0, DevBox_Tap(box, box.text_x, box.text_y)) << c.type;
        EXPECT_EQ(0, DevBox_Tap(box, 0, 0)) << c.type;
    }
}

TEST(DevBox, DrawingStaysInTheFrameAndShowsTheText) {
    // The display is filled with a marker value, so any pixel changed outside the frame can be
    // told from an untouched one.
    std::vector<uint16_t> display(DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT, 0x1234);
    DevBoxLayout box;
    DevBox_Layout("I", "Title", DEV_MB_YESNO, &box);
    DevBox_Draw(box, "I", "Title", 0, display.data());
    for (int y = 0; y < DEV_DISPLAY_HEIGHT; y++)
        for (int x = 0; x < DEV_DISPLAY_WIDTH; x++)
            if (!Within(DevRect{x, y, x + 1, y + 1}, box.frame)) {
                ASSERT_EQ(0x1234, display[y * DEV_DISPLAY_WIDTH + x]) << x << "," << y;
            }
    // The glyph of "I" is there in ink, pixel for pixel.
    const uint8_t* g = DevFont_Glyph('I');
    // The background is sampled from the row just below the single line of text, so the check does
    // not depend on which colours the box uses.
    const uint16_t face = display[(box.text_y + DEV_FONT_HEIGHT) * DEV_DISPLAY_WIDTH + box.text_x];
    for (int row = 0; row < DEV_FONT_HEIGHT; row++)
        for (int col = 0; col < DEV_FONT_WIDTH; col++) {
            bool ink = display[(box.text_y + row) * DEV_DISPLAY_WIDTH + box.text_x + col] != face;
            // Bit 0x10 is the leftmost of the five columns, and shifting it right by col walks
            // across the glyph.
            EXPECT_EQ((g[row] & (0x10 >> col)) != 0, ink) << row << "," << col;
        }
}

}  // namespace
