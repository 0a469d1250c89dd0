// Message buffers and the wire codec: overflow rules, every primitive written
// and read back, and the reads past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/msg.h"
#include "core/zone.h"
#include "platform/dev_sys.h"
#include "core/sys.h"
#include "platform/dev_test.h"

namespace {

// Drives the message writers and readers against byte-exact expectations. Tests write through buf
// into storage, compare the result with Bytes(), then pass it to Receive, which points the global
// net_message at a copy and rewinds. The readers share that global with MSG_ReadCount, their
// position, and MSG_BadRead, which stays set once a read fails, so a message has to be received
// before anything is read. Fatal errors arrive as a DeviceExit exception, which lets a test
// inspect the message and the bytes left behind.
class MsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevTest_Reset();
        // Console text reaches standard output as a dedicated server's.
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        // The dedicated fatal path waits a minute of this clock.
        DevTest_UseVirtualClock(1000000, 1000000);
        // Runs before each test body, so byte order is set up before the first multi-byte value is
        // written or read.
        COM_InitByteOrder();
        std::memset(storage, 0xCD, sizeof(storage));
        Use(64);
    }

    // The buffer under test writes into storage; the bytes behind its end
    // stay 0xCD unless something writes past maxsize.
    void Use(int32_t maxsize, bool allowoverflow = false) {
        // Starting from a zeroed sizebuf drops cursize and overflowed, so each case in a loop
        // begins empty. The storage bytes are not refilled, so a 0xCD check is only meaningful for
        // bytes that the same test has not written earlier.
        buf = sizebuf{};
        buf.data = storage;
        buf.maxsize = maxsize;
        buf.allowoverflow = allowoverflow ? 1 : 0;
    }

    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(buf.data, buf.data + buf.cursize); }

    // Hands bytes to the readers as a received message, in a block of exactly
    // that size so that a read past it is caught by the sanitizer.
    void Receive(const std::vector<uint8_t>& bytes) {
        received = bytes;
        net_message = sizebuf{};
        // An empty message gets a null data pointer, so a reader has to refuse by size before it
        // touches data.
        net_message.data = received.empty() ? nullptr : received.data();
        net_message.maxsize = static_cast<int32_t>(received.size());
        net_message.cursize = static_cast<int32_t>(received.size());
        MSG_BeginReading();
    }
    // The bytes are copied, so buf keeps its cursize and can still be compared with MSG_ReadCount
    // after reading.
    void ReceiveWritten() { Receive(Bytes()); }

    // Limits what Use may be given: maxsize must not exceed 4096, and at exactly 4096 no guard
    // byte remains behind the end.
    uint8_t storage[4096];
    sizebuf buf;
    // Owns the bytes net_message.data points to, so that pointer is good only until the next
    // Receive or the end of the test.
    std::vector<uint8_t> received;
};

// ---- Buffers ---------------------------------------------------------------

TEST_F(MsgTest, AllocTakesAtLeast256BytesFromTheHunk) {
    const int32_t size = 1 << 20;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    // The hunk lives inside this block, which is what the range checks below rely on, so the block
    // is freed only after the last buffer has been used.
    Memory_Init(block, size);

    // Requests under 256 are raised to 256, while 1000 stays 1000 and is not rounded up further.
    const struct {
        int32_t asked;
        int32_t given;
    } cases[] = {{100, 256}, {0, 256}, {256, 256}, {1000, 1000}};
    for (const auto& c : cases) {
        sizebuf b{};
        // A stale size, to show that SZ_Alloc resets it.
        b.cursize = 7;
        SZ_Alloc(&b, c.asked);
        EXPECT_EQ(b.maxsize, c.given) << c.asked;
        EXPECT_EQ(b.cursize, 0);
        ASSERT_NE(b.data, nullptr);
        EXPECT_GE(b.data, block);
        EXPECT_LE(b.data + b.maxsize, block + size);
        // The whole capacity is usable.
        MSG_WriteByte(&b, 1);
        SZ_GetSpace(&b, b.maxsize - 1);
        EXPECT_EQ(b.cursize, b.maxsize);
    }
    std::free(block);
}

TEST_F(MsgTest, GetSpaceAppendsAndAcceptsAnExactFit) {
    Use(8);
    auto* first = static_cast<uint8_t*>(SZ_GetSpace(&buf, 3));
    auto* second = static_cast<uint8_t*>(SZ_GetSpace(&buf, 5));
    EXPECT_EQ(first, storage);
    EXPECT_EQ(second, storage + 3);
    EXPECT_EQ(buf.cursize, 8);
    EXPECT_EQ(buf.overflowed, 0);
    // Zero bytes fit even when the buffer is full: the result is the end pointer, and no overflow
    // is raised.
    EXPECT_EQ(SZ_GetSpace(&buf, 0), storage + 8);

    const uint8_t payload[] = {9, 8, 7};
    SZ_Clear(&buf);
    SZ_Write(&buf, payload, 3);
    EXPECT_EQ(Bytes(), (std::vector<uint8_t>{9, 8, 7}));
    SZ_Free(&buf);
    EXPECT_EQ(buf.cursize, 0);
}

TEST_F(MsgTest, OverflowWithoutPermissionIsFatal) {
    Use(8);
    SZ_GetSpace(&buf, 6);
    try {
        SZ_GetSpace(&buf, 3);
        // Reached only if nothing was thrown, since 6 + 3 is more than 8.
        FAIL() << "no fatal error";
    } catch (const DeviceExit& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_NE(e.message.find("SZ_GetSpace: overflow without allowoverflow set"), std::string::npos)
            << e.message;
    }
    // The first byte behind maxsize, untouched because the error comes before any write.
    EXPECT_EQ(storage[8], 0xCD);
}

// The missing permission is reported first, even for a write larger than the buffer.
TEST_F(MsgTest, PermissionIsCheckedBeforeSize) {
    Use(8);
    try {
        // 300 breaks both rules, so the message text shows which one was tested first.
        SZ_GetSpace(&buf, 300);
        FAIL() << "no fatal error";
    } catch (const DeviceExit& e) {
        EXPECT_NE(e.message.find("without allowoverflow"), std::string::npos) << e.message;
    }
}

TEST_F(MsgTest, WriteLargerThanBufferIsFatalEvenWithPermission) {
    Use(8, true);
    try {
        // Emptying the buffer could not help here, as 9 bytes do not fit in 8 even from the front.
        SZ_GetSpace(&buf, 9);
        FAIL() << "no fatal error";
    } catch (const DeviceExit& e) {
        EXPECT_NE(e.message.find("SZ_GetSpace: 9 is > full buffer size"), std::string::npos) << e.message;
    }
}

TEST_F(MsgTest, NegativeLengthIsFatal) {
    Use(8, true);
    // -1 is not greater than any limit, so signed "too large" comparisons alone would let it
    // through and move cursize backwards.
    EXPECT_THROW(SZ_GetSpace(&buf, -1), DeviceExit);
}

TEST_F(MsgTest, PermittedOverflowEmptiesBufferAndWritesAtFront) {
    Use(8, true);
    MSG_WriteLong(&buf, 0x11111111);
    MSG_WriteShort(&buf, 0x2222);
    testing::internal::CaptureStdout();
    // 4 + 2 bytes are in use and 4 more would make 10 of 8. The old six bytes are dropped, the
    // flag is set, and the long lands at offset 0, low byte first.
    MSG_WriteLong(&buf, 0x04030201);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "SZ_GetSpace: overflow\nCurrently 6 of 8, requested 4\n");
    EXPECT_EQ(buf.overflowed, 1);
    EXPECT_EQ(Bytes(), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Only the owner clears the flag.
    SZ_Clear(&buf);
    MSG_WriteByte(&buf, 5);
    EXPECT_EQ(buf.overflowed, 1);
    EXPECT_EQ(storage[8], 0xCD);
}

TEST_F(MsgTest, PrintBuildsOneTerminatedText) {
    // A zero at the end of the buffer is overwritten by the next print, otherwise the text is
    // appended. With {x, 0}, "yz" replaces the zero to give x y z 0, and "w" then replaces that
    // new zero.
    const struct {
        const char* name;
        std::vector<uint8_t> before;
        std::vector<const char*> prints;
        std::string after;  // with its zero bytes
    } cases[] = {
        {"two prints on empty", {}, {"ab", "cd"}, std::string("abcd\0", 5)},
        {"empty text on empty", {}, {""}, std::string("\0", 1)},
        {"after a non-zero byte", {1}, {"ab"}, std::string("\x01" "ab\0", 4)},
        {"over a written string's terminator", {'x', 0}, {"yz", "w"}, std::string("xyzw\0", 5)},
    };
    for (const auto& c : cases) {
        Use(64);
        SZ_Write(&buf, c.before.data(), static_cast<int32_t>(c.before.size()));
        for (const char* text : c.prints) {
            SZ_Print(&buf, text);
        }
        // Built with an explicit length so the zero bytes take part in the comparison; a C string
        // comparison would stop at the first one.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data), buf.cursize), c.after) << c.name;
    }
}

// When the reservation empties an overflowing buffer the text starts at the
// first byte, and its terminator is inside the buffer's size.
TEST_F(MsgTest, PrintIntoOverflowingBufferStartsAtFront) {
    Use(8, true);
    // Takes 7 of the 8 bytes with its terminator, so the next print cannot fit behind it.
    SZ_Print(&buf, "abcdef");
    testing::internal::CaptureStdout();
    SZ_Print(&buf, "ghij");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf.overflowed, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data), buf.cursize), std::string("ghij\0", 5));
    EXPECT_EQ(storage[8], 0xCD);
}

// A text as long as the whole buffer has no room for its terminator: fatal
// instead of a byte past the end.
TEST_F(MsgTest, PrintOfFullSizeTextIntoOverflowingBufferIsFatal) {
    Use(8, true);
    SZ_Print(&buf, "ab");
    testing::internal::CaptureStdout();
    // The 8 characters alone would pass the size check and, after the buffer is emptied, fill it
    // completely. The terminator would then fall on storage[8], so the reservation has to count 9
    // bytes.
    EXPECT_THROW(SZ_Print(&buf, "abcdefgh"), DeviceExit);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(storage[8], 0xCD);
}

// ---- Primitives ------------------------------------------------------------

enum Kind { CHAR, BYTE, SHORT, LONG, FLOAT, COORD, ANGLE };

// A double holds every int32 and float exactly, so one table column serves all kinds. Values for
// the integer kinds must lie within int32 range, because converting a larger double is undefined.
void WriteKind(sizebuf* b, Kind kind, double value) {
    switch (kind) {
    case CHAR: MSG_WriteChar(b, static_cast<int32_t>(value)); break;
    case BYTE: MSG_WriteByte(b, static_cast<int32_t>(value)); break;
    case SHORT: MSG_WriteShort(b, static_cast<int32_t>(value)); break;
    case LONG: MSG_WriteLong(b, static_cast<int32_t>(value)); break;
    case FLOAT: MSG_WriteFloat(b, static_cast<float>(value)); break;
    case COORD: MSG_WriteCoord(b, static_cast<float>(value)); break;
    case ANGLE: MSG_WriteAngle(b, static_cast<float>(value)); break;
    }
}

// Integer and float results widen to double without loss, which is why the callers can compare
// with plain equality.
double ReadKind(Kind kind) {
    switch (kind) {
    case CHAR: return MSG_ReadChar();
    case BYTE: return MSG_ReadByte();
    case SHORT: return MSG_ReadShort();
    case LONG: return MSG_ReadLong();
    case FLOAT: return MSG_ReadFloat();
    case COORD: return MSG_ReadCoord();
    case ANGLE: return MSG_ReadAngle();
    }
    return 0;
}

// Indexed by the enumerator, so the names must stay in the order of Kind.
const char* KindName(Kind kind) {
    static const char* const names[] = {"char", "byte", "short", "long", "float", "coord", "angle"};
    return names[kind];
}

TEST_F(MsgTest, EveryPrimitiveWrittenAndReadBack) {
    // Integers keep their low bytes: 300 is 0x12C, goes out as 0x2C and reads back as 44.
    // Coordinates travel as eighths in a short, cut toward zero: 10.99 * 8 = 87.92 becomes 87,
    // read as 10.875. Angles travel as 256ths of a turn in one byte that is read signed: 359.9
    // becomes 255, read as -1 step or -1.40625 degrees.
    const struct {
        Kind kind;
        double written;
        std::vector<uint8_t> bytes;
        double read;
    } cases[] = {
        {CHAR, -1, {0xFF}, -1},
        {CHAR, 127, {0x7F}, 127},
        {CHAR, 128, {0x80}, -128},
        {CHAR, 300, {0x2C}, 44},
        {BYTE, 255, {0xFF}, 255},
        {BYTE, -1, {0xFF}, 255},
        {BYTE, 256, {0x00}, 0},
        {SHORT, 0x1234, {0x34, 0x12}, 0x1234},
        {SHORT, -2, {0xFE, 0xFF}, -2},
        {SHORT, 40000, {0x40, 0x9C}, -25536},
        {LONG, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {LONG, -1, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {LONG, INT32_MIN, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
        {FLOAT, 1.0, {0x00, 0x00, 0x80, 0x3F}, 1.0},
        {FLOAT, -2.5, {0x00, 0x00, 0x20, 0xC0}, -2.5},
        {COORD, 10.99, {87, 0}, 10.875},
        {COORD, -10.99, {0xA9, 0xFF}, -10.875},
        {COORD, 4095.875, {0xFF, 0x7F}, 4095.875},
        {COORD, -4096, {0x00, 0x80}, -4096},
        {ANGLE, 359.9, {255}, -1.40625},
        {ANGLE, -90, {192}, -90},
        {ANGLE, 90, {64}, 90},
        {ANGLE, 180, {128}, -180},
        {ANGLE, 0.99, {0}, 0},
        {ANGLE, 721, {0x00}, 0},  // 721 * 256 / 360 = 512
    };
    for (const auto& c : cases) {
        Use(64);
        WriteKind(&buf, c.kind, c.written);
        EXPECT_EQ(Bytes(), c.bytes) << KindName(c.kind) << " " << c.written;
        ReceiveWritten();
        EXPECT_EQ(ReadKind(c.kind), c.read) << KindName(c.kind) << " " << c.written;
        EXPECT_EQ(MSG_BadRead, 0);
        // The reader must consume exactly what the writer produced, or every later value in a
        // message would shift.
        EXPECT_EQ(MSG_ReadCount, static_cast<int32_t>(c.bytes.size()));
    }
}

// A coordinate out of range is held at the nearest end, never wrapped to the
// other sign; an angle wraps with the turn whatever its size, and one that is
// not a number of degrees at all goes out as 0.
TEST_F(MsgTest, CoordAndAngleOutOfRange) {
    // 4096 * 8 = 32768 is one past the largest short, so it is held at 32767, read as 4095.875.
    // For 3e9 the remainder of 120 degrees gives 120 * 256 / 360 = 85.33, cut to 85 (0x55) and
    // read as 119.53125.
    const struct {
        Kind kind;
        float written;
        std::vector<uint8_t> bytes;
        float read;
    } cases[] = {
        {COORD, 4096.0f, {0xFF, 0x7F}, 4095.875f},
        {COORD, 5000.0f, {0xFF, 0x7F}, 4095.875f},
        {COORD, -4096.125f, {0x00, 0x80}, -4096.0f},
        {COORD, -5000.0f, {0x00, 0x80}, -4096.0f},
        {COORD, 1e30f, {0xFF, 0x7F}, 4095.875f},
        {COORD, -1e30f, {0x00, 0x80}, -4096.0f},
        {COORD, INFINITY, {0xFF, 0x7F}, 4095.875f},
        {COORD, -INFINITY, {0x00, 0x80}, -4096.0f},
        {COORD, NAN, {0x00, 0x00}, 0.0f},
        {ANGLE, 3690.0f, {0x40}, 90.0f},     // ten turns and 90 degrees
        {ANGLE, -3690.0f, {0xC0}, -90.0f},
        {ANGLE, 3e9f, {0x55}, 119.53125f},   // beyond 32 bits: 3e9 mod 360 is 120
        {ANGLE, -3e9f, {0xAB}, -119.53125f},
        {ANGLE, INFINITY, {0x00}, 0.0f},
        {ANGLE, -INFINITY, {0x00}, 0.0f},
        {ANGLE, NAN, {0x00}, 0.0f},
    };
    for (const auto& c : cases) {
        Use(64);
        WriteKind(&buf, c.kind, c.written);
        EXPECT_EQ(Bytes(), c.bytes) << KindName(c.kind) << " " << c.written;
        ReceiveWritten();
        EXPECT_EQ(ReadKind(c.kind), c.read) << KindName(c.kind) << " " << c.written;
    }
}

TEST_F(MsgTest, FloatBitsSurviveExactly) {
    const float values[] = {0.0f, -0.0f, 1e-40f, 3.4e38f, INFINITY, -123.456f};
    for (float v : values) {
        Use(64);
        MSG_WriteFloat(&buf, v);
        ReceiveWritten();
        float back = MSG_ReadFloat();
        // Compared as bits because 0.0f == -0.0f would hide a lost sign.
        EXPECT_EQ(std::memcmp(&back, &v, 4), 0) << v;
    }
    Use(64);
    MSG_WriteFloat(&buf, NAN);
    ReceiveWritten();
    // NaN never equals itself, and only its being NaN is required here, not its exact bits.
    EXPECT_TRUE(std::isnan(MSG_ReadFloat()));
}

// ---- Strings ---------------------------------------------------------------

TEST_F(MsgTest, StringsWrittenAndReadBack) {
    // A null pointer is written like an empty string, as a single zero byte.
    MSG_WriteString(&buf, nullptr);
    MSG_WriteString(&buf, "");
    MSG_WriteString(&buf, "hello world");
    EXPECT_EQ(buf.cursize, 1 + 1 + 12);
    ReceiveWritten();
    EXPECT_STREQ(MSG_ReadString(), "");
    EXPECT_STREQ(MSG_ReadString(), "");
    EXPECT_STREQ(MSG_ReadString(), "hello world");
    EXPECT_EQ(MSG_BadRead, 0);
    EXPECT_EQ(MSG_ReadCount, 14);
}

TEST_F(MsgTest, LongStringIsCutAndTheRestStaysInTheMessage) {
    // The repeating alphabet makes a lost or doubled character at the cut shift the rest and show
    // up.
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += static_cast<char>('a' + i % 26);
    }
    Use(4096);
    MSG_WriteString(&buf, text.c_str());
    ReceiveWritten();
    EXPECT_EQ(std::string(MSG_ReadString()), text.substr(0, MSG_STRING_SIZE - 1));
    // Reading stops once the result is full, without taking one more character, so the next read
    // continues with nothing missing.
    EXPECT_EQ(MSG_ReadCount, MSG_STRING_SIZE - 1);
    // Holds only while the 3000 characters fit into two reads, so MSG_STRING_SIZE must be at least
    // 1501. Above 3001, substr would throw.
    EXPECT_EQ(std::string(MSG_ReadString()), text.substr(MSG_STRING_SIZE - 1));
    EXPECT_EQ(MSG_BadRead, 0);
}

TEST_F(MsgTest, Byte255EndsAStringAndIsConsumed) {
    // As a signed char 0xFF is -1, the same value a read past the end gives. Here MSG_BadRead
    // stays clear and the position moves past the byte, which tells the two cases apart.
    Receive({'a', 'b', 0xFF, 'c', 'd', 0});
    EXPECT_STREQ(MSG_ReadString(), "ab");
    EXPECT_EQ(MSG_ReadCount, 3);
    EXPECT_STREQ(MSG_ReadString(), "cd");
    EXPECT_EQ(MSG_BadRead, 0);
}

TEST_F(MsgTest, StringRunningToTheEndSetsBadRead) {
    // With no terminator the text collected so far is still returned, and only the flag reveals
    // the truncation.
    Receive({'a', 'b', 'c'});
    EXPECT_STREQ(MSG_ReadString(), "abc");
    EXPECT_EQ(MSG_BadRead, 1);
    EXPECT_EQ(MSG_ReadCount, 3);
}

TEST_F(MsgTest, StringLineEndsAtNewlineToo) {
    Receive({'o', 'n', 'e', '\n', 't', 'w', 'o', 0, 'x', 0});
    EXPECT_STREQ(MSG_ReadStringLine(), "one");
    EXPECT_EQ(MSG_ReadCount, 4);
    EXPECT_STREQ(MSG_ReadStringLine(), "two");
    // The two kinds keep separate buffers.
    const char* line = MSG_ReadStringLine();
    // Rewinds to the "t" after the newline so that the other reader returns "two" while line is
    // still held. With a shared buffer, line would now read "two" as well.
    MSG_ReadCount = 4;
    const char* str = MSG_ReadString();
    EXPECT_STREQ(line, "x");
    EXPECT_STREQ(str, "two");
    EXPECT_EQ(MSG_BadRead, 0);
}

// ---- Reads past the end ----------------------------------------------------

TEST_F(MsgTest, EveryReaderPastTheEndGivesMinusOneAndKeepsPosition) {
    // Coordinates and angles scale the failed -1 like any other value: -1 / 8 = -0.125 and -1 *
    // 360 / 256 = -1.40625. Since such values can also be real data, callers have to look at
    // MSG_BadRead.
    const struct {
        Kind kind;
        int left;  // bytes in the message
        double value;
    } cases[] = {
        {CHAR, 0, -1},       {BYTE, 0, -1},      {SHORT, 1, -1},        {LONG, 3, -1},
        {FLOAT, 3, -1},      {COORD, 1, -0.125}, {ANGLE, 0, -1.40625},
    };
    for (const auto& c : cases) {
        Receive(std::vector<uint8_t>(c.left, 0x42));
        EXPECT_EQ(ReadKind(c.kind), c.value) << KindName(c.kind);
        EXPECT_EQ(MSG_BadRead, 1) << KindName(c.kind);
        EXPECT_EQ(MSG_ReadCount, 0) << KindName(c.kind);
    }
}

TEST_F(MsgTest, ShortWithOneByteLeftLeavesItForByte) {
    Receive({0x10, 0x20, 0x30});
    EXPECT_EQ(MSG_ReadShort(), 0x2010);
    // Two bytes are needed and one is left, so the position stays at 2 and 0x30 is still there for
    // the byte read.
    EXPECT_EQ(MSG_ReadShort(), -1);
    EXPECT_EQ(MSG_BadRead, 1);
    EXPECT_EQ(MSG_ReadCount, 2);
    EXPECT_EQ(MSG_ReadByte(), 0x30);
    EXPECT_EQ(MSG_ReadCount, 3);
    EXPECT_EQ(MSG_BadRead, 1);  // stays set until the next message
    MSG_BeginReading();
    EXPECT_EQ(MSG_BadRead, 0);
    EXPECT_EQ(MSG_ReadCount, 0);
}

TEST_F(MsgTest, ReadingExactlyToTheEndIsAllowed) {
    Receive({1, 0, 0, 0});
    EXPECT_EQ(MSG_ReadLong(), 1);
    EXPECT_EQ(MSG_BadRead, 0);
    EXPECT_EQ(MSG_ReadByte(), -1);
    EXPECT_EQ(MSG_BadRead, 1);
}

// Bytes beyond cursize are not part of the message, even when the block holds them.
TEST_F(MsgTest, ReadersStopAtCursizeNotAtBlockEnd) {
    Receive({1, 2, 3, 4, 5, 6, 7, 8});
    net_message.cursize = 3;
    // Four bytes are wanted and three count, although the block holds eight.
    EXPECT_EQ(MSG_ReadLong(), -1);
    EXPECT_EQ(MSG_ReadFloat(), -1.0f);
    EXPECT_EQ(MSG_BadRead, 1);
    // Succeeds because the failed reads left the position at 0, and a set MSG_BadRead does not
    // block later reads.
    EXPECT_EQ(MSG_ReadShort(), 0x0201);
    EXPECT_EQ(MSG_ReadShort(), -1);
}

TEST_F(MsgTest, NegativeReadPositionIsABadRead) {
    Receive({1, 2, 3, 4});
    // From -2 a short would end at 0, which is within cursize, so a check of the end alone would
    // accept it and read in front of the data.
    MSG_ReadCount = -2;
    EXPECT_EQ(MSG_ReadShort(), -1);
    EXPECT_EQ(MSG_BadRead, 1);
    EXPECT_EQ(MSG_ReadCount, -2);
}

// A whole message of mixed values, as a server would send it.
TEST_F(MsgTest, MixedMessageReadsBackInOrder) {
    // The coordinate and angle are exact steps, -512.25 * 8 = -4098 and 45 * 256 / 360 = 32, so
    // they come back without rounding.
    Use(256);
    MSG_WriteByte(&buf, 7);
    MSG_WriteFloat(&buf, 12.5f);
    MSG_WriteShort(&buf, -300);
    MSG_WriteCoord(&buf, -512.25f);
    MSG_WriteAngle(&buf, 45.0f);
    MSG_WriteString(&buf, "player");
    MSG_WriteLong(&buf, 123456789);
    MSG_WriteChar(&buf, -5);
    ReceiveWritten();
    EXPECT_EQ(MSG_ReadByte(), 7);
    EXPECT_EQ(MSG_ReadFloat(), 12.5f);
    EXPECT_EQ(MSG_ReadShort(), -300);
    EXPECT_EQ(MSG_ReadCoord(), -512.25f);
    EXPECT_EQ(MSG_ReadAngle(), 45.0f);
    EXPECT_STREQ(MSG_ReadString(), "player");
    EXPECT_EQ(MSG_ReadLong(), 123456789);
    EXPECT_EQ(MSG_ReadChar(), -5);
    EXPECT_EQ(MSG_BadRead, 0);
    // All 1 + 4 + 2 + 2 + 1 + 7 + 4 + 1 = 22 bytes are consumed, the string taking 7 with its
    // terminator.
    EXPECT_EQ(MSG_ReadCount, buf.cursize);
}

}  // namespace
