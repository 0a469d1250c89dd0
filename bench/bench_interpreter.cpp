// The bytecode interpreter: a tight arithmetic loop, a loop that calls a
// small function every turn, and a loop of independent statements where
// nothing but dispatch limits the pace. Each has a native twin doing the same
// float work turn for turn, run in the same iteration, so one run gives the
// ratio interpreter / native (the x_ counters).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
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
constexpr float DISPATCH_TURNS = 5000;
constexpr int DISPATCH_WORK = 8;  // independent statements a dispatch turn

const float kDispatchConstants[DISPATCH_WORK] = {1.5f, 0.25f, 3.0f, -2.0f, 0.75f, 5.0f, -1.25f, 2.0f};
constexpr uint16_t kDispatchOps[DISPATCH_WORK] = {OP_ADD_F, OP_MUL_F, OP_SUB_F, OP_ADD_F,
                                                  OP_MUL_F, OP_SUB_F, OP_ADD_F, OP_MUL_F};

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

    // dispatch: out[w] = k op turn for DISPATCH_WORK independent statements,
    // over DISPATCH_TURNS turns; only the turn counter chains one turn to the
    // next, so the statements' own cost is what shows.
    const int32_t out = ProgsAsm_Global(as, "out", EV_FLOAT);
    for (int w = 1; w < DISPATCH_WORK; w++) ProgsAsm_Global(as, ("out" + std::to_string(w)).c_str(), EV_FLOAT);
    ProgsAsm_BeginFunction(as, "dispatch");
    const int32_t n = ProgsAsm_Local(as, "n", EV_FLOAT);
    const int32_t on = ProgsAsm_Local(as, "on", EV_FLOAT);
    ProgsAsm_Op(as, OP_STORE_F, ProgsAsm_Float(as, 0), n);
    ProgsAsm_Label(as, "top");
    ProgsAsm_Op(as, OP_LT, n, ProgsAsm_Float(as, DISPATCH_TURNS), on);
    ProgsAsm_IfNot(as, on, "end");
    for (int w = 0; w < DISPATCH_WORK; w++)
        ProgsAsm_Op(as, kDispatchOps[w], n, ProgsAsm_Float(as, kDispatchConstants[w]), out + w);
    ProgsAsm_Op(as, OP_ADDSTORE_F, ProgsAsm_Float(as, 1), n);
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
    rmdir((root + "/Torvi II/data1").c_str());
    rmdir((root + "/Torvi II").c_str());
    rmdir(root.c_str());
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

// ---- Native twins ----------------------------------------------------------------
// The same float operations in the same order (no fast-math, so the compiler
// keeps them), the running value living across runs as the program's global
// does. The compiler may keep values in registers and schedule freely: that is
// what native code gets. Each returns nothing the caller uses; the results
// reach memory, so no run is optimised away.

float native_acc;
float native_out[DISPATCH_WORK];

void NativeArithmetic() {
    float acc = native_acc;
    for (float i = 0; i < LOOP_TURNS; i += 1) {
        float t = acc * 0.5f;
        t = t + i;
        acc = t - 1;
    }
    native_acc = acc;
    benchmark::DoNotOptimize(native_acc);
}

// The twin of step(), kept out of line: a real call each turn, as the program
// makes one.
[[gnu::noinline]] float NativeStep(float x) {
    const float r = x + 1;
    return r;
}

void NativeCalls() {
    float acc = native_acc;
    for (float j = 0; j < CALL_TURNS; j += 1) acc = NativeStep(acc);
    native_acc = acc;
    benchmark::DoNotOptimize(native_acc);
}

// The same loop with the step inlined, as an optimising compiler would leave
// it: no call at all, so a floor for the call loop rather than its twin.
inline float NativeStepInline(float x) {
    const float r = x + 1;
    return r;
}

void NativeCallsInlined() {
    float acc = native_acc;
    for (float j = 0; j < CALL_TURNS; j += 1) acc = NativeStepInline(acc);
    native_acc = acc;
    benchmark::DoNotOptimize(native_acc);
}

void NativeDispatch() {
    for (float n = 0; n < DISPATCH_TURNS; n += 1) {
        native_out[0] = n + kDispatchConstants[0];
        native_out[1] = n * kDispatchConstants[1];
        native_out[2] = n - kDispatchConstants[2];
        native_out[3] = n + kDispatchConstants[3];
        native_out[4] = n * kDispatchConstants[4];
        native_out[5] = n - kDispatchConstants[5];
        native_out[6] = n + kDispatchConstants[6];
        native_out[7] = n * kDispatchConstants[7];
        // Every turn's results reach memory, as the program's do.
        benchmark::ClobberMemory();
    }
}

// The arithmetic twin with its three values kept in memory and every
// statement's result stored before the next reads it, as the program's
// globals are: what the memory round trips alone cost, with no dispatch.
float memory_words[3];

void NativeArithmeticInMemory() {
    float* const w = memory_words;  // acc, t, i
    w[2] = 0;
    while (w[2] < LOOP_TURNS) {
        w[1] = w[0] * 0.5f;
        benchmark::ClobberMemory();
        w[1] = w[1] + w[2];
        benchmark::ClobberMemory();
        w[0] = w[1] - 1;
        benchmark::ClobberMemory();
        w[2] = w[2] + 1;
        benchmark::ClobberMemory();
    }
}

using NativeLoop = void (*)();

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The interpreter's run is the timed part; each iteration also runs the
// native twins right after it, so the ratio counters ("x_<twin>": interpreter
// time over twin time) compare the two under the same machine load. Items
// are turns, so the items/s of interpreter and native benchmarks compare too.
void RunFunction(benchmark::State& state, const char* name, float turns,
                 std::initializer_list<std::pair<const char*, NativeLoop>> twins) {
    EnsureProgram();
    const int32_t fnum = PR_FunctionIndex(ED_FindFunction(name));
    const int64_t per_run = StatementsPerRun(fnum);
    double interpreted = 0;
    std::vector<double> native(twins.size(), 0.0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PR_ExecuteProgram(fnum);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pr_globals[OFS_RETURN]);
        interpreted += Seconds(t1 - t0);
        state.SetIterationTime(Seconds(t1 - t0));
        size_t k = 0;
        for (const auto& twin : twins) {
            const auto n0 = std::chrono::steady_clock::now();
            twin.second();
            native[k++] += Seconds(std::chrono::steady_clock::now() - n0);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)turns);
    state.counters["statements/run"] = (double)per_run;
    state.counters["statements/s"] =
        benchmark::Counter((double)(state.iterations() * per_run), benchmark::Counter::kIsRate);
    size_t k = 0;
    for (const auto& twin : twins) {
        state.counters[std::string("x_") + twin.first] = native[k] > 0 ? interpreted / native[k] : 0;
        k++;
    }
}

void BM_InterpreterArithmeticLoop(benchmark::State& state) {
    RunFunction(state, "arith", LOOP_TURNS, {{"native", NativeArithmetic}, {"in_memory", NativeArithmeticInMemory}});
}
BENCHMARK(BM_InterpreterArithmeticLoop)->UseManualTime();

void BM_InterpreterCallLoop(benchmark::State& state) {
    RunFunction(state, "calls", CALL_TURNS, {{"native", NativeCalls}, {"inlined", NativeCallsInlined}});
}
BENCHMARK(BM_InterpreterCallLoop)->UseManualTime();

void BM_InterpreterDispatchLoop(benchmark::State& state) {
    RunFunction(state, "dispatch", DISPATCH_TURNS, {{"native", NativeDispatch}});
}
BENCHMARK(BM_InterpreterDispatchLoop)->UseManualTime();

// The twins on their own, for their absolute times.
void BM_Native(benchmark::State& state, NativeLoop loop, float turns) {
    for (auto _ : state) loop();
    state.SetItemsProcessed(state.iterations() * (int64_t)turns);
}
BENCHMARK_CAPTURE(BM_Native, ArithmeticLoop, NativeArithmetic, LOOP_TURNS);
BENCHMARK_CAPTURE(BM_Native, ArithmeticLoopInMemory, NativeArithmeticInMemory, LOOP_TURNS);
BENCHMARK_CAPTURE(BM_Native, CallLoop, NativeCalls, CALL_TURNS);
BENCHMARK_CAPTURE(BM_Native, CallLoopInlined, NativeCallsInlined, CALL_TURNS);
BENCHMARK_CAPTURE(BM_Native, DispatchLoop, NativeDispatch, DISPATCH_TURNS);

}  // namespace
