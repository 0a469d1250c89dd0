// The bytecode interpreter: every opcode through programs written with the
// assembler, calls and locals, the stack limits, builtins and nested runs,
// the runaway limit, run-time errors and their report, tracing and the
// profile command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"
#include "tests/game/program_run_test.h"
#include "tools/progs_asm.h"

namespace {

// Copies the bit pattern instead of converting the value, so Bits(3) is the float whose word is
// the integer 3, a tiny denormal and not 3.0. The tables need this to put function and string
// values in float columns.
float Bits(int32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
// The reverse of Bits. Comparing through it is stricter than comparing floats: 0.0 and -0.0 are
// equal as floats, but their words are 0 and 0x80000000.
int32_t IntOf(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Shared fixture of the interpreter tests. A test first builds its program in the assembler, then
// calls Load, and only then pokes globals and entities and runs functions by name.
struct ExecTest : ProgramRunTest {
    ExecTest() {
        engine.memory = 12 << 20;
        engine.tag = "prexec";
    }

    // Hides the base version to give it a default. Four edicts means entities 0 to 3 are in use,
    // with 0 being the world, so tests that touch Ent(3) rely on this default.
    void Load(int32_t edicts = 4) { ProgramRunTest::Load(edicts); }
    EntityFields* Ent(int n) { return ED_Vars(EDICT_NUM(n)); }
    // A program holds an entity as the byte distance of its edict from the start of the edict
    // array, not as an index. The world is therefore 0, and a value that is no multiple of
    // pr_edict_size names no entity.
    int32_t EntValue(int n) { return n * pr_edict_size; }

    // The console text of the run-time error a run stops with, up to the
    // host error's own line.
    std::string ErrorOf(const char* name) {
        // Output must hold only what this run prints, so the mark is set before the run and not
        // after it.
        Mark();
        EXPECT_EQ(HostErrorOf([&] { Run(name); }), "Program error");
        // A run stopped by an error has to leave both stacks empty, or the next run in the same
        // test would start part way up them. Checking it here covers each error case that goes
        // through ErrorOf.
        EXPECT_EQ(pr_call_depth, 0);
        EXPECT_EQ(pr_locals_used, 0);
        std::string out = Output();
        const std::string last = "Host_Error: Program error\n";
        // When the host error line is absent the whole text is returned, so a failing comparison
        // still shows everything that was printed.
        const size_t at = out.find(last);
        return at == std::string::npos ? out : out.substr(0, at + last.size());
    }

    // A function "t" holding the given statements.
    void One(uint16_t op, int32_t a, int32_t b, int32_t c) {
        // The name is fixed, so a test can call One only once per program. Operands are evaluated
        // before this call, so the globals and constants they allocate already exist when the
        // function is opened.
        ProgsAsm_BeginFunction(&as, "t");
        ProgsAsm_Op(&as, op, a, b, c);
        ProgsAsm_EndFunction(&as);
    }
};

// ---- Single opcodes ---------------------------------------------------------------

struct OpCase {
    // One row of the opcode table: the starting words of operands A and B, and what the result
    // operand must hold after a single statement has run.
    const char* name;
    uint16_t op;
    // There are three words even for scalar opcodes, so A and B can always be filled as whole
    // vectors. For the storing opcodes A is the right-hand side and B the target: SUBSTORE_F with
    // 1 and 2 gives 2 - 1 = 1, and DIVSTORE_F with 4 and 2 gives 2 / 4 = 0.5.
    float a[3];
    float b[3];
    char out;  // 'c' or 'b': the operand that receives the result
    // How many result words are compared. STORE_F gives 3 although it writes one word, so that its
    // row {9, 2, 3} also proves that the two words after the target keep their values.
    int words;
    float expect[3];
};

// NaN is unequal to itself, so EQ_F of two NaNs must give 0. In the bit opcodes it has to convert
// to the integer 0, which is why masking it with -1 still gives 0.
const float kNaN = std::nanf("");

// The bit opcodes work on integers: 7.9 and 3.2 become 7 and 3, and 7 & 3 is 3. Values out of
// range are clamped first, so 3e9 becomes 2147483647, whose lowest bit is set, and the mask with 1
// gives 1. BITCLR removes A's bits from B: 7 without 2 is 5. The logical opcodes test values and
// not bits, so -0.0 counts as false and -0.5 as true.
const OpCase kOpCases[] = {
    {"MUL_F", OP_MUL_F, {3, 0, 0}, {4, 0, 0}, 'c', 1, {12}},
    {"MUL_V dot", OP_MUL_V, {1, 2, 3}, {4, 5, 6}, 'c', 1, {32}},
    {"MUL_FV", OP_MUL_FV, {2, 0, 0}, {1, 2, 3}, 'c', 3, {2, 4, 6}},
    {"MUL_VF", OP_MUL_VF, {1, 2, 3}, {3, 0, 0}, 'c', 3, {3, 6, 9}},
    {"DIV", OP_DIV_F, {7, 0, 0}, {2, 0, 0}, 'c', 1, {3.5f}},
    {"DIV by zero is infinite", OP_DIV_F, {1, 0, 0}, {0, 0, 0}, 'c', 1, {INFINITY}},
    {"ADD_F", OP_ADD_F, {1.5f, 0, 0}, {2, 0, 0}, 'c', 1, {3.5f}},
    {"ADD_V", OP_ADD_V, {1, 2, 3}, {10, 20, 30}, 'c', 3, {11, 22, 33}},
    {"SUB_F", OP_SUB_F, {1, 0, 0}, {3, 0, 0}, 'c', 1, {-2}},
    {"SUB_V", OP_SUB_V, {1, 2, 3}, {3, 2, 1}, 'c', 3, {-2, 0, 2}},
    {"EQ_F equal", OP_EQ_F, {2, 0, 0}, {2, 0, 0}, 'c', 1, {1}},
    {"EQ_F zero and minus zero", OP_EQ_F, {0, 0, 0}, {-0.0f, 0, 0}, 'c', 1, {1}},
    {"EQ_F NaN", OP_EQ_F, {kNaN, 0, 0}, {kNaN, 0, 0}, 'c', 1, {0}},
    {"EQ_V", OP_EQ_V, {1, 2, 3}, {1, 2, 3}, 'c', 1, {1}},
    {"EQ_V one differs", OP_EQ_V, {1, 2, 3}, {1, 2, 4}, 'c', 1, {0}},
    {"NE_F", OP_NE_F, {1, 0, 0}, {2, 0, 0}, 'c', 1, {1}},
    {"NE_V equal", OP_NE_V, {1, 2, 3}, {1, 2, 3}, 'c', 1, {0}},
    {"NE_V", OP_NE_V, {1, 2, 3}, {0, 2, 3}, 'c', 1, {1}},
    {"EQ_E words", OP_EQ_E, {5, 0, 0}, {5, 0, 0}, 'c', 1, {1}},
    {"NE_FNC words", OP_NE_FNC, {5, 0, 0}, {6, 0, 0}, 'c', 1, {1}},
    {"LE equal", OP_LE, {2, 0, 0}, {2, 0, 0}, 'c', 1, {1}},
    {"GE", OP_GE, {1, 0, 0}, {2, 0, 0}, 'c', 1, {0}},
    {"LT equal", OP_LT, {2, 0, 0}, {2, 0, 0}, 'c', 1, {0}},
    {"GT", OP_GT, {3, 0, 0}, {2, 0, 0}, 'c', 1, {1}},
    {"AND", OP_AND, {1, 0, 0}, {-0.5f, 0, 0}, 'c', 1, {1}},
    {"AND with zero", OP_AND, {1, 0, 0}, {0, 0, 0}, 'c', 1, {0}},
    {"OR", OP_OR, {0, 0, 0}, {-0.0f, 0, 0}, 'c', 1, {0}},
    {"OR one set", OP_OR, {0, 0, 0}, {2, 0, 0}, 'c', 1, {1}},
    {"BITAND truncates", OP_BITAND, {7.9f, 0, 0}, {3.2f, 0, 0}, 'c', 1, {3}},
    {"BITAND saturates before the mask", OP_BITAND, {3e9f, 0, 0}, {1, 0, 0}, 'c', 1, {1}},
    {"BITAND of NaN", OP_BITAND, {kNaN, 0, 0}, {-1, 0, 0}, 'c', 1, {0}},
    {"BITOR", OP_BITOR, {4.5f, 0, 0}, {1, 0, 0}, 'c', 1, {5}},
    {"BITOR negative", OP_BITOR, {-2, 0, 0}, {1, 0, 0}, 'c', 1, {-1}},
    {"NOT_F minus zero", OP_NOT_F, {-0.0f, 0, 0}, {0, 0, 0}, 'c', 1, {1}},
    {"NOT_F", OP_NOT_F, {0.25f, 0, 0}, {0, 0, 0}, 'c', 1, {0}},
    {"NOT_V", OP_NOT_V, {0, -0.0f, 0}, {0, 0, 0}, 'c', 1, {1}},
    {"NOT_V set", OP_NOT_V, {0, 0, 1}, {0, 0, 0}, 'c', 1, {0}},
    {"NOT_ENT world", OP_NOT_ENT, {0, 0, 0}, {0, 0, 0}, 'c', 1, {1}},
    {"NOT_FNC", OP_NOT_FNC, {Bits(3), 0, 0}, {0, 0, 0}, 'c', 1, {0}},
    {"STORE_F", OP_STORE_F, {9, 0, 0}, {1, 2, 3}, 'b', 3, {9, 2, 3}},
    {"STORE_V", OP_STORE_V, {7, 8, 9}, {1, 2, 3}, 'b', 3, {7, 8, 9}},
    {"STORE_S", OP_STORE_S, {Bits(12), 0, 0}, {0, 0, 0}, 'b', 1, {Bits(12)}},
    {"MULSTORE_F", OP_MULSTORE_F, {3, 0, 0}, {5, 0, 0}, 'b', 1, {15}},
    {"MULSTORE_V", OP_MULSTORE_V, {2, 0, 0}, {1, 2, 3}, 'b', 3, {2, 4, 6}},
    {"DIVSTORE_F", OP_DIVSTORE_F, {4, 0, 0}, {2, 0, 0}, 'b', 1, {0.5f}},
    {"ADDSTORE_F", OP_ADDSTORE_F, {1, 0, 0}, {2, 0, 0}, 'b', 1, {3}},
    {"ADDSTORE_V", OP_ADDSTORE_V, {1, 2, 3}, {1, 1, 1}, 'b', 3, {2, 3, 4}},
    {"SUBSTORE_F", OP_SUBSTORE_F, {1, 0, 0}, {2, 0, 0}, 'b', 1, {1}},
    {"SUBSTORE_V", OP_SUBSTORE_V, {1, 2, 3}, {1, 1, 1}, 'b', 3, {0, -1, -2}},
    {"BITSET", OP_BITSET, {1, 0, 0}, {4, 0, 0}, 'b', 1, {5}},
    {"BITSET saturates", OP_BITSET, {-3e9f, 0, 0}, {0, 0, 0}, 'b', 1, {(float)INT32_MIN}},
    {"BITCLR", OP_BITCLR, {2, 0, 0}, {7, 0, 0}, 'b', 1, {5}},
};

// Test listings show the case's name instead of its raw bytes.
void PrintTo(const OpCase& k, std::ostream* os) { *os << k.name; }

// Runs the same test body once for each row of kOpCases, so a new opcode case needs only a new
// row.
class SingleOp : public ExecTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(SingleOp, GivesItsResult) {
    const OpCase& k = GetParam();
    // All three operands are allocated as vectors, whatever the opcode works on, so an opcode that
    // reads or writes three words stays inside its own operand.
    const int32_t a = ProgsAsm_Global(&as, "A", EV_VECTOR);
    const int32_t b = ProgsAsm_Global(&as, "B", EV_VECTOR);
    const int32_t c = ProgsAsm_Global(&as, "C", EV_VECTOR);
    for (int i = 0; i < 3; i++) {
        ProgsAsm_SetFloat(&as, a + i, k.a[i]);
        ProgsAsm_SetFloat(&as, b + i, k.b[i]);
        // C starts at -77, a value that no row expects as a result, so a word the opcode left
        // alone can be told from one it wrote.
        ProgsAsm_SetFloat(&as, c + i, -77);
    }
    // Operands that the opcode does not have are encoded as 0 instead of the address of B or C.
    const ProgsOperandKinds kinds = PR_OperandKinds(k.op);
    One(k.op, a, kinds.b == OPND_NONE ? 0 : b, kinds.c == OPND_NONE ? 0 : c);
    Load();
    Run("t");
    const int32_t out = k.out == 'c' ? c : b;
    // Compared by bits, because a float comparison would let -0.0 pass for 0.0.
    for (int i = 0; i < k.words; i++) EXPECT_EQ(IntOf(F(out + i)), IntOf(k.expect[i])) << k.name << " word " << i;
    // A result in C must not spill: the dot product of MUL_V gives 4 + 10 + 18 = 32 in the first
    // word, and the other two must still be -77. For results in B the row's own word count covers
    // the neighbours.
    if (k.out == 'c') {
        for (int i = k.words; i < 3; i++) EXPECT_EQ(F(c + i), -77) << k.name << " writes only its words";
    }
}

// The last argument builds each test's name from its row.
INSTANTIATE_TEST_SUITE_P(Opcodes, SingleOp, ::testing::ValuesIn(kOpCases),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so "DIV
                             // by zero is infinite" becomes DIV_by_zero_is_infinite. Two rows must
                             // not differ only in their punctuation, since their names would then
                             // clash.
                             for (char& ch : name)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return name;
                         });

// ---- Jumps and loops ---------------------------------------------------------------------

TEST_F(ExecTest, IfTestsBitsSoMinusZeroJumps) {
    // IF and IFNOT look at the raw word, unlike NOT_F, which compares with zero. The word of -0.0
    // is 0x80000000, so IF takes its jump although the value equals 0.
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    const int32_t r_if = ProgsAsm_Global(&as, "r_if", EV_FLOAT);
    const int32_t r_ifnot = ProgsAsm_Global(&as, "r_ifnot", EV_FLOAT);
    const int32_t one = ProgsAsm_Float(&as, 1);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_If(&as, x, "a");
    // Reached only when IF did not jump. It skips the store at "a", so r_if becomes 1 exactly when
    // the jump was taken.
    ProgsAsm_Goto(&as, "b");
    ProgsAsm_Label(&as, "a");
    ProgsAsm_Op(&as, OP_STORE_F, one, r_if);
    ProgsAsm_Label(&as, "b");
    // The second half mirrors the first: falling through returns at once, and only the jump to "c"
    // sets r_ifnot.
    ProgsAsm_IfNot(&as, x, "c");
    ProgsAsm_Return(&as);
    ProgsAsm_Label(&as, "c");
    ProgsAsm_Op(&as, OP_STORE_F, one, r_ifnot);
    ProgsAsm_EndFunction(&as);
    Load();

    // Bits(1) is the smallest positive denormal. It would be lost if denormals were flushed to
    // zero, but as a word it is not 0, so it jumps.
    const struct {
        float value;
        float jumps_if;
    } cases[] = {{0.0f, 0}, {-0.0f, 1}, {1.0f, 1}, {Bits(1), 1}};
    for (const auto& k : cases) {
        G(x).f = k.value;
        // The program only ever stores 1 in the two flags, so they must be cleared before each run
        // or a former case would show through.
        G(r_if).f = 0;
        G(r_ifnot).f = 0;
        Run("t");
        EXPECT_EQ(F(r_if), k.jumps_if) << k.value;
        // The two opcodes are exact opposites, so for each value one flag is set and the other is
        // not.
        EXPECT_EQ(F(r_ifnot), 1 - k.jumps_if) << k.value;
    }
}

TEST_F(ExecTest, LoopSumsWithBackwardJump) {
    // Adds 1 to 1000, which is 1000 * 1001 / 2 = 500500. Whole numbers of this size are exact in a
    // float, so the result can be compared exactly. At five statements a turn the loop runs about
    // 5,000 statements, far below the runaway limit.
    const int32_t sum = ProgsAsm_Global(&as, "sum", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "t");
    const int32_t i = ProgsAsm_Local(&as, "i", EV_FLOAT);
    const int32_t more = ProgsAsm_Local(&as, "more", EV_FLOAT);
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 0), sum);
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 1), i);
    ProgsAsm_Label(&as, "top");
    // The test stands at the top, so i = 1000 is still added, and i = 1001 makes "more" 0 and
    // leaves the loop.
    ProgsAsm_Op(&as, OP_LE, i, ProgsAsm_Float(&as, 1000), more);
    ProgsAsm_IfNot(&as, more, "end");
    ProgsAsm_Op(&as, OP_ADDSTORE_F, i, sum);
    ProgsAsm_Op(&as, OP_ADDSTORE_F, ProgsAsm_Float(&as, 1), i);
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_Label(&as, "end");
    ProgsAsm_Return(&as, sum);
    ProgsAsm_EndFunction(&as);
    Load();
    Run("t");
    EXPECT_EQ(F(sum), 500500);
    // Returning a value copies it to the return words, where the engine reads it after the run.
    EXPECT_EQ(F(OFS_RETURN), 500500);
    EXPECT_EQ(pr_call_depth, 0);
}

TEST_F(ExecTest, DoneReturnsWordZeroInEveryReturnWord) {
    // DONE copies the three words at operand 0 into words 1-3 one after another.
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Op(&as, OP_DONE);
    ProgsAsm_EndFunction(&as);
    Load();
    // The source words 0 to 2 overlap the target words 1 to 3. Word 1 receives 4 before it is
    // itself read for word 2, and word 2 likewise before word 3, so all end as 4. A copy that read
    // all three words first would give 4, 5, 6.
    G(0).f = 4;
    G(1).f = 5;
    G(2).f = 6;
    G(3).f = 7;
    Run("t");
    EXPECT_EQ(F(1), 4);
    EXPECT_EQ(F(2), 4);
    EXPECT_EQ(F(3), 4);
}

// ---- Strings ---------------------------------------------------------------------------------

TEST_F(ExecTest, StringsCompareByText) {
    // EQ_S, NE_S and NOT_S must look at the characters, as the same text can be reached through
    // different string values.
    const int32_t s1 = ProgsAsm_Global(&as, "s1", EV_STRING);
    const int32_t s2 = ProgsAsm_Global(&as, "s2", EV_STRING);
    const int32_t eq = ProgsAsm_Global(&as, "eq", EV_FLOAT);
    const int32_t ne = ProgsAsm_Global(&as, "ne", EV_FLOAT);
    const int32_t n1 = ProgsAsm_Global(&as, "n1", EV_FLOAT);
    ProgsAsm_SetInt(&as, s1, ProgsAsm_StringOffset(&as, "abc"));
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Op(&as, OP_EQ_S, s1, s2, eq);
    ProgsAsm_Op(&as, OP_NE_S, s1, s2, ne);
    ProgsAsm_Op(&as, OP_NOT_S, s2, 0, n1);
    ProgsAsm_EndFunction(&as);
    Load();

    // Text in engine memory and text in the program's string block have different values, even
    // where both read "abc". The buffers are allocated after Load, since PR_EngineString is used
    // on the loaded program. The local name hides the fixture's own engine member here.
    char* engine = static_cast<char*>(Hunk_Alloc(8, "text"));
    strcpy(engine, "abc");
    char* empty = static_cast<char*>(Hunk_Alloc(8, "text"));
    // Only s2 varies while s1 stays "abc". Both empty strings must count as not set, whether their
    // value is 0 or not, so n1 is 1 for just those two rows.
    const struct {
        int32_t s2;
        float eq, n1;
    } cases[] = {
        {PR_EngineString(engine), 1, 0},      // another value, the same text
        {G(s1).i, 1, 0},                      // the same value
        {PR_EngineString(empty), 0, 1},       // empty text at a value that is not 0
        {0, 0, 1},                            // string value 0
        {ProgsAsm_StringOffset(&as, "abc") + 1, 0, 0},  // "bc" inside the block
    };
    for (const auto& k : cases) {
        G(s2).i = k.s2;
        Run("t");
        EXPECT_EQ(F(eq), k.eq) << k.s2;
        // NE_S has no column of its own, since it must be the opposite of EQ_S for each pair.
        EXPECT_EQ(F(ne), 1 - k.eq) << k.s2;
        EXPECT_EQ(F(n1), k.n1) << k.s2;
    }
}

TEST_F(ExecTest, BadStringValueIsRunTimeError) {
    const int32_t s = ProgsAsm_Global(&as, "s", EV_STRING);
    const int32_t r = ProgsAsm_Global(&as, "r", EV_FLOAT);
    One(OP_NOT_S, s, 0, r);
    Load();
    // The value lies past the end of the program's string block. It is written after Load, because
    // the size of the block is known only from the loaded header.
    G(s).i = pr_header.num_strings + 5;
    EXPECT_NE(ErrorOf("t").find("bad string value"), std::string::npos);
    G(s).i = -1 - Hunk_Size;  // below the heap block
    EXPECT_NE(ErrorOf("t").find("bad string value"), std::string::npos);
}

// ---- Entities, fields and pointers ---------------------------------------------------------

TEST_F(ExecTest, FieldsReadWriteThroughAddressAndIndirect) {
    const int32_t ent = ProgsAsm_Global(&as, "ent", EV_ENTITY);
    const int32_t ptr = ProgsAsm_Global(&as, "ptr", EV_POINTER);
    const int32_t vptr = ProgsAsm_Global(&as, "vptr", EV_POINTER);
    const int32_t got = ProgsAsm_Global(&as, "got", EV_FLOAT);
    const int32_t vgot = ProgsAsm_Global(&as, "vgot", EV_VECTOR);
    const int32_t prod = ProgsAsm_Global(&as, "prod", EV_FLOAT);
    const int32_t vsum = ProgsAsm_Global(&as, "vsum", EV_VECTOR);
    ProgsAsm_BeginFunction(&as, "t");
    // ADDRESS turns an entity and a field into a pointer, through which the later STOREP opcodes
    // write. It must come before them, as ptr holds nothing useful until then.
    ProgsAsm_Op(&as, OP_ADDRESS, ent, ProgsAsm_FieldRef(&as, "health"), ptr);
    ProgsAsm_Op(&as, OP_STOREP_F, ProgsAsm_Float(&as, 25), ptr);
    // The combined opcodes write twice: 25 * 2 = 50 goes to the field and also to prod. The read
    // into "got" comes before the BITSETP at the end, so it sees 50, while the field ends as 50 |
    // 1 = 51.
    ProgsAsm_Op(&as, OP_MULSTOREP_F, ProgsAsm_Float(&as, 2), ptr, prod);
    ProgsAsm_Op(&as, OP_INDIRECT_F, ent, ProgsAsm_FieldRef(&as, "health"), got);
    ProgsAsm_Op(&as, OP_ADDRESS, ent, ProgsAsm_FieldRef(&as, "origin"), vptr);
    ProgsAsm_Op(&as, OP_STOREP_V, ProgsAsm_Vector(&as, 1, 2, 3), vptr);
    // The origin goes from (1, 2, 3) to (11, 12, 13) and then back by one to (10, 11, 12). Both
    // statements put their result in vsum, so it holds the second one when the run ends.
    ProgsAsm_Op(&as, OP_ADDSTOREP_V, ProgsAsm_Vector(&as, 10, 10, 10), vptr, vsum);
    ProgsAsm_Op(&as, OP_SUBSTOREP_V, ProgsAsm_Vector(&as, 1, 1, 1), vptr, vsum);
    ProgsAsm_Op(&as, OP_INDIRECT_V, ent, ProgsAsm_FieldRef(&as, "origin"), vgot);
    ProgsAsm_Op(&as, OP_BITSETP, ProgsAsm_Float(&as, 1), ptr);
    ProgsAsm_EndFunction(&as);
    Load();
    G(ent).i = EntValue(2);
    Run("t");
    EXPECT_EQ(F(prod), 50);
    EXPECT_EQ(F(got), 50);
    EXPECT_EQ(Ent(2)->health, 51);
    // A pointer value is a byte offset in the edict array: the edict's own offset, then its
    // header, then four bytes for each field word before this one.
    EXPECT_EQ(G(ptr).i, EntValue(2) + (int32_t)sizeof(EdictHeader) + 4 * ED_FIELD_WORD(health));
    EXPECT_EQ(F(vgot), 10);
    EXPECT_EQ(F(vgot + 2), 12);
    EXPECT_EQ(F(vsum + 1), 11);
    EXPECT_EQ(Ent(2)->origin[1], 11);
    // The neighbouring entity must be untouched, which would fail if the edict's offset were
    // computed wrongly.
    EXPECT_EQ(Ent(1)->health, 0);
}

TEST_F(ExecTest, WorldIsWritableOnlyWhileLoading) {
    const int32_t ptr = ProgsAsm_Global(&as, "ptr", EV_POINTER);
    ProgsAsm_BeginFunction(&as, "t");
    // The entity operand is a constant 0, which is the world.
    ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Int(&as, 0), ProgsAsm_FieldRef(&as, "health"), ptr);
    ProgsAsm_Op(&as, OP_STOREP_F, ProgsAsm_Float(&as, 7), ptr);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "think");
    ProgsAsm_Op(&as, OP_THINKTIME, ProgsAsm_Int(&as, 0), ProgsAsm_Float(&as, 1));
    ProgsAsm_EndFunction(&as);
    Load();
    Run("t");
    EXPECT_EQ(Ent(0)->health, 7);
    // The same function that has just worked must now fail. THINKTIME writes to an entity without
    // going through a pointer, so it needs the check as well, and "think" tests it on its own.
    ed_server_active = 1;
    EXPECT_NE(ErrorOf("t").find("assignment to world entity\n"), std::string::npos);
    EXPECT_NE(ErrorOf("think").find("assignment to world entity\n"), std::string::npos);
}

TEST_F(ExecTest, BadEntityFieldAndPointerValuesStopTheRun) {
    const int32_t e = ProgsAsm_Global(&as, "e", EV_ENTITY);
    const int32_t fld = ProgsAsm_Global(&as, "fld", EV_FIELD);
    const int32_t p = ProgsAsm_Global(&as, "p", EV_POINTER);
    const int32_t out = ProgsAsm_Global(&as, "out", EV_VECTOR);
    ProgsAsm_BeginFunction(&as, "read");
    ProgsAsm_Op(&as, OP_INDIRECT_V, e, fld, out);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "write");
    ProgsAsm_Op(&as, OP_STOREP_V, out, p);
    ProgsAsm_EndFunction(&as);
    Load(4);

    // Each row has one bad value and one good one, so the message names the check that refused it.
    // The range rows sit right at the edge: a vector takes three words, so from entityfields - 2
    // its last word would be the first one past the fields.
    const struct {
        int32_t e, fld;
        const char* message;
    } reads[] = {
        {3, 0, "bad entity value 3"},                          // not a whole edict
        {-pr_edict_size, 0, "bad entity value"},               // before the array
        {4 * pr_edict_size, 0, "bad entity value"},            // past the edicts in use
        {pr_edict_size, -1, "bad field offset -1"},
        {pr_edict_size, pr_header.entityfields - 2, "bad field offset"},  // a vector past the end
    };
    for (const auto& k : reads) {
        G(e).i = k.e;
        G(fld).i = k.fld;
        EXPECT_NE(ErrorOf("read").find(k.message), std::string::npos) << k.e << " " << k.fld;
    }
    // One word lower, the vector's last word is the last field word, so this run must pass without
    // an error. Together with the last row above it pins the limit from both sides.
    G(e).i = pr_edict_size;
    G(fld).i = pr_header.entityfields - 3;
    Run("read");  // the last whole vector is in range

    // The program's fields begin after the host's header in each edict, so this is the smallest
    // offset in an edict that a program may write to.
    const int32_t fields = (int32_t)sizeof(EdictHeader);
    const int32_t pointers[] = {
        pr_edict_size,                                   // the edict's header: host pointers live there
        pr_edict_size + fields + 1,                      // not on a word
        pr_edict_size + fields + 4 * (pr_header.entityfields - 2),  // three words past the fields
        4 * pr_edict_size + fields,                      // an edict not in use
        -4,
    };
    for (int32_t pointer : pointers) {
        G(p).i = pointer;
        EXPECT_NE(ErrorOf("write").find("bad pointer"), std::string::npos) << pointer;
    }
    // The header of entity 1 was the target of the first bad pointer. Its link must still be null,
    // which shows that the write was refused before it happened and not only reported afterwards.
    EXPECT_EQ(EDICT_NUM(1)->area.next, nullptr);
}

// ---- State and frame cycling ------------------------------------------------------------------

TEST_F(ExecTest, StateSetsThinkTimeAndFrameOnlyWhenItDiffers) {
    // The function names itself as its next think, so on_think can be checked against "t". STATE
    // acts on the subject entity and the level time, which must both be set before the run.
    One(OP_STATE, ProgsAsm_Float(&as, 0), ProgsAsm_FunctionRef(&as, "t"), 0);
    Load();
    PR_GLOBAL(subject_entity) = EntValue(1);
    PR_GLOBAL(level_time) = 1.1f;
    // The four bytes form the word 0x80000000 on a little-endian machine. A plain store of 0 would
    // clear the sign bit, so the word shows whether STATE wrote the frame.
    memcpy(&Ent(1)->frame, "\0\0\0\x80", 4);  // -0.0 equals 0.0: the word stays
    Run("t");
    EXPECT_EQ(IntOf(Ent(1)->frame), (int32_t)0x80000000);
    // The sum is made in double precision and rounded once to a float. Adding 0.05f in single
    // precision could differ in the last bit and fail this exact comparison.
    EXPECT_EQ(Ent(1)->next_think, (float)((double)1.1f + 0.05));
    EXPECT_EQ(Ent(1)->on_think, Fn("t"));
    // Frame 3 differs from 0, so this time it is written, and the result is a positive zero.
    Ent(1)->frame = 3;
    Run("t");
    EXPECT_EQ(IntOf(Ent(1)->frame), 0);
}

// One step of a frame cycle: the range, the frame before the step, the frame expected after it,
// and the value expected in the wrapped flag.
struct CycleCase {
    uint16_t op;
    float start, end, frame;
    // Inside 5..8 the frame goes up by one, so 5 gives 6. At the end it returns to the start and
    // sets the flag, so 8 gives 5 with 1. From outside, as with 3, it goes to the start without
    // setting the flag. A range of 8..5 counts down by the same rules: 6 gives 5, 5 wraps to 8,
    // and 9 goes to 8.
    float expect;
    float wrapped;
};

TEST_F(ExecTest, FrameCyclingCountsUpAndDownAndWraps) {
    const int32_t first = ProgsAsm_Global(&as, "first", EV_FLOAT);
    const int32_t last = ProgsAsm_Global(&as, "last", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "cycle");
    ProgsAsm_Op(&as, OP_CSTATE, first, last);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "wcycle");
    ProgsAsm_Op(&as, OP_CWSTATE, first, last);
    ProgsAsm_EndFunction(&as);
    Load();
    PR_GLOBAL(subject_entity) = EntValue(2);
    PR_GLOBAL(level_time) = 2.0f;

    const CycleCase cases[] = {
        {OP_CSTATE, 5, 8, 3, 5, 0}, {OP_CSTATE, 5, 8, 5, 6, 0}, {OP_CSTATE, 5, 8, 8, 5, 1},
        {OP_CSTATE, 8, 5, 6, 5, 0}, {OP_CSTATE, 8, 5, 5, 8, 1}, {OP_CSTATE, 8, 5, 9, 8, 0},
        {OP_CWSTATE, 5.9f, 8.7f, 7, 8, 0}, {OP_CWSTATE, 5, 8, 8, 5, 1},
    };
    for (const CycleCase& k : cases) {
        G(first).f = k.start;
        G(last).f = k.end;
        // CSTATE moves the entity's body frame and CWSTATE its weapon frame, so each case must
        // prepare and check the field its opcode uses.
        float* frame = k.op == OP_CSTATE ? &Ent(2)->frame : &Ent(2)->weapon_frame;
        *frame = k.frame;
        // Starting at 7, which is neither 0 nor 1, shows that the flag is written in each step and
        // not only when the cycle wraps.
        G(86).f = 7;  // frame_cycle_wrapped of layout 1.11
        Run(k.op == OP_CSTATE ? "cycle" : "wcycle");
        EXPECT_EQ(*frame, k.expect) << k.start << ".." << k.end << " from " << k.frame;
        EXPECT_EQ(F(86), k.wrapped) << k.start << ".." << k.end << " from " << k.frame;
        // The opcode has no function operand: the running function itself becomes the next think,
        // and so the cycle goes on from frame to frame.
        EXPECT_EQ(Ent(2)->on_think, Fn(k.op == OP_CSTATE ? "cycle" : "wcycle"));
        EXPECT_EQ(Ent(2)->next_think, (float)(2.0 + 0.05));
    }
}

TEST_F(ExecTest, FrameCycleFlagFollowsTheLayout) {
    // Init starts the assembler afresh with the other layout, so it has to come before anything is
    // added to the program.
    ProgsAsm_Init(&as, PROGS_LAYOUT_112);
    One(OP_CSTATE, ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 2), 0);
    Load();
    PR_GLOBAL(subject_entity) = EntValue(1);
    Ent(1)->frame = 2;
    G(86).f = 5;
    Run("t");
    // In this layout the flag is global 87. Word 86 belongs to something else and must keep its 5,
    // which would fail if the position were fixed for both layouts. Frame 2 is the end of 1..2, so
    // it wraps to 1.
    EXPECT_EQ(F(87), 1);
    EXPECT_EQ(F(86), 5);
    EXPECT_EQ(Ent(1)->frame, 1);
}

TEST_F(ExecTest, ThinkTimeAddsToLevelTime) {
    const int32_t e = ProgsAsm_Global(&as, "e", EV_ENTITY);
    One(OP_THINKTIME, e, ProgsAsm_Float(&as, 0.5f), 0);
    Load();
    G(e).i = EntValue(3);
    PR_GLOBAL(level_time) = 10.25f;
    Run("t");
    // 10.25, 0.5 and their sum are all exact in binary, so no rounding enters this comparison.
    EXPECT_EQ(Ent(3)->next_think, 10.75f);
}

// ---- Array fetches -------------------------------------------------------------------------

TEST_F(ExecTest, ArrayFetchChecksItsBounds) {
    const int32_t arr = ProgsAsm_Array(&as, "arr", EV_FLOAT, 3);
    const int32_t varr = ProgsAsm_Array(&as, "varr", EV_VECTOR, 2);
    const int32_t i = ProgsAsm_Global(&as, "i", EV_FLOAT);
    const int32_t out = ProgsAsm_Global(&as, "out", EV_FLOAT);
    const int32_t vout = ProgsAsm_Global(&as, "vout", EV_VECTOR);
    // The contents tell which element was fetched: arr holds 10, 20 and 30, and varr holds 0 to 5.
    // Element 1 of varr is therefore 3, 4, 5, and an index not scaled by three words would start
    // at 1 instead.
    for (int k = 0; k < 3; k++) ProgsAsm_SetFloat(&as, arr + k, 10.0f * (k + 1));
    for (int k = 0; k < 6; k++) ProgsAsm_SetFloat(&as, varr + k, (float)k);
    ProgsAsm_BeginFunction(&as, "f");
    ProgsAsm_Op(&as, OP_FETCH_GBL_F, arr, i, out);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "v");
    ProgsAsm_Op(&as, OP_FETCH_GBL_V, varr, i, vout);
    ProgsAsm_EndFunction(&as);
    Load();

    G(i).f = 2.9f;  // truncated
    Run("f");
    EXPECT_EQ(F(out), 30);
    G(i).f = 1;
    Run("v");
    EXPECT_EQ(F(vout), 3);
    EXPECT_EQ(F(vout + 2), 5);

    // An empty message marks an index that must be accepted. 3e10 does not fit an integer and is
    // clamped to 2147483647 before the check, so it is refused instead of wrapping round to some
    // valid index.
    const struct {
        float index;
        const char* message;
    } bad[] = {{3, "array index out of bounds: 3\n"}, {-1, "array index out of bounds: -1\n"},
               {-0.5f, ""}, {3e10f, "array index out of bounds: 2147483647\n"}};
    for (const auto& k : bad) {
        G(i).f = k.index;
        if (!*k.message) {
            Run("f");  // -0.5 truncates to 0
            EXPECT_EQ(F(out), 10);
            continue;
        }
        EXPECT_NE(ErrorOf("f").find(k.message), std::string::npos) << k.index;
    }
    // A highest index in the program's own data cannot reach past the globals.
    G(arr - 1).i = 1 << 30;
    // The word before the array holds its highest index, now 1073741824. Index 1000000 is below
    // that, so the bound stored in the program no longer stops it, and only a check against the
    // real size of the globals can.
    G(i).f = 1e6f;
    EXPECT_NE(ErrorOf("f").find("array index out of bounds: 1000000\n"), std::string::npos);
}

// ---- Random numbers ----------------------------------------------------------------------------

TEST_F(ExecTest, RandomOpcodesWriteTheReturnWords) {
    const int32_t a = ProgsAsm_Global(&as, "a", EV_VECTOR);
    const int32_t b = ProgsAsm_Global(&as, "b", EV_VECTOR);
    const uint16_t ops[] = {OP_RAND0, OP_RAND1, OP_RAND2, OP_RANDV0, OP_RANDV1, OP_RANDV2};
    const char* names[] = {"r0", "r1", "r2", "rv0", "rv1", "rv2"};
    // Builds one function per opcode. The opcodes take none, one or two operands, so those an
    // opcode lacks are passed as 0.
    for (int k = 0; k < 6; k++) {
        ProgsAsm_BeginFunction(&as, names[k]);
        const ProgsOperandKinds kinds = PR_OperandKinds(ops[k]);
        ProgsAsm_Op(&as, ops[k], kinds.a == OPND_NONE ? 0 : a, kinds.b == OPND_NONE ? 0 : b);
        ProgsAsm_Op(&as, OP_STORE_V, OFS_RETURN, ProgsAsm_Global(&as, (std::string("out_") + names[k]).c_str(), EV_VECTOR));
        // Returning the return words themselves leaves them as they are. If the function ran on to
        // its closing DONE, word 0 would be copied over all three and the drawn numbers would be
        // lost.
        ProgsAsm_Return(&as, OFS_RETURN);
        ProgsAsm_EndFunction(&as);
    }
    Load();
    G(a).f = 10;
    G(a + 1).f = 2;
    G(a + 2).f = -4;
    G(b).f = 4;
    G(b + 1).f = 6;
    G(b + 2).f = -4;

    // The expected values repeat the interpreter's arithmetic step by step, with the product in
    // double precision and then rounded to a float, because the results are compared exactly. Both
    // 0 and 1 can occur.
    auto fraction = [] { return (float)((double)DevSys_Rand() * (1.0 / 32767)); };
    for (int k = 0; k < 6; k++) {
        // The scalar opcodes must write only the first return word, and -99 in the other two shows
        // it.
        for (int w = 1; w <= 3; w++) G(w).f = -99;
        DevSys_SRand(1234 + k);
        Run(names[k]);
        float got[3] = {F(1), F(2), F(3)};
        // The same seed makes the draws below repeat those of the run. This holds only if each
        // case draws as many numbers as the opcode does, and in the same order.
        DevSys_SRand(1234 + k);
        float want[3] = {-99, -99, -99};
        switch (ops[k]) {
        case OP_RAND0: want[0] = fraction(); break;
        case OP_RAND1: want[0] = fraction() * 10; break;
        case OP_RAND2: {
            const float r = fraction();
            // With a = 10 and b = 4 the result runs from 4 up to 10, as the smaller bound is the
            // base whichever operand holds it.
            want[0] = 4 + r * (10 - 4);  // a is not below b: counted from b
            break;
        }
        case OP_RANDV0:
            for (float& w : want) w = fraction();
            break;
        case OP_RANDV1:
            // Each component takes a draw of its own. One shared draw would scale the whole vector
            // alike.
            for (int c = 0; c < 3; c++) want[c] = fraction() * F(a + c);
            break;
        case OP_RANDV2:
            for (int c = 0; c < 3; c++) {
                // The draw is made before the bounds are compared, so it is used up even where
                // they are equal, as in the third component with -4 and -4. The three components
                // cover a above b, a below b, and a equal to b.
                const float r = fraction();
                const float lo = F(a + c), hi = F(b + c);
                want[c] = lo < hi ? lo + r * (hi - lo) : hi + r * (lo - hi);
            }
            break;
        }
        for (int w = 0; w < 3; w++) EXPECT_EQ(got[w], want[w]) << names[k] << " word " << w;
    }
    // Goes on from the last seed without setting a new one, so these are 200 successive draws.
    for (int n = 0; n < 200; n++) {
        Run("r0");
        EXPECT_GE(F(1), 0.0f);
        EXPECT_LE(F(1), 1.0f);
    }
}

// ---- Switches ------------------------------------------------------------------------------------

TEST_F(ExecTest, SwitchCasesAndRanges) {
    const int32_t v = ProgsAsm_Global(&as, "v", EV_FLOAT);
    const int32_t r = ProgsAsm_Global(&as, "r", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "t");
    // The number before the label tells which operand receives the jump: 1 is the second, as for
    // SWITCH_F and CASE, and 2 the third, as for CASERANGE. The switch jumps forward to the list
    // of cases, and a matching case jumps back to its body.
    ProgsAsm_Branch(&as, OP_SWITCH_F, v, 0, 0, 1, "cases");
    ProgsAsm_Label(&as, "one");
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 100), r);
    ProgsAsm_Return(&as);
    ProgsAsm_Label(&as, "range");
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 200), r);
    ProgsAsm_Return(&as);
    ProgsAsm_Label(&as, "cases");
    ProgsAsm_Branch(&as, OP_CASE, ProgsAsm_Float(&as, 1), 0, 0, 1, "one");
    ProgsAsm_Branch(&as, OP_CASERANGE, ProgsAsm_Float(&as, 2), ProgsAsm_Float(&as, 4), 0, 2, "range");
    // No case matched, so control falls through the list to this statement, which serves as the
    // default.
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 300), r);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "nocase");
    // A CASE with no SWITCH before it in the run has no value to compare with, so it must stop the
    // run.
    ProgsAsm_Op(&as, OP_CASE, ProgsAsm_Float(&as, 1), 1);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "norange");
    ProgsAsm_Op(&as, OP_CASERANGE, ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 2), 1);
    ProgsAsm_EndFunction(&as);
    // These switch kinds have no working form. Each must stop the run with its own message instead
    // of going on with a value that the cases cannot compare.
    const uint16_t unsupported[] = {OP_SWITCH_V, OP_SWITCH_S, OP_SWITCH_E, OP_SWITCH_FNC};
    const char* un_names[] = {"sv", "ss", "se", "sfnc"};
    for (int k = 0; k < 4; k++) {
        ProgsAsm_BeginFunction(&as, un_names[k]);
        ProgsAsm_Op(&as, unsupported[k]);
        ProgsAsm_EndFunction(&as);
    }
    Load();

    // A range includes both of its ends, so 2 and 4 give 200, while 4.5 lies above it and 0 below
    // the first case, and both get the default 300.
    const float values[] = {1, 2, 4, 4.5f, 0};
    const float expect[] = {100, 200, 200, 300, 300};
    for (int k = 0; k < 5; k++) {
        G(v).f = values[k];
        Run("t");
        EXPECT_EQ(F(r), expect[k]) << values[k];
    }
    EXPECT_NE(ErrorOf("nocase").find("fucked case!\n"), std::string::npos);
    EXPECT_NE(ErrorOf("norange").find("caserange fucked!\n"), std::string::npos);
    EXPECT_NE(ErrorOf("sv").find("switch v not done yet!\n"), std::string::npos);
    EXPECT_NE(ErrorOf("ss").find("switch s not done yet!\n"), std::string::npos);
    EXPECT_NE(ErrorOf("se").find("switch e not done yet!\n"), std::string::npos);
    EXPECT_NE(ErrorOf("sfnc").find("switch fnc not done yet!\n"), std::string::npos);
}

TEST_F(ExecTest, SwitchStateBelongsToOneRun) {
    // A switch in the outer run does not serve a case in a nested one.
    builtins[3] = BuiltinHook;
    ProgsAsm_Builtin(&as, "nest", 3);
    ProgsAsm_BeginFunction(&as, "inner");
    ProgsAsm_Op(&as, OP_CASE, ProgsAsm_Float(&as, 1), 1);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    // The outer switch holds 1, the very value that the inner CASE asks for. If the switch value
    // were shared between runs, the case would match and no error would appear.
    ProgsAsm_Branch(&as, OP_SWITCH_F, ProgsAsm_Float(&as, 1), 0, 0, 1, "go");
    ProgsAsm_Label(&as, "go");
    ProgsAsm_Call(&as, "nest");
    ProgsAsm_EndFunction(&as);
    Load();
    // The hook calls this action when the program calls "nest", so the inner function runs while
    // the outer one is still waiting.
    builtin_action = [this] { PR_ExecuteProgram(Fn("inner")); };
    EXPECT_NE(ErrorOf("outer").find("fucked case!\n"), std::string::npos);
}

// ---- Calls, parameters and locals -------------------------------------------------------------

TEST_F(ExecTest, ParametersAndLocalsSurviveRecursion) {
    // fact(n) = n <= 1 ? 1 : n * fact(n - 1), with n and a temporary as locals.
    ProgsAsm_BeginFunction(&as, "fact", {{"n", EV_FLOAT}});
    // A parameter is a local whose first value the call copies in. All calls of fact use the same
    // words of the globals, so recursion works only because entering saves them and leaving
    // restores them.
    const int32_t n = ProgsAsm_Sym(&as, "n");
    const int32_t small = ProgsAsm_Local(&as, "small", EV_FLOAT);
    const int32_t m = ProgsAsm_Local(&as, "m", EV_FLOAT);
    ProgsAsm_Op(&as, OP_LE, n, ProgsAsm_Float(&as, 1), small);
    ProgsAsm_IfNot(&as, small, "recurse");
    ProgsAsm_Return(&as, ProgsAsm_Float(&as, 1));
    ProgsAsm_Label(&as, "recurse");
    ProgsAsm_Op(&as, OP_SUB_F, n, ProgsAsm_Float(&as, 1), m);
    ProgsAsm_Call(&as, "fact", {m});
    // After the inner call n must again be this call's own value. For n = 3 the call returns 2,
    // and 3 * 2 = 6. Without the restore, n would be what the innermost call left.
    ProgsAsm_Op(&as, OP_MUL_F, n, OFS_RETURN, m);
    ProgsAsm_Return(&as, m);
    ProgsAsm_EndFunction(&as);
    Load();
    const ProgsFunction* f = &pr_functions[Fn("fact")];
    // "small" is the second word, after the parameter n. Each level writes it, so the 99 survives
    // only if the first call saves its locals as well, though no program function called it.
    G(f->parm_start + 1).f = 99;  // the local "small" of no running call
    // The engine passes arguments by writing the parameter words before the run. 10! is 3628800,
    // which a float holds exactly.
    G(OFS_PARM0).f = 10;
    Run("fact");
    EXPECT_EQ(F(OFS_RETURN), 3628800);
    EXPECT_EQ(F(f->parm_start + 1), 99) << "the outermost call's locals are restored too";
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_EQ(pr_locals_used, 0);
}

TEST_F(ExecTest, CallsCopyArgumentsBySizeAndCountThem) {
    builtins[7] = BuiltinHook;
    ProgsAsm_Builtin(&as, "probe", 7);
    const int32_t out = ProgsAsm_Global(&as, "out", EV_VECTOR);
    const int32_t out2 = ProgsAsm_Global(&as, "out2", EV_FLOAT);
    // The vector stands between two scalars, so a parameter copied with the wrong size would spoil
    // its own value or the one after it. Correct copying gives out = (4, 5, 6) and out2 = 1 + 2 =
    // 3.
    ProgsAsm_BeginFunction(&as, "take", {{"f", EV_FLOAT}, {"v", EV_VECTOR}, {"g", EV_FLOAT}});
    ProgsAsm_Op(&as, OP_STORE_V, ProgsAsm_Sym(&as, "v"), out);
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "f"), ProgsAsm_Sym(&as, "g"), out2);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "take", {ProgsAsm_Float(&as, 1), ProgsAsm_Vector(&as, 4, 5, 6), ProgsAsm_Float(&as, 2)});
    // The count has to be that of the latest call: five here, and not the three of the call
    // before.
    ProgsAsm_Call(&as, "probe", {ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 1),
                                 ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 1)});
    ProgsAsm_EndFunction(&as);
    Load();
    Run("t");
    EXPECT_EQ(F(out), 4);
    EXPECT_EQ(F(out + 2), 6);
    EXPECT_EQ(F(out2), 3);
    EXPECT_EQ(builtin_arg_count, 5);
    EXPECT_EQ(pr_arg_count, 5);
}

// ---- Entering and leaving functions of every shape ---------------------------------------------

// f takes `parms` and has `extra` locals besides. It copies every parameter
// word out and writes over its extra locals and the globals on either side
// of its words; leaving must put back its locals and only those.
struct FrameCase {
    const char* name;
    // The list does not own its elements. Copies of a case share the arrays that belong to
    // kFrameCases, which must therefore stay at namespace scope for as long as the tests run.
    std::initializer_list<ProgsAsmParm> parms;
    int extra;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// A function's local area is its parameter words plus the extra ones. MixedSizes, for example, has
// 1 + 3 + 1 + 2 = 7 words, and EightWordParameters has 8. VectorParameter and ThreeWordParameters
// both have 3 words, but copied in as one piece or as three.
const FrameCase kFrameCases[] = {
    {"NoLocals", {}, 0},
    {"OneLocal", {}, 1},
    {"OneWordParameter", {{"p", EV_FLOAT}}, 1},
    {"TwoWordParameters", {{"p", EV_FLOAT}, {"q", EV_FLOAT}}, 0},
    {"ThreeWordParameters", {{"p", EV_FLOAT}, {"q", EV_FLOAT}, {"r", EV_FLOAT}}, 0},
    {"FourLocals", {{"p", EV_FLOAT}, {"q", EV_FLOAT}, {"r", EV_FLOAT}}, 1},
    {"VectorParameter", {{"v", EV_VECTOR}}, 0},
    {"MixedSizes", {{"p", EV_FLOAT}, {"v", EV_VECTOR}, {"q", EV_FLOAT}}, 2},
    {"EightWordParameters",
     {{"a", EV_FLOAT}, {"b", EV_FLOAT}, {"c", EV_FLOAT}, {"d", EV_FLOAT}, {"e", EV_FLOAT}, {"f", EV_FLOAT},
      {"g", EV_FLOAT}, {"h", EV_FLOAT}},
     0},
};

struct FrameShapes : ExecTest, ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameShapes, ParametersArriveAndLocalsComeBack) {
    const FrameCase& k = GetParam();
    const int32_t out = ProgsAsm_Global(&as, "out", EV_VECTOR);
    // Together with "out" this reserves 24 words in a row, more than any case copies, so the
    // stores to out + words cannot reach a global used for something else.
    for (int w = 1; w < 8; w++) ProgsAsm_Global(&as, ("out" + std::to_string(w)).c_str(), EV_VECTOR);
    // Constants and references take words among the globals too. The -1 and the reference to f are
    // made before "before", or they would land between it and f's words.
    const int32_t overwrite = ProgsAsm_Float(&as, -1);
    // f's words lie between these two.
    ProgsAsm_FunctionRef(&as, "f");
    const int32_t before = ProgsAsm_Global(&as, "before", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "f", k.parms);
    std::vector<int32_t> extra;
    for (int e = 0; e < k.extra; e++) extra.push_back(ProgsAsm_Local(&as, std::string("x").append(std::to_string(e)).c_str(), EV_FLOAT));
    int words = 0;
    // Packs the parameters one after another in the order they were declared, so the words in
    // "out" can be compared with the flat list of expected values.
    for (const ProgsAsmParm& p : k.parms) {
        const bool vector = p.type == EV_VECTOR;
        ProgsAsm_Op(&as, vector ? OP_STORE_V : OP_STORE_F, ProgsAsm_Sym(&as, p.name), out + words);
        words += vector ? 3 : 1;
    }
    for (int32_t local : extra) ProgsAsm_Op(&as, OP_STORE_F, overwrite, local);
    // "after" is given its word once f's words are placed.
    const int32_t after = before + 1 + words + k.extra;
    // Both neighbours are written while f is running. If leaving restored one word too many on
    // either side, this -1 would be lost.
    ProgsAsm_Op(&as, OP_STORE_F, overwrite, before);
    ProgsAsm_Op(&as, OP_STORE_F, overwrite, after);
    ProgsAsm_EndFunction(&as);
    // The address was worked out before the global existed and is already in a statement of f.
    // This confirms that "after" really got that word, so nothing between may allocate another
    // global.
    ASSERT_EQ(ProgsAsm_Global(&as, "after", EV_FLOAT), after);

    ProgsAsm_BeginFunction(&as, "t");
    std::vector<int32_t> args;
    std::vector<float> expected;
    for (const ProgsAsmParm& p : k.parms) {
        // Each argument starts at its own multiple of ten, so a misplaced word shows where it came
        // from. MixedSizes passes 10, then 20, 21, 22, then 30.
        const float base = 10.0f * (float)(args.size() + 1);
        if (p.type == EV_VECTOR) {
            args.push_back(ProgsAsm_Vector(&as, base, base + 1, base + 2));
            expected.insert(expected.end(), {base, base + 1, base + 2});
        } else {
            args.push_back(ProgsAsm_Float(&as, base));
            expected.push_back(base);
        }
    }
    // Only the argument counts in kFrameCases have a branch, so a case with another number of
    // parameters needs one added here.
    switch (args.size()) {  // the assembler takes its arguments as a list
    case 0: ProgsAsm_Call(&as, "f"); break;
    case 1: ProgsAsm_Call(&as, "f", {args[0]}); break;
    case 2: ProgsAsm_Call(&as, "f", {args[0], args[1]}); break;
    case 3: ProgsAsm_Call(&as, "f", {args[0], args[1], args[2]}); break;
    case 8: ProgsAsm_Call(&as, "f", {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]}); break;
    default: FAIL() << args.size() << " arguments";
    }
    ProgsAsm_EndFunction(&as);
    Load();
    const ProgsFunction& f = pr_functions[Fn("f")];
    // If these do not hold, the loops below would look at the wrong words, so the test stops here.
    ASSERT_EQ(f.locals, words + k.extra);
    ASSERT_EQ(before + 1, f.parm_start);
    ASSERT_EQ(f.parm_start + f.locals, after);
    // Each local word gets a value of its own, so words restored in the wrong order are found as
    // well as words not restored.
    for (int32_t i = f.parm_start; i < after; i++) G(i).f = 1000.0f + (float)i;
    Run("t");
    for (size_t w = 0; w < expected.size(); w++) EXPECT_EQ(F(out + (int32_t)w), expected[w]) << "word " << w;
    for (int32_t i = f.parm_start; i < after; i++) EXPECT_EQ(F(i), 1000.0f + (float)i) << "local word " << i - f.parm_start;
    EXPECT_EQ(F(before), -1);
    EXPECT_EQ(F(after), -1);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, FrameShapes, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(ExecTest, ThirtyOneActiveFunctionsAndNoMore) {
    // rec(n): n == 0 stops, else rec(n - 1); rec(30) has 31 calls active at its deepest.
    ProgsAsm_BeginFunction(&as, "rec", {{"n", EV_FLOAT}});
    const int32_t n = ProgsAsm_Sym(&as, "n");
    const int32_t m = ProgsAsm_Local(&as, "m", EV_FLOAT);
    // At n = 0 it jumps past the call, so starting from 30 the calls run with 30, 29 and so on to
    // 0, which makes 31.
    ProgsAsm_IfNot(&as, n, "done");
    ProgsAsm_Op(&as, OP_SUB_F, n, ProgsAsm_Float(&as, 1), m);
    ProgsAsm_Call(&as, "rec", {m});
    ProgsAsm_Label(&as, "done");
    ProgsAsm_EndFunction(&as);
    Load();
    G(OFS_PARM0).f = 30;
    Run("rec");
    EXPECT_EQ(pr_call_depth, 0);
    // One more than the run that has just passed, so the limit is pinned from both sides.
    G(OFS_PARM0).f = 31;
    const std::string out = ErrorOf("rec");
    EXPECT_NE(out.find("stack overflow\n"), std::string::npos);
    // The report walks every frame down to the engine's call.
    size_t lines = 0;
    for (size_t at = out.find(" : rec\n"); at != std::string::npos; at = out.find(" : rec\n", at + 1)) lines++;
    // Advancing by one character from each match counts every line for rec. There are 32, one more
    // than the number of calls that may be active.
    EXPECT_EQ(lines, 32u);
    EXPECT_NE(out.find("<NO FUNCTION>\n"), std::string::npos);
}

TEST_F(ExecTest, LocalsStackOverflow) {
    ProgsAsm_BeginFunction(&as, "big", {{"n", EV_FLOAT}});
    const int32_t n = ProgsAsm_Sym(&as, "n");
    // The parameter, 700 fillers and m make 702 words a call. Two calls save 1404 words and fit,
    // while three need 2106 and pass the limit of 2048 long before the call depth matters.
    for (int k = 0; k < 700; k++) ProgsAsm_Local(&as, std::string("l").append(std::to_string(k)).c_str(), EV_FLOAT);
    const int32_t m = ProgsAsm_Local(&as, "m", EV_FLOAT);
    ProgsAsm_IfNot(&as, n, "done");
    ProgsAsm_Op(&as, OP_SUB_F, n, ProgsAsm_Float(&as, 1), m);
    ProgsAsm_Call(&as, "big", {m});
    ProgsAsm_Label(&as, "done");
    ProgsAsm_EndFunction(&as);
    Load();
    G(OFS_PARM0).f = 1;  // two frames of 702 words
    Run("big");
    G(OFS_PARM0).f = 2;  // a third exceeds 2048
    EXPECT_NE(ErrorOf("big").find("PR_ExecuteProgram: locals stack overflow\n\n"), std::string::npos);
}

TEST_F(ExecTest, PopWithoutCallIsFatal) {
    Load();
    // The error is fatal and not a host error, so the test catches the exit as an exception.
    // Returning normally from PR_PopCall counts as a failure.
    Sys_IsDedicated = 0;
    try {
        PR_PopCall();
        ADD_FAILURE() << "no fatal error";
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.message, "prog stack underflow");
    }
}

// ---- Builtins and nested runs -------------------------------------------------------------------

TEST_F(ExecTest, BuiltinStartsNestedRunSharingTheStacks) {
    builtins[5] = BuiltinHook;
    ProgsAsm_Builtin(&as, "spawn_touch", 5);
    const int32_t count = ProgsAsm_Global(&as, "count", EV_FLOAT);
    const int32_t depth_seen = ProgsAsm_Global(&as, "depth_seen", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "touch");
    ProgsAsm_Op(&as, OP_ADDSTORE_F, ProgsAsm_Float(&as, 1), count);
    ProgsAsm_Return(&as, ProgsAsm_Float(&as, 42));
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer", {{"x", EV_FLOAT}});
    const int32_t x = ProgsAsm_Sym(&as, "x");
    ProgsAsm_Call(&as, "spawn_touch");
    ProgsAsm_Op(&as, OP_ADD_F, x, OFS_RETURN, count);
    ProgsAsm_EndFunction(&as);
    Load();
    // Runs inside the builtin while "outer" is waiting. The depth is noted first and must be 1,
    // since a builtin takes no frame of its own.
    builtin_action = [&] {
        G(depth_seen).f = (float)pr_call_depth;
        PR_ExecuteProgram(Fn("touch"));
    };
    G(OFS_PARM0).f = 100;
    Run("outer");
    EXPECT_EQ(F(depth_seen), 1);
    // The nested run leaves 42 in the return words, and as the builtin writes nothing over it, the
    // outer function reads it as the call's result: 100 + 42 = 142.
    EXPECT_EQ(F(count), 142);  // the outer run kept its local x across the nested run
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_EQ(pr_locals_used, 0);
    // With no program running there is no current function. One left behind would appear in later
    // error reports.
    EXPECT_EQ(pr_current_function, nullptr);
}

TEST_F(ExecTest, RunningABuiltinDirectlyCallsIt) {
    // A think or spawn function may name a builtin: the engine's run calls it.
    builtins[11] = BuiltinHook;
    ProgsAsm_Builtin(&as, "direct", 11);
    ProgsAsm_Builtin(&as, "missing", 120);
    Load();
    int calls = 0;
    builtin_action = [&] { calls++; };
    // A count left over from some earlier call. A builtin started by the engine has no arguments,
    // so the run must reset it to 0 before the builtin reads it.
    pr_arg_count = 5;
    Run("direct");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(builtin_arg_count, 0);
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_NE(ErrorOf("missing").find("Bad builtin call number\n"), std::string::npos);
}

TEST_F(ExecTest, EachRunHasItsOwnRunawayCounter) {
    builtins[2] = BuiltinHook;
    ProgsAsm_Builtin(&as, "nest", 2);
    // spin(n): a loop of three statements a turn, n turns.
    ProgsAsm_BeginFunction(&as, "spin", {{"n", EV_FLOAT}});
    const int32_t n = ProgsAsm_Sym(&as, "n");
    ProgsAsm_Label(&as, "top");
    ProgsAsm_IfNot(&as, n, "end");
    ProgsAsm_Op(&as, OP_SUBSTORE_F, ProgsAsm_Float(&as, 1), n);
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    // Each turn runs IFNOT, SUBSTORE_F and GOTO, so 20,000 turns come to about 60,000 statements.
    ProgsAsm_Call(&as, "spin", {ProgsAsm_Float(&as, 20000)});
    ProgsAsm_Call(&as, "nest");
    ProgsAsm_EndFunction(&as);
    Load();
    // The nested run starts with the outer one already at 60,000. With one counter for both, the
    // total would pass the limit of about 100,000 and stop a program that is not looping for ever.
    builtin_action = [this] {
        G(OFS_PARM0).f = 20000;
        PR_ExecuteProgram(Fn("spin"));
    };
    Run("outer");  // 60,000 statements in each run, 120,000 in all
    EXPECT_EQ(pr_call_depth, 0);
}

TEST_F(ExecTest, RunawayLoopStopsAtTheLimit) {
    ProgsAsm_BeginFunction(&as, "forever");
    ProgsAsm_Label(&as, "top");
    // The jump goes to itself, so the loop is a single statement and its count is exact.
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_EndFunction(&as);
    Load();
    const std::string out = ErrorOf("forever");
    EXPECT_NE(out.find("runaway loop error\n"), std::string::npos);
    EXPECT_NE(out.find("Host_Error: Program error\n"), std::string::npos);
    // The profile count shows where the limit lies: 99,999 statements are counted before the run
    // is stopped.
    EXPECT_EQ(pr_functions[Fn("forever")].profile, 99999);
}

TEST_F(ExecTest, BadCallsAreRunTimeErrors) {
    const int32_t fv = ProgsAsm_Global(&as, "fv", EV_FUNCTION);
    ProgsAsm_Builtin(&as, "too_high", 114);
    ProgsAsm_Builtin(&as, "empty_slot", 9);
    ProgsAsm_BeginFunction(&as, "call_value");
    ProgsAsm_Op(&as, OP_CALL0, fv);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "call_high");
    ProgsAsm_Call(&as, "too_high");
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "call_empty");
    ProgsAsm_Call(&as, "empty_slot");
    ProgsAsm_EndFunction(&as);
    Load();
    // The slot number is within the table but has no function, so checking the range alone would
    // not catch it and the call would go through a null pointer.
    builtins[9] = nullptr;

    // Value 0 is the null function and has a message of its own. The other values cannot index the
    // function table: the last one equals the number of functions, one past the highest valid
    // index.
    G(fv).i = 0;
    EXPECT_NE(ErrorOf("call_value").find("NULL function\n"), std::string::npos);
    G(fv).i = 5000;
    EXPECT_NE(ErrorOf("call_value").find("bad function value 5000\n"), std::string::npos);
    G(fv).i = -3;
    EXPECT_NE(ErrorOf("call_value").find("bad function value -3\n"), std::string::npos);
    // The first value past the table.
    G(fv).i = pr_header.num_functions;
    EXPECT_NE(ErrorOf("call_value").find("bad function value " + std::to_string(pr_header.num_functions) + "\n"),
              std::string::npos);
    EXPECT_NE(ErrorOf("call_high").find("Bad builtin call number\n"), std::string::npos);
    EXPECT_NE(ErrorOf("call_empty").find("Bad builtin call number\n"), std::string::npos);
    // A builtin is marked by a negative first statement, whose negation is its number. INT32_MIN
    // has no positive counterpart in 32 bits, so negating it overflows and the range check has to
    // cope with that.
    pr_functions[Fn("too_high")].first_statement = INT32_MIN;
    EXPECT_NE(ErrorOf("call_high").find("Bad builtin call number\n"), std::string::npos);
}

TEST_F(ExecTest, NullFunctionRunIsHostErrorAfterPrintingTheSubject) {
    const int32_t v = ProgsAsm_Field(&as, "tag", EV_FLOAT);
    (void)v;
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_EndFunction(&as);
    Load();
    // A field that is not zero, so the printed edict has a line to look for.
    Ent(2)->health = 5;
    PR_GLOBAL(subject_entity) = EntValue(2);
    // The null function, a negative value and the first value past the table all get the same
    // treatment. The error is a host error with its own text and not "Program error", because no
    // program had started yet.
    for (int32_t fnum : {0, -1, pr_header.num_functions}) {
        Mark();
        EXPECT_EQ(HostErrorOf([&] { PR_ExecuteProgram(fnum); }), "PR_ExecuteProgram: NULL function");
        EXPECT_NE(Output().find("\nEDICT 2:\nhealth" + std::string(9, ' ') + "  5.0\n"), std::string::npos)
            << Output();
    }
}

TEST_F(ExecTest, BadOpcodeIsReportedWithItsNumber) {
    ProgsAsm_BeginFunction(&as, "t");
    // The assembler writes the number as it is, and loading does not refuse it, so the check must
    // happen when the statement is run.
    ProgsAsm_Op(&as, 200, 1, 2, 3);
    ProgsAsm_EndFunction(&as);
    Load();
    const std::string out = ErrorOf("t");
    // The number appears twice: first in the printed statement, where it stands in for a name, and
    // then in the message itself.
    EXPECT_NE(out.find("opcode 200 "), std::string::npos) << out;
    EXPECT_NE(out.find("Bad opcode 200\n"), std::string::npos);
}

TEST_F(ExecTest, HostErrorInsideBuiltinEmptiesTheStacks) {
    builtins[4] = BuiltinHook;
    ProgsAsm_Builtin(&as, "fail", 4);
    ProgsAsm_BeginFunction(&as, "t", {{"n", EV_FLOAT}});
    ProgsAsm_Call(&as, "fail");
    ProgsAsm_EndFunction(&as);
    Load();
    // What Host_Error does inside a host frame.
    builtin_action = [] { throw HostAbort("builtin gave up"); };
    EXPECT_THROW(Run("t"), HostAbort);
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_EQ(pr_locals_used, 0);
}

// ---- The error report and tracing ----------------------------------------------------------------

TEST_F(ExecTest, RunTimeErrorPrintsStatementStackAndMessage) {
    // The file name applies to the functions begun after it, so "inner" and "outer" show different
    // files in the call stack.
    ProgsAsm_SetSourceFile(&as, "monsters.hc");
    const int32_t e = ProgsAsm_Global(&as, "victim", EV_ENTITY);
    const int32_t fld = ProgsAsm_Global(&as, "which", EV_FIELD);
    const int32_t out = ProgsAsm_Global(&as, "out", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "inner");
    ProgsAsm_Op(&as, OP_INDIRECT_F, e, fld, out);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_SetSourceFile(&as, "world.hc");
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Call(&as, "inner");
    ProgsAsm_EndFunction(&as);
    Load(2);
    G(e).i = EntValue(1);
    // No field has this offset. The report must still print the operand, as ".?", before the
    // message, without looking the field up out of bounds.
    G(fld).i = 9999;
    const std::string victim = std::to_string(e) + "(victim)entity 1";
    const std::string which = std::to_string(fld) + "(which).?";
    const std::string out_name = std::to_string(out) + "(out)";
    // Each operand fills 20 columns and a space follows, hence 21 less the length of its text.
    // File names are set to the right in 12 columns. The calls are listed from the innermost out
    // to the engine, shown as "<NO FUNCTION>".
    const std::string expected = "INDIRECT   " + victim + std::string(21 - victim.size(), ' ') + which +
                                 std::string(21 - which.size(), ' ') + out_name +
                                 std::string(21 - out_name.size(), ' ') + "\n" +
                                 " monsters.hc : inner\n"
                                 "    world.hc : outer\n"
                                 "<NO FUNCTION>\n"
                                 "bad field offset 9999\n"
                                 "Host_Error: Program error\n";
    EXPECT_EQ(ErrorOf("outer"), expected);
}

TEST_F(ExecTest, StatementDumpFormats) {
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_SetFloat(&as, x, 2.5f);
    One(OP_ADD_F, x, x, x);
    Load();
    Mark();
    // Jump distances are kept in 16 unsigned bits, so -3 is stored as 65533 and has to be read as
    // signed to print "branch -3".
    const ProgsStatement st_if{OP_IF, (uint16_t)x, (uint16_t)-3, 0};
    PR_DumpStatement(&st_if);
    const ProgsStatement st_goto{OP_GOTO, 5, 0, 0};
    PR_DumpStatement(&st_goto);
    // 60000 lies past this program's globals, so the printout must give "(?)" and not read a name
    // or value from there.
    const ProgsStatement st_store{OP_STORE_F, (uint16_t)x, 60000, 0};
    PR_DumpStatement(&st_store);
    // Operand 0 is left out of the line, so B does not appear. The result operand prints its name
    // without a value, because the statement has not run yet and the value would be out of date.
    const ProgsStatement st_add{OP_ADD_F, (uint16_t)x, 0, (uint16_t)x};
    PR_DumpStatement(&st_add);
    const std::string xs = std::to_string(x);
    const std::string text = xs + "(x)  2.5";
    const std::string padded = text + std::string(20 - text.size(), ' ') + " ";
    const std::string name = xs + "(x)";
    const std::string name_padded = name + std::string(20 - name.size(), ' ') + " ";
    EXPECT_EQ(Output(), "IF         " + padded + "branch -3\n" +
                            "GOTO       branch 5\n" +
                            "STORE_F    " + padded + "60000(?)" + std::string(13, ' ') + "\n" +
                            "ADD_F      " + padded + name_padded + "\n");
    Mark();
    PR_PrintCallStack();
    EXPECT_EQ(Output(), "<NO STACK>\n");
}

TEST_F(ExecTest, TracingPrintsEveryStatementUntilTheNextRun) {
    builtins[6] = BuiltinHook;
    ProgsAsm_Builtin(&as, "trace_on", 6);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Op(&as, OP_SUB_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    Load();
    // Tracing starts in the middle of the run, inside the builtin. The CALL0 that led there has
    // already been passed, so the first traced line is the ADD_F after it.
    builtin_action = [] { pr_trace_on = 1; };
    Mark();
    Run("t");
    std::string out = Output();
    EXPECT_EQ(out.find("CALL0"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with ADD_F.
    EXPECT_EQ(out.rfind("ADD_F      ", 0), 0u);
    EXPECT_NE(out.find("\nSUB_F      "), std::string::npos);
    EXPECT_NE(out.find("\nDONE       "), std::string::npos);
    EXPECT_EQ(pr_trace_on, 1);
    // Without this the second run would switch tracing on again. The flag is still 1 from the
    // first run, so silence shows that starting a run clears it.
    builtin_action = nullptr;
    Mark();
    Run("t");  // a new run starts with tracing off
    EXPECT_EQ(Output(), "");
}

// ---- Profile --------------------------------------------------------------------------------------

struct ProfileTest : ExecTest {
    void Build() {
        // Starts the program from nothing, so that a test can build it again after a report has
        // zeroed the counts.
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
        // Three functions in two files, run different numbers of times.
        ProgsAsm_SetSourceFile(&as, "a.hc");
        ProgsAsm_BeginFunction(&as, "alpha");
        // What the statements compute does not matter here, only how many run. The five additions
        // and the closing DONE make six.
        for (int k = 0; k < 5; k++) ProgsAsm_Op(&as, OP_ADD_F, 30, 30, 30);
        ProgsAsm_EndFunction(&as);  // 6 statements a run
        ProgsAsm_BeginFunction(&as, "beta");
        ProgsAsm_EndFunction(&as);  // 1
        ProgsAsm_SetSourceFile(&as, "b.hc");
        ProgsAsm_BeginFunction(&as, "gamma");
        ProgsAsm_Op(&as, OP_ADD_F, 30, 30, 30);
        ProgsAsm_EndFunction(&as);  // 2
        Load();
        // The shares that the tests expect follow from these runs: 18 / 21 is 85.71 percent, 2 /
        // 21 is 9.52 and 1 / 21 is 4.76.
        for (int k = 0; k < 3; k++) Run("alpha");  // 18
        Run("beta");                               // 1
        Run("gamma");                              // 2 (of 21 in all)
    }
    void Profile(const char* line) {
        // PR_Profile_f takes its arguments from the tokenized command line, so the line must be
        // split before the call.
        Cmd_Tokenize(line);
        Mark();
        PR_Profile_f();
    }
    void ExpectAllZero() {
        for (int32_t i = 0; i < pr_header.num_functions; i++) EXPECT_EQ(pr_functions[i].profile, 0) << i;
    }
};

TEST_F(ProfileTest, PlainReportByShare) {
    Build();
    Profile("profile");
    // Shares below ten are filled with a zero to two digits, and the functions are listed from the
    // largest share down.
    EXPECT_EQ(Output(), "85.71 alpha\n09.52 gamma\n04.76 beta\n");
    ExpectAllZero();
}

TEST_F(ProfileTest, CountLimitsTheLinesButZeroesEverything) {
    Build();
    Profile("profile 1");
    // The share is still taken of all 21 statements and not only of the lines printed, so alpha
    // keeps its 85.71.
    EXPECT_EQ(Output(), "85.71 alpha\n");
    ExpectAllZero();
    // The first report cleared the counts, so without building and running again there would be
    // nothing to list.
    Build();
    Profile("profile 0");  // at least one
    EXPECT_EQ(Output(), "85.71 alpha\n");
}

TEST_F(ProfileTest, ReportByFile) {
    Build();
    Profile("profile 5 h");
    EXPECT_EQ(Output(), "\"a.hc\"\n   85.71 alpha\n   04.76 beta\n\"b.hc\"\n   09.52 gamma\n");
    ExpectAllZero();
    Build();
    // With the one run in Build, gamma has run four times, 8 statements in all. Once the other two
    // counts are cleared, it holds the whole total and shows 100.00.
    for (int k = 0; k < 3; k++) Run("gamma");
    pr_functions[Fn("alpha")].profile = 0;
    pr_functions[Fn("beta")].profile = 0;
    Profile("profile H 1");  // a file whose functions all have 0 is left out
    EXPECT_EQ(Output(), "\"b.hc\"\n   100.00 gamma\n");
}

TEST_F(ProfileTest, ReportToFileInTheGameDirectory) {
    Build();
    Profile("profile s");
    // With s the report goes to the file alone, so the console must stay empty.
    EXPECT_EQ(Output(), "");
    std::stringstream text;
    text << std::ifstream(root + "/Torvi II/data1/profile.txt").rdbuf();
    EXPECT_EQ(text.str(), "85.71 alpha\n09.52 gamma\n04.76 beta\n");
    Build();
    // The letter works in either case, and a name and a count may both follow it. The count limits
    // the lines in the file just as it does on the console.
    Profile("profile S mine.txt 2");
    std::stringstream mine;
    mine << std::ifstream(root + "/Torvi II/data1/mine.txt").rdbuf();
    EXPECT_EQ(mine.str(), "85.71 alpha\n09.52 gamma\n");
    Build();
    // The name would lead out of the game directory, so it must be refused with a message instead
    // of opened.
    Profile("profile s ../outside.txt");
    EXPECT_EQ(Output(), "Could not open ../outside.txt\n");
    Profile("profile s 3");  // a number after s is the count, not a name
    EXPECT_EQ(Output(), "");
}

}  // namespace
