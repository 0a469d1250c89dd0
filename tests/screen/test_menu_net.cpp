// The network menus: network type, player setup, LAN configuration, the
// options of a new game and the server list.
#include <gtest/gtest.h>

#include "game/server.h"
#include "net/net.h"
#include "tests/screen/menu_fixture.h"

namespace {

// Network tests share one starting point: TCP/IP present, IPX and serial absent, default port
// 26900. The base SetUp runs first, then these globals are set on top of it. The tests place a
// menu's cursor by hand, send keys with Press or Type, and check the menu globals, the cvars
// through Value and the console text through Queued. Queued hands over the text added since its
// last call, so each expected string holds only the newest commands.
struct NetMenuTest : MenuTest {
    void SetUp() override {
        MenuTest::SetUp();
        udp_available = 1;
        ipx_available = serial_available = 0;
        default_port = 26900;
    }
};

// Row 3 is the TCP/IP row. With the other types absent the cursor has nowhere else to go, so each
// arrow must land on 3 again.
TEST_F(NetMenuTest, OnlyTcpIpCanBeChosen) {
    M_MenuMultiplayer_f();
    Press(KEY_ENTER);
    EXPECT_EQ(MENU_NET, menu_state);
    EXPECT_EQ(3, m_net_cursor);
    for (int key : {KEY_UPARROW, KEY_DOWNARROW, KEY_UPARROW}) {
        Press(key);
        EXPECT_EQ(3, m_net_cursor);
    }
    Press(KEY_ENTER);
    EXPECT_EQ(MENU_LAN_CONFIG, menu_state);
    EXPECT_EQ(2, m_lan_cursor);   // joining over TCP/IP starts on the search
    // Without any network type the multiplayer items do nothing.
    udp_available = 0;
    M_MenuMultiplayer_f();
    Press(KEY_ENTER);
    EXPECT_EQ(MENU_MULTIPLAYER, menu_state);
}

// Colours run 0 to 10 and the class 1 to 5, both wrapping at either end. On this screen m_class
// holds the same number as the cvar.
TEST_F(NetMenuTest, SetupWrapsColoursAndClassAndLimitsNames) {
    Var("_cl_name", "rook");
    // The two colours are packed as top * 16 + bottom: 3 * 16 + 10 = 58.
    Var("_cl_color", "58");   // top 3, bottom 10
    Var("_cl_playerclass", "5");
    M_MenuSetup_f();
    EXPECT_EQ(3, m_setup_top);
    EXPECT_EQ(10, m_setup_bottom);
    EXPECT_EQ(5, m_class);
    m_setup_cursor = 4;
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(0, m_setup_bottom);
    Press(KEY_LEFTARROW);
    EXPECT_EQ(10, m_setup_bottom);
    m_setup_cursor = 2;
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(1, m_class);
    Press(KEY_LEFTARROW);
    EXPECT_EQ(5, m_class);
    m_setup_cursor = 1;
    Press(KEY_RIGHTARROW);   // text rows ignore the arrows
    EXPECT_EQ(5, m_class);
    // The name holds 15 characters. "rook" leaves room for 11 of the 16 typed here, so "ame_x" is
    // dropped.
    Type("_the_long_name_x");
    EXPECT_STREQ("rook_the_long_n", m_setup_name);
    Press(KEY_BACKSPACE);
    // After the backspace there is room for one more character, so the quote is refused for what
    // it is and not for length. The name later goes out inside quotes.
    Type("\"");
    EXPECT_STREQ("rook_the_long_", m_setup_name);
}

// Accepting compares each row with its current value: the name and colours are queued only if they
// differ, while the class is queued either way.
TEST_F(NetMenuTest, AcceptQueuesOnlyWhatChangedAndAlwaysTheClass) {
    Var("_cl_name", "rook");
    Var("_cl_color", "0");
    Var("_cl_playerclass", "2");
    Var("hostname", "keep");
    M_MenuSetup_f();
    m_setup_cursor = 5;
    Press(KEY_ENTER);
    EXPECT_EQ("playerclass 2\n", Queued());
    EXPECT_EQ(MENU_MULTIPLAYER, menu_state);
    M_MenuSetup_f();
    m_setup_cursor = 0;
    // The host name is written straight to its cvar on accept, so it never appears in the queued
    // text.
    Type("s");
    m_setup_cursor = 1;
    Press(KEY_BACKSPACE);
    m_setup_cursor = 3;
    Press(KEY_ENTER);   // as RIGHTARROW
    m_setup_cursor = 5;
    Press(KEY_ENTER);
    // Top colour 0 was stepped to 1 and bottom stayed 0, yet the color command carries both.
    EXPECT_EQ("name \"roo\"\ncolor 1 0\nplayerclass 2\n", Queued());
    EXPECT_STREQ("keeps", Cvar_GetString("hostname"));
    // ESCAPE applies nothing.
    M_MenuSetup_f();
    m_setup_cursor = 1;
    Type("zz");
    Press(KEY_ESCAPE);
    EXPECT_EQ("", Queued());
    EXPECT_EQ(MENU_MULTIPLAYER, menu_state);
}

// The port is kept twice, as text and as a number, and both must agree after each key. Text stops
// at five digits and the number at 65535.
TEST_F(NetMenuTest, PortTextRefusesASixthDigitAndTooLargeValues) {
    m_mp_cursor = 0;
    M_EnterNet();
    M_EnterLanConfig();
    m_lan_cursor = 0;
    EXPECT_STREQ("26900", m_lan_port_text);
    Type("1");
    EXPECT_STREQ("26900", m_lan_port_text);
    Press({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_STREQ("26", m_lan_port_text);
    EXPECT_EQ(26, m_lan_port);
    // The letter is ignored and the three digits are appended to "26".
    Type("x999");
    EXPECT_STREQ("26999", m_lan_port_text);
    Press(KEY_BACKSPACE);
    Type("9");
    EXPECT_STREQ("26999", m_lan_port_text);
    for (int i = 0; i < 5; i++) Press(KEY_BACKSPACE);
    EXPECT_STREQ("0", m_lan_port_text);   // an emptied text reads 0
    Press(KEY_BACKSPACE);
    // Typing after the 0 leaves no leading zero: the text reads 6553 and not 06553.
    Type("6553");
    Type("6");   // 65536 is refused: the port before comes back
    EXPECT_STREQ("6553", m_lan_port_text);
    EXPECT_EQ(6553, m_lan_port);
    for (int i = 0; i < 4; i++) Press(KEY_BACKSPACE);
    EXPECT_STREQ("0", m_lan_port_text);
}

// For a new game the LAN screen has two rows, port (0) and OK (1), and opens on OK. Confirming
// copies the port to net_port, stops a running demo and goes on to the game options.
TEST_F(NetMenuTest, NewGameLanRowsCycleBetweenPortAndOk) {
    m_mp_cursor = 1;
    M_EnterNet();
    M_EnterLanConfig();
    EXPECT_EQ(1, m_lan_cursor);
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_lan_cursor);
    Press(KEY_UPARROW);
    EXPECT_EQ(1, m_lan_cursor);
    Press(KEY_ENTER);
    EXPECT_EQ(MENU_GAME_OPTIONS, menu_state);
    EXPECT_EQ("stopdemo\n", Queued());
    EXPECT_EQ(26900, net_port);
}

TEST_F(NetMenuTest, JoiningAnAddressHandsFailuresBackToTheLanScreen) {
    Var("_cl_playerclass", "3");
    m_mp_cursor = 0;
    M_EnterNet();
    M_EnterLanConfig();
    // Here m_class counts from 0, unlike on the setup screen: cvar 3 gives 2, and the command
    // below adds the 1 back, so 3 is sent as "playerclass 4".
    EXPECT_EQ(2, m_class);
    m_lan_cursor = 1;
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(3, m_class);
    Press(KEY_ENTER);   // nothing on the class row
    EXPECT_EQ(MENU_LAN_CONFIG, menu_state);
    // From the class row (1) past the search row (2) to the address row (3).
    Press({KEY_DOWNARROW, KEY_DOWNARROW});
    // The double quote is dropped but the semicolon stays, so the address remains a single quoted
    // argument of connect.
    Type("10.0.0.7\";quit");
    EXPECT_STREQ("10.0.0.7;quit", m_join_address);
    Press(KEY_ENTER);
    EXPECT_EQ("playerclass 4\nstopdemo\nconnect \"10.0.0.7;quit\"\n", Queued());
    EXPECT_EQ(MENU_NONE, menu_state);
    EXPECT_EQ(KEYDEST_GAME, key_dest);
    // The menus are already closed when the connection is tried, so the screen to return to is
    // recorded beforehand.
    EXPECT_EQ(MENU_LAN_CONFIG, m_failure_state);
    EXPECT_EQ(1, m_failure_return);
}

TEST_F(NetMenuTest, GameOptionsWrapTheirValues) {
    SV_Persistent.maxclients = 1;
    SV_Persistent.slot_count = 8;
    m_mp_cursor = 1;
    M_EnterGameOptions();
    // A limit of 1 is a single-player setting, so the screen starts from slot_count instead.
    EXPECT_EQ(8, m_max_players);
    struct Case {
        int row;
        const char* var;
        const char* start;
        int key;
        float expected;
    } cases[] = {
        {6, "fraglimit", "100", KEY_RIGHTARROW, 0}, {6, "fraglimit", "0", KEY_LEFTARROW, 100},
        {7, "timelimit", "0", KEY_LEFTARROW, 60},   {7, "timelimit", "60", KEY_ENTER, 0},
        {3, "teamplay", "2", KEY_RIGHTARROW, 0},    {5, "skill", "0", KEY_LEFTARROW, 3},
        {8, "randomclass", "0", KEY_RIGHTARROW, 1},
    };
    // Each case starts at the end of a range and steps over it; the timelimit case from 60 also
    // shows ENTER acting as RIGHTARROW.
    for (const Case& c : cases) {
        Var(c.var, c.start);
        m_game_cursor = c.row;
        Press(c.key);
        EXPECT_EQ(c.expected, Value(c.var)) << c.var << " from " << c.start;
    }
    m_game_cursor = 1;
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(8, m_max_players);
    // The player count stops at its ends instead of wrapping. Ten steps down from 8 would pass 2
    // without the floor.
    for (int i = 0; i < 10; i++) Press(KEY_LEFTARROW);
    EXPECT_EQ(2, m_max_players);
}

// Switching to cooperative play while the Deathmatch episode is selected must move the selection
// to an episode that still exists, and the level goes back to 0 with it.
TEST_F(NetMenuTest, CooperativePlayDropsTheDeathmatchEpisodeAndTheLevelRow) {
    SV_Persistent.maxclients = 4;
    SV_Persistent.slot_count = 8;
    Var("coop", "0");
    M_EnterGameOptions();
    m_game_cursor = 9;
    Press(KEY_LEFTARROW);   // Village wraps to Deathmatch in deathmatch
    EXPECT_STREQ("Deathmatch", m_episodes[m_episode].name);
    m_game_cursor = 10;
    Press({KEY_RIGHTARROW, KEY_RIGHTARROW});
    EXPECT_EQ(2, m_level);
    m_game_cursor = 2;
    Press(KEY_RIGHTARROW);
    EXPECT_EQ(1, Value("coop"));
    EXPECT_STREQ("Village", m_episodes[m_episode].name);
    EXPECT_EQ(0, m_level);
    // From row 2 the cursor goes to 1, 0 and then 9, since row 10 is left out in cooperative play.
    Press({KEY_UPARROW, KEY_UPARROW, KEY_UPARROW});
    EXPECT_EQ(9, m_game_cursor);   // no level row
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_game_cursor);
    m_game_cursor = 9;
    // The same step that reached Deathmatch before now stops at EXPANSION, the last episode left.
    Press(KEY_LEFTARROW);
    EXPECT_STREQ("EXPANSION", m_episodes[m_episode].name);
    // Begin game on the episode's first level.
    m_game_cursor = 0;
    Press(KEY_ENTER);
    // The player count of 4 comes from maxclients, which is kept when it is above 1.
    EXPECT_EQ("playerclass 5\nlisten 0\nmaxplayers 4\nmap exp1\n", Queued());
}

TEST_F(NetMenuTest, ServerListSortsOnceAndConnectsToTheChosenEntry) {
    const char* names[] = {"zeta", "alpha", "Mid", "beta"};
    server_list_count = 4;
    for (int i = 0; i < 4; i++) {
        snprintf(server_list[i].name, sizeof server_list[i].name, "%s", names[i]);
        snprintf(server_list[i].connect_name, sizeof server_list[i].connect_name, "host%d", i);
        server_list[i].driver = 0;
    }
    M_EnterServerList();
    // Sorting happens on the first drawing, so the order can be checked only after it. Capitals
    // sort before small letters, which puts "Mid" ahead of "alpha".
    DrawMenu();
    key_dest = KEYDEST_MENU;
    EXPECT_STREQ("Mid", server_list[0].name);
    EXPECT_STREQ("alpha", server_list[1].name);
    EXPECT_STREQ("beta", server_list[2].name);
    EXPECT_STREQ("zeta", server_list[3].name);
    // A name that belongs at the end is put in front; a second sort would move it away.
    snprintf(server_list[0].name, sizeof server_list[0].name, "zzz");
    DrawMenu();   // sorted once per opening
    EXPECT_STREQ("zzz", server_list[0].name);
    Press({KEY_UPARROW, KEY_LEFTARROW});
    EXPECT_EQ(2, m_list_cursor);
    Press(KEY_ENTER);
    // The cursor goes from 0 to 3 to 2, which is "beta". It was entered as host3, so the connect
    // name must have moved along with the name when sorting.
    EXPECT_EQ("connect \"host3\"\n", Queued());
    EXPECT_EQ(MENU_SERVER_LIST, m_failure_state);
    EXPECT_EQ(1, m_failure_return);
    EXPECT_EQ(MENU_NONE, menu_state);
    // The list is global, so it is emptied again for the tests that follow.
    server_list_count = 0;
}

}  // namespace
