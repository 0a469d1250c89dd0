// The wave-out driver: opening with its retries, the ring's blocks, retiring
// and queueing, failures.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "sound/snd_win.h"

namespace {

// Device, clock, console and message boxes are all the test platform's. Blocks finish by virtual
// time, so a test moves playback on by sleeping, and failures are switched on before the call that
// should meet them.
struct WaveTest : ::testing::Test {
    void SetUp() override {
        DevTest_Reset();
        DevTest_UseVirtualClock(1000000, 0);
        Sys_IsDedicated = 1;  // console text reaches the capture
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
    }
    static bool Printed(const char* text) { return DevTest_ConsoleText().find(text) != std::string::npos; }
};

TEST_F(WaveTest, OpensTheRingAndQueuesEightBlocks) {
    ASSERT_EQ(1, S_InitDevice());
    EXPECT_TRUE(Printed("Wave sound initialized\n"));
    ASSERT_EQ(&snd_wave_dma, snd_dma);
    // 65536 samples of 2 bytes are 131072 bytes, which is 64 blocks of 2048.
    EXPECT_EQ(65536, snd_dma->samples);
    EXPECT_EQ(2, snd_dma->channels);
    EXPECT_EQ(16, snd_dma->sample_bits);
    EXPECT_EQ(11025, snd_dma->speed);
    EXPECT_EQ(0, S_GetDevicePos());
    S_SubmitBlocks();  // nothing sent yet: an overrun, then eight blocks
    EXPECT_TRUE(Printed("Sound overrun\n"));
    EXPECT_EQ(8, snd_blocks_sent);
    EXPECT_EQ(0, snd_blocks_done);
    // The position is in samples and follows the blocks sent, not those done: 8 * 2048 bytes at 2
    // bytes each is 8192.
    EXPECT_EQ(8 * 2048 / 2, S_GetDevicePos());
}

TEST_F(WaveTest, PlayedBlocksAreRetiredAndReplaced) {
    ASSERT_EQ(1, S_InitDevice());
    S_SubmitBlocks();
    // A fourth block would need about 186 ms, so exactly three are done after this sleep.
    DevSys_Sleep(140);  // three 2048-byte blocks last about 139 ms at 44,100 bytes a second
    S_SubmitBlocks();
    EXPECT_EQ(3, snd_blocks_done);
    // Each retired block is replaced, which keeps eight in flight: 11 sent less 3 done.
    EXPECT_EQ(11, snd_blocks_sent);
    // The position wraps with the ring every 64 blocks.
    snd_blocks_sent = 64 + 5;
    // 69 blocks are one full ring and 5 more, at 1024 samples a block.
    EXPECT_EQ(5 * 1024, S_GetDevicePos());
}

TEST_F(WaveTest, BusyDeviceAsksAndCancelRunsWithoutSound) {
    DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, true);
    // Queued beforehand, because the box opens inside S_InitDevice.
    DevTest_QueueMessageBoxAnswer(DEV_IDCANCEL);
    EXPECT_EQ(0, S_InitDevice());
    ASSERT_EQ(1u, DevTest_MessageBoxes().size());
    EXPECT_EQ("Sound not available", DevTest_MessageBoxes()[0].caption);
    EXPECT_TRUE(Printed("waveOutOpen failure;\n  hardware already in use\n"));
    EXPECT_TRUE(Printed("Wave sound failed to init\n"));
    // The device never worked: a later start tries nothing.
    DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, false);
    EXPECT_EQ(0, S_InitDevice());
    EXPECT_EQ(0, snd_device_open);
}

TEST_F(WaveTest, RetryOpensOnceTheDeviceIsFree) {
    DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, true);
    // Frees the device while the box is up, so the next try succeeds and no second box follows.
    DevTest_OnMessageBox([](const DevTestMessageBox&) { DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, false); });
    EXPECT_EQ(1, S_InitDevice());
    EXPECT_EQ(1u, DevTest_MessageBoxes().size());
}

TEST_F(WaveTest, OtherOpenFailuresGiveNoSound) {
    DevTest_SetFailing(DEV_PIECE_WAVE_OPEN, true);
    EXPECT_EQ(0, S_InitDevice());
    EXPECT_TRUE(Printed("waveOutOpen failed\n"));
    // Only a busy device is worth asking about; other open errors give up without a box.
    EXPECT_TRUE(DevTest_MessageBoxes().empty());
}

TEST_F(WaveTest, FailedWriteReleasesTheDevice) {
    ASSERT_EQ(1, S_InitDevice());
    DevTest_SetFailing(DEV_PIECE_WAVE_WRITE, true);
    S_SubmitBlocks();
    EXPECT_TRUE(Printed("Failed to write block to device\n"));
    EXPECT_EQ(0, snd_device_open);
    // The headers go with the device, so later calls must see that it is closed before they touch
    // them.
    EXPECT_EQ(nullptr, snd_headers);
    S_SubmitBlocks();  // nothing while closed
    EXPECT_EQ(0, S_GetDevicePos());
}

TEST_F(WaveTest, BlockingStopsTheQueuedBlocks) {
    ASSERT_EQ(1, S_InitDevice());
    S_SubmitBlocks();
    // The count is global and may not start at 0, so the test compares with the value it found.
    int blocked = snd_blocked;
    S_BlockSound();
    EXPECT_EQ(blocked + 1, snd_blocked);
    // Blocks nest, and the queue is sure to be stopped by this call only if it is the first one,
    // taking the count from 0 to 1.
    if (blocked == 0) {
        for (int i = 0; i < 8; i++) EXPECT_TRUE(snd_headers[i].flags & DEV_WHDR_DONE) << i;
    }
    S_UnblockSound();
    EXPECT_EQ(blocked, snd_blocked);
}

}  // namespace
