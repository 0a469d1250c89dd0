// Screens that change over time: the search screen's empty result and its
// return to the LAN screen, the quit screen's sound on its second roll, the
// pause picture sliding in, a centre print typed out during an intermission,
// and the video modes menu's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/host.h"
#include "net/net.h"
#include "screen/screen.h"
#include "sound/sound.h"
#include "tests/client/sound_ring.h"
#include "tests/screen/menu_fixture.h"
#include "tests/screen/glyph_match.h"
#include "tools/wav_writer.h"


namespace {

struct ScreenPathTest : MenuTest {
    // True when every lit pixel of glyph `code` shows at (x, y).
    bool GlyphAt(int x, int y, int code) const {
        return GlyphMatches(draw_res.text_font, code, x, y, kWidth, kHeight, [this](int px, int py) { return At(px, py); });
    }
    bool TextAt(int x, int y, const std::string& text, int add = 0) const {
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] != ' ' && !GlyphAt(x + 8 * (int)i, y, (uint8_t)text[i] + add)) return false;
        return true;
    }
    std::vector<uint8_t> Frame() const { return std::vector<uint8_t>(memory.begin() + kGuard, memory.end() - kGuard); }
};

// ---- Search -------------------------------------------------------------------------------------------

TEST_F(ScreenPathTest, ASearchThatFindsNothingSaysSoAndReturnsToTheLanScreenAfterThreeSeconds) {
    m_title_pos = m_plaque_pos = 1;
    Host_RealTime = 100;
    M_EnterSearch();
    search_running = 0;
    server_list_count = 0;
    const char* kNone = "No Torvi II servers found";
    const double times[] = {100, 101.5, 102.9, 103.0};
    for (double t : times) {
        Host_RealTime = t;
        Clear();
        DrawMenu();
        if (t < 103) {
            EXPECT_EQ(MENU_SEARCH, menu_state) << t;
            EXPECT_TRUE(TextAt(kWidth / 2 - 88, 64, kNone)) << t;
        } else {
            EXPECT_EQ(MENU_LAN_CONFIG, menu_state) << t;
        }
    }
    // While a search still runs nothing is said, however long it takes.
    Host_RealTime = 200;
    M_EnterSearch();
    search_running = 1;
    Host_RealTime = 260;
    Clear();
    DrawMenu();
    EXPECT_EQ(MENU_SEARCH, menu_state);
    EXPECT_FALSE(TextAt(kWidth / 2 - 88, 64, kNone));
    search_running = 0;
}

// ---- Quit screen ----------------------------------------------------------------------------------

TEST_F(ScreenPathTest, TheQuitScreensSoundPlaysOnceAPassOfTheSecondRollOnly) {
    TestSound_StartRing();
    WavWriterSound w;
    w.samples.assign(50, 100);
    WriteData("sound/zx/wobble.wav", WavWriter_Bytes(&w));
    auto wobbles = [] {
        int n = 0;
        for (int i = SND_AMBIENT_CHANNELS; i < SND_FIRST_STATIC; i++)
            if (snd_channels[i].sfx && !strcmp(snd_channels[i].sfx->name, "zx/wobble.wav")) n++;
        return n;
    };
    M_MenuQuit_f();
    Host_FrameTime = 1.0;  // 1.75 lines a frame
    int started = 0, in_first_passes = 0;
    for (int frame = 0; frame < 600; frame++) {
        const int before = wobbles();
        const int passes = m_quit.passes;
        DrawMenu();
        if (wobbles() > before) {
            started++;
            if (passes < 2) in_first_passes++;
            // Past 55 lines into the roll.
            EXPECT_GT(m_quit.position, 55);
            S_StopAllSounds(false);
        }
    }
    EXPECT_EQ(0, in_first_passes);
    // Each pass of the second roll plays it once.
    EXPECT_GE(started, 2);
    EXPECT_EQ(started, m_quit.passes - 2 + (m_quit.sound_played ? 1 : 0));
}

// ---- Pause picture -----------------------------------------------------------------------------------

TEST_F(ScreenPathTest, ThePausePictureSlidesDownIntoPlaceAndStartsAgainOnTheNextPause) {
    // Each row of the picture is coloured by its number, so the top row
    // of the frame tells how far the picture has come down.
    WriteData("gfx/menu/paused.lmp", Pic(40, 30, [](int, int y) { return (uint8_t)(y + 1); }));
    Cvar_RegisterVariable(&showpause);
    cl.paused = 1;
    Host_FrameTime = 0.05;
    auto offset = [this] {
        Clear();
        SCR_DrawPause();
        const uint8_t top = At(kWidth / 2, 0);
        return top ? -(top - 1) : 99;  // the picture's top row on the screen; 99: not drawn
    };
    std::vector<int> seen;
    for (int i = 0; i < 40; i++) seen.push_back(offset());
    EXPECT_LT(seen[0], -20) << "starts mostly above the screen";
    for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]) << i;
    EXPECT_EQ(0, seen.back());
    int frames_to_place = 0;
    while (seen[(size_t)frames_to_place] != 0) frames_to_place++;
    EXPECT_GT(frames_to_place, 3);
    // Horizontally centred.
    EXPECT_EQ(1, At((kWidth - 40) / 2, 0));
    EXPECT_EQ(0, At((kWidth - 40) / 2 - 1, 0));
    // Unpaused it goes; the next pause slides in from the top again.
    cl.paused = 0;
    EXPECT_EQ(99, offset());
    cl.paused = 1;
    EXPECT_EQ(seen[0], offset());
    // A long frame brings it all the way, and no further.
    cl.paused = 0;
    offset();
    cl.paused = 1;
    Host_FrameTime = 1;
    EXPECT_EQ(0, offset());
    EXPECT_EQ(0, offset());
    // With showpause 0 nothing is drawn.
    Cvar_Set("showpause", "0");
    EXPECT_EQ(99, offset());
    cl.paused = 0;
}

// ---- Centre print typed out ----------------------------------------------------------------------------

TEST_F(ScreenPathTest, DuringAnIntermissionTheCentrePrintIsTypedAtThePrintSpeed) {
    Cvar_RegisterVariable(&scr_printspeed);
    Cvar_RegisterVariable(&scr_centertime);
    const struct {
        float speed;
        double after;         // seconds since the print began
        const char* typed;    // what shows: the same as this text printed whole
    } cases[] = {
        {8, 0.5, "Go n@"},          {8, 1.0, "Go north@"},     {8, 1.25, "Go north@an"},
        {16, 0.5, "Go north@"},     {8, 30, "Go north@and wait"}, {4, 0.5, "Go@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " after " << c.after);
        // What the typed part looks like printed whole outside an intermission.
        cl.intermission = 0;
        SCR_StartCenterText(c.typed);
        Clear();
        SCR_DrawCenterText();
        const std::vector<uint8_t> expected = Frame();

        Cvar_SetValue("scr_printspeed", c.speed);
        cl.intermission = 1;
        cl.time = 50;
        SCR_StartCenterText("Go north@and wait");
        cl.time = 50 + c.after;
        Clear();
        SCR_DrawCenterText();
        EXPECT_TRUE(Frame() == expected);
        EXPECT_GT(Changed(), 0);
    }
    // Nothing typed yet at the start.
    cl.time = 50;
    Clear();
    SCR_DrawCenterText();
    EXPECT_EQ(0, Changed());

    // A speed past any count types the whole text at once; one that is not a
    // number types nothing.
    cl.intermission = 0;
    SCR_StartCenterText("Go north@and wait");
    Clear();
    SCR_DrawCenterText();
    const std::vector<uint8_t> whole = Frame();
    cl.intermission = 1;
    cl.time = 50.5;
    Cvar_SetValue("scr_printspeed", 1e30f);
    Clear();
    SCR_DrawCenterText();
    EXPECT_TRUE(Frame() == whole);
    scr_printspeed.value = std::numeric_limits<float>::quiet_NaN();
    Clear();
    SCR_DrawCenterText();
    EXPECT_EQ(0, Changed());
    cl.intermission = 0;
}

}  // namespace
