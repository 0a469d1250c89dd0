// The single-player menus: the save-slot scan, load and save screens, the
// new-game walk through class and difficulty, the refusals of the save
// menus and the demo loop parked behind the main menu.
#include <gtest/gtest.h>

#include "client/client.h"
#include "game/server.h"
#include "tests/screen/menu_fixture.h"

namespace {

using SinglePlayerMenuTest = MenuTest;

// The bytes carry no terminating zero, so an empty string gives a file of length 0.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A slot's description is the second line of its info.dat, with underscores shown as spaces and at
// most 39 characters kept. Slots run from 0 to 11. Single-player saves lie in directories named s
// and the slot number, network saves in ms and the number.
TEST_F(SinglePlayerMenuTest, SlotScanReadsEachDescription) {
    const std::string long_word(50, 'x');
    WriteData("s0/info.dat", Bytes("5\nMarsh_Gate_day_2\n1.0\n"));
    WriteData("s1/info.dat", Bytes("5\n" + long_word + "\n"));
    WriteData("s3/info.dat", Bytes(""));
    WriteData("s11/info.dat", Bytes("5\nlast\n"));
    WriteData("ms2/info.dat", Bytes("5\nnetwork_game\n"));
    M_MenuLoad_f();
    EXPECT_EQ(MENU_LOAD, menu_state);
    EXPECT_STREQ("Marsh Gate day 2", m_slot_text[0]);
    EXPECT_EQ(std::string(39, 'x'), m_slot_text[1]);
    EXPECT_STREQ("--- UNUSED SLOT ---", m_slot_text[2]);
    EXPECT_EQ(0, m_slot_loadable[2]);
    EXPECT_EQ(1, m_slot_loadable[3]);   // any file that opens is loadable
    EXPECT_STREQ("last", m_slot_text[11]);
    for (int i : {0, 1, 11}) EXPECT_EQ(1, m_slot_loadable[i]) << i;
    // Both load screens fill the same arrays, so opening this one scans again: slot 0, loadable a
    // moment ago, has no ms0 file and is now unused.
    M_EnterMultiplayerLoad();
    EXPECT_EQ(MENU_MP_LOAD, menu_state);
    EXPECT_STREQ("network game", m_slot_text[2]);
    EXPECT_EQ(0, m_slot_loadable[0]);
}

// ENTER on an unused slot does nothing at all, while on a used one it closes the menus, gives the
// keys back to the game and queues the load.
TEST_F(SinglePlayerMenuTest, LoadEntersOnlyOnAUsedSlot) {
    WriteData("s3/info.dat", Bytes("5\nsaved\n"));
    M_MenuLoad_f();
    Press({KEY_DOWNARROW, KEY_RIGHTARROW, KEY_ENTER});   // slot 2: unused
    EXPECT_EQ(MENU_LOAD, menu_state);
    EXPECT_EQ("", Queued());
    Press({KEY_DOWNARROW, KEY_ENTER});
    EXPECT_EQ(MENU_NONE, menu_state);
    EXPECT_EQ(KEYDEST_GAME, key_dest);
    EXPECT_EQ("load s3\n", Queued());
    // The slot cursor wraps both ways and is shared by the screens.
    M_EnterMultiplayerLoad();
    // The cursor is still on 3 from the load above. Four steps up give 2, 1, 0 and 11, and
    // LEFTARROW acts as one more, giving 10.
    Press({KEY_UPARROW, KEY_UPARROW, KEY_UPARROW, KEY_UPARROW, KEY_LEFTARROW});
    EXPECT_EQ(10, m_slot_cursor);
    Press(KEY_ESCAPE);
    EXPECT_EQ(MENU_MULTIPLAYER, menu_state);
}

// Both save menus need a running server that is not in an intermission. The single-player one also
// needs maxclients to be 1, the network one more than 1.
TEST_F(SinglePlayerMenuTest, SaveMenusNeedASuitableLocalGame) {
    struct Case {
        int active, intermission, maxclients;
        bool single_opens, multi_opens;
    } cases[] = {
        {0, 0, 1, false, false}, {1, 0, 1, true, false}, {1, 1, 1, false, false},
        {1, 0, 4, false, true},  {1, 1, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.active) + std::to_string(c.intermission) + std::to_string(c.maxclients));
        SV_State.active = c.active;
        cl.intermission = c.intermission;
        SV_Persistent.maxclients = c.maxclients;
        // Puts a known menu up first, so a refusal shows as the state staying at MENU_MULTIPLAYER.
        M_MenuMultiplayer_f();
        M_MenuSave_f();
        EXPECT_EQ(c.single_opens ? MENU_SAVE : MENU_MULTIPLAYER, menu_state);
        M_MenuMultiplayer_f();
        M_EnterMultiplayerSave();
        EXPECT_EQ(c.multi_opens ? MENU_MP_SAVE : MENU_MULTIPLAYER, menu_state);
        if (!c.multi_opens) {
            // Stops here on a null line, before the text comparisons.
            ASSERT_NE(nullptr, m_mp_message.lines[0]);
            EXPECT_STREQ("Only a network server", m_mp_message.lines[0]);
            EXPECT_STREQ("can save a multiplayer game", m_mp_message.lines[1]);
        }
    }
    // The server and client state are global, so they are put back for later tests.
    SV_State.active = 0;
    cl.intermission = 0;
}

// No save files are written here, so the chosen slots are unused; unlike loading, saving accepts
// them.
TEST_F(SinglePlayerMenuTest, SaveScreensSaveIntoAnySlot) {
    SV_State.active = 1;
    SV_Persistent.maxclients = 1;
    M_MenuSave_f();
    Press({KEY_DOWNARROW, KEY_ENTER});
    EXPECT_EQ("save s1\n", Queued());
    EXPECT_EQ(MENU_NONE, menu_state);
    SV_Persistent.maxclients = 8;
    M_EnterMultiplayerSave();
    // No arrow is pressed on this screen: the slot cursor is shared and still on 1, hence ms1.
    Press(KEY_ENTER);
    EXPECT_EQ("save ms1\n", Queued());
    SV_State.active = 0;
}

// The class menu opened from here has m_class_only at 0, so ENTER goes on to the difficulty menu
// instead of closing. The skill is set directly as a cvar and only the map command is queued. The
// cursor counts from 0 in both menus: the second class is sent as 2, but the fourth difficulty is
// stored as 3.
TEST_F(SinglePlayerMenuTest, NewMissionWalksThroughClassAndDifficulty) {
    M_MenuSinglePlayer_f();
    Press(KEY_ENTER);
    EXPECT_EQ("maxplayers 1\n", Queued());
    EXPECT_EQ(MENU_CLASS, menu_state);
    EXPECT_EQ(0, m_class_only);
    Press({KEY_DOWNARROW, KEY_ENTER});
    EXPECT_EQ("playerclass 2\n", Queued());
    EXPECT_EQ(MENU_DIFFICULTY, menu_state);
    Press({KEY_UPARROW, KEY_ENTER});   // wraps to the fourth
    EXPECT_EQ(3, Value("skill"));
    EXPECT_EQ(MENU_NONE, menu_state);
    EXPECT_EQ("map demo1\n", Queued());
}

// Until the VESPERS MISSION item has been chosen the class cursor wraps over four rows, 0 to 3;
// afterwards the fifth row, 4, takes part as well.
TEST_F(SinglePlayerMenuTest, FifthClassNeedsTheVespersMission) {
    M_MenuClass_f();
    EXPECT_EQ(1, m_class_only);
    Press(KEY_UPARROW);
    EXPECT_EQ(3, m_class_cursor);   // PALADIN up to ASSASSIN
    Press(KEY_DOWNARROW);
    EXPECT_EQ(0, m_class_cursor);   // ASSASSIN down to PALADIN
    M_MenuSinglePlayer_f();
    Press({KEY_UPARROW, KEY_UPARROW, KEY_ENTER});   // VESPERS MISSION
    EXPECT_EQ(1, m_fifth_class_allowed);
    EXPECT_EQ(MENU_SINGLE_PLAYER, menu_state);
    M_MenuClass_f();
    Press(KEY_UPARROW);
    EXPECT_EQ(4, m_class_cursor);
    Press(KEY_ENTER);   // chosen alone: the menus close
    EXPECT_EQ("playerclass 5\n", Queued());
    EXPECT_EQ(MENU_NONE, menu_state);
    // Any key but the listed ones closes the class menu.
    M_MenuClass_f();
    // LEFTARROW is one of the listed keys, so the menu stays open.
    Press(KEY_LEFTARROW);
    EXPECT_EQ(MENU_CLASS, menu_state);
    Press('x');
    EXPECT_EQ(MENU_NONE, menu_state);
}

TEST_F(SinglePlayerMenuTest, DifficultyNamesOfAnUnknownClassAreTheFifth) {
    // Draws the difficulty screen for one class and returns a copy of the frame. The title and
    // plaque positions are set again each time, so two frames can differ only through the class.
    auto frame_for = [&](const char* cls) {
        Var("_cl_playerclass", cls);
        Clear();
        m_title_pos = 1, m_plaque_pos = 1;
        M_DifficultyDraw();
        return std::vector<uint8_t>(memory.begin(), memory.end());
    };
    snprintf(m_title_path, sizeof m_title_path, "gfx/menu/title5.lmp");
    m_title_switch = 0;
    const std::vector<uint8_t> fifth = frame_for("5");
    EXPECT_EQ(fifth, frame_for("0"));
    EXPECT_EQ(fifth, frame_for("7"));
    // Shows that the class does change the drawing; without this the two matches above would prove
    // nothing.
    EXPECT_NE(fifth, frame_for("1"));
}

// Opening the main menu from the game saves the demo position in m_demo_resume and sets
// cls.demonum to -1, which parks the loop. Leaving with ESCAPE restores it.
TEST_F(SinglePlayerMenuTest, MainMenuParksAndResumesTheDemoLoop) {
    snprintf(cls.demos[0], sizeof cls.demos[0], "one");
    snprintf(cls.demos[1], sizeof cls.demos[1], "two");
    cls.demonum = 1;
    cls.state = CS_DISCONNECTED;
    key_dest = KEYDEST_GAME;
    M_MenuMain_f();
    EXPECT_EQ(-1, cls.demonum);
    M_MenuOptions_f();
    // Saving again here would replace the 1 with the parked -1 and lose the place in the loop.
    M_MenuMain_f();   // from inside the menus: the saved position stays
    EXPECT_EQ(1, m_demo_resume);
    Press(KEY_ESCAPE);
    EXPECT_EQ(MENU_NONE, menu_state);
    EXPECT_EQ("playdemo two\n\n", Queued());
    // The saved position 1 plays the second demo, "two", and the loop then moves on to 2.
    EXPECT_EQ(2, cls.demonum);
    // Connected to a server: the loop position comes back, no demo starts.
    key_dest = KEYDEST_GAME;
    // Opened from the game again, so position 2 is now the one saved.
    M_MenuMain_f();
    cls.state = CS_CONNECTED;
    Press(KEY_ESCAPE);
    EXPECT_EQ(2, cls.demonum);
    EXPECT_EQ("", Queued());
    cls.state = CS_DISCONNECTED;
}

TEST_F(SinglePlayerMenuTest, ViewIntroPlaysTheIntroDemo) {
    M_MenuSinglePlayer_f();
    // One step up from the first row wraps to the last one, the intro.
    Press({KEY_UPARROW, KEY_ENTER});
    EXPECT_EQ(KEYDEST_GAME, key_dest);
    EXPECT_EQ("playdemo t9\n", Queued());
}

}  // namespace
