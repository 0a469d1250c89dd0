// The connection layer on a started engine: command buffer, commands and the
// variables it touches, client slots as host start-up makes them, and a fake
// network driver in row 1 (queued connections and messages in, every call
// logged) so the layer runs without sockets.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/zone.h"
#include "game/server.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "platform/dev_test.h"
#include "tests/engine_fixture.h"

// What the fake row does and what it was asked.
struct FakeDriver {
    int init_result = 0;
    std::vector<std::string> log;               // one line per call
    std::deque<bool> pending;                   // accepts: true gives a new connection
    std::deque<int> results;                    // GetMessage results; empty: 0
    std::vector<HostCacheEntry> servers;        // what a search hears
    std::string accepts_host;                   // Connect succeeds for this host
    int can_send = 1;
    int send_result = 1;
};
inline FakeDriver fake;

inline std::string FakeName(bsocket* c) { return c ? c->address_text : "none"; }

inline int Fake_Init() {
    fake.log.push_back("init");
    return fake.init_result;
}
inline void Fake_Listen(int on) { fake.log.push_back("listen " + std::to_string(on)); }
inline void Fake_SearchForHosts(int send) {
    fake.log.push_back("search " + std::to_string(send));
    if (send) return;
    for (const HostCacheEntry& s : fake.servers) {
        bool known = false;
        for (int i = 0; i < server_list_count; i++) known |= !strcmp(server_list[i].name, s.name);
        if (!known && server_list_count < HOSTCACHESIZE) server_list[server_list_count++] = s;
    }
}
inline bsocket* Fake_NewConnection(const char* text) {
    bsocket* c = NET_NewBSocket();
    if (c) snprintf(c->address_text, sizeof c->address_text, "%s", text);
    return c;
}
inline bsocket* Fake_Connect(const char* host) {
    fake.log.push_back(std::string("connect ") + host);
    return fake.accepts_host == host ? Fake_NewConnection(host) : nullptr;
}
inline bsocket* Fake_CheckNewConnections() {
    if (fake.pending.empty()) return nullptr;
    const bool give = fake.pending.front();
    fake.pending.pop_front();
    return give ? Fake_NewConnection("10.0.0.5:26900") : nullptr;
}
inline int Fake_GetMessage(bsocket* c) {
    if (fake.results.empty()) return 0;
    const int r = fake.results.front();
    fake.results.pop_front();
    if (r > 0) {
        SZ_Clear(&net_message);
        const char* text = r == 1 ? "reliable" : "unreliable";
        SZ_Write(&net_message, text, (int32_t)strlen(text));
    }
    return r;
}
inline int Fake_SendMessage(bsocket* c, sizebuf* data) {
    fake.log.push_back("send " + FakeName(c));
    return fake.send_result;
}
inline int Fake_SendUnreliableMessage(bsocket* c, sizebuf* data) {
    fake.log.push_back("unreliable " + FakeName(c));
    return fake.send_result;
}
inline int Fake_CanSendMessage(bsocket* c) { return fake.can_send; }
inline int Fake_CanSendUnreliableMessage(bsocket* c) { return 1; }
inline void Fake_Close(bsocket* c) { fake.log.push_back("close " + FakeName(c)); }
inline void Fake_Shutdown() { fake.log.push_back("shutdown"); }

inline HostCacheEntry FakeServer(const char* name, const char* connect_name, int users, int max_users) {
    HostCacheEntry e{};
    snprintf(e.name, sizeof e.name, "%.15s", name);
    snprintf(e.map, sizeof e.map, "%s", "e1m1");
    snprintf(e.connect_name, sizeof e.connect_name, "%s", connect_name);
    e.users = users;
    e.max_users = max_users;
    e.driver = 1;
    e.landriver = 0;
    return e;
}

class NetTest : public EngineTest {
protected:
    std::vector<const char*> argv{""};

    void SetUp() override {
        EngineTest::SetUp();
        // 100 us a read: searches and send-to-all waits finish in a few thousand reads.
        DevTest_UseVirtualClock(1000000, 100);
        fake = FakeDriver();
        Cbuf_Init();
        Cmd_Init();
        Cvar_RegisterVariable(&deathmatch);
        net_drivers[1] = {"Fake",
                          0,
                          Fake_Init,
                          Fake_Listen,
                          Fake_SearchForHosts,
                          Fake_Connect,
                          Fake_CheckNewConnections,
                          Fake_GetMessage,
                          Fake_SendMessage,
                          Fake_SendUnreliableMessage,
                          Fake_CanSendMessage,
                          Fake_CanSendUnreliableMessage,
                          Fake_Close,
                          Fake_Shutdown,
                          0};
        Slots(1, false);
    }

    // Client slots as host start-up sizes them, and whether this is a dedicated server.
    void Slots(int maxclients, bool dedicated) {
        cls.state = dedicated ? CS_DEDICATED : CS_DISCONNECTED;
        SV_Persistent.maxclients = maxclients;
        SV_Persistent.slot_count = maxclients < 4 ? 4 : maxclients;
        SV_Persistent.clients = static_cast<ClientSlot*>(
            Hunk_Alloc((int64_t)SV_Persistent.slot_count * (int64_t)sizeof(ClientSlot), "clients"));
    }
    void Args(std::vector<const char*> words) {
        argv = {""};
        argv.insert(argv.end(), words.begin(), words.end());
        COM_InitArgv((int)argv.size(), argv.data());
    }
    void Run(const char* line) {
        Cbuf_AddText(line);
        Cbuf_Execute();
    }
    // Device seconds jump ahead (the virtual counter runs at 1 MHz).
    void Advance(double seconds) { DevTest_SetCounter(DevTest_Counter() + (uint64_t)(seconds * 1e6)); }
    std::string Log() {
        std::string all;
        for (const std::string& line : fake.log) all += line + "\n";
        return all;
    }
    static sizebuf Message(uint8_t* storage, int size, const char* text) {
        sizebuf b = {0, 0, storage, size, 0};
        SZ_Write(&b, text, (int32_t)strlen(text));
        return b;
    }
};
