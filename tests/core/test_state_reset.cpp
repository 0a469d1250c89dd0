// The reset a test program runs between tests: each subsystem keeps the first
// values of its globals and puts them back, so one test's changes never reach
// the next when a whole program runs in one process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "client/client.h"
#include "core/host.h"
#include "core/state_snapshot.h"
#include "game/server.h"
#include "net/net.h"
#include "render/r_local.h"
#include "screen/screen.h"
#include "sound/sound.h"
#include "tests/engine_fixture.h"

namespace {

struct Record {
    int32_t count;
    float scale;
    char name[8];
};
int32_t kept_number = 7;
int32_t kept_row[3] = {1, 2, 3};
Record kept_record = {4, 0.5f, "first"};

}  // namespace

TEST(StateSnapshot, PutsBackTheFirstBytesOfEachGlobalAndSaysOnceThatTheyWereJustKept) {
    StateSnapshot first(kept_number, kept_row, kept_record);
    EXPECT_TRUE(first.JustKept());
    EXPECT_FALSE(first.JustKept());
    kept_number = -1;
    kept_row[2] = 30;
    kept_record = {9, 2.0f, "later"};
    first.Restore();
    EXPECT_EQ(7, kept_number);
    EXPECT_EQ(3, kept_row[2]);
    EXPECT_EQ(4, kept_record.count);
    EXPECT_EQ(0.5f, kept_record.scale);
    EXPECT_STREQ("first", kept_record.name);
}

// One global of each subsystem, changed as a test would leave it: the test
// listener's reset gives each its value back.
TEST(EngineReset, EverySubsystemGetsItsGlobalsBack) {
    struct Case {
        const char* subsystem;
        void* where;
    };
    const Case cases[] = {
        {"core", &Host_FrameCount},
        {"game", &SV_CurrentSkill},
        {"net", &net_accepted_count},
        {"client", &cl_num_visible_entities},
        {"render", &r_framecount},
        {"screen", &scr_con_lines},
        {"sound", &total_channels},
    };
    uint32_t before[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); i++) {
        memcpy(&before[i], cases[i].where, 4);
        const uint32_t changed = before[i] ^ 0x01010101u;
        memcpy(cases[i].where, &changed, 4);
    }
    TestEngine_ResetState();
    for (size_t i = 0; i < std::size(cases); i++) {
        uint32_t after;
        memcpy(&after, cases[i].where, 4);
        EXPECT_EQ(before[i], after) << cases[i].subsystem;
    }
}
