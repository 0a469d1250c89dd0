// Builtin tests that look at what the server sends: the server's datagram,
// reliable datagram and signon buffer on their own areas (none may
// overflow), the command buffer, and server records that start clear.
#pragma once

#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/msg.h"
#include "game/server.h"
#include "tests/builtins/builtins_fixture.h"

struct ServerBuffersTest : BuiltinsTest {
    void SetUp() override {
        BuiltinsTest::SetUp();
        memset(&SV_State, 0, sizeof SV_State);
        SV_Persistent = ServerPersistent{};
        SV_ObjectiveMask[0] = SV_ObjectiveMask[1] = 0;
        pr_trace_on = 0;
        Host_CurrentClient = nullptr;
        Cbuf_Init();
        Point(&SV_State.datagram, SV_State.datagram_buffer, sizeof SV_State.datagram_buffer);
        Point(&SV_State.reliable_datagram, SV_State.reliable_datagram_buffer, sizeof SV_State.reliable_datagram_buffer);
        Point(&SV_State.signon, SV_State.signon_buffer, sizeof SV_State.signon_buffer);
    }

    static void Point(sizebuf* buf, uint8_t* data, size_t size) {
        *buf = sizebuf{};
        buf->data = data;
        buf->maxsize = (int32_t)size;
    }
    static std::string Bytes(const sizebuf& buf) {
        return std::string(reinterpret_cast<const char*>(buf.data), (size_t)buf.cursize);
    }
    static std::string CommandText() { return Bytes(Cmd_Text); }
};

// Expected message bytes, built with the same codec the engine writes with.
struct Wire {
    uint8_t data[1024];
    sizebuf buf{0, 0, data, (int32_t)sizeof data, 0};
    Wire& Byte(int v) { MSG_WriteByte(&buf, v); return *this; }
    Wire& Char(int v) { MSG_WriteChar(&buf, v); return *this; }
    Wire& Short(int v) { MSG_WriteShort(&buf, v); return *this; }
    Wire& Long(int v) { MSG_WriteLong(&buf, v); return *this; }
    Wire& Float(float v) { MSG_WriteFloat(&buf, v); return *this; }
    Wire& Coord(float v) { MSG_WriteCoord(&buf, v); return *this; }
    Wire& Coords(float x, float y, float z) { return Coord(x).Coord(y).Coord(z); }
    Wire& Angle(float v) { MSG_WriteAngle(&buf, v); return *this; }
    Wire& String(const char* v) { MSG_WriteString(&buf, v); return *this; }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(data), (size_t)buf.cursize); }
};
