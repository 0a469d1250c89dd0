// Edicts: allocation and reuse by time, temporary slots and their eviction,
// freeing, the value texts, entity text read and written, and the spawning of
// a level's entities through the program with the spawn filters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"

namespace {

// Drives the engine's edict code with a small program built in memory and checks the words,
// globals and console text it leaves behind. The fixture assembles the program in SetUp, Load
// writes and loads it, and Layout puts the edict array into the state of a level start. A test
// then allocates, frees, parses, writes or spawns edicts through the engine's own calls. Nothing
// may touch edicts or globals before Load, since their size and addresses come from the loaded
// program. Errors arrive as exceptions, which Fatal and HostErr turn into strings to compare.
char playerclass_text[] = "0";
// Registered in SetUp, so that the spawn filter test can change the player class by name through
// Cvar_Set.
Cvar cl_playerclass = {"_cl_playerclass", playerclass_text, 0, 0, 0, nullptr};

struct EdictTest : EngineTest {
    ProgsAsm as;
    // Word indexes of the program's globals, filled in SetUp and passed to G; they stay zero until
    // then.
    int32_t g_count = 0, g_last = 0, g_save_f = 0, g_save_s = 0, g_save_e = 0, g_plain = 0, g_vec = 0;

    EdictTest() { engine.tag = "edicts"; }
    void SetUp() override {
        EngineTest::SetUp();
        Cvar_RegisterVariable(&max_temp_edicts);
        Cvar_RegisterVariable(&deathmatch);
        Cvar_RegisterVariable(&coop);
        Cvar_RegisterVariable(&cl_playerclass);
        developer.value = 1;
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
        // The "light" key is stored in this field. The three spare fields below give the parser a
        // field, a function and a pointer value to handle.
        ProgsAsm_Field(&as, "light_lev", EV_FLOAT);
        ProgsAsm_Field(&as, "spare_field", EV_FIELD);
        ProgsAsm_Field(&as, "spare_fn", EV_FUNCTION);
        ProgsAsm_Field(&as, "spare_ptr", EV_POINTER);
        g_count = ProgsAsm_Global(&as, "spawn_count", EV_FLOAT);
        g_last = ProgsAsm_Global(&as, "last_spawned", EV_ENTITY);
        // The last argument marks a global for saving. The float, string and entity marked here
        // are written to the globals block; saved_vec is marked too but left out because it is a
        // vector, and plain_float because it is unmarked.
        g_save_f = ProgsAsm_Global(&as, "saved_float", EV_FLOAT, true);
        g_save_s = ProgsAsm_Global(&as, "saved_text", EV_STRING, true);
        g_save_e = ProgsAsm_Global(&as, "saved_ent", EV_ENTITY, true);
        g_vec = ProgsAsm_Global(&as, "saved_vec", EV_VECTOR, true);
        g_plain = ProgsAsm_Global(&as, "plain_float", EV_FLOAT);
        // A spawn function: counts, remembers self and stamps its order into health.
        ProgsAsm_BeginFunction(&as, "monster_test");
        ProgsAsm_Op(&as, OP_ADD_F, g_count, ProgsAsm_Float(&as, 1), g_count);
        ProgsAsm_Op(&as, OP_STORE_ENT, ProgsAsm_Sym(&as, "subject_entity"), g_last);
        const int32_t ptr = ProgsAsm_Local(&as, "p", EV_POINTER);
        // Writing a field takes two steps: OP_ADDRESS puts the address of the entity's health into
        // p, then OP_STOREP_F stores the count through it. The second monster spawned therefore
        // has health 2.
        ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Sym(&as, "subject_entity"), ProgsAsm_FieldRef(&as, "health"), ptr);
        ProgsAsm_Op(&as, OP_STOREP_F, g_count, ptr);
        ProgsAsm_EndFunction(&as);
        // An empty body is enough: the level's first entity needs a spawn function of this name to
        // be kept.
        ProgsAsm_BeginFunction(&as, "worldspawn");
        ProgsAsm_EndFunction(&as);
    }

    // Loads the program and lays out the edicts as a level start does.
    void Load(int maxclients = 4, const char* temp = "30") {
        // The program comes first, because its fields decide pr_edict_size, by which Layout clears
        // the array.
        LoadProgs(&as);
        TestEngine_AllocEdicts();
        Layout(maxclients, temp);
    }
    // Empties the edict array and lays it out as a level start does.
    void Layout(int maxclients = 4, const char* temp = "30") {
        // Both this variable and maxclients must be set before ED_TempSlotCount, which works from
        // them.
        Cvar_Set("max_temp_edicts", temp);
        SV_Persistent.maxclients = maxclients;
        SV_State.max_edicts = MAX_EDICTS;
        // Clears the whole array, not just the used part, so that no edict of an earlier case in
        // the same test shows through.
        memset(SV_State.edicts, 0, (size_t)MAX_EDICTS * (size_t)pr_edict_size);
        // The spawn function adds to this global, so the count has to restart with each layout.
        G(g_count).f = 0;
        const int32_t temps = ED_TempSlotCount();
        // The world is edict 0, the clients follow, then the temporary slots. With 4 clients and
        // 30 slots these are 1 to 4 and 5 to 34, and the first ordinary edict is 35.
        SV_State.num_edicts = maxclients + 1 + temps;
        for (int32_t i = 0; i < temps; i++) {
            Edict* e = EDICT_NUM(maxclients + 1 + i);
            ED_ClearEdict(e);
            e->free = 1;
            // Long before the level time of 1.0 set below, so the slot's reuse delay is already
            // over.
            e->free_time = -999;
        }
        SV_State.time = 1.0;
        // Later checks of Output compare whole texts, so what loading printed must lie before the
        // mark.
        Mark();
    }
    EntityFields* Ent(int n) { return ED_Vars(EDICT_NUM(n)); }
    // The index counts words, not bytes. The same word can be read as a float, an integer or a
    // reference, so the caller picks the member that fits the global's type.
    ProgsEval& G(int32_t index) { return reinterpret_cast<ProgsEval*>(pr_globals)[index]; }

    // Runs the action and returns the text of the fatal error it ends in. If it returns normally
    // the test is marked failed and the empty string comes back.
    static std::string Fatal(const std::function<void()>& action) {
        try {
            action();
        } catch (const DeviceExit& exit) {
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }
    // Catches the host error alone. A fatal error in its place is not caught here and leaves the
    // test as an exception, which also fails it.
    static std::string HostErr(const std::function<void()>& action) {
        try {
            action();
        } catch (const HostAbort&) {
            return "abort";
        }
        ADD_FAILURE() << "no host error";
        return "";
    }
    std::string WriteEdictText(Edict* e) {
        FILE* f = tmpfile();
        ED_WriteEdict(f, e);
        return ReadBack(f);
    }
    // Takes over the stream: it is closed here, which also removes the temporary file, so the
    // caller must not use it again.
    static std::string ReadBack(FILE* f) {
        std::string text;
        // A stream that was written must be repositioned before it is read; this also brings the
        // position back to the start.
        rewind(f);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
        return text;
    }
    // Parses one block (the text after its opening brace) into edict n.
    void Parse(const std::string& body, int n) { ED_ParseEdict(body.c_str(), EDICT_NUM(n)); }
};

// ---- Allocation --------------------------------------------------------------------------

TEST_F(EdictTest, OrdinaryAllocationStartsAfterClientsAndTemporarySlots) {
    Load(4, "30");
    EXPECT_EQ(ED_FirstOrdinaryEdict(), 35);
    Edict* e = ED_Alloc();
    EXPECT_EQ(NUM_FOR_EDICT(e), 35);
    // The count grows with the slot handed out: 35 is the last edict now, so there are 36.
    EXPECT_EQ(ed_num_edicts, 36);
    EXPECT_EQ(e->free, 0);
    EXPECT_EQ(NUM_FOR_EDICT(ED_Alloc()), 36);
}

TEST_F(EdictTest, FreedSlotIsReusedOnlyAfterTheDelay) {
    struct Case {
        double freed, now;
        bool reused;
    } cases[] = {
        {1.5, 1.5, true},      // in the first two seconds at once
        {10.0, 10.5, false},   // half a second is not enough
        {10.0, 10.55, true},
        {3.0, 3.2, false},
    };
    Load(4, "30");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freed);
        // A fresh layout puts the first edict back at 35 and the next at 36 for each case.
        Layout(4, "30");
        Edict* a = ED_Alloc();
        // Takes slot 36, so that a refusal to reuse slot 35 shows as the new slot 37.
        ED_Alloc();
        SV_State.time = c.freed;
        ED_Free(a);
        SV_State.time = c.now;
        Edict* b = ED_Alloc();
        EXPECT_EQ(b == a, c.reused);
        if (!c.reused) {
            EXPECT_EQ(NUM_FOR_EDICT(b), 37);
        }
    }
}

TEST_F(EdictTest, FullArrayIsFatal) {
    Load(4, "30");
    // Moves just the count to the end. The ordinary slots were zeroed and so are not marked free,
    // which leaves nothing to reuse and no room to grow. The free temporary slots below 35 must
    // not be used for this request.
    ed_num_edicts = MAX_EDICTS;
    EXPECT_EQ(Fatal([] { ED_Alloc(); }), "ED_Alloc: no free edicts");
}

TEST_F(EdictTest, TemporarySlotsAreTakenInOrderThenTheOldestIsEvicted) {
    // One client and three slots: the temporary edicts are 2, 3 and 4.
    Load(1, "3");
    SV_State.time = 5;
    Edict* t[3];
    for (int i = 0; i < 3; i++) {
        t[i] = ED_AllocTemp();
        EXPECT_EQ(NUM_FOR_EDICT(t[i]), 2 + i);
        EXPECT_FLOAT_EQ(t[i]->alloc_time, 5.0f);
    }
    // All handed out at once: the lowest number goes first.
    SV_State.time = 6;
    EXPECT_EQ(ED_AllocTemp(), t[0]);
    EXPECT_FLOAT_EQ(t[0]->alloc_time, 6.0f);
    // Now slot 3 is the oldest.
    SV_State.time = 7;
    EXPECT_EQ(ED_AllocTemp(), t[1]);
    // A slot freed just now is not reusable, but its stamp of -1 makes it the oldest.
    ED_Free(t[0]);
    // The stamps of slots 2, 3 and 4 are now -1, 7 and 5. Without the -1 the request would take
    // slot 4.
    EXPECT_EQ(ED_AllocTemp(), t[0]);
    EXPECT_EQ(t[0]->free, 0);
}

TEST_F(EdictTest, TemporarySlotCountIsClampedToTheArray) {
    Load(4, "30");
    Cvar_Set("max_temp_edicts", "5000");
    // The five edicts kept back are the world and the four clients.
    EXPECT_EQ(ED_TempSlotCount(), MAX_EDICTS - 5);
    Cvar_Set("max_temp_edicts", "-7");
    EXPECT_EQ(ED_TempSlotCount(), 0);
    EXPECT_EQ(ED_FirstOrdinaryEdict(), 5);
    Cvar_Set("max_temp_edicts", "nan");
    // Converting a NaN to an integer has no defined result in C++, so the count has to be clamped
    // in a way that holds for it too; the test asks just that it is not negative.
    EXPECT_GE(ED_TempSlotCount(), 0);
    // Slots added while the level runs are counted in once handed out.
    Layout(4, "2");
    // The layout left 7 edicts: the world, 4 clients and 2 slots. The first two requests take 5
    // and 6, the third takes 7, past the old end, and raises the count to 8.
    Cvar_Set("max_temp_edicts", "40");
    for (int i = 0; i < 3; i++) ED_AllocTemp();
    EXPECT_EQ(ed_num_edicts, 8);
    // Without temporary slots a temporary request gets an ordinary edict.
    Cvar_Set("max_temp_edicts", "0");
    SV_State.time = 4;
    Edict* e = ED_AllocTemp();
    EXPECT_GE(NUM_FOR_EDICT(e), 5);
    // The ordinary edict handed out instead is stamped with the time as well.
    EXPECT_FLOAT_EQ(e->alloc_time, 4.0f);
}

TEST_F(EdictTest, FreeingClearsTheEngineFields) {
    Load();
    Edict* e = ED_Alloc();
    EntityFields* v = ED_Vars(e);
    v->model_name = 5;
    v->take_damage = 2;
    v->model_index = 3;
    v->colormap = 1;
    v->skin = 2;
    v->frame = 7;
    v->solid = SOLID_BBOX;
    v->origin[1] = 4;
    v->angles[2] = 9;
    v->health = 50;
    SV_State.time = 12.5;
    ED_Free(e);
    EXPECT_EQ(e->free, 1);
    EXPECT_EQ(v->model_name, 0);
    EXPECT_EQ(v->take_damage, 0);
    EXPECT_EQ(v->model_index, 0);
    EXPECT_EQ(v->colormap, 0);
    EXPECT_EQ(v->skin, 0);
    EXPECT_EQ(v->frame, 0);
    EXPECT_EQ(v->solid, 0);
    EXPECT_EQ(v->origin[1], 0);
    EXPECT_EQ(v->angles[2], 0);
    EXPECT_EQ(v->next_think, -1);
    EXPECT_EQ(v->health, 50);  // the rest is cleared when the slot is taken again
    EXPECT_FLOAT_EQ(e->free_time, 12.5f);
    // This stamp is older than any level time, which puts a freed temporary slot first in line for
    // eviction.
    EXPECT_EQ(e->alloc_time, -1);
}

// ---- Value texts ------------------------------------------------------------------------

TEST_F(EdictTest, ValueTextsOfEveryType) {
    Load();
    ED_Alloc();
    // Three words, because a vector value spans three; the other types use the first.
    ProgsEval v[3];
    const int32_t health = ProgsAsm_FieldWord(&as, "health");
    const int32_t fn = ProgsAsm_FunctionIndex(&as, "monster_test");
    struct Case {
        int type;
        std::function<void()> set;
        // Numbers are shown five wide with one decimal. 2.25 lies exactly between two results and
        // comes out as "  2.2", by the rounding to even of the C library.
        const char* display;
        // The form the parser reads back: six decimals, a bare entity number, names without dot or
        // brackets. A pointer has no such form and gives "bad type 7". The save flag in the type
        // must be masked off, or the last case would not be taken for a float.
        const char* save;
    } cases[] = {
        {EV_VOID, [] {}, "void", "void"},
        {EV_STRING, [&] { v[0].i = PR_EngineString(ED_NewString("hello")); }, "hello", "hello"},
        {EV_FLOAT, [&] { v[0].f = 2.25f; }, "  2.2", "2.250000"},
        {EV_VECTOR, [&] { v[0].f = 1; v[1].f = -2; v[2].f = 3.5f; }, "'  1.0  -2.0   3.5'",
         "1.000000 -2.000000 3.500000"},
        {EV_ENTITY, [&] { v[0].i = 35 * pr_edict_size; }, "entity 35", "35"},
        {EV_FIELD, [&] { v[0].i = health; }, ".health", "health"},
        {EV_FUNCTION, [&] { v[0].i = fn; }, "monster_test()", "monster_test"},
        {EV_POINTER, [] {}, "pointer", "bad type 7"},
        {9, [] {}, "bad type 9", "bad type 9"},
        {EV_FLOAT | DEF_SAVEGLOBAL, [&] { v[0].f = 1; }, "  1.0", "1.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Clears what the case before left, so that the types that set nothing do not depend on
        // it.
        memset(v, 0, sizeof v);
        c.set();
        EXPECT_STREQ(PR_ValueToText(c.type, v), c.display);
        EXPECT_STREQ(PR_ValueToSaveText(c.type, v), c.save);
    }
}

// ---- Entity text ----------------------------------------------------------------------

TEST_F(EdictTest, ParseMapsAngleLightAndSkipsUnderscoreKeys) {
    Load();
    Edict* e = ED_Alloc();
    // One block covers the special keys: "angle" becomes a yaw in angles, "light" goes to
    // light_lev, "health " loses its trailing space, and MIDI and cd belong to the level, not to
    // the edict.
    Parse("\"class_name\" \"monster_test\" \"angle\" \"90\" \"light\" \"200\" \"_color\" \"1 0 0\" "
          "\"origin\" \"1 2 3\" \"health \" \"40\" \"MIDI\" \"song\" \"cd\" \"7\" \"nosuch\" \"1\" }",
          NUM_FOR_EDICT(e));
    EntityFields* v = ED_Vars(e);
    EXPECT_STREQ(PR_StringText(v->class_name), "monster_test");
    EXPECT_EQ(v->angles[0], 0);
    EXPECT_EQ(v->angles[1], 90);
    EXPECT_EQ(v->angles[2], 0);
    EXPECT_EQ(ED_Words(e)[ProgsAsm_FieldWord(&as, "light_lev")].f, 200);
    EXPECT_EQ(v->origin[2], 3);
    EXPECT_EQ(v->health, 40);
    EXPECT_STREQ(SV_State.midi_name, "song");
    EXPECT_EQ(SV_State.cd_track, 7);
    // Comparing the whole output shows that "_color" was skipped without a message, while a plain
    // unknown key is reported and parsing goes on.
    EXPECT_EQ(Output(), "'nosuch' is not a field\n");
    EXPECT_EQ(e->free, 0);
}

TEST_F(EdictTest, ParseZeroesAnEntityButNotTheWorld) {
    Load();
    Ent(0)->health = 9;
    Parse("\"frags\" \"2\" }", 0);
    EXPECT_EQ(Ent(0)->health, 9);
    EXPECT_EQ(Ent(0)->frags, 2);
    Edict* e = ED_Alloc();
    ED_Vars(e)->health = 9;
    Parse("\"frags\" \"2\" }", NUM_FOR_EDICT(e));
    // The same block on an ordinary edict: its variables are zeroed before the pairs are read, so
    // the 9 is gone.
    EXPECT_EQ(ED_Vars(e)->health, 0);
    // A block without pairs leaves the edict free.
    Parse("}", NUM_FOR_EDICT(e));
    EXPECT_EQ(e->free, 1);
}

TEST_F(EdictTest, StringEscapes) {
    Load();
    struct Case {
        // Backslash and n become a newline. A backslash before another character gives one
        // backslash and drops that character, so "\t" in the text yields a lone backslash, not a
        // tab.
        const char* in;
        const char* out;
    } cases[] = {
        {"one\\ntwo", "one\ntwo"},
        {"one\\ttwo", "one\\two"},
        {"end\\", "end\\"},  // a trailing backslash stays and the copy ends
        {"\\\\", "\\"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(ED_NewString(c.in), c.out) << c.in;
}

TEST_F(EdictTest, ValuesAreCheckedAndCutToTheirBuffers) {
    Load();
    Edict* e = ED_Alloc();
    const int n = NUM_FOR_EDICT(e);
    // Entity numbers outside the array, unknown fields and functions are parse errors.
    EXPECT_EQ(HostErr([&] { Parse("\"enemy\" \"600\" }", n); }), "abort");
    EXPECT_EQ(HostErr([&] { Parse("\"enemy\" \"-1\" }", n); }), "abort");
    EXPECT_EQ(HostErr([&] { Parse("\"spare_field\" \"nosuch\" }", n); }), "abort");
    EXPECT_EQ(HostErr([&] { Parse("\"on_touch\" \"nosuch\" }", n); }), "abort");
    // A field value is the globals word at the named field's offset.
    G(ProgsAsm_FieldWord(&as, "health")).i = 1234;
    Parse("\"enemy\" \"3\" \"spare_field\" \"health\" \"on_touch\" \"monster_test\" \"spare_ptr\" \"9\" }", n);
    // Entity references are byte offsets into the edict array, so number 3 is stored as three
    // times the edict size.
    EXPECT_EQ(ED_Vars(e)->enemy, 3 * pr_edict_size);
    EXPECT_EQ(ED_Words(e)[ProgsAsm_FieldWord(&as, "spare_field")].i, 1234);
    EXPECT_EQ(ED_Vars(e)->on_touch, ProgsAsm_FunctionIndex(&as, "monster_test"));
    // A pointer value in the text is ignored; the 9 leaves the field at zero.
    EXPECT_EQ(ED_Words(e)[ProgsAsm_FieldWord(&as, "spare_ptr")].i, 0);
    // A short vector fills the rest with zeroes; a long yaw value is cut, not overrun.
    Parse("\"origin\" \"5\" }", n);
    EXPECT_EQ(ED_Vars(e)->origin[0], 5);
    EXPECT_EQ(ED_Vars(e)->origin[1], 0);
    // Far longer than the level's name buffer; the key of the same length tests the key's side.
    const std::string longv(5000, '7');
    const std::string longk(5000, 'k');
    Parse("\"angle\" \"" + longv + "\" \"" + longk + "\" \"1\" \"MIDI\" \"" + longv + "\" }", n);
    // The name fills its buffer up to the last byte, which holds the terminator.
    EXPECT_EQ(strlen(SV_State.midi_name), sizeof SV_State.midi_name - 1);
    EXPECT_EQ(ED_Vars(e)->angles[0], 0);
}

TEST_F(EdictTest, MalformedBlocksAreFatal) {
    Load();
    struct Case {
        // As for Parse, each text starts after the opening brace.
        const char* text;
        const char* message;
    } cases[] = {
        {"\"health\" \"1\"", "ED_ParseEntity: EOF without closing brace"},
        {"\"health\"", "ED_ParseEntity: EOF without closing brace"},
        {"\"health\" }", "ED_ParseEntity: closing brace without data"},
    };
    for (const Case& c : cases) EXPECT_EQ(Fatal([&] { Parse(c.text, 35); }), c.message) << c.text;
    EXPECT_EQ(Fatal([] { ED_LoadFromFile("\"class_name\" \"x\" }"); }),
              "ED_LoadFromFile: found class_name when expecting {");
}

TEST_F(EdictTest, WrittenEntityLeavesOutComponentsZeroesAndFreedReferences) {
    Load();
    Edict* e = ED_Alloc();
    // The edicts are 35, 36 and 37. The reference to 36 is written as 0 once that edict is freed,
    // while 37 keeps its number.
    Edict* gone = ED_Alloc();
    Edict* kept = ED_Alloc();
    EntityFields* v = ED_Vars(e);
    v->class_name = PR_EngineString(ED_NewString("monster_test"));
    v->origin[0] = 1;
    v->health = 30;
    v->enemy = EDICT_TO_PROG(gone);
    v->goal_entity = EDICT_TO_PROG(kept);
    ED_Free(gone);
    const std::string text = WriteEdictText(e);
    EXPECT_EQ(text,
              "{\n\"origin\" \"1.000000 0.000000 0.000000\"\n\"class_name\" \"monster_test\"\n"
              "\"health\" \"30.000000\"\n\"enemy\" \"0\"\n\"goal_entity\" \"37\"\n}\n");
    // Component fields such as origin_x stay out, since the vector is already written whole.
    EXPECT_EQ(text.find("_x"), std::string::npos);
    EXPECT_EQ(ed_writing_save, 0);
    EXPECT_EQ(WriteEdictText(gone), "{\n}\n");

    // Read back into a fresh edict.
    Edict* copy = ED_Alloc();
    // The parser expects the text after the opening brace, so that brace is skipped.
    ED_ParseEdict(text.c_str() + 1, copy);
    EXPECT_EQ(ED_Vars(copy)->health, 30);
    EXPECT_EQ(ED_Vars(copy)->goal_entity, EDICT_TO_PROG(kept));
    EXPECT_STREQ(PR_StringText(ED_Vars(copy)->class_name), "monster_test");
}

TEST_F(EdictTest, GlobalsBlockRoundTrips) {
    Load();
    G(g_save_f).f = 2.5f;
    G(g_save_s).i = PR_EngineString(ED_NewString("a b"));
    G(g_save_e).i = 3 * pr_edict_size;
    G(g_plain).f = 8;
    G(g_vec).f = 1;
    FILE* f = tmpfile();
    ED_WriteGlobals(f);
    const std::string text = ReadBack(f);
    EXPECT_EQ(text, "{\n\"saved_float\" \"2.500000\"\n\"saved_text\" \"a b\"\n\"saved_ent\" \"3\"\n}\n");
    // Cleared so that the values found below can come just from the parsed text.
    G(g_save_f).f = 0;
    G(g_save_e).i = 0;
    // Cuts the two characters "{\n" and "}\n" from the ends, then adds an unknown key and a new
    // closing brace. The saved pairs before that key must still be read.
    ED_ParseGlobals((text.substr(2, text.size() - 4) + "\"nosuch\" \"1\" }").c_str());
    EXPECT_EQ(G(g_save_f).f, 2.5f);
    EXPECT_EQ(G(g_save_e).i, 3 * pr_edict_size);
    EXPECT_NE(Output().find("'nosuch' is not a global\n"), std::string::npos);
    EXPECT_EQ(HostErr([] { ED_ParseGlobals("\"saved_ent\" \"9999\" }"); }), "abort");
}

// ---- Spawning --------------------------------------------------------------------------

TEST_F(EdictTest, LevelSpawnsThroughTheProgramInOrder) {
    Load(1, "30");
    ED_LoadFromFile(
        "{ \"class_name\" \"worldspawn\" }\n"
        "{ \"class_name\" \"monster_test\" \"origin\" \"1 2 3\" }\n"
        "{ \"origin\" \"4 4 4\" }\n"
        "{ \"class_name\" \"no_such_thing\" }\n"
        "{ \"class_name\" \"monster_test\" }\n");
    // The empty worldspawn function does not count, so two monsters give 2.
    EXPECT_EQ(G(g_count).f, 2);
    // Ordinary edicts start at 32; the two without a spawn function were
    // freed, and in the level's first seconds a freed slot is taken again.
    EXPECT_EQ(Ent(32)->health, 1);
    EXPECT_EQ(Ent(32)->origin[2], 3);
    EXPECT_EQ(Ent(33)->health, 2);
    EXPECT_EQ(ed_num_edicts, 34);
    EXPECT_EQ(G(g_last).i, 33 * pr_edict_size);
    EXPECT_EQ(EDICT_NUM(0)->free, 0);
    const std::string out = Output();
    EXPECT_NE(out.find("No classname for:\n"), std::string::npos);
    EXPECT_NE(out.find("No spawn function for:\n"), std::string::npos);
    // This number counts entities held back by the spawn filters; the two freed for want of a
    // class name or a function are not among them.
    EXPECT_NE(out.find("0 entities inhibited\n"), std::string::npos);
}

TEST_F(EdictTest, SpawnFiltersByModeClassAndSkill) {
    struct Case {
        const char* dm;
        const char* coop;
        const char* cls;
        int skill;
        // As the cases show, 0x8000, 0x10000 and 0x20000 keep an entity out of deathmatch, coop
        // and single player. 0x100 to 0x800 stand for classes 1 to 4, with class 5 sharing 0x400,
        // and are not applied in deathmatch. 0x1000, 0x2000 and 0x4000 exclude skill 0, skill 1
        // and skill 2 upward, in deathmatch as well.
        int flags;
        bool spawned;
    } cases[] = {
        {"0", "0", "0", 1, 0x20000, false}, {"1", "0", "0", 1, 0x20000, true},
        {"0", "1", "0", 1, 0x20000, true},  {"1", "0", "0", 1, 0x8000, false},
        {"0", "1", "0", 1, 0x10000, false}, {"0", "0", "0", 1, 0x10000, true},
        {"0", "0", "3", 1, 0x400, false},   {"0", "0", "5", 1, 0x400, false},
        {"0", "0", "4", 1, 0x400, true},    {"0", "0", "1", 1, 0x100, false},
        {"0", "0", "2", 1, 0x200, false},   {"0", "0", "4", 1, 0x800, false},
        {"1", "0", "3", 1, 0x400, true},    {"0", "0", "0", 0, 0x1000, false},
        {"0", "0", "0", 1, 0x1000, true},   {"0", "0", "0", 1, 0x2000, false},
        {"1", "0", "0", 2, 0x4000, false},  {"0", "0", "0", 4, 0x4000, false},
        {"0", "0", "0", 2, 0x2000, true},
    };
    Load(1, "30");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dm << c.coop << c.cls << " skill " << c.skill << " flags " << c.flags);
        Layout(1, "30");
        Cvar_Set("deathmatch", c.dm);
        Cvar_Set("coop", c.coop);
        Cvar_Set("_cl_playerclass", c.cls);
        SV_CurrentSkill = c.skill;
        // The first entity of the text becomes the world, so the monster is the first ordinary
        // edict, 32.
        const std::string text = "{ \"class_name\" \"worldspawn\" }{ \"class_name\" \"monster_test\" \"spawn_flags\" \"" +
                                 std::to_string(c.flags) + "\" }";
        ED_LoadFromFile(text.c_str());
        EXPECT_EQ(G(g_count).f, c.spawned ? 1 : 0);
        // Layout zeroes this flag, so a 1 shows that the filtered entity had been given the slot
        // and was freed again.
        EXPECT_EQ(EDICT_NUM(32)->free, c.spawned ? 0 : 1);
        EXPECT_NE(Output().find(c.spawned ? "0 entities inhibited" : "1 entities inhibited"), std::string::npos);
    }
}

}  // namespace
