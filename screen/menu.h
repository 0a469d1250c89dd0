// The menus: a state machine in menu_state that holds the keys while
// key_dest is KEYDEST_MENU, drawn once per screen update on the 320 x 200
// layout centred on the frame. Every picture is fetched by path at each draw;
// menus act by queuing console text. Framework and layout helpers live in
// menu.cpp, the single-player menus in menu_single.cpp, options, keys, help
// and quit in menu_options.cpp, the network menus in menu_net.cpp.
#pragma once

#include <cstdint>

#include "platform/dev_sys.h"
#include "screen/draw.h"
#include "screen/screen.h"

enum MenuState : int32_t {
    MENU_NONE = 0,
    MENU_MAIN = 1,
    MENU_SINGLE_PLAYER = 2,
    MENU_LOAD = 3,
    MENU_SAVE = 4,
    MENU_MULTIPLAYER = 5,
    MENU_SETUP = 6,
    MENU_NET = 7,
    MENU_OPTIONS = 8,
    MENU_VIDEO = 9,
    MENU_KEYS = 10,
    MENU_HELP = 11,
    MENU_QUIT = 12,
    MENU_SERIAL_CONFIG = 13,
    MENU_MODEM_CONFIG = 14,
    MENU_LAN_CONFIG = 15,
    MENU_GAME_OPTIONS = 16,
    MENU_SEARCH = 17,
    MENU_SERVER_LIST = 18,
    MENU_CLASS = 19,
    MENU_DIFFICULTY = 20,
    MENU_MP_LOAD = 21,
    MENU_MP_SAVE = 22,
};

// ---- Shared state -----------------------------------------------------------------------

extern int32_t m_enter_sound;     // the next draw plays the enter sound
extern int32_t m_demo_resume;     // the demo loop's position when the menus opened
extern int32_t m_nested_draw;     // the next draw skips the backdrop
extern int8_t m_bigfont_kerning[27][27];
extern char m_title_path[64];
extern float m_title_pos, m_plaque_pos, m_title_target, m_plaque_target;
extern int32_t m_title_switch;
extern uint8_t m_identity_table[256];
extern uint8_t m_translation_table[256];
// The class the menu on screen works with (0..4 or 1..5, as each menu says).
extern int32_t m_class;

constexpr int M_CLASS_COUNT = 5;
extern const char* const m_class_names_big[M_CLASS_COUNT];
extern const char* const m_class_names[M_CLASS_COUNT];
extern const char* const m_difficulty_names[M_CLASS_COUNT][4];

// ---- Framework --------------------------------------------------------------------------

void M_LoadBigFontKerning();
void M_ConfigureNetDriver();
// Plays a menu sound by its name below "sound/".
void M_Sound(const char* name);
// The blinking cursor bit: 0 or 1, four changes a second of real time.
int M_BlinkBit();
void M_DrawMenuDot(int x, int y);
void M_CloseMenus();
// Queues one formatted line of console text (bounded).
void M_QueueCommand(const char* format, ...) DEV_PRINTF(1, 2);

// ---- Layout operations (x gets the layout offset) ------------------------------------

void M_DrawGlyphShifted(int x, int y, int code);
void M_DrawTransPicLayout(int x, int y, const Picture* pic);
void M_DrawPicLayout(int x, int y, const Picture* pic);
void M_DrawTransPicClipped(int x, int y, const Picture* pic);
void M_DrawTransPicCentred(int x, int y, const Picture* pic);
void M_DrawTranslatedPic(int x, int y, const Picture* pic);
void M_DrawBox(int x, int y, int width, int lines);
void M_DrawBoxFramed(int x, int y, int width, int lines, int flag);
void M_DrawBigString(int x, int y, const char* text);
// Draws glyph c (when it has one) and returns the advance to the next one.
int M_DrawBigGlyph(int x, int y, int c, int n);
void M_DrawTitleAndPlaque(const char* path);
void M_BuildPlayerTranslation(int top, int bottom);

// ---- Single player (menu_single.cpp) ------------------------------------------------------

constexpr int M_SAVE_SLOTS = 12;
constexpr int M_SLOT_TEXT = 40;
extern char m_slot_text[M_SAVE_SLOTS][M_SLOT_TEXT];
extern int32_t m_slot_loadable[M_SAVE_SLOTS];
extern int32_t m_main_cursor, m_single_cursor, m_class_cursor, m_difficulty_cursor, m_slot_cursor;
extern int32_t m_fifth_class_allowed;
extern int32_t m_class_only;

void M_MenuSinglePlayer_f();
void M_EnterClassForNewGame();
void M_MenuClass_f();
void M_EnterDifficulty();
void M_MenuLoad_f();
void M_MenuSave_f();
void M_EnterMultiplayerLoad();
void M_EnterMultiplayerSave();
void M_ScanSaveSlots();
void M_ScanMultiplayerSaveSlots();
void M_MainDraw();
void M_MainKey(int key);
void M_SinglePlayerDraw();
void M_SinglePlayerKey(int key);
void M_ClassDraw();
void M_ClassKey(int key);
void M_DifficultyDraw();
void M_DifficultyKey(int key);
void M_LoadDraw();
void M_LoadKey(int key);
void M_SaveDraw();
void M_SaveKey(int key);
void M_MultiplayerLoadKey(int key);
void M_MultiplayerSaveKey(int key);

// ---- Options, keys, video, help, quit (menu_options.cpp) -------------------------------

constexpr int M_OPTION_ROWS = 17;
constexpr int M_BINDING_ROWS = 43;
constexpr int M_BINDING_VISIBLE = 14;
constexpr int M_HELP_PAGES = 5;
constexpr int M_CREDITS_LINES = 138;
constexpr int M_SECOND_ROLL_LINES = 150;
struct MenuBinding {
    const char* command;
    const char* label;
};
extern const MenuBinding m_bindings[M_BINDING_ROWS];
extern int32_t m_options_cursor, m_keys_cursor, m_keys_first, m_keys_waiting, m_help_page;
struct QuitScreen {
    int32_t covered_state;
    int32_t was_in_menu;
    float position;
    int32_t passes;
    const char* const* roll;
    int32_t roll_lines;
    int32_t sound_played;
};
extern QuitScreen m_quit;
extern const char* const m_credits_roll[M_CREDITS_LINES];
extern const char* const m_second_roll[M_SECOND_ROLL_LINES];

void M_MenuKeys_f();
void M_MenuVideo_f();
void M_MenuHelp_f();
void M_AdjustOption(int direction);
void M_DrawSlider(int x, int y, float value);
void M_DrawOnOff(int x, int y, int on);
void M_FindKeysForCommand(const char* command, int keys[2]);
void M_UnbindCommand(const char* command);
void M_OptionsDraw();
void M_OptionsKey(int key);
void M_KeysDraw();
void M_KeysKey(int key);
void M_VideoDraw();
void M_VideoKey(int key);
void M_HelpDraw();
void M_HelpKey(int key);
void M_QuitDraw();
void M_QuitKey(int key);

// ---- Network menus (menu_net.cpp) ---------------------------------------------------------

constexpr int M_NET_TYPES = 4;
constexpr int M_EPISODES = 7;
struct MenuLevel {
    const char* map;
    const char* description;
};
struct MenuEpisode {
    const char* name;
    const MenuLevel* levels;
    int32_t level_count;
};
extern const MenuEpisode m_episodes[M_EPISODES];
struct MultiplayerMessage {
    const char* lines[2];
    double time;
};
extern MultiplayerMessage m_mp_message;
extern int32_t m_mp_cursor, m_setup_cursor, m_net_cursor, m_net_count, m_lan_cursor, m_game_cursor,
    m_list_cursor, m_list_sorted, m_search_done;
extern char m_setup_hostname[16], m_setup_name[16];
extern int32_t m_setup_top, m_setup_bottom, m_setup_old_top, m_setup_old_bottom;
extern int32_t m_lan_port;
extern char m_lan_port_text[6];
extern char m_join_address[30];
extern int32_t m_max_players, m_episode, m_level;
extern double m_search_end_time;

void M_MenuMultiplayer_f();
void M_MenuSetup_f();
void M_EnterNet();
void M_EnterLanConfig();
void M_EnterGameOptions();
void M_EnterSearch();
void M_EnterServerList();
void M_AdjustGameOption(int direction);
void M_MultiplayerDraw();
void M_MultiplayerKey(int key);
void M_SetupDraw();
void M_SetupKey(int key);
void M_NetDraw();
void M_NetKey(int key);
void M_LanConfigDraw();
void M_LanConfigKey(int key);
void M_GameOptionsDraw();
void M_GameOptionsKey(int key);
void M_SearchDraw();
void M_SearchKey(int key);
void M_ServerListDraw();
void M_ServerListKey(int key);
