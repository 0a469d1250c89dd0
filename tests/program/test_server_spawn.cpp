// Whole-program runs of torvi starting levels on the sample data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sample_data.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ProgramRun {
    int exit_code = -1;
    std::string out, err;
};

struct ServerSpawnProgramTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        char templ[] = "/tmp/torvi-spawn-XXXXXX";
        root = mkdtemp(templ);
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // torvi in the root, headless, on the virtual clock, with the arguments and extra environment.
    ProgramRun Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, int timeout_s = 120) {
        const std::string out_path = root + "/.out", err_path = root + "/.err";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(root.c_str()) != 0) _exit(127);
            int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = open("/dev/null", O_RDONLY);
            dup2(o, 1);
            dup2(e, 2);
            dup2(in, 0);
            setenv("TORVI_ROOT", root.c_str(), 1);
            setenv("TORVI_VIDEO", "headless", 1);
            setenv("TORVI_CLOCK", "virtual", 1);
            for (const std::string& kv : env) putenv(strdup(kv.c_str()));
            std::vector<char*> argv;
            argv.push_back(strdup(TORVI_EXE));
            for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
            argv.push_back(nullptr);
            execv(TORVI_EXE, argv.data());
            _exit(127);
        }
        ProgramRun run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "torvi did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadText(out_path);
        run.err = ReadText(err_path);
        return run;
    }

    // "+wait" n times: n host frames pass before the next command.
    static std::vector<std::string> Frames(std::vector<std::string> args, int n) {
        for (int i = 0; i < n; i++) args.push_back("+wait");
        return args;
    }
    static void Append(std::vector<std::string>* args, std::initializer_list<const char*> more) {
        for (const char* a : more) args->push_back(a);
    }
    static size_t Find(const std::string& text, const std::string& what, size_t from = 0) {
        return text.find(what, from);
    }
    static double ServerTime(const std::string& edict_list) {
        const size_t at = edict_list.find("Server Time: ");
        return at == std::string::npos ? -1 : atof(edict_list.c_str() + at + 13);
    }
};

TEST_F(ServerSpawnProgramTest, DedicatedServerSpawnsTheSampleLevelAndRunsUntilQuit) {
    std::vector<std::string> args = Frames({"-dedicated", "+map", "start"}, 30);
    Append(&args, {"+sv_edicts", "+quit"});
    const ProgramRun r = Start(args);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const char* in_order[] = {"SpawnServer: start\n", "Loaded progs.dat (26905 crc: 1.12)\n",
                              "PackFile: /Torvi II/data1/pak0.pak : maps/start.bsp\n",
                              "PackFile: /Torvi II/data1/pak0.pak : models/player.mdl\n", "0 entities inhibited\n",
                              "Server spawned.\n"};
    size_t at = 0;
    for (const char* text : in_order) {
        const size_t found = Find(r.out, text, at);
        ASSERT_NE(std::string::npos, found) << text << " in " << r.out;
        at = found;
    }
    EXPECT_EQ(std::string::npos, Find(r.out, "No spawn function")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "No classname")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "is not a field")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "not precached")) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "rror")) << r.out;

    // The level kept running server steps: its clock went on past the two
    // settle frames, and every entity of the level text is in the list.
    const std::string list = ReadText(root + "/edicts.txt");
    EXPECT_GT(ServerTime(list), 1.5) << list.substr(0, 80);
    for (const char* entity : {"info_player_start", "light", "func_door", "misc_figure"})
        EXPECT_NE(std::string::npos, list.find(entity)) << entity;
    EXPECT_NE(std::string::npos, list.find("func_door                      *1 ")) << list;
    EXPECT_NE(std::string::npos, list.find("misc_figure                    models/player.mdl")) << list;
}

TEST_F(ServerSpawnProgramTest, AMissingOrOverlongLevelLeavesTheServerReadyForTheNextMap) {
    std::vector<std::string> args = {"-dedicated", "+map", "nothere", "+wait", "+sv_edicts",
                                     "+map", std::string(70, 'x'), "+wait", "+map", "start"};
    args = Frames(args, 3);
    Append(&args, {"+sv_edicts", "+quit"});
    const ProgramRun r = Start(args);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const size_t missing = Find(r.out, "Couldn't spawn server maps/nothere.bsp\n");
    ASSERT_NE(std::string::npos, missing) << r.out;
    const size_t refused = Find(r.out, "This command can only be executed on a server running a map\n", missing);
    ASSERT_NE(std::string::npos, refused) << r.out;
    const size_t too_long = Find(r.out, "Map name too long: " + std::string(70, 'x') + "\n", refused);
    ASSERT_NE(std::string::npos, too_long) << r.out;
    EXPECT_EQ(std::string::npos, Find(r.out, "SpawnServer: xxx")) << r.out;
    const size_t spawned = Find(r.out, "SpawnServer: start\n", too_long);
    ASSERT_NE(std::string::npos, spawned) << r.out;
    EXPECT_NE(std::string::npos, Find(r.out, "Server spawned.\n", spawned)) << r.out;
    EXPECT_NE(std::string::npos, ReadText(root + "/edicts.txt").find("misc_figure"));
}

TEST_F(ServerSpawnProgramTest, DedicatedLevelStaysUpUntilTheQuitMessage) {
    const std::string script = root + "/input.txt";
    std::ofstream(script) << "3.0 quit\n";
    const ProgramRun r = Start({"-dedicated", "+map", "start"}, {"TORVI_SCRIPT=" + script});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, Find(r.out, "Server spawned.\n")) << r.out;
}

TEST_F(ServerSpawnProgramTest, TheHeadlessProgramSpawnsTheSampleLevel) {
    const std::string script = root + "/input.txt";
    std::ofstream(script) << "3.0 quit\n";
    std::vector<std::string> args = Frames({"-heapsize", "8000", "+map", "start"}, 5);
    Append(&args, {"+sv_edicts"});
    const ProgramRun r = Start(args, {"TORVI_SCRIPT=" + script});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const std::string list = ReadText(root + "/edicts.txt");
    EXPECT_EQ(0u, list.find("Number of Edicts: 37\n")) << list.substr(0, 80);
    EXPECT_NE(std::string::npos, list.find("func_door")) << list;
}

}  // namespace
