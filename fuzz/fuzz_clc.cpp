// Client-to-server messages: arbitrary bytes are handed to the server as what
// one client sent, and read with SV_ReadClientMessage for that client's slot.
// The first byte chooses the slot's rights and how the connection ends; the
// rest is a series of messages, each a length byte and that many bytes, every
// one in a block of exactly its size. Checks that no read leaves the message,
// that the other client's slot and player are never touched and that every
// read ends; any fatal error is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/host.h"
#include "core/msg.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/sv_user.h"
#include "net/net.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"
#include "tools/progs_asm.h"

namespace {

constexpr int32_t kMemory = 8 << 20;
constexpr uint8_t kPrivileged = 0x1;
constexpr uint8_t kFailsAtEnd = 0x2;
constexpr uint8_t kSpawned = 0x4;

bool ready;
ClientSlot slots[2];
bsocket sockets[2];
std::vector<std::vector<uint8_t>> messages;
size_t next_message;
bool fails_at_end;
std::vector<uint8_t> current;  // the message being read, exactly its size

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int NextMessage(bsocket* connection) {
    Check(connection == &sockets[0]);
    if (next_message == messages.size()) return fails_at_end ? -1 : 0;
    current = messages[next_message++];
    net_message = sizebuf{};
    net_message.data = current.empty() ? nullptr : current.data();
    net_message.maxsize = (int32_t)current.size();
    net_message.cursize = (int32_t)current.size();
    return 1;
}

int commands_run;
void Command_f() {
    commands_run++;
    Check(Cmd_Source == CMDSRC_CLIENT);
}

void Setup() {
    TestEngine_StartForFuzzing(kMemory, "fuzz-clc");
    Cbuf_Init();
    Cmd_Init();
    for (const char* name : {"say", "say_team", "status", "name", "ping"}) Cmd_AddCommand(name, Command_f);
    developer.value = 1;

    ProgsAsm as;
    ProgsAsm_Init(&as, PROGS_LAYOUT_111);
    if (!TestEngine_LoadProgs(&as).empty()) abort();
    TestEngine_AllocEdicts(3);
    SV_Persistent.maxclients = 2;
    SV_Persistent.slot_count = 2;
    SV_Persistent.clients = slots;
    NET_MessageSource = NextMessage;
    ready = true;
}

void PrepareSlot(int i, bool privileged, bool spawned) {
    ClientSlot* c = &slots[i];
    memset(c, 0, sizeof *c);
    c->active = 1;
    c->spawned = spawned;
    c->privileged = privileged;
    c->connection = &sockets[i];
    c->player_entity = EDICT_NUM(i + 1);
    c->message = {1, 0, c->message_buffer, MAX_CLIENT_MESSAGE, 0};
    c->datagram = {0, 0, c->datagram_buffer, MAX_DATAGRAM, 0};
    ED_ClearEdict(c->player_entity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) Setup();
    if (size < 1 || size > 1 << 15) return 0;
    const uint8_t flags = data[0];
    messages.clear();
    next_message = 0;
    fails_at_end = flags & kFailsAtEnd;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        messages.emplace_back(data + at, data + at + take);
        at += take;
    }

    PrepareSlot(0, flags & kPrivileged, flags & kSpawned);
    PrepareSlot(1, false, true);
    static ClientSlot other_before;
    memcpy(&other_before, &slots[1], sizeof other_before);
    std::vector<uint8_t> other_player(pr_edict_size);
    memcpy(other_player.data(), EDICT_NUM(2), (size_t)pr_edict_size);

    Host_CurrentClient = &slots[0];
    SV_Player = slots[0].player_entity;
    SZ_Clear(&Cmd_Text);
    const bool keep = SV_ReadClientMessage();

    Check(MSG_ReadCount >= 0 && MSG_ReadCount <= net_message.cursize);
    // Keeping the client means every message was read to its end.
    if (keep) Check(next_message == messages.size() && !fails_at_end);
    Check(!memcmp(&other_before, &slots[1], sizeof other_before));
    Check(!memcmp(other_player.data(), EDICT_NUM(2), (size_t)pr_edict_size));
    Check(Cmd_Text.cursize >= 0 && Cmd_Text.cursize <= Cmd_Text.maxsize);
    return 0;
}
