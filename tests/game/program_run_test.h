// A started engine that runs a program from the assembler. Every builtin slot
// calls the same hook, which records the call's argument count and runs
// `builtin_action`, so that a test can act inside a builtin call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/host.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"

struct ProgramRunTest : EngineTest {
    ProgsAsm as;

    static inline ProgsBuiltin builtins[PR_BUILTIN_SLOTS];
    static inline std::function<void()> builtin_action;
    static inline int32_t builtin_arg_count;
    static void BuiltinHook() {
        builtin_arg_count = pr_arg_count;
        if (builtin_action) builtin_action();
    }

    void SetUp() override {
        EngineTest::SetUp();
        ProgsAsm_Init(&as, PROGS_LAYOUT_111);
        for (ProgsBuiltin& b : builtins) b = BuiltinHook;
        pr_builtin_table = builtins;
        pr_builtin_count = PR_BUILTIN_SLOTS;
        builtin_action = nullptr;
    }
    void TearDown() override {
        builtin_action = nullptr;
        pr_builtin_table = nullptr;
        pr_builtin_count = 0;
        EngineTest::TearDown();
    }

    // Assembles, writes and loads the program; sets up an edict array, outside a server.
    void Load(int32_t edicts = 2) {
        LoadProgs(&as);
        TestEngine_AllocEdicts(edicts);
        ed_server_active = 0;
        Mark();
    }

    int32_t Fn(const char* name) { return ProgsAsm_FunctionIndex(&as, name); }
    void Run(const char* name) { PR_ExecuteProgram(Fn(name)); }
    ProgsEval& G(int32_t index) { return reinterpret_cast<ProgsEval*>(pr_globals)[index]; }
    float F(int32_t index) { return pr_globals[index]; }

    // The console text of the run-time error the run stops with, up to the
    // host error's line. Outside a host frame the host error ends in the
    // fatal error.
    std::string ErrorOf(const char* name) {
        Mark();
        try {
            Run(name);
            ADD_FAILURE() << "no error";
        } catch (const HostAbort&) {
        } catch (const DeviceExit&) {
            TestEngine_ResetErrors();
        }
        EXPECT_EQ(pr_call_depth, 0);
        EXPECT_EQ(pr_locals_used, 0);
        std::string out = Output();
        const std::string last = "Host_Error: Program error\n";
        const size_t at = out.find(last);
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? out : out.substr(0, at + last.size());
    }
};
