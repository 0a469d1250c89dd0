// Game logic written through the assembler with named temporaries, field
// access by name and calls that keep their results, so that the functions
// built with it read as the game logic they are.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "tools/progs_asm.h"

// Player words the client shows (the inventory update carries them) that the
// engine's own field list leaves unnamed: the game logic reaches them by
// these names through ProgsCode::Get and Set.
struct ProgsCodeWord {
    const char* name;
    // Offset of the word among the entity's fields. FieldRef turns it into an integer constant as
    // it stands, without asking the assembler about it.
    int16_t word;
    uint16_t type;
};
// FieldType and FieldRef search this table before the assembler's own fields, so an entry here
// hides a field registered under the same name.
inline constexpr ProgsCodeWord PROGS_CODE_WORDS[] = {
    {"weapon", 54, EV_FLOAT},          {"max_health", 58, EV_FLOAT},     {"blue_mana", 60, EV_FLOAT},
    {"green_mana", 61, EV_FLOAT},      {"max_mana", 62, EV_FLOAT},       {"armor_0", 63, EV_FLOAT},
    {"armor_1", 64, EV_FLOAT},         {"armor_2", 65, EV_FLOAT},        {"armor_3", 66, EV_FLOAT},
    {"level", 67, EV_FLOAT},           {"intelligence", 68, EV_FLOAT},   {"wisdom", 69, EV_FLOAT},
    {"dexterity", 70, EV_FLOAT},       {"strength", 71, EV_FLOAT},       {"experience", 72, EV_FLOAT},
    {"puzzle_0", 79, EV_STRING},       {"puzzle_1", 80, EV_STRING},      {"puzzle_2", 81, EV_STRING},
    {"puzzle_3", 82, EV_STRING},       {"puzzle_4", 83, EV_STRING},      {"puzzle_5", 84, EV_STRING},
    {"puzzle_6", 85, EV_STRING},       {"puzzle_7", 86, EV_STRING},      {"ring_flags", 140, EV_FLOAT},
    {"artifact_flags", 143, EV_FLOAT}, {"inventory_selected", 146, EV_FLOAT},
    {"item_count_0", 147, EV_FLOAT},   {"item_count_1", 148, EV_FLOAT},  {"item_count_2", 149, EV_FLOAT},
    {"item_count_3", 150, EV_FLOAT},   {"item_count_4", 151, EV_FLOAT},  {"item_count_5", 152, EV_FLOAT},
    {"item_count_6", 153, EV_FLOAT},   {"item_count_7", 154, EV_FLOAT},  {"item_count_8", 155, EV_FLOAT},
    {"item_count_9", 156, EV_FLOAT},   {"item_count_10", 157, EV_FLOAT}, {"item_count_11", 158, EV_FLOAT},
    {"item_count_12", 159, EV_FLOAT},  {"item_count_13", 160, EV_FLOAT}, {"item_count_14", 161, EV_FLOAT},
};

// Exact, case-sensitive match by linear search. Null tells FieldType and FieldRef to go on to
// their other lookups.
inline const ProgsCodeWord* ProgsCode_FindWord(const char* name) {
    for (const ProgsCodeWord& w : PROGS_CODE_WORDS)
        if (strcmp(w.name, name) == 0) return &w;
    return nullptr;
}

// Each method emits its statements into `as` at once, so the order of calls is the order of the
// program. Temporaries are locals, so whatever makes one belongs between Begin and End. The
// int32_t values handed round are operands (global indexes or local handles), not run-time values.
struct ProgsCode {
    ProgsAsm* as;
    // Not reset by Begin, so temporary names stay distinct over all functions built through one
    // ProgsCode.
    int temps = 0;

    // Makes a fresh local each time and reuses none, so each Get, Set, Op and Call widens the
    // function's frame, by three words when the type is a vector.
    int32_t Temp(uint16_t type) {
        // Appended rather than "t" + ...: gcc's optimised build warns falsely on that form.
        std::string name = "t";
        name += std::to_string(temps++);
        return ProgsAsm_Local(as, name.c_str(), type);
    }
    int32_t F(float value) { return ProgsAsm_Float(as, value); }
    int32_t V(float x, float y, float z) { return ProgsAsm_Vector(as, x, y, z); }
    int32_t S(const char* text) { return ProgsAsm_String(as, text); }
    int32_t Sym(const char* name) { return ProgsAsm_Sym(as, name); }
    int32_t Self() { return Sym("subject_entity"); }
    int32_t Other() { return Sym("other_entity"); }
    // `type` sizes the temporary and must fit what the opcode writes: a vector result needs
    // EV_VECTOR, or it would run past a one-word local.
    int32_t Op(uint16_t op, int32_t a, int32_t b, uint16_t type) {
        const int32_t c = Temp(type);
        ProgsAsm_Op(as, op, a, b, c);
        return c;
    }
    void Op3(uint16_t op, int32_t a, int32_t b, int32_t c) { ProgsAsm_Op(as, op, a, b, c); }

    // A vector field's component ("velocity_z") is a float field of its own word.
    static int Component(const std::string& field) {
        // "velocity_z" gives 2; "armor_0" gives -1, because '0' is no axis. At least one character
        // must precede the underscore.
        if (field.size() < 3 || field[field.size() - 2] != '_') return -1;
        const char axis = field.back();
        return axis == 'x' ? 0 : axis == 'y' ? 1 : axis == 'z' ? 2 : -1;
    }
    uint16_t FieldType(const char* field) {
        if (const ProgsCodeWord* w = ProgsCode_FindWord(field)) return w->type;
        // A field registered under the full name keeps its own type even when it ends like a
        // component.
        if (Component(field) >= 0 && !as->field_types.count(field)) return EV_FLOAT;
        auto it = as->field_types.find(field);
        return it == as->field_types.end() ? (uint16_t)EV_FLOAT : it->second;
    }
    int32_t FieldRef(const char* field) {
        if (const ProgsCodeWord* w = ProgsCode_FindWord(field)) return ProgsAsm_Int(as, w->word);
        const int k = Component(field);
        if (k >= 0 && !as->field_refs.count(field)) {
            // Drops the two-character suffix: for "velocity_z" this looks up "velocity" and adds 2
            // to its word. When the vector is unknown, the full name goes to ProgsAsm_FieldRef
            // below.
            const std::string vector(field, strlen(field) - 2);
            const int32_t word = ProgsAsm_FieldWord(as, vector.c_str());
            if (word >= 0) return ProgsAsm_Int(as, word + k);
        }
        return ProgsAsm_FieldRef(as, field);
    }
    static uint16_t ByType(uint16_t type, uint16_t f, uint16_t v, uint16_t s, uint16_t e, uint16_t fnc) {
        switch (type) {
        case EV_VECTOR: return v;
        case EV_STRING: return s;
        case EV_ENTITY: return e;
        case EV_FUNCTION: return fnc;
        // Float and the types not listed above take the float opcode.
        default: return f;
        }
    }
    // entity.field, into a temporary.
    int32_t Get(int32_t entity, const char* field) {
        const uint16_t type = FieldType(field);
        return Op(ByType(type, OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S, OP_INDIRECT_E, OP_INDIRECT_FNC), entity,
                  FieldRef(field), type);
    }
    // entity.field = value.
    void Set(int32_t entity, const char* field, int32_t value) {
        const uint16_t type = FieldType(field);
        // A field is written in two statements: ADDRESS puts a pointer to it in a temporary, then
        // STOREP stores through that pointer. `value` must be of the field's type, since the field
        // alone picks the store opcode.
        const int32_t pointer = Op(OP_ADDRESS, entity, FieldRef(field), EV_POINTER);
        ProgsAsm_Op(as, ByType(type, OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FNC), value, pointer);
    }
    void SetFunction(int32_t entity, const char* field, const char* function) {
        Set(entity, field, ProgsAsm_FunctionRef(as, function));
    }
    // The result of a call, kept past the next one.
    int32_t Call(const char* function, std::initializer_list<int32_t> args, uint16_t type) {
        const int32_t result = ProgsAsm_Call(as, function, args);
        const int32_t kept = Temp(type);
        // Calls share OFS_RETURN, so the result is copied before another call can overwrite it.
        // STORE_F serves the one-word types; a vector needs the three-word store.
        ProgsAsm_Op(as, type == EV_VECTOR ? OP_STORE_V : OP_STORE_F, result, kept);
        return kept;
    }
    void Do(const char* function, std::initializer_list<int32_t> args = {}) { ProgsAsm_Call(as, function, args); }
    void Begin(const char* name, std::initializer_list<ProgsAsmParm> parms = {}) {
        ProgsAsm_BeginFunction(as, name, parms);
    }
    void End() { ProgsAsm_EndFunction(as); }
    // Returns unless `other` is the player.
    void OnlyThePlayer() {
        const int32_t is_player = Op(OP_EQ_S, Get(Other(), "class_name"), S("player"), EV_FLOAT);
        // Jumps when the comparison gives 0. The caller must place the label "out" in the same
        // function before End, or the jump has no target.
        ProgsAsm_IfNot(as, is_player, "out");
    }
};
