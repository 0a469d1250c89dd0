// Whole-program runs of the torvi executable as a user drives it: scripted
// input counted from the program's start, console text of a headless run, a
// dedicated server's standard input, and script faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sample_data.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};

// What the test does while torvi runs: called with the standard output so
// far, the write end of torvi's standard input (-1 once closed) and its
// process; gives true once it has done its part.
using Driver = std::function<bool(const std::string& out, int* input, pid_t pid)>;

struct UsabilityTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        char templ[] = "/tmp/torvi-use-XXXXXX";
        root = mkdtemp(templ);
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // Runs torvi headless in the root with its standard input on a pipe.
    RunResult Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const Driver& drive = {}) {
        std::string out_path = root + "/.out", err_path = root + "/.err";
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(root.c_str()) != 0) _exit(127);
            int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fds[0], 0);
            dup2(o, 1);
            dup2(e, 2);
            close(fds[0]);
            close(fds[1]);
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
        close(fds[0]);
        int input = fds[1];
        // A write after torvi ended must fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        RunResult run;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool driven = !drive;
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (!driven) driven = drive(ReadAll(out_path), &input, pid);
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "torvi did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (input >= 0) close(input);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(out_path);
        run.err = ReadAll(err_path);
        return run;
    }
    std::string Script(const std::string& text) {
        std::string path = root + "/input.txt";
        std::ofstream(path) << text;
        return "TORVI_SCRIPT=" + path;
    }
};

const char* const BANNER = "======== Torvi II Initialized =========\n";

// --- scripted input -------------------------------------------------------------------------

TEST_F(UsabilityTest, ScriptTimesCountFromTheProgramsStart) {
    // On the host's own clock: an event two minutes in has not come by the
    // time the program is up, while one at 0 has.
    mkdir((root + "/dump").c_str(), 0777);
    RunResult r = Start({"-heapsize", "8000"}, {Script("0 dump early\n120 dump late\n"), "TORVI_DUMP=" + root + "/dump"},
                  [&](const std::string& out, int*, pid_t pid) {
                      if (out.find(BANNER) == std::string::npos || !Exists(root + "/dump/early.png")) return false;
                      kill(pid, SIGTERM);  // stopped the way a terminal does
                      return true;
                  });
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(Exists(root + "/dump/early.png"));
    EXPECT_FALSE(Exists(root + "/dump/late.png"));
}

TEST_F(UsabilityTest, ScriptQuitAtTwoSecondsComesAfterTwoSecondsOfDeviceTime) {
    // Every frame the host runs is at least 1/72 s of device time after the
    // one before, so the frame count bounds when the quit came.
    RunResult r = Start({"-heapsize", "8000", "+host_speeds", "1"}, {Script("2.0 quit\n"), "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    size_t frames = Count(r.out, " tot ");
    EXPECT_GE(frames, 100u) << r.out;  // at least 1.4 s
    EXPECT_LE(frames, 145u) << r.out;  // at most 2.0 s and a frame
}

TEST_F(UsabilityTest, UnreadableScriptEndsTheRunWithCodeTwo) {
    struct Case {
        const char* text;  // null: the file is missing
        const char* message;
    } cases[] = {
        {nullptr, "TORVI_SCRIPT: cannot open"},
        {"0.5 key 38 down\n1.0 leap\n2.0 quit\n", "input.txt:2: not an event"},
    };
    for (const Case& c : cases) {
        std::string env = Script(c.text ? c.text : "");
        if (!c.text) unlink((root + "/input.txt").c_str());
        RunResult r = Start({"-heapsize", "8000"}, {env, "TORVI_CLOCK=virtual"});
        EXPECT_EQ(2, r.exit_code) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("Host_Init")) << r.out;  // ended before the engine started
    }
}

// --- console text ---------------------------------------------------------------------------

TEST_F(UsabilityTest, HeadlessRunWritesItsConsoleToStandardOutput) {
    RunResult r = Start({"-heapsize", "8000", "+echo", "hello"}, {Script("1.0 quit\n"), "TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    const char* in_order[] = {"Host_Init\n", BANNER, "execing torvi.rc\n", "hello \n"};
    size_t at = 0;
    for (const char* text : in_order) {
        size_t found = r.out.find(text, at);
        ASSERT_NE(std::string::npos, found) << text << " in " << r.out;
        at = found;
    }
}

// --- the dedicated server's standard input ----------------------------------------------------

TEST_F(UsabilityTest, DedicatedServerObeysCommandsOnStandardInput) {
    for (bool close_after : {false, true}) {
        RunResult r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"}, [&](const std::string& out, int* input, pid_t) {
            if (out.find(BANNER) == std::string::npos) return false;
            const char text[] = "echo typed\nquit\n";
            EXPECT_EQ((ssize_t)strlen(text), write(*input, text, strlen(text)));
            if (close_after) {
                close(*input);
                *input = -1;
            }
            return true;
        });
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("typed \n")) << r.out;
    }
}

TEST_F(UsabilityTest, DedicatedServerTakesCommandsPipedBeforeItStarts) {
    // Input that was all there (and ended) before the server came up: the
    // last line needs no line end.
    RunResult r = Start({"-dedicated"}, {"TORVI_CLOCK=virtual"}, [](const std::string&, int* input, pid_t) {
        const char text[] = "echo piped\nquit";
        EXPECT_EQ((ssize_t)strlen(text), write(*input, text, strlen(text)));
        close(*input);
        *input = -1;
        return true;
    });
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("piped \n")) << r.out;
}

}  // namespace
