// File system: the search path over bases, storage cards, paks and switches;
// whole-file loads into every memory kind; pack directories as outside input;
// writing and copying files.
#include <gtest/gtest.h>

#include "tests/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "tools/pak_writer.h"

namespace {

// The tests build a small device tree in a temporary directory, start the file system over it and
// check which file each name finds, where loaded data lands and what is refused. FilesTest maps
// device paths such as "/Torvi II/data1" below its own root, writes loose files and paks there,
// then calls Init, which sets arguments, then memory, then the file system. Files for start-up
// must exist before Init, as it builds the search path. Reads go through both the loading and the
// stream variant, and open slots are counted to catch leaks.
constexpr int32_t kMemory = 8 << 20;

// Counts slots with an open stream. Comparing counts before and after an operation shows whether a
// handle was left open or a pak's slot was closed by mistake.
int OpenSlots() {
    int n = 0;
    for (int i = 0; i < MAX_FILE_SLOTS; i++)
        if (Sys_FileSlots[i].stream) n++;
    return n;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Writes the low byte first, whatever the host's byte order: 1000 becomes E8 03 00 00. The
// unsigned copy keeps shifts well defined for negative values such as -5, which becomes FB FF FF
// FF. The caller must have four bytes at the offset.
void PutLong(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(v >> (8 * i));
}
// The inverse of PutLong; tests use it to find the directory offset in a pak they have built.
int32_t GetLong(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)bytes[at + i] << (8 * i);
    return (int32_t)v;
}

struct FilesTest : ::testing::Test {
    std::string root;
    // These pointers refer to the strings in arg_texts, so both must live as long as the program
    // may read its arguments.
    std::vector<const char*> args;
    std::vector<std::string> arg_texts;
    uint8_t* block = nullptr;

    void SetUp() override {
        // This must be a writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/torvi-files-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
    }
    void TearDown() override {
        // Streams are closed before their files are removed. Slot 0 is left alone, here and in
        // Rebuild.
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        // The block is null in a test that never called Init, and free accepts that.
        std::free(block);
        // The quotes hold the path together as one shell word.
        std::system(("rm -rf '" + root + "'").c_str());
    }

    std::string Host(const std::string& device) { return root + device; }

    // Makes each directory from the root down. The empty part before the leading slash is skipped,
    // and mkdir's result is ignored because the directory often exists already.
    void MakeDirs(const std::string& device_dir) {
        std::string path = root;
        std::stringstream parts(device_dir);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty()) continue;
            path += "/" + part;
            mkdir(path.c_str(), 0777);
        }
    }
    void Loose(const std::string& device, const std::string& data) {
        // For a file directly under the root, such as "/top.txt", the parent is the empty string
        // and nothing is made.
        MakeDirs(device.substr(0, device.rfind('/')));
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete on return.
        std::ofstream(Host(device), std::ios::binary) << data;
    }
    void Pak(const std::string& device, const std::vector<PakMember>& members, bool gzip = false) {
        std::string error;
        // In a helper, ASSERT_TRUE returns from the helper alone; the test that called it carries
        // on, marked as failed.
        ASSERT_TRUE(PakWriter_WriteFile(Host(device), members, gzip, &error)) << error;
    }
    // Writes the bytes exactly as given, with no pak writer in between, so that damaged packs
    // reach the reader unchanged.
    void RawFile(const std::string& device, const std::vector<uint8_t>& bytes) {
        MakeDirs(device.substr(0, device.rfind('/')));
        std::ofstream(Host(device), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    // A missing file also gives empty text, so HostExists is needed where the two must be told
    // apart.
    std::string HostText(const std::string& device) {
        std::ifstream in(Host(device), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool HostExists(const std::string& device) {
        struct stat st;
        return stat(Host(device).c_str(), &st) == 0;
    }

    void SetArgs(std::vector<std::string> words) {
        // The words are stored before their pointers are taken, and the vector is not changed
        // again until the next SetArgs. Adding to it later could move the strings and leave args
        // dangling.
        arg_texts = std::move(words);
        // Argument 0 stands for the program name, so the switches begin at index 1.
        args = {""};
        for (const std::string& w : arg_texts) args.push_back(w.c_str());
        COM_InitArgv((int)args.size(), args.data());
    }
    HostParameters Parms() {
        HostParameters parms{};
        parms.base_directory = "/Torvi II/";
        return parms;
    }

    // Arguments after the empty argument 0; memory; then the file system.
    void Init(std::vector<std::string> words = {}) {
        SetArgs(std::move(words));
        // Each call allocates a new block and TearDown frees just the last one, so a test calls
        // Init once and uses Rebuild for further switches.
        block = static_cast<uint8_t*>(std::malloc(kMemory));
        Memory_Init(block, kMemory);
        HostParameters parms = Parms();
        COM_Init(&parms);
    }

    // A fresh search path from other switches, in the same memory.
    void Rebuild(std::vector<std::string> words) {
        // The old paks hold slots, so these are closed before the list that names them is dropped.
        for (int i = 1; i < MAX_FILE_SLOTS; i++) Sys_CloseFile(i);
        COM_SearchPaths = nullptr;
        // Which directory the game writes to depends on whether a pak was already found, so a flag
        // left from the last build would change the result.
        COM_PakFound = 0;
        COM_ProgHack = 0;
        COM_GameDir[0] = 0;
        SetArgs(std::move(words));
        HostParameters parms = Parms();
        COM_InitFilesystem(&parms);
    }

    // System console text, as a dedicated server shows it. Fatal errors wait
    // for a key there, so tests that capture never reach one.
    void CaptureConsole() {
        // Tests that look for start-up messages call this before Init, so that the capture is
        // already on when the search path is built.
        Sys_IsDedicated = 1;
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
    }

    // Lists the search path in the order it is searched: a pak by its own file name, a plain
    // directory by its path.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (SearchPath* s = COM_SearchPaths; s; s = s->next) out.push_back(s->pack ? s->pack->filename : s->filename);
        return out;
    }

    // The file's text through a temporary load; "<missing>" when not found.
    std::string Read(const char* name) {
        // The start value -2 is neither a length nor the -1 of a missing file, so the check below
        // proves that the loader wrote the result.
        int32_t length = -2;
        uint8_t* data = COM_LoadFile(name, LOAD_TEMP, &length);
        if (!data) {
            EXPECT_EQ(-1, length);
            return "<missing>";
        }
        // Each load adds a zero byte after the data, so text files can be used as strings.
        EXPECT_EQ(0, data[length]);
        // The text is copied out at once, because temporary memory may be reused by the next load.
        return std::string(reinterpret_cast<char*>(data), (size_t)length);
    }

    // The file's text through the stream variant, read to the stream's end.
    std::string ReadStream(const char* name) {
        FILE* f = nullptr;
        int32_t length = COM_FOpenFile(name, &f);
        if (length < 0) {
            EXPECT_EQ(nullptr, f);
            return "<missing>";
        }
        EXPECT_NE(nullptr, f);
        if (!f) return "<no stream>";
        std::string text((size_t)length, '\0');
        // Asks for exactly the reported length, since in a pak the bytes of other members may
        // follow. A shorter count means that the length and the stream disagree.
        size_t got = fread(text.data(), 1, text.size(), f);
        fclose(f);
        EXPECT_EQ((size_t)length, got) << name;
        return text;
    }
};

// ---- Checked paths ------------------------------------------------------------

TEST(FilesPaths, SafeRelativePaths) {
    // A name is refused if it is empty, starts with a slash of either kind, holds a colon, or has
    // ".." as a whole component. Dots within a longer component are fine, so "a..b/c" and "..."
    // pass.
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"maps/e1m1.bsp", true},
        {"progs.dat", true},
        {"a/./b", true},
        {"a..b/c", true},
        {"...", true},
        {"s0\\info.dat", true},
        {"", false},
        {"..", false},
        {"../config.cfg", false},
        {"maps/../../x", false},
        {"maps\\..\\..\\x", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"\\Torvi II\\x", false},
        {"c:/x", false},
        {"c:x", false},
        {"shots/a:b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.safe, COM_IsSafeRelativePath(c.name)) << c.name;
    EXPECT_FALSE(COM_IsSafeRelativePath(nullptr));

    // This check looks for parent references alone, so absolute device paths, which the relative
    // check refuses, pass here.
    EXPECT_TRUE(COM_HasNoParentReference("/Torvi II/mod"));
    EXPECT_TRUE(COM_HasNoParentReference("\\Storage Card/x.pak"));
    EXPECT_FALSE(COM_HasNoParentReference("/Torvi II/../x"));
    EXPECT_FALSE(COM_HasNoParentReference(".."));
}

TEST(FilesPaths, JoinFailsInsteadOfCutting) {
    char out[16];
    EXPECT_TRUE(COM_JoinPath(out, sizeof out, "/dir", "name.txt"));
    EXPECT_STREQ("/dir/name.txt", out);
    // 15 characters and the terminator fit exactly; one more does not.
    EXPECT_TRUE(COM_JoinPath(out, sizeof out, "/dir", "abcdefghij"));
    EXPECT_STREQ("/dir/abcdefghij", out);
    // "/dir", a slash and eleven letters make 16 characters, so the terminator would need a 17th
    // byte. The output is emptied, so a caller cannot go on with a cut path.
    EXPECT_FALSE(COM_JoinPath(out, sizeof out, "/dir", "abcdefghijk"));
    EXPECT_STREQ("", out);
    // "/dir/../x" has just 9 characters and would fit; it is refused for its parent reference.
    EXPECT_FALSE(COM_JoinPath(out, sizeof out, "/dir", "../x"));
    EXPECT_STREQ("", out);
}

// ---- Search path -------------------------------------------------------------

TEST_F(FilesTest, LaterPaksComeFirstAndLooseFilesLast) {
    // a.txt is in both paks and loose, so what is read shows which entry won. The other names each
    // exist in one place.
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "pak0-a"), PakWriter_Text("only0.txt", "pak0")});
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("a.txt", "pak1-a"), PakWriter_Text("maps/m.bsp", "pak1-m")});
    Loose("/Torvi II/data1/a.txt", "loose-a");
    Loose("/Torvi II/data1/b.txt", "loose-b");
    Loose("/Torvi II/data1/gfx/Pic.LMP", "loose-pic");
    Init();

    // Each pak is put in front of what was added before it, so the highest number is searched
    // first and the directory last.
    EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1/pak1.pak", "/Torvi II/data1/pak0.pak", "/Torvi II/data1"}),
              Entries());
    EXPECT_EQ("/Torvi II/data1", std::string(COM_GameDir));
    EXPECT_EQ("/Torvi II/data1", std::string(COM_SaveDir));
    EXPECT_EQ(1, COM_PakFound);

    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"a.txt", "pak1-a"},
        {"only0.txt", "pak0"},
        {"maps/m.bsp", "pak1-m"},
        {"b.txt", "loose-b"},
        // Pak names match exactly; loose files follow the device's folding.
        {"A.TXT", "loose-a"},
        {"gfx/pic.lmp", "loose-pic"},
        {"MAPS/m.bsp", "<missing>"},
        {"missing.txt", "<missing>"},
    };
    // Both variants must agree on each name, as they share the same search order.
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Read(c.name)) << c.name;
        EXPECT_EQ(c.text, ReadStream(c.name)) << c.name;
    }
    // The last lookup was missing.txt, and a failed lookup leaves -1 in the shared size.
    EXPECT_EQ(-1, COM_FileSize);
}

TEST_F(FilesTest, PakNumberingStopsAtTheFirstGap) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("zero.txt", "0")});
    Pak("/Torvi II/data1/pak2.pak", {PakWriter_Text("two.txt", "2")});
    Init();
    // pak1 is absent, so numbering ends after pak0 and pak2 is not opened although it exists.
    EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1/pak0.pak", "/Torvi II/data1"}), Entries());
    EXPECT_EQ("0", Read("zero.txt"));
    EXPECT_EQ("<missing>", Read("two.txt"));
}

TEST_F(FilesTest, NoPak0MeansNoPaks) {
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("one.txt", "1")});
    Init();
    EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1"}), Entries());
    // The directory itself is still searched; without a pak the found flag just stays 0.
    EXPECT_EQ(0, COM_PakFound);
    EXPECT_EQ("<missing>", Read("one.txt"));
}

TEST_F(FilesTest, CompressedPakIsReadThroughTheGzipStream) {
    std::string big;
    // Each step moves 15 letters on, so all 26 appear before the run repeats and a read starting a
    // few bytes off would differ. The largest product, 99999 * 7919 = 791892081, still fits an
    // int.
    for (int i = 0; i < 100000; i++) big += (char)('a' + (i * 7919) % 26);
    Pak("/Torvi II/data1/pak0.pak.gz", {PakWriter_Text("first.txt", "first"), PakWriter_Text("big.dat", big),
                                         PakWriter_Text("last.txt", "last")},
        true);
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("plain.txt", "plain")});
    // A card's base comes after a base that gave a compressed pak: never searched.
    Pak("/Storage Card/Torvi II/data1/pak0.pak", {PakWriter_Text("card.txt", "card")});
    Init();

    EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1/pak1.pak", "/Torvi II/data1/pak0.pak.gz", "/Torvi II/data1"}),
              Entries());
    // The order last, first, last makes the reader go back in the compressed stream as well as
    // forward. Cutting the four characters of ".txt" from the name gives the expected text.
    for (const char* name : {"last.txt", "first.txt", "last.txt"}) {
        EXPECT_EQ(std::string(name, strlen(name) - 4), Read(name));
        EXPECT_EQ(std::string(name, strlen(name) - 4), ReadStream(name));
    }
    EXPECT_EQ(big, Read("big.dat"));
    EXPECT_EQ(big, ReadStream("big.dat"));
    EXPECT_EQ("plain", Read("plain.txt"));
    EXPECT_EQ("<missing>", Read("card.txt"));
}

TEST_F(FilesTest, PlainPakIsPreferredToItsCompressedTwin) {
    // Both forms hold a.txt with different texts, so the text read tells which pak was opened.
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "plain")});
    Pak("/Torvi II/data1/pak0.pak.gz", {PakWriter_Text("a.txt", "gz")}, true);
    Pak("/Storage Card/Torvi II/data1/pak0.pak", {PakWriter_Text("card.txt", "card")});
    Init();
    EXPECT_EQ("plain", Read("a.txt"));
    // No compressed pak was added, so the card's base follows.
    EXPECT_EQ("card", Read("card.txt"));
}

TEST_F(FilesTest, StorageCardsAreBasesSearchedBeforeTheDevice) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("shared.txt", "main"), PakWriter_Text("main.txt", "main")});
    Pak("/Storage Card/Torvi II/data1/pak0.pak", {PakWriter_Text("shared.txt", "card1")});
    Loose("/Storage Card2/Torvi II/data1/card2.txt", "card2");
    Init();
    // Each base goes in front of the earlier ones, so the second card leads and the device comes
    // last. Inside a base the paks still come before the directory.
    EXPECT_EQ((std::vector<std::string>{"\\Storage Card2/Torvi II/data1", "\\Storage Card/Torvi II/data1/pak0.pak",
                                        "\\Storage Card/Torvi II/data1", "/Torvi II/data1/pak0.pak", "/Torvi II/data1"}),
              Entries());
    // shared.txt is in the device's pak and in the first card's; the card's copy wins because its
    // base is nearer the front.
    EXPECT_EQ("card1", Read("shared.txt"));
    EXPECT_EQ("main", Read("main.txt"));
    EXPECT_EQ("card2", Read("card2.txt"));
    // The first pak decided where the game writes.
    EXPECT_EQ("/Torvi II/data1", std::string(COM_GameDir));
}

TEST_F(FilesTest, WithoutTheCardLibraryOnlyTheDeviceIsSearched) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("main.txt", "main")});
    Pak("/Storage Card/Torvi II/data1/pak0.pak", {PakWriter_Text("card.txt", "card")});
    // The failure is switched on before Init, because the cards are looked for while the search
    // path is built.
    DevTest_SetFailing(DEV_PIECE_CARD_LIBRARY, true);
    Init();
    EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1/pak0.pak", "/Torvi II/data1"}), Entries());
    EXPECT_EQ("<missing>", Read("card.txt"));
}

TEST_F(FilesTest, AtMostEightBases) {
    MakeDirs("/Storage Card");
    // With the unnumbered card this makes ten cards, and the device is an eleventh candidate.
    // Eight bases hold the device, the unnumbered card and cards 2 to 7, so card 7 ends up in
    // front and cards 8 to 10 are dropped.
    for (int i = 2; i <= 10; i++) MakeDirs("/Storage Card" + std::to_string(i));
    Init();
    std::vector<std::string> entries = Entries();
    ASSERT_EQ(8u, entries.size());
    EXPECT_EQ("\\Storage Card7/Torvi II/data1", entries.front());
    EXPECT_EQ("/Torvi II/data1", entries.back());
}

TEST_F(FilesTest, EveryPakOfEveryBaseHoldsASlot) {
    // Three bases of ten paks: far more than the handheld's table of ten.
    const char* bases[] = {"/Torvi II", "/Storage Card/Torvi II", "/Storage Card2/Torvi II"};
    for (int b = 0; b < 3; b++)
        for (int i = 0; i < 10; i++) {
            // The name is also the content: pak 9 of base 2 holds "f2_9.txt" with that same text,
            // so a read from the wrong pak shows at once.
            std::string name = "f";
            name.append(std::to_string(b)).append("_").append(std::to_string(i)).append(".txt");
            Pak(std::string(bases[b]) + "/data1/pak" + std::to_string(i) + ".pak", {PakWriter_Text(name, name)});
        }
    Loose("/Torvi II/data1/loose.txt", "loose");
    Init();
    EXPECT_EQ(30, OpenSlots());
    // Thirty paks and one directory for each of the three bases.
    EXPECT_EQ(33u, Entries().size());
    EXPECT_EQ("f0_0.txt", Read("f0_0.txt"));
    EXPECT_EQ("f2_9.txt", Read("f2_9.txt"));
    EXPECT_EQ("f1_5.txt", ReadStream("f1_5.txt"));
    EXPECT_EQ("loose", Read("loose.txt"));
    // The count is still 30, so reading from paks and from a loose file left no extra slot open.
    EXPECT_EQ(30, OpenSlots());
}

// ---- Switches ------------------------------------------------------------------

TEST_F(FilesTest, GameDirectoryIsSearchedFirst) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "base"), PakWriter_Text("b.txt", "base-b")});
    Pak("/Torvi II/mod/pak0.pak", {PakWriter_Text("a.txt", "mod")});
    Init({"-game", "mod"});
    // The mod is added after data1, so both its pak and its directory are searched before anything
    // in data1.
    EXPECT_EQ((std::vector<std::string>{"/Torvi II/mod/pak0.pak", "/Torvi II/mod", "/Torvi II/data1/pak0.pak",
                                        "/Torvi II/data1"}),
              Entries());
    EXPECT_EQ("mod", Read("a.txt"));
    EXPECT_EQ("base-b", Read("b.txt"));
    // data1 gave the first pak, so the game keeps writing there.
    EXPECT_EQ("/Torvi II/data1", std::string(COM_GameDir));
}

TEST_F(FilesTest, GameAndSaveDirectories) {
    struct Case {
        std::vector<std::string> args;
        const char* game_dir;
        const char* save_dir;
    } cases[] = {
        {{}, "/Torvi II/data1", "/Torvi II/data1"},
        {{"-game", "mod"}, "/Torvi II/mod", "/Torvi II/mod"},
        {{"-game", "mod", "-savedir"}, "/Torvi II/mod", "/Torvi II/data1"},
        {{"-savedir", "ignored", "-game", "mod"}, "/Torvi II/mod", "/Torvi II/data1"},
    };
    // No paks exist in this test, so the game directory follows the last directory added. The save
    // directory follows it too, unless -savedir keeps saves in data1; the word after that switch
    // is not used as a path.
    Init();
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        Rebuild(c.args);
        EXPECT_EQ(c.game_dir, std::string(COM_GameDir));
        EXPECT_EQ(c.save_dir, std::string(COM_SaveDir));
    }
}

TEST_F(FilesTest, GameNameCannotLeaveTheBase) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "base")});
    Pak("/escape/pak0.pak", {PakWriter_Text("a.txt", "escaped")});
    Init();
    // The names try a leading parent reference, an absolute path, and a parent reference behind a
    // harmless first component. Each must leave the search path as if -game had not been given.
    for (const char* game : {"../escape", "/escape", "mod/../../escape"}) {
        SCOPED_TRACE(game);
        Rebuild({"-game", game});
        EXPECT_EQ((std::vector<std::string>{"/Torvi II/data1/pak0.pak", "/Torvi II/data1"}), Entries());
        EXPECT_EQ("base", Read("a.txt"));
    }
}

TEST_F(FilesTest, PathSwitchReplacesTheSearchPath) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "base")});
    Loose("/other/a.txt", "other");
    Loose("/other/o.txt", "other-o");
    Pak("/extra/x.pak", {PakWriter_Text("a.txt", "extra")});
    // Words after -path are taken up to the next switch or "+" command, so "/ignored" behind
    // "+map" is not added. Later words go in front, which puts x.pak before /other.
    Init({"-path", "/other", "/extra/x.pak", "+map", "e1m1", "/ignored"});
    EXPECT_EQ((std::vector<std::string>{"/extra/x.pak", "/other"}), Entries());
    EXPECT_EQ("extra", Read("a.txt"));
    EXPECT_EQ("other-o", Read("o.txt"));
    // The replaced pak's slot is given back: only the new pak holds one.
    EXPECT_EQ(1, OpenSlots());
}

TEST_F(FilesTest, PathSwitchNeedsItsPaks) {
    // With -path a missing pak is fatal, while a missing numbered pak just ends the numbering.
    EXPECT_EQ("Couldn't load packfile: /nope.pak", FatalMessage([&] { Init({"-path", "/nope.pak"}); }));
}

TEST_F(FilesTest, ProgHackSkipsTheNewestEntryForProgsOnly) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("progs.dat", "old"), PakWriter_Text("a.txt", "a0")});
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("progs.dat", "new"), PakWriter_Text("a.txt", "a1")});
    Init({"-proghack"});
    EXPECT_EQ(1, COM_ProgHack);
    // The lookup of progs.dat passes over pak1, the front entry, and finds the copy in pak0. a.txt
    // is looked up as usual and still comes from pak1.
    EXPECT_EQ("old", Read("progs.dat"));
    EXPECT_EQ("a1", Read("a.txt"));
}

TEST_F(FilesTest, WithoutProgHackProgsComesFromTheNewestPak) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("progs.dat", "old")});
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("progs.dat", "new")});
    Init();
    // The same two versions of progs.dat without the switch: the front pak gives its copy.
    EXPECT_EQ(0, COM_ProgHack);
    EXPECT_EQ("new", Read("progs.dat"));
}

TEST_F(FilesTest, CacheDirectoryKeepsCopiesOfLooseFiles) {
    Loose("/Torvi II/data1/maps/x.bsp", "level");
    Init({"-cachedir", "/cache"});
    EXPECT_EQ("/cache", std::string(COM_CacheDir));
    EXPECT_EQ("level", Read("maps/x.bsp"));
    // The copy lies under the cache directory at the file's full device path, so files of the same
    // name from different directories stay apart.
    EXPECT_EQ("level", HostText("/cache/Torvi II/data1/maps/x.bsp"));
    // From then on the copy is what is read.
    Loose("/cache/Torvi II/data1/maps/x.bsp", "cached");
    EXPECT_EQ("cached", Read("maps/x.bsp"));
    EXPECT_EQ("cached", ReadStream("maps/x.bsp"));
}

TEST_F(FilesTest, CacheDirectorySwitchWithoutAValue) {
    Loose("/Torvi II/data1/a.txt", "a");
    // The switch is followed by another switch, by nothing, and by a path with parent references.
    // In each case caching stays off and files load straight from their directory.
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"-cachedir", "-game"}}, {{"-cachedir"}}, {{"-cachedir", "/c/../../up"}}};
    Init();
    for (const Case& c : cases) {
        Rebuild(c.args);
        EXPECT_EQ("", std::string(COM_CacheDir));
        EXPECT_EQ("a", Read("a.txt"));
    }
}

// ---- Finding and handles ----------------------------------------------------------

TEST_F(FilesTest, FindFileTakesExactlyOneOutput) {
    Init();
    int handle;
    FILE* file;
    // The lookup gives either a slot or a stream, so asking for both or for neither is a caller's
    // mistake and ends in a fatal error.
    EXPECT_EQ("COM_FindFile: both handle and file set", FatalMessage([&] { COM_FindFile("a", &handle, &file); }));
    EXPECT_EQ("COM_FindFile: neither handle or file set", FatalMessage([&] { COM_FindFile("a", nullptr, nullptr); }));
}

TEST_F(FilesTest, NamesFromOutsideNeverLeaveTheSearchPath) {
    // The targets really exist: from data1, "../secret.txt" would reach this file and
    // "../../top.txt" the next one. A missing result therefore means the name was refused, not
    // that nothing was there.
    Loose("/Torvi II/secret.txt", "secret");
    Loose("/top.txt", "top");
    Loose("/Torvi II/data1/ok.txt", "ok");
    Init();
    for (const char* name : {"../secret.txt", "..\\secret.txt", "../../top.txt", "/top.txt", "\\top.txt",
                             "c:/top.txt", "sub/../../secret.txt"}) {
        // Starting at 0 shows that a failed open stores -1 in the handle itself, besides returning
        // it.
        int handle = 0;
        EXPECT_EQ(-1, COM_OpenFile(name, &handle)) << name;
        EXPECT_EQ(-1, handle) << name;
        EXPECT_EQ("<missing>", Read(name)) << name;
        EXPECT_EQ("<missing>", ReadStream(name)) << name;
    }
    EXPECT_EQ("ok", Read("ok.txt"));
}

TEST_F(FilesTest, PakHandlesShareThePaksSlotAndStayOpen) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "alpha"), PakWriter_Text("b.txt", "beta")});
    Loose("/Torvi II/data1/c.txt", "gamma");
    Init();
    ASSERT_EQ(1, OpenSlots());
    // There is one pak, so it is the front entry and its slot is what each open of a member should
    // return.
    const int pak_slot = COM_SearchPaths->pack->slot;

    int handle;
    ASSERT_EQ(4, COM_OpenFile("b.txt", &handle));
    EXPECT_EQ(pak_slot, handle);
    EXPECT_EQ(4, COM_FileSize);
    // The zero fill supplies the terminator, since the read stores just the four bytes of "beta".
    char text[8] = {};
    EXPECT_EQ(4, Sys_ReadFile(handle, text, 4));
    EXPECT_STREQ("beta", text);
    // Closing a member must leave the pak open, as the slot serves its other members too. The
    // count below stays at 1.
    COM_CloseFile(handle);
    EXPECT_EQ(1, OpenSlots());

    // A loose file gets a slot of its own, so the count rises to 2 and falls back on closing.
    ASSERT_EQ(5, COM_OpenFile("c.txt", &handle));
    EXPECT_NE(pak_slot, handle);
    EXPECT_EQ(2, OpenSlots());
    COM_CloseFile(handle);
    EXPECT_EQ(1, OpenSlots());

    // Streams are the caller's own: the pak's slot is not involved.
    FILE* f = nullptr;
    ASSERT_EQ(5, COM_FOpenFile("a.txt", &f));
    EXPECT_EQ(1, OpenSlots());
    fclose(f);
}

TEST_F(FilesTest, LookupsReportOnTheSystemConsole) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "a"), PakWriter_Text("b.txt", "b")});
    Loose("/Torvi II/data1/c.txt", "c");
    CaptureConsole();
    Init();
    // One lookup each for a pak member, a loose file and a missing name, as each prints a
    // different line.
    Read("a.txt");
    Read("c.txt");
    Read("none.txt");
    std::string text = DevTest_ConsoleText();
    EXPECT_NE(std::string::npos, text.find("Added packfile /Torvi II/data1/pak0.pak (2 files)\n")) << text;
    EXPECT_NE(std::string::npos, text.find("PackFile: /Torvi II/data1/pak0.pak : a.txt\n")) << text;
    EXPECT_NE(std::string::npos, text.find("FindFile: /Torvi II/data1/c.txt\n")) << text;
    EXPECT_NE(std::string::npos, text.find("FindFile: can't find none.txt\n")) << text;
}

TEST_F(FilesTest, PathCommandListsTheSearchPath) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "a"), PakWriter_Text("b.txt", "b")});
    Pak("/Torvi II/data1/pak1.pak", {PakWriter_Text("c.txt", "c")});
    CaptureConsole();
    Init();
    // The captured text includes what start-up printed, so its length is kept and cut off to leave
    // the command's own output.
    const std::string before = DevTest_ConsoleText();
    Cmd_ExecuteLine("path", CMDSRC_LOCAL);
    const std::string text = DevTest_ConsoleText().substr(before.size());
    EXPECT_EQ(
        "Current search path:\n"
        "/Torvi II/data1/pak1.pak (1 files)\n"
        "/Torvi II/data1/pak0.pak (2 files)\n"
        "/Torvi II/data1\n",
        text);
    // File system start-up registers this variable; its server flag is checked as well as its
    // text.
    Cvar* gamedir = Cvar_Find("*gamedir");
    ASSERT_NE(nullptr, gamedir);
    EXPECT_STREQ("T2save", gamedir->text);
    EXPECT_EQ(1, gamedir->server);
}

// ---- Loading into memory --------------------------------------------------------

TEST_F(FilesTest, LoadFileIntoEveryMemoryKind) {
    std::string data(100, 'x');
    // A repeating alphabet instead of one letter, so that data copied from a wrong offset would
    // not compare equal.
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)('A' + i % 26);
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("maps/data.bin", data)});
    Init();

    CacheHandle cache{};
    // 100 bytes of data and the terminator fit exactly. The last case offers 100 bytes, one too
    // few, and expects the load to use temporary hunk memory instead of failing.
    uint8_t buffer[101];
    struct Case {
        const char* kind;
        std::function<uint8_t*()> load;
        std::function<bool(uint8_t*)> where;
    } cases[] = {
        {"zone", [] { return COM_LoadFile("maps/data.bin", LOAD_ZONE, nullptr); },
         [](uint8_t* p) {
             // A zone block must lie strictly inside the main zone, behind the zone's own header.
             auto* z = reinterpret_cast<uint8_t*>(Zone_Main);
             return p > z && p < z + Zone_Main->size;
         }},
        {"hunk", [] { return COM_LoadHunkFile("maps/data.bin"); },
         [](uint8_t* p) {
             // The block's header sits directly before its data, so stepping back one header
             // reaches it. The 13 compared characters are the whole of "maps/data.bin".
             HunkHeader* h = reinterpret_cast<HunkHeader*>(p) - 1;
             return p < Hunk_Base + Hunk_LowUsed && !memcmp(h->name, "maps/data.bin", 13);
         }},
        {"temp", [] { return COM_LoadTempFile("maps/data.bin"); },
         [](uint8_t* p) { return Hunk_TempActive && p >= Hunk_Base + Hunk_Size - Hunk_HighUsed; }},
        {"cache", [&] {
             // The load fills the handle rather than returning a pointer. Cache memory lies
             // between the low and the high part of the hunk, which the range check below
             // expresses.
             COM_LoadCacheFile("maps/data.bin", &cache);
             return static_cast<uint8_t*>(cache.data);
         },
         [](uint8_t* p) { return p > Hunk_Base + Hunk_LowUsed && p < Hunk_Base + Hunk_Size - Hunk_HighUsed; }},
        {"buffer", [&] { return COM_LoadIntoBuffer("maps/data.bin", buffer, sizeof buffer); },
         [&](uint8_t* p) { return p == buffer; }},
        {"buffer one short", [&] { return COM_LoadIntoBuffer("maps/data.bin", buffer, sizeof buffer - 1); },
         [&](uint8_t* p) { return p != buffer && p >= Hunk_Base + Hunk_Size - Hunk_HighUsed; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Filling with a non-zero byte means the terminator check passes just when the load itself
        // wrote the zero.
        memset(buffer, 0xEE, sizeof buffer);
        uint8_t* p = c.load();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(data, std::string(reinterpret_cast<char*>(p), data.size()));
        EXPECT_EQ(0, p[data.size()]);
        EXPECT_TRUE(c.where(p));
        EXPECT_EQ(100, COM_FileSize);
    }
    int32_t length = 0;
    uint8_t* p = COM_LoadHunkFileSize("maps/data.bin", &length);
    EXPECT_EQ(100, length);
    EXPECT_EQ(0, p[100]);
}

TEST_F(FilesTest, EmptyAndMissingFiles) {
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("empty.txt", "")});
    Loose("/Torvi II/data1/loose-empty.txt", "");
    Init();
    for (const char* name : {"empty.txt", "loose-empty.txt"}) {
        int32_t length = -2;
        // The low mark is read inside the loop, so each file's own growth is measured.
        const int32_t low = Hunk_LowUsed;
        uint8_t* p = COM_LoadFile(name, LOAD_HUNK, &length);
        ASSERT_NE(nullptr, p) << name;
        EXPECT_EQ(0, length);
        EXPECT_EQ(0, p[0]);
        // An empty file still needs one byte for its terminator, which takes 16 bytes besides the
        // header.
        EXPECT_EQ((int32_t)(sizeof(HunkHeader) + 16), Hunk_LowUsed - low);
    }
    int32_t length = 0;
    EXPECT_EQ(nullptr, COM_LoadFile("nothing.txt", LOAD_HUNK, &length));
    EXPECT_EQ(-1, length);
    CacheHandle cache{};
    COM_LoadCacheFile("nothing.txt", &cache);
    EXPECT_EQ(nullptr, cache.data);
    // One slot is the pak's; the empty loose file and the failed lookups have left nothing open.
    EXPECT_EQ(1, OpenSlots());
}

TEST_F(FilesTest, LoadFileFailures) {
    // big.bin is as large as the whole memory block, so no load of it can succeed, whatever else
    // is in use.
    Pak("/Torvi II/data1/pak0.pak", {PakWriter_Text("a.txt", "a"), PakMember{"big.bin", std::vector<uint8_t>(kMemory, 1)}});
    Init();
    // The values 5 and -1 lie just outside the range of memory kinds, one at each end.
    EXPECT_EQ("COM_LoadFile: bad usehunk", FatalMessage([] { COM_LoadFile("a.txt", 5, nullptr); }));
    EXPECT_EQ("COM_LoadFile: bad usehunk", FatalMessage([] { COM_LoadFile("a.txt", -1, nullptr); }));
    EXPECT_EQ("COM_LoadFile: not enough space for big.bin", FatalMessage([] { COM_LoadTempFile("big.bin"); }));
}

TEST_F(FilesTest, ACompressedMemberCutShortIsAnError) {
    // The directory promises more than the compressed pak holds: the length of
    // a gzip stream is unknown until it is read.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PakWriter_Build({PakWriter_Text("a.txt", "abc")}, &bytes));
    const int32_t dirofs = GetLong(bytes, 4);
    // A directory entry has 64 bytes: 56 for the name, then the position, then the length at
    // offset 60. This makes a.txt claim 1000 bytes where it has three.
    PutLong(bytes, (size_t)dirofs + 60, 1000);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PakWriter_Gzip(bytes, &packed));
    RawFile("/Torvi II/data1/pak0.pak.gz", packed);
    Init();
    const std::string message = FatalMessage([] { COM_LoadTempFile("a.txt"); });
    EXPECT_NE(std::string::npos, message.find("COM_LoadFile: couldn't read a.txt")) << message;
    // The stream variant ends where the data ends.
    FILE* f = nullptr;
    // The reported length comes from the directory, so it is 1000 even though fewer bytes can be
    // read.
    ASSERT_EQ(1000, COM_FOpenFile("a.txt", &f));
    char text[2000];
    EXPECT_GT(1000u, fread(text, 1, sizeof text, f));
    fclose(f);
}

// ---- Malformed pack directories --------------------------------------------------

TEST_F(FilesTest, MalformedPackDirectoriesAreClearErrors) {
    std::vector<uint8_t> valid;
    ASSERT_TRUE(PakWriter_Build({PakWriter_Text("a.txt", "hello"), PakWriter_Text("b.txt", "world")}, &valid));
    // The header holds an id, the directory's offset at byte 4 and its length at byte 8. The cases
    // below change those fields or the 64-byte entries behind this offset.
    const int32_t dir = GetLong(valid, 4);
    const int32_t size = (int32_t)valid.size();

    // Each case damages one thing in a copy of a valid two-file pack and names a part of the
    // expected error. A length of INT32_MAX reports 33554431 files, INT32_MAX / 64 rounded down,
    // so the file count is judged before the length's raggedness. "member past the end" counts on
    // a first file at byte 12: length size - 11 ends at size + 1. Cases that add up beyond
    // INT32_MAX must be refused too, not wrap to a small sum.
    struct Case {
        const char* what;
        bool gzip;
        // The edit happens before any compression, so the compressed cases carry a damaged pack
        // inside a valid gzip stream.
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;  // expected within the error; null: loads
    } cases[] = {
        {"valid", false, [](auto&) {}, nullptr},
        {"valid compressed", true, [](auto&) {}, nullptr},
        {"no files", false, [](auto& b) { b.resize(12); PutLong(b, 4, 12); PutLong(b, 8, 0); }, nullptr},
        {"short header", false, [](auto& b) { b.resize(8); }, "is not a packfile"},
        {"empty file", false, [](auto& b) { b.clear(); }, "is not a packfile"},
        {"bad id", false, [](auto& b) { b[0] = 'K'; }, "is not a packfile"},
        {"too many files", false, [](auto& b) { PutLong(b, 8, 2049 * 64); }, "has 2049 files"},
        {"huge directory length", false, [](auto& b) { PutLong(b, 8, INT32_MAX); }, "has 33554431 files"},
        {"negative directory length", false, [](auto& b) { PutLong(b, 8, -64); }, "bad directory"},
        {"most negative directory length", false, [](auto& b) { PutLong(b, 8, INT32_MIN); }, "bad directory"},
        {"negative directory offset", false, [](auto& b) { PutLong(b, 4, -1); }, "bad directory"},
        {"ragged directory length", false, [](auto& b) { PutLong(b, 8, 65); }, "bad directory"},
        {"directory past the end", false, [&](auto& b) { PutLong(b, 4, size - 64); }, "bad directory"},
        {"directory offset wraps", false, [](auto& b) { PutLong(b, 4, INT32_MAX); }, "bad directory"},
        {"unterminated name", false, [&](auto& b) { memset(b.data() + dir + 64, 'n', 56); }, "file 1 has an unterminated name"},
        {"negative position", false, [&](auto& b) { PutLong(b, dir + 56, -5); }, "file 0 (a.txt) lies outside the pack"},
        {"negative length", false, [&](auto& b) { PutLong(b, dir + 64 + 60, -1); }, "file 1 (b.txt) lies outside the pack"},
        {"member past the end", false, [&](auto& b) { PutLong(b, dir + 60, size - 12 + 1); }, "file 0 (a.txt) lies outside"},
        {"member wraps", false, [&](auto& b) { PutLong(b, dir + 56, INT32_MAX); PutLong(b, dir + 60, INT32_MAX); },
         "lies outside"},
        {"compressed member wraps", true,
         [&](auto& b) { PutLong(b, dir + 56, INT32_MAX - 2); PutLong(b, dir + 60, 3); }, "lies outside"},
        {"compressed directory cut short", true, [&](auto& b) { b.resize((size_t)dir + 100); }, "short read of its directory"},
        {"compressed directory past the end", true, [](auto& b) { PutLong(b, 4, 1 << 20); }, "short read of its directory"},
        {"compressed too many files", true, [](auto& b) { PutLong(b, 8, 4096 * 64); }, "has 4096 files"},
    };

    Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the valid bytes each time, so the damage of one case does not carry over
        // into the next.
        std::vector<uint8_t> bytes = valid;
        c.damage(bytes);
        std::string path = c.gzip ? "/Torvi II/data1/test.pak.gz" : "/Torvi II/data1/test.pak";
        if (c.gzip) {
            std::vector<uint8_t> packed;
            ASSERT_TRUE(PakWriter_Gzip(bytes, &packed));
            bytes.swap(packed);
        }
        RawFile(path, bytes);
        const int slots = OpenSlots();
        // The filler shows that the call writes the buffer: it must be empty after success, not
        // merely unchanged.
        char error[1024] = "untouched";
        Pack* pack = COM_OpenPackFile(path.c_str(), error, sizeof error);
        if (!c.message) {
            ASSERT_NE(nullptr, pack) << error;
            EXPECT_STREQ("", error);
            EXPECT_EQ(slots + 1, OpenSlots());
            // An accepted pack keeps its slot, so the test closes it before the next case counts
            // slots.
            Sys_CloseFile(pack->slot);
            continue;
        }
        EXPECT_EQ(nullptr, pack);
        EXPECT_NE(nullptr, strstr(error, c.message)) << error;
        // The error has to name the pack as well as the problem, so that a user with many paks can
        // find the bad one.
        EXPECT_NE(nullptr, strstr(error, path.c_str())) << error;
        // A refused pack gives its slot back.
        EXPECT_EQ(slots, OpenSlots());
    }
    char error[64] = "untouched";
    // A file that is not there gives null with an empty error. That lets a caller tell the normal
    // end of pak numbering from a damaged pack.
    EXPECT_EQ(nullptr, COM_OpenPackFile("/Torvi II/data1/absent.pak", error, sizeof error));
    EXPECT_STREQ("", error);
}

TEST_F(FilesTest, ABadPakStopsStartUp) {
    // The twelve characters are as long as a pack header, so the refusal comes from the wrong id
    // and not from a short read.
    std::vector<uint8_t> bytes = Bytes("NOTAPACKFILE");
    RawFile("/Torvi II/data1/pak0.pak", bytes);
    EXPECT_EQ("/Torvi II/data1/pak0.pak is not a packfile", FatalMessage([&] { Init(); }));
}

TEST_F(FilesTest, APakOfTooManyFilesStopsStartUp) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PakWriter_Build({PakWriter_Text("a.txt", "a")}, &bytes));
    // Just the directory length is changed: 192000 bytes at 64 each make 3000 files, far more than
    // the file holds.
    PutLong(bytes, 8, 3000 * 64);
    RawFile("/Torvi II/data1/pak0.pak", bytes);
    EXPECT_EQ("/Torvi II/data1/pak0.pak has 3000 files", FatalMessage([&] { Init(); }));
}

// ---- Writing --------------------------------------------------------------------

TEST_F(FilesTest, WriteFileGoesToTheGameDirectory) {
    // The directory is made by hand because writing a file does not create one.
    MakeDirs("/Torvi II/data1");
    CaptureConsole();
    Init();
    const std::string cfg = "bind w +forward\n";
    EXPECT_TRUE(COM_WriteFile("config.cfg", cfg.data(), (int32_t)cfg.size()));
    EXPECT_EQ(cfg, HostText("/Torvi II/data1/config.cfg"));
    // Replaced, not appended.
    EXPECT_TRUE(COM_WriteFile("config.cfg", "x", 1));
    EXPECT_EQ("x", HostText("/Torvi II/data1/config.cfg"));
    EXPECT_TRUE(COM_WriteFile("empty.dat", "", 0));
    EXPECT_TRUE(HostExists("/Torvi II/data1/empty.dat"));

    // No directory is made for it.
    EXPECT_FALSE(COM_WriteFile("shots/torvi00.pcx", "pcx", 3));
    // The same write that failed above succeeds once the parent directory exists.
    COM_CreatePath("/Torvi II/data1/shots/torvi00.pcx");
    EXPECT_TRUE(COM_WriteFile("shots/torvi00.pcx", "pcx", 3));
    EXPECT_EQ("pcx", HostText("/Torvi II/data1/shots/torvi00.pcx"));

    for (const char* name : {"../evil.cfg", "/evil.cfg", "shots/../../evil.cfg", ""}) {
        EXPECT_FALSE(COM_WriteFile(name, "evil", 4)) << name;
    }
    // This is where "../evil.cfg" and "shots/../../evil.cfg" would land from data1; the next line
    // checks the target of the absolute name.
    EXPECT_FALSE(HostExists("/Torvi II/evil.cfg"));
    EXPECT_FALSE(HostExists("/evil.cfg"));
    // No paks are in use here, so failed and successful writes alike must leave no slot open.
    EXPECT_EQ(0, OpenSlots());

    std::string text = DevTest_ConsoleText();
    EXPECT_NE(std::string::npos, text.find("COM_WriteFile: /Torvi II/data1/config.cfg\n")) << text;
    // A write that fails on the device reports the full path, while a refused name is reported as
    // the caller gave it.
    EXPECT_NE(std::string::npos, text.find("COM_WriteFile: failed on /Torvi II/data1/shots/torvi00.pcx\n")) << text;
    EXPECT_NE(std::string::npos, text.find("COM_WriteFile: failed on ../evil.cfg\n")) << text;
}

TEST_F(FilesTest, CreatePathMakesEveryParentButNotTheLast) {
    Init();
    COM_CreatePath("/a/b/c/file.txt");
    EXPECT_TRUE(HostExists("/a/b/c"));
    // The last component is taken as a file name and left alone, so the caller can create the file
    // itself.
    EXPECT_FALSE(HostExists("/a/b/c/file.txt"));
    // Both kinds of slash separate directories, and they may be mixed in one path.
    COM_CreatePath("/d\\e/f");
    EXPECT_TRUE(HostExists("/d/e"));
    EXPECT_FALSE(HostExists("/d/e/f"));
    // Existing directories and a name that does not fit are no error.
    COM_CreatePath("/a/b/c/file.txt");
    COM_CreatePath(std::string(2000, 'x').c_str());
}

TEST_F(FilesTest, CopyFileInPieces) {
    Init();
    std::string data;
    // 10000 bytes: two pieces of 4096 and a last one of 1808, so a copy loop must handle full
    // pieces and a short end. The byte pattern repeats every 256 bytes.
    for (int i = 0; i < 4096 * 2 + 1808; i++) data += (char)(i * 31);
    Loose("/src/data.bin", data);
    // Neither /dst nor /dst/deep exists yet, so the copy has to create the parents of its
    // destination.
    EXPECT_TRUE(COM_CopyFile("/src/data.bin", "/dst/deep/data.bin"));
    EXPECT_EQ(data, HostText("/dst/deep/data.bin"));
    Loose("/src/empty.bin", "");
    EXPECT_TRUE(COM_CopyFile("/src/empty.bin", "/dst/empty.bin"));
    EXPECT_EQ("", HostText("/dst/empty.bin"));

    // A file where a directory must go: the destination cannot be created.
    Loose("/blocked", "file");
    EXPECT_FALSE(COM_CopyFile("/src/data.bin", "/blocked/data.bin"));
    // A missing source must be noticed before the destination is created, or an empty file would
    // be left behind.
    EXPECT_FALSE(COM_CopyFile("/src/missing.bin", "/dst/missing.bin"));
    EXPECT_FALSE(HostExists("/dst/missing.bin"));
    // The failed copies are included here: whichever side could not be opened, the other must not
    // stay open.
    EXPECT_EQ(0, OpenSlots());
}

}  // namespace
