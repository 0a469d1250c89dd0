// The bytecode interpreter: statements per second on a tight arithmetic loop
// and on a loop that calls a small function every turn.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#include "tools/progs_asm.h"

namespace {

constexpr int32_t HEAP_SIZE = 16 * 1024 * 1024;
// Turns per run: well inside the runaway limit.
constexpr float LOOP_TURNS = 10000;
constexpr float CALL_TURNS = 5000;

void Build(ProgsAsm* as) {
    ProgsAsm_Init(as, PROGS_LAYOUT_111);
    const int32_t acc = ProgsAsm_Global(as, "acc", EV_FLOAT);

    // arith: acc = acc * 0.5 + i - 1 over LOOP_TURNS turns.
    ProgsAsm_BeginFunction(as, "arith");
    const int32_t i = ProgsAsm_Local(as, "i", EV_FLOAT);
    const int32_t t = ProgsAsm_Local(as, "t", EV_FLOAT);
    const int32_t more = ProgsAsm_Local(as, "more", EV_FLOAT);
    ProgsAsm_Op(as, OP_STORE_F, ProgsAsm_Float(as, 0), i);
    ProgsAsm_Label(as, "top");
    ProgsAsm_Op(as, OP_LT, i, ProgsAsm_Float(as, LOOP_TURNS), more);
    ProgsAsm_IfNot(as, more, "end");
    ProgsAsm_Op(as, OP_MUL_F, acc, ProgsAsm_Float(as, 0.5f), t);
    ProgsAsm_Op(as, OP_ADD_F, t, i, t);
    ProgsAsm_Op(as, OP_SUB_F, t, ProgsAsm_Float(as, 1), acc);
    ProgsAsm_Op(as, OP_ADDSTORE_F, ProgsAsm_Float(as, 1), i);
    ProgsAsm_Goto(as, "top");
    ProgsAsm_Label(as, "end");
    ProgsAsm_EndFunction(as);

    // step(x): gives x + 1 through a local.
    ProgsAsm_BeginFunction(as, "step", {{"x", EV_FLOAT}});
    const int32_t r = ProgsAsm_Local(as, "r", EV_FLOAT);
    ProgsAsm_Op(as, OP_ADD_F, ProgsAsm_Sym(as, "x"), ProgsAsm_Float(as, 1), r);
    ProgsAsm_Return(as, r);
    ProgsAsm_EndFunction(as);

    // calls: acc = step(acc) over CALL_TURNS turns.
    ProgsAsm_BeginFunction(as, "calls");
    const int32_t j = ProgsAsm_Local(as, "j", EV_FLOAT);
    const int32_t go = ProgsAsm_Local(as, "go", EV_FLOAT);
    ProgsAsm_Op(as, OP_STORE_F, ProgsAsm_Float(as, 0), j);
    ProgsAsm_Label(as, "top");
    ProgsAsm_Op(as, OP_LT, j, ProgsAsm_Float(as, CALL_TURNS), go);
    ProgsAsm_IfNot(as, go, "end");
    ProgsAsm_Call(as, "step", {acc});
    ProgsAsm_Op(as, OP_STORE_F, OFS_RETURN, acc);
    ProgsAsm_Op(as, OP_ADDSTORE_F, ProgsAsm_Float(as, 1), j);
    ProgsAsm_Goto(as, "top");
    ProgsAsm_Label(as, "end");
    ProgsAsm_EndFunction(as);
}

// One program for the whole run, loaded as the engine loads it.
void EnsureProgram() {
    static bool ready = false;
    if (ready) return;
    char templ[] = "/tmp/torvi-bench-progs-XXXXXX";
    const std::string root = mkdtemp(templ);
    DevTest_Reset(root.c_str());
    Memory_Init(std::malloc(HEAP_SIZE), HEAP_SIZE);
    mkdir((root + "/Torvi II").c_str(), 0755);
    mkdir((root + "/Torvi II/data1").c_str(), 0755);
    HostParameters parms{};
    parms.base_directory = "/Torvi II";
    COM_InitFilesystem(&parms);
    static ProgsAsm as;
    Build(&as);
    const std::string path = root + "/Torvi II/data1/progs.dat";
    if (!ProgsAsm_WriteFile(&as, path.c_str())) std::abort();
    PR_LoadProgs();
    unlink(path.c_str());
    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));
    ed_max_edicts = MAX_EDICTS;
    ed_num_edicts = 1;
    ready = true;
}

// Statements one run of the function executes, counted by its profile.
int64_t StatementsPerRun(int32_t fnum) {
    for (int32_t i = 0; i < pr_header.num_functions; i++) pr_functions[i].profile = 0;
    PR_ExecuteProgram(fnum);
    int64_t total = 0;
    for (int32_t i = 0; i < pr_header.num_functions; i++) total += pr_functions[i].profile;
    return total;
}

void RunFunction(benchmark::State& state, const char* name) {
    EnsureProgram();
    const int32_t fnum = PR_FunctionIndex(ED_FindFunction(name));
    const int64_t per_run = StatementsPerRun(fnum);
    for (auto _ : state) {
        PR_ExecuteProgram(fnum);
        benchmark::DoNotOptimize(pr_globals[OFS_RETURN]);
    }
    state.SetItemsProcessed(state.iterations() * per_run);
    state.counters["statements/run"] = (double)per_run;
}

void BM_InterpreterArithmeticLoop(benchmark::State& state) { RunFunction(state, "arith"); }
BENCHMARK(BM_InterpreterArithmeticLoop);

void BM_InterpreterCallLoop(benchmark::State& state) { RunFunction(state, "calls"); }
BENCHMARK(BM_InterpreterCallLoop);

}  // namespace
