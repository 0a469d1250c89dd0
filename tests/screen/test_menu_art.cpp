// The sample menu art on the menus' own drawing: every big-font row the
// menus draw from column 72 ends inside the 240-pixel portrait frame, with
// the sample kerning table.
#include <gtest/gtest.h>

#include "tests/screen/menu_fixture.h"

namespace {

using MenuArtTest = MenuTest;

TEST_F(MenuArtTest, BigFontRowsEndInsideThePortraitFrame) {
    const char* rows[] = {
        "SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT", "NEW MISSION", "LOAD", "SAVE",
        "VESPERS MISSION", "VIEW INTRO", "PALADIN", "CRUSADER", "NECROMANCER", "ASSASSIN", "DEMONESS",
        "APPRENTICE", "SQUIRE", "ADEPT", "LORD", "GALLANT", "HOLY AVENGER", "DIVINE HERO", "LEGEND",
        "SORCERER", "DARK SERVANT", "WARLOCK", "LICH KING", "ROGUE", "CUTTHROAT", "EXECUTIONER",
        "WIDOW MAKER", "LARVA", "SPAWN", "FIEND", "SHE BITCH", "JOIN A GAME", "NEW GAME", "SETUP", "TCP/IP",
    };
    for (const char* text : rows) {
        Clear();
        M_DrawBigString(72, 60, text);
        int right = -1;
        for (int y = 60; y < 80; y++)
            for (int x = 0; x < kWidth; x++)
                if (At(x, y) != kBackground && x > right) right = x;
        EXPECT_LT(right, 240) << text;
        EXPECT_GT(right, 72) << text;
    }
}

}  // namespace
