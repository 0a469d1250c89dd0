// Keys: names, bindings with their '+' releases (the shifted release too),
// routing by destination, the console's edit line with history and TAB
// completion, the chat line, bind/unbind/unbindall and the bindings written
// into config.cfg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "screen/screen.h"

namespace {

// 4 << 20 is 4194304 bytes, or 4 MiB. The same constant sizes the malloc and tells Memory_Init how
// much it may use, so the two cannot drift apart.
constexpr int32_t kKeysMemory = 4 << 20;

// Returns the message of the fatal error that the action raises as a DeviceExit exception. If the
// action returns normally, the test is marked failed and the empty string lets the caller's
// comparison run on. An exception of another type is not caught here.
std::string KeysFatal(const std::function<void()>& action) {
    try {
        action();
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.code, 1);
        return exit.message;
    }
    ADD_FAILURE() << "no fatal error";
    return "";
}

// RecordLine is a plain function and has no fixture to write to, so its lines go into this global.
// SetUp empties it, or the lines of one test would be counted in the next.
std::vector<std::string> ran_lines;
// Keeps the arguments but not the command's name. Two commands registered on it can be told apart
// only by their arguments or by the number of lines.
void RecordLine() { ran_lines.push_back(Cmd_Args()); }

struct KeysTest : ::testing::Test {
    void* block = nullptr;

    void SetUp() override {
        // The order matters: the memory block is ready before the subsystems start, and the screen
        // size is set before Con_Setup. By the arithmetic in Widen, 240 pixels give 240 / 8 - 2 =
        // 28 console columns.
        DevTest_Reset();
        block = std::malloc(kKeysMemory);
        Memory_Init(block, kKeysMemory);
        Cbuf_Init();
        Cmd_Init();
        cls.state = CS_DISCONNECTED;
        vid.width = 240;
        vid.height = 160;
        Key_Init();
        Con_Setup();
        ran_lines.clear();
    }
    // From here until the next SetUp has run Memory_Init on a new block, nothing allocated from
    // this one may be touched.
    void TearDown() override { std::free(block); }

    // Shows the text queued in the command buffer without running or removing it. The length comes
    // from cursize, so the result does not depend on a terminating zero.
    std::string Pending() { return std::string((const char*)Cmd_Text.data, (size_t)Cmd_Text.cursize); }
    // Drops the queued text unrun, so that the next Pending shows only what was queued after this
    // point.
    void ClearPending() { SZ_Clear(&Cmd_Text); }
    void Bind(int key, const char* text) { Key_SetBinding(key, text); }
    void Press(int key) { Key_Event(key, true); }
    void Release(int key) { Key_Event(key, false); }
    // A whole keystroke. A binding with '+' therefore queues two lines, a plain one queues one.
    void Tap(int key) {
        Press(key);
        Release(key);
    }
    // Feeds the edit line directly and so passes by Key_Event: destination, shift state, bindings
    // and repeat counts play no part. The cast keeps a char above 127 from arriving as a negative
    // key.
    void Type(const std::string& text) {
        for (char c : text) Key_Console((unsigned char)c);
    }
    // The text includes the ']' prompt at index 0. An empty line thus reads "]", and its cursor
    // stands at 1.
    std::string EditText() { return Key_Lines[Key_EditLine]; }
    // Newest console line (trailing blanks dropped).
    std::string ConsoleLine(int back = 0) {
        // The console text is a ring of Con_TotalLines rows. A printed newline does not yet move
        // on to a blank row, so back = 0 finds the text printed last. The value of back must not
        // exceed Con_CurrentLine, because % keeps the sign of a negative number.
        int32_t row = (Con_CurrentLine - back) % Con_TotalLines;
        // Rows lie one after the other at a fixed width with no terminator between them, hence the
        // explicit length.
        std::string text(Con_Text + row * Con_LineWidth, (size_t)Con_LineWidth);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    void Run(const char* line) { Cmd_ExecuteLine(line, CMDSRC_LOCAL); }
    // 80 columns, so that long messages stay on one console line.
    void Widen() {
        // 656 pixels are 82 cells of 8, and two of them are margin, which leaves 80. The new width
        // takes effect only through the Con_CheckResize that follows.
        vid.width = 8 * 82;
        Con_CheckResize();
    }
};

// --- names ------------------------------------------------------------------------------

TEST_F(KeysTest, NamesToNumbers) {
    struct Case {
        const char* text;
        int keynum;
    };
    // A text of one character stands for its own code with its case kept: "a" is 97 and "A" is 65.
    // Longer names match in any case, so "EsCaPe" finds 27. The answer -1 means no such key.
    const Case cases[] = {
        {"escape", 27}, {"ESCAPE", 27}, {"EsCaPe", 27}, {"a", 97}, {"A", 65}, {";", 59},
        {"semicolon", 59}, {"SPACE", 32}, {"mouse1", 200}, {"aux32", 238}, {"PAUSE", 255},
        {"F12", 146}, {"", -1}, {"nokey", -1}, {"F13", -1},
        // A lone byte above 127 is no key (keys above 127 all have names).
        {"\xc3", -1}, {"\xff", -1},
        // The double-quote key's name in config.cfg.
        {"DOUBLEQUOTE", '"'}, {"\"", '"'},
    };
    for (const Case& c : cases) EXPECT_EQ(Key_StringToKeynum(c.text), c.keynum) << c.text;
    // A null name gets the same answer as an unknown one instead of being read.
    EXPECT_EQ(Key_StringToKeynum(nullptr), -1);
}

TEST_F(KeysTest, NumbersToNames) {
    struct Case {
        int keynum;
        const char* name;
    };
    // Codes 33 to 126 come back as the character itself, so 59 gives ";" although the table also
    // has a name for it. The blank, 32, needs its name. The value -1, which the opposite lookup
    // returns on failure, has a text of its own, and 300 is answered without reading past the
    // keys.
    const Case cases[] = {
        {-1, "<KEY NOT FOUND>"}, {33, "!"}, {97, "a"}, {126, "~"}, {59, ";"}, {32, "SPACE"},
        {9, "TAB"}, {127, "BACKSPACE"}, {128, "UPARROW"}, {200, "MOUSE1"}, {211, "AUX5"},
        {255, "PAUSE"}, {153, "<UNKNOWN KEYNUM>"}, {0, "<UNKNOWN KEYNUM>"}, {300, "<UNKNOWN KEYNUM>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Key_KeynumToString(c.keynum), c.name) << c.keynum;
}

TEST_F(KeysTest, NameTableHasEveryNamedKeyOnce) {
    int rows = 0;
    std::vector<int> seen(KEY_COUNT, 0);
    // The table has no stored length: a row with a null name ends it.
    for (const KeyName* kn = Key_NameTable; kn->name; kn++, rows++) {
        // These two checks stop the test on failure, because the number is used as an index into
        // seen right after them.
        ASSERT_GE(kn->keynum, 0);
        ASSERT_LT(kn->keynum, KEY_COUNT);
        // The increment yields the old count. The first row for a key compares 0 with 0, and a
        // second row for the same key compares 1 and fails.
        EXPECT_EQ(seen[kn->keynum]++, 0) << kn->name;
        EXPECT_EQ(Key_StringToKeynum(kn->name), kn->keynum);
    }
    // Pins the size of the table, so a named key that is added or dropped has to be reflected here
    // as well.
    EXPECT_EQ(rows, 71);
}

// --- bindings and their releases -----------------------------------------------------------

TEST_F(KeysTest, PlusBindingPressRepeatAndRelease) {
    // A '+' command carries the number of its key, 119 for 'w', and the '-' line on release
    // repeats it, so that the two can be matched.
    Bind('w', "+forward");
    Press('w');
    EXPECT_EQ(Pending(), "+forward 119\n");
    Press('w');
    Press('w');  // auto-repeat
    EXPECT_EQ(Pending(), "+forward 119\n");
    // The first press counts as 1 and the two repeats bring it to 3, although only the first one
    // queued a command.
    EXPECT_EQ(Key_Repeats[int('w')], 3);
    Release('w');
    EXPECT_EQ(Pending(), "+forward 119\n-forward 119\n");
    EXPECT_EQ(Key_Repeats[int('w')], 0);
    EXPECT_EQ(Key_Down[int('w')], 0);
}

TEST_F(KeysTest, PlainBindingRunsOnPressOnly) {
    Bind('p', "impulse 10");
    Tap('p');
    EXPECT_EQ(Pending(), "impulse 10\n");
}

TEST_F(KeysTest, BackspaceAndPauseRepeat) {
    Bind(KEY_PAUSE, "pause");
    Press(KEY_PAUSE);
    Press(KEY_PAUSE);
    // Two presses without a release in between run the binding twice. For these two keys the
    // repeat is let through, whereas 'w' above queued one line for three presses.
    EXPECT_EQ(Pending(), "pause\npause\n");
    Bind(KEY_BACKSPACE, "echo bs");
    ClearPending();
    Press(KEY_BACKSPACE);
    Press(KEY_BACKSPACE);
    EXPECT_EQ(Pending(), "echo bs\necho bs\n");
}

TEST_F(KeysTest, ReleaseAlsoReleasesTheShiftedCharacter) {
    Bind('1', "+attack");
    Bind('!', "+jump");
    Press(KEY_SHIFT);
    Press('1');
    ClearPending();
    // Shift comes up before the '1', so at the release nothing tells which of the two commands was
    // started. Both are stopped, and both lines carry 49, the code of '1', not the 33 of '!'.
    Release(KEY_SHIFT);
    Release('1');
    EXPECT_EQ(Pending(), "-attack 49\n-jump 49\n");

    // With the key itself unbound by hand (an empty line runs on the press),
    // the shifted character's '+' command still stops.
    ClearPending();
    Bind('1', "");
    Tap('1');
    EXPECT_EQ(Pending(), "\n-jump 49\n");
}

TEST_F(KeysTest, ReleasesGoOutWhateverTheDestination) {
    Bind('w', "+forward");
    for (KeyDest dest : {KEYDEST_GAME, KEYDEST_CONSOLE, KEYDEST_MESSAGE, KEYDEST_MENU}) {
        key_dest = dest;
        ClearPending();
        // No press came before this release and still the '-' line goes out. A key held down while
        // the console or the menu opens must stop its command, or the movement would go on.
        Release('w');
        EXPECT_EQ(Pending(), "-forward 119\n") << dest;
    }
}

TEST_F(KeysTest, UnboundButtonsSayHowToBindThem) {
    // The message has 33 characters and would wrap at the 28 columns that SetUp gives.
    Widen();
    Press(KEY_MOUSE2);
    EXPECT_EQ(ConsoleLine(), "MOUSE2 is unbound, hit F4 to set.");
    Release(KEY_MOUSE2);
    // An unbound button that was unbound by hand ("") stays quiet.
    Bind(KEY_MOUSE3, "");
    Press(KEY_MOUSE3);
    // The newest line is still the one from MOUSE2, which shows that nothing was printed for
    // MOUSE3.
    EXPECT_EQ(ConsoleLine(), "MOUSE2 is unbound, hit F4 to set.");
    // Keys below the buttons never say it.
    Press('q');
    EXPECT_EQ(ConsoleLine(), "MOUSE2 is unbound, hit F4 to set.");
}

TEST_F(KeysTest, KeysOutsideTheTablesAreIgnored) {
    for (int key : {-1, -200, 256, 1000}) {
        Key_Event(key, true);
        Key_Event(key, false);
    }
    // Such keys are turned away before they are counted, so they cannot use up the events a modal
    // wait is counting either.
    EXPECT_EQ(Key_EventCount, 0);
    EXPECT_EQ(Pending(), "");
    // There is nothing to compare after these calls; they must simply return. The last valid key
    // is 255, KEY_PAUSE, so 256 is the first one past the end.
    Key_SetBinding(-5, "x");
    Key_SetBinding(256, "x");
}

// --- routing by destination -----------------------------------------------------------------

TEST_F(KeysTest, PressesRouteByDestination) {
    struct Case {
        const char* name;
        KeyDest dest;
        // The value given to Con_ForcedUp. When it is set, a letter in the game goes to the edit
        // line as if the console had been opened.
        int forced_up;
        int key;
        bool runs_binding;     // else the key goes to the edit line, chat line or menu
    };
    const Case cases[] = {
        {"game letter", KEYDEST_GAME, 0, 'a', true},
        {"game letter, console forced up", KEYDEST_GAME, 1, 'a', false},
        {"game F1, console forced up", KEYDEST_GAME, 1, KEY_F1, true},
        {"game backquote, console forced up", KEYDEST_GAME, 1, '`', true},
        {"console letter", KEYDEST_CONSOLE, 0, 'a', false},
        {"console F1", KEYDEST_CONSOLE, 0, KEY_F1, true},
        {"console backquote", KEYDEST_CONSOLE, 0, '`', true},
        {"console tilde", KEYDEST_CONSOLE, 0, '~', true},
        {"console tab", KEYDEST_CONSOLE, 0, KEY_TAB, false},
        {"console home", KEYDEST_CONSOLE, 0, KEY_HOME, true},
        {"menu letter", KEYDEST_MENU, 0, 'a', false},
        {"menu F5", KEYDEST_MENU, 0, KEY_F5, true},
        {"menu AUX5", KEYDEST_MENU, 0, KEY_AUX5, true},
        {"menu AUX6", KEYDEST_MENU, 0, KEY_AUX6, false},
        {"message letter", KEYDEST_MESSAGE, 0, 'a', false},
        {"message F1", KEYDEST_MESSAGE, 0, KEY_F1, false},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh start: no key held, no chat text from an earlier row and an empty
        // command buffer.
        Key_ClearStates();
        Key_ChatLength = 0;
        Key_ChatBuffer[0] = 0;
        ClearPending();
        Bind(c.key, "echo bound");
        key_dest = c.dest;
        Con_ForcedUp = c.forced_up;
        Tap(c.key);
        // The key is bound in each row, so an empty buffer means that the destination took the
        // press instead of the binding.
        EXPECT_EQ(Pending(), c.runs_binding ? "echo bound\n" : "") << c.name;
        // The letter rows also check where the character ended up: in the chat buffer, in the menu
        // with the edit line untouched, or on the edit line. The last case covers the open console
        // and the one forced up.
        if (!c.runs_binding && c.key == 'a') {
            if (c.dest == KEYDEST_MESSAGE) {
                EXPECT_STREQ(Key_ChatBuffer, "a") << c.name;
            } else if (c.dest == KEYDEST_MENU) {
                EXPECT_EQ(EditText(), "]") << c.name;
            } else {
                EXPECT_EQ(EditText(), "]a") << c.name;
            }
        }
        // Cuts the line right after the prompt and puts the cursor back, or the 'a' of this row
        // would still stand there in the next one.
        Key_Lines[Key_EditLine][1] = 0;
        Key_LinePos = 1;
    }
}

TEST_F(KeysTest, BacktickAndTildeNeverReachTheEditLine) {
    key_dest = KEYDEST_CONSOLE;
    Press(KEY_SHIFT);
    // With shift held this key would give '~'. Both characters are left to their bindings, and as
    // there are none here, the taps have no effect.
    Tap('`');
    Release(KEY_SHIFT);
    Tap('`');
    Tap('~');
    EXPECT_EQ(EditText(), "]");
}

TEST_F(KeysTest, ShiftGivesTheShiftedCharacter) {
    key_dest = KEYDEST_CONSOLE;
    Press(KEY_SHIFT);
    // Expected in order: A ! " { | ?. The 'z' follows after shift has been released and stays
    // lower case.
    for (int key : {'a', '1', '\'', '[', '\\', '/'}) Tap(key);
    Release(KEY_SHIFT);
    Tap('z');
    EXPECT_EQ(EditText(), "]A!\"{|?z");
}

TEST_F(KeysTest, EscapeByDestination) {
    key_dest = KEYDEST_MESSAGE;
    // The letters travel through Key_Event to the chat line, so Escape has text to throw away.
    for (char c : std::string("half")) Tap(c);
    Tap(KEY_ESCAPE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(Key_ChatLength, 0);
    EXPECT_STREQ(Key_ChatBuffer, "");
    // Escape's own binding never runs: it belongs to the menu.
    Bind(KEY_ESCAPE, "echo esc");
    Tap(KEY_ESCAPE);
    EXPECT_EQ(Pending(), "");
}

TEST_F(KeysTest, BadDestinationIsFatal) {
    // No KeyDest has the value 7, so the routing finds no branch for it.
    key_dest = static_cast<KeyDest>(7);
    EXPECT_EQ(KeysFatal([] { Key_Event('a', true); }), "Bad key_dest");
    EXPECT_EQ(KeysFatal([] { Key_Event(KEY_ESCAPE, true); }), "Bad key_dest");
    // Releases and bound keys are never routed by destination.
    Key_Event('a', false);
    Key_Event(KEY_ESCAPE, false);
}

TEST_F(KeysTest, CtrlAltDelIsFatal) {
    // Ctrl and Alt are already held when Del arrives; the press of Del is what raises the error.
    Press(KEY_CTRL);
    Press(KEY_ALT);
    EXPECT_EQ(KeysFatal([] { Key_Event(KEY_DEL, true); }), "ctrl-alt-del pressed");
}

TEST_F(KeysTest, ModalWaitSwallowsAPressAndItsRelease) {
    Bind('y', "echo y");
    // Each event adds one to the count and is swallowed while the result is not above zero: the
    // press gives -1, the release 0. The next press gives 1 and runs its binding. The swallowed
    // press is still noted in Key_LastPress, which is where a waiting caller can find it.
    Key_EventCount = -2;
    Press('y');
    EXPECT_EQ(Key_LastPress, 'y');
    Release('y');
    EXPECT_EQ(Key_EventCount, 0);
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(Key_Down[int('y')], 0);
    Press('y');
    EXPECT_EQ(Pending(), "echo y\n");
}

TEST_F(KeysTest, DemoPlaybackTurnsConsoleKeysIntoTheMenu) {
    cls.demoplayback = 1;
    Bind('a', "echo a");
    Bind(KEY_F1, "echo f1");
    Tap('a');
    // The binding of 'a' would run in the game, but during playback the press goes to the menu. F1
    // keeps its binding.
    EXPECT_EQ(Pending(), "");
    Tap(KEY_F1);
    EXPECT_EQ(Pending(), "echo f1\n");
}

TEST_F(KeysTest, LastIntermissionScreenQueuesTheNextMap) {
    cl.intermission = 12;
    Bind('a', "echo a");
    Tap('a');
    // The map line is queued once, by the press alone, and ahead of the key's own binding. At 11
    // the key acts as usual.
    EXPECT_EQ(Pending(), "map keep1\necho a\n");
    ClearPending();
    cl.intermission = 11;
    Tap('a');
    EXPECT_EQ(Pending(), "echo a\n");
}

TEST_F(KeysTest, ClearStatesReleasesEverythingSilently) {
    Bind('w', "+forward");
    Press('w');
    Press(KEY_SHIFT);
    ClearPending();
    Key_ClearStates();
    // The held '+forward' gets no '-forward' line, so this call clears the key state without
    // stopping commands that are already running.
    EXPECT_EQ(Pending(), "");
    for (int i = 0; i < KEY_COUNT; i++) {
        EXPECT_EQ(Key_Down[i], 0);
        EXPECT_EQ(Key_Repeats[i], 0);
    }
    EXPECT_EQ(Key_ShiftDown, 0);
    key_dest = KEYDEST_CONSOLE;
    // Types a small 'b', which shows that the shift held before is forgotten too.
    Tap('b');
    EXPECT_EQ(EditText(), "]b");
}

// --- the edit line --------------------------------------------------------------------------------

TEST_F(KeysTest, TypingAndBackspace) {
    key_dest = KEYDEST_CONSOLE;
    struct Case {
        std::vector<int> keys;
        const char* line;
        int pos;
    };
    // The cursor counts the prompt, so three letters end at 4. The left arrow rubs out a character
    // just as backspace does, and neither can go below 1, where the prompt would be lost.
    const Case cases[] = {
        {{'a', 'b', 'c'}, "]abc", 4},
        {{'a', 'b', KEY_BACKSPACE}, "]a", 2},
        {{'a', KEY_LEFTARROW}, "]", 1},
        {{KEY_BACKSPACE, KEY_BACKSPACE}, "]", 1},
        {{'a', KEY_BACKSPACE, 'z'}, "]z", 2},
        {{'x', 1, 31, 200, 'y'}, "]xy", 3},  // other keys are not typed
    };
    for (const Case& c : cases) {
        Key_Lines[Key_EditLine][1] = 0;
        Key_LinePos = 1;
        for (int k : c.keys) Key_Console(k);
        EXPECT_EQ(EditText(), c.line);
        EXPECT_EQ(Key_LinePos, c.pos);
    }
}

TEST_F(KeysTest, EnterSendsOnlyWhatIsLeftOfTheLine) {
    Type("echo hix");
    Key_Console(KEY_BACKSPACE);
    Key_Console(KEY_ENTER);
    // The command leaves out the prompt and gains a newline, while the console shows the prompt.
    // The rubbed-out 'x' may appear in neither. Editing then moves on to the next slot of the
    // history.
    EXPECT_EQ(Pending(), "echo hi\n");
    EXPECT_EQ(ConsoleLine(), "]echo hi");
    EXPECT_EQ(Key_EditLine, 1);
    EXPECT_EQ(Key_HistoryLine, 1);
    EXPECT_EQ(EditText(), "]");
    EXPECT_EQ(Key_LinePos, 1);
}

TEST_F(KeysTest, EditLineStopsAt255Characters) {
    // Of the 300 letters 254 fit, which with the prompt makes 255. The command drops the prompt
    // and adds a newline: 254 + 1 is 255 again.
    for (int i = 0; i < 300; i++) Key_Console('a' + i % 26);
    EXPECT_EQ(Key_LinePos, 255);
    EXPECT_EQ(EditText().size(), 255u);
    Key_Console(KEY_ENTER);
    EXPECT_EQ(Pending().size(), 255u);
}

TEST_F(KeysTest, HistoryUpAndDown) {
    for (const char* line : {"one", "two", "three"}) {
        Type(line);
        Key_Console(KEY_ENTER);
    }
    struct Step {
        int key;
        const char* line;
    };
    // The three lines lie in slots 0 to 2 and editing goes on in slot 3. The fourth Up ends in
    // slot 4, the oldest of the ring, and Down skips the empty slots from there back to "one".
    // Down on the newest line stays where it is.
    const Step steps[] = {
        {KEY_UPARROW, "]three"}, {KEY_UPARROW, "]two"}, {KEY_UPARROW, "]one"},
        // Past the oldest: the oldest slot of the ring, which is empty.
        {KEY_UPARROW, "]"},
        {KEY_DOWNARROW, "]one"}, {KEY_DOWNARROW, "]two"}, {KEY_DOWNARROW, "]three"},
        {KEY_DOWNARROW, "]"}, {KEY_DOWNARROW, "]"},
    };
    for (const Step& s : steps) {
        Key_Console(s.key);
        EXPECT_EQ(EditText(), s.line);
        EXPECT_EQ(Key_LinePos, (int)strlen(s.line));
    }
    // A recalled line is sent again and becomes the newest.
    Key_Console(KEY_UPARROW);
    Key_Console(KEY_UPARROW);
    ClearPending();
    Key_Console(KEY_ENTER);
    EXPECT_EQ(Pending(), "two\n");
    Key_Console(KEY_UPARROW);
    EXPECT_EQ(EditText(), "]two");
}

TEST_F(KeysTest, HistoryWithNothingTyped) {
    Key_Console(KEY_UPARROW);
    EXPECT_EQ(EditText(), "]");
    EXPECT_EQ(Key_LinePos, 1);
    Key_Console(KEY_DOWNARROW);
    EXPECT_EQ(EditText(), "]");
}

TEST_F(KeysTest, HistoryRingWrapsAfter32Lines) {
    for (int i = 0; i < 40; i++) {
        Type("cmd" + std::to_string(i));
        Key_Console(KEY_ENTER);
    }
    // Slot 40 % 32 = 8 is now being edited, which leaves 31 slots for history: from cmd39 down to
    // cmd9. The slot of cmd8 is the one in use.
    EXPECT_EQ(Key_EditLine, 40 % 32);
    std::vector<std::string> seen;
    for (int i = 0; i < 31; i++) {
        Key_Console(KEY_UPARROW);
        seen.push_back(EditText());
    }
    EXPECT_EQ(seen.front(), "]cmd39");
    EXPECT_EQ(seen.back(), "]cmd9");
}

// Completion looks only at the names, so these two need not do anything.
void TestCommandA() {}
void TestCommandB() {}

TEST_F(KeysTest, TabCompletesCommandsThenVariables) {
    Cmd_AddCommand("zzalpha", TestCommandA);
    Cmd_AddCommand("zzalps", TestCommandB);  // newer: found first
    // Registered by address, so both variables are static and stay valid after the test body ends.
    // The second one also starts with "zzal" and shows that commands win over variables.
    static Cvar zzvar = {"zzvariable", const_cast<char*>("1"), 0, 0, 0.0f, nullptr};
    static Cvar zzalvar = {"zzalvar", const_cast<char*>("1"), 0, 0, 0.0f, nullptr};
    Cvar_RegisterVariable(&zzvar);
    Cvar_RegisterVariable(&zzalvar);
    struct Case {
        const char* typed;
        const char* line;
    };
    const Case cases[] = {
        {"zzal", "]zzalps "},       // commands first, newest first
        {"zzalp", "]zzalps "},
        {"zzalph", "]zzalpha "},
        {"zzv", "]zzvariable "},    // no command: a variable
        {"zzq", "]zzq"},            // no match: unchanged
        {"", "]"},                  // empty: nothing
        {"ZZAL", "]ZZAL"},          // completion is case-sensitive
    };
    for (const Case& c : cases) {
        Key_Lines[Key_EditLine][1] = 0;
        Key_LinePos = 1;
        Type(c.typed);
        Key_Console(KEY_TAB);
        // A match replaces the typed text and adds a blank, and the cursor goes behind that blank.
        EXPECT_EQ(EditText(), c.line) << c.typed;
        EXPECT_EQ(Key_LinePos, (int)strlen(c.line)) << c.typed;
    }
    // Typing goes on after the blank.
    Key_Lines[Key_EditLine][1] = 0;
    Key_LinePos = 1;
    Type("zzv");
    Key_Console(KEY_TAB);
    Type("0");
    Key_Console(KEY_ENTER);
    EXPECT_EQ(Pending(), "zzvariable 0\n");
}

TEST_F(KeysTest, PageKeysScrollTheConsole) {
    // 585 lines, 160 / 8 = 20 rows: at most 564 back.
    struct Step {
        int key;
        int32_t back;
    };
    // The limit is 585 - 20 - 1 = 564. Page keys move by 2 lines and stop at both ends.
    const Step steps[] = {
        {KEY_PGUP, 2}, {KEY_PGUP, 4}, {KEY_PGDN, 2}, {KEY_PGDN, 0}, {KEY_PGDN, 0},
        {KEY_HOME, 564}, {KEY_PGUP, 564}, {KEY_PGDN, 562}, {KEY_END, 0},
    };
    for (const Step& s : steps) {
        Key_Console(s.key);
        EXPECT_EQ(Con_BackScroll, s.back) << s.key;
    }
    // A screen taller than the text never scrolls back below zero.
    vid.height = 8 * 600;
    Key_Console(KEY_HOME);
    EXPECT_EQ(Con_BackScroll, 0);
    Key_Console(KEY_PGUP);
    EXPECT_EQ(Con_BackScroll, 0);
}

// --- the chat line --------------------------------------------------------------------------------

TEST_F(KeysTest, ChatLineBecomesASayCommand) {
    struct Case {
        int team;
        std::string typed;
        const char* command;
    };
    const Case cases[] = {
        {0, "hello", "say \"hello\"\n"},
        {1, "go left", "say_team \"go left\"\n"},
        {0, "", "say \"\"\n"},
        // A double quote cannot end the quoted text early.
        {0, "x\";quit;\"", "say \"x';quit;'\"\n"},
    };
    for (const Case& c : cases) {
        ClearPending();
        // Enter hands the keys back to the game, so each row has to select the chat line again.
        key_dest = KEYDEST_MESSAGE;
        Key_TeamMessage = c.team;
        for (char ch : c.typed) Key_Message(ch);
        Key_Message(KEY_ENTER);
        EXPECT_EQ(Pending(), c.command);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(Key_ChatLength, 0);
    }
}

TEST_F(KeysTest, InjectedChatRunsOnlySay) {
    Cmd_AddCommand("say", RecordLine);
    Cmd_AddCommand("pwned", RecordLine);
    key_dest = KEYDEST_MESSAGE;
    // If the quote got through, the text would end after "hi" and pwned would run as a second
    // command, leaving two recorded lines instead of one.
    for (char ch : std::string("hi\";pwned;\"")) Key_Message(ch);
    Key_Message(KEY_ENTER);
    Cbuf_Execute();
    ASSERT_EQ(ran_lines.size(), 1u);
    EXPECT_EQ(ran_lines[0], "\"hi';pwned;'\"");
}

TEST_F(KeysTest, ChatLineLimitsAndBackspace) {
    key_dest = KEYDEST_MESSAGE;
    for (int i = 0; i < 40; i++) Key_Message('a' + i % 26);
    // Of the 40 letters the first 31 stay and the rest are dropped.
    EXPECT_EQ(Key_ChatLength, 31);
    EXPECT_EQ(strlen(Key_ChatBuffer), 31u);
    Key_Message(KEY_BACKSPACE);
    EXPECT_EQ(Key_ChatLength, 30);
    Key_Message('!');
    Key_Message(KEY_TAB);       // ignored
    Key_Message(KEY_UPARROW);   // ignored
    EXPECT_EQ(Key_ChatLength, 31);
    EXPECT_EQ(Key_ChatBuffer[30], '!');
    // More backspaces than characters: the length stops at 0 and the chat line stays open.
    for (int i = 0; i < 40; i++) Key_Message(KEY_BACKSPACE);
    EXPECT_EQ(Key_ChatLength, 0);
    EXPECT_EQ(key_dest, KEYDEST_MESSAGE);
}

// --- bind, unbind, unbindall ----------------------------------------------------------------------

TEST_F(KeysTest, BindCommandMessages) {
    Widen();
    struct Case {
        const char* line;
        const char* printed;
    };
    // The rows build on each other. SPACE starts without a binding, then gets one, and after
    // unbind it holds an empty text, which prints as "" rather than as "is not bound".
    const Case cases[] = {
        {"bind", "bind <key> [command] : attach a command to a key"},
        {"bind a b c", "bind <key> [command] : attach a command to a key"},
        {"bind nokey +jump", "\"nokey\" isn't a valid key"},
        {"bind SPACE", "\"SPACE\" is not bound"},
        {"bind space +jump", nullptr},
        {"bind space", "\"space\" = \"+jump\""},
        {"bind x \"say hi; echo two\"", nullptr},
        {"bind x", "\"x\" = \"say hi; echo two\""},
        {"unbind", "unbind <key> : remove commands from a key"},
        {"unbind a b", "unbind <key> : remove commands from a key"},
        {"unbind nokey", "\"nokey\" isn't a valid key"},
        {"unbind space", nullptr},
        {"bind space", "\"space\" = \"\""},
        {"bind \"\xc3\" +jump", "\"\xc3\" isn't a valid key"},
        {"unbind \"\xff\"", "\"\xff\" isn't a valid key"},
    };
    for (const Case& c : cases) {
        // A marker line: if the command prints nothing, this is still the newest line, and a
        // message left by the row before cannot pass for a new one.
        Con_Printf("-\n");
        Run(c.line);
        EXPECT_EQ(ConsoleLine(), c.printed ? c.printed : "-") << c.line;
    }
    EXPECT_STREQ(Key_Bindings[int('x')], "say hi; echo two");
    EXPECT_STREQ(Key_Bindings[int(' ')], "");
}

TEST_F(KeysTest, UnbindallEmptiesOnlyBoundKeys) {
    Bind('a', "+left");
    Bind(KEY_F3, "quit");
    Run("unbindall");
    // Keys that had a binding now hold an empty text, while the others stay null. The difference
    // shows: a mouse button with null prints the hint about F4, one with "" stays quiet.
    EXPECT_STREQ(Key_Bindings[int('a')], "");
    EXPECT_STREQ(Key_Bindings[KEY_F3], "");
    for (int i = 0; i < KEY_COUNT; i++) {
        if (i != 'a' && i != KEY_F3) {
            EXPECT_EQ(Key_Bindings[i], nullptr) << i;
        }
    }
}

TEST_F(KeysTest, RebindingReplacesTheZoneCopy) {
    // Short and long texts take turns, so the old copy cannot simply be overwritten in place. The
    // last index, 1999, is odd and leaves "+attack". The heap check then looks for damage from all
    // the replacing.
    for (int i = 0; i < 2000; i++) Key_SetBinding('k', i % 2 ? "+attack" : "impulse 7 with a longer text");
    EXPECT_STREQ(Key_Bindings[int('k')], "+attack");
    Z_CheckHeap();
}

// --- config.cfg -----------------------------------------------------------------------------------

std::string WriteBindings() {
    FILE* f = tmpfile();
    Key_WriteBindings(f);
    std::string text;
    // The same stream is written and then read, which needs a repositioning in between.
    rewind(f);
    // An int, so that EOF stays distinct from each possible byte.
    int c;
    while ((c = fgetc(f)) != EOF) text += (char)c;
    fclose(f);
    return text;
}

TEST_F(KeysTest, WriteBindingsLines) {
    Bind('w', "+forward");
    Bind(' ', "+jump");
    Bind(';', "echo semi");
    Bind(KEY_MOUSE1, "+attack");
    Bind('q', "");          // unbound by hand: not written
    Bind(KEY_F1, "help");
    // The lines come in the order of key numbers, not in the order of the Bind calls: 32, 59, 119,
    // then F1 and MOUSE1.
    EXPECT_EQ(WriteBindings(),
              "bind \"SPACE\" \"+jump\"\n"
              "bind \";\" \"echo semi\"\n"
              "bind \"w\" \"+forward\"\n"
              "bind \"F1\" \"help\"\n"
              "bind \"MOUSE1\" \"+attack\"\n");
}

TEST_F(KeysTest, WrittenBindingsNeverBreakOutOfTheirQuotes) {
    Cmd_AddCommand("pwned", RecordLine);
    Bind('"', "+speed");
    Bind('e', "echo \"x\";pwned;\"");
    Bind('n', "echo a\npwned\r");
    const std::string text = WriteBindings();
    // Inside a binding a double quote becomes a single one, and a newline or carriage return
    // becomes a blank. The quote key itself is written by name.
    EXPECT_EQ(text,
              "bind \"DOUBLEQUOTE\" \"+speed\"\n"
              "bind \"e\" \"echo 'x';pwned;'\"\n"
              "bind \"n\" \"echo a pwned \"\n");

    // Read back as config.cfg is: every line is one bind and nothing else runs.
    Run("unbindall");
    Cbuf_AddText(text.c_str());
    Cbuf_Execute();
    EXPECT_TRUE(ran_lines.empty());
    EXPECT_STREQ(Key_Bindings[int('"')], "+speed");
    EXPECT_STREQ(Key_Bindings[int('e')], "echo 'x';pwned;'");
    EXPECT_STREQ(Key_Bindings[int('n')], "echo a pwned ");
}

TEST_F(KeysTest, WrittenBindingsReadBackTheSame) {
    struct Case {
        int key;
        const char* binding;
    };
    // These hold characters that could upset the parser: a semicolon, a single quote, two slashes
    // and a brace. Double quotes and line breaks are left out, since writing changes them and they
    // would not read back the same.
    const Case cases[] = {
        {'w', "+forward"}, {' ', "+jump"}, {';', "echo semi;echo colon"}, {'\'', "+klook"},
        {'/', "say //not a comment"}, {KEY_TAB, "+showscores"}, {KEY_AUX32, "impulse 99"},
        {KEY_PAUSE, "pause"}, {'{', "echo {"}, {KEY_UPARROW, "+forward"},
    };
    for (const Case& c : cases) Bind(c.key, c.binding);
    const std::string text = WriteBindings();
    Run("unbindall");
    Cbuf_AddText(text.c_str());
    Cbuf_Execute();
    for (const Case& c : cases) EXPECT_STREQ(Key_Bindings[c.key], c.binding) << c.key;
}

}  // namespace
