// A test engine with a guarded 320 x 241 frame (guard bytes before and after
// it, checked by every test) that is also the console buffer, and the
// screen's pictures, fonts and wad written by the toolkit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/wad.h"
#include "render/r_local.h"
#include "screen/draw.h"
#include "screen/screen.h"
#include "screen/vid.h"
#include "tests/engine_fixture.h"
#include "tests/test_support.h"
#include "tools/lmp_writer.h"
#include "tools/sample_data.h"

// Puts the frame in the middle of one vector, between two runs of guard bytes, so that a write
// outside it shows when the test ends. SetUp fills the vector with the guard value, points vid at
// the middle and clears only that part; TearDown checks the guards before the engine is taken
// down. Tests draw through vid and read the result back with At and Changed, and those that need
// fonts, tiles or the wad call LoadScreenData first.
struct FrameTest : EngineTest {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 241;
    static constexpr int kGuard = 4096;
    static constexpr uint8_t kGuardByte = 0xA5;
    static constexpr uint8_t kBackground = 0;
    std::vector<uint8_t> memory;

    void SetUp() override {
        EngineTest::SetUp();
        memory.assign(kGuard * 2 + kWidth * kHeight, kGuardByte);
        UseFrame(kWidth, kHeight);
        Clear();
    }
    void TearDown() override {
        EXPECT_TRUE(GuardsIntact()) << "a drawer wrote outside the frame";
        EngineTest::TearDown();
    }
    // The row stride stays kWidth however narrow the frame is, so At works for any size and
    // columns past `width` show overdraw. The size must fit kWidth x kHeight.
    void UseFrame(int width, int height) {
        vid.frame_buffer = vid.console_frame = memory.data() + kGuard;
        vid.row_bytes = vid.console_row_bytes = kWidth;
        vid.width = vid.console_width = width;
        vid.height = vid.console_height = height;
        vid.page_count = 1;
    }
    void Clear(uint8_t value = kBackground) { memset(memory.data() + kGuard, value, kWidth * kHeight); }
    bool GuardsIntact() const {
        for (int i = 0; i < kGuard; i++)
            if (memory[i] != kGuardByte || memory[memory.size() - 1 - i] != kGuardByte) return false;
        return true;
    }
    uint8_t At(int x, int y) const { return memory[kGuard + y * kWidth + x]; }
    // Counts pixels that differ from index 0, so a drawn pixel of index 0 does not count.
    int Changed() const {
        int n = 0;
        for (int i = 0; i < kWidth * kHeight; i++) n += memory[kGuard + i] != kBackground;
        return n;
    }

    // A picture in host memory: header then pixels.
    static std::vector<uint8_t> Pic(int w, int h, uint8_t (*colour)(int x, int y)) {
        std::vector<uint8_t> pixels((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = colour(x, y);
        return LmpWriter_Picture(w, h, pixels);
    }
    // The picture borrows the vector's bytes: the vector must outlive it and must not be resized
    // meanwhile.
    static const Picture* AsPic(const std::vector<uint8_t>& bytes) {
        return reinterpret_cast<const Picture*>(bytes.data());
    }

    // The wad and every picture the screen fetches, as loose files.
    void WriteScreenData() {
        WriteData("gfx.wad", SampleData_GfxWad());
        for (const PakMember& m : SampleData_ScreenPictures()) WriteData(m.name, m.data);
    }
    void LoadScreenData() {
        WriteScreenData();
        W_LoadWadFile("gfx.wad");
        Draw_InitResources();
    }
    std::string FatalOf(const std::function<void()>& action) {
        const std::string message = FatalMessage(action);
        TestEngine_ResetErrors();
        return message;
    }
};
