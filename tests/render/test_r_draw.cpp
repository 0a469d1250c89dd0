// Edge emission: faces become one scan surface and the screen edges that
// bound them, clipped to the view, projected in fixed point and filed by
// scan line; shared world edges are emitted once per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/render/brush_mesh.h"
#include "tests/render/render_fixture.h"

namespace {

// An upright quad across the view axis at distance x: left/right by y
// (+y is left on screen), bottom/top by z, wound so its left side leads.
std::vector<std::vector<float>> Quad(float x, float y_left, float y_right, float z_bottom, float z_top) {
    return {{x, y_left, z_bottom}, {x, y_left, z_top}, {x, y_right, z_top}, {x, y_right, z_bottom}};
}

struct EmitTest : RenderTest {
    BrushMesh mesh;
    ClientEntity ent{};
    std::vector<ScanEdge> edge_array = std::vector<ScanEdge>(256);
    std::vector<ScanSurface> surface_array = std::vector<ScanSurface>(64);

    void SetUp() override {
        RenderTest::SetUp();
        SetFrame(320, 240);
        ent.model = &mesh.model;
        Look(0, 0, 0);
        NewFrame();
    }

    // Empty arrays and lists, as the edge list's set-up leaves them.
    void NewFrame() {
        r_framecount++;
        UseArrays(&edge_array, &surface_array);
        r_faces_tried = r_surfaces_made = r_surface_shortfall = r_edge_shortfall = 0;
        currententity = &ent;
        r_vertex_base = mesh.verts.data();
        r_in_submodel = 0;
    }

    void Emit(BspSurface* face, int clipflags = 15) {
        mesh.Link();
        r_vertex_base = mesh.verts.data();
        R_EmitFaceSurface(face, clipflags);
    }

    // A fragment of the clip edges between the points, unclipped.
    void EmitFragment(const std::vector<std::vector<float>>& ends, BspSurface* face) {
        std::vector<BspVertex> points(ends.size());
        for (size_t i = 0; i < ends.size(); i++)
            for (int j = 0; j < 3; j++) points[i].position[j] = ends[i][(size_t)j];
        std::vector<BrushClipEdge> clip(ends.size() / 2);
        for (size_t i = 0; i < clip.size(); i++) {
            clip[i].v[0] = &points[2 * i];
            clip[i].v[1] = &points[2 * i + 1];
            clip[i].next = i + 1 < clip.size() ? &clip[i + 1] : nullptr;
        }
        r_brush_clip_flags = 0;
        r_in_submodel = 1;
        R_EmitBrushFragment(clip.empty() ? nullptr : clip.data(), face);
    }

    int EdgesMade() const { return (int)(r_edge_next - r_edges); }
    int SurfacesMade() const { return (int)(r_surface_next - r_surfaces) - 2; }

    static float Column(const ScanEdge* e) { return (float)((e->u - 0xFFFFF) / 1048576.0); }
    static float Step(const ScanEdge* e) { return (float)(e->u_step / 1048576.0); }

    static int FirstLine(const ScanEdge* edge) {
        for (int line = 0; line < MAX_SCAN_LINES; line++)
            for (ScanEdge* e = r_new_edges[line]; e; e = e->next)
                if (e == edge) return line;
        return -1;
    }
    static int LastLine(const ScanEdge* edge) {
        for (int line = 0; line < MAX_SCAN_LINES; line++)
            for (ScanEdge* e = r_remove_edges[line]; e; e = e->next_remove)
                if (e == edge) return line;
        return -1;
    }
    // The edge that starts (side 1) or ends (side 0) the surface.
    const ScanEdge* EdgeOf(int surface, int side) const {
        for (const ScanEdge* e = r_edges; e < r_edge_next; e++)
            if (e->surfaces[side] == surface) return e;
        return nullptr;
    }
    uint32_t Gone() const { return 0x80000000u | (uint32_t)r_framecount; }
};

TEST_F(EmitTest, AQuadInViewBecomesOneSurfaceBoundedByItsTwoSides) {
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    r_current_key = 7;
    Emit(face);
    ASSERT_EQ(1, SurfacesMade());
    const ScanSurface& s = r_surfaces[2];
    EXPECT_EQ(face, s.face);
    EXPECT_EQ(&ent, s.entity);
    EXPECT_EQ(7, s.key);
    EXPECT_EQ(8, r_current_key);
    EXPECT_EQ(0, s.in_submodel);
    EXPECT_EQ(0, s.flags);
    EXPECT_EQ(nullptr, s.spans);
    // 128 over the depth in 1/256 units.
    EXPECT_FLOAT_EQ(128.0f / (100 * 256), s.nearest_inv_depth);
    // Facing the eye squarely: 1/z is 1/100 everywhere on screen.
    EXPECT_FLOAT_EQ(0.01f, s.zi_origin);
    EXPECT_FLOAT_EQ(0.0f, s.zi_step_u);
    EXPECT_FLOAT_EQ(0.0f, s.zi_step_v);
    EXPECT_EQ(1, r_faces_tried);
    EXPECT_EQ(1, r_surfaces_made);

    // Top and bottom are flat on screen; the sides are the two scan edges,
    // from line 40 (v 39.5) to 199 (v 199.5) at columns 79.5 and 239.5.
    ASSERT_EQ(2, EdgesMade());
    const ScanEdge* lead = EdgeOf(2, 1);
    const ScanEdge* trail = EdgeOf(2, 0);
    ASSERT_TRUE(lead && trail && lead != trail);
    EXPECT_EQ(0, lead->surfaces[0]);
    EXPECT_EQ(0, trail->surfaces[1]);
    EXPECT_NEAR(79.5f, Column(lead), 0.02f);
    EXPECT_NEAR(239.5f, Column(trail), 0.02f);
    for (const ScanEdge* e : {lead, trail}) {
        EXPECT_NEAR(0.0f, Step(e), 0.001f);
        EXPECT_EQ(40, FirstLine(e));
        EXPECT_EQ(199, LastLine(e));
        EXPECT_FLOAT_EQ(128.0f / (100 * 256), e->nearest_inv_depth);
    }
    // Side edges remember their scan edge, flat ones that they vanished.
    const int32_t* se = mesh.surfedges.data();
    EXPECT_EQ((uint32_t)(lead - r_edges), mesh.edges[(size_t)std::abs(se[0])].cachededgeoffset);
    EXPECT_EQ(Gone(), mesh.edges[(size_t)std::abs(se[1])].cachededgeoffset);
    EXPECT_EQ((uint32_t)(trail - r_edges), mesh.edges[(size_t)std::abs(se[2])].cachededgeoffset);
    EXPECT_EQ(Gone(), mesh.edges[(size_t)std::abs(se[3])].cachededgeoffset);
}

TEST_F(EmitTest, ASharedEdgeIsEmittedOnceAndNamesBothSurfaces) {
    BspSurface* left = mesh.Face(Quad(100, 50, 0, -50, 50));
    BspSurface* right = mesh.Face(Quad(100, 0, -50, -50, 50));
    Emit(left);
    Emit(right);
    ASSERT_EQ(2, SurfacesMade());
    EXPECT_EQ(3, EdgesMade());
    // The middle edge ends the left face and starts the right one.
    const ScanEdge* middle = EdgeOf(2, 0);
    ASSERT_NE(nullptr, middle);
    EXPECT_EQ(3, middle->surfaces[1]);
    EXPECT_NEAR(159.5f, Column(middle), 0.02f);
    EXPECT_EQ(0, r_surfaces[2].key);
    EXPECT_EQ(1, r_surfaces[3].key);

    // Next frame the old offsets name other records: nothing is reused from them.
    NewFrame();
    Emit(right);
    Emit(left);
    EXPECT_EQ(3, EdgesMade());
    const ScanEdge* again = EdgeOf(3, 0);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, again->surfaces[1]);
}

TEST_F(EmitTest, AnEdgeFlatLastFrameIsEmittedWhenItStandsUpright) {
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    Emit(face);
    ASSERT_EQ(2, EdgesMade());
    // Rolled a quarter turn the top and bottom edges are the upright ones.
    NewFrame();
    Look(0, 0, 0, 0, 0, 90);
    Emit(face);
    EXPECT_EQ(2, EdgesMade());
    const ScanEdge* lead = EdgeOf(2, 1);
    ASSERT_NE(nullptr, lead);
    EXPECT_NEAR(159.5f - 80.0f, Column(lead), 0.02f);
}

TEST_F(EmitTest, AFaceWhollyOutsideOnePlaneMakesNoSurface) {
    // Left of the left plane (y > x).
    BspSurface* face = mesh.Face(Quad(100, 300, 200, -50, 50));
    Emit(face);
    EXPECT_EQ(0, SurfacesMade());
    EXPECT_EQ(0, EdgesMade());
    EXPECT_EQ(1, r_faces_tried);
    EXPECT_EQ(0, r_surfaces_made);
    EXPECT_EQ(0, r_current_key);  // no key taken
    for (size_t i = 1; i < mesh.edges.size(); i++) EXPECT_EQ(Gone(), mesh.edges[i].cachededgeoffset);
}

TEST_F(EmitTest, AFaceCutByTheLeftBorderGetsAnEdgeAlongIt) {
    // From y 150 (outside the left plane) to y -50.
    BspSurface* face = mesh.Face(Quad(100, 150, -50, -50, 50));
    Emit(face);
    ASSERT_EQ(1, SurfacesMade());
    ASSERT_EQ(2, EdgesMade());
    const ScanEdge* lead = EdgeOf(2, 1);
    ASSERT_NE(nullptr, lead);
    EXPECT_NEAR(-0.5f, Column(lead), 0.02f);  // on the left border
    EXPECT_NEAR(239.5f, Column(EdgeOf(2, 0)), 0.02f);
    // The cut top and bottom edges are never reused.
    const int32_t* se = mesh.surfedges.data();
    EXPECT_EQ(EDGE_PARTLY_CLIPPED, mesh.edges[(size_t)std::abs(se[1])].cachededgeoffset);
    EXPECT_EQ(EDGE_PARTLY_CLIPPED, mesh.edges[(size_t)std::abs(se[3])].cachededgeoffset);
}

TEST_F(EmitTest, TheRightBorderOfACutFaceMakesNoScanEdge) {
    BspSurface* face = mesh.Face(Quad(100, 50, -150, -50, 50));
    Emit(face);
    ASSERT_EQ(1, SurfacesMade());
    // Only the left side: spans close at the line's end anyway.
    ASSERT_EQ(1, EdgesMade());
    EXPECT_EQ(2, r_edges[0].surfaces[1]);
}

TEST_F(EmitTest, AnEdgeLeavingTheTopStartsOnTheViewsTopLine) {
    viewsize.value = 50;
    SetFrame(320, 240);
    ASSERT_EQ(60, R_View.view_rect.y);
    Look(0, 0, 0);
    BspSurface* face = mesh.Face(Quad(100, 20, -20, -20, 500));
    Emit(face);
    ASSERT_EQ(2, EdgesMade());
    for (const ScanEdge* e = r_edges; e < r_edge_next; e++) EXPECT_EQ(60, FirstLine(e));
}

TEST_F(EmitTest, AFaceOnOneScanLineIsEmittedWithoutEdges) {
    // A sliver 0.1 units tall at depth 100: about a sixth of a line, between
    // lines 120 and 121.
    BspSurface* face = mesh.Face({{100, 50, -0.35f}, {100, 50, -0.45f}, {100, -50, -0.45f}});
    Emit(face);
    EXPECT_EQ(0, EdgesMade());
    ASSERT_EQ(1, SurfacesMade());
    EXPECT_FLOAT_EQ(128.0f / (100 * 256), r_surfaces[2].nearest_inv_depth);
    for (size_t i = 1; i < mesh.edges.size(); i++) EXPECT_EQ(Gone(), mesh.edges[i].cachededgeoffset);
}

struct FlagCase {
    const char* name;
    int drawflags, face_flags, in_submodel;
    int expected;
};

TEST_F(EmitTest, SurfaceFlagsFollowTheFaceAndTheEntity) {
    const FlagCase cases[] = {
        {"plain", 0, 0, 0, 0},
        {"translucent entity", 0x80, 0, 0, 0x80},
        {"face flags kept", 0x80, SURF_LIQUID, 1, SURF_LIQUID | 0x80},
        {"other draw flags ignored", 0x7F, SURF_SKY, 1, SURF_SKY},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        BrushMesh local;
        ent.model = &local.model;
        BspSurface* face = local.Face(Quad(100, 50, -50, -50, 50), c.face_flags);
        NewFrame();
        ent.drawflags = c.drawflags;
        r_vertex_base = local.verts.data();
        r_in_submodel = c.in_submodel;
        R_EmitFaceSurface(face, 15);
        ASSERT_EQ(1, SurfacesMade());
        EXPECT_EQ(c.expected, r_surfaces[2].flags);
        EXPECT_EQ(c.in_submodel, r_surfaces[2].in_submodel);
    }
}

// A single edge from a point at the eye's depth, off to the right and below,
// to the centre of the screen, or back: the near end projects with the depth
// floor of its place in the edge and lands on the clamped corner.
struct EyeDepthCase {
    const char* name;
    bool near_first;
    float nearest;  // 128 / (floor / 2048)
};

TEST_F(EmitTest, AVertexAtTheEyesDepthUsesTheFloorsAndLandsOnTheBorder) {
    const EyeDepthCase cases[] = {
        {"near end first", true, 128.0f / (10485 / 2048)},
        {"near end second", false, 128.0f / (5242 / 2048)},
    };
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    for (const EyeDepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        NewFrame();
        const std::vector<float> eye_depth = {0, -10, -10};
        const std::vector<float> centre = {100, 0, 0};
        if (c.near_first)
            EmitFragment({eye_depth, centre}, face);
        else
            EmitFragment({centre, eye_depth}, face);
        ASSERT_EQ(1, SurfacesMade());
        EXPECT_FLOAT_EQ(c.nearest, r_surfaces[2].nearest_inv_depth);
        ASSERT_EQ(1, EdgesMade());
        const ScanEdge* e = &r_edges[0];
        EXPECT_EQ(c.near_first ? 0 : 2, e->surfaces[0]);
        EXPECT_EQ(c.near_first ? 2 : 0, e->surfaces[1]);
        // From the centre (159.5, 119.5) to the bottom-right corner (319.5, 239.5).
        EXPECT_EQ(120, FirstLine(e));
        EXPECT_EQ(239, LastLine(e));
        EXPECT_NEAR(160.0f / 120.0f, Step(e), 0.001f);
    }
}

TEST_F(EmitTest, NarrowFieldsOfViewProjectWithTheirFullScale) {
    scr_fov.value = 10;
    SetFrame(320, 240);
    Look(0, 0, 0);
    BspSurface* face = mesh.Face(Quad(1000, 20, -20, -20, 20));
    Emit(face);
    ASSERT_EQ(2, EdgesMade());
    const float offset = 0.02f * r_proj.x_scale;  // about 36.6 columns
    EXPECT_NEAR(159.5f - offset, Column(EdgeOf(2, 1)), 0.05f);
    EXPECT_NEAR(159.5f + offset, Column(EdgeOf(2, 0)), 0.05f);
}

TEST_F(EmitTest, PointsFarFromTheEyeProjectWithoutWrapping) {
    // 4500 units apart: more than a 13.19 difference holds in 32 bits.
    Look(-2250, 0, 0);
    BspSurface* face = mesh.Face(Quad(2250, 100, -100, -100, 100));
    Emit(face);
    ASSERT_EQ(2, EdgesMade());
    const float half = 100.0f / 4500.0f * 160.0f;
    EXPECT_NEAR(159.5f - half, Column(EdgeOf(2, 1)), 0.05f);
    EXPECT_NEAR(159.5f + half, Column(EdgeOf(2, 0)), 0.05f);
    EXPECT_NEAR(128.0f / (4500 * 256), r_surfaces[2].nearest_inv_depth, 1e-9);
}

TEST_F(EmitTest, AnEdgeCrossingALineByAHairGetsNoSlope) {
    // At 6000 units one 1/128 step of height moves v by less than 1/4096 of
    // a line; somewhere in this range the two ends straddle a line.
    Look(-3000, 0, 0);
    BspSurface* face = mesh.Face(Quad(3000, 50, -50, -50, 50));
    int crossing = 0;
    for (int k = 2390; k <= 2415; k++) {
        NewFrame();
        EmitFragment({{3000, -200, -k / 128.0f}, {3000, 200, -(k + 1) / 128.0f}}, face);
        if (EdgesMade() == 0) continue;
        ASSERT_EQ(1, EdgesMade());
        crossing++;
        EXPECT_EQ(0, r_edges[0].u_step);
        EXPECT_EQ(FirstLine(&r_edges[0]), LastLine(&r_edges[0]));
    }
    EXPECT_GE(crossing, 1);
}

TEST_F(EmitTest, FacesThatFindNoRoomAreDroppedAndCounted) {
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    // No free surface.
    r_surfaces_end = r_surface_next;
    Emit(face);
    EXPECT_EQ(1, r_surface_shortfall);
    EXPECT_EQ(0, r_edge_shortfall);
    EXPECT_EQ(0, r_faces_tried);
    EXPECT_EQ(0, EdgesMade());

    // Edges: the face's own 4 and 4 more must fit below the end.
    NewFrame();
    r_edge_end = r_edge_next + 8;
    Emit(face);
    EXPECT_EQ(4, r_edge_shortfall);
    EXPECT_EQ(0, SurfacesMade());
    NewFrame();
    r_edge_end = r_edge_next + 9;
    Emit(face);
    EXPECT_EQ(0, r_edge_shortfall);
    EXPECT_EQ(1, SurfacesMade());
}

TEST_F(EmitTest, AFragmentReservesEdgesForItsOwnEdgeList) {
    // Twelve clip edges of a face that has four: room for the face's count
    // is not room for the fragment.
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    std::vector<std::vector<float>> ends;
    for (int i = 0; i < 12; i++) {
        const float y = 50.0f - 8.0f * (float)i;
        ends.push_back({100, y, -40});
        ends.push_back({100, y - 4, 40});
    }
    r_edge_end = r_edge_next + 4 + 5;
    EmitFragment(ends, face);
    EXPECT_EQ(12, r_edge_shortfall);
    EXPECT_EQ(0, EdgesMade());
    EXPECT_EQ(0, SurfacesMade());

    NewFrame();
    r_edge_end = r_edge_next + 12 + 5;
    EmitFragment(ends, face);
    EXPECT_EQ(0, r_edge_shortfall);
    EXPECT_EQ(12, EdgesMade());
    ASSERT_EQ(1, SurfacesMade());
    EXPECT_EQ(1, r_surfaces[2].in_submodel);
}

TEST_F(EmitTest, SurfaceIndexesStayWithinSixteenBits) {
    std::vector<ScanSurface> many((size_t)MAX_SURFACES + 2);
    BspSurface* face = mesh.Face(Quad(100, 50, -50, -50, 50));
    r_surfaces = many.data();
    r_surfaces_end = r_surfaces + many.size();
    r_surface_next = r_surfaces + MAX_SURFACES;
    Emit(face);
    EXPECT_EQ(0, r_surface_shortfall);
    ASSERT_EQ(2, EdgesMade());
    EXPECT_NE(nullptr, EdgeOf(MAX_SURFACES, 1));
    // The next one would need index 65536.
    Emit(face);
    EXPECT_EQ(1, r_surface_shortfall);
    EXPECT_EQ(r_surfaces + MAX_SURFACES + 1, r_surface_next);
}

TEST_F(EmitTest, NewEdgesAreFiledByColumnTrailingAfterLeading) {
    // Two quads meeting at column 159.5 only on screen (different depths),
    // and one further left: the line's list runs left to right, and at the
    // shared column the leading edge of the right quad comes first.
    BspSurface* near = mesh.Face(Quad(100, 50, 0, -50, 50));
    BspSurface* far = mesh.Face(Quad(200, 0, -100, -100, 100));
    BspSurface* left = mesh.Face(Quad(100, 70, 60, -50, 50));
    Emit(near);
    Emit(far);
    Emit(left);
    ASSERT_EQ(6, EdgesMade());
    std::vector<const ScanEdge*> order;
    for (const ScanEdge* e = r_new_edges[40]; e; e = e->next) order.push_back(e);
    ASSERT_EQ(6u, order.size());  // all three quads start on line 40
    for (size_t i = 1; i < order.size(); i++) EXPECT_LE(order[i - 1]->u, order[i]->u);
    // At 159.5: the far quad's leading edge (surface 3) before the near quad's trailing edge.
    const ScanEdge* lead = EdgeOf(3, 1);
    const ScanEdge* trail = EdgeOf(2, 0);
    ASSERT_TRUE(lead && trail);
    int lead_at = -1, trail_at = -1;
    for (size_t i = 0; i < order.size(); i++) {
        if (order[i] == lead) lead_at = (int)i;
        if (order[i] == trail) trail_at = (int)i;
    }
    EXPECT_LT(lead_at, trail_at);
}

}  // namespace
