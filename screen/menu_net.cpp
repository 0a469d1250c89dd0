// The network menus: multiplayer, player setup, network type, LAN
// configuration, the options of a new game, the search and the list of games
// found. They start games and connections by queuing console text and hand a
// failed connect back to the screen that started it (m_failure_*).
//
// Text typed into a field is later quoted inside a console line, so a field
// refuses the double quote that would end the quoting early.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "game/server.h"
#include "net/net.h"
#include "net/net_wins.h"
#include "screen/menu.h"

// Leads the player screen by screen from the multiplayer menu to a hosted or joined game. The
// enter functions set menu_state and prepare the fields, and the draw and key functions then work
// on these shared variables until another screen is opened. Choices are carried forward in the
// cursors: m_mp_cursor decides whether the LAN screen joins or creates a game, and m_net_cursor
// holds the network type. The variables outlive their screens, so each entry must bring them back
// into range; m_class even changes its base, counting from 1 in setup and from 0 on the LAN and
// game option screens.
MultiplayerMessage m_mp_message;
int32_t m_mp_cursor;
int32_t m_setup_cursor = 5;
int32_t m_net_cursor;
int32_t m_net_count = M_NET_TYPES;
// -1 means the LAN screen has not been opened yet, which lets M_EnterLanConfig choose the first
// row.
int32_t m_lan_cursor = -1;
int32_t m_game_cursor;
int32_t m_list_cursor;
int32_t m_list_sorted;
int32_t m_search_done;
char m_setup_hostname[16], m_setup_name[16];
int32_t m_setup_top, m_setup_bottom, m_setup_old_top, m_setup_old_bottom;
int32_t m_lan_port;
char m_lan_port_text[6];
char m_join_address[30];
int32_t m_max_players, m_episode, m_level;
double m_search_end_time;

static const MenuLevel VILLAGE[] = {
    {"demo1", "Marsh Gate"},         {"demo2", "Outer Wall"},        {"demo3", "The Old Mill"},
    {"village1", "Market Square"},   {"village2", "Inner Yard"},     {"village3", "Stables"},
    {"village4", "Manor Entrance"},  {"village5", "The Quiet Chapel"}, {"village6", "Hall of Hunger"},
};
// The first entry of a list has a special role: the game options hold co-op at level 0, so a co-op
// jungle game starts on jungle2, not jungle1.
static const MenuLevel JUNGLE[] = {
    {"jungle2", "Plaza of Stones"},     {"jungle1", "House of Pillars"},       {"jungle3", "Square of the Spring"},
    {"jungle4", "Tomb of the Old Priest"}, {"jungle5", "Pillar of the Moon"}, {"jungle6", "Court of Many Spears"},
    {"jungle7", "Bridge of Lanterns"},  {"jungle8", "Deep Well"},
};
static const MenuLevel DESERT[] = {
    {"desert1", "Temple of the Hawk"}, {"desert2", "Old Temple of Reeds"}, {"desert3", "Temple of Reeds"},
    {"desert4", "Palace of the King"}, {"desert5", "Stepped Tomb"},        {"desert6", "Temple of Dawn"},
    {"desert7", "Inner Shrine"},       {"desert8", "Lair of the Plague"},
};
static const MenuLevel CITADEL[] = {
    {"citadel1", "Hall of Banners"}, {"citadel2", "Olive Gardens"},  {"citadel3", "High Forum"},
    {"citadel4", "Warm Baths"},      {"citadel5", "Temple of Arms"}, {"citadel6", "Arena of War"},
    {"citadel7", "Still Pool"},
};
static const MenuLevel CATHEDRAL[] = {
    {"cath1", "Cathedral"},       {"cath2", "Tower of the Grey Mage"}, {"cath3", "The Undercrofts"},
    {"cath4", "The Last Trial"},  {"cath5", "The Dark Throne"},
};
static const MenuLevel EXPANSION[] = {
    {"exp1", "The Dark Throne"},       {"exp2", "Riverside Village"},    {"exp3", "Lord's Keep"},
    {"exp4", "The Crypts"},            {"exp5", "Hall of the Fallen"},   {"exp6", "Mountain Pass"},
    {"exp7", "Frozen Caves"},          {"exp8", "The Hollow Temple"},    {"exp9", "Snowbound Courtyards"},
    {"exp10", "Temple of the Wheel"},  {"exp11", "Temple of Passage"},   {"exp12", "Temple of the Blade"},
    {"exp13", "Palace of the Old Emperor"}, {"exp14", "Palace Inner Rooms"}, {"exp15", "The Inner Sanctum"},
};
static const MenuLevel ARENAS[] = {
    {"arena1", "Hall of Embers"}, {"arena2", "Crossfire"}, {"arena3", "Free Fall"},
    {"arena4", "Sun Temple"},     {"arena5", "Fool's Yard"},
};
// The count comes from the array itself, so a map added to a list is counted without a second
// change. This needs the array's own name, as sizeof on a pointer would measure the pointer.
#define M_EPISODE(name, levels) {name, levels, (int32_t)(sizeof levels / sizeof levels[0])}
const MenuEpisode m_episodes[M_EPISODES] = {
    M_EPISODE("Village", VILLAGE),     M_EPISODE("Jungle", JUNGLE),       M_EPISODE("Desert", DESERT),
    M_EPISODE("Citadel", CITADEL),     M_EPISODE("Cathedral", CATHEDRAL), M_EPISODE("EXPANSION", EXPANSION),
    M_EPISODE("Deathmatch", ARENAS),
};
#undef M_EPISODE
// The deathmatch maps must stay last, because co-op hides them by offering one episode fewer, 6
// instead of 7.
constexpr int DEATHMATCH_EPISODE = M_EPISODES - 1;

// Indexed by network type: 0 and 1 are serial, 2 is IPX and 3 is TCP/IP. Each text is 24
// characters long, the inner width of the box M_NetDraw puts around it.
static const char* const NET_HELP[M_NET_TYPES][4] = {
    {"                        ", " Two computers connected", "   through two modems.  ", "                        "},
    {"                        ", " Two computers connected", " by a null-modem cable. ", "                        "},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ", "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ", " Area Network.          "},
};

static void M_Open(MenuState state) {
    key_dest = KEYDEST_MENU;
    menu_state = state;
}

// The later screens ask this again on each draw and key, so m_mp_cursor must not change while they
// are open.
static bool M_Joining() { return m_mp_cursor == 0; }
static bool M_Coop() { return Cvar_GetValue("coop") != 0; }
static bool M_AnyNetAvailable() { return serial_available || ipx_available || udp_available; }

static bool M_NetTypeAvailable(int type) {
    // Both serial types share one flag. A negative type would land here too, so M_NetKey checks
    // the range before it asks.
    if (type <= 1) return serial_available != 0;
    if (type == 2) return ipx_available != 0;
    return udp_available != 0;
}

// _cl_playerclass as 1..5; anything else counts as the fifth class.
static int M_PlayerClass() {
    const int c = COM_SaturateInt(Cvar_GetValue("_cl_playerclass"));
    return (c < 1 || c > M_CLASS_COUNT) ? M_CLASS_COUNT : c;
}

// Appends a typed character to a field of `limit` characters at most.
static void M_TypeInto(char* field, size_t limit, int key) {
    // `limit` leaves out the terminator, so the array needs limit + 1 bytes: 15 for the 16-byte
    // names, 29 for the 30-byte address, 5 for the 6-byte port. A full field ignores further
    // characters.
    const size_t n = strlen(field);
    if (key < 32 || key > 126 || key == '"' || n >= limit) return;
    field[n] = (char)key;
    field[n + 1] = 0;
}

static void M_Backspace(char* field) {
    const size_t n = strlen(field);
    // On an empty field n - 1 would wrap round, so nothing is written.
    if (n) field[n - 1] = 0;
}

// ---- Multiplayer menu -----------------------------------------------------------------------

void M_MenuMultiplayer_f() {
    M_Open(MENU_MULTIPLAYER);
    m_enter_sound = 1;
    m_mp_message.lines[0] = m_mp_message.lines[1] = nullptr;
}

void M_MultiplayerDraw() {
    static const char* const items[5] = {"JOIN A GAME", "NEW GAME", "SETUP", "LOAD", "SAVE"};
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    for (int i = 0; i < 5; i++) M_DrawBigString(72, 60 + 20 * i, items[i]);
    M_DrawMenuDot(43, 54 + 20 * m_mp_cursor);
    if (m_mp_message.lines[0]) {
        // A message stays for 5 seconds of Host_Time after its time stamp. The first line alone
        // decides whether one is showing; the second may be null, which M_PrintPlain accepts.
        if (Host_Time - 5 > m_mp_message.time) {
            m_mp_message.lines[0] = m_mp_message.lines[1] = nullptr;
        } else {
            M_PrintPlain(vid_layout_width / 2 - 108, 168, m_mp_message.lines[0]);
            M_PrintPlain(vid_layout_width / 2 - 108, 176, m_mp_message.lines[1]);
        }
    }
    if (!M_AnyNetAvailable()) M_PrintPlain(vid_layout_width / 2 - 108, 148, "No Communications Available");
}

void M_MultiplayerKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_MenuMain_f(); break;
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_mp_cursor > 4) m_mp_cursor = 0;
        break;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_mp_cursor < 0) m_mp_cursor = 4;
        break;
    case KEY_ENTER:
        m_enter_sound = 1;
        switch (m_mp_cursor) {
        case 0:
        case 1:
            // With no driver available the first two rows stay on this screen, and only the enter
            // sound answers the key.
            if (M_AnyNetAvailable()) M_EnterNet();
            break;
        case 2: M_MenuSetup_f(); break;
        case 3: M_EnterMultiplayerLoad(); break;
        case 4: M_EnterMultiplayerSave(); break;
        default: break;
        }
        break;
    default: break;
    }
}

// ---- Setup ----------------------------------------------------------------------------------

static const int SETUP_ROW_Y[6] = {40, 56, 80, 104, 128, 156};

void M_MenuSetup_f() {
    M_Open(MENU_SETUP);
    m_enter_sound = 1;
    snprintf(m_setup_name, sizeof m_setup_name, "%s", Cvar_GetString("_cl_name"));
    snprintf(m_setup_hostname, sizeof m_setup_hostname, "%s", Cvar_GetString("hostname"));
    const int colour = COM_SaturateInt(Cvar_GetValue("_cl_color"));
    // The variable packs both colours as 16 x top + bottom: 52 gives top 3 and bottom 4. The old
    // values let M_SetupAccept see whether anything changed.
    m_setup_top = m_setup_old_top = colour / 16;
    m_setup_bottom = m_setup_old_bottom = colour % 16;
    m_class = M_PlayerClass();
}

void M_SetupDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    M_PrintPlain(64, 40, "Hostname");
    M_DrawBox(160, 32, 16, 1);
    M_PrintPlain(168, 40, m_setup_hostname);
    M_PrintPlain(64, 56, "Your name");
    M_DrawBox(160, 48, 16, 1);
    M_PrintPlain(168, 56, m_setup_name);
    M_PrintPlain(64, 80, "Current Class: ");
    const int cls_index = (m_class >= 1 && m_class <= M_CLASS_COUNT) ? m_class - 1 : M_CLASS_COUNT - 1;
    M_PrintPlain(88, 88, m_class_names[cls_index]);
    M_PrintPlain(64, 104, "First color patch");
    M_PrintPlain(64, 128, "Second color patch");
    M_DrawBox(64, 148, 14, 1);
    M_PrintPlain(72, 156, "Accept Changes");
    char path[32];
    snprintf(path, sizeof path, "gfx/menu/netp%i.lmp", cls_index + 1);
    // The pointer is held while the translation is built, which works because that step fetches no
    // picture. Another Draw_CachePic before the draw could move the cache under it.
    const Picture* pic = Draw_CachePic(path);
    M_BuildPlayerTranslation(m_setup_top, m_setup_bottom);
    M_DrawTranslatedPic(220, 72, pic);
    // The row table is indexed without a check and relies on M_SetupKey keeping the cursor within
    // 0..5.
    M_DrawGlyph(56, SETUP_ROW_Y[m_setup_cursor], 12 + M_BlinkBit());
    // The text cursor follows the last character at 8 pixels each: a hostname of 5 letters puts it
    // at 168 + 40 = 208.
    if (m_setup_cursor == 0) M_DrawGlyph(168 + 8 * (int)strlen(m_setup_hostname), 40, 10 + M_BlinkBit());
    if (m_setup_cursor == 1) M_DrawGlyph(168 + 8 * (int)strlen(m_setup_name), 56, 10 + M_BlinkBit());
}

static void M_SetupAdjust(int direction) {
    // Rows 0 and 1 are text fields and row 5 accepts, so only 2..4 have a value to step. A colour
    // may leave 0..10 here; M_SetupKey wraps it before it returns.
    if (m_setup_cursor < 2 || m_setup_cursor > 4) return;
    M_Sound("fenwick/menu3.wav");
    if (m_setup_cursor == 2) {
        m_class += direction;
        if (m_class > M_CLASS_COUNT) m_class = 1;
        if (m_class < 1) m_class = M_CLASS_COUNT;
    } else if (m_setup_cursor == 3) {
        m_setup_top += direction;
    } else {
        m_setup_bottom += direction;
    }
}

static void M_SetupAccept() {
    // The name travels as console text, where the quotes keep a name with spaces together as one
    // argument. The hostname is set directly and needs none.
    if (strcmp(m_setup_name, Cvar_GetString("_cl_name")) != 0) M_QueueCommand("name \"%s\"\n", m_setup_name);
    if (strcmp(m_setup_hostname, Cvar_GetString("hostname")) != 0) Cvar_Set("hostname", m_setup_hostname);
    if (m_setup_top != m_setup_old_top || m_setup_bottom != m_setup_old_bottom)
        M_QueueCommand("color %i %i\n", m_setup_top, m_setup_bottom);
    M_QueueCommand("playerclass %d\n", m_class);
    m_enter_sound = 1;
    M_MenuMultiplayer_f();
}

void M_SetupKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_MenuMultiplayer_f(); return;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_setup_cursor < 0) m_setup_cursor = 5;
        break;
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_setup_cursor > 5) m_setup_cursor = 0;
        break;
    case KEY_LEFTARROW: M_SetupAdjust(-1); break;
    case KEY_RIGHTARROW: M_SetupAdjust(1); break;
    case KEY_ENTER:
        if (m_setup_cursor == 5) {
            M_SetupAccept();
            return;
        }
        M_SetupAdjust(1);
        break;
    case KEY_BACKSPACE:
        if (m_setup_cursor == 0) M_Backspace(m_setup_hostname);
        if (m_setup_cursor == 1) M_Backspace(m_setup_name);
        break;
    default:
        if (m_setup_cursor == 0) M_TypeInto(m_setup_hostname, 15, key);
        if (m_setup_cursor == 1) M_TypeInto(m_setup_name, 15, key);
        break;
    }
    // Colours wrap within 0..10: a step right from 10 gives 11 and then 0, a step left from 0
    // gives -1 and then 10. This also runs after other keys that stay on the screen, so a larger
    // value read from the variable is reset to 0 as well.
    for (int32_t* c : {&m_setup_top, &m_setup_bottom}) {
        if (*c > 10) *c = 0;
        if (*c < 0) *c = 10;
    }
}

// ---- Network type ------------------------------------------------------------------------------

void M_EnterNet() {
    M_Open(MENU_NET);
    m_enter_sound = 1;
    m_net_count = M_NET_TYPES;
    if (m_net_cursor > M_NET_TYPES - 1) m_net_cursor = 0;
    // Stepping back one and then sending a down key leaves the search for an available type to
    // M_NetKey, starting at the current one: from 2 the cursor drops to 1, and the key tries 2, 3,
    // 0 and 1 in turn.
    m_net_cursor--;
    M_NetKey(KEY_DOWNARROW);
}

void M_NetDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    M_DrawBigString(72, 70, "IPX");
    M_DrawBigString(72, 89, "TCP/IP");
    // 208 is the width of the box: two 8-pixel edges and 24 characters of 8 pixels.
    const int box_x = (vid_layout_width - 208) / 2;
    M_DrawBox(box_x, 134, 24, 4);
    const int type = (m_net_cursor >= 0 && m_net_cursor < M_NET_TYPES) ? m_net_cursor : M_NET_TYPES - 1;
    for (int i = 0; i < 4; i++) M_PrintHighlighted(box_x + 8, 142 + 8 * i, NET_HELP[type][i]);
    // The serial types have no line on this screen. Type 2 puts the dot at y 64, beside "IPX" at
    // 70, and type 3 at 84, beside "TCP/IP" at 89.
    M_DrawMenuDot(43, 24 + 20 * m_net_cursor);
}

void M_NetKey(int key) {
    // Each step lands on the next type in the key's direction until one is
    // available; with none available the cursor stops after one full turn.
    for (int tries = 0; tries <= m_net_count; tries++) {
        switch (key) {
        case KEY_UPARROW:
            if (--m_net_cursor < 0) m_net_cursor = m_net_count - 1;
            break;
        case KEY_DOWNARROW:
            if (++m_net_cursor >= m_net_count) m_net_cursor = 0;
            break;
        case KEY_ENTER:
            m_enter_sound = 1;
            // The serial types are never available here, so their screens are not built.
            if (m_net_cursor >= 2) M_EnterLanConfig();
            break;
        case KEY_ESCAPE: M_MenuMultiplayer_f(); break;
        default: break;
        }
        if (m_net_cursor >= 0 && m_net_cursor < m_net_count && M_NetTypeAvailable(m_net_cursor)) break;
        // Only the arrows may go round again. Without this, Enter or Escape on an unavailable type
        // would be carried out several times.
        if (key != KEY_UPARROW && key != KEY_DOWNARROW) break;
    }
    if (key == KEY_UPARROW || key == KEY_DOWNARROW) M_Sound("fenwick/menu1.wav");
}

// ---- LAN configuration ---------------------------------------------------------------------------

static const int LAN_ROW_Y[4] = {100, 120, 140, 172};

void M_EnterLanConfig() {
    M_Open(MENU_LAN_CONFIG);
    m_enter_sound = 1;
    // On the first visit a TCP/IP join starts on the search row; otherwise row 1 is chosen, which
    // is the class when joining and OK for a new game.
    if (m_lan_cursor == -1) m_lan_cursor = (M_Joining() && m_net_cursor == 3) ? 2 : 1;
    // The cursor may come from an earlier join, and a new game lacks the search and address rows.
    if (!M_Joining() && m_lan_cursor > 1) m_lan_cursor = 1;
    // Each entry goes back to the default port, so a number typed on an earlier visit is lost.
    m_lan_port = default_port;
    snprintf(m_lan_port_text, sizeof m_lan_port_text, "%u", (unsigned)m_lan_port);
    m_failure_return = 0;
    m_failure_reason[0] = 0;
    // Counts from 0 on this screen, so 1 is added again wherever the class is sent.
    m_class = M_PlayerClass() - 1;
}

void M_LanConfigDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    char heading[32];
    snprintf(heading, sizeof heading, "%s - %s", M_Joining() ? "Join Game" : "New Game",
             m_net_cursor == 2 ? "IPX" : "TCP/IP");
    M_PrintHighlighted(48, 32, heading);
    M_PrintPlain(56, 52, "Address:");
    M_PrintPlain(128, 52, m_net_cursor == 3 ? local_ip_text : "");
    M_PrintPlain(56, 100, "Port");
    M_DrawBox(120, 92, 6, 1);
    M_PrintPlain(128, 100, m_lan_port_text);
    if (M_Joining()) {
        M_PrintPlain(56, 120, "Class:");
        M_PrintPlain(112, 120, m_class_names[(m_class >= 0 && m_class < M_CLASS_COUNT) ? m_class : 4]);
        M_PrintPlain(56, 140, "Search for local games...");
        M_PrintPlain(56, 156, "Join game at:");
        M_DrawBox(56, 164, 30, 1);
        M_PrintPlain(64, 172, m_join_address);
    } else {
        M_DrawBox(56, 112, 2, 1);
        M_PrintPlain(64, 120, "OK");
    }
    const int row = (m_lan_cursor >= 0 && m_lan_cursor < 4) ? m_lan_cursor : 0;
    M_DrawGlyph(48, LAN_ROW_Y[row], 12 + M_BlinkBit());
    if (row == 0) M_DrawGlyph(128 + 8 * (int)strlen(m_lan_port_text), 100, 10 + M_BlinkBit());
    if (row == 3) M_DrawGlyph(64 + 8 * (int)strlen(m_join_address), 172, 10 + M_BlinkBit());
    // M_EnterLanConfig empties this text, so a failure reason shows only if the screen is brought
    // back without going through that function.
    if (m_failure_reason[0]) M_PrintPlain(56, 148, m_failure_reason);
}

static void M_LanConfigEnter() {
    // The port and, when joining, the class are edited with other keys, so Enter has nothing to
    // confirm on those rows.
    if ((M_Joining() && m_lan_cursor <= 1) || (!M_Joining() && m_lan_cursor == 0)) return;
    m_enter_sound = 1;
    if (M_Joining()) M_QueueCommand("playerclass %d\n", m_class + 1);
    M_ConfigureNetDriver();
    if (!M_Joining()) {
        if (m_lan_cursor == 1) M_EnterGameOptions();
        return;
    }
    if (m_lan_cursor == 2) {
        M_EnterSearch();
    } else if (m_lan_cursor == 3) {
        // The way back is recorded before the command is queued, because the connection attempt
        // runs later, when the menus are already closed.
        m_failure_state = MENU_LAN_CONFIG;
        m_failure_return = 1;
        M_CloseMenus();
        M_QueueCommand("connect \"%s\"\n", m_join_address);
    }
}

void M_LanConfigKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_EnterNet(); return;
    case KEY_ENTER: M_LanConfigEnter(); break;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        if (--m_lan_cursor < 0) m_lan_cursor = M_Joining() ? 3 : 2;
        break;
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_lan_cursor > 3) m_lan_cursor = 0;
        break;
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW:
        if (M_Joining() && m_lan_cursor == 1) {
            M_Sound("fenwick/menu3.wav");
            m_class += key == KEY_LEFTARROW ? -1 : 1;
            if (m_class < 0) m_class = M_CLASS_COUNT - 1;
            if (m_class >= M_CLASS_COUNT) m_class = 0;
        }
        break;
    case KEY_BACKSPACE:
        if (m_lan_cursor == 0) M_Backspace(m_lan_port_text);
        if (m_lan_cursor == 3) M_Backspace(m_join_address);
        break;
    default:
        if (m_lan_cursor == 3) M_TypeInto(m_join_address, 29, key);
        if (m_lan_cursor == 0 && key >= '0' && key <= '9') M_TypeInto(m_lan_port_text, 5, key);
        break;
    }
    // A new game has only rows 0 and 1, and 2 is a passing value: up from 0 wraps to 2 and becomes
    // 1, down from 1 reaches 2 and becomes 0.
    if (!M_Joining() && m_lan_cursor == 2) m_lan_cursor = key == KEY_UPARROW ? 1 : 0;
    const long port = strtol(m_lan_port_text, nullptr, 10);
    // The text is rebuilt from the number after each key that stays here, so an emptied field
    // reads 0 and leading zeros vanish. A number above 65535 is dropped: typing 0 after 7000 makes
    // 70000, and the field returns to 7000.
    if (port < 65536) m_lan_port = (int32_t)port;
    snprintf(m_lan_port_text, sizeof m_lan_port_text, "%u", (unsigned)m_lan_port);
}

// ---- Game options ------------------------------------------------------------------------------------

static const int GAME_ROW_Y[11] = {40, 56, 64, 72, 80, 88, 96, 104, 112, 128, 136};

static int M_OfferedEpisodes() { return M_Coop() ? DEATHMATCH_EPISODE : M_EPISODES; }

void M_EnterGameOptions() {
    M_Open(MENU_GAME_OPTIONS);
    m_enter_sound = 1;
    // Zero means that no count has been chosen yet, so the server's present limit is taken. A
    // limit below 2 is then replaced by the number of slots.
    if (m_max_players == 0) m_max_players = SV_Persistent.maxclients;
    if (m_max_players < 2) m_max_players = SV_Persistent.slot_count;
    m_class = M_PlayerClass() - 1;
    // The episode is put in range first because the level check on the next line indexes the table
    // with it.
    if (m_episode < 0 || m_episode >= M_OfferedEpisodes()) m_episode = 0;
    if (m_level < 0 || m_level >= m_episodes[m_episode].level_count) m_level = 0;
    if (M_Coop()) {
        m_level = 0;
        if (m_episode == DEATHMATCH_EPISODE) m_episode = 0;
        // Co-op has no level row to choose, so a cursor left on row 10 by a deathmatch setup goes
        // back to the top.
        if (m_game_cursor > 9) m_game_cursor = 0;
    }
}

// Meant for single steps: with 5 entries, 5 becomes 0 and -1 becomes 4. A value further out also
// lands on an end and is not reduced by modulo.
static int M_Wrap(int value, int count) {
    if (count <= 0) return 0;
    if (value < 0) return count - 1;
    if (value >= count) return 0;
    return value;
}

// Steps a variable by `step` between 0 and `top`; past either end it wraps to the other.
static void M_StepWrapped(const char* name, float step, float top) {
    // With step 10 and top 100, 100 becomes 110 and then 0, while 0 becomes -10 and then 100. A
    // value between the steps, such as 95, goes to 0 without stopping at 100.
    float value = Cvar_GetValue(name) + step;
    if (value > top) value = 0;
    if (value < 0) value = top;
    Cvar_SetValue(name, value);
}

void M_AdjustGameOption(int direction) {
    switch (m_game_cursor) {
    case 1:
        m_max_players += direction;
        // The player count stops at its ends and does not wrap. The lower bound is applied last,
        // so 2 holds even if there are fewer slots.
        if (m_max_players > SV_Persistent.slot_count) m_max_players = SV_Persistent.slot_count;
        if (m_max_players < 2) m_max_players = 2;
        break;
    case 2:
        Cvar_SetValue("coop", M_Coop() ? 0.0f : 1.0f);
        // This reads the variable just changed, so it tests the new mode. Entering co-op must
        // leave the deathmatch episode and return to the first level.
        if (M_Coop()) {
            m_level = 0;
            if (m_episode == DEATHMATCH_EPISODE) m_episode = 0;
        }
        break;
    case 3: M_StepWrapped("teamplay", (float)direction, 2); break;
    case 4: m_class = M_Wrap(m_class + direction, M_CLASS_COUNT); break;
    case 5: M_StepWrapped("skill", (float)direction, 3); break;
    case 6: M_StepWrapped("fraglimit", 10.0f * direction, 100); break;
    case 7: M_StepWrapped("timelimit", 5.0f * direction, 60); break;
    case 8: Cvar_SetValue("randomclass", Cvar_GetValue("randomclass") == 0 ? 1.0f : 0.0f); break;
    case 9:
        m_episode = M_Wrap(m_episode + direction, M_OfferedEpisodes());
        // Episodes hold between 5 and 15 maps, so the old level number could lie past the end of
        // the new list.
        m_level = 0;
        break;
    case 10:
        if (M_Coop()) m_level = 0;
        else m_level = M_Wrap(m_level + direction, m_episodes[m_episode].level_count);
        break;
    default: break;
    }
}

void M_GameOptionsDraw() {
    char text[32];
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    M_DrawBox(160, GAME_ROW_Y[0] - 8, 10, 1);
    M_PrintHighlighted(168, GAME_ROW_Y[0], "begin game");
    M_PrintHighlighted(8, GAME_ROW_Y[1], "      Max players");
    snprintf(text, sizeof text, "%i", m_max_players);
    M_PrintHighlighted(168, GAME_ROW_Y[1], text);
    M_PrintHighlighted(8, GAME_ROW_Y[2], "        Game Type");
    M_PrintHighlighted(168, GAME_ROW_Y[2], M_Coop() ? "Cooperative" : "Deathmatch");
    M_PrintHighlighted(8, GAME_ROW_Y[3], "        Teamplay");
    const int team = COM_SaturateInt(Cvar_GetValue("teamplay"));
    M_PrintHighlighted(160, GAME_ROW_Y[3], team == 1 ? "No Friendly Fire" : team == 2 ? "Friendly Fire" : "Off");
    const int cls_index = (m_class >= 0 && m_class < M_CLASS_COUNT) ? m_class : M_CLASS_COUNT - 1;
    M_PrintHighlighted(0, GAME_ROW_Y[4], "            Class");
    M_PrintHighlighted(160, GAME_ROW_Y[4], m_class_names[cls_index]);
    M_PrintHighlighted(0, GAME_ROW_Y[5], "       Difficulty");
    int skill_index = COM_SaturateInt(Cvar_GetValue("skill"));
    // The variable can hold other numbers, but the name table has four entries per class.
    if (skill_index < 0) skill_index = 0;
    if (skill_index > 3) skill_index = 3;
    M_PrintHighlighted(160, GAME_ROW_Y[5], m_difficulty_names[cls_index][skill_index]);
    M_PrintHighlighted(0, GAME_ROW_Y[6], "       Frag Limit");
    const int frags = COM_SaturateInt(Cvar_GetValue("fraglimit"));
    if (frags == 0) snprintf(text, sizeof text, "none");
    else snprintf(text, sizeof text, "%i frags", frags);
    M_PrintHighlighted(160, GAME_ROW_Y[6], text);
    M_PrintHighlighted(0, GAME_ROW_Y[7], "       Time Limit");
    const int minutes = COM_SaturateInt(Cvar_GetValue("timelimit"));
    if (minutes == 0) snprintf(text, sizeof text, "none");
    else snprintf(text, sizeof text, "%i minutes", minutes);
    M_PrintHighlighted(160, GAME_ROW_Y[7], text);
    M_PrintHighlighted(0, GAME_ROW_Y[8], "     Random Class");
    M_PrintHighlighted(160, GAME_ROW_Y[8], Cvar_GetValue("randomclass") != 0 ? "on" : "off");
    const MenuEpisode& episode = m_episodes[(m_episode >= 0 && m_episode < M_EPISODES) ? m_episode : 0];
    M_PrintHighlighted(0, GAME_ROW_Y[9], "         Episode");
    M_PrintHighlighted(160, GAME_ROW_Y[9], episode.name);
    const MenuLevel& level = episode.levels[(m_level >= 0 && m_level < episode.level_count) ? m_level : 0];
    M_PrintHighlighted(0, GAME_ROW_Y[10], "           Level");
    M_PrintHighlighted(160, GAME_ROW_Y[10], level.map);
    M_PrintHighlighted(96, GAME_ROW_Y[10] + 8, level.description);
    M_DrawGlyph(144, GAME_ROW_Y[(m_game_cursor >= 0 && m_game_cursor <= 10) ? m_game_cursor : 0], 12 + M_BlinkBit());
}

static void M_BeginGame() {
    // These commands are queued and run later in this order: a running game ends first, and class
    // and player limit are set before the map starts. The loading plaque, by contrast, is called
    // for at once.
    if (SV_State.active) Cbuf_AddText("disconnect\n");
    M_QueueCommand("playerclass %d\n", m_class + 1);
    Cbuf_AddText("listen 0\n");
    M_QueueCommand("maxplayers %u\n", (unsigned)m_max_players);
    SCR_ShowLoadingPlaque();
    M_QueueCommand("map %s\n", m_episodes[m_episode].levels[m_level].map);
}

void M_GameOptionsKey(int key) {
    switch (key) {
    case KEY_ESCAPE: M_EnterNet(); break;
    case KEY_UPARROW:
        M_Sound("fenwick/menu1.wav");
        // Co-op ends at row 9, one short of the level row, and the down key wraps at the same
        // place.
        if (--m_game_cursor < 0) m_game_cursor = M_Coop() ? 9 : 10;
        break;
    case KEY_DOWNARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_game_cursor >= (M_Coop() ? 10 : 11)) m_game_cursor = 0;
        break;
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW:
        if (m_game_cursor == 0) break;
        M_Sound("fenwick/menu3.wav");
        M_AdjustGameOption(key == KEY_LEFTARROW ? -1 : 1);
        break;
    case KEY_ENTER:
        M_Sound("fenwick/menu2.wav");
        if (m_game_cursor == 0) M_BeginGame();
        else M_AdjustGameOption(1);
        break;
    default: break;
    }
}

// ---- Search and server list ----------------------------------------------------------------------------

void M_EnterSearch() {
    M_Open(MENU_SEARCH);
    // Cancels the enter sound that M_LanConfigEnter has just asked for.
    m_enter_sound = 0;
    search_quiet = 1;
    search_include_local = 0;
    m_search_done = 0;
    NET_Slist_f();
}

void M_SearchDraw() {
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    const Picture* pic = Draw_CachePic("gfx/p_multi.lmp");
    M_DrawPicLayout((vid_layout_width - pic->width) / 2, 4, pic);
    M_DrawBox(vid_layout_width / 2 - 52, 32, 12, 1);
    M_PrintHighlighted(vid_layout_width / 2 - 44, 40, "Searching...");
    if (search_running) {
        // Each draw gives the poll procedures a turn so that the search can move on, and nothing
        // below is reached until search_running clears.
        NET_RunPollProcedures();
        return;
    }
    // The end time is noted once, on the first draw after the search. Noting it on each draw would
    // keep the 3 second wait below from running out.
    if (!m_search_done) {
        m_search_done = 1;
        m_search_end_time = Host_RealTime;
    }
    if (server_list_count > 0) {
        M_EnterServerList();
        return;
    }
    M_PrintPlain(vid_layout_width / 2 - 88, 64, "No Torvi II servers found");
    if (Host_RealTime - m_search_end_time >= 3) M_EnterLanConfig();
}

// Keys do nothing here, Escape included. M_SearchDraw leaves the screen, either for the list or, 3
// seconds after an empty search, for the LAN screen.
void M_SearchKey(int) {}

void M_EnterServerList() {
    M_Open(MENU_SERVER_LIST);
    m_enter_sound = 1;
    m_list_cursor = 0;
    m_failure_return = 0;
    m_failure_reason[0] = 0;
    m_list_sorted = 0;
}

static int M_ServerCount() {
    // Kept within 0..HOSTCACHESIZE because the callers use it as the bound for indexing
    // server_list.
    return server_list_count < 0 ? 0 : (server_list_count > HOSTCACHESIZE ? HOSTCACHESIZE : server_list_count);
}

static const char* M_DriverName(const HostCacheEntry& entry) {
    // Driver 0 is named by its own entry, the others by their LAN driver. A missing name becomes
    // an empty text, since the result goes to a %s format.
    if (entry.driver == 0) return net_drivers[0].name ? net_drivers[0].name : "";
    if (entry.landriver < 0 || entry.landriver >= MAX_LAN_DRIVERS) return "";
    return net_landrivers[entry.landriver].name ? net_landrivers[entry.landriver].name : "";
}

void M_ServerListDraw() {
    const int count = M_ServerCount();
    if (!m_list_sorted) {
        if (count > 1) {
            // Sorts by name in byte order, so capitals come before small letters. Whole entries
            // change places, which keeps each connect_name with its name and lets the cursor's row
            // serve as the index. It runs once per listing, so rows do not shift under the cursor.
            for (int i = 0; i < count; i++)
                for (int j = i + 1; j < count; j++)
                    if (strcmp(server_list[j].name, server_list[i].name) < 0) {
                        const HostCacheEntry t = server_list[j];
                        server_list[j] = server_list[i];
                        server_list[i] = t;
                    }
        }
        m_list_sorted = 1;
    }
    M_DrawTitleAndPlaque("gfx/menu/title4.lmp");
    for (int k = 0; k < count; k++) {
        const HostCacheEntry& e = server_list[k];
        char line[96];
        // The fixed widths of 11, 8 and 10 both pad and cut, so the columns line up for names of
        // any length. Entries without a user limit leave out the counts.
        if (e.max_users)
            snprintf(line, sizeof line, "%-11.11s %-8.8s %-10.10s %2u/%2u\n", e.name, M_DriverName(e), e.map,
                     (unsigned)e.users, (unsigned)e.max_users);
        else
            snprintf(line, sizeof line, "%-11.11s %-8.8s %-10.10s\n", e.name, M_DriverName(e), e.map);
        M_PrintHighlighted(16, 60 + 8 * k, line);
    }
    M_DrawGlyph(0, 60 + 8 * m_list_cursor, 12 + M_BlinkBit());
    if (m_failure_reason[0]) M_PrintPlain(16, 148, m_failure_reason);
}

void M_ServerListKey(int key) {
    const int count = M_ServerCount();
    switch (key) {
    case KEY_ESCAPE: M_EnterLanConfig(); break;
    case KEY_SPACE: M_EnterSearch(); break;
    case KEY_UPARROW:
    case KEY_LEFTARROW:
        M_Sound("fenwick/menu1.wav");
        // An empty list keeps the cursor at 0, where count - 1 would make it -1.
        if (--m_list_cursor < 0) m_list_cursor = count > 0 ? count - 1 : 0;
        break;
    case KEY_DOWNARROW:
    case KEY_RIGHTARROW:
        M_Sound("fenwick/menu1.wav");
        if (++m_list_cursor >= count) m_list_cursor = 0;
        break;
    case KEY_ENTER:
        // With no games listed, cursor 0 is not below count 0, so no entry is read.
        if (m_list_cursor >= count) break;
        M_Sound("fenwick/menu2.wav");
        m_failure_state = MENU_SERVER_LIST;
        m_failure_return = 1;
        // The list is sorted afresh if a failed connect brings this screen back.
        m_list_sorted = 0;
        M_CloseMenus();
        M_QueueCommand("connect \"%s\"\n", server_list[m_list_cursor].connect_name);
        break;
    default: break;
    }
}
