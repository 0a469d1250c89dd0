// Whole-program runs of the torvi executable, headless.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sample_data.h"

namespace {

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ProgramTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        char templ[] = "/tmp/torvi-prog-XXXXXX";
        root = mkdtemp(templ);
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // Runs torvi in the root with the arguments and extra environment; sends
    // SIGTERM once `stop_when` appears on standard output (if given).
    RunResult Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& stop_when = "", int timeout_s = 120) {
        std::string out_path = root + "/.out", err_path = root + "/.err";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(root.c_str()) != 0) _exit(127);
            int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            setenv("TORVI_ROOT", root.c_str(), 1);
            setenv("TORVI_VIDEO", "headless", 1);
            for (const std::string& kv : env) putenv(strdup(kv.c_str()));
            std::vector<char*> argv;
            argv.push_back(strdup(TORVI_EXE));
            for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
            argv.push_back(nullptr);
            execv(TORVI_EXE, argv.data());
            _exit(127);
        }
        RunResult run;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        bool signalled = false;
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (!stop_when.empty() && !signalled && ReadAll(out_path).find(stop_when) != std::string::npos) {
                kill(pid, SIGTERM);
                signalled = true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "torvi did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(out_path);
        run.err = ReadAll(err_path);
        return run;
    }
};

TEST_F(ProgramTest, DedicatedServerStartsAndStopsCleanlyOnSigterm) {
    RunResult r = Start({"-dedicated"}, {}, "Initialized");
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(0u, r.out.find("Host_Init\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("======== Torvi II Initialized =========\n")) << r.out;
}

TEST_F(ProgramTest, DedicatedServerRunsTheStartUpScriptAndQuits) {
    for (bool gzip : {false, true}) {
        std::system(("rm -rf '" + root + "/Torvi II'").c_str());
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, gzip, &error)) << error;
        RunResult r = Start({"-dedicated", "+echo", "hello", "+quit"}, {"TORVI_CLOCK=virtual"});
        EXPECT_EQ(0, r.exit_code) << r.err;
        const char* in_order[] = {"Host_Init\n", "pak0.pak", "======== Torvi II Initialized =========\n",
                                  "execing torvi.rc\n", "execing default.cfg\n", "hello \n"};
        size_t at = 0;
        for (const char* text : in_order) {
            size_t found = r.out.find(text, at);
            ASSERT_NE(std::string::npos, found) << text << " in " << r.out;
            at = found;
        }
        // A dedicated server writes no configuration.
        EXPECT_EQ("", ReadAll(root + "/Torvi II/data1/config.cfg"));
    }
}

TEST_F(ProgramTest, DedicatedServerQuitsFromAScript) {
    // A loose autoexec.cfg beside the pack; torvi.rc runs it.
    std::ofstream(root + "/Torvi II/data1/autoexec.cfg") << "echo leaving\nquit\necho never\n";
    RunResult r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("execing autoexec.cfg\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("leaving \n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("never")) << r.out;
}

TEST_F(ProgramTest, MissingDataIsFatal) {
    std::system(("rm -rf '" + root + "/Torvi II'").c_str());
    RunResult r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find("ERROR: W_LoadWadFile: couldn't load gfx.wad")) << r.out;
}

TEST_F(ProgramTest, DedicatedFatalErrorWaitsAMinuteAndExitsWithOne) {
    RunResult r = Start({"-dedicated", "-heapsize", "5000"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code) << r.err;
    const std::string stars(35, '*');
    EXPECT_EQ("\n" + stars + "\nERROR: Not enough memory free; check disk space\n\nPress Enter to exit\n" + stars + "\n",
              r.out);
}

TEST_F(ProgramTest, HeadlessRunFollowsItsScriptAndDumpsTheDisplay) {
    std::string script = root + "/input.txt";
    std::ofstream(script) << "# a key press, then the quit message\n0.5 key 38 down\n0.6 key 38 up\n1.0 quit\n";
    mkdir((root + "/dump").c_str(), 0777);
    RunResult r = Start({"-heapsize", "8000"}, {"TORVI_SCRIPT=" + script, "TORVI_DUMP=" + root + "/dump",
                                          "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    // An interactive run writes its configuration at shutdown.
    std::string config = ReadAll(root + "/Torvi II/data1/config.cfg");
    EXPECT_NE(std::string::npos, config.find("bind \"UPARROW\" \"+forward\"\n")) << config;
    EXPECT_NE(std::string::npos, config.find("developer \"1\"\n")) << config;
    std::string png = ReadAll(root + "/dump/exit.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
}

TEST_F(ProgramTest, HeadlessFatalErrorShowsTheErrorBox) {
    RunResult r = Start({"-heapsize", "100"}, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos, r.err.find("[Torvi II Error] Not enough memory free; check disk space"));
}

}  // namespace
