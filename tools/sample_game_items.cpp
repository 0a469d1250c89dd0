// The sample game's items part (see tools/sample_game.h): pick-ups of health,
// mana and armour, the salve that the inventory carries and uses, the puzzle
// piece and the gate it opens, the light switch, the sound, message and
// plaque triggers, the rain, and the unit's end with its intermission.
//
// The unit's end runs in stages; each moves on at a fresh press of attack or
// jump once it has been shown for STAGE_REST seconds:
//   1 statistics: every player frozen at the camera spot; the intermission
//     number is past the client's screens, so the 3D view stays, seen from
//     the spot, and the centre print of foes, secrets and time types out;
//   2 objectives: the centre print cleared, the objectives plaque held up;
//   3 the closing text: intermission screen INTERMISSION_TEXT with its
//     picture and its line of strings.txt;
//   4 over: a new game on the first level ("map start"); in coop and
//     deathmatch a level change there instead, which keeps the players.
#include "tools/sample_game_items.h"

#include <cstdlib>
#include <functional>
#include <string>

#include "game/protocol.h"
#include "game/sv_phys.h"
#include "game/world.h"
#include "tools/lmp_writer.h"
#include "tools/sample_game.h"

namespace {

constexpr float CHANNEL_AUTO = 0;
constexpr float CHANNEL_VOICE = 2;
constexpr float CHANNEL_ITEM = 3;
constexpr float ATTENUATION_NONE = 0;  // heard at full volume everywhere
constexpr float ATTENUATION_NORMAL = 1;
constexpr float TO_ONE = 1;  // the reliable message of message_target
constexpr float TO_ALL = 2;  // every client's reliable message

constexpr float RESPAWN_SECONDS = 20;  // a pick-up's return in deathmatch
constexpr float SALVE_HEALTH = 25;
constexpr float SALVE_MOST = 10;
constexpr float IMPULSE_USE_SELECTED = 23;  // "invuse": the selection is inventory_selected, kind + 1
constexpr float IMPULSE_USE_SALVE = 101;    // the binding menu's direct use of kind 1
constexpr float KIND_SALVE = 1;
constexpr int PUZZLE_WORDS = 8;

// A switch or sound trigger answers again only after this long without a
// touch: a player leaning on a switch does not flick it on and off.
constexpr float BUTTON_REST = 0.5f;
constexpr float SOUND_REST = 2;
constexpr float MESSAGE_REST = 2;    // between two prints of a closed gate's message
constexpr float PLAQUE_GONE = 0.3f;  // no touch for this long: the player left the plaque
constexpr float RAIN_INTERVAL = 0.1f;
constexpr float RAIN_MOST = 120;            // drops per spray
constexpr float RAIN_COLOUR = 2 * 16 + 15;  // the palette's palest blue-grey
constexpr float STAGE_REST = 2;

// The gate's states, as the world's movers number them (mover_init starts at 0).
constexpr float GATE_CLOSED = 0;
constexpr float GATE_OPENING = 1;
constexpr float GATE_OPEN = 2;

// Intermission numbers: the client draws screens 1..12 instead of the view;
// any other number keeps the view, from the view entity.
constexpr float INTERMISSION_CAMERA = 13;
constexpr float INTERMISSION_TEXT = 4;  // its text: strings.txt line SAMPLE_CLOSING_LINE

// Objective bits: bit n shows line n of infolist.txt while it is set.
enum ObjectiveBit { OBJ_LEAVE_KEEP = 0, OBJ_GATE_SEALED = 1, OBJ_BRING_GEM = 2, OBJ_GATE_OPEN = 3, OBJ_KEEP_DONE = 4 };
constexpr float MASK_SET = 1;    // toggle_mask_bit leaves a set bit alone
constexpr float MASK_CLEAR = 2;  // and a clear one

int32_t World(ProgsCode& c) { return ProgsAsm_Int(c.as, 0); }
int32_t Now(ProgsCode& c) { return c.Sym("level_time"); }
int32_t Later(ProgsCode& c, float seconds) { return c.Op(OP_ADD_F, Now(c), c.F(seconds), EV_FLOAT); }
int32_t Not(ProgsCode& c, int32_t value) { return c.Op(OP_NOT_F, value, 0, EV_FLOAT); }

void Objective(ProgsCode& c, ObjectiveBit bit, float mode) { c.Do("toggle_mask_bit", {c.F((float)bit), c.F(mode)}); }

// The field keeps what the level gave, else takes `value`.
void Default(ProgsCode& c, int32_t e, const char* field, int32_t value) {
    const std::string label = std::string("has_") + field;
    const int32_t v = c.Get(e, field);
    if (c.FieldType(field) == EV_STRING) ProgsAsm_IfNot(c.as, c.Op(OP_NOT_S, v, 0, EV_FLOAT), label.c_str());
    else ProgsAsm_If(c.as, v, label.c_str());
    c.Set(e, field, value);
    ProgsAsm_Label(c.as, label.c_str());
}

// value, at most `most`, into a temporary.
int32_t AtMost(ProgsCode& c, int32_t value, int32_t most, const std::string& label) {
    const int32_t out = c.Temp(EV_FLOAT);
    c.Op3(OP_STORE_F, value, out, 0);
    ProgsAsm_IfNot(c.as, c.Op(OP_GT, out, most, EV_FLOAT), label.c_str());
    c.Op3(OP_STORE_F, most, out, 0);
    ProgsAsm_Label(c.as, label.c_str());
    return out;
}

// Runs `body` with every player entity in turn.
void ForEachPlayer(ProgsCode& c, const std::string& label, const std::function<void(int32_t)>& body) {
    ProgsAsm* as = c.as;
    const int32_t class_name = ProgsAsm_FieldRef(as, "class_name");
    const int32_t p = c.Temp(EV_ENTITY);
    c.Op3(OP_STORE_ENT, c.Call("find", {World(c), class_name, c.S("player")}, EV_ENTITY), p, 0);
    ProgsAsm_Label(as, (label + "_next").c_str());
    ProgsAsm_If(as, c.Op(OP_NOT_ENT, p, 0, EV_FLOAT), (label + "_done").c_str());
    body(p);
    c.Op3(OP_STORE_ENT, c.Call("find", {p, class_name, c.S("player")}, EV_ENTITY), p, 0);
    ProgsAsm_Goto(as, (label + "_next").c_str());
    ProgsAsm_Label(as, (label + "_done").c_str());
}

// The text's bytes into every client's reliable message, without an end:
// a message composed byte by byte can hold numbers, which a program string cannot.
void WriteBytes(ProgsCode& c, const char* text) {
    for (const char* at = text; *at; at++) c.Do("write_byte", {c.F(TO_ALL), c.F((float)(unsigned char)*at)});
}

void Sound(ProgsCode& c, int32_t e, float channel, int32_t sample, float attenuation = ATTENUATION_NORMAL) {
    c.Do("sound", {e, c.F(channel), sample, c.F(1), c.F(attenuation)});
}

void DeclareGlobals(ProgsAsm* as) {
    ProgsAsm_Global(as, "item_stage", EV_FLOAT);       // the unit's end: 0 not begun, else its stage 1..4
    ProgsAsm_Global(as, "item_stage_time", EV_FLOAT);  // when the stage began
    ProgsAsm_Global(as, "item_camera", EV_ENTITY);     // where the players watch it from
}

// ---- The player ------------------------------------------------------------------------------

void AddPlayerHooks(ProgsCode& c) {
    ProgsAsm* as = c.as;
    c.Begin("items_precache");
    {
        for (const char* model : {"models/i_health.mdl", "models/i_bmana.mdl", "models/i_gmana.mdl", "models/i_armor.mdl",
                                  "models/i_salve.mdl"})
            c.Do("precache_model", {c.S(model)});
        for (const SamplePuzzlePiece& piece : SAMPLE_PUZZLE_PIECES) c.Do("precache_puzzle_model", {c.S(piece.id)});
        for (const char* sample : {"items/health.wav", "items/mana.wav", "items/armor.wav", "items/artifact.wav",
                                   "items/salve_use.wav", "items/puzzle.wav", "misc/switch.wav", "misc/chime.wav",
                                   "misc/unit_end.wav"})
            c.Do("precache_sound", {c.S(sample)});
    }
    c.End();

    c.Begin("items_player_spawn");
    {
        const int32_t self = c.Self();
        Default(c, self, "max_health", c.F(100));
        Default(c, self, "max_mana", c.F(100));
        // One who joins during the unit's end watches it with the others.
        ProgsAsm_IfNot(as, c.Sym("item_stage"), "out");
        c.Do("item_freeze", {self});
        c.Op3(OP_STORE_ENT, self, c.Sym("message_target"), 0);
        c.Do("write_byte", {c.F(TO_ONE), c.F(svc_intermission)});
        ProgsAsm_If(as, c.Op(OP_GE, c.Sym("item_stage"), c.F(3), EV_FLOAT), "text");
        c.Do("write_byte", {c.F(TO_ONE), c.F(INTERMISSION_CAMERA)});
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "text");
        c.Do("write_byte", {c.F(TO_ONE), c.F(INTERMISSION_TEXT)});
        ProgsAsm_Label(as, "out");
    }
    c.End();

    // During the unit's end the buttons only move it on: read here, before
    // anything else of the frame could act on them, and cleared.
    c.Begin("items_pre_think");
    {
        const int32_t self = c.Self();
        ProgsAsm_IfNot(as, c.Sym("item_stage"), "out");
        const int32_t pressed = c.Op(OP_OR, c.Get(self, "button0"), c.Get(self, "button2"), EV_FLOAT);
        const int32_t fresh = c.Op(OP_AND, pressed, Not(c, c.Get(self, "item_held")), EV_FLOAT);
        c.Set(self, "item_held", pressed);
        c.Set(self, "button0", c.F(0));
        c.Set(self, "button2", c.F(0));
        c.Set(self, "impulse", c.F(0));
        c.Set(self, "velocity", c.V(0, 0, 0));
        ProgsAsm_IfNot(as, fresh, "out");
        ProgsAsm_If(as, c.Op(OP_LT, Now(c), c.Op(OP_ADD_F, c.Sym("item_stage_time"), c.F(STAGE_REST), EV_FLOAT), EV_FLOAT),
                    "out");
        c.Do("item_next_stage");
        ProgsAsm_Label(as, "out");
    }
    c.End();

    // The inventory's use: the selected kind (the client sends it with the
    // impulse), or the salve directly. Other impulses belong to other parts.
    c.Begin("items_post_think");
    {
        const int32_t self = c.Self();
        const int32_t impulse = c.Get(self, "impulse");
        ProgsAsm_If(as, c.Op(OP_EQ_F, impulse, c.F(IMPULSE_USE_SALVE), EV_FLOAT), "salve");
        ProgsAsm_IfNot(as, c.Op(OP_EQ_F, impulse, c.F(IMPULSE_USE_SELECTED), EV_FLOAT), "out");
        c.Set(self, "impulse", c.F(0));
        const int32_t kind = c.Op(OP_SUB_F, c.Get(self, "inventory_selected"), c.F(1), EV_FLOAT);
        ProgsAsm_IfNot(as, c.Op(OP_EQ_F, kind, c.F(KIND_SALVE), EV_FLOAT), "out");
        c.Do("item_use_salve");
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "salve");
        c.Set(self, "impulse", c.F(0));
        c.Do("item_use_salve");
        ProgsAsm_Label(as, "out");
    }
    c.End();

    // Self: the player. Nothing is used up on one who is not hurt.
    c.Begin("item_use_salve");
    {
        const int32_t self = c.Self();
        const int32_t held = c.Get(self, "item_count_1");
        ProgsAsm_If(as, c.Op(OP_LT, held, c.F(1), EV_FLOAT), "out");
        const int32_t health = c.Get(self, "health"), most = c.Get(self, "max_health");
        ProgsAsm_If(as, c.Op(OP_GE, health, most, EV_FLOAT), "unhurt");
        c.Set(self, "health", AtMost(c, c.Op(OP_ADD_F, health, c.F(SALVE_HEALTH), EV_FLOAT), most, "capped"));
        c.Set(self, "item_count_1", c.Op(OP_SUB_F, held, c.F(1), EV_FLOAT));
        Sound(c, self, CHANNEL_ITEM, c.S("items/salve_use.wav"));
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "unhurt");
        c.Do("client_print", {self, c.S("You are not hurt.\n")});
        ProgsAsm_Label(as, "out");
    }
    c.End();
}

// ---- Pick-ups ----------------------------------------------------------------------------------

void AddPickups(ProgsCode& c) {
    ProgsAsm* as = c.as;

    // A spinning model in a box the player walks into; `noise` is its sound.
    c.Begin("item_setup", {{"model", EV_STRING}, {"sample", EV_STRING}});
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_TRIGGER));  // before the model links it
        c.Set(self, "movetype", c.F(MOVETYPE_NOCLIP));  // the one that turns it by angular_velocity
        c.Do("setmodel", {self, c.Sym("model")});
        c.Do("item_box");
        c.Set(self, "angular_velocity", c.V(0, 120, 0));
        c.Set(self, "noise", c.Sym("sample"));
    }
    c.End();

    c.Begin("item_box");
    c.Do("setsize", {c.Self(), c.V(-16, -16, -24), c.V(16, 16, 32)});
    c.Do("setorigin", {c.Self(), c.Get(c.Self(), "origin")});
    c.End();

    // Self the item, other the player who took it: its sound, the flash,
    // and gone (for RESPAWN_SECONDS in deathmatch).
    c.Begin("item_taken");
    {
        const int32_t self = c.Self(), other = c.Other();
        Sound(c, other, CHANNEL_ITEM, c.Get(self, "noise"));
        c.Do("stuff_command", {other, c.S("bf\n")});
        c.Set(self, "solid", c.F(SOLID_NOT));
        c.Set(self, "model_index", c.F(0));
        c.Do("setorigin", {self, c.Get(self, "origin")});
        ProgsAsm_IfNot(as, c.Sym("deathmatch_mode"), "out");
        c.SetFunction(self, "on_think", "item_respawn");
        c.Set(self, "next_think", Later(c, RESPAWN_SECONDS));
        ProgsAsm_Label(as, "out");
    }
    c.End();

    c.Begin("item_respawn");
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_TRIGGER));
        c.Do("setmodel", {self, c.Get(self, "model_name")});
        c.Do("item_box");
        Sound(c, self, CHANNEL_VOICE, c.S("misc/chime.wav"));
    }
    c.End();

    // item_health: "count" health, up to the maximum; left for another while at it.
    c.Begin("item_health_touch");
    {
        c.OnlyThePlayer();
        const int32_t other = c.Other();
        const int32_t health = c.Get(other, "health"), most = c.Get(other, "max_health");
        ProgsAsm_If(as, c.Op(OP_GE, health, most, EV_FLOAT), "out");
        const int32_t count = c.Get(c.Self(), "count");
        c.Set(other, "health", AtMost(c, c.Op(OP_ADD_F, health, count, EV_FLOAT), most, "capped"));
        c.Do("client_print", {other, c.S("Health +"), c.Call("float_to_string", {count}, EV_STRING), c.S("\n")});
        c.Do("item_taken");
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("item_health");
    c.Do("item_setup", {c.S("models/i_health.mdl"), c.S("items/health.wav")});
    Default(c, c.Self(), "count", c.F(25));
    c.SetFunction(c.Self(), "on_touch", "item_health_touch");
    c.End();

    // The two manas: "count" of one, up to max_mana.
    const struct {
        const char* classname;
        const char* word;
        const char* model;
        const char* print;
    } manas[] = {
        {"item_mana_blue", "blue_mana", "models/i_bmana.mdl", "Blue mana +"},
        {"item_mana_green", "green_mana", "models/i_gmana.mdl", "Green mana +"},
    };
    for (const auto& m : manas) {
        const std::string touch = std::string(m.classname) + "_touch";
        c.Begin(touch.c_str());
        {
            c.OnlyThePlayer();
            const int32_t other = c.Other();
            const int32_t mana = c.Get(other, m.word), most = c.Get(other, "max_mana");
            ProgsAsm_If(as, c.Op(OP_GE, mana, most, EV_FLOAT), "out");
            const int32_t count = c.Get(c.Self(), "count");
            c.Set(other, m.word, AtMost(c, c.Op(OP_ADD_F, mana, count, EV_FLOAT), most, "capped"));
            c.Do("client_print", {other, c.S(m.print), c.Call("float_to_string", {count}, EV_STRING), c.S("\n")});
            c.Do("item_taken");
            ProgsAsm_Label(as, "out");
        }
        c.End();
        c.Begin(m.classname);
        c.Do("item_setup", {c.S(m.model), c.S("items/mana.wav")});
        Default(c, c.Self(), "count", c.F(20));
        c.SetFunction(c.Self(), "on_touch", touch.c_str());
        c.End();
    }

    // item_armor: the first of the four pieces weaker than this one ("count")
    // becomes it; the status bar's armour class counts every piece worn.
    c.Begin("item_armor_touch");
    {
        c.OnlyThePlayer();
        const int32_t other = c.Other();
        const int32_t count = c.Get(c.Self(), "count");
        for (int piece = 0; piece < 4; piece++) {
            const std::string word = "armor_" + std::to_string(piece), next = "next_" + std::to_string(piece);
            ProgsAsm_IfNot(as, c.Op(OP_LT, c.Get(other, word.c_str()), count, EV_FLOAT), next.c_str());
            c.Set(other, word.c_str(), count);
            ProgsAsm_Goto(as, "worn");
            ProgsAsm_Label(as, next.c_str());
        }
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "worn");
        c.Do("client_print", {other, c.S("You put on a piece of armour.\n")});
        c.Do("item_taken");
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("item_armor");
    c.Do("item_setup", {c.S("models/i_armor.mdl"), c.S("items/armor.wav")});
    Default(c, c.Self(), "count", c.F(10));
    c.SetFunction(c.Self(), "on_touch", "item_armor_touch");
    c.End();

    // item_salve: one more salve in the inventory (kind 1), up to SALVE_MOST.
    c.Begin("item_salve_touch");
    {
        c.OnlyThePlayer();
        const int32_t other = c.Other();
        const int32_t held = c.Get(other, "item_count_1");
        ProgsAsm_If(as, c.Op(OP_GE, held, c.F(SALVE_MOST), EV_FLOAT), "out");
        c.Set(other, "item_count_1", c.Op(OP_ADD_F, held, c.F(1), EV_FLOAT));
        c.Do("client_print", {other, c.S("You pick up a healing salve.\n")});
        c.Do("item_taken");
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("item_salve");
    c.Do("item_setup", {c.S("models/i_salve.mdl"), c.S("items/artifact.wav")});
    c.SetFunction(c.Self(), "on_touch", "item_salve_touch");
    c.End();
}

// ---- The puzzle piece and its gate ---------------------------------------------------------------

std::string PuzzleWord(int n) { return "puzzle_" + std::to_string(n); }

void AddPuzzle(ProgsCode& c) {
    ProgsAsm* as = c.as;

    // Taken into the first free puzzle word, unless that player holds it already.
    c.Begin("puzzle_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self(), other = c.Other();
        const int32_t id = c.Get(self, "puzzle_id");
        for (int n = 0; n < PUZZLE_WORDS; n++)
            ProgsAsm_If(as, c.Op(OP_EQ_S, c.Get(other, PuzzleWord(n).c_str()), id, EV_FLOAT), "out");
        for (int n = 0; n < PUZZLE_WORDS; n++) {
            const std::string next = "full_" + std::to_string(n);
            ProgsAsm_IfNot(as, c.Op(OP_NOT_S, c.Get(other, PuzzleWord(n).c_str()), 0, EV_FLOAT), next.c_str());
            c.Set(other, PuzzleWord(n).c_str(), id);
            ProgsAsm_Goto(as, "taken");
            ProgsAsm_Label(as, next.c_str());
        }
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "taken");
        c.Do("center_print", {other, c.S("You found the "), c.Get(self, "net_name"), c.S(".")});
        Objective(c, OBJ_GATE_SEALED, MASK_CLEAR);
        Objective(c, OBJ_BRING_GEM, MASK_SET);
        c.Do("item_taken");
        ProgsAsm_Label(as, "out");
    }
    c.End();

    // puzzle_gem ("puzzle_id", default "gem1"); its name is the piece's own
    // unless the level names it ("net_name").
    c.Begin("puzzle_gem");
    {
        const int32_t self = c.Self();
        Default(c, self, "puzzle_id", c.S("gem1"));
        const int32_t id = c.Get(self, "puzzle_id");
        ProgsAsm_IfNot(as, c.Op(OP_NOT_S, c.Get(self, "net_name"), 0, EV_FLOAT), "named");
        c.Set(self, "net_name", c.S("puzzle piece"));
        for (const SamplePuzzlePiece& piece : SAMPLE_PUZZLE_PIECES) {
            const std::string next = std::string("not_") + piece.id;
            ProgsAsm_IfNot(as, c.Op(OP_EQ_S, id, c.S(piece.id), EV_FLOAT), next.c_str());
            c.Set(self, "net_name", c.S(piece.name));
            ProgsAsm_Label(as, next.c_str());
        }
        ProgsAsm_Label(as, "named");
        c.Do("precache_puzzle_model", {id});
        c.Set(self, "solid", c.F(SOLID_TRIGGER));
        c.Set(self, "movetype", c.F(MOVETYPE_NOCLIP));
        c.Do("set_puzzle_model", {self, id});
        c.Do("item_box");
        c.Set(self, "angular_velocity", c.V(0, 90, 0));
        c.Set(self, "noise", c.S("items/puzzle.wav"));
        c.SetFunction(self, "on_touch", "puzzle_touch");
    }
    c.End();

    // The gate rises by its height less its lip and stays up.
    c.Begin("gate_opened");
    c.Set(c.Self(), "velocity", c.V(0, 0, 0));
    c.Do("setorigin", {c.Self(), c.Get(c.Self(), "pos2")});
    c.Set(c.Self(), "state", c.F(GATE_OPEN));
    c.End();

    // A player holding the piece gives it up and the gate opens; anyone else
    // reads its message, now and then.
    c.Begin("gate_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self(), other = c.Other();
        ProgsAsm_IfNot(as, c.Op(OP_EQ_F, c.Get(self, "state"), c.F(GATE_CLOSED), EV_FLOAT), "out");
        const int32_t id = c.Get(self, "puzzle_id");
        for (int n = 0; n < PUZZLE_WORDS; n++) {
            const std::string next = "lacks_" + std::to_string(n);
            ProgsAsm_IfNot(as, c.Op(OP_EQ_S, c.Get(other, PuzzleWord(n).c_str()), id, EV_FLOAT), next.c_str());
            c.Set(other, PuzzleWord(n).c_str(), c.S(""));
            ProgsAsm_Goto(as, "open");
            ProgsAsm_Label(as, next.c_str());
        }
        ProgsAsm_If(as, c.Op(OP_LT, Now(c), c.Get(self, "item_ready_at"), EV_FLOAT), "out");
        c.Set(self, "item_ready_at", Later(c, MESSAGE_REST));
        Objective(c, OBJ_GATE_SEALED, MASK_SET);
        ProgsAsm_If(as, c.Op(OP_NOT_S, c.Get(self, "message"), 0, EV_FLOAT), "out");
        c.Do("center_print", {other, c.Get(self, "message")});
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "open");
        c.Set(self, "state", c.F(GATE_OPENING));
        Sound(c, self, CHANNEL_VOICE, c.Get(self, "noise"));
        c.Do("mover_travel", {c.Get(self, "pos2")});
        c.SetFunction(self, "on_think", "gate_opened");
        Objective(c, OBJ_GATE_SEALED, MASK_CLEAR);
        Objective(c, OBJ_BRING_GEM, MASK_CLEAR);
        Objective(c, OBJ_GATE_OPEN, MASK_SET);
        ProgsAsm_Label(as, "out");
    }
    c.End();

    c.Begin("puzzle_gate");
    {
        const int32_t self = c.Self();
        c.Do("door_init", {c.S("doors/gate.wav")});
        Default(c, self, "puzzle_id", c.S("gem1"));
        c.SetFunction(self, "on_touch", "gate_touch");
    }
    c.End();
}

// ---- Switches, triggers and the weather -------------------------------------------------------------

void AddTriggers(ProgsCode& c) {
    ProgsAsm* as = c.as;

    // A brush volume that draws nothing: the trigger is its box.
    c.Begin("item_trigger_init");
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_TRIGGER));  // before the model links it
        c.Set(self, "movetype", c.F(MOVETYPE_NONE));
        c.Do("setmodel", {self, c.Get(self, "model_name")});
        c.Set(self, "model_index", c.F(0));
        c.Set(self, "model_name", c.S(""));
    }
    c.End();

    // func_button: light style "style" between lit ("m", as it starts) and dark ("a").
    c.Begin("button_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self();
        const int32_t leaning = c.Op(OP_LT, Now(c), c.Get(self, "item_ready_at"), EV_FLOAT);
        c.Set(self, "item_ready_at", Later(c, BUTTON_REST));
        ProgsAsm_If(as, leaning, "out");
        const int32_t lit = Not(c, c.Get(self, "item_state"));
        c.Set(self, "item_state", lit);
        Sound(c, self, CHANNEL_VOICE, c.S("misc/switch.wav"));
        ProgsAsm_IfNot(as, lit, "dark");
        c.Do("lightstyle", {c.Get(self, "style"), c.S("m")});
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "dark");
        c.Do("lightstyle", {c.Get(self, "style"), c.S("a")});
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("func_button");
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_BSP));
        c.Set(self, "movetype", c.F(MOVETYPE_PUSH));
        c.Do("setmodel", {self, c.Get(self, "model_name")});
        c.Do("setorigin", {self, c.Get(self, "origin")});
        c.Set(self, "item_state", c.F(1));
        c.Do("lightstyle", {c.Get(self, "style"), c.S("m")});
        c.SetFunction(self, "on_touch", "button_touch");
    }
    c.End();

    // trigger_sound: "noise" at the player on the way in; every touch while
    // inside puts the next play off again.
    c.Begin("sound_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self();
        const int32_t was_inside = c.Op(OP_LT, Now(c), c.Get(self, "item_ready_at"), EV_FLOAT);
        c.Set(self, "item_ready_at", Later(c, SOUND_REST));
        ProgsAsm_If(as, was_inside, "out");
        Sound(c, c.Other(), CHANNEL_AUTO, c.Get(self, "noise"));
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("trigger_sound");
    {
        c.Do("item_trigger_init");
        ProgsAsm_If(as, c.Op(OP_NOT_S, c.Get(c.Self(), "noise"), 0, EV_FLOAT), "silent");
        c.Do("precache_sound", {c.Get(c.Self(), "noise")});
        c.SetFunction(c.Self(), "on_touch", "sound_touch");
        ProgsAsm_Label(as, "silent");
    }
    c.End();

    // trigger_message: its "message" as a centre print, the first time only.
    c.Begin("message_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self();
        ProgsAsm_If(as, c.Get(self, "item_state"), "out");
        c.Set(self, "item_state", c.F(1));
        c.Do("center_print", {c.Other(), c.Get(self, "message")});
        Sound(c, c.Other(), CHANNEL_AUTO, c.S("misc/chime.wav"));
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("trigger_message");
    c.Do("item_trigger_init");
    c.SetFunction(c.Self(), "on_touch", "message_touch");
    c.End();

    // trigger_plaque: the plaque of strings.txt line "message_index" shows
    // once as the player comes in and goes when the player leaves (no touch
    // for PLAQUE_GONE); "enemy" is who reads it.
    c.Begin("plaque_touch");
    {
        c.OnlyThePlayer();
        const int32_t self = c.Self(), other = c.Other();
        c.Set(self, "item_ready_at", Later(c, PLAQUE_GONE));
        ProgsAsm_If(as, c.Get(self, "item_state"), "out");
        c.Set(self, "item_state", c.F(1));
        c.Set(self, "enemy", other);
        c.Op3(OP_STORE_ENT, other, c.Sym("message_target"), 0);
        c.Do("plaque_draw", {c.F(TO_ONE), c.Get(self, "message_index")});
        c.SetFunction(self, "on_think", "plaque_watch");
        c.Set(self, "next_think", Later(c, 0.1f));
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("plaque_watch");
    {
        const int32_t self = c.Self();
        ProgsAsm_IfNot(as, c.Op(OP_LT, Now(c), c.Get(self, "item_ready_at"), EV_FLOAT), "gone");
        c.Set(self, "next_think", Later(c, 0.1f));
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "gone");
        c.Set(self, "item_state", c.F(0));
        const int32_t reader = c.Get(self, "enemy");
        ProgsAsm_IfNot(as, c.Op(OP_EQ_S, c.Get(reader, "class_name"), c.S("player"), EV_FLOAT), "out");
        c.Op3(OP_STORE_ENT, reader, c.Sym("message_target"), 0);
        c.Do("plaque_draw", {c.F(TO_ONE), c.F(0)});
        ProgsAsm_Label(as, "out");
    }
    c.End();
    c.Begin("trigger_plaque");
    c.Do("item_trigger_init");
    c.SetFunction(c.Self(), "on_touch", "plaque_touch");
    c.End();

    // weather_rain: drops from the top of the brush's box, RAIN_INTERVAL
    // apart, as many as its floor area calls for ("count" per spray): about
    // one a second on every 100 square units, within what the client's
    // particles can hold beside everything else.
    c.Begin("rain_think");
    {
        const int32_t self = c.Self();
        const int32_t lo = c.Op(OP_ADD_V, c.Get(self, "origin"), c.Get(self, "mins"), EV_VECTOR);
        const int32_t hi = c.Op(OP_ADD_V, c.Get(self, "origin"), c.Get(self, "maxs"), EV_VECTOR);
        // A slight drift east and north; the message carries it as an angle, 0..359.
        c.Do("rain_effect", {lo, hi, c.Get(self, "size"), c.V(20, 10, 0), c.F(RAIN_COLOUR), c.Get(self, "count")});
        c.Set(self, "next_think", Later(c, RAIN_INTERVAL));
    }
    c.End();
    c.Begin("weather_rain");
    {
        const int32_t self = c.Self();
        c.Set(self, "solid", c.F(SOLID_NOT));
        c.Set(self, "movetype", c.F(MOVETYPE_NONE));
        c.Do("setmodel", {self, c.Get(self, "model_name")});
        c.Set(self, "model_index", c.F(0));
        c.Set(self, "model_name", c.S(""));
        const int32_t area = c.Op(OP_MUL_F, c.Get(self, "size_x"), c.Get(self, "size_y"), EV_FLOAT);
        const int32_t drops = c.Call("floor", {c.Op(OP_DIV_F, area, c.F(1024), EV_FLOAT)}, EV_FLOAT);
        const int32_t count = AtMost(c, drops, c.F(RAIN_MOST), "many");
        ProgsAsm_IfNot(as, c.Op(OP_LT, count, c.F(8), EV_FLOAT), "enough");
        c.Op3(OP_STORE_F, c.F(8), count, 0);
        ProgsAsm_Label(as, "enough");
        c.Set(self, "count", count);
        c.SetFunction(self, "on_think", "rain_think");
        c.Set(self, "next_think", Later(c, RAIN_INTERVAL));
    }
    c.End();
}

// ---- The unit's end ----------------------------------------------------------------------------------

// The decimal digits of a whole number 0..999 into every client's reliable
// message; `both` writes two digits even below 10.
void AddNumberWriter(ProgsCode& c) {
    ProgsAsm* as = c.as;
    c.Begin("item_write_number", {{"value", EV_FLOAT}, {"both", EV_FLOAT}});
    {
        const int32_t n = c.Call("floor", {c.Sym("value")}, EV_FLOAT);
        ProgsAsm_IfNot(as, c.Op(OP_LT, n, c.F(0), EV_FLOAT), "positive");
        c.Op3(OP_STORE_F, c.F(0), n, 0);
        ProgsAsm_Label(as, "positive");
        const int32_t m = AtMost(c, n, c.F(999), "small");
        const int32_t hundreds = c.Call("floor", {c.Op(OP_DIV_F, m, c.F(100), EV_FLOAT)}, EV_FLOAT);
        const int32_t rest = c.Op(OP_SUB_F, m, c.Op(OP_MUL_F, hundreds, c.F(100), EV_FLOAT), EV_FLOAT);
        const int32_t tens = c.Call("floor", {c.Op(OP_DIV_F, rest, c.F(10), EV_FLOAT)}, EV_FLOAT);
        const int32_t units = c.Op(OP_SUB_F, rest, c.Op(OP_MUL_F, tens, c.F(10), EV_FLOAT), EV_FLOAT);
        ProgsAsm_If(as, c.Op(OP_LT, m, c.F(100), EV_FLOAT), "no_hundreds");
        c.Do("write_byte", {c.F(TO_ALL), c.Op(OP_ADD_F, hundreds, c.F('0'), EV_FLOAT)});
        ProgsAsm_Goto(as, "tens");
        ProgsAsm_Label(as, "no_hundreds");
        ProgsAsm_If(as, c.Sym("both"), "tens");
        ProgsAsm_If(as, c.Op(OP_LT, m, c.F(10), EV_FLOAT), "units");
        ProgsAsm_Label(as, "tens");
        c.Do("write_byte", {c.F(TO_ALL), c.Op(OP_ADD_F, tens, c.F('0'), EV_FLOAT)});
        ProgsAsm_Label(as, "units");
        c.Do("write_byte", {c.F(TO_ALL), c.Op(OP_ADD_F, units, c.F('0'), EV_FLOAT)});
    }
    c.End();
}

void AddUnitEnd(ProgsCode& c) {
    ProgsAsm* as = c.as;
    AddNumberWriter(c);

    // The statistics: foes and secrets as the level counts them in
    // level_stats (secrets in the level, monsters, secrets found, monsters
    // killed), and the time, in a centre print for everyone ('@' breaks lines).
    c.Begin("item_print_statistics");
    {
        const int32_t stats = c.Sym("level_stats");
        c.Do("write_byte", {c.F(TO_ALL), c.F(svc_centerprint)});
        WriteBytes(c, "The unit is complete@@Foes slain: ");
        c.Do("item_write_number", {stats + 3, c.F(0)});
        WriteBytes(c, " of ");
        c.Do("item_write_number", {stats + 1, c.F(0)});
        WriteBytes(c, "@Secrets found: ");
        c.Do("item_write_number", {stats + 2, c.F(0)});
        WriteBytes(c, " of ");
        c.Do("item_write_number", {stats + 0, c.F(0)});
        WriteBytes(c, "@Time: ");
        const int32_t minutes = c.Call("floor", {c.Op(OP_DIV_F, Now(c), c.F(60), EV_FLOAT)}, EV_FLOAT);
        c.Do("item_write_number", {minutes, c.F(0)});
        WriteBytes(c, ":");
        c.Do("item_write_number", {c.Op(OP_SUB_F, Now(c), c.Op(OP_MUL_F, minutes, c.F(60), EV_FLOAT), EV_FLOAT), c.F(1)});
        c.Do("write_string", {c.F(TO_ALL), c.S("@@Jump or attack: go on")});
    }
    c.End();

    // The player becomes the camera: at the spot, looking its way, out of
    // reach and out of sight, unable to move.
    c.Begin("item_freeze", {{"player", EV_ENTITY}});
    {
        const int32_t p = c.Sym("player"), camera = c.Sym("item_camera");
        c.Set(p, "solid", c.F(SOLID_NOT));
        c.Set(p, "movetype", c.F(MOVETYPE_NONE));
        c.Set(p, "take_damage", c.F(0));
        c.Set(p, "velocity", c.V(0, 0, 0));
        c.Set(p, "view_offset", c.V(0, 0, 0));
        c.Set(p, "model_index", c.F(0));
        c.Set(p, "weapon_model", c.S(""));
        c.Do("setorigin", {p, c.Get(camera, "origin")});
        c.Set(p, "angles", c.Get(camera, "angles"));
        c.Set(p, "fix_angle", c.F(1));
    }
    c.End();

    // Self the trigger, other the player who reached it.
    c.Begin("endunit_touch");
    {
        c.OnlyThePlayer();
        ProgsAsm_If(as, c.Sym("item_stage"), "out");
        c.Op3(OP_STORE_F, c.F(1), c.Sym("item_stage"), 0);
        c.Op3(OP_STORE_F, Now(c), c.Sym("item_stage_time"), 0);
        const int32_t camera = c.Sym("item_camera");
        const int32_t spot = c.Call("find", {World(c), ProgsAsm_FieldRef(as, "class_name"), c.S("info_intermission")}, EV_ENTITY);
        c.Op3(OP_STORE_ENT, spot, camera, 0);
        ProgsAsm_IfNot(as, c.Op(OP_NOT_ENT, spot, 0, EV_FLOAT), "spot");
        c.Op3(OP_STORE_ENT, c.Other(), camera, 0);  // no spot: where the player stands
        ProgsAsm_Label(as, "spot");
        Objective(c, OBJ_LEAVE_KEEP, MASK_CLEAR);
        Objective(c, OBJ_KEEP_DONE, MASK_SET);
        c.Do("write_byte", {c.F(TO_ALL), c.F(svc_intermission)});
        c.Do("write_byte", {c.F(TO_ALL), c.F(INTERMISSION_CAMERA)});
        c.Do("item_print_statistics");
        ForEachPlayer(c, "freeze", [&](int32_t p) { c.Do("item_freeze", {p}); });
        Sound(c, camera, CHANNEL_VOICE, c.S("misc/unit_end.wav"), ATTENUATION_NONE);
        ProgsAsm_Label(as, "out");
    }
    c.End();

    c.Begin("item_next_stage");
    {
        const int32_t stage = c.Sym("item_stage");
        c.Op3(OP_STORE_F, Now(c), c.Sym("item_stage_time"), 0);
        ProgsAsm_If(as, c.Op(OP_EQ_F, stage, c.F(2), EV_FLOAT), "text");
        ProgsAsm_If(as, c.Op(OP_EQ_F, stage, c.F(3), EV_FLOAT), "over");
        ProgsAsm_IfNot(as, c.Op(OP_EQ_F, stage, c.F(1), EV_FLOAT), "out");
        // The objectives, the held plaque of infolist.txt's lines.
        c.Op3(OP_STORE_F, c.F(2), stage, 0);
        c.Do("write_byte", {c.F(TO_ALL), c.F(svc_centerprint)});
        c.Do("write_string", {c.F(TO_ALL), c.S("")});
        ForEachPlayer(c, "show", [&](int32_t p) { c.Do("stuff_command", {p, c.S("+infoplaque\n")}); });
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "text");
        c.Op3(OP_STORE_F, c.F(3), stage, 0);
        ForEachPlayer(c, "hide", [&](int32_t p) { c.Do("stuff_command", {p, c.S("-infoplaque\n")}); });
        c.Do("write_byte", {c.F(TO_ALL), c.F(svc_intermission)});
        c.Do("write_byte", {c.F(TO_ALL), c.F(INTERMISSION_TEXT)});
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "over");
        c.Op3(OP_STORE_F, c.F(4), stage, 0);
        ProgsAsm_If(as, c.Op(OP_OR, c.Sym("deathmatch_mode"), c.Sym("coop_mode"), EV_FLOAT), "together");
        c.Do("local_command", {c.S("map start\n")});
        ProgsAsm_Return(as);
        ProgsAsm_Label(as, "together");
        c.Do("local_command", {c.S("changelevel start\n")});
        ProgsAsm_Label(as, "out");
    }
    c.End();

    c.Begin("trigger_endunit");
    c.Do("item_trigger_init");
    c.SetFunction(c.Self(), "on_touch", "endunit_touch");
    Objective(c, OBJ_LEAVE_KEEP, MASK_SET);
    c.End();

    c.Begin("info_intermission");
    c.End();
}

}  // namespace

void SampleGame_DeclareItemFields(ProgsAsm* as) {
    // Keys the level gives.
    ProgsAsm_Field(as, "count", EV_FLOAT);
    ProgsAsm_Field(as, "puzzle_id", EV_STRING);
    ProgsAsm_Field(as, "message", EV_STRING);
    // The part's own.
    ProgsAsm_Field(as, "item_ready_at", EV_FLOAT);  // the level time before which it does not answer
    ProgsAsm_Field(as, "item_state", EV_FLOAT);     // a switch lit, a message given, a plaque shown
    ProgsAsm_Field(as, "item_held", EV_FLOAT);      // a player's attack or jump held in the last frame
}

void SampleGame_AddItems(ProgsCode& c) {
    DeclareGlobals(c.as);
    ProgsAsm_DeclareFunction(c.as, "item_freeze");
    ProgsAsm_DeclareFunction(c.as, "item_next_stage");
    AddPlayerHooks(c);
    AddPickups(c);
    AddPuzzle(c);
    AddTriggers(c);
    AddUnitEnd(c);
}

// ---- Texts ------------------------------------------------------------------------------------------

std::vector<std::string> SampleGameItems_Strings() {
    std::vector<std::string> lines(SAMPLE_CLOSING_LINE + 1);
    lines[1] = "The gate is locked.";
    // A plaque is broken into lines of 26; '@' ends one sooner.
    lines[SAMPLE_PLAQUE_KEEP - 1] =
        "Set here by the wardens@@The inner gate opens for@one who carries the gem@of storms, and for no one@else.";
    // The closing screen types this out in lines of 38, of which the
    // portrait frame shows 28 whole: every line here is shorter.
    lines[SAMPLE_CLOSING_LINE] =
        "The inner gate falls shut@behind you, and the rain@goes on over the empty yard.@@The Outer Keep is quiet@"
        "again. The way home is long,@but it is yours.@@Jump or attack to walk it.";
    return lines;
}

std::vector<std::string> SampleGameItems_Objectives() {
    std::vector<std::string> lines(64);
    lines[OBJ_LEAVE_KEEP] = "Find the way out of the Outer Keep.";
    lines[OBJ_GATE_SEALED] = "The inner gate is sealed. Find what opens it.";
    lines[OBJ_BRING_GEM] = "Bring the Storm Gem to the inner gate.";
    lines[OBJ_GATE_OPEN] = "The inner gate stands open.";
    lines[OBJ_KEEP_DONE] = "You came through the Outer Keep.";
    // The engine sets the last bit in a deathmatch game.
    lines[63] = "Deathmatch: the most frags wins.";
    return lines;
}

std::vector<PakMember> SampleGameItems_Pictures() {
    // A cut gem of 26 x 26 in the teal ramp, each facet its own shade, on clear.
    constexpr int SIZE = 26, TEAL = 11;
    constexpr uint8_t CLEAR = 255;
    constexpr int FACET_SHADES[4] = {14, 11, 9, 6};  // lit from the upper left
    std::vector<PakMember> out;
    for (const SamplePuzzlePiece& piece : SAMPLE_PUZZLE_PIECES) {
        std::vector<uint8_t> pixels((size_t)SIZE * SIZE, CLEAR);
        for (int y = 0; y < SIZE; y++)
            for (int x = 0; x < SIZE; x++) {
                const int dx = 2 * x - (SIZE - 1), dy = 2 * y - (SIZE - 1);
                const int reach = std::abs(dx) + std::abs(dy) * 5 / 4;
                if (reach > 2 * 11) continue;
                const int facet = (dx < 0 ? 0 : 1) + (dy < 0 ? 0 : 2);
                const int shade = reach > 2 * 10 ? 4 : FACET_SHADES[facet];
                pixels[(size_t)y * SIZE + x] = (uint8_t)(TEAL * 16 + shade);
            }
        out.push_back({std::string("gfx/puzzle/") + piece.id + ".lmp", LmpWriter_Picture(SIZE, SIZE, pixels)});
    }
    return out;
}

std::string SampleGameItems_PuzzleList() {
    std::string text = std::to_string(sizeof SAMPLE_PUZZLE_PIECES / sizeof SAMPLE_PUZZLE_PIECES[0]) + "\r\n";
    for (const SamplePuzzlePiece& piece : SAMPLE_PUZZLE_PIECES) text += std::string(piece.id) + " " + piece.name + "\r\n";
    return text;
}
