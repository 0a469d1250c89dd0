// World collision on levels from the box compiler: contents, the box hull,
// hull choice, line and box traces through the hulls and against entities,
// the area tree with touched leaves, trigger touches and rotated brush
// entities.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "platform/dev_test.h"
#include "render/r_model.h"
#include "tools/box_compiler.h"
#include "tools/bsp_writer.h"
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"

namespace {

// SetUp points every slot here at BuiltinHook, so whatever builtin number the test progs call runs
// builtin_action. With no action set the call does nothing, which lets triggers be touched in
// tests that install none.
ProgsBuiltin test_builtins[PR_BUILTIN_SLOTS];
std::function<void()> builtin_action;
void BuiltinHook() {
    if (builtin_action) builtin_action();
}

// Tests call Level first, then create entities. Level ends in SV_ClearWorld, which rebuilds the
// area tree, so anything linked before it would be lost to traces and touches.
struct WorldTest : EngineTest {
    ProgsAsm as;
    // Offset of the touch_order global, kept so that a test can read the total number of touches
    // straight from pr_globals.
    int32_t g_order = 0;
    Model* world = nullptr;

    WorldTest() { engine.tag = "world"; }
    void SetUp() override {
        EngineTest::SetUp();
        Mod_Init();
        R_InitDefaultTexture();
        developer.value = 1;
        for (ProgsBuiltin& b : test_builtins) b = BuiltinHook;
        pr_builtin_table = test_builtins;
        pr_builtin_count = PR_BUILTIN_SLOTS;
        builtin_action = nullptr;

        // A touch function: stamps the order of touches into the trigger's
        // health, then runs the test's hook.
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
        g_order = ProgsAsm_Global(&as, "touch_order", EV_FLOAT);
        ProgsAsm_Builtin(&as, "hook", 1);
        ProgsAsm_BeginFunction(&as, "trigger_touch");
        const int32_t ptr = ProgsAsm_Local(&as, "p", EV_POINTER);
        // In effect touch_order += 1, then subject_entity.health = touch_order. The first trigger
        // touched ends with health 1, the next with 2, and an untouched one keeps 0.
        ProgsAsm_Op(&as, OP_ADD_F, g_order, ProgsAsm_Float(&as, 1), g_order);
        ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Sym(&as, "subject_entity"), ProgsAsm_FieldRef(&as, "health"), ptr);
        ProgsAsm_Op(&as, OP_STOREP_F, g_order, ptr);
        // The hook comes after the stamp, so an action that frees or moves entities runs when this
        // trigger's own order is already recorded.
        ProgsAsm_Call(&as, "hook");
        ProgsAsm_EndFunction(&as);
        LoadProgs(&as);
        TestEngine_AllocEdicts(1);
        SV_State.time = 1;
        SV_Persistent.maxclients = 1;
    }
    void TearDown() override {
        // The actions are lambdas that capture locals of the test body by reference. Those locals
        // are gone by now, so the action is dropped before the engine is torn down.
        builtin_action = nullptr;
        EngineTest::TearDown();
    }

    // Loads the level as the world and clears the world.
    void Level(const BoxLevel& level) {
        BspWriter bsp;
        std::string error;
        // ASSERT_TRUE returns from the function it stands in and yields no value, so Level has to
        // return void.
        ASSERT_TRUE(BoxCompiler_Build(level, &bsp, nullptr, &error)) << error;
        const std::vector<uint8_t> bytes = BspWriter_Bytes(&bsp);
        world = Mod_ForName("maps/test.bsp");
        // The model entry is filled from the bytes built in memory and marked present by hand; the
        // level is not written out as a map file.
        world->loadstate = MODEL_PRESENT;
        Mod_LoadBrushModel(world, bytes.data(), (int32_t)bytes.size());
        SV_State.worldmodel = world;
        SV_State.models[1] = world;
        // Slot 1 is the world, so submodel "*1" lands in slot 2, "*2" in slot 3, and so on.
        // Brush(2, ...) therefore places the first submodel. The second bound keeps i + 1 inside
        // the model array.
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_SERVER_MODELS; i++) {
            char name[16];
            snprintf(name, sizeof name, "*%i", i);
            SV_State.models[i + 1] = Mod_FindAndLoad(name, 1);
        }
        // Edict 0 is the world. Traces treat it as a brush entity, so it needs the same trio as a
        // door: a valid model index, SOLID_BSP and MOVETYPE_PUSH. HullChoiceErrors shows the fatal
        // errors raised when one is missing.
        EntityFields* w = ED_Vars(EDICT_NUM(0));
        w->model_index = 1;
        w->solid = SOLID_BSP;
        w->movetype = MOVETYPE_PUSH;
        SV_ClearWorld();
    }

    // Takes the next edict number and derives size from the box. The entity is not linked, so
    // traces and touches cannot find it until the caller runs SV_LinkEdict; a mover passed to
    // SV_Move does not need that.
    Edict* Entity(float solid, const Vec3 origin, const Vec3 mins, const Vec3 maxs) {
        Edict* e = EDICT_NUM(ed_num_edicts++);
        ED_ClearEdict(e);
        EntityFields* v = ED_Vars(e);
        v->solid = solid;
        Vec_Copy(origin, v->origin);
        Vec_Copy(mins, v->mins);
        Vec_Copy(maxs, v->maxs);
        Vec_Subtract(maxs, mins, v->size);
        return e;
    }
    // The model argument is a slot in SV_State.models, not a submodel number. The angles are set
    // before linking because the absolute box computed there depends on them.
    Edict* Brush(int model, const Vec3 origin, const Vec3 angles) {
        Model* m = SV_State.models[model];
        Edict* e = Entity(SOLID_BSP, origin, m->mins, m->maxs);
        EntityFields* v = ED_Vars(e);
        v->movetype = MOVETYPE_PUSH;
        v->model_index = (float)model;
        Vec_Copy(angles, v->angles);
        SV_LinkEdict(e, 0);
        return e;
    }
    // Makes a cube reaching half units each way. It is linked with touch_triggers 0, so placing a
    // trigger runs no touch function.
    Edict* Trigger(const Vec3 origin, float half) {
        const Vec3 mins = {-half, -half, -half}, maxs = {half, half, half};
        Edict* e = Entity(SOLID_TRIGGER, origin, mins, maxs);
        ED_Vars(e)->on_touch = ProgsAsm_FunctionIndex(&as, "trigger_touch");
        SV_LinkEdict(e, 0);
        return e;
    }

    // Returns the message of a DeviceExit, the exception fatal errors arrive as here. A HostAbort
    // is not caught and passes through. If the action returns normally, the test is marked failed
    // and the result is empty.
    static std::string Fatal(const std::function<void()>& action) {
        try {
            action();
        } catch (const DeviceExit& exit) {
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }
    // Both box corners are the origin, so the mover is a point and uses hull 0. A null pass entity
    // exempts nothing from the trace.
    static TraceResult Line(const Vec3 a, const Vec3 b, int type = MOVE_NORMAL, Edict* pass = nullptr) {
        return SV_Move(a, Vec_Origin, Vec_Origin, b, type, pass);
    }
};

// ---- Contents and hulls -------------------------------------------------------------------

TEST_F(WorldTest, PointContentsOfTheWaterRoom) {
    Level(BoxCompiler_WaterRoom());
    struct Case {
        Vec3 p;
        int contents;
    } cases[] = {
        {{0, 0, 100}, CONTENTS_EMPTY},   {{0, 0, -30}, CONTENTS_WATER}, {{300, 0, -30}, CONTENTS_SOLID},
        {{0, 0, 300}, CONTENTS_SOLID},   {{-600, 0, 50}, CONTENTS_SOLID}, {{220, 0, 8}, CONTENTS_SOLID},
        {{220, 0, 20}, CONTENTS_EMPTY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SV_PointContents(c.p), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

TEST_F(WorldTest, BoxHullIsSolidInsideAndOnItsMinimumFaces) {
    // No level is loaded in this test, so the box hull's nodes have to be set up before
    // SV_HullForBox fills in the distances.
    SV_InitBoxHull();
    const Vec3 mins = {-8, -8, -8}, maxs = {8, 8, 8};
    BspHull* hull = SV_HullForBox(mins, maxs);
    struct Case {
        Vec3 p;
        // A point exactly on a plane counts as in front of it. In front of a maximum face is
        // outside, so x = 8 is empty; in front of a minimum face is inside, so x = -8 is solid.
        int contents;
    } cases[] = {
        {{0, 0, 0}, CONTENTS_SOLID},  {{-8, 0, 0}, CONTENTS_SOLID}, {{8, 0, 0}, CONTENTS_EMPTY},
        {{0, 0, -8}, CONTENTS_SOLID}, {{0, 8, 0}, CONTENTS_EMPTY},  {{0, 0, 9}, CONTENTS_EMPTY},
        {{-9, 0, 0}, CONTENTS_EMPTY},
    };
    for (const Case& c : cases) EXPECT_EQ(SV_HullPointContents(hull, 0, c.p), c.contents) << c.p[0] << c.p[1] << c.p[2];
    // The box hull has one node per face, numbered 0 to 5, so 6 is the first number out of range.
    EXPECT_EQ(Fatal([&] { SV_HullPointContents(hull, 6, Vec_Origin); }), "SV_HullPointContents: bad node number");
}

TEST_F(WorldTest, HullChoiceTable) {
    Level(BoxCompiler_Submodels(1));
    const Vec3 zero = {0, 0, 0};
    Edict* door = Brush(2, zero, zero);
    Model* m = SV_State.models[2];
    Edict* mover = Entity(SOLID_SLIDEBOX, zero, zero, zero);
    struct Case {
        float sx, sz, choice;
        // With choice 0 the size decides: width below 3 gives hull 0, up to 32 gives hull 3 or,
        // when taller than 28, hull 1, and wider gives hull 5. World flag 1 sends widths up to 8
        // to hull 4. A choice of 1 or more overrides size and flag: it is truncated and reduced by
        // one, so 3.9 gives hull 2.
        int world_flags;
        int hull;
    } cases[] = {
        {2.9f, 2.9f, 0, 0, 0}, {3, 3, 0, 0, 3},    {8, 8, 0, 1, 4},   {8, 8, 0, 0, 3},   {8, 40, 0, 0, 1},
        {32, 28, 0, 0, 3},     {32, 29, 0, 0, 1},  {33, 10, 0, 0, 5}, {2, 2, 3, 0, 2},   {64, 64, 1, 1, 0},
        {9, 8, 0, 1, 3},       {2, 2, 0.5f, 0, 0},  {2, 2, 3.9f, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "x" << c.sz << " choice " << c.choice);
        const Vec3 mins = {-c.sx / 2, -c.sx / 2, -c.sz / 2}, maxs = {c.sx / 2, c.sx / 2, c.sz / 2};
        ED_Vars(EDICT_NUM(0))->spawn_flags = (float)c.world_flags;
        ED_Vars(mover)->hull_choice = c.choice;
        Vec3 offset;
        EXPECT_EQ(SV_HullForEntity(door, mins, maxs, offset, mover), &m->hulls[c.hull]);
        // The hull number is worked out by a separate function, which must agree with the pointer
        // chosen above for every row.
        EXPECT_EQ(SV_HullNumberFor(mins, maxs, mover), c.hull);
    }
}

TEST_F(WorldTest, HullChoiceErrors) {
    Level(BoxCompiler_Submodels(1));
    const Vec3 zero = {0, 0, 0};
    Edict* door = Brush(2, zero, zero);
    Edict* mover = Entity(SOLID_SLIDEBOX, zero, zero, zero);
    Vec3 offset;
    // Hulls 6 and 7 have no clip nodes; selectors outside 1..8 name no hull.
    for (float choice : {7.0f, 8.0f, 9.0f, -1.0f, -0.5f, 1e30f, -1e30f}) {
        // A bad selector raises HostAbort, not the fatal exit used for a broken door. -0.5 is
        // refused although it would truncate to 0, and 1e30 does not fit an integer, so the range
        // has to be judged on the float before any conversion.
        ED_Vars(mover)->hull_choice = choice;
        EXPECT_THROW(SV_HullForEntity(door, zero, zero, offset, mover), HostAbort) << choice;
    }
    // The selector goes back to 0 so that the errors below come from the door alone.
    ED_Vars(mover)->hull_choice = 0;
    for (float index : {0.0f, 5.0f, 512.0f, -3.0f, 1e9f}) {
        ED_Vars(door)->model_index = index;
        EXPECT_EQ(Fatal([&] { SV_HullForEntity(door, zero, zero, offset, mover); }),
                  "MOVETYPE_PUSH with a non bsp model")
            << index;
    }
    // A valid model again, leaving the movetype as the only thing wrong.
    ED_Vars(door)->model_index = 2;
    ED_Vars(door)->movetype = 0;
    EXPECT_EQ(Fatal([&] { SV_HullForEntity(door, zero, zero, offset, mover); }), "SOLID_BSP without MOVETYPE_PUSH");
}

TEST_F(WorldTest, MonsterChooserHasNoHorizontalOffset) {
    Level(BoxCompiler_Submodels(1));
    const Vec3 origin = {10, 20, 30}, zero = {0, 0, 0};
    Edict* door = Brush(2, origin, zero);
    // The box is 32 by 32 by 56, which selects hull 1, and it is off centre in x and y. Only with
    // such a box does aligning the hull on the mover's minimum differ visibly from using the
    // door's origin.
    const Vec3 mins = {-20, -12, -24}, maxs = {12, 20, 32};
    Edict* mover = Entity(SOLID_SLIDEBOX, zero, mins, maxs);
    Vec3 offset;
    BspHull* hull = SV_HullForEntity(door, mins, maxs, offset, mover);
    // The offset shifts the hull so that its minimum corner meets the mover's, then adds the
    // door's origin. For a monster the x and y shifts are dropped, leaving 10 and 20, while z is
    // still aligned so the feet stay on the floor.
    EXPECT_EQ(offset[0], hull->clip_mins[0] - mins[0] + 10);
    EXPECT_EQ(offset[2], hull->clip_mins[2] - mins[2] + 30);
    ED_Vars(mover)->flags = FL_MONSTER;
    SV_HullForEntity(door, mins, maxs, offset, mover);
    EXPECT_EQ(offset[0], 10);
    EXPECT_EQ(offset[1], 20);
    EXPECT_EQ(offset[2], hull->clip_mins[2] - mins[2] + 30);
}

TEST_F(WorldTest, BadClipNodesAndTriggersInTheSolidRingAreFatal) {
    Level(BoxCompiler_OneRoom());
    const Vec3 mins = {-8, -8, -8}, maxs = {8, 8, 8};
    BspHull* hull = SV_HullForBox(mins, maxs);
    TraceResult t{};
    // The recursive check expects a trace that starts as all solid with fraction 1; it clears or
    // lowers these as it finds open space and hits.
    t.allsolid = 1;
    t.fraction = 1;
    const Vec3 a = {-20, 0, 0}, b = {20, 0, 0};
    EXPECT_EQ(Fatal([&] { SV_RecursiveHullCheck(hull, 6, 0, 1, a, b, &t); }), "SV_RecursiveHullCheck: bad node number");
    // An entity made a trigger without being linked again.
    const Vec3 at = {0, 0, 50};
    Edict* e = Entity(SOLID_BBOX, at, mins, maxs);
    // The class name is what the fatal message shows in parentheses.
    ED_Vars(e)->class_name = PR_EngineString(ED_NewString("trigger_once"));
    SV_LinkEdict(e, 0);
    // Linking filed the entity in the solid list. Changing solid alone does not move it, so the
    // trace meets a trigger where only solids belong.
    ED_Vars(e)->solid = SOLID_TRIGGER;
    const Vec3 c = {-50, 0, 50}, d = {50, 0, 50};
    EXPECT_EQ(Fatal([&] { Line(c, d); }), "Trigger in clipping list (trigger_once)");
}

// ---- Traces through the level -----------------------------------------------------------

TEST_F(WorldTest, LineTraceThroughOpenSpace) {
    Level(BoxCompiler_OneRoom());
    const Vec3 a = {-100, -100, 50}, b = {100, 80, 120};
    const TraceResult t = Line(a, b);
    EXPECT_EQ(t.fraction, 1);
    EXPECT_EQ(t.allsolid, 0);
    EXPECT_EQ(t.startsolid, 0);
    EXPECT_EQ(t.inopen, 1);
    EXPECT_EQ(t.inwater, 0);
    EXPECT_EQ(t.ent, nullptr);
    // The comparison is exact: an unobstructed trace reports the requested end point itself, not
    // one interpolated from the fraction.
    for (int i = 0; i < 3; i++) EXPECT_EQ(t.endpos[i], b[i]);
}

TEST_F(WorldTest, LineTraceWhollyInSolid) {
    Level(BoxCompiler_OneRoom());
    const Vec3 a = {-400, 0, 50}, b = {-300, 10, 60};
    const TraceResult t = Line(a, b);
    EXPECT_EQ(t.allsolid, 1);
    EXPECT_EQ(t.startsolid, 1);
    // The fraction stays 1 although nothing was open. Callers must look at allsolid before they
    // take a fraction of 1 for a clear path.
    EXPECT_EQ(t.fraction, 1);
    EXPECT_EQ(t.ent, EDICT_NUM(0));
    for (int i = 0; i < 3; i++) EXPECT_EQ(t.endpos[i], b[i]);
}

TEST_F(WorldTest, LineTraceStartingInSolidAndLeavingIt) {
    Level(BoxCompiler_OneRoom());
    const Vec3 a = {-300, 0, 50}, b = {0, 0, 50};
    const TraceResult t = Line(a, b);
    EXPECT_EQ(t.startsolid, 1);
    EXPECT_EQ(t.allsolid, 0);
    EXPECT_EQ(t.inopen, 1);
    EXPECT_EQ(t.ent, EDICT_NUM(0));
}

TEST_F(WorldTest, TracesStopShortOfTheWallInEveryHull) {
    Level(BoxCompiler_OneRoom());
    // The room's +x wall is at 256; each box stops its half-width before it.
    struct Case {
        // Each box is sized to select a different hull by the rules in HullChoiceTable: a point,
        // 32 by 56, 32 by 28 and 96 by 100.
        Vec3 mins, maxs;
        float stop;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 256},            // hull 0
        {{-16, -16, -24}, {16, 16, 32}, 240},   // hull 1
        {{-16, -16, -12}, {16, 16, 16}, 240},   // hull 3
        {{-48, -48, -50}, {48, 48, 50}, 208},   // hull 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        const Vec3 a = {0, 0, 96}, b = {400, 0, 96};
        const TraceResult t = SV_Move(a, c.mins, c.maxs, b, MOVE_NORMAL, nullptr);
        EXPECT_EQ(t.startsolid, 0);
        EXPECT_EQ(t.allsolid, 0);
        // A trace halts 1/32 unit in front of the plane. For stop 240 that is x = 239.96875, or a
        // fraction of about 0.5999 of the 400-unit line.
        EXPECT_NEAR(t.endpos[0], c.stop - 0.03125f, 0.01f);
        EXPECT_NEAR(t.fraction, (c.stop - 0.03125f) / 400, 1e-4);
        EXPECT_EQ(t.plane_normal[0], -1);
        // The reported plane belongs to the expanded hull, not to the visible wall. Its normal
        // points back into the room, so x = 240 is written as -x = -240.
        EXPECT_EQ(t.plane_dist, -c.stop);
        EXPECT_EQ(t.ent, EDICT_NUM(0));
    }
    // Hull 4 for small boxes once the world asks for it.
    ED_Vars(EDICT_NUM(0))->spawn_flags = 1;
    // A box 8 wide is the largest that takes hull 4, which is 16 wide. Hull 3, used without the
    // flag, is 32 wide and would act as -4..28, stopping near 228 instead of 244.
    const Vec3 smins = {-4, -4, -4}, smaxs = {4, 4, 4}, sa = {0, 0, 96}, sb = {400, 0, 96};
    // The hull is aligned on the mover's minimum: its box acts as -4..12 here.
    EXPECT_NEAR(SV_Move(sa, smins, smaxs, sb, MOVE_NORMAL, nullptr).endpos[0], 256 - 12 - 0.03125f, 0.01f);
    ED_Vars(EDICT_NUM(0))->spawn_flags = 0;
    // Down onto the floor, and through a hull-2 selector.
    Edict* mover = Entity(SOLID_SLIDEBOX, Vec_Origin, Vec_Origin, Vec_Origin);
    // Selector 3 means hull 2. By size alone this box, 48 wide, would go to hull 5. Its lowest
    // point is 20 below the origin, hence the stop at 20.03125 above the floor at 0.
    ED_Vars(mover)->hull_choice = 3;
    const Vec3 mins = {-24, -24, -20}, maxs = {24, 24, 20};
    const Vec3 a = {0, 0, 96}, b = {0, 0, -100};
    const TraceResult t = SV_Move(a, mins, maxs, b, MOVE_NORMAL, mover);
    EXPECT_NEAR(t.endpos[2], 20 + 0.03125f, 0.01f);
    EXPECT_EQ(t.plane_normal[2], 1);
}

TEST_F(WorldTest, WaterMovesEndingOutOfWaterGoNowhere) {
    Level(BoxCompiler_WaterRoom());
    const Vec3 a = {0, 0, -30}, in = {-100, 0, -30}, out = {0, 0, 50};
    TraceResult t = Line(a, in, MOVE_WATER);
    EXPECT_EQ(t.fraction, 1);
    t = Line(a, out, MOVE_WATER);
    // The move is not cut at the surface: it is cancelled outright, with the end point put back
    // exactly on the start.
    EXPECT_EQ(t.fraction, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(t.endpos[i], a[i]);
    // An ordinary trace through the surface passes both contents.
    t = Line(a, out);
    EXPECT_EQ(t.fraction, 1);
    EXPECT_EQ(t.inwater, 1);
    EXPECT_EQ(t.inopen, 1);
}

TEST_F(WorldTest, GridLevelTracesHitPillars) {
    Level(BoxCompiler_PillarGrid(3));
    // Pillars at 96..192 on both axes; a line along y = 144 hits the first at x = 96.
    const Vec3 a = {10, 144, 64}, b = {600, 144, 64};
    TraceResult t = Line(a, b);
    EXPECT_NEAR(t.endpos[0], 96 - 0.03125f, 0.01f);
    // Between the pillars it runs through.
    const Vec3 c = {10, 48, 64}, d = {600, 48, 64};
    t = Line(c, d);
    EXPECT_EQ(t.fraction, 1);
    EXPECT_EQ(SV_TestEntityPosition(Entity(SOLID_SLIDEBOX, c, Vec_Origin, Vec_Origin)), nullptr);
    const Vec3 inside = {144, 144, 64};
    // SV_TestEntityPosition works from the entity's own origin and box, so the entity need not be
    // linked. It returns whatever blocks the spot, here the world, or null when the spot is free.
    EXPECT_EQ(SV_TestEntityPosition(Entity(SOLID_SLIDEBOX, inside, Vec_Origin, Vec_Origin)), EDICT_NUM(0));
}

// ---- Entities -------------------------------------------------------------------------------

TEST_F(WorldTest, PointMoversClipPointEntitiesAndSizedMoversDoNot) {
    Level(BoxCompiler_OneRoom());
    // An entity whose size X is 0 counts as point-sized, whatever its box.
    const Vec3 at = {50, 0, 50}, emins = {-4, -4, -4}, emaxs = {4, 4, 4};
    Edict* point = Entity(SOLID_BBOX, at, emins, emaxs);
    // Only the size field is zeroed; the box stays at -4..4. A point trace therefore still stops
    // at 50 - 4 = 46, while the 2-unit mover below passes straight through.
    ED_Vars(point)->size[0] = 0;
    SV_LinkEdict(point, 0);
    const Vec3 a = {0, 0, 50}, b = {100, 0, 50};
    TraceResult t = Line(a, b);
    EXPECT_EQ(t.ent, point);
    EXPECT_NEAR(t.endpos[0], 46 - 0.03125f, 0.01f);
    const Vec3 mins = {-1, -1, -1}, maxs = {1, 1, 1};
    Edict* mover = Entity(SOLID_SLIDEBOX, a, mins, maxs);
    t = SV_Move(a, mins, maxs, b, MOVE_NORMAL, mover);
    EXPECT_EQ(t.fraction, 1);
    // With a size again the mover is stopped by both half-widths: 50 - 4 - 1 = 45.
    ED_Vars(point)->size[0] = 8;
    t = SV_Move(a, mins, maxs, b, MOVE_NORMAL, mover);
    EXPECT_EQ(t.ent, point);
    EXPECT_NEAR(t.endpos[0], 45 - 0.03125f, 0.01f);
    // Neither owner nor owned is clipped.
    ED_Vars(point)->owner = EDICT_TO_PROG(mover);
    EXPECT_EQ(SV_Move(a, mins, maxs, b, MOVE_NORMAL, mover).fraction, 1);
    ED_Vars(point)->owner = 0;
    ED_Vars(mover)->owner = EDICT_TO_PROG(point);
    EXPECT_EQ(SV_Move(a, mins, maxs, b, MOVE_NORMAL, mover).fraction, 1);
    ED_Vars(mover)->owner = 0;
    // MOVE_NOMONSTERS passes everything but brush entities.
    EXPECT_EQ(SV_Move(a, mins, maxs, b, MOVE_NOMONSTERS, mover).fraction, 1);
    // Starting inside the entity.
    t = SV_Move(at, mins, maxs, b, MOVE_NORMAL, mover);
    EXPECT_EQ(t.startsolid, 1);
    EXPECT_EQ(t.ent, point);
}

TEST_F(WorldTest, MissilesAreThirtyUnitCubesAgainstMonsters) {
    Level(BoxCompiler_OneRoom());
    const Vec3 at = {100, 0, 50}, mins = {-16, -16, -24}, maxs = {16, 16, 32};
    Edict* monster = Entity(SOLID_SLIDEBOX, at, mins, maxs);
    ED_Vars(monster)->flags = FL_MONSTER;
    SV_LinkEdict(monster, 0);
    const Vec3 a = {0, 0, 50}, b = {200, 0, 50};
    TraceResult t = Line(a, b, MOVE_MISSILE);
    EXPECT_EQ(t.ent, monster);
    // The monster's half-width and the missile's 15 both count: 100 - 16 - 15 = 69, less the 1/32
    // gap. The ordinary trace after it stops at 84.
    EXPECT_NEAR(t.endpos[0], 100 - 16 - 15 - 0.03125f, 0.01f);
    t = Line(a, b, MOVE_NORMAL);
    EXPECT_NEAR(t.endpos[0], 100 - 16 - 0.03125f, 0.01f);
    // Against the world the missile keeps its own box.
    const Vec3 far = {400, 0, 50};
    // Linking again with SOLID_NOT takes the monster out of the lists. If the enlarged box applied
    // to the world too, the missile would stop near 241 instead of 256.
    ED_Vars(monster)->solid = SOLID_NOT;
    SV_LinkEdict(monster, 0);
    t = Line(a, far, MOVE_MISSILE);
    EXPECT_NEAR(t.endpos[0], 256 - 0.03125f, 0.01f);
}

TEST_F(WorldTest, AbsoluteBoxesOfItemsAndRotatedBrushes) {
    Level(BoxCompiler_Submodels(1));
    const Vec3 at = {10, 10, 10}, mins = {-4, -4, 0}, maxs = {4, 4, 8};
    Edict* item = Entity(SOLID_TRIGGER, at, mins, maxs);
    ED_Vars(item)->flags = FL_ITEM;
    SV_LinkEdict(item, 0);
    EntityFields* v = ED_Vars(item);
    // Items are widened by 15 units on x and y only, giving -9 and 29 here, so that they are
    // easier to pick up. The height stays at 10..18.
    EXPECT_EQ(v->abs_min[0], 10 - 4 - 15);
    EXPECT_EQ(v->abs_max[1], 10 + 4 + 15);
    EXPECT_EQ(v->abs_min[2], 10);
    EXPECT_EQ(v->abs_max[2], 18);

    const Vec3 zero = {0, 0, 0}, turned = {0, 0.5f, 0};
    Edict* door = Brush(2, zero, turned);
    Model* m = SV_State.models[2];
    float r = 0;
    // A turned brush entity gets one radius for all three axes: the largest absolute coordinate in
    // the model's bounds. Linking adds one unit more on every side. Half a degree is enough to
    // select this box.
    for (int i = 0; i < 3; i++) r = std::fmax(r, std::fmax(std::fabs(m->mins[i]), std::fabs(m->maxs[i])));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ED_Vars(door)->abs_min[i], -r - 1);
        EXPECT_EQ(ED_Vars(door)->abs_max[i], r + 1);
    }
}

TEST_F(WorldTest, RotatedBrushEntityIsTracedInItsOwnFrame) {
    Level(BoxCompiler_Submodels(1));
    // The slab lies at x -128..-96, y -64..64, z 0..128 in the model.
    const Vec3 zero = {0, 0, 0}, quarter = {0, 90, 0}, slight = {0, 0.5f, 0};
    const Vec3 a = {0, 0, 40}, b = {0, -200, 40};
    // A yaw of 90 degrees carries the point (-96, 0) to (0, -96), so the slab's near face now lies
    // across the line down -y. The plane normal is turned back into world space, which is why it
    // is compared with a tolerance.
    Edict* door = Brush(2, zero, quarter);
    TraceResult t = Line(a, b);
    EXPECT_EQ(t.ent, door);
    EXPECT_NEAR(t.endpos[1], -96 + 0.03125f, 0.01f);
    EXPECT_NEAR(t.plane_normal[1], 1, 1e-5);
    EXPECT_NEAR(t.endpos[0], 0, 1e-3);
    // Half a degree is not a rotation for traces: the line misses the slab.
    Vec_Copy(slight, ED_Vars(door)->angles);
    // Changing the angles does not update the absolute box, so each change is followed by another
    // link.
    SV_LinkEdict(door, 0);
    t = Line(a, b);
    EXPECT_EQ(t.fraction, 1);
    // Unturned, the slab is hit along x.
    Vec_Copy(zero, ED_Vars(door)->angles);
    SV_LinkEdict(door, 0);
    const Vec3 c = {0, 0, 40}, d = {-200, 0, 40};
    t = Line(c, d);
    EXPECT_EQ(t.ent, door);
    EXPECT_NEAR(t.endpos[0], -96 + 0.03125f, 0.01f);
}

// ---- The area tree and touches ----------------------------------------------------------------

TEST_F(WorldTest, AreaTreeSplitsTheLevelAndHoldsEachEntityOnce) {
    Level(BoxCompiler_OneRoom());
    // Four levels of splitting give 1 + 2 + 4 + 8 + 16 = 31 nodes, the last 16 of which are leaves
    // marked by axis -1.
    EXPECT_EQ(sv_numareanodes, 31);
    // The root splits the longer horizontal side; on a tie it takes y.
    EXPECT_EQ(sv_areanodes[0].axis, world->maxs[0] - world->mins[0] > world->maxs[1] - world->mins[1] ? 0 : 1);
    int leaves = 0;
    for (int i = 0; i < sv_numareanodes; i++) leaves += sv_areanodes[i].axis == -1;
    EXPECT_EQ(leaves, 16);
    // A small entity sinks to a leaf of the tree; one across the middle stays at the root.
    const Vec3 corner = {-200, -200, 50}, mid = {0, 0, 50}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    Edict* small = Entity(SOLID_BBOX, corner, mins, maxs);
    Edict* big = Entity(SOLID_BBOX, mid, mins, maxs);
    SV_LinkEdict(small, 0);
    SV_LinkEdict(big, 0);
    EXPECT_EQ(sv_areanodes[0].solid_edicts.next, &big->area);
    bool in_leaf = false;
    for (int i = 0; i < sv_numareanodes; i++)
        if (sv_areanodes[i].axis == -1 && sv_areanodes[i].solid_edicts.next == &small->area) in_leaf = true;
    EXPECT_TRUE(in_leaf);
    // Linking again moves it; unlinking leaves both words null; SOLID_NOT is never linked.
    SV_LinkEdict(small, 0);
    // In a circular list holding one entity, two steps from it lead back to it. A second insertion
    // without removal would break that ring.
    EXPECT_EQ(small->area.next->next, &small->area);
    SV_UnlinkEdict(small);
    EXPECT_EQ(small->area.prev, nullptr);
    EXPECT_EQ(small->area.next, nullptr);
    ED_Vars(small)->solid = SOLID_NOT;
    SV_LinkEdict(small, 0);
    EXPECT_EQ(small->area.prev, nullptr);
    // Free edicts and the world are never linked.
    ED_Free(big);
    // ED_Free has to unlink the edict, otherwise the root's list would keep pointing at a free
    // slot.
    EXPECT_EQ(big->area.prev, nullptr);
    SV_LinkEdict(big, 0);
    EXPECT_EQ(big->area.prev, nullptr);
}

TEST_F(WorldTest, TouchedLeavesAreCappedAtSixteen) {
    Level(BoxCompiler_PillarGrid(4));
    const Vec3 mid = {432, 432, 64}, small = {8, 8, 8}, nsmall = {-8, -8, -8};
    Edict* e = Entity(SOLID_BBOX, mid, nsmall, small);
    // Leaves are collected only for entities with a model, so any nonzero index serves here.
    ED_Vars(e)->model_index = 1;
    SV_LinkEdict(e, 0);
    EXPECT_GE(e->num_leafs, 1);
    EXPECT_LT(e->num_leafs, MAX_ENT_LEAFS);
    for (int i = 0; i < e->num_leafs; i++) {
        EXPECT_GE(e->leafnums[i], 0);
        EXPECT_LT(e->leafnums[i], world->numleafs);
    }
    // The centre point's leaf is among them.
    const BspLeaf* leaf = Mod_PointInLeaf(mid, world);
    bool found = false;
    // leafnums holds the leaf index minus one, because leaf 0 is the shared solid leaf and has no
    // visibility bit.
    for (int i = 0; i < e->num_leafs; i++) found = found || e->leafnums[i] == (int)(leaf - world->leafs) - 1;
    EXPECT_TRUE(found);

    const Vec3 big = {400, 400, 60}, nbig = {-400, -400, -60};
    Vec_Copy(nbig, ED_Vars(e)->mins);
    Vec_Copy(big, ED_Vars(e)->maxs);
    SV_LinkEdict(e, 0);
    // A box 800 units across meets more leaves than there is room for; collecting stops at the cap
    // instead of writing past the array.
    EXPECT_EQ(e->num_leafs, MAX_ENT_LEAFS);
    // Without a model there are none.
    ED_Vars(e)->model_index = 0;
    SV_LinkEdict(e, 0);
    EXPECT_EQ(e->num_leafs, 0);
}

TEST_F(WorldTest, TriggersAreTouchedNewestFirst) {
    Level(BoxCompiler_OneRoom());
    const Vec3 at = {-200, -200, 50};
    Edict* first = Trigger(at, 10);
    Edict* second = Trigger(at, 12);
    const Vec3 far = {200, 200, 50};
    Edict* elsewhere = Trigger(far, 10);
    std::vector<int32_t> seen;
    builtin_action = [&] {
        seen.push_back(PR_GLOBAL(subject_entity));
        // Entity references are byte offsets, edict number times pr_edict_size. The player is
        // created last, so the newest edict is the one expected as the other party.
        EXPECT_EQ(PR_GLOBAL(other_entity), (int32_t)(ed_num_edicts - 1) * pr_edict_size);
    };
    const Vec3 mins = {-4, -4, -4}, maxs = {4, 4, 4};
    Edict* player = Entity(SOLID_SLIDEBOX, at, mins, maxs);
    // An arbitrary reference planted beforehand: the touches overwrite this global, and linking
    // must put the old value back afterwards.
    PR_GLOBAL(subject_entity) = 77 * pr_edict_size;
    SV_LinkEdict(player, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], EDICT_TO_PROG(second));
    EXPECT_EQ(seen[1], EDICT_TO_PROG(first));
    EXPECT_EQ(ED_Vars(second)->health, 1);
    EXPECT_EQ(ED_Vars(first)->health, 2);
    EXPECT_EQ(ED_Vars(elsewhere)->health, 0);
    EXPECT_EQ(PR_GLOBAL(subject_entity), 77 * pr_edict_size);  // restored
    // The progs' clock is taken from SV_State.time, which SetUp left at 1.
    EXPECT_EQ(PR_GLOBAL(level_time), 1.0f);
    // Without touch_triggers nothing runs.
    SV_LinkEdict(player, 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WorldTest, TouchThatFreesOrMovesANeighbourTriggerIsSafe) {
    Level(BoxCompiler_OneRoom());
    const Vec3 at = {-200, -200, 50};
    // Created in reverse, since the newest trigger is touched first: the one named first must be
    // made last.
    Edict* third = Trigger(at, 10);
    Edict* second = Trigger(at, 10);
    Edict* first = Trigger(at, 10);  // touched first
    builtin_action = [&] {
        if (PR_GLOBAL(subject_entity) == EDICT_TO_PROG(first)) {
            // The first touch removes the next trigger in line and moves the one after it, while
            // SV_LinkEdict is still going through them. Both overlapped the player when it began,
            // so it must notice that they no longer qualify and must not follow a freed edict's
            // links.
            ED_Free(second);
            const Vec3 away = {200, 200, 50};
            Vec_Copy(away, ED_Vars(third)->origin);
            SV_LinkEdict(third, 0);
        }
    };
    const Vec3 mins = {-4, -4, -4}, maxs = {4, 4, 4};
    Edict* player = Entity(SOLID_SLIDEBOX, at, mins, maxs);
    SV_LinkEdict(player, 1);
    EXPECT_EQ(ED_Vars(first)->health, 1);
    EXPECT_EQ(ED_Vars(second)->health, 0);
    EXPECT_EQ(ED_Vars(third)->health, 0);
    // The total confirms that exactly one touch function ran, independently of what freeing does
    // to the second trigger's health.
    EXPECT_EQ(pr_globals[g_order], 1);
}

}  // namespace
