// The status bar's lower panel and values past what an integer holds: the
// fourth ring's own cover at its full width, and a huge or undefined class,
// health, armour or charge from the console or the server drawn without a
// fault and on the side of its sign.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "tests/screen/sbar_fixture.h"

namespace {

float& Var(int element) { return cl.player_vars.v[element]; }

// The client's class variable, which the client start-up would register.
Cvar value_playerclass = {"_cl_playerclass", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};

struct SbarValueTest : SbarTest {
    void SetUp() override {
        SbarTest::SetUp();
        Cvar_RegisterVariable(&value_playerclass);
    }
    // A solid picture of one colour.
    void Solid(const char* name, int w, int h, uint8_t colour) {
        WriteData(name, LmpWriter_Picture(w, h, std::vector<uint8_t>((size_t)(w * h), colour)));
    }
};

TEST_F(SbarValueTest, TheFourthRingsCoverIsItsOwnPictureAtFullWidth) {
    constexpr uint8_t kCover = 0x21, kCover2 = 0x42, kHealth = 0x63;
    // Narrowed to three quarters, the first cover is 26 columns wide, as wide
    // as the fourth's own picture: only its colour tells them apart.
    Solid("gfx/rhlthcvr.lmp", 35, 3, kCover);
    Solid("gfx/rhlthcv2.lmp", 26, 3, kCover2);
    Solid("gfx/ringhlth.lmp", 35, 3, kHealth);
    // The first ring and the fourth; each ring's charge bar would hide part
    // of the cover to its left.
    Var(PV_RING_FIRST) = Var(PV_RING_FIRST + 3) = 100;
    sb_height = sb_target_height = SB_HEIGHT_INFO;
    SB_Draw();
    const int y = BarY(142);
    const struct {
        int base;
        uint8_t colour;
    } covers[] = {{26, kCover}, {111, kCover2}};
    for (const auto& c : covers)
        for (int x = 0; x < 26; x++) ASSERT_EQ(c.colour, At(c.base + x, y)) << "cover at " << c.base << " column " << x;
    // The fourth ring's charge bar shows to the left of its cover.
    EXPECT_EQ(kHealth, At(111 - 1, y));
}

TEST_F(SbarValueTest, AClassPastTheIntegersOrUndefinedCountsAsTheDefault) {
    for (int i = 0; i < 4; i++) Var(PV_ARMOR_FIRST + i) = 0;
    Var(PV_ARMOR_FIRST) = 25;
    Cvar_Set("_cl_playerclass", "9");
    const int default_class = SB_ArmorClassValue();
    for (const float v : {1e12f, -1e12f, (float)NAN, (float)INFINITY}) {
        value_playerclass.value = v;
        EXPECT_EQ(default_class, SB_ArmorClassValue()) << v;
        sb_height = sb_target_height = SB_HEIGHT_INFO;
        SB_Draw();  // the class name and portrait of the default class
    }
}

TEST_F(SbarValueTest, HugeOrUndefinedServerValuesDrawWithoutAFault) {
    UseTestDigits();
    Var(PV_MAX_HEALTH) = 100;
    Var(PV_MAX_MANA) = 100;
    const float values[] = {1e12f, -1e12f, (float)NAN, (float)INFINITY};
    for (const float v : values) {
        SCOPED_TRACE(v);
        for (int e : {PV_HEALTH, PV_BLUE_MANA, PV_GREEN_MANA, PV_ARMOR_FIRST, PV_ARMOR_FIRST + 3, PV_RING_FIRST,
                      PV_RING_FIRST + 3, PV_LEVEL, PV_EXPERIENCE, PV_ABILITIES, PV_ACTIVE_RINGS})
            Var(e) = v;
        for (const float bar : {SB_HEIGHT_INFO, SB_HEIGHT_NORMAL, SB_HEIGHT_HIDDEN}) {
            Clear();
            sb_height = sb_target_height = bar;
            SB_Draw();
        }
        // Every piece held adds; none held adds nothing.
        EXPECT_EQ(v > 0, SB_ArmorClassValue() > 0);
    }
}

TEST_F(SbarValueTest, AHugeHealthShowsTheLargestNumbersDigitsNotNinetyNineBelowZero) {
    UseTestDigits();
    Var(PV_MAX_HEALTH) = 100;
    Var(PV_HEALTH) = 1e12f;
    sb_height = sb_target_height = SB_HEIGHT_NORMAL;
    SB_Draw();
    // 2147483647 keeps its last three digits: 6, 4, 7.
    EXPECT_EQ(6 + 1, At(42, BarY(14)));
    EXPECT_EQ(4 + 1, At(55, BarY(14)));
    EXPECT_EQ(7 + 1, At(68, BarY(14)));
}

}  // namespace
