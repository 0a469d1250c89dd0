// The interpreter's bookkeeping as the rest of the engine sees it: the runaway
// limit counted across the program's own calls, profile counts and the
// current statement as a builtin finds them, the statement an error raised
// inside a builtin reports, and tracing across calls, returns and nested
// runs. The run keeps these counts in locals and writes them out only at
// calls, returns, builtins and errors; these tests hold it to the values a
// statement-by-statement count gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "game/progs.h"
#include "tests/engine_fixture.h"
#include "tests/game/program_run_test.h"
#include "tools/progs_asm.h"

namespace {

struct BookkeepingTest : ProgramRunTest {
    BookkeepingTest() { engine.tag = "prbook"; }

    int32_t Profile(const char* name) { return pr_functions[Fn(name)].profile; }

    // The opcode names of the lines the statement printer wrote.
    static std::vector<std::string> Opcodes(const std::string& text) {
        std::vector<std::string> names;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            names.push_back(line.substr(0, line.find(' ')));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return names;
    }
};

// ---- The runaway limit across calls ------------------------------------------------------

// outer pads `pad` statements, calls inner (two statements) and loops; the
// limit's statement falls at a different place of the turn in each case.
struct RunawayCase {
    const char* name;
    int pad;
    const char* reported;  // opcode of the statement the report shows
    bool inner_on_top;     // the function current at the limit
    int32_t outer_count, inner_count;
};
// The case's name, not its bytes, in each test's listing.
void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

const RunawayCase kRunawayCases[] = {
    // 6 a turn: the limit is inner's first statement; the call is still current.
    {"AtCalleeFirstStatement", 2, "CALL0", true, 66667, 33332},
    // 11 a turn: the limit is inner's DONE; its ADD_F is current.
    {"AtCalleeReturn", 7, "ADD_F", true, 81818, 18181},
    // 5 a turn: the limit is the GOTO after the return; the return made the call current again.
    {"AfterReturn", 1, "CALL0", false, 59999, 40000},
    // 9 a turn: the limit is the first pad after the GOTO.
    {"AfterBackwardJump", 5, "GOTO", false, 77777, 22222},
};

struct RunawayAcrossCalls : BookkeepingTest, ::testing::WithParamInterface<RunawayCase> {};

TEST_P(RunawayAcrossCalls, CountsEveryStatementOfEveryFunction) {
    const RunawayCase& k = GetParam();
    const int32_t pads = ProgsAsm_Global(&as, "pads", EV_FLOAT);
    const int32_t inner_turns = ProgsAsm_Global(&as, "inner_turns", EV_FLOAT);
    const int32_t one = ProgsAsm_Float(&as, 1);
    ProgsAsm_BeginFunction(&as, "inner");
    ProgsAsm_Op(&as, OP_ADD_F, inner_turns, one, inner_turns);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Label(&as, "top");
    for (int p = 0; p < k.pad; p++) ProgsAsm_Op(&as, OP_ADD_F, pads, one, pads);
    ProgsAsm_Call(&as, "inner");
    ProgsAsm_Goto(&as, "top");
    ProgsAsm_EndFunction(&as);
    Load();

    const std::string out = ErrorOf("outer");
    EXPECT_EQ(Profile("outer") + Profile("inner"), PR_RUNAWAY_LIMIT - 1);
    EXPECT_EQ(Profile("outer"), k.outer_count);
    EXPECT_EQ(Profile("inner"), k.inner_count);
    EXPECT_EQ(F(inner_turns), (float)(k.inner_count / 2 + k.inner_count % 2));

    EXPECT_EQ(out.rfind(std::string(k.reported) + " ", 0), 0u) << out;
    const std::string stack = k.inner_on_top ? "    game.asm : inner\n    game.asm : outer\n<NO FUNCTION>\n"
                                             : "    game.asm : outer\n<NO FUNCTION>\n";
    EXPECT_NE(out.find("\n" + stack + "runaway loop error\nHost_Error: Program error\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Interpreter, RunawayAcrossCalls, ::testing::ValuesIn(kRunawayCases),
                         [](const ::testing::TestParamInfo<RunawayCase>& info) { return info.param.name; });

TEST_F(BookkeepingTest, CountsSurviveADeepRecursion) {
    // Thirty levels of calls and returns, each a sync of the counts: every
    // level's statements land in the one record.
    const int32_t n = ProgsAsm_Global(&as, "n", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "deep", {{"d", EV_FLOAT}});
    const int32_t d = ProgsAsm_Sym(&as, "d");
    const int32_t more = ProgsAsm_Local(&as, "more", EV_FLOAT);
    ProgsAsm_Op(&as, OP_ADD_F, n, ProgsAsm_Float(&as, 1), n);
    ProgsAsm_Op(&as, OP_LT, d, ProgsAsm_Float(&as, 29), more);
    ProgsAsm_IfNot(&as, more, "done");
    ProgsAsm_Op(&as, OP_ADD_F, d, ProgsAsm_Float(&as, 1), more);
    ProgsAsm_Call(&as, "deep", {more});
    ProgsAsm_Label(&as, "done");
    ProgsAsm_EndFunction(&as);
    Load();
    pr_globals[OFS_PARM0] = 0;
    Run("deep");
    // 30 levels: 29 of six statements, the deepest of four.
    EXPECT_EQ(F(n), 30);
    EXPECT_EQ(Profile("deep"), 29 * 6 + 4);
    EXPECT_EQ(pr_call_depth, 0);
    EXPECT_EQ(pr_locals_used, 0);
}

// ---- What a builtin sees -------------------------------------------------------------------

TEST_F(BookkeepingTest, BuiltinSeesTheCountsAndItsCallStatement) {
    ProgsAsm_Builtin(&as, "peek", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "work");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    const int32_t call = ProgsAsm_Op(&as, OP_CALL0, ProgsAsm_FunctionRef(&as, "peek"));
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_EndFunction(&as);  // five statements with the DONE
    Load();
    int32_t seen_profile = -1, seen_statement = -1;
    ProgsFunction* seen_function = nullptr;
    builtin_action = [&] {
        seen_profile = Profile("work");
        seen_statement = pr_current_statement;
        seen_function = pr_current_function;
    };
    Run("work");
    EXPECT_EQ(seen_profile, 3);
    EXPECT_EQ(seen_statement, call);
    EXPECT_EQ(seen_function, &pr_functions[Fn("work")]);
    EXPECT_EQ(Profile("work"), 5);
    Run("work");
    EXPECT_EQ(seen_profile, 8);  // counts carry over from run to run
    EXPECT_EQ(Profile("work"), 10);
}

TEST_F(BookkeepingTest, NestedRunsCountIntoTheSameRecords) {
    // A builtin runs the very function that called it, once: both runs' statements
    // land in its one count, and the outer run goes on from its own place.
    ProgsAsm_Builtin(&as, "again", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    const int32_t one = ProgsAsm_Float(&as, 1);
    ProgsAsm_BeginFunction(&as, "helper");
    ProgsAsm_Op(&as, OP_ADD_F, x, one, x);
    ProgsAsm_EndFunction(&as);  // two statements
    ProgsAsm_BeginFunction(&as, "work");
    ProgsAsm_Op(&as, OP_ADD_F, x, one, x);
    const int32_t call = ProgsAsm_Op(&as, OP_CALL0, ProgsAsm_FunctionRef(&as, "again"));
    ProgsAsm_Call(&as, "helper");
    ProgsAsm_Op(&as, OP_ADD_F, x, one, x);
    ProgsAsm_EndFunction(&as);  // five statements
    Load();
    int depth = 0;
    std::vector<int32_t> statements_after;
    builtin_action = [&] {
        if (depth++ == 0) Run("work");
        statements_after.push_back(pr_current_statement);
    };
    Run("work");
    EXPECT_EQ(Profile("work"), 10);
    EXPECT_EQ(Profile("helper"), 4);
    EXPECT_EQ(F(x), 6);
    // Back from the nested run, the outer call is current again.
    EXPECT_EQ(statements_after, (std::vector<int32_t>{call, call}));
    EXPECT_EQ(pr_call_depth, 0);
}

TEST_F(BookkeepingTest, HostErrorInsideBuiltinKeepsTheCountsSoFar) {
    ProgsAsm_Builtin(&as, "fail", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "inner");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Call(&as, "fail");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Call(&as, "inner");
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [] { throw HostAbort("gave up"); };
    EXPECT_THROW(Run("outer"), HostAbort);
    EXPECT_EQ(Profile("outer"), 2);
    EXPECT_EQ(Profile("inner"), 2);
    EXPECT_EQ(pr_call_depth, 0);
}

// ---- Errors raised inside a builtin --------------------------------------------------------

struct BuiltinErrorCase {
    const char* name;
    bool nested_first;  // the builtin runs another function before it fails
};
void PrintTo(const BuiltinErrorCase& c, std::ostream* os) { *os << c.name; }

struct BuiltinError : BookkeepingTest, ::testing::WithParamInterface<BuiltinErrorCase> {};

TEST_P(BuiltinError, ReportsTheCallingStatementAndStack) {
    ProgsAsm_SetSourceFile(&as, "items.hc");
    ProgsAsm_Builtin(&as, "check", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "other");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Op(&as, OP_SUB_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "pickup");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Call(&as, "check", {x});
    ProgsAsm_Op(&as, OP_SUB_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_SetSourceFile(&as, "world.hc");
    ProgsAsm_BeginFunction(&as, "touch");
    ProgsAsm_Call(&as, "pickup");
    ProgsAsm_EndFunction(&as);
    Load();
    const bool nested = GetParam().nested_first;
    builtin_action = [&] {
        if (nested) Run("other");
        PR_RuntimeError("item %s is broken", "lamp");
    };
    const std::string out = ErrorOf("touch");
    const std::string expected_stack = "    items.hc : pickup\n"
                                       "    world.hc : touch\n"
                                       "<NO FUNCTION>\n"
                                       "item lamp is broken\n"
                                       "Host_Error: Program error\n";
    ASSERT_GE(out.size(), expected_stack.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected_stack.size()), expected_stack);
    // The report begins with the CALL1 that entered the builtin, its argument shown.
    const std::string head = out.substr(0, out.size() - expected_stack.size());
    EXPECT_EQ(head.rfind("CALL1      ", 0), 0u) << head;
    EXPECT_NE(head.find("(check)"), std::string::npos) << head;
    EXPECT_NE(head.find("(x)"), std::string::npos) << head;
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 1) << head;
    EXPECT_EQ(Profile("pickup"), 2);
    EXPECT_EQ(Profile("touch"), 1);
    EXPECT_EQ(Profile("other"), nested ? 3 : 0);
}

const BuiltinErrorCase kBuiltinErrorCases[] = {{"Direct", false}, {"AfterNestedRun", true}};
INSTANTIATE_TEST_SUITE_P(Interpreter, BuiltinError, ::testing::ValuesIn(kBuiltinErrorCases),
                         [](const ::testing::TestParamInfo<BuiltinErrorCase>& info) { return info.param.name; });

TEST_F(BookkeepingTest, ErrorAfterABuiltinReportsItsOwnStatement) {
    // The statement after a builtin call, not the call, is current when it fails.
    ProgsAsm_Builtin(&as, "noop", 3);
    const int32_t s = ProgsAsm_Global(&as, "s", EV_STRING);
    const int32_t out_flag = ProgsAsm_Global(&as, "flag", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "noop");
    ProgsAsm_Op(&as, OP_NOT_S, s, 0, out_flag);
    ProgsAsm_EndFunction(&as);
    Load();
    reinterpret_cast<ProgsEval*>(pr_globals)[s].i = 1 << 30;  // no such string
    const std::string out = ErrorOf("t");
    EXPECT_EQ(out.rfind("NOT_S      ", 0), 0u) << out;
    EXPECT_EQ(Profile("t"), 2);
}

TEST_F(BookkeepingTest, BuiltinsSeeTheirOwnCallAfterTheProgramsCallsAndReturns) {
    // The program's own calls and returns leave the current function, the
    // statement and the argument count to the builtin calls after them.
    ProgsAsm_Builtin(&as, "peek", 3);
    const int32_t one = ProgsAsm_Float(&as, 1);
    ProgsAsm_BeginFunction(&as, "helper", {{"a", EV_FLOAT}, {"b", EV_FLOAT}, {"c", EV_FLOAT}});
    ProgsAsm_Call(&as, "peek", {one, one});
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "work");
    ProgsAsm_Call(&as, "helper", {one, one, one});
    ProgsAsm_Call(&as, "peek");
    ProgsAsm_Call(&as, "helper", {one, one, one});
    ProgsAsm_EndFunction(&as);
    Load();
    struct Seen {
        ProgsFunction* function;
        int32_t statement, arg_count;
        bool operator==(const Seen&) const = default;
    };
    // The first statement of a function with the opcode.
    auto find = [&](const char* function, uint16_t op) {
        int32_t i = pr_functions[Fn(function)].first_statement;
        while (pr_statements[i].op != op) i++;
        return i;
    };
    const int32_t in_helper = find("helper", OP_CALL2), in_work = find("work", OP_CALL0);
    std::vector<Seen> seen;
    builtin_action = [&] { seen.push_back({pr_current_function, pr_current_statement, pr_arg_count}); };
    Run("work");
    ProgsFunction* const helper = &pr_functions[Fn("helper")];
    ProgsFunction* const work = &pr_functions[Fn("work")];
    EXPECT_TRUE(seen == (std::vector<Seen>{{helper, in_helper, 2}, {work, in_work, 0}, {helper, in_helper, 2}}));
    // Leaving the run puts back the place of the engine's call.
    EXPECT_EQ(pr_current_function, nullptr);
}

TEST_F(BookkeepingTest, ErrorOnEnteringAFunctionReportsTheCall) {
    // huge's locals do not fit the locals stack: the report shows outer's call.
    ProgsAsm_BeginFunction(&as, "huge");
    for (int k = 0; k < PR_LOCALSTACK_SIZE + 1; k++) ProgsAsm_Local(&as, std::string("l").append(std::to_string(k)).c_str(), EV_FLOAT);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "outer");
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Float(&as, 1), ProgsAsm_Float(&as, 2), OFS_RETURN);
    ProgsAsm_Call(&as, "huge");
    ProgsAsm_EndFunction(&as);
    Load();
    const std::string out = ErrorOf("outer");
    EXPECT_EQ(Opcodes(out)[0], "CALL0") << out;
    // The failed call's frame is on the stack: outer shows twice.
    EXPECT_NE(out.find(" : outer\n    game.asm : outer\n<NO FUNCTION>\nPR_ExecuteProgram: locals stack overflow\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Profile("outer"), 2);
    EXPECT_EQ(Profile("huge"), 0);
}

// ---- Tracing ---------------------------------------------------------------------------------

TEST_F(BookkeepingTest, TracingFollowsCallsAndReturns) {
    ProgsAsm_Builtin(&as, "trace_on", 3);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "helper", {{"v", EV_FLOAT}});
    ProgsAsm_Op(&as, OP_MUL_F, ProgsAsm_Sym(&as, "v"), ProgsAsm_Sym(&as, "v"), x);
    ProgsAsm_Return(&as, x);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_Call(&as, "helper", {ProgsAsm_Float(&as, 3)});
    ProgsAsm_Op(&as, OP_ADD_F, x, OFS_RETURN, x);
    ProgsAsm_EndFunction(&as);
    Load();
    builtin_action = [] { pr_trace_on = 1; };
    Run("t");
    EXPECT_EQ(Opcodes(Output()), (std::vector<std::string>{"CALL1", "MUL_F", "RETURN", "ADD_F", "DONE"}))
        << Output();
    EXPECT_EQ(F(x), 18);
    // Every traced statement is counted once, as without tracing.
    EXPECT_EQ(Profile("t"), 4);
    EXPECT_EQ(Profile("helper"), 2);
}

TEST_F(BookkeepingTest, NestedRunSwitchesTracingOffForTheOuterRun) {
    ProgsAsm_Builtin(&as, "trace_on", 3);
    ProgsAsm_Builtin(&as, "nest", 4);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "touched");
    ProgsAsm_Op(&as, OP_SUB_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Call(&as, "nest");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_Op(&as, OP_MUL_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    Load();
    int calls = 0;
    builtin_action = [&] {
        if (calls++ == 0) pr_trace_on = 1;
        else Run("touched");
    };
    Run("t");
    EXPECT_EQ(Opcodes(Output()), (std::vector<std::string>{"ADD_F", "CALL0"})) << Output();
    EXPECT_EQ(pr_trace_on, 0);
    EXPECT_EQ(Profile("t"), 6);
    EXPECT_EQ(Profile("touched"), 2);
}

TEST_F(BookkeepingTest, TracingSwitchedOnInsideANestedRunReachesTheOuterRun) {
    // A trace builtin that runs inside the nested run leaves tracing on when
    // that run returns: the outer run prints from its next statement on.
    ProgsAsm_Builtin(&as, "nest", 3);
    ProgsAsm_Builtin(&as, "trace_on", 4);
    const int32_t x = ProgsAsm_Global(&as, "x", EV_FLOAT);
    ProgsAsm_BeginFunction(&as, "touched");
    ProgsAsm_Call(&as, "trace_on");
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "t");
    ProgsAsm_Call(&as, "nest");
    ProgsAsm_Op(&as, OP_ADD_F, x, x, x);
    ProgsAsm_EndFunction(&as);
    Load();
    int calls = 0;
    builtin_action = [&] {
        if (calls++ == 0) Run("touched");
        else pr_trace_on = 1;
    };
    Run("t");
    // The nested run's own DONE is traced too, then the outer run's statements.
    EXPECT_EQ(Opcodes(Output()), (std::vector<std::string>{"DONE", "ADD_F", "DONE"})) << Output();
}

}  // namespace
