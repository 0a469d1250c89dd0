// The progs.dat assembler and the text-table writers, read back with the
// engine's own loaders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"  // puts the engine back after every test
#include "tools/progs_asm.h"
#include "tools/text_tables.h"

namespace {

// Assembles small programs, writes them to a temporary game directory and compares what the engine
// loads with what was asked for. Load joins the two sides: it serialises the assembler, writes
// progs.dat and has the engine read it, so the pr_ tables and ED_Find lookups describe a new
// program only after that call. Definitions must therefore be added before Load. The mistake cases
// stop at ProgsAsm_Write, and the text-table test writes and loads its own files.
constexpr int32_t kMemory = 8 << 20;

// Reads the written file itself, lowest byte first, so header checks depend neither on the
// engine's loader nor on the host's byte order.
int32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)bytes[at + i] << (8 * i);
    return (int32_t)v;
}

// Each test starts with an assembler set to the 111 layout. A test may call ProgsAsm_Init again to
// start over, because Load works on whatever the assembler holds at that moment.
struct AsmTest : ::testing::Test {
    std::string root;
    uint8_t* block = nullptr;
    ProgsAsm as;

    void SetUp() override {
        char templ[] = "/tmp/torvi-progsasm-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        block = static_cast<uint8_t*>(std::malloc(kMemory));
        Memory_Init(block, kMemory);
        // mkdir makes one level at a time, so the parent comes first; Load needs the inner
        // directory to write progs.dat.
        mkdir((root + "/Torvi II").c_str(), 0755);
        mkdir((root + "/Torvi II/data1").c_str(), 0755);
        HostParameters parms{};
        parms.base_directory = "/Torvi II";
        COM_InitFilesystem(&parms);
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
    }
    void TearDown() override {
        std::free(block);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string DataDir() { return root + "/Torvi II/data1"; }
    // Returns the serialised bytes so a test can check the file format as well as the engine's
    // view of it. The error text is checked before the write, so a failed build shows the
    // assembler's own message first.
    std::vector<uint8_t> Load() {
        std::vector<uint8_t> bytes = ProgsAsm_Write(&as);
        EXPECT_TRUE(as.error.empty()) << as.error;
        EXPECT_TRUE(ProgsAsm_WriteFile(&as, (DataDir() + "/progs.dat").c_str()));
        PR_LoadProgs();
        return bytes;
    }
};

TEST_F(AsmTest, HeaderDescribesEveryTable) {
    // A vector takes three words in an entity, hence the + 3 in the entityfields check below.
    ProgsAsm_Field(&as, "extra", EV_VECTOR);
    const std::vector<uint8_t> bytes = Load();
    EXPECT_EQ(Word(bytes, 0), PROG_VERSION);
    EXPECT_EQ(Word(bytes, 4), PROG_CRC_111);
    const int32_t record_sizes[6] = {8, 8, 8, 36, 1, 4};
    const int offset_words[6] = {2, 4, 6, 8, 10, 12};
    int64_t covered = (int64_t)sizeof(ProgsHeader);
    // A table's count follows its offset word, so for t = 3 it is read at byte 4 * 8 + 4 = 36 and
    // multiplied by a record size of 36. A record size of 1 means the count is already in bytes.
    for (int t = 0; t < 6; t++) covered += (int64_t)Word(bytes, 4 * (size_t)offset_words[t] + 4) * record_sizes[t];
    EXPECT_EQ(covered, (int64_t)bytes.size()) << "the tables fill the file without gaps";
    EXPECT_EQ(pr_header.entityfields, ENGINE_ENTITY_FIELDS + 3);
    // No function was begun here, so the single DONE statement and the single function are entries
    // the assembler supplies by itself. Indexes of real functions and statements start after them.
    EXPECT_EQ(pr_header.num_statements, 1);
    EXPECT_EQ(pr_statements[0].op, OP_DONE);
    EXPECT_EQ(pr_header.num_functions, 1);
}

TEST_F(AsmTest, SystemGlobalsSitAtTheirIndexInBothLayouts) {
    for (ProgsLayout layout : {PROGS_LAYOUT_111, PROGS_LAYOUT_112}) {
        // Starting over drops the definitions of the previous pass and selects this pass's layout.
        ProgsAsm_Init(&as, layout);
        const std::vector<uint8_t> bytes = Load();
        EXPECT_EQ(Word(bytes, 4), layout == PROGS_LAYOUT_112 ? PROG_CRC_112 : PROG_CRC_111);
        // The last term is one word per engine field: the field constants, which can also be
        // looked up as globals by the field's name.
        EXPECT_EQ(pr_header.num_globals, PR_EngineGlobalCount(layout) + 2 + (int32_t)pr_engine_field_count);
        for (int i = 0; i < pr_system_global_count; i++) {
            const SystemGlobalEntry& e = pr_system_globals[i];
            const ProgsDef* def = ED_FindGlobal(e.name);
            // A negative index marks a global that this layout lacks. The lookup must then find
            // nothing, and the pass moves on before def is dereferenced.
            if (e.index[layout] < 0) {
                EXPECT_EQ(def, nullptr) << e.name;
                continue;
            }
            ASSERT_NE(def, nullptr) << e.name;
            EXPECT_EQ(def->ofs, e.index[layout]) << e.name;
            EXPECT_EQ(def->type, e.type) << e.name;
            EXPECT_EQ(ProgsAsm_SystemGlobal(&as, e.name), e.index[layout]);
        }
    }
    // The assembler and the engine still hold the 112 layout from the loop's last pass, so both
    // offsets are checked in that layout.
    EXPECT_EQ(ProgsAsm_SystemGlobal(&as, "server_flags"), 41);
    EXPECT_EQ(ED_FindGlobal("trace_end_z")->ofs, 78);
}

TEST_F(AsmTest, EngineFieldsHaveDefinitionsAndFieldConstants) {
    Load();
    for (int i = 0; i < pr_engine_field_count; i++) {
        const EngineFieldEntry& f = pr_engine_fields[i];
        const ProgsDef* def = ED_FindField(f.name);
        ASSERT_NE(def, nullptr) << f.name;
        EXPECT_EQ(def->ofs, f.word) << f.name;
        EXPECT_EQ(def->type, f.type) << f.name;
        // An engine field's name exists twice: as a field definition that gives its word in the
        // entity, and as a global of type EV_FIELD whose value is that same word. The value is an
        // integer, so the float array is read through an int32_t pointer.
        const ProgsDef* constant = ED_FindGlobal(f.name);
        ASSERT_NE(constant, nullptr) << f.name;
        EXPECT_EQ(constant->type, EV_FIELD);
        EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[constant->ofs], f.word) << f.name;
        EXPECT_EQ(ProgsAsm_FieldWord(&as, f.name), f.word);
    }
    // Vector components have definitions of their own; the z part at 18 puts the start of velocity
    // at 16.
    EXPECT_EQ(ED_FindField("velocity_z")->ofs, 18);
    EXPECT_EQ(pr_fielddefs[0].type, EV_VOID) << "the first field definition is the unnamed one";
}

TEST_F(AsmTest, GlobalsArraysAndTheSaveFlag) {
    // The final argument asks for the save flag, which ends up as a bit in the definition's type.
    // Code that compares a type must allow for it: kept reads as EV_FLOAT | DEF_SAVEGLOBAL, while
    // spot, made without it, is plain EV_VECTOR.
    const int32_t kept = ProgsAsm_Global(&as, "kept", EV_FLOAT, true);
    const int32_t spot = ProgsAsm_Global(&as, "spot", EV_VECTOR);
    // The returned offset is that of the first element, not of the word in front that stores the
    // highest index. Four elements give 3 in that word, at arr - 1.
    const int32_t arr = ProgsAsm_Array(&as, "table", EV_VECTOR, 4);
    ProgsAsm_SetFloat(&as, kept, 2.5f);
    ProgsAsm_SetInt(&as, spot + 2, 77);
    Load();
    EXPECT_EQ(ED_FindGlobal("kept")->type, EV_FLOAT | DEF_SAVEGLOBAL);
    EXPECT_EQ(ED_FindGlobal("spot")->type, EV_VECTOR);
    EXPECT_EQ(ED_FindGlobal("spot_z")->ofs, spot + 2);
    EXPECT_EQ(pr_globals[kept], 2.5f);
    EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[spot + 2], 77);
    EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[arr - 1], 3) << "the highest index before the array";
    EXPECT_EQ(ED_FindGlobal("table")->ofs, arr);
}

TEST_F(AsmTest, ConstantsArePooledByValue) {
    const int32_t one = ProgsAsm_Float(&as, 1);
    EXPECT_EQ(ProgsAsm_Float(&as, 1), one);
    // The two zeros compare equal as floats, so pooling has to compare bit patterns. Bits alone
    // are not enough either: 0x3F800000 is the pattern of 1.0f, yet as an integer it must not
    // share the float's entry.
    EXPECT_NE(ProgsAsm_Float(&as, 0.0f), ProgsAsm_Float(&as, -0.0f));
    EXPECT_NE(ProgsAsm_Int(&as, 0x3F800000), one) << "an integer constant is its own entry";
    const int32_t v = ProgsAsm_Vector(&as, 1, 2, 3);
    EXPECT_EQ(ProgsAsm_Vector(&as, 1, 2, 3), v);
    const int32_t s = ProgsAsm_String(&as, "greeting");
    EXPECT_EQ(ProgsAsm_String(&as, "greeting"), s);
    Load();
    EXPECT_EQ(pr_globals[one], 1.0f);
    EXPECT_EQ(pr_globals[v + 2], 3.0f);
    EXPECT_STREQ(PR_StringText(reinterpret_cast<int32_t*>(pr_globals)[s]), "greeting");
    // Constants share one name, so a definition is found here by offset rather than by name.
    EXPECT_STREQ(pr_strings + ED_GlobalDefAtOffset(one)->s_name, "IMMEDIATE");
}

TEST_F(AsmTest, FunctionsLocalsAndBuiltins) {
    ProgsAsm_SetSourceFile(&as, "items.hc");
    ProgsAsm_Builtin(&as, "make_noise", 8, 2);
    // Declaring reserves the function's index, so work can call it before its body exists.
    // BeginFunction must later fill that same entry, which the comparison with early checks; a
    // declaration that never gets a body makes the write fail.
    const int32_t early = ProgsAsm_DeclareFunction(&as, "later");
    ProgsAsm_BeginFunction(&as, "work", {{"a", EV_FLOAT}, {"dir", EV_VECTOR}});
    // A local's final offset isn't known until the function ends, so this returns a negative
    // handle that works as an operand but not as an index into pr_globals. That is why mid_global
    // can be created in between without splitting the block of locals.
    const int32_t tmp = ProgsAsm_Local(&as, "tmp", EV_VECTOR);
    const int32_t mid_global = ProgsAsm_Global(&as, "mid_global", EV_FLOAT);
    ProgsAsm_Op(&as, OP_ADD_V, ProgsAsm_Sym(&as, "dir"), ProgsAsm_Vector(&as, 1, 1, 1), tmp);
    ProgsAsm_Call(&as, "later", {ProgsAsm_Sym(&as, "a")});
    ProgsAsm_Call(&as, "make_noise");
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "later", {{"x", EV_FLOAT}});
    ProgsAsm_EndFunction(&as);
    Load();

    const ProgsFunction* noise = ED_FindFunction("make_noise");
    ASSERT_NE(noise, nullptr);
    // A builtin has no statements; its number is stored negated in first_statement, so 8 becomes
    // -8.
    EXPECT_EQ(noise->first_statement, -8);
    EXPECT_EQ(noise->numparms, 2);
    const ProgsFunction* work = ED_FindFunction("work");
    ASSERT_NE(work, nullptr);
    EXPECT_STREQ(pr_strings + work->s_file, "items.hc");
    EXPECT_EQ(work->numparms, 2);
    EXPECT_EQ(work->parm_size[0], 1);
    EXPECT_EQ(work->parm_size[1], 3);
    // Parameters count as locals: 1 word for a, 3 for dir and 3 for tmp make 7, placed at offsets
    // 0, 1 and 4 from parm_start.
    EXPECT_EQ(work->locals, 7);
    EXPECT_EQ(ED_FindGlobal("a")->ofs, work->parm_start);
    EXPECT_EQ(ED_FindGlobal("dir")->ofs, work->parm_start + 1);
    EXPECT_EQ(ED_FindGlobal("tmp")->ofs, work->parm_start + 4);
    EXPECT_TRUE(mid_global < work->parm_start || mid_global >= work->parm_start + work->locals)
        << "a global made inside a function is not one of its locals";
    EXPECT_LT(tmp, 0) << "locals are handles until the function ends";
    EXPECT_EQ(PR_FunctionIndex(ED_FindFunction("later")), early);

    const ProgsStatement& add = pr_statements[work->first_statement];
    EXPECT_EQ(add.op, OP_ADD_V);
    EXPECT_EQ(add.a, work->parm_start + 1);
    EXPECT_EQ(add.c, work->parm_start + 4);
    const ProgsStatement& call = pr_statements[work->first_statement + 1];
    EXPECT_EQ(call.op, OP_CALL1);
    // Operand a is the offset of a global that holds the function's index, not the index itself.
    // Operand b is the argument, here the first parameter of work and so the first word of its
    // block.
    EXPECT_EQ(reinterpret_cast<int32_t*>(pr_globals)[call.a], early);
    EXPECT_EQ(call.b, work->parm_start);
    EXPECT_EQ(pr_statements[work->first_statement + 2].op, OP_CALL0);
    // The test never emits this DONE; ending the function adds it.
    EXPECT_EQ(pr_statements[work->first_statement + 3].op, OP_DONE);
}

TEST_F(AsmTest, LabelsBecomeRelativeJumps) {
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "f");
    ProgsAsm_Label(&as, "top");                 // +0
    ProgsAsm_IfNot(&as, x, "out");              // +0 -> +3
    ProgsAsm_Op(&as, OP_SUBSTORE_F, x, x);      // +1
    ProgsAsm_Goto(&as, "top");                  // +2 -> +0
    ProgsAsm_Label(&as, "out");
    // The 2 selects operand c, counting a as 0, to receive the jump distance, and the 0 before it
    // only fills that place until the label is resolved.
    ProgsAsm_Branch(&as, OP_CASERANGE, x, x, 0, 2, "top");  // +3 -> +0
    ProgsAsm_Goto(&as, "end");                  // +4 -> +5, the DONE added for the label
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    const int32_t first = ED_FindFunction("f")->first_statement;
    // A distance is the target's position minus the jump's own: 3 - 0 = 3 here and 0 - 2 = -2 for
    // the first goto. The int16_t cast makes a backward jump read as negative even from an
    // unsigned field. The conditional jump keeps its distance in b, the goto in a.
    EXPECT_EQ((int16_t)pr_statements[first].b, 3);
    EXPECT_EQ((int16_t)pr_statements[first + 2].a, -2);
    EXPECT_EQ((int16_t)pr_statements[first + 3].c, -3);
    EXPECT_EQ((int16_t)pr_statements[first + 4].a, 1);
    EXPECT_EQ(pr_statements[first + 5].op, OP_DONE);
    // Five emitted statements and one DONE make six, so the DONE that the label needs also ends
    // the function and isn't added twice.
    EXPECT_EQ(pr_header.num_statements, first + 6);
}

TEST_F(AsmTest, MistakesAreReportedAndWriteNothing) {
    // The lambdas capture nothing, so they convert to plain function pointers and take the
    // assembler as a parameter. The level_time case needs just one call to be a duplicate, because
    // ProgsAsm_Init has already defined the system globals.
    const struct {
        const char* name;
        void (*build)(ProgsAsm*);
        const char* error;
    } cases[] = {
        {"unknown label", [](ProgsAsm* a) {
             ProgsAsm_BeginFunction(a, "f");
             ProgsAsm_Goto(a, "nowhere");
             ProgsAsm_EndFunction(a);
         }, "unknown label: nowhere"},
        {"unknown name", [](ProgsAsm* a) { ProgsAsm_Sym(a, "ghost"); }, "unknown name: ghost"},
        {"unknown field", [](ProgsAsm* a) { ProgsAsm_FieldRef(a, "ghost"); }, "unknown field: ghost"},
        {"declared only", [](ProgsAsm* a) { ProgsAsm_DeclareFunction(a, "someday"); },
         "function declared but not defined: someday"},
        {"global twice", [](ProgsAsm* a) { ProgsAsm_Global(a, "level_time", EV_FLOAT); },
         "global defined twice: level_time"},
        {"open function", [](ProgsAsm* a) { ProgsAsm_BeginFunction(a, "f"); }, "a function is still open"},
        {"statement outside", [](ProgsAsm* a) { ProgsAsm_Op(a, OP_DONE); }, "statement outside a function"},
    };
    for (const auto& k : cases) {
        // Each case needs a fresh assembler, because an error stays recorded in it until the
        // write, which then returns no bytes.
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
        k.build(&as);
        EXPECT_TRUE(ProgsAsm_Write(&as).empty()) << k.name;
        EXPECT_EQ(as.error, k.error) << k.name;
    }
}

TEST_F(AsmTest, TextTablesInEachLineEnding) {
    const std::vector<std::string> lines = {"one", "two"};
    EXPECT_EQ(TextTable_Build(lines, TEXT_LINE_CRLF), "one\r\ntwo\r\n");
    EXPECT_EQ(TextTable_Build(lines, TEXT_LINE_LF), "one\ntwo\n");
    EXPECT_EQ(TextTable_Build(lines, TEXT_LINE_CR), "one\rtwo\r");
    EXPECT_EQ(TextTable_Build({}, TEXT_LINE_LF), "");
    ASSERT_TRUE(TextTable_WriteStrings(DataDir().c_str(), lines, TEXT_LINE_LF));
    ASSERT_TRUE(TextTable_WriteInfoList(DataDir().c_str(), {"goal"}, TEXT_LINE_CRLF));
    PR_LoadStrings();
    PR_LoadInfoStrings();
    EXPECT_EQ(pr_string_table.count, 2);
    EXPECT_STREQ(PR_TableLine(&pr_string_table, 1), "two");
    EXPECT_EQ(pr_info_string_table.count, 1);
    EXPECT_STREQ(PR_TableLine(&pr_info_string_table, 0), "goal");
    // The writer doesn't create a missing directory; it reports failure.
    EXPECT_FALSE(TextTable_WriteStrings((root + "/missing/dir").c_str(), lines, TEXT_LINE_LF));
}

}  // namespace
