// A server ready to spawn levels: the engine fixture's device, heap and data
// folder, the host, program, model and server variables and commands, the
// client slots and the host's level mark, as host start-up leaves them.
// Levels come from the box compiler, programs from the assembler with the
// sample program's pieces.
//
// The benchmarks (no GoogleTest) define ENGINE_FIXTURE_NO_GTEST before
// including it and use the free functions only.
#pragma once

#ifndef ENGINE_FIXTURE_NO_GTEST
#include <gtest/gtest.h>
#endif

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "net/net.h"
#include "tests/engine_fixture.h"
#include "tools/box_compiler.h"
#include "tools/mdl_writer.h"
#include "tools/sample_data.h"
#include "tools/sample_progs.h"

// Reads the messages a server wrote into a buffer.
struct MessageCursor {
    const uint8_t* data;
    int32_t size;
    int32_t at = 0;
    bool bad = false;

    explicit MessageCursor(const sizebuf& buf) : data(buf.data), size(buf.cursize) {}
    bool AtEnd() const { return at >= size; }
    int Byte() {
        if (at + 1 > size) return bad = true, -1;
        return data[at++];
    }
    int Short() {
        if (at + 2 > size) return bad = true, -1;
        const int v = (int16_t)(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    int32_t Long() {
        if (at + 4 > size) return bad = true, -1;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= (uint32_t)data[at + i] << (8 * i);
        at += 4;
        return (int32_t)v;
    }
    float Coord() { return Short() * (1.0f / 8); }
    float Angle() { return (int8_t)Byte() * (360.0f / 256); }
    std::string String() {
        std::string s;
        while (at < size && data[at]) s += (char)data[at++];
        if (at >= size) bad = true;
        else at++;
        return s;
    }
};

struct Baseline {
    int entity, model, frame, colormap, skin, scale, drawflags, abslight;
    float origin[3], angles[3];
};

// On a started engine (TestEngine_Start), what host start-up does for a
// server: the command buffer, host variables, program, model and server
// modules, `maxclients` players in at least four client slots and the host's
// level mark; and the player model the sample program precaches. False when
// the model could not be written.
inline bool TestServer_Start(int32_t maxclients) {
    memset(&SV_State, 0, sizeof SV_State);
    memset(&SV_Persistent, 0, sizeof SV_Persistent);
    // The model table outlives a test's heap.
    for (Model& m : mod_known) m = Model{};
    mod_numknown = 0;
    cls.state = CS_DEDICATED;
    Cbuf_Init();
    Cmd_Init();
    Host_RegisterVariables();
    Cvar_RegisterVariable(&hostname);
    PR_Init();
    Mod_Init();
    SV_Init();
    SV_Persistent.maxclients = maxclients;
    SV_Persistent.slot_count = maxclients < 4 ? 4 : maxclients;
    SV_Persistent.clients = static_cast<ClientSlot*>(
        Hunk_Alloc((int64_t)SV_Persistent.slot_count * (int64_t)sizeof(ClientSlot), "clients"));
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    Host_LevelMark = Hunk_CurrentLowMark();
    return TestEngine_WriteData("models/player.mdl", MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION)));
}

// Clears the server's records and the model table before the engine stops.
inline void TestServer_Stop() {
    memset(&SV_State, 0, sizeof SV_State);
    memset(&SV_Persistent, 0, sizeof SV_Persistent);
    Host_LevelMark = 0;
    cls.state = CS_DISCONNECTED;
    for (Model& m : mod_known) m = Model{};
    mod_numknown = 0;
}

#ifndef ENGINE_FIXTURE_NO_GTEST

class ServerTest : public EngineTest {
protected:
    int32_t maxclients = 1;

    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(TestServer_Start(maxclients)) << "models/player.mdl";
    }
    void TearDown() override {
        TestServer_Stop();
        EngineTest::TearDown();
    }

    // The sample program, with whatever `extra` adds.
    void WriteProgs(const std::function<void(ProgsAsm*)>& extra = {}) {
        ProgsAsm as;
        SampleProgs_Begin(&as);
        if (extra) extra(&as);
        const std::vector<uint8_t> bytes = ProgsAsm_Write(&as);
        ASSERT_TRUE(as.error.empty()) << as.error;
        WriteData("progs.dat", bytes);
    }
    void WriteLevel(const std::string& name, const BoxLevel& level) {
        const std::vector<uint8_t> bytes = BoxCompiler_Compile(level);
        ASSERT_FALSE(bytes.empty());
        WriteData("maps/" + name + ".bsp", bytes);
    }
    // A one-room level with the given entity text.
    void WriteRoom(const std::string& name, const std::string& entities) {
        BoxLevel level = BoxCompiler_OneRoom();
        level.entities = entities;
        WriteLevel(name, level);
    }

    float Global(const char* name) {
        ProgsDef* def = ED_FindGlobal(name);
        EXPECT_NE(nullptr, def) << name;
        return def ? pr_globals[def->ofs] : 0;
    }

    // Every baseline message of the signon buffer, in order.
    static std::vector<Baseline> SignonBaselines() {
        std::vector<Baseline> out;
        MessageCursor m(SV_State.signon);
        while (!m.AtEnd() && !m.bad) {
            if (m.Byte() != svc_spawnbaseline) {
                ADD_FAILURE() << "not a baseline at " << m.at - 1;
                break;
            }
            Baseline b{};
            b.entity = m.Short();
            b.model = m.Short();
            b.frame = m.Byte();
            b.colormap = m.Byte();
            b.skin = m.Byte();
            b.scale = m.Byte();
            b.drawflags = m.Byte();
            b.abslight = m.Byte();
            for (int i = 0; i < 3; i++) {
                b.origin[i] = m.Coord();
                b.angles[i] = m.Angle();
            }
            out.push_back(b);
        }
        EXPECT_FALSE(m.bad);
        return out;
    }
};

#endif
