// Physics on a box level: the builtins fixture's level and program (every
// builtin declared) with the server's buffers, plus the physics variables at
// their defaults, entities made in one call, game-logic functions that say
// who ran them, and server frames of a chosen frame time.
//
// Use: derive from PhysicsTest; change `level`, `maxclients`, add functions
// (Reporter, Printer) and Bind hooks before Load(); then Spawn entities and
// run Frames().
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "core/cvar.h"
#include "core/host.h"
#include "game/server.h"
#include "game/sv_phys.h"
#include "game/world.h"
#include "tests/builtins/server_buffers_fixture.h"
#include "tests/test_support.h"

// What an entity starts as; fields left out stay 0.
struct EntityShape {
    const char* class_name = "thing";
    float movetype = MOVETYPE_NONE;
    float solid = SOLID_NOT;
    Vec3 origin = {0, 0, 0};
    Vec3 mins = {0, 0, 0};
    Vec3 maxs = {0, 0, 0};
    Vec3 velocity = {0, 0, 0};
    int flags = 0;
};

struct PhysicsTest : ServerBuffersTest {
    std::set<std::string> bound_hooks;

    void SetUp() override {
        ServerBuffersTest::SetUp();
        for (Cvar* v : {&sv_maxvelocity, &sv_gravity, &sv_nostep}) Cvar_RegisterVariable(v);
        Host_FrameTime = 0.1;
    }

    // The builtins fixture's level, with the world named "world" for the reporters.
    // The frame hooks a test did not bind get an empty function: the engine
    // runs them every frame, and function 0 is an error.
    void Load() {
        for (const char* hook : {"on_frame_start", "on_player_pre_think", "on_player_post_think"}) {
            if (bound_hooks.count(hook)) continue;
            const std::string name = std::string("empty_") + hook;
            Function(name.c_str(), [] {});
            Bind(hook, name.c_str());
        }
        BuiltinsTest::Load();
        Ent(0)->class_name = PR_EngineString(ED_NewString("world"));
    }

    // ---- Game logic -------------------------------------------------------------------

    // A function that prints "<tag> <self's class> <other's class>\n".
    void Reporter(const char* name, const char* tag) {
        Function(name, [&] {
            const int32_t self_class = ProgsAsm_Local(&as, "self_class", EV_STRING);
            const int32_t other_class = ProgsAsm_Local(&as, "other_class", EV_STRING);
            const int32_t class_field = ProgsAsm_FieldRef(&as, "class_name");
            ProgsAsm_Op(&as, OP_INDIRECT_S, ProgsAsm_Sym(&as, "subject_entity"), class_field, self_class);
            ProgsAsm_Op(&as, OP_INDIRECT_S, ProgsAsm_Sym(&as, "other_entity"), class_field, other_class);
            DebugPrint({Str(tag), Str(" "), self_class, Str(" "), other_class, Str("\n")});
        });
    }
    // A function that prints the text.
    void Printer(const char* name, const char* text) {
        Function(name, [&] { DebugPrint({Str(text)}); });
    }
    // A function that removes its subject.
    void Remover(const char* name) {
        Function(name, [&] { ProgsAsm_Call(&as, "PF_Remove", {ProgsAsm_Sym(&as, "subject_entity")}); });
    }
    // A system-global hook (on_frame_start ...) bound to a function; before Load().
    void Bind(const char* hook, const char* function) {
        bound_hooks.insert(hook);
        ProgsAsm_SetInt(&as, ProgsAsm_SystemGlobal(&as, hook), Fn(function));
    }

    // ---- Entities ---------------------------------------------------------------------

    // A new entity of the given shape, linked without touching triggers.
    int32_t Spawn(const EntityShape& shape) {
        const int32_t n = NewEntity();
        Shape(n, shape);
        return n;
    }
    // Entity n (a player slot, say) given the shape.
    void Shape(int32_t n, const EntityShape& shape) {
        EntityFields* v = Ent(n);
        v->class_name = PR_EngineString(ED_NewString(shape.class_name));
        v->movetype = shape.movetype;
        v->solid = shape.solid;
        Vec_Copy(shape.origin, v->origin);
        Vec_Copy(shape.mins, v->mins);
        Vec_Copy(shape.maxs, v->maxs);
        Vec_Copy(shape.velocity, v->velocity);
        v->flags = (float)shape.flags;
        SV_LinkEdict(EDICT_NUM(n), 0);
    }
    void SetFunction(int32_t n, int32_t EntityFields::*field, const char* function) { Ent(n)->*field = Fn(function); }
    int Flags(int32_t n) { return (int)Ent(n)->flags; }

    // ---- Running ----------------------------------------------------------------------

    // `count` server frames of `frametime` seconds each.
    void Frames(int count, double frametime = 0.1) {
        Host_FrameTime = frametime;
        for (int i = 0; i < count; i++) SV_Physics();
    }
    // The message of the fatal error the action ends in.
    std::string FatalOfAction(const std::function<void()>& action) { return FatalMessage(action); }
};
