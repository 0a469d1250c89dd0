// The sample world: textures, sounds, the game logic and the two levels.
#include "tools/sample_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "game/sv_phys.h"
#include "game/world.h"
#include "tools/progs_asm.h"
#include "tools/progs_code.h"
#include "tools/sample_game.h"
#include "tools/sample_progs.h"
#include "tools/sample_sounds.h"
#include "tools/wav_writer.h"

const char* const SAMPLE_WORLD_STYLES[4] = {
    "m",
    "mmmlmmnmmmkmmmmonmlmmmjmmm",             // a lamp that stutters
    "ehkmoqstuvvutsqomkhe",                   // a slow glow
    "mmmmmmmmmmmmmmmmmmmmaaaaammmmmaaaaa",    // a light that cuts out now and then
};

// ---- Textures --------------------------------------------------------------------------

namespace {

// A repeatable value in 0..255 for a texel and a seed.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 255;
}

uint8_t Shade(int ramp, int step) { return (uint8_t)(ramp * 16 + std::clamp(step, 0, 15)); }

// The four mip levels: each smaller level takes every other texel.
BspWriterTexture Texture(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& mip0) {
    BspWriterTexture t;
    t.name = name;
    t.width = w;
    t.height = h;
    t.pixels = mip0;
    for (int m = 1; m < 4; m++)
        for (uint32_t y = 0; y < (h >> m); y++)
            for (uint32_t x = 0; x < (w >> m); x++) t.pixels.push_back(mip0[(size_t)(y << m) * w + (x << m)]);
    return t;
}

template <typename Texel>
BspWriterTexture Paint(const std::string& name, uint32_t w, uint32_t h, Texel texel) {
    std::vector<uint8_t> mip0((size_t)w * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) mip0[(size_t)y * w + x] = texel(x, y);
    return Texture(name, w, h, mip0);
}

}  // namespace

std::vector<BspWriterTexture> SampleWorld_Textures() {
    std::vector<BspWriterTexture> out;
    // Rust-red bricks 16 x 8, every other row shifted, in grey mortar.
    out.push_back(Paint("brick", 64, 64, [](uint32_t x, uint32_t y) {
        const uint32_t row = y / 8, shifted = x + (row & 1) * 8;
        if (y % 8 == 7 || shifted % 16 == 15) return Shade(0, 5);
        const int tone = 7 + (int)Noise(shifted / 16, row, 1) % 4;
        return Shade(12, tone + (Noise(x, y, 2) < 40 ? -1 : 0));
    }));
    // Tan flagstones 32 x 32 with dark joints.
    out.push_back(Paint("floor", 64, 64, [](uint32_t x, uint32_t y) {
        if (x % 32 == 0 || y % 32 == 0) return Shade(6, 3);
        const int tone = 8 + (int)Noise(x / 32, y / 32, 3) % 3;
        return Shade(6, tone + (int)(Noise(x, y, 4) % 3) - 1);
    }));
    // Blocks of pale blue-grey stone for ledges, steps and curbs.
    out.push_back(Paint("stone", 64, 64, [](uint32_t x, uint32_t y) {
        if (y % 16 == 0 || (x + (y / 16 % 2) * 16) % 32 == 0) return Shade(2, 4);
        return Shade(2, 9 + (int)(Noise(x, y, 5) % 3));
    }));
    // Plaster ceilings: speckled light grey.
    out.push_back(Paint("plaster", 64, 64, [](uint32_t x, uint32_t y) { return Shade(0, 10 + (Noise(x, y, 6) < 60 ? -1 : 0)); }));
    // The door: brown planks with two iron bands.
    out.push_back(Paint("door", 64, 64, [](uint32_t x, uint32_t y) {
        if (y % 32 >= 6 && y % 32 < 10) return Shade(0, (x % 8 == 3) ? 11 : 6);
        if (x % 16 == 0) return Shade(1, 3);
        return Shade(1, 8 + (int)(Noise(x / 2, y / 8, 7) % 3));
    }));
    // The lift: grey plate with rivets.
    out.push_back(Paint("metal", 64, 64, [](uint32_t x, uint32_t y) {
        if (x % 16 == 8 && y % 16 == 8) return Shade(0, 13);
        if (x % 32 == 0 || y % 32 == 0) return Shade(0, 4);
        return Shade(0, 8 + (int)(Noise(x, y, 8) % 2));
    }));
    // The gates: full-bright orange bands, lit whatever the light.
    out.push_back(Paint("exit", 64, 64, [](uint32_t x, uint32_t y) {
        return Shade(15, 6 + (int)((x + y) / 4 % 8) + (int)(Noise(x, y, 9) % 2));
    }));
    // Water: teal ripples.
    out.push_back(Paint("*water", 64, 64, [](uint32_t x, uint32_t y) {
        const double wave = std::sin(x * 0.3) + std::sin(y * 0.2 + x * 0.1);
        return Shade(11, 8 + (int)std::lround(wave * 2));
    }));
    // Sky: the left half is the front layer of clouds (0 is open), the right
    // half the blue behind them.
    out.push_back(Paint("sky1", 256, 128, [](uint32_t x, uint32_t y) {
        if (x >= 128) return Shade(9, 7 + (int)(Noise(x / 8, y / 8, 10) % 3));
        const int cloud = (int)(Noise(x / 16, y / 16, 11) + Noise(x / 8, y / 8, 12) / 2);
        return cloud > 250 ? Shade(0, 12 + (int)(Noise(x, y, 13) % 3)) : (uint8_t)0;
    }));
    return out;
}

// ---- Sounds ------------------------------------------------------------------------------

namespace {

// A low rumble: a square-ish hum with noise, fading in and out.
std::vector<uint8_t> Rumble(double hz, double seconds, uint32_t seed) {
    WavWriterSound sound;
    sound.rate = 11025;
    const int n = (int)(sound.rate * seconds);
    for (int i = 0; i < n; i++) {
        const double t = (double)i / sound.rate;
        const double envelope = std::min(1.0, std::min(t / 0.05, (seconds - t) / 0.2));
        const double hum = std::sin(2 * M_PI * hz * t) > 0 ? 1.0 : -1.0;
        const double grit = (double)Noise((uint32_t)i, 0, seed) / 128.0 - 1.0;
        sound.samples.push_back((int32_t)(9000.0 * envelope * (0.7 * hum + 0.3 * grit)));
    }
    return WavWriter_Bytes(&sound);
}

}  // namespace

std::vector<PakMember> SampleWorld_Sounds() {
    return {
        {"sound/doors/gate.wav", Rumble(55, 1.2, 1)},
        {"sound/plats/lift.wav", Rumble(80, 1.5, 2)},
    };
}

// ---- The program ---------------------------------------------------------------------------

namespace {

constexpr int JUMP_RELEASED = 0x1000;  // a flag bit of the program's own
constexpr float JUMP_SPEED = 270;
constexpr float FALL_SOUND_SPEED = 300;
constexpr int CHANNEL_VOICE = 2;

enum MoverState { AT_BOTTOM = 0, GOING_UP = 1, AT_TOP = 2, GOING_DOWN = 3, RESTING = 4 };


void DeclareFields(ProgsAsm* as) {
    ProgsAsm_Field(as, "light_lev", EV_FLOAT);
    ProgsAsm_Field(as, "style", EV_FLOAT);
    ProgsAsm_Field(as, "spot_name", EV_STRING);
    ProgsAsm_Field(as, "map", EV_STRING);
    ProgsAsm_Field(as, "spot", EV_STRING);
    ProgsAsm_Field(as, "noise", EV_STRING);
    ProgsAsm_Field(as, "pos1", EV_VECTOR);
    ProgsAsm_Field(as, "pos2", EV_VECTOR);
    ProgsAsm_Field(as, "speed", EV_FLOAT);
    ProgsAsm_Field(as, "wait", EV_FLOAT);
    ProgsAsm_Field(as, "lip", EV_FLOAT);
    ProgsAsm_Field(as, "height", EV_FLOAT);
    ProgsAsm_Field(as, "state", EV_FLOAT);
    ProgsAsm_Field(as, "fall_speed", EV_FLOAT);
}

// The player: where a start spot puts it, and its own functions.
void AddPlayer(ProgsCode& c) {
    ProgsAsm* as = c.as;
    ProgsAsm_Global(as, "frames_run", EV_FLOAT, true);

    // In deathmatch a deathmatch start at random; else the start whose
    // spot_name is the level change's start spot, else the first.
    c.Begin("select_spawn_point");
    {
        ProgsAsm_IfNot(as, c.Sym("deathmatch_mode"), "single");
        const int32_t arena = c.Call("combat_deathmatch_spot", {}, EV_ENTITY);
        ProgsAsm_If(as, c.Op(OP_NOT_ENT, arena, 0, EV_FLOAT), "single");
        ProgsAsm_Return(as, arena);
        ProgsAsm_Label(as, "single");
        const int32_t first = c.Call("find", {ProgsAsm_Int(as, 0), ProgsAsm_FieldRef(as, "class_name"), c.S("info_player_start")}, EV_ENTITY);
        const int32_t e = c.Temp(EV_ENTITY);
        c.Op3(OP_STORE_ENT, first, e, 0);
        ProgsAsm_Label(as, "next");
        ProgsAsm_If(as, c.Op(OP_NOT_ENT, e, 0, EV_FLOAT), "none");
        ProgsAsm_If(as, c.Op(OP_EQ_S, c.Get(e, "spot_name"), c.Sym("start_spot"), EV_FLOAT), "found");
        c.Op3(OP_STORE_ENT, c.Call("find", {e, ProgsAsm_FieldRef(as, "class_name"), c.S("info_player_start")}, EV_ENTITY), e, 0);
        ProgsAsm_Goto(as, "next");
        ProgsAsm_Label(as, "found");
        ProgsAsm_Return(as, e);
        ProgsAsm_Label(as, "none");
        ProgsAsm_Return(as, first);
    }
    c.End();

    c.Begin("put_at_spawn_spot");
    {
        const int32_t spot = c.Call("select_spawn_point", {}, EV_ENTITY);
        const int32_t origin = c.Op(OP_ADD_V, c.Get(spot, "origin"), c.V(0, 0, 1), EV_VECTOR);
        c.Do("setorigin", {c.Self(), origin});
        c.Set(c.Self(), "angles", c.Get(spot, "angles"));
        c.Set(c.Self(), "velocity", c.V(0, 0, 0));
        c.Set(c.Self(), "fix_angle", c.F(1));
    }
    c.End();

    c.Begin("main");
    c.End();
    c.Begin("StartFrame");
    c.Op3(OP_ADD_F, c.Sym("frames_run"), c.F(1), c.Sym("frames_run"));
    c.End();

    // Jumping: once per press, from the ground, not while swimming.
    c.Begin("PlayerPreThink");
    {
        c.Do("combat_pre_think");
        c.Do("items_pre_think");
        ProgsAsm_If(as, c.Op(OP_LE, c.Get(c.Self(), "health"), c.F(0), EV_FLOAT), "out");  // the dead do not jump
        const int32_t flags = c.Get(c.Self(), "flags");
        ProgsAsm_If(as, c.Get(c.Self(), "button2"), "pressed");
        c.Set(c.Self(), "flags", c.Op(OP_BITOR, flags, c.F(JUMP_RELEASED), EV_FLOAT));
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "pressed");
        ProgsAsm_IfNot(as, c.Op(OP_BITAND, flags, c.F(FL_ONGROUND), EV_FLOAT), "out");
        ProgsAsm_IfNot(as, c.Op(OP_BITAND, flags, c.F(JUMP_RELEASED), EV_FLOAT), "out");
        ProgsAsm_If(as, c.Op(OP_GE, c.Get(c.Self(), "water_level"), c.F(2), EV_FLOAT), "out");
        c.Set(c.Self(), "flags", c.Op(OP_SUB_F, flags, c.F(FL_ONGROUND + JUMP_RELEASED), EV_FLOAT));
        c.Set(c.Self(), "velocity_z", c.Op(OP_ADD_F, c.Get(c.Self(), "velocity_z"), c.F(JUMP_SPEED), EV_FLOAT));
        c.Do("sound", {c.Self(), c.F(CHANNEL_VOICE), c.S(SAMPLE_SOUND_JUMP), c.F(1), c.F(1)});
        ProgsAsm_Label(as, "out");
    }
    c.End();
    // A hard landing thuds: on the ground now after falling fast a frame ago.
    c.Begin("PlayerPostThink");
    {
        c.Do("combat_post_think");
        c.Do("items_post_think");
        const int32_t on_ground = c.Op(OP_BITAND, c.Get(c.Self(), "flags"), c.F(FL_ONGROUND), EV_FLOAT);
        ProgsAsm_IfNot(as, on_ground, "keep");
        ProgsAsm_IfNot(as, c.Op(OP_LT, c.Get(c.Self(), "fall_speed"), c.F(-FALL_SOUND_SPEED), EV_FLOAT), "keep");
        c.Do("sound", {c.Self(), c.F(CHANNEL_VOICE), c.S(SAMPLE_SOUND_LAND), c.F(1), c.F(1)});
        ProgsAsm_Label(as, "keep");
        c.Set(c.Self(), "fall_speed", c.Get(c.Self(), "velocity_z"));
    }
    c.End();
    c.Begin("ClientConnect");
    c.End();
    c.Begin("ClientDisconnect");
    c.Do("combat_beam_stop");
    c.End();
    c.Begin("ClassChange");
    c.End();
    // "kill": the player dies by its own hand.
    c.Begin("ClientKill");
    c.Do("combat_suicide");
    c.End();

    c.Begin("ClientSpawn");
    {
        const int32_t self = c.Self();
        c.Set(self, "class_name", c.S("player"));
        c.Set(self, "health", c.F(100));
        c.Set(self, "solid", c.F(SOLID_SLIDEBOX));
        c.Set(self, "movetype", c.F(MOVETYPE_WALK));
        c.Set(self, "flags", c.F(FL_CLIENT + JUMP_RELEASED));
        c.Set(self, "friction", c.F(1));  // the ground's grip: 0 would let the player slide forever
        c.Do("setmodel", {self, c.S("models/player.mdl")});
        c.Do("setsize", {self, c.V(-16, -16, -24), c.V(16, 16, 32)});
        c.Set(self, "view_offset", c.V(0, 0, 22));
        c.Do("put_at_spawn_spot");
        c.Do("combat_player_spawn");
        c.Do("items_player_spawn");
    }
    c.End();
    // Back on a level visited before: the player comes in at the start spot.
    c.Begin("ClientReEnter");
    c.Do("put_at_spawn_spot");
    c.End();

    SampleProgs_BindEngineFunctions(as);
}

// Doors and lifts: brush entities that travel between pos1 (where they
// start) and pos2 on their own clock, with a sound at each start.
void AddMovers(ProgsCode& c) {
    ProgsAsm* as = c.as;
    ProgsAsm_DeclareFunction(as, "mover_hit_top");
    ProgsAsm_DeclareFunction(as, "mover_go_down");
    ProgsAsm_DeclareFunction(as, "mover_hit_bottom");
    ProgsAsm_DeclareFunction(as, "mover_rest_done");

    // Sets off towards `dest` at self.speed; the think comes on arrival.
    c.Begin("mover_travel", {{"dest", EV_VECTOR}});
    {
        const int32_t self = c.Self();
        const int32_t delta = c.Op(OP_SUB_V, c.Sym("dest"), c.Get(self, "origin"), EV_VECTOR);
        const int32_t length = c.Call("vlen", {delta}, EV_FLOAT);
        const int32_t clock = c.Get(self, "push_clock");
        ProgsAsm_If(as, c.Op(OP_GE, length, c.F(0.1f), EV_FLOAT), "moves");
        c.Set(self, "next_think", c.Op(OP_ADD_F, clock, c.F(0.1f), EV_FLOAT));
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "moves");
        const int32_t seconds = c.Op(OP_DIV_F, length, c.Get(self, "speed"), EV_FLOAT);
        c.Set(self, "velocity", c.Op(OP_MUL_VF, delta, c.Op(OP_DIV_F, c.F(1), seconds, EV_FLOAT), EV_VECTOR));
        c.Set(self, "next_think", c.Op(OP_ADD_F, clock, seconds, EV_FLOAT));
    }
    c.End();

    c.Begin("mover_go_up");
    c.Set(c.Self(), "state", c.F(GOING_UP));
    c.Do("sound", {c.Self(), c.F(CHANNEL_VOICE), c.Get(c.Self(), "noise"), c.F(1), c.F(1)});
    c.Do("mover_travel", {c.Get(c.Self(), "pos2")});
    c.SetFunction(c.Self(), "on_think", "mover_hit_top");
    c.End();

    c.Begin("mover_hit_top");
    c.Set(c.Self(), "velocity", c.V(0, 0, 0));
    c.Do("setorigin", {c.Self(), c.Get(c.Self(), "pos2")});
    c.Set(c.Self(), "state", c.F(AT_TOP));
    c.SetFunction(c.Self(), "on_think", "mover_go_down");
    c.Set(c.Self(), "next_think", c.Op(OP_ADD_F, c.Get(c.Self(), "push_clock"), c.Get(c.Self(), "wait"), EV_FLOAT));
    c.End();

    c.Begin("mover_go_down");
    c.Set(c.Self(), "state", c.F(GOING_DOWN));
    c.Do("sound", {c.Self(), c.F(CHANNEL_VOICE), c.Get(c.Self(), "noise"), c.F(1), c.F(1)});
    c.Do("mover_travel", {c.Get(c.Self(), "pos1")});
    c.SetFunction(c.Self(), "on_think", "mover_hit_bottom");
    c.End();

    // A second at the bottom before it answers again, so a rider can step off.
    c.Begin("mover_hit_bottom");
    c.Set(c.Self(), "velocity", c.V(0, 0, 0));
    c.Do("setorigin", {c.Self(), c.Get(c.Self(), "pos1")});
    c.Set(c.Self(), "state", c.F(RESTING));
    c.SetFunction(c.Self(), "on_think", "mover_rest_done");
    c.Set(c.Self(), "next_think", c.Op(OP_ADD_F, c.Get(c.Self(), "push_clock"), c.F(1), EV_FLOAT));
    c.End();

    c.Begin("mover_rest_done");
    c.Set(c.Self(), "state", c.F(AT_BOTTOM));
    c.End();

    // Up from the bottom, or back up while coming down.
    c.Begin("mover_call");
    {
        const int32_t state = c.Get(c.Self(), "state");
        ProgsAsm_If(as, c.Op(OP_EQ_F, state, c.F(AT_BOTTOM), EV_FLOAT), "go");
        ProgsAsm_If(as, c.Op(OP_EQ_F, state, c.F(GOING_DOWN), EV_FLOAT), "go");
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "go");
        c.Do("mover_go_up");
    }
    c.End();

    // The brush model, pushed on its own clock, with defaults for what the
    // level leaves out.
    c.Begin("mover_init", {{"sample", EV_STRING}});
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_BSP));
        c.Set(self, "movetype", c.F(MOVETYPE_PUSH));
        c.Do("setmodel", {self, c.Get(self, "model_name")});
        c.Do("setorigin", {self, c.Get(self, "origin")});
        c.Set(self, "noise", c.Sym("sample"));
        const struct {
            const char* field;
            float value;
        } defaults[] = {{"speed", 100}, {"wait", 3}, {"lip", 8}};
        for (const auto& d : defaults) {
            const std::string label = std::string("has_") + d.field;
            ProgsAsm_If(as, c.Get(self, d.field), label.c_str());
            c.Set(self, d.field, c.F(d.value));
            ProgsAsm_Label(as, label.c_str());
        }
        c.Set(self, "pos1", c.Get(self, "origin"));
        c.Set(self, "state", c.F(AT_BOTTOM));
    }
    c.End();

    // A door rises by its height less its lip when the player walks into it.
    c.Begin("door_touch");
    c.OnlyThePlayer();
    c.Do("mover_call");
    ProgsAsm_Label(as, "out");
    c.End();

    // A door's travel: up by its height less its lip.
    c.Begin("door_init", {{"sample", EV_STRING}});
    {
        const int32_t self = c.Self();
        c.Do("mover_init", {c.Sym("sample")});
        const int32_t rise = c.Op(OP_SUB_F, c.Get(self, "size_z"), c.Get(self, "lip"), EV_FLOAT);
        c.Set(self, "pos2", c.Op(OP_ADD_V, c.Get(self, "pos1"), c.Op(OP_MUL_FV, rise, c.V(0, 0, 1), EV_VECTOR), EV_VECTOR));
    }
    c.End();

    c.Begin("func_door");
    c.Do("door_init", {c.S("doors/gate.wav")});
    c.SetFunction(c.Self(), "on_touch", "door_touch");
    c.End();

    // A lift rises by its height when the player stands on it: a trigger
    // just above its top, which stays at the bottom.
    // Unlike a door it does not turn back for a rider on the way down.
    c.Begin("plat_trigger_touch");
    c.OnlyThePlayer();
    c.Op3(OP_STORE_ENT, c.Get(c.Self(), "owner"), c.Self(), 0);
    ProgsAsm_IfNot(as, c.Op(OP_EQ_F, c.Get(c.Self(), "state"), c.F(AT_BOTTOM), EV_FLOAT), "out");
    c.Do("mover_go_up");
    ProgsAsm_Label(as, "out");
    c.End();

    c.Begin("func_plat");
    {
        const int32_t self = c.Self();
        c.Do("mover_init", {c.S("plats/lift.wav")});
        c.Set(self, "pos2", c.Op(OP_ADD_V, c.Get(self, "pos1"), c.Op(OP_MUL_FV, c.Get(self, "height"), c.V(0, 0, 1), EV_VECTOR), EV_VECTOR));
        const int32_t trigger = c.Call("spawn", {}, EV_ENTITY);
        c.Set(trigger, "class_name", c.S("plat_trigger"));
        c.Set(trigger, "owner", self);
        c.Set(trigger, "solid", c.F(SOLID_TRIGGER));
        c.Set(trigger, "movetype", c.F(MOVETYPE_NONE));
        c.SetFunction(trigger, "on_touch", "plat_trigger_touch");
        // The box: the lift's top, 8 in from its edges, 8 high.
        const int32_t lo = ProgsAsm_Sym(as, "box_lo"), hi = ProgsAsm_Sym(as, "box_hi");
        c.Op3(OP_STORE_V, c.Get(self, "abs_min"), lo, 0);
        c.Op3(OP_STORE_V, c.Get(self, "abs_max"), hi, 0);
        c.Op3(OP_ADD_F, lo, c.F(8), lo);
        c.Op3(OP_ADD_F, lo + 1, c.F(8), lo + 1);
        c.Op3(OP_STORE_F, hi + 2, lo + 2, 0);
        c.Op3(OP_SUB_F, hi, c.F(8), hi);
        c.Op3(OP_SUB_F, hi + 1, c.F(8), hi + 1);
        c.Op3(OP_ADD_F, hi + 2, c.F(8), hi + 2);
        c.Do("setsize", {trigger, lo, hi});
        c.Do("setorigin", {trigger, c.V(0, 0, 0)});
    }
    c.End();
}

void AddLevelEntities(ProgsCode& c) {
    ProgsAsm* as = c.as;
    c.Begin("worldspawn");
    c.Op3(OP_STORE_F, c.F(0), c.Sym("frames_run"), 0);
    c.Do("precache_model", {c.S("models/player.mdl")});
    c.Do("precache_model", {c.S("models/flamestr.spr")});
    for (const char* sample : {"doors/gate.wav", "plats/lift.wav", "misc/comm.wav", "ambience/water1.wav", SAMPLE_SOUND_JUMP,
                               SAMPLE_SOUND_LAND, SAMPLE_SOUND_SPLASH, SAMPLE_SOUND_THUD})
        c.Do("precache_sound", {c.S(sample)});
    for (int style = 0; style < 4; style++) c.Do("lightstyle", {c.F((float)style), c.S(SAMPLE_WORLD_STYLES[style])});
    c.Do("combat_precache");
    c.Do("items_precache");
    c.End();

    c.Begin("info_player_start");
    c.End();
    c.Begin("light");
    c.End();
    c.Begin("misc_figure");
    c.Do("setmodel", {c.Self(), c.S("models/player.mdl")});
    c.End();

    // A spray of teal drops ten times a second, thrown up and falling back.
    c.Begin("fountain_think");
    c.Do("particle2", {c.Get(c.Self(), "origin"), c.V(-24, -24, 90), c.V(24, 24, 150), c.F(11 * 16 + 10), c.F(1), c.F(6)});
    c.Set(c.Self(), "next_think", c.Op(OP_ADD_F, c.Sym("level_time"), c.F(0.1f), EV_FLOAT));
    c.End();
    c.Begin("misc_fountain");
    c.SetFunction(c.Self(), "on_think", "fountain_think");
    c.Set(c.Self(), "next_think", c.Op(OP_ADD_F, c.Sym("level_time"), c.F(0.5f), EV_FLOAT));
    c.End();

    // A flame on a gate post: a sprite that never changes, so the client keeps it.
    c.Begin("light_flame");
    c.Do("setmodel", {c.Self(), c.S("models/flamestr.spr")});
    c.Do("makestatic", {c.Self()});
    c.End();

    // A level change: the trigger is the brush's box; it draws nothing.
    c.Begin("changelevel_touch");
    c.OnlyThePlayer();
    c.Do("changelevel", {c.Get(c.Self(), "map"), c.Get(c.Self(), "spot")});
    ProgsAsm_Label(as, "out");
    c.End();

    c.Begin("trigger_changelevel");
    c.Do("item_trigger_init");
    c.SetFunction(c.Self(), "on_touch", "changelevel_touch");
    c.End();
}

}  // namespace

std::vector<uint8_t> SampleWorld_Progs() {
    ProgsAsm as;
    ProgsAsm_Init(&as, PROGS_LAYOUT_112);
    ProgsAsm_SetSourceFile(&as, "world.asm");
    SampleGame_DeclareBuiltins(&as);
    DeclareFields(&as);
    SampleGame_DeclareCombatFields(&as);
    SampleGame_DeclareItemFields(&as);
    ProgsAsm_Global(&as, "box_lo", EV_VECTOR);
    ProgsAsm_Global(&as, "box_hi", EV_VECTOR);
    ProgsCode c{&as};
    AddPlayer(c);
    AddMovers(c);
    AddLevelEntities(c);
    SampleGame_AddCombat(c);
    SampleGame_AddItems(c);
    return ProgsAsm_Write(&as);
}

// ---- The levels ------------------------------------------------------------------------------

namespace {

BoxBrush Box(float x0, float y0, float z0, float x1, float y1, float z1, const char* texture) {
    return BoxCompiler_Box(x0, y0, z0, x1, y1, z1, texture);
}

// A box cut by the plane through the line (x0, z0)-(x1, z1) along y: the
// part below it stays solid, so the top is a ramp.
BoxBrush Ramp(float x0, float x1, float y0, float y1, float z_at_x0, float z_at_x1, const char* texture) {
    BoxBrush b = Box(x0, y0, 0, x1, y1, std::max(z_at_x0, z_at_x1), texture);
    const double dx = x1 - x0, dz = z_at_x1 - z_at_x0;
    const double length = std::sqrt(dx * dx + dz * dz);
    b.slanted = true;
    b.normal[0] = (float)(-dz / length);
    b.normal[1] = 0;
    b.normal[2] = (float)(dx / length);
    b.dist = (float)((b.normal[0] * x0) + b.normal[2] * z_at_x0);
    return b;
}

void Light(BoxLevel* level, float x, float y, float z, float intensity, uint8_t style) {
    level->lights.push_back(BoxCompiler_Light(x, y, z, intensity, style));
}

// Light entities for the level text, one per compiled light.
std::string LightEntities(const BoxLevel& level) {
    std::string text;
    for (const BoxLight& l : level.lights) {
        char line[200];
        snprintf(line, sizeof line, "{\n\"class_name\" \"light\"\n\"origin\" \"%g %g %g\"\n\"light\" \"%g\"\n\"style\" \"%d\"\n}\n",
                 (double)l.origin[0], (double)l.origin[1], (double)l.origin[2], (double)l.intensity, l.style);
        text += line;
    }
    return text;
}

}  // namespace

BoxLevel SampleWorld_GateHall() {
    const float room_mins[3] = {-512, -384, -64}, room_maxs[3] = {512, 384, 256};
    BoxLevel level = BoxCompiler_Room(room_mins, room_maxs, "brick", "floor", "sky1");
    level.textures = SampleWorld_Textures();
    level.light_level = 40;
    // Each leaf leaves out what solid boxes hide from all of it: here most of
    // each half of the hall behind the dividing wall.
    level.vis = BOX_VIS_WALLS;
    auto& b = level.brushes;

    // The floor at 0, open over the pool in the north-west.
    b.push_back(Box(-512, -384, -64, 512, 208, 0, "floor"));
    b.push_back(Box(-512, 208, -64, -448, 384, 0, "floor"));
    b.push_back(Box(-192, 208, -64, 512, 384, 0, "floor"));
    b.push_back(BoxCompiler_Box(-448, 208, -64, -192, 384, -8, "wall", CONTENTS_WATER));
    // The west half's ceiling, with a sky light over the path.
    b.push_back(Box(-512, -384, 200, -256, 384, 256, "plaster"));
    b.push_back(Box(-128, -384, 200, 112, 384, 256, "plaster"));
    b.push_back(Box(-256, -384, 200, -128, -64, 256, "plaster"));
    b.push_back(Box(-256, 64, 200, -128, 384, 256, "plaster"));
    // The dividing wall with its doorway.
    b.push_back(Box(112, -384, 0, 144, -64, 256, "brick"));
    b.push_back(Box(112, 64, 0, 144, 384, 256, "brick"));
    b.push_back(Box(112, -64, 128, 144, 64, 256, "brick"));
    // Stairs of six steps up to a ledge in the south-west.
    b.push_back(Box(-512, -384, 0, -320, -256, 96, "stone"));
    for (int i = 0; i < 6; i++) b.push_back(Box(-320, -384, 0, -320 + 24.0f * (6 - i), -256, 16.0f * (i + 1), "stone"));
    // East of the wall: a ramp up to a balcony, a high ledge the lift serves.
    b.push_back(Box(384, 192, 0, 512, 384, 112, "stone"));
    b.push_back(Ramp(192, 384, 256, 352, 0, 112, "stone"));
    b.push_back(Box(384, -384, 0, 512, -192, 160, "stone"));
    // The gate to the court: a glowing frame on the east wall.
    b.push_back(Box(480, -96, 0, 512, -64, 160, "exit"));
    b.push_back(Box(480, 64, 0, 512, 96, 160, "exit"));
    b.push_back(Box(480, -96, 128, 512, 96, 160, "exit"));

    BoxSubmodel door, lift, gate;
    door.brushes.push_back(Box(120, -64, 0, 136, 64, 128, "door"));
    lift.brushes.push_back(Box(320, -320, 0, 384, -256, 8, "metal"));
    gate.brushes.push_back(Box(464, -64, 0, 512, 64, 128, "exit"));
    level.submodels = {door, lift, gate};

    Light(&level, -384, 0, 160, 320, 0);
    Light(&level, -192, 0, 240, 380, 0);
    Light(&level, 0, 0, 170, 300, 0);
    Light(&level, -400, -320, 180, 260, 0);
    Light(&level, 280, 0, 200, 360, 0);
    Light(&level, 300, 250, 180, 260, 0);
    Light(&level, -320, 300, 120, 260, 1);
    Light(&level, 440, 0, 100, 260, 2);
    Light(&level, 352, -288, 150, 220, 3);

    level.entities =
        "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Gate Hall\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"-420 0 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"400 0 24\"\n\"angle\" \"180\"\n\"spot_name\" \"gate\"\n}\n"
        "{\n\"class_name\" \"func_door\"\n\"model_name\" \"*1\"\n\"wait\" \"4\"\n}\n"
        "{\n\"class_name\" \"func_plat\"\n\"model_name\" \"*2\"\n\"height\" \"152\"\n\"speed\" \"120\"\n}\n"
        "{\n\"class_name\" \"trigger_changelevel\"\n\"model_name\" \"*3\"\n\"map\" \"court\"\n}\n"
        "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"-448 -160 24\"\n\"angle\" \"45\"\n}\n"
        "{\n\"class_name\" \"misc_fountain\"\n\"origin\" \"-320 296 -8\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"496 -80 176\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"496 80 176\"\n}\n" +
        LightEntities(level);
    return level;
}

BoxLevel SampleWorld_LowerCourt() {
    const float room_mins[3] = {-384, -384, 0}, room_maxs[3] = {384, 384, 192};
    BoxLevel level = BoxCompiler_Room(room_mins, room_maxs, "stone", "floor", "plaster");
    level.textures = SampleWorld_Textures();
    level.light_level = 48;
    level.vis = BOX_VIS_WALLS;
    auto& b = level.brushes;

    // Four steps up to a landing, a ramp down on its far side.
    for (int i = 0; i < 4; i++) b.push_back(Box(-192 + 24.0f * i, -128, 0, 96, 128, 16.0f * (i + 1), "stone"));
    b.push_back(Ramp(96, 224, -128, 128, 64, 0, "stone"));
    // Pillars at the corners of the court.
    for (float x : {-256.0f, 256.0f})
        for (float y : {-256.0f, 256.0f}) b.push_back(Box(x - 24, y - 24, 0, x + 24, y + 24, 192, "brick"));
    // The gate back to the hall.
    b.push_back(Box(352, -96, 0, 384, -64, 160, "exit"));
    b.push_back(Box(352, 64, 0, 384, 96, 160, "exit"));
    b.push_back(Box(352, -96, 128, 384, 96, 160, "exit"));
    // The gate to the keep, in the south wall.
    b.push_back(Box(-96, -384, 0, -64, -352, 160, "exit"));
    b.push_back(Box(64, -384, 0, 96, -352, 160, "exit"));
    b.push_back(Box(-96, -384, 128, 96, -352, 160, "exit"));

    BoxSubmodel gate, keep_gate;
    gate.brushes.push_back(Box(336, -64, 0, 384, 64, 128, "exit"));
    keep_gate.brushes.push_back(Box(-64, -384, 0, 64, -336, 128, "exit"));
    level.submodels = {gate, keep_gate};

    Light(&level, -300, 0, 150, 320, 0);
    Light(&level, 0, 0, 170, 320, 0);
    Light(&level, 250, 0, 150, 300, 0);
    Light(&level, 0, 300, 120, 260, 1);
    Light(&level, 0, -300, 120, 260, 2);

    level.entities =
        "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Lower Court\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"-320 0 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"class_name\" \"trigger_changelevel\"\n\"model_name\" \"*1\"\n\"map\" \"start\"\n\"spot\" \"gate\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"368 -80 176\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"368 80 176\"\n}\n"
        // Back from the keep the player comes out in front of its gate.
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 -272 24\"\n\"angle\" \"90\"\n\"spot_name\" \"keep\"\n}\n"
        "{\n\"class_name\" \"trigger_changelevel\"\n\"model_name\" \"*2\"\n\"map\" \"keep\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"-80 -368 176\"\n}\n"
        "{\n\"class_name\" \"light_flame\"\n\"origin\" \"80 -368 176\"\n}\n" +
        LightEntities(level);
    return level;
}
