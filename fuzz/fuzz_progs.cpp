// progs.dat as outside input: arbitrary bytes are loaded as the program (with
// the version and system CRC made right, so that the checks behind them are
// reached), then a few of its functions run. A refused file must end in the
// fatal error; an accepted one may stop a run only with the host error, never
// with a read or write outside its tables, the edicts or the heap.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "platform/dev_test.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"

namespace {

constexpr int32_t kMemory = 8 << 20;
constexpr int kFunctionsRun = 4;

bool ready;
std::string progs_path;
ProgsBuiltin builtins[PR_BUILTIN_SLOTS];

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Builtins that look at their arguments the way real ones do.
void BuiltinString() { PR_StringText(*reinterpret_cast<int32_t*>(PR_Parm(0))); }
void BuiltinEntity() { PROG_TO_EDICT(*reinterpret_cast<int32_t*>(PR_Parm(0))); }
void BuiltinNested() {
    static int depth;
    const int32_t f = *reinterpret_cast<int32_t*>(PR_Parm(0));
    if (depth < 2 && f > 0 && f < pr_header.num_functions) {
        depth++;
        try {
            PR_ExecuteProgram(f);
        } catch (...) {
            depth--;
            throw;
        }
        depth--;
    }
}
void BuiltinNothing() { PR_Return()[0] = 1.0f; }

void Setup() {
    TestEngine_StartForFuzzing(kMemory, "fuzz-progs");
    progs_path = TestEngine_DataPath("progs.dat");
    for (int i = 0; i < PR_BUILTIN_SLOTS; i++) {
        const ProgsBuiltin kinds[4] = {BuiltinString, BuiltinEntity, BuiltinNested, BuiltinNothing};
        builtins[i] = kinds[i % 4];
    }
    pr_builtin_table = builtins;
    pr_builtin_count = PR_BUILTIN_SLOTS;
    ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > 1 << 20) return 0;
    Hunk_FreeToLowMark(test_engine.low_mark);
    ed_edicts = nullptr;
    ed_num_edicts = ed_max_edicts = 0;

    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= sizeof(ProgsHeader)) {
        const int32_t version = PROG_VERSION;
        const int32_t crc = (bytes[4] & 1) ? PROG_CRC_112 : PROG_CRC_111;
        memcpy(&bytes[0], &version, 4);
        memcpy(&bytes[4], &crc, 4);
    }
    FILE* f = fopen(progs_path.c_str(), "wb");
    if (!f) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);

    try {
        PR_LoadProgs();
    } catch (const DeviceExit&) {
        // Refused: the next input must take the first-error path again, and
        // what the fatal path records must not pile up over the run.
        TestEngine_ResetErrors();
        return 0;
    }
    Check(pr_header.num_strings > 0 && pr_strings[pr_header.num_strings - 1] == 0);
    Check(pr_header.entityfields >= ENGINE_ENTITY_FIELDS);

    ed_edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)8 * pr_edict_size, "edicts"));
    ed_max_edicts = 8;
    ed_num_edicts = 4;
    ed_server_active = size & 1;
    for (int32_t fn = 1; fn < pr_header.num_functions && fn <= kFunctionsRun; fn++) {
        PR_GLOBAL(subject_entity) = pr_edict_size;
        try {
            PR_ExecuteProgram(fn);
        } catch (const HostAbort&) {
        } catch (const DeviceExit&) {
            // Outside a host frame the host error ends in the fatal one.
            TestEngine_ResetErrors();
        }
        Check(pr_call_depth == 0 && pr_locals_used == 0);
    }
    return 0;
}
