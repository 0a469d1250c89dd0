// The window procedure: key tables and the action key's Enter, the stylus
// zones of portrait and landscape, the soft keypad, the top bar's buttons,
// the drag's view turns, and the painting of the top bar and keypad.
#include "tests/screen/vid_fixture.h"
#include "tools/screen_art.h"

namespace {

// Feeds the window procedure made-up device messages and checks what comes out as engine key
// events, stylus and view state, message boxes and display pixels. Input is queued first, then a
// pump dispatches it and turns changes of the key counter into a list of events to compare. The
// translation functions are also called directly, since they depend on state the messages share:
// the screen mode and the Enter swallowing. The fixture has to start the video layer and drain its
// start-up messages first, or those would mix with a test's own.
struct KeyEvent {
    int key;
    bool down;
    bool operator==(const KeyEvent& o) const { return key == o.key && down == o.down; }
};
// gtest finds this operator through the argument's namespace, so it has to stay beside KeyEvent;
// failed comparisons then print keys and directions.
std::ostream& operator<<(std::ostream& os, const KeyEvent& e) { return os << e.key << (e.down ? " down" : " up"); }

// After SetUp one message box is already on record from start-up, so tests that count boxes begin
// at one.
struct WndProcTest : VidTest {
    void SetUp() override {
        VidTest::SetUp();
        StartVideo();
        // Window creation and start-up leave messages waiting. They are dispatched here so that
        // the first PumpKeys of a test returns that test's events only.
        Pump();
        // Key messages from the host carry the game window's procedure.
        Cvar_RegisterVariable(&sensitivity);
        // The drag tests set this and the pitch factor by name through Cvar_Set, so both are
        // registered beforehand.
        Cvar_RegisterVariable(&m_yaw);
        Cvar_RegisterVariable(&m_pitch);
    }

    // Dispatches what waits, giving the key events in the order they were sent.
    static std::vector<KeyEvent> PumpKeys() {
        // An event is noticed by the key counter moving across one dispatch, and its direction is
        // read back from Key_Down straight after. One entry is recorded per message, so a message
        // that raised two key events would show only the last.
        std::vector<KeyEvent> events;
        DevMsg msg;
        while (DevWin_PeekMessage(&msg, nullptr, 0, 0, DEV_PM_REMOVE)) {
            const int32_t before = Key_EventCount;
            DevWin_DispatchMessage(&msg);
            if (Key_EventCount != before) events.push_back({Key_LastPress, Key_Down[Key_LastPress] != 0});
        }
        return events;
    }
    // Both messages are queued before either is handled, so a caller sees the state after the
    // lift. Tests that look at a held stylus queue the down message alone.
    static std::vector<KeyEvent> Tap(int x, int y) {
        DevTest_QueueStylus(DEV_STYLUS_DOWN, x, y);
        DevTest_QueueStylus(DEV_STYLUS_UP, x, y);
        return PumpKeys();
    }
    // Setting the variable alone changes nothing yet; the switch happens in the next present.
    // Despite its name it also takes mode 0, portrait.
    static void Landscape(int mode) {
        Cvar_SetValue("vid_mode", (float)mode);
        VID_PresentFrame();
        ASSERT_EQ(mode, current_mode);
    }
};

// One row gives the expected result for VID_TranslateKey in plain, and for both the shifted and
// the character translation in shifted.
struct KeyCase {
    int code;
    int plain;
    int shifted;
};

TEST_F(WndProcTest, KeyTablesGiveEngineKeys) {
    // The tables cover codes 0 to 255. The last rows probe outside them: 0x10041 would become 'A'
    // if it were cut to 16 bits, and -5 would index before the table, yet both must give 0.
    const KeyCase cases[] = {
        {0, 0, 0},       {91, 0, 0},        {8, 127, 127},     {16, 134, 134},    {37, 130, 130},
        {38, 128, 128},  {39, 131, 131},    {40, 129, 129},    {193, 207, 207},   {197, 211, 211},
        {'A', 'a', 'A'}, {'Z', 'z', 'Z'},   {'1', '1', '!'},   {'0', '0', ')'},   {'9', '9', '('},
        {186, ';', ':'}, {187, '=', '+'},   {188, ',', '<'},   {189, '-', '_'},   {190, '.', '>'},
        {191, '/', '?'}, {219, '[', '{'},   {220, '\\', '|'},  {221, ']', '}'},   {222, '\'', '"'},
        {27, 27, 27},    {32, 32, 32},      {'a', 'a', 'a'},   {255, 255, 255},   {256, 0, 0},
        {300, 0, 0},     {0x10041, 0, 0},   {-5, 0, 0},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(c.plain, VID_TranslateKey(c.code)) << c.code;
        EXPECT_EQ(c.shifted, VID_TranslateShiftedKey(c.code)) << c.code;
        EXPECT_EQ(c.shifted, VID_TranslateCharKey(c.code)) << c.code;
    }
}

TEST_F(WndProcTest, ArrowsTurnWithTheLandscapeScreen) {
    struct Turn {
        int mode;
        int device[4];  // up, down, left, right
        int engine[4];
    };
    // In portrait, device up, down, left and right give 128, 129, 130 and 131. Mode 1 turns them a
    // quarter, so device up gives 131, the portrait right. Mode 2 turns the other way, so device
    // up gives 130, the portrait left.
    const Turn turns[] = {
        {0, {38, 40, 37, 39}, {128, 129, 130, 131}},
        {1, {38, 40, 37, 39}, {131, 130, 128, 129}},
        {2, {38, 40, 37, 39}, {130, 131, 129, 128}},
    };
    for (const Turn& t : turns) {
        Landscape(t.mode);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(t.engine[i], VID_TranslateKey(t.device[i])) << "mode " << t.mode << " key " << t.device[i];
            EXPECT_EQ(t.engine[i], VID_TranslateShiftedKey(t.device[i])) << "mode " << t.mode;
        }
    }
}

TEST_F(WndProcTest, KeyMessagesUseShiftAndCapsLock) {
    // The key state is read as each message is handled, so each step is pumped on its own.
    DevTest_QueueKey('A', true);
    DevTest_QueueKey('A', false);
    std::vector<KeyEvent> want = {{'a', true}, {'a', false}};
    EXPECT_EQ(want, PumpKeys());
    // Shift is an engine key as well as a modifier, so its own press arrives as 134 before the
    // shifted '1' comes out as '!'.
    DevTest_QueueKey(DEV_VK_SHIFT, true);
    DevTest_QueueKey('1', true);
    want = {{134, true}, {'!', true}};
    EXPECT_EQ(want, PumpKeys());
    DevTest_QueueKey(DEV_VK_SHIFT, false);
    DevTest_QueueKey(DEV_VK_CAPITAL, true);  // Caps Lock toggles on
    DevTest_QueueKey(DEV_VK_CAPITAL, false);
    // The events of the Shift release and the Caps Lock tap are thrown away; this pump is there to
    // bring the modifier state up to date before the next keys.
    PumpKeys();
    // Caps Lock selects the whole shifted table and not just capital letters, so '2' gives '@'
    // here with Shift released. The character message adds a press with no release.
    DevTest_QueueKey('B', true);
    DevTest_QueueKey('2', true);
    DevTest_QueueChar('x');
    want = {{'B', true}, {'@', true}, {'x', true}};
    EXPECT_EQ(want, PumpKeys());
    // Codes past the tables give nothing.
    DevWin_PostMessage(Sys_MainWindow, DEV_WM_KEYDOWN, 256 + 'A', 0);
    DevWin_PostMessage(Sys_MainWindow, DEV_WM_CHAR, 0x10000 + 'a', 0);
    // Cut to a byte, the first code would be 'A', and cut to 16 bits, the second would be 'a'. An
    // empty list shows that the full value is checked before any lookup.
    EXPECT_TRUE(PumpKeys().empty());
}

TEST_F(WndProcTest, ActionKeySwallowsTheEnterThatFollows) {
    DevTest_QueueActionKey(true);
    DevTest_QueueActionKey(false);  // 134 up, then the device's 13 down and up
    DevTest_QueueKey(DEV_VK_RETURN, true);
    DevTest_QueueKey(DEV_VK_RETURN, false);
    // The action key comes through as 203 and the two Enter messages the device adds vanish. The
    // Return queued by the test is the third and fourth 13, past the two that are swallowed, so it
    // arrives whole.
    const std::vector<KeyEvent> want = {{203, true}, {203, false}, {13, true}, {13, false}};
    EXPECT_EQ(want, PumpKeys());
    EXPECT_EQ(0, key_swallow);

    // A 134 between the two Enters arms the swallowing again; characters share it.
    EXPECT_EQ(203, VID_TranslateKey(134));
    EXPECT_EQ(0, VID_TranslateCharKey(13));
    EXPECT_EQ(203, VID_TranslateShiftedKey(134));
    // The second 134 sets the allowance back to two and does not add to it. One Enter had been
    // swallowed before, so two more vanish here and the third gives 13; adding would have
    // swallowed that one too.
    EXPECT_EQ(0, VID_TranslateKey(13));
    EXPECT_EQ(0, VID_TranslateCharKey(13));
    EXPECT_EQ(13, VID_TranslateKey(13));
}

TEST_F(WndProcTest, KeysDuringAModeSwitchAreDropped) {
    // The flag is set by hand, with no real switch running, so all three messages meet the guard
    // in the procedure itself. A close that got through would ask its question and add a second
    // box.
    mode_change_active = 1;
    DevTest_QueueKey('A', true);
    DevTest_QueueChar('a');
    DevTest_QueueClose();
    EXPECT_TRUE(PumpKeys().empty());
    EXPECT_TRUE(DevTest_MessageBoxes().size() == 1);  // the about box only: the close was ignored
    mode_change_active = 0;
}

TEST_F(WndProcTest, SoundButtonTogglesMuteAndStartsALook) {
    snd_blocked = 1;
    cl.viewangles[YAW] = 45;
    cl.viewangles[PITCH] = 10;
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 30, 10);
    // One touch at x 30 does two jobs: it flips the mute and starts a look drag, but it sends no
    // key.
    EXPECT_TRUE(PumpKeys().empty());
    EXPECT_EQ(0, snd_blocked);
    EXPECT_EQ(1, stylus_look);
    EXPECT_EQ(1, stylus_down);
    // The view angles at the touch are kept as the base of the drag. Later moves are measured from
    // this base and the starting point, not from the previous move.
    EXPECT_EQ(45.0f, stylus_base_yaw);
    EXPECT_EQ(10.0f, stylus_base_pitch);
    EXPECT_EQ(Sys_MainWindow, DevTest_State().capture);
    DevTest_QueueStylus(DEV_STYLUS_UP, 30, 10);
    PumpKeys();
    EXPECT_EQ(0, stylus_look);
    EXPECT_EQ(0, stylus_down);
    Tap(30, 10);
    EXPECT_EQ(1, snd_blocked);
}

TEST_F(WndProcTest, CloseButtonAsksAndNoChangesNothing) {
    // The answer has to be queued before the tap, because the box opens and is answered while the
    // stylus message is being dispatched.
    DevTest_QueueMessageBoxAnswer(DEV_IDNO);
    Tap(220, 10);
    ASSERT_EQ(2u, DevTest_MessageBoxes().size());
    // Entry 0 is the box from start-up, so the question is entry 1.
    const DevTestMessageBox& box = DevTest_MessageBoxes()[1];
    EXPECT_EQ("Are you sure you want to quit?", box.text);
    EXPECT_EQ("Confirm Exit", box.caption);
    EXPECT_EQ(DEV_MB_YESNO | DEV_MB_ICONQUESTION | DEV_MB_SETFOREGROUND, box.type);
    EXPECT_EQ(0, stylus_look);  // the close zone is no view tap
}

TEST_F(WndProcTest, CloseAnsweredYesEndsTheProgram) {
    DevTest_QueueMessageBoxAnswer(DEV_IDYES);
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 230, 5);
    // Ending the program is a DeviceExit thrown out of the dispatch and through PumpKeys. Reaching
    // the line after the pump therefore means the program went on.
    try {
        PumpKeys();
        FAIL() << "a confirmed close went on";
    } catch (const DeviceExit& e) {
        EXPECT_EQ(0, e.code);
    }
}

TEST_F(WndProcTest, MinimiseWaitsForTheNextActivation) {
    // The activation is queued before the pump starts, so it is already waiting when the window
    // goes down. The key between the two shows that input is discarded until then.
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 10, 10);
    DevTest_QueueKey('A', true);     // dropped: minimised
    DevTest_QueueActivate(true);
    const std::vector<KeyEvent> during = PumpKeys();
    EXPECT_TRUE(during.empty());
    EXPECT_EQ(0, vid_minimized);
    EXPECT_FALSE(DevTest_State().minimised);
    EXPECT_TRUE(DevTest_State().taskbar_hidden);
    // Proof that dropping keys ended with the activation.
    DevTest_QueueKey('C', true);
    const std::vector<KeyEvent> want = {{'c', true}};
    EXPECT_EQ(want, PumpKeys());
}

TEST_F(WndProcTest, QuitWhileMinimisedEndsTheProgram) {
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 10, 10);
    DevTest_QueueQuit();
    // The exit leaves by exception from the minimised state, and the flag still has to be cleared
    // on that way out.
    EXPECT_THROW(PumpKeys(), DeviceExit);
    EXPECT_EQ(0, vid_minimized);
}

TEST_F(WndProcTest, KeypadTapsSendTheirKeyAndLiftReleasesIt) {
    struct PadCase {
        int x, y, key;
    };
    // Several points sit on either side of a border: in the left column y 211 still gives '1' and
    // 212 gives '3', and on the right y 253 gives 9 and 254 gives 'c'. The far corner (239, 319)
    // must still hit a key.
    const PadCase cases[] = {
        {10, 190, '1'},  {10, 211, '1'},  {10, 212, '3'},  {10, 250, '['},  {10, 280, 13}, {10, 300, 32},
        {40, 200, '2'},  {54, 238, '4'},  {40, 260, ']'},  {100, 190, 133}, {184, 310, '/'},
        {185, 190, 27},  {200, 230, 9},   {200, 253, 9},   {200, 254, 'c'}, {239, 319, '~'},
    };
    for (const PadCase& c : cases) {
        const std::vector<KeyEvent> want = {{c.key, true}, {c.key, false}};
        EXPECT_EQ(want, Tap(c.x, c.y)) << c.x << "," << c.y;
        // The lift finds the key to release in stylus_key, so it must be zero afterwards or a
        // later lift would release it again.
        EXPECT_EQ(0, stylus_key);
    }
}

TEST_F(WndProcTest, LookPadStartsADragWithoutAKey) {
    // This point lies in the keypad's part of the display, which starts at y 184, but in an area
    // that turns the view and has no key.
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 100, 250);
    EXPECT_TRUE(PumpKeys().empty());
    EXPECT_EQ(1, stylus_look);
    EXPECT_EQ(0, stylus_key);
    EXPECT_EQ(250, stylus_y);
}

TEST_F(WndProcTest, LandscapeEdgesSendTheirKeys) {
    struct EdgeCase {
        int mode, x, y, key;  // key 0: a look drag
    };
    // Coordinates are display pixels in portrait order whatever the mode. The same spot changes
    // meaning with the turn: (20, 160) gives 220 in mode 1 and 221 in mode 2, and (220, 160) the
    // reverse.
    const EdgeCase cases[] = {
        {1, 100, 300, 216}, {1, 200, 300, 217}, {1, 100, 30, 218}, {1, 200, 30, 219},
        {1, 20, 160, 220},  {1, 220, 160, 221}, {1, 120, 160, 0},  {2, 200, 20, 216},
        {2, 20, 20, 217},   {2, 200, 300, 218}, {2, 220, 160, 220}, {2, 20, 160, 221},
    };
    for (const EdgeCase& c : cases) {
        Landscape(c.mode);
        DevTest_QueueStylus(DEV_STYLUS_DOWN, c.x, c.y);
        const std::vector<KeyEvent> down = PumpKeys();
        if (c.key) {
            const std::vector<KeyEvent> want = {{c.key, true}};
            EXPECT_EQ(want, down) << c.mode << ": " << c.x << "," << c.y;
        } else {
            EXPECT_TRUE(down.empty());
            EXPECT_EQ(1, stylus_look);
        }
        // Lifting ends the held key or drag before the next case switches mode. The release events
        // are not compared here.
        DevTest_QueueStylus(DEV_STYLUS_UP, c.x, c.y);
        PumpKeys();
        EXPECT_EQ(nullptr, DevTest_State().capture);  // landscape lets go when lifted
    }
}

TEST_F(WndProcTest, DragTurnsTheViewAndTheEdgesTurnOnTheirOwn) {
    Cvar_Set("sensitivity", "2");
    Cvar_Set("m_yaw", "0.5");
    Cvar_Set("m_pitch", "0.25");
    cl.viewangles[YAW] = 90;
    cl.viewangles[PITCH] = 0;
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 120, 100);
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 121, 102);
    PumpKeys();
    // Each pixel counts for factor times sensitivity times 10. One pixel right is 1 * 0.5 * 2 * 10
    // = 10 degrees, taking yaw from 90 to 80, and two pixels down raise pitch by 2 * 0.25 * 2 * 10
    // = 10.
    EXPECT_FLOAT_EQ(90.0f - 1 * 0.5f * 2 * 10, cl.viewangles[YAW]);
    EXPECT_FLOAT_EQ(2 * 0.25f * 2 * 10, cl.viewangles[PITCH]);
    EXPECT_EQ(0.0f, stylus_yaw_rate);

    DevTest_QueueStylus(DEV_STYLUS_MOVE, 10, 100);  // the left edge zone (x < 20)
    PumpKeys();
    // In an edge zone the position sets a turning rate and no longer the angle, so yaw stays at
    // the 80 the last ordinary move gave.
    EXPECT_EQ(15.0f, stylus_yaw_rate);
    EXPECT_FLOAT_EQ(80.0f, cl.viewangles[YAW]);  // left as it was
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 230, 100);
    PumpKeys();
    EXPECT_EQ(-15.0f, stylus_yaw_rate);

    Cvar_Set("in_autoyawrate", "0");
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 10, 100);
    PumpKeys();
    EXPECT_EQ(0.0f, stylus_yaw_rate);
    // With the automatic turn off, the same point counts as an ordinary drag. It is measured from
    // the touch at x 120 with yaw 90, so 110 pixels left give 90 + 1100 = 1190; the result is not
    // wrapped to 360.
    EXPECT_FLOAT_EQ(90.0f + 110 * 0.5f * 2 * 10, cl.viewangles[YAW]);

    DevTest_QueueStylus(DEV_STYLUS_UP, 10, 100);
    PumpKeys();
    EXPECT_EQ(0.0f, stylus_yaw_rate);
    // Moves after the lift turn nothing.
    DevWin_PostMessage(Sys_MainWindow, DEV_WM_MOUSEMOVE, DEV_MK_LBUTTON, DevWin_MakePosition(50, 50));
    // The posted move still carries the button flag, so what stops the turn is the lift handled
    // earlier and not the message's own contents.
    const float yaw = cl.viewangles[YAW];
    PumpKeys();
    EXPECT_EQ(yaw, cl.viewangles[YAW]);
}

TEST_F(WndProcTest, PitchStaysInsideItsRangeAndDragsMayLeaveTheWindow) {
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_pitch", "0.022");
    cl.viewangles[PITCH] = 0;
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 120, 100);
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 120, 184);
    PumpKeys();
    // The small factor keeps both results inside the limits, here 18.48 and then -44, so the
    // arithmetic is checked before the clamping.
    EXPECT_FLOAT_EQ(84 * 0.022f * 10, cl.viewangles[PITCH]);
    // A captured drag above the window: y is negative, not 65,000 and more.
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 120, -100);
    PumpKeys();
    EXPECT_FLOAT_EQ(-200 * 0.022f * 10, cl.viewangles[PITCH]);
    Cvar_Set("m_pitch", "1");
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 120, 183);
    PumpKeys();
    // With a factor of 1 the drag asks for 83 * 10 = 830 and then -100 * 10 = -1000, which are
    // held at 80 and -70.
    EXPECT_EQ(80.0f, cl.viewangles[PITCH]);
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 120, 0);
    PumpKeys();
    EXPECT_EQ(-70.0f, cl.viewangles[PITCH]);
}

TEST_F(WndProcTest, PaintShowsTheTopBarClockAndKeypad) {
    std::vector<uint16_t> bar(SCREEN_ART_WIDTH * SCREEN_ART_TOP_BAR_HEIGHT), pad(SCREEN_ART_WIDTH * SCREEN_ART_KEYPAD_HEIGHT);
    ScreenArt_TopBar(bar.data());
    ScreenArt_Keypad(pad.data());
    uint16_t* display = DevTest_Display();
    // The display is filled with a marker first, so a pixel that still holds it was not painted.
    for (int i = 0; i < DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT; i++) display[i] = 0x1234;
    DevWin_InvalidateRect(Sys_MainWindow, nullptr, false);
    DevWin_UpdateWindow(Sys_MainWindow);
    int bar_bad = 0, pad_bad = 0, white = 0, black = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 240; x++) {
            // The clock's rectangle is kept out of the comparison with the art because its text
            // changes with the time.
            const bool clock = x >= vid_clock_rect.left && x < vid_clock_rect.right && y >= vid_clock_rect.top &&
                               y < vid_clock_rect.bottom;
            if (clock) {
                white += DisplayAt(x, y) == 0xFFFF;
                black += DisplayAt(x, y) == 0x0000;
            } else {
                bar_bad += DisplayAt(x, y) != bar[y * 240 + x];
            }
        }
    // The keypad fills the display from row 184, below the 24 rows of bar and 160 of view, to row
    // 319.
    for (int y = 0; y < 136; y++)
        for (int x = 0; x < 240; x++) pad_bad += DisplayAt(x, 184 + y) != pad[y * 240 + x];
    EXPECT_EQ(0, bar_bad);
    EXPECT_EQ(0, pad_bad);
    // The clock: black date and time on white, filling its rectangle.
    EXPECT_GT(black, 20);
    EXPECT_GT(white, black);
    // The sum equals the rectangle's 540 pixels only if each of them is pure black or pure white.
    EXPECT_EQ(30 * 18, white + black);
    EXPECT_EQ(0x1234, DisplayAt(0, 100));  // the view is the frame copy's, not the paint's

    // In landscape the paint leaves the screen to the frame.
    Landscape(1);
    // The mode switch presented a frame over the display, so the marker is written again before
    // the paint is tried.
    for (int i = 0; i < DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT; i++) display[i] = 0x1234;
    DevWin_InvalidateRect(Sys_MainWindow, nullptr, false);
    DevWin_UpdateWindow(Sys_MainWindow);
    EXPECT_EQ(0x1234, DisplayAt(5, 5));
}

TEST_F(WndProcTest, TopBarArtKeepsItsControlsInTheirZones) {
    std::vector<uint16_t> bar(SCREEN_ART_WIDTH * SCREEN_ART_TOP_BAR_HEIGHT);
    ScreenArt_TopBar(bar.data());
    // Each button's face is its own colour from edge to edge of its zone.
    EXPECT_EQ(SCREEN_ART_BUTTON, bar[12 * 240 + 3]);
    EXPECT_EQ(SCREEN_ART_BUTTON, bar[12 * 240 + 28]);
    EXPECT_EQ(SCREEN_ART_CLOSE, bar[12 * 240 + 220]);
    EXPECT_EQ(SCREEN_ART_BAR, bar[12 * 240 + 25]);   // the gap between minimise and sound
    EXPECT_EQ(SCREEN_ART_BAR, bar[12 * 240 + 216]);  // left of the close zone
}

}  // namespace
