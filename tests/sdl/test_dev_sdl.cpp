// SDL backend: host keys to the device's keys, the window's scale, window
// pixels to stylus pixels, and one running copy per device root. Nothing here
// opens a display.
#ifdef TORVI_HAVE_SDL

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dev_gx.h"
#include "platform/dev_internal.h"
#include "platform/dev_sdl.h"

namespace {

// Checks the SDL backend by calling its functions directly, without opening a window. Key
// translation, scaling, row comparison and stylus mapping are plain calculations, tested with
// tables of inputs and expected results that lean on their borders. The single-copy rule is tested
// with real processes: a child is forked to play the second copy, the two meet at a lock file in a
// temporary device root, and the child reports through its exit code. The parent has to take the
// lock before forking where the child is meant to find it held.
struct KeyCase {
    int sdl;
    int device;
};

TEST(DevSdlKeys, HostKeysGiveTheDeviceCodes) {
    // An unmapped key gives 0. SDL names letter keys by their lower-case codes, so 97 becomes 65,
    // while 65 itself is no SDL key and must not slip through unchanged.
    const KeyCase cases[] = {
        {SDLK_LEFT, 37}, {SDLK_UP, 38}, {SDLK_RIGHT, 39}, {SDLK_DOWN, 40},
        {SDLK_a, 65}, {SDLK_m, 77}, {SDLK_z, 90},
        {SDLK_0, 48}, {SDLK_5, 53}, {SDLK_9, 57},
        {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187}, {SDLK_COMMA, 188}, {SDLK_MINUS, 189},
        {SDLK_PERIOD, 190}, {SDLK_SLASH, 191}, {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219},
        {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222},
        {SDLK_RETURN, 13}, {SDLK_ESCAPE, 27}, {SDLK_TAB, 9}, {SDLK_BACKSPACE, 8}, {SDLK_SPACE, 32},
        {SDLK_LSHIFT, 16}, {SDLK_RSHIFT, 16}, {SDLK_LCTRL, 17}, {SDLK_CAPSLOCK, 20},
        // The action key's host keys, and the application buttons.
        {SDLK_RCTRL, 134}, {SDLK_KP_ENTER, 134},
        {SDLK_F1, 193}, {SDLK_F2, 194}, {SDLK_F3, 195}, {SDLK_F4, 196}, {SDLK_F5, 197},
        // Keys the device lacks.
        {SDLK_F6, 0}, {SDLK_F12, 0}, {SDLK_LALT, 0}, {SDLK_RALT, 0}, {SDLK_DELETE, 0},
        {SDLK_HOME, 0}, {SDLK_KP_1, 0}, {SDLK_KP_PLUS, 0}, {SDLK_UNKNOWN, 0},
        // Upper-case letters and other printable codes are not key codes SDL gives.
        {'A', 0}, {'Z', 0}, {'!', 0}, {'~', 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(DevSdl_VirtualKey(c.sdl), c.device) << "SDL key code " << c.sdl;
}

TEST(DevSdlKeys, EveryLetterAndDigitMapsInOrder) {
    // SDL's letter and digit codes run without gaps, so adding i walks them all; this finds a
    // wrong entry between the samples of the table above.
    for (int i = 0; i < 26; i++) EXPECT_EQ(DevSdl_VirtualKey(SDLK_a + i), 'A' + i);
    for (int i = 0; i < 10; i++) EXPECT_EQ(DevSdl_VirtualKey(SDLK_0 + i), '0' + i);
}

TEST(DevSdlKeys, KeysWithTextOfTheirOwn) {
    // SDL sends these keys' text after them; the key message already carries it.
    for (int k : {(int)SDLK_a, (int)SDLK_z, (int)SDLK_0, (int)SDLK_9, (int)SDLK_SPACE, (int)SDLK_PERIOD,
                  (int)SDLK_SLASH, (int)SDLK_QUOTE, (int)SDLK_BACKQUOTE, (int)SDLK_KP_1, (int)SDLK_KP_PERIOD,
                  (int)SDLK_KP_PLUS, (int)SDLK_KP_DIVIDE})
        EXPECT_TRUE(DevSdl_KeyCarriesText(k)) << k;
    // Carrying text is separate from having a device code. Return, Tab and Backspace map to device
    // keys but count as having no text, while the keypad's 1 and plus have text and no device
    // code.
    for (int k : {(int)SDLK_LSHIFT, (int)SDLK_RSHIFT, (int)SDLK_LCTRL, (int)SDLK_RALT, (int)SDLK_CAPSLOCK,
                  (int)SDLK_RETURN, (int)SDLK_KP_ENTER, (int)SDLK_ESCAPE, (int)SDLK_TAB, (int)SDLK_BACKSPACE,
                  (int)SDLK_LEFT, (int)SDLK_F1, (int)SDLK_DELETE, (int)SDLK_UNKNOWN})
        EXPECT_FALSE(DevSdl_KeyCarriesText(k)) << k;
}

// --- the picture on the window surface ------------------------------------------------------

TEST(DevSdlPicture, ChangedRowsSpanTheFirstToTheLastDifference) {
    std::vector<uint16_t> a(DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT, 7), b = a;
    int first = -1, last = -1;
    // Two equal pictures give a count of 0, so a caller has to look at the count before using the
    // row numbers.
    EXPECT_EQ(0, DevSdl_ChangedRows(a.data(), b.data(), &first, &last));
    struct Case {
        std::vector<int> pixels;  // changed, as y * 240 + x
        int first, last;
    } cases[] = {
        {{0}, 0, 0},
        {{DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT - 1}, 319, 319},
        {{5 * 240 + 239, 9 * 240}, 5, 9},
        {{0, 319 * 240 + 100}, 0, 319},
    };
    // The span includes both ends and all rows between. Changing the last pixel of row 5 and the
    // first of row 9 gives rows 5 to 9 and a count of 5, though rows 6 to 8 are equal.
    for (const Case& c : cases) {
        b = a;
        // Flipping one bit is sure to change the pixel whatever it held.
        for (int p : c.pixels) b[p] ^= 1;
        EXPECT_EQ(c.last - c.first + 1, DevSdl_ChangedRows(a.data(), b.data(), &first, &last));
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
    }
}

TEST(DevSdlPicture, RowsAreScaledThroughTheTableAndClippedToTheSurface) {
    std::vector<uint16_t> display(DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT);
    // There are 76,800 pixels, more than 65,536, so the picture uses each possible 16-bit value at
    // least once and so reaches the whole table.
    for (size_t i = 0; i < display.size(); i++) display[i] = (uint16_t)(i % 65536);
    std::vector<uint32_t> table(65536);
    // Each entry differs from the others, even when cut to 16 bits, so a pixel taken from the
    // wrong place or copied without the table is likely to show.
    for (uint32_t v = 0; v < 65536; v++) table[v] = v * 3 + 1;
    struct Case {
        int scale, bpp, width, height, first, last;
    } cases[] = {
        {3, 4, 720, 960, 0, 319}, {2, 2, 480, 640, 10, 20}, {1, 4, 240, 320, 319, 319},
        {3, 4, 700, 500, 0, 319},  // a surface the window manager made smaller
    };
    for (const Case& c : cases) {
        // Each surface row has 8 spare bytes after its pixels. With the 0xEE fill they reveal a
        // write past the width, or code that takes the pitch to be width times pixel size.
        const int pitch = c.width * c.bpp + 8;
        std::vector<uint8_t> surface((size_t)pitch * c.height, 0xEE);
        DevSdl_ScaleRows(display.data(), c.first, c.last, table.data(), c.scale, surface.data(), pitch, c.bpp,
                         c.width, c.height);
        // The whole pitch is walked, spare bytes included. In the 2-byte case rows 10 to 20 at
        // scale 2 may touch only surface rows 20 to 41, and everything else must still hold the
        // fill.
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < pitch / c.bpp; x++) {
                const uint8_t* p = surface.data() + (size_t)y * pitch + (size_t)x * c.bpp;
                uint32_t got = c.bpp == 4 ? *reinterpret_cast<const uint32_t*>(p) : *reinterpret_cast<const uint16_t*>(p);
                int row = y / c.scale, col = x / c.scale;
                // On the 700 by 500 surface the last display row shown is 499 / 3 = 166 and the
                // last column 699 / 3 = 233, both cut partway through their 3-pixel block.
                bool drawn = x < c.width && row >= c.first && row <= c.last && col < DEV_DISPLAY_WIDTH;
                uint32_t want = drawn ? table[display[row * DEV_DISPLAY_WIDTH + col]] : (c.bpp == 4 ? 0xEEEEEEEEu : 0xEEEEu);
                // A 2-byte surface keeps the low half of the table entry: 65535 maps to 196606,
                // which is stored as 65534.
                if (c.bpp == 2) want &= 0xFFFF;
                ASSERT_EQ(want, got) << "scale " << c.scale << " at " << x << "," << y;
            }
    }
}

struct ScaleCase {
    int w, h;
    int scale;
};

TEST(DevSdlScale, LargestFactorThatFitsAtMostThree) {
    // A factor fits when 240 times it is within the width and 320 times it within the height. For
    // 1366 by 768 the height decides: 3 would need 960 rows, 2 needs 640. A desktop too small even
    // for 1 still gets 1.
    const ScaleCase cases[] = {
        {1920, 1080, 3}, {3840, 2160, 3},   // capped at 3
        {720, 960, 3},                      // exactly fits
        {719, 960, 2}, {720, 959, 2},       // one pixel short on either side
        {1366, 768, 2}, {1280, 720, 2},
        {800, 600, 1}, {480, 639, 1},
        {240, 320, 1}, {100, 100, 1}, {0, 0, 1}, {-5, -5, 1},  // never below 1
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(DevSdl_BestScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

TEST(DevSdlScale, ValidOverrideWinsOverTheDesktop) {
    // The best fit for this desktop is 3, so the answer 1 can only come from the text. The values
    // 1 and 8 are the ends of the accepted range.
    EXPECT_EQ(DevSdl_ChooseScale("1", 1920, 1080), 1);
    EXPECT_EQ(DevSdl_ChooseScale("5", 1920, 1080), 5);  // beyond the automatic cap
    EXPECT_EQ(DevSdl_ChooseScale("2", 100, 100), 2);    // even when it does not fit
    EXPECT_EQ(DevSdl_ChooseScale("8", 800, 600), 8);
}

TEST(DevSdlScale, MissingOrBadOverrideFallsBackToTheBestFit) {
    // 0 and 9 lie just outside the accepted range, and the long number overflows a 64-bit integer.
    // Two desktops are needed: reading "2x" as 2 would go unnoticed on the first, whose best fit
    // is 2, but not on the second, where it is 1.
    const char* bad[] = {nullptr, "", "0", "-1", "9", "abc", "2x", " ", "99999999999999999999"};
    for (const char* text : bad) {
        EXPECT_EQ(DevSdl_ChooseScale(text, 1366, 768), 2) << (text ? text : "(null)");
        EXPECT_EQ(DevSdl_ChooseScale(text, 800, 600), 1) << (text ? text : "(null)");
    }
}

struct PixelCase {
    int wx, wy, scale;
    int x, y;
    bool inside;
};

TEST(DevSdlStylus, WindowPixelsDivideByTheScaleAndClamp) {
    // Pixels outside are moved to the nearest edge and reported as outside. The test for outside
    // cannot be made on the quotient alone, since -1 / 3 is 0 in C++ and would pass for column 0.
    const PixelCase cases[] = {
        {0, 0, 3, 0, 0, true},
        {2, 2, 3, 0, 0, true},          // every window pixel of a device pixel
        {3, 5, 3, 1, 1, true},
        {719, 959, 3, 239, 319, true},  // last window pixel
        {720, 100, 3, 239, 33, false},  // just past the right edge
        {100, 960, 3, 33, 319, false},  // just past the bottom
        {-1, 10, 3, 0, 3, false},       // just left: clamps, no rounding toward 0 inside
        {10, -2, 2, 5, 0, false},
        {-5000, 99999, 2, 0, 319, false},
        {239, 319, 1, 239, 319, true},
        {240, 320, 1, 239, 319, false},
        {120, 160, 2, 60, 80, true},
    };
    for (const PixelCase& c : cases) {
        // The odd starting values show that both outputs are written even when the answer is
        // outside.
        int x = -7, y = -7;
        EXPECT_EQ(DevSdl_ToDevicePixel(c.wx, c.wy, c.scale, &x, &y), c.inside)
            << c.wx << "," << c.wy << " at " << c.scale;
        EXPECT_EQ(x, c.x) << c.wx << "," << c.wy << " at " << c.scale;
        EXPECT_EQ(y, c.y) << c.wx << "," << c.wy << " at " << c.scale;
    }
}

TEST(DevSdlStylus, ScaleBelowOneActsAsOne) {
    int x = -1, y = -1;
    // A scale of 0 would divide by zero. Taken as 1, it leaves (17, 300) as it is, and the
    // display's own limits still apply to the second point.
    EXPECT_TRUE(DevSdl_ToDevicePixel(17, 300, 0, &x, &y));
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 300);
    EXPECT_FALSE(DevSdl_ToDevicePixel(500, 500, -3, &x, &y));
    EXPECT_EQ(x, 239);
    EXPECT_EQ(y, 319);
}

// One running copy per device root, through the lock file beside the data.
class DevSdlInstance : public ::testing::Test {
protected:
    // Each test gets a new, empty root, so no lock file from another test is in the way. The root
    // is set before the lock is asked for, since the file is looked for there.
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/torvi-sdl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        DevTest_Reset(root.c_str());
        // The backend's instance state belongs to the process and outlives a test, so it is
        // cleared here.
        DevSdl_ResetInstance();
        lock_path = root + "/.torvi.lock";
    }
    // The file goes first because rmdir removes only an empty directory. After a clean stop the
    // file is already gone and the failed unlink does not matter.
    void TearDown() override {
        unlink(lock_path.c_str());
        rmdir(root.c_str());
    }
    // A missing file reads as an empty string, which is why callers check that the text is not
    // empty before comparing pids.
    std::string ReadLock() {
        std::string text;
        FILE* f = fopen(lock_path.c_str(), "rb");
        if (!f) return text;
        char buf[64];
        size_t n = fread(buf, 1, sizeof(buf), f);
        fclose(f);
        text.assign(buf, n);
        return text;
    }
    // Runs body in a child process standing for a second copy of the program,
    // and gives its exit code (-1 if it died).
    template <typename F> int InChild(F body) {
        pid_t pid = fork();
        if (pid == 0) {
            // fork copies the parent's memory, including its note of holding the lock. The child
            // must drop that to behave as a separately started copy.
            DevSdl_ResetInstance();
            // _exit ends the child at once, without exit handlers or flushing copied output
            // buffers, so it neither goes on with the tests nor prints the parent's text again.
            // Only the low eight bits of the code arrive, and a gtest failure inside body would be
            // lost, so body reports by its return value.
            _exit(body());
        }
        if (pid < 0) return -1;
        int status = 0;
        pid_t waited;
        do waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);  // the raise signal may land meanwhile
        if (waited != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string root;
    std::string lock_path;
};

TEST_F(DevSdlInstance, FirstCopyTakesTheLockAndRecordsItsPid) {
    // The question also acts: when no other copy holds the lock, this call takes it and writes the
    // pid.
    EXPECT_FALSE(dev_sdl_backend.other_instance());
    EXPECT_EQ(ReadLock(), std::to_string(getpid()) + "\n");
    // Asking again while holding it still finds no other copy.
    EXPECT_FALSE(dev_sdl_backend.other_instance());
}

TEST_F(DevSdlInstance, SecondProcessSeesTheFirstAndDoesNotTakeOver) {
    ASSERT_FALSE(dev_sdl_backend.other_instance());
    // The child turns the answer into its exit code, 1 for having found the holder. Any other
    // value, -1 included, fails the test.
    int code = InChild([] { return dev_sdl_backend.other_instance() ? 1 : 0; });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadLock(), std::to_string(getpid()) + "\n");  // the child left it alone
}

// A signal handler may portably write an object of this type, and volatile makes the waiting loop
// read it afresh.
static volatile sig_atomic_t raised = 0;
static void OnRaise(int) { raised = 1; }

TEST_F(DevSdlInstance, RaiseSignalsTheHolder) {
    // The handler is in place before the child exists, because the default action of SIGUSR1 ends
    // the process.
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnRaise;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    ASSERT_FALSE(dev_sdl_backend.other_instance());
    int code = InChild([] {
        // A code of 2 means the child saw no holder and so signalled nobody, which keeps that
        // failure apart from a signal that got lost.
        if (!dev_sdl_backend.other_instance()) return 2;
        dev_sdl_backend.raise_other_instance();
        return 1;
    });
    ASSERT_EQ(code, 1);
    // The signal may arrive a little after the child has ended, so the test waits for up to 100
    // times 10 ms, one second, and stops as soon as the flag is set.
    for (int i = 0; i < 100 && !raised; i++) usleep(10000);
    EXPECT_TRUE(raised);
}

TEST_F(DevSdlInstance, LockLeftByAnEndedProcessIsTakenOver) {
    // A copy that ended leaves its file and pid, but no lock.
    ASSERT_EQ(InChild([] { return dev_sdl_backend.other_instance() ? 1 : 0; }), 0);
    std::string left = ReadLock();
    ASSERT_FALSE(left.empty());
    // The file still names the ended child, so the takeover below depends on the lock, which the
    // system released with the process, and not on the file's existence or the pid in it.
    EXPECT_NE(left, std::to_string(getpid()) + "\n");
    EXPECT_FALSE(dev_sdl_backend.other_instance());
    EXPECT_EQ(ReadLock(), std::to_string(getpid()) + "\n");
}

TEST_F(DevSdlInstance, CleanStopRemovesTheLockFile) {
    ASSERT_FALSE(dev_sdl_backend.other_instance());
    struct stat st;
    // The file is shown to exist first; otherwise its absence after the stop would prove nothing.
    ASSERT_EQ(0, stat(lock_path.c_str(), &st));
    dev_sdl_backend.stop();
    EXPECT_NE(0, stat(lock_path.c_str(), &st));
    // The next copy starts afresh and takes it.
    EXPECT_EQ(InChild([] { return dev_sdl_backend.other_instance() ? 1 : 0; }), 0);
}

TEST_F(DevSdlInstance, StoppingWithoutTheLockLeavesAnotherCopysFile) {
    ASSERT_EQ(InChild([] { return dev_sdl_backend.other_instance() ? 1 : 0; }), 0);
    std::string left = ReadLock();
    ASSERT_FALSE(left.empty());
    // Only the holder may delete the file. If any copy could, a running copy's file would vanish,
    // and the next one could lock a new file beside it.
    dev_sdl_backend.stop();  // this process never held it
    EXPECT_EQ(left, ReadLock());
}

TEST_F(DevSdlInstance, UnwritableRootMeansRunningAlone) {
    // The parent directory does not exist, so no lock file can be created. That counts as no other
    // copy, and the program may start without the protection.
    DevFs_SetRoot("/nonexistent/torvi-root");
    EXPECT_FALSE(dev_sdl_backend.other_instance());
    dev_sdl_backend.raise_other_instance();  // nobody to signal: harmless
}

}  // namespace

#endif  // TORVI_HAVE_SDL
