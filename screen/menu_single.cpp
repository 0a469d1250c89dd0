// The single-player menus: main menu, single player, class and difficulty of
// a new game, and the load and save screens over the 12 single-player and 12
// multiplayer save slots, whose descriptions come from each slot's
// "info.dat" (outside input: read bounded, never trusted to be complete).
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "game/server.h"
#include "platform/dev_fs.h"
#include "screen/menu.h"

// Draws the single-player screens and answers their keys, each screen being a draw routine and a
// key routine tied together by menu_state. Entry routines switch key_dest and menu_state, and the
// load and save entries also rescan the slot directories into the tables below, which the slot
// screens then read. A new game goes from the class screen to the difficulty screen to a queued
// map command. Loads, saves and map starts leave as queued command text, so the order of queueing
// matters.
char m_slot_text[M_SAVE_SLOTS][M_SLOT_TEXT];
// 1 when the last scan could open the slot's "info.dat"; the load screens refuse Enter on a slot
// that holds 0.
int32_t m_slot_loadable[M_SAVE_SLOTS];
// m_slot_cursor serves the load and save screens of both game kinds, so a position chosen on one
// carries over to the next.
int32_t m_main_cursor, m_single_cursor, m_class_cursor, m_difficulty_cursor, m_slot_cursor;
// While this is zero, M_ClassKey steps past index 4.
int32_t m_fifth_class_allowed;
// Decides what Enter on the class screen does: 1 closes the menus, 0 goes on to the difficulty
// screen.
int32_t m_class_only;

constexpr int MAIN_ITEMS = 5;
constexpr int SINGLE_ITEMS = 5;
constexpr int DIFFICULTIES = 4;

static void M_Open(MenuState state) {
    key_dest = KEYDEST_MENU;
    menu_state = state;
}

// Moves a cursor one step up or down through `count` items with the move sound;
// false for any other key.
static bool M_MoveCursor(int key, int32_t* cursor, int count) {
    if (key == KEY_DOWNARROW) {
        M_Sound("fenwick/menu1.wav");
        // The cursor wraps: with 5 items, a step down from 4 gives 5 and so 0, and a step up from
        // 0 gives -1 and so 4.
        if (++*cursor >= count) *cursor = 0;
        return true;
    }
    if (key == KEY_UPARROW) {
        M_Sound("fenwick/menu1.wav");
        if (--*cursor < 0) *cursor = count - 1;
        return true;
    }
    return false;
}

static void M_DrawBigItems(const char* const* items, int count, int cursor) {
    for (int i = 0; i < count; i++) M_DrawBigString(72, 60 + 20 * i, items[i]);
    M_DrawMenuDot(43, 54 + 20 * cursor);
}

static bool M_LocalGameActive() { return SV_State.active != 0; }

// ---- Entry operations --------------------------------------------------------------------

void M_MenuMain_f() {
    // The demo number is saved only on entry from outside the menus. Coming back here from a
    // submenu would otherwise store the -1 set below, and Escape could no longer resume the demos.
    if (key_dest != KEYDEST_MENU) {
        m_demo_resume = cls.demonum;
        cls.demonum = -1;
    }
    M_Open(MENU_MAIN);
    m_enter_sound = 1;
}

void M_MenuSinglePlayer_f() {
    M_Open(MENU_SINGLE_PLAYER);
    m_enter_sound = 1;
    // This also runs on each return by Escape from the class, load and save screens, so it must
    // stay harmless to repeat.
    Cvar_SetValue("timelimit", 0);
}

// Escape on the difficulty screen comes back through here too, which keeps m_class_only at 0 so
// that Enter leads to the difficulty again.
void M_EnterClassForNewGame() {
    m_class_only = 0;
    M_Open(MENU_CLASS);
}

void M_MenuClass_f() {
    m_class_only = 1;
    M_Open(MENU_CLASS);
}

void M_EnterDifficulty() { M_Open(MENU_DIFFICULTY); }

// Fills the shared tables from directories named prefix plus index, such as "s0" or "ms11". A scan
// replaces what the other prefix left there, so each entry routine has to scan for its own screen.
static void M_ScanSlots(const char* prefix) {
    for (int i = 0; i < M_SAVE_SLOTS; i++) {
        // The unused state is written first, so a slot whose file cannot be opened needs no
        // further work.
        snprintf(m_slot_text[i], M_SLOT_TEXT, "%s", "--- UNUSED SLOT ---");
        m_slot_loadable[i] = 0;
        // The 16 extra bytes cover the longest tail, "/ms11/info.dat", which is 14 characters and
        // a terminator.
        char path[COM_PATH_SIZE + 16];
        snprintf(path, sizeof path, "%s/%s%i/info.dat", COM_SaveDir, prefix, i);
        FILE* f = DevFs_FOpen(path, "r");
        if (!f) continue;
        int version = 0;
        char word[80] = "";
        // The version number only has to be present; its value is not compared. Without it the
        // description stays empty.
        if (fscanf(f, "%i\n", &version) == 1) {
            // The width 79 leaves room for the terminator in word[80]. %s stops at white space, so
            // a description has to be one word with underscores for spaces.
            if (fscanf(f, "%79s\n", word) != 1) word[0] = 0;
        }
        snprintf(m_slot_text[i], M_SLOT_TEXT, "%s", word);
        // Turns the stored form back into readable text: "Old_Mill" becomes "Old Mill".
        for (char* c = m_slot_text[i]; *c; c++)
            if (*c == '_') *c = ' ';
        m_slot_loadable[i] = 1;
        fclose(f);
    }
}

void M_ScanSaveSlots() { M_ScanSlots("s"); }
void M_ScanMultiplayerSaveSlots() { M_ScanSlots("ms"); }

void M_MenuLoad_f() {
    m_enter_sound = 1;
    M_Open(MENU_LOAD);
    M_ScanSaveSlots();
}

static bool M_SaveAllowed() { return M_LocalGameActive() && cl.intermission == 0; }

void M_MenuSave_f() {
    // Needs a running local game outside an intermission with exactly one client slot; otherwise
    // the current menu simply stays.
    if (!M_SaveAllowed() || SV_Persistent.maxclients != 1) return;
    m_enter_sound = 1;
    M_Open(MENU_SAVE);
    M_ScanSaveSlots();
}

// Unlike saving, loading has no need of a running server, so there is no condition here.
void M_EnterMultiplayerLoad() {
    m_enter_sound = 1;
    M_Open(MENU_MP_LOAD);
    M_ScanMultiplayerSaveSlots();
}

void M_EnterMultiplayerSave() {
    // The client test is the reverse of the one in M_MenuSave_f. A refusal leaves the menu state
    // alone and posts a two-line message stamped with the current time.
    if (!M_SaveAllowed() || SV_Persistent.maxclients == 1) {
        m_mp_message.lines[0] = "Only a network server";
        m_mp_message.lines[1] = "can save a multiplayer game";
        m_mp_message.time = Host_Time;
        return;
    }
    m_enter_sound = 1;
    M_Open(MENU_MP_SAVE);
    M_ScanMultiplayerSaveSlots();
}

// ---- Main menu ------------------------------------------------------------------------------

void M_MainDraw() {
    static const char* const items[MAIN_ITEMS] = {"SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT"};
    M_DrawTitleAndPlaque("gfx/menu/title0.lmp");
    M_DrawBigItems(items, MAIN_ITEMS, m_main_cursor);
}

void M_MainKey(int key) {
    if (M_MoveCursor(key, &m_main_cursor, MAIN_ITEMS)) return;
    if (key == KEY_ESCAPE) {
        M_CloseMenus();
        cls.demonum = m_demo_resume;
        // Demos go on only if the saved number is not -1, no demo is playing already and the
        // client is not connected.
        if (cls.demonum != -1 && !cls.demoplayback && cls.state != CS_CONNECTED) CL_PlayNextDemo();
        return;
    }
    if (key != KEY_ENTER) return;
    m_enter_sound = 1;
    switch (m_main_cursor) {
    case 0: M_MenuSinglePlayer_f(); break;
    case 1: M_MenuMultiplayer_f(); break;
    case 2: M_MenuOptions_f(); break;
    case 3: M_MenuHelp_f(); break;
    case 4: M_MenuQuit_f(); break;
    default: break;
    }
}

// ---- Single player menu ---------------------------------------------------------------------

void M_SinglePlayerDraw() {
    static const char* const items[SINGLE_ITEMS] = {"NEW MISSION", "LOAD", "SAVE", "VESPERS MISSION", "VIEW INTRO"};
    M_DrawTitleAndPlaque("gfx/menu/title1.lmp");
    M_DrawBigItems(items, SINGLE_ITEMS, m_single_cursor);
}

static void M_NewMission() {
    // The question comes first, since everything after it ends the running game; answering no
    // leaves the menu as it was.
    if (M_LocalGameActive() && !SCR_AskYesNo("Are you sure you want to\nstart a new game?\n")) return;
    key_dest = KEYDEST_GAME;
    // Queued ahead of "maxplayers 1", so the old game is left before the player limit changes.
    if (M_LocalGameActive()) Cbuf_AddText("disconnect\n");
    CL_DeleteSaveFiles(nullptr);
    Cbuf_AddText("maxplayers 1\n");
    m_fifth_class_allowed = 0;
    // Sets key_dest back to the menu, overriding the game destination set above.
    M_EnterClassForNewGame();
}

void M_SinglePlayerKey(int key) {
    if (M_MoveCursor(key, &m_single_cursor, SINGLE_ITEMS)) return;
    if (key == KEY_ESCAPE) {
        M_MenuMain_f();
        return;
    }
    if (key != KEY_ENTER) return;
    m_enter_sound = 1;
    switch (m_single_cursor) {
    case 0: M_NewMission(); break;
    case 1: M_MenuLoad_f(); break;
    case 2: M_MenuSave_f(); break;
    case 3: m_fifth_class_allowed = 1; break;
    case 4:
        key_dest = KEYDEST_GAME;
        Cbuf_AddText("playdemo t9\n");
        break;
    default: break;
    }
}

// ---- Class and difficulty -------------------------------------------------------------------

void M_ClassDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title2.lmp");
    M_DrawBigItems(m_class_names_big, M_CLASS_COUNT, m_class_cursor);
    char path[32];
    // Portrait files count from 1 while the cursor counts from 0, so cursor 2 shows
    // "gfx/cport3.lmp".
    snprintf(path, sizeof path, "gfx/cport%d.lmp", m_class_cursor + 1);
    M_DrawPicLayout(251, 75, Draw_CachePic(path));
    M_DrawTransPicLayout(242, 54, Draw_CachePic("gfx/menu/frame.lmp"));
}

void M_ClassKey(int key) {
    switch (key) {
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_class_cursor >= M_CLASS_COUNT) m_class_cursor = 0;
        // With the fifth class barred, a step down from 3 reaches 4 and is moved on to 0.
        if (!m_fifth_class_allowed && m_class_cursor == 4) m_class_cursor = 0;
        break;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_class_cursor < 0) m_class_cursor = 4;
        // A step up from 0 wraps to 4 first and is then pulled back to 3.
        if (!m_fifth_class_allowed && m_class_cursor == 4) m_class_cursor = 3;
        break;
    case KEY_ENTER:
        M_QueueCommand("playerclass %d\n", m_class_cursor + 1);
        m_enter_sound = 1;
        if (!m_class_only) M_EnterDifficulty();
        else M_CloseMenus();
        break;
    case KEY_ESCAPE: M_MenuSinglePlayer_f(); break;
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW: break;
    default: M_CloseMenus(); break;
    }
}

// The class of the difficulty names: outside 1..5 counts as the fifth.
static int M_PlayerClassOrFifth() {
    const int c = COM_SaturateInt(Cvar_GetValue("_cl_playerclass"));
    return (c < 1 || c > M_CLASS_COUNT) ? M_CLASS_COUNT : c;
}

void M_DifficultyDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title5.lmp");
    // The first index is the class less one, so class 3 takes the names in row 2.
    M_DrawBigItems(m_difficulty_names[M_PlayerClassOrFifth() - 1], DIFFICULTIES, m_difficulty_cursor);
}

void M_DifficultyKey(int key) {
    if (M_MoveCursor(key, &m_difficulty_cursor, DIFFICULTIES)) return;
    switch (key) {
    case KEY_ENTER:
        Cvar_SetValue("skill", (float)m_difficulty_cursor);
        m_enter_sound = 1;
        menu_state = MENU_NONE;
        Cbuf_AddText("map demo1\n");
        break;
    case KEY_ESCAPE: M_EnterClassForNewGame(); break;
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW: break;
    default: M_CloseMenus(); break;
    }
}

// ---- Load and save screens ------------------------------------------------------------------

static void M_DrawSlots(const char* title) {
    M_DrawTitleAndPlaque(title);
    for (int i = 0; i < M_SAVE_SLOTS; i++) M_PrintHighlighted(16, 60 + 8 * i, m_slot_text[i]);
    M_DrawGlyph(8, 60 + 8 * m_slot_cursor, 12 + M_BlinkBit());
}

void M_LoadDraw() { M_DrawSlots("gfx/menu/load.lmp"); }
void M_SaveDraw() { M_DrawSlots("gfx/menu/save.lmp"); }

// UPARROW/LEFTARROW and DOWNARROW/RIGHTARROW step through the slots.
static bool M_MoveSlot(int key) {
    // Left and right are renamed to up and down so that M_MoveCursor can do the wrapping and the
    // sound.
    if (key == KEY_LEFTARROW) key = KEY_UPARROW;
    if (key == KEY_RIGHTARROW) key = KEY_DOWNARROW;
    return M_MoveCursor(key, &m_slot_cursor, M_SAVE_SLOTS);
}

void M_LoadKey(int key) {
    if (M_MoveSlot(key)) return;
    if (key == KEY_ESCAPE) {
        M_MenuSinglePlayer_f();
    } else if (key == KEY_ENTER) {
        M_Sound("fenwick/menu2.wav");
        // The sound has already played, but an unused slot leaves the screen open.
        if (!m_slot_loadable[m_slot_cursor]) return;
        M_CloseMenus();
        SCR_ShowLoadingPlaque();
        M_QueueCommand("load s%i\n", m_slot_cursor);
    }
}

// An unused slot is a proper target for a save, so m_slot_loadable is not consulted.
void M_SaveKey(int key) {
    if (M_MoveSlot(key)) return;
    if (key == KEY_ESCAPE) {
        M_MenuSinglePlayer_f();
    } else if (key == KEY_ENTER) {
        M_CloseMenus();
        M_QueueCommand("save s%i\n", m_slot_cursor);
    }
}

void M_MultiplayerLoadKey(int key) {
    if (M_MoveSlot(key)) return;
    if (key == KEY_ESCAPE) {
        M_MenuMultiplayer_f();
    } else if (key == KEY_ENTER) {
        M_Sound("fenwick/menu2.wav");
        if (!m_slot_loadable[m_slot_cursor]) return;
        M_CloseMenus();
        // The queue must read disconnect, listen, load: the running game ends before listening is
        // turned on, and the load comes last.
        if (M_LocalGameActive()) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("listen 1\n");
        SCR_ShowLoadingPlaque();
        M_QueueCommand("load ms%i\n", m_slot_cursor);
    }
}

void M_MultiplayerSaveKey(int key) {
    if (M_MoveSlot(key)) return;
    if (key == KEY_ESCAPE) {
        M_MenuMultiplayer_f();
    } else if (key == KEY_ENTER) {
        M_CloseMenus();
        M_QueueCommand("save ms%i\n", m_slot_cursor);
    }
}
