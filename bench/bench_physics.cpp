// One server physics step with the edict array full: 600 edicts of mixed
// movement types (falling boxes, bouncing missiles, flyers, stepping monsters
// and idle entities that think, noclip movers) in the open cells of the grid
// level. Every iteration starts from the same placement, so each measures the
// same step.
#define ENGINE_FIXTURE_NO_GTEST
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/cvar.h"
#include "core/host.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "tests/engine_fixture.h"
#include "tests/server/server_fixture.h"
#include "tools/box_compiler.h"
#include "tools/sample_progs.h"

namespace {

// Builds a level and a small think function, fills the edict array once, then times SV_Physics
// over and over. Populate writes the fields that stay fixed straight into each edict and records
// the moving ones in placements. Restore copies those back with the clock stopped, so it must run
// before each step. EnsureLevel does the set-up on the first call and remembers whether it worked.
constexpr int kGrid = 6;
constexpr float kCell = 96;

// The state put back before each step. The edict is kept by number and looked up again with
// EDICT_NUM. A movement case that relies on another changing field needs it added here and in
// Restore.
struct Placement {
    int32_t number;
    float origin[3], velocity[3];
    int32_t flags;
    float next_think;
};
std::vector<Placement> placements;

// A linear congruential step. The low 8 bits are dropped because in such a generator they repeat
// after short periods.
uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}
// Uses 16 bits of the draw, and both ends can occur: 0 gives low, 65535 gives high.
float Random(uint32_t* seed, float low, float high) {
    return low + (float)(Next(seed) & 0xFFFF) / 65535.0f * (high - low);
}

// A think that asks to think again next frame: self.next_think = time + 0.05.
void AddThink(ProgsAsm* as) {
    ProgsAsm_BeginFunction(as, "bench_think");
    const int32_t when = ProgsAsm_Local(as, "when", EV_FLOAT);
    const int32_t pointer = ProgsAsm_Local(as, "pointer", EV_POINTER);
    ProgsAsm_Op(as, OP_ADD_F, ProgsAsm_Sym(as, "level_time"), ProgsAsm_Float(as, 0.05f), when);
    // OP_ADDRESS yields a pointer to the field, which the store below writes through.
    ProgsAsm_Op(as, OP_ADDRESS, ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_FieldRef(as, "next_think"), pointer);
    ProgsAsm_Op(as, OP_STOREP_F, when, pointer);
    ProgsAsm_EndFunction(as);
}

// All sizes are given as positive distances from the origin: 16, 24, 32 gives mins -16 -16 -24 and
// maxs 16 16 32.
void SetBox(EntityFields* v, float half_width, float below, float above) {
    v->mins[0] = v->mins[1] = -half_width;
    v->maxs[0] = v->maxs[1] = half_width;
    v->mins[2] = -below;
    v->maxs[2] = above;
}

// Fills the edict array after the level's own entities, by movement type in turn.
void Populate(int32_t think) {
    // A fixed seed gives the same layout in every run. Adding or reordering draws changes all
    // entities after that point.
    uint32_t seed = 4242;
    int k = 0;
    while (SV_State.num_edicts < SV_State.max_edicts) {
        Edict* e = ED_Alloc();
        EntityFields* v = ED_Vars(e);
        // The open cells are those of even column and row.
        const int cx = 2 * (int)(Next(&seed) % (kGrid + 1)), cy = 2 * (int)(Next(&seed) % (kGrid + 1));
        Placement p{};
        p.number = NUM_FOR_EDICT(e);
        // The remainder runs from 0 to 6, so cx is even from 0 to 12. Keeping 20 units off the
        // cell's sides, cx = 2 gives x from 212 to 268.
        p.origin[0] = cx * kCell + Random(&seed, 20, kCell - 20);
        p.origin[1] = cy * kCell + Random(&seed, 20, kCell - 20);
        v->solid = SOLID_BBOX;
        switch (k++ % 6) {
        case 0:
            v->movetype = MOVETYPE_TOSS;
            SetBox(v, 8, 8, 8);
            p.origin[2] = Random(&seed, 30, 100);
            p.velocity[0] = Random(&seed, -200, 200);
            p.velocity[1] = Random(&seed, -200, 200);
            break;
        case 1:
            v->movetype = MOVETYPE_BOUNCEMISSILE;
            v->solid = SOLID_BBOX;
            p.origin[2] = Random(&seed, 20, 100);
            p.velocity[0] = Random(&seed, -600, 600);
            p.velocity[1] = Random(&seed, -600, 600);
            p.velocity[2] = Random(&seed, -100, 100);
            break;
        case 2:
            v->movetype = MOVETYPE_FLY;
            SetBox(v, 16, 24, 32);
            p.origin[2] = 64;
            p.velocity[0] = Random(&seed, -300, 300);
            p.velocity[1] = Random(&seed, -300, 300);
            break;
        case 3:
            v->movetype = MOVETYPE_STEP;
            v->solid = SOLID_SLIDEBOX;
            SetBox(v, 16, 24, 32);
            // The box reaches 24 below the origin, so its bottom sits 0.03125 above height 0.
            p.origin[2] = 24.03125f;
            p.flags = FL_ONGROUND | FL_MONSTER;
            // Only a mark that this entity thinks; Restore replaces the value with the current
            // server time.
            p.next_think = 1;
            break;
        case 4:
            v->movetype = MOVETYPE_NONE;
            v->solid = SOLID_NOT;
            p.origin[2] = 40;
            p.next_think = 1;
            break;
        default:
            v->movetype = MOVETYPE_NOCLIP;
            v->solid = SOLID_NOT;
            p.origin[2] = 64;
            p.velocity[0] = Random(&seed, -100, 100);
            break;
        }
        if (p.next_think) v->on_think = think;
        placements.push_back(p);
    }
}

// Puts every entity back where Populate placed it, thinking due this frame.
void Restore() {
    for (const Placement& p : placements) {
        Edict* e = EDICT_NUM(p.number);
        EntityFields* v = ED_Vars(e);
        for (int i = 0; i < 3; i++) {
            v->origin[i] = p.origin[i];
            v->velocity[i] = p.velocity[i];
            v->angles[i] = 0;
        }
        v->flags = (float)p.flags;
        // Taken from the clock as it stands now, so the think stays due however far earlier steps
        // moved the time.
        v->next_think = p.next_think ? (float)SV_State.time : 0;
        // Linked after the origin is written, since the link records where the entity is.
        SV_LinkEdict(e, 0);
    }
}

// Zero means not tried, -1 failed and 1 ready. The value is set to -1 before any work, so an early
// return leaves the failure recorded and later calls do not start the engine again.
bool EnsureLevel() {
    static int ready = 0;
    if (ready) return ready > 0;
    ready = -1;
    TestEngineOptions options;
    options.memory = 24 << 20;
    options.tag = "bench-physics";
    options.console = false;
    TestEngine_Start(options);
    if (!TestServer_Start(1)) return false;
    Cvar_Set("developer", "0");
    ProgsAsm as;
    SampleProgs_Begin(&as);
    AddThink(&as);
    if (!TestEngine_WriteData("progs.dat", ProgsAsm_Write(&as))) return false;
    if (!TestEngine_WriteData("maps/grid.bsp", BoxCompiler_Compile(BoxCompiler_PillarGrid(kGrid)))) return false;
    // Both data files must be written before this, and the edict array is filled only once the
    // level is active.
    SpawnServer("grid", nullptr);
    if (!SV_State.active) return false;
    Populate(ProgsAsm_FunctionIndex(&as, "bench_think"));
    ready = 1;
    return true;
}

void BM_PhysicsStep(benchmark::State& state) {
    if (!EnsureLevel()) {
        state.SkipWithError("the grid level did not spawn");
        return;
    }
    // Matches the 0.05 that the think adds to the level time.
    Host_FrameTime = 0.05;
    for (auto _ : state) {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        SV_Physics();
    }
    state.counters["edicts"] = (double)SV_State.num_edicts;
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

}  // namespace
