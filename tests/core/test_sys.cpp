// The system layer: start-up, heap sizing, the clock, file slots, fatal errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/dev_internal.h"
#include "platform/dev_test.h"
#include "screen/vid.h"
#include "sound/sound.h"
#include "tools/sample_data.h"

namespace {

struct SysTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/torvi-sys-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
    }
    // The removal is recursive because tests create directories of their own below the root, such
    // as /save.
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    void Args(std::vector<const char*> words) {
        // Static, so the array handed to COM_InitArgv is still there after this returns. The next
        // Args call replaces its contents. Only the pointers are stored, so the words themselves
        // must live on too, as string literals do.
        static std::vector<const char*> table;
        // Entry 0 stands where a program name goes, and the words start at index 1:
        // Args({"-heapsize", "6000"}) passes a count of 3.
        table = {""};
        table.insert(table.end(), words.begin(), words.end());
        COM_InitArgv((int)table.size(), table.data());
    }
    void Write(const std::string& name, const std::string& data) {
        // The stream is a temporary that closes at the end of the statement, so the data is on
        // disk before the test opens the file.
        std::ofstream(root + "/" + name, std::ios::binary) << data;
    }
    void WriteGz(const std::string& name, const std::string& data) {
        gzFile f = gzopen((root + "/" + name).c_str(), "wb");
        gzwrite(f, data.data(), (unsigned)data.size());
        // gzclose writes out the remaining compressed data and the trailer; without it the file
        // would be cut short.
        gzclose(f);
    }
    // Runs WinMain on the sample data to its end: a quit message queued
    // first ends the main loop.
    int RunWinMain(const char16_t* line, int* exit_code) {
        std::string error;
        EXPECT_TRUE(SampleData_Write(root, false, &error)) << error;
        std::u16string text(line);
        DevTest_QueueQuit();
        try {
            // WinMain can end in two ways and the pair of results tells them apart. A plain return
            // passes its value on and sets exit_code to -1. An exit through DeviceExit returns -2
            // and stores the exit's code, so a normal quit from the main loop shows as -2 with
            // code 0.
            int r = WinMain(DevSys_ProgramInstance(), nullptr, text.data(), DEV_SW_SHOW);
            *exit_code = -1;
            return r;
        } catch (const DeviceExit& e) {
            *exit_code = e.code;
            return -2;
        }
    }
};

// --- heap ----------------------------------------------------------------------------

TEST_F(SysTest, HeapSizeFromTheMemoryStatus) {
    // An empty list clears the command line, so no -heapsize overrides the memory status in the
    // rows below.
    Args({});
    // The rows fit the larger of available memory and half the total, held between HEAP_FLOOR and
    // HEAP_CEILING. With 8 MB available of 10 MB, half is 5 MB and the 8 MB wins; with 7 MB of 20
    // MB, half is 10 MB and wins. In the second row half of 32 MB is 16 MB, which the ceiling
    // cuts.
    struct Case {
        uint64_t avail, total;
        int64_t size;
    } cases[] = {
        {2u << 20, 8u << 20, HEAP_FLOOR},
        {2u << 20, 32u << 20, HEAP_CEILING},
        {20u << 20, 8u << 20, HEAP_CEILING},
        {8u << 20, 10u << 20, 8u << 20},
        {7u << 20, 20u << 20, 10u << 20},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size, Sys_HeapSizeFor(c.avail, c.total)) << c.avail << " " << c.total;
    // The value counts units of 1024 bytes: 6000 * 1024 = 6,144,000. The same memory figures gave
    // HEAP_FLOOR in the first row, so the option replaces that calculation.
    Args({"-heapsize", "6000"});
    EXPECT_EQ(6144000, Sys_HeapSizeFor(2u << 20, 8u << 20));
    Args({"-heapsize"});  // no value follows: the memory status decides
    EXPECT_EQ(HEAP_FLOOR, Sys_HeapSizeFor(2u << 20, 8u << 20));
}

// The first try of 6,144,000 bytes is over the limit of 6,000,000. The next asks for 500,000 less,
// 5,644,000, and fits. The size stored in the parameters has to be that of the block obtained, not
// the one first asked for.
TEST_F(SysTest, HeapRetriesSmallerUntilABlockComes) {
    Args({"-heapsize", "6000"});
    DevTest_SetHeapLimit(6000000);
    HostParameters p{};
    Sys_AllocateHeap(&p);
    EXPECT_EQ(5644000, p.memory_size);
    ASSERT_NE(nullptr, p.memory_base);
    std::vector<size_t> expect = {6144000, 5644000};
    EXPECT_EQ(expect, DevTest_LargeAllocations());
    DevSys_Free(p.memory_base);
}

// 5000 * 1024 = 5,120,000 bytes is already under the minimum. The empty allocation list shows that
// the size itself was refused, before any block was asked for.
TEST_F(SysTest, HeapBelowTheGameMinimumIsFatalWithoutATry) {
    Args({"-heapsize", "5000"});
    HostParameters p{};
    try {
        Sys_AllocateHeap(&p);
        FAIL() << "no fatal error";
    } catch (const DeviceExit& e) {
        EXPECT_EQ(1, e.code);
        EXPECT_EQ("Not enough memory free; check disk space\n", e.message);
    }
    EXPECT_TRUE(DevTest_LargeAllocations().empty());
}

TEST_F(SysTest, HeapTriesStopBelowTheGameMinimum) {
    Args({"-heapsize", "6500"});  // 6,656,000: tries 6,656,000, 6,156,000, 5,656,000
    // One megabyte refuses each of the three tries. The next step down would be 5,156,000, which
    // is under the minimum, so the loop gives up there with a fatal error.
    DevTest_SetHeapLimit(1 << 20);
    HostParameters p{};
    EXPECT_THROW(Sys_AllocateHeap(&p), DeviceExit);
    std::vector<size_t> expect = {6656000, 6156000, 5656000};
    EXPECT_EQ(expect, DevTest_LargeAllocations());
}

// --- clock -----------------------------------------------------------------------------

TEST_F(SysTest, CounterIsShiftedToAtMostTwoMillionTicks) {
    // The expected shift is the smallest that brings the frequency to 2,000,000 or less. For
    // 1,000,000,000 a shift of 8 leaves 3,906,250 and 9 leaves 1,953,125. The last row does not
    // fit in 32 bits: its low half alone is 5, so it catches a frequency cut to 32 bits before the
    // shift.
    Args({});
    struct Case {
        uint64_t frequency;
        int shift;
    } cases[] = {{2000000, 0}, {2000001, 1}, {1000000000, 9}, {3579545, 1}, {(1ull << 33) + 5, 13}};
    for (const Case& c : cases) {
        DevTest_UseVirtualClock(c.frequency, 1);
        // Set again on each pass because one test starts the timer several times, and each case
        // should begin as a first start.
        Sys_FirstClockRead = 1;
        Sys_InitTimer();
        EXPECT_EQ(c.shift, Sys_ClockShift) << c.frequency;
        // The period comes from the shifted whole number, with the lost bit dropped: 3,579,545 >>
        // 1 is 1,789,772, not 1,789,772.5.
        EXPECT_DOUBLE_EQ(1.0 / (double)(uint32_t)(c.frequency >> c.shift), Sys_TickPeriod);
    }
}

TEST_F(SysTest, ClockCountsWrapForwardAndStandsStillGoingBack) {
    Args({});
    // One tick is a microsecond, and a step of 0 keeps reads from moving the counter, so time
    // changes only through DevTest_SetCounter.
    DevTest_UseVirtualClock(1000000, 0);
    Sys_InitTimer();
    DevTest_SetCounter(0xFFFFFF00u);
    double t0 = Sys_Seconds();
    // From 0xFFFFFF00 to 0x100000100 is 0x200, or 512 ticks, though the low 32 bits fell from
    // 0xFFFFFF00 to 0x100.
    DevTest_SetCounter(0x100000100ull);  // the 32-bit tick count wrapped
    EXPECT_DOUBLE_EQ(t0 + 512e-6, Sys_Seconds());
    DevTest_SetCounter(0x100000100ull - 10);  // back by ten ticks: no time
    EXPECT_DOUBLE_EQ(t0 + 512e-6, Sys_Seconds());
    DevTest_SetCounter(0x100000100ull);
    // The backward read added no time but was remembered as the latest count, so coming forward
    // again adds its ten ticks: 512 + 10 = 522.
    EXPECT_DOUBLE_EQ(t0 + 522e-6, Sys_Seconds());
}

TEST_F(SysTest, ClockStallAddsASecondAfterTheLimit) {
    Args({});
    DevTest_UseVirtualClock(1000000, 1);
    Sys_InitTimer();
    // At 2^40 s one microsecond is below the double's precision.
    Sys_Clock = Sys_LastClock = 1099511627776.0;
    // Doubles near 2^40 lie 2^-12 s apart, about 244 microseconds, so the one-microsecond step of
    // each read rounds away and the clock repeats itself. After CLOCK_STALL_LIMIT equal results
    // the next call adds a whole second and starts the count again from 0.
    for (int i = 0; i < CLOCK_STALL_LIMIT; i++) ASSERT_EQ(1099511627776.0, Sys_Seconds());
    EXPECT_EQ(1099511627777.0, Sys_Seconds());
    EXPECT_EQ(0, Sys_SameTimeCount);
}

TEST_F(SysTest, StartTimeSetsTheClock) {
    Args({"-starttime", "100"});
    DevTest_UseVirtualClock(1000000, 10);
    Sys_InitTimer();
    double t = Sys_Seconds();
    // A range and not an exact value, because each read moves the virtual clock by 10
    // microseconds. The upper bound leaves room for about a hundred reads.
    EXPECT_GE(t, 100.0);
    EXPECT_LT(t, 100.001);
}

// --- files -------------------------------------------------------------------------------

TEST_F(SysTest, GzipStreamsAreChosenByName) {
    Args({});
    WriteGz("a.gz", "hello");
    WriteGz("MAP.GZ", "world");
    Write(".gz", "plain!");
    Write("b.txt", "text");
    struct Case {
        const char* name;
        int compressed;
        int32_t length;
        const char* content;
    } cases[] = {{"a.gz", 1, 0, "hello"}, {"MAP.GZ", 1, 0, "world"}, {".gz", 0, 6, "plain!"}, {"b.txt", 0, 4, "text"}};
    for (const Case& c : cases) {
        int slot;
        EXPECT_EQ(c.length, Sys_OpenReadFile(c.name, &slot)) << c.name;
        ASSERT_GT(slot, 0) << c.name;
        EXPECT_EQ(c.compressed, Sys_FileSlots[slot].compressed) << c.name;
        char buf[16] = {};
        // Asks for 15 bytes, more than any row holds, so the result is the true content length.
        // The zeroed buffer keeps its last byte as the terminator.
        EXPECT_EQ((int32_t)strlen(c.content), Sys_ReadFile(slot, buf, sizeof buf - 1)) << c.name;
        EXPECT_STREQ(c.content, buf);
        Sys_CloseFile(slot);
        EXPECT_EQ(nullptr, Sys_FileSlots[slot].stream);
    }
}

// After the first read the position is 9. Seeking to 2 must then give "234", which an offset taken
// from the current position would not. For the compressed file this also goes backward, and
// offsets count uncompressed bytes.
TEST_F(SysTest, SeekIsAbsoluteForBothKinds) {
    Args({});
    WriteGz("z.gz", "0123456789");
    Write("p.bin", "0123456789");
    for (const char* name : {"z.gz", "p.bin"}) {
        int slot;
        Sys_OpenReadFile(name, &slot);
        char buf[4] = {};
        Sys_SeekFile(slot, 6);
        EXPECT_EQ(3, Sys_ReadFile(slot, buf, 3));
        EXPECT_STREQ("678", buf) << name;
        Sys_SeekFile(slot, 2);
        Sys_ReadFile(slot, buf, 3);
        EXPECT_STREQ("234", buf) << name;
        Sys_CloseFile(slot);
    }
}

TEST_F(SysTest, MissingFilesLeaveTheSlotFree) {
    Args({});
    // Starts at a value no failure would leave, so the -1 below proves that the call wrote it.
    int slot = 5;
    EXPECT_EQ(-1, Sys_OpenReadFile("missing.dat", &slot));
    EXPECT_EQ(-1, slot);
    // Slot 1 is the first one handed out, so getting it again shows that the failed open kept
    // nothing. The failed write below is checked the same way.
    EXPECT_EQ(1, Sys_FindFreeFileSlot());
    EXPECT_EQ(-1, Sys_FileStamp("missing.dat"));
    EXPECT_EQ(-1, Sys_OpenWriteFile("no/such/dir/x.txt"));
    EXPECT_EQ(1, Sys_FindFreeFileSlot());
}

TEST_F(SysTest, WritingAndDirectories) {
    Args({});
    Sys_MakeDirectory("/save");
    Sys_MakeDirectory("/save");  // already there: ignored
    int slot = Sys_OpenWriteFile("/save/info.dat");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(5, Sys_WriteFile(slot, "hello", 5));
    Sys_CloseFile(slot);
    // The stamp works as a test of presence: 1 for a file that is there, -1 for a missing one.
    EXPECT_EQ(1, Sys_FileStamp("/save/info.dat"));
    WriteGz("c.gz", "x");
    int gz;
    Sys_OpenReadFile("c.gz", &gz);
    // A compressed slot takes no writes: the call reports 0 bytes written.
    EXPECT_EQ(0, Sys_WriteFile(gz, "y", 1));
}

TEST_F(SysTest, RunningOutOfFileSlotsIsFatalEvenForAMissingFile) {
    Args({});
    Write("f.txt", "x");
    int slot;
    // Slot 0 is not handed out, so MAX_FILE_SLOTS - 1 opens use up the table. Each returns 1, the
    // length of "x".
    for (int i = 1; i < MAX_FILE_SLOTS; i++) ASSERT_EQ(1, Sys_OpenReadFile("f.txt", &slot));
    try {
        // The slot is looked for before the file, so with a full table even a missing name ends
        // the program instead of returning -1.
        Sys_OpenReadFile("missing.txt", &slot);
        FAIL() << "no fatal error";
    } catch (const DeviceExit& e) {
        EXPECT_EQ(1, e.code);
        EXPECT_EQ("out of handles", e.message);
    }
}

// --- fatal errors --------------------------------------------------------------------------

TEST_F(SysTest, FatalErrorShowsTheBoxAndExitsWithOne) {
    Args({});
    try {
        Sys_FatalError("Hunk_Alloc: failed on %i bytes", 42);
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ(1, e.code);
        EXPECT_EQ("Hunk_Alloc: failed on 42 bytes", e.message);
    }
    ASSERT_EQ(1u, DevTest_MessageBoxes().size());
    const DevTestMessageBox& box = DevTest_MessageBoxes()[0];
    EXPECT_EQ("Torvi II Error", box.caption);
    EXPECT_EQ("Hunk_Alloc: failed on 42 bytes", box.text);
    // Only the named bits are tested, so the box may carry other style flags as well.
    EXPECT_TRUE(box.type & DEV_MB_ICONERROR);
    EXPECT_TRUE(box.type & DEV_MB_SETFOREGROUND);
    EXPECT_EQ(nullptr, box.owner);
}

TEST_F(SysTest, FatalErrorWhileShowingOneGetsTheDoubleCaption) {
    Args({});
    bool nested = false;
    // Runs while the first box is up and raises a second error from inside it. The flag stops the
    // second box from raising a third, which would recurse without end. The exit then comes from
    // the inner call and unwinds through the outer one.
    DevTest_OnMessageBox([&](const DevTestMessageBox&) {
        if (!nested) {
            nested = true;
            Sys_FatalError("second");
        }
    });
    EXPECT_THROW(Sys_FatalError("first"), DeviceExit);
    ASSERT_EQ(2u, DevTest_MessageBoxes().size());
    EXPECT_EQ("Torvi II Error", DevTest_MessageBoxes()[0].caption);
    EXPECT_EQ("Double Torvi IIError", DevTest_MessageBoxes()[1].caption);
    EXPECT_EQ("second", DevTest_MessageBoxes()[1].text);
}

TEST_F(SysTest, DedicatedFatalErrorWritesTheBannerAndWaitsSixtySeconds) {
    Args({"-dedicated"});
    // Each read moves the clock by 1000 ticks, a millisecond, so the wait passes in virtual time
    // and the test itself takes no minute.
    DevTest_UseVirtualClock(1000000, 1000);
    // WinMain does not run here, so the test sets up by hand the dedicated state and the console
    // handle.
    Sys_IsDedicated = 1;
    Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
    Sys_InitTimer();
    DevTest_CaptureConsole(true);
    double before = DevTest_VirtualSeconds();
    testing::internal::CaptureStdout();
    EXPECT_THROW(Sys_FatalError("bad %s", "thing"), DeviceExit);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(DevTest_VirtualSeconds() - before, FATAL_WAIT_SECONDS);
    EXPECT_LT(DevTest_VirtualSeconds() - before, FATAL_WAIT_SECONDS + 1.0);
    // The minute is slept away in short sleeps, not spun.
    EXPECT_GE(DevTest_SleptMilliseconds(), 50000u);  // the rest is the step of each read
    const std::string stars(35, '*');
    EXPECT_EQ("\n" + stars + "\nERROR: bad thing\nPress Enter to exit\n" + stars + "\n", DevTest_ConsoleText());
    EXPECT_TRUE(DevTest_MessageBoxes().empty());
}

// A dedicated server whose standard input is a pipe the test writes into.
struct DedicatedConsoleTest : SysTest {
    // -1 means no pipe was made, and TearDown then has nothing to close.
    int writer = -1;
    void SetUp() override {
        SysTest::SetUp();
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        // Standard input becomes the pipe's read end before the console input is opened below. The
        // spare descriptor can then be closed, since descriptor 0 keeps the pipe alive.
        ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
        close(fds[0]);
        // Kept open for the whole test: with the last writer closed, a reader would meet end of
        // file instead of an empty pipe.
        writer = fds[1];
        Args({"-dedicated"});
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        Sys_ConsoleInput = DevSys_OpenConsoleInput();
        DevTest_CaptureConsole(true);
    }
    void TearDown() override {
        if (writer >= 0) close(writer);
        SysTest::TearDown();
    }
    // The short texts fit in the pipe's buffer, so the write finishes though nobody is reading
    // yet.
    void Type(const char* text) { ASSERT_EQ((ssize_t)strlen(text), write(writer, text, strlen(text))); }
    // Virtual seconds the fatal error took before the process ended.
    double FatalSeconds() {
        double before = DevTest_VirtualSeconds();
        testing::internal::CaptureStdout();
        EXPECT_THROW(Sys_FatalError("bad thing"), DeviceExit);
        testing::internal::GetCapturedStdout();
        return DevTest_VirtualSeconds() - before;
    }
};

// Both lines arrive in one write, but each call hands out one, with its newline, and keeps the
// rest for the next call. With nothing waiting the call returns null instead of blocking.
TEST_F(DedicatedConsoleTest, TypedLinesReachTheCommandBuffer) {
    EXPECT_EQ(nullptr, Sys_ReadConsoleLine());
    Type("echo one\nquit\n");
    const char* line = Sys_ReadConsoleLine();
    ASSERT_NE(nullptr, line);
    EXPECT_STREQ("echo one\n", line);
    line = Sys_ReadConsoleLine();
    ASSERT_NE(nullptr, line);
    EXPECT_STREQ("quit\n", line);
    EXPECT_EQ(nullptr, Sys_ReadConsoleLine());
    // Without the dedicated server's input nothing is read.
    Type("status\n");
    Sys_ConsoleInput = nullptr;
    EXPECT_EQ(nullptr, Sys_ReadConsoleLine());
}

TEST_F(DedicatedConsoleTest, FatalWaitEndsOnALine) {
    DevTest_UseVirtualClock(1000000, 1000);
    Sys_InitTimer();
    Type("\n");
    EXPECT_LT(FatalSeconds(), 1.0);
}

TEST_F(DedicatedConsoleTest, FatalWaitEndsOnAStopSignal) {
    DevTest_UseVirtualClock(1000000, 1000);
    Sys_InitTimer();
    DevInput_QuitFromSignal();  // what SIGINT and SIGTERM do
    EXPECT_LT(FatalSeconds(), 1.0);
}

TEST_F(DedicatedConsoleTest, FatalWaitBeforeTheClockStartsStillLastsAMinute) {
    // The heap is taken before the clock starts; its failure waits as long.
    DevTest_UseVirtualClock(1000000, 1000);
    // Sys_InitTimer is left out on purpose: the wait has to measure its minute without the Sys_
    // clock having been started.
    double seconds = FatalSeconds();
    EXPECT_GE(seconds, FATAL_WAIT_SECONDS);
    EXPECT_LT(seconds, FATAL_WAIT_SECONDS + 1.0);
}

// With no counter there is no time to measure the wait by. The test passes only if the call still
// reaches its exit.
TEST_F(SysTest, DedicatedFatalErrorWithoutACounterDoesNotWaitForever) {
    Args({"-dedicated"});
    Sys_IsDedicated = 1;
    DevTest_SetFailing(DEV_PIECE_COUNTER, true);
    testing::internal::CaptureStdout();
    EXPECT_THROW(Sys_FatalError("No hardware timer available"), DeviceExit);
    testing::internal::GetCapturedStdout();
}

// --- message pump --------------------------------------------------------------------

TEST_F(SysTest, PumpDispatchesEverythingWaitingAndClearsTheSkipFlag) {
    int code;
    DevTest_SetFailing(DEV_PIECE_EVENT, true);  // stop start-up right after the window exists
    RunWinMain(u"-heapsize 7000", &code);
    ASSERT_NE(nullptr, Sys_MainWindow);
    DevMsg m;
    // RunWinMain queued a quit message, and start-up stopped before the main loop could take it.
    // It has to be drained here, or the pump below would end the program instead of returning.
    while (DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE)) {
    }
    scr_skip_update = 1;
    DevTest_QueueKey(DEV_VK_UP, true);
    DevTest_QueueKey(DEV_VK_UP, false);
    Sys_PumpMessages();
    EXPECT_EQ(0, scr_skip_update);
    // Peeks without removing, to show that both key messages were taken in a single pump.
    EXPECT_FALSE(DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_NOREMOVE));
}

// The minimised state must not keep the pump from seeing the quit message, which ends the program
// with code 0.
TEST_F(SysTest, PumpEndsTheProgramOnQuitEvenWhileMinimised) {
    Args({});
    DevTest_UseVirtualClock(1000000, 10);
    vid_minimized = 1;
    DevTest_QueueQuit();
    try {
        Sys_PumpMessages();
        FAIL();
    } catch (const DeviceExit& e) {
        EXPECT_EQ(0, e.code);
    }
}

// --- start-up ------------------------------------------------------------------------------

TEST_F(SysTest, CommandLineKeepsFortyNineWordsAndCutsLongOnes) {
    std::u16string line;
    for (int i = 0; i < 60; i++) {
        line += u'w';
        line += (char16_t)(u'A' + i % 26);
        line += u"  ";
    }
    const char* argv[COM_MAX_ARGV];
    // The result counts entry 0 as well as the words kept. The double blanks between words make no
    // empty entries.
    EXPECT_EQ(COM_MAX_ARGV, Sys_SplitCommandLine(line.data(), argv));
    EXPECT_STREQ("", argv[0]);
    EXPECT_STREQ("wA", argv[1]);
    // Index 49 holds the word made at i = 48, and 48 % 26 = 22 is the letter W. The remaining
    // eleven words are dropped.
    EXPECT_STREQ("wW", argv[49]);

    std::u16string longword = u"  -game " + std::u16string(300, u'x');
    const char* argv2[COM_MAX_ARGV];
    ASSERT_EQ(3, Sys_SplitCommandLine(longword.data(), argv2));
    EXPECT_STREQ("-game", argv2[1]);
    // One place of the buffer goes to the terminator, so the 300 letters are cut to
    // ARG_BUFFER_SIZE - 1. The blanks before the first word are skipped.
    EXPECT_EQ(std::string(ARG_BUFFER_SIZE - 1, 'x'), argv2[2]);
}

TEST_F(SysTest, SecondInstanceBringsTheFirstForwardAndCreatesNothing) {
    // Plays the window of a copy that is already running, which start-up finds before it registers
    // a class or creates anything.
    DevTest_AddForeignWindow(u"ZAVIDEROZIRIV", u"DovivOZ");
    int code;
    EXPECT_EQ(0, RunWinMain(u"", &code));
    ASSERT_EQ(1u, DevTest_ForegroundRequests().size());
    // The request carries a window handle with its lowest bit set, as Windows CE programs
    // customarily do to activate a running instance.
    EXPECT_EQ(1u, DevTest_ForegroundRequests()[0] & 1);
    EXPECT_EQ(0, DevTest_WindowCount());
    EXPECT_EQ(0, DevTest_RegisteredClassCount());
    EXPECT_TRUE(DevTest_LargeAllocations().empty());
}

TEST_F(SysTest, PreviousInstanceHandleReturnsAtOnce) {
    std::u16string line;
    EXPECT_EQ(0, WinMain(DevSys_ProgramInstance(), DevSys_ProgramInstance(), line.data(), DEV_SW_SHOW));
    EXPECT_EQ(0, DevTest_WindowCount());
}

TEST_F(SysTest, MissingGameApiShowsItsMessageAndReturns) {
    DevTest_SetFailing(DEV_PIECE_GX_LIBRARY, true);
    int code;
    // 0 and not -2: WinMain returned by itself after the message, without a fatal error. The empty
    // allocation list below shows that this check comes before the heap is taken.
    EXPECT_EQ(0, RunWinMain(u"", &code));
    ASSERT_EQ(1u, DevTest_MessageBoxes().size());
    const DevTestMessageBox& box = DevTest_MessageBoxes()[0];
    EXPECT_EQ("Unable to initialise Game API.\nYou need to place GX.DLL file in the \\windows\\ directory of this device.",
              box.text);
    EXPECT_EQ("Vuruva Brill", box.caption);
    EXPECT_EQ(Sys_MainWindow, box.owner);
    EXPECT_TRUE(DevTest_LargeAllocations().empty());
}

TEST_F(SysTest, StartUpRunsToTheMainLoop) {
    DevTest_UseVirtualClock(1000000, 100);
    int code;
    EXPECT_EQ(-2, RunWinMain(u"-heapsize 7000 +map start", &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, Sys_IsDedicated);
    EXPECT_EQ(240u, Sys_DisplayProps.cxWidth);
    // Steps between pixels: the neighbour to the right is 1 away and the one below a full row of
    // 240.
    EXPECT_EQ(1, Sys_PixelStepX);
    EXPECT_EQ(240, Sys_PixelStepY);
    EXPECT_STREQ("/Torvi II", Host_Params.base_directory);
    EXPECT_EQ(nullptr, Host_Params.cache_directory);
    // 7000 * 1024 bytes, the size asked for, obtained on the first try.
    EXPECT_EQ(7168000, Host_Params.memory_size);
    // Entry 0, -heapsize, 7000, +map and start; that puts +map at index 3.
    ASSERT_EQ(5, Host_Params.argc);
    EXPECT_STREQ("+map", Host_Params.argv[3]);
    EXPECT_EQ(1, snd_blocked);
    // The video start-up closed the notice.
    EXPECT_EQ(nullptr, Sys_StartupNotice);
    EXPECT_EQ(nullptr, DevTest_FindDialog(108));
}

TEST_F(SysTest, StartUpNoticeIsCentredInTheViewBand) {
    DevTest_SetHeapLimit(1 << 20);  // start-up stops right after the notice
    int code;
    RunWinMain(u"", &code);
    EXPECT_EQ(1, code);
    ASSERT_NE(nullptr, Sys_StartupNotice);
    DevRect r;
    ASSERT_TRUE(DevWin_GetWindowRect(Sys_StartupNotice, &r));
    // The view band is 240 wide and 160 high and begins 24 rows down. A notice of 200 by 100 would
    // stand at left (240 - 200) / 2 = 20 and top (160 - 100) / 2 + 24 = 54.
    EXPECT_EQ((240 - (r.right - r.left)) / 2, r.left);
    EXPECT_EQ((160 - (r.bottom - r.top)) / 2 + 24, r.top);
}

// A display that can't be opened is not fatal: its properties and both pixel steps stay 0, and
// start-up still reaches the loop, where the queued quit gives code 0.
TEST_F(SysTest, StartUpGoesOnWithoutADisplay) {
    DevTest_SetFailing(DEV_PIECE_DISPLAY_OPEN, true);
    int code;
    RunWinMain(u"-heapsize 7000", &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0u, Sys_DisplayProps.cxWidth);
    EXPECT_EQ(0, Sys_PixelStepX);
    EXPECT_EQ(0, Sys_PixelStepY);
}

TEST_F(SysTest, DedicatedStartUpShowsNoNoticeAndWritesToTheConsole) {
    DevTest_UseVirtualClock(1000000, 100);
    DevTest_CaptureConsole(true);
    testing::internal::CaptureStdout();
    int code;
    RunWinMain(u"-dedicated -noudp -heapsize 7000", &code);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, code);
    EXPECT_EQ(1, Sys_IsDedicated);
    EXPECT_EQ(nullptr, Sys_StartupNotice);
    EXPECT_EQ(nullptr, DevTest_FindDialog(108));
    std::string text = DevTest_ConsoleText();
    // Found at position 0, so nothing was written to the console before this line.
    EXPECT_EQ(0u, text.find("Host_Init\n")) << text;
    EXPECT_NE(std::string::npos, text.find("======== Torvi II Initialized =========\n")) << text;
}

TEST_F(SysTest, HeadlessInteractiveStartUpWritesTheConsoleToo) {
    DevTest_UseVirtualClock(1000000, 100);
    DevTest_CaptureConsole(true);
    testing::internal::CaptureStdout();
    int code;
    RunWinMain(u"-heapsize 7000", &code);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, Sys_IsDedicated);
    std::string text = DevTest_ConsoleText();
    EXPECT_EQ(0u, text.find("Host_Init\n")) << text;
    EXPECT_NE(std::string::npos, text.find("======== Torvi II Initialized =========\n")) << text;
    // The same text has to reach standard output too, besides the console record checked above.
    EXPECT_NE(std::string::npos, out.find("======== Torvi II Initialized =========\n")) << out;
    // It reads no console input: that belongs to a dedicated server.
    EXPECT_EQ(nullptr, Sys_ConsoleInput);
}

// Calls WinMain directly, without sample data or a queued quit, since the failing piece must end
// start-up before the main loop. The exit has to carry code 1 and exactly this message; a plain
// return counts as a failure.
void ExpectStartUpFatal(DevTestPiece piece, const char* message) {
    DevTest_SetFailing(piece, true);
    std::u16string line = u"-heapsize 7000";
    try {
        WinMain(DevSys_ProgramInstance(), nullptr, line.data(), DEV_SW_SHOW);
        ADD_FAILURE() << message;
    } catch (const DeviceExit& e) {
        EXPECT_EQ(1, e.code);
        EXPECT_EQ(message, e.message);
    }
}

TEST_F(SysTest, NoEventIsFatal) { ExpectStartUpFatal(DEV_PIECE_EVENT, "Couldn't create event"); }
TEST_F(SysTest, NoCounterIsFatal) { ExpectStartUpFatal(DEV_PIECE_COUNTER, "No hardware timer available"); }

// --- main loop -----------------------------------------------------------------------------

std::vector<float> frames;
// Seconds of virtual time that RecordFrame uses up for each frame; 0 leaves the clock alone.
// Shared by the loop tests, so each sets it before its passes.
float frame_cost;
void RecordFrame(float interval) {
    frames.push_back(interval);
    if (frame_cost > 0) DevSys_Sleep((uint32_t)(frame_cost * 1000));
}

// The first pass waits out 0.05 s, then its frame takes 0.2 s. The second pass finds those 0.2 s
// already gone and runs at once with them as its interval. Its own frame costs nothing, so the
// third waits for 0.05 s again.
TEST_F(SysTest, DedicatedLoopWaitsForTheTicRateExceptAfterALongFrame) {
    Args({"-dedicated"});
    Cvar_RegisterVariable(&sys_ticrate);
    DevTest_UseVirtualClock(1000000, 10);
    Sys_InitTimer();
    frames.clear();
    double start = Sys_Seconds();
    frame_cost = 0.2f;
    Sys_DedicatedPass(&start, RecordFrame);  // waits, then a long frame
    frame_cost = 0;
    Sys_DedicatedPass(&start, RecordFrame);  // runs at once, given the long frame
    Sys_DedicatedPass(&start, RecordFrame);  // waits again
    ASSERT_EQ(3u, frames.size());
    EXPECT_NEAR(0.05, frames[0], 0.002);
    EXPECT_NEAR(0.20, frames[1], 0.002);
    EXPECT_NEAR(0.05, frames[2], 0.002);
}

// Each frame receives the time measured over the pass before it, so the first gets 0. The paused
// third pass still hands out 0.03; its extra sleep of 0.1 s shows only in the fourth frame, as
// 0.03 + 0.10 = 0.13.
TEST_F(SysTest, InteractiveLoopGivesEachFrameThePreviousPassAndSleepsWhilePaused) {
    Args({});
    DevTest_UseVirtualClock(1000000, 10);
    Sys_InitTimer();
    frames.clear();
    frame_cost = 0.03f;
    double start = Sys_Seconds(), interval = 0;
    Sys_InteractivePass(&start, &interval, RecordFrame);
    Sys_InteractivePass(&start, &interval, RecordFrame);
    cl.paused = 1;
    Sys_InteractivePass(&start, &interval, RecordFrame);
    EXPECT_EQ(1, scr_skip_update);
    Sys_InteractivePass(&start, &interval, RecordFrame);
    ASSERT_EQ(4u, frames.size());
    EXPECT_EQ(0.0f, frames[0]);
    EXPECT_NEAR(0.03, frames[1], 0.001);
    EXPECT_NEAR(0.03, frames[2], 0.001);
    EXPECT_NEAR(0.13, frames[3], 0.001);
}

// A frame as the host gates it: runs only when FRAME_MIN_INTERVAL has passed.
std::vector<int> gated_runs;
void GatedFrame(float interval) {
    frames.push_back(interval);
    // Keeps the host's answer beside the interval: 1 when the frame would run, 0 when it comes too
    // early.
    gated_runs.push_back(Host_ComputeFrameTime(interval));
}

TEST_F(SysTest, InteractiveLoopSleepsUntilTheNextFrameIsDue) {
    Args({});
    // A clock that moves only while the program sleeps: a loop that spins
    // would never see a frame come due.
    DevTest_UseVirtualClock(1000000, 0);
    Sys_InitTimer();
    frames.clear();
    double start = Sys_Seconds(), interval = 0;
    for (int i = 0; i < 5; i++) Sys_InteractivePass(&start, &interval, GatedFrame);
    // The first frame gets an interval of 0 and is turned away. The sleep that follows lasts until
    // a frame is due, so each later pass runs one and none is wasted.
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1, 1}), gated_runs);
    for (size_t i = 1; i < frames.size(); i++) {
        // The constant is cast to float because the logged intervals are floats, and rounding
        // could put one just under the double value.
        EXPECT_GE(frames[i], (float)FRAME_MIN_INTERVAL) << i;
        EXPECT_LT(frames[i], FRAME_MIN_INTERVAL + 0.002) << i;
    }
    EXPECT_GT(DevTest_SleptMilliseconds(), 50u);
}

TEST_F(SysTest, InteractiveLoopDoesNotSleepInATimedemo) {
    Args({});
    DevTest_UseVirtualClock(1000000, 10);
    Sys_InitTimer();
    // In a timedemo the passes follow each other without sleeping, even when the host turns a
    // frame away as too early.
    cls.timedemo = 1;
    frames.clear();
    double start = Sys_Seconds(), interval = 0;
    for (int i = 0; i < 3; i++) Sys_InteractivePass(&start, &interval, GatedFrame);
    EXPECT_EQ(0u, DevTest_SleptMilliseconds());
    cls.timedemo = 0;
}

}  // namespace
