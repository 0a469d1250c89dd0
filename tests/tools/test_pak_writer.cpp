// Pack writer: the bytes follow the format, and the engine's own reader takes
// them back, plain and compressed.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "tools/pak_writer.h"

namespace {

// Checks the pack writer by exact bytes, by the input it must refuse, and by reading its files
// back through the engine. GetLong joins four bytes, lowest first, so the layout checks don't
// depend on the host's byte order. For the read-back, the fixture makes a temporary directory the
// device root and gives the engine a 4 MB block; a pack is then written under its host path and
// opened under its device path.
int32_t GetLong(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)bytes[at + i] << (8 * i);
    return (int32_t)v;
}

TEST(PakWriter, LayoutIsHeaderDataThenDirectory) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PakWriter_Build({PakWriter_Text("maps/e1m1.bsp", "level"), PakWriter_Text("progs.dat", "pr")}, &bytes));
    // 12 header bytes, 5 + 2 data bytes and two 64-byte entries make 147. The directory therefore
    // starts at 12 + 7 = 19 and is 128 bytes long, which are the two header words checked next.
    ASSERT_EQ(12u + 5 + 2 + 2 * 64, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), "PACK", 4));
    EXPECT_EQ(19, GetLong(bytes, 4));
    EXPECT_EQ(128, GetLong(bytes, 8));
    EXPECT_EQ("levelpr", std::string(bytes.begin() + 12, bytes.begin() + 19));
    struct Entry {
        const char* name;
        int32_t pos, len;
    } expected[] = {{"maps/e1m1.bsp", 12, 5}, {"progs.dat", 17, 2}};
    for (int i = 0; i < 2; i++) {
        // The second entry starts at 19 + 64 = 83: its name fills bytes 83 to 138, its position
        // sits at 139 and its length at 143, ending exactly at 147.
        const size_t at = 19 + 64 * (size_t)i;
        EXPECT_STREQ(expected[i].name, reinterpret_cast<const char*>(bytes.data() + at));
        // The rest of the name field is zero.
        for (size_t k = strlen(expected[i].name); k < 56; k++) EXPECT_EQ(0, bytes[at + k]);
        EXPECT_EQ(expected[i].pos, GetLong(bytes, at + 56));
        EXPECT_EQ(expected[i].len, GetLong(bytes, at + 60));
    }
}

TEST(PakWriter, RefusesWhatTheFormatCannotHold) {
    // A name field has 56 bytes and needs one for the closing zero, so 55 characters is the
    // longest name that fits. A pack without members is valid.
    struct Case {
        const char* what;
        std::vector<PakMember> members;
        bool ok;
    } cases[] = {
        {"no members", {}, true},
        {"55-character name", {PakWriter_Text(std::string(55, 'n'), "x")}, true},
        {"56-character name", {PakWriter_Text(std::string(56, 'n'), "x")}, false},
        {"empty name", {PakWriter_Text("", "x")}, false},
        {"2049 members", std::vector<PakMember>(2049, PakWriter_Text("a", "")), false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(c.ok, PakWriter_Build(c.members, &bytes, &error)) << c.what;
        // The error text must be empty exactly when the build succeeds, so callers can rely on
        // either signal.
        EXPECT_EQ(c.ok, error.empty()) << c.what << ": " << error;
    }
}

TEST(PakWriter, GzipRoundTrips) {
    std::vector<uint8_t> data(50000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * i);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PakWriter_Gzip(data, &packed));
    // A gzip stream has at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(0x1f, packed[0]);
    EXPECT_EQ(0x8b, packed[1]);
    // The spare byte lets a result that is too long show up as a size mismatch instead of being
    // cut to the expected length.
    std::vector<uint8_t> back(data.size() + 1);
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper instead of its own.
    ASSERT_EQ(Z_OK, inflateInit2(&z, 15 + 16));
    z.next_in = packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = back.data();
    z.avail_out = (uInt)back.size();
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    inflateEnd(&z);
    back.resize(back.size() - z.avail_out);
    EXPECT_EQ(data, back);
}

struct PakWriterReadBack : ::testing::Test {
    std::string root;
    uint8_t* block = nullptr;
    void SetUp() override {
        char templ[] = "/tmp/torvi-pakw-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        static const char* argv[] = {""};
        COM_InitArgv(1, argv);
        COM_InitByteOrder();
        block = static_cast<uint8_t*>(std::malloc(4 << 20));
        Memory_Init(block, 4 << 20);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body before its own Sys_CloseFile, so the slots from 1
        // up are closed here to keep a pack from staying open into the next test.
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        std::free(block);
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

TEST_F(PakWriterReadBack, TheEngineReadsWhatWasWritten) {
    std::vector<PakMember> members;
    for (int i = 0; i < 40; i++) {
        std::string text;
        // Member i gets i * 37 bytes: member 0 is empty and member 39 has 1443. Neighbours start
        // on different letters, so data read from a wrong offset is noticed.
        for (int k = 0; k < i * 37; k++) text += (char)('a' + (i + k) % 26);
        members.push_back(PakWriter_Text("dir" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".txt", text));
    }
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        const std::string device = gzip ? "/p/pak0.pak.gz" : "/p/pak0.pak";
        std::string error;
        ASSERT_TRUE(PakWriter_WriteFile(root + device, members, gzip, &error)) << error;
        char why[256];
        Pack* pack = COM_OpenPackFile(device.c_str(), why, sizeof why);
        ASSERT_NE(nullptr, pack) << why;
        ASSERT_EQ(40, pack->numfiles);
        for (int i = 0; i < 40; i++) {
            EXPECT_EQ(members[i].name, pack->files[i].name);
            ASSERT_EQ((int32_t)members[i].data.size(), pack->files[i].filelen);
            std::vector<uint8_t> got(members[i].data.size());
            // Both passes use the same seek and read, so filepos must address unpacked data even
            // when the file on disk is gzip.
            Sys_SeekFile(pack->slot, pack->files[i].filepos);
            EXPECT_EQ((int32_t)got.size(), Sys_ReadFile(pack->slot, got.data(), (int32_t)got.size()));
            EXPECT_EQ(members[i].data, got) << members[i].name;
        }
        Sys_CloseFile(pack->slot);
    }
}

}  // namespace
