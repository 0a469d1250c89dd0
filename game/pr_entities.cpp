// Edicts as the server hands them out: allocation and freeing under the
// reuse delay, the temporary slots, entity text read and written, and the
// spawning of a level's entities with their filters.
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/world.h"
#include "screen/screen.h"

// Hands out and takes back the server's edicts, and turns entities and globals into text and back.
// Spawning goes from ED_LoadFromFile, which picks an edict for each block, through ED_ParseEdict,
// which fills its fields, to the spawn filter and then the program function named by the class
// name. ED_ParseKeyValue does the storing for edicts and globals alike. The write functions
// produce blocks that the parse functions read back, with ed_reading_save choosing how damaged
// text is treated. Freed edicts stay in the array and are found again by scanning, so free_time
// and alloc_time decide which slot is taken next.
int32_t SV_CurrentSkill;
int32_t ed_reading_save;

// A freed edict keeps its slot this long before it is handed out again, so
// clients drop it before a new entity takes its number; the first seconds of
// a level are exempt.
static constexpr float ED_REUSE_DELAY = 0.5f;
static constexpr float ED_REUSE_GRACE = 2.0f;

// An edict freed at 10.0 is refused at 10.4 and accepted at 10.6; one freed at 1.5 is accepted at
// once.
static bool ED_Reusable(const Edict* e) {
    return e->free && (e->free_time < ED_REUSE_GRACE || SV_State.time - e->free_time > ED_REUSE_DELAY);
}

void ED_ClearEdict(Edict* e) {
    // pr_edict_size covers the header too, so this clears every word the program declares,
    // including those past EntityFields. The header's area link and both time stamps are left as
    // they were.
    memset(ED_Words(e), 0, (size_t)(pr_edict_size - (int32_t)sizeof(EdictHeader)));
    memset(&e->baseline, 0, sizeof e->baseline);
    e->free = 0;
}

int32_t ED_TempSlotCount() {
    // An archived variable may hold anything: keep the slots inside the array.
    int32_t n = COM_SaturateInt(max_temp_edicts.value);
    // Edict 0 and one edict per client come before the temporary slots: 600 edicts and 4 clients
    // leave room for 595. The clamp to 0 has to come last, because room is itself negative while
    // the array is empty.
    const int32_t room = ed_max_edicts - SV_Persistent.maxclients - 1;
    if (n > room) n = room;
    if (n < 0) n = 0;
    return n;
}

// With 4 clients and 32 temporary slots, edicts 1-4 are the clients, 5-36 the temporary slots, and
// 37 is the first ordinary one.
int32_t ED_FirstOrdinaryEdict() { return SV_Persistent.maxclients + 1 + ED_TempSlotCount(); }

Edict* ED_Alloc() {
    int32_t i = ED_FirstOrdinaryEdict();
    // The lowest reusable number wins. When none is found, i stops at ed_num_edicts, or at the
    // first ordinary number if that is already higher, and the array's count in use grows to
    // include it.
    for (; i < ed_num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (ED_Reusable(e)) {
            ED_ClearEdict(e);
            return e;
        }
    }
    if (i >= ed_max_edicts) {
        // The list is written first because the fatal error ends the run.
        SV_WriteEdictList("edicts.txt");
        Sys_FatalError("ED_Alloc: no free edicts");
    }
    ed_num_edicts = i + 1;
    Edict* e = EDICT_NUM(i);
    ED_ClearEdict(e);
    return e;
}

Edict* ED_AllocTemp() {
    const int32_t first = SV_Persistent.maxclients + 1;
    const int32_t count = ED_TempSlotCount();
    Edict* e = nullptr;
    if (count == 0) {
        // No temporary slots: an ordinary edict serves.
        e = ED_Alloc();
    } else {
        Edict* oldest = nullptr;
        for (int32_t i = first; i < first + count && !e; i++) {
            Edict* t = EDICT_NUM(i);
            // The scan stops at the first reusable slot. Until then it remembers the lowest
            // alloc_time, and on a tie the lower number. ED_Free sets alloc_time to -1, so a slot
            // still inside its reuse delay is taken before one that is live.
            if (ED_Reusable(t)) e = t;
            else if (!oldest || t->alloc_time < oldest->alloc_time) oldest = t;
        }
        if (!e) {
            // The slot may still be linked into the world, and ED_ClearEdict does not touch the
            // link, so it must go through ED_Free before it is reused. oldest is set here, since
            // count is above 0 and no slot was reusable.
            ED_Free(oldest);
            e = oldest;
        }
        // The variable may have grown since the level started.
        const int32_t n = (int32_t)((reinterpret_cast<uint8_t*>(e) - ed_edicts) / pr_edict_size);
        // PROG_TO_EDICT refuses an edict at or above ed_num_edicts, so the count must cover the
        // slot before the program gets it.
        if (n >= ed_num_edicts) ed_num_edicts = n + 1;
        ED_ClearEdict(e);
    }
    // Stamped for an ordinary edict as well when there are no temporary slots; ED_Alloc itself
    // leaves alloc_time alone.
    e->alloc_time = (float)SV_State.time;
    return e;
}

// Clears only the fields listed here; the others, class_name among them, keep their values until
// ED_ClearEdict runs on reuse. ed_num_edicts does not shrink, and free_time starts the reuse delay
// tested by ED_Reusable.
void ED_Free(Edict* e) {
    SV_UnlinkEdict(e);
    EntityFields* v = ED_Vars(e);
    e->free = 1;
    v->model_name = 0;
    v->take_damage = 0;
    v->model_index = 0;
    v->colormap = 0;
    v->skin = 0;
    v->frame = 0;
    v->solid = 0;
    Vec_Copy(Vec_Origin, v->origin);
    Vec_Copy(Vec_Origin, v->angles);
    v->next_think = -1;
    e->free_time = (float)SV_State.time;
    e->alloc_time = -1;
}

// ---- Writing -----------------------------------------------------------------------

static bool ED_IsComponentName(const char* name) {
    // Matches names such as origin_x, so that a vector is saved once, as a whole, and not again by
    // component.
    const size_t n = strlen(name);
    return n >= 2 && name[n - 2] == '_' && (name[n - 1] == 'x' || name[n - 1] == 'y' || name[n - 1] == 'z');
}

// One saved value in its quotes. The tokenizer ends a quoted string at the
// next '"' and knows no escape, so a '"' in a text (a player may be called
// x"y) is saved as '\''; the block still reads back as written.
static void ED_WriteQuoted(FILE* f, const char* text) {
    fputc('"', f);
    for (const char* p = text; *p; p++) fputc(*p == '"' ? '\'' : *p, f);
    fputs("\"", f);
}

void ED_WriteGlobals(FILE* f) {
    fprintf(f, "{\n");
    for (int32_t i = 0; i < pr_header.num_globaldefs; i++) {
        const ProgsDef* d = &pr_globaldefs[i];
        if (!(d->type & DEF_SAVEGLOBAL)) continue;
        // The save flag shares the type word and must be masked off before the type is compared.
        const int type = d->type & ~DEF_SAVEGLOBAL;
        if (type != EV_STRING && type != EV_FLOAT && type != EV_ENTITY) continue;
        // Testing the first word is enough, as the three types let through are one word each.
        if (d->ofs >= pr_header.num_globals) continue;
        ED_WriteQuoted(f, pr_strings + d->s_name);
        fputc(' ', f);
        ED_WriteQuoted(f, PR_ValueToSaveText(type, reinterpret_cast<const ProgsEval*>(&pr_globals[d->ofs])));
        fputc('\n', f);
    }
    fprintf(f, "}\n");
}

void ED_WriteEdict(FILE* f, Edict* e) {
    fprintf(f, "{\n");
    // A free edict still gets a block, an empty one, which ED_ParseEdict turns back into a free
    // edict.
    if (e->free) {
        fprintf(f, "}\n");
        return;
    }
    const char* cls = PR_StringTextOrNull(ED_Vars(e)->class_name);
    ed_writing_class = cls ? cls : "";
    ed_writing_save = 1;
    for (int32_t i = 1; i < pr_header.num_fielddefs; i++) {
        const ProgsDef* d = &pr_fielddefs[i];
        const char* name = pr_strings + d->s_name;
        if (ED_IsComponentName(name)) continue;
        const int32_t width = PR_TypeWidth(d->type);
        if (d->ofs + width > pr_header.entityfields) continue;
        const ProgsEval* v = ED_Words(e) + d->ofs;
        bool zero = true;
        // Compares bits, not float values, so a field holding -0.0 is still written.
        for (int32_t j = 0; j < width; j++) zero = zero && v[j].i == 0;
        if (zero) continue;
        ed_writing_field = name;
        ED_WriteQuoted(f, name);
        fputc(' ', f);
        ED_WriteQuoted(f, PR_ValueToSaveText(d->type, v));
        fputc('\n', f);
    }
    ed_writing_class = "";
    ed_writing_field = "";
    fprintf(f, "}\n");
    ed_writing_save = 0;
}

// ---- Reading -----------------------------------------------------------------------

char* ED_NewString(const char* text) {
    const size_t length = strlen(text);
    // Each escape shrinks two characters to one, so the result never needs more than the text's
    // own length plus the terminator.
    char* out = static_cast<char*>(Hunk_Alloc((int64_t)length + 1, "edstring"));
    char* o = out;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\\' && i + 1 < length) {
            // Backslash and n become a newline; a backslash with anything else after it becomes a
            // single backslash, and the second character is consumed.
            i++;
            *o++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *o++ = text[i];  // a lone backslash at the end stays
        }
    }
    *o = 0;
    return out;
}

bool ED_ParseKeyValue(ProgsEval* base, const ProgsDef* key, const char* text) {
    // No bounds are checked here: callers make sure that the definition's words lie inside base
    // first.
    ProgsEval* d = base + key->ofs;
    switch (key->type & ~DEF_SAVEGLOBAL) {
    case EV_STRING:
        d->i = PR_EngineString(ED_NewString(text));
        return true;
    case EV_FLOAT:
        d->f = COM_Atof(text);
        return true;
    case EV_VECTOR: {
        // Missing numbers read as 0.
        const char* p = text;
        for (int i = 0; i < 3; i++) {
            while (*p == ' ') p++;
            char number[64];
            size_t n = 0;
            while (p[n] && p[n] != ' ') n++;
            // A number over 63 characters is cut, but p still moves past all of it, so the rest is
            // not taken for the next component.
            const size_t kept = n < sizeof number - 1 ? n : sizeof number - 1;
            memcpy(number, p, kept);
            number[kept] = 0;
            d[i].f = COM_Atof(number);
            p += n;
        }
        return true;
    }
    case EV_ENTITY: {
        const int32_t n = COM_Atoi(text);
        // Checked here because EDICT_NUM would end the program on a bad number. The limit is the
        // array's size, not the count in use, so a reference to an edict above ed_num_edicts is
        // accepted.
        if (n < 0 || n >= ed_max_edicts || !ed_edicts) {
            Con_Printf("Bad entity number %s\n", text);
            return false;
        }
        d->i = EDICT_TO_PROG(EDICT_NUM(n));
        return true;
    }
    case EV_FIELD: {
        const ProgsDef* def = ED_FindField(text);
        if (!def) {
            Con_Printf("Can't find field %s\n", text);
            return false;
        }
        if (def->ofs >= pr_header.num_globals) {
            Con_Printf("Can't find field %s\n", text);
            return false;
        }
        d->i = reinterpret_cast<const ProgsEval*>(pr_globals)[def->ofs].i;
        return true;
    }
    case EV_FUNCTION: {
        ProgsFunction* f = ED_FindFunction(text);
        if (!f) {
            Con_Printf("Can't find function %s\n", text);
            return false;
        }
        d->i = PR_FunctionIndex(f);
        return true;
    }
    // Other types store nothing and still count as success, so the pair does not stop the load.
    default:
        return true;
    }
}

// Copies a token into a fixed buffer, cut to fit.
static void ED_CopyToken(char* out, size_t size, const char* text) {
    size_t n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

// Damaged entity text: fatal in a level's own entity list, a refused load in
// a saved game, which the player may have been handed by anyone.
[[noreturn]] static void ED_ParseFailure(const char* what) {
    // Host_Error does not return, so the fatal error below is reached only for a level's own text.
    if (ed_reading_save) Host_Error("Loadgame: %s", what);
    Sys_FatalError("ED_ParseEntity: %s", what);
}

// True when the token just read (ending at `after`) closes the block. In a
// level's text any token starting with '}' does; in a saved game only a bare
// brace, so a quoted string that begins with one stays a value.
static bool ED_ClosesBlock(const char* after) {
    if (COM_Token[0] != '}') return false;
    if (!ed_reading_save) return true;
    // For a quoted "}" the character just before the end position is the closing quote, not the
    // brace, so it stays a value.
    return !COM_Token[1] && after && after[-1] == '}';
}

// Reads a pair's value token after its key; the position after it.
static const char* ED_ParseValue(const char* data) {
    data = COM_ParseToken(data);
    if (!data) ED_ParseFailure("EOF without closing brace");
    if (ED_ClosesBlock(data)) ED_ParseFailure("closing brace without data");
    return data;
}

[[noreturn]] static void ED_StoreFailure(const char* reader) {
    if (ed_reading_save) Host_Error("Loadgame: %s: parse error", reader);
    Host_Error("%s: parse error", reader);
}

void ED_ParseGlobals(const char* data) {
    char keyname[64];
    for (;;) {
        data = COM_ParseToken(data);
        if (ED_ClosesBlock(data)) break;
        if (!data) ED_ParseFailure("EOF without closing brace");
        // The key is copied because reading the value overwrites COM_Token.
        ED_CopyToken(keyname, sizeof keyname, COM_Token);
        // The value is consumed before the key is looked up, so an unknown name can be skipped and
        // the loop stays in step with the pairs.
        data = ED_ParseValue(data);
        const ProgsDef* key = ED_FindGlobal(keyname);
        if (!key) {
            Con_Printf("'%s' is not a global\n", keyname);
            continue;
        }
        if (key->ofs + PR_TypeWidth(key->type) > pr_header.num_globals) {
            Con_Printf("'%s' is not a global\n", keyname);
            continue;
        }
        if (!ED_ParseKeyValue(reinterpret_cast<ProgsEval*>(pr_globals), key, COM_Token))
            ED_StoreFailure("ED_ParseGlobals");
    }
}

const char* ED_ParseEdict(const char* data, Edict* ent) {
    // Edict 0 keeps what its fields already hold, and the text is stored over it.
    if (ent != EDICT_NUM(0)) memset(ED_Words(ent), 0, (size_t)(pr_edict_size - (int32_t)sizeof(EdictHeader)));
    bool init = false;
    char keyname[256];
    // The spare bytes hold the "0 " and " 0" put around an angle value.
    char value[COM_TOKEN_SIZE + 8];
    for (;;) {
        data = COM_ParseToken(data);
        if (ED_ClosesBlock(data)) break;
        if (!data) ED_ParseFailure("EOF without closing brace");

        bool yaw = false;
        // A single "angle" is the yaw of the angles vector: 90 is stored as "0 90 0".
        if (!strcmp(COM_Token, "angle")) {
            ED_CopyToken(keyname, sizeof keyname, "angles");
            yaw = true;
        } else if (!strcmp(COM_Token, "light")) {
            ED_CopyToken(keyname, sizeof keyname, "light_lev");
        } else {
            ED_CopyToken(keyname, sizeof keyname, COM_Token);
        }
        size_t n = strlen(keyname);
        while (n > 0 && keyname[n - 1] == ' ') keyname[--n] = 0;

        data = ED_ParseValue(data);
        // Set before the key is examined, so a block whose pairs are all skipped still counts as
        // an entity in use.
        init = true;

        if (keyname[0] == '_') continue;
        if (!COM_Strcasecmp(keyname, "MIDI")) {
            ED_CopyToken(SV_State.midi_name, sizeof SV_State.midi_name, COM_Token);
            continue;
        }
        if (!COM_Strcasecmp(keyname, "CD")) {
            SV_State.cd_track = (uint8_t)COM_Atoi(COM_Token);
            continue;
        }
        const ProgsDef* key = ED_FindField(keyname);
        if (!key || key->ofs + PR_TypeWidth(key->type) > pr_header.entityfields) {
            Con_Printf("'%s' is not a field\n", keyname);
            continue;
        }
        if (yaw) snprintf(value, sizeof value, "0 %s 0", COM_Token);
        else snprintf(value, sizeof value, "%s", COM_Token);
        if (!ED_ParseKeyValue(ED_Words(ent), key, value)) ED_StoreFailure("ED_ParseEdict");
    }
    // Only a block without any pair leaves the edict free.
    if (!init) ent->free = 1;
    return data;
}

// ---- Spawning --------------------------------------------------------------------

// True when the entity's spawn flags keep it out of this game.
static bool ED_Inhibited(const EntityFields* v) {
    // One game mode is tested, deathmatch before coop, and the skill test follows in each. In
    // single player, flags 0x1100 keep the entity out for class 1 at every skill, but for class 2
    // only at skill 0.
    const int32_t flags = COM_SaturateInt(v->spawn_flags);
    if (deathmatch.value != 0) {
        if (flags & 0x8000) return true;
    } else if (coop.value != 0) {
        if (flags & 0x10000) return true;
    } else {
        if (flags & 0x20000) return true;
        int32_t class_bit = 0;
        switch (COM_SaturateInt(Cvar_GetValue("_cl_playerclass"))) {
        case 1: class_bit = 0x100; break;
        case 2: class_bit = 0x200; break;
        case 3:
        case 5: class_bit = 0x400; break;
        case 4: class_bit = 0x800; break;
        default: break;
        }
        // A class outside 1 to 5 leaves class_bit at 0, which excludes nothing.
        if (flags & class_bit) return true;
    }
    if (SV_CurrentSkill == 0) return (flags & 0x1000) != 0;
    if (SV_CurrentSkill == 1) return (flags & 0x2000) != 0;
    // Any skill other than 0 and 1 uses this bit.
    return (flags & 0x4000) != 0;
}

void ED_LoadFromFile(const char* data) {
    Edict* ent = nullptr;
    int inhibit = 0;
    const char* const text = data;
    const int start_steps = loading_steps_done;
    PR_GLOBAL(level_time) = (float)SV_State.time;

    for (;;) {
        if (mod_entitylength > 0) {
            // Parsing takes up to 80 steps of the progress bar: 500 characters into a text of 2000
            // gives 20. The product is made in 64 bits so a long text cannot overflow it.
            loading_steps_done = start_steps + (int)((int64_t)(data - text) * 80 / mod_entitylength);
            VID_RedrawLoadingProgress();
        }
        data = COM_ParseToken(data);
        if (!data) break;
        if (COM_Token[0] != '{') Sys_FatalError("ED_LoadFromFile: found %s when expecting {", COM_Token);

        // The first block fills the world, edict 0. ent stays set even if that edict is freed
        // below, so later blocks always allocate.
        ent = ent ? ED_Alloc() : EDICT_NUM(0);
        data = ED_ParseEdict(data, ent);
        EntityFields* v = ED_Vars(ent);

        // Filtered before the class name is looked at, so an excluded entity is counted without a
        // complaint about its class.
        if (ED_Inhibited(v)) {
            ED_Free(ent);
            inhibit++;
            continue;
        }
        if (!v->class_name) {
            Con_Printf("No classname for:\n");
            ED_PrintEdict(ent);
            ED_Free(ent);
            continue;
        }
        const char* class_name = PR_StringTextOrNull(v->class_name);
        ProgsFunction* func = class_name ? ED_FindFunction(class_name) : nullptr;
        if (!func) {
            Con_Printf("No spawn function for:\n");
            ED_PrintEdict(ent);
            ED_Free(ent);
            continue;
        }
        // The spawn function gets no arguments and finds its entity through this global, so it
        // must be set before the call.
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(ent);
        PR_ExecuteProgram(PR_FunctionIndex(func));
    }
    Con_DevPrintf("%i entities inhibited\n", inhibit);
}
