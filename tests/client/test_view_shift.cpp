// Colour shifts: the damage tint and kick, the contents and artifact tints,
// the fades, the blend through the gamma table and when the palette is rebuilt.
#include <gtest/gtest.h>

#include <cmath>

#include "client/client.h"
#include "client/view.h"
#include "client/view_shift.h"
#include "core/cvar.h"
#include "core/host.h"
#include "screen/vid.h"
#include "tests/client/cl_fixture.h"

namespace {

// Drives the colour shifts from their sources (damage messages, contents, player flags and console
// commands) to the finished palette. The sources write a colour and percent to slots in
// cl.cshifts; V_RecalcPalette then fades the damage and bonus slots, mixes the slots into
// Host_BasePalette, passes the result through the gamma table and stores it in v_shifted_palette.
// Gamma and Blend work out the same sums separately for the tests to compare. The frame time is 0
// unless a test sets it, so that nothing fades.
struct ViewShiftTest : ClientTest {
    std::vector<uint8_t> palette;
    void SetUp() override {
        ClientTest::SetUp();
        V_Startup();
        cl.viewentity = 1;
        // Every entry (i, i, 255 - i).
        palette.resize(768);
        // Blue runs against red and green, so a mixed-up channel shows.
        for (int i = 0; i < 256; i++) palette[i * 3] = palette[i * 3 + 1] = (uint8_t)i, palette[i * 3 + 2] = (uint8_t)(255 - i);
        Host_BasePalette = palette.data();
        Host_FrameTime = 0;
    }
    static void Damage(int armour, int blood, float x = 0, float y = 0, float z = 0) {
        MessageBuilder b;
        b.Byte(armour).Byte(blood).Coords(x, y, z).Deliver();
        V_ReadDamage();
    }
    // What the gamma table in force (0.5) makes of a channel value.
    static uint8_t Gamma(int v) {
        // The half added to v keeps black off zero: 0 gives 11, while 255 gives 255.
        int g = (int)(255 * std::pow((v + 0.5) / 255.5, 0.5) + 0.5);
        return (uint8_t)(g > 255 ? 255 : g);
    }
    // percent is in 256ths, and the shift rounds down: 255 toward white takes 0 to 254, and a fall
    // of 127.5 becomes 128.
    static int Blend(int base, int target, int percent) { return base + (((target - base) * percent) >> 8); }
    const uint8_t* Entry(int i) const { return v_shifted_palette + i * 3; }
};

TEST_F(ViewShiftTest, DamageSetsTintByArmourAndBloodUpToTheCap) {
    // The count is half of armour plus blood, at least 10, and adds three times itself to the
    // percent, up to 150. Row four: 30 x 3 on top of 90 makes 180, held to 150. Equal armour and
    // blood take the colour for more blood.
    struct Case {
        int armour, blood, start;
        int percent, red, green, blue;
    } cases[] = {
        {0, 4, 0, 30, 255, 0, 0},       // count raised to 10
        {5, 10, 0, 30, 220, 50, 50},    // armour taken and more blood
        {40, 20, 0, 90, 200, 100, 100}, // less blood than armour
        {40, 20, 90, 150, 200, 100, 100},
        {255, 255, 149, 150, 220, 50, 50},
    };
    for (const Case& c : cases) {
        cl.cshifts[CSHIFT_DAMAGE] = {0, 0, 0, c.start};
        Damage(c.armour, c.blood);
        const ColorShift& d = cl.cshifts[CSHIFT_DAMAGE];
        EXPECT_EQ(c.percent, d.percent) << c.armour << "/" << c.blood;
        EXPECT_EQ(c.red, d.red);
        EXPECT_EQ(c.green, d.green);
        EXPECT_EQ(c.blue, d.blue);
    }
    cl.cshifts[CSHIFT_DAMAGE].percent = 0;
    for (int i = 0; i < 3; i++) Damage(60, 0);  // count 30 each
    EXPECT_EQ(150, cl.cshifts[CSHIFT_DAMAGE].percent);
}

TEST_F(ViewShiftTest, DamageFromAheadKicksThePitch) {
    Damage(0, 40, 100, 0, 0);  // count 20, straight ahead of yaw 0
    EXPECT_FLOAT_EQ(20 * 0.6f, v_state.kick_pitch);
    EXPECT_NEAR(0, v_state.kick_roll, 1e-5);
    EXPECT_FLOAT_EQ(0.5f, v_state.kick_time);
    // At yaw 0 right is -y, so the whole kick goes to roll.
    Damage(0, 40, 0, -100, 0);  // from the right
    EXPECT_FLOAT_EQ(20 * 0.6f, v_state.kick_roll);
}

TEST_F(ViewShiftTest, ContentsPickTheirRecord) {
    struct Case {
        int contents;
        const ColorShift* record;
    } cases[] = {{-5, &v_cshift_lava}, {-4, &v_cshift_slime}, {-1, &v_cshift_empty},
                 {-2, &v_cshift_empty}, {-3, &v_cshift_water}, {-6, &v_cshift_water}, {0, &v_cshift_water}};
    for (const Case& c : cases) {
        V_ContentsShift(c.contents);
        EXPECT_EQ(0, memcmp(c.record, &cl.cshifts[CSHIFT_CONTENTS], sizeof(ColorShift))) << c.contents;
    }
    // Writes the record for empty space, which contents -1 then copies into the slot.
    Local("v_cshift 1 2 3");
    V_ContentsShift(-1);
    EXPECT_EQ(1, cl.cshifts[CSHIFT_CONTENTS].red);
    EXPECT_EQ(0, cl.cshifts[CSHIFT_CONTENTS].percent);  // the missing argument gives 0
}

TEST_F(ViewShiftTest, ArtifactFlagsPickThePowerupTint) {
    // Rows combine flags to fix their order: 0x80 before 0x100, then 0x08, then 0x02. With none
    // set the percent goes to 0, but the red 255 of the row before stays.
    struct Case {
        int flags;
        int percent, red;
    } cases[] = {{0x80 | 0x100, 65, 20}, {0x100 | 0x08, 11000, 205}, {0x08 | 0x02, 100, 100}, {0x02, 30, 255}, {0, 0, 255}};
    for (const Case& c : cases) {
        cl.player_vars.v[176] = (float)c.flags;
        V_PowerupShift();
        EXPECT_EQ(c.percent, cl.cshifts[CSHIFT_POWERUP].percent) << c.flags;
        EXPECT_EQ(c.red, cl.cshifts[CSHIFT_POWERUP].red) << c.flags;
    }
    cl.player_vars.v[176] = 0x200;
    cl.cshifts[CSHIFT_BONUS] = {};
    V_PowerupShift();
    EXPECT_EQ(256, cl.cshifts[CSHIFT_BONUS].percent);
}

TEST_F(ViewShiftTest, DamageAndBonusFadeByTheirRates) {
    // The rates are 150 and 100 a second: 7.5 and 5 points for this step.
    Host_FrameTime = 0.05;
    cl.cshifts[CSHIFT_DAMAGE] = {255, 0, 0, 100};
    cl.cshifts[CSHIFT_BONUS] = {215, 186, 69, 100};
    V_RecalcPalette();
    EXPECT_EQ(93, cl.cshifts[CSHIFT_DAMAGE].percent);  // 7.5 points, whole part 7
    EXPECT_EQ(95, cl.cshifts[CSHIFT_BONUS].percent);
    // 3 - 7 would go below zero, so the percent is held at 0.
    cl.cshifts[CSHIFT_DAMAGE].percent = 3;
    V_RecalcPalette();
    EXPECT_EQ(0, cl.cshifts[CSHIFT_DAMAGE].percent);
}

TEST_F(ViewShiftTest, WhiteFlashBlendsThenGoesThroughGamma) {
    Local("wf");
    V_RecalcPalette();
    for (int i : {0, 100, 255}) {
        EXPECT_EQ(Gamma(Blend(i, 255, 255)), Entry(i)[0]) << i;
        EXPECT_EQ(Gamma(Blend(255 - i, 255, 255)), Entry(i)[2]) << i;
    }
    EXPECT_EQ(1, vid.view_changed);  // the first build replaced the 1.0 table
}

TEST_F(ViewShiftTest, GreyComesAfterTheOtherTints) {
    cl.cshifts[CSHIFT_DAMAGE] = {255, 0, 0, 128};
    cl.player_vars.v[176] = 0x100;
    V_RecalcPalette();
    for (int i = 0; i < 256; i++) {
        const int r = Blend(i, 255, 128), g = Blend(i, 0, 128), b = Blend(255 - i, 0, 128);
        // Grey is taken from the tinted channels and gamma comes last. Entry 0 tints to 127, 0,
        // 127, which gives 14478 / 256 = 56 before gamma.
        const uint8_t grey = Gamma((r * 76 + g * 141 + b * 38) / 256);
        ASSERT_EQ(grey, Entry(i)[0]) << i;
        ASSERT_EQ(grey, Entry(i)[1]) << i;
        ASSERT_EQ(grey, Entry(i)[2]) << i;
    }
}

TEST_F(ViewShiftTest, OutOfRangeShiftsStayInsideTheGammaTable) {
    struct Case {
        const char* command;
    } cases[] = {
        {"v_cshift 1000 -1000 0 200"},
        {"v_cshift 2000000000 -2000000000 0 10000"},
        {"v_cshift -2000000000 2000000000 0 -10000"},  // negative percent: away from the colour
    };
    for (const Case& c : cases) {
        Local(c.command);
        V_ContentsShift(-1);
        // Row one: 255 + (745 x 200 >> 8) = 837 on red, cut to 255. In the other rows the product
        // passes 32 bits and must still end on the right side.
        V_RecalcPalette();
        // Red runs over the top, green under the bottom: both end at the table's ends.
        EXPECT_EQ(Gamma(255), Entry(255)[0]) << c.command;
        EXPECT_EQ(Gamma(0), Entry(0)[1]) << c.command;
    }
}

TEST_F(ViewShiftTest, PaletteIsRebuiltOnlyOnAChange) {
    V_RecalcPalette();
    // A marker that a rebuild would overwrite, so a byte left at 0xEE shows that none took place.
    memset(v_shifted_palette, 0xEE, sizeof v_shifted_palette);
    vid.view_changed = 0;
    Local("gamma 2");  // the variable's text changes, the palette does not
    V_RecalcPalette();
    EXPECT_EQ(0xEE, v_shifted_palette[300]);
    EXPECT_EQ(0, vid.view_changed);
    EXPECT_FLOAT_EQ(0.5f, v_gamma.value);
    EXPECT_STREQ("2", v_gamma.text);
    // Changes a shift, which does call for a rebuild; byte 300 is the red of entry 100.
    Local("bf");
    V_RecalcPalette();
    EXPECT_NE(0xEE, v_shifted_palette[300]);
}

}  // namespace
