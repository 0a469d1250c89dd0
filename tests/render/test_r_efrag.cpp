// Entity fragments: static entities linked into the leaves their boxes touch,
// listed once per frame from the visible leaves, and unlinked again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/render/render_fixture.h"
#include "tests/test_support.h"

namespace {

struct FragmentTest : RenderTest {
    Model model{};  // an alias model's box is all the linking reads

    void SetUp() override {
        RenderTest::SetUp();
        // Cells of 96 units; the pillars fill cells (1,1), (1,3), (3,1), (3,3),
        // and every other cell is an open leaf of its own.
        LoadLevel(BoxCompiler_PillarGrid(2));
        model.type = 2;
    }

    ClientEntity* Static(float x0, float y0, float x1, float y1) {
        ClientEntity* ent = &cl_static_entities[cl.num_statics++];
        memset(ent, 0, sizeof *ent);
        ent->model = &model;
        model.mins[0] = 0;
        model.mins[1] = 0;
        model.mins[2] = 0;
        model.maxs[0] = x1 - x0;
        model.maxs[1] = y1 - y0;
        model.maxs[2] = 32;
        ent->origin[0] = x0;
        ent->origin[1] = y0;
        ent->origin[2] = 16;
        R_AddEntityFragments(ent);
        return ent;
    }

    static int Fragments(const ClientEntity* ent) {
        int n = 0;
        for (EntityFragment* f = ent->efrag; f; f = f->entnext) {
            EXPECT_NE(CONTENTS_SOLID, f->leaf->contents);
            EXPECT_EQ(ent, f->entity);
            n++;
        }
        return n;
    }

    static int FreeFragments() {
        int n = 0;
        for (EntityFragment* f = cl.free_efrags; f; f = f->entnext) n++;
        return n;
    }

    static int Listed(const ClientEntity* ent) {
        return (int)std::count(cl_visible_entities, cl_visible_entities + cl_num_visible_entities, ent);
    }
};

struct LinkCase {
    const char* name;
    float x0, y0, x1, y1;
    int fragments;
};

TEST_F(FragmentTest, ABoxIsLinkedIntoEveryOpenLeafItTouches) {
    const LinkCase cases[] = {
        {"inside one cell", 10, 10, 20, 20, 1},
        {"along three open cells", 50, 10, 250, 20, 3},
        {"around a pillar's corner", 50, 50, 150, 150, 3},
        {"touching a plane on its min side", 96, 10, 120, 20, 1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClientEntity* ent = Static(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(c.fragments, Fragments(ent));
        ASSERT_NE(nullptr, ent->topnode);
        // One leaf: the leaf itself is the top node; more: a node splitting the box.
        EXPECT_EQ(c.fragments == 1, ent->topnode->contents < 0);
        if (c.fragments == 1) {
            EXPECT_EQ(reinterpret_cast<BspNode*>(ent->efrag->leaf), ent->topnode);
        }
        R_RemoveEntityFragments(ent);
    }
}

TEST_F(FragmentTest, RemovingGivesEveryFragmentBack) {
    const int free_before = FreeFragments();
    ClientEntity* ent = Static(50, 10, 250, 20);
    EXPECT_EQ(free_before - 3, FreeFragments());
    BspLeaf* leaf = ent->efrag->leaf;
    R_RemoveEntityFragments(ent);
    EXPECT_EQ(nullptr, ent->efrag);
    EXPECT_EQ(free_before, FreeFragments());
    EXPECT_EQ(nullptr, leaf->efrags);
}

TEST_F(FragmentTest, AnExhaustedPoolLinksTheFirstLeavesOnly) {
    // Leave exactly three fragments free.
    EntityFragment* f = cl.free_efrags;
    for (int i = 0; i < 2; i++) f = f->entnext;
    f->entnext = nullptr;
    Mark();
    // Row 0 holds five open cells.
    ClientEntity* ent = Static(10, 10, 470, 20);
    EXPECT_EQ(3, Fragments(ent));
    const std::string out = Output();
    size_t count = 0;
    for (size_t at = out.find("Too many efrags!\n"); at != std::string::npos; at = out.find("Too many efrags!\n", at + 1))
        count++;
    EXPECT_EQ(2u, count) << out;
}

TEST_F(FragmentTest, AnEntityInTwoVisibleLeavesIsListedOncePerFrame) {
    ClientEntity* ent = Static(50, 10, 150, 20);
    ASSERT_EQ(2, Fragments(ent));
    View(20, 48, 64, 0, 0, 0);
    // The model is a box without a mesh: list it, draw nothing.
    Cvar_Set("r_drawentities", "0");
    for (int frame = 0; frame < 2; frame++) {
        cl_num_visible_entities = 0;
        Render();
        EXPECT_EQ(1, Listed(ent)) << frame;
        EXPECT_EQ(r_framecount, ent->visframe);
    }
}

TEST_F(FragmentTest, AFullVisibleListTakesNoMore) {
    ClientEntity* ent = Static(10, 10, 20, 20);
    cl_num_visible_entities = MAX_VISIBLE_ENTITIES;
    R_StoreEfrags(&ent->efrag->leaf->efrags);
    EXPECT_EQ(MAX_VISIBLE_ENTITIES, cl_num_visible_entities);
}

TEST_F(FragmentTest, AFragmentOfAnEntityThatIsNoModelKindIsFatal) {
    ClientEntity* ent = Static(10, 10, 20, 20);
    model.type = 5;
    EXPECT_EQ("R_StoreEfrags: Bad entity type 5\n", FatalMessage([&] { R_StoreEfrags(&ent->efrag->leaf->efrags); }));
}

TEST_F(FragmentTest, TheTopNodeSearchStopsAtLeavesNotSeenThisFrame) {
    View(20, 20, 64);
    Render();
    for (int i = 0; i < 3; i++) {
        efrag_mins[i] = i < 2 ? 10.0f : 16.0f;
        efrag_maxs[i] = i < 2 ? 20.0f : 48.0f;
    }
    efrag_topnode = nullptr;
    R_FindTopNode(cl.worldmodel->nodes);
    ASSERT_NE(nullptr, efrag_topnode);
    EXPECT_EQ(reinterpret_cast<BspNode*>(r_viewleaf), efrag_topnode);
    // Nothing is visible in a frame that marked nothing.
    r_visframecount++;
    efrag_topnode = nullptr;
    R_FindTopNode(cl.worldmodel->nodes);
    EXPECT_EQ(nullptr, efrag_topnode);
}

}  // namespace
