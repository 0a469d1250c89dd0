// The SDL backend in a window of SDL's dummy video driver: typing as a real
// keyboard sends it, the boxes drawn in the game's own window, the picture
// on the window surface, and the way back from a minimised window.
#ifdef TORVI_HAVE_SDL

#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/keys.h"
#include "platform/dev_box.h"
#include "platform/dev_internal.h"
#include "platform/dev_sdl.h"
#include "tests/engine_reset.h"
#include "tools/sample_data.h"

namespace {

// Checks the SDL backend by putting synthetic events into SDL's own queue and looking at what
// comes out the other end. The fixture starts the backend in a temporary root, and the Push
// helpers build the events. The typing tests run the whole program with a second thread as the
// keyboard; the others call the message box or present directly, or pump a small window whose
// procedure logs messages in a shared vector. That log has to be emptied before the step under
// test. Positions are worked out in device pixels and multiplied by the scale for the window.
constexpr int kScale = 2;

// The SDL backend started on the dummy driver, at scale 2, in a fresh root.
struct SdlWindowTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        char templ[] = "/tmp/torvi-sdlwin-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        root = templ;
        // The environment has to be in place before the backend starts, since SDL picks its
        // drivers when it initialises. The scale of 2 set here must agree with kScale, or the
        // click positions and surface checks below miss their pixels.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TORVI_SCALE", "2", 1);
        TestEngine_KeepFirstValues();
        DevTest_Reset(root.c_str());
        DevSdl_ResetInstance();
        // Compares with the SDL backend by name, so a start that ended up on another backend stops
        // the test here.
        ASSERT_EQ(DEV_BACKEND_SDL, DevSys_StartBackend(true));
    }
    void TearDown() override {
        // The backend stops first, while the engine state and the root folder still exist; the
        // folder goes last.
        DevSys_StopBackend();
        TestEngine_ResetState();
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

// The event is zeroed first, so fields not set here, such as the window id and the repeat count,
// are 0. SDL copies the event into its queue, so the local may go out of scope.
void PushKey(SDL_Keycode sym, bool down, uint16_t mod = 0) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void PushText(const char* text) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // Copies one byte less than the field holds; the memset has already put the closing zero
    // there. Longer text would be cut.
    strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

// x and y are window pixels, so a caller starting from device pixels must scale them first.
void PushClick(int x, int y, bool down) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void PushWindowEvent(uint8_t what) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    SDL_PushEvent(&e);
}

// Presses one character's key as a keyboard does: the key goes down, SDL
// sends its text, the key is held and let go.
void Type(char c, std::chrono::milliseconds hold) {
    // Of the shifted characters, just the capitals and '!' are known here. For 'H' the key sent is
    // 'h' with left shift held, while the text event carries 'H'; for '!' the key is 1. Another
    // shifted symbol in a typing case would need its own mapping.
    bool shift = (c >= 'A' && c <= 'Z') || c == '!';
    SDL_Keycode sym = c == '!' ? SDLK_1 : (c >= 'A' && c <= 'Z') ? (SDL_Keycode)(c - 'A' + 'a') : (SDL_Keycode)c;
    uint16_t mod = shift ? KMOD_LSHIFT : 0;
    if (shift) PushKey(SDLK_LSHIFT, true, mod);
    PushKey(sym, true, mod);
    const char text[2] = {c, 0};
    PushText(text);
    // The pause lets the game, running on the other thread, see the key as held. With a hold of 80
    // ms, the key is down for 80 ms and 40 ms pass before the next one.
    std::this_thread::sleep_for(hold);
    PushKey(sym, false, mod);
    if (shift) PushKey(SDLK_LSHIFT, false);
    std::this_thread::sleep_for(hold / 2);
}

// --- typing --------------------------------------------------------------------------------

struct TypingCase {
    const char* typed;
};

class SdlTyping : public SdlWindowTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(SdlTyping, TheConsoleLineHoldsExactlyWhatWasTyped) {
    std::string error;
    ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    // Both answers are queued before the program runs, in the order the boxes come up, so neither
    // box waits for input.
    DevTest_QueueMessageBoxAnswer(DEV_IDOK);   // the about box
    DevTest_QueueMessageBoxAnswer(DEV_IDYES);  // "Are you sure you want to quit?"
    const std::string typed = GetParam().typed;
    std::atomic<bool> running{true};
    // Types once the console is up, then closes the window.
    std::thread keyboard([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The game's thread changes key_dest, so the volatile read makes the loop fetch it again
        // on each pass. The running flag ends the wait if the program exits before its console
        // opens.
        while (running && *(volatile KeyDest*)&key_dest != KEYDEST_CONSOLE) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (char c : typed) {
            if (!running) return;
            Type(c, std::chrono::milliseconds(80));
        }
        SDL_Event quit;
        memset(&quit, 0, sizeof quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    std::u16string line = u"-heapsize 8000 +toggleconsole";
    // Stays -1 if WinMain returns normally, so the check for 0 below also demands that the program
    // left through DeviceExit.
    int code = -1;
    try {
        WinMain(DevSys_ProgramInstance(), nullptr, line.data(), DEV_SW_SHOW);
    } catch (const DeviceExit& e) {
        code = e.code;
    }
    // Cleared before the join so that a keyboard thread still waiting or typing gives up. The join
    // must come before the locals it captured by reference go away.
    running = false;
    keyboard.join();
    EXPECT_EQ(0, code);
    // Enter is not pressed, so the text is still in the edit line after the game has ended. The +
    // 1 skips the line's first character, which was not typed.
    EXPECT_EQ(typed, std::string(Key_Lines[Key_EditLine] + 1));
}

INSTANTIATE_TEST_SUITE_P(Lines, SdlTyping,
                         ::testing::Values(TypingCase{"save s1"}, TypingCase{"connect 127.0.0.1"},
                                           TypingCase{"echo 678"}, TypingCase{"echo Hi!"}),
                         // Named by their place: the default name would be the case's bytes,
                         // a pointer that differs from run to run.
                         [](const ::testing::TestParamInfo<TypingCase>& info) {
                             return "Line" + std::to_string(info.index);
                         });

// --- the message box in the window ----------------------------------------------------------

struct BoxCase {
    const char* what;
    uint32_t type;
    // Queues the input for one case; it gets the box's layout so that clicks can be aimed at its
    // parts.
    std::function<void(const DevBoxLayout&)> push;
    int answer;
};

// Takes the midpoint in device pixels and then scales it. Edges 10 and 21 give 31 / 2 = 15, and so
// window pixel 30.
int Centre(int a, int b) { return (a + b) / 2 * kScale; }

TEST_F(SdlWindowTest, TheBoxIsAnsweredByItsButtonsEnterEscapeAndTheCloseBox) {
    const char* text = "Are you sure you want to quit?";
    const BoxCase cases[] = {
        {"Enter", DEV_MB_OK, [](const DevBoxLayout&) { PushKey(SDLK_RETURN, true); }, DEV_IDOK},
        {"Enter on a question", DEV_MB_YESNO, [](const DevBoxLayout&) { PushKey(SDLK_RETURN, true); }, DEV_IDYES},
        {"Escape", DEV_MB_OK, [](const DevBoxLayout&) { PushKey(SDLK_ESCAPE, true); }, DEV_IDOK},
        {"Escape on a question", DEV_MB_YESNO, [](const DevBoxLayout&) { PushKey(SDLK_ESCAPE, true); }, DEV_IDNO},
        {"the right arrow and Enter", DEV_MB_YESNO,
         [](const DevBoxLayout&) {
             PushKey(SDLK_RIGHT, true);
             PushKey(SDLK_RETURN, true);
         },
         DEV_IDNO},
        {"the OK button", DEV_MB_OK,
         [](const DevBoxLayout& b) {
             PushClick(Centre(b.buttons[0].left, b.buttons[0].right), Centre(b.buttons[0].top, b.buttons[0].bottom), true);
         },
         DEV_IDOK},
        {"the No button", DEV_MB_YESNO,
         [](const DevBoxLayout& b) {
             PushClick(Centre(b.buttons[1].left, b.buttons[1].right), Centre(b.buttons[1].top, b.buttons[1].bottom), true);
         },
         DEV_IDNO},
        {"a click beside the buttons, then Yes", DEV_MB_YESNO,
         [](const DevBoxLayout& b) {
             // Lands one device pixel in from the frame's left edge and two up from its bottom
             // value. The box must ignore it and stay up for the click on Yes that follows.
             PushClick(Centre(b.frame.left, b.frame.left + 2), Centre(b.frame.bottom - 3, b.frame.bottom - 1), true);
             PushClick(Centre(b.buttons[0].left, b.buttons[0].right), Centre(b.buttons[0].top, b.buttons[0].bottom), true);
         },
         DEV_IDYES},
        {"the close box", DEV_MB_YESNO,
         [](const DevBoxLayout& b) {
             PushClick(Centre(b.close.left, b.close.right), Centre(b.close.top, b.close.bottom), true);
         },
         DEV_IDNO},
        {"the window's close", DEV_MB_OKCANCEL,
         [](const DevBoxLayout&) { PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }, DEV_IDCANCEL},
        {"the host's quit", DEV_MB_OK,
         [](const DevBoxLayout&) {
             SDL_Event e;
             memset(&e, 0, sizeof e);
             e.type = SDL_QUIT;
             SDL_PushEvent(&e);
         },
         DEV_IDOK},
    };
    for (const BoxCase& c : cases) {
        DevBoxLayout layout;
        // Uses the same text, title and type as the call below, so the button positions match the
        // box that is really shown.
        DevBox_Layout(text, "Confirm Exit", c.type, &layout);
        // The input goes in first because message_box does not return until it has an answer; the
        // events wait in the queue.
        c.push(layout);
        EXPECT_EQ(c.answer, dev_sdl_backend.message_box(text, "Confirm Exit", c.type)) << c.what;
        // Drops whatever the box left unread, so that it cannot answer the next case's box.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(SdlWindowTest, AStopSignalEndsTheBoxAtOnce) {
    // What SIGTERM does: the box gives way and the game gets its quit.
    DevInput_QuitFromSignal();
    // No input was queued, so the stop request alone must end the box, and a question then counts
    // as answered No.
    EXPECT_EQ(DEV_IDNO, dev_sdl_backend.message_box("Quit?", "Confirm Exit", DEV_MB_YESNO));
}

// Filled by Record and read by the tests. It outlives a single test, so MakeGameWindow empties it.
std::vector<DevMsg> recorded;
intptr_t Record(DevWnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Painting and creation are left out of the log, but still get the default handling, so that
    // tests can count the input messages.
    if (message != DEV_WM_PAINT && message != DEV_WM_CREATE)
        recorded.push_back(DevMsg{w, message, wparam, lparam, 0, {0, 0}});
    return DevWin_DefWindowProc(w, message, wparam, lparam);
}

DevWnd MakeGameWindow() {
    recorded.clear();
    DevWndClass cls{};
    cls.window_proc = Record;
    cls.class_name = u"TestGame";
    DevWin_RegisterClass(&cls);
    DevWnd w = DevWin_CreateWindow(0, u"TestGame", u"Game", DEV_WS_VISIBLE, DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT,
                                   DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    DevWin_ShowWindow(w, DEV_SW_SHOW);
    return w;
}

// Runs until the queue is empty. Nothing translates keys between the peek and the dispatch, so a
// DEV_WM_CHAR in the log does not come from a translation step in this loop.
void PumpAll() {
    DevMsg m;
    while (DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE)) DevWin_DispatchMessage(&m);
}

bool Has(uint32_t message) {
    for (const DevMsg& m : recorded)
        if (m.message == message) return true;
    return false;
}

TEST_F(SdlWindowTest, TheKeyThatAnswersTheBoxIsNotTheGames) {
    MakeGameWindow();
    PumpAll();
    recorded.clear();
    // The whole keystroke is queued before the box opens. The key going down is enough to answer
    // Yes, so the text and the release behind it must be discarded too, not left for the game.
    PushKey(SDLK_y, true);
    PushText("y");
    PushKey(SDLK_y, false);
    EXPECT_EQ(DEV_IDYES, dev_sdl_backend.message_box("Quit?", "Confirm Exit", DEV_MB_YESNO));
    PumpAll();
    EXPECT_FALSE(Has(DEV_WM_KEYDOWN));
    EXPECT_FALSE(Has(DEV_WM_KEYUP));
    EXPECT_FALSE(Has(DEV_WM_CHAR));
}

// The window surface of the dummy driver is plain memory: what a present put there.
SDL_Surface* WindowSurface() {
    // The backend's window id is not known here, so low ids are tried in turn; SDL returns null
    // for an id without a window. The surface belongs to the window and must not be freed.
    for (Uint32 id = 1; id < 16; id++)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetWindowSurface(w);
    return nullptr;
}

uint32_t SurfacePixel(SDL_Surface* s, int x, int y) {
    // The pitch is in bytes and may be more than the width times the pixel size, so rows are
    // stepped by it. The reads below suit formats of 2 or 4 bytes per pixel.
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    if (s->format->BytesPerPixel == 2) return *reinterpret_cast<const uint16_t*>(p);
    return *reinterpret_cast<const uint32_t*>(p);
}

// The surface's pixel for a 16-bit display pixel, by SDL's own conversion.
uint32_t Converted(SDL_Surface* s, uint16_t v) {
    uint32_t out = 0;
    EXPECT_EQ(0, SDL_ConvertPixels(1, 1, SDL_PIXELFORMAT_RGB565, &v, 2, s->format->format, &out, 4));
    // A 16-bit format fills just two bytes of out, so the value is cut to the width SurfacePixel
    // returns.
    return s->format->BytesPerPixel == 2 ? (out & 0xFFFF) : out;
}

TEST_F(SdlWindowTest, PresentShowsEachDevicePixelScaledAndOnlyRowsThatChanged) {
    const DevBackendOps* b = Dev_Backend();
    std::vector<uint16_t> display(DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT);
    // Scatters the values so that neighbouring pixels differ and a shifted or swapped copy shows
    // up: pixel 0 is 0 and pixel 1 is 28403.
    for (size_t i = 0; i < display.size(); i++) display[i] = (uint16_t)(i * 2654435761u >> 7);
    b->present(display.data());
    SDL_Surface* s = WindowSurface();
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(DEV_DISPLAY_WIDTH * kScale, s->w);
    ASSERT_EQ(DEV_DISPLAY_HEIGHT * kScale, s->h);
    // The four corners catch errors at the edges; the two inner points catch a wrong stride or
    // scale. Device pixel (17, 200) must fill surface pixels (34, 400) to (35, 401), which k walks
    // as the four cells of a 2 by 2 block.
    const int points[][2] = {{0, 0}, {239, 0}, {0, 319}, {239, 319}, {17, 200}, {120, 160}};
    for (const auto& p : points)
        for (int k = 0; k < kScale * kScale; k++)
            EXPECT_EQ(Converted(s, display[p[1] * DEV_DISPLAY_WIDTH + p[0]]),
                      SurfacePixel(s, p[0] * kScale + k % kScale, p[1] * kScale + k / kScale))
                << p[0] << "," << p[1];

    // Marks on the surface stay where the picture did not change.
    auto mark = [&](int y) { *reinterpret_cast<uint8_t*>(static_cast<uint8_t*>(s->pixels) + y * kScale * s->pitch) ^= 0x5A; };
    // Flips bits in the first byte of the row's leftmost pixel, directly on the surface. A later
    // present that redraws the row wipes the mark out; one that skips it leaves the mark.
    mark(10);
    mark(200);
    const uint32_t marked10 = SurfacePixel(s, 0, 10 * kScale), marked200 = SurfacePixel(s, 0, 200 * kScale);
    b->present(display.data());
    EXPECT_EQ(marked10, SurfacePixel(s, 0, 10 * kScale));
    // Changes column 5 while the mark sits in column 0, so the mark's disappearance shows that the
    // row is redrawn across, not just at the changed pixel.
    display[200 * DEV_DISPLAY_WIDTH + 5] ^= 0xFFFF;  // row 200 changes
    b->present(display.data());
    EXPECT_EQ(marked10, SurfacePixel(s, 0, 10 * kScale));
    EXPECT_NE(marked200, SurfacePixel(s, 0, 200 * kScale));
    EXPECT_EQ(Converted(s, display[200 * DEV_DISPLAY_WIDTH]), SurfacePixel(s, 0, 200 * kScale));
    // The extra 1 reads the lower right cell of the scaled block, surface pixel (11, 401), so the
    // block's far corner must have changed as well.
    EXPECT_EQ(Converted(s, display[200 * DEV_DISPLAY_WIDTH + 5]), SurfacePixel(s, 5 * kScale + 1, 200 * kScale + 1));
}

// --- the way back from a minimised window ---------------------------------------------------

TEST_F(SdlWindowTest, AMinimisedGameComesBackOnTheHostsRestoreAKeyOrAClick) {
    struct Case {
        const char* what;
        std::function<void()> push;
    } cases[] = {
        {"a click on the window", [] { PushClick(100, 100, true); PushClick(100, 100, false); }},
        {"a key", [] { PushKey(SDLK_a, true); PushText("a"); PushKey(SDLK_a, false); }},
        {"the host's restore", [] { PushWindowEvent(SDL_WINDOWEVENT_RESTORED); }},
        {"the focus", [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }},
    };
    DevWnd w = MakeGameWindow();
    PumpAll();  // the host's own news of the window being shown
    for (const Case& c : cases) {
        // Each case starts by minimising the same window again, and the assert below makes sure
        // there is something to come back from.
        DevWin_ShowWindow(w, DEV_SW_MINIMIZE);
        PumpAll();
        ASSERT_TRUE(DevTest_State().minimised) << c.what;
        // Drops the messages of the minimising itself, so that the activation found below must
        // come from the pushed event.
        recorded.clear();
        c.push();
        PumpAll();
        EXPECT_FALSE(DevTest_State().minimised) << c.what;
        bool activated = false;
        for (const DevMsg& m : recorded) activated |= m.message == DEV_WM_ACTIVATE && m.wparam == DEV_WA_ACTIVE;
        EXPECT_TRUE(activated) << c.what;
        // What brought it back is not also a tap or a key for the game.
        EXPECT_FALSE(Has(DEV_WM_LBUTTONDOWN)) << c.what;
        EXPECT_FALSE(Has(DEV_WM_LBUTTONUP)) << c.what;
        EXPECT_FALSE(Has(DEV_WM_KEYDOWN)) << c.what;
        EXPECT_FALSE(Has(DEV_WM_KEYUP)) << c.what;
        EXPECT_FALSE(Has(DEV_WM_CHAR)) << c.what;
    }
}

// The counterpart of the minimised case: the same keystroke must get through here, or the checks
// for absent keys would pass even if no key ever arrived.
TEST_F(SdlWindowTest, KeysOfAWindowThatIsNotMinimisedReachTheGame) {
    MakeGameWindow();
    PumpAll();
    recorded.clear();
    PushKey(SDLK_a, true);
    PushText("a");
    PushKey(SDLK_a, false);
    PumpAll();
    // Two messages exactly: the text "a" belongs to the key that is down, so it must not arrive as
    // a separate character. The assert also guards the indexing below.
    ASSERT_EQ(2u, recorded.size());
    EXPECT_EQ(DEV_WM_KEYDOWN, recorded[0].message);
    EXPECT_EQ((uintptr_t)'A', recorded[0].wparam);
    EXPECT_EQ(DEV_WM_KEYUP, recorded[1].message);
}

TEST_F(SdlWindowTest, TextThatNoKeyCarriesBecomesCharacters) {
    // What an input method composes arrives as text alone.
    MakeGameWindow();
    PumpAll();
    recorded.clear();
    // Shift is held but gives no text, so "#" must not be taken for the text of that key. "ok"
    // comes with no key down and must become two character messages, in order.
    PushKey(SDLK_LSHIFT, true, KMOD_LSHIFT);  // no text of its own
    PushText("#");
    PushKey(SDLK_LSHIFT, false);
    PushText("ok");
    PumpAll();
    std::string chars;
    for (const DevMsg& m : recorded)
        if (m.message == DEV_WM_CHAR) chars += (char)m.wparam;
    EXPECT_EQ("#ok", chars);
}

}  // namespace

#endif  // TORVI_HAVE_SDL
