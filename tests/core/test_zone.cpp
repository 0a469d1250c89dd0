// Memory: hunk, zone, cache and the memory reports.
#include <gtest/gtest.h>

#include "tests/test_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/zone.h"
#include "core/sys.h"
#include "platform/dev_test.h"

namespace {

// The header sizes are kept as signed 64-bit values, so that differences with the hunk's 32-bit
// counters can go negative and do not turn into large unsigned numbers.
constexpr int64_t kHunkHeader = (int64_t)sizeof(HunkHeader);
constexpr int64_t kZoneHeader = (int64_t)sizeof(ZoneHeader);
constexpr int64_t kZoneBlock = (int64_t)sizeof(ZoneBlock);
constexpr int64_t kCacheEntry = (int64_t)sizeof(CacheEntry);

// Declared apart from the definition to carry the DEV_PRINTF mark. Its numbers give the places of
// the format and of the first variable argument.
std::string Format(const char* format, ...) DEV_PRINTF(1, 2);
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text at 511 characters. Each line the tests build is formatted on its
    // own, which keeps it far below that.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A hunk block's header lies directly before its data, so one step back from the data reaches it.
// This also works for Zone_Main, which is the data of the first hunk block.
HunkHeader* HeaderOf(void* data) {
    return static_cast<HunkHeader*>(data) - 1;
}
// The same step for data handed out by Z_Malloc or Z_TagMalloc. The result stays usable after
// Z_Free, and tests use it to look at freed and merged blocks.
ZoneBlock* BlockOf(void* data) {
    return static_cast<ZoneBlock*>(data) - 1;
}
// The handle must hold data. Ask again after each hunk allocation, since an entry may have been
// moved and its handle changed.
CacheEntry* EntryOf(CacheHandle* handle) {
    return static_cast<CacheEntry*>(handle->data) - 1;
}

// The first byte above the low blocks. Cache entries may lie from here up to HighEnd().
uint8_t* LowEnd() {
    return Hunk_Base + Hunk_LowUsed;
}
uint8_t* HighEnd() {
    return Hunk_Base + Hunk_Size - Hunk_HighUsed;
}
// Space taken by cache entries counts as free here, because the hunk may grow over them. The first
// operand is widened so that the subtraction is done in 64 bits.
int64_t FreeHunk() {
    return (int64_t)Hunk_Size - Hunk_LowUsed - Hunk_HighUsed;
}

bool AllZero(const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; i++)
        if (bytes[i])
            return false;
    return true;
}

// Byte i becomes seed + 7 * i modulo 256. Neighbouring bytes differ, so a copy shifted by a few
// bytes is noticed as well as one that was overwritten.
void Fill(void* data, size_t count, uint8_t seed) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; i++)
        bytes[i] = (uint8_t)(seed + i * 7);
}

// Give it the count and seed that Fill was called with. It tells whether an entry kept its
// contents through moves and neighbouring allocations.
bool Holds(const void* data, size_t count, uint8_t seed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; i++)
        if (bytes[i] != (uint8_t)(seed + i * 7))
            return false;
    return true;
}

// The cache's structural rules: entries in ascending address order between
// the hunk's ends without overlap, each owner pointing at its data, and the
// recency ring holding the same entries.
void ExpectCacheConsistent() {
    int address_count = 0;
    // Starts at the low end, so the first comparison also proves that no entry reaches into the
    // low hunk blocks.
    uint8_t* previous_end = LowEnd();
    // Cache_Head is the fixed node of the ring and no entry itself: an empty cache has it pointing
    // at itself, and the loop does not run.
    for (CacheEntry* e = Cache_Head.next; e != &Cache_Head; e = e->next) {
        uint8_t* at = reinterpret_cast<uint8_t*>(e);
        // Greater is allowed because gaps may lie between entries. Less would mean an overlap or a
        // wrong order.
        EXPECT_GE(at, previous_end) << "entry " << address_count;
        EXPECT_LE(at + e->size, HighEnd()) << "entry " << address_count;
        EXPECT_EQ(e->next->prev, e);
        // Stops the helper before the null owner is read on the next line. The calling test goes
        // on, with the failure recorded.
        ASSERT_NE(e->owner, nullptr);
        EXPECT_EQ(e->owner->data, e + 1);
        previous_end = at + e->size;
        address_count++;
    }
    int recency_count = 0;
    for (CacheEntry* e = Cache_Head.lru_next; e != &Cache_Head; e = e->lru_next) {
        EXPECT_EQ(e->lru_next->lru_prev, e);
        recency_count++;
    }
    // An entry linked into just one of the two rings would make the counts differ.
    EXPECT_EQ(address_count, recency_count);
}

// Newest first. Eviction takes entries from the other end of this list.
std::vector<CacheEntry*> RecencyOrder() {
    std::vector<CacheEntry*> order;
    for (CacheEntry* e = Cache_Head.lru_next; e != &Cache_Head; e = e->lru_next)
        order.push_back(e);
    return order;
}

// Counts used and free blocks alike. The ring's own head is not counted, so a zone with nothing
// allocated gives 1.
int ZoneBlockCount() {
    int count = 0;
    for (ZoneBlock* b = Zone_Main->blocklist.next; b != &Zone_Main->blocklist; b = b->next)
        count++;
    return count;
}

// SetUp prepares arguments, clock and console, but no hunk: each test calls Init itself, since
// size and arguments differ. Console text goes to standard output, where tests can capture it.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevTest_Reset();
        // Console text reaches standard output as a dedicated server's.
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        // The dedicated fatal path waits a minute of this clock.
        DevTest_UseVirtualClock(1000000, 1000000);
        // Removes switches such as -zone that an earlier test may have left in the program
        // arguments.
        SetArgs({});
    }
    void TearDown() override { std::free(block_); }

    // Program arguments after the empty argument 0.
    void SetArgs(std::vector<const char*> args) {
        // The list is kept in a member because COM_InitArgv is given its storage. Setting new
        // arguments reuses that storage, so call Init afterwards for them to count.
        args_ = {""};
        args_.insert(args_.end(), args.begin(), args.end());
        args_.push_back(nullptr);
        // The closing null is in the array but not in the count.
        COM_InitArgv((int)args_.size() - 1, args_.data());
    }

    // May be called several times in one test. Each call frees the earlier block and starts hunk,
    // zone and cache over, so pointers taken before it are stale.
    void Init(int32_t size = 1 << 20) {
        std::free(block_);
        block_ = static_cast<uint8_t*>(std::malloc((size_t)size));
        ASSERT_NE(block_, nullptr);
        // The filler makes a missing clear visible: an allocation that did not zero its memory
        // would show 0xAB.
        std::memset(block_, 0xAB, (size_t)size);
        Memory_Init(block_, size);
    }

    // Leaves exactly `bytes` of free hunk above the low end (the zone and
    // whatever is below stay), by one high block.
    void LeaveFreeHunk(int64_t bytes) {
        // What has to be taken away. The block's own header is part of it, so the request is
        // smaller by that header.
        const int64_t excess = FreeHunk() - bytes;
        ASSERT_GE(excess, kHunkHeader);
        // A size off the 16-byte grid would be rounded up, and the block would take more than
        // intended.
        ASSERT_EQ(excess % 16, 0);
        ASSERT_NE(Hunk_HighAllocName(excess - kHunkHeader, "top"), nullptr);
        ASSERT_EQ(FreeHunk(), bytes);
    }

    // A zone of exactly `bytes` after its header, in the main zone's place.
    void SmallZone(int32_t bytes) { Z_ResetZone(Zone_Main, (int32_t)kZoneHeader + bytes); }

    // The memory under the hunk. It is null until Init, and TearDown may free it all the same.
    uint8_t* block_ = nullptr;
    std::vector<const char*> args_;
};

// ============================================================================
// Start-up
// ============================================================================

TEST_F(MemoryTest, InitPutsTheDefaultZoneFirstOnTheHunk) {
    Init();
    // The zone is allocated before anything else, so its header stands at the hunk's base.
    HunkHeader* zone_block = reinterpret_cast<HunkHeader*>(Hunk_Base);
    EXPECT_EQ(zone_block->sentinel, HUNK_SENTINEL);
    EXPECT_STREQ(zone_block->name, "zone");
    // A hunk block's size includes its header, and Hunk_LowUsed counts in the same way.
    EXPECT_EQ(zone_block->size, DEFAULT_ZONE_SIZE + kHunkHeader);
    EXPECT_EQ(Hunk_LowUsed, DEFAULT_ZONE_SIZE + kHunkHeader);
    EXPECT_EQ(Hunk_HighUsed, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Zone_Main), Hunk_Base + kHunkHeader);

    ZoneBlock* first = Zone_Main->blocklist.next;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first), reinterpret_cast<uint8_t*>(Zone_Main) + kZoneHeader);
    // A new zone is one free block that covers everything after the zone's header.
    EXPECT_EQ(first->size, DEFAULT_ZONE_SIZE - kZoneHeader);
    EXPECT_EQ(first->tag, 0);
    EXPECT_EQ(first->id, ZONEID);
    EXPECT_EQ(first->next, &Zone_Main->blocklist);
    // The head of the ring is marked as used and has no size, so it is neither handed out nor
    // merged with a free neighbour.
    EXPECT_EQ(Zone_Main->blocklist.tag, 1);
    EXPECT_EQ(Zone_Main->blocklist.size, 0);
    EXPECT_EQ(Zone_Main->rover, first);
    // The cache starts empty.
    EXPECT_EQ(Cache_Head.next, &Cache_Head);
    EXPECT_EQ(Cache_Head.lru_next, &Cache_Head);
}

TEST_F(MemoryTest, InitKeepsBothEndsOn16ByteGrid) {
    // A block that starts and ends off the grid loses its odd bytes.
    block_ = static_cast<uint8_t*>(std::malloc(1 << 20));
    // With a 16-byte aligned allocation the start is at offset 3 and moves up to 16. The end, at
    // offset 1048569, has to come down to the grid as well.
    Memory_Init(block_ + 3, (1 << 20) - 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Hunk_Base) % 16, 0u);
    EXPECT_EQ(Hunk_Base, block_ + 16);
    EXPECT_EQ(Hunk_Size % 16, 0);
    EXPECT_LE(Hunk_Base + Hunk_Size, block_ + 3 + (1 << 20) - 10);
    // High blocks are measured from the hunk's end, so their data is aligned only if the end is on
    // the grid.
    void* high = Hunk_HighAllocName(1, "x");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(high) % 16, 0u);
}

TEST_F(MemoryTest, ZoneSwitchSetsTheZoneSizeInKilobytes) {
    SetArgs({"-zone", "100"});
    Init();
    // 100 KB is 102400 bytes. The hunk header comes on top of it, while the zone's own header is
    // taken out of it.
    EXPECT_EQ(HeaderOf(Zone_Main)->size, 100 * 1024 + kHunkHeader);
    EXPECT_EQ(Zone_Main->blocklist.next->size, 100 * 1024 - kZoneHeader);
}

TEST_F(MemoryTest, BadZoneSwitchesAreFatal) {
    // 4194304 KB is 2^32 bytes, which would be 0 in 32 bits, so the number is checked before it is
    // used. 2048 KB is a valid size but larger than the 1 MB hunk, so that message comes from
    // Hunk_Alloc.
    struct Case {
        std::vector<const char*> args;
        std::string message;
    } cases[] = {
        {{"-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
        {{"-zone", "0"}, "Memory_Init: bad zone size: 0"},
        {{"-zone", "-4"}, "Memory_Init: bad zone size: -4"},
        {{"-zone", "4194304"}, "Memory_Init: bad zone size: 4194304"},  // 4 GB wraps 32 bits
        {{"-zone", "2048"}, Format("Hunk_Alloc: failed on %i bytes", (int)(2048 * 1024 + kHunkHeader))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SetArgs(c.args);
        // The fatal error leaves Init halfway through Memory_Init. The next case begins with a new
        // block.
        EXPECT_EQ(FatalMessage([&] { Init(1 << 20); }), c.message);
    }
}

// ============================================================================
// Hunk
// ============================================================================

TEST_F(MemoryTest, LowBlocksRoundTo16PlusHeader) {
    Init();
    // Requests are rounded up to a multiple of 16 before the header is added: 17 becomes 32 and
    // 1000 becomes 1008. A request of 0 gives a block that is only a header.
    const struct {
        int64_t request;
        int64_t block;
    } cases[] = {
        {0, kHunkHeader}, {1, 16 + kHunkHeader}, {15, 16 + kHunkHeader}, {16, 16 + kHunkHeader},
        {17, 32 + kHunkHeader}, {1000, 1008 + kHunkHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Taken before the allocation: the new block must begin exactly where the low end was.
        uint8_t* expected_block = LowEnd();
        const int32_t before = Hunk_LowUsed;
        uint8_t* data = static_cast<uint8_t*>(Hunk_Alloc(c.request, "case"));
        EXPECT_EQ(Hunk_LowUsed - before, c.block);
        EXPECT_EQ(data, expected_block + kHunkHeader);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(HeaderOf(data)->size, c.block);
        EXPECT_EQ(HeaderOf(data)->sentinel, HUNK_SENTINEL);
        // Zeroed although the block held other bytes before.
        EXPECT_TRUE(AllZero(data, (size_t)(c.block - kHunkHeader)));
    }
    // Walks all the blocks just made, which works only if each size leads to the next header.
    Hunk_Check();
}

TEST_F(MemoryTest, HunkNamesKeepTheirWidthAtEachEnd) {
    Init();
    const char* long_name = "abcdefghijklmnopqrstuvwxyz";
    HunkHeader* low_short = HeaderOf(Hunk_Alloc(4, "texture"));
    HunkHeader* low_long = HeaderOf(Hunk_Alloc(4, long_name));
    HunkHeader* high_long = HeaderOf(Hunk_HighAllocName(4, long_name));
    HunkHeader* unnamed = HeaderOf(Hunk_AllocUnnamed(4));

    EXPECT_STREQ(low_short->name, "texture");
    // "texture" has 7 letters, and the rest of the field must be zero so that nothing of the
    // filler remains.
    EXPECT_TRUE(AllZero(low_short->name + 7, HUNK_NAME_SIZE - 7));
    // 20 characters, no terminator in the field.
    EXPECT_EQ(std::string(low_long->name, HUNK_NAME_SIZE), std::string(long_name, HUNK_NAME_SIZE));
    // At the high end a name is cut to 8 characters and the other 12 bytes are zero. At the low
    // end the same name keeps 20.
    EXPECT_EQ(std::string(high_long->name, HUNK_NAME_SIZE), std::string("abcdefgh") + std::string(12, '\0'));
    EXPECT_STREQ(unnamed->name, "unknown");
}

TEST_F(MemoryTest, FreeToLowMarkZeroesAndReusesTheSpace) {
    Init();
    // Taken after Init, so the zone lies below the mark and survives the release.
    const int32_t mark = Hunk_CurrentLowMark();
    uint8_t* a = static_cast<uint8_t*>(Hunk_Alloc(100, "a"));
    uint8_t* b = static_cast<uint8_t*>(Hunk_Alloc(200, "b"));
    Fill(a, 100, 1);
    Fill(b, 200, 2);
    const int32_t used = Hunk_LowUsed;

    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_LowUsed, mark);
    // The released range includes the headers of both blocks as well as their data.
    EXPECT_TRUE(AllZero(Hunk_Base + mark, (size_t)(used - mark)));

    uint8_t* again = static_cast<uint8_t*>(Hunk_Alloc(100, "again"));
    // The first block after the mark gets the same place again, since the low end went back to it.
    EXPECT_EQ(again, a);
    Hunk_Check();
}

TEST_F(MemoryTest, HighBlocksGrowDownFromTheTop) {
    Init();
    uint8_t* top = Hunk_Base + Hunk_Size;
    uint8_t* first = static_cast<uint8_t*>(Hunk_HighAllocName(10, "video"));
    // 10 bytes are rounded to 16. The block ends at the top, its header comes first, and so the
    // data starts 16 bytes below the top.
    EXPECT_EQ(first, top - (16 + kHunkHeader) + kHunkHeader);
    EXPECT_EQ(Hunk_HighUsed, 16 + kHunkHeader);
    const int32_t mark = Hunk_CurrentHighMark();
    uint8_t* second = static_cast<uint8_t*>(Hunk_HighAllocName(40, "second"));
    // Directly below the first block.
    EXPECT_EQ(second, first - kHunkHeader - (48 + kHunkHeader) + kHunkHeader);
    // 40 bytes are rounded to 48, and the mark is the number of high bytes in use when it was
    // taken.
    EXPECT_EQ(Hunk_HighUsed, mark + 48 + kHunkHeader);
    Fill(second, 40, 3);

    Hunk_FreeToHighMark(mark);
    EXPECT_EQ(Hunk_HighUsed, mark);
    // Starts at the second block's header, because releasing to the mark clears the whole block.
    EXPECT_TRUE(AllZero(second - kHunkHeader, (size_t)(48 + kHunkHeader)));
}

TEST_F(MemoryTest, HighAllocationThatDoesNotFitGivesNullAndSaysSo) {
    Init();
    const int32_t high = Hunk_HighUsed;
    const int64_t request = FreeHunk();  // plus its header: too much
    testing::internal::CaptureStdout();
    // The high end returns null and prints a message where the low end ends the program, so
    // callers have to check the result.
    void* data = Hunk_HighAllocName(request, "video");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(Hunk_HighUsed, high);
    // The size in the message is the request with its header, not the number the caller asked for.
    EXPECT_NE(output.find(Format("Hunk_HighAlloc: failed on %i bytes\n", (int)(request + kHunkHeader))),
              std::string::npos);
}

// The table's operations capture nothing and are built before the mark is known, so the loop hands
// them the mark through this static.
int32_t& HighBefore() {
    static int32_t mark;
    return mark;
}

TEST_F(MemoryTest, TemporaryBlockIsReleasedByEveryHighOperation) {
    // Each of these calls touches the high end, and each must first give back an active temporary
    // block.
    const struct {
        const char* name;
        std::function<void()> operation;
    } cases[] = {
        {"temporary", [] { Hunk_AllocTemporary(64); }},
        {"high alloc", [] { Hunk_HighAllocName(64, "other"); }},
        {"high mark", [] { Hunk_CurrentHighMark(); }},
        {"free to high mark", [] { Hunk_FreeToHighMark(HighBefore()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        Hunk_HighAllocName(32, "video");
        const int32_t before = Hunk_HighUsed;
        // Must be set before the operation runs, since "free to high mark" reads it.
        HighBefore() = before;

        uint8_t* temp = static_cast<uint8_t*>(Hunk_AllocTemporary(100));
        ASSERT_NE(temp, nullptr);
        EXPECT_EQ(Hunk_TempActive, 1);
        // The mark remembers the high end from before the temporary block, which is where the
        // release goes back to.
        EXPECT_EQ(Hunk_TempMark, before);
        // 100 bytes are rounded to 112, plus the header.
        EXPECT_EQ(Hunk_HighUsed - before, 112 + kHunkHeader);
        EXPECT_STREQ(HeaderOf(temp)->name, "temp");
        Fill(temp, 100, 9);

        c.operation();
        // The temporary block's space is given back before the operation runs,
        // so a new high block takes exactly its place.
        const int32_t after = Hunk_HighUsed;
        // The two mark operations end at the old level. The two allocations end 64 bytes and a
        // header above it, which shows that the old temporary block is not still counted.
        EXPECT_TRUE(after == before || after == before + 64 + kHunkHeader) << after - before;
        // Only in this case is nothing new in the released space, so it can be checked for zeros.
        if (after == before) {
            EXPECT_TRUE(AllZero(temp - kHunkHeader, (size_t)(112 + kHunkHeader)));
        }
        // The "temporary" case releases the old block and makes a new one, so a temporary block is
        // active again afterwards.
        if (std::string(c.name) != "temporary") {
            EXPECT_EQ(Hunk_TempActive, 0);
        }
    }
}

TEST_F(MemoryTest, TemporaryAllocationsReuseOnePlace) {
    Init();
    void* first = Hunk_AllocTemporary(1000);
    void* second = Hunk_AllocTemporary(1000);
    // The second call releases the first block before it allocates, so both get the same address.
    // Data in the first is lost by then.
    EXPECT_EQ(first, second);
    // Two blocks kept side by side would count twice. 1000 bytes are rounded to 1008.
    EXPECT_EQ(Hunk_HighUsed, 1008 + kHunkHeader);
    // One that does not fit gives null and leaves nothing behind.
    testing::internal::CaptureStdout();
    // Releasing the active block adds 1008 bytes and a header to the free space. The request, once
    // rounded, takes exactly that much, and its own header is then too much.
    EXPECT_EQ(Hunk_AllocTemporary(FreeHunk() + 1000 + kHunkHeader), nullptr);
    testing::internal::GetCapturedStdout();
    // The old temporary block was given back although the new one failed, and the high end is
    // empty again.
    EXPECT_EQ(Hunk_CurrentHighMark(), 0);
}

TEST_F(MemoryTest, HunkMisuseIsFatal) {
    const struct {
        std::function<void()> action;
        // Some messages depend on the state after Init, so they are built by a function inside the
        // loop and not with the table.
        std::function<std::string()> message;
    } cases[] = {
        {[] { Hunk_Alloc(-1, "x"); }, [] { return std::string("Hunk_Alloc: bad size: -1"); }},
        // Sizes near the 32-bit limit would wrap when rounded.
        {[] { Hunk_Alloc(INT32_MAX, "x"); }, [] { return Format("Hunk_Alloc: bad size: %i", INT32_MAX); }},
        {[] { Hunk_Alloc(INT32_MAX - 20, "x"); }, [] { return Format("Hunk_Alloc: bad size: %i", INT32_MAX - 20); }},
        {[] { Hunk_Alloc(int64_t(1) << 40, "x"); }, [] { return std::string("Hunk_Alloc: bad size: 1099511627776"); }},
        {[] { Hunk_Alloc(FreeHunk(), "x"); },
         [] { return Format("Hunk_Alloc: failed on %i bytes", (int)(FreeHunk() + kHunkHeader)); }},
        {[] { Hunk_HighAllocName(-5, "x"); }, [] { return std::string("Hunk_HighAllocName: bad size: -5"); }},
        {[] { Hunk_HighAllocName(INT32_MAX, "x"); },
         [] { return Format("Hunk_HighAllocName: bad size: %i", INT32_MAX); }},
        {[] { Hunk_AllocTemporary(-5); }, [] { return std::string("Hunk_HighAllocName: bad size: -5"); }},
        {[] { Hunk_FreeToLowMark(-1); }, [] { return std::string("Hunk_FreeToLowMark: bad mark -1"); }},
        {[] { Hunk_FreeToLowMark(Hunk_LowUsed + 16); },
         [] { return Format("Hunk_FreeToLowMark: bad mark %i", Hunk_LowUsed + 16); }},
        {[] { Hunk_FreeToHighMark(-1); }, [] { return std::string("Hunk_FreeToHighMark: bad mark -1"); }},
        {[] { Hunk_FreeToHighMark(Hunk_HighUsed + 16); },
         [] { return Format("Hunk_FreeToHighMark: bad mark %i", Hunk_HighUsed + 16); }},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        Init();
        Hunk_HighAllocName(16, "video");
        const int32_t low = Hunk_LowUsed, high = Hunk_HighUsed;
        // Built before the action runs, while the free space and the marks are those the action
        // will see.
        const std::string expected = cases[i].message();
        EXPECT_EQ(FatalMessage(cases[i].action), expected);
        // A refused call must leave both ends where they were, so the sizes and marks have to be
        // checked before anything is changed.
        EXPECT_EQ(Hunk_LowUsed, low);
        EXPECT_EQ(Hunk_HighUsed, high);
    }
}

TEST_F(MemoryTest, HunkCheckFindsDamagedHeaders) {
    const struct {
        const char* name;
        bool last;  // damage the last block instead of the middle one
        // Changes one header of three blocks that were sound just before.
        std::function<void(HunkHeader*)> damage;
        // Null where either complaint will do: with a size 8 too small the walk reads its next
        // header from the wrong place, and what it finds there decides which check fails first.
        const char* message;
    } cases[] = {
        {"sentinel", false, [](HunkHeader* h) { h->sentinel = 0x12345678; }, "Hunk_Check: trahsed sentinal"},
        {"size below a header", false, [](HunkHeader* h) { h->size = 8; }, "Hunk_Check: bad size"},
        {"negative size", false, [](HunkHeader* h) { h->size = -64; }, "Hunk_Check: bad size"},
        {"size past the hunk", false, [](HunkHeader* h) { h->size = Hunk_Size; }, "Hunk_Check: bad size"},
        // Past the low end but inside the hunk: the walk would go on into free space.
        {"size past the low end", true, [](HunkHeader* h) { h->size += 16; }, "Hunk_Check: bad size"},
        {"size off the block grid", false, [](HunkHeader* h) { h->size -= 8; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        Hunk_Alloc(50, "first");
        void* middle = Hunk_Alloc(50, "middle");
        void* last = Hunk_Alloc(50, "last");
        // Proves that the hunk was in order, so that the error below comes from the damage.
        Hunk_Check();  // sound
        c.damage(HeaderOf(c.last ? last : middle));
        const std::string message = FatalMessage([] { Hunk_Check(); });
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_TRUE(message == "Hunk_Check: trahsed sentinal" || message == "Hunk_Check: bad size") << message;
    }
}

// ============================================================================
// Zone
// ============================================================================

TEST_F(MemoryTest, ZoneBlocksRoundTo8WithHeaderAndTrailer) {
    Init();
    const struct {
        // Four bytes of trailer are added to the request, and the sum is rounded up to 8. So 4
        // gives 8, 5 gives 16, 100 gives 104 and 1000 gives 1008, each plus the block header.
        int64_t request;
        int64_t block;
    } cases[] = {
        {0, kZoneBlock + 8}, {1, kZoneBlock + 8}, {4, kZoneBlock + 8}, {5, kZoneBlock + 16},
        {100, kZoneBlock + 104}, {1000, kZoneBlock + 1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        uint8_t* data = static_cast<uint8_t*>(Z_Malloc(c.request));
        ZoneBlock* block = BlockOf(data);
        EXPECT_EQ(block->size, c.block);
        // Z_Malloc uses tag 1, while tag 0 marks a free block.
        EXPECT_EQ(block->tag, 1);
        EXPECT_EQ(block->id, ZONEID);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        int32_t trailer;
        // The trailer sits in the last four bytes of the rounded block, so for small requests
        // there may be spare bytes between the data and it.
        std::memcpy(&trailer, reinterpret_cast<uint8_t*>(block) + block->size - 4, 4);
        EXPECT_EQ(trailer, ZONEID);
        EXPECT_TRUE(AllZero(data, (size_t)c.request));
        // The next search starts after the block just handed out.
        EXPECT_EQ(Zone_Main->rover, block->next);
        // Blocks follow each other in address order.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(block->next), reinterpret_cast<uint8_t*>(block) + c.block);
    }
    Z_CheckHeap();
}

TEST_F(MemoryTest, ZoneSplitsOnlyWhenMoreThanTheMinimumFragmentRemains) {
    const int32_t area = 512;
    const struct {
        // Bytes that remain when the request has been taken from the single free block of 512.
        int32_t excess;
        bool split;
    } cases[] = {{0, false}, {8, false}, {ZONE_MIN_FRAGMENT, false}, {ZONE_MIN_FRAGMENT + 8, true}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.excess);
        Init();
        SmallZone(area);
        // Works back from the block size wanted to the request: header and trailer are taken off.
        // For an excess of 200 the block is 312 bytes, and 200 stay free.
        const int64_t request = area - c.excess - kZoneBlock - ZONE_TRAILER_SIZE;
        ZoneBlock* block = BlockOf(Z_Malloc(request));
        if (c.split) {
            // The block is cut to size, and the remainder becomes a free block directly after it.
            EXPECT_EQ(block->size, area - c.excess);
            ASSERT_NE(block->next, &Zone_Main->blocklist);
            EXPECT_EQ(block->next->size, c.excess);
            EXPECT_EQ(block->next->tag, 0);
            EXPECT_EQ(ZoneBlockCount(), 2);
        } else {
            // The remainder is too small for a block of its own, so it stays with the allocation,
            // and the block is larger than was asked for.
            EXPECT_EQ(block->size, area);
            EXPECT_EQ(ZoneBlockCount(), 1);
        }
        Z_CheckHeap();
    }
}

TEST_F(MemoryTest, FreeingMergesNeighboursInEveryOrder) {
    // All six orders of freeing three blocks, so that merging with the block before, the block
    // after, both and neither all occur.
    const int order[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : order) {
        SCOPED_TRACE(testing::Message() << o[0] << o[1] << o[2]);
        Init();
        SmallZone(1024);
        // The elements of a braced list are evaluated from left to right, so the three blocks lie
        // in address order.
        void* blocks[3] = {Z_Malloc(100), Z_Malloc(100), Z_Malloc(100)};
        // The rest of the area is a free block after the third; the rover is on it.
        ZoneBlock* first = BlockOf(blocks[0]);
        // The three blocks and the free rest of the area.
        ASSERT_EQ(ZoneBlockCount(), 4);
        for (int step = 0; step < 3; step++) {
            Z_Free(blocks[o[step]]);
            Z_CheckHeap();
            // The rover always points at a block of the ring.
            bool rover_in_ring = false;
            // A block that is merged away is no longer in the ring. A rover left pointing at one
            // would be followed by the next allocation.
            for (ZoneBlock* b = Zone_Main->blocklist.next; b != &Zone_Main->blocklist; b = b->next)
                rover_in_ring |= b == Zone_Main->rover;
            EXPECT_TRUE(rover_in_ring || Zone_Main->rover == &Zone_Main->blocklist);
        }
        // One free block covers the whole area, and the rover points at it.
        EXPECT_EQ(ZoneBlockCount(), 1);
        // A merge keeps the header at the lower address, so the surviving block is the first one.
        EXPECT_EQ(Zone_Main->blocklist.next, first);
        EXPECT_EQ(first->size, 1024);
        EXPECT_EQ(first->tag, 0);
        EXPECT_EQ(Zone_Main->rover, first);
    }
}

TEST_F(MemoryTest, MiddleFreeMergesBothNeighboursAndMovesTheRover) {
    // Wherever in the run the rover points (as it does after allocations that
    // wrapped around the ring), it ends on the merged block.
    for (int rover_at : {0, 1, 2}) {
        SCOPED_TRACE(rover_at);
        Init();
        SmallZone(1024);
        void* blocks[3] = {Z_Malloc(100), Z_Malloc(100), Z_Malloc(100)};
        // Keeps the third block from merging with the free rest of the area, so that the merged
        // size is known exactly.
        void* guard = Z_Malloc(100);
        Z_Free(blocks[0]);
        Z_Free(blocks[2]);
        // Set by hand, because the allocations above would leave the rover past the guard.
        Zone_Main->rover = BlockOf(blocks[rover_at]);
        Z_Free(blocks[1]);
        ZoneBlock* merged = BlockOf(blocks[0]);
        EXPECT_EQ(Zone_Main->rover, merged);
        // Each of the three blocks is 100 bytes and a 4-byte trailer, 104 together, plus its
        // header. The headers of the second and third become part of the free space.
        EXPECT_EQ(merged->size, 3 * (kZoneBlock + 104));
        EXPECT_EQ(merged->tag, 0);
        EXPECT_EQ(merged->next, BlockOf(guard));
        // The block after the run must point back at the merged block, not at the third one, which
        // is gone.
        EXPECT_EQ(BlockOf(guard)->prev, merged);
        Z_CheckHeap();
    }
}

TEST_F(MemoryTest, ZoneSearchesFirstFitFromTheRoverAndWraps) {
    Init();
    SmallZone(1024);
    void* a = Z_Malloc(100);
    // Stays allocated so that the hole left by the first block cannot merge with the space behind
    // it.
    Z_Malloc(100);
    Z_Free(a);
    // The rover is past the second block: the next block comes from there,
    // not from the hole left by the first.
    void* next = Z_Malloc(100);
    EXPECT_NE(next, a);
    // Use up everything after the rover; then the search wraps to the hole.
    while (Z_TagMalloc(100, 1) != nullptr && BlockOf(a)->tag == 0) {
    }
    // The loop also ends when Z_TagMalloc returns null, so this makes sure that it ended because
    // the search wrapped around and took the hole.
    EXPECT_EQ(BlockOf(a)->tag, 1);
    Z_CheckHeap();
    // Full: no block of that size is left anywhere.
    EXPECT_EQ(Z_TagMalloc(900, 1), nullptr);
}

TEST_F(MemoryTest, ZoneMisuseIsFatal) {
    int on_stack = 0;
    const struct {
        const char* name;
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {"zone full", [] { Z_Malloc(2000); }, "Z_Malloc: failed on allocation of 2000 bytes"},
        {"negative size", [] { Z_Malloc(-1); }, "Z_Malloc: failed on allocation of -1 bytes"},
        {"size that wraps", [] { Z_Malloc(INT32_MAX); }, Format("Z_Malloc: failed on allocation of %i bytes", INT32_MAX)},
        {"tag 0", [] { Z_TagMalloc(10, 0); }, "Z_TagMalloc: tried to use a 0 tag"},
        {"null", [] { Z_Free(nullptr); }, "Z_Free: NULL pointer"},
        {"stack address", [&] { Z_Free(&on_stack); }, "Z_Free: freed a pointer without ZONEID"},
        {"hunk address", [] { Z_Free(Hunk_Alloc(64, "x")); }, "Z_Free: freed a pointer without ZONEID"},
        {"inside a block", [] { Z_Free(static_cast<uint8_t*>(Z_Malloc(200)) + 40); },
         "Z_Free: freed a pointer without ZONEID"},
        {"zone header", [] { Z_Free(Zone_Main); }, "Z_Free: freed a pointer without ZONEID"},
        // The identification word alone does not make a block: a copy of a
        // live header outside the zone would otherwise relink the zone's chain.
        {"header copied out of the zone", [] {
             // Outside the zone, with room for a header and 16 bytes of data behind it.
             static uint8_t copy[sizeof(ZoneBlock) + 16];
             // The copy has the right id, tag and links, so only the address tells that it is not
             // a block of the zone.
             std::memcpy(copy, BlockOf(Z_Malloc(16)), sizeof(ZoneBlock));
             Z_Free(copy + sizeof(ZoneBlock));
         },
         "Z_Free: freed a pointer without ZONEID"},
        // No header can lie below the first bytes of the address space.
        {"low address", [] { Z_Free(reinterpret_cast<void*>(uintptr_t{16})); },
         "Z_Free: freed a pointer without ZONEID"},
        {"twice", [] {
             void* p = Z_Malloc(10);
             // Keeps the first block from merging with the free rest, so it stands as a free block
             // of its own when it is freed again.
             Z_Malloc(10);
             Z_Free(p);
             Z_Free(p);
         },
         "Z_Free: freed a freed pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        // A zone of 1024 bytes makes the request for 2000 fail for lack of room. Init has to come
        // first in each case because the case before may have left the zone in any state.
        SmallZone(1024);
        EXPECT_EQ(FatalMessage(c.action), c.message);
    }
}

TEST_F(MemoryTest, CheckHeapFindsBrokenChains) {
    const struct {
        const char* name;
        // Gets two neighbouring used blocks. Tags and links are written directly, without the
        // merging in Z_Free, so that states can be made that the zone itself does not produce.
        std::function<void(ZoneBlock* a, ZoneBlock* b)> damage;
        const char* message;
    } cases[] = {
        {"size", [](ZoneBlock* a, ZoneBlock*) { a->size += 8; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"wild next link", [](ZoneBlock* a, ZoneBlock*) { a->next = reinterpret_cast<ZoneBlock*>(0x10); },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"back link", [](ZoneBlock*, ZoneBlock* b) { b->prev = b; },
         "Z_CheckHeap: next block doesn't have proper back link\n"},
        {"two free", [](ZoneBlock* a, ZoneBlock* b) { a->tag = 0; b->tag = 0; },
         "Z_CheckHeap: two consecutive free blocks\n"},
        {"ring cut short", [](ZoneBlock*, ZoneBlock* b) { b->next = &Zone_Main->blocklist; },
         "Z_CheckHeap: block size does not touch the next block\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        ZoneBlock* a = BlockOf(Z_Malloc(40));
        ZoneBlock* b = BlockOf(Z_Malloc(40));
        // A used block behind the second one, so that the pair is followed by a sound neighbour
        // and not by the free rest.
        Z_Malloc(40);
        Z_CheckHeap();
        c.damage(a, b);
        // The size is compared with the next link before that link is followed. This is what lets
        // the case with the address 0x10 end in a message and not in a crash.
        EXPECT_EQ(FatalMessage([] { Z_CheckHeap(); }), c.message);
        // Z_Malloc checks first.
        EXPECT_EQ(FatalMessage([] { Z_Malloc(8); }), c.message);
    }
}

// ============================================================================
// Cache
// ============================================================================

TEST_F(MemoryTest, CacheEntriesRoundTo16WithHeader) {
    Init();
    const struct {
        int64_t request;
        int64_t entry;
    } cases[] = {{1, kCacheEntry + 16}, {16, kCacheEntry + 16}, {200, kCacheEntry + 208}, {4096, kCacheEntry + 4096}};
    // Sized once and never grown, since each entry records the address of its handle as its owner.
    std::vector<CacheHandle> handles(sizeof cases / sizeof cases[0]);
    uint8_t* expected = LowEnd();
    for (size_t i = 0; i < handles.size(); i++) {
        SCOPED_TRACE(cases[i].request);
        // Cache_Alloc ends the program when a handle already holds data, so a handle must be null
        // before its first use.
        handles[i].data = nullptr;
        void* data = Cache_Alloc(&handles[i], cases[i].request, "progs/player.mdl");
        EXPECT_EQ(data, handles[i].data);
        CacheEntry* entry = EntryOf(&handles[i]);
        // With an empty cache and no gaps, entries are packed upwards from the low end of the free
        // hunk.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(entry), expected);
        EXPECT_EQ(entry->size, cases[i].entry);
        EXPECT_EQ(entry->owner, &handles[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // The rounded size, not the request, decides where the next entry begins.
        expected += cases[i].entry;
        // The newest entry is the most recent.
        EXPECT_EQ(Cache_Head.lru_next, entry);
    }
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, CacheNamesAreCutTo31Characters) {
    Init();
    CacheHandle handle = {};
    Cache_Alloc(&handle, 10, "sound/a-very-long-sound-name-that-goes-on.wav");
    // The string comparison also shows that the cut name is terminated, unlike the names in hunk
    // headers.
    EXPECT_STREQ(EntryOf(&handle)->name, "sound/a-very-long-sound-name-th");
}

TEST_F(MemoryTest, LookupMarksMostRecentAndFreeClearsTheHandle) {
    Init();
    CacheHandle a = {}, b = {}, c = {};
    Cache_Alloc(&a, 100, "a");
    Cache_Alloc(&b, 100, "b");
    Cache_Alloc(&c, 100, "c");
    // Without look-ups the order is that of allocation, newest first.
    EXPECT_EQ(RecencyOrder(), (std::vector<CacheEntry*>{EntryOf(&c), EntryOf(&b), EntryOf(&a)}));
    // A look-up returns the data and moves the entry to the front. This is what saves an entry
    // from being evicted early.
    EXPECT_EQ(Cache_Lookup(&a), a.data);
    EXPECT_EQ(RecencyOrder(), (std::vector<CacheEntry*>{EntryOf(&a), EntryOf(&c), EntryOf(&b)}));

    // Kept before the free, because a cleared handle no longer leads to its entry.
    CacheEntry* middle = EntryOf(&b);
    Cache_Free(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(Cache_Lookup(&b), nullptr);
    // The entry's memory is still part of the hunk and may be read. Its links are cleared, so
    // using a freed entry again can be noticed.
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(middle->lru_next, nullptr);
    EXPECT_EQ(RecencyOrder(), (std::vector<CacheEntry*>{EntryOf(&a), EntryOf(&c)}));
    ExpectCacheConsistent();

    // The freed place is the first fit for the next entry of its size.
    Cache_Alloc(&b, 100, "b again");
    EXPECT_EQ(EntryOf(&b), middle);
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, FullCacheEvictsLeastRecentlyUsed) {
    Init();
    const int64_t entry = 1024;  // each request below makes an entry of this size
    // The entry header is taken off so that header and data make exactly 1024 bytes, which is
    // already on the 16-byte grid.
    const int64_t request = entry - kCacheEntry;
    // Room for exactly four entries, so the fifth has to evict one.
    LeaveFreeHunk(4 * entry);
    CacheHandle h[5] = {};
    for (int i = 0; i < 4; i++) {
        Fill(Cache_Alloc(&h[i], request, "x"), (size_t)request, (uint8_t)i);
    }
    // Allocation left the order 3, 2, 1, 0. This makes it 0, 3, 2, 1, and the next look-up 2, 0,
    // 3, 1.
    Cache_Lookup(&h[0]);
    Cache_Lookup(&h[2]);
    // Least recent now: 1, then 3.
    CacheEntry* place_of_1 = EntryOf(&h[1]);
    Fill(Cache_Alloc(&h[4], request, "new"), (size_t)request, 4);
    EXPECT_EQ(h[1].data, nullptr);
    // Evicting entry 1 opened a gap of the right size in the middle, and the new entry fills it.
    EXPECT_EQ(EntryOf(&h[4]), place_of_1);
    // The entries that stayed must not have been touched by the eviction or by the new entry's
    // data.
    for (int i : {0, 2, 3}) {
        ASSERT_NE(h[i].data, nullptr) << i;
        EXPECT_TRUE(Holds(h[i].data, (size_t)request, (uint8_t)i)) << i;
    }
    ExpectCacheConsistent();

    // Recency now 4, 2, 0, 3. An entry twice the size: 3 goes first, then 0,
    // which leaves two single holes; only when 2 goes too do two places join.
    CacheHandle big = {};
    // Entries are evicted from the old end until a gap is large enough, even if an evicted one
    // does not help.
    Cache_Alloc(&big, 2 * entry - kCacheEntry, "big");
    EXPECT_EQ(h[3].data, nullptr);
    EXPECT_EQ(h[0].data, nullptr);
    EXPECT_EQ(h[2].data, nullptr);
    ASSERT_NE(h[4].data, nullptr);
    EXPECT_TRUE(Holds(h[4].data, (size_t)request, 4));
    // The new entry took the second of the four places, and the last two are now joined, so the
    // large entry starts right behind it.
    EXPECT_EQ(static_cast<uint8_t*>(big.data), static_cast<uint8_t*>(h[4].data) + entry);
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, LowEndGrowingOverAnEntryMovesItIntoAGap) {
    Init();
    const int64_t entry = 256;
    CacheHandle a = {}, gap = {}, b = {};
    uint8_t* low = LowEnd();
    Fill(Cache_Alloc(&a, entry - kCacheEntry, "a.mdl"), (size_t)(entry - kCacheEntry), 11);
    Cache_Alloc(&gap, entry - kCacheEntry, "gap");
    Cache_Alloc(&b, entry - kCacheEntry, "b");
    // Leaves a hole of one entry between the first and the third.
    Cache_Free(&gap);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(EntryOf(&a)), low);

    // A hunk block exactly over the first entry.
    uint8_t* block = static_cast<uint8_t*>(Hunk_Alloc(entry - kHunkHeader, "level"));
    // The move gave the entry a new address and stored it in the handle, so callers must read the
    // handle again after any hunk allocation.
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(EntryOf(&a)), low + entry);  // the gap
    // The bytes were copied before the hunk block, which now lies over the old place, was cleared.
    EXPECT_TRUE(Holds(a.data, (size_t)(entry - kCacheEntry), 11));
    EXPECT_STREQ(EntryOf(&a)->name, "a.mdl");
    EXPECT_EQ(Cache_Head.lru_next, EntryOf(&a));  // the moved entry is the most recent
    // The hunk block was zeroed after the entry left it.
    EXPECT_TRUE(AllZero(block, (size_t)(entry - kHunkHeader)));
    ExpectCacheConsistent();
    Hunk_Check();
}

TEST_F(MemoryTest, LowEndGrowingOverEntriesMovesThemPastTheEnd) {
    Init();
    CacheHandle h[3] = {};
    for (int i = 0; i < 3; i++)
        Fill(Cache_Alloc(&h[i], 1000, "x"), 1000, (uint8_t)(20 + i));
    // Read from the entry, since it includes the header and the rounding from 1000 to 1008.
    const int64_t entry = EntryOf(&h[0])->size;
    // Over the first two entries and half of the third.
    Hunk_Alloc(entry * 5 / 2, "level");
    for (int i = 0; i < 3; i++) {
        // There is plenty of space above the entries, so all three have to be moved and none
        // dropped.
        ASSERT_NE(h[i].data, nullptr) << i;
        EXPECT_GE(static_cast<uint8_t*>(h[i].data), LowEnd()) << i;
        EXPECT_TRUE(Holds(h[i].data, 1000, (uint8_t)(20 + i))) << i;
    }
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, LowEndGrowingOverAnEntryWithoutRoomNullsItsHandle) {
    Init();
    const int64_t entry = 256;
    // The two entries fill the free hunk completely, so there is no gap to move into.
    LeaveFreeHunk(2 * entry);
    CacheHandle a = {}, b = {};
    Cache_Alloc(&a, entry - kCacheEntry, "a");
    Fill(Cache_Alloc(&b, entry - kCacheEntry, "b"), (size_t)(entry - kCacheEntry), 5);
    Hunk_Alloc(entry - kHunkHeader, "level");
    // An entry that is in the way and has no place to go is dropped. Its neighbour is not evicted
    // to make room for it.
    EXPECT_EQ(a.data, nullptr);
    ASSERT_NE(b.data, nullptr);
    EXPECT_TRUE(Holds(b.data, (size_t)(entry - kCacheEntry), 5));
    ExpectCacheConsistent();
    // Reloading it evicts the rest and then finds too little hunk for it.
    EXPECT_EQ(FatalMessage([&] { Cache_Alloc(&a, entry, "a"); }),
              Format("Cache_TryAlloc: %i is greater then free hunk", (int)(entry + kCacheEntry)));
}

TEST_F(MemoryTest, HighEndGrowingOverAnEntryMovesOrDropsIt) {
    for (bool with_gap : {true, false}) {
        SCOPED_TRACE(with_gap ? "gap below" : "no gap");
        Init();
        const int64_t entry = 256;
        // Three entries fill the space, so the highest one touches the high end and is the first
        // to be overrun.
        LeaveFreeHunk(3 * entry);
        CacheHandle a = {}, middle = {}, top = {};
        Cache_Alloc(&a, entry - kCacheEntry, "a");
        Cache_Alloc(&middle, entry - kCacheEntry, "middle");
        Fill(Cache_Alloc(&top, entry - kCacheEntry, "top"), (size_t)(entry - kCacheEntry), 7);
        // Remembered before the entry may be freed, since the handle no longer gives the address
        // then.
        uint8_t* middle_place = reinterpret_cast<uint8_t*>(EntryOf(&middle));
        if (with_gap)
            Cache_Free(&middle);

        uint8_t* video = static_cast<uint8_t*>(Hunk_HighAllocName(entry - kHunkHeader, "video"));
        ASSERT_NE(video, nullptr);
        // The block covers exactly the place of the top entry, which begins one entry above the
        // middle one.
        EXPECT_EQ(video - kHunkHeader, middle_place + entry);
        if (with_gap) {
            ASSERT_NE(top.data, nullptr);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(EntryOf(&top)), middle_place);
            EXPECT_TRUE(Holds(top.data, (size_t)(entry - kCacheEntry), 7));
            EXPECT_STREQ(EntryOf(&top)->name, "top");
        } else {
            // Without a gap the top entry is dropped, while the older entries below keep their
            // places.
            EXPECT_EQ(top.data, nullptr);
            EXPECT_NE(middle.data, nullptr);
        }
        EXPECT_NE(a.data, nullptr);
        EXPECT_TRUE(AllZero(video, (size_t)(entry - kHunkHeader)));
        ExpectCacheConsistent();
    }
}

TEST_F(MemoryTest, MovedEntriesNeverTakeTheGapBelowTheFirstEntry) {
    Init();
    const int64_t entry = 256;
    const int32_t mark = Hunk_CurrentLowMark();
    // Pushes the low end up by four entries, so that the cache entries begin above this block.
    Hunk_Alloc(4 * entry - kHunkHeader, "level");
    LeaveFreeHunk(2 * entry);
    CacheHandle a = {}, b = {};
    Cache_Alloc(&a, entry - kCacheEntry, "a");
    Cache_Alloc(&b, entry - kCacheEntry, "b");
    // The level goes: a large gap opens below the first entry.
    Hunk_FreeToLowMark(mark);
    // The distance is the released block plus the header that stands before the entry's data.
    ASSERT_EQ(static_cast<uint8_t*>(a.data) - LowEnd(), 4 * entry + kCacheEntry);

    // The high end grows over the highest entry: it is dropped rather than
    // moved into the gap at the bottom.
    ASSERT_NE(Hunk_HighAllocName(entry - kHunkHeader, "video"), nullptr);
    // The gap would have been large enough. A move searches only the space above the first entry,
    // while a new allocation also uses the space below it.
    EXPECT_EQ(b.data, nullptr);
    EXPECT_NE(a.data, nullptr);
    ExpectCacheConsistent();

    // A new entry does use that gap.
    Cache_Alloc(&b, entry - kCacheEntry, "b");
    EXPECT_EQ(reinterpret_cast<uint8_t*>(EntryOf(&b)), LowEnd());
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, FreeingTheHunkLeavesCacheEntriesAlone) {
    Init();
    const int32_t mark = Hunk_CurrentLowMark();
    Hunk_Alloc(4096, "level");
    CacheHandle h = {};
    Fill(Cache_Alloc(&h, 500, "keep"), 500, 3);
    void* before = h.data;
    Hunk_FreeToLowMark(mark);
    // Releasing low blocks only lowers the low end. Entries above it are neither moved nor
    // dropped.
    EXPECT_EQ(h.data, before);
    EXPECT_TRUE(Holds(h.data, 500, 3));
    // The space below the entry is used again without moving it.
    Hunk_Alloc(4000, "level");
    // 4000 bytes fit into the 4096 that were released, so the low end does not reach the entry.
    EXPECT_EQ(h.data, before);
    ExpectCacheConsistent();
}

TEST_F(MemoryTest, FlushFreesEveryEntry) {
    Init();
    CacheHandle h[4] = {};
    for (CacheHandle& handle : h)
        Cache_Alloc(&handle, 300, "x");
    Cache_Flush_f();
    for (CacheHandle& handle : h)
        EXPECT_EQ(handle.data, nullptr);
    // Both rings must be closed on the head in both directions, otherwise the next insertion would
    // link to an entry that is gone.
    EXPECT_EQ(Cache_Head.next, &Cache_Head);
    EXPECT_EQ(Cache_Head.prev, &Cache_Head);
    EXPECT_EQ(Cache_Head.lru_next, &Cache_Head);
    EXPECT_EQ(Cache_Head.lru_prev, &Cache_Head);
    // Registered as a console command.
    Cache_Alloc(&h[0], 300, "x");
    Cmd_ExecuteLine("flush", CMDSRC_LOCAL);
    EXPECT_EQ(h[0].data, nullptr);
}

TEST_F(MemoryTest, CacheMisuseIsFatal) {
    const struct {
        const char* name;
        std::function<void()> action;
        // Evaluated after Init, because one message contains the free hunk size of that moment.
        std::function<std::string()> message;
    } cases[] = {
        {"twice", [] {
             // Static, so that the owner address stored in the entry stays valid after the fatal
             // error has left the lambda. Each case has a handle of its own that starts out empty.
             static CacheHandle h;
             Cache_Alloc(&h, 10, "x");
             Cache_Alloc(&h, 10, "x");
         },
         [] { return std::string("Cache_Alloc: allready allocated"); }},
        {"size 0", [] {
             static CacheHandle h;
             Cache_Alloc(&h, 0, "x");
         },
         [] { return std::string("Cache_Alloc: size 0"); }},
        {"negative", [] {
             static CacheHandle h;
             Cache_Alloc(&h, -3, "x");
         },
         [] { return std::string("Cache_Alloc: size -3"); }},
        {"size that wraps", [] {
             static CacheHandle h;
             Cache_Alloc(&h, INT32_MAX - 10, "x");
         },
         [] { return Format("Cache_Alloc: size %i", INT32_MAX - 10); }},
        {"larger than the hunk", [] {
             static CacheHandle h;
             Cache_Alloc(&h, FreeHunk(), "x");
         },
         [] { return Format("Cache_TryAlloc: %i is greater then free hunk", (int)(FreeHunk() + kCacheEntry)); }},
        {"free empty", [] {
             static CacheHandle h;
             Cache_Free(&h);
         },
         [] { return std::string("Cache_Free: not allocated"); }},
        {"broken recency link", [] {
             static CacheHandle h;
             Cache_Alloc(&h, 10, "x");
             // A null link is what a freed entry has. The look-up takes the entry out of the
             // recency ring first and finds the broken link there.
             EntryOf(&h)->lru_next = nullptr;
             Cache_Lookup(&h);
         },
         [] { return std::string("Cache_UnlinkLRU: NULL link"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        // Must come before the action, which may change the free space the message refers to.
        const std::string expected = c.message();
        EXPECT_EQ(FatalMessage(c.action), expected);
    }
}

TEST_F(MemoryTest, ChurnKeepsEveryLiveEntryIntact) {
    Init();
    // Many allocations that keep the cache full while both hunk ends move:
    // every entry still cached holds its own bytes, the others are null.
    LeaveFreeHunk(64 * 1024);
    // Entries average about 3200 bytes, so 40 of them would need about 128000, nearly twice the
    // 65536 that are free. Evictions are therefore certain.
    constexpr int kHandles = 40;
    CacheHandle handles[kHandles] = {};
    int64_t sizes[kHandles] = {};
    uint8_t seeds[kHandles] = {};
    const int32_t mark = Hunk_CurrentLowMark();
    for (int round = 0; round < 400; round++) {
        // 7 and 40 have no common factor, so 40 rounds visit each handle once, in scattered order.
        const int i = (round * 7) % kHandles;
        if (handles[i].data)
            Cache_Free(&handles[i]);
        // Sizes run from 200 to 6199, so the gaps left by freed entries rarely fit the next
        // request exactly.
        sizes[i] = 200 + (round * 1237) % 6000;
        // Identifies the round that filled the entry, repeating after 256 rounds.
        seeds[i] = (uint8_t)round;
        Fill(Cache_Alloc(&handles[i], sizes[i], "x"), (size_t)sizes[i], seeds[i]);
        // Grows the high end by 3000 to 6500 bytes, and the block stays until the next high
        // operation releases it.
        if (round % 50 == 0)
            Hunk_AllocTemporary(3000 + round * 10);
        // The low end grows over cache entries here and goes back every 120 rounds, so at most two
        // of these blocks exist at a time.
        if (round % 60 == 0)
            Hunk_Alloc(2000 + round * 5, "level");
        if (round % 120 == 0)
            Hunk_FreeToLowMark(mark);
        // Checks all handles after each round, so a damaged entry is reported in the round that
        // broke it.
        for (int k = 0; k < kHandles; k++) {
            if (handles[k].data) {
                // Entries may vanish at any time through eviction or a growing hunk end. Only
                // those whose handle still has data are compared.
                ASSERT_TRUE(Holds(handles[k].data, (size_t)sizes[k], seeds[k])) << round << " " << k;
            }
        }
    }
    ExpectCacheConsistent();
}

// ============================================================================
// Reports
// ============================================================================

std::string RunCommand(const char* line) {
    // Works for commands that return. A test that expects a fatal error starts and ends the
    // capture itself.
    testing::internal::CaptureStdout();
    Cmd_ExecuteLine(line, CMDSRC_LOCAL);
    return testing::internal::GetCapturedStdout();
}

// The reports contain addresses and sizes, so the expected text is built from the live headers of
// a fixed set of blocks.
class MemoryReportTest : public MemoryTest {
protected:
    // A small known layout: a 1 KB zone, three low blocks, two high blocks.
    void Layout() {
        // Has to come before Init, which reads the switch while it sets up the zone.
        SetArgs({"-zone", "1"});
        Init(64 * 1024);
        // A request of 0 makes a block that is only a header, and it must show up in the listings
        // like the others.
        level_ = Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
        edicts_ = Hunk_Alloc(100, "edicts");
        more_ = Hunk_Alloc(10, "edicts");
        video_ = Hunk_HighAllocName(64, "video");
        // Must be the last high operation, because another one would release the temporary block
        // again.
        temp_ = Hunk_AllocTemporary(30);
    }

    // The line shows the address and the size of the whole block, header included. The name is
    // passed in because the stored field may have no terminator.
    static std::string Block(void* data, const char* name) {
        return Format("%8p :%8i %8s\n", static_cast<void*>(HeaderOf(data)), HeaderOf(data)->size, name);
    }

    void* level_ = nullptr;
    void* edicts_ = nullptr;
    void* more_ = nullptr;
    void* video_ = nullptr;
    void* temp_ = nullptr;
};

TEST_F(MemoryReportTest, SysMemoryListsEveryBlockFromBothEnds) {
    Layout();
    const std::string output = RunCommand("sys_memory");
    std::string expected = Format("          :%8i total hunk size\n", Hunk_Size);
    expected += "-------------------------\n";
    // The low blocks are listed from the base upwards, in the order they were allocated.
    expected += Block(Zone_Main, "zone");
    expected += Block(level_, "-HOST_HUNKLEVEL-");
    expected += Block(edicts_, "edicts");
    expected += Block(more_, "edicts");
    expected += "-------------------------\n";
    expected += Format("          :%8i REMAINING\n", (int)FreeHunk());
    expected += "-------------------------\n";
    // The walk goes on from the lowest high block upwards, so the one allocated last comes first.
    expected += Block(temp_, "temp");
    expected += Block(video_, "video");
    expected += "-------------------------\n";
    // The zone, three low blocks and two high blocks.
    expected += "       6 total blocks\n";
    EXPECT_EQ(output, expected);
}

TEST_F(MemoryReportTest, SysMemoryShortTotalsRunsOfEqualNames) {
    Layout();
    // Names that agree in their first 8 characters run together.
    void* a = Hunk_Alloc(16, "abcdefgh-one");
    void* b = Hunk_Alloc(16, "abcdefgh-two");
    // The word is accepted in capitals as well.
    const std::string output = RunCommand("sys_memory SHORT");
    // The two blocks stand next to each other with the same name, so they are summed into one
    // line.
    const int32_t edicts_total = HeaderOf(edicts_)->size + HeaderOf(more_)->size;
    std::string expected = Format("          :%8i total hunk size\n", Hunk_Size);
    expected += "-------------------------\n";
    expected += Format("          :%8i %8s (TOTAL)\n", HeaderOf(Zone_Main)->size, "zone");
    expected += Format("          :%8i %8s (TOTAL)\n", HeaderOf(level_)->size, "-HOST_HUNKLEVEL-");
    expected += Format("          :%8i %8s (TOTAL)\n", edicts_total, "edicts");
    // A run is printed under the name of its last block.
    expected += Format("          :%8i %8s (TOTAL)\n", HeaderOf(a)->size + HeaderOf(b)->size, "abcdefgh-two");
    expected += "-------------------------\n";
    expected += Format("          :%8i REMAINING\n", (int)FreeHunk());
    expected += "-------------------------\n";
    expected += Format("          :%8i %8s (TOTAL)\n", HeaderOf(temp_)->size, "temp");
    expected += Format("          :%8i %8s (TOTAL)\n", HeaderOf(video_)->size, "video");
    expected += "-------------------------\n";
    // Blocks are counted, not printed lines: the six of the layout and the two added here.
    expected += "       8 total blocks\n";
    EXPECT_EQ(output, expected);
}

TEST_F(MemoryReportTest, ReportsPrintUnterminatedNamesWithinTheirField) {
    Layout();
    // The field keeps the first 20 of these characters, "progs.dat-and-a-long", and has no
    // terminator.
    void* full = Hunk_Alloc(16, "progs.dat-and-a-long-tail");
    // Text right after the full name field must not run into the name.
    uint8_t* after_name = reinterpret_cast<uint8_t*>(HeaderOf(full)->name) + HUNK_NAME_SIZE;
    std::memset(after_name, 'X', 8);
    const std::string output = RunCommand("sys_memory");
    EXPECT_NE(output.find(Block(full, "progs.dat-and-a-long")), std::string::npos) << output;
    EXPECT_EQ(output.find("longX"), std::string::npos) << output;
    const std::string shortened = RunCommand("sys_memory short");
    // The short listing compares and prints names by a path of its own, so it is checked
    // separately.
    EXPECT_EQ(shortened.find("longX"), std::string::npos) << shortened;
}

TEST_F(MemoryReportTest, SysCacheListsEntriesWithTotals) {
    Layout();
    CacheHandle model = {}, sound = {}, picture = {}, model2 = {};
    Cache_Alloc(&model, 1000, "progs/player.mdl");
    Cache_Alloc(&sound, 500, "sound/WEAPONS/Rocket.WAV");
    Cache_Alloc(&picture, 300, "gfx/conback.lmp");
    Cache_Alloc(&model2, 200, "progs/h_player.MDL");
    // Taken from the entries because the report prints whole sizes, with header and rounding, and
    // not the requests.
    const int32_t m = EntryOf(&model)->size, s = EntryOf(&sound)->size, p = EntryOf(&picture)->size,
                  m2 = EntryOf(&model2)->size;
    const std::string output = RunCommand("sys_cache");
    std::string expected;
    // The entries are listed in address order, which here is the order of allocation.
    expected += Format("%8i : %s\n", m, "progs/player.mdl");
    expected += Format("%8i : %s\n", s, "sound/WEAPONS/Rocket.WAV");
    expected += Format("%8i : %s\n", p, "gfx/conback.lmp");
    expected += Format("%8i : %s\n", m2, "progs/h_player.MDL");
    expected += "--------   ------------------\n";
    expected += Format("%8i : Total of %i items\n", m + s + p + m2, 4);
    // The extension is matched without regard to case, so "player.mdl" and "h_player.MDL" both
    // count. The picture appears only in the overall total.
    expected += Format("%8i : Total .MDL of %i items\n", m + m2, 2);
    expected += Format("%8i : Total .WAV of %i items\n", s, 1);
    EXPECT_EQ(output, expected);
}

TEST_F(MemoryReportTest, SysStatsCountsBlocksByGroupIgnoringCase) {
    Layout();
    // Names in capitals or mixed case must be counted in the lower-case groups.
    void* progs = Hunk_Alloc(500, "PROGS.DAT");
    void* faces = Hunk_Alloc(40, "Faces");
    const std::string output = RunCommand("sys_stats");

    const char* groups[] = {"texture", "light", "vis", "entities", "vertexes", "submodels", "edges",
                            "faces", "nodes", "leafs", "clipnodes", "hull0", "marksurfaces", "surfedges",
                            "planes", "video", "progs.dat", "edicts", "misc"};
    const int32_t zone = HeaderOf(Zone_Main)->size, level = HeaderOf(level_)->size, temp = HeaderOf(temp_)->size;
    std::string expected = "Group           Count Size\n";
    expected += "--------------- ----- --------\n";
    // Every group gets a line, even one with a count of 0, so the table has the same rows whatever
    // is loaded.
    for (const char* g : groups) {
        int count = 0, size = 0;
        const std::string name = g;
        if (name == "faces") {
            count = 1;
            size = HeaderOf(faces)->size;
        } else if (name == "video") {
            count = 1;
            size = HeaderOf(video_)->size;
        } else if (name == "progs.dat") {
            count = 1;
            size = HeaderOf(progs)->size;
        } else if (name == "edicts") {
            count = 2;
            size = HeaderOf(edicts_)->size + HeaderOf(more_)->size;
        } else if (name == "misc") {  // zone, the level mark and the temporary block
            count = 3;
            size = zone + level + temp;
        }
        expected += Format("%-15s %-5i %i\n", g, count, size);
    }
    expected += "--------------- ----- --------\n";
    // The six blocks of the layout and the two added here. Since block sizes include headers,
    // their sum is exactly the used part of both ends.
    expected += Format("%-15s %-5i %i\n", "Total", 8, Hunk_LowUsed + Hunk_HighUsed);
    EXPECT_EQ(output, expected);
}

TEST_F(MemoryReportTest, SaveWritesTheSameLinesToTheReportFiles) {
    // The process number keeps test programs that run at the same time out of each other's
    // directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("torvi_zone_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    // Moves the root to the new directory, where the reports are then written. This second reset
    // is why the console settings from SetUp are made again.
    DevTest_Reset(root.c_str());
    // Console text reaches standard output as a dedicated server's.
    Sys_IsDedicated = 1;
    Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
    Layout();
    CacheHandle h = {};
    Cache_Alloc(&h, 100, "progs/x.mdl");

    const struct {
        const char* command;
        const char* file;
    } cases[] = {
        {"sys_memory save", "memory.txt"},
        {"sys_memory short Save", "memory.txt"},
        {"sys_cache save", "cache.txt"},
        {"sys_stats SAVE", "stats.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string output = RunCommand(c.command);
        // Two cases write memory.txt, so the second comparison also shows that a report replaces
        // the old file and does not add to it.
        std::ifstream in(root / c.file);
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), output);
        // Two empty texts would be equal too, so this rules out a command that printed nothing.
        EXPECT_FALSE(output.empty());
    }
    // Without "save" nothing is written.
    std::filesystem::remove(root / "stats.txt");
    RunCommand("sys_stats");
    EXPECT_FALSE(std::filesystem::exists(root / "stats.txt"));
    std::filesystem::remove_all(root);
}

TEST_F(MemoryReportTest, ListingsStopOnDamagedHeaders) {
    const struct {
        const char* command;
        const char* message;
    } cases[] = {{"sys_memory", "Hunk_Check: trahsed sentinal"},
                 {"sys_memory short", "Hunk_Check: trahsed sentinal"},
                 {"sys_stats", "Hunk_Check: trahsed sentinal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Builds the hunk anew, since the case before left a damaged header in it.
        Layout();
        // The video block is the last one in the walk, so the listing has to check each header it
        // reaches, up to the end.
        HeaderOf(video_)->sentinel = 0;
        testing::internal::CaptureStdout();
        const std::string message = FatalMessage([&] { Cmd_ExecuteLine(c.command, CMDSRC_LOCAL); });
        // Ends the capture and drops the part of the listing that was printed before the error.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(MemoryReportTest, FreeSpaceIsPrintedInMegabytes) {
    Init(3 * 1048576 + 1048576 / 2);
    // The zone, this block and their two headers together use exactly 1 MB of the 3.5 MB.
    Hunk_Alloc(1048576 - DEFAULT_ZONE_SIZE - 2 * kHunkHeader, "x");
    ASSERT_EQ(FreeHunk(), 2 * 1048576 + 1048576 / 2);
    testing::internal::CaptureStdout();
    // 2621440 free bytes divided by 1048576 are 2.5. The leading space in the expected text comes
    // from padding the number to four characters.
    Cache_PrintFreeSpace();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " 2.5 megabyte data cache\n");
}

}  // namespace
