// The renderer's reports: the speed lines, the time graph and "timerefresh".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cl_parse.h"
#include "core/cmd.h"
#include "tests/render/render_fixture.h"

namespace {

struct ReportTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        LoadLevel(BoxCompiler_OneRoom());
        View(0, 0, 64);
    }
};

TEST_F(ReportTest, SpeedLinesFollowTheirFormats) {
    // Each reads the whole text back and gives how much of it matched.
    struct Case {
        const char* variable;
        int (*matched)(const char* text);
    };
    const Case cases[] = {
        {"r_speeds",
         [](const char* t) {
             int n = -1;
             sscanf(t, "%*f fps %*f ms\n%*d/%*d/%*d poly %*d surf\n%n", &n);
             return n;
         }},
        {"r_dspeeds",
         [](const char* t) {
             // Numbers, each but the first followed by its stage letter ("e"
             // would read as an exponent through scanf).
             const char* p = t;
             for (const char suffix : {' ', 'p', 'w', 'b', 's', 'e', 'v'}) {
                 char* end = nullptr;
                 strtod(p, &end);
                 if (end == p) return -1;
                 p = end;
                 if (suffix != ' ' && *p++ != suffix) return -1;
             }
             return *p == '\n' ? (int)(p + 1 - t) : -1;
         }},
        {"r_polymodelstats",
         [](const char* t) {
             int n = -1;
             sscanf(t, "  0 polygon model drawn\n%n", &n);
             return n;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        Cvar_Set(c.variable, "1");
        Mark();
        Render();
        const std::string out = Output();
        EXPECT_EQ((int)out.size(), c.matched(out.c_str())) << out;
        Cvar_Set(c.variable, "0");
    }
}

TEST_F(ReportTest, TheSpeedLineCountsTheFacesOfTheView) {
    Cvar_Set("r_speeds", "1");
    r_surfaces_built = 7;
    Mark();
    Render();
    int tried = 0, made = 0, drawn = 0, built = -1;
    const std::string out = Output();
    const size_t second = out.find('\n');
    ASSERT_NE(std::string::npos, second);
    ASSERT_EQ(4, sscanf(out.c_str() + second + 1, "%d/%d/%d poly %d surf", &tried, &made, &drawn, &built)) << out;
    EXPECT_GT(tried, 0);
    EXPECT_LE(made, tried);
    EXPECT_GT(drawn, 0);
    EXPECT_GT(built, 7);  // what was counted before, and this view's builds
    EXPECT_EQ(0, r_surfaces_built);  // each line starts the count again
}

// ---- The time graph -------------------------------------------------------------------

struct ColumnCase {
    const char* name;
    int height, flags, mark, graph_height;
    const char* column;  // from the start row upwards: 'B' 255, 'M' 143, 'g' 53, '.' untouched
};

TEST_F(ReportTest, AGraphColumnFollowsItsFlags) {
    const ColumnCase cases[] = {
        {"double spaced with background", 3, 0, 10000, 5, "BgBgBggggg.."},
        {"single spaced", 3, 1, 10000, 5, "BBBgg.."},
        {"no background", 3, 4, 10000, 5, "BgBgBg.."},
        {"single, no background", 3, 5, 10000, 5, "BBB.."},
        {"spaced, nothing above", 3, 2, 10000, 5, "B.B.B.g.g."},
        {"marks", 12, 1, 10, 20, "BBBBBBBBBMBBgggggggg.."},
        {"capped at the graph height", 30, 1, 10000, 4, "BBBB.."},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFrame();
        r_graphheight.value = (float)c.graph_height;
        const int x = 50, y = 120;
        R_DrawLineGraph(x, y, c.height, c.flags, c.mark);
        const std::string want = c.column;
        for (size_t i = 0; i < want.size(); i++) {
            const uint8_t got = Pixel(x, y - (int)i);
            const uint8_t expected = want[i] == 'B' ? 255 : want[i] == 'M' ? 143 : want[i] == 'g' ? 53 : kFill;
            EXPECT_EQ(expected, got) << "row " << i;
        }
        EXPECT_EQ(kFill, Pixel(x - 1, y));
        EXPECT_EQ(kFill, Pixel(x + 1, y));
    }
}

TEST_F(ReportTest, TheGraphStopsAtTheViewsTopRow) {
    ClearFrame();
    r_graphheight.value = 100;
    R_DrawLineGraph(10, 20, 50, 0, 10000);
    EXPECT_EQ(255, Pixel(10, 20));
    EXPECT_NE(kFill, Pixel(10, 0));
    EXPECT_EQ("", WriteOutsideView());
}

struct GraphCase {
    const char* name;
    int view_size;        // viewsize
    int first, last;      // the columns (in the view) that are drawn
};

TEST_F(ReportTest, TheTimeGraphRunsLeftFromItsColumn) {
    const GraphCase cases[] = {
        // 240 wide: the newest sample 70 columns in from the right, 100 columns.
        {"wide view", 100, 170, 71},
        // 96 wide: from the last column to the first.
        {"narrow view", 30, 95, 0},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        viewsize.value = (float)c.view_size;
        SetFrame(240, 160);
        Render();
        // A full turn of empty samples first, so only the newest one is a bar.
        Cvar_Set("r_timegraph", "2");
        for (int i = 0; i < 100; i++) R_DrawTimeGraph();
        ClearFrame();
        largest_message_size = 30;
        R_DrawTimeGraph();
        Cvar_Set("r_timegraph", "0");
        EXPECT_EQ(0, largest_message_size);
        const ViewRect& r = R_View.view_rect;
        const int bottom = r.height - 2;
        for (int x = 0; x < r.width; x++) {
            const bool drawn = x <= c.first && x >= c.last;
            EXPECT_EQ(drawn, Pixel(r.x + x, r.y + bottom) != kFill) << "column " << x;
        }
        // The newest sample (3) is a bar; the older ones are background.
        EXPECT_EQ(255, Pixel(r.x + c.first, r.y + bottom));
        EXPECT_EQ(53, Pixel(r.x + c.first - 1, r.y + bottom));
        EXPECT_EQ("", WriteOutsideView());
    }
}

TEST_F(ReportTest, OtherGraphModesDrawNothing) {
    for (const char* mode : {"3", "0.5"}) {
        SCOPED_TRACE(mode);
        Cvar_Set("r_timegraph", "0");
        Render();
        const uint32_t plain = ViewChecksum();
        Cvar_Set("r_timegraph", mode);
        ClearFrame();
        Render();
        EXPECT_EQ(plain, ViewChecksum());
    }
}

TEST_F(ReportTest, TimeRefreshTurnsAndKeepsTheIntegerYaw) {
    R_View.view_angles[1] = 33.7f;
    Mark();
    Cmd_ExecuteLine("timerefresh", CMDSRC_LOCAL);
    EXPECT_EQ(33.0f, R_View.view_angles[1]);
    const std::string out = Output();
    int consumed = -1;
    sscanf(out.c_str(), "%*f seconds (%*f fps)\n%n", &consumed);
    EXPECT_EQ((int)out.size(), consumed) << out;
}

}  // namespace
