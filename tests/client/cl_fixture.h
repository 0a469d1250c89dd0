// A started client on a test engine: the client's start-up run, the shared
// receive buffer in place, and a connection whose incoming messages come from
// a queue and whose sends are kept, so a test plays the server's part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "net/net.h"
#include "tests/client/message_builder.h"
#include "tests/engine_fixture.h"

struct SentMessage {
    std::vector<uint8_t> bytes;
    bool reliable;
};

struct ClientTest : EngineTest {
    static inline ClientTest* current;
    static inline uint8_t receive[NET_MAXMESSAGE];
    bsocket server{};                           // the client's end of the connection
    std::vector<std::vector<uint8_t>> incoming;  // what the server sends next
    size_t next_incoming = 0;
    int after_incoming = 0;                      // the result once the queue is empty
    std::vector<SentMessage> sent;

    void SetUp() override {
        EngineTest::SetUp();
        current = this;
        net_message = sizebuf{0, 0, receive, (int32_t)sizeof receive, 0};
        Cbuf_Init();
        Cmd_Init();
        CL_Startup();
        NET_MessageSource = [](bsocket*) -> int {
            ClientTest* t = current;
            if (t->next_incoming == t->incoming.size()) return t->after_incoming;
            const std::vector<uint8_t>& m = t->incoming[t->next_incoming++];
            memcpy(net_message.data, m.data(), m.size());
            net_message.cursize = (int32_t)m.size();
            return 1;
        };
        NET_SendObserver = [](bsocket*, const sizebuf* data, bool reliable) {
            current->sent.push_back({{data->data, data->data + data->cursize}, reliable});
        };
    }
    void TearDown() override {
        current = nullptr;
        EngineTest::TearDown();
    }

    // Connected to the queue's server at a signon stage.
    void Connect(int signon = 0) {
        cls.netcon = &server;
        cls.state = CS_CONNECTED;
        cls.signon = signon;
    }
    static void Local(const std::string& line) { Cmd_ExecuteLine(line.c_str(), CMDSRC_LOCAL); }
    static std::vector<uint8_t> Queued() { return {cls.message.data, cls.message.data + cls.message.cursize}; }
    // The fatal error's text an action ends in.
    std::string FatalOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const DeviceExit& exit) {
            TestEngine_ResetErrors();
            return exit.message;
        }
        ADD_FAILURE() << "no fatal error";
        return "";
    }
};

// clc_command followed by the text and its zero.
inline std::vector<uint8_t> CommandBytes(const std::string& text) {
    // Sized once and filled in place: growing a one-byte vector by insert
    // draws a false out-of-bounds warning from gcc's optimiser.
    std::vector<uint8_t> out(text.size() + 2, 0);
    out[0] = 4;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}
