// Keys and bindings.
#include "core/keys.h"

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "screen/screen.h"

// Turns key presses and releases into queued console commands, console or chat text, or menu
// input. Key_Event is the entry: it records the key's state, then key_dest, Key_ConsoleKeys and
// Key_MenuBound decide whether a press runs its binding or goes to Key_Console, Key_Message or
// M_HandleKey. Bindings and typed lines are not executed here; they are appended to the command
// buffer with Cbuf_AddText. Key_Init must run before the first event, since it fills the routing
// and shift tables and puts the prompt into every history line.
KeyDest key_dest = KEYDEST_GAME;

const KeyName Key_NameTable[] = {
    {"TAB", KEY_TAB},
    {"ENTER", KEY_ENTER},
    {"ESCAPE", KEY_ESCAPE},
    {"SPACE", KEY_SPACE},
    {"BACKSPACE", KEY_BACKSPACE},
    {"UPARROW", KEY_UPARROW},
    {"DOWNARROW", KEY_DOWNARROW},
    {"LEFTARROW", KEY_LEFTARROW},
    {"RIGHTARROW", KEY_RIGHTARROW},
    {"ALT", KEY_ALT},
    {"CTRL", KEY_CTRL},
    {"SHIFT", KEY_SHIFT},
    {"F1", KEY_F1},
    {"F2", KEY_F2},
    {"F3", KEY_F3},
    {"F4", KEY_F4},
    {"F5", KEY_F5},
    {"F6", KEY_F6},
    {"F7", KEY_F7},
    {"F8", KEY_F8},
    {"F9", KEY_F9},
    {"F10", KEY_F10},
    {"F11", KEY_F11},
    {"F12", KEY_F12},
    {"INS", KEY_INS},
    {"DEL", KEY_DEL},
    {"PGDN", KEY_PGDN},
    {"PGUP", KEY_PGUP},
    {"HOME", KEY_HOME},
    {"END", KEY_END},
    {"MOUSE1", KEY_MOUSE1},
    {"MOUSE2", KEY_MOUSE2},
    {"MOUSE3", KEY_MOUSE3},
    {"JOY1", KEY_JOY1},
    {"JOY2", KEY_JOY2},
    {"JOY3", KEY_JOY3},
    {"JOY4", KEY_JOY4},
    {"AUX1", KEY_AUX1},
    {"AUX2", KEY_AUX2},
    {"AUX3", KEY_AUX3},
    {"AUX4", KEY_AUX4},
    {"AUX5", KEY_AUX5},
    {"AUX6", KEY_AUX6},
    {"AUX7", KEY_AUX7},
    {"AUX8", KEY_AUX8},
    {"AUX9", KEY_AUX9},
    {"AUX10", KEY_AUX10},
    {"AUX11", KEY_AUX11},
    {"AUX12", KEY_AUX12},
    {"AUX13", KEY_AUX13},
    {"AUX14", KEY_AUX14},
    {"AUX15", KEY_AUX15},
    {"AUX16", KEY_AUX16},
    {"AUX17", KEY_AUX17},
    {"AUX18", KEY_AUX18},
    {"AUX19", KEY_AUX19},
    {"AUX20", KEY_AUX20},
    {"AUX21", KEY_AUX21},
    {"AUX22", KEY_AUX22},
    {"AUX23", KEY_AUX23},
    {"AUX24", KEY_AUX24},
    {"AUX25", KEY_AUX25},
    {"AUX26", KEY_AUX26},
    {"AUX27", KEY_AUX27},
    {"AUX28", KEY_AUX28},
    {"AUX29", KEY_AUX29},
    {"AUX30", KEY_AUX30},
    {"AUX31", KEY_AUX31},
    {"AUX32", KEY_AUX32},
    {"PAUSE", KEY_PAUSE},
    {"SEMICOLON", KEY_SEMICOLON},
    {nullptr, 0},
};
// Lookups stop at the null name and not at a count, so the end row must stay last.
static_assert(sizeof Key_NameTable / sizeof Key_NameTable[0] == 72, "71 named keys and the end row");

// The double-quote key's own name cannot stand between quotes, so config.cfg
// names it thus; bind and unbind accept it too.
static const char key_quote_name[] = "DOUBLEQUOTE";

char* Key_Bindings[KEY_COUNT];
int32_t Key_Down[KEY_COUNT];
int32_t Key_Repeats[KEY_COUNT];
// Non-zero for keys the console takes as text or editing; with the console open, other keys still
// run their bindings.
int32_t Key_ConsoleKeys[KEY_COUNT];
// Non-zero for keys whose binding runs even while the menu has the input.
int32_t Key_MenuBound[KEY_COUNT];
// The character a key gives with SHIFT held; a key without a shifted form maps to itself, which
// Key_Event relies on when it handles releases.
int32_t Key_ShiftTable[KEY_COUNT];
int32_t Key_ShiftDown;

// A ring: the line being edited is one of its slots, and the lines entered before lie behind it.
char Key_Lines[KEY_HISTORY_LINES][KEY_LINE_SIZE];
int32_t Key_EditLine;
// The slot last recalled with the arrows; equal to Key_EditLine while no older line is being
// browsed.
int32_t Key_HistoryLine;
int32_t Key_LinePos = 1;

char Key_ChatBuffer[CHAT_BUFFER_SIZE];
int32_t Key_ChatLength;
int32_t Key_TeamMessage;

// Set to -2, it swallows two events (reaching -1, then 0), and the third, reaching 1, is handled
// again.
int32_t Key_EventCount;
int32_t Key_LastPress;

// A binding's command line with its key number: the longest token a bind
// line can carry plus the number and the line end.
constexpr int KEY_COMMAND_SIZE = COM_TOKEN_SIZE + 32;
// Wraps slot numbers both ways: (31 + 1) & 31 is 0, and (0 - 1) & 31 is 31.
constexpr int KEY_HISTORY_MASK = KEY_HISTORY_LINES - 1;
static_assert((KEY_HISTORY_LINES & KEY_HISTORY_MASK) == 0, "the history is a power-of-two ring");

static bool Key_IsKey(int keynum) { return keynum >= 0 && keynum < KEY_COUNT; }

// --- names ------------------------------------------------------------------------

int Key_StringToKeynum(const char* text) {
    // A single character stands for its own code, case included, so "a" is 97 and "A" is 65.
    // Longer names are looked up in the table, then compared with the double quote's special name.
    if (!text || !text[0]) {
        return -1;
    }
    if (!text[1]) {
        // Keys above 127 all have names; a lone high byte is no key.
        const int code = (signed char)text[0];
        // The cast to signed char makes bytes from 128 up negative whatever the compiler's plain
        // char is: 0xE9 becomes -23 and is refused.
        return code < 0 ? -1 : code;
    }
    for (const KeyName* kn = Key_NameTable; kn->name; kn++) {
        if (!COM_Strcasecmp(text, kn->name)) {
            return kn->keynum;
        }
    }
    if (!COM_Strcasecmp(text, key_quote_name)) {
        return '"';
    }
    return -1;
}

const char* Key_KeynumToString(int keynum) {
    // One buffer shared by all calls, so two results for printable keys cannot be used in the same
    // expression.
    static char one[2];
    if (keynum == -1) {
        return "<KEY NOT FOUND>";
    }
    // Blank (32) and BACKSPACE (127) are left out and found by name below. A semicolon comes back
    // as ";" from here, so its table row only serves the way from name to number.
    if (keynum > 32 && keynum < 127) {
        one[0] = (char)keynum;
        one[1] = 0;
        return one;
    }
    for (const KeyName* kn = Key_NameTable; kn->name; kn++) {
        if (kn->keynum == keynum) {
            return kn->name;
        }
    }
    return "<UNKNOWN KEYNUM>";
}

// --- bindings -----------------------------------------------------------------------

void Key_SetBinding(int keynum, const char* binding) {
    // An invalid number is ignored. The binding is copied, but it must not be the key's own
    // present string, because that is freed before the copy is made.
    if (!Key_IsKey(keynum)) {
        return;
    }
    if (Key_Bindings[keynum]) {
        Z_Free(Key_Bindings[keynum]);
        Key_Bindings[keynum] = nullptr;
    }
    const int32_t length = COM_Strlen(binding);
    char* copy = static_cast<char*>(Z_Malloc((int64_t)length + 1));
    memcpy(copy, binding, (size_t)length + 1);
    Key_Bindings[keynum] = copy;
}

void Key_Bind_f() {
    const int c = Cmd_Argc();
    // The count includes "bind" itself, so a command of several words has to come quoted as one
    // argument; bind x say hi has four and only prints the usage.
    if (c != 2 && c != 3) {
        Con_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    const int b = Key_StringToKeynum(Cmd_Argv(1));
    if (b == -1) {
        Con_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    if (c == 2) {
        if (Key_Bindings[b]) {
            Con_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), Key_Bindings[b]);
        } else {
            Con_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        }
        return;
    }
    Key_SetBinding(b, Cmd_Argv(2));
}

void Key_Unbind_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    const int b = Key_StringToKeynum(Cmd_Argv(1));
    if (b == -1) {
        Con_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    // Stores an empty string and not null: the key then counts as bound to nothing,
    // Key_WriteBindings skips it, and a button no longer prints the unbound message.
    Key_SetBinding(b, "");
}

void Key_Unbindall_f() {
    for (int i = 0; i < KEY_COUNT; i++) {
        // Keys never bound stay null, so no empty strings are allocated for them.
        if (Key_Bindings[i]) {
            Key_SetBinding(i, "");
        }
    }
}

// Writes text between the quotes of a config line: a double quote would end
// the quoted text early and let the rest run as commands of its own, and a
// line break would end the line, so they are written as a single quote and a
// blank.
static void Key_WriteQuoted(FILE* stream, const char* text) {
    fputc('"', stream);
    for (const char* p = text; *p; p++) {
        int c = (unsigned char)*p;
        if (c == '"') {
            c = '\'';
        } else if (c < ' ') {
            c = ' ';
        }
        fputc(c, stream);
    }
    fputc('"', stream);
}

void Key_WriteBindings(FILE* stream) {
    for (int i = 0; i < KEY_COUNT; i++) {
        const char* binding = Key_Bindings[i];
        // Skips both kinds of unbound key, null and "".
        if (!binding || !binding[0]) {
            continue;
        }
        fputs("bind ", stream);
        Key_WriteQuoted(stream, i == '"' ? key_quote_name : Key_KeynumToString(i));
        fputc(' ', stream);
        Key_WriteQuoted(stream, binding);
        fputc('\n', stream);
    }
}

// Queues a binding's command line whole: with its key number for a '+' or '-'
// command, else alone. A line that cannot be formatted whole is dropped, since
// a cut line would lose its end and run into the next.
static void Key_QueueBinding(char sign, const char* command, int keynum) {
    char line[KEY_COMMAND_SIZE];
    // With a sign, '+', "forward" and key 119 give "+forward 119"; press and release carry the
    // same number. Without a sign the binding goes out unchanged.
    const int n = sign ? snprintf(line, sizeof line, "%c%s %i\n", sign, command, keynum)
                       : snprintf(line, sizeof line, "%s\n", command);
    // snprintf returns the length the whole line needs, so a result of sizeof line or more means
    // it was cut.
    if (n > 0 && n < (int)sizeof line) {
        Cbuf_AddText(line);
    }
}

// The release of a '+' binding: "-name key".
static void Key_QueueRelease(const char* binding, int keynum) {
    // Bindings without a leading '+' have nothing to undo and queue nothing on release.
    if (binding && binding[0] == '+') {
        Key_QueueBinding('-', binding + 1, keynum);
    }
}

// --- the console's edit line -------------------------------------------------------

static void Key_ClearEditLine() {
    // The prompt keeps column 0, so the cursor never goes below 1 and the text starts at line + 1.
    Key_Lines[Key_EditLine][0] = ']';
    Key_Lines[Key_EditLine][1] = 0;
    Key_LinePos = 1;
}

// Recalls a copy, so editing it leaves the history slot as it was entered.
static void Key_CopyHistoryLine() {
    memcpy(Key_Lines[Key_EditLine], Key_Lines[Key_HistoryLine], KEY_LINE_SIZE);
    Key_Lines[Key_EditLine][KEY_LINE_SIZE - 1] = 0;
    Key_LinePos = (int32_t)strlen(Key_Lines[Key_EditLine]);
    if (Key_LinePos < 1) {
        Key_ClearEditLine();
    }
}

static int32_t Key_BackScrollLimit() {
    // The furthest the view may scroll back, taking one text row per 8 units of screen height:
    // 1024 lines at height 480 give 1024 - 60 - 1 = 963. A history shorter than the screen gives
    // 0.
    const int32_t limit = Con_TotalLines - (vid.height / 8) - 1;
    return limit < 0 ? 0 : limit;
}

void Key_Console(int key) {
    char* line = Key_Lines[Key_EditLine];

    // The entered line stays in its slot as history, and editing moves on to the next slot, which
    // after a full round holds the oldest line and is cleared. The echo must come before that only
    // in the sense that line still points at the old slot.
    if (key == KEY_ENTER) {
        char command[KEY_LINE_SIZE + 1];
        snprintf(command, sizeof command, "%s\n", line + 1);
        Cbuf_AddText(command);
        Con_Printf("%s\n", line);
        Key_EditLine = (Key_EditLine + 1) & KEY_HISTORY_MASK;
        Key_HistoryLine = Key_EditLine;
        Key_ClearEditLine();
        if (cls.state == CS_DISCONNECTED) {
            // The typed line shows before a long command runs.
            SCR_UpdateDisplay();
        }
        return;
    }

    if (key == KEY_TAB) {
        // Commands are tried before variables, so a command wins when both match. The completed
        // name replaces the whole text, not just its last word.
        const char* name = Cmd_CompleteName(line + 1);
        if (!name) {
            name = Cvar_Complete(line + 1);
        }
        if (name) {
            // Room for the blank and the terminator.
            int32_t length = COM_Strlen(name);
            // At the limit of 253 the name fills columns 1 to 253, the blank takes 254 and the
            // terminator 255, the last byte of the line.
            if (length > KEY_LINE_SIZE - 3) {
                length = KEY_LINE_SIZE - 3;
            }
            memmove(line + 1, name, (size_t)length);
            Key_LinePos = length + 1;
            line[Key_LinePos++] = ' ';
            line[Key_LinePos] = 0;
        }
        return;
    }

    if (key == KEY_BACKSPACE || key == KEY_LEFTARROW) {
        // Stops at 1 to keep the prompt. LEFTARROW deletes just as BACKSPACE does.
        if (Key_LinePos > 1) {
            Key_LinePos--;
        }
        // What lies behind the cursor is gone at once, so ENTER never sends it.
        line[Key_LinePos] = 0;
        return;
    }

    if (key == KEY_UPARROW) {
        // Walks back over empty slots and ends at the edit line at the latest. With slots 0 to 2
        // filled and slot 3 being edited, UPARROW gives 2, 1, 0; the next press runs round to 3
        // and is set to 4, an empty line, where further presses stay. In a full ring that slot is
        // the oldest line.
        do {
            Key_HistoryLine = (Key_HistoryLine - 1) & KEY_HISTORY_MASK;
        } while (Key_HistoryLine != Key_EditLine && !Key_Lines[Key_HistoryLine][1]);
        if (Key_HistoryLine == Key_EditLine) {
            Key_HistoryLine = (Key_EditLine + 1) & KEY_HISTORY_MASK;
        }
        Key_CopyHistoryLine();
        return;
    }

    if (key == KEY_DOWNARROW) {
        // Nothing is being browsed, so the text typed so far is kept.
        if (Key_HistoryLine == Key_EditLine) {
            return;
        }
        do {
            Key_HistoryLine = (Key_HistoryLine + 1) & KEY_HISTORY_MASK;
        } while (Key_HistoryLine != Key_EditLine && !Key_Lines[Key_HistoryLine][1]);
        // Past the newest entry the edit line comes back empty; text typed before browsing was
        // overwritten by the recalled copies.
        if (Key_HistoryLine == Key_EditLine) {
            Key_ClearEditLine();
        } else {
            Key_CopyHistoryLine();
        }
        return;
    }

    if (key == KEY_PGUP) {
        Con_BackScroll += 2;
        const int32_t limit = Key_BackScrollLimit();
        if (Con_BackScroll > limit) {
            Con_BackScroll = limit;
        }
        return;
    }
    if (key == KEY_PGDN) {
        Con_BackScroll -= 2;
        if (Con_BackScroll < 0) {
            Con_BackScroll = 0;
        }
        return;
    }
    if (key == KEY_HOME) {
        Con_BackScroll = Key_BackScrollLimit();
        return;
    }
    if (key == KEY_END) {
        Con_BackScroll = 0;
        return;
    }

    // Editing keys without a branch above, such as RIGHTARROW, end here without effect.
    if (key < 32 || key > 126) {
        return;
    }
    // Keeps the last byte for the terminator, so a line holds at most 254 typed characters;
    // further ones are dropped.
    if (Key_LinePos < KEY_LINE_SIZE - 1) {
        line[Key_LinePos++] = (char)key;
        line[Key_LinePos] = 0;
    }
}

// --- the chat line -----------------------------------------------------------------

void Key_Message(int key) {
    if (key == KEY_ENTER) {
        // The text travels between double quotes: one typed inside would end
        // them early and let the rest run as commands of its own.
        char text[CHAT_BUFFER_SIZE];
        int32_t n = 0;
        for (; n < Key_ChatLength && n < CHAT_BUFFER_SIZE - 1 && Key_ChatBuffer[n]; n++) {
            text[n] = Key_ChatBuffer[n] == '"' ? '\'' : Key_ChatBuffer[n];
        }
        text[n] = 0;
        char command[CHAT_BUFFER_SIZE + 16];
        // The longest case, say_team with 31 characters, needs 44 bytes with blank, quotes, line
        // end and terminator, so it fits the 48.
        snprintf(command, sizeof command, "%s \"%s\"\n", Key_TeamMessage ? "say_team" : "say", text);
        Cbuf_AddText(command);
        // Sending falls through to the ESCAPE branch, which empties the line and gives the keys
        // back to the game.
        key = KEY_ESCAPE;
    }
    if (key == KEY_ESCAPE) {
        key_dest = KEYDEST_GAME;
        Key_ChatLength = 0;
        Key_ChatBuffer[0] = 0;
        return;
    }
    if (key == KEY_BACKSPACE) {
        if (Key_ChatLength > 0) {
            Key_ChatBuffer[--Key_ChatLength] = 0;
        }
        return;
    }
    if (key < 32 || key > 126) {
        return;
    }
    if (Key_ChatLength < CHAT_BUFFER_SIZE - 1) {
        Key_ChatBuffer[Key_ChatLength++] = (char)key;
        Key_ChatBuffer[Key_ChatLength] = 0;
    }
}

// --- events ----------------------------------------------------------------------------

[[noreturn]] static void Key_BadDest() { Sys_FatalError("Bad key_dest"); }

// Handles one press or release. The order matters: state is recorded first, swallowed events and
// auto-repeats drop out, then ESCAPE and releases are settled, and only presses reach the choice
// between binding and text.
void Key_Event(int key, bool down) {
    // Key numbers come from the window procedure and the input devices; none
    // outside the tables is ever routed.
    if (!Key_IsKey(key)) {
        return;
    }
    // Recorded before the swallowing test below, so Key_Down stays right during a modal wait.
    Key_Down[key] = down ? 1 : 0;
    if (Key_Down[KEY_CTRL] && Key_Down[KEY_ALT] && Key_Down[KEY_DEL]) {
        Sys_FatalError("ctrl-alt-del pressed");
    }
    if (!down) {
        Key_Repeats[key] = 0;
    }

    Key_LastPress = key;
    Key_EventCount++;
    if (Key_EventCount <= 0) {
        return;  // a modal wait swallows it
    }

    if (down) {
        Key_Repeats[key]++;
        // A held key acts once, on its first press; only BACKSPACE and PAUSE act again on each
        // repeat.
        if (Key_Repeats[key] > 1 && key != KEY_BACKSPACE && key != KEY_PAUSE) {
            return;
        }
        // Only a null binding counts here; a button that was unbound holds "" and stays silent.
        if (key >= KEY_FIRST_BUTTON && !Key_Bindings[key]) {
            Con_Printf("%s is unbound, hit F4 to set.\n", Key_KeynumToString(key));
        }
    }

    if (key == KEY_SHIFT) {
        Key_ShiftDown = down ? 1 : 0;
    }

    // ESCAPE is settled before any binding is looked up, so binding a command to it has no effect
    // on a press.
    if (key == KEY_ESCAPE) {
        if (!down) {
            return;
        }
        switch (key_dest) {
        case KEYDEST_GAME:
        case KEYDEST_CONSOLE: M_ToggleMenu_f(); break;
        case KEYDEST_MESSAGE: Key_Message(key); break;
        case KEYDEST_MENU: M_HandleKey(key); break;
        default: Key_BadDest();
        }
        return;
    }

    // Releases go out whatever key_dest is, so a '+' command never sticks;
    // the shifted character's binding is released too, since SHIFT may have
    // changed between press and release.
    if (!down) {
        // Releasing 'a' ends the '+' bindings of both 'a' and 'A', each with key number 97.
        Key_QueueRelease(Key_Bindings[key], key);
        const int shifted = Key_ShiftTable[key];
        if (shifted != key && Key_IsKey(shifted)) {
            Key_QueueRelease(Key_Bindings[shifted], key);
        }
        return;
    }

    // During demo playback a key the console would take opens the menu instead of running its
    // binding.
    if (cls.demoplayback && Key_ConsoleKeys[key] && key_dest == KEYDEST_GAME) {
        M_ToggleMenu_f();
        return;
    }

    if (cl.intermission == 12) {
        Cbuf_AddText("map keep1\n");
    }

    // In the game every key runs its binding unless the console is forced up, when console keys
    // are typed instead. KEYDEST_MESSAGE matches none of the cases, so the chat line receives
    // every press that gets here.
    if ((key_dest == KEYDEST_MENU && Key_MenuBound[key]) ||
        (key_dest == KEYDEST_CONSOLE && !Key_ConsoleKeys[key]) ||
        (key_dest == KEYDEST_GAME && (!Con_ForcedUp || !Key_ConsoleKeys[key]))) {
        const char* binding = Key_Bindings[key];
        if (binding) {
            if (binding[0] == '+') {
                Key_QueueBinding('+', binding + 1, key);
            } else {
                Key_QueueBinding(0, binding, key);
            }
        }
        return;
    }

    // Applied only to typed input, after the binding lookup above: SHIFT with 'a' runs the binding
    // of 'a', but types 'A'.
    if (Key_ShiftDown) {
        key = Key_ShiftTable[key];
    }
    // KEYDEST_GAME gets here only with the console forced up and a console key, hence it shares
    // the console's case.
    switch (key_dest) {
    case KEYDEST_GAME:
    case KEYDEST_CONSOLE: Key_Console(key); break;
    case KEYDEST_MESSAGE: Key_Message(key); break;
    case KEYDEST_MENU: M_HandleKey(key); break;
    default: Key_BadDest();
    }
}

void Key_ClearStates() {
    for (int i = 0; i < KEY_COUNT; i++) {
        Key_Down[i] = 0;
        // Makes the next press count as a first one and not as an auto-repeat.
        Key_Repeats[i] = 0;
    }
    // SHIFT counts as released with the rest, or typing would stay shifted.
    Key_ShiftDown = 0;
}

// --- start-up ------------------------------------------------------------------------

void Key_Init() {
    for (int i = 0; i < KEY_HISTORY_LINES; i++) {
        Key_Lines[i][0] = ']';
        Key_Lines[i][1] = 0;
    }
    Key_LinePos = 1;

    // Covers the printable characters and BACKSPACE, which is 127.
    for (int i = 32; i < 128; i++) {
        Key_ConsoleKeys[i] = 1;
    }
    Key_ConsoleKeys[KEY_ENTER] = 1;
    Key_ConsoleKeys[KEY_TAB] = 1;
    Key_ConsoleKeys[KEY_LEFTARROW] = 1;
    Key_ConsoleKeys[KEY_RIGHTARROW] = 1;
    Key_ConsoleKeys[KEY_UPARROW] = 1;
    Key_ConsoleKeys[KEY_DOWNARROW] = 1;
    Key_ConsoleKeys[KEY_BACKSPACE] = 1;
    Key_ConsoleKeys[KEY_PGUP] = 1;
    Key_ConsoleKeys[KEY_PGDN] = 1;
    Key_ConsoleKeys[KEY_SHIFT] = 1;
    // Taken out again after the loop above, so these two run their bindings and are not typed
    // while the console is open.
    Key_ConsoleKeys[(int)'`'] = 0;
    Key_ConsoleKeys[(int)'~'] = 0;

    // Every key first maps to itself; letters and the pairs below then override their entries, so
    // this loop must come first.
    for (int i = 0; i < KEY_COUNT; i++) {
        Key_ShiftTable[i] = i;
    }
    for (int i = 'a'; i <= 'z'; i++) {
        Key_ShiftTable[i] = i - 'a' + 'A';
    }
    // The shifted characters of a US keyboard.
    static const char shifted_pairs[][2] = {
        {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {',', '<'}, {'.', '>'},
        {'/', '?'}, {';', ':'}, {'\'', '"'}, {'[', '{'}, {']', '}'}, {'`', '~'}, {'\\', '|'},
    };
    for (const auto& pair : shifted_pairs) {
        Key_ShiftTable[(unsigned char)pair[0]] = (unsigned char)pair[1];
    }

    Key_MenuBound[KEY_ESCAPE] = 1;
    // Relies on F1 to F12 being numbered without a gap, 135 to 146.
    for (int i = 0; i < 12; i++) {
        Key_MenuBound[KEY_F1 + i] = 1;
    }

    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);

    Key_MenuBound[KEY_AUX5] = 1;
}
