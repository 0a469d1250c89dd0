// The sample game's combat part (see tools/sample_game.h): a walking and a
// flying monster that wake when they see a player and chase, the wand with
// its bolt and its beam, one damage function for everything with the
// armour's share, deaths with their animations, kills counted in the level's
// statistics, frags and the deathmatch start spots.
#include <functional>
#include <string>

#include "game/model.h"
#include "game/protocol.h"
#include "game/sv_phys.h"
#include "game/world.h"
#include "tools/sample_game.h"

namespace {

// Destinations of the write builtins.
constexpr float MSG_BROADCAST = 0;  // unreliable, every client, this step
constexpr float MSG_ALL = 2;        // reliable, every client

constexpr float CHAN_WEAPON = 1;
constexpr float CHAN_VOICE = 2;

// Temporary entities the client knows (client/cl_tent.cpp).
constexpr float TE_PUFF = 2;        // a puff of particles
constexpr float TE_EXPLOSION = 3;   // a burst of particles, a dynamic light and a bang
constexpr float TE_LIGHTNING = 28;  // a stream of lightning segments between two points
constexpr float STREAM_FOLLOW = 0x10;
constexpr float BEAM_TAG = 1;
constexpr float BEAM_LIFE = 3;  // in 0.05 s: a little longer than a pulse, so the stream holds

// Client effects of the effect table (client/cl_effects*.cpp).
constexpr float CE_EXPLOSION_SPRITE = 16;  // the large explosion sprite, once through its frames
constexpr float CE_SPARK_RING = 3;         // a ring of rising sparks until it is ended

// yaw_speed, the most a monster turns in a step, has an engine word but no name.
constexpr int32_t YAW_SPEED_WORD = 121;

constexpr float BOLT_COST = 2, BOLT_SPEED = 900, BOLT_DAMAGE = 30, BOLT_RADIUS = 40, BOLT_REFIRE = 0.5f;
constexpr float BEAM_COST = 1, BEAM_DAMAGE = 4, BEAM_REACH = 600, BEAM_PULSE = 0.1f;
constexpr float ARMOUR_SHARE = 0.5f;
constexpr float SIGHT_RANGE = 1200;

const char* const MODELS[] = {"models/brute.mdl", "models/wisp.mdl", "models/w_wand.mdl", "models/bolt.mdl"};
const char* const SOUNDS[] = {
    "monster/brute_sight.wav", "monster/brute_pain.wav", "monster/brute_death.wav", "monster/brute_hit.wav",
    "monster/wisp_sight.wav",  "monster/wisp_death.wav", "monster/wisp_shot.wav",   "weapons/bolt_fire.wav",
    "weapons/beam.wav",        "player/pain.wav",        "player/death.wav",
};

// Structured control flow and arithmetic over ProgsCode, so the functions
// below read as the game logic they are.
struct Combat {
    ProgsCode& c;
    ProgsAsm* as;
    int labels = 0;

    std::string Label() { return "k" + std::to_string(labels++); }
    void If(int32_t condition, const std::function<void()>& then) {
        const std::string skip = Label();
        ProgsAsm_IfNot(as, condition, skip.c_str());
        then();
        ProgsAsm_Label(as, skip.c_str());
    }
    void IfElse(int32_t condition, const std::function<void()>& then, const std::function<void()>& otherwise) {
        const std::string other = Label(), done = Label();
        ProgsAsm_IfNot(as, condition, other.c_str());
        then();
        ProgsAsm_Goto(as, done.c_str());
        ProgsAsm_Label(as, other.c_str());
        otherwise();
        ProgsAsm_Label(as, done.c_str());
    }
    void ReturnIf(int32_t condition) { If(condition, [&] { ProgsAsm_Return(as); }); }
    // Runs the body while the condition (built afresh before each round) holds.
    void While(const std::function<int32_t()>& condition, const std::function<void()>& body) {
        const std::string top = Label(), out = Label();
        ProgsAsm_Label(as, top.c_str());
        ProgsAsm_IfNot(as, condition(), out.c_str());
        body();
        ProgsAsm_Goto(as, top.c_str());
        ProgsAsm_Label(as, out.c_str());
    }

    int32_t F(float v) { return c.F(v); }
    int32_t World() { return ProgsAsm_Int(as, 0); }
    int32_t Self() { return c.Self(); }
    int32_t Time() { return c.Sym("level_time"); }
    int32_t Get(int32_t e, const char* field) { return c.Get(e, field); }
    void Set(int32_t e, const char* field, int32_t value) { c.Set(e, field, value); }
    void Set(int32_t e, const char* field, float value) { c.Set(e, field, F(value)); }

    int32_t Add(int32_t a, int32_t b) { return c.Op(OP_ADD_F, a, b, EV_FLOAT); }
    int32_t Sub(int32_t a, int32_t b) { return c.Op(OP_SUB_F, a, b, EV_FLOAT); }
    int32_t Mul(int32_t a, int32_t b) { return c.Op(OP_MUL_F, a, b, EV_FLOAT); }
    int32_t Div(int32_t a, int32_t b) { return c.Op(OP_DIV_F, a, b, EV_FLOAT); }
    int32_t Lt(int32_t a, int32_t b) { return c.Op(OP_LT, a, b, EV_FLOAT); }
    int32_t Gt(int32_t a, int32_t b) { return c.Op(OP_GT, a, b, EV_FLOAT); }
    int32_t Le(int32_t a, int32_t b) { return c.Op(OP_LE, a, b, EV_FLOAT); }
    int32_t Ge(int32_t a, int32_t b) { return c.Op(OP_GE, a, b, EV_FLOAT); }
    int32_t Eq(int32_t a, int32_t b) { return c.Op(OP_EQ_F, a, b, EV_FLOAT); }
    int32_t Ne(int32_t a, int32_t b) { return c.Op(OP_NE_F, a, b, EV_FLOAT); }
    int32_t And(int32_t a, int32_t b) { return c.Op(OP_AND, a, b, EV_FLOAT); }
    int32_t Or(int32_t a, int32_t b) { return c.Op(OP_OR, a, b, EV_FLOAT); }
    int32_t Not(int32_t a) { return c.Op(OP_NOT_F, a, 0, EV_FLOAT); }
    int32_t SameEntity(int32_t a, int32_t b) { return c.Op(OP_EQ_E, a, b, EV_FLOAT); }
    int32_t OtherEntity(int32_t a, int32_t b) { return c.Op(OP_NE_E, a, b, EV_FLOAT); }
    int32_t IsWorld(int32_t e) { return c.Op(OP_NOT_ENT, e, 0, EV_FLOAT); }
    int32_t Exists(int32_t e) { return Not(IsWorld(e)); }
    int32_t VAdd(int32_t a, int32_t b) { return c.Op(OP_ADD_V, a, b, EV_VECTOR); }
    int32_t VSub(int32_t a, int32_t b) { return c.Op(OP_SUB_V, a, b, EV_VECTOR); }
    int32_t VScale(int32_t v, int32_t f) { return c.Op(OP_MUL_VF, v, f, EV_VECTOR); }
    int32_t Later(float seconds) { return Add(Time(), F(seconds)); }
    int32_t HasFlag(int32_t e, int flag) { return c.Op(OP_BITAND, Get(e, "flags"), F((float)flag), EV_FLOAT); }
    void AddFlag(int32_t e, int flag) { Set(e, "flags", c.Op(OP_BITOR, Get(e, "flags"), F((float)flag), EV_FLOAT)); }
    void ClearFlag(int32_t e, int flag) {
        const int32_t flags = Get(e, "flags");
        Set(e, "flags", Sub(flags, c.Op(OP_BITAND, flags, F((float)flag), EV_FLOAT)));
    }
    // A whole part's remainder of a division by n.
    int32_t Mod(int32_t a, float n) {
        const int32_t whole = c.Call("floor", {Div(a, F(n))}, EV_FLOAT);
        return Sub(a, Mul(whole, F(n)));
    }
    int32_t Min(int32_t a, int32_t b) {
        const int32_t r = Var(EV_FLOAT, a);
        If(Lt(b, a), [&] { Store(EV_FLOAT, b, r); });
        return r;
    }

    // A local that the code below changes.
    int32_t Var(uint16_t type, int32_t initial) {
        const int32_t v = c.Temp(type);
        Store(type, initial, v);
        return v;
    }
    void Store(uint16_t type, int32_t value, int32_t to) {
        c.Op3(ProgsCode::ByType(type, OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FNC), value, to, 0);
    }
    void SetSelf(int32_t e) { Store(EV_ENTITY, e, Self()); }

    void SetWord(int32_t e, int32_t word, float value) {
        const int32_t pointer = c.Op(OP_ADDRESS, e, ProgsAsm_Int(as, word), EV_POINTER);
        ProgsAsm_Op(as, OP_STOREP_F, F(value), pointer);
    }
    void Think(int32_t e, const char* function, float delay) {
        c.SetFunction(e, "on_think", function);
        Set(e, "next_think", Later(delay));
    }
    void Sound(int32_t e, float channel, const char* sample) {
        c.Do("sound", {e, F(channel), c.S(sample), F(1), F(1)});
    }
    // Calls a function value with up to eight arguments, as ProgsAsm_Call does a named one.
    void CallValue(int32_t function, std::initializer_list<std::pair<int32_t, uint16_t>> args) {
        const auto* arg = args.begin();
        const int count = (int)args.size();
        for (int k = 2; k < count; k++)
            ProgsAsm_Op(as, arg[k].second == EV_VECTOR ? OP_STORE_V : OP_STORE_F, arg[k].first, OFS_PARM0 + 3 * k);
        ProgsAsm_Op(as, (uint16_t)(OP_CALL0 + count), function, count >= 1 ? arg[0].first : 0,
                    count >= 2 ? arg[1].first : 0);
    }

    void WriteByte(float dest, int32_t value) { c.Do("write_byte", {F(dest), value}); }
    // A point as three coordinates: a local vector has no component handles,
    // so it passes through a global.
    void WritePoint(float dest, int32_t point) {
        const int32_t at = c.Sym("combat_point");
        Store(EV_VECTOR, point, at);
        for (int k = 0; k < 3; k++) c.Do("write_coord", {F(dest), at + k});
    }
    int32_t Centre(int32_t e) {
        return VAdd(Get(e, "origin"), VScale(VAdd(Get(e, "mins"), Get(e, "maxs")), F(0.5f)));
    }
};

// ---- Damage, deaths and kills -------------------------------------------------------------

void AddDamage(Combat& k) {
    ProgsCode& c = k.c;
    ProgsAsm* as = k.as;

    // Everything that hurts comes here. A player's armour takes its share of
    // the blow and wears down by it; the client is told how much went to
    // blood and how much to armour, and from where, for its tint; the view
    // kicks. At no health left the target is killed, else it feels the pain.
    c.Begin("damage", {{"target", EV_ENTITY}, {"inflictor", EV_ENTITY}, {"attacker", EV_ENTITY}, {"amount", EV_FLOAT}});
    {
        const int32_t target = c.Sym("target"), inflictor = c.Sym("inflictor"), amount = c.Sym("amount");
        k.ReturnIf(k.Not(k.Get(target, "take_damage")));
        k.ReturnIf(k.Le(k.Get(target, "health"), k.F(0)));
        k.ReturnIf(k.HasFlag(target, FL_GODMODE));
        const int32_t saved = k.Var(EV_FLOAT, k.F(0));
        k.If(k.HasFlag(target, FL_CLIENT), [&] {
            const char* pieces[4] = {"armor_0", "armor_1", "armor_2", "armor_3"};
            int32_t armour = k.F(0);
            for (const char* piece : pieces) armour = k.Add(armour, k.Get(target, piece));
            const int32_t share = c.Call("ceil", {k.Mul(amount, k.F(ARMOUR_SHARE))}, EV_FLOAT);
            k.Store(EV_FLOAT, k.Min(share, armour), saved);
            const int32_t left = k.Var(EV_FLOAT, saved);
            for (const char* piece : pieces) {
                const int32_t worn = k.Min(left, k.Get(target, piece));
                k.Set(target, piece, k.Sub(k.Get(target, piece), worn));
                k.Store(EV_FLOAT, k.Sub(left, worn), left);
            }
            const int32_t taken = k.Sub(amount, saved);
            k.Set(target, "damage_taken", k.Add(k.Get(target, "damage_taken"), taken));
            k.Set(target, "damage_saved", k.Add(k.Get(target, "damage_saved"), saved));
            k.Set(target, "damage_inflictor", inflictor);
            k.Set(target, "punch_angle_x", k.Sub(k.F(-2), k.Min(k.Mul(taken, k.F(0.3f)), k.F(8))));
            // A push away from what hit, so a blast is felt.
            const int32_t away = c.Call("normalize", {k.VSub(k.Centre(target), k.Centre(inflictor))}, EV_VECTOR);
            k.Set(target, "velocity", k.VAdd(k.Get(target, "velocity"), k.VScale(away, k.Mul(taken, k.F(6)))));
        });
        const int32_t taken = k.Sub(amount, saved);
        k.Set(target, "health", k.Sub(k.Get(target, "health"), taken));
        k.If(k.Le(k.Get(target, "health"), k.F(0)), [&] {
            c.Do("combat_killed", {target, c.Sym("attacker")});
            ProgsAsm_Return(as);
        });
        const int32_t pain = k.Get(target, "on_pain");
        k.If(c.Op(OP_NOT_FNC, pain, 0, EV_FLOAT), [&] { ProgsAsm_Return(as); });
        const int32_t self = k.Var(EV_ENTITY, k.Self());
        k.SetSelf(target);
        k.CallValue(pain, {{c.Sym("attacker"), EV_ENTITY}, {taken, EV_FLOAT}});
        k.SetSelf(self);
    }
    c.End();

    // No health left: a monster's death counts in the level's statistics
    // (the client counts svc_killedmonster against the total it was given
    // at its spawn); in deathmatch a player's death scores for the killer,
    // against oneself for a death by one's own hand.
    c.Begin("combat_killed", {{"target", EV_ENTITY}, {"attacker", EV_ENTITY}});
    {
        const int32_t target = c.Sym("target"), attacker = c.Sym("attacker");
        k.Set(target, "take_damage", 0.0f);
        k.If(k.HasFlag(target, FL_MONSTER), [&] {
            const int32_t killed = c.Sym("level_stats") + 3;
            c.Op3(OP_ADD_F, killed, k.F(1), killed);
            k.WriteByte(MSG_ALL, k.F(svc_killedmonster));
        });
        k.If(k.And(k.HasFlag(target, FL_CLIENT), c.Sym("deathmatch_mode")), [&] {
            k.IfElse(
                k.SameEntity(attacker, target),
                [&] {
                    k.Set(target, "frags", k.Sub(k.Get(target, "frags"), k.F(1)));
                    c.Do("broadcast_print", {k.Get(target, "net_name"), c.S(" was undone by their own spell\n")});
                },
                [&] {
                    k.If(k.HasFlag(attacker, FL_CLIENT), [&] {
                        k.Set(attacker, "frags", k.Add(k.Get(attacker, "frags"), k.F(1)));
                        c.Do("broadcast_print", {k.Get(target, "net_name"), c.S(" was struck down by "),
                                                 k.Get(attacker, "net_name"), c.S("\n")});
                    });
                });
        });
        const int32_t death = k.Get(target, "on_death");
        k.If(c.Op(OP_NOT_FNC, death, 0, EV_FLOAT), [&] { ProgsAsm_Return(as); });
        const int32_t self = k.Var(EV_ENTITY, k.Self());
        k.SetSelf(target);
        k.CallValue(death, {{attacker, EV_ENTITY}});
        k.SetSelf(self);
    }
    c.End();

    // A blast: everything that takes damage within reach of the inflictor and
    // in its sight, less with distance, the attacker itself at half; `ignore`
    // is what the missile struck and has hurt already.
    c.Begin("combat_radius_damage",
            {{"inflictor", EV_ENTITY}, {"attacker", EV_ENTITY}, {"amount", EV_FLOAT}, {"ignore", EV_ENTITY}});
    {
        const int32_t inflictor = c.Sym("inflictor"), attacker = c.Sym("attacker"), amount = c.Sym("amount");
        const int32_t at = k.Get(inflictor, "origin");
        const int32_t e =
            k.Var(EV_ENTITY, c.Call("find_radius", {at, k.Add(amount, k.F(40))}, EV_ENTITY));
        k.While([&] { return k.Exists(e); },
                [&] {
                    k.If(k.And(k.OtherEntity(e, c.Sym("ignore")), k.Get(e, "take_damage")), [&] {
                        const int32_t centre = k.Centre(e);
                        const int32_t distance = c.Call("vlen", {k.VSub(at, centre)}, EV_FLOAT);
                        const int32_t points = k.Var(EV_FLOAT, k.Sub(amount, k.Mul(distance, k.F(0.5f))));
                        k.If(k.SameEntity(e, attacker), [&] { k.Store(EV_FLOAT, k.Mul(points, k.F(0.5f)), points); });
                        k.If(k.Gt(points, k.F(0)), [&] {
                            c.Do("trace_line", {at, centre, k.F(MOVE_NOMONSTERS), inflictor});
                            const int32_t clear = k.Or(k.Eq(c.Sym("trace_fraction"), k.F(1)),
                                                       k.SameEntity(c.Sym("trace_entity"), e));
                            k.If(clear, [&] { c.Do("damage", {e, inflictor, attacker, points}); });
                        });
                    });
                    k.Store(EV_ENTITY, k.Get(e, "chain"), e);
                });
    }
    c.End();

    c.Begin("combat_remove_self");
    c.Do("remove", {k.Self()});
    c.End();

    // A missile that strikes: the one it hit takes its damage; a bolt also
    // bursts (the temporary entity's particles, light and bang, and the
    // explosion sprite of the effect table) and hurts what is around it.
    c.Begin("combat_missile_touch");
    {
        const int32_t self = k.Self(), other = c.Other();
        k.ReturnIf(k.SameEntity(other, k.Get(self, "owner")));
        k.If(k.Eq(c.Call("point_contents", {k.Get(self, "origin")}, EV_FLOAT), k.F(CONTENTS_SKY)), [&] {
            c.Do("remove", {self});
            ProgsAsm_Return(as);
        });
        const int32_t owner = k.Get(self, "owner");
        k.If(k.Get(other, "take_damage"), [&] { c.Do("damage", {other, self, owner, k.Get(self, "missile_damage")}); });
        // Back out of the surface it struck, so the burst shows on this side.
        const int32_t back = c.Call("normalize", {k.Get(self, "velocity")}, EV_VECTOR);
        const int32_t at = k.VSub(k.Get(self, "origin"), k.VScale(back, k.F(8)));
        k.IfElse(
            k.Gt(k.Get(self, "missile_radius"), k.F(0)),
            [&] {
                c.Do("combat_radius_damage", {self, owner, k.Get(self, "missile_radius"), other});
                k.WriteByte(MSG_BROADCAST, k.F(svc_temp_entity));
                k.WriteByte(MSG_BROADCAST, k.F(TE_EXPLOSION));
                k.WritePoint(MSG_BROADCAST, at);
                c.Do("start_effect", {k.F(CE_EXPLOSION_SPRITE), at});
            },
            [&] {
                k.WriteByte(MSG_BROADCAST, k.F(svc_temp_entity));
                k.WriteByte(MSG_BROADCAST, k.F(TE_PUFF));
                k.WritePoint(MSG_BROADCAST, at);
            });
        c.Do("remove", {self});
    }
    c.End();

    // A missile of self's from `start` along `dir`.
    c.Begin("combat_launch",
            {{"start", EV_VECTOR}, {"dir", EV_VECTOR}, {"speed", EV_FLOAT}, {"hurt", EV_FLOAT}, {"radius", EV_FLOAT}});
    {
        const int32_t m = c.Call("spawn", {}, EV_ENTITY);
        k.Set(m, "class_name", c.S("missile"));
        k.Set(m, "owner", k.Self());
        k.Set(m, "movetype", MOVETYPE_FLYMISSILE);
        k.Set(m, "solid", SOLID_BBOX);
        c.Do("setmodel", {m, c.S("models/bolt.mdl")});
        c.Do("setsize", {m, c.V(0, 0, 0), c.V(0, 0, 0)});
        c.Do("setorigin", {m, c.Sym("start")});
        const int32_t velocity = k.VScale(c.Sym("dir"), c.Sym("speed"));
        k.Set(m, "velocity", velocity);
        k.Set(m, "angles", c.Call("vector_to_angles", {velocity}, EV_VECTOR));
        c.SetFunction(m, "on_touch", "combat_missile_touch");
        k.Set(m, "missile_damage", c.Sym("hurt"));
        k.Set(m, "missile_radius", c.Sym("radius"));
        k.Think(m, "combat_remove_self", 5);
    }
    c.End();
}

// ---- Monsters ------------------------------------------------------------------------------

void AddMonsterCommon(Combat& k) {
    ProgsCode& c = k.c;

    // Whether self sees the target: nothing but the world's own brushes
    // between their eyes.
    c.Begin("combat_visible", {{"target", EV_ENTITY}});
    {
        const int32_t self = k.Self(), target = c.Sym("target");
        c.Do("trace_line", {k.VAdd(k.Get(self, "origin"), k.Get(self, "view_offset")),
                            k.VAdd(k.Get(target, "origin"), k.Get(target, "view_offset")), k.F(MOVE_NOMONSTERS), self});
        ProgsAsm_Return(k.as, k.Eq(c.Sym("trace_fraction"), k.F(1)));
    }
    c.End();

    // A player self can see becomes its enemy and the goal it walks to; 1 then.
    c.Begin("combat_find_target");
    {
        const int32_t self = k.Self();
        const int32_t client = c.Call("check_client", {}, EV_ENTITY);
        k.If(k.IsWorld(client), [&] { ProgsAsm_Return(k.as, k.F(0)); });
        k.If(k.HasFlag(client, FL_NOTARGET), [&] { ProgsAsm_Return(k.as, k.F(0)); });
        const int32_t far = k.Gt(c.Call("vlen", {k.VSub(k.Get(client, "origin"), k.Get(self, "origin"))}, EV_FLOAT),
                                 k.F(SIGHT_RANGE));
        k.If(far, [&] { ProgsAsm_Return(k.as, k.F(0)); });
        k.If(k.Not(c.Call("combat_visible", {client}, EV_FLOAT)), [&] { ProgsAsm_Return(k.as, k.F(0)); });
        k.Set(self, "enemy", client);
        k.Set(self, "goal_entity", client);
        const int32_t toward = k.VSub(k.Get(client, "origin"), k.Get(self, "origin"));
        k.Set(self, "wanted_yaw", c.Call("vector_to_yaw", {toward}, EV_FLOAT));
        ProgsAsm_Return(k.as, k.F(1));
    }
    c.End();

    // Self's enemy is gone (dead, or never was): 1, and self forgets it.
    c.Begin("combat_enemy_lost");
    {
        const int32_t self = k.Self();
        const int32_t enemy = k.Get(self, "enemy");
        k.If(k.IsWorld(enemy), [&] { ProgsAsm_Return(k.as, k.F(1)); });
        k.If(k.Or(k.Le(k.Get(enemy, "health"), k.F(0)), k.Not(k.Get(enemy, "take_damage"))), [&] {
            k.Set(self, "enemy", k.World());
            k.Set(self, "goal_entity", k.World());
            ProgsAsm_Return(k.as, k.F(1));
        });
        ProgsAsm_Return(k.as, k.F(0));
    }
    c.End();

    // A player who hurts a monster that had no enemy becomes its enemy; 1 then.
    c.Begin("combat_wake_by", {{"attacker", EV_ENTITY}});
    {
        const int32_t self = k.Self(), attacker = c.Sym("attacker");
        k.If(k.Not(k.IsWorld(k.Get(self, "enemy"))), [&] { ProgsAsm_Return(k.as, k.F(0)); });
        k.If(k.Not(k.HasFlag(attacker, FL_CLIENT)), [&] { ProgsAsm_Return(k.as, k.F(0)); });
        k.Set(self, "enemy", attacker);
        k.Set(self, "goal_entity", attacker);
        ProgsAsm_Return(k.as, k.F(1));
    }
    c.End();

    // Turns self toward its enemy by at most its yaw speed.
    c.Begin("combat_face_enemy");
    {
        const int32_t self = k.Self();
        const int32_t toward = k.VSub(k.Get(k.Get(self, "enemy"), "origin"), k.Get(self, "origin"));
        k.Set(self, "wanted_yaw", c.Call("vector_to_yaw", {toward}, EV_FLOAT));
        c.Do("change_yaw");
    }
    c.End();

    // The first think, once the level stands: a walker settles on the floor.
    c.Begin("combat_monster_start");
    {
        const int32_t self = k.Self();
        k.If(k.Not(k.HasFlag(self, FL_FLY)), [&] { c.Do("drop_to_floor"); });
        k.Set(self, "on_think", k.Get(self, "on_stand"));
        k.Set(self, "next_think", k.Later(0.1f));
    }
    c.End();
}

// Fields and counts every monster shares; monsters stay out of deathmatch.
void MonsterSpawn(Combat& k, const char* model, float health, float yaw_speed, const char* stand, const char* pain,
                  const char* death) {
    ProgsCode& c = k.c;
    const int32_t self = k.Self();
    k.If(c.Sym("deathmatch_mode"), [&] {
        c.Do("remove", {self});
        ProgsAsm_Return(k.as);
    });
    k.Set(self, "solid", SOLID_SLIDEBOX);
    c.Do("setmodel", {self, c.S(model)});
    k.Set(self, "health", health);
    k.Set(self, "take_damage", 1.0f);
    k.AddFlag(self, FL_MONSTER);
    k.SetWord(self, YAW_SPEED_WORD, yaw_speed);
    k.Set(self, "frame", 0.0f);
    c.SetFunction(self, "on_stand", stand);
    c.SetFunction(self, "on_pain", pain);
    c.SetFunction(self, "on_death", death);
    const int32_t total = c.Sym("level_stats") + 1;
    c.Op3(OP_ADD_F, total, k.F(1), total);
    // Spread over a frame, so the monsters do not all think at once.
    const int32_t delay = k.Add(k.F(0.1f), k.Mul(c.Call("random", {}, EV_FLOAT), k.F(0.1f)));
    c.SetFunction(self, "on_think", "combat_monster_start");
    k.Set(self, "next_think", k.Add(k.Time(), delay));
}

// Steps self's frame toward `last` and stops there: the death throes.
void DeathFrames(Combat& k, const char* name, float last) {
    ProgsCode& c = k.c;
    c.Begin(name);
    {
        const int32_t self = k.Self();
        const int32_t next = k.Add(k.Get(self, "frame"), k.F(1));
        k.ReturnIf(k.Gt(next, k.F(last)));
        k.Set(self, "frame", next);
        k.Set(self, "next_think", k.Later(0.1f));
    }
    c.End();
}

// The brute walks: it stands (0-3) until it sees a player, roars, and
// chases along the floor (4-11), up steps and round walls with the engine's
// goal-seeking steps; close by it claws (12-15); hurt it flinches (16-17);
// dead it falls (18-23) and lies there, no longer in anyone's way.
void AddBrute(Combat& k) {
    ProgsCode& c = k.c;
    ProgsAsm* as = k.as;
    const int32_t self = k.Self();

    c.Begin("brute_stand");
    {
        c.Do("advance_frame", {k.F(0), k.F(3)});
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_find_target", {}, EV_FLOAT), [&] {
            k.Sound(self, CHAN_VOICE, "monster/brute_sight.wav");
            c.SetFunction(self, "on_think", "brute_run");
            k.Set(self, "frame", 4.0f);
        });
    }
    c.End();

    c.Begin("brute_run");
    {
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_enemy_lost", {}, EV_FLOAT), [&] {
            c.SetFunction(self, "on_think", "brute_stand");
            k.Set(self, "frame", 0.0f);
            ProgsAsm_Return(as);
        });
        c.Do("advance_frame", {k.F(4), k.F(11)});
        const int32_t enemy = k.Get(self, "enemy");
        const int32_t range = c.Call("vlen", {k.VSub(k.Get(enemy, "origin"), k.Get(self, "origin"))}, EV_FLOAT);
        const int32_t ready = k.And(k.Lt(range, k.F(72)), k.Ge(k.Time(), k.Get(self, "attack_finished")));
        k.If(k.And(ready, c.Call("combat_visible", {enemy}, EV_FLOAT)), [&] {
            c.SetFunction(self, "on_think", "brute_claw");
            k.Set(self, "frame", 12.0f);
            ProgsAsm_Return(as);
        });
        c.Do("move_to_goal", {k.F(10)});
    }
    c.End();

    c.Begin("brute_claw");
    {
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_enemy_lost", {}, EV_FLOAT), [&] {
            c.SetFunction(self, "on_think", "brute_stand");
            k.Set(self, "frame", 0.0f);
            ProgsAsm_Return(as);
        });
        c.Do("combat_face_enemy");
        const int32_t next = k.Add(k.Get(self, "frame"), k.F(1));
        k.If(k.Gt(next, k.F(15)), [&] {
            k.Set(self, "attack_finished", k.Later(0.6f));
            c.SetFunction(self, "on_think", "brute_run");
            k.Set(self, "frame", 4.0f);
            ProgsAsm_Return(as);
        });
        k.Set(self, "frame", next);
        k.If(k.Eq(next, k.F(14)), [&] {
            const int32_t enemy = k.Get(self, "enemy");
            const int32_t range = c.Call("vlen", {k.VSub(k.Get(enemy, "origin"), k.Get(self, "origin"))}, EV_FLOAT);
            k.If(k.Lt(range, k.F(90)), [&] {
                k.Sound(self, CHAN_WEAPON, "monster/brute_hit.wav");
                c.Do("damage", {enemy, self, self, k.F(10)});
            });
        });
    }
    c.End();

    c.Begin("brute_pain", {{"attacker", EV_ENTITY}, {"amount", EV_FLOAT}});
    {
        k.If(c.Call("combat_wake_by", {c.Sym("attacker")}, EV_FLOAT),
             [&] { k.Sound(self, CHAN_VOICE, "monster/brute_sight.wav"); });
        k.ReturnIf(k.Lt(k.Time(), k.Get(self, "pain_finished")));
        k.Set(self, "pain_finished", k.Later(1));
        k.Sound(self, CHAN_VOICE, "monster/brute_pain.wav");
        k.Set(self, "frame", 16.0f);
        k.Think(self, "brute_flinch", 0.1f);
    }
    c.End();

    c.Begin("brute_flinch");
    {
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(k.Lt(k.Get(self, "frame"), k.F(17)), [&] {
            k.Set(self, "frame", 17.0f);
            ProgsAsm_Return(as);
        });
        k.Set(self, "frame", 4.0f);
        c.SetFunction(self, "on_think", "brute_run");
    }
    c.End();

    c.Begin("brute_die", {{"attacker", EV_ENTITY}});
    {
        k.Sound(self, CHAN_VOICE, "monster/brute_death.wav");
        k.Set(self, "solid", SOLID_NOT);
        c.Do("setorigin", {self, k.Get(self, "origin")});  // relinked out of the clipping lists
        k.Set(self, "frame", 18.0f);
        k.Think(self, "brute_fall", 0.1f);
    }
    c.End();
    DeathFrames(k, "brute_fall", 23);

    c.Begin("monster_brute");
    {
        MonsterSpawn(k, "models/brute.mdl", 80, 20, "brute_stand", "brute_pain", "brute_die");
        k.Set(self, "movetype", MOVETYPE_STEP);
        c.Do("setsize", {self, c.V(-16, -16, -24), c.V(16, 16, 32)});
        k.Set(self, "view_offset", c.V(0, 0, 20));
    }
    c.End();
}

// The wisp flies: it hovers (0-5) until it sees a player, closes in to a
// keeping distance at about the player's height, and spits a slow shot
// (6-9); killed it drops (10-13) to the floor.
void AddWisp(Combat& k) {
    ProgsCode& c = k.c;
    ProgsAsm* as = k.as;
    const int32_t self = k.Self();

    c.Begin("wisp_hover");
    {
        c.Do("advance_frame", {k.F(0), k.F(5)});
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_find_target", {}, EV_FLOAT), [&] {
            k.Sound(self, CHAN_VOICE, "monster/wisp_sight.wav");
            c.SetFunction(self, "on_think", "wisp_chase");
        });
    }
    c.End();

    c.Begin("wisp_chase");
    {
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_enemy_lost", {}, EV_FLOAT), [&] {
            c.SetFunction(self, "on_think", "wisp_hover");
            ProgsAsm_Return(as);
        });
        c.Do("advance_frame", {k.F(0), k.F(5)});
        const int32_t enemy = k.Get(self, "enemy");
        const int32_t range = c.Call("vlen", {k.VSub(k.Get(enemy, "origin"), k.Get(self, "origin"))}, EV_FLOAT);
        const int32_t seen = c.Call("combat_visible", {enemy}, EV_FLOAT);
        k.If(seen, [&] {
            k.If(k.And(k.Lt(range, k.F(600)), k.Ge(k.Time(), k.Get(self, "attack_finished"))), [&] {
                c.SetFunction(self, "on_think", "wisp_spit");
                k.Set(self, "frame", 6.0f);
                ProgsAsm_Return(as);
            });
            k.Set(self, "wanted_yaw",
                  c.Call("vector_to_yaw", {k.VSub(k.Get(enemy, "origin"), k.Get(self, "origin"))}, EV_FLOAT));
        });
        k.IfElse(k.Gt(range, k.F(120)), [&] { c.Do("move_to_goal", {k.F(8)}); }, [&] { c.Do("change_yaw"); });
    }
    c.End();

    c.Begin("wisp_spit");
    {
        k.Set(self, "next_think", k.Later(0.1f));
        k.If(c.Call("combat_enemy_lost", {}, EV_FLOAT), [&] {
            c.SetFunction(self, "on_think", "wisp_hover");
            k.Set(self, "frame", 0.0f);
            ProgsAsm_Return(as);
        });
        c.Do("combat_face_enemy");
        const int32_t next = k.Add(k.Get(self, "frame"), k.F(1));
        k.If(k.Gt(next, k.F(9)), [&] {
            k.Set(self, "attack_finished", k.Add(k.Later(1.5f), c.Call("random", {}, EV_FLOAT)));
            c.SetFunction(self, "on_think", "wisp_chase");
            k.Set(self, "frame", 0.0f);
            ProgsAsm_Return(as);
        });
        k.Set(self, "frame", next);
        k.If(k.Eq(next, k.F(8)), [&] {
            const int32_t enemy = k.Get(self, "enemy");
            k.Sound(self, CHAN_WEAPON, "monster/wisp_shot.wav");
            const int32_t dir = c.Call("normalize", {k.VSub(k.Centre(enemy), k.Get(self, "origin"))}, EV_VECTOR);
            c.Do("combat_launch", {k.Get(self, "origin"), dir, k.F(500), k.F(8), k.F(0)});
        });
    }
    c.End();

    c.Begin("wisp_pain", {{"attacker", EV_ENTITY}, {"amount", EV_FLOAT}});
    {
        k.If(c.Call("combat_wake_by", {c.Sym("attacker")}, EV_FLOAT), [&] {
            k.Sound(self, CHAN_VOICE, "monster/wisp_sight.wav");
            c.SetFunction(self, "on_think", "wisp_chase");
            k.Set(self, "next_think", k.Later(0.1f));
        });
    }
    c.End();

    c.Begin("wisp_die", {{"attacker", EV_ENTITY}});
    {
        k.Sound(self, CHAN_VOICE, "monster/wisp_death.wav");
        k.Set(self, "solid", SOLID_NOT);
        k.Set(self, "movetype", MOVETYPE_TOSS);
        k.ClearFlag(self, FL_FLY);
        c.Do("setorigin", {self, k.Get(self, "origin")});
        k.Set(self, "frame", 10.0f);
        k.Think(self, "wisp_fall", 0.1f);
    }
    c.End();
    DeathFrames(k, "wisp_fall", 13);

    c.Begin("monster_wisp");
    {
        MonsterSpawn(k, "models/wisp.mdl", 40, 30, "wisp_hover", "wisp_pain", "wisp_die");
        k.Set(self, "movetype", MOVETYPE_FLY);
        k.AddFlag(self, FL_FLY);
        c.Do("setsize", {self, c.V(-16, -16, -12), c.V(16, 16, 16)});
    }
    c.End();
}

// ---- The player -------------------------------------------------------------------------------

void AddPlayerCombat(Combat& k) {
    ProgsCode& c = k.c;
    ProgsAsm* as = k.as;
    const int32_t self = k.Self();

    c.Begin("combat_precache");
    for (const char* model : MODELS) c.Do("precache_model", {c.S(model)});
    for (const char* sample : SOUNDS) c.Do("precache_sound", {c.S(sample)});
    c.End();

    c.Begin("combat_player_spawn");
    {
        k.Set(self, "weapon_model", c.S("models/w_wand.mdl"));
        k.Set(self, "weapon_frame", 0.0f);
        k.Set(self, "blue_mana", 50.0f);
        k.Set(self, "green_mana", 50.0f);
        k.Set(self, "max_mana", 150.0f);
        k.If(k.Not(k.Get(self, "max_health")), [&] { k.Set(self, "max_health", 100.0f); });
        k.If(k.Not(k.Get(self, "fire_mode")), [&] { k.Set(self, "fire_mode", 1.0f); });
        k.Set(self, "take_damage", 1.0f);
        k.Set(self, "dead_flag", 0.0f);
        k.Set(self, "beam_active", 0.0f);
        k.Set(self, "attack_finished", k.Time());
        k.Set(self, "fire_time", -10.0f);
        k.Set(self, "next_think", 0.0f);
        c.SetFunction(self, "on_pain", "combat_player_pain");
        c.SetFunction(self, "on_death", "combat_player_die");
    }
    c.End();

    // The beam's stream, its sound and its ring of sparks end together.
    c.Begin("combat_beam_stop");
    {
        k.ReturnIf(k.Not(k.Get(self, "beam_active")));
        k.Set(self, "beam_active", 0.0f);
        c.Do("end_effect", {k.F(MSG_ALL), k.Get(self, "beam_effect")});
        c.Do("stop_sound", {self, k.F(CHAN_WEAPON)});
    }
    c.End();

    c.Begin("combat_player_pain", {{"attacker", EV_ENTITY}, {"amount", EV_FLOAT}});
    {
        k.ReturnIf(k.Lt(k.Time(), k.Get(self, "pain_finished")));
        k.Set(self, "pain_finished", k.Later(0.6f));
        k.Sound(self, CHAN_VOICE, "player/pain.wav");
    }
    c.End();

    // Down: the body falls through its frames, the view sinks to the
    // floor, and after two seconds fire (or a third second) brings it back.
    c.Begin("combat_player_die", {{"attacker", EV_ENTITY}});
    {
        c.Do("combat_beam_stop");
        k.Set(self, "dead_flag", 1.0f);
        k.Set(self, "fire_released", 0.0f);
        k.Set(self, "respawn_time", k.Later(2));
        k.Sound(self, CHAN_VOICE, "player/death.wav");
        k.Set(self, "movetype", MOVETYPE_TOSS);
        k.Set(self, "solid", SOLID_NOT);
        k.ClearFlag(self, FL_ONGROUND);
        k.Set(self, "view_offset", c.V(0, 0, -8));
        k.Set(self, "weapon_model", c.S(""));
        k.Set(self, "weapon_frame", 0.0f);
        for (const char* piece : {"armor_0", "armor_1", "armor_2", "armor_3"}) k.Set(self, piece, 0.0f);
        k.Set(self, "frame", 11.0f);
        k.Think(self, "combat_player_fall", 0.1f);
    }
    c.End();
    DeathFrames(k, "combat_player_fall", 16);

    // In deathmatch or cooperative play the player comes back at a start
    // spot; alone, the level starts over.
    c.Begin("combat_respawn");
    {
        k.If(k.Or(c.Sym("deathmatch_mode"), c.Sym("coop_mode")), [&] {
            c.Do("ClientSpawn");
            ProgsAsm_Return(as);
        });
        k.Set(self, "respawn_time", k.Later(1000));
        c.Do("local_command", {c.S("restart\n")});
    }
    c.End();

    c.Begin("combat_dead_think");
    {
        k.ReturnIf(k.Lt(k.Time(), k.Get(self, "respawn_time")));
        const int32_t fire = k.Get(self, "button0");
        k.If(k.Not(fire), [&] { k.Set(self, "fire_released", 1.0f); });
        const int32_t pressed = k.And(k.Get(self, "fire_released"), fire);
        k.If(k.Or(pressed, k.Ge(k.Time(), k.Add(k.Get(self, "respawn_time"), k.F(1)))),
             [&] { c.Do("combat_respawn"); });
    }
    c.End();

    // "kill": one's own hand.
    c.Begin("combat_suicide");
    {
        k.ReturnIf(k.Le(k.Get(self, "health"), k.F(0)));
        k.Set(self, "health", 0.0f);
        c.Do("combat_killed", {self, self});
    }
    c.End();

    c.Begin("combat_pre_think");
    {
        k.If(k.Get(self, "dead_flag"), [&] {
            c.Do("combat_dead_think");
            ProgsAsm_Return(as);
        });
        for (float mode : {1.0f, 2.0f}) {
            k.If(k.Eq(k.Get(self, "impulse"), k.F(mode)), [&] {
                k.Set(self, "fire_mode", mode);
                k.Set(self, "impulse", 0.0f);
            });
        }
    }
    c.End();

    // Mode 1: a bolt that bursts where it strikes.
    c.Begin("combat_fire_bolt");
    {
        k.ReturnIf(k.Lt(k.Get(self, "blue_mana"), k.F(BOLT_COST)));
        k.Set(self, "blue_mana", k.Sub(k.Get(self, "blue_mana"), k.F(BOLT_COST)));
        k.Set(self, "attack_finished", k.Later(BOLT_REFIRE));
        k.Set(self, "fire_time", k.Time());
        k.Sound(self, CHAN_WEAPON, "weapons/bolt_fire.wav");
        c.Do("make_vectors", {k.Get(self, "view_angles")});
        const int32_t dir = c.Call("aim", {self, k.Get(self, "origin")}, EV_VECTOR);
        const int32_t start =
            k.VAdd(k.Get(self, "origin"), k.VAdd(k.VScale(c.Sym("view_forward"), k.F(10)), c.V(0, 0, 16)));
        c.Do("combat_launch", {start, dir, k.F(BOLT_SPEED), k.F(BOLT_DAMAGE), k.F(BOLT_RADIUS)});
    }
    c.End();

    // Mode 2: while fire is held, a pulse every tenth of a second of a
    // lightning stream from the wand to what the eye's line meets, hurting
    // it; the first pulse starts the ring of sparks at the feet.
    c.Begin("combat_beam_pulse");
    {
        k.If(k.Lt(k.Get(self, "green_mana"), k.F(BEAM_COST)), [&] {
            c.Do("combat_beam_stop");
            ProgsAsm_Return(as);
        });
        k.Set(self, "green_mana", k.Sub(k.Get(self, "green_mana"), k.F(BEAM_COST)));
        k.Set(self, "attack_finished", k.Later(BEAM_PULSE));
        k.Set(self, "fire_time", k.Time());
        const int32_t origin = k.Get(self, "origin");
        k.If(k.Not(k.Get(self, "beam_active")), [&] {
            k.Set(self, "beam_active", 1.0f);
            k.Set(self, "beam_effect",
                  c.Call("start_effect", {k.F(CE_SPARK_RING), k.VAdd(origin, c.V(0, 0, -20)), k.F(24)}, EV_FLOAT));
            k.Set(self, "beam_sound_time", 0.0f);
        });
        k.If(k.Ge(k.Time(), k.Get(self, "beam_sound_time")), [&] {
            k.Sound(self, CHAN_WEAPON, "weapons/beam.wav");
            k.Set(self, "beam_sound_time", k.Later(0.6f));
        });
        c.Do("make_vectors", {k.Get(self, "view_angles")});
        const int32_t dir = c.Call("aim", {self, origin}, EV_VECTOR);
        const int32_t eye = k.VAdd(origin, k.Get(self, "view_offset"));
        c.Do("trace_line", {eye, k.VAdd(eye, k.VScale(dir, k.F(BEAM_REACH))), k.F(MOVE_NORMAL), self});
        const int32_t end = k.Var(EV_VECTOR, c.Sym("trace_end"));
        const int32_t hit = k.Var(EV_ENTITY, c.Sym("trace_entity"));
        const int32_t wand = k.VAdd(origin, k.VAdd(k.VScale(c.Sym("view_forward"), k.F(12)), c.V(0, 0, 14)));
        k.WriteByte(MSG_BROADCAST, k.F(svc_temp_entity));
        k.WriteByte(MSG_BROADCAST, k.F(TE_LIGHTNING));
        c.Do("write_entity", {k.F(MSG_BROADCAST), self});
        k.WriteByte(MSG_BROADCAST, k.F(STREAM_FOLLOW + BEAM_TAG));
        k.WriteByte(MSG_BROADCAST, k.F(BEAM_LIFE));
        k.WritePoint(MSG_BROADCAST, wand);
        k.WritePoint(MSG_BROADCAST, end);
        k.IfElse(
            k.Get(hit, "take_damage"), [&] { c.Do("damage", {hit, self, self, k.F(BEAM_DAMAGE)}); },
            [&] {
                k.WriteByte(MSG_BROADCAST, k.F(svc_temp_entity));
                k.WriteByte(MSG_BROADCAST, k.F(TE_PUFF));
                k.WritePoint(MSG_BROADCAST, end);
            });
    }
    c.End();

    // After the move: the weapon, then the frames of the wand and the body
    // (stand 0, run 1-6 by speed, attack 7-10) so that others see them.
    c.Begin("combat_post_think");
    {
        k.ReturnIf(k.Get(self, "dead_flag"));
        const int32_t fire = k.Get(self, "button0");
        const int32_t beaming = k.Eq(k.Get(self, "fire_mode"), k.F(2));
        k.If(k.And(k.Get(self, "beam_active"), k.Or(k.Not(fire), k.Not(beaming))), [&] { c.Do("combat_beam_stop"); });
        k.If(k.And(fire, k.Ge(k.Time(), k.Get(self, "attack_finished"))), [&] {
            k.IfElse(beaming, [&] { c.Do("combat_beam_pulse"); }, [&] { c.Do("combat_fire_bolt"); });
        });

        const int32_t tenths = c.Call("floor", {k.Mul(k.Time(), k.F(10))}, EV_FLOAT);
        const int32_t since = k.Sub(k.Time(), k.Get(self, "fire_time"));
        const int32_t since_tenths = c.Call("floor", {k.Mul(since, k.F(10))}, EV_FLOAT);
        const int32_t active = k.Get(self, "beam_active");

        const int32_t wand = k.Var(EV_FLOAT, k.F(0));
        k.If(k.And(k.Not(beaming), k.Lt(since, k.F(BOLT_REFIRE))),
             [&] { k.Store(EV_FLOAT, k.Add(k.F(1), k.Min(since_tenths, k.F(4))), wand); });
        k.If(active, [&] { k.Store(EV_FLOAT, k.Add(k.F(6), k.Mod(tenths, 5)), wand); });
        k.Set(self, "weapon_frame", wand);

        const int32_t body = k.Var(EV_FLOAT, k.F(0));
        k.If(k.Gt(c.Call("horizontal_length", {k.Get(self, "velocity")}, EV_FLOAT), k.F(20)),
             [&] { k.Store(EV_FLOAT, k.Add(k.F(1), k.Mod(tenths, 6)), body); });
        k.If(k.Lt(since, k.F(0.4f)), [&] { k.Store(EV_FLOAT, k.Add(k.F(7), k.Min(since_tenths, k.F(3))), body); });
        k.If(active, [&] { k.Store(EV_FLOAT, k.Add(k.F(7), k.Mod(tenths, 4)), body); });
        k.Set(self, "frame", body);
    }
    c.End();

    // ---- Deathmatch start spots
    c.Begin("info_player_deathmatch");
    c.End();

    // Whether a living player other than self stands on the spot.
    c.Begin("combat_spot_taken", {{"spot", EV_ENTITY}});
    {
        const int32_t e = k.Var(EV_ENTITY, c.Call("find_radius", {k.Get(c.Sym("spot"), "origin"), k.F(40)}, EV_ENTITY));
        k.While([&] { return k.Exists(e); },
                [&] {
                    const int32_t player = c.Op(OP_EQ_S, k.Get(e, "class_name"), c.S("player"), EV_FLOAT);
                    k.If(k.And(k.And(player, k.Gt(k.Get(e, "health"), k.F(0))), k.OtherEntity(e, self)),
                         [&] { ProgsAsm_Return(as, k.F(1)); });
                    k.Store(EV_ENTITY, k.Get(e, "chain"), e);
                });
        ProgsAsm_Return(as, k.F(0));
    }
    c.End();

    // A deathmatch start picked at random, passing over taken ones while a
    // free one is left; the world when the level has none.
    c.Begin("combat_deathmatch_spot");
    {
        const int32_t field = ProgsAsm_FieldRef(as, "class_name");
        const int32_t name = c.S("info_player_deathmatch");
        const int32_t count = k.Var(EV_FLOAT, k.F(0));
        const int32_t e = k.Var(EV_ENTITY, c.Call("find", {k.World(), field, name}, EV_ENTITY));
        k.While([&] { return k.Exists(e); },
                [&] {
                    k.Store(EV_FLOAT, k.Add(count, k.F(1)), count);
                    k.Store(EV_ENTITY, c.Call("find", {e, field, name}, EV_ENTITY), e);
                });
        k.If(k.Not(count), [&] { ProgsAsm_Return(as, k.World()); });
        const int32_t pick = k.Var(EV_FLOAT, c.Call("floor", {k.Mul(c.Call("random", {}, EV_FLOAT), count)}, EV_FLOAT));
        k.Store(EV_ENTITY, c.Call("find", {k.World(), field, name}, EV_ENTITY), e);
        k.While([&] { return k.And(k.Gt(pick, k.F(0)), k.Not(k.IsWorld(e))); },
                [&] {
                    k.Store(EV_FLOAT, k.Sub(pick, k.F(1)), pick);
                    k.Store(EV_ENTITY, c.Call("find", {e, field, name}, EV_ENTITY), e);
                });
        k.If(k.IsWorld(e), [&] { k.Store(EV_ENTITY, c.Call("find", {k.World(), field, name}, EV_ENTITY), e); });
        const int32_t chosen = k.Var(EV_ENTITY, e);
        const int32_t tries = k.Var(EV_FLOAT, k.F(0));
        k.While([&] { return k.Lt(tries, count); },
                [&] {
                    k.If(k.Not(c.Call("combat_spot_taken", {e}, EV_FLOAT)), [&] { ProgsAsm_Return(as, e); });
                    k.Store(EV_FLOAT, k.Add(tries, k.F(1)), tries);
                    k.Store(EV_ENTITY, c.Call("find", {e, field, name}, EV_ENTITY), e);
                    k.If(k.IsWorld(e),
                         [&] { k.Store(EV_ENTITY, c.Call("find", {k.World(), field, name}, EV_ENTITY), e); });
                });
        ProgsAsm_Return(as, chosen);
    }
    c.End();
}

}  // namespace

void SampleGame_DeclareCombatFields(ProgsAsm* as) {
    const struct {
        const char* name;
        uint16_t type;
    } fields[] = {
        {"attack_finished", EV_FLOAT}, {"pain_finished", EV_FLOAT},  {"dead_flag", EV_FLOAT},
        {"respawn_time", EV_FLOAT},    {"fire_released", EV_FLOAT},  {"fire_mode", EV_FLOAT},
        {"fire_time", EV_FLOAT},       {"beam_active", EV_FLOAT},    {"beam_effect", EV_FLOAT},
        {"beam_sound_time", EV_FLOAT}, {"missile_damage", EV_FLOAT}, {"missile_radius", EV_FLOAT},
        {"on_stand", EV_FUNCTION},     {"on_pain", EV_FUNCTION},     {"on_death", EV_FUNCTION},
    };
    for (const auto& f : fields) ProgsAsm_Field(as, f.name, f.type);
}

void SampleGame_AddCombat(ProgsCode& c) {
    ProgsAsm_Global(c.as, "combat_point", EV_VECTOR);
    Combat k{c, c.as};
    AddDamage(k);
    AddMonsterCommon(k);
    AddBrute(k);
    AddWisp(k);
    AddPlayerCombat(k);
}
