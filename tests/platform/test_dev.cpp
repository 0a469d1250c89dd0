// The device layer's rules that the engine relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dev_fs.h"
#include "platform/dev_internal.h"
#include "platform/dev_test.h"

namespace {

// mkdtemp fills in the six X's inside the local array and returns a pointer to that same array, so
// the path has to be copied into a std::string before the function ends. A failed call gives "".
std::string MakeRoot() {
    char templ[] = "/tmp/torvi-dev-XXXXXX";
    const char* d = mkdtemp(templ);
    return d ? d : "";
}

// The stream is a temporary that is closed at the end of the statement, so the data is in the file
// before the caller's next line. An existing file is truncated, and the folder must already be
// there.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A file that can't be opened reads as "", the same as an empty one. Comparing the result with
// non-empty text therefore also checks that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat does not follow links, so even a dangling link left at the path counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Each test gets a fresh temporary folder as the device's root. It has to exist before
// DevTest_Reset, which is given its path, and tests reach the same files from the host side
// through root.
struct DeviceTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = MakeRoot();
        DevTest_Reset(root.c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
};

TEST_F(DeviceTest, PathsMapBelowTheRootAndNeverLeaveIt) {
    // What counts is the depth reached, not the mere presence of "..". "/a/../b" goes down one
    // folder and back to the root, giving "/b", while the second ".." of "/a/../../etc/passwd"
    // would step above the root and is refused. A name without a leading slash starts at the root.
    struct Case {
        const char* device;
        const char* host;  // below the root; null: refused
    } cases[] = {
        {"/Torvi II/data1/pak0.pak", "/Torvi II/data1/pak0.pak"},
        {"\\Torvi II\\data1\\pak0.pak", "/Torvi II/data1/pak0.pak"},
        {"brill.vcr", "/brill.vcr"},
        {"/a/./b//c", "/a/b/c"},
        {"/a/../b", "/b"},
        {"/..", nullptr},
        {"/a/../../etc/passwd", nullptr},
        {"..\\x", nullptr},
    };
    for (const Case& c : cases) {
        char host[512];
        bool ok = DevFs_HostPath(c.device, host, sizeof host);
        if (c.host) {
            EXPECT_TRUE(ok) << c.device;
            EXPECT_EQ(root + c.host, host) << c.device;
        } else {
            EXPECT_FALSE(ok) << c.device;
            // A refusal also has to leave an empty string in the buffer, which is why host can
            // start out uninitialised.
            EXPECT_STREQ("", host) << c.device;
        }
    }
    // The root alone is 21 characters long, so eight bytes can't hold the result. The call must
    // fail rather than return a shortened path.
    char tiny[8];
    EXPECT_FALSE(DevFs_HostPath("/a/long/path", tiny, sizeof tiny));
}

TEST_F(DeviceTest, ReadingFallsBackToACaseInsensitiveMatch) {
    // Both folders and the file differ in case from the path opened below, so the fallback has to
    // work for every component and not just for the file name.
    mkdir((root + "/Torvi II").c_str(), 0777);
    mkdir((root + "/Torvi II/Data1").c_str(), 0777);
    WriteFile(root + "/Torvi II/Data1/Config.CFG", "bind");
    FILE* f = DevFs_FOpen("/torvi ii/data1/config.cfg", "rb");
    ASSERT_NE(nullptr, f);
    // The zeroed buffer is longer than the four bytes read, which leaves a terminator behind them
    // for the string comparison.
    char buf[8] = {};
    EXPECT_EQ(4u, fread(buf, 1, sizeof buf, f));
    EXPECT_STREQ("bind", buf);
    fclose(f);
    // Writing names the file as given.
    EXPECT_EQ(nullptr, DevFs_FOpen("/torvi ii/data1/new.cfg", "wb"));
    // The same name in the folders' exact case succeeds, which shows that the refusal above came
    // from the case of the path and not from the write mode.
    FILE* w = DevFs_FOpen("/Torvi II/Data1/new.cfg", "wb");
    ASSERT_NE(nullptr, w);
    fclose(w);
}

TEST_F(DeviceTest, FindDeleteCopyAndDirectories) {
    EXPECT_TRUE(DevFs_CreateDirectory(u"/save"));
    EXPECT_FALSE(DevFs_CreateDirectory(u"/save"));
    // The pattern *.gip has to match e1m1.gip and E1M2.GIP, whatever their case, and leave out
    // info.dat, which makes two.
    WriteFile(root + "/save/e1m1.gip", "1");
    WriteFile(root + "/save/E1M2.GIP", "2");
    WriteFile(root + "/save/info.dat", "3");
    DevFindData d;
    DevFindHandle h = DevFs_FindFirstFile(u"\\save\\*.gip", &d);
    ASSERT_NE(DEV_INVALID_FIND_HANDLE, h);
    // The first call has already delivered one match in d, so the count starts at one.
    int found = 1;
    while (DevFs_FindNextFile(h, &d)) found++;
    DevFs_FindClose(h);
    EXPECT_EQ(2, found);
    // The last argument makes an existing target a failure: the first copy creates copy.dat, and
    // the identical second call is refused because of it.
    EXPECT_TRUE(DevFs_CopyFile(u"/save/info.dat", u"/save/copy.dat", true));
    EXPECT_FALSE(DevFs_CopyFile(u"/save/info.dat", u"/save/copy.dat", true));
    EXPECT_TRUE(DevFs_DeleteFile(u"/save/e1m1.gip"));
    EXPECT_FALSE(DevFs_DeleteFile(u"/save/e1m1.gip"));
    EXPECT_FALSE(DevFs_DeleteFile(u"/../outside"));
    EXPECT_EQ(DEV_INVALID_FIND_HANDLE, DevFs_FindFirstFile(u"/missing/*", &d));
}

TEST_F(DeviceTest, RenameReplacesAFileOrAWholeFolderInOneStep) {
    // The old folder holds files and a nested folder on purpose. POSIX rename refuses a target
    // folder that is not empty, so DevFs_Rename needs more than that single call to replace it.
    mkdir((root + "/slot").c_str(), 0777);
    mkdir((root + "/slot/inner").c_str(), 0777);
    WriteFile(root + "/slot/info.dat", "old");
    WriteFile(root + "/slot/old.gip", "old");
    WriteFile(root + "/slot/inner/deep", "old");
    mkdir((root + "/new").c_str(), 0777);
    WriteFile(root + "/new/info.dat", "new");
    // A folder over a folder that holds files: the new one's contents only.
    EXPECT_TRUE(DevFs_Rename(u"/new", u"\\slot"));
    EXPECT_EQ("new", ReadAll(root + "/slot/info.dat"));
    EXPECT_FALSE(Exists(root + "/slot/old.gip"));
    EXPECT_FALSE(Exists(root + "/slot/inner"));
    EXPECT_FALSE(Exists(root + "/new"));
    // Listing the whole root, instead of probing known names, also catches a leftover of the old
    // folder under a name the test could not predict.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root)) left.push_back(entry.path().filename());
    EXPECT_EQ((std::vector<std::string>{"slot"}), left) << "nothing of the old folder stays beside it";

    // A file over a file; to a free name.
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/b.txt", "b");
    EXPECT_TRUE(DevFs_Rename(u"/a.txt", u"/b.txt"));
    EXPECT_EQ("a", ReadAll(root + "/b.txt"));
    EXPECT_TRUE(DevFs_Rename(u"/b.txt", u"/c.txt"));
    EXPECT_EQ("a", ReadAll(root + "/c.txt"));

    // Refused: a missing source, a path leaving the root, a file over a folder.
    EXPECT_FALSE(DevFs_Rename(u"/missing", u"/d"));
    EXPECT_FALSE(DevFs_Rename(u"/c.txt", u"/../outside.txt"));
    EXPECT_FALSE(DevFs_Rename(u"/../x", u"/c.txt"));
    EXPECT_FALSE(DevFs_Rename(u"/c.txt", u"/slot"));
    // The refused renames must leave both sides as they were: the source still holds "a" and the
    // folder still holds the new info.dat.
    EXPECT_EQ("a", ReadAll(root + "/c.txt"));
    EXPECT_EQ("new", ReadAll(root + "/slot/info.dat"));

    // Only an empty folder is removed.
    EXPECT_FALSE(DevFs_RemoveDirectory(u"/slot"));
    mkdir((root + "/empty").c_str(), 0777);
    EXPECT_TRUE(DevFs_RemoveDirectory(u"/empty"));
    EXPECT_FALSE(Exists(root + "/empty"));
}

TEST_F(DeviceTest, StorageCardsAreTheRootsCardFolders) {
    // Storage Card2 is created first but expected second. The other two entries must be skipped:
    // Storage Cardboard merely begins with the right letters, and Storage Card3 is a plain file.
    mkdir((root + "/Storage Card2").c_str(), 0777);
    mkdir((root + "/Storage Card").c_str(), 0777);
    mkdir((root + "/Storage Cardboard").c_str(), 0777);
    WriteFile(root + "/Storage Card3", "not a folder");
    DevModule lib = DevSys_LoadLibrary(u"Note_prj.dll");
    ASSERT_NE(nullptr, lib);
    // The two search functions are fetched by the ordinals 7 and 8. The lookup does not carry a
    // signature, so each cast has to name the function's real one for the calls below to work.
    auto first = reinterpret_cast<DevFindHandle (*)(DevFindData*)>(DevSys_GetProcAddressOrdinal(lib, 7));
    auto next = reinterpret_cast<bool (*)(DevFindHandle, DevFindData*)>(DevSys_GetProcAddressOrdinal(lib, 8));
    ASSERT_TRUE(first && next);
    DevFindData d;
    DevFindHandle h = first(&d);
    ASSERT_NE(DEV_INVALID_FIND_HANDLE, h);
    EXPECT_EQ(std::u16string(u"Storage Card"), d.file_name);
    ASSERT_TRUE(next(h, &d));
    EXPECT_EQ(std::u16string(u"Storage Card2"), d.file_name);
    EXPECT_FALSE(next(h, &d));
}

TEST_F(DeviceTest, BuiltInLibrariesByNameAndExportsByDecoratedNameOrOrdinal) {
    // The library is loaded in upper case here, while the removal further down names it in lower
    // case and still takes effect on this handle.
    DevModule gx = DevSys_LoadLibrary(u"GX.DLL");
    ASSERT_NE(nullptr, gx);
    EXPECT_NE(nullptr, DevSys_GetProcAddress(gx, u"?GXBeginDraw@@YAPAXXZ"));
    // Exports are matched by the full decorated name, so the readable part alone finds nothing.
    EXPECT_EQ(nullptr, DevSys_GetProcAddress(gx, u"GXBeginDraw"));
    EXPECT_EQ(nullptr, DevSys_LoadLibrary(u"other.dll"));
    DevTest_RemoveExport("gx.dll", "?GXBeginDraw@@YAPAXXZ");
    EXPECT_EQ(nullptr, DevSys_GetProcAddress(gx, u"?GXBeginDraw@@YAPAXXZ"));
    // With this piece failing, the load itself is refused, even though the same library was loaded
    // successfully earlier in the test.
    DevTest_SetFailing(DEV_PIECE_GX_LIBRARY, true);
    EXPECT_EQ(nullptr, DevSys_LoadLibrary(u"gx.dll"));
}

TEST_F(DeviceTest, RandStaysInRangeAndRepeatsFromASeed) {
    DevSys_SRand(7);
    int first[16];
    for (int& v : first) {
        v = DevSys_Rand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
    // Seeding with the same value must restart the sequence, so all 16 numbers have to come again
    // in the same order.
    DevSys_SRand(7);
    for (int v : first) EXPECT_EQ(v, DevSys_Rand());
}

TEST_F(DeviceTest, WideTextRoundTripsAndCutsAtWholeCharacters) {
    DevWChar wide[32];
    char narrow[32];
    // The text is 6 bytes of UTF-8, but its two-byte character becomes one wide unit, hence 5 one
    // way and 6 back. Neither count includes the terminator.
    EXPECT_EQ(5, DevSys_MultiToWide("h\xC3\xA9llo", wide, 32));
    EXPECT_EQ(6, DevSys_WideToMulti(wide, narrow, 32));
    EXPECT_STREQ("h\xC3\xA9llo", narrow);
    // Room for "h" and the terminator only: the two-byte character is not split.
    EXPECT_EQ(1, DevSys_WideToMulti(wide, narrow, 3));
    EXPECT_STREQ("h", narrow);
}

TEST_F(DeviceTest, VirtualClockStepsOnEveryReadAndSleep) {
    // The clock runs at 1000 ticks a second and moves on by 5 with each read of the counter.
    DevTest_UseVirtualClock(1000, 5);
    uint64_t f, a, b;
    ASSERT_TRUE(DevSys_QueryPerformanceFrequency(&f));
    EXPECT_EQ(1000u, f);
    DevSys_QueryPerformanceCounter(&a);
    DevSys_QueryPerformanceCounter(&b);
    EXPECT_EQ(5u, b - a);
    DevSys_Sleep(100);
    DevSys_QueryPerformanceCounter(&a);
    // The sleep of 100 ms is 100 ticks at this frequency, and the read that follows adds its own
    // 5. The variable a is reused here, so the difference is taken from b, the latest read before
    // the sleep.
    EXPECT_EQ(105u, a - b);
    DevTest_SetFailing(DEV_PIECE_COUNTER, true);
    EXPECT_FALSE(DevSys_QueryPerformanceFrequency(&f));
}

TEST_F(DeviceTest, HeapLimitFailsLargeBlocksAndRecordsThem) {
    // The limit is 4 MiB, so the 8 MiB request must return null while the 2 MiB one succeeds.
    DevTest_SetHeapLimit(4 << 20);
    void* big = DevSys_Malloc(8 << 20);
    EXPECT_EQ(nullptr, big);
    void* ok = DevSys_Malloc(2 << 20);
    EXPECT_NE(nullptr, ok);
    DevSys_Free(ok);
    // The record holds requests, not successes: the refused block is in it too, and comes first
    // because it was asked for first.
    ASSERT_EQ(2u, DevTest_LargeAllocations().size());
    EXPECT_EQ(size_t(8 << 20), DevTest_LargeAllocations()[0]);
}

// --- windows, messages and input ------------------------------------------------

std::vector<DevMsg> received;
// Paint and create messages are left out of the record so that tests can count just the input they
// queued. Everything is still passed to the default procedure, and for a paint message that is
// what validates the window.
intptr_t RecordingProc(DevWnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m != DEV_WM_PAINT && m != DEV_WM_CREATE) received.push_back(DevMsg{w, m, wp, lp, 0, {0, 0}});
    return DevWin_DefWindowProc(w, m, wp, lp);
}

// The record is emptied first, so a test sees nothing from an earlier window. The class must be
// registered before the window is created, since the window finds its procedure through the class
// name.
DevWnd MakeGameWindow() {
    received.clear();
    DevWndClass wc{};
    wc.window_proc = RecordingProc;
    wc.class_name = u"GAME";
    DevWin_RegisterClass(&wc);
    return DevWin_CreateWindow(0, u"GAME", u"Game", DEV_WS_VISIBLE, DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT,
                               DEV_CW_USEDEFAULT, DEV_CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// Drains the queue without blocking and dispatches what it finds, which brings each window message
// to RecordingProc. An invalidated window yields a paint message once the queue is empty, and the
// loop ends because dispatching it validates the window.
void PumpAll() {
    DevMsg m;
    while (DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE)) {
        // A quit message is not sent on to the window procedure, so it is recorded by hand. The
        // loop then goes on, so messages behind it are drained as well.
        if (m.message == DEV_WM_QUIT) {
            received.push_back(m);
            continue;
        }
        DevWin_DispatchMessage(&m);
    }
}

TEST_F(DeviceTest, ActionKeySendsItsEnterOnRelease) {
    DevWnd w = MakeGameWindow();
    ASSERT_NE(nullptr, w);
    DevTest_QueueActionKey(true);
    DevTest_QueueActionKey(false);
    PumpAll();
    ASSERT_EQ(4u, received.size());
    // Key 13 is Enter. Both of its messages have to come after the key-up of 134, so one press and
    // release of the action key makes four messages.
    const uint32_t expect[4][2] = {{DEV_WM_KEYDOWN, 134}, {DEV_WM_KEYUP, 134}, {DEV_WM_KEYDOWN, 13}, {DEV_WM_KEYUP, 13}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(expect[i][0], received[i].message) << i;
        EXPECT_EQ(expect[i][1], received[i].wparam) << i;
    }
}

TEST_F(DeviceTest, StylusMovesOnlyWhileDown) {
    MakeGameWindow();
    // Five stylus events must make three messages: this move comes before the stylus is down and
    // the last one after it is up, so both are dropped.
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 5, 5);
    DevTest_QueueStylus(DEV_STYLUS_DOWN, 40, 200);
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 41, 210);
    DevTest_QueueStylus(DEV_STYLUS_UP, 41, 210);
    DevTest_QueueStylus(DEV_STYLUS_MOVE, 50, 50);
    PumpAll();
    ASSERT_EQ(3u, received.size());
    EXPECT_EQ(DEV_WM_LBUTTONDOWN, received[0].message);
    EXPECT_EQ(40, DevWin_PositionX(received[0].lparam));
    EXPECT_EQ(200, DevWin_PositionY(received[0].lparam));
    EXPECT_EQ(DEV_WM_MOUSEMOVE, received[1].message);
    EXPECT_EQ(210, DevWin_PositionY(received[1].lparam));
    EXPECT_EQ(DEV_WM_LBUTTONUP, received[2].message);
}

TEST_F(DeviceTest, KeyStateFollowsKeysAndCapsLockToggles) {
    MakeGameWindow();
    // The state is read straight after queuing, without pumping a message in between. Bit 0x8000
    // tells whether the key is down now.
    DevTest_QueueKey(DEV_VK_SHIFT, true);
    EXPECT_NE(0, DevWin_GetKeyState(DEV_VK_SHIFT) & 0x8000);
    DevTest_QueueKey(DEV_VK_SHIFT, false);
    EXPECT_EQ(0, DevWin_GetKeyState(DEV_VK_SHIFT) & 0x8000);
    DevTest_QueueKey(DEV_VK_CAPITAL, true);
    DevTest_QueueKey(DEV_VK_CAPITAL, false);
    // The low bit is the toggle state. One press flips it, and it must stay set after the key has
    // been released.
    EXPECT_EQ(1, DevWin_GetKeyState(DEV_VK_CAPITAL) & 1);
}

TEST_F(DeviceTest, QuitComesThroughThePumpAndPaintWaitsForAnEmptyQueue) {
    DevWnd w = MakeGameWindow();
    // The window is invalidated before the close is queued, yet the close must come out first:
    // painting waits until no other message is left.
    DevWin_InvalidateRect(w, nullptr, false);
    DevTest_QueueClose();
    DevMsg m;
    ASSERT_TRUE(DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE));
    EXPECT_EQ(DEV_WM_CLOSE, m.message);
    ASSERT_TRUE(DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE));
    EXPECT_EQ(DEV_WM_PAINT, m.message);
    DevWin_DispatchMessage(&m);  // validates
    DevTest_QueueQuit();
    // DevWin_GetMessage returns false for a quit but still fills in m. The quit is used up by
    // this, and the window was validated above, so the last peek finds nothing.
    EXPECT_FALSE(DevWin_GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(DEV_WM_QUIT, m.message);
    EXPECT_FALSE(DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE));
}

TEST_F(DeviceTest, SignalPostsAQuitMessage) {
    MakeGameWindow();
    // The function is called directly and no signal is raised. The quit must then arrive through
    // the same peek as an ordinary message.
    DevInput_QuitFromSignal();
    DevMsg m;
    ASSERT_TRUE(DevWin_PeekMessage(&m, nullptr, 0, 0, DEV_PM_REMOVE));
    EXPECT_EQ(DEV_WM_QUIT, m.message);
}

TEST_F(DeviceTest, MessageBoxesAreRecordedAndAnswered) {
    // Without a queued answer, a yes/no box answers Yes. A queued answer serves one box: No goes
    // to the second, and the third falls back to its own default, Retry.
    EXPECT_EQ(DEV_IDYES, DevWin_MessageBox(nullptr, u"Quit?", u"Confirm", DEV_MB_YESNO));
    DevTest_QueueMessageBoxAnswer(DEV_IDNO);
    EXPECT_EQ(DEV_IDNO, DevWin_MessageBox(nullptr, u"Quit?", u"Confirm", DEV_MB_YESNO));
    EXPECT_EQ(DEV_IDRETRY, DevWin_MessageBox(nullptr, u"Busy", u"Sound", DEV_MB_RETRYCANCEL));
    ASSERT_EQ(3u, DevTest_MessageBoxes().size());
    EXPECT_EQ("Quit?", DevTest_MessageBoxes()[0].text);
    EXPECT_EQ("Confirm", DevTest_MessageBoxes()[0].caption);
}

TEST_F(DeviceTest, WindowDrawingLandsInDisplayMemory) {
    DevWnd w = MakeGameWindow();
    DevDC dc = DevGdi_GetDC(w);
    // The right and bottom edges are exclusive, so this rectangle covers just two pixels, (10,20)
    // and (11,20). The two zero checks look directly to the right of it and directly below it.
    DevRect r{10, 20, 12, 21};
    DevGdiObject brush = DevGdi_CreateSolidBrush(DevRGB(255, 0, 0));
    EXPECT_EQ(1, DevGdi_FillRect(dc, &r, brush));
    DevGdi_ReleaseDC(w, dc);
    uint16_t* d = DevTest_Display();
    // A pixel sits at y * 240 + x. Pure red in RGB565 sets the top five bits, which is 0xF800.
    EXPECT_EQ(0xF800, d[20 * 240 + 10]);
    EXPECT_EQ(0xF800, d[20 * 240 + 11]);
    EXPECT_EQ(0, d[20 * 240 + 12]);
    EXPECT_EQ(0, d[21 * 240 + 10]);
    std::string png = root + "/shot.png";
    ASSERT_TRUE(DevTest_DumpDisplay(png.c_str()));
    std::ifstream in(png, std::ios::binary);
    char sig[4] = {};
    in.read(sig, 4);
    EXPECT_EQ(std::string("\x89PNG", 4), std::string(sig, 4));
}

// The clock's widest texts, drawn where the top bar's clock draws them:
// each whole inside the 30 x 18 rectangle, the date's rows above the time's.
TEST_F(DeviceTest, ClockTextFitsItsRectangleWithoutOverlap) {
    DevWnd w = MakeGameWindow();
    DevDC dc = DevGdi_GetDC(w);
    DevGdi_SelectObject(dc, DevGdi_CreateFont(12, DEV_FW_BOLD, 1, u"Tahoma"));
    DevGdi_SetTextColor(dc, DevRGB(255, 255, 255));
    const DevRect clock{181, 3, 211, 21};
    // The extremes start beyond the 240 x 320 display on the wrong side, so the first lit pixel
    // replaces all four. Without any ink they keep these values and count stays 0.
    struct Ink {
        int count = 0, left = 999, right = -1, top = 999, bottom = -1;
    };
    // Clears the display, draws one text and measures it by scanning every pixel, not just the
    // rectangle, so ink that strays outside is counted too. A null clip draws the text uncut.
    auto draw = [&](const char16_t* text, int y, const DevRect* clip) {
        uint16_t* d = DevTest_Display();
        memset(d, 0, 240 * 320 * 2);
        DevGdi_ExtTextOut(dc, clock.left, y, clip ? (uint32_t)DEV_ETO_CLIPPED : 0u, clip, text,
                          (uint32_t)std::char_traits<char16_t>::length(text), nullptr);
        Ink ink;
        for (int py = 0; py < 320; py++)
            for (int px = 0; px < 240; px++)
                if (d[py * 240 + px]) {
                    ink.count++;
                    ink.left = std::min(ink.left, px), ink.right = std::max(ink.right, px);
                    ink.top = std::min(ink.top, py), ink.bottom = std::max(ink.bottom, py);
                }
        return ink;
    };
    const char16_t* dates[] = {u"12/28", u"10/31", u"8/8"};
    const char16_t* times[] = {u"23:58", u"00:00", u"18:48"};
    for (int i = 0; i < 3; i++) {
        // Each text is drawn once clipped and once free. Equal pixel counts mean the clip removed
        // nothing. The date starts at y = 1 and the time at y = 11, while the rectangle covers
        // rows 3 to 20.
        const Ink date = draw(dates[i], clock.top - 2, &clock), whole_date = draw(dates[i], clock.top - 2, nullptr);
        const Ink time = draw(times[i], clock.top + 8, &clock), whole_time = draw(times[i], clock.top + 8, nullptr);
        // Guards the comparisons below: if nothing were drawn, both counts would be 0 and would
        // agree.
        EXPECT_GT(date.count, 20);
        EXPECT_EQ(whole_date.count, date.count) << "the date is cut";
        EXPECT_EQ(whole_time.count, time.count) << "the time is cut";
        EXPECT_LT(date.bottom, time.top) << "the date and the time overlap";
        EXPECT_GE(date.left, clock.left);
        EXPECT_LT(std::max(date.right, time.right), clock.right);
    }
    DevGdi_ReleaseDC(w, dc);
}

TEST_F(DeviceTest, GameApiDisplayIs240x320Rgb565) {
    // The comparison is expected to be false, so this passes when opening the display returns
    // something other than 0. A null window is accepted here.
    EXPECT_EQ(0, DevGx_OpenDisplay(nullptr, GX_FULLSCREEN) == 0);
    GXDisplayProperties p = DevGx_GetDisplayProperties();
    EXPECT_EQ(240u, p.cxWidth);
    EXPECT_EQ(320u, p.cyHeight);
    // Both pitches are in bytes: 2 from one pixel to the next, and 240 * 2 = 480 from one row to
    // the next.
    EXPECT_EQ(2, p.cbxPitch);
    EXPECT_EQ(480, p.cbyPitch);
    EXPECT_TRUE(p.ffFormat & kfDirect565);
    EXPECT_EQ(DevTest_Display(), DevGx_BeginDraw());
    DevTest_SetFailing(DEV_PIECE_BEGIN_DRAW, true);
    EXPECT_EQ(nullptr, DevGx_BeginDraw());
}

// --- wave-out ------------------------------------------------------------------------

TEST_F(DeviceTest, WaveBlocksPlayAtTheFormatsRateOfDeviceTime) {
    // One tick is a microsecond and reading the counter adds nothing, so device time moves through
    // the sleeps alone.
    DevTest_UseVirtualClock(1000000, 0);
    DevTest_CaptureAudio(true);
    // Two channels of 16 bits make 4 bytes a frame, and 11025 frames a second make 44100 bytes a
    // second. These fields have to agree with each other.
    DevWaveFormat fmt{DEV_WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0};
    DevWaveOut out;
    ASSERT_EQ(0u, DevWave_Open(&out, DEV_WAVE_MAPPER, &fmt));
    DevWaveOut second;
    // The device can be open once at a time, so a second open is refused as allocated while the
    // first is still held.
    EXPECT_EQ(DEV_MMSYSERR_ALLOCATED, DevWave_Open(&second, DEV_WAVE_MAPPER, &fmt));
    static char data[2][2048];
    DevWaveHeader h[2] = {};
    for (int i = 0; i < 2; i++) {
        h[i].data = data[i];
        h[i].buffer_length = 2048;
        ASSERT_EQ(0u, DevWave_PrepareHeader(out, &h[i], sizeof h[i]));
        ASSERT_EQ(0u, DevWave_Write(out, &h[i], sizeof h[i]));
    }
    // 2048 bytes last 2048 / 44100 s, about 46 ms.
    DevSys_Sleep(40);
    EXPECT_FALSE(h[0].flags & DEV_WHDR_DONE);
    // After 50 ms about 2205 bytes have played: the first block of 2048 is over and the second has
    // just begun.
    DevSys_Sleep(10);
    EXPECT_TRUE(h[0].flags & DEV_WHDR_DONE);
    EXPECT_FALSE(h[1].flags & DEV_WHDR_DONE);
    EXPECT_EQ(4096u, DevTest_CapturedAudio().size());
    // Reset ends the block that is still playing and sets its done flag, so both headers can be
    // unprepared before the device is closed.
    EXPECT_EQ(0u, DevWave_Reset(out));
    EXPECT_TRUE(h[1].flags & DEV_WHDR_DONE);
    for (auto& hh : h) EXPECT_EQ(0u, DevWave_UnprepareHeader(out, &hh, sizeof hh));
    EXPECT_EQ(0u, DevWave_Close(out));
}

TEST_F(DeviceTest, WaveFailuresFromTheHooks) {
    DevWaveFormat fmt{DEV_WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0};
    DevWaveOut out;
    DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, true);
    EXPECT_EQ(DEV_MMSYSERR_ALLOCATED, DevWave_Open(&out, DEV_WAVE_MAPPER, &fmt));
    DevTest_SetFailing(DEV_PIECE_WAVE_BUSY, false);
    DevTest_SetFailing(DEV_PIECE_WAVE_OPEN, true);
    EXPECT_NE(0u, DevWave_Open(&out, DEV_WAVE_MAPPER, &fmt));
    DevTest_SetFailing(DEV_PIECE_WAVE_OPEN, false);
    // Opening works again once the hooks are cleared, so the two failed attempts must not have
    // left the device taken.
    ASSERT_EQ(0u, DevWave_Open(&out, DEV_WAVE_MAPPER, &fmt));
    DevWaveHeader h{};
    char buf[16];
    h.data = buf;
    h.buffer_length = sizeof buf;
    // A block has to be prepared before it is written, and skipping that step has an error code of
    // its own. After preparing, the write below fails because of the hook instead.
    EXPECT_EQ(DEV_WAVERR_UNPREPARED, DevWave_Write(out, &h, sizeof h));
    DevWave_PrepareHeader(out, &h, sizeof h);
    DevTest_SetFailing(DEV_PIECE_WAVE_WRITE, true);
    EXPECT_NE(0u, DevWave_Write(out, &h, sizeof h));
}

// --- the headless script -------------------------------------------------------------------

bool QuitWaiting() {
    // The filter runs from quit to quit, so other messages are ignored. The message is left in the
    // queue, which lets the check be repeated without using it up.
    DevMsg m;
    return DevWin_PeekMessage(&m, nullptr, DEV_WM_QUIT, DEV_WM_QUIT, DEV_PM_NOREMOVE);
}

TEST_F(DeviceTest, ScriptTimesCountFromWhenTheScriptIsGiven) {
    // The counter already stands at 5 s when the program starts, as a host
    // clock counting from its own start-up would.
    DevTest_UseVirtualClock(1000000, 0);
    // The counter has to be set before the script is given, because the script's times count from
    // that moment. With 5,000,000 ticks on the clock, an event at 2.0 s is due at 7,000,000; one
    // millisecond earlier it must not show, and at the exact tick it must.
    DevTest_SetCounter(5000000);
    WriteFile(root + "/input.txt", "2.0 quit\n");
    DevHeadless_Configure((root + "/input.txt").c_str(), nullptr, nullptr);
    EXPECT_FALSE(QuitWaiting());
    DevTest_SetCounter(6999000);
    EXPECT_FALSE(QuitWaiting());
    DevTest_SetCounter(7000000);
    EXPECT_TRUE(QuitWaiting());
}

TEST_F(DeviceTest, UnreadableScriptEndsTheRunWithCodeTwo) {
    struct Case {
        const char* text;      // null: no file at all
        const char* message;   // on standard error
    } cases[] = {
        {nullptr, "TORVI_SCRIPT: cannot open"},
        {"1.0 quit\n1.5 jump\n", "input.txt:2: not an event"},
        {"soon quit\n", "input.txt:1: not an event"},
        {"# only the key, no direction\n1.0 key 38\n", "input.txt:2: not an event"},
        {"1.0 stylus down 10\n", "input.txt:1: not an event"},
    };
    for (const Case& c : cases) {
        std::string path = root + "/input.txt";
        // Removes the script of the previous case, so a case with null text really has no file to
        // open.
        unlink(path.c_str());
        if (c.text) WriteFile(path, c.text);
        testing::internal::CaptureStderr();
        int code = -1;
        try {
            // The device layer ends a run by throwing DeviceExit, which lets the test read the
            // exit code. The starting value of -1 remains if nothing was thrown.
            DevHeadless_Configure(path.c_str(), nullptr, nullptr);
        } catch (const DeviceExit& e) {
            code = e.code;
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(2, code) << (c.text ? c.text : "(missing)");
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    }
}

TEST_F(DeviceTest, ReadableScriptWithCommentsAndBlankLinesIsAccepted) {
    WriteFile(root + "/input.txt", "# a comment\n\n   \n0.5 key 38 down # pressed\n1 quit\n");
    EXPECT_NO_THROW(DevHeadless_Configure((root + "/input.txt").c_str(), nullptr, nullptr));
}

// --- console input ---------------------------------------------------------------------------

// Standard input replaced by a pipe the test writes into (each test runs in
// its own process, so the real one is not missed).
struct ConsoleInputTest : DeviceTest {
    int writer = -1;
    DevHandle input = nullptr;
    void SetUp() override {
        DeviceTest::SetUp();
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        // dup2 returns the new descriptor or a negative number, and the expression turns that into
        // 0 or -1. The spare read end is closed next, and the console is opened last so that it
        // sees the pipe.
        ASSERT_EQ(0, dup2(fds[0], STDIN_FILENO) < 0 ? -1 : 0);
        close(fds[0]);
        writer = fds[1];
        input = DevSys_OpenConsoleInput();
    }
    void TearDown() override {
        // EndInput sets writer to -1, so a pipe end that a test has already closed is not closed
        // twice.
        if (writer >= 0) close(writer);
        DeviceTest::TearDown();
    }
    // The text goes out in one write and has to fit into the pipe, since nothing reads from it in
    // the meantime.
    void Type(const std::string& text) { ASSERT_EQ((ssize_t)text.size(), write(writer, text.data(), text.size())); }
    // This is the one write end of the pipe, so closing it is what gives the reader its end of
    // input.
    void EndInput() {
        close(writer);
        writer = -1;
    }
    // Every line that can be read now ("" when none).
    std::vector<std::string> Lines(size_t size = 256) {
        std::vector<std::string> lines;
        std::vector<char> buffer(size);
        while (DevSys_ReadConsoleLine(input, buffer.data(), buffer.size())) lines.push_back(buffer.data());
        return lines;
    }
};

TEST_F(ConsoleInputTest, WholeLinesComeAsTheyArriveWithoutWaiting) {
    using Lines_ = std::vector<std::string>;
    EXPECT_EQ(Lines_{}, Lines());  // nothing typed: no wait, no line
    // The "\r\n" arrives as a plain "\n". The unfinished "qu" is held back until "it\n" completes
    // it to "quit\n".
    Type("echo one\r\nqu");
    EXPECT_EQ(Lines_{"echo one\n"}, Lines());
    Type("it\nstatus\n");
    EXPECT_EQ((Lines_{"quit\n", "status\n"}), Lines());
    Type("last");
    EXPECT_EQ(Lines_{}, Lines());
    EndInput();  // a last line without its end still counts, once
    EXPECT_EQ(Lines_{"last\n"}, Lines());
    EXPECT_EQ(Lines_{}, Lines());
}

TEST_F(ConsoleInputTest, LongLinesAreCutAndTheirRestDropped) {
    // A buffer of 16 holds 14 characters, the line end and the terminator. The other 86 x's are
    // dropped up to their line end, so "next" arrives as a line of its own.
    Type(std::string(100, 'x') + "\nnext\n");
    std::vector<std::string> lines = Lines(16);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(14, 'x') + "\n", lines[0]);
    EXPECT_EQ("next\n", lines[1]);
    // A line longer than all the input kept waiting is cut where the wait ends.
    Type(std::string(5000, 'y'));
    lines = Lines(16);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string(14, 'y') + "\n", lines[0]);
    // These 300 characters still belong to the line that was cut above, so they are dropped
    // through the line end and "after" is the first line to come out.
    Type(std::string(300, 'y') + "\nafter\n");
    EXPECT_EQ(std::vector<std::string>{"after\n"}, Lines(16));
}

TEST_F(ConsoleInputTest, NullHandleReadsNothing) {
    Type("quit\n");
    char line[64];
    // A read with a null handle must fail without consuming anything: the typed line is still
    // there for the real handle afterwards.
    EXPECT_FALSE(DevSys_ReadConsoleLine(nullptr, line, sizeof line));
    EXPECT_EQ(std::vector<std::string>{"quit\n"}, Lines());
}

}  // namespace
