// Edicts as the virtual machine addresses them: the checked conversions from
// entity values, field offsets and pointers, the value texts and the edict
// prints with their console commands.
#include "game/pr_edict.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "game/server.h"

// A program names an entity by its byte offset in one array of equally sized edicts, each a header
// followed by 4-byte field words. The code here turns such offsets, edict numbers and C pointers
// into one another, and values that come from a program are checked against the array and the
// field count before they become pointers. Value texts come in two forms, one for reading on the
// console and one for saved levels; both turn entities into numbers by the same route. The prints
// walk the program's field definitions and use the first form.
uint8_t*& ed_edicts = SV_State.edicts;
// References to the server state, so a change to the members of SV_State is seen here at once and
// there is no second copy to update.
int32_t& ed_num_edicts = SV_State.num_edicts;
int32_t& ed_max_edicts = SV_State.max_edicts;
int32_t& ed_server_active = SV_State.state;

// The class and field names serve only the developer message in ED_NumberForOffset, to tell which
// value was bad.
const char* ed_writing_class = "";
const char* ed_writing_field = "";
// While this is set, a reference to a freed edict is turned into 0, the world.
int32_t ed_writing_save;

// The member's name gives both the text and the word offset, so renaming a member also changes the
// name in the table. The offset has to fit in 16 bits.
#define ED_FIELD(name, type) {#name, (int16_t)ED_FIELD_WORD(name), type}
const EngineFieldEntry pr_engine_fields[] = {
    ED_FIELD(model_index, EV_FLOAT),
    ED_FIELD(abs_min, EV_VECTOR),
    ED_FIELD(abs_max, EV_VECTOR),
    ED_FIELD(push_clock, EV_FLOAT),
    ED_FIELD(movetype, EV_FLOAT),
    ED_FIELD(solid, EV_FLOAT),
    ED_FIELD(origin, EV_VECTOR),
    ED_FIELD(old_origin, EV_VECTOR),
    ED_FIELD(velocity, EV_VECTOR),
    ED_FIELD(angles, EV_VECTOR),
    ED_FIELD(angular_velocity, EV_VECTOR),
    ED_FIELD(punch_angle, EV_VECTOR),
    ED_FIELD(class_name, EV_STRING),
    ED_FIELD(model_name, EV_STRING),
    ED_FIELD(frame, EV_FLOAT),
    ED_FIELD(skin, EV_FLOAT),
    ED_FIELD(effects, EV_FLOAT),
    ED_FIELD(scale, EV_FLOAT),
    ED_FIELD(draw_flags, EV_FLOAT),
    ED_FIELD(abs_light, EV_FLOAT),
    ED_FIELD(mins, EV_VECTOR),
    ED_FIELD(maxs, EV_VECTOR),
    ED_FIELD(size, EV_VECTOR),
    ED_FIELD(hull_choice, EV_FLOAT),
    ED_FIELD(on_touch, EV_FUNCTION),
    ED_FIELD(on_think, EV_FUNCTION),
    ED_FIELD(on_blocked, EV_FUNCTION),
    ED_FIELD(next_think, EV_FLOAT),
    ED_FIELD(ground_entity, EV_ENTITY),
    ED_FIELD(level_restored, EV_FLOAT),
    ED_FIELD(frags, EV_FLOAT),
    ED_FIELD(weapon_model, EV_STRING),
    ED_FIELD(weapon_frame, EV_FLOAT),
    ED_FIELD(health, EV_FLOAT),
    ED_FIELD(class_number, EV_FLOAT),
    ED_FIELD(items, EV_FLOAT),
    ED_FIELD(take_damage, EV_FLOAT),
    ED_FIELD(chain, EV_ENTITY),
    ED_FIELD(view_offset, EV_VECTOR),
    ED_FIELD(button0, EV_FLOAT),
    ED_FIELD(button2, EV_FLOAT),
    ED_FIELD(impulse, EV_FLOAT),
    ED_FIELD(fix_angle, EV_FLOAT),
    ED_FIELD(view_angles, EV_VECTOR),
    ED_FIELD(ideal_pitch, EV_FLOAT),
    ED_FIELD(bob_step, EV_FLOAT),
    ED_FIELD(net_name, EV_STRING),
    ED_FIELD(enemy, EV_ENTITY),
    ED_FIELD(flags, EV_FLOAT),
    ED_FIELD(more_flags, EV_FLOAT),
    ED_FIELD(colormap, EV_FLOAT),
    ED_FIELD(team, EV_FLOAT),
    ED_FIELD(light_level, EV_FLOAT),
    ED_FIELD(teleport_time, EV_FLOAT),
    ED_FIELD(water_level, EV_FLOAT),
    ED_FIELD(water_type, EV_FLOAT),
    ED_FIELD(friction, EV_FLOAT),
    ED_FIELD(wanted_yaw, EV_FLOAT),
    ED_FIELD(goal_entity, EV_ENTITY),
    ED_FIELD(spawn_flags, EV_FLOAT),
    ED_FIELD(damage_taken, EV_FLOAT),
    ED_FIELD(damage_saved, EV_FLOAT),
    ED_FIELD(damage_inflictor, EV_ENTITY),
    ED_FIELD(owner, EV_ENTITY),
    ED_FIELD(message_index, EV_FLOAT),
    ED_FIELD(move_chain, EV_ENTITY),
    ED_FIELD(on_chain_moved, EV_FUNCTION),
};
#undef ED_FIELD
// Taken from the table's size, so it follows when a line is added or removed.
const int pr_engine_field_count = (int)(sizeof pr_engine_fields / sizeof pr_engine_fields[0]);

// ---- Numbers and values ------------------------------------------------------------

Edict* EDICT_NUM(int32_t n) {
    // The limit is the array's capacity, not the number in use, so a slot beyond ed_num_edicts can
    // be addressed. A bad number here ends in a fatal error, not a program error.
    if (n < 0 || n >= ed_max_edicts || !ed_edicts) Sys_FatalError("EDICT_NUM: bad number %i", n);
    // Widened before multiplying, so a large number cannot overflow 32 bits.
    return reinterpret_cast<Edict*>(ed_edicts + (int64_t)n * pr_edict_size);
}

// The number of the edict at a byte offset, -1 when it is none in use.
static int32_t ED_NumberAtOffset(int64_t offset) {
    // An offset must fall exactly on the start of an edict: with a size of 1000, 3000 is edict 3
    // and 3004 gives -1. The size is tested before the division that needs it. A freed edict still
    // counts as in use here.
    if (!ed_edicts || pr_edict_size <= 0 || offset < 0 || offset % pr_edict_size) return -1;
    const int64_t n = offset / pr_edict_size;
    return n < ed_num_edicts ? (int32_t)n : -1;
}

// The number of the edict at a byte offset of the array; 0 after the
// developer message for one that is no edict in use.
static int32_t ED_NumberForOffset(int64_t offset) {
    const int32_t n = ED_NumberAtOffset(offset);
    if (n >= 0) {
        // A saved level must not name an edict that is gone.
        if (ed_writing_save && reinterpret_cast<const Edict*>(ed_edicts + (int64_t)n * pr_edict_size)->free) return 0;
        return n;
    }
    // This index is only for the message, and the test avoids dividing by a size of 0.
    const int64_t index = pr_edict_size > 0 ? offset / pr_edict_size : 0;
    Con_DevPrintf("NUM_FOR_EDICT: bad pointer, Class: %s Field: %s, Index %d, Total %d\n", ed_writing_class,
                  ed_writing_field, (int)index, ed_num_edicts);
    return 0;
}

int32_t NUM_FOR_EDICT(const Edict* e) {
    // Without an array there is nothing to subtract from, so -1 stands in and takes the path of
    // the message and 0.
    if (!ed_edicts) return ED_NumberForOffset(-1);
    return ED_NumberForOffset(reinterpret_cast<const uint8_t*>(e) - ed_edicts);
}

int32_t EDICT_TO_PROG(const Edict* e) {
    // Nothing is tested, so the pointer must lie in the array. The world, edict 0, always becomes
    // 0.
    return (int32_t)(reinterpret_cast<const uint8_t*>(e) - ed_edicts);
}

Edict* PROG_TO_EDICT(int32_t value) {
    // The offset must be the start of an edict below ed_num_edicts, but that edict may be free;
    // callers that care test the free mark themselves.
    if (ED_NumberAtOffset(value) < 0) PR_RuntimeError("bad entity value %i", value);
    return reinterpret_cast<Edict*>(ed_edicts + value);
}

ProgsEval* PR_FieldWords(Edict* e, int32_t field, int32_t width) {
    // The whole width must fit: with 200 field words, a vector at 198 would reach 201 and is
    // refused. The sum is 64-bit so that a huge field cannot wrap past the test.
    if (field < 0 || (int64_t)field + width > pr_header.entityfields) PR_RuntimeError("bad field offset %i", field);
    return ED_Words(e) + field;
}

int32_t PR_FieldPointer(const Edict* e, int32_t field) {
    // With edicts of 1000 bytes and a header of 100, field 5 of edict 2 is 2000 + 100 + 20 = 2120.
    // PR_PointerWords takes the same number apart again.
    return EDICT_TO_PROG(e) + (int32_t)sizeof(EdictHeader) + 4 * field;
}

ProgsEval* PR_PointerWords(int32_t pointer, int32_t width) {
    if (ed_edicts && pr_edict_size > 0 && pointer >= 0) {
        const int32_t n = pointer / pr_edict_size;
        // Negative when the pointer falls in the header, which a program may not reach. The test
        // below also wants a word boundary and room for the full width within the same edict.
        const int32_t within = pointer % pr_edict_size - (int32_t)sizeof(EdictHeader);
        if (n < ed_num_edicts && within >= 0 && within % 4 == 0 && within / 4 + width <= pr_header.entityfields)
            return reinterpret_cast<ProgsEval*>(ed_edicts + pointer);
    }
    PR_RuntimeError("bad pointer %i", pointer);
}

// ---- Value text -------------------------------------------------------------------------

const char* PR_ValueToText(int type, const ProgsEval* value) {
    // Every call reuses this buffer, so a caller must print or copy the text before asking for the
    // next one. PR_ValueToSaveText has a buffer of its own.
    static char line[256];
    // The type can carry the save mark, which would match none of the cases.
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case EV_VOID:
        snprintf(line, sizeof line, "void");
        break;
    case EV_STRING: {
        const char* text = PR_StringTextOrNull(value->i);
        if (text) snprintf(line, sizeof line, "%s", text);
        else snprintf(line, sizeof line, "bad string %i", value->i);
        break;
    }
    case EV_FLOAT:
        snprintf(line, sizeof line, "%5.1f", value->f);
        break;
    case EV_VECTOR:
        snprintf(line, sizeof line, "'%5.1f %5.1f %5.1f'", value[0].f, value[1].f, value[2].f);
        break;
    case EV_ENTITY: {
        snprintf(line, sizeof line, "entity %i", ED_NumberForOffset(value->i));
        break;
    }
    case EV_FIELD: {
        const ProgsDef* def = ED_FieldDefAtOffset(value->i);
        snprintf(line, sizeof line, ".%s", def ? pr_strings + def->s_name : "?");
        break;
    }
    case EV_FUNCTION:
        // The index comes from the program, so it is checked before the function table is read.
        if (value->i >= 0 && value->i < pr_header.num_functions)
            snprintf(line, sizeof line, "%s()", pr_strings + pr_functions[value->i].s_name);
        else
            snprintf(line, sizeof line, "bad function %i", value->i);
        break;
    case EV_POINTER:
        snprintf(line, sizeof line, "pointer");
        break;
    default:
        snprintf(line, sizeof line, "bad type %i", type);
        break;
    }
    return line;
}

const char* PR_ValueToSaveText(int type, const ProgsEval* value) {
    static char line[256];
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case EV_VOID:
        snprintf(line, sizeof line, "void");
        break;
    case EV_STRING: {
        const char* text = PR_StringTextOrNull(value->i);
        // A bad string is saved as empty text, as are an unknown field and function below, where
        // the console form shows a description or a question mark.
        snprintf(line, sizeof line, "%s", text ? text : "");
        break;
    }
    case EV_FLOAT:
        // Six decimals, against the single one of the console form, so that less is lost on the
        // way through a saved level.
        snprintf(line, sizeof line, "%f", value->f);
        break;
    case EV_VECTOR:
        snprintf(line, sizeof line, "%f %f %f", value[0].f, value[1].f, value[2].f);
        break;
    case EV_ENTITY:
        // A number stays meaningful if the size of an edict changes, which a byte offset would
        // not.
        snprintf(line, sizeof line, "%i", ED_NumberForOffset(value->i));
        break;
    case EV_FIELD: {
        const ProgsDef* def = ED_FieldDefAtOffset(value->i);
        snprintf(line, sizeof line, "%s", def ? pr_strings + def->s_name : "");
        break;
    }
    case EV_FUNCTION:
        snprintf(line, sizeof line, "%s",
                 value->i >= 0 && value->i < pr_header.num_functions ? pr_strings + pr_functions[value->i].s_name : "");
        break;
    default:
        snprintf(line, sizeof line, "bad type %i", type);
        break;
    }
    return line;
}

// ---- Printing -------------------------------------------------------------------------------

static bool ED_IsComponentName(const char* name) {
    const size_t n = strlen(name);
    // Matches names such as "origin_x", whose value already appears in the line for the whole
    // vector.
    return n >= 2 && name[n - 2] == '_' && (name[n - 1] == 'x' || name[n - 1] == 'y' || name[n - 1] == 'z');
}

void ED_PrintEdict(Edict* e) {
    if (e->free) {
        Con_Printf("FREE\n");
        return;
    }
    Con_Printf("\nEDICT %i:\n", NUM_FOR_EDICT(e));
    // Definition 0 is passed over.
    for (int32_t i = 1; i < pr_header.num_fielddefs; i++) {
        const ProgsDef* d = &pr_fielddefs[i];
        const char* name = pr_strings + d->s_name;
        if (ED_IsComponentName(name)) continue;
        const ProgsEval* v = ED_Words(e) + d->ofs;
        const int32_t width = PR_TypeWidth(d->type);
        bool zero = true;
        // The raw words are compared, whatever the type, and a field is left out only when all of
        // its words are 0.
        for (int32_t j = 0; j < width; j++) zero = zero && v[j].i == 0;
        if (zero) continue;
        char padded[64];
        snprintf(padded, sizeof padded, "%-15s", name);
        // A name of 15 characters or more is printed directly, so it needs no padding and the
        // 64-byte buffer cannot cut it.
        Con_Printf("%s%s\n", strlen(name) < 15 ? padded : name, PR_ValueToText(d->type, v));
    }
}

void ED_PrintEdictNum(int32_t n) { ED_PrintEdict(EDICT_NUM(n)); }

void ED_PrintAll_f() {
    Con_Printf("%i entities\n", ed_num_edicts);
    for (int32_t i = 0; i < ed_num_edicts; i++) ED_PrintEdictNum(i);
}

void ED_PrintOne_f() {
    const int32_t n = COM_Atoi(Cmd_Argv(1));
    // Tested here against the number in use, because EDICT_NUM would answer a mistyped number with
    // a fatal error.
    if (n < 0 || n >= ed_num_edicts) {
        Con_Printf("Bad edict number\n");
        return;
    }
    ED_PrintEdictNum(n);
}

void ED_Count_f() {
    int active = 0, models = 0, solid = 0, step = 0;
    for (int32_t i = 0; i < ed_num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        // Free edicts count only in the num_edicts line. The other figures overlap, as one entity
        // can have a model, be solid and step.
        if (e->free) continue;
        EntityFields* v = ED_Vars(e);
        active++;
        if (v->solid != 0.0f) solid++;
        if (v->model_name) models++;
        if (v->movetype == 4.0f) step++;
    }
    Con_Printf("num_edicts:%3i\n", ed_num_edicts);
    Con_Printf("active    :%3i\n", active);
    Con_Printf("view      :%3i\n", models);
    Con_Printf("touch     :%3i\n", solid);
    Con_Printf("step      :%3i\n", step);
}
