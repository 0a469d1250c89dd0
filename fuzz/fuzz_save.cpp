// A saved game as outside input: arbitrary bytes become a save slot's
// "info.dat" and its level file, and the load command reads them on a
// server with a small level and the sample program. The input is the
// info.dat text, the separator line "=====", then the level file; without
// the separator it is the level file beside the toolkit's own info.dat.
//
// A damaged save may only be refused: a host error (on this dedicated
// server it ends in the fatal error "Host_Error: ..."), or the hunk running
// out. Any other fatal error, or a read or write outside the buffers, is a
// fault. A save that loads must save and load again.
//
// An empty corpus folder is seeded with real saves made by the save command.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/host.h"
#include "core/host_save.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "platform/dev_test.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/server/server_fixture.h"

namespace {

constexpr const char SEPARATOR[] = "\n=====\n";
constexpr const char* ENTITIES =
    "{\n\"class_name\" \"worldspawn\"\n}\n"
    "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n"
    "{\n\"class_name\" \"light\"\n\"origin\" \"0 0 160\"\n\"light\" \"250\"\n}\n"
    "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"64 0 24\"\n}\n"
    "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"-64 0 24\"\n}\n";

bool ready;
std::string real_info, real_level, odd_level;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string ReadHost(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

void WriteHost(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (!text.empty() && fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
    if (fclose(f) != 0) abort();
}

void Run(const char* line) { Cmd_ExecuteLine(line, CMDSRC_LOCAL); }

// Runs the command; true when it ended in an error, which must be one a
// damaged save may cause. FUZZ_SAVE_TELL in the environment prints it.
bool Failed(const char* line) {
    try {
        Run(line);
    } catch (const DeviceExit& exit) {
        TestEngine_ResetErrors();
        if (getenv("FUZZ_SAVE_TELL")) fprintf(stderr, "%s: %s\n", line, exit.message.c_str());
        const bool host_error = exit.message.rfind("Host_Error: ", 0) == 0;
        const bool out_of_memory = exit.message.rfind("Hunk_Alloc: failed", 0) == 0;
        Check(host_error || out_of_memory);
        return true;
    }
    return false;
}

void Setup() {
    TestEngine_StartForFuzzing(32 << 20, "fuzz-save");
    if (!TestServer_Start(1)) abort();
    ProgsAsm as;
    SampleProgs_Begin(&as);
    if (!TestEngine_WriteData("progs.dat", ProgsAsm_Write(&as))) abort();
    BoxLevel level = BoxCompiler_OneRoom();
    level.entities = ENTITIES;
    if (!TestEngine_WriteData("maps/fuzz.bsp", BoxCompiler_Compile(level))) abort();
    cls.state = CS_DEDICATED;
    for (const char* name : {"save", "load"})
        if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, name[0] == 's' ? Host_Save_f : Host_Load_f);

    // Real saves: the level as spawned, and one whose strings hold the
    // tokenizer's own characters.
    SpawnServer("fuzz", nullptr);
    if (!SV_State.active) abort();
    Run("save real");
    real_info = ReadHost(TestEngine_DataPath("real/info.dat"));
    real_level = ReadHost(TestEngine_DataPath("real/fuzz.gip"));
    for (int32_t i = 1; i < SV_State.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (!e->free) ED_Vars(e)->net_name = PR_EngineString(ED_NewString("a}b \"q\" {c} // d"));
    }
    Run("save odd");
    odd_level = ReadHost(TestEngine_DataPath("odd/fuzz.gip"));
    if (real_info.empty() || real_level.empty() || odd_level.empty()) abort();
    mkdir(TestEngine_DataPath("fz").c_str(), 0777);
    ready = true;
}

void WriteSeeds(const char* directory) {
    struct stat st;
    if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::string seeds[] = {real_info + SEPARATOR + real_level, real_info + SEPARATOR + odd_level, real_level};
    for (size_t k = 0; k < sizeof seeds / sizeof seeds[0]; k++) {
        const std::string path = std::string(directory) + "/seed-save-" + std::to_string(k);
        if (stat(path.c_str(), &st) != 0) WriteHost(path, seeds[k]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Setup();
    for (int i = 1; i < *argc; i++) {
        if ((*argv)[i][0] != '-') WriteSeeds((*argv)[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size > (1 << 18)) return 0;
    // A dedicated server: a successful load ends without a client to connect.
    cls.state = CS_DEDICATED;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(SEPARATOR);
    const std::string info = split == std::string::npos ? real_info : input.substr(0, split);
    const std::string level = split == std::string::npos ? input : input.substr(split + sizeof SEPARATOR - 1);
    WriteHost(TestEngine_DataPath("fz/info.dat"), info);
    WriteHost(TestEngine_DataPath("fz/fuzz.gip"), level);

    // A refused load leaves the running game; only a load sets the flag.
    SV_State.loadgame = 0;
    if (Failed("load fz") || !SV_State.active || !SV_State.loadgame) return 0;
    Check(SV_State.num_edicts <= SV_State.max_edicts);
    // What loaded is a game: it saves, and the save loads.
    Check(!Failed("save again"));
    Check(!Failed("load again"));
    Check(SV_State.active);
    return 0;
}
