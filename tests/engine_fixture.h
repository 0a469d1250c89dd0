// Engine set-up shared by the test and fuzz programs: a fresh device on a
// temporary root holding "Torvi II/data1", the heap, the file system over that
// folder, programs from the assembler, the edict block, and a teardown that
// puts back the engine state a test changed, so a whole test program runs in
// one process as well as one test per process.
//
// Fuzz targets (no GoogleTest) define ENGINE_FIXTURE_NO_GTEST before including
// it and use the free functions only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#include "tests/engine_reset.h"
#include "tools/progs_asm.h"

#ifndef ENGINE_FIXTURE_NO_GTEST
#include <gtest/gtest.h>
#endif

// How TestEngine_Start sets the engine up. The engine always runs as a dedicated server.
struct TestEngineOptions {
    int32_t memory = 16 << 20;   // heap size
    bool filesystem = true;      // temporary root with "Torvi II/data1", searched
    bool console = true;         // console text captured (DevTest_ConsoleText); false: fatal
                                 // errors end quietly, without text or wait (fuzz targets)
    bool virtual_clock = true;   // with the console: busy waits (the fatal wait among them) finish
    const char* tag = "test";    // part of the temporary folder's name
};

// What TestEngine_Start made; valid until TestEngine_Stop.
struct TestEngineState {
    TestEngineOptions options;
    std::string root;            // host folder that is the device root ("" without file system)
    uint8_t* block = nullptr;    // the heap block
    int32_t low_mark = 0;        // hunk mark once the start-up is done
};
inline TestEngineState test_engine;

// Host path of a file below "Torvi II/data1" (the folder itself for "").
inline std::string TestEngine_DataPath(const std::string& name = "") {
    const std::string dir = test_engine.root + "/Torvi II/data1";
    return name.empty() ? dir : dir + "/" + name;
}

// Writes the bytes to a file below "Torvi II/data1", creating its folders; false on failure.
inline bool TestEngine_WriteData(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = TestEngine_DataPath(name);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// The device settings the options ask for (part of TestEngine_Start).
inline void TestEngine_ApplyDeviceSettings() {
    Sys_IsDedicated = 1;
    if (test_engine.options.console) {
        Sys_ConsoleOutput = DevSys_OpenConsoleOutput();
        DevTest_CaptureConsole(true);
    } else {
        // Fatal errors end quietly: the dedicated console goes nowhere, and
        // without a counter the fatal path does not wait.
        Sys_ConsoleOutput = nullptr;
        DevTest_SetFailing(DEV_PIECE_COUNTER, true);
    }
    if (test_engine.options.virtual_clock && test_engine.options.console) DevTest_UseVirtualClock(1000000, 1000000);
}

// Clears what a fatal error or host error left set (the nested-error and shutdown flags)
// so the next error takes the first-error path again; the device and its records stay.
inline void TestEngine_ResetErrors() {
    Host_InError = 0;
    Host_ShutdownStarted = 0;
    Sys_ResetFatalState();
}

// Fresh device, argument list, clock, heap and (by the options) file system.
inline void TestEngine_Start(const TestEngineOptions& options = {}) {
    TestEngine_KeepFirstValues();
    test_engine = TestEngineState();
    test_engine.options = options;
    if (options.filesystem) {
        char templ[96];
        snprintf(templ, sizeof templ, "/tmp/torvi-%s-XXXXXX", options.tag);
        if (!mkdtemp(templ)) abort();
        test_engine.root = templ;
        mkdir((test_engine.root + "/Torvi II").c_str(), 0755);
        mkdir(TestEngine_DataPath().c_str(), 0755);
    }
    DevTest_Reset(options.filesystem ? test_engine.root.c_str() : nullptr);
    TestEngine_ApplyDeviceSettings();
    static const char* argv[] = {""};
    COM_InitArgv(1, argv);
    COM_InitByteOrder();
    if (options.virtual_clock && options.console) Sys_InitTimer();
    test_engine.block = static_cast<uint8_t*>(malloc((size_t)options.memory));
    if (!test_engine.block) abort();
    Memory_Init(test_engine.block, options.memory);
    if (options.filesystem) {
        HostParameters parms{};
        parms.base_directory = "/Torvi II";
        COM_InitFilesystem(&parms);
    }
    test_engine.low_mark = Hunk_CurrentLowMark();
}

// Assembles the program, writes it as progs.dat and loads it; "" or the assembler's error.
inline std::string TestEngine_LoadProgs(ProgsAsm* as) {
    const std::vector<uint8_t> bytes = ProgsAsm_Write(as);
    if (!as->error.empty()) return as->error;
    if (!TestEngine_WriteData("progs.dat", bytes)) return "cannot write progs.dat";
    PR_LoadProgs();
    return "";
}

// An edict block of `max` edicts on the hunk, `num` in use, as the virtual machine addresses it.
inline void TestEngine_AllocEdicts(int32_t num = 1, int32_t max = MAX_EDICTS) {
    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)max * pr_edict_size, "edicts"));
    ed_max_edicts = max;
    ed_num_edicts = num;
}

// Puts back the engine state set up since TestEngine_Start and frees the heap and the root.
inline void TestEngine_Stop() {
    TestEngine_ResetState();
    free(test_engine.block);
    if (!test_engine.root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(test_engine.root, ignored);
    }
    test_engine = TestEngineState();
}

// A fuzz target's engine with its data folder: started once for the whole
// run and stopped at exit, without console text; fatal errors end quietly.
inline void TestEngine_StartForFuzzing(int32_t memory, const char* tag) {
    TestEngine_Start({.memory = memory, .console = false, .virtual_clock = false, .tag = tag});
    atexit(TestEngine_Stop);
}

#ifndef ENGINE_FIXTURE_NO_GTEST

// A test on a started engine; a test changes `engine` in its constructor to set it up otherwise.
class EngineTest : public ::testing::Test {
protected:
    TestEngineOptions engine;
    std::string root;       // the device root's host folder
    size_t mark = 0;

    void SetUp() override {
        TestEngine_Start(engine);
        root = test_engine.root;
    }
    void TearDown() override { TestEngine_Stop(); }

    std::string DataPath(const std::string& name = "") { return TestEngine_DataPath(name); }
    void WriteData(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(TestEngine_WriteData(name, bytes)) << name;
    }
    void LoadProgs(ProgsAsm* as) {
        const std::string error = TestEngine_LoadProgs(as);
        ASSERT_TRUE(error.empty()) << error;
    }
    // Console text from here on is what Output() gives.
    void Mark() { mark = DevTest_ConsoleText().size(); }
    std::string Output() { return DevTest_ConsoleText().substr(mark); }

    // The message of the host error the action raises. Inside a host frame
    // Host_Error returns to the frame's abort point; outside any frame, on a
    // dedicated server, it ends in the fatal error with the same text.
    std::string HostErrorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const HostAbort& abort) {
            return abort.what();
        } catch (const DeviceExit& exit) {
            Host_InError = 0;
            const std::string prefix = "Host_Error: ";
            std::string message = exit.message;
            if (message.rfind(prefix, 0) == 0) message = message.substr(prefix.size());
            if (!message.empty() && message.back() == '\n') message.pop_back();
            return message;
        }
        ADD_FAILURE() << "no host error";
        return "";
    }
};

// Every test program that includes this header puts the engine state back after each
// test, whether or not the test used the fixture, so a whole program runs in one process.
class TestEngineResetListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { TestEngine_KeepFirstValues(); }
    void OnTestEnd(const ::testing::TestInfo&) override { TestEngine_ResetState(); }
};
inline const bool test_engine_reset_listener = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestEngineResetListener);
    return true;
}();

#endif
