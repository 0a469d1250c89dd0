// The builtin table and the first group of builtins, through programs from
// the assembler on a box level: the calling convention, errors, placement and
// models, prints, number text, vectors, spawning and removal, precaching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/builtins/builtins_fixture.h"

namespace {

using BuiltinsCore = BuiltinsTest;

// Copies the four bytes with memcpy, which reads a float's bits without breaking the aliasing
// rules. It lets a test tell -0.0 from 0.0, which compare equal as floats.
int32_t Bits(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The target is usually a vector global of the loaded program, so v must have room for three
// floats in a row.
void Vec_Set(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Takes the length from cursize, not from a terminator, so the zero bytes that end each string
// inside a message stay in the result and can be compared.
std::string Bytes(const sizebuf& buf) { return std::string(reinterpret_cast<const char*>(buf.data), (size_t)buf.cursize); }

// ---- The table and the calling convention --------------------------------------------

TEST_F(BuiltinsCore, FixtureRunsAFunctionThatPrintsThroughTheDebugBuiltin) {
    // The assembler gives out global indexes before the program is loaded, and the same index
    // later reaches the live value through G().
    const int32_t f = Global("f", EV_FLOAT);
    Function("hello", [&] {
        DebugPrint({Str("hello "), Str("world\n")});
        DebugPrintFloat(f);
    });
    Load();
    // Globals can be set only after Load(), because G() reads pr_globals, which belongs to the
    // loaded program.
    G(f).f = 3;
    EXPECT_EQ(Printed("hello"), "hello world\n3\n");
}

TEST_F(BuiltinsCore, TableHoldsEverySlotAndItsCopies) {
    EXPECT_EQ(pr_builtin_count, PR_BUILTIN_SLOTS);
    // Unused numbers hold a routine too, so a call through any slot of the table never meets a
    // null pointer.
    for (int slot = 0; slot < PR_BUILTIN_SLOTS; slot++) EXPECT_NE(pr_builtin_table[slot], nullptr) << slot;
    // Slots the game data numbers twice or more call one routine.
    const struct {
        int slot;
        ProgsBuiltin expect;
    } copies[] = {{20, PF_precache_model}, {75, PF_precache_model}, {97, PF_precache_model}, {102, PF_precache_model},
                  {19, PF_precache_sound}, {76, PF_precache_sound}, {96, PF_precache_sound}, {101, PF_precache_sound},
                  {68, PF_PrecacheFile},   {77, PF_PrecacheFile},   {98, PF_PrecacheFile},   {103, PF_PrecacheFile},
                  {0, PF_Unimplemented},   {39, PF_Unimplemented},  {107, PF_Unimplemented}, {113, PF_Unimplemented},
                  {67, SV_MoveToGoal},     {87, PF_SetPuzzleModel}, {93, PF_SpawnTemp},      {26, PF_FloatToString}};
    // Compares the routine addresses themselves, so a copy that led to another function with the
    // same effect would still fail.
    for (const auto& c : copies) EXPECT_EQ(pr_builtin_table[c.slot], c.expect) << c.slot;
}

TEST_F(BuiltinsCore, UnimplementedSlotsAndSlotsPastTheTableStop) {
    // Declares a builtin under the first number after the table. The assembler takes it, so the
    // range check of the interpreter is what has to stop the call when it runs.
    ProgsAsm_Builtin(&as, "past_the_table", PR_BUILTIN_SLOTS);
    Calls("slot39", "PF_Unimplemented_39");
    Calls("slot110", "PF_Unimplemented_110");
    Calls("slot114", "past_the_table");
    Load();
    // Each ErrorOf() catches the host error, so the three failing functions can run one after the
    // other on the same loaded level.
    EXPECT_NE(ErrorOf("slot39").find("unimplemented builtin\n"), std::string::npos);
    EXPECT_NE(ErrorOf("slot110").find("unimplemented builtin\n"), std::string::npos);
    EXPECT_NE(ErrorOf("slot114").find("Bad builtin call number\n"), std::string::npos);
}

// ---- Entity arguments ------------------------------------------------------------------

TEST_F(BuiltinsCore, EntityValuesThatAreNoEdictInUseStop) {
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t origin = Vector(1, 2, 3);
    Calls("setorigin", "PF_SetOrigin", {e, origin});
    Calls("remove", "PF_Remove", {e});
    Calls("sprint", "PF_ClientPrint", {e, Str("x")});
    Load();
    // Four ways to miss an edict: the first slot not in use yet, an offset 4 bytes into edict 2, a
    // negative offset, and one far past the end of the block. Entity values are byte offsets, so
    // each must be a multiple of the edict size and in range.
    const int32_t values[] = {EntValue(ed_num_edicts), EntValue(2) + 4, -EntValue(1), EntValue(MAX_EDICTS) * 8};
    for (const char* fn : {"setorigin", "remove", "sprint"}) {
        for (int32_t value : values) {
            // The value is planted straight in the global, since no regular program code would
            // produce such an offset. All three builtins must report the same number back.
            G(e).i = value;
            const std::string report = ErrorOf(fn);
            EXPECT_NE(report.find("bad entity value " + std::to_string(value) + "\n"), std::string::npos)
                << fn << " " << value << ": " << report;
        }
    }
}

TEST_F(BuiltinsCore, FreedEntitiesStayReadable) {
    const int32_t e = Global("e", EV_ENTITY);
    Calls("setorigin", "PF_SetOrigin", {e, Vector(5, 6, 7)});
    Calls("remove", "PF_Remove", {e});
    Load();
    const int32_t n = NewEntity();
    // The global keeps pointing at the edict after its removal, as a stale reference in game code
    // would. Range checks must therefore not reject an edict just because it is free.
    G(e).i = EntValue(n);
    Run("remove");
    ASSERT_TRUE(EDICT_NUM(n)->free);
    Run("remove");  // twice is no error
    Run("setorigin");
    EXPECT_EQ(Ent(n)->origin[2], 7);
}

// ---- Number text -------------------------------------------------------------------------

TEST_F(BuiltinsCore, FloatTextIsWholeOrRightAligned) {
    const int32_t f = Global("f", EV_FLOAT);
    Calls("ftos", "PF_FloatToString", {f});
    Load();
    // Whole values print as integers and the rest with one decimal in a width of five, so 2.5 gets
    // two leading blanks. 1e10 is whole but too large for a 32-bit integer and takes the decimal
    // form, while -2147483648 still fits. The width is a minimum: 123456.5 is not cut.
    const struct {
        float value;
        const char* text;
    } cases[] = {{3, "3"},         {2.5f, "  2.5"},    {-7, "-7"},  {-0.5f, " -0.5"}, {0, "0"},
                 {-0.0f, "0"},     {123456.5f, "123456.5"}, {1e10f, "10000000000.0"}, {-2147483648.0f, "-2147483648"}};
    for (const auto& c : cases) {
        G(f).f = c.value;
        Run("ftos");
        EXPECT_EQ(ReturnText(), c.text) << c.value;
    }
}

TEST_F(BuiltinsCore, VectorTextAndTheSharedBuffer) {
    const int32_t f = Global("f", EV_FLOAT);
    const int32_t v = Global("v", EV_VECTOR);
    const int32_t first = Global("first", EV_STRING);
    Function("both", [&] {
        ProgsAsm_Call(&as, "PF_FloatToString", {f});
        // Saves only the string value of the first result, not its characters. The next conversion
        // is what shows whether those characters survive.
        ProgsAsm_Op(&as, OP_STORE_S, OFS_RETURN, first);
        ProgsAsm_Call(&as, "PF_VectorToString", {v});
        ProgsAsm_Return(&as, OFS_RETURN);
    });
    Calls("vtos", "PF_VectorToString", {v});
    Load();
    G(f).f = 3;
    Vec_Set(Vec(v), 1, 2.5f, -3);
    Run("both");
    EXPECT_EQ(ReturnText(), "'  1.0   2.5  -3.0'");
    // One buffer serves both: the float's text is gone.
    EXPECT_EQ(Text(G(first).i), "'  1.0   2.5  -3.0'");

    // The longest text there is fits.
    Vec_Set(Vec(v), -3.4e38f, -3.4e38f, -3.4e38f);
    Run("vtos");
    // Each number takes 42 characters here: a sign, 39 digits and \".0\". With two blanks and two
    // quotes the text is 130 characters long, well inside 200.
    char expect[200];
    snprintf(expect, sizeof expect, "'%5.1f %5.1f %5.1f'", -3.4e38f, -3.4e38f, -3.4e38f);
    EXPECT_EQ(ReturnText(), expect);
}

TEST_F(BuiltinsCore, DebugNumberPrintsReplaceOnlyTheFirstPlaceholder) {
    const int32_t f = Global("f", EV_FLOAT);
    const int32_t v = Global("v", EV_VECTOR);
    const int32_t text = Global("text", EV_STRING);
    Calls("dprintf", "PF_DebugPrintFloat", {text, f});
    Calls("dprintv", "PF_DebugPrintVector", {text, v});
    // Texts used later through the global have to be in the string table before Load() writes the
    // program. Asking for the same text afterwards gives the offset it already has.
    ProgsAsm_StringOffset(&as, "speed %s now\n");
    ProgsAsm_StringOffset(&as, "%d %n %s %s %%\n");
    ProgsAsm_StringOffset(&as, "no value\n");
    Load();
    G(f).f = 2.5f;
    Vec_Set(Vec(v), 1, 0, -2);
    const struct {
        const char* fn;
        const char* text;
        const char* expect;
    } cases[] = {
        {"dprintf", "speed %s now\n", "speed   2.5 now\n"},
        {"dprintv", "speed %s now\n", "speed '  1.0   0.0  -2.0' now\n"},
        // Game text is never a format: only the first "%s" is replaced.
        {"dprintf", "%d %n %s %s %%\n", "%d %n   2.5 %s %%\n"},
        {"dprintf", "no value\n", "no value\n"},
    };
    for (const auto& c : cases) {
        G(text).i = ProgsAsm_StringOffset(&as, c.text);
        EXPECT_EQ(Printed(c.fn), c.expect) << c.text;
    }
    // The text global still holds \"no value\" from the last case, so the empty output comes from
    // the developer setting and not from an empty string.
    developer.value = 0;
    EXPECT_EQ(Printed("dprintf"), "");
}

// ---- Vectors --------------------------------------------------------------------------------

struct VectorCase {
    // One row is one call: the builtin, its vector argument and the expected result. Only the
    // first `words` entries of `out` are compared, so a scalar result needs just one.
    const char* builtin;
    float in[3];
    int words;  // of the result
    float out[3];
};

// Angles come as pitch, yaw and roll in degrees, with negative ones brought up by 360. Straight up
// is pitch 90 and straight down 270; the zero vector also gives 270, because it has no positive
// height. Normalize leaves a zero vector at zero instead of dividing by its length.
const VectorCase kVectorCases[] = {
    {"PF_VectorToYaw", {0, 0, 5}, 1, {0}},
    {"PF_VectorToYaw", {0, 1, 0}, 1, {90}},
    {"PF_VectorToYaw", {0, -1, 0}, 1, {270}},
    {"PF_VectorToYaw", {-1, 0, 0}, 1, {180}},
    {"PF_VectorToYaw", {1, 0.5f, 0}, 1, {26}},     // 26.57 truncated
    {"PF_VectorToYaw", {1, -0.5f, 0}, 1, {334}},   // -26.57 truncated toward zero, then + 360
    {"PF_VectorToAngles", {0, 0, 1}, 3, {90, 0, 0}},
    {"PF_VectorToAngles", {0, 0, -1}, 3, {270, 0, 0}},
    {"PF_VectorToAngles", {1, 0, 1}, 3, {45, 0, 0}},
    {"PF_VectorToAngles", {1, 0, -1}, 3, {315, 0, 0}},
    {"PF_VectorToAngles", {0, -2, 0}, 3, {0, 270, 0}},
    {"PF_VectorToAngles", {0, 0, 0}, 3, {270, 0, 0}},
    {"PF_Normalize", {0, 0, 0}, 3, {0, 0, 0}},
    {"PF_Normalize", {3, 0, 4}, 3, {0.6f, 0, 0.8f}},
    {"PF_VectorLength", {3, 4, 12}, 1, {13}},
    {"PF_HorizontalLength", {3, 4, 12}, 1, {5}},
    {"PF_Fabs", {-2.5f, 0, 0}, 1, {2.5f}},
};

TEST_F(BuiltinsCore, VectorArithmetic) {
    const int32_t v = Global("v", EV_VECTOR);
    std::vector<std::string> made;
    for (const VectorCase& c : kVectorCases) {
        const std::string fn = std::string("call_") + c.builtin;
        // The 17 rows use only 6 builtins, and a function may be defined once, so a name already
        // made is passed over. The calling functions all read the same global v.
        if (std::find(made.begin(), made.end(), fn) != made.end()) continue;
        made.push_back(fn);
        Calls(fn.c_str(), c.builtin, {v});
    }
    Load();
    for (const VectorCase& c : kVectorCases) {
        Vec_Copy(c.in, Vec(v));
        Run((std::string("call_") + c.builtin).c_str());
        for (int i = 0; i < c.words; i++)
            EXPECT_FLOAT_EQ(PR_Return()[i], c.out[i]) << c.builtin << " (" << c.in[0] << " " << c.in[1] << " " << c.in[2]
                                                      << ") word " << i;
    }
    // The sign bit is all that fabs changes.
    Vec_Set(Vec(v), -0.0f, 0, 0);
    Run("call_PF_Fabs");
    // Compared as bits, because a result of -0.0 would pass a float comparison with 0.
    EXPECT_EQ(Bits(PR_Return()[0]), 0);
}

TEST_F(BuiltinsCore, RandomTakesTheDeviceGeneratorOverItsWholeRange) {
    Calls("random", "PF_Random");
    Load();
    // The expected numbers are drawn first and the generator is then seeded again with 11. The
    // runs match only if each call of the builtin takes exactly one number from that generator.
    DevSys_SRand(11);
    std::vector<int> draws;
    for (int i = 0; i < 50; i++) draws.push_back(DevSys_Rand());
    DevSys_SRand(11);
    for (int r : draws) {
        Run("random");
        // The product is formed in double and then narrowed, which allows an exact comparison. A
        // draw of 32767 gives 1, so the upper end is included.
        EXPECT_EQ(PR_Return()[0], (float)(r * (1.0 / 32767)));
    }
}

// Runs a test once per program layout. SetUp() has already started a program in layout 111, so
// each test has to choose its own layout first.
struct LayoutBuiltins : BuiltinsTest, ::testing::WithParamInterface<ProgsLayout> {};

TEST_P(LayoutBuiltins, MakeVectorsFillsTheViewGlobalsOfTheLayout) {
    // This discards the program begun so far, so it must come before the first global, constant or
    // function is made; their indexes belong to the old one.
    UseLayout(GetParam());
    const int32_t angles = Vector(0, 90, 0);
    Calls("makevectors", "PF_MakeVectors", {angles});
    Load();
    Run("makevectors");
    // A yaw of 90 degrees turns forward onto +y and right onto +x, while up stays +z. The
    // comparison allows 1e-6 because the cosine of 90 degrees does not come out as an exact 0.
    const float expect[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const float* got[3] = {PR_GLOBAL(view_forward), PR_GLOBAL(view_right), PR_GLOBAL(view_up)};
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[k][i], expect[k][i], 1e-6) << k << " " << i;
}

// ---- Errors ------------------------------------------------------------------------------------

TEST_P(LayoutBuiltins, ErrorBuiltinsPrintTheCallerTheTextAndTheEntity) {
    UseLayout(GetParam());
    const int32_t f = Global("f", EV_FLOAT);
    Function("monster_fail", [&] {
        ProgsAsm_Call(&as, "PF_FloatToString", {f});
        // The number text goes straight from the return word into the third argument. That works
        // because no other call comes between the two to overwrite it.
        ProgsAsm_Call(&as, "PF_Error", {Str("bad "), Str("thing "), OFS_RETURN});
    });
    Function("object_fail", [&] { ProgsAsm_Call(&as, "PF_ObjectError", {Str("lost")}); });
    Load();
    G(f).f = 7;
    const int32_t n = NewEntity();
    // A non-zero field, so that the edict dump in the report has a line of its own to look for.
    Ent(n)->health = 55;
    std::string report = ErrorOf("monster_fail", n);
    EXPECT_NE(report.find("======SERVER ERROR in monster_fail:\nbad thing 7\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nEDICT " + std::to_string(n) + ":\n"), std::string::npos) << report;
    EXPECT_NE(report.find("health          55.0\n"), std::string::npos) << report;
    // The plain error leaves the entity in use, whereas the object error below frees it. The order
    // matters: the same edict serves both, so the call that frees it has to come last.
    EXPECT_FALSE(EDICT_NUM(n)->free);

    report = ErrorOf("object_fail", n);
    EXPECT_NE(report.find("======OBJECT ERROR in object_fail:\nlost\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nEDICT " + std::to_string(n) + ":\n"), std::string::npos) << report;
    EXPECT_TRUE(EDICT_NUM(n)->free);
}

// Two tests over two layouts make four runs.
INSTANTIATE_TEST_SUITE_P(BothLayouts, LayoutBuiltins, ::testing::Values(PROGS_LAYOUT_111, PROGS_LAYOUT_112));

TEST_F(BuiltinsCore, BreakPrintsOnce) {
    Calls("brk", "PF_Break");
    Load();
    EXPECT_EQ(Printed("brk"), "break statement\n");
    // The builtin remembers that it has printed, so the second run in the same test stays silent.
    EXPECT_EQ(Printed("brk"), "");
}

// ---- Placement --------------------------------------------------------------------------------

TEST_F(BuiltinsCore, SetSizeTakesEqualBoundsAndRefusesBackwardsOnes) {
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t lo = Global("lo", EV_VECTOR);
    const int32_t hi = Global("hi", EV_VECTOR);
    Calls("setsize", "PF_SetSize", {e, lo, hi});
    Calls("setorigin", "PF_SetOrigin", {e, Vector(10, 20, 30)});
    Load();
    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    // Set before the entity is first linked, so that it goes into the world as a box.
    Ent(n)->solid = SOLID_BBOX;
    Run("setorigin");
    Vec_Set(Vec(lo), -16, -8, 0);
    Vec_Set(Vec(hi), 16, 8, 40);
    Run("setsize");
    EntityFields* v = Ent(n);
    EXPECT_EQ(v->size[0], 32);
    EXPECT_EQ(v->size[1], 16);
    EXPECT_EQ(v->size[2], 40);
    // Linked: the absolute box follows origin and bounds.
    EXPECT_NEAR(v->abs_min[0], 10 - 16, 1.01);
    EXPECT_NEAR(v->abs_max[2], 30 + 40, 1.01);

    // Equal bounds are legal and give a size of 0; only a minimum above its maximum is an error.
    Vec_Set(Vec(lo), 0, 0, 10);
    Vec_Set(Vec(hi), 0, 0, 10);
    Run("setsize");
    EXPECT_EQ(v->size[2], 0);

    // One axis at a time has a minimum of 1 over a maximum of 0, so a check that left out an axis
    // would show up under its number.
    for (int axis = 0; axis < 3; axis++) {
        Vec_Set(Vec(lo), 0, 0, 0);
        Vec_Set(Vec(hi), 0, 0, 0);
        Vec(lo)[axis] = 1;
        EXPECT_NE(ErrorOf("setsize").find("backwards mins/maxs\n"), std::string::npos) << axis;
    }
}

TEST_F(BuiltinsCore, SetOriginMovesAndRelinks) {
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t at = Global("at", EV_VECTOR);
    Calls("setorigin", "PF_SetOrigin", {e, at});
    Calls("setsize", "PF_SetSize", {e, Vector(-4, -4, -4), Vector(4, 4, 4)});
    Load();
    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    Ent(n)->solid = SOLID_BBOX;
    // The size is set while the entity is still at its first place. The absolute box can then only
    // be right below if the move itself links the entity again.
    Run("setsize");
    Vec_Set(Vec(at), 100, -50, 64);
    Run("setorigin");
    EntityFields* v = Ent(n);
    EXPECT_EQ(v->origin[0], 100);
    EXPECT_EQ(v->origin[1], -50);
    EXPECT_EQ(v->origin[2], 64);
    // -50 - 4 = -54 here and 64 + 4 = 68 on the next line. The tolerance of 1.01 leaves room for
    // the one unit by which linking may widen the box.
    EXPECT_NEAR(v->abs_min[1], -54, 1.01);
    EXPECT_NEAR(v->abs_max[2], 68, 1.01);
}

// ---- Models -------------------------------------------------------------------------------------

TEST_F(BuiltinsCore, SetModelTakesTheSlotAndSizeOfSubmodelsAndModels) {
    level = BoxCompiler_Submodels(2);
    WriteModel("progs/crate.mdl");
    const int32_t e = Global("e", EV_ENTITY);
    const int32_t name = Global("name", EV_STRING);
    Calls("precache", "PF_precache_model", {Str("progs/crate.mdl")});
    Calls("setmodel", "PF_SetModel", {e, name});
    // All the names, the unknown one included, must be in the string table before the program is
    // written. They are later fed one by one through the name global.
    for (const char* text : {"*1", "*2", "maps/test.bsp", "", "progs/other.mdl"}) ProgsAsm_StringOffset(&as, text);
    Load();
    // Submodels sit in slots 2 and up.
    ASSERT_EQ(world->numsubmodels, 3);
    EXPECT_STREQ(SV_State.model_precache[2], "*1");
    EXPECT_STREQ(SV_State.model_precache[3], "*2");
    Run("precache");
    ASSERT_STREQ(SV_State.model_precache[4], "progs/crate.mdl");

    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    const struct {
        const char* model;
        int slot;
    } cases[] = {{"*2", 3}, {"*1", 2}, {"progs/crate.mdl", 4}, {"maps/test.bsp", 1}, {"", 0}};
    for (const auto& c : cases) {
        G(name).i = ProgsAsm_StringOffset(&as, c.model);
        Run("setmodel");
        EntityFields* v = Ent(n);
        EXPECT_EQ(v->model_index, c.slot) << c.model;
        // The entity keeps the very string value it was given, not a new copy of the text.
        EXPECT_EQ(v->model_name, G(name).i) << c.model;
        const Model* model = SV_State.models[c.slot];
        for (int i = 0; i < 3; i++) {
            // Slot 0 has a null model, and the bounds must then go back to zero rather than keep
            // those of the world from the row before.
            EXPECT_EQ(v->mins[i], model ? model->mins[i] : 0) << c.model;
            EXPECT_EQ(v->maxs[i], model ? model->maxs[i] : 0) << c.model;
        }
    }
    // A submodel has a real extent.
    G(name).i = ProgsAsm_StringOffset(&as, "*1");
    Run("setmodel");
    EXPECT_GT(Ent(n)->size[0], 0);

    G(name).i = ProgsAsm_StringOffset(&as, "progs/other.mdl");
    EXPECT_NE(ErrorOf("setmodel").find("no precache: progs/other.mdl\n"), std::string::npos);
}

TEST_F(BuiltinsCore, PuzzleModelIsPrecachedOnTheSpotAtAnyTime) {
    WriteModel("models/puzzle/key.mdl");
    // Must be set before Load(), which copies it into the server state. With the server active an
    // ordinary precache would be refused, and that is what makes this case worth testing.
    state = SERVER_ACTIVE;
    const int32_t e = Global("e", EV_ENTITY);
    Calls("puzzle", "PF_SetPuzzleModel", {e, Str("key")});
    Load();
    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    // The file system's own notes may follow on the console.
    EXPECT_EQ(Printed("puzzle").rfind("**** NO PRECACHE FOR PUZZLE PIECE:**** models/puzzle/key.mdl\n", 0), 0u);
    // The one-room level takes slots 0 and 1 only, so the new model lands in slot 2.
    EXPECT_STREQ(SV_State.model_precache[2], "models/puzzle/key.mdl");
    ASSERT_NE(SV_State.models[2], nullptr);
    EntityFields* v = Ent(n);
    EXPECT_EQ(v->model_index, 2);
    EXPECT_EQ(Text(v->model_name), "models/puzzle/key.mdl");
    EXPECT_EQ(v->maxs[2], SV_State.models[2]->maxs[2]);

    // Now precached: no message, the same slot.
    EXPECT_EQ(Printed("puzzle"), "");
    EXPECT_EQ(v->model_index, 2);
    // Slot 3 still empty shows that the second call found the name instead of adding it again.
    EXPECT_EQ(SV_State.model_precache[3], nullptr);
}

TEST_F(BuiltinsCore, PuzzleModelWithEveryPrecacheSlotUsedIsTheOverflowError) {
    WriteModel("models/puzzle/key.mdl");
    const int32_t e = Global("e", EV_ENTITY);
    Calls("puzzle", "PF_SetPuzzleModel", {e, Str("key")});
    Load();
    // The precache list keeps pointers to these names, so they are static and outlive the test
    // body until TearDown() clears the server state.
    static char names[MAX_SERVER_MODELS][12];
    // Slots 0 and 1 belong to the empty name and the level, so filling from 2 leaves none free.
    // The error names the model precache builtin even though the puzzle one was called.
    for (int i = 2; i < MAX_SERVER_MODELS; i++) {
        snprintf(names[i], sizeof names[i], "m%d", i);
        SV_State.model_precache[i] = names[i];
    }
    G(e).i = EntValue(NewEntity());
    EXPECT_NE(ErrorOf("puzzle").find("PF_precache_model: overflow\n"), std::string::npos);
}

TEST_F(BuiltinsCore, MissingModelFilesAreFatal) {
    const int32_t e = Global("e", EV_ENTITY);
    Calls("precache", "PF_precache_model", {Str("progs/none.mdl")});
    Calls("puzzle", "PF_SetPuzzleModel", {e, Str("none")});
    Load();
    EXPECT_EQ(FatalOf("precache"), "Mod_NumForName: progs/none.mdl not found");
    // The first fatal error leaves its state behind, which has to be cleared before a second one
    // can be raised in the same test.
    Sys_ResetFatalState();
    G(e).i = EntValue(NewEntity());
    EXPECT_EQ(FatalOf("puzzle"), "Mod_NumForName: models/puzzle/none.mdl not found");
}

// ---- Precaching --------------------------------------------------------------------------------

TEST_F(BuiltinsCore, PrecacheSlotsFillOnceAndReturnTheirArgument) {
    // Only the model needs a real file, since precaching it loads it. The sound and the other file
    // are just names here.
    WriteModel("progs/a.mdl");
    const int32_t name = Global("name", EV_STRING);
    // One calling function for each of the twelve numbers that lead to the three precache
    // routines. Slot 20 is declared as PF_precache_model and slot 75 as PF_precache_model_75,
    // which BuiltinAsmName works out.
    for (int slot : {19, 76, 96, 101, 20, 75, 97, 102, 68, 77, 98, 103})
        Calls(("slot" + std::to_string(slot)).c_str(), BuiltinAsmName(slot).c_str(), {name});
    for (const char* text : {"misc/hum.wav", "progs/a.mdl", "gfx/other.lmp"}) ProgsAsm_StringOffset(&as, text);
    Load();
    const int32_t sound = ProgsAsm_StringOffset(&as, "misc/hum.wav");
    const int32_t model = ProgsAsm_StringOffset(&as, "progs/a.mdl");
    const int32_t file = ProgsAsm_StringOffset(&as, "gfx/other.lmp");
    ASSERT_GT(sound, 0);
    // The first pass puts the name in slot 1, and the other three must find it there. An empty
    // slot 2 after each pass shows that none added it twice.
    for (int slot : {19, 76, 96, 101}) {
        G(name).i = sound;
        Run(("slot" + std::to_string(slot)).c_str());
        EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, sound) << slot;
        EXPECT_STREQ(SV_State.sound_precache[1], "misc/hum.wav") << slot;
        EXPECT_EQ(SV_State.sound_precache[2], nullptr) << slot;
    }
    for (int slot : {20, 75, 97, 102}) {
        G(name).i = model;
        Run(("slot" + std::to_string(slot)).c_str());
        EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, model) << slot;
        EXPECT_STREQ(SV_State.model_precache[2], "progs/a.mdl") << slot;
        EXPECT_NE(SV_State.models[2], nullptr) << slot;
        EXPECT_EQ(SV_State.model_precache[3], nullptr) << slot;
    }
    for (int slot : {68, 77, 98, 103}) {
        G(name).i = file;
        Run(("slot" + std::to_string(slot)).c_str());
        EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, file) << slot;
    }
    // Checked again after the file precaches, which return their argument but must not touch
    // either list.
    EXPECT_EQ(SV_State.sound_precache[2], nullptr);
    EXPECT_EQ(SV_State.model_precache[3], nullptr);
}

TEST_F(BuiltinsCore, PrecacheRefusesNamesByTheirFirstByte) {
    const int32_t name = Global("name", EV_STRING);
    Calls("sound", "PF_precache_sound", {name});
    Calls("model", "PF_precache_model", {name});
    // The third name is a tab followed by \"ab.wav\". The fifth starts with byte 200, which is -56
    // as a signed character and is refused like the control characters below the blank.
    const char* bad[] = {"", " lead.wav", "\tab.wav", "\x1f" "x.wav", "\xc8" "high.wav", "!"};
    for (const char* text : bad) ProgsAsm_StringOffset(&as, text);
    Load();
    for (const char* fn : {"sound", "model"}) {
        for (const char* text : bad) {
            G(name).i = ProgsAsm_StringOffset(&as, text);
            if (!strcmp(text, "!")) continue;  // the first byte above a blank
            EXPECT_NE(ErrorOf(fn).find("Bad string\n"), std::string::npos) << fn << " '" << text << "'";
        }
    }
    // Only the sound builtin gets the accepted name, because the model one would try to load a
    // file that does not exist and end in a fatal error.
    G(name).i = ProgsAsm_StringOffset(&as, "!");
    Run("sound");
    EXPECT_STREQ(SV_State.sound_precache[1], "!");
}

TEST_F(BuiltinsCore, PrecacheIsOpenWhileLoadingAndForTheCreateCommand) {
    WriteModel("progs/a.mdl");
    state = SERVER_ACTIVE;
    Calls("sound", "PF_precache_sound", {Str("a.wav")});
    Calls("model", "PF_precache_model", {Str("progs/a.mdl")});
    Load();
    for (const char* fn : {"sound", "model"})
        EXPECT_NE(ErrorOf(fn).find("PF_Precache_*: Precache can only be done in spawn functions\n"), std::string::npos)
            << fn;
    // The refusal has to come before anything is stored, so both lists are still as Load() left
    // them.
    EXPECT_EQ(SV_State.sound_precache[1], nullptr);
    EXPECT_EQ(SV_State.model_precache[2], nullptr);

    // This flag opens precaching although the server is still active, so the same two functions
    // now succeed.
    PR_PrecacheAnytime = 1;
    Run("sound");
    Run("model");
    EXPECT_STREQ(SV_State.sound_precache[1], "a.wav");
    EXPECT_STREQ(SV_State.model_precache[2], "progs/a.mdl");
}

TEST_F(BuiltinsCore, FullPrecacheListsOverflow) {
    Calls("sound", "PF_precache_sound", {Str("new.wav")});
    Calls("model", "PF_precache_model", {Str("progs/new.mdl")});
    Calls("old_sound", "PF_precache_sound", {Str("s510")});
    Calls("last_sound", "PF_precache_sound", {Str("last.wav")});
    Load();
    static char names[MAX_SERVER_MODELS][12];
    // Sounds fill slots 1 to 509 and models 2 up to the end of their list. That leaves exactly one
    // sound slot, 510, for the first call below.
    for (int i = 1; i < MAX_SERVER_MODELS; i++) {
        snprintf(names[i], sizeof names[i], "s%d", i);
        if (i < MAX_SERVER_SOUNDS - 2) SV_State.sound_precache[i] = names[i];
        if (i >= 2) SV_State.model_precache[i] = names[i];
    }
    // Slot 510 is the last a sound takes; 511 stays empty, since a sound
    // message cannot name it.
    Run("last_sound");
    EXPECT_STREQ(SV_State.sound_precache[MAX_SERVER_SOUNDS - 2], "last.wav");
    // Puts \"s510\" in place of the name just stored, so that the next call has to search up to
    // the last usable slot to find it.
    SV_State.sound_precache[MAX_SERVER_SOUNDS - 2] = names[MAX_SERVER_SOUNDS - 2];
    // A name already held is found in the last slot.
    Run("old_sound");
    EXPECT_NE(ErrorOf("sound").find("PF_precache_sound: overflow\n"), std::string::npos);
    // The overflow must be reported with slot 511 still empty, not by using it up.
    EXPECT_EQ(SV_State.sound_precache[MAX_SERVER_SOUNDS - 1], nullptr);
    EXPECT_NE(ErrorOf("model").find("PF_precache_model: overflow\n"), std::string::npos);
}

// ---- Prints -------------------------------------------------------------------------------------

TEST_F(BuiltinsCore, ClientPrintsJoinTheirTextsIntoTheClientsMessage) {
    maxclients = 2;
    const int32_t e = Global("e", EV_ENTITY);
    Calls("sprint", "PF_ClientPrint", {e, Str("one "), Str("%s two "), Str("three\n")});
    Calls("centerprint", "PF_CenterPrint", {e, Str("mid")});
    Load();
    // Edict 2 is the second client, because edict 0 is the world; its message buffer is therefore
    // clients[1].
    G(e).i = EntValue(2);
    Run("sprint");
    Run("centerprint");
    // Each message is its type byte, the joined text and a closing zero. The \"%s\" in the middle
    // goes out unchanged, since joined texts are plain data.
    const std::string expect = std::string("\x08one %s two three\n") + '\0' + "\x1a" "mid" + '\0';
    EXPECT_EQ(Bytes(SV_Persistent.clients[1].message), expect);
    EXPECT_EQ(SV_Persistent.clients[0].message.cursize, 0);

    // With two clients the valid edicts are 1 and 2. The world, the first edict after the clients
    // and an ordinary entity all lie outside and only print a notice.
    for (int32_t n : {0, 3, NewEntity()}) {
        G(e).i = EntValue(n);
        EXPECT_EQ(Printed("sprint"), "tried to sprint to a non-client\n") << n;
        EXPECT_EQ(Printed("centerprint"), "tried to sprint to a non-client\n") << n;
    }
    EXPECT_EQ(Bytes(SV_Persistent.clients[1].message), expect);
    EXPECT_EQ(SV_Persistent.clients[0].message.cursize, 0);
}

TEST_F(BuiltinsCore, BroadcastPrintReachesEveryClientInTheGame) {
    maxclients = 3;
    Calls("bprint", "PF_BroadcastPrint", {Str("%s%n%d "), Str("won\n")});
    Load();
    // The middle slot stays unconnected, so the broadcast has to skip it and still go on to the
    // one after.
    Connect(0);
    Connect(2);
    Run("bprint");
    const std::string expect = std::string("\x08%s%n%d won\n") + '\0';
    EXPECT_EQ(Bytes(SV_Persistent.clients[0].message), expect);
    EXPECT_EQ(SV_Persistent.clients[1].message.cursize, 0);
    EXPECT_EQ(Bytes(SV_Persistent.clients[2].message), expect);
}

TEST_F(BuiltinsCore, JoinedTextsAreBoundedAndNeverAFormat) {
    const std::string hundred(100, 'x');
    Function("long", [&] {
        const int32_t s = Str(hundred.c_str());
        // Eight arguments of 100 characters make 800, of which the joined text keeps the first
        // 255.
        DebugPrint({s, s, s, s, s, s, s, s});
    });
    Function("formats", [&] { DebugPrint({Str("%s %n "), Str("%d%%\n")}); });
    Load();
    EXPECT_EQ(Printed("long"), std::string(255, 'x'));
    EXPECT_EQ(Printed("formats"), "%s %n %d%%\n");
    developer.value = 0;
    EXPECT_EQ(Printed("formats"), "");
}

// ---- Spawning and removal ---------------------------------------------------------------------

TEST_F(BuiltinsCore, SpawnGivesOrdinaryAndTemporaryEntities) {
    Calls("spawn", "PF_Spawn");
    Calls("spawn_temp", "PF_SpawnTemp");
    Load();
    // The world, one client and 30 temporary slots come first: 1 + 1 + 30 = 32 is the first
    // ordinary edict.
    const int32_t first_ordinary = maxclients + 1 + (int32_t)temp_edicts;
    Run("spawn");
    int32_t value = reinterpret_cast<ProgsEval*>(PR_Return())->i;
    EXPECT_EQ(value, EntValue(first_ordinary));
    EXPECT_FALSE(PROG_TO_EDICT(value)->free);
    Run("spawn");
    EXPECT_EQ(reinterpret_cast<ProgsEval*>(PR_Return())->i, EntValue(first_ordinary + 1));

    Run("spawn_temp");
    value = reinterpret_cast<ProgsEval*>(PR_Return())->i;
    // Temporary entities come from their own range right after the clients, here edict 2, whatever
    // the ordinary spawns have taken.
    EXPECT_EQ(value, EntValue(maxclients + 1));
    EXPECT_FALSE(PROG_TO_EDICT(value)->free);
}

TEST_F(BuiltinsCore, RemoveRefusesTheWorldAndClients) {
    maxclients = 2;
    const int32_t e = Global("e", EV_ENTITY);
    // Set before the function is made, so that the refusal can name the source file along with the
    // function.
    ProgsAsm_SetSourceFile(&as, "doors.asm");
    Calls("door_use", "PF_Remove", {e});
    Load();
    const struct {
        int32_t n;
        const char* message;
    } cases[] = {
        {0, "Tried to remove the world at door_use in doors.asm!\n"},
        {1, "Tried to remove a client at door_use in doors.asm!\n"},
        {2, "Tried to remove a client at door_use in doors.asm!\n"},
    };
    for (const auto& c : cases) {
        G(e).i = EntValue(c.n);
        EXPECT_EQ(Printed("door_use"), c.message) << c.n;
        EXPECT_FALSE(EDICT_NUM(c.n)->free) << c.n;
    }
    // The developer setting hides only the message; the client must still be kept.
    developer.value = 0;
    G(e).i = EntValue(1);
    EXPECT_EQ(Printed("door_use"), "");
    EXPECT_FALSE(EDICT_NUM(1)->free);

    const int32_t n = NewEntity();
    G(e).i = EntValue(n);
    EXPECT_EQ(Printed("door_use"), "");
    EXPECT_TRUE(EDICT_NUM(n)->free);
}

}  // namespace
