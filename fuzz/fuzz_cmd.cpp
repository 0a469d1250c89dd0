// Command text: arbitrary bytes through the tokenizer, then through the
// command buffer with the built-in commands, aliases and a few variables.
// Checks the tokenizer's limits and that every run ends with the buffer empty
// and the zone intact; any fatal error is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "platform/dev_test.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int32_t kMemory = 8 << 20;
const char* args[] = {"", "-zone", "2048", "+echo", "from", "+alias", "x", "echo x"};

Cvar vars[] = {
    {"fz_plain", const_cast<char*>("1"), 0, 0, 0.0f, nullptr},
    {"fz_archived", const_cast<char*>("text"), 1, 0, 0.0f, nullptr},
    {"fz_server", const_cast<char*>("0"), 0, 1, 0.0f, nullptr},
};
const char* defaults[] = {"1", "text", "0"};

int recorded;
void Record_f() {
    recorded++;
    Check(Cmd_Argc() >= 1 && Cmd_Argc() <= CMD_MAX_ARGS);
}

char root_storage[] = "/tmp/torvi-fuzz-cmd-XXXXXX";
void RemoveRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(root_storage, ignored);
}

void Init() {
    // Scripts for exec live in a folder of their own.
    const char* root = mkdtemp(root_storage);
    Check(root != nullptr);
    atexit(RemoveRoot);
    DevTest_Reset(root);
    std::filesystem::create_directories(std::string(root) + "/Torvi II/data1");
    std::ofstream(std::string(root) + "/Torvi II/data1/a.cfg") << "echo a;alias loop \"exec a.cfg\"\nfz_plain 2\n";
    std::ofstream(std::string(root) + "/Torvi II/data1/self.cfg") << "exec self.cfg\n";

    COM_InitArgv((int)(sizeof args / sizeof args[0]), args);
    Memory_Init(std::malloc(kMemory), kMemory);
    Cbuf_Init();
    Cmd_Init();
    Cmd_AddCommand("rec", Record_f);
    Cmd_AddCommand("fwd", nullptr);
    for (Cvar& v : vars) Cvar_RegisterVariable(&v);
    COM_AddGameDirectory("/Torvi II/data1");
}

// Blocks in use, not bytes: a block may be handed out whole, a little larger
// than asked, depending on what lies around it.
int ZoneBlocksInUse() {
    int used = 0;
    for (ZoneBlock* b = Zone_Main->blocklist.next; b != &Zone_Main->blocklist; b = b->next)
        if (b->tag) used++;
    return used;
}

// Leaves nothing of one input behind for the next: the aliases go back to
// the zone and the variables to their defaults.
void Forget() {
    while (Cmd_Aliases) {
        CommandAlias* a = Cmd_Aliases;
        Cmd_Aliases = a->next;
        Z_Free(a->value);
        Z_Free(a);
    }
    for (size_t i = 0; i < sizeof vars / sizeof vars[0]; i++) Cvar_Set(vars[i].name, defaults[i]);
    SZ_Clear(&Cmd_Text);
    Cmd_WaitFlag = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Init();
        ready = true;
    }
    if (size > 3 * (size_t)CMD_BUFFER_SIZE) return 0;
    const int zone_used = ZoneBlocksInUse();
    const int32_t hunk_used = Hunk_LowUsed;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The tokenizer on the whole text, terminator and all.
    Cmd_Tokenize(text.c_str());
    Check(Cmd_Argc() >= 0 && Cmd_Argc() <= CMD_MAX_ARGS);
    for (int i = 0; i < Cmd_Argc(); i++) Check(strlen(Cmd_Argv(i)) < (size_t)COM_TOKEN_SIZE);
    Check(Cmd_Argv(Cmd_Argc())[0] == 0);
    const char* rest = Cmd_Args();
    if (rest[0]) {
        // The argument text is the tail of the input.
        Check(rest >= text.c_str() && rest < text.c_str() + text.size());
        Check(Cmd_Argc() >= 1);
    }

    // The same bytes as command text, a few frames' worth.
    Cbuf_AddText(text.c_str());
    Check(Cmd_Text.cursize >= 0 && Cmd_Text.cursize <= Cmd_Text.maxsize);
    for (int frame = 0; frame < 8 && Cmd_Text.cursize > 0; frame++) {
        Cbuf_Execute();
        Check(Cmd_Text.cursize >= 0 && Cmd_Text.cursize <= Cmd_Text.maxsize);
    }
    for (const Cvar& v : vars) Check(v.value == COM_Atof(v.text));
    // Scripts are loaded onto the hunk only while they are queued.
    Check(Hunk_LowUsed == hunk_used);

    Forget();
    Z_CheckHeap();
    Check(ZoneBlocksInUse() == zone_used);
    return 0;
}
