// Wad files and CRC-16.
#include <gtest/gtest.h>

#include "tests/test_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/common.h"
#include "core/crc.h"
#include "core/files.h"
#include "core/wad.h"
#include "core/zone.h"
#include "platform/dev_test.h"

namespace {

// Moves each byte to the mirrored place, so 0x00000002 becomes 0x02000000. Swapping twice gives
// the value back, which lets a test use the same function to build swapped input and to state
// swapped results.
uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Copies the bytes because the address may be unaligned, as in the SwapPicHeader test, which reads
// at an odd offset. The value comes out in the host's byte order, so it shows whether a conversion
// took place in the buffer.
int32_t ReadInt(const void* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// A wad put together field by field, so that tests can break any of them.
// Numbers are stored little-endian, or big-endian to stand for the file a
// big-endian host's conversions expect.
struct RawLump {
    // Counted from the start of the file, so the 12 header bytes are included.
    int32_t filepos;
    // AddLump gives disksize and size the same value. Tests change one of them alone to show that
    // each is checked against the file's end.
    int32_t disksize;
    int32_t size;
    uint8_t type;
    std::string name;  // up to 16 bytes are stored
};

// Bytes() lays the file out as header, body and lump table. The optional fields replace just the
// header's two numbers, so a test can state a false count or offset while the body and the records
// stay as they are.
struct RawWad {
    std::string id = "WAD2";
    std::vector<uint8_t> body;  // bytes after the 12-byte header
    std::vector<RawLump> lumps;
    std::optional<int32_t> numlumps;  // default: the number of lumps
    std::optional<int32_t> tableofs;  // default: after the body
    // Applies to the numbers written by Put. Lump data goes into the file as given, so a test that
    // sets this has to swap a picture's header words itself.
    bool big_endian = false;

    // Appends data to the body, 4-aligned; gives its file position.
    int32_t Add(const std::vector<uint8_t>& data) {
        while (body.size() % 4) body.push_back(0);
        // The first lump lands at 12. After a lump of 14 bytes the body is padded to 16, so the
        // next one lands at 28.
        const int32_t at = (int32_t)(12 + body.size());
        body.insert(body.end(), data.begin(), data.end());
        return at;
    }
    void AddLump(const std::string& name, uint8_t type, const std::vector<uint8_t>& data) {
        const int32_t at = Add(data);
        lumps.push_back({at, (int32_t)data.size(), (int32_t)data.size(), type, name});
    }

    // Shifting sends the low byte out first whatever the host's byte order is. With big_endian the
    // value is swapped beforehand, so 3 is written as 0 0 0 3 instead of 3 0 0 0.
    void Put(std::vector<uint8_t>* out, int32_t value) const {
        uint32_t v = (uint32_t)value;
        if (big_endian) v = Swap32(v);
        for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(id.begin(), id.end());
        // The id field is four bytes wide: a shorter id is filled with zeros and a longer one is
        // cut, so the count starts at byte 4.
        out.resize(4, 0);
        // A copy is padded because the method is const and may run more than once on the same wad.
        // The padding keeps the default table offset a multiple of 4.
        std::vector<uint8_t> rest = body;
        while (rest.size() % 4) rest.push_back(0);
        // An override changes the offset in the header alone. The records are still written
        // straight after the padded body.
        const int32_t table = tableofs.value_or((int32_t)(12 + rest.size()));
        Put(&out, numlumps.value_or((int32_t)lumps.size()));
        Put(&out, table);
        out.insert(out.end(), rest.begin(), rest.end());
        // A record takes 32 bytes: three numbers make 12, the type and three zero bytes make 16,
        // and the name field adds 16.
        for (const RawLump& l : lumps) {
            Put(&out, l.filepos);
            Put(&out, l.disksize);
            Put(&out, l.size);
            out.push_back(l.type);
            out.push_back(0);
            out.push_back(0);
            out.push_back(0);
            char name[16] = {};
            // A name of 16 or more characters fills the field and leaves no terminator. A shorter
            // one is followed by the zeros the field was cleared to.
            std::memcpy(name, l.name.data(), std::min<size_t>(16, l.name.size()));
            out.insert(out.end(), name, name + 16);
        }
        return out;
    }
};

// Makes two little-endian words and then pixels that count up from `first`, wrapping after 255.
// pixel_count is independent of width and height, so a picture can have too few pixels or spare
// ones. Picture(2, 3, 6) is 8 + 6 = 14 bytes.
std::vector<uint8_t> Picture(int32_t width, int32_t height, int32_t pixel_count, uint8_t first = 1) {
    std::vector<uint8_t> out;
    for (int32_t v : {width, height}) {
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    }
    for (int32_t i = 0; i < pixel_count; i++) out.push_back((uint8_t)(first + i));
    return out;
}

// Each test gets its own directory and a fresh hunk. Tests either hand bytes straight to the
// reader with Prepare, or write a file and go through W_LoadWadFile, which also covers the file
// search and the fatal errors.
class WadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char templ[] = "/tmp/torvi-wad-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        // Two tests point COM_LittleLong at COM_LongSwap and do not put it back, so the
        // conversions are set up anew before each test.
        COM_InitByteOrder();
        // 4 MB. The vector must not be resized after the next line, because the hunk lives inside
        // its storage.
        heap.resize(4 << 20);
        Memory_Init(heap.data(), (int32_t)heap.size());
        // Files are found along the search path: one game directory.
        game = root + "/data1";
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // its game directory.
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        COM_AddGameDirectory("data1");
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // The stream is closed when the function returns, so the whole file is written before a loader
    // opens it. Binary mode keeps the bytes unchanged.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(game + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }

    // Prepares the bytes as the loaded wad; gives the reader's complaint or "".
    std::string Prepare(const std::vector<uint8_t>& bytes) {
        // The reader converts numbers and names in place and its lumps point into this buffer, so
        // the bytes are kept in a member that outlives the call. A second Prepare replaces them.
        image = bytes;
        const char* error = W_PrepareWad(image.data(), (int32_t)image.size(), "test.wad");
        return error ? error : "";
    }

    // A wad of three lumps: a picture, raw data and a name of 16 characters.
    static RawWad Sample() {
        RawWad wad;
        // The lump takes bytes 12 to 25. The palette then starts at 28 and the third lump at 36,
        // the table at 40, and the file ends at 40 + 3 * 32 = 136. The expected messages below
        // rely on these offsets.
        wad.AddLump("CONBACK", 'B', Picture(2, 3, 6));
        wad.AddLump("Palette", '@', {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
        wad.AddLump("abcdefghijklmnop", 'D', {1, 2, 3});
        return wad;
    }

    std::string root;
    std::string game;
    std::vector<uint8_t> heap;
    // Backs the wad that Prepare loaded. Pointers from the look-ups lead into it.
    std::vector<uint8_t> image;
};

// ---- Loading ----------------------------------------------------------------------

TEST_F(WadTest, GfxWadLoadsOntoTheHunkAndHandsOutLumps) {
    const std::vector<uint8_t> bytes = Sample().Bytes();
    WriteFile("gfx.wad", bytes);
    // The loaded file has to stay in a low hunk block, so the low end must have grown after the
    // load.
    const int32_t low_before = Hunk_LowUsed;
    W_LoadWadFile("gfx.wad");
    EXPECT_GT(Hunk_LowUsed, low_before);
    ASSERT_EQ(W_NumLumps, 3);
    EXPECT_EQ(W_WadSize, (int32_t)bytes.size());

    const uint8_t* picture = static_cast<const uint8_t*>(W_LumpDataByName("conback"));
    EXPECT_EQ(ReadInt(picture), 2);
    EXPECT_EQ(ReadInt(picture + 4), 3);
    // The pixels follow the two header words, so the six of them occupy bytes 8 to 13.
    EXPECT_EQ(std::vector<uint8_t>(picture + 8, picture + 14), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    const uint8_t* palette = static_cast<const uint8_t*>(W_LumpDataByName("palette"));
    EXPECT_EQ(std::vector<uint8_t>(palette, palette + 6), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
    const WadLumpInfo* info = W_GetLumpinfo("palette");
    EXPECT_EQ(info->size, 6);
    EXPECT_EQ(info->type, '@');
    // Numbers follow the order of the table, and both kinds of look-up must lead to the same
    // address.
    EXPECT_EQ(W_GetLumpNum(1), palette);
    EXPECT_EQ(W_GetLumpNum(0), picture);
}

TEST_F(WadTest, LumpsAreFoundWithoutRegardToCase) {
    ASSERT_EQ(Prepare(Sample().Bytes()), "");
    const struct {
        const char* name;
        int lump;  // -1: absent
    } cases[] = {
        {"conback", 0}, {"CONBACK", 0}, {"ConBack", 0}, {"palette", 1}, {"PALETTE", 1},
        // A stored name of 16 characters has no terminator; longer names
        // compare by their first 16.
        {"abcdefghijklmnop", 2}, {"ABCDEFGHIJKLMNOP", 2}, {"abcdefghijklmnopqrst", 2},
        {"abcdefghijklmno", -1}, {"conbac", -1}, {"conbackx", -1}, {"", -1},
    };
    // The absent names show that the whole field is compared: "abcdefghijklmno" has a zero where
    // the stored name has its sixteenth letter, and neither a prefix nor an extension of "conback"
    // matches.
    for (const auto& c : cases) {
        const WadLumpInfo* found = W_FindLumpinfo(c.name);
        // Comparing addresses proves that the record at this index was found, not just some record
        // with a fitting name.
        if (c.lump < 0) EXPECT_EQ(found, nullptr) << c.name;
        else EXPECT_EQ(found, &W_Lumps[c.lump]) << c.name;
    }
    // Names are stored normalized: lower case, zero-filled.
    EXPECT_EQ(std::memcmp(W_Lumps[0].name, "conback\0\0\0\0\0\0\0\0\0", 16), 0);
    // Compared as 16 raw bytes, since this name leaves no room for a terminator.
    EXPECT_EQ(std::memcmp(W_Lumps[2].name, "abcdefghijklmnop", 16), 0);
}

TEST_F(WadTest, TheFirstOfTwoEqualNamesWins) {
    RawWad wad;
    // The two names differ in the file but become equal once folded to lower case. The look-up has
    // to stop at the earlier record, whose data is 1.
    wad.AddLump("twice", '@', {1});
    wad.AddLump("TWICE", '@', {2});
    ASSERT_EQ(Prepare(wad.Bytes()), "");
    EXPECT_EQ(*static_cast<uint8_t*>(W_LumpDataByName("Twice")), 1);
}

TEST_F(WadTest, OnlyPictureHeadersAreConvertedAndOtherDataIsUntouched) {
    // Standing in for a big-endian host: the conversions swap, and the file's
    // numbers are stored the other way round.
    COM_LittleLong = COM_LongSwap;
    std::vector<uint8_t> picture = Picture(2, 3, 6);
    for (int word = 0; word < 2; word++) {
        // On a little-endian host the width 2 is now stored as 0 0 0 2. The reader's swapping
        // conversion turns that back into 2.
        const uint32_t v = Swap32((uint32_t)ReadInt(&picture[4 * word]));
        std::memcpy(&picture[4 * word], &v, 4);
    }
    RawWad wad;
    wad.big_endian = true;
    wad.AddLump("conback", 'B', picture);
    // The data looks like a picture header of 1 by 2, but the type is not 'B', so the reader must
    // not swap it.
    wad.AddLump("raw", '@', {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    ASSERT_EQ(Prepare(wad.Bytes()), "");

    const uint8_t* pic = static_cast<const uint8_t*>(W_LumpDataByName("conback"));
    EXPECT_EQ(ReadInt(pic), 2);
    EXPECT_EQ(ReadInt(pic + 4), 3);
    const uint8_t* raw = static_cast<const uint8_t*>(W_LumpDataByName("raw"));
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(W_Lumps[1].size, 8);
    // The position was converted in the record itself, so it can be used directly as an offset
    // into the image.
    EXPECT_EQ(W_Lumps[1].filepos, (int32_t)(raw - image.data()));
    // The size on disk is left as stored.
    EXPECT_EQ((uint32_t)W_Lumps[1].disksize, Swap32(8));
}

TEST_F(WadTest, SwapPicHeaderConvertsBothWordsInPlace) {
    // The two words start at offsets 1 and 5. The bytes at 0, 9 and 10 are guards that show a
    // write outside the eight header bytes.
    uint8_t bytes[11] = {0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x77, 0x88};
    W_SwapPicHeader(bytes + 1);  // need not be aligned
    EXPECT_EQ(ReadInt(bytes + 1), 16);
    EXPECT_EQ(ReadInt(bytes + 5), 32);
    COM_LittleLong = COM_LongSwap;
    // With the swapping conversion in place, the same call turns 16 into 0x10000000 where it
    // stands.
    W_SwapPicHeader(bytes + 1);
    EXPECT_EQ((uint32_t)ReadInt(bytes + 1), Swap32(16));
    EXPECT_EQ((uint32_t)ReadInt(bytes + 5), Swap32(32));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[9], 0x77);
    EXPECT_EQ(bytes[10], 0x88);
}

TEST_F(WadTest, AWadWithoutLumpsLoads) {
    RawWad wad;
    // The file is just its 12-byte header. The table offset is 12, equal to the file size, which
    // is acceptable because no record follows.
    ASSERT_EQ(Prepare(wad.Bytes()), "");
    EXPECT_EQ(W_NumLumps, 0);
    EXPECT_EQ(W_FindLumpinfo("anything"), nullptr);
}

TEST_F(WadTest, PicturesMayFillTheirLumpExactlyOrLeaveSpare) {
    RawWad wad;
    wad.AddLump("exact", 'B', Picture(3, 3, 9));
    // 1 by 2 needs two pixels and five are there, so three bytes are spare. The next picture has
    // no pixels at all, and its lump is exactly the 8-byte header.
    wad.AddLump("spare", 'B', Picture(1, 2, 5));
    wad.AddLump("empty", 'B', Picture(0, 7, 0));
    EXPECT_EQ(Prepare(wad.Bytes()), "");
}

// ---- Bad files ------------------------------------------------------------------------

TEST_F(WadTest, MissingFileIsFatal) {
    // Nothing was written into the game directory, so the search finds no such file.
    EXPECT_EQ(FatalMessage([] { W_LoadWadFile("gfx.wad"); }), "W_LoadWadFile: couldn't load gfx.wad");
}

TEST_F(WadTest, WrongIdentificationIsFatal) {
    RawWad wad = Sample();
    wad.id = "WAD3";
    WriteFile("gfx.wad", wad.Bytes());
    EXPECT_EQ(FatalMessage([] { W_LoadWadFile("gfx.wad"); }), "Wad file gfx.wad doesn't have WAD2 id\n");
    // A file shorter than the four id bytes, or empty, must get the same message as one with a
    // wrong id.
    WriteFile("short.wad", {'W', 'A'});
    EXPECT_EQ(FatalMessage([] { W_LoadWadFile("short.wad"); }), "Wad file short.wad doesn't have WAD2 id\n");
    WriteFile("empty.wad", {});
    EXPECT_EQ(FatalMessage([] { W_LoadWadFile("empty.wad"); }), "Wad file empty.wad doesn't have WAD2 id\n");
}

TEST_F(WadTest, BadFileThroughTheLoaderIsFatalWithTheReason) {
    RawWad wad = Sample();
    // 1000 records would need 32000 bytes, while the file has 96 from offset 40 on. The loader
    // passes the reader's message on as its fatal error.
    wad.numlumps = 1000;
    WriteFile("gfx.wad", wad.Bytes());
    EXPECT_EQ(FatalMessage([] { W_LoadWadFile("gfx.wad"); }),
              "W_LoadWadFile: gfx.wad has a bad lump table (1000 lumps at offset 40)");
}

TEST_F(WadTest, TableAndLumpsOutsideTheFileAreRefused) {
    const RawWad sample = Sample();
    const int32_t size = (int32_t)sample.Bytes().size();
    // The three records of 32 bytes end the file, so the table starts at 136 - 96 = 40.
    const int32_t tableofs = size - 3 * 32;
    const struct {
        const char* what;
        // Changes a fresh sample before it is turned into bytes. Several cases miss by little:
        // data at size - 5 with 6 bytes ends one byte too far, a table at 44 ends at 140 in a file
        // of 136, and a picture lump of 13 bytes is one short of 8 + 6.
        std::function<void(RawWad*)> damage;
        std::string message;
    } cases[] = {
        {"negative count", [](RawWad* w) { w->numlumps = -2; },
         "W_LoadWadFile: test.wad has a bad lump table (-2 lumps at offset 40)"},
        {"count past the end", [](RawWad* w) { w->numlumps = 4; },
         "W_LoadWadFile: test.wad has a bad lump table (4 lumps at offset 40)"},
        {"huge count", [](RawWad* w) { w->numlumps = INT32_MAX; },
         "W_LoadWadFile: test.wad has a bad lump table (2147483647 lumps at offset 40)"},
        {"table past the end", [tableofs](RawWad* w) { w->tableofs = tableofs + 4; },
         "W_LoadWadFile: test.wad has a bad lump table (3 lumps at offset 44)"},
        {"negative table", [](RawWad* w) { w->tableofs = -32; },
         "W_LoadWadFile: test.wad has a bad lump table (3 lumps at offset -32)"},
        {"unaligned table", [](RawWad* w) { w->tableofs = 13; w->numlumps = 1; },
         "W_LoadWadFile: test.wad has its lump table at unaligned offset 13"},
        {"negative position", [](RawWad* w) { w->lumps[1].filepos = -1; },
         "W_LoadWadFile: lump 1 (Palette) of test.wad lies outside the file"},
        {"data past the end", [size](RawWad* w) { w->lumps[1].filepos = size - 5; },
         "W_LoadWadFile: lump 1 (Palette) of test.wad lies outside the file"},
        {"huge size", [](RawWad* w) { w->lumps[1].size = INT32_MAX; },
         "W_LoadWadFile: lump 1 (Palette) of test.wad lies outside the file"},
        {"negative size", [](RawWad* w) { w->lumps[1].size = -6; },
         "W_LoadWadFile: lump 1 (Palette) of test.wad lies outside the file"},
        {"disk size past the end", [](RawWad* w) { w->lumps[1].disksize = 1 << 20; },
         "W_LoadWadFile: lump 1 (Palette) of test.wad lies outside the file"},
        {"name of 16 without terminator", [size](RawWad* w) { w->lumps[2].filepos = size; },
         "W_LoadWadFile: lump 2 (abcdefghijklmnop) of test.wad lies outside the file"},
        {"picture without room for its header", [](RawWad* w) { w->lumps[0].size = 7; },
         "W_LoadWadFile: picture CONBACK of test.wad is too small for its header"},
        {"picture larger than its lump", [](RawWad* w) { w->lumps[0].size = 13; },
         "W_LoadWadFile: picture CONBACK of test.wad has bad dimensions 2x3"},
        {"picture header over the table", [tableofs](RawWad* w) { w->lumps[0].filepos = tableofs + 16; },
         "W_LoadWadFile: picture CONBACK of test.wad overlaps the lump table"},
    };
    for (const auto& c : cases) {
        RawWad wad = Sample();
        c.damage(&wad);
        const std::vector<uint8_t> bytes = wad.Bytes();
        const std::vector<uint8_t> before = bytes;
        EXPECT_EQ(Prepare(bytes), c.message) << c.what;
        // Every check therefore has to come before the first conversion in place. Otherwise a
        // refused file would be left half converted.
        EXPECT_EQ(image, before) << c.what << ": a refused image is left as it was";
        // No record of a refused file may be reachable through the look-ups.
        EXPECT_EQ(W_NumLumps, 0) << c.what;
    }
}

TEST_F(WadTest, HeaderShorterThanTwelveBytesIsRefused) {
    // The id is right, so the complaint is about the length: 8 bytes cannot hold the count and the
    // table offset.
    EXPECT_EQ(Prepare({'W', 'A', 'D', '2', 1, 0, 0, 0}), "W_LoadWadFile: test.wad is too short for its header");
}

TEST_F(WadTest, BadPictureDimensionsAreRefused) {
    const struct {
        int32_t width, height;
        const char* message;
    } cases[] = {
        {-1, 3, "W_LoadWadFile: picture pic of test.wad has bad dimensions -1x3"},
        {2, -3, "W_LoadWadFile: picture pic of test.wad has bad dimensions 2x-3"},
        {65536, 65536, "W_LoadWadFile: picture pic of test.wad has bad dimensions 65536x65536"},
        {INT32_MAX, INT32_MAX, "W_LoadWadFile: picture pic of test.wad has bad dimensions 2147483647x2147483647"},
        {3, 3, "W_LoadWadFile: picture pic of test.wad has bad dimensions 3x3"},
    };
    for (const auto& c : cases) {
        RawWad wad;
        // Each lump has room for 8 pixels. 3 by 3 needs one more. 65536 by 65536 is 0 when
        // multiplied in 32 bits, and INT32_MAX squared is 1, so both would seem to fit unless the
        // product is computed wider.
        std::vector<uint8_t> pic = Picture(c.width, c.height, 8);
        wad.AddLump("pic", 'B', pic);
        EXPECT_EQ(Prepare(wad.Bytes()), c.message);
    }
}

TEST_F(WadTest, ALumpNameOfSixteenCharactersPrintsWithinItsField) {
    RawWad wad;
    // 25 pixels are claimed and one is there. The message shows the name in capitals because the
    // refusal comes before names are normalized in the image.
    wad.AddLump("ABCDEFGHIJKLMNOP", 'B', Picture(5, 5, 1));
    // The record is the image's last 32 bytes: an unbounded print of the name
    // would read past the image.
    EXPECT_EQ(Prepare(wad.Bytes()), "W_LoadWadFile: picture ABCDEFGHIJKLMNOP of test.wad has bad dimensions 5x5");
}

// ---- Look-ups ---------------------------------------------------------------------------

TEST_F(WadTest, MissingLumpIsFatalWithTheCallersName) {
    ASSERT_EQ(Prepare(Sample().Bytes()), "");
    EXPECT_EQ(FatalMessage([] { W_GetLumpinfo("NoSuch"); }), "W_GetLumpinfo: NoSuch not found");
    // W_LumpDataByName looks the name up through W_GetLumpinfo, so the message carries that
    // function's name.
    EXPECT_EQ(FatalMessage([] { W_LumpDataByName("Gone"); }), "W_GetLumpinfo: Gone not found");
}

TEST_F(WadTest, LumpNumberOutsideTheTableIsFatal) {
    ASSERT_EQ(Prepare(Sample().Bytes()), "");
    EXPECT_EQ(W_GetLumpNum(2), image.data() + W_Lumps[2].filepos);
    // 3 equals the lump count and is the first number past the table. The negative numbers show
    // that the lower bound is checked too.
    for (int32_t n : {3, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(FatalMessage([n] { W_GetLumpNum(n); }), "W_GetLumpNum: bad number: " + std::to_string(n));
    }
}

TEST_F(WadTest, LookupsWithoutAWadAreFatal) {
    // Needs a lump count of 0 at the start of the test, whatever wads earlier tests have loaded.
    EXPECT_EQ(FatalMessage([] { W_GetLumpNum(0); }), "W_GetLumpNum: bad number: 0");
    EXPECT_EQ(FatalMessage([] { W_GetLumpinfo("conback"); }), "W_GetLumpinfo: conback not found");
}

TEST_F(WadTest, NormalizeLumpName) {
    const struct {
        const char* in;
        size_t in_size;  // bytes of `in` the normalizer may read
        const char* out;  // 16 bytes
    } cases[] = {
        {"CONCHARS", 9, "conchars\0\0\0\0\0\0\0\0"},
        {"MiXeD_09", 9, "mixed_09\0\0\0\0\0\0\0\0"},
        {"", 1, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        // Only A..Z fold; other bytes are kept.
        {"[@Z\xC9]", 6, "[@z\xC9]\0\0\0\0\0\0\0\0\0\0\0"},
        {"ABCDEFGHIJKLMNOPQRST", 21, "abcdefghijklmnop"},
        // A full field without terminator: 16 bytes and no more are read.
        {"ABCDEFGHIJKLMNOP", 16, "abcdefghijklmnop"},
    };
    for (const auto& c : cases) {
        // The heap buffer ends with the last readable byte, so a memory checker would notice a
        // read beyond it.
        std::vector<char> in(c.in, c.in + c.in_size);  // exactly the readable bytes
        char out[16];
        // The filler makes output bytes that were never written differ from the expected zeros.
        std::memset(out, 0x55, sizeof out);
        W_NormalizeLumpName(in.data(), out);
        EXPECT_EQ(std::memcmp(out, c.out, 16), 0) << c.in;
    }
    // In place, over a field with bytes left behind its terminator.
    char field[16] = {'A', 'b', 'C', 0, 'X', 'Y', 'Z', 'W', 1, 2, 3, 4, 5, 6, 7, 8};
    // Input and output are the same field. The bytes after the terminator must be cleared, since
    // names are compared over all 16 bytes.
    W_NormalizeLumpName(field, field);
    EXPECT_EQ(std::memcmp(field, "abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
}

// ---- CRC-16 -----------------------------------------------------------------------------

// Bit at a time, straight from the polynomial.
uint16_t BitwiseCrc(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        // The byte enters at the high end of the register, so bits are taken from the most
        // significant one down.
        crc ^= (uint16_t)(b << 8);
        // A set bit that leaves at the top adds 0x1021. From an empty register, byte 1 gives
        // 0x0100, seven shifts make it 0x8000, and the eighth leaves 0x1021, the table entry for
        // 1.
        for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

TEST(CrcTest, CheckValues) {
    const struct {
        std::vector<uint8_t> bytes;
        uint16_t crc;
    } cases[] = {
        {{}, 0xFFFF},
        {{0x00}, 0xE1F0},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x29B1},
        {{'A'}, 0xB915},
    };
    // Each input goes through the byte-wise calls and through CRC_Block, which must agree. The
    // empty input keeps the starting value 0xFFFF, and its data pointer may be null.
    for (const auto& c : cases) {
        uint16_t crc;
        CRC_Init(&crc);
        EXPECT_EQ(crc, 0xFFFF);
        for (uint8_t b : c.bytes) CRC_ProcessByte(&crc, b);
        EXPECT_EQ(CRC_Value(crc), c.crc);
        EXPECT_EQ(CRC_Block(c.bytes.data(), (int32_t)c.bytes.size()), c.crc);
    }
}

TEST(CrcTest, TableIsThePolynomialsStandardTable) {
    // From an empty register one byte gives its table entry.
    const struct {
        uint8_t byte;
        uint16_t entry;
    } cases[] = {{0, 0x0000}, {1, 0x1021}, {2, 0x2042}, {3, 0x3063}, {0x80, 0x9188}, {0xFF, 0x1EF0}};
    for (const auto& c : cases) {
        // With a register of 0, the byte alone selects the table entry and nothing of the old
        // register is mixed in. The starting value of CRC_Init would hide the entry.
        uint16_t crc = 0;
        CRC_ProcessByte(&crc, c.byte);
        EXPECT_EQ(crc, c.entry) << (int)c.byte;
    }
}

TEST(CrcTest, MatchesTheBitwiseComputation) {
    std::vector<uint8_t> bytes;
    uint32_t seed = 7;
    for (int n = 0; n < 600; n++) {
        // A fixed seed and unsigned wrap-around give the same bytes in each run. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        bytes.push_back((uint8_t)(seed >> 24));
        // Every length from 1 to 600 is compared, so a difference is reported at the first byte
        // that causes it.
        ASSERT_EQ(CRC_Block(bytes.data(), (int32_t)bytes.size()), BitwiseCrc(bytes)) << n;
    }
}

}  // namespace
