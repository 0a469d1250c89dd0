// The game-logic program: the progs.dat records, the two layouts of the
// globals the engine shares with the program, string values, the text tables,
// look-ups by name, and the bytecode interpreter that runs the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dev_sys.h"

// ---- progs.dat records (little-endian in the file) -------------------------

constexpr int32_t PROG_VERSION = 6;
constexpr int32_t PROG_CRC_111 = 38488;
constexpr int32_t PROG_CRC_112 = 26905;
constexpr const char* PROGS_FILE_NAME = "progs.dat";

struct ProgsHeader {
    int32_t version;
    int32_t crc;  // system CRC: names the layout of the system globals
    int32_t ofs_statements;
    int32_t num_statements;
    int32_t ofs_globaldefs;
    int32_t num_globaldefs;
    int32_t ofs_fielddefs;
    int32_t num_fielddefs;
    int32_t ofs_functions;
    int32_t num_functions;
    int32_t ofs_strings;
    int32_t num_strings;  // bytes
    int32_t ofs_globals;
    int32_t num_globals;  // 32-bit words
    int32_t entityfields; // 32-bit words of game-logic fields per entity
};
static_assert(sizeof(ProgsHeader) == 60, "progs.dat header is fifteen words");

struct ProgsStatement {
    uint16_t op;
    uint16_t a, b, c;
};
static_assert(sizeof(ProgsStatement) == 8, "progs.dat statement record");

constexpr uint16_t DEF_SAVEGLOBAL = 1 << 15;

struct ProgsDef {
    uint16_t type;  // ProgsType in bits 0-14, DEF_SAVEGLOBAL in bit 15
    uint16_t ofs;   // global index, or word within EntityFields
    int32_t s_name;
};
static_assert(sizeof(ProgsDef) == 8, "progs.dat definition record");

constexpr int PROGS_MAX_PARMS = 8;

struct ProgsFunction {
    int32_t first_statement;  // -n: builtin n
    int32_t parm_start;
    int32_t locals;           // words from parm_start saved across a call
    int32_t profile;          // statements run
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[PROGS_MAX_PARMS];
};
static_assert(sizeof(ProgsFunction) == 36, "progs.dat function record");
static_assert(offsetof(ProgsFunction, parm_size) == 28, "parameter sizes follow the counts");

enum ProgsType : uint16_t {
    EV_VOID = 0,
    EV_STRING = 1,
    EV_FLOAT = 2,
    EV_VECTOR = 3,
    EV_ENTITY = 4,
    EV_FIELD = 5,
    EV_FUNCTION = 6,
    EV_POINTER = 7,
};
constexpr int PROGS_TYPE_COUNT = 8;
// Words a value of the type takes (3 for a vector, else 1).
constexpr int32_t PR_TypeWidth(int type) { return (type & ~DEF_SAVEGLOBAL) == EV_VECTOR ? 3 : 1; }

enum ProgsOpcode : uint16_t {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV_F,
    OP_ADD_F, OP_ADD_V, OP_SUB_F, OP_SUB_V,
    OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC,
    OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC,
    OP_LE, OP_GE, OP_LT, OP_GT,
    OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S, OP_INDIRECT_E, OP_INDIRECT_FLD, OP_INDIRECT_FNC,
    OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN,
    OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC,
    OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_MULSTORE_F, OP_MULSTORE_V, OP_MULSTOREP_F, OP_MULSTOREP_V,
    OP_DIVSTORE_F, OP_DIVSTOREP_F,
    OP_ADDSTORE_F, OP_ADDSTORE_V, OP_ADDSTOREP_F, OP_ADDSTOREP_V,
    OP_SUBSTORE_F, OP_SUBSTORE_V, OP_SUBSTOREP_F, OP_SUBSTOREP_V,
    OP_FETCH_GBL_F, OP_FETCH_GBL_V, OP_FETCH_GBL_S, OP_FETCH_GBL_E, OP_FETCH_GBL_FNC,
    OP_CSTATE, OP_CWSTATE, OP_THINKTIME,
    OP_BITSET, OP_BITSETP, OP_BITCLR, OP_BITCLRP,
    OP_RAND0, OP_RAND1, OP_RAND2, OP_RANDV0, OP_RANDV1, OP_RANDV2,
    OP_SWITCH_F, OP_SWITCH_V, OP_SWITCH_S, OP_SWITCH_E, OP_SWITCH_FNC,
    OP_CASE, OP_CASERANGE,
    OP_COUNT
};
static_assert(OP_COUNT == 105 && OP_CASERANGE == 104 && OP_CALL0 == 51 && OP_RAND0 == 92,
              "opcode numbers are fixed by the file format");

// Names the statement printer shows, indexed by opcode.
extern const char* const pr_opnames[OP_COUNT];

// What an operand of an opcode is: unused, a global of one or three words, or
// a signed jump offset. The loader checks every statement against this, so the
// interpreter can take operand indexes as they are.
enum ProgsOperandKind : uint8_t { OPND_NONE, OPND_WORD, OPND_VECTOR, OPND_JUMP };
struct ProgsOperandKinds {
    ProgsOperandKind a, b, c;
};
ProgsOperandKinds PR_OperandKinds(int op);

// One global or entity-field word seen as either of its meanings; a vector
// is three consecutive words.
union ProgsEval {
    float f;
    int32_t i;  // string, entity, field, function or pointer value
};
static_assert(sizeof(ProgsEval) == 4, "one word");

// ---- System globals ----------------------------------------------------------

constexpr int32_t OFS_RETURN = 1;
constexpr int32_t OFS_PARM0 = 4;  // parameter k at OFS_PARM0 + 3k
constexpr int32_t RESERVED_OFS = 28;

enum ProgsLayout : int32_t { PROGS_LAYOUT_111 = 0, PROGS_LAYOUT_112 = 1 };

// The two layouts differ only in player_class (word 40 of 1.12) and in the
// unused words each leaves; the runs they share are written once.
#define PR_SYSTEM_GLOBALS_WORDS_0_TO_39 \
    int32_t pad0; \
    int32_t return_value[3]; \
    int32_t parms[24]; \
    int32_t subject_entity; \
    int32_t other_entity; \
    int32_t word30; \
    float level_time; \
    float frame_interval; \
    float retouch_frames; \
    int32_t map_name; \
    int32_t start_spot; \
    float deathmatch_mode; \
    float random_class; \
    float coop_mode; \
    int32_t word39;
#define PR_SYSTEM_GLOBALS_PARMS_VIEW_TRACE \
    float spawn_parms[16]; \
    float view_forward[3]; \
    float view_up[3]; \
    float view_right[3]; \
    float trace_all_solid; \
    float trace_start_solid; \
    float trace_fraction; \
    float trace_end[3]; \
    float trace_normal[3]; \
    float trace_distance; \
    int32_t trace_entity; \
    float trace_in_open; \
    float trace_in_water; \
    int32_t message_target; \
    float frame_cycle_wrapped;
#define PR_SYSTEM_GLOBALS_HANDLERS \
    int32_t on_frame_start; \
    int32_t on_player_pre_think; \
    int32_t on_player_post_think; \
    int32_t on_client_kill; \
    int32_t on_client_connect; \
    int32_t on_client_spawn; \
    int32_t on_client_reenter; \
    int32_t on_client_disconnect; \
    int32_t on_class_change;

struct SystemGlobals111 {
    PR_SYSTEM_GLOBALS_WORDS_0_TO_39
    float server_flags;
    float level_stats[4];
    int32_t word45[2];
    PR_SYSTEM_GLOBALS_PARMS_VIEW_TRACE
    int32_t word87[9];
    PR_SYSTEM_GLOBALS_HANDLERS
};

struct SystemGlobals112 {
    PR_SYSTEM_GLOBALS_WORDS_0_TO_39
    float player_class;
    float server_flags;
    float level_stats[4];
    int32_t word46[2];
    PR_SYSTEM_GLOBALS_PARMS_VIEW_TRACE
    int32_t word88[5];
    PR_SYSTEM_GLOBALS_HANDLERS
};

#undef PR_SYSTEM_GLOBALS_HANDLERS
#undef PR_SYSTEM_GLOBALS_PARMS_VIEW_TRACE
#undef PR_SYSTEM_GLOBALS_WORDS_0_TO_39

#define PR_GLOBAL_INDEX(layout, field) ((int32_t)(offsetof(layout, field) / 4))
static_assert(PR_GLOBAL_INDEX(SystemGlobals111, server_flags) == 40 &&
              PR_GLOBAL_INDEX(SystemGlobals111, spawn_parms) == 47 &&
              PR_GLOBAL_INDEX(SystemGlobals111, trace_all_solid) == 72 &&
              PR_GLOBAL_INDEX(SystemGlobals111, frame_cycle_wrapped) == 86 &&
              PR_GLOBAL_INDEX(SystemGlobals111, on_frame_start) == 96 &&
              sizeof(SystemGlobals111) == 105 * 4,
              "layout 1.11");
static_assert(PR_GLOBAL_INDEX(SystemGlobals112, player_class) == 40 &&
              PR_GLOBAL_INDEX(SystemGlobals112, server_flags) == 41 &&
              PR_GLOBAL_INDEX(SystemGlobals112, spawn_parms) == 48 &&
              PR_GLOBAL_INDEX(SystemGlobals112, trace_all_solid) == 73 &&
              PR_GLOBAL_INDEX(SystemGlobals112, frame_cycle_wrapped) == 87 &&
              PR_GLOBAL_INDEX(SystemGlobals112, on_frame_start) == 93 &&
              sizeof(SystemGlobals112) == 102 * 4,
              "layout 1.12");
static_assert(PR_GLOBAL_INDEX(SystemGlobals111, coop_mode) == 38 &&
              PR_GLOBAL_INDEX(SystemGlobals112, coop_mode) == 38, "words 0-39 agree");

// One named system global: its index in each layout (-1: not in that layout).
struct SystemGlobalEntry {
    const char* name;
    int16_t index[2];  // by ProgsLayout
    uint16_t type;     // ProgsType
    int16_t words;     // 1, 3, or the length of a float array
};
extern const SystemGlobalEntry pr_system_globals[];
extern const int pr_system_global_count;
// The entry of that name, or null.
const SystemGlobalEntry* PR_FindSystemGlobal(const char* name);

// The active layout, chosen by the program's system CRC. The view of the
// active layout addresses pr_globals; the other is null.
extern ProgsLayout pr_layout;
extern SystemGlobals111* pr_globals_111;
extern SystemGlobals112* pr_globals_112;

// A system global of the active layout, as an lvalue: PR_GLOBAL(level_time) = t.
// Only for globals both layouts have; player_class has PR_PlayerClassGlobal.
#define PR_GLOBAL(field) \
    (*(pr_layout == PROGS_LAYOUT_112 ? &pr_globals_112->field : &pr_globals_111->field))
// The player_class global of layout 1.12, null in layout 1.11.
float* PR_PlayerClassGlobal();

// ---- The loaded program --------------------------------------------------------

extern uint8_t* pr_progs;  // the image as read
extern int32_t pr_progs_size;
extern ProgsHeader pr_header;  // in host order
extern ProgsStatement* pr_statements;
extern ProgsDef* pr_globaldefs;
extern ProgsDef* pr_fielddefs;
extern ProgsFunction* pr_functions;
extern char* pr_strings;
extern float* pr_globals;
extern int32_t pr_edict_size;
extern uint16_t pr_crc;

// Words of the globals and of EntityFields that the engine itself uses; a
// program with fewer is refused.
int32_t PR_EngineGlobalCount(ProgsLayout layout);

// Registers the console commands and variables of the virtual machine.
void PR_Init();
// Loads "progs.dat" onto the hunk, checks it whole and selects the layout;
// fatal on a bad file.
void PR_LoadProgs();

struct Cvar;
// Temporary-edict slots reserved after the clients.
extern Cvar max_temp_edicts;

// ---- Strings -------------------------------------------------------------------
// A string value in 0 .. string block size - 1 is an offset into pr_strings.
// Engine texts (they live in the heap block) get negative values, -1 - their
// offset from the heap's start: they can never collide with the program's
// offsets and stay exact on a 64-bit host.

// The text of a string value; a bad value is a run-time error.
const char* PR_StringText(int32_t value);
// As PR_StringText, but null for a bad value (for printing).
const char* PR_StringTextOrNull(int32_t value);
// The string value of an engine text, which must live in the heap block (or in
// the program's string block); null gives 0. Fatal for any other address.
int32_t PR_EngineString(const char* text);

// ---- Text tables ---------------------------------------------------------------

struct StringTable {
    char* text;       // the file, break characters turned into zero bytes
    int32_t* index;   // line starts, count + 1 words
    int32_t count;
};
extern StringTable pr_string_table;       // strings.txt; its count is pr_string_count
extern StringTable pr_info_string_table;  // infolist.txt; its count is pr_info_string_count

void PR_LoadStrings();
void PR_LoadInfoStrings();
// Line i (from 0) of a table, or null when out of range or not loaded.
const char* PR_TableLine(const StringTable* table, int32_t i);

// ---- Definitions and functions by name -----------------------------------------

ProgsDef* ED_GlobalDefAtOffset(int32_t ofs);
ProgsDef* ED_FieldDefAtOffset(int32_t ofs);
ProgsDef* ED_FindField(const char* name);
ProgsDef* ED_FindGlobal(const char* name);
ProgsFunction* ED_FindFunction(const char* name);
ProgsFunction* ED_FindFunctionNoCase(const char* name);
// The index of a function record in pr_functions.
int32_t PR_FunctionIndex(const ProgsFunction* function);

// ---- Interpreter ----------------------------------------------------------------

constexpr int PR_MAX_STACK_DEPTH = 32;
constexpr int PR_LOCALSTACK_SIZE = 2048;
constexpr int32_t PR_RUNAWAY_LIMIT = 100000;
constexpr int PR_BUILTIN_SLOTS = 114;

struct ProgsCallFrame {
    int32_t statement;
    ProgsFunction* function;
};

extern ProgsCallFrame pr_call_stack[PR_MAX_STACK_DEPTH];
extern int32_t pr_call_depth;
extern int32_t pr_locals_stack[PR_LOCALSTACK_SIZE];
extern int32_t pr_locals_used;
extern ProgsFunction* pr_current_function;
extern int32_t pr_current_statement;
extern int32_t pr_arg_count;
extern int32_t pr_trace_on;

// The builtin table: slot n serves a function whose first statement is -n.
// The builtins' module installs it; an empty or null slot is a bad call.
typedef void (*ProgsBuiltin)();
extern ProgsBuiltin* pr_builtin_table;
extern int32_t pr_builtin_count;

// The statements as the run reads them, built when the program loads: each
// holds where the run takes it up and its op, the opcode or a form of it
// that takes an operand from the statement before (an opcode past the table
// has a form of its own), then the file's operands.
struct ProgsStatementForm {
    const void* handler;
    uint16_t op;
    uint16_t a, b, c;
};
extern ProgsStatementForm* pr_statement_forms;
// How each function takes its parameters (a ProgsParmKind), built with the
// statements' forms.
extern uint8_t* pr_function_parm_kinds;
void PR_PrepareStatements();

// Runs a function to its end. The caller sets subject_entity, other_entity
// and level_time first and reads the result from words 1-3.
void PR_ExecuteProgram(int32_t fnum);
// Enters a function: gives the index of the statement before its first.
int32_t PR_PushCall(ProgsFunction* f);
// Leaves the current function: gives the statement to continue after.
int32_t PR_PopCall();

// Prints the statement and the call stack, then the message, empties both
// stacks and raises the host error "Program error".
[[noreturn]] void PR_RuntimeError(const char* format, ...) DEV_PRINTF(1, 2);
void PR_DumpStatement(const ProgsStatement* s);
void PR_PrintCallStack();
// "%i(%s)%s" / "%i(?)", padded: texts in a static buffer the next call reuses.
const char* PR_GlobalOperandText(int32_t ofs);
const char* PR_GlobalOperandName(int32_t ofs);
void PR_Profile_f();

// Parameter words of builtins.
inline float* PR_Parm(int k) { return pr_globals + OFS_PARM0 + 3 * k; }
inline float* PR_Return() { return pr_globals + OFS_RETURN; }
