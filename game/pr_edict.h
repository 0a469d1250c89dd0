// Edicts as the virtual machine sees them: the engine's header, the game
// logic's EntityFields words at their fixed numbers, the level's edict array
// and the checked conversions between entity values, edicts and field words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/common.h"
#include "game/progs.h"

constexpr int32_t MAX_EDICTS = 600;
constexpr int MAX_ENT_LEAFS = 16;
constexpr int EDICT_BASELINE_CLIENTS = 32;

struct EdictBaseline {
    float origin[3];
    float angles[3];
    int16_t modelindex;
    uint8_t frame;
    uint8_t colormap;
    uint8_t skin;
    uint8_t effects;
    uint8_t scale;
    uint8_t drawflags;
    uint8_t abslight;
    uint8_t client_sent[EDICT_BASELINE_CLIENTS];  // one per client slot, for the entity updates
};

// The engine's header of every edict; the program's EntityFields follow it.
struct EdictHeader {
    int32_t free;
    LinkNode area;
    int32_t num_leafs;
    int16_t leafnums[MAX_ENT_LEAFS];
    EdictBaseline baseline;
    float free_time;
    float alloc_time;  // -1 when freed
};
typedef EdictHeader Edict;
static_assert(sizeof(EdictHeader) % alignof(EdictHeader) == 0, "edicts follow one another");

// The EntityFields words the engine reads and writes by number. The program's
// field definitions must put these fields there; its entity may hold more.
struct EntityFields {
    float model_index;
    float abs_min[3];
    float abs_max[3];
    float push_clock;
    float movetype;
    float solid;
    float origin[3];
    float old_origin[3];
    float velocity[3];
    float angles[3];
    float angular_velocity[3];
    float punch_angle[3];
    int32_t class_name;
    int32_t model_name;
    float frame;
    float skin;
    float effects;
    float scale;
    float draw_flags;
    float abs_light;
    float mins[3];
    float maxs[3];
    float size[3];
    float hull_choice;
    int32_t on_touch;
    int32_t word47;
    int32_t on_think;
    int32_t on_blocked;
    float next_think;
    int32_t ground_entity;
    float level_restored;
    float frags;
    int32_t word54;
    int32_t weapon_model;
    float weapon_frame;
    float health;
    int32_t word58;
    float class_number;
    int32_t client_words60[27];
    int32_t word87;
    float items;
    float take_damage;
    int32_t chain;
    int32_t word91;
    float view_offset[3];
    float button0;
    int32_t word96;
    float button2;
    float impulse;
    float fix_angle;
    float view_angles[3];
    float ideal_pitch;
    float client_word104;
    float bob_step;
    int32_t net_name;
    int32_t enemy;
    float flags;
    float more_flags;
    int32_t word110;
    float colormap;
    float team;
    float light_level;
    float teleport_time;
    int32_t word115;
    float client_word116;
    float water_level;
    float water_type;
    float friction;
    float wanted_yaw;
    int32_t word121;
    int32_t goal_entity;
    float spawn_flags;
    int32_t word124[2];
    float damage_taken;
    float damage_saved;
    int32_t damage_inflictor;
    int32_t owner;
    float move_dir[2];
    int32_t word132;
    float message_index;
    int32_t word134[6];
    int32_t inventory_words140[23];
    int32_t move_chain;
    int32_t on_chain_moved;
};
#define ED_FIELD_WORD(field) ((int32_t)(offsetof(EntityFields, field) / 4))
static_assert(ED_FIELD_WORD(class_name) == 28 && ED_FIELD_WORD(frame) == 30 &&
              ED_FIELD_WORD(on_touch) == 46 && ED_FIELD_WORD(on_think) == 48 &&
              ED_FIELD_WORD(next_think) == 50 && ED_FIELD_WORD(weapon_frame) == 56 &&
              ED_FIELD_WORD(items) == 88 && ED_FIELD_WORD(view_offset) == 92 &&
              ED_FIELD_WORD(button2) == 97 && ED_FIELD_WORD(net_name) == 106 &&
              ED_FIELD_WORD(colormap) == 111 && ED_FIELD_WORD(spawn_flags) == 123 &&
              ED_FIELD_WORD(owner) == 129 && ED_FIELD_WORD(message_index) == 133 &&
              ED_FIELD_WORD(move_chain) == 163 && sizeof(EntityFields) == 165 * 4,
              "entity field words are fixed");
constexpr int32_t ENGINE_ENTITY_FIELDS = (int32_t)(sizeof(EntityFields) / 4);

// One named engine field: its word and type.
struct EngineFieldEntry {
    const char* name;
    int16_t word;
    uint16_t type;
};
extern const EngineFieldEntry pr_engine_fields[];
extern const int pr_engine_field_count;

// ---- The level's edict array ----------------------------------------------------
// The server allocates the array (ed_max_edicts edicts of pr_edict_size bytes)
// and keeps the count in use; until then it is empty and every entity value
// is refused. ed_server_active (server state 1) guards the world's fields.

// They name the fields of SV_State, so the server and the virtual machine
// share one array.
extern uint8_t*& ed_edicts;
extern int32_t& ed_num_edicts;
extern int32_t& ed_max_edicts;
extern int32_t& ed_server_active;

inline EntityFields* ED_Vars(Edict* e) {
    return reinterpret_cast<EntityFields*>(reinterpret_cast<uint8_t*>(e) + sizeof(EdictHeader));
}
// The EntityFields as words.
inline ProgsEval* ED_Words(Edict* e) {
    return reinterpret_cast<ProgsEval*>(reinterpret_cast<uint8_t*>(e) + sizeof(EdictHeader));
}

// Edict n; fatal "EDICT_NUM: bad number %i" outside 0 .. ed_max_edicts - 1.
Edict* EDICT_NUM(int32_t n);
// The number of an edict; 0 (after a developer message) for one outside the
// edicts in use.
int32_t NUM_FOR_EDICT(const Edict* e);
int32_t EDICT_TO_PROG(const Edict* e);
// The one way from an entity value to an edict: a value that is not an edict
// in use (a multiple of pr_edict_size below ed_num_edicts) is a run-time error.
Edict* PROG_TO_EDICT(int32_t value);
// `width` words of field `field` of the edict; a field outside the program's
// EntityFields is a run-time error.
ProgsEval* PR_FieldWords(Edict* e, int32_t field, int32_t width);
// The pointer value (byte offset from the array's start) of a field word.
int32_t PR_FieldPointer(const Edict* e, int32_t field);
// `width` words at a pointer; a pointer that is not a field word of an edict
// in use is a run-time error.
ProgsEval* PR_PointerWords(int32_t pointer, int32_t width);

// The address of the named field's first word within the edict's
// EntityFields, or null; looked up through a two-entry cache.
ProgsEval* ED_FieldValueByName(Edict* e, const char* name);
// Empties the field look-up cache (at every program load).
void ED_ClearFieldCache();

// Display text of a typed value, in a static buffer the next call reuses.
const char* PR_ValueToText(int type, const ProgsEval* value);

// Save text of a typed value, in a static buffer the next call reuses.
const char* PR_ValueToSaveText(int type, const ProgsEval* value);

// Names noted while a saved entity is written, for NUM_FOR_EDICT's message;
// while ed_writing_save is set a reference to a free edict gives 0 as well.
extern const char* ed_writing_class;
extern const char* ed_writing_field;
extern int32_t ed_writing_save;
// Set while a saved game's blocks are read. A saved game is outside input:
// damaged text is then a refused load (Host_Error "Loadgame: ..."), not a
// fatal error, and only a bare '}' closes a block, so a quoted string may
// begin with one. A string's '"' is saved as '\'' (the tokenizer has no escape).
extern int32_t ed_reading_save;

void ED_PrintEdict(Edict* e);
void ED_PrintEdictNum(int32_t n);
void ED_PrintAll_f();
void ED_PrintOne_f();
void ED_Count_f();

// ---- Allocation, entity text and spawning (pr_entities.cpp) ---------------------

// Zeroes the EntityFields and the baseline and marks the edict in use.
void ED_ClearEdict(Edict* e);
// An ordinary edict, cleared; fatal when none is left.
Edict* ED_Alloc();
// A temporary edict, cleared, stamped with the server time; the slot handed
// out longest ago is taken back when every one is busy.
Edict* ED_AllocTemp();
void ED_Free(Edict* e);
// The first ordinary edict number and the temporary-slot count, with
// max_temp_edicts truncated and clamped to what the array holds.
int32_t ED_TempSlotCount();
int32_t ED_FirstOrdinaryEdict();

// Saved-game blocks.
void ED_WriteGlobals(FILE* f);
void ED_WriteEdict(FILE* f, Edict* e);
// Both read after the opening brace; ED_ParseEdict gives the text after the
// closing brace.
void ED_ParseGlobals(const char* data);
const char* ED_ParseEdict(const char* data, Edict* ent);
// Stores one value by the definition's type into the words at base (the
// globals or an entity's EntityFields); false when it cannot.
bool ED_ParseKeyValue(ProgsEval* base, const ProgsDef* key, const char* text);
// A hunk copy with the escapes turned into characters.
char* ED_NewString(const char* text);
// Spawns a level's entities from its entity text.
void ED_LoadFromFile(const char* data);
