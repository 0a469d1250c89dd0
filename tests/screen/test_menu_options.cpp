// The options, key binding, help and quit menus.
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/view.h"
#include "tests/screen/menu_fixture.h"

namespace {

using OptionsMenuTest = MenuTest;

// Only the address matters: a video hook that is not null makes the video row of the options menu
// exist.
void NoDraw() {}

// Each case is one key press on one row, mostly at the end of a range. Screen size moves by 10
// between 30 and 120. Gamma runs backwards: RIGHTARROW lowers it by 0.05, so 0.52 would become
// 0.47 and is held at 0.5, and LEFTARROW from 0.98 is held at 1. The m_pitch row flips the sign,
// and the two look rows toggle with either direction.
TEST_F(OptionsMenuTest, AdjustmentsStepAndStayInRange) {
    struct Case {
        int row;
        const char* var;
        const char* start;
        int key;
        float expected;
    } cases[] = {
        {3, "viewsize", "120", KEY_RIGHTARROW, 120}, {3, "viewsize", "30", KEY_LEFTARROW, 30},
        {3, "viewsize", "70", KEY_ENTER, 80},        {4, "gamma", "0.52", KEY_RIGHTARROW, 0.5f},
        {4, "gamma", "0.8", KEY_RIGHTARROW, 0.75f},  {4, "gamma", "0.98", KEY_LEFTARROW, 1},
        {5, "sensitivity", "11", KEY_RIGHTARROW, 11}, {5, "sensitivity", "3", KEY_LEFTARROW, 2.5f},
        {7, "bgmvolume", "0.95", KEY_RIGHTARROW, 1}, {8, "volume", "0.05", KEY_LEFTARROW, 0},
        {10, "m_pitch", "0.022", KEY_RIGHTARROW, -0.022f}, {11, "lookspring", "0", KEY_LEFTARROW, 1},
        {12, "lookstrafe", "1", KEY_ENTER, 0},
    };
    M_MenuOptions_f();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.var) + " from " + c.start);
        Var(c.var, c.start);
        m_options_cursor = c.row;
        Press(c.key);
        // Steps such as 0.05 have no exact float value, hence the tolerance.
        EXPECT_NEAR(c.expected, Value(c.var), 1e-5);
    }
}

// The music types form the ring none, midi, cd. Case is ignored, and an unknown type counts as
// none, so "other" steps right to midi.
TEST_F(OptionsMenuTest, MusicTypeStepsAndAlwaysRunSetsBothSpeeds) {
    struct Case {
        const char* start;
        int key;
        const char* expected;
    } music[] = {
        {"midi", KEY_LEFTARROW, "none"}, {"midi", KEY_RIGHTARROW, "cd"}, {"CD", KEY_RIGHTARROW, "none"},
        {"cd", KEY_LEFTARROW, "midi"},   {"none", KEY_LEFTARROW, "cd"},  {"other", KEY_RIGHTARROW, "midi"},
    };
    M_MenuOptions_f();
    m_options_cursor = 6;
    for (const Case& c : music) {
        Var("bgmtype", c.start);
        Press(c.key);
        EXPECT_STREQ(c.expected, Cvar_GetString("bgmtype")) << c.start;
    }
    m_options_cursor = 9;
    // The forward speed alone decides: 250 is above 200 and drops to 200, while 200 itself rises
    // to 400. The back speed starts at 123, which neither outcome gives, to show that it is
    // overwritten.
    for (auto [start, expected] : {std::pair{250.0f, 200.0f}, {200.0f, 400.0f}}) {
        Set("cl_forwardspeed", start);
        Set("cl_backspeed", 123);
        Press(KEY_RIGHTARROW);
        EXPECT_EQ(expected, Value("cl_forwardspeed"));
        EXPECT_EQ(expected, Value("cl_backspeed"));
    }
    // The crosshair record is written directly.
    m_options_cursor = 13;
    crosshair.value = 0;
    Press(KEY_ENTER);
    EXPECT_EQ(1, crosshair.value);
    Press(KEY_LEFTARROW);
    EXPECT_EQ(0, crosshair.value);
}

// Rows 15 and 16 depend on the video mode and the hook, so wrapping has to pass over whichever are
// absent, in both directions.
TEST_F(OptionsMenuTest, CursorCyclesThroughTheRowsThatExist) {
    vid_menu_draw_hook = NoDraw;
    M_MenuOptions_f();
    Press(KEY_UPARROW);
    EXPECT_EQ(15, m_options_cursor);   // the windowed-only row is skipped
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_options_cursor);
    Press(KEY_UPARROW);
    Press(KEY_ENTER);
    EXPECT_EQ(MENU_VIDEO, menu_state);
    // Without the video hook row 15 is gone too.
    vid_menu_draw_hook = nullptr;
    M_MenuOptions_f();
    m_options_cursor = 14;
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_options_cursor);
    Press(KEY_UPARROW);
    EXPECT_EQ(14, m_options_cursor);
    Press(KEY_ESCAPE);
    EXPECT_EQ(MENU_MAIN, menu_state);
}

TEST_F(OptionsMenuTest, EnterOnTheFirstRowsActs) {
    M_MenuOptions_f();
    m_options_cursor = 2;
    Press(KEY_ENTER);
    // Reading the queue also empties it, so the next check sees only what row 14 adds.
    EXPECT_EQ("exec default.cfg\n", Queued());
    m_options_cursor = 14;
    Press(KEY_ENTER);
    EXPECT_EQ("+mlook", Queued());
}

// Keys are found in the order of their key numbers, not in the order they were bound: space, then
// b, while z is a third match and is left out. The binding on a lies before b but is longer than
// the command, so it does not count. Places without a key hold -1.
TEST_F(OptionsMenuTest, FindKeysTakesTheFirstTwoExactBindings) {
    Key_SetBinding('z', "+jump");
    Key_SetBinding('b', "+jump");
    Key_SetBinding('a', "+jumpy");
    Key_SetBinding(KEY_SPACE, "+jump");
    int keys[2];
    M_FindKeysForCommand("+jump", keys);
    EXPECT_EQ(KEY_SPACE, keys[0]);
    EXPECT_EQ('b', keys[1]);
    M_FindKeysForCommand("+crouch", keys);
    EXPECT_EQ(-1, keys[0]);
    EXPECT_EQ(-1, keys[1]);
}

TEST_F(OptionsMenuTest, BindingMenuClearsBindsAndKeepsOtherRows) {
    Key_SetBinding('q', "impulse 10");
    Key_SetBinding('e', "impulse 10");
    // Begins with the command being cleared, so it would be lost if only the start were compared.
    Key_SetBinding('r', "impulse 100");
    M_MenuKeys_f();
    Press(KEY_DOWNARROW);   // "change weapon"
    Press(KEY_BACKSPACE);
    EXPECT_STREQ("", Key_Bindings[(int)'q']);
    EXPECT_STREQ("", Key_Bindings[(int)'e']);
    EXPECT_STREQ("impulse 100", Key_Bindings[(int)'r']);
    // ENTER on a row with two keys clears both before waiting.
    Key_SetBinding('q', "impulse 10");
    Key_SetBinding('e', "impulse 10");
    Press(KEY_ENTER);
    EXPECT_EQ(1, m_keys_waiting);
    EXPECT_STREQ("", Key_Bindings[(int)'q']);
    EXPECT_STREQ("", Key_Bindings[(int)'e']);
    // The backquote ends the wait without binding anything.
    Press('`');
    EXPECT_EQ(0, m_keys_waiting);
    EXPECT_EQ("", Queued());
    // With one key bound it stays while waiting; the key pressed is bound ahead of pending text.
    Key_SetBinding('q', "impulse 10");
    // Text already waiting in the command buffer shows that the bind is inserted in front of it
    // and not appended.
    Cbuf_AddText("echo later\n");
    Press(KEY_ENTER);
    EXPECT_STREQ("impulse 10", Key_Bindings[(int)'q']);
    Press('k');
    EXPECT_EQ("bind \"k\" \"impulse 10\"\n\necho later\n", Queued());
    // ESCAPE while waiting binds nothing.
    Press(KEY_ENTER);
    // While a key is awaited ESCAPE only ends the wait; the key menu itself stays open.
    Press(KEY_ESCAPE);
    EXPECT_EQ(0, m_keys_waiting);
    EXPECT_EQ(MENU_KEYS, menu_state);
    EXPECT_EQ("", Queued());
}

// The list has 43 rows (0 to 42) and shows 14 at a time. The window moves just far enough to keep
// the cursor inside: row 42 gives 42 - 13 = 29 as the first row, and row 14 gives 1.
TEST_F(OptionsMenuTest, BindingWindowFollowsTheCursor) {
    M_MenuKeys_f();
    Press(KEY_UPARROW);   // wraps to the last row
    EXPECT_EQ(42, m_keys_cursor);
    EXPECT_EQ(29, m_keys_first);
    Clear();
    M_KeysDraw();
    // Copied because the frame is cleared and drawn again below. The copy includes the guard bytes
    // in front of the frame, so reading it needs the kGuard offset.
    const std::vector<uint8_t> last(memory.begin(), memory.end());
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_keys_cursor);
    EXPECT_EQ(0, m_keys_first);
    for (int i = 0; i < 14; i++) Press(KEY_RIGHTARROW);
    EXPECT_EQ(14, m_keys_cursor);
    EXPECT_EQ(1, m_keys_first);
    // The last window shows the up arrow and not the down one.
    Clear();
    M_DrawGlyph(6, 48, 128);
    for (int y = 48; y < 56; y++)
        for (int x = 6; x < 14; x++) EXPECT_EQ(At(x, y), last[kGuard + y * kWidth + x]);
    bool down_arrow_area_clear = true;
    // The window's last line is at y = 48 + 13 * 8 = 152, where the down arrow would stand.
    for (int y = 152; y < 160; y++)
        for (int x = 6; x < 14; x++) down_arrow_area_clear &= last[kGuard + y * kWidth + x] == kBackground;
    EXPECT_TRUE(down_arrow_area_clear);
}

// There are five pages, 0 to 4. UPARROW and RIGHTARROW go forward and DOWNARROW goes back, so the
// first key wraps from 0 to 4.
TEST_F(OptionsMenuTest, HelpPagesWrap) {
    M_MenuHelp_f();
    Press(KEY_DOWNARROW);
    EXPECT_EQ(4, m_help_page);
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(0, m_help_page);
    Press({KEY_UPARROW, KEY_UPARROW});
    EXPECT_EQ(2, m_help_page);
    Press(KEY_ESCAPE);
    EXPECT_EQ(MENU_MAIN, menu_state);
}

TEST_F(OptionsMenuTest, QuitScreenCoversTheMenuAndRollsTwiceBeforeTheSecondRoll) {
    M_MenuMain_f();
    M_MenuQuit_f();
    EXPECT_EQ(MENU_QUIT, menu_state);
    EXPECT_EQ(MENU_MAIN, m_quit.covered_state);
    EXPECT_EQ(1, m_quit.was_in_menu);
    // Recording the covered menu again would store MENU_QUIT as the menu to go back to.
    M_MenuQuit_f();   // already up: nothing changes
    EXPECT_EQ(MENU_MAIN, m_quit.covered_state);
    // With no time passing the roll stands still, so the two frames can be compared.
    Host_FrameTime = 0;
    m_title_pos = m_plaque_pos = 1;
    DrawMenu();
    const std::vector<uint8_t> with_main(memory.begin(), memory.end());
    Clear();
    menu_state = MENU_MAIN;
    DrawMenu();
    // The main menu shows behind the roll, between the masks.
    int differing = 0;
    for (int y = 40; y < 160; y++)
        for (int x = 40; x < 300; x++) differing += At(x, y) != with_main[kGuard + y * kWidth + x];
    EXPECT_EQ(0, differing);
    // Two blank frames would also match, so the main menu must have drawn something.
    EXPECT_GT(Changed(), 0);
    menu_state = MENU_QUIT;
    Host_FrameTime = 1.0;
    int frames = 0;
    // The limit ends the loop if the roll never completes two passes; the checks below then fail.
    while (m_quit.passes < 2 && frames < 1000) {
        DrawMenu();
        frames++;
    }
    EXPECT_EQ(m_second_roll, m_quit.roll);
    EXPECT_EQ(M_SECOND_ROLL_LINES, m_quit.roll_lines);
    // (138 + 20) / 1.75 frames of one second a pass, twice.
    EXPECT_NEAR(2 * 91, frames, 2);
    for (int i = 0; i < 40; i++) DrawMenu();
    EXPECT_EQ(1, m_quit.sound_played);
}

}  // namespace
