// mkdata's command line: one device root, --gzip, and a usage line for
// anything else, which never becomes a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the mkdata program through the shell inside a temporary directory and judges it by exit
// code, printed text and what it leaves on disk. Run sends both output streams to dot files in
// that directory and deletes them before it returns, so Entries, called afterwards, counts just
// what the program itself created. The fixture makes the directory before a test and removes it
// after. Both tests are skipped when TORVI_MKDATA is empty.
struct MkdataRun {
    int code;
    std::string out, err;
};

struct MkdataTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char templ[] = "/tmp/torvi-mkdata-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    MkdataRun Run(const std::string& args) {
        std::string command = "cd '" + dir + "' && '" TORVI_MKDATA "' " + args + " > .out 2> .err";
        int status = std::system(command.c_str());
        // WEXITSTATUS means something only after a normal exit. Otherwise the code becomes -1,
        // which no exit status (0 to 255) can equal.
        MkdataRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(dir + "/.out"), Read(dir + "/.err")};
        unlink((dir + "/.out").c_str());
        unlink((dir + "/.err").c_str());
        return r;
    }
    // Nothing but what the run left: no folder was written.
    int Entries() {
        int n = 0;
        std::string listing = dir + "/.list";
        std::system(("ls -A '" + dir + "' > '" + listing + "'").c_str());
        std::istringstream lines(Read(listing));
        // The shell creates .list before ls starts, so ls reports it too; that line adds 0 and any
        // other entry adds 1.
        for (std::string line; std::getline(lines, line);) n += line != ".list";
        unlink(listing.c_str());
        return n;
    }
};

TEST_F(MkdataTest, OptionsItDoesNotKnowGetTheUsageAndWriteNothing) {
    if (!*TORVI_MKDATA) GTEST_SKIP() << "no mkdata";
    // The shell splits these strings: "one two" arrives as two roots, and the last case as no
    // argument at all.
    const char* cases[] = {"--help", "-h", "-x", "--gzip --bogus", "-- root", "one two", ""};
    for (const char* args : cases) {
        MkdataRun r = Run(args);
        EXPECT_NE(0, r.code) << args;
        EXPECT_NE(std::string::npos, (r.out + r.err).find("usage: mkdata [--gzip] ROOT")) << args;
        EXPECT_EQ(0, Entries()) << args;
    }
}

TEST_F(MkdataTest, ARootAndGzipWriteTheSampleGame) {
    if (!*TORVI_MKDATA) GTEST_SKIP() << "no mkdata";
    struct stat st;
    MkdataRun plain = Run("plain");
    EXPECT_EQ(0, plain.code) << plain.err;
    EXPECT_EQ(0, stat((dir + "/plain/Torvi II/data1/pak0.pak").c_str(), &st));
    MkdataRun packed = Run("--gzip packed");
    EXPECT_EQ(0, packed.code) << packed.err;
    EXPECT_EQ(0, stat((dir + "/packed/Torvi II/data1/pak0.pak.gz").c_str(), &st));
}

}  // namespace
