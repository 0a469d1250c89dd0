// Program loading: progs.dat is read whole onto the level's hunk and checked
// through before anything runs, since every index, offset and count in it is
// outside input. Also the string values, the text tables, look-ups by name and
// the console variables of the virtual machine.
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/pr_cmds.h"
#include "game/pr_edict.h"
#include "game/progs.h"

// ---- State ---------------------------------------------------------------------

uint8_t* pr_progs;
int32_t pr_progs_size;
// Host-order copy of the file's header. PR_LoadProgs zeroes it before loading, so the loops
// bounded by its counts find nothing until a new image has been accepted.
ProgsHeader pr_header;
// The table pointers lead either into the image at pr_progs or to an aligned hunk copy made by
// PR_TableAt, so they go stale with the hunk memory under them and are never freed here.
ProgsStatement* pr_statements;
ProgsDef* pr_globaldefs;
ProgsDef* pr_fielddefs;
ProgsFunction* pr_functions;
char* pr_strings;
float* pr_globals;
int32_t pr_edict_size;
uint16_t pr_crc;

// Says which of the two typed views below is set. It keeps its last value while a load is under
// way, so code that needs a view has to test that pointer as well.
ProgsLayout pr_layout = PROGS_LAYOUT_111;
// Both views overlay the words of pr_globals, so a write through either is a write to the
// program's own globals. A load sets one and leaves the other null.
SystemGlobals111* pr_globals_111;
SystemGlobals112* pr_globals_112;

StringTable pr_string_table;
StringTable pr_info_string_table;

// The const_cast only fits a literal to the plain char* member; the literal itself must not be
// written through.
#define PR_CVAR(name, text, archive) {name, const_cast<char*>(text), archive, 0, 0.0f, nullptr}
static Cvar pr_nomonsters = PR_CVAR("nomonsters", "0", 0);
static Cvar pr_gamecfg = PR_CVAR("gamecfg", "0", 0);
static Cvar pr_scratch1 = PR_CVAR("scratch1", "0", 0);
static Cvar pr_scratch2 = PR_CVAR("scratch2", "0", 0);
static Cvar pr_scratch3 = PR_CVAR("scratch3", "0", 0);
static Cvar pr_scratch4 = PR_CVAR("scratch4", "0", 0);
static Cvar pr_savedgamecfg = PR_CVAR("savedgamecfg", "0", 1);
static Cvar pr_saved1 = PR_CVAR("saved1", "0", 1);
static Cvar pr_saved2 = PR_CVAR("saved2", "0", 1);
static Cvar pr_saved3 = PR_CVAR("saved3", "0", 1);
static Cvar pr_saved4 = PR_CVAR("saved4", "0", 1);
Cvar max_temp_edicts = PR_CVAR("max_temp_edicts", "30", 1);
#undef PR_CVAR

// ---- System globals by name --------------------------------------------------------

#define PR_SG(name, type, words) \
    {#name, {(int16_t)PR_GLOBAL_INDEX(SystemGlobals111, name), (int16_t)PR_GLOBAL_INDEX(SystemGlobals112, name)}, type, words}
// Each entry holds two indices, the 1.11 layout first and the 1.12 layout second, then the type
// and the length in words. An index of -1 means the layout lacks that global, as with player_class
// in 1.11.
const SystemGlobalEntry pr_system_globals[] = {
    PR_SG(subject_entity, EV_ENTITY, 1),
    PR_SG(other_entity, EV_ENTITY, 1),
    PR_SG(level_time, EV_FLOAT, 1),
    PR_SG(frame_interval, EV_FLOAT, 1),
    PR_SG(retouch_frames, EV_FLOAT, 1),
    PR_SG(map_name, EV_STRING, 1),
    PR_SG(start_spot, EV_STRING, 1),
    PR_SG(deathmatch_mode, EV_FLOAT, 1),
    PR_SG(random_class, EV_FLOAT, 1),
    PR_SG(coop_mode, EV_FLOAT, 1),
    {"player_class", {-1, (int16_t)PR_GLOBAL_INDEX(SystemGlobals112, player_class)}, EV_FLOAT, 1},
    PR_SG(server_flags, EV_FLOAT, 1),
    PR_SG(level_stats, EV_FLOAT, 4),
    PR_SG(spawn_parms, EV_FLOAT, 16),
    PR_SG(view_forward, EV_VECTOR, 3),
    PR_SG(view_up, EV_VECTOR, 3),
    PR_SG(view_right, EV_VECTOR, 3),
    PR_SG(trace_all_solid, EV_FLOAT, 1),
    PR_SG(trace_start_solid, EV_FLOAT, 1),
    PR_SG(trace_fraction, EV_FLOAT, 1),
    PR_SG(trace_end, EV_VECTOR, 3),
    PR_SG(trace_normal, EV_VECTOR, 3),
    PR_SG(trace_distance, EV_FLOAT, 1),
    PR_SG(trace_entity, EV_ENTITY, 1),
    PR_SG(trace_in_open, EV_FLOAT, 1),
    PR_SG(trace_in_water, EV_FLOAT, 1),
    PR_SG(message_target, EV_ENTITY, 1),
    PR_SG(frame_cycle_wrapped, EV_FLOAT, 1),
    PR_SG(on_frame_start, EV_FUNCTION, 1),
    PR_SG(on_player_pre_think, EV_FUNCTION, 1),
    PR_SG(on_player_post_think, EV_FUNCTION, 1),
    PR_SG(on_client_kill, EV_FUNCTION, 1),
    PR_SG(on_client_connect, EV_FUNCTION, 1),
    PR_SG(on_client_spawn, EV_FUNCTION, 1),
    PR_SG(on_client_reenter, EV_FUNCTION, 1),
    PR_SG(on_client_disconnect, EV_FUNCTION, 1),
    PR_SG(on_class_change, EV_FUNCTION, 1),
};
#undef PR_SG
const int pr_system_global_count = (int)(sizeof pr_system_globals / sizeof pr_system_globals[0]);

// The match is exact, case included, and null means an unknown name. A hit can still carry -1 for
// the layout in use, so the index needs its own test.
const SystemGlobalEntry* PR_FindSystemGlobal(const char* name) {
    for (int i = 0; i < pr_system_global_count; i++)
        if (!strcmp(pr_system_globals[i].name, name)) return &pr_system_globals[i];
    return nullptr;
}

// Every global takes four bytes, so the struct's size divided by four is the number of globals it
// covers. PR_LoadProgs refuses a program with fewer, since the typed view would reach past the
// table.
int32_t PR_EngineGlobalCount(ProgsLayout layout) {
    return layout == PROGS_LAYOUT_112 ? (int32_t)(sizeof(SystemGlobals112) / 4)
                                      : (int32_t)(sizeof(SystemGlobals111) / 4);
}

// Null whenever the 1.12 view isn't set, which covers both a 1.11 program and the time during a
// load when pr_layout still holds the earlier value.
float* PR_PlayerClassGlobal() {
    return (pr_layout == PROGS_LAYOUT_112 && pr_globals_112) ? &pr_globals_112->player_class : nullptr;
}

// ---- Start-up --------------------------------------------------------------------------

void PR_Init() {
    Cmd_AddCommand("edict", ED_PrintOne_f);
    Cmd_AddCommand("edicts", ED_PrintAll_f);
    Cmd_AddCommand("edictcount", ED_Count_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    // Registration passes the address of each variable, which works because all of them have
    // static storage and last as long as the process.
    Cvar_RegisterVariable(&pr_nomonsters);
    Cvar_RegisterVariable(&pr_gamecfg);
    Cvar_RegisterVariable(&pr_scratch1);
    Cvar_RegisterVariable(&pr_scratch2);
    Cvar_RegisterVariable(&pr_scratch3);
    Cvar_RegisterVariable(&pr_scratch4);
    Cvar_RegisterVariable(&pr_savedgamecfg);
    Cvar_RegisterVariable(&pr_saved1);
    Cvar_RegisterVariable(&pr_saved2);
    Cvar_RegisterVariable(&pr_saved3);
    Cvar_RegisterVariable(&pr_saved4);
    Cvar_RegisterVariable(&max_temp_edicts);
    PR_InitBuiltins();
}

// ---- Loading the program ------------------------------------------------------------------

namespace {

// One table as the header claims it: offset is in bytes from the start of the image, count is in
// records, and name serves only the error messages.
struct ProgsTable {
    const char* name;
    int32_t offset;
    int32_t count;
    int32_t record_size;
};

}  // namespace

// A table's bytes must lie inside the file after the header; the writable
// tables (globals, the function records' counts) must not overlap the tables
// that were checked, or a program could rewrite its own statements.
static void PR_CheckTables(const ProgsTable* tables, int count, int32_t length) {
    for (int i = 0; i < count; i++) {
        const ProgsTable& t = tables[i];
        // Widened before multiplying, because count comes straight from the file: 600,000,000
        // records of 8 bytes make 4,800,000,000, which a 32-bit product would wrap to a small,
        // acceptable number.
        const int64_t bytes = (int64_t)t.count * t.record_size;
        // An empty table may sit inside the header's range, but its offset still can't be negative
        // or beyond the end of the file.
        if (t.offset < 0 || t.count < 0 || (t.count > 0 && t.offset < (int32_t)sizeof(ProgsHeader)) ||
            t.offset + bytes > length)
            Sys_FatalError("PR_LoadProgs: %s lie outside %s", t.name, PROGS_FILE_NAME);
    }
    // Starting j at i + 1 compares each pair once and never a table with itself.
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            const int64_t a0 = tables[i].offset, a1 = a0 + (int64_t)tables[i].count * tables[i].record_size;
            const int64_t b0 = tables[j].offset, b1 = b0 + (int64_t)tables[j].count * tables[j].record_size;
            // The ranges are half-open, so neighbours may touch: bytes 100 to 180 and 180 to 260
            // pass because 180 < 180 is false. Empty tables overlap nothing.
            if (a1 > a0 && b1 > b0 && a0 < b1 && b0 < a1)
                Sys_FatalError("PR_LoadProgs: %s overlap %s in %s", tables[i].name, tables[j].name, PROGS_FILE_NAME);
        }
    }
}

// Records are used in place; a table at an offset the host cannot address
// as its records is copied to an aligned block first.
static void* PR_TableAt(uint8_t* image, int32_t offset, int64_t bytes, const char* name) {
    // This counts on the image itself starting on a four-byte boundary. Offset 64 is used in
    // place; offset 62 leaves a remainder of 2 and is copied, after which the program's writes go
    // to the copy and not to the image.
    if (offset % 4 == 0) return image + offset;
    // An empty table at an odd offset asks for one byte instead of none, and the copy below is
    // skipped.
    void* copy = Hunk_Alloc(bytes > 0 ? bytes : 1, name);
    if (bytes > 0) memcpy(copy, image + offset, (size_t)bytes);
    return copy;
}

// Enough to make a name usable as text, because PR_LoadProgs has already required the block's last
// byte to be zero: a string starting anywhere inside ends inside.
static bool PR_IsStringOffset(int32_t s) { return s >= 0 && s < pr_header.num_strings; }

static void PR_SwapToHost() {
    // Works in place, so it must run exactly once for each loaded image; a second pass would put
    // the file's byte order back. It relies on PR_CheckTables having bounded the counts.
    for (int32_t i = 0; i < pr_header.num_statements; i++) {
        ProgsStatement* st = &pr_statements[i];
        st->op = (uint16_t)COM_LittleShort((int16_t)st->op);
        st->a = (uint16_t)COM_LittleShort((int16_t)st->a);
        st->b = (uint16_t)COM_LittleShort((int16_t)st->b);
        st->c = (uint16_t)COM_LittleShort((int16_t)st->c);
    }
    for (int32_t i = 0; i < pr_header.num_globaldefs; i++) {
        ProgsDef* d = &pr_globaldefs[i];
        d->type = (uint16_t)COM_LittleShort((int16_t)d->type);
        d->ofs = (uint16_t)COM_LittleShort((int16_t)d->ofs);
        d->s_name = COM_LittleLong(d->s_name);
    }
    for (int32_t i = 0; i < pr_header.num_fielddefs; i++) {
        ProgsDef* d = &pr_fielddefs[i];
        d->type = (uint16_t)COM_LittleShort((int16_t)d->type);
        if (d->type & DEF_SAVEGLOBAL) Sys_FatalError("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        d->ofs = (uint16_t)COM_LittleShort((int16_t)d->ofs);
        d->s_name = COM_LittleLong(d->s_name);
    }
    for (int32_t i = 0; i < pr_header.num_functions; i++) {
        ProgsFunction* f = &pr_functions[i];
        f->first_statement = COM_LittleLong(f->first_statement);
        f->parm_start = COM_LittleLong(f->parm_start);
        f->locals = COM_LittleLong(f->locals);
        f->s_name = COM_LittleLong(f->s_name);
        f->s_file = COM_LittleLong(f->s_file);
        f->numparms = COM_LittleLong(f->numparms);
    }
    // Every global is one four-byte word whatever its type, so swapping them as integers serves
    // floats, string values and entity references alike.
    int32_t* words = reinterpret_cast<int32_t*>(pr_globals);
    for (int32_t i = 0; i < pr_header.num_globals; i++) words[i] = COM_LittleLong(words[i]);
}

static void PR_CheckDefs(const ProgsDef* defs, int32_t count, int32_t limit, const char* what) {
    for (int32_t i = 0; i < count; i++) {
        const ProgsDef& d = defs[i];
        if (!PR_IsStringOffset(d.s_name)) Sys_FatalError("PR_LoadProgs: %s definition %i has a bad name", what, i);
        // The whole value has to fit, not just its first word: a three-word type at offset 10 ends
        // at 13, which passes a limit of 13 and fails one of 12. The message is chosen by
        // comparing table pointers, so field definitions must be passed as pr_fielddefs itself.
        if ((int64_t)d.ofs + PR_TypeWidth(d.type) > limit)
            Sys_FatalError("PR_LoadProgs: %s definition %i lies outside the %s", what, i,
                           defs == pr_fielddefs ? "entity fields" : "globals");
    }
}

static void PR_CheckFunctions() {
    const int32_t globals = pr_header.num_globals;
    for (int32_t i = 0; i < pr_header.num_functions; i++) {
        const ProgsFunction& f = pr_functions[i];
        if (!PR_IsStringOffset(f.s_name) || !PR_IsStringOffset(f.s_file))
            Sys_FatalError("PR_LoadProgs: function %i has a bad name", i);
        // Every record's sizes are read when the program is prepared, a builtin's too.
        if (f.numparms < 0 || f.numparms > PROGS_MAX_PARMS)
            Sys_FatalError("PR_LoadProgs: function %i has %i parameters", i, f.numparms);
        // A negative first_statement marks a builtin, which has no statements or locals in this
        // file to check.
        if (f.first_statement < 0) continue;  // builtin: the table's number is checked at the call
        if (f.first_statement >= pr_header.num_statements)
            Sys_FatalError("PR_LoadProgs: function %i starts outside the statements", i);
        // Summed in 64 bits so that two large values can't wrap to a small one. A function without
        // locals may have parm_start equal to the number of globals.
        if (f.parm_start < 0 || f.locals < 0 || (int64_t)f.parm_start + f.locals > globals)
            Sys_FatalError("PR_LoadProgs: function %i has locals outside the globals", i);
        // Parameter words are added up separately because the record states them independently of
        // locals. With parm_start two below the end and locals of 2, the test above passes, yet a
        // single three-word parameter would run one word over.
        int64_t words = 0;
        for (int32_t p = 0; p < f.numparms; p++) {
            if (f.parm_size[p] > 3) Sys_FatalError("PR_LoadProgs: function %i has a bad parameter size", i);
            words += f.parm_size[p];
        }
        if (f.parm_start + words > globals) Sys_FatalError("PR_LoadProgs: function %i has parameters outside the globals", i);
    }
}

// Tells whether an operand can be used without leaving its table. Kinds not listed have no range
// to keep and are accepted.
static bool PR_OperandFits(ProgsOperandKind kind, uint16_t operand, int32_t statement) {
    switch (kind) {
    case OPND_WORD: return operand < pr_header.num_globals;
    // A vector takes three words from its operand on. With 100 globals, 97 is the highest start
    // that fits, since 97 + 2 is 99; 98 would reach word 100.
    case OPND_VECTOR: return (int32_t)operand + 2 < pr_header.num_globals;
    case OPND_JUMP: {
        // Jumps are relative to their own statement and the stored 16 bits are read as signed:
        // operand 65535 in statement 10 means -1 and leads to statement 9.
        const int32_t target = statement + (int16_t)operand;
        return target >= 0 && target < pr_header.num_statements;
    }
    default: return true;
    }
}

static void PR_CheckStatements() {
    const int32_t count = pr_header.num_statements;
    for (int32_t i = 0; i < count; i++) {
        const ProgsStatement& st = pr_statements[i];
        // An unknown opcode stops the run when it is reached; its operands are never used.
        if (st.op >= OP_COUNT) continue;
        // The opcode decides how each operand is read, so the same number may be fine as a jump
        // and out of range as a global.
        const ProgsOperandKinds k = PR_OperandKinds(st.op);
        if (!PR_OperandFits(k.a, st.a, i) || !PR_OperandFits(k.b, st.b, i) || !PR_OperandFits(k.c, st.c, i))
            Sys_FatalError("PR_LoadProgs: statement %i (%s) has an operand out of range", i, pr_opnames[st.op]);
        // The array fetches read their highest index from the word before the array.
        if (st.op >= OP_FETCH_GBL_F && st.op <= OP_FETCH_GBL_FNC && st.a == 0)
            Sys_FatalError("PR_LoadProgs: statement %i (%s) has an operand out of range", i, pr_opnames[st.op]);
    }
    // Every jump lands inside the table; with the last statement one that never
    // falls through, no path runs off its end.
    if (count > 0) {
        // An unknown opcode in last place is refused here too, although the loop lets it through.
        // An empty table needs no such test, because PR_CheckFunctions then rejects any function
        // that isn't a builtin.
        const uint16_t last = pr_statements[count - 1].op;
        if (last != OP_DONE && last != OP_RETURN && last != OP_GOTO)
            Sys_FatalError("PR_LoadProgs: the last statement of %s can run off the end", PROGS_FILE_NAME);
    }
}

// Replaces the whole program in a fixed order: drop the old state, load the image, check header
// and table ranges on local values, publish the pointers, swap bytes if needed, then check the
// contents and prepare the statements. The content checks read the published globals, so they
// can't be moved ahead of the assignments.
void PR_LoadProgs() {
    // A new image under a running program would leave its frames pointing at the old one.
    if (pr_call_depth > 0) Sys_FatalError("PR_LoadProgs: the program is running");

    // The cached entries point into the old field definitions and would otherwise answer for the
    // new program.
    ED_ClearFieldCache();
    pr_progs = nullptr;
    pr_statements = nullptr;
    pr_statement_forms = nullptr;
    pr_function_parm_kinds = nullptr;
    pr_globaldefs = pr_fielddefs = nullptr;
    pr_functions = nullptr;
    pr_strings = nullptr;
    pr_globals = nullptr;
    pr_globals_111 = nullptr;
    pr_globals_112 = nullptr;
    // Zero counts keep the look-ups from touching the table pointers, which are null at this
    // point.
    pr_header = ProgsHeader{};
    pr_current_function = nullptr;
    // Zero is a valid statement index, so -1 stands for no statement.
    pr_current_statement = -1;
    pr_locals_used = 0;

    int32_t length = -1;
    uint8_t* image = COM_LoadHunkFileSize(PROGS_FILE_NAME, &length);
    if (!image) Sys_FatalError("PR_LoadProgs: couldn't load %s", PROGS_FILE_NAME);
    Con_DevPrintf("Programs occupy %iK.\n", length / 1024);
    // Taken over the file's bytes as loaded. Later steps may swap tables inside the image, and the
    // globals used in place change as the program runs, so a checksum taken afterwards could
    // differ.
    pr_crc = CRC_Block(image, length);

    if (length < (int32_t)sizeof(ProgsHeader)) Sys_FatalError("PR_LoadProgs: %s has no header", PROGS_FILE_NAME);
    ProgsHeader h;
    // Swapping works on this copy, which leaves the header inside the image in the file's byte
    // order.
    memcpy(&h, image, sizeof h);
    int32_t* words = reinterpret_cast<int32_t*>(&h);
    // The header is converted as a plain run of 32-bit words, so any member added to ProgsHeader
    // has to be four bytes wide.
    for (size_t i = 0; i < sizeof h / 4; i++) words[i] = COM_LittleLong(words[i]);

    if (h.version != PROG_VERSION)
        Sys_FatalError("progs.dat has wrong version number (%i should be %i)", h.version, PROG_VERSION);
    // This value comes from the header and identifies the system globals the program was built
    // with; it is separate from pr_crc, the checksum of the file itself.
    if (h.crc != PROG_CRC_111 && h.crc != PROG_CRC_112)
        Sys_FatalError("progs.dat system vars have been modified, progdefs is out of date");
    const ProgsLayout layout = h.crc == PROG_CRC_112 ? PROGS_LAYOUT_112 : PROGS_LAYOUT_111;

    // Every table that is later turned into a pointer has to be listed here, since this is what
    // gets its range and its overlaps checked.
    const ProgsTable tables[] = {
        {"statements", h.ofs_statements, h.num_statements, (int32_t)sizeof(ProgsStatement)},
        {"global definitions", h.ofs_globaldefs, h.num_globaldefs, (int32_t)sizeof(ProgsDef)},
        {"field definitions", h.ofs_fielddefs, h.num_fielddefs, (int32_t)sizeof(ProgsDef)},
        {"functions", h.ofs_functions, h.num_functions, (int32_t)sizeof(ProgsFunction)},
        {"strings", h.ofs_strings, h.num_strings, 1},
        {"globals", h.ofs_globals, h.num_globals, 4},
    };
    // Has to come before the string test below, which already indexes the image with the header's
    // offset and count.
    PR_CheckTables(tables, (int)(sizeof tables / sizeof tables[0]), length);
    // The count is tested first: with no strings the index would point at the byte before the
    // block. The closing zero is what lets later code treat any offset within the block as a
    // terminated text.
    if (h.num_strings < 1 || image[h.ofs_strings + h.num_strings - 1] != 0)
        Sys_FatalError("PR_LoadProgs: the string block of %s does not end in a zero", PROGS_FILE_NAME);
    if (h.num_globals < PR_EngineGlobalCount(layout))
        Sys_FatalError("PR_LoadProgs: %s has %i globals, the engine uses %i", PROGS_FILE_NAME, h.num_globals,
                       PR_EngineGlobalCount(layout));
    // The upper bound keeps a whole edict array well inside 32-bit offsets.
    if (h.entityfields < ENGINE_ENTITY_FIELDS || h.entityfields > 65536)
        Sys_FatalError("PR_LoadProgs: %s has %i entity fields, the engine uses %i", PROGS_FILE_NAME, h.entityfields,
                       ENGINE_ENTITY_FIELDS);

    // From here on the header and the table ranges are known to be sound, so the globals may refer
    // to the new image. The records inside the tables are still unchecked.
    pr_progs = image;
    pr_progs_size = length;
    pr_header = h;
    pr_statements = static_cast<ProgsStatement*>(
        PR_TableAt(image, h.ofs_statements, (int64_t)h.num_statements * sizeof(ProgsStatement), "progs statements"));
    pr_globaldefs = static_cast<ProgsDef*>(
        PR_TableAt(image, h.ofs_globaldefs, (int64_t)h.num_globaldefs * sizeof(ProgsDef), "progs globaldefs"));
    pr_fielddefs = static_cast<ProgsDef*>(
        PR_TableAt(image, h.ofs_fielddefs, (int64_t)h.num_fielddefs * sizeof(ProgsDef), "progs fielddefs"));
    pr_functions = static_cast<ProgsFunction*>(
        PR_TableAt(image, h.ofs_functions, (int64_t)h.num_functions * sizeof(ProgsFunction), "progs functions"));
    // Strings are read byte by byte, so they need no alignment and stay in the image at any
    // offset.
    pr_strings = reinterpret_cast<char*>(image + h.ofs_strings);
    pr_globals = static_cast<float*>(PR_TableAt(image, h.ofs_globals, (int64_t)h.num_globals * 4, "progs globals"));

    Con_Printf("Loaded %s ", PROGS_FILE_NAME);
    pr_layout = layout;
    if (layout == PROGS_LAYOUT_111) {
        Con_Printf("(%d crc: 1.11)\n", PROG_CRC_111);
        // Stays within the table because num_globals was compared with this layout's size above.
        pr_globals_111 = reinterpret_cast<SystemGlobals111*>(pr_globals);
    } else {
        Con_Printf("(%d crc: 1.12)\n", PROG_CRC_112);
        pr_globals_112 = reinterpret_cast<SystemGlobals112*>(pr_globals);
    }

    // Rounded up so that every edict's header stays aligned for the host.
    const int32_t align = (int32_t)alignof(EdictHeader);
    // Adding align - 1 before the division rounds up: with an alignment of 8, a sum of 516 becomes
    // 523, divides to 65 and gives 520. The limit on entityfields keeps this within 32 bits, as 4
    // * 65536 is only 262144.
    pr_edict_size = ((int32_t)sizeof(EdictHeader) + 4 * h.entityfields + align - 1) / align * align;

    // Comes before the checks, which compare host-order numbers with the limits.
    if (COM_HostBigEndian) PR_SwapToHost();

    PR_CheckDefs(pr_globaldefs, h.num_globaldefs, h.num_globals, "global");
    PR_CheckDefs(pr_fielddefs, h.num_fielddefs, h.entityfields, "field");
    PR_CheckFunctions();
    PR_CheckStatements();
    // Runs last because it reads the functions' sizes and the statements, which the checks above
    // have just bounded.
    PR_PrepareStatements();

    // Written after the byte swap, which would otherwise scramble it on a big-endian host. Only
    // the 1.12 layout has a slot for it.
    if (layout == PROGS_LAYOUT_112) pr_globals_112->player_class = Cvar_GetValue("_cl_playerclass");
}

// ---- Strings -------------------------------------------------------------------------------

const char* PR_StringTextOrNull(int32_t value) {
    // The sign selects the space: zero and up are offsets into the program's string block,
    // negative values are places on the hunk. Without a loaded program every non-negative value
    // gives null.
    if (value >= 0) return (pr_strings && value < pr_header.num_strings) ? pr_strings + value : nullptr;
    if (!Hunk_Base) return nullptr;
    // Undoes the encoding in PR_EngineString: -1 is the first byte of the hunk and -101 is offset
    // 100.
    const int64_t offset = -1 - (int64_t)value;
    if (offset >= Hunk_Size) return nullptr;
    const char* text = reinterpret_cast<const char*>(Hunk_Base) + offset;
    // Texts handed out end inside the block; a forged value may not.
    if (!memchr(text, 0, (size_t)(Hunk_Size - offset))) return nullptr;
    return text;
}

const char* PR_StringText(int32_t value) {
    // For callers that have no use for null: a value that can't be resolved is reported as a
    // runtime error with its raw number.
    const char* text = PR_StringTextOrNull(value);
    if (!text) PR_RuntimeError("bad string value %i", value);
    return text;
}

int32_t PR_EngineString(const char* text) {
    // Null shares the value 0 with the start of the program's string block, so the two can't be
    // told apart when the value is read back.
    if (!text) return 0;
    // Compared as integers because ordering pointers into unrelated blocks has no dependable
    // meaning in C++.
    const uintptr_t p = reinterpret_cast<uintptr_t>(text);
    const uintptr_t strings = reinterpret_cast<uintptr_t>(pr_strings);
    // Tested before the hunk because the image lies there as well: a text in the string block
    // would match both ranges, and this way it keeps the same offset the program itself uses.
    if (pr_strings && p >= strings && p < strings + (uintptr_t)pr_header.num_strings) return (int32_t)(p - strings);
    const uintptr_t base = reinterpret_cast<uintptr_t>(Hunk_Base);
    // The extra -1 keeps offset 0 out of the non-negative range; offset 100 becomes -101. The
    // value holds a position and not a copy, so the text must stay where it is for as long as the
    // value is in use.
    if (Hunk_Base && p >= base && p < base + (uintptr_t)Hunk_Size) return (int32_t)(-1 - (int64_t)(p - base));
    // The function has no return value after this point, so it depends on Sys_FatalError not
    // coming back.
    Sys_FatalError("PR_EngineString: text outside the heap block");
}

// ---- Text tables ----------------------------------------------------------------------------

static void PR_LoadTable(StringTable* table, const char* file, const char* caller, const char* index_name,
                         bool objectives) {
    int32_t length = -1;
    char* text = reinterpret_cast<char*>(COM_LoadHunkFileSize(file, &length));
    if (!text) Sys_FatalError("%s: couldn't load %s", caller, file);
    if (length < 0) length = 0;

    // Whichever line-break character comes first in the file ends its lines. With CR LF pairs that
    // is the CR, and the LF is treated as filler.
    char terminator = 0;
    for (int32_t i = 0; i < length; i++) {
        if (text[i] == '\r' || text[i] == '\n') {
            terminator = text[i];
            break;
        }
    }
    // Counts terminators and not lines of text, so a last line without a terminator isn't
    // included, and a file without any line break is refused.
    int32_t count = 0;
    if (terminator)
        for (int32_t i = 0; i < length; i++) count += text[i] == terminator;
    if (!count) Sys_FatalError("%s: no string lines found", caller);

    int32_t* index = static_cast<int32_t*>(Hunk_Alloc(((int64_t)count + 1) * 4, index_name));
    int32_t stored = 0;
    int32_t start = 0;
    // Cuts the text into zero-terminated lines in place. For "ab", CR, LF, "cd", CR, LF the
    // terminator is CR: the first CR stores 0 and sets start to 3, the LF moves it to 4, and the
    // second CR stores 4. The index becomes 0, 4 and the closing entry 8.
    for (int32_t i = 0; i < length; i++) {
        if (text[i] == terminator) {
            index[stored++] = start;
            start = i + 1;
            text[i] = 0;
        } else if (text[i] == '\r' || text[i] == '\n') {
            // Skips the second half of a line-break pair, so the next line doesn't begin with it.
            // This assumes that the character directly follows the terminator.
            start++;
            text[i] = 0;
        }
    }
    // The spare entry marks where the text after the last line begins.
    index[stored] = start < length ? start : length;

    // Only pointers are kept: the text and the index are hunk memory, and the table is usable no
    // longer than they are.
    table->text = text;
    table->index = index;
    table->count = stored;
    if (objectives) Con_Printf("Read in %d objectives\n", stored);
    else Con_Printf("Read in %d string lines\n", stored);
}

// Must have run before PR_TableLine can return anything from pr_string_table.
void PR_LoadStrings() {
    PR_LoadTable(&pr_string_table, "strings.txt", "PR_LoadStrings", "string_index", false);
}

// Goes through the same parsing as the string lines; the last argument only changes the message
// printed at the end.
void PR_LoadInfoStrings() {
    PR_LoadTable(&pr_info_string_table, "infolist.txt", "PR_LoadInfoStrings", "info_string_index", true);
}

const char* PR_TableLine(const StringTable* table, int32_t i) {
    // Lines are numbered from 0. The upper test also keeps the spare index entry out of reach, and
    // a table without text gives null for every number.
    if (!table->text || i < 0 || i >= table->count) return nullptr;
    return table->text + table->index[i];
}

// ---- Look-ups ---------------------------------------------------------------------------------

ProgsDef* ED_GlobalDefAtOffset(int32_t ofs) {
    // Only a definition that starts at this offset matches, so the second word of a vector isn't
    // found through the vector's own definition. If several share an offset, the first in table
    // order wins.
    for (int32_t i = 0; i < pr_header.num_globaldefs; i++)
        if (pr_globaldefs[i].ofs == ofs) return &pr_globaldefs[i];
    return nullptr;
}

ProgsDef* ED_FieldDefAtOffset(int32_t ofs) {
    for (int32_t i = 0; i < pr_header.num_fielddefs; i++)
        if (pr_fielddefs[i].ofs == ofs) return &pr_fielddefs[i];
    return nullptr;
}

ProgsDef* ED_FindField(const char* name) {
    // The names can be compared directly because PR_CheckDefs has confirmed that each offset lies
    // inside the string block. This is a full scan, which the cache behind ED_FieldValueByName is
    // there to spare.
    for (int32_t i = 0; i < pr_header.num_fielddefs; i++)
        if (!strcmp(pr_strings + pr_fielddefs[i].s_name, name)) return &pr_fielddefs[i];
    return nullptr;
}

ProgsDef* ED_FindGlobal(const char* name) {
    for (int32_t i = 0; i < pr_header.num_globaldefs; i++)
        if (!strcmp(pr_strings + pr_globaldefs[i].s_name, name)) return &pr_globaldefs[i];
    return nullptr;
}

ProgsFunction* ED_FindFunction(const char* name) {
    // Builtins have records in the same table and are found like any other function.
    for (int32_t i = 0; i < pr_header.num_functions; i++)
        if (!strcmp(pr_strings + pr_functions[i].s_name, name)) return &pr_functions[i];
    return nullptr;
}

// If names differ only in case, the earliest record wins, even when a later one matches the
// spelling exactly.
ProgsFunction* ED_FindFunctionNoCase(const char* name) {
    for (int32_t i = 0; i < pr_header.num_functions; i++)
        if (!COM_Strcasecmp(pr_strings + pr_functions[i].s_name, name)) return &pr_functions[i];
    return nullptr;
}

// The pointer must come from the current pr_functions table, since the index is a pointer
// difference. Null gives 0, the same number as the first record.
int32_t PR_FunctionIndex(const ProgsFunction* function) {
    return function ? (int32_t)(function - pr_functions) : 0;
}

// ---- Field look-up cache ------------------------------------------------------------------------

namespace {

// Includes the closing zero, so names of up to 63 characters can be cached.
constexpr int FIELD_CACHE_NAME = 64;

// A name with a null def is a remembered miss: the field was searched for and the program doesn't
// have it.
struct FieldCacheEntry {
    ProgsDef* def;
    char name[FIELD_CACHE_NAME];
};

}  // namespace

static FieldCacheEntry pr_field_cache[2];
// The slot to be overwritten next. The two are replaced in turn, whichever was used last.
static int pr_field_cache_next;

// Needed whenever the field definitions change, since both the stored pointers and the remembered
// misses belong to one program.
void ED_ClearFieldCache() {
    pr_field_cache[0].def = pr_field_cache[1].def = nullptr;
    pr_field_cache[0].name[0] = pr_field_cache[1].name[0] = 0;
    pr_field_cache_next = 0;
}

ProgsEval* ED_FieldValueByName(Edict* e, const char* name) {
    ProgsDef* def = nullptr;
    if (!strcmp(name, pr_field_cache[0].name)) {
        def = pr_field_cache[0].def;
    } else if (!strcmp(name, pr_field_cache[1].name)) {
        def = pr_field_cache[1].def;
    } else {
        // The result is stored even when it is null, so asking repeatedly for a field the program
        // lacks doesn't scan the table each time.
        def = ED_FindField(name);
        // Longer names are searched for on every call. Stored cut off at 63 characters, such a
        // name could answer for a different field that really has the shorter name.
        if (strlen(name) < FIELD_CACHE_NAME) {
            FieldCacheEntry& entry = pr_field_cache[pr_field_cache_next];
            entry.def = def;
            snprintf(entry.name, sizeof entry.name, "%s", name);
            pr_field_cache_next ^= 1;
        }
    }
    if (!def) return nullptr;
    // The offset counts words from the start of the entity's fields, and PR_CheckDefs has made
    // sure that the whole value lies within them. The result points into the edict itself, so
    // writing through it changes the field.
    return ED_Words(e) + def->ofs;
}
