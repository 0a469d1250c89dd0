// Entity text as outside input: arbitrary bytes are spawned as a level's
// entity list through a small program, then every entity in use is written
// out and read back into a fresh edict. Malformed text may end only in the
// fatal error or the host error, never in a read or write outside the
// buffers, the edicts or the heap.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "platform/dev_test.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"

namespace {

constexpr int32_t kMemory = 8 << 20;

bool ready;
int32_t low_mark;
std::string progs_path;
FILE* sink;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A program with fields of every type and two spawn functions.
void WriteProgram() {
    ProgsAsm as;
    ProgsAsm_Init(&as, PROGS_LAYOUT_111);
    ProgsAsm_Field(&as, "light_lev", EV_FLOAT);
    ProgsAsm_Field(&as, "target_field", EV_FIELD);
    ProgsAsm_Field(&as, "target_fn", EV_FUNCTION);
    ProgsAsm_Field(&as, "target_ptr", EV_POINTER);
    ProgsAsm_Field(&as, "message", EV_STRING);
    const int32_t count = ProgsAsm_Global(&as, "spawned", EV_FLOAT, true);
    ProgsAsm_BeginFunction(&as, "worldspawn");
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "monster");
    ProgsAsm_Op(&as, OP_ADD_F, count, ProgsAsm_Float(&as, 1), count);
    const int32_t ptr = ProgsAsm_Local(&as, "p", EV_POINTER);
    ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Sym(&as, "subject_entity"), ProgsAsm_FieldRef(&as, "health"), ptr);
    ProgsAsm_Op(&as, OP_STOREP_F, count, ptr);
    ProgsAsm_EndFunction(&as);
    if (!ProgsAsm_WriteFile(&as, progs_path.c_str())) abort();
}

void Setup() {
    TestEngine_StartForFuzzing(kMemory, "fuzz-ents");
    progs_path = TestEngine_DataPath("progs.dat");
    Cvar_RegisterVariable(&max_temp_edicts);
    WriteProgram();
    PR_LoadProgs();
    low_mark = Hunk_CurrentLowMark();
    sink = fopen("/dev/null", "w");
    if (!sink) abort();
    SV_Persistent.maxclients = 1;
    ready = true;
}

// The next error must take the first-error path again.
void Recover() { TestEngine_ResetErrors(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > 1 << 16) return 0;
    Hunk_FreeToLowMark(low_mark);
    SV_State.max_edicts = MAX_EDICTS;
    SV_State.edicts = static_cast<uint8_t*>(Hunk_Alloc((int64_t)MAX_EDICTS * pr_edict_size, "edicts"));
    Cvar_Set("max_temp_edicts", (size & 8) ? "-3" : "30");
    SV_State.num_edicts = 2 + ED_TempSlotCount();
    SV_State.time = 1.0 + (size & 7);
    SV_State.midi_name[0] = 0;
    SV_CurrentSkill = (int32_t)(size % 5);
    pr_globals[OFS_RETURN] = 0;

    const std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
    try {
        ED_LoadFromFile(text.c_str());
    } catch (const DeviceExit&) {
        Recover();
        return 0;
    } catch (const HostAbort&) {
        Recover();
        return 0;
    }
    Check(ed_num_edicts <= ed_max_edicts);
    Check(strlen(SV_State.midi_name) < sizeof SV_State.midi_name);

    // Every entity written and read back, and the globals block.
    std::vector<char> out;
    for (int32_t i = 0; i < ed_num_edicts && ed_num_edicts < ed_max_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        ED_WriteEdict(sink, e);
        if (e->free) continue;
        char* buffer = nullptr;
        size_t length = 0;
        FILE* mem = open_memstream(&buffer, &length);
        if (!mem) abort();
        ED_WriteEdict(mem, e);
        fclose(mem);
        Edict* copy = EDICT_NUM(ed_num_edicts);
        try {
            const char* rest = COM_ParseToken(buffer);
            if (rest && COM_Token[0] == '{') ED_ParseEdict(rest, copy);
        } catch (const DeviceExit&) {
            Recover();
        } catch (const HostAbort&) {
            Recover();
        }
        free(buffer);
    }
    ED_WriteGlobals(sink);
    return 0;
}
