// Console: the ring of lines (wrap, carriage return, long words, reflow on
// resize), notify lines and the chat line, the pulled-down console with its
// edit line, the print variants and the console's commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/dev_test.h"
#include "screen/screen.h"

// Kept by the host.
extern double Host_RealTime;
// The fixture does not register this variable. The one test that sets it by name registers it
// first.
extern Cvar developer;

namespace {

constexpr int32_t kConsoleMemory = 4 << 20;

// A glyph as the console hands it to the drawer: pixel position and number. The number is signed,
// as bytes above 127 arrive negative.
struct DrawnGlyph {
    int x, y, glyph;
};
// Con_GlyphDrawer is a plain function pointer and cannot carry state, so the recorded glyphs live
// here. They pile up until cleared, which is why tests clear them before each new drawing they
// look at.
std::vector<DrawnGlyph> drawn_glyphs;
void RecordGlyph(int x, int y, int glyph) { drawn_glyphs.push_back({x, y, glyph}); }

// The glyphs drawn on one row as text (glyphs below 32 or above 126 as '?').
std::string DrawnRow(int y) {
    // Glyphs are joined in the order they were drawn, not sorted by x, so the text is right only
    // while a row is drawn from left to right and once per recording.
    std::string row;
    for (const DrawnGlyph& g : drawn_glyphs)
        if (g.y == y) row += (g.glyph >= 32 && g.glyph < 127) ? (char)g.glyph : '?';
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::vector<int> DrawnRowsY() {
    // A row is listed when its y differs from that of the glyph before it. The result is the
    // drawing order, and a row that is returned to later would be listed twice.
    std::vector<int> ys;
    for (const DrawnGlyph& g : drawn_glyphs)
        if (ys.empty() || ys.back() != g.y) ys.push_back(g.y);
    return ys;
}

// Text of console line n (trailing blanks dropped).
std::string Line(int32_t n) {
    // Line numbers keep rising and are not wrapped, so the row is the remainder. C++ gives a
    // negative remainder for a negative number: with 585 lines, line -1 gives -1 and must become
    // row 584.
    int32_t row = n % Con_TotalLines;
    if (row < 0) row += Con_TotalLines;
    // Rows follow each other with no terminator between them, so exactly one line width is taken.
    std::string text(Con_Text + row * Con_LineWidth, (size_t)Con_LineWidth);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
// Line counted back from the newest (0 = newest).
std::string Back(int32_t i) { return Line(Con_CurrentLine - i); }

// Gives each test a freshly started console of 28 columns at time 10.0, with no server connection
// and with glyphs recorded instead of drawn. The block handed to Memory_Init belongs to the
// fixture and has to stay allocated until the test is over.
struct ConsoleTest : ::testing::Test {
    void* block = nullptr;

    void SetUp() override {
        // The order matters: the reset clears what earlier tests left, and memory must be ready
        // before the modules that start after it. The video size is set before Con_Setup, which
        // takes its line width from it.
        DevTest_Reset();
        block = std::malloc(kConsoleMemory);
        Memory_Init(block, kConsoleMemory);
        Cbuf_Init();
        cls.state = CS_DISCONNECTED;
        cls.signon = 0;
        vid.width = 240;
        vid.height = 160;
        // The start time must not be 0, because a notify time of 0 stands for a cleared line.
        Host_RealTime = 10.0;
        Key_Init();
        Con_Setup();
        drawn_glyphs.clear();
        Con_GlyphDrawer = RecordGlyph;
        // The backdrop the console draws under its text, in the picture cache
        // as if loaded (there are no files here).
        CachedPicture* back = &menu_cachepics[menu_numcachepics++];
        // The path is what identifies the entry, so it has to match the name the console asks for.
        snprintf(back->path, sizeof back->path, "gfx/menu/conback.lmp");
        // Room for the header and one byte for each of the 320 * 200 pixels, since drawing reads
        // the pixels that follow the header.
        Picture* pic = static_cast<Picture*>(Cache_Alloc(&back->cache, sizeof(Picture) + 320 * 200, "conback"));
        *pic = Picture{320, 200};
    }
    void TearDown() override { std::free(block); }

    std::string Pending() { return std::string((const char*)Cmd_Text.data, (size_t)Cmd_Text.cursize); }
};

// --- the ring ------------------------------------------------------------------------

TEST_F(ConsoleTest, LineWidthFollowsTheVideoWidth) {
    // A column is 8 pixels wide and two columns are left free: 240 / 8 - 2 = 28. For 23 pixels
    // that gives 0, which is not usable, so the width falls back to 38. Wider lines mean fewer of
    // them, as the size of the text is fixed.
    struct Case {
        int video_width;
        int32_t width, total;
    };
    const Case cases[] = {
        {240, 28, 585},
        {320, 38, 431},
        {160, 18, 910},
        {23, 38, 431},  // under 24 pixels: no usable width
        {0, 38, 431},
    };
    for (const Case& c : cases) {
        vid.width = c.video_width;
        Con_CheckResize();
        EXPECT_EQ(Con_LineWidth, c.width) << c.video_width;
        EXPECT_EQ(Con_TotalLines, c.total) << c.video_width;
        // With nothing printed, the newest line is the last row of the ring after each change of
        // width.
        EXPECT_EQ(Con_CurrentLine, c.total - 1) << c.video_width;
        EXPECT_EQ(Con_BackScroll, 0);
    }
}

TEST_F(ConsoleTest, PrintsLandInTheRing) {
    // Each entry of prints is a call of its own, so a case can show what carries over from one
    // call to the next.
    struct Case {
        const char* name;
        std::vector<std::string> prints;
        std::vector<std::string> newest_first;  // lines from the newest back
    };
    // Sized against the 28 columns: 20 letters, a blank and 10 more need 31, so the second word
    // moves down whole. A word of 30 fits on no line, so it is not moved but broken: after "ab "
    // 25 letters fit and 5 go on the next line.
    const std::string a20(20, 'a'), b10(10, 'b'), w30(30, 'w');
    const Case cases[] = {
        {"one line", {"hello world\n"}, {"hello world"}},
        {"pieces join on one line", {"ab", "cd\n"}, {"abcd"}},
        {"carriage return overwrites the line", {"abc\rxy\n"}, {"xy", ""}},
        {"carriage return keeps older lines", {"first\n", "abc\rxy\n"}, {"xy", "first"}},
        {"blank lines", {"a\n\n\nb\n"}, {"b", "", "", "a"}},
        {"word moves to the next line", {a20 + " " + b10 + "\n"}, {b10, a20}},
        {"word longer than the line is broken", {w30 + "\n"}, {"ww", std::string(28, 'w')}},
        {"long word broken where the line ends", {"ab " + w30 + "\n"}, {"wwwww", "ab " + std::string(25, 'w')}},
        // The full line already ended it: the newline starts a blank one.
        {"exactly a line", {std::string(28, 'x') + "\n" + "y\n"}, {"y", "", std::string(28, 'x')}},
        // Unsigned, "d\xe9ee" would be one word too long for the line's end.
        {"a byte above 127 ends a word", {std::string(25, 'c') + " d\xe9" + "ee\n"},
         {"ee", std::string(25, 'c') + " d\xe9"}},
        {"sound byte skipped", {"\x01ping\n"}, {"ping"}},
        {"silent byte skipped", {"\x02quiet\n"}, {"quiet"}},
    };
    for (const Case& c : cases) {
        // Blanks the lines of the case before, which would otherwise show up where an empty line
        // is expected.
        Con_Clear_f();
        for (const std::string& p : c.prints) Con_Printf("%s", p.c_str());
        for (size_t i = 0; i < c.newest_first.size(); i++)
            EXPECT_EQ(Back((int32_t)i), c.newest_first[i]) << c.name << " line " << i;
    }
}

TEST_F(ConsoleTest, RingWrapsKeepingTheNewestLines) {
    const int32_t total = Con_TotalLines;
    const int32_t first = Con_CurrentLine;
    const int count = total + 40;
    for (int i = 0; i < count; i++) Con_Printf("line %d\n", i);
    // The line number counts on past the size of the ring; only the row computed from it wraps.
    EXPECT_EQ(Con_CurrentLine, first + count);
    for (int i = 0; i < total; i++) EXPECT_EQ(Back(i), "line " + std::to_string(count - 1 - i));
}

TEST_F(ConsoleTest, NothingIsStoredBeforeStartUpOrOnADedicatedServer) {
    Con_Printf("kept\n");
    cls.state = CS_DEDICATED;
    Con_Printf("dropped\n");
    EXPECT_EQ(Back(0), "kept");

    // The start-up message itself precedes the initialised flag.
    Con_Initialized = 0;
    // The state is normal again, so the cleared flag alone must be what stops both print
    // functions.
    cls.state = CS_DISCONNECTED;
    Con_Printf("early\n");
    Con_Print("early too\n");
    EXPECT_EQ(Back(0), "kept");
}

TEST_F(ConsoleTest, StartUpRegistersItsVariableAndCommands) {
    ASSERT_NE(Cvar_Find("con_notifytime"), nullptr);
    EXPECT_EQ(con_notifytime.value, 3.0f);
    for (const char* name : {"toggleconsole", "messagemode", "messagemode2", "clear"})
        EXPECT_TRUE(Cmd_IsCommand(name)) << name;
    EXPECT_EQ(Con_Initialized, 1);
    EXPECT_EQ(Con_LineWidth, 28);
}

// Someone reading older lines is brought back to the newest one by any print.
TEST_F(ConsoleTest, PrintResetsTheBackScroll) {
    Con_BackScroll = 12;
    Con_Printf("x\n");
    EXPECT_EQ(Con_BackScroll, 0);
}

TEST_F(ConsoleTest, ReflowKeepsTheNewestLinesAtTheBottom) {
    // Three digits, a dash and 23 letters make 27 characters, which just fit the 28 columns
    // without wrapping. The number and letter identify each line: 699 % 26 is 23, an 'x'.
    auto text = [](int n) { return std::to_string(n) + "-" + std::string(23, (char)('a' + n % 26)); };
    // 600 lines are more than the 585 rows, so the ring has already wrapped when it is reflowed
    // and the copy has to follow the wrapped order.
    for (int i = 100; i < 700; i++) Con_Printf("%s\n", text(i).c_str());
    ASSERT_EQ(Back(0), text(699));
    Con_NotifyTimes[0] = 5.0f;
    Con_BackScroll = 3;

    vid.width = 320;  // 38 columns, 431 lines: lines are padded
    Con_CheckResize();
    EXPECT_EQ(Con_LineWidth, 38);
    EXPECT_EQ(Con_CurrentLine, 430);
    EXPECT_EQ(Con_BackScroll, 0);
    // Reflowing renumbers the lines, so the old times would belong to the wrong ones and are
    // cleared.
    EXPECT_EQ(Con_NotifyTimes[0], 0.0f);
    for (int i = 0; i < 431; i++) EXPECT_EQ(Back(i), text(699 - i)) << i;

    vid.width = 160;  // 18 columns, 910 lines: the 431 lines held are cut
    Con_CheckResize();
    EXPECT_EQ(Con_CurrentLine, 909);
    // 18 columns keep the four characters "699-" and 14 letters. Lines are cut and not wrapped, so
    // each old line still takes one row.
    EXPECT_EQ(Back(0), "699-" + std::string(14, 'x'));
    EXPECT_EQ(Back(430), "269-" + std::string(14, 'j'));
    // Only 431 lines were left by the wider ring, so the rows above them are blank.
    EXPECT_EQ(Back(431), "");
}

// No video gives the fallback of 38 columns on each call. That must count as unchanged, or every
// check would start the text afresh. A width of 320 also gives 38, so the start of the video
// changes nothing either.
TEST_F(ConsoleTest, MissingVideoDoesNotBlankTheTextAgain) {
    vid.width = 0;
    Con_CheckResize();
    ASSERT_EQ(Con_LineWidth, 38);
    Con_Printf("still here\n");
    Con_CheckResize();
    Con_CheckResize();
    EXPECT_EQ(Back(0), "still here");
    // The same width after the video starts keeps the text too.
    vid.width = 320;
    Con_CheckResize();
    EXPECT_EQ(Back(0), "still here");
}

TEST_F(ConsoleTest, NarrowingInsideALineStaysInsideTheText) {
    vid.width = 320;
    Con_CheckResize();
    // Leave the column near the end of a 38-character line, then narrow to 28
    // columns: the last row of the new ring ends 32 bytes before the text's end.
    Con_Printf("%s", std::string(36, 'q').c_str());
    ASSERT_EQ(Con_Column, 36);
    vid.width = 240;
    Con_CheckResize();
    // Column 36 does not exist in a row of 28, and in the last row a write there could pass the
    // end of the text. The resize has to leave a column inside the new width.
    EXPECT_LT(Con_Column, Con_LineWidth);
    // A blank is no word, so nothing else would move it to a new line.
    Con_Printf(" tail\n");
    EXPECT_EQ(Back(0), " tail");
    // The resize keeps 28 of the 36 letters, and the text that follows goes to a new line instead
    // of overwriting them.
    EXPECT_EQ(Back(1), std::string(28, 'q'));
}

// --- notify lines ------------------------------------------------------------------------

TEST_F(ConsoleTest, NotifyLinesShowForTheirTime) {
    // A line is shown as long as its age is not greater than con_notifytime, so an age of exactly
    // 3 still shows. With the variable at 0 it is gone at 0.5 seconds.
    struct Case {
        double age;
        const char* notifytime;
        bool shown;
    };
    const Case cases[] = {
        {0.0, "3", true}, {2.9, "3", true}, {3.0, "3", true}, {4.0, "3", false},
        {4.0, "5", true}, {0.5, "0", false},
    };
    for (const Case& c : cases) {
        Cvar_Set("con_notifytime", c.notifytime);
        // Without this the lines of the case before, stamped at the same time of 100, could be
        // drawn too.
        Con_ClearNotify();
        Host_RealTime = 100.0;
        Con_Printf("young\n");
        Host_RealTime = 100.0 + c.age;
        drawn_glyphs.clear();
        Con_DrawNotify();
        EXPECT_EQ(DrawnRow(0), c.shown ? "young" : "") << c.age << " " << c.notifytime;
    }
}

// Times are kept for four lines, in the slot line % 4. The stamp is made when the first character
// of a line is stored, not at its newline, so a line put together from several prints keeps its
// first time. The times used are exact in a float, which allows comparing for equality.
TEST_F(ConsoleTest, NotifyTimesStampEachNewLine) {
    Con_ClearNotify();
    Host_RealTime = 20.5;
    Con_Printf("a\n");
    const int32_t line = Con_CurrentLine;
    EXPECT_EQ(Con_NotifyTimes[line % 4], 20.5f);
    Host_RealTime = 21.0;
    Con_Printf("more on the way: ");  // a new line
    EXPECT_EQ(Con_NotifyTimes[(line + 1) % 4], 21.0f);
    Host_RealTime = 22.0;
    Con_Printf("same line\n");  // continues the line: no new stamp
    EXPECT_EQ(Con_NotifyTimes[(line + 1) % 4], 21.0f);
    Con_ClearNotify();
    for (float t : Con_NotifyTimes) EXPECT_EQ(t, 0.0f);
}

// The fifth line takes the slot of the first, so "n1" is lost although it is just as young. Four
// rows of 8 pixels give the height of 32.
TEST_F(ConsoleTest, AFifthYoungLinePushesOutTheOldest) {
    Con_ClearNotify();
    for (int i = 1; i <= 5; i++) Con_Printf("n%d\n", i);
    Con_DrawNotify();
    EXPECT_EQ(DrawnRowsY(), (std::vector<int>{0, 8, 16, 24}));
    EXPECT_EQ(DrawnRow(0), "n2");
    EXPECT_EQ(DrawnRow(24), "n5");
    EXPECT_EQ(Con_NotifyHeight, 32);
    EXPECT_EQ(scr_copy_top, 1);
    EXPECT_EQ(scr_notify_clears, 0);
}

TEST_F(ConsoleTest, NotifyHeightKeepsItsLargestValue) {
    Con_ClearNotify();
    Con_Printf("x\ny\n");
    Con_DrawNotify();
    EXPECT_EQ(Con_NotifyHeight, 16);
    Con_ClearNotify();
    // Values that a drawing call would change, as the test above shows: it leaves 1 and 0. Finding
    // 0 and 7 afterwards proves that a call with nothing to draw touches neither.
    scr_copy_top = 0;
    scr_notify_clears = 7;
    Con_DrawNotify();
    EXPECT_EQ(Con_NotifyHeight, 16);
    // Nothing drawn: the screen's counters are left alone.
    EXPECT_EQ(scr_copy_top, 0);
    EXPECT_EQ(scr_notify_clears, 7);
}

// One notify line puts the chat line at y = 8. It consists of "say:", the typed text and the
// cursor, 8 pixels apart from x = 8, so the cursor after six glyphs stands at 8 + 6 * 8 = 56. The
// chat row counts in the height, giving 16.
TEST_F(ConsoleTest, ChatLineIsDrawnUnderTheNotifyLines) {
    Con_ClearNotify();
    Con_Printf("hello\n");
    key_dest = KEYDEST_MESSAGE;
    strcpy(Key_ChatBuffer, "hi");
    Key_ChatLength = 2;
    Host_RealTime = 10.25;  // the cursor's second glyph
    Con_DrawNotify();
    EXPECT_EQ(DrawnRow(0), "hello");
    std::vector<DrawnGlyph> chat;
    for (const DrawnGlyph& g : drawn_glyphs)
        if (g.y == 8) chat.push_back(g);
    ASSERT_EQ(chat.size(), 7u);
    const int xs[] = {8, 16, 24, 32, 40, 48, 56};
    const int glyphs[] = {'s', 'a', 'y', ':', 'h', 'i', 11};
    for (size_t i = 0; i < chat.size(); i++) {
        EXPECT_EQ(chat[i].x, xs[i]);
        EXPECT_EQ(chat[i].glyph, glyphs[i]);
    }
    EXPECT_EQ(Con_NotifyHeight, 16);
}

// --- the pulled-down console --------------------------------------------------------------

TEST_F(ConsoleTest, ConsoleShowsTheNewestRowsAndScrollsBack) {
    for (int i = 0; i < 30; i++) Con_Printf("row %d\n", i);
    Con_DrawConsole(100, false);
    // (100 - 16) / 8 = 10 rows from y = 100 AND 7 = 4.
    const std::vector<int> ys = DrawnRowsY();
    ASSERT_EQ(ys.size(), 10u);
    EXPECT_EQ(ys.front(), 4);
    EXPECT_EQ(ys.back(), 76);
    EXPECT_EQ(DrawnRow(76), "row 29");
    EXPECT_EQ(DrawnRow(4), "row 20");
    EXPECT_EQ(Con_VisibleLines, 100);
    // The text has a margin of one column: 28 columns start at x = 8 and the last is at 8 * 28 =
    // 224.
    for (const DrawnGlyph& g : drawn_glyphs) {
        EXPECT_GE(g.x, 8);
        EXPECT_LE(g.x, 8 * 28);
    }

    drawn_glyphs.clear();
    // Five lines back from "row 29" puts "row 24" at the bottom.
    Con_BackScroll = 5;
    Con_DrawConsole(100, false);
    EXPECT_EQ(DrawnRow(76), "row 24");

    drawn_glyphs.clear();
    // A height of zero or less draws nothing, not even the input line that is asked for here.
    Con_DrawConsole(0, true);
    Con_DrawConsole(-8, true);
    EXPECT_TRUE(drawn_glyphs.empty());
}

TEST_F(ConsoleTest, HighBytesAreDrawnAsSignedGlyphs) {
    Con_Printf("\xc1\x7f\n");
    // 24 pixels leave (24 - 16) / 8 = 1 row, so the first glyphs recorded are those of the newest
    // line.
    Con_DrawConsole(24, false);
    ASSERT_GE(drawn_glyphs.size(), 2u);
    // Byte 0xC1 passes as -63: glyph 449 of the 512-glyph font.
    EXPECT_EQ(drawn_glyphs[0].glyph, -63);
    EXPECT_EQ(drawn_glyphs[0].glyph & 511, 449);
    EXPECT_EQ(drawn_glyphs[1].glyph, 127);
}

TEST_F(ConsoleTest, InputLineShowsTheCursorAndScrollsWithIt) {
    key_dest = KEYDEST_CONSOLE;
    for (char c : std::string("map e1")) Key_Console(c);
    Host_RealTime = 10.0;
    Con_DrawConsole(80, true);
    // The input row is visible lines - 16.
    EXPECT_EQ(DrawnRow(64).substr(0, 7), "]map e1");
    std::vector<DrawnGlyph> input;
    for (const DrawnGlyph& g : drawn_glyphs)
        if (g.y == 64) input.push_back(g);
    // All 28 columns are drawn, padded with blanks, so the row has a fixed size whatever was
    // typed. The prompt and "map e1" take columns 0 to 6, which puts the cursor in column 7 at x =
    // 8 + 7 * 8 = 64.
    ASSERT_EQ(input.size(), 28u);
    EXPECT_EQ(input[7].glyph, 10);
    EXPECT_EQ(input[7].x, 64);
    EXPECT_EQ(input[27].glyph, ' ');

    // A line longer than the width: the cursor stays in the last column.
    for (int i = 0; i < 40; i++) Key_Console('a' + i % 26);
    drawn_glyphs.clear();
    Host_RealTime = 10.3;
    // Called alone, it still draws at y = 64 because the height of 80 was kept by the last
    // Con_DrawConsole.
    Con_DrawInput();
    input.clear();
    for (const DrawnGlyph& g : drawn_glyphs)
        if (g.y == 64) input.push_back(g);
    ASSERT_EQ(input.size(), 28u);
    EXPECT_EQ(input[27].glyph, 11);
    EXPECT_EQ(input[26].glyph, 'a' + 39 % 26);
    // The prompt, six letters and 40 more put the edit position at 47. With the cursor in column
    // 27, column 0 shows character 20 of the line.
    EXPECT_EQ(input[0].glyph, Key_Lines[Key_EditLine][Key_LinePos - 27]);

    // Neither the console nor forced up: no input line.
    key_dest = KEYDEST_GAME;
    drawn_glyphs.clear();
    Con_DrawInput();
    EXPECT_TRUE(drawn_glyphs.empty());
    Con_ForcedUp = 1;
    Con_DrawInput();
    EXPECT_EQ(drawn_glyphs.size(), 28u);
}

// --- print variants ---------------------------------------------------------------------------

TEST_F(ConsoleTest, DeveloperPrintsFollowTheVariable) {
    // Registering comes first, as Cvar_Set finds the variable by name. Its starting value has to
    // be on for the first print to appear.
    Cvar_RegisterVariable(&developer);
    Con_DevPrintf("dev %d\n", 1);
    EXPECT_EQ(Back(0), "dev 1");
    Cvar_Set("developer", "0");
    Con_DevPrintf("dev %d\n", 2);
    EXPECT_EQ(Back(0), "dev 1");
}

TEST_F(ConsoleTest, NoRedrawPrintRestoresTheLoadingFreeze) {
    // Both values are tried because a print that simply cleared the flag would pass with 0 alone.
    for (int freeze : {0, 1}) {
        scr_loading_freeze = freeze;
        Con_PrintfNoRedraw("quiet %d\n", freeze);
        EXPECT_EQ(scr_loading_freeze, freeze);
        EXPECT_EQ(Back(0), "quiet " + std::to_string(freeze));
    }
}

TEST_F(ConsoleTest, LongPrintsAreCutAtTheirBuffers) {
    const std::string huge(5000, 'z');
    const int32_t before = Con_CurrentLine;
    Con_Printf("%s", huge.c_str());
    // 4095 characters at 28 a line.
    EXPECT_EQ(Con_CurrentLine - before, (4095 + 27) / 28);
    EXPECT_EQ(Back(0), std::string(4095 % 28, 'z'));
    // Ends the line of 7 letters, so the next print starts on a fresh one and its lines can be
    // counted alone. That print has the smaller limit of 1023 characters, which gives 37 lines.
    Con_Printf("\n");
    const int32_t mid = Con_CurrentLine;
    Con_PrintfNoRedraw("%s", huge.c_str());
    EXPECT_EQ(Con_CurrentLine - mid, (1023 + 27) / 28);
}

TEST_F(ConsoleTest, SystemConsoleGetsWholeLongPrints) {
    Sys_IsDedicated = 1;
    Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
    DevTest_CaptureConsole(true);
    // Longer than the 1023 characters at which Con_PrintfNoRedraw cuts. The '|' marks the end, so
    // a lost tail would be noticed.
    const std::string long_text(3000, 'k');
    Con_Printf("%s|\n", long_text.c_str());
    EXPECT_EQ(DevTest_ConsoleText(), long_text + "|\n");
    // The flag is global and would otherwise still be set when the next test starts.
    Sys_IsDedicated = 0;
}

// --- commands ----------------------------------------------------------------------------------------

TEST_F(ConsoleTest, ToggleConsoleOpensAndClosesWithTheInputPanel) {
    cls.state = CS_CONNECTED;
    key_dest = KEYDEST_GAME;
    // The freeze and the notify time are given values other than 0, so that the checks show the
    // command clearing them.
    scr_loading_freeze = 1;
    Con_NotifyTimes[2] = 3.0f;
    Cmd_ExecuteLine("toggleconsole", CMDSRC_LOCAL);
    EXPECT_EQ(key_dest, KEYDEST_CONSOLE);
    EXPECT_TRUE(DevTest_State().sip_up);
    EXPECT_EQ(scr_loading_freeze, 0);
    EXPECT_EQ(Con_NotifyTimes[2], 0.0f);

    for (char c : std::string("half")) Key_Console(c);
    Con_NotifyTimes[1] = 3.0f;
    Cmd_ExecuteLine("toggleconsole", CMDSRC_LOCAL);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_FALSE(DevTest_State().sip_up);
    // Closing during a game drops what was typed: only the prompt is left, with the edit position
    // right behind it.
    EXPECT_STREQ(Key_Lines[Key_EditLine], "]");
    EXPECT_EQ(Key_LinePos, 1);
    EXPECT_EQ(Con_NotifyTimes[1], 0.0f);
}

TEST_F(ConsoleTest, ClosingWhileDisconnectedLeavesTheGameDestination) {
    cls.state = CS_DISCONNECTED;
    key_dest = KEYDEST_CONSOLE;
    for (char c : std::string("kept")) Key_Console(c);
    Con_ToggleConsole_f();
    // The main menu takes over; the keys never return to the game.
    EXPECT_NE(key_dest, KEYDEST_GAME);
    EXPECT_FALSE(DevTest_State().sip_up);
    // While disconnected, closing takes another way and leaves the edit line as it was.
    EXPECT_STREQ(Key_Lines[Key_EditLine], "]kept");
}

TEST_F(ConsoleTest, MessageModesSetTheTeamFlag) {
    // Starts from the opposite value, so the 0 below must come from the command and not from the
    // reset.
    Key_TeamMessage = 1;
    Cmd_ExecuteLine("messagemode", CMDSRC_LOCAL);
    EXPECT_EQ(key_dest, KEYDEST_MESSAGE);
    EXPECT_EQ(Key_TeamMessage, 0);
    key_dest = KEYDEST_GAME;
    Cmd_ExecuteLine("messagemode2", CMDSRC_LOCAL);
    EXPECT_EQ(key_dest, KEYDEST_MESSAGE);
    EXPECT_EQ(Key_TeamMessage, 1);
}

TEST_F(ConsoleTest, ClearBlanksTheWholeText) {
    Con_Printf("one\ntwo\n");
    Cmd_ExecuteLine("clear", CMDSRC_LOCAL);
    // Runs over the whole buffer and not line by line, so characters behind the last full row are
    // checked as well. It stops at the first that is not blank.
    for (int i = 0; i < CON_BUFFER_SIZE; i++) ASSERT_EQ(Con_Text[i], ' ') << i;
}

// Does without the fixture because the file root and the arguments must be in place before
// Con_Setup runs. Memory and files are therefore released by hand at the end.
TEST(ConsoleStartUp, DebugLogSwitchDeletesTheOldLog) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/torvi-console-XXXXXX";
    const std::string root = mkdtemp(templ);
    DevTest_Reset(root.c_str());
    std::filesystem::create_directories(root + "/Torvi II/data1");
    const std::string log = root + "/Torvi II/data1/bconsole.log";
    // The stream is a temporary that is closed at the end of this statement, so the old log is on
    // disk before the console starts.
    std::ofstream(log) << "old\n";
    const char* argv[] = {"", "-condebug"};
    COM_InitArgv(2, argv);
    void* block = std::malloc(kConsoleMemory);
    Memory_Init(block, kConsoleMemory);
    Cbuf_Init();
    // The game directory is given relative to the root passed to DevTest_Reset; the two together
    // name the folder that holds the log.
    strcpy(COM_GameDir, "/Torvi II/data1");
    cls.state = CS_DISCONNECTED;
    Con_Setup();
    EXPECT_EQ(Con_DebugLogOn, 1);
    EXPECT_FALSE(std::filesystem::exists(log));
    // Printing with the switch still stores the text (the log itself stays unwritten).
    Con_Printf("logged\n");
    EXPECT_EQ(Back(0), "logged");
    EXPECT_FALSE(std::filesystem::exists(log));
    std::free(block);
    std::filesystem::remove_all(root);
}

}  // namespace
