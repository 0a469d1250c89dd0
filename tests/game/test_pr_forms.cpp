// The run takes a value the statement before has just written from a register
// instead of reading it back. These tests hold it to the results of reading
// every operand from the globals: chains through each operand slot of each
// form, statements reached other than by falling through (jump targets,
// function starts), call results from program functions and builtins, a
// callee whose locals cover the return word, and tracing in the middle of a
// chain; and a comparison with the branch that tests it, which run in one step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host.h"
#include "game/progs.h"
#include "tests/engine_fixture.h"
#include "tests/game/program_run_test.h"
#include "tools/progs_asm.h"

namespace {

struct FormsTest : ProgramRunTest {
    FormsTest() { engine.tag = "prforms"; }
    int32_t K(float value) { return ProgsAsm_Float(&as, value); }
};

// ---- Chains ------------------------------------------------------------------------------

// Each statement after the first reads the word the one before it wrote, in
// the slot the case names; the operations that do not commute show a slot
// taken for the other.
struct ChainCase {
    const char* name;
    uint16_t first_op;  // x = 6 first_op 4
    uint16_t op;        // y = x op 3, or y = 3 op x
    bool in_a;
    float expected;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase kChainCases[] = {
    {"AddIntoA", OP_ADD_F, OP_ADD_F, true, 13},
    {"AddIntoB", OP_MUL_F, OP_ADD_F, false, 27},
    {"SubIntoA", OP_ADD_F, OP_SUB_F, true, 7},
    {"SubIntoB", OP_ADD_F, OP_SUB_F, false, -7},
    {"MulIntoA", OP_SUB_F, OP_MUL_F, true, 6},
    {"MulIntoB", OP_DIV_F, OP_MUL_F, false, 4.5f},
    {"DivIntoA", OP_MUL_F, OP_DIV_F, true, 8},
    {"DivIntoB", OP_SUB_F, OP_DIV_F, false, 1.5f},
};

struct Chain : FormsTest, ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, GivesWhatTheGlobalsHold) {
    const ChainCase& c = GetParam();
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    const int32_t z = ProgsAsm_Global(&as, "z", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "chain");
    ProgsAsm_Op(&as, c.first_op, K(6), K(4), x);
    if (c.in_a) ProgsAsm_Op(&as, c.op, x, K(3), y);
    else ProgsAsm_Op(&as, c.op, K(3), x, y);
    // On through a store and into the return words.
    ProgsAsm_Op(&as, OP_STORE_F, y, z);
    ProgsAsm_Return(&as, z);
    ProgsAsm_EndFunction(&as);
    Load();
    Run("chain");
    EXPECT_EQ(F(y), c.expected);
    EXPECT_EQ(F(z), c.expected);
    EXPECT_EQ(F(OFS_RETURN), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, Chain, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormsTest, EveryStatementThatWritesOneWordPassesItOn) {
    const int32_t v = ProgsAsm_Global(&as, "v", EV_VECTOR);
    const int32_t w = ProgsAsm_Global(&as, "w", EV_VECTOR);
    const int32_t d = ProgsAsm_Global(&as, "d", EV_FLOAT);
    const int32_t s = ProgsAsm_Global(&as, "s", EV_FLOAT);
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    const int32_t u = ProgsAsm_Global(&as, "u", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "all");
    ProgsAsm_Op(&as, OP_MUL_V, v, w, d);             // d = 1*4 + 2*5 + 3*6 = 32
    ProgsAsm_Op(&as, OP_SUB_F, d, K(2), s);          // s = 30
    ProgsAsm_Op(&as, OP_ADDSTORE_F, K(5), s);        // s = 35
    ProgsAsm_Op(&as, OP_SUB_F, K(100), s, t);        // t = 65
    ProgsAsm_Op(&as, OP_MULSTORE_F, K(2), t);        // t = 130
    ProgsAsm_Op(&as, OP_DIV_F, t, K(4), u);          // u = 32.5
    ProgsAsm_Op(&as, OP_SUBSTORE_F, K(0.5f), u);     // u = 32
    ProgsAsm_Op(&as, OP_DIVSTORE_F, K(8), u);        // u = 4
    ProgsAsm_Op(&as, OP_STORE_F, u, t);              // t = 4
    ProgsAsm_Op(&as, OP_STORE_F, t, s);              // s = 4
    ProgsAsm_Op(&as, OP_ADD_F, s, s, d);             // d = 8
    ProgsAsm_EndFunction(&as);
    ProgsAsm_SetFloat(&as, v, 1);
    ProgsAsm_SetFloat(&as, v + 1, 2);
    ProgsAsm_SetFloat(&as, v + 2, 3);
    ProgsAsm_SetFloat(&as, w, 4);
    ProgsAsm_SetFloat(&as, w + 1, 5);
    ProgsAsm_SetFloat(&as, w + 2, 6);
    Load();
    Run("all");
    EXPECT_EQ(F(d), 8);
    EXPECT_EQ(F(s), 4);
    EXPECT_EQ(F(t), 4);
    EXPECT_EQ(F(u), 4);
}

// The value is the word's bits: a store passes on a negative zero and an
// integer's bits unchanged.
TEST_F(FormsTest, StoresPassOnTheBitsUnchanged) {
    const int32_t a = ProgsAsm_Global(&as, "a", EV_FLOAT);
    const int32_t b = ProgsAsm_Global(&as, "b", EV_FLOAT);
    const int32_t c = ProgsAsm_Global(&as, "c", EV_FLOAT);
    const int32_t m = ProgsAsm_Global(&as, "m", EV_FLOAT);
    const int32_t n = ProgsAsm_Global(&as, "n", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "bits");
    ProgsAsm_Op(&as, OP_MUL_F, K(-1), K(0), a);  // -0
    ProgsAsm_Op(&as, OP_STORE_F, a, b);
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Int(&as, 0x7fc01234), m);
    ProgsAsm_Op(&as, OP_STORE_F, m, n);
    ProgsAsm_Op(&as, OP_STORE_F, n, c);
    ProgsAsm_EndFunction(&as);
    Load();
    Run("bits");
    const auto* words = reinterpret_cast<const uint32_t*>(pr_globals);
    EXPECT_EQ(words[b], 0x80000000u);
    EXPECT_EQ(words[n], 0x7fc01234u);
    EXPECT_EQ(words[c], 0x7fc01234u);
}

// ---- What is reached other than by falling through ----------------------------------------

// The statement after a producer of w is also a jump target: reached by the
// jump, the last value the run made is another word's.
TEST_F(FormsTest, AJumpTargetReadsItsOperandFromTheGlobals) {
    const int32_t w = ProgsAsm_Global(&as, "w", EV_FLOAT);
    const int32_t z = ProgsAsm_Global(&as, "z", EV_FLOAT);
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "jump");
    ProgsAsm_Op(&as, OP_ADD_F, K(1), K(1), w);  // w = 2
    ProgsAsm_Op(&as, OP_MUL_F, K(3), K(3), z);  // the last value made: 9
    ProgsAsm_Goto(&as, "join");
    ProgsAsm_Op(&as, OP_MUL_F, K(4), K(4), w);  // skipped; writes w just before the join
    ProgsAsm_Label(&as, "join");
    ProgsAsm_Op(&as, OP_ADD_F, w, K(1), y);
    ProgsAsm_EndFunction(&as);
    Load();
    Run("jump");
    EXPECT_EQ(F(y), 3);
}

// A function that starts right after a statement of another one that writes
// the word it reads first: entered by a call, it reads the word from the globals.
TEST_F(FormsTest, AFunctionStartReadsItsOperandFromTheGlobals) {
    const int32_t w = ProgsAsm_Global(&as, "w", EV_FLOAT);
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Op(&as, OP_ADD_F, K(1), K(1), w);
    const int32_t inner_start = ProgsAsm_Op(&as, OP_MUL_F, w, K(3), t);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "inner");
    ProgsAsm_EndFunction(&as);
    as.functions[Fn("inner")].first_statement = inner_start;
    Load();
    Run("outer");
    EXPECT_EQ(F(t), 6);
    pr_globals[w] = 5;
    Run("inner");
    EXPECT_EQ(F(t), 15);
}

// A function's first statement reads its first parameter as the call placed
// it: through a call with arguments, a call whose arguments the program
// placed, a run started on it, and with a vector first parameter.
TEST_F(FormsTest, AFunctionsFirstStatementReadsItsFirstParameter) {
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    const int32_t u = ProgsAsm_Global(&as, "u", EV_FLOAT);
    const int32_t v = ProgsAsm_Global(&as, "v", EV_FLOAT);
    const int32_t w = ProgsAsm_Global(&as, "w", EV_FLOAT);
    const int32_t dir = ProgsAsm_Global(&as, "dir", EV_VECTOR);
    ProgsAsm_BeginFunction(&as, "triple", {{"x", EV_FLOAT}, {"y", EV_FLOAT}});
    ProgsAsm_Op(&as, OP_MUL_F, ProgsAsm_Sym(&as, "x"), K(3), t);
    ProgsAsm_Op(&as, OP_ADD_F, t, ProgsAsm_Sym(&as, "y"), t);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "along", {{"d", EV_VECTOR}, {"k", EV_FLOAT}});
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "d"), ProgsAsm_Sym(&as, "k"), w);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "caller");
    ProgsAsm_Call(&as, "triple", {K(4), K(1)});  // 13
    ProgsAsm_Op(&as, OP_STORE_F, t, u);
    ProgsAsm_Op(&as, OP_STORE_F, K(5), OFS_PARM0);
    ProgsAsm_Op(&as, OP_STORE_F, K(2), OFS_PARM0 + 3);
    ProgsAsm_Op(&as, OP_CALL0, ProgsAsm_FunctionRef(&as, "triple"));  // 17
    ProgsAsm_Op(&as, OP_STORE_F, t, v);
    ProgsAsm_Call(&as, "along", {dir, K(0.5f)});  // 7.5
    ProgsAsm_EndFunction(&as);
    ProgsAsm_SetFloat(&as, dir, 7);
    Load();
    Run("caller");
    EXPECT_EQ(F(u), 13);
    EXPECT_EQ(F(v), 17);
    EXPECT_EQ(F(w), 7.5f);
    pr_globals[OFS_PARM0] = 6;
    pr_globals[OFS_PARM0 + 3] = 0;
    Run("triple");
    EXPECT_EQ(F(t), 18);
}

// A function whose first statement the statement before can fall into:
// reached that way, its operand is the word the globals hold, not a parameter.
TEST_F(FormsTest, AFunctionStartReachedByFallingThroughReadsTheGlobals) {
    const int32_t w = ProgsAsm_Global(&as, "w", EV_FLOAT);
    const int32_t z = ProgsAsm_Global(&as, "z", EV_FLOAT);
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Op(&as, OP_STORE_F, K(2), w);
    ProgsAsm_Op(&as, OP_MUL_F, K(7), K(7), z);
    const int32_t inner_start = ProgsAsm_Op(&as, OP_MUL_F, w, K(3), t);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "inner", {{"p", EV_FLOAT}});
    ProgsAsm_EndFunction(&as);
    ProgsFunction& inner = as.functions[Fn("inner")];
    inner.first_statement = inner_start;
    inner.parm_start = w;
    inner.locals = 1;
    Load();
    Run("outer");
    EXPECT_EQ(F(t), 6);
    pr_globals[OFS_PARM0] = 5;
    Run("inner");
    EXPECT_EQ(F(t), 15);
}

// ---- Call results --------------------------------------------------------------------------

TEST_F(FormsTest, TheStatementAfterACallReadsWhatTheCallReturned) {
    ProgsAsm_Builtin(&as, "give", 5, 1);
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    const int32_t z = ProgsAsm_Global(&as, "z", EV_FLOAT);
    const int32_t q = ProgsAsm_Global(&as, "q", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "twice", {{"v", EV_FLOAT}});
    const int32_t r = ProgsAsm_Local(&as, "r", EV_FLOAT);
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "v"), ProgsAsm_Sym(&as, "v"), r);
    ProgsAsm_Return(&as, r);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "caller");
    ProgsAsm_Call(&as, "twice", {K(4)});
    ProgsAsm_Op(&as, OP_STORE_F, OFS_RETURN, y);  // 8
    ProgsAsm_Call(&as, "give", {K(4)});
    ProgsAsm_Op(&as, OP_SUB_F, K(100), OFS_RETURN, z);  // the builtin's 40: 60
    ProgsAsm_Call(&as, "twice", {z});
    ProgsAsm_Op(&as, OP_DIV_F, OFS_RETURN, K(4), q);  // 30
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [] { pr_globals[OFS_RETURN] = pr_globals[OFS_PARM0] * 10; };
    Run("caller");
    EXPECT_EQ(F(y), 8);
    EXPECT_EQ(F(z), 60);
    EXPECT_EQ(F(q), 30);
}

// A builtin that runs the program again: the outer statement after the call
// reads the builtin's result, not the nested run's last value.
TEST_F(FormsTest, ABuiltinWithANestedRunReturnsItsOwnResult) {
    ProgsAsm_Builtin(&as, "nest", 6);
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    const int32_t n = ProgsAsm_Global(&as, "n", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "nested");
    ProgsAsm_Op(&as, OP_MUL_F, K(7), K(7), n);
    ProgsAsm_Return(&as, n);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Call(&as, "nest");
    ProgsAsm_Op(&as, OP_ADD_F, OFS_RETURN, K(1), y);
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [this] {
        PR_ExecuteProgram(Fn("nested"));
        pr_globals[OFS_RETURN] = 2;
    };
    Run("outer");
    EXPECT_EQ(F(n), 49);
    EXPECT_EQ(F(y), 3);
}

// Leaving a callee whose locals cover the first return word puts the word
// back as it was at the call, after the return wrote it: the statement after
// the call reads the word left.
TEST_F(FormsTest, ACalleeWhoseLocalsCoverTheReturnWordLeavesItRestored) {
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "odd");
    ProgsAsm_Return(&as, K(9));
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "caller");
    ProgsAsm_Op(&as, OP_STORE_F, K(5), OFS_RETURN);
    ProgsAsm_Call(&as, "odd");
    ProgsAsm_Op(&as, OP_STORE_F, OFS_RETURN, y);
    ProgsAsm_EndFunction(&as);
    ProgsFunction& odd = as.functions[Fn("odd")];
    odd.parm_start = OFS_RETURN;
    odd.locals = 1;
    Load();
    Run("caller");
    EXPECT_EQ(F(y), 5);
}

// RETURN of a word just written, where the returned vector overlaps the
// return words: each word is copied in order, as from the globals.
TEST_F(FormsTest, AReturnOverlappingTheReturnWordsCopiesInOrder) {
    ProgsAsm_BeginFunction(&as, "overlap");
    ProgsAsm_Op(&as, OP_ADD_F, K(1), K(1), OFS_RETURN + 1);
    ProgsAsm_Return(&as, OFS_RETURN + 1);
    ProgsAsm_EndFunction(&as);
    Load();
    pr_globals[OFS_RETURN + 2] = 30;
    pr_globals[OFS_RETURN + 3] = 40;
    Run("overlap");
    EXPECT_EQ(F(OFS_RETURN), 2);
    EXPECT_EQ(F(OFS_RETURN + 1), 30);
    EXPECT_EQ(F(OFS_RETURN + 2), 40);
}

// ---- A comparison and the branch on it ------------------------------------------------------

struct BranchCase {
    const char* name;
    uint16_t compare, branch;
    float a, b;
    bool jumps;
};
void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

const BranchCase kBranchCases[] = {
    {"LtIfBelow", OP_LT, OP_IF, 1, 2, true},          {"LtIfNotEqual", OP_LT, OP_IFNOT, 2, 2, true},
    {"LeIfEqual", OP_LE, OP_IF, 2, 2, true},          {"LeIfNotAbove", OP_LE, OP_IFNOT, 3, 2, true},
    {"GtIfBelow", OP_GT, OP_IF, 1, 2, false},         {"GtIfNotAbove", OP_GT, OP_IFNOT, 3, 2, false},
    {"GeIfEqual", OP_GE, OP_IF, 2, 2, true},          {"GeIfNotBelow", OP_GE, OP_IFNOT, 1, 2, true},
    {"EqIfEqual", OP_EQ_F, OP_IF, 2, 2, true},        {"EqIfNotNegativeZero", OP_EQ_F, OP_IFNOT, -0.0f, 0, false},
    {"NeIfBelow", OP_NE_F, OP_IF, 1, 2, true},        {"NeIfNotEqual", OP_NE_F, OP_IFNOT, 2, 2, true},
};

struct CompareThenBranch : FormsTest, ::testing::WithParamInterface<BranchCase> {};

TEST_P(CompareThenBranch, WritesTheResultAndBranchesOnIt) {
    const BranchCase& k = GetParam();
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    const int32_t path = ProgsAsm_Global(&as, "path", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "branch");
    ProgsAsm_Op(&as, k.compare, K(k.a), K(k.b), t);
    ProgsAsm_Branch(&as, k.branch, t, 0, 0, 1, "taken");
    ProgsAsm_Op(&as, OP_STORE_F, K(1), path);
    ProgsAsm_Goto(&as, "end");
    ProgsAsm_Label(&as, "taken");
    ProgsAsm_Op(&as, OP_STORE_F, K(2), path);
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    Run("branch");
    EXPECT_EQ(F(path), k.jumps ? 2 : 1);
    EXPECT_EQ(F(t), (k.branch == OP_IF) == k.jumps ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, CompareThenBranch, ::testing::ValuesIn(kBranchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop: the GOTO back runs its target's comparison and branch in the same
// step, each counted as the statement it is.
TEST_F(FormsTest, ALoopCountsEveryStatementOfEveryTurn) {
    const int32_t i = ProgsAsm_Global(&as, "i", EV_FLOAT);
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "loop");
    ProgsAsm_Op(&as, OP_STORE_F, K(0), i);
    ProgsAsm_Label(&as, "top");
    ProgsAsm_Op(&as, OP_LT, i, K(5), t);
    ProgsAsm_IfNot(&as, t, "end");
    ProgsAsm_Op(&as, OP_ADDSTORE_F, K(1), i);
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    Run("loop");
    EXPECT_EQ(F(i), 5);
    EXPECT_EQ(F(t), 0);
    // The store, five turns of four, the last comparison and branch, DONE.
    EXPECT_EQ(pr_functions[Fn("loop")].profile, 1 + 5 * 4 + 2 + 1);
}

// The runaway limit falls on each statement of a loop's turn in turn: the
// statement before it is reported, the limit's statement neither runs nor
// counts.
struct LimitCase {
    const char* name;
    int pads;              // statements before the loop
    const char* reported;  // what ran last
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

const LimitCase kLimitCases[] = {
    {"OnTheComparisonAfterTheGoto", 0, "GOTO "},
    {"OnTheGoto", 1, "IFNOT "},
    {"OnTheBranch", 2, "LT "},
};

struct LoopLimit : FormsTest, ::testing::WithParamInterface<LimitCase> {};

TEST_P(LoopLimit, FallsOnItsOwnStatement) {
    const LimitCase& k = GetParam();
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    const int32_t pad = ProgsAsm_Global(&as, "pad", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "spin");
    for (int p = 0; p < k.pads; p++) ProgsAsm_Op(&as, OP_STORE_F, K(1), pad);
    // Three statements a turn.
    ProgsAsm_Label(&as, "top");
    ProgsAsm_Op(&as, OP_LT, K(0), K(1), t);
    ProgsAsm_IfNot(&as, t, "end");
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    const std::string out = ErrorOf("spin");
    EXPECT_EQ(out.rfind(k.reported, 0), 0u) << out;
    EXPECT_NE(out.find("runaway loop error\n"), std::string::npos) << out;
    EXPECT_EQ(pr_functions[Fn("spin")].profile, PR_RUNAWAY_LIMIT - 1);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, LoopLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Tracing ---------------------------------------------------------------------------------

TEST_F(FormsTest, TracingInsideAChainKeepsItsValueAndPrintsTheOpcodes) {
    ProgsAsm_Builtin(&as, "trace_on", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    const int32_t y = ProgsAsm_Global(&as, "y", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "traced");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_Op(&as, OP_MUL_F, K(5), K(3), x);
    ProgsAsm_Op(&as, OP_SUB_F, x, K(1), y);
    ProgsAsm_Op(&as, OP_GT, y, K(10), x);
    ProgsAsm_IfNot(&as, x, "end");
    ProgsAsm_Return(&as, y);
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [] { pr_trace_on = 1; };
    Run("traced");
    EXPECT_EQ(F(y), 14);
    EXPECT_EQ(F(OFS_RETURN), 14);
    const std::string out = "\n" + Output();
    for (const char* line : {"MUL_F ", "SUB_F ", "GT ", "IFNOT ", "RETURN "})
        EXPECT_NE(out.find(std::string("\n") + line), std::string::npos) << line << "\n" << out;
}

TEST_F(FormsTest, TracingALoopPrintsEveryStatementOfEveryTurn) {
    ProgsAsm_Builtin(&as, "trace_on", 3);
    const int32_t i = ProgsAsm_Global(&as, "i", EV_FLOAT);
    const int32_t t = ProgsAsm_Global(&as, "t", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "loop");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_Op(&as, OP_STORE_F, K(0), i);
    ProgsAsm_Label(&as, "top");
    ProgsAsm_Op(&as, OP_LT, i, K(2), t);
    ProgsAsm_IfNot(&as, t, "end");
    ProgsAsm_Op(&as, OP_ADDSTORE_F, K(1), i);
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_Label(&as, "end");
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [] { pr_trace_on = 1; };
    Run("loop");
    EXPECT_EQ(F(i), 2);
    std::vector<std::string> names;
    const std::string out = Output();
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        names.push_back(out.substr(at, out.find(' ', at) - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const std::vector<std::string> turn = {"LT", "IFNOT", "OP_ADDSTORE_F", "GOTO"};
    std::vector<std::string> expected = {"STORE_F"};
    for (int k = 0; k < 2; k++) expected.insert(expected.end(), turn.begin(), turn.end());
    expected.insert(expected.end(), {"LT", "IFNOT", "DONE"});
    EXPECT_EQ(names, expected) << out;
}

}  // namespace
