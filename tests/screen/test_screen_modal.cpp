// The modal prompt as the screen update draws it: the status bar and the view
// faded behind it, then its box and text on top, even over a full console.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/screen/screen_view_fixture.h"
#include "tools/sample_menu_art.h"

namespace {

struct ModalTest : ScreenViewTest {
    // Every faded pixel becomes this: the fade's random offsets then give a
    // frame the test can predict.
    static constexpr uint8_t kFaded = 201;
    std::vector<uint8_t> blend;
    uint8_t* kept_blend = nullptr;
    void SetUp() override {
        ScreenViewTest::SetUp();
        // The box pieces the plaque is built of.
        for (const PakMember& m : SampleMenuArt_Members()) WriteData(m.name, m.data);
        blend.assign(256 * 256, kFaded);
        kept_blend = r_blend_table;
        r_blend_table = blend.data();
    }
    void TearDown() override {
        r_blend_table = kept_blend;
        scr_modal_active = 0;
        scr_modal_text = nullptr;
        ScreenViewTest::TearDown();
    }
    // One update as the prompt's own first frame.
    void DrawPrompt(const char* text) {
        scr_modal_text = text;
        scr_modal_active = 1;
        SCR_UpdateDisplay();
        scr_modal_active = 0;
    }
    // Drawing the plaque again changes nothing when its box and this text
    // are already on top of the frame.
    bool PlaqueOnTop(const char* text) {
        const std::vector<uint8_t> before = world_frame;
        SCR_DrawMessagePlaque(text, 1);
        return before == world_frame;
    }
    int FadedPixels() const {
        int n = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) n += Px(x, y) == kFaded;
        return n;
    }
};

TEST_F(ModalTest, ThePromptsBoxAndTextStandOnTheFadedFrame) {
    SCR_UpdateDisplay();
    EXPECT_LT(FadedPixels(), kW * kH / 10);
    EXPECT_FALSE(PlaqueOnTop("Really leave?"));

    DrawPrompt("Really leave?");
    EXPECT_TRUE(PlaqueOnTop("Really leave?"));
    // Another text in the same box would change the frame: the text is the one asked.
    EXPECT_FALSE(PlaqueOnTop("Really stay?!"));
    // Outside the box the view and the status bar are faded; the box covers
    // much less than half of the frame.
    EXPECT_EQ(kFaded, Px(0, 0));
    EXPECT_EQ(kFaded, Px(kW - 1, kH - 1));
    EXPECT_GT(FadedPixels(), kW * kH / 2);
    EXPECT_LT(FadedPixels(), kW * kH);
}

TEST_F(ModalTest, ThePromptShowsOverAConsoleThatFillsTheScreen) {
    cls.signon = 2;  // no level yet: the console is forced full
    SCR_UpdateDisplay();
    ASSERT_EQ((float)kH, scr_con_lines);
    DrawPrompt("Are you sure?");
    EXPECT_TRUE(PlaqueOnTop("Are you sure?"));
    EXPECT_GT(FadedPixels(), kW * kH / 2);
}

}  // namespace
