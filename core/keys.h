// Keys: routing of every key event (bindings, the console's edit line, the
// chat line, the menus), the bindings with bind/unbind/unbindall and their
// writing into config.cfg, and the edit history.
#pragma once

#include <cstdint>
#include <cstdio>

// Key numbers: printable characters are their own codes (letter keys give the
// lower-case letter); the rest are these.
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_BACKSPACE = 127;
constexpr int KEY_UPARROW = 128;
constexpr int KEY_DOWNARROW = 129;
constexpr int KEY_LEFTARROW = 130;
constexpr int KEY_RIGHTARROW = 131;
constexpr int KEY_ALT = 132;
constexpr int KEY_CTRL = 133;
constexpr int KEY_SHIFT = 134;
constexpr int KEY_F1 = 135;
constexpr int KEY_F2 = 136;
constexpr int KEY_F3 = 137;
constexpr int KEY_F4 = 138;
constexpr int KEY_F5 = 139;
constexpr int KEY_F6 = 140;
constexpr int KEY_F7 = 141;
constexpr int KEY_F8 = 142;
constexpr int KEY_F9 = 143;
constexpr int KEY_F10 = 144;
constexpr int KEY_F11 = 145;
constexpr int KEY_F12 = 146;
constexpr int KEY_INS = 147;
constexpr int KEY_DEL = 148;
constexpr int KEY_PGDN = 149;
constexpr int KEY_PGUP = 150;
constexpr int KEY_HOME = 151;
constexpr int KEY_END = 152;
constexpr int KEY_MOUSE1 = 200;
constexpr int KEY_MOUSE2 = 201;
constexpr int KEY_MOUSE3 = 202;
constexpr int KEY_JOY1 = 203;
constexpr int KEY_JOY2 = 204;
constexpr int KEY_JOY3 = 205;
constexpr int KEY_JOY4 = 206;
constexpr int KEY_AUX1 = 207;
constexpr int KEY_AUX2 = 208;
constexpr int KEY_AUX3 = 209;
constexpr int KEY_AUX4 = 210;
constexpr int KEY_AUX5 = 211;
constexpr int KEY_AUX6 = 212;
constexpr int KEY_AUX7 = 213;
constexpr int KEY_AUX8 = 214;
constexpr int KEY_AUX9 = 215;
constexpr int KEY_AUX10 = 216;
constexpr int KEY_AUX11 = 217;
constexpr int KEY_AUX12 = 218;
constexpr int KEY_AUX13 = 219;
constexpr int KEY_AUX14 = 220;
constexpr int KEY_AUX15 = 221;
constexpr int KEY_AUX16 = 222;
constexpr int KEY_AUX17 = 223;
constexpr int KEY_AUX18 = 224;
constexpr int KEY_AUX19 = 225;
constexpr int KEY_AUX20 = 226;
constexpr int KEY_AUX21 = 227;
constexpr int KEY_AUX22 = 228;
constexpr int KEY_AUX23 = 229;
constexpr int KEY_AUX24 = 230;
constexpr int KEY_AUX25 = 231;
constexpr int KEY_AUX26 = 232;
constexpr int KEY_AUX27 = 233;
constexpr int KEY_AUX28 = 234;
constexpr int KEY_AUX29 = 235;
constexpr int KEY_AUX30 = 236;
constexpr int KEY_AUX31 = 237;
constexpr int KEY_AUX32 = 238;
constexpr int KEY_PAUSE = 255;
constexpr int KEY_SEMICOLON = 59;

constexpr int KEY_COUNT = 256;
constexpr int KEY_HISTORY_LINES = 32;
constexpr int KEY_LINE_SIZE = 256;
constexpr int CHAT_BUFFER_SIZE = 32;
// Keys numbered from here on are mouse, joystick and auxiliary buttons.
constexpr int KEY_FIRST_BUTTON = 200;

// Where key presses go.
enum KeyDest : int32_t {
    KEYDEST_GAME = 0,      // bindings
    KEYDEST_CONSOLE = 1,   // the console's edit line
    KEYDEST_MESSAGE = 2,   // the chat line
    KEYDEST_MENU = 3,
};
extern KeyDest key_dest;

struct KeyName {
    const char* name;
    int32_t keynum;
};
// 71 named keys and a row with a null name that ends the table.
extern const KeyName Key_NameTable[];

// Indexed by key number. A binding is a zone string: null when never bound,
// "" after an unbind.
extern char* Key_Bindings[KEY_COUNT];
extern int32_t Key_Down[KEY_COUNT];
extern int32_t Key_Repeats[KEY_COUNT];
extern int32_t Key_ConsoleKeys[KEY_COUNT];
extern int32_t Key_MenuBound[KEY_COUNT];
extern int32_t Key_ShiftTable[KEY_COUNT];
extern int32_t Key_ShiftDown;

// The console's edit history: each line is the prompt ']' and the text after
// it, always terminated at the cursor (Key_LinePos, at least 1).
extern char Key_Lines[KEY_HISTORY_LINES][KEY_LINE_SIZE];
extern int32_t Key_EditLine;
extern int32_t Key_HistoryLine;
extern int32_t Key_LinePos;

// The chat line: at most 31 typed characters.
extern char Key_ChatBuffer[CHAT_BUFFER_SIZE];
extern int32_t Key_ChatLength;
extern int32_t Key_TeamMessage;   // 1: sent with say_team

// Counts key events; a modal wait sets it negative to swallow keys.
extern int32_t Key_EventCount;
// Number of the last key event.
extern int32_t Key_LastPress;

void Key_Init();
void Key_Event(int key, bool down);
// Every key counts as released, without release events.
void Key_ClearStates();
// -1 for a null, empty or unknown name.
int Key_StringToKeynum(const char* text);
// Static text, valid until the next call.
const char* Key_KeynumToString(int keynum);
void Key_SetBinding(int keynum, const char* binding);
// One "bind" line per bound key; each line stays a single bind command
// whatever the binding holds.
void Key_WriteBindings(FILE* stream);

void Key_Console(int key);
void Key_Message(int key);

void Key_Bind_f();
void Key_Unbind_f();
void Key_Unbindall_f();
