// Typed input: arbitrary bytes become a key-event sequence for the menus, the
// console's edit line and the chat line. The first byte picks where the keys
// start (the game, the console, the chat line or one of the menus); every
// pair after it is a key number and a down flag. The open menu is drawn
// after each event, so a cursor or an edit a key left out of range is read.
// Checks that the edit line keeps its prompt and terminator inside its
// buffer, the chat line its length, and that queued command text stays
// inside the command buffer; any fatal error is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/wad.h"
#include "render/r_local.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "screen/vid.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"
#include "tools/sample_data.h"
#include "tools/sample_menu_art.h"
#include "tools/text_tables.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int kWidth = 320, kHeight = 240;
std::vector<uint8_t> frame(kWidth * kHeight);
std::deque<Cvar> vars;
std::deque<std::string> texts;
bool ready;

void Var(const char* name, const char* text) {
    texts.emplace_back(name);
    const char* own_name = texts.back().c_str();
    texts.emplace_back(text);
    vars.push_back(Cvar{own_name, const_cast<char*>(texts.back().c_str()), 0, 0, 0, nullptr});
    Cvar_RegisterVariable(&vars.back());
}

void Setup() {
    TestEngine_StartForFuzzing(16 << 20, "fuzz-keys");
    TestEngine_WriteData("gfx.wad", SampleData_GfxWad());
    for (const PakMember& m : SampleData_ScreenPictures()) TestEngine_WriteData(m.name, m.data);
    for (const PakMember& m : SampleMenuArt_Members()) TestEngine_WriteData(m.name, m.data);
    // The text tables the console start-up loads; the lower bar's ability
    // lines are among them.
    std::vector<std::string> lines(420, "a line");
    const std::string table = TextTable_Build(lines, TEXT_LINE_CRLF);
    const std::vector<uint8_t> bytes(table.begin(), table.end());
    TestEngine_WriteData(STRINGS_TXT_NAME, bytes);
    TestEngine_WriteData(INFOLIST_TXT_NAME, bytes);
    W_LoadWadFile("gfx.wad");
    Draw_InitResources();
    vid.frame_buffer = vid.console_frame = frame.data();
    vid.row_bytes = vid.console_row_bytes = kWidth;
    vid.width = vid.console_width = kWidth;
    vid.height = vid.console_height = kHeight;
    vid.page_count = 1;
    vid_layout_width = kWidth;
    Cbuf_Init();
    Cmd_Init();
    // The variables the menus read, which the client and server would register.
    for (const char* name : {"viewsize", "gamma", "sensitivity", "bgmtype", "bgmvolume", "volume", "cl_forwardspeed",
                             "cl_backspeed", "m_pitch", "lookspring", "lookstrafe", "_windowed_mouse", "coop",
                             "teamplay", "skill", "fraglimit", "timelimit", "randomclass", "hostname", "_cl_name",
                             "_cl_color", "_cl_playerclass"})
        Var(name, "0");
    Key_Init();
    Con_Init();
    M_InitMenus();
    cls.demonum = -1;
    Host_FrameTime = 0.1;
    ready = true;
}

const char* const kStarts[] = {"menu_main",    "menu_singleplayer", "menu_load",  "menu_save", "menu_multiplayer",
                               "menu_setup",   "menu_options",      "menu_keys",  "menu_video", "help",
                               "menu_quit",    "menu_class",        "messagemode", "messagemode2"};
constexpr int kStartCount = (int)(sizeof kStarts / sizeof kStarts[0]);

void CheckLines() {
    Check(Key_EditLine >= 0 && Key_EditLine < KEY_HISTORY_LINES);
    Check(Key_HistoryLine >= 0 && Key_HistoryLine < KEY_HISTORY_LINES);
    Check(Key_LinePos >= 1 && Key_LinePos < KEY_LINE_SIZE);
    const char* line = Key_Lines[Key_EditLine];
    Check(line[0] == ']');
    Check(memchr(line, 0, KEY_LINE_SIZE) != nullptr);
    Check(Key_ChatLength >= 0 && Key_ChatLength < CHAT_BUFFER_SIZE);
    Check(memchr(Key_ChatBuffer, 0, CHAT_BUFFER_SIZE) != nullptr);
    Check(key_dest >= KEYDEST_GAME && key_dest <= KEYDEST_MENU);
    Check(Cmd_Text.cursize >= 0 && Cmd_Text.cursize <= Cmd_Text.maxsize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    if (!ready) Setup();
    if (size == 0) return 0;

    Key_ClearStates();
    Key_ShiftDown = 0;
    SZ_Clear(&Cmd_Text);
    key_dest = KEYDEST_GAME;
    M_CloseMenus();
    const int start = data[0] % (kStartCount + 2);
    if (start == 1) key_dest = KEYDEST_CONSOLE;
    if (start >= 2) Cmd_ExecuteLine(kStarts[start - 2], CMDSRC_LOCAL);

    for (size_t i = 1; i + 1 < size; i += 2) {
        const int key = data[i];
        const bool down = data[i + 1] & 1;
        // The one key chord that is fatal by design.
        if (down && key == KEY_DEL && Key_Down[KEY_CTRL] && Key_Down[KEY_ALT]) continue;
        if (data[i + 1] & 2) Host_RealTime += 0.5;  // time passes: searches end, messages go
        Key_Event(key, down);
        CheckLines();
        if (key_dest == KEYDEST_MENU) M_DrawActiveMenu();
        // Queued command text is not run: the commands belong to a whole engine.
        if (Cmd_Text.cursize > Cmd_Text.maxsize / 2) SZ_Clear(&Cmd_Text);
    }
    Key_ClearStates();
    SZ_Clear(&Cmd_Text);
    return 0;
}
