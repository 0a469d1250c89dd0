// The menus on a guarded frame: the screen's and the menus' pictures as
// loose files, the command buffer and the console variables the menus read,
// and helpers to press keys, draw and read the queued command text.
#pragma once

#include <deque>
#include <string>

#include "core/cmd.h"
#include "core/keys.h"
#include "screen/menu.h"
#include "tests/screen/screen_fixture.h"
#include "tools/sample_menu_art.h"

struct MenuTest : FrameTest {
    // The variable list is put back after the fixture is gone, so the test's
    // records live for the whole program.
    static std::deque<Cvar>& vars() {
        static auto* records = new std::deque<Cvar>;
        return *records;
    }
    static std::deque<std::string>& names() {
        static auto* texts = new std::deque<std::string>;
        return *texts;
    }

    void SetUp() override {
        FrameTest::SetUp();
        ResetMenuState();
        LoadScreenData();
        for (const PakMember& m : SampleMenuArt_Members()) WriteData(m.name, m.data);
        vid_layout_width = kWidth;
        Cbuf_Init();
        Cmd_Init();
        for (const char* name : {"viewsize", "gamma", "sensitivity", "bgmtype", "bgmvolume", "volume",
                                 "cl_forwardspeed", "cl_backspeed", "m_pitch", "lookspring", "lookstrafe",
                                 "_windowed_mouse", "coop", "teamplay", "skill", "fraglimit", "timelimit",
                                 "randomclass", "hostname", "_cl_name", "_cl_color", "_cl_playerclass"})
            Var(name, "0");
        M_InitMenus();
    }

    // The menus' own state as at program start, so the whole program also runs in one process.
    static void ResetMenuState() {
        m_enter_sound = m_demo_resume = m_nested_draw = 0;
        memset(m_bigfont_kerning, 0, sizeof m_bigfont_kerning);
        m_title_path[0] = 0;
        m_title_pos = m_plaque_pos = 0;
        m_title_target = m_plaque_target = 1;
        m_title_switch = 1;
        m_class = 0;
        m_main_cursor = m_single_cursor = m_class_cursor = m_difficulty_cursor = m_slot_cursor = 0;
        m_fifth_class_allowed = m_class_only = 0;
        m_options_cursor = m_keys_cursor = m_keys_first = m_keys_waiting = m_help_page = 0;
        m_quit = QuitScreen{};
        m_mp_message = MultiplayerMessage{};
        m_mp_cursor = m_net_cursor = m_game_cursor = m_list_cursor = m_list_sorted = m_search_done = 0;
        m_setup_cursor = 5;
        m_net_count = M_NET_TYPES;
        m_lan_cursor = -1;
        m_setup_hostname[0] = m_setup_name[0] = 0;
        m_lan_port_text[0] = m_join_address[0] = 0;
        m_max_players = m_episode = m_level = 0;
    }

    // Registers a test-owned variable of that name with the text.
    void Var(const char* name, const char* text) {
        if (Cvar_Find(name)) {
            Cvar_Set(name, text);
            return;
        }
        names().emplace_back(name);
        const char* own_name = names().back().c_str();
        names().emplace_back(text);
        vars().push_back(Cvar{own_name, const_cast<char*>(names().back().c_str()), 0, 0, 0, nullptr});
        Cvar_RegisterVariable(&vars().back());
    }
    void Set(const char* name, float value) { Cvar_SetValue(name, value); }
    float Value(const char* name) { return Cvar_GetValue(name); }

    void Press(int key) { M_HandleKey(key); }
    void Press(std::initializer_list<int> keys) {
        for (int k : keys) M_HandleKey(k);
    }
    void Type(const char* text) {
        for (; *text; text++) M_HandleKey((uint8_t)*text);
    }
    void DrawMenu() { M_DrawActiveMenu(); }

    // The queued command text, then emptied.
    std::string Queued() {
        std::string text(reinterpret_cast<const char*>(Cmd_Text.data), (size_t)Cmd_Text.cursize);
        Cmd_Text.cursize = 0;
        return text;
    }
};
