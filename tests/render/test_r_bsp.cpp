// The BSP walk and brush entities: node culling in integers, sort keys front
// to back, the back-face epsilon, the integer view, brush-entity culling and
// rotation, and brush faces cut into the world's leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "tests/render/brush_mesh.h"
#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// n corners on a circle of the radius about (x, 0, 0) in the plane x, none
// of them on the plane y = 0.
std::vector<std::vector<float>> Polygon(int n, float x, float radius) {
    std::vector<std::vector<float>> corners;
    for (int i = 0; i < n; i++) {
        const double a = 2 * kPi * i / n + 0.1;
        corners.push_back({x, (float)(radius * std::cos(a)), (float)(radius * std::sin(a))});
    }
    return corners;
}

struct WalkTest : RenderTest {
    std::vector<ScanEdge> edge_array = std::vector<ScanEdge>(MIN_EDGES);
    std::vector<ScanSurface> surface_array = std::vector<ScanSurface>(MIN_SURFACES + 1);

    void Arrays() { UseArrays(&edge_array, &surface_array); }

    // The view set-up and leaf marking of a frame, then the world (and the
    // brush entities) into the test's own arrays.
    void Walk(bool brushes = true) {
        Model* world = cl.worldmodel;
        for (int i = 0; i <= world->numleafs; i++) world->leafs[i].key = -1;
        R_SetupViewFrame();
        R_MarkVisibleLeaves();
        Arrays();
        R_DrawWorld();
        if (brushes) R_DrawBrushEntities();
    }

    std::vector<const ScanSurface*> Surfaces(int in_submodel) const {
        std::vector<const ScanSurface*> out;
        for (const ScanSurface* s = r_surfaces + 2; s < r_surface_next; s++)
            if (s->in_submodel == in_submodel) out.push_back(s);
        return out;
    }

    int32_t KeyAt(float x, float y, float z) const {
        const Vec3 p = {x, y, z};
        return Mod_PointInLeaf(p, cl.worldmodel)->key;
    }
};

// ---- Node culling and the integer view -------------------------------------------------

struct CullCase {
    const char* name;
    int32_t normal[3];  // 16.16
    int32_t dist;       // 16.16
    int16_t mins[3], maxs[3];
    bool walked;
};

TEST_F(WalkTest, NodeBoxesAreCulledWhenTheyOnlyTouchAPlane) {
    const CullCase cases[] = {
        {"touching: rejection value 0", {65536, 0, 0}, 10 * 65536, {-5, 0, 0}, {10, 5, 5}, false},
        {"one unit inside", {65536, 0, 0}, 10 * 65536, {-5, 0, 0}, {11, 5, 5}, true},
        {"wholly behind", {65536, 0, 0}, 10 * 65536, {-50, 0, 0}, {-20, 5, 5}, false},
        // A negative normal rejects by the box's minimum.
        {"touching a plane facing down x", {-65536, 0, 0}, -10 * 65536, {10, 0, 0}, {20, 5, 5}, false},
        {"one unit inside a plane facing down x", {-65536, 0, 0}, -10 * 65536, {9, 0, 0}, {20, 5, 5}, true},
        {"behind a tilted plane", {-46341, 0, 46341}, 0, {10, 0, 0}, {20, 5, 9}, false},
        // 3 x 32767 x 37837 is beyond 32 bits: a wrapped sum would cull it.
        {"far corner of a diagonal plane", {37837, 37837, 37837}, 0, {20000, 20000, 20000}, {32767, 32767, 32767},
         true},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        BspLeaf leaf{};
        leaf.contents = CONTENTS_EMPTY;
        leaf.visframe = r_visframecount;
        leaf.key = -1;
        for (int j = 0; j < 3; j++) {
            leaf.minmaxs[j] = c.mins[j];
            leaf.minmaxs[j + 3] = c.maxs[j];
            r_frustum_normal_1616[0][j] = c.normal[j];
        }
        r_frustum_dist_1616[0] = c.dist;
        // The rejection corner is the box's maximum along a positive normal.
        int32_t index[6];
        for (int j = 0; j < 3; j++) {
            index[j] = c.normal[j] < 0 ? j : j + 3;
            index[j + 3] = c.normal[j] < 0 ? j + 3 : j;
        }
        r_frustum_index_ptr[0] = index;
        R_PrepareNodeTest();
        r_current_key = 3;
        R_WalkWorldNode(reinterpret_cast<BspNode*>(&leaf), 1);
        EXPECT_EQ(c.walked ? 3 : -1, leaf.key);
        EXPECT_EQ(c.walked ? 4 : 3, r_current_key);
    }
}

struct IntegerViewCase {
    const char* name;
    float eye;
    float axis;
    int32_t eye_1319;
    int32_t reciprocal;
};

TEST_F(WalkTest, TheIntegerViewSaturatesOutsideItsRange) {
    const IntegerViewCase cases[] = {
        {"plain", 10.5f, 0.5f, (int32_t)(10.5 * 524288), 512},
        {"negative", -3.25f, -0.25f, (int32_t)(-3.25 * 524288), -1024},
        {"zero axis component", 0, 0, 0, 0x7FFFFFFF},
        {"beyond 13.19, tiny component", 4500, 1e-30f, INT32_MAX, INT32_MAX},
        {"below 13.19, tiny negative component", -4500, -1e-30f, INT32_MIN, INT32_MIN},
    };
    for (const IntegerViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        r_model_eye[0] = r_model_eye[1] = r_model_eye[2] = c.eye;
        R_ViewRight[0] = R_ViewUp[1] = R_ViewForward[2] = c.axis;
        R_SetIntegerView();
        for (int j = 0; j < 3; j++) EXPECT_EQ(c.eye_1319, r_eye_1319[j]);
        EXPECT_EQ(c.reciprocal, r_recip_right[0]);
        EXPECT_EQ(c.reciprocal, r_recip_up[1]);
        EXPECT_EQ(c.reciprocal, r_recip_forward[2]);
    }
}

// ---- The world -------------------------------------------------------------------------

struct EpsilonCase {
    const char* name;
    float distance;  // of the eye from the west wall
    bool drawn;
};

TEST_F(WalkTest, FacesOfANodeWhosePlanePassesByTheEyeAreNotDrawn) {
    LoadLevel(BoxCompiler_OneRoom());
    const EpsilonCase cases[] = {
        {"within the epsilon", 0.005f, false},
        {"beyond the epsilon", 0.02f, true},
    };
    for (const EpsilonCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking along the wall at x = -256, which lies in the view's left half.
        View(-256 + c.distance, -200, 64, 0, 90, 0);
        Walk(false);
        ASSERT_FALSE(Surfaces(0).empty());
        bool wall = false;
        for (const ScanSurface* s : Surfaces(0)) {
            const BspPlane* p = s->face->plane;
            const Vec3 on_wall = {-256, 0, 64};
            if (std::fabs(p->normal[0]) > 0.99f && std::fabs(Vec_DotProduct(on_wall, p->normal) - p->dist) < 0.01f)
                wall = true;
        }
        EXPECT_EQ(c.drawn, wall);
    }
}

TEST_F(WalkTest, LeafKeysIncreaseFrontToBackAndANodesFacesShareOne) {
    LoadLevel(BoxCompiler_PillarGrid(2));
    // Down the open first row of cells.
    View(20, 48, 64, 0, 0, 0);
    Walk(false);
    int32_t previous = -1;
    int distinct = 0;
    for (float x = 25; x < 480; x += 5) {
        const int32_t key = KeyAt(x, 48, 64);
        ASSERT_GE(key, 0) << "leaf at " << x << " not walked";
        EXPECT_GE(key, previous) << "at " << x;
        if (key != previous) distinct++;
        previous = key;
    }
    EXPECT_EQ(5, distinct);

    // Every walked leaf has a key of its own.
    std::set<int32_t> keys;
    int walked = 0;
    Model* world = cl.worldmodel;
    for (int i = 1; i <= world->numleafs; i++) {
        if (world->leafs[i].key < 0) continue;
        walked++;
        keys.insert(world->leafs[i].key);
    }
    EXPECT_EQ(walked, (int)keys.size());

    const std::vector<const ScanSurface*> surfaces = Surfaces(0);
    ASSERT_FALSE(surfaces.empty());
    for (int n = 0; n < world->numnodes; n++) {
        const BspNode& node = world->nodes[n];
        std::set<int32_t> node_keys;
        for (const ScanSurface* s : surfaces) {
            const int32_t face = (int32_t)(s->face - world->surfaces);
            if (face >= node.firstsurface && face < node.firstsurface + node.numsurfaces) node_keys.insert(s->key);
        }
        EXPECT_LE(node_keys.size(), 1u) << "node " << n;
    }
}

// ---- Brush entities ----------------------------------------------------------------------

struct BrushCullCase {
    const char* name;
    float yaw;
    float box_mins[3], box_maxs[3];
    int expected;
};

TEST_F(WalkTest, UnrotatedBrushesUseTheirBoxAndRotatedOnesTheirSphere) {
    SetFrame(320, 240);
    Look(0, 0, 0);
    // Static: the renderer's current entity outlives this function.
    static Model model;
    static ClientEntity ent;
    model = Model{};
    model.radius = 50;
    ent = ClientEntity{};
    ent.model = &model;
    currententity = &ent;
    // Left of the left plane (y > x) but within 50 of it.
    const BrushCullCase cases[] = {
        {"box outside", 0, {100, 120, -5}, {110, 130, 5}, CLIP_FULLY_OUT},
        {"sphere across the left plane", 30, {100, 120, -5}, {110, 130, 5}, 1},
        {"box across the left plane", 0, {100, 90, -5}, {110, 130, 5}, 1},
        {"box inside", 0, {100, -5, -5}, {110, 5, 5}, 0},
    };
    for (const BrushCullCase& c : cases) {
        SCOPED_TRACE(c.name);
        ent.angles[YAW] = c.yaw;
        float box[6];
        for (int j = 0; j < 3; j++) {
            box[j] = c.box_mins[j];
            box[j + 3] = c.box_maxs[j];
            ent.origin[j] = (c.box_mins[j] + c.box_maxs[j]) / 2;
        }
        EXPECT_EQ(c.expected, R_BrushBoxClipFlags(&model, box));
    }
}

TEST_F(WalkTest, RotationTurnsBoundsAndTheViewIntoTheEntitysSpace) {
    const Vec3 mins = {0, 0, 0}, maxs = {10, 20, 5};
    const Vec3 yaw90 = {0, 90, 0}, none = {0, 0, 0};
    Vec3 lo, hi;
    R_RotatedBrushBounds(mins, maxs, none, lo, hi);
    EXPECT_TRUE(Vec_Compare(mins, lo) && Vec_Compare(maxs, hi));
    R_RotatedBrushBounds(mins, maxs, yaw90, lo, hi);
    const float want_lo[3] = {-20, 0, 0}, want_hi[3] = {0, 10, 5};
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(want_lo[j], lo[j], 1e-4);
        EXPECT_NEAR(want_hi[j], hi[j], 1e-4);
    }

    // An entity turned a quarter to the left sees the world's +x as its -y.
    SetFrame(320, 240);
    Look(10, 0, 0);
    ClientEntity ent{};
    ent.angles[YAW] = 90;
    currententity = &ent;
    R_SetupBrushRotation();
    EXPECT_NEAR(0, R_ViewForward[0], 1e-6);
    EXPECT_NEAR(-1, R_ViewForward[1], 1e-6);
    EXPECT_NEAR(-10, r_model_eye[1], 1e-5);
    // The frustum follows the turned eye and axes.
    Vec3 ahead;
    Vec_MultiplyAdd(r_model_eye, 100, R_ViewForward, ahead);
    for (int i = 0; i < 4; i++)
        EXPECT_GT(Vec_DotProduct(ahead, r_view_clip_planes[i].normal) - r_view_clip_planes[i].dist, 0) << i;
}

// Cells of 96 units with a pillar in the middle cell; every leaf visible.
// Submodel bounds are loaded a unit larger, so a door that is to lie in one
// leaf keeps clear of the floor and ceiling.
BoxLevel DoorLevel(float y0, float y1, float z0 = 16, float z1 = 112) {
    BoxLevel level = BoxCompiler_PillarGrid(1);
    level.vis = BOX_VIS_ALL;
    BoxSubmodel door;
    door.brushes.push_back(BoxCompiler_Box(20, y0, z0, 28, y1, z1, "door"));
    level.submodels.push_back(door);
    return level;
}

TEST_F(WalkTest, ADoorInOneLeafTakesConsecutiveKeysFromThatLeaf) {
    LoadLevel(DoorLevel(20, 60));
    ClientEntity* ent = AddBrushEntity(1);
    View(250, 100, 64, 0, 180, 0);
    Walk();
    const std::vector<const ScanSurface*> door = Surfaces(1);
    // Its east and north sides face the eye.
    ASSERT_EQ(2u, door.size());
    const int32_t leaf_key = KeyAt(24, 40, 64);
    ASSERT_GE(leaf_key, 0);
    EXPECT_EQ(leaf_key, door[0]->key);
    EXPECT_EQ(leaf_key + 1, door[1]->key);
    for (const ScanSurface* s : door) EXPECT_EQ(ent, s->entity);
    EXPECT_EQ(nullptr, ent->topnode);
}

TEST_F(WalkTest, ADoorAcrossTwoLeavesIsCutAndEachPieceTakesItsLeafsKey) {
    LoadLevel(DoorLevel(50, 150));
    AddBrushEntity(1);
    View(250, 100, 64, 0, 180, 0);
    Walk();
    const std::vector<const ScanSurface*> door = Surfaces(1);
    const int32_t south = KeyAt(24, 70, 64);
    const int32_t north = KeyAt(24, 120, 64);
    ASSERT_GE(south, 0);
    ASSERT_GE(north, 0);
    ASSERT_NE(south, north);
    std::set<int32_t> keys;
    ASSERT_GE(door.size(), 2u);
    for (const ScanSurface* s : door) {
        // Only the east side faces the eye: every piece is of that face.
        EXPECT_EQ(door[0]->face, s->face);
        keys.insert(s->key);
    }
    EXPECT_EQ((std::set<int32_t>{south, north}), keys);
}

TEST_F(WalkTest, BrushDrawingGivesTheWorldsViewBack) {
    LoadLevel(DoorLevel(20, 60));
    ClientEntity* ent = AddBrushEntity(1, 40, 0, 0);
    ent->angles[YAW] = 30;
    View(250, 100, 64, 10, 170, 5);
    Walk(false);
    Vec3 forward, right, up, eye;
    Vec_Copy(R_ViewForward, forward);
    Vec_Copy(R_ViewRight, right);
    Vec_Copy(R_ViewUp, up);
    Vec_Copy(r_model_eye, eye);
    ClipPlane planes[4];
    for (int i = 0; i < 4; i++) planes[i] = r_view_clip_planes[i];
    R_DrawBrushEntities();
    EXPECT_FALSE(Surfaces(1).empty());
    EXPECT_TRUE(Vec_Compare(forward, R_ViewForward));
    EXPECT_TRUE(Vec_Compare(right, R_ViewRight));
    EXPECT_TRUE(Vec_Compare(up, R_ViewUp));
    EXPECT_TRUE(Vec_Compare(eye, r_model_eye));
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(Vec_Compare(planes[i].normal, r_view_clip_planes[i].normal)) << i;
        EXPECT_EQ(planes[i].dist, r_view_clip_planes[i].dist) << i;
    }
    EXPECT_EQ(0, r_in_submodel);
}

// ---- Brush faces cut by the world ----------------------------------------------------------

// One world node on the plane y = 0 with a leaf on each side, and a brush
// model in front of the eye that it cuts.
struct ClipTest : WalkTest {
    BspPlane plane{};
    BspNode node{};
    BspLeaf leaves[2]{};
    BrushMesh mesh;
    ClientEntity ent{};

    void SetUp() override {
        WalkTest::SetUp();
        SetFrame(320, 240);
        Look(0, 0, 0);
        plane.normal[1] = 1;
        plane.type = 1;
        node.plane = &plane;
        node.visframe = r_visframecount;
        for (int i = 0; i < 2; i++) {
            leaves[i].contents = CONTENTS_EMPTY;
            leaves[i].visframe = r_visframecount;
            node.children[i] = reinterpret_cast<BspNode*>(&leaves[i]);
        }
        leaves[0].key = 5;
        leaves[1].key = 9;
        ent.model = &mesh.model;
        ent.topnode = &node;
        currententity = &ent;
        Vec_Clear(r_entity_origin);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r_entity_rotation[i][j] = i == j ? 1.0f : 0.0f;
        r_brush_clip_flags = 0;
        r_in_submodel = 1;
        Arrays();
    }

    std::set<int32_t> KeysOf(const BspSurface* face) const {
        std::set<int32_t> keys;
        for (const ScanSurface* s = r_surfaces + 2; s < r_surface_next; s++)
            if (s->face == face) keys.insert(s->key);
        return keys;
    }
};

TEST_F(ClipTest, AFaceAcrossTheNodeMakesOnePieceInEachLeaf) {
    BspSurface* face = mesh.FaceSeenFrom(Polygon(10, 50, 20), r_model_eye);
    R_DrawClippedBrushFaces(&mesh.model);
    EXPECT_EQ((std::set<int32_t>{5, 9}), KeysOf(face));
    EXPECT_EQ(2, (int)(r_surface_next - r_surfaces) - 2);
    // A solid leaf or one not visible this frame gets nothing.
    Arrays();
    leaves[0].contents = CONTENTS_SOLID;
    leaves[1].visframe = r_visframecount - 1;
    R_DrawClippedBrushFaces(&mesh.model);
    EXPECT_TRUE(KeysOf(face).empty());
}

struct PoolCase {
    const char* name;
    int corners;  // of the first face
    bool message;
};

TEST_F(ClipTest, AFullEdgePoolStopsOnlyTheCallItHappensIn) {
    const PoolCase cases[] = {
        {"room to spare", 10, false},
        // 998 edges and one split reach 999: the second split finds no room.
        {"full at the second split", 998, true},
        {"more edges than the pool holds", MAX_BRUSH_CLIP_EDGES + 1, true},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        BrushMesh local;
        ent.model = &local.model;
        BspSurface* big = local.FaceSeenFrom(Polygon(c.corners, 50, 20), r_model_eye);
        BspSurface* small = local.FaceSeenFrom(Polygon(4, 40, 10), r_model_eye);
        Arrays();
        Mark();
        R_DrawClippedBrushFaces(&local.model);
        EXPECT_EQ(c.message ? "Out of edges for bmodel\n" : "", Output());
        const std::set<int32_t> big_keys = c.message ? std::set<int32_t>{} : std::set<int32_t>{5, 9};
        EXPECT_EQ(big_keys, KeysOf(big));
        EXPECT_EQ((std::set<int32_t>{5, 9}), KeysOf(small));
    }
}

TEST_F(ClipTest, AFullVertexPoolEndsTheCallSilently) {
    // A sawtooth face crossing y = 0 at every tooth, cut by a chain of nodes
    // a hundredth apart: each cut takes a vertex per crossing and an edge
    // per crossing, so the 500 vertices run out while edges remain.
    constexpr int kNodes = 20;
    std::vector<std::vector<float>> corners;
    for (int k = 0; k < 120; k++) corners.push_back({50, k % 2 ? 5.0f : -5.0f, (float)k});
    BspSurface* face = mesh.FaceSeenFrom(corners, r_model_eye);
    BspPlane planes[kNodes]{};
    BspNode nodes[kNodes]{};
    BspLeaf backs[kNodes + 1]{};
    for (int i = 0; i < kNodes; i++) {
        planes[i].normal[1] = 1;
        planes[i].dist = 0.01f * (float)i;
        planes[i].type = 1;
        nodes[i].plane = &planes[i];
        nodes[i].visframe = r_visframecount;
        backs[i].contents = CONTENTS_EMPTY;
        backs[i].visframe = r_visframecount;
        backs[i].key = 100 + i;
        nodes[i].children[1] = reinterpret_cast<BspNode*>(&backs[i]);
        nodes[i].children[0] = i + 1 < kNodes ? &nodes[i + 1] : reinterpret_cast<BspNode*>(&backs[kNodes]);
    }
    backs[kNodes] = backs[0];
    backs[kNodes].key = 100 + kNodes;
    ent.topnode = &nodes[0];
    Mark();
    R_DrawClippedBrushFaces(&mesh.model);
    EXPECT_EQ("", Output());
    // The levels above the one that ran out still draw their pieces.
    const std::set<int32_t> keys = KeysOf(face);
    ASSERT_FALSE(keys.empty());
    EXPECT_LT((int)keys.size(), kNodes);
    int32_t expected = 100;
    for (int32_t key : keys) EXPECT_EQ(expected++, key);
}

TEST_F(ClipTest, AFaceWithoutEdgesIsFatal) {
    BspSurface* face = mesh.FaceSeenFrom(Polygon(4, 50, 20), r_model_eye);
    face->numedges = 0;
    EXPECT_EQ("no edges in bmodel", FatalMessage([this] { R_DrawClippedBrushFaces(&mesh.model); }));
}

}  // namespace
