// The torvi executable on the SDL backend (SDL's dummy video driver): one
// copy per device root, the line a second launch prints, a stale lock, and
// the about box ending with the game.
#ifdef TORVI_HAVE_SDL

#include <gtest/gtest.h>

#include <sys/file.h>

#include <csignal>

#include "tests/program/program_support.h"

namespace {

const std::vector<std::string> kWindowed = {"TORVI_VIDEO=sdl", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

volatile sig_atomic_t raise_seen = 0;
void OnRaise(int) { raise_seen = 1; }

struct SdlProgramTest : ProgramFixture {
    std::string Lock() { return root + "/.torvi.lock"; }
    // The copy's own pid in the lock: it is up and holds the root.
    static ProgramDriver WhenHolding(const std::string& lock, std::function<void(pid_t)> then) {
        return [lock, then](const std::string&, int*, pid_t pid) {
            if (ReadAll(lock) != std::to_string(pid) + "\n") return false;
            then(pid);
            return true;
        };
    }
    // Nobody holds the lock (or there is none).
    bool LockFree() {
        int fd = open(Lock().c_str(), O_RDWR);
        if (fd < 0) return true;
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }
};

TEST_F(SdlProgramTest, ASecondLaunchSaysItBroughtTheFirstForwardAndEndsWithZero) {
    // This test stands for the copy already running: it holds the root's lock.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnRaise;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, nullptr));
    int fd = open(Lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);  // torvi must not inherit it
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
    const std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ((ssize_t)pid.size(), write(fd, pid.data(), pid.size()));

    ProgramRun r = Start({"-heapsize", "8000"}, kWindowed, {}, 60);
    close(fd);
    EXPECT_EQ(0, r.exit_code) << r.err;
    const std::string line = "Torvi II is already running in " + root + " (process " + std::to_string(getpid()) +
                             "): its window was brought to the front.\n";
    EXPECT_EQ(1u, Count(r.out + r.err, "already running")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(line)) << r.err;
    for (int i = 0; i < 100 && !raise_seen; i++) usleep(10000);
    EXPECT_TRUE(raise_seen);
    EXPECT_FALSE(Exists(root + "/config.cfg"));  // it started nothing
}

TEST_F(SdlProgramTest, AStaleLockFileDoesNotBlockALaunch) {
    // Left by a copy that ended without removing it: its pid, but no lock.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    WriteText(Lock(), std::to_string(gone) + "\n");
    bool held = false;
    ProgramRun r = Start({"-heapsize", "8000"}, kWindowed, WhenHolding(Lock(), [&](pid_t pid) {
                             held = true;
                             kill(pid, SIGTERM);
                         }),
                         120);
    EXPECT_TRUE(held) << r.err;
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(std::string::npos, (r.out + r.err).find("already running")) << r.err;
    EXPECT_TRUE(LockFree());
}

TEST_F(SdlProgramTest, AStopSignalWhileTheAboutBoxIsUpEndsTheGameAndFreesTheRoot) {
    // The about box waits for its OK from the start; the stop comes while it does.
    ProgramRun r = Start({"-heapsize", "8000"}, kWindowed, WhenHolding(Lock(), [](pid_t pid) {
                             usleep(300 * 1000);
                             kill(pid, SIGTERM);
                         }),
                         120);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(LockFree());
    EXPECT_FALSE(Exists(Lock()));
    // And the next launch in the root runs, rather than finding a copy there.
    bool held = false;
    ProgramRun next = Start({"-heapsize", "8000"}, kWindowed, WhenHolding(Lock(), [&](pid_t pid) {
                                held = true;
                                kill(pid, SIGTERM);
                            }),
                            120);
    EXPECT_TRUE(held) << next.err;
    EXPECT_EQ(0, next.exit_code) << next.err;
}

}  // namespace

#endif  // TORVI_HAVE_SDL
