// The inventory: the order rebuild, walking the strip, the selection sent
// to the server, using an item, the strip's time-out and its drawing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/screen/sbar_fixture.h"

namespace {

struct InventoryTest : SbarTest {
    // Clears all counts, sets the listed kinds and rebuilds. The old order is not reset, so on a
    // second call kinds still held keep their places; from an empty inventory they line up by kind
    // number, whatever order the list has.
    void Hold(std::vector<int> kinds, float count = 1) {
        for (int k = 0; k < INVENTORY_KINDS; k++) cl.item_counts[k] = 0;
        for (int k : kinds) cl.item_counts[k] = count;
        SB_RebuildInventoryOrder();
    }
    std::vector<int> Order() const {
        return std::vector<int>(cl.inventory.order, cl.inventory.order + cl.inventory.count);
    }
    // Goes through the console's command line, so a test also depends on the command being
    // registered under that name.
    void Run(const char* command) { Cmd_ExecuteLine(command, CMDSRC_LOCAL); }
};

TEST_F(InventoryTest, RebuildKeepsHeldKindsInPlaceAndAppendsNewOnes) {
    Hold({3, 7});
    EXPECT_EQ((std::vector<int>{3, 7}), Order());
    EXPECT_EQ(0, cl.inventory.selected);
    // The first selection is sent at once: clc_inventory and kind 3 + 1.
    EXPECT_EQ((std::vector<uint8_t>{5, 4}), Sent());
    EXPECT_EQ(4, cl.player_vars.v[PV_INVENTORY_SELECTION]);

    // Emptying the message makes the next Sent() show only what the following step writes.
    cls.message.cursize = 0;
    cl.item_counts[1] = 2;
    cl.item_counts[12] = 1;
    SB_RebuildInventoryOrder();
    // New kinds go to the end in rising kind order, so 1 comes after 7 instead of being sorted in
    // front of 3.
    EXPECT_EQ((std::vector<int>{3, 7, 1, 12}), Order());
    EXPECT_TRUE(Sent().empty()) << "an unchanged selection is not sent again";

    cl.item_counts[7] = 0;
    SB_RebuildInventoryOrder();
    EXPECT_EQ((std::vector<int>{3, 1, 12}), Order());
}

TEST_F(InventoryTest, LosingTheSelectedKindSelectsItsNeighbourAndSendsIt) {
    Hold({2, 5, 9});
    cl.inventory.selected = 1;  // kind 5
    cls.message.cursize = 0;
    cl.item_counts[5] = 0;
    SB_RebuildInventoryOrder();
    // The selection keeps its index, not its kind: with 5 gone, index 1 now means kind 9, sent as
    // 9 + 1.
    EXPECT_EQ(1, cl.inventory.selected);
    EXPECT_EQ((std::vector<uint8_t>{5, 10}),
              Sent());  // kind 9 moved into the index

    // The last entry going leaves the new last one selected.
    cls.message.cursize = 0;
    cl.item_counts[9] = 0;
    SB_RebuildInventoryOrder();
    EXPECT_EQ(0, cl.inventory.selected);
    EXPECT_EQ((std::vector<uint8_t>{5, 3}), Sent());

    // Nothing left: no selection, and 0 sent.
    cls.message.cursize = 0;
    cl.item_counts[2] = 0;
    SB_RebuildInventoryOrder();
    EXPECT_EQ(0, cl.inventory.count);
    EXPECT_EQ(-1, cl.inventory.selected);
    // Kinds are sent as kind + 1, which leaves 0 free to mean that nothing is selected.
    EXPECT_EQ((std::vector<uint8_t>{5, 0}), Sent());
}

TEST_F(InventoryTest, StepsOpenTheStripThenMoveWithinFourVisibleSlots) {
    Hold({0, 1, 2, 3, 4, 5});
    cl.time = 10;
    Run("invright");  // opens without a move
    EXPECT_EQ(1, inv_strip_open);
    EXPECT_EQ(0, cl.inventory.selected);
    EXPECT_FLOAT_EQ(14, inv_strip_until);
    // The window moves only when the selection would leave it: selections 1 to 3 keep first at 0,
    // 4 needs first 1 and 5 needs first 2. Each step also renews the four seconds, the last one
    // from 14 to 18.
    for (int i = 0; i < 5; i++) {
        cl.time = 10 + i;
        Run("invright");
        EXPECT_GE(cl.inventory.selected, cl.inventory.first);
        EXPECT_LE(cl.inventory.selected, cl.inventory.first + 3);
    }
    EXPECT_EQ(5, cl.inventory.selected);
    EXPECT_EQ(2, cl.inventory.first);
    EXPECT_FLOAT_EQ(18, inv_strip_until);
    Run("invright");  // at the end it stays
    EXPECT_EQ(5, cl.inventory.selected);

    // Going back through 4, 3 and 2 stays inside the window that starts at 2; only selection 1
    // pulls first down with it.
    for (int i = 0; i < 4; i++) Run("invleft");
    EXPECT_EQ(1, cl.inventory.selected);
    EXPECT_EQ(1, cl.inventory.first);
    Run("invleft");
    Run("invleft");
    EXPECT_EQ(0, cl.inventory.selected);
    EXPECT_EQ(0, cl.inventory.first);
    // Already at 0: no move, but the strip's time starts again.
    cl.time = 30;
    Run("invleft");
    EXPECT_EQ(0, cl.inventory.selected);
    EXPECT_FLOAT_EQ(34, inv_strip_until);
}

TEST_F(InventoryTest, StepsDoNothingWithoutItemsOrDuringAnIntermission) {
    cl.time = 5;
    Run("invright");
    EXPECT_EQ(0, inv_strip_open);
    Hold({4});
    cl.intermission = 2;
    Run("invleft");
    EXPECT_EQ(0, inv_strip_open);
    // Still 0, so a refused step does not start the strip's time either.
    EXPECT_FLOAT_EQ(0, inv_strip_until);
}

TEST_F(InventoryTest, UseSendsTheSelectionAndTheImpulse) {
    // With nothing held nothing is sent.
    in_impulse = 0;
    Run("invuse");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, in_impulse);

    Hold({6, 8});
    // The first step only opens the strip; the second moves on to kind 8, which is sent as 9.
    Run("invright");
    Run("invright");
    cls.message.cursize = 0;
    scr_full_clears = 5;
    Run("invuse");
    EXPECT_EQ((std::vector<uint8_t>{5, 9}), Sent());
    EXPECT_EQ(23, in_impulse);
    EXPECT_EQ(0, inv_strip_open);
    EXPECT_EQ(0, scr_full_clears);
}

TEST_F(InventoryTest, TheOpenStripClosesAfterFourSecondsSendingTheSelection) {
    Hold({1, 2});
    // Opened at 1, the strip runs until 5, so 4.5 is still inside the time and 5.5 is past it.
    cl.time = 1;
    Run("invright");
    Run("invright");
    cls.message.cursize = 0;
    cl.time = 4.5;
    SB_DrawInventoryStrip();
    EXPECT_EQ(1, inv_strip_open);
    EXPECT_TRUE(Sent().empty());
    cl.time = 5.5;
    SB_DrawInventoryStrip();
    EXPECT_EQ(0, inv_strip_open);
    EXPECT_EQ((std::vector<uint8_t>{5, 3}), Sent());
    // Closed: later frames send nothing more.
    cls.message.cursize = 0;
    SB_DrawInventoryStrip();
    EXPECT_TRUE(Sent().empty());

    // invoff closes without sending.
    Run("invright");
    Run("invoff");
    EXPECT_EQ(0, inv_strip_open);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InventoryTest, CountsShowTheirLastTwoDigits) {
    for (int d = 0; d < 10; d++)
        WriteData("gfx/artinum" + std::to_string(d) + ".lmp", Pic(2, 2, [](int, int) -> uint8_t { return 0; }));
    // Each digit picture a solid colour of its own, 20 + digit.
    for (int d = 0; d < 10; d++) {
        std::vector<uint8_t> pixels(4, (uint8_t)(20 + d));
        WriteData("gfx/artinum" + std::to_string(d) + ".lmp", LmpWriter_Picture(2, 2, pixels));
    }
    sb_height = SB_HEIGHT_NORMAL;
    const struct {
        int count;
        int tens, units;  // -1: nothing at x - 4
    } cases[] = {{12, 1, 2}, {112, 1, 2}, {7, -1, 7}, {90, 9, 0}, {100, 0, 0}};
    // The tens digit depends on the whole count, not on the digit itself: 100 shows "00", while 7
    // leaves the place at x - 4 untouched.
    for (const auto& c : cases) {
        Clear();
        SB_DrawArtifactCount(50, 10, c.count);
        EXPECT_EQ(20 + c.units, At(50, BarY(10))) << c.count;
        EXPECT_EQ(c.tens < 0 ? kBackground : 20 + c.tens, At(46, BarY(10))) << c.count;
    }
}

TEST_F(InventoryTest, TheStripDrawsTheVisibleSlotsWithTheSelectionFrame) {
    // Icons of one colour per kind, a frame of its own colour.
    for (int k = 0; k < INVENTORY_KINDS; k++) {
        char name[32];
        snprintf(name, sizeof name, "gfx/arti%02d.lmp", k);
        WriteData(name, LmpWriter_Picture(4, 4, std::vector<uint8_t>(16, (uint8_t)(100 + k))));
    }
    WriteData("gfx/artisel.lmp", LmpWriter_Picture(2, 2, std::vector<uint8_t>(4, 99)));
    Hold({1, 3, 5, 7, 9, 11});
    cl.time = 1;
    Run("invright");
    for (int i = 0; i < 4; i++) Run("invright");  // selection 4, first 1
    sb_height = SB_HEIGHT_NORMAL;
    Clear();
    SB_DrawInventoryStrip();
    const int y = BarY(-37);
    const int expected[] = {3, 5, 7, 9};
    // Slots are 33 pixels apart from x 64. First is 1, so kind 1 has scrolled out and the row
    // starts with kind 3, colour 103.
    for (int i = 0; i < 4; i++) EXPECT_EQ(100 + expected[i], At(64 + 33 * i + 1, y + 1)) << i;
    EXPECT_EQ(kBackground, At(64 + 33 * 4 + 1, y + 1)) << "only four slots";
    // The frame belongs to selection 4, which is visible slot 4 - 1 = 3.
    EXPECT_EQ(99, At(64 + 33 * 3 + 9, y - 12));
    // A hidden bar puts the strip above the mini bar.
    sb_height = -10;
    Clear();
    SB_DrawInventoryStrip();
    EXPECT_EQ(103, At(65, BarY(-44) + 1));
}

TEST_F(InventoryTest, ResetEmptiesTheOrderAndClosesTheStrip) {
    // Five kinds and an open strip give the reset something to undo in the count, the selection
    // and the strip state.
    Hold({1, 2, 3, 4, 5});
    Run("invright");
    scr_full_clears = 5;
    SB_ResetInventory();
    EXPECT_EQ(0, cl.inventory.count);
    EXPECT_EQ(0, cl.inventory.first);
    EXPECT_EQ(-1, cl.inventory.selected);
    EXPECT_EQ(0, inv_strip_open);
    EXPECT_EQ(0, scr_full_clears);
}

}  // namespace
