// One server step of sends with the edict array full: 16 spawned clients in
// the grid level, each given its frame datagram (client data and the entity
// updates of the 600 edicts, seen from its own cell). Every entity moves a
// little between steps and every client acknowledges each frame, so each
// step writes deltas against a fresh reference. The sends go to the
// networking's send observer hook, which drops them.
#define ENGINE_FIXTURE_NO_GTEST
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/cvar.h"
#include "core/host.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/sv_send.h"
#include "net/net.h"
#include "tests/engine_fixture.h"
#include "tests/server/server_fixture.h"
#include "tools/box_compiler.h"
#include "tools/sample_progs.h"

namespace {

constexpr int kGrid = 6;
constexpr float kCell = 96;
constexpr int kClients = 16;

bsocket sockets[kClients];

// The send observer hook takes sends to the connections the networking did not open;
// only their size is kept.
int64_t sent_bytes;
void DropSend(bsocket*, const sizebuf* data, bool reliable) {
    if (!reliable) sent_bytes += data->cursize;
}

uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}

// A point in one of the open cells (even column and row), away from the pillars.
void OpenPoint(uint32_t* seed, float z, float* out) {
    const int cx = 2 * (int)(Next(seed) % (kGrid + 1)), cy = 2 * (int)(Next(seed) % (kGrid + 1));
    out[0] = (float)cx * kCell + 20 + (float)(Next(seed) % 56);
    out[1] = (float)cy * kCell + 20 + (float)(Next(seed) % 56);
    out[2] = z;
}

void Populate() {
    uint32_t seed = 777;
    const int32_t model = ED_Vars(EDICT_NUM(0))->model_name;
    while (SV_State.num_edicts < SV_State.max_edicts) {
        Edict* e = ED_Alloc();
        EntityFields* v = ED_Vars(e);
        v->model_index = 1;
        v->model_name = model;
        v->solid = SOLID_NOT;
        for (int i = 0; i < 3; i++) {
            v->mins[i] = -8;
            v->maxs[i] = 8;
        }
        OpenPoint(&seed, 40, v->origin);
        v->angles[1] = (float)(Next(&seed) % 360);
        v->frame = (float)(Next(&seed) % 4);
        switch (NUM_FOR_EDICT(e) % 4) {
        case 0: v->movetype = MOVETYPE_STEP; v->flags = FL_MONSTER; break;
        case 1: v->movetype = MOVETYPE_FLYMISSILE; break;
        default: break;
        }
        SV_LinkEdict(e, 0);
    }
    SV_CreateBaselines();
}

void AddClients() {
    uint32_t seed = 99;
    for (int i = 0; i < kClients; i++) {
        ClientSlot* c = &SV_Persistent.clients[i];
        c->connection = &sockets[i];
        SV_ConnectClient(i);
        c->spawned = 1;
        Edict* player = c->player_entity;
        EntityFields* v = ED_Vars(player);
        v->flags = FL_CLIENT;
        v->view_offset[2] = 22;
        v->mins[0] = v->mins[1] = -16;
        v->maxs[0] = v->maxs[1] = 16;
        v->mins[2] = -24;
        v->maxs[2] = 32;
        OpenPoint(&seed, 24, v->origin);
        SV_LinkEdict(player, 0);
    }
}

bool EnsureLevel() {
    static int ready = 0;
    if (ready) return ready > 0;
    ready = -1;
    TestEngineOptions options;
    options.memory = 32 << 20;
    options.tag = "bench-send";
    options.console = false;
    TestEngine_Start(options);
    if (!TestServer_Start(kClients)) return false;
    Cvar_Set("developer", "0");
    ProgsAsm as;
    SampleProgs_Begin(&as);
    if (!TestEngine_WriteData("progs.dat", ProgsAsm_Write(&as))) return false;
    if (!TestEngine_WriteData("maps/grid.bsp", BoxCompiler_Compile(BoxCompiler_PillarGrid(kGrid)))) return false;
    SpawnServer("grid", nullptr);
    if (!SV_State.active) return false;
    NET_SendObserver = DropSend;
    Populate();
    AddClients();
    ready = 1;
    return true;
}

// Every client has what it was sent; every entity moves half a unit along x.
void NextStep(int step) {
    for (int i = 0; i < kClients; i++) {
        ClientSlot* c = &SV_Persistent.clients[i];
        c->acknowledged_frame = c->current_frame_slot;
        c->acknowledged_sequence = c->frame_sequence;
        SZ_Clear(&c->message);
    }
    const float dx = (step & 1) ? 0.5f : -0.5f;
    for (int32_t n = kClients + 1; n < SV_State.num_edicts; n++) ED_Vars(EDICT_NUM(n))->origin[0] += dx;
}

void BM_SendStep(benchmark::State& state) {
    if (!EnsureLevel()) {
        state.SkipWithError("the grid level did not spawn");
        return;
    }
    int step = 0;
    int64_t datagrams = 0;
    sent_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NextStep(step++);
        state.ResumeTiming();
        for (int i = 0; i < kClients; i++) {
            Host_CurrentClient = &SV_Persistent.clients[i];
            SV_SendClientDatagram(Host_CurrentClient);
        }
        datagrams += kClients;
    }
    state.counters["edicts"] = (double)SV_State.num_edicts;
    state.counters["clients"] = kClients;
    state.counters["datagram_bytes"] = datagrams ? (double)sent_bytes / (double)datagrams : 0;
    state.SetItemsProcessed(datagrams);
}
BENCHMARK(BM_SendStep)->Unit(benchmark::kMicrosecond);

}  // namespace
