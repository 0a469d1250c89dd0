// The wad and picture writers, read back with the engine's own wad reader and
// file loading.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/common.h"
#include "core/files.h"
#include "core/wad.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "tools/lmp_writer.h"
#include "tools/pak_writer.h"
#include "tools/wad_writer.h"

namespace {

// Writes wads, packs and pictures into a temporary game directory and checks them twice over:
// through the engine's own W_ and COM_ loading calls, and by byte offset in the writers' raw
// output. The fixture gives each test a new root with a data1 directory, a heap for the engine and
// a search path that includes data1, so a test has to write its file before it asks the engine to
// load it. Pixels supplies the test data and ReadInt reads the integers back in the host's byte
// order. The engine's search path, wad table and file size are global state, which the fixture
// sets up again or the next load replaces.
int32_t ReadInt(const void* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The step of 7 shares no factor with 256, so values repeat only after 256 bytes and a shifted or
// swapped run of pixels shows up in a comparison. Sums wrap at a byte: with first 200, element 8
// is 200 + 56 = 256, stored as 0.
std::vector<uint8_t> Pixels(size_t count, uint8_t first) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; i++) out[i] = (uint8_t)(first + i * 7);
    return out;
}

class WriterTest : public ::testing::Test {
protected:
    // The root must exist before the device layer and the heap are set up on it, and data1 must
    // exist before it joins the search path. A failed assertion here makes gtest skip the test's
    // body, while TearDown still runs.
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char templ[] = "/tmp/torvi-writer-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        COM_InitByteOrder();
        // The engine gets a raw pointer into this vector (4 << 20 is 4194304 bytes), so the vector
        // must not be resized while a test runs.
        heap.resize(4 << 20);
        Memory_Init(heap.data(), (int32_t)heap.size());
        // Files are found along the search path: one game directory.
        game = root + "/data1";
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        COM_AddGameDirectory("data1");
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string root;
    std::string game;
    std::vector<uint8_t> heap;
};

// ---- Wad writer ------------------------------------------------------------------------

TEST_F(WriterTest, WrittenWadLoadsAsGfxWad) {
    WadWriter wad;
    const std::vector<uint8_t> disc = Pixels(24 * 24, 3);
    // With the 8-byte size header the lump takes 8 + 15 = 23 bytes, so one byte of padding must
    // follow it.
    const std::vector<uint8_t> odd = Pixels(3 * 5, 200);  // leaves the next lump unaligned without padding
    const std::vector<uint8_t> palette = Pixels(768, 0);
    ASSERT_TRUE(WadWriter_AddPicture(&wad, "DISC", 24, 24, disc));
    ASSERT_TRUE(WadWriter_AddPicture(&wad, "num_minus", 3, 5, odd));
    ASSERT_TRUE(WadWriter_AddLump(&wad, "palette", WAD_WRITER_TYPE_PALETTE, palette));
    // A name of 16 characters fills the record's name field and leaves no room for a closing zero,
    // so the lookup further down has to compare by length.
    ASSERT_TRUE(WadWriter_AddLump(&wad, "sixteen_chars_ab", 'D', {9, 8, 7}));
    ASSERT_TRUE(WadWriter_WriteFile(&wad, game + "/gfx.wad"));

    W_LoadWadFile("gfx.wad");
    ASSERT_EQ(W_NumLumps, 4);

    // The names are in the other case than when they were added, so a lookup that minds case would
    // fail here.
    const struct {
        const char* name;
        int32_t width, height;
        const std::vector<uint8_t>* pixels;
    } pictures[] = {{"disc", 24, 24, &disc}, {"NUM_MINUS", 3, 5, &odd}};
    for (const auto& p : pictures) {
        const WadLumpInfo* info = W_GetLumpinfo(p.name);
        EXPECT_EQ(info->type, WAD_TYPE_PICTURE);
        // The recorded size takes in the width and height, two 4-byte integers, but not the
        // padding: 584 for the disc, 23 for the odd picture.
        EXPECT_EQ(info->size, 8 + p.width * p.height);
        EXPECT_EQ(info->disksize, info->size);
        EXPECT_EQ(info->filepos % 4, 0) << p.name;
        const uint8_t* data = static_cast<const uint8_t*>(W_LumpDataByName(p.name));
        EXPECT_EQ(ReadInt(data), p.width);
        EXPECT_EQ(ReadInt(data + 4), p.height);
        EXPECT_EQ(std::vector<uint8_t>(data + 8, data + info->size), *p.pixels) << p.name;
    }
    const WadLumpInfo* pal = W_GetLumpinfo("palette");
    EXPECT_EQ(pal->type, '@');
    EXPECT_EQ(pal->filepos % 4, 0);
    // The palette was added as a plain lump, so its bytes start at once, with no width and height
    // before them.
    const uint8_t* pal_data = static_cast<const uint8_t*>(W_LumpDataByName("palette"));
    EXPECT_EQ(std::vector<uint8_t>(pal_data, pal_data + pal->size), palette);
    const uint8_t* last = static_cast<const uint8_t*>(W_LumpDataByName("SIXTEEN_CHARS_AB"));
    EXPECT_EQ(std::vector<uint8_t>(last, last + 3), (std::vector<uint8_t>{9, 8, 7}));
    // Table order is the order of adding.
    EXPECT_EQ(W_GetLumpNum(0), W_LumpDataByName("disc"));
    EXPECT_EQ(W_GetLumpNum(3), last);
}

TEST_F(WriterTest, WadInsideAPackLoads) {
    for (bool gzip : {false, true}) {
        WadWriter wad;
        ASSERT_TRUE(WadWriter_AddPicture(&wad, "pause", 2, 1, {5, 6}));
        const std::string pack = game + (gzip ? "/pak0.pak.gz" : "/pak0.pak");
        ASSERT_TRUE(PakWriter_WriteFile(pack, {{"gfx.wad", WadWriter_Bytes(&wad)}}, gzip));
        // SetUp added data1 while it held no pack. Adding it again once the pack is on disk is
        // what brings the pack into the search.
        COM_AddGameDirectory("data1");
        W_LoadWadFile("gfx.wad");
        const uint8_t* data = static_cast<const uint8_t*>(W_LumpDataByName("PAUSE"));
        EXPECT_EQ(ReadInt(data), 2) << gzip;
        EXPECT_EQ(ReadInt(data + 4), 1) << gzip;
        EXPECT_EQ(data[8], 5);
        EXPECT_EQ(data[9], 6);
        // Both rounds ask for the same gfx.wad, so the plain pack is deleted before the gzip round
        // adds the directory.
        std::remove(pack.c_str());
    }
}

TEST_F(WriterTest, WadBytesFollowTheFormat) {
    WadWriter wad;
    // The first eight bytes are the little-endian integers 2 and 1, so the lump has the form of a
    // 2 by 1 picture with pixels 42 and 43.
    ASSERT_TRUE(WadWriter_AddLump(&wad, "Ab", 'B', {2, 0, 0, 0, 1, 0, 0, 0, 42, 43}));
    const std::vector<uint8_t> bytes = WadWriter_Bytes(&wad);
    // Header, the lump at 12 (10 bytes, padded to 24), the record at 24.
    ASSERT_EQ(bytes.size(), 24u + 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), "WAD2", 4), 0);
    // The header holds the number of lumps and then the offset of the record table: one lump,
    // table at 24.
    EXPECT_EQ(ReadInt(&bytes[4]), 1);
    EXPECT_EQ(ReadInt(&bytes[8]), 24);
    EXPECT_EQ(bytes[12 + 8], 42);
    // A record starts with the lump's offset, its size on disk and its size in memory. The sizes
    // are both 10, without the two bytes of padding.
    EXPECT_EQ(ReadInt(&bytes[24]), 12);
    EXPECT_EQ(ReadInt(&bytes[28]), 10);
    EXPECT_EQ(ReadInt(&bytes[32]), 10);
    EXPECT_EQ(bytes[36], 'B');
    EXPECT_EQ(bytes[37], 0);  // no compression
    EXPECT_EQ(std::memcmp(&bytes[40], "Ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);  // stored as given
}

TEST_F(WriterTest, EmptyWadLoads) {
    WadWriter wad;
    ASSERT_TRUE(WadWriter_WriteFile(&wad, game + "/gfx.wad"));
    W_LoadWadFile("gfx.wad");
    EXPECT_EQ(W_NumLumps, 0);
    // With no lumps there is neither data nor a record, so the file is the 12-byte header alone.
    EXPECT_EQ(WadWriter_Bytes(&wad).size(), 12u);
}

TEST_F(WriterTest, MalformedLumpsAreRefused) {
    WadWriter wad;
    // The calls run in the order written, because braced initializers are evaluated left to right,
    // and each result is matched by index with expected below. The negative picture is the subtle
    // case: -1 * -1 is 1, which equals its pixel count, so comparing counts alone would let it in.
    // The name with a zero byte passes its length, as a conversion from a plain literal would stop
    // at the zero.
    const struct {
        const char* what;
        bool added;
    } cases[] = {
        {"empty name", WadWriter_AddLump(&wad, "", '@', {1})},
        {"name of 17", WadWriter_AddLump(&wad, "abcdefghijklmnopq", '@', {1})},
        {"name with a zero byte", WadWriter_AddLump(&wad, std::string("ab\0c", 4), '@', {1})},
        {"name of 16", WadWriter_AddLump(&wad, "abcdefghijklmnop", '@', {1})},
        {"empty data", WadWriter_AddLump(&wad, "nothing", '@', {})},
        {"pixels short", WadWriter_AddPicture(&wad, "pic", 2, 2, {1, 2, 3})},
        {"pixels long", WadWriter_AddPicture(&wad, "pic", 1, 1, {1, 2})},
        {"negative width", WadWriter_AddPicture(&wad, "pic", -1, -1, {1})},
        {"empty picture", WadWriter_AddPicture(&wad, "pic", 0, 4, {})},
    };
    const bool expected[] = {false, false, false, true, true, false, false, false, true};
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(cases[i].added, expected[i]) << cases[i].what;
    // Refused lumps must leave the wad as it was: what remains is the 16-character name, the empty
    // lump and the empty picture.
    EXPECT_EQ(wad.lumps.size(), 3u);
}

// ---- Picture writer ---------------------------------------------------------------------

TEST_F(WriterTest, PictureLoadsAndSwapsLikeTheDrawingDoes) {
    const std::vector<uint8_t> pixels = Pixels(7 * 3, 11);
    ASSERT_TRUE(LmpWriter_WriteFile(game + "/conback.lmp", 7, 3, pixels));
    uint8_t* data = COM_LoadHunkFile("conback.lmp");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(COM_FileSize, 8 + 21);
    // The header is converted in place, so the reads below must come after this call. The 21 pixel
    // bytes behind it stay as they are.
    W_SwapPicHeader(data);
    EXPECT_EQ(ReadInt(data), 7);
    EXPECT_EQ(ReadInt(data + 4), 3);
    EXPECT_EQ(std::vector<uint8_t>(data + 8, data + 29), pixels);
}

TEST_F(WriterTest, PictureBytesAreLittleEndian) {
    // 0x0102 has two different bytes that are not zero, so the header test below tells low byte
    // first (02 01) from high byte first.
    const std::vector<uint8_t> pixels = Pixels(0x0102 * 3, 0);
    const std::vector<uint8_t> bytes = LmpWriter_Picture(0x0102, 3, pixels);
    ASSERT_EQ(bytes.size(), 8u + pixels.size());
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)),
              (std::vector<uint8_t>{0x02, 0x01, 0, 0, 0x03, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), pixels);
    EXPECT_TRUE(LmpWriter_Picture(2, 2, {1, 2, 3}).empty());
    EXPECT_FALSE(LmpWriter_WriteFile(root + "/bad.lmp", 2, 2, {1}));
    // The writer does not create folders: a path into a missing one makes it return false.
    EXPECT_FALSE(LmpWriter_WriteFile(root + "/no such folder/pic.lmp", 1, 1, {1}));
}

}  // namespace
