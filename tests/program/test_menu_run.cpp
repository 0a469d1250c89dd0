// The menus in a whole run: Escape opens the main menu, the arrows and Enter
// walk into the options and back, and the quit screen's key ends the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/program/program_support.h"

namespace {

using MenuRunTest = ProgramFixture;

TEST_F(MenuRunTest, EscapeOpensTheMenuAndTheQuitScreenEndsTheRun) {
    mkdir((root + "/dump").c_str(), 0777);
    // Device keys: Escape 27, Up 38, Down 40, Enter 13, Y 89.
    const std::string script =
        "2.0 dump before\n"
        "2.5 key 27 down\n2.6 key 27 up\n"
        "3.5 dump main\n"
        "4.0 key 40 down\n4.1 key 40 up\n4.2 key 40 down\n4.3 key 40 up\n"
        "4.5 key 13 down\n4.6 key 13 up\n"
        "5.5 dump options\n"
        "6.0 key 27 down\n6.1 key 27 up\n"
        "7.0 dump back\n"
        "7.5 key 40 down\n7.6 key 40 up\n7.7 key 40 down\n7.8 key 40 up\n"
        "8.0 key 13 down\n8.1 key 13 up\n"
        "9.0 dump quit\n"
        "10.0 key 89 down\n10.1 key 89 up\n";
    ProgramRun r = Start({"-heapsize", "16000"},
                         {Script(script), "TORVI_CLOCK=virtual", "TORVI_DUMP=" + root + "/dump"}, {}, 90);
    EXPECT_EQ(0, r.exit_code) << r.err << r.out;
    const std::string before = ReadAll(root + "/dump/before.png");
    const std::string main_menu = ReadAll(root + "/dump/main.png");
    const std::string options = ReadAll(root + "/dump/options.png");
    const std::string back = ReadAll(root + "/dump/back.png");
    const std::string quit = ReadAll(root + "/dump/quit.png");
    for (const std::string* shot : {&before, &main_menu, &options, &back, &quit}) ASSERT_FALSE(shot->empty());
    EXPECT_NE(before, main_menu);
    EXPECT_NE(main_menu, options);
    EXPECT_NE(options, back);
    EXPECT_NE(back, quit);
    EXPECT_EQ(std::string::npos, r.out.find("can't cache")) << r.out;
}

}  // namespace
