// A frame test with the status bar's, the menus' and the screen's pictures
// as loose files, the bar started, a 320-wide layout, and helpers that find
// a glyph or a picture at a place in the frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/msg.h"
#include "screen/sbar.h"
#include "tests/screen/screen_fixture.h"
#include "tests/screen/glyph_match.h"
#include "tools/sample_menu_art.h"
#include "tools/sample_sbar_art.h"
#include "tools/text_tables.h"

struct SbarTest : FrameTest {
    uint8_t message_bytes[CL_MESSAGE_SIZE];
    // Solid 2 x 2 digits in colours 1..11, so a test can tell them apart.
    std::vector<std::vector<uint8_t>> test_digits;

    void SetUp() override {
        FrameTest::SetUp();
        LoadScreenData();
        for (const PakMember& m : SampleMenuArt_Members()) WriteData(m.name, m.data);
        for (const PakMember& m : SampleSbarArt_Pictures()) WriteData(m.name, m.data);
        vid_layout_width = kWidth;
        Cbuf_Init();
        Cmd_Init();
        SB_Init();
        memset(&cls.message, 0, sizeof cls.message);
        cls.message.data = message_bytes;
        cls.message.maxsize = sizeof message_bytes;
        SB_ResetInventory();
        // The module's own state, as a fresh program has it.
        inv_strip_until = 0;
        sb_chain_pos = 0;
        sb_info_shown = sb_scores_shown = 0;
        sb_prev_artifact_flags = 0;
        sb_redraw_count = 0;
        scr_finale_budget = 0;
        Host_FrameTime = 0.05;
    }

    void UseTestDigits() {
        test_digits.clear();
        for (int i = 0; i < 11; i++)
            test_digits.push_back(LmpWriter_Picture(2, 2, std::vector<uint8_t>(4, (uint8_t)(i + 1))));
        for (int i = 0; i < 11; i++) sb_digits[i] = AsPic(test_digits[i]);
    }

    // Screen position of a bar coordinate.
    int BarY(int y) const { return y + vid.height - (int)sb_height; }

    // True when every lit pixel of glyph `code` shows at (x, y).
    bool GlyphAt(int x, int y, int code) const {
        return GlyphMatches(draw_res.text_font, code, x, y, kWidth, kHeight, [this](int px, int py) { return At(px, py); });
    }
    // The text's glyphs (plus `add`) 8 pixels apart from (x, y); spaces light
    // nothing.
    bool TextAt(int x, int y, const std::string& text, int add = 0) const {
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] != ' ' && !GlyphAt(x + 8 * (int)i, y, (uint8_t)text[i] + add)) return false;
        return true;
    }

    std::vector<uint8_t> Sent() const {
        return std::vector<uint8_t>(cls.message.data, cls.message.data + cls.message.cursize);
    }

    void WriteStrings(const std::vector<std::pair<int, std::string>>& lines, int count) {
        std::vector<std::string> table((size_t)count, "");
        for (const auto& [i, text] : lines) table[(size_t)i] = text;
        const std::string bytes = TextTable_Build(table, TEXT_LINE_CRLF);
        WriteData(STRINGS_TXT_NAME, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
};
