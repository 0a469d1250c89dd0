// Span generation: hand-made scan edges and surfaces swept line by line; the
// spans are read at every flush of the span buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render/r_local.h"
#include "tests/engine_fixture.h"

namespace {

struct SpanRecord {
    int surface;  // index in the surface array
    int u, v, count;
    bool operator==(const SpanRecord&) const = default;
};

// One entry per flush, the spans in surface order.
std::vector<std::vector<SpanRecord>> flushes;
ScanSurface* observed_base;

void RecordFlush(ScanSurface* first, ScanSurface* end) {
    std::vector<SpanRecord> spans;
    for (ScanSurface* s = first; s < end; s++) {
        for (const ScanSpan* span = s->spans; span; span = span->next)
            spans.push_back({(int)(s - observed_base), span->u, span->v, span->count});
    }
    flushes.push_back(spans);
}

struct SpanTest : EngineTest {
    std::vector<ScanSurface> surfaces;
    std::vector<ScanEdge> edges;
    std::vector<uint8_t> frame;
    std::vector<int16_t> zbuf;
    int rowbytes = 0;

    void SetUp() override {
        EngineTest::SetUp();
        flushes.clear();
        D_SpanFlushObserver = RecordFlush;
        r_drawflat.value = 1;  // the surfaces have no faces to texture
    }
    void TearDown() override {
        D_SpanFlushObserver = nullptr;
        r_drawflat.value = 0;
        r_draworder.value = 0;
        r_surfaces = r_surface_next = r_surfaces_end = nullptr;
        r_edges = r_edge_next = r_edge_end = nullptr;
        EngineTest::TearDown();
    }

    // A view at (x, y) of w x h in a frame with a margin right and below, and
    // room for the surfaces and edges; opens the frame's edge list.
    void Open(int x, int y, int w, int h, int max_surfaces = 64, int max_edges = 256) {
        R_View.view_rect = {x, y, w, h};
        R_View.right = x + w;
        R_View.bottom = y + h;
        R_View.left_adjusted_20 = (int32_t)(((uint32_t)x << 20) | 0x7FFFF);
        R_View.right_adjusted_20 = (int32_t)(((uint32_t)R_View.right << 20) | 0x7FFFF);
        rowbytes = x + w + 8;
        frame.assign((size_t)(rowbytes * (y + h + 2)), 0xA5);
        zbuf.assign(frame.size(), 0x5A5A);
        d_raster.draw_buffer = frame.data();
        d_raster.draw_rowbytes = rowbytes;
        d_raster.zbuffer = zbuf.data();
        d_raster.zbuffer_width = rowbytes;

        surfaces.assign((size_t)max_surfaces + 2, ScanSurface{});
        edges.assign((size_t)max_edges, ScanEdge{});
        r_surfaces = surfaces.data();
        r_surfaces_end = r_surfaces + surfaces.size();
        observed_base = r_surfaces;
        r_edges = edges.data();
        r_edge_count = max_edges;
        R_BeginEdgeList();
    }

    // One-column opaque surfaces (keys from opaque_keys up) across the view
    // with a translucent one-column comb in front of them: two spans a column.
    void AddCombs(int width, int height, int opaque_keys) {
        int prev_opaque = 0, prev_glass = 0;
        for (int x = 0; x <= width; x++) {
            const int opaque = x < width ? AddSurface(opaque_keys + x) : 0;
            const int glass = x < width ? AddSurface(x, SURF_TRANSLUCENT) : 0;
            AddEdge(x, 0, height, prev_opaque, opaque);
            AddEdge(x, 0, height, prev_glass, glass);
            prev_opaque = opaque;
            prev_glass = glass;
        }
    }

    int AddSurface(int key, int flags = 0, bool submodel = false) {
        EXPECT_LT(r_surface_next, r_surfaces_end);
        ScanSurface* s = r_surface_next++;
        *s = ScanSurface{};
        s->key = key;
        s->flags = flags;
        s->in_submodel = submodel;
        s->zi_origin = 0.5f;
        return (int)(s - r_surfaces);
    }

    // An edge at screen x on lines top..bottom - 1, moving `slope` pixels per
    // line; it ends `trailing` and starts `leading` (0: none). Filed the way
    // the emitter files: by u, a trailing edge after a leading one at equal u.
    ScanEdge* AddEdge(double x, int top, int bottom, int trailing, int leading, double slope = 0) {
        EXPECT_LT(r_edge_next, r_edges + r_edge_count);
        ScanEdge* e = r_edge_next++;
        *e = ScanEdge{};
        int64_t u = (int64_t)(x * 1048576.0) + 0xFFFFF;
        u = std::clamp<int64_t>(u, R_View.left_adjusted_20, R_View.right_adjusted_20);
        e->u = (int32_t)u;
        e->u_step = (int32_t)(slope * 1048576.0);
        e->surfaces[0] = (uint16_t)trailing;
        e->surfaces[1] = (uint16_t)leading;
        const int32_t key = e->u + (trailing && !leading ? 1 : 0);
        ScanEdge** at = &r_new_edges[top];
        while (*at && (*at)->u < key) at = &(*at)->next;
        e->next = *at;
        *at = e;
        e->next_remove = r_remove_edges[bottom - 1];
        r_remove_edges[bottom - 1] = e;
        return e;
    }

    // A surface between columns a and b on lines top..bottom - 1.
    int AddQuad(int key, double a, double b, int top, int bottom, int flags = 0, bool submodel = false) {
        const int s = AddSurface(key, flags, submodel);
        AddEdge(a, top, bottom, 0, s);
        AddEdge(b, top, bottom, s, 0);
        return s;
    }

    std::vector<SpanRecord> AllSpans() const {
        std::vector<SpanRecord> all;
        for (const auto& f : flushes) all.insert(all.end(), f.begin(), f.end());
        return all;
    }

    // The spans of one surface on one line, left to right.
    std::vector<std::pair<int, int>> SpansOf(int surface, int line) const {
        std::vector<std::pair<int, int>> runs;
        for (const SpanRecord& r : AllSpans()) {
            if (r.surface == surface && r.v == line) runs.push_back({r.u, r.u + r.count});
        }
        std::sort(runs.begin(), runs.end());
        return runs;
    }

    // "" when the opaque (or translucent) spans stay inside the view and, for
    // opaque ones, cover every column of every view line exactly once.
    std::string TileFault(const std::vector<SpanRecord>& spans, bool translucent) const {
        const ViewRect& r = R_View.view_rect;
        std::map<int, std::vector<int>> cover;
        for (const SpanRecord& s : spans) {
            if (((surfaces[(size_t)s.surface].flags & SURF_TRANSLUCENT) != 0) != translucent) continue;
            if (s.count < 1) return "empty span on line " + std::to_string(s.v);
            if (s.v < r.y || s.v >= r.y + r.height || s.u < r.x || s.u + s.count > r.x + r.width)
                return "span outside the view on line " + std::to_string(s.v);
            auto& line = cover[s.v];
            line.resize((size_t)(r.x + r.width), 0);
            for (int x = s.u; x < s.u + s.count; x++) line[(size_t)x]++;
        }
        if (translucent) return "";
        for (int v = r.y; v < r.y + r.height; v++) {
            auto it = cover.find(v);
            if (it == cover.end()) return "no spans on line " + std::to_string(v);
            for (int x = r.x; x < r.x + r.width; x++) {
                if (it->second[(size_t)x] != 1)
                    return "column " + std::to_string(x) + " of line " + std::to_string(v) + " covered " +
                           std::to_string(it->second[(size_t)x]) + " times";
            }
        }
        return "";
    }

};

using Runs = std::vector<std::pair<int, int>>;

TEST_F(SpanTest, ALineWithoutEdgesIsOneBackgroundSpan) {
    Open(8, 4, 32, 6);
    R_ScanEdgeList(0);
    ASSERT_EQ(1u, flushes.size());
    std::vector<SpanRecord> expected;
    for (int v = 4; v < 10; v++) expected.push_back({1, 8, v, 32});
    std::vector<SpanRecord> got = flushes[0];
    std::sort(got.begin(), got.end(), [](const SpanRecord& a, const SpanRecord& b) { return a.v < b.v; });
    EXPECT_EQ(expected, got);
}

// Smaller keys are nearer; the front surface hides the other where they overlap.
TEST_F(SpanTest, TheNearerKeyHidesTheFarther) {
    struct Case {
        int key_a, key_b;
        Runs a, b;
    } cases[] = {
        {0, 1, {{10, 20}}, {{20, 30}}},
        {1, 0, {{10, 15}}, {{15, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key_a);
        flushes.clear();
        Open(0, 0, 40, 3);
        const int a = AddQuad(c.key_a, 10, 20, 0, 3);
        const int b = AddQuad(c.key_b, 15, 30, 0, 3);
        R_ScanEdgeList(0);
        for (int v = 0; v < 3; v++) {
            EXPECT_EQ(c.a, SpansOf(a, v));
            EXPECT_EQ(c.b, SpansOf(b, v));
            EXPECT_EQ((Runs{{0, 10}, {30, 40}}), SpansOf(1, v));
        }
        EXPECT_EQ("", TileFault(AllSpans(), false));
    }
}

// Faces of two brush entities in one leaf share a key; where the second one's
// leading edge meets the first on top, the depths there decide.
TEST_F(SpanTest, EqualKeysOfBrushEntitiesAreSortedByDepthAtTheEdge) {
    struct Case {
        const char* name;
        bool submodel;
        float zi_b;      // B's 1/z at column 20 (A's is 1.0)
        float step_b;    // B's 1/z step along u (A's is 0)
        bool b_in_front;
    } cases[] = {
        {"more than 1% nearer", true, 1.02f, 0.0f, true},
        {"within 1%, steeper", true, 1.005f, 0.001f, true},
        {"within 1%, flatter", true, 1.005f, -0.001f, false},
        {"farther", true, 0.9f, 0.0f, false},
        {"nearer but not in a submodel", false, 1.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flushes.clear();
        Open(0, 0, 50, 2);
        const int a = AddQuad(5, 10, 30, 0, 2, 0, c.submodel);
        const int b = AddQuad(5, 20, 40, 0, 2, 0, c.submodel);
        surfaces[(size_t)a].zi_origin = 1.0f;
        surfaces[(size_t)a].zi_step_u = 0;
        surfaces[(size_t)b].zi_step_u = c.step_b;
        surfaces[(size_t)b].zi_origin = c.zi_b - 20 * c.step_b;
        R_ScanEdgeList(0);
        for (int v = 0; v < 2; v++) {
            if (c.b_in_front) {
                EXPECT_EQ((Runs{{10, 20}}), SpansOf(a, v));
                EXPECT_EQ((Runs{{20, 40}}), SpansOf(b, v));
            } else {
                EXPECT_EQ((Runs{{10, 30}}), SpansOf(a, v));
                EXPECT_EQ((Runs{{30, 40}}), SpansOf(b, v));
            }
        }
    }
}

// Translucent surfaces take part in the sort but get spans only where they
// are on top; the opaque sweep never sees them.
TEST_F(SpanTest, TranslucentSurfacesShowOnlyInFront) {
    for (bool in_front : {false, true}) {
        SCOPED_TRACE(in_front);
        flushes.clear();
        Open(0, 0, 50, 2);
        const int opaque = AddQuad(1, 10, 40, 0, 2);
        const int glass = AddQuad(in_front ? 0 : 2, 20, 30, 0, 2, SURF_TRANSLUCENT);
        R_ScanEdgeList(0);
        for (int v = 0; v < 2; v++) {
            EXPECT_EQ((Runs{{10, 40}}), SpansOf(opaque, v));
            EXPECT_EQ((in_front ? Runs{{20, 30}} : Runs{}), SpansOf(glass, v));
        }
        EXPECT_EQ("", TileFault(AllSpans(), false));
    }
}

// A translucent surface over the background only and one over another
// translucent one: each shows where it is the nearest.
TEST_F(SpanTest, TranslucentSurfacesSortAmongThemselves) {
    Open(0, 0, 50, 1);
    const int back = AddQuad(3, 5, 30, 0, 1, SURF_TRANSLUCENT);
    const int front = AddQuad(2, 20, 45, 0, 1, SURF_TRANSLUCENT);
    R_ScanEdgeList(0);
    EXPECT_EQ((Runs{{5, 20}}), SpansOf(back, 0));
    EXPECT_EQ((Runs{{20, 45}}), SpansOf(front, 0));
    EXPECT_EQ((Runs{{0, 50}}), SpansOf(1, 0));
}

// The surface's trailing edge lies left of its leading one: it enters at the
// leading edge and runs to the line's end.
TEST_F(SpanTest, ATrailingEdgeBeforeTheLeadingOneIsIgnored) {
    Open(0, 0, 40, 3);
    const int s = AddSurface(0);
    AddEdge(10, 0, 3, s, 0);
    AddEdge(20, 0, 3, 0, s);
    R_ScanEdgeList(0);
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ((Runs{{20, 40}}), SpansOf(s, v));
        EXPECT_EQ((Runs{{0, 20}}), SpansOf(1, v));
    }
    EXPECT_EQ(0, surfaces[(size_t)s].span_state);
}

// Two slanted edges cross between lines; stepping puts them back in order.
TEST_F(SpanTest, CrossingEdgesAreReorderedEachLine) {
    Open(0, 0, 80, 10);
    const int a = AddSurface(0);
    const int b = AddSurface(1);
    AddEdge(10, 0, 10, 0, a);
    AddEdge(20, 0, 10, a, 0, 3);
    AddEdge(40, 0, 10, 0, b, -3);
    AddEdge(60, 0, 10, b, 0);
    R_ScanEdgeList(0);
    for (int v = 0; v < 10; v++) {
        SCOPED_TRACE(v);
        const int a_end = 20 + 3 * v;
        EXPECT_EQ((Runs{{10, a_end}}), SpansOf(a, v));
        EXPECT_EQ((Runs{{std::max(40 - 3 * v, a_end), 60}}), SpansOf(b, v));
    }
    EXPECT_EQ("", TileFault(AllSpans(), false));
}

// Edges whose steps carry them a little past the view's left or right border
// (the rounding of long slanted edges) keep every span inside the view.
TEST_F(SpanTest, EdgesSteppedPastTheBordersKeepSpansInside) {
    Open(8, 2, 40, 6);
    const int left = AddSurface(0);
    AddEdge(9, 2, 8, 0, left, -1);   // reaches column 4 by the last line
    AddEdge(20, 2, 8, left, 0);
    const int right = AddSurface(1);
    AddEdge(30, 2, 8, 0, right);
    AddEdge(46, 2, 8, right, 0, 1);  // reaches column 51
    R_ScanEdgeList(0);
    EXPECT_EQ("", TileFault(AllSpans(), false));
    for (int v = 2; v < 8; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ((Runs{{std::max(8, 9 - (v - 2)), 20}}), SpansOf(left, v));
        EXPECT_EQ((Runs{{30, std::min(48, 46 + (v - 2))}}), SpansOf(right, v));
    }
}

// r_draworder draws back to front: larger keys are nearer, and a brush entity's
// face with an equal key goes on top.
TEST_F(SpanTest, ReverseOrderPutsLargerKeysInFront) {
    r_draworder.value = 1;
    Open(0, 0, 40, 2);
    EXPECT_EQ(1, r_current_key);
    EXPECT_EQ(0, r_surfaces[1].key);
    const int a = AddQuad(1, 10, 20, 0, 2);
    const int b = AddQuad(2, 15, 30, 0, 2);
    const int c = AddQuad(2, 25, 35, 0, 2, 0, true);
    R_ScanEdgeList(0);
    for (int v = 0; v < 2; v++) {
        EXPECT_EQ((Runs{{10, 15}}), SpansOf(a, v));
        EXPECT_EQ((Runs{{15, 25}}), SpansOf(b, v));
        EXPECT_EQ((Runs{{25, 35}}), SpansOf(c, v));
        EXPECT_EQ((Runs{{0, 10}, {35, 40}}), SpansOf(1, v));
    }
    EXPECT_EQ("", TileFault(AllSpans(), false));
}

// A comb of one-column surfaces with a translucent comb in front: every line
// emits two spans per column. The buffer is drawn whole lines at a time with
// room for a full line left, never mid-line.
TEST_F(SpanTest, AFullBufferIsDrawnBetweenLines) {
    constexpr int W = 320, H = 12;
    Open(0, 0, W, H, 2 * W, 4 * (W + 1));
    AddCombs(W, H, 1000);
    R_ScanEdgeList(0);

    // 640 spans a line: the buffer is drawn after every fourth line.
    ASSERT_EQ(3u, flushes.size());
    for (size_t f = 0; f < flushes.size(); f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(4u * 2 * W, flushes[f].size());
        std::map<int, int> per_line;
        for (const SpanRecord& s : flushes[f]) per_line[s.v]++;
        for (const auto& [line, count] : per_line) {
            EXPECT_EQ(2 * W, count) << "line " << line;
            EXPECT_EQ((int)f, line / 4) << "line " << line;
        }
    }
    EXPECT_EQ("", TileFault(AllSpans(), false));
    EXPECT_EQ("", TileFault(AllSpans(), true));
}

// A view so wide that one line alone emits more spans than the buffer holds:
// the buffer is drawn early rather than overrun, and no span is lost.
TEST_F(SpanTest, ALineWithMoreSpansThanTheBufferIsDrawnInParts) {
    constexpr int W = 1600, H = 2;
    Open(0, 0, W, H, 2 * W, 2 * (W + 1));
    AddCombs(W, H, 100000);
    R_ScanEdgeList(0);
    size_t total = 0;
    for (const auto& f : flushes) {
        EXPECT_LE(f.size(), (size_t)SPAN_BUFFER_SIZE);
        total += f.size();
    }
    EXPECT_EQ((size_t)(2 * W * H), total);
    EXPECT_GT(flushes.size(), (size_t)H);
    EXPECT_EQ("", TileFault(AllSpans(), false));
    EXPECT_EQ("", TileFault(AllSpans(), true));
}

// A remove chain that names an edge already removed, or one never inserted,
// is reported and cut short; the list stays whole and the edges not yet
// removed stay active.
TEST_F(SpanTest, ABrokenRemoveChainIsReportedAndCutShort) {
    for (bool named_twice : {true, false}) {
        SCOPED_TRACE(named_twice);
        flushes.clear();
        Open(0, 0, 60, 6);
        const int far = AddSurface(1);
        const int near = AddSurface(0);
        AddEdge(10, 0, 6, 0, far);
        ScanEdge* b = AddEdge(20, 0, 2, far, 0);
        ScanEdge* c = AddEdge(30, 0, 3, 0, near);
        AddEdge(40, 0, 6, near, 0);
        if (named_twice) {
            // b leaves after line 1, c after line 2, and b is named again after
            // line 3: its old links would put c back into the list.
            r_remove_edges[3] = b;
        } else {
            ScanEdge* stray = &edges[200];
            *stray = ScanEdge{};
            stray->next_remove = c;
            r_remove_edges[2] = stray;
        }
        Mark();
        R_ScanEdgeList(0);
        EXPECT_EQ("Bad!!!!", Output());
        for (int v = 0; v < 2; v++) {
            EXPECT_EQ((Runs{{10, 20}}), SpansOf(far, v));
            EXPECT_EQ((Runs{{30, 40}}), SpansOf(near, v));
        }
        EXPECT_EQ((Runs{{10, 30}, {40, 60}}), SpansOf(far, 2));
        EXPECT_EQ((Runs{{30, 40}}), SpansOf(near, 2));
        for (int v = 3; v < 6; v++) {
            SCOPED_TRACE(v);
            if (named_twice) {
                EXPECT_EQ((Runs{{10, 60}}), SpansOf(far, v));
                EXPECT_EQ(Runs{}, SpansOf(near, v));
            } else {
                EXPECT_EQ((Runs{{10, 30}, {40, 60}}), SpansOf(far, v));
                EXPECT_EQ((Runs{{30, 40}}), SpansOf(near, v));
            }
        }
        EXPECT_EQ("", TileFault(AllSpans(), false));
    }
}

TEST_F(SpanTest, TheEdgeListStartsEmptyOverTheView) {
    Open(0, 3, 16, 4);
    r_new_edges[3] = &edges[0];
    r_remove_edges[6] = &edges[0];
    r_new_edges[7] = &edges[0];  // below the view: not the frame's
    r_surface_next = r_surfaces + 9;
    r_edge_next = r_edges + 5;
    R_BeginEdgeList();
    EXPECT_EQ(nullptr, r_new_edges[3]);
    EXPECT_EQ(nullptr, r_remove_edges[6]);
    EXPECT_EQ(&edges[0], r_new_edges[7]);
    EXPECT_EQ(r_surfaces + 2, r_surface_next);
    EXPECT_EQ(r_edges, r_edge_next);
    EXPECT_EQ(r_edges + r_edge_count, r_edge_end);
    const ScanSurface& background = r_surfaces[1];
    EXPECT_EQ(SURF_BACKGROUND, background.flags);
    EXPECT_EQ(0x7FFFFFFF, background.key);
    EXPECT_EQ(nullptr, background.spans);
    EXPECT_EQ(nullptr, background.face);
    EXPECT_EQ(0, r_current_key);
    r_new_edges[7] = nullptr;
}

}  // namespace
