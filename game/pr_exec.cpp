// The bytecode interpreter: runs one function of the loaded program to its
// end, with the call and locals stacks shared by nested runs, the run-time
// error path, statement tracing and the "profile" command.
//
// Operand indexes and jump targets were checked when the program loaded, so
// statements resolve their operands without a test; entity values, field
// offsets, pointers, string and function values are data the program makes
// at run time and are checked at every use.
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "game/pr_edict.h"
#include "game/progs.h"

ProgsCallFrame pr_call_stack[PR_MAX_STACK_DEPTH];
int32_t pr_call_depth;
int32_t pr_locals_stack[PR_LOCALSTACK_SIZE];
int32_t pr_locals_used;
ProgsFunction* pr_current_function;
int32_t pr_current_statement = -1;
int32_t pr_arg_count;
int32_t pr_trace_on;

ProgsBuiltin* pr_builtin_table;
int32_t pr_builtin_count;

const char* const pr_opnames[OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV",
    "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC",
    "NE_F", "NE_V", "NE_S", "NE_E", "NE_FNC",
    "LE", "GE", "LT", "GT",
    "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT",
    "ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN",
    "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC",
    "IF", "IFNOT",
    "CALL0", "CALL1", "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8",
    "STATE", "GOTO", "AND", "OR", "BITAND", "BITOR",
    "OP_MULSTORE_F", "OP_MULSTORE_V", "OP_MULSTOREP_F", "OP_MULSTOREP_V",
    "OP_DIVSTORE_F", "OP_DIVSTOREP_F",
    "OP_ADDSTORE_F", "OP_ADDSTORE_V", "OP_ADDSTOREP_F", "OP_ADDSTOREP_V",
    "OP_SUBSTORE_F", "OP_SUBSTORE_V", "OP_SUBSTOREP_F", "OP_SUBSTOREP_V",
    "OP_FETCH_GBL_F", "OP_FETCH_GBL_V", "OP_FETCH_GBL_S", "OP_FETCH_GBL_E", "OP_FETCH_GBL_FNC",
    "OP_CSTATE", "OP_CWSTATE", "OP_THINKTIME",
    "OP_BITSET", "OP_BITSETP", "OP_BITCLR", "OP_BITCLRP",
    "OP_RAND0", "OP_RAND1", "OP_RAND2", "OP_RANDV0", "OP_RANDV1", "OP_RANDV2",
    "OP_SWITCH_F", "OP_SWITCH_V", "OP_SWITCH_S", "OP_SWITCH_E", "OP_SWITCH_FNC",
    "OP_CASE", "OP_CASERANGE",
};

ProgsOperandKinds PR_OperandKinds(int op) {
    constexpr ProgsOperandKind N = OPND_NONE, W = OPND_WORD, V = OPND_VECTOR, J = OPND_JUMP;
    switch (op) {
    case OP_DONE: case OP_RETURN: return {V, N, N};
    case OP_MUL_V: case OP_EQ_V: case OP_NE_V: return {V, V, W};
    case OP_MUL_FV: return {W, V, V};
    case OP_MUL_VF: return {V, W, V};
    case OP_ADD_V: case OP_SUB_V: return {V, V, V};
    case OP_INDIRECT_V: case OP_FETCH_GBL_V: return {W, W, V};
    case OP_STORE_F: case OP_STORE_S: case OP_STORE_ENT: case OP_STORE_FLD: case OP_STORE_FNC:
    case OP_STOREP_F: case OP_STOREP_S: case OP_STOREP_ENT: case OP_STOREP_FLD: case OP_STOREP_FNC:
    case OP_STATE: case OP_MULSTORE_F: case OP_DIVSTORE_F: case OP_ADDSTORE_F: case OP_SUBSTORE_F:
    case OP_CSTATE: case OP_CWSTATE: case OP_THINKTIME:
    case OP_BITSET: case OP_BITSETP: case OP_BITCLR: case OP_BITCLRP:
        return {W, W, N};
    case OP_STORE_V: case OP_ADDSTORE_V: case OP_SUBSTORE_V: return {V, V, N};
    case OP_STOREP_V: return {V, W, N};
    case OP_MULSTORE_V: return {W, V, N};
    case OP_MULSTOREP_V: return {W, W, V};
    case OP_ADDSTOREP_V: case OP_SUBSTOREP_V: return {V, W, V};
    case OP_NOT_V: return {V, N, W};
    case OP_NOT_F: case OP_NOT_S: case OP_NOT_ENT: case OP_NOT_FNC: return {W, N, W};
    case OP_IF: case OP_IFNOT: case OP_SWITCH_F: case OP_CASE: return {W, J, N};
    case OP_GOTO: return {J, N, N};
    case OP_CALL0: return {W, N, N};
    case OP_CALL1: return {W, V, N};
    case OP_CALL2: case OP_CALL3: case OP_CALL4: case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8:
        return {W, V, V};
    case OP_CASERANGE: return {W, W, J};
    case OP_RAND0: case OP_RANDV0: case OP_SWITCH_V: case OP_SWITCH_S: case OP_SWITCH_E: case OP_SWITCH_FNC:
        return {N, N, N};
    case OP_RAND1: return {W, N, N};
    case OP_RAND2: return {W, W, N};
    case OP_RANDV1: return {V, N, N};
    case OP_RANDV2: return {V, V, N};
    default: return {W, W, W};
    }
}

// ---- Calls --------------------------------------------------------------------------

// How a function takes its parameters, for the copy on entering it.
enum ProgsParmKind : uint8_t {
    PARMS_SIZED,     // some of more than one word: each by its size
    PARMS_NONE,      // no parameters
    PARMS_ONE_WORD,  // one, of one word
    PARMS_WORDS,     // several, each of one word
};

static void PR_EmptyStacks() {
    pr_call_depth = 0;
    pr_locals_used = 0;
}

// Copies n words between the globals and the locals stack. Most functions
// have a few locals, which are copied as pairs of words without a loop to
// count.
static inline void PR_CopyWords(int32_t* to, const int32_t* from, int32_t n) {
    uint64_t low, high;
    switch (n) {
    case 4:
    case 3:
        // Two pairs that overlap for three: both are read before either is written.
        memcpy(&low, from, sizeof low);
        memcpy(&high, from + n - 2, sizeof high);
        memcpy(to, &low, sizeof low);
        memcpy(to + n - 2, &high, sizeof high);
        return;
    case 2:
        memcpy(&low, from, sizeof low);
        memcpy(to, &low, sizeof low);
        return;
    case 1: to[0] = from[0]; [[fallthrough]];
    case 0: return;
    default:
        for (int32_t i = 0; i < n; i++) to[i] = from[i];
    }
}

// An error raised on entering a function reports the call.
[[noreturn]] static void PR_EnterError(ProgsFunction* caller, int32_t from, const char* message) {
    pr_current_function = caller;
    pr_current_statement = from;
    PR_RuntimeError("%s", message);
}

// Enters function f from `caller`: saves the caller's place (`from`, the
// statement being run) and f's locals, then copies the arguments into its
// parameters as `parm_kind` (f's entry in pr_function_parm_kinds) says.
// Inline, so the run's call costs no more than the copies. Making f current
// is left to the caller: the run holds the current function in a register.
// `arg0` is the first argument word as the caller placed it: saving writes
// no global, so it is still what the word holds.
// Counts and the stack depth are read into locals first: the word copies go
// through int32_t pointers the compiler must assume may reach them.
static inline void PR_EnterFunction(ProgsFunction* f, ProgsFunction* caller, int32_t from, int32_t* words,
                                     int32_t arg0, uint8_t parm_kind) {
    const int32_t depth = pr_call_depth;
    pr_call_stack[depth] = {from, caller};
    pr_call_depth = depth + 1;
    if (depth + 1 >= PR_MAX_STACK_DEPTH) PR_EnterError(caller, from, "stack overflow");

    const int32_t c = f->locals;
    const int32_t used = pr_locals_used;
    if (used + c > PR_LOCALSTACK_SIZE) PR_EnterError(caller, from, "PR_ExecuteProgram: locals stack overflow\n");
    int32_t* const locals = words + f->parm_start;
    PR_CopyWords(pr_locals_stack + used, locals, c);
    pr_locals_used = used + c;

    // Most functions take no parameters or one-word ones, which are copied
    // without looking at each one's size.
    if (parm_kind == PARMS_ONE_WORD) {
        locals[0] = arg0;
        return;
    }
    if (parm_kind == PARMS_NONE) return;
    const int32_t numparms = f->numparms;  // at most 8, checked at load
    if (parm_kind == PARMS_WORDS) {
        locals[0] = arg0;
        for (int32_t i = 1; i < numparms; i++) locals[i] = words[OFS_PARM0 + 3 * i];
        return;
    }
    int32_t* parm = locals;
    for (int32_t i = 0; i < numparms; i++) {
        const int32_t* from_word = words + OFS_PARM0 + 3 * i;
        const int32_t size = f->parm_size[i];
        if (size > 0) parm[0] = from_word[0];
        if (size > 1) parm[1] = from_word[1];
        if (size > 2) parm[2] = from_word[2];
        parm += size;
    }
}

// Leaves function f: restores its locals and gives the caller's frame, the
// statement to continue after and the function to continue in. `at`, the
// statement leaving, is current for the report when the locals stack has
// too little.
static inline ProgsCallFrame PR_LeaveFunction(const ProgsFunction* f, int32_t* words, int32_t at) {
    const int32_t depth = pr_call_depth;
    if (depth <= 0) Sys_FatalError("prog stack underflow");
    const int32_t c = f->locals;
    const int32_t used = pr_locals_used - c;
    pr_locals_used = used;
    if (used < 0) {
        pr_current_function = const_cast<ProgsFunction*>(f);
        pr_current_statement = at;
        PR_RuntimeError("PR_ExecuteProgram: locals stack underflow\n");
    }
    PR_CopyWords(words + f->parm_start, pr_locals_stack + used, c);
    pr_call_depth = depth - 1;
    return pr_call_stack[depth - 1];
}

// Makes the frame's place the current one.
static inline void PR_ResumeFrame(const ProgsCallFrame& frame) {
    pr_current_function = frame.function;
    pr_current_statement = frame.statement;
}

int32_t PR_PushCall(ProgsFunction* f) {
    int32_t* const words = reinterpret_cast<int32_t*>(pr_globals);
    PR_EnterFunction(f, pr_current_function, pr_current_statement, words, words[OFS_PARM0],
                     pr_function_parm_kinds[PR_FunctionIndex(f)]);
    pr_current_function = f;
    return f->first_statement - 1;
}

int32_t PR_PopCall() {
    const ProgsCallFrame frame =
        PR_LeaveFunction(pr_current_function, reinterpret_cast<int32_t*>(pr_globals), pr_current_statement);
    PR_ResumeFrame(frame);
    return frame.statement;
}

// ---- Helpers of the opcodes ------------------------------------------------------------

// While tracing, the watch lies this far beyond the runaway limit's count,
// so that every statement reaches it.
constexpr int32_t PR_TRACE_WATCH = 1 << 30;
static_assert(PR_TRACE_WATCH > PR_RUNAWAY_LIMIT, "the watch lies beyond every count");

// STATE and the frame cycles schedule the next think this far ahead.
constexpr double PR_FRAME_THINK_INTERVAL = 0.05;

static inline int32_t PR_Trunc(float value) { return COM_SaturateInt(value); }

static inline float PR_RandomFraction() {
    return (float)((double)DevSys_Rand() * (1.0 / 32767));
}

static inline bool PR_StringsEqual(int32_t a, int32_t b) {
    return a == b || !strcmp(PR_StringText(a), PR_StringText(b));
}

static inline bool PR_IsProtectedWorld(const Edict* e) {
    return ed_server_active && reinterpret_cast<const uint8_t*>(e) == ed_edicts;
}

// The word `index` places after the array at global `base`, `width` words
// long; the index was already checked against the array's own highest index.
static ProgsEval* PR_ArrayElement(int32_t base, int32_t index, int32_t width) {
    const int64_t at = (int64_t)base + (int64_t)index * width;
    if (at + width > pr_header.num_globals) PR_RuntimeError("array index out of bounds: %d", index);
    return reinterpret_cast<ProgsEval*>(pr_globals) + at;
}

static void PR_CallBuiltin(const ProgsFunction* f) {
    const uint32_t n = 0u - (uint32_t)f->first_statement;
    if (n >= (uint32_t)pr_builtin_count || n >= (uint32_t)PR_BUILTIN_SLOTS || !pr_builtin_table || !pr_builtin_table[n])
        PR_RuntimeError("Bad builtin call number");
    pr_builtin_table[n]();
}

// One frame-cycle step of `frame` between start and end, counting up when
// start <= end and down otherwise; leaving the range restarts it at start.
static void PR_CycleFrame(float* frame, int32_t start, int32_t end) {
    if (start <= end) {
        if (*frame < (float)start || *frame > (float)end) {
            *frame = (float)start;
            return;
        }
        *frame += 1.0f;
        if (*frame > (float)end) {
            PR_GLOBAL(frame_cycle_wrapped) = 1.0f;
            *frame = (float)start;
        }
    } else {
        if (*frame > (float)start || *frame < (float)end) {
            *frame = (float)start;
            return;
        }
        *frame -= 1.0f;
        if (*frame < (float)end) {
            PR_GLOBAL(frame_cycle_wrapped) = 1.0f;
            *frame = (float)start;
        }
    }
}

// ---- Statement forms ---------------------------------------------------------------------
//
// Dependent arithmetic goes through the globals: a statement writes its
// result word and the next one reads it back, and that store and reload put a
// memory round trip on every step of the chain. So a statement that reads the
// word the statement before it has just written gets a form that takes the
// value from a register, which every statement that writes one word of float
// work leaves there. Only a statement that nothing reaches but the fall
// through from that one statement gets such a form: never a jump target or a
// function's first statement. Everything else the run does (counting,
// tracing, errors) is the same for both forms.

enum ProgsForm : uint16_t {
    FORM_BAD = OP_COUNT,  // an opcode past the table
    FORM_ADD_F_A,         // ADD_F whose a is the word the statement before wrote
    FORM_ADD_F_B,
    FORM_SUB_F_A,
    FORM_SUB_F_B,
    FORM_MUL_F_A,
    FORM_MUL_F_B,
    FORM_DIV_F_A,
    FORM_DIV_F_B,
    FORM_STORE_F_A,
    FORM_RETURN_A,        // RETURN and DONE: the first word of a
    // A comparison whose result the next statement, an IF or IFNOT, tests:
    // the branch runs in the same step.
    FORM_LT_IF, FORM_LT_IFNOT, FORM_LE_IF, FORM_LE_IFNOT, FORM_GT_IF, FORM_GT_IFNOT,
    FORM_GE_IF, FORM_GE_IFNOT, FORM_EQ_F_IF, FORM_EQ_F_IFNOT, FORM_NE_F_IF, FORM_NE_F_IFNOT,
    FORM_COUNT
};

ProgsStatementForm* pr_statement_forms;
uint8_t* pr_function_parm_kinds;

// The run's handler of each form, which the run gives when called without a
// function. One copy of the run exists, so the addresses hold for every call.
static const void* const* pr_form_handlers;
#if defined(__GNUC__) && !defined(__clang__)
#define PR_ONE_COPY __attribute__((noinline, noclone))
#else
#define PR_ONE_COPY __attribute__((noinline))
#endif
PR_ONE_COPY static void PR_Run(ProgsFunction* f);
static volatile float pr_kept_value;

// The word whose value statement s leaves in the register, or -1. A call
// leaves the first return word, which its callee's locals must not cover, as
// leaving the callee restores them after the return wrote it.
static int32_t PR_FormResultWord(const ProgsStatement& s, bool calls_keep_return) {
    switch (s.op) {
    case OP_ADD_F: case OP_SUB_F: case OP_MUL_F: case OP_DIV_F: case OP_MUL_V:
        return s.c;
    case OP_STORE_F: case OP_ADDSTORE_F: case OP_SUBSTORE_F: case OP_MULSTORE_F: case OP_DIVSTORE_F:
        return s.b;
    case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
    case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8:
        return calls_keep_return ? OFS_RETURN : -1;
    default:
        return -1;
    }
}

// The form of statement s when the statement before it left word `kept`.
static uint16_t PR_FormTaking(const ProgsStatement& s, int32_t kept) {
    const bool a = s.a == kept, b = s.b == kept;
    uint16_t form_a = 0, form_b = 0;
    switch (s.op) {
    case OP_ADD_F: form_a = FORM_ADD_F_A, form_b = FORM_ADD_F_B; break;
    case OP_SUB_F: form_a = FORM_SUB_F_A, form_b = FORM_SUB_F_B; break;
    case OP_MUL_F: form_a = FORM_MUL_F_A, form_b = FORM_MUL_F_B; break;
    case OP_DIV_F: form_a = FORM_DIV_F_A, form_b = FORM_DIV_F_B; break;
    case OP_STORE_F: form_a = FORM_STORE_F_A; break;
    case OP_RETURN: case OP_DONE: form_a = FORM_RETURN_A; break;
    default: break;
    }
    if (a && form_a) return form_a;
    if (b && form_b) return form_b;
    return s.op;
}

// The form of comparison s when `next` branches on its result, else 0.
static uint16_t PR_FormBranching(const ProgsStatement& s, const ProgsStatement& next) {
    if ((next.op != OP_IF && next.op != OP_IFNOT) || next.a != s.c) return 0;
    const bool when = next.op == OP_IF;
    switch (s.op) {
    case OP_LT: return when ? FORM_LT_IF : FORM_LT_IFNOT;
    case OP_LE: return when ? FORM_LE_IF : FORM_LE_IFNOT;
    case OP_GT: return when ? FORM_GT_IF : FORM_GT_IFNOT;
    case OP_GE: return when ? FORM_GE_IF : FORM_GE_IFNOT;
    case OP_EQ_F: return when ? FORM_EQ_F_IF : FORM_EQ_F_IFNOT;
    case OP_NE_F: return when ? FORM_NE_F_IF : FORM_NE_F_IFNOT;
    default: return 0;
    }
}

void PR_PrepareStatements() {
    const int32_t count = pr_header.num_statements;
    ProgsStatementForm* forms = static_cast<ProgsStatementForm*>(
        Hunk_Alloc((int64_t)(count > 0 ? count : 1) * sizeof(ProgsStatementForm), "progs statement forms"));
    for (int32_t i = 0; i < count; i++) {
        const ProgsStatement& s = pr_statements[i];
        forms[i] = {nullptr, s.op, s.a, s.b, s.c};
    }

    // First mark in the forms' op what is reached other than by falling
    // through (the loader checked the targets), then give every statement its
    // form in order: each mark is read before its own form replaces it.
    // STARTS: one function starts here and no jump lands here.
    constexpr uint16_t ENTERED = 0xffff, STARTS = 0xfffe, PLAIN = 0;
    for (int32_t i = 0; i < count; i++) forms[i].op = PLAIN;
    bool calls_keep_return = true;
    for (int32_t i = 0; i < pr_header.num_functions; i++) {
        const ProgsFunction& f = pr_functions[i];
        if (f.first_statement < 0) continue;
        uint16_t& mark = forms[f.first_statement].op;
        mark = mark == PLAIN ? STARTS : ENTERED;
        if (f.parm_start <= OFS_RETURN && OFS_RETURN < (int64_t)f.parm_start + f.locals) calls_keep_return = false;
    }
    for (int32_t i = 0; i < count; i++) {
        const ProgsStatement& s = pr_statements[i];
        int32_t target = -1;
        switch (s.op) {
        case OP_IF: case OP_IFNOT: case OP_SWITCH_F: case OP_CASE: target = i + (int16_t)s.b; break;
        case OP_GOTO: target = i + (int16_t)s.a; break;
        case OP_CASERANGE: target = i + (int16_t)s.c; break;
        default: break;
        }
        if (target >= 0 && target < count) forms[target].op = ENTERED;
    }
    for (int32_t i = 0; i < count; i++) {
        const ProgsStatement& s = pr_statements[i];
        if (s.op >= OP_COUNT) forms[i].op = FORM_BAD;
        else if (forms[i].op == STARTS) continue;
        else if (i == 0 || forms[i].op == ENTERED) forms[i].op = s.op;
        else forms[i].op = PR_FormTaking(s, PR_FormResultWord(pr_statements[i - 1], calls_keep_return));
    }
    // Entering a function leaves its first parameter word in the register:
    // its first statement takes it, unless the statement before can fall
    // through into it.
    for (int32_t i = 0; i < pr_header.num_functions; i++) {
        const ProgsFunction& f = pr_functions[i];
        if (f.first_statement < 0 || forms[f.first_statement].op != STARTS) continue;
        const int32_t k = f.first_statement;
        const uint16_t before = k > 0 ? pr_statements[k - 1].op : (uint16_t)OP_DONE;
        const bool only_entered = before == OP_DONE || before == OP_RETURN || before == OP_GOTO;
        const ProgsStatement& s = pr_statements[k];
        forms[k].op = only_entered && f.numparms > 0 && f.parm_size[0] > 0 ? PR_FormTaking(s, f.parm_start) : s.op;
    }
    // The branch keeps its own form for the jumps to it and for tracing.
    for (int32_t i = 0; i + 1 < count; i++) {
        const uint16_t branching = PR_FormBranching(pr_statements[i], pr_statements[i + 1]);
        if (branching) forms[i].op = branching;
    }
    if (!pr_form_handlers) PR_Run(nullptr);
    for (int32_t i = 0; i < count; i++) forms[i].handler = pr_form_handlers[forms[i].op];
    pr_statement_forms = forms;

    const int32_t functions = pr_header.num_functions;
    pr_function_parm_kinds =
        static_cast<uint8_t*>(Hunk_Alloc(functions > 0 ? functions : 1, "progs parameter kinds"));
    for (int32_t i = 0; i < functions; i++) {
        const ProgsFunction& f = pr_functions[i];
        bool words = true;
        for (int32_t k = 0; k < f.numparms; k++) words = words && f.parm_size[k] == 1;
        pr_function_parm_kinds[i] = !words              ? PARMS_SIZED
                                    : f.numparms == 0 ? PARMS_NONE
                                    : f.numparms == 1 ? PARMS_ONE_WORD
                                                      : PARMS_WORDS;
    }
}

// ---- The run ------------------------------------------------------------------------------
//
// Dispatch is threaded: every statement ends by jumping to the handler the
// next one's form holds, so each opcode has its own indirect jump for the
// branch predictor and no statement pays a jump back to a shared loop head or
// a table lookup. Labels as values are a GNU extension that gcc and clang, the
// compilers the build supports, both provide.
//
// The run keeps its bookkeeping in locals, where the compiler can hold it in
// registers: stores into the globals go through pointers that could reach any
// engine global, so a count kept in memory would be reloaded after every
// statement. The engine sees the bookkeeping only through pr_current_function
// and pr_current_statement (error reports, builtins), the functions' profile
// counts and pr_trace_on, so PR_SYNC puts it there before anything that can
// look: every builtin (it may raise an error or start a nested run) and every
// statement that can raise a run-time error. Calls and returns of the
// program's own functions, the most frequent of these points, only count:
// the call stack keeps the places they leave, the argument count is only a
// builtin's to read, and leaving the run makes its caller's place current
// again.
//
// Counting: the runaway count is lowered once per statement, after the
// statement has run, for the statement that follows (the run's first is paid
// for at the start). The run keeps it as `left + watch`: `left` reaches 0 at
// the watch, which is the runaway limit while tracing is off and every
// statement while it is on (the watch then lies far beyond the limit), so a
// statement pays one decrement and one test. Statements run since the last
// sync are `counted - left`, the one being run included; they belong to the
// current function, which only a call or a return changes, both after a sync.

// Every opcode in number order: the dispatch table is built from this list.
#define PR_OPCODE_LIST(X)                                                                           \
    X(DONE) X(MUL_F) X(MUL_V) X(MUL_FV) X(MUL_VF) X(DIV_F) X(ADD_F) X(ADD_V) X(SUB_F) X(SUB_V)      \
    X(EQ_F) X(EQ_V) X(EQ_S) X(EQ_E) X(EQ_FNC) X(NE_F) X(NE_V) X(NE_S) X(NE_E) X(NE_FNC)             \
    X(LE) X(GE) X(LT) X(GT)                                                                         \
    X(INDIRECT_F) X(INDIRECT_V) X(INDIRECT_S) X(INDIRECT_E) X(INDIRECT_FLD) X(INDIRECT_FNC)         \
    X(ADDRESS) X(STORE_F) X(STORE_V) X(STORE_S) X(STORE_ENT) X(STORE_FLD) X(STORE_FNC)              \
    X(STOREP_F) X(STOREP_V) X(STOREP_S) X(STOREP_ENT) X(STOREP_FLD) X(STOREP_FNC)                   \
    X(RETURN) X(NOT_F) X(NOT_V) X(NOT_S) X(NOT_ENT) X(NOT_FNC) X(IF) X(IFNOT)                       \
    X(CALL0) X(CALL1) X(CALL2) X(CALL3) X(CALL4) X(CALL5) X(CALL6) X(CALL7) X(CALL8)                \
    X(STATE) X(GOTO) X(AND) X(OR) X(BITAND) X(BITOR)                                                \
    X(MULSTORE_F) X(MULSTORE_V) X(MULSTOREP_F) X(MULSTOREP_V) X(DIVSTORE_F) X(DIVSTOREP_F)          \
    X(ADDSTORE_F) X(ADDSTORE_V) X(ADDSTOREP_F) X(ADDSTOREP_V)                                       \
    X(SUBSTORE_F) X(SUBSTORE_V) X(SUBSTOREP_F) X(SUBSTOREP_V)                                       \
    X(FETCH_GBL_F) X(FETCH_GBL_V) X(FETCH_GBL_S) X(FETCH_GBL_E) X(FETCH_GBL_FNC)                    \
    X(CSTATE) X(CWSTATE) X(THINKTIME) X(BITSET) X(BITSETP) X(BITCLR) X(BITCLRP)                     \
    X(RAND0) X(RAND1) X(RAND2) X(RANDV0) X(RANDV1) X(RANDV2)                                        \
    X(SWITCH_F) X(SWITCH_V) X(SWITCH_S) X(SWITCH_E) X(SWITCH_FNC) X(CASE) X(CASERANGE)

#define PR_OPCODE_VALUE(name) OP_##name,
constexpr uint16_t pr_dispatch_order[] = {PR_OPCODE_LIST(PR_OPCODE_VALUE)};
#undef PR_OPCODE_VALUE

constexpr bool PR_DispatchInOrder() {
    for (int i = 0; i < OP_COUNT; i++)
        if (pr_dispatch_order[i] != i) return false;
    return true;
}
static_assert(sizeof pr_dispatch_order / sizeof pr_dispatch_order[0] == OP_COUNT && PR_DispatchInOrder(),
              "the dispatch list holds every opcode in number order");

#define PR_COUNT()                                                                       \
    do {                                                                                 \
        fn->profile = (int32_t)((uint32_t)fn->profile + (uint32_t)(counted - left));     \
        counted = left;                                                                  \
    } while (0)
#define PR_SYNC()                                          \
    do {                                                   \
        pr_current_function = fn;                          \
        pr_current_statement = (int32_t)(st - statements); \
        PR_COUNT();                                        \
    } while (0)

// Jumps to the handler of statement st's form (an opcode past the table has
// the bad-opcode form). Kept this short so that the compiler gives every
// handler its own copy of the jump instead of sharing one.
#define PR_DISPATCH() goto* st->handler

// The three operands of st as global words, resolved where each opcode
// starts; an opcode that does not use one never loads it.
#define PR_OPERANDS()    \
    do {                 \
        a = g + st->a;   \
        b = g + st->b;   \
        c = g + st->c;   \
    } while (0)

// Ends statement st: counts the next one and runs it, by way of the watch
// when the counter reaches the limit or tracing is on.
#define PR_NEXT_AT(next)                 \
    do {                                 \
        pc = (next);                     \
        if (--left <= 0) goto watched;   \
        st = pc;                         \
        PR_DISPATCH();                   \
    } while (0)
// On to the statement after st, which the watch finds as st + 1.
#define PR_NEXT()                              \
    do {                                       \
        ++st;                                  \
        if (--left <= 0) goto watched_next;    \
        PR_DISPATCH();                         \
    } while (0)
// A statement that calls out and leaves no value says so by clearing r: r
// then never lives across a call, which lets the compiler keep it in a
// register (every register that holds a float is the callee's to use).
#define PR_DROP_NEXT() \
    do {               \
        r = 0.0f;      \
        PR_NEXT();     \
    } while (0)
// On to the statement at a jump offset (a signed 16-bit operand) from st.
#define PR_JUMP(offset) PR_NEXT_AT(st + (int16_t)(offset))

// gcc merges the handlers' identical tails, jump included, back into a
// few shared jumps unless told not to.
#if defined(__GNUC__) && !defined(__clang__)
#define PR_KEEP_DISPATCH_JUMPS __attribute__((optimize("no-crossjumping", "no-tree-vectorize")))
#else
#define PR_KEEP_DISPATCH_JUMPS
#endif

PR_ONE_COPY PR_KEEP_DISPATCH_JUMPS static void PR_Run(ProgsFunction* f) {
#define PR_LABEL_ADDRESS(name) &&L_##name,
    static const void* const dispatch[FORM_COUNT] = {
        PR_OPCODE_LIST(PR_LABEL_ADDRESS) &&L_BAD_OPCODE,
        &&L_ADD_F_A, &&L_ADD_F_B, &&L_SUB_F_A, &&L_SUB_F_B, &&L_MUL_F_A, &&L_MUL_F_B, &&L_DIV_F_A, &&L_DIV_F_B,
        &&L_STORE_F_A, &&L_RETURN_A,
        &&L_LT_IF, &&L_LT_IFNOT, &&L_LE_IF, &&L_LE_IFNOT, &&L_GT_IF, &&L_GT_IFNOT,
        &&L_GE_IF, &&L_GE_IFNOT, &&L_EQ_F_IF, &&L_EQ_F_IFNOT, &&L_NE_F_IF, &&L_NE_F_IFNOT};
#undef PR_LABEL_ADDRESS
    if (!f) {
        pr_form_handlers = dispatch;
        return;
    }

    const int32_t exit_depth = pr_call_depth;
    bool switch_active = false;
    float switch_value = 0.0f;
    pr_trace_on = 0;

    ProgsEval* const g = reinterpret_cast<ProgsEval*>(pr_globals);
    // The run reads the statements' forms; pr_statements holds what the file gave.
    const ProgsStatementForm* const statements = pr_statement_forms;
    ProgsFunction* const functions = pr_functions;
    const int32_t function_count = pr_header.num_functions;

    PR_EnterFunction(f, pr_current_function, pr_current_statement, &g->i, g[OFS_PARM0].i,
                     pr_function_parm_kinds[PR_FunctionIndex(f)]);
    ProgsFunction* fn = f;
    const ProgsStatementForm* st = statements + f->first_statement;
    const ProgsStatementForm* pc;  // the statement to run next
    ProgsEval *a, *b, *c;
    int32_t arg0;  // a call's first argument word
    int32_t watch = 0;
    int32_t left = PR_RUNAWAY_LIMIT - 1;
    int32_t counted = PR_RUNAWAY_LIMIT;
    // The value of the word the statement just run wrote, for a form that
    // takes it from here; on entering a function, its first parameter word.
    float r = g[OFS_PARM0].f;

    PR_DISPATCH();

L_ADD_F:
    PR_OPERANDS();
    r = a->f + b->f;
    c->f = r;
    PR_NEXT();
L_ADD_F_A:
    PR_OPERANDS();
    r = r + b->f;
    c->f = r;
    PR_NEXT();
L_ADD_F_B:
    PR_OPERANDS();
    r = a->f + r;
    c->f = r;
    PR_NEXT();
L_ADD_V:
    PR_OPERANDS();
    c[0].f = a[0].f + b[0].f;
    c[1].f = a[1].f + b[1].f;
    c[2].f = a[2].f + b[2].f;
    PR_NEXT();
L_SUB_F:
    PR_OPERANDS();
    r = a->f - b->f;
    c->f = r;
    PR_NEXT();
L_SUB_F_A:
    PR_OPERANDS();
    r = r - b->f;
    c->f = r;
    PR_NEXT();
L_SUB_F_B:
    PR_OPERANDS();
    r = a->f - r;
    c->f = r;
    PR_NEXT();
L_SUB_V:
    PR_OPERANDS();
    c[0].f = a[0].f - b[0].f;
    c[1].f = a[1].f - b[1].f;
    c[2].f = a[2].f - b[2].f;
    PR_NEXT();
L_MUL_F:
    PR_OPERANDS();
    r = a->f * b->f;
    c->f = r;
    PR_NEXT();
L_MUL_F_A:
    PR_OPERANDS();
    r = r * b->f;
    c->f = r;
    PR_NEXT();
L_MUL_F_B:
    PR_OPERANDS();
    r = a->f * r;
    c->f = r;
    PR_NEXT();
L_MUL_V:  // dot product, summed in component order
    PR_OPERANDS();
    r = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f;
    c->f = r;
    PR_NEXT();
L_MUL_FV:
    PR_OPERANDS();
    c[0].f = a->f * b[0].f;
    c[1].f = a->f * b[1].f;
    c[2].f = a->f * b[2].f;
    PR_NEXT();
L_MUL_VF:
    PR_OPERANDS();
    c[0].f = b->f * a[0].f;
    c[1].f = b->f * a[1].f;
    c[2].f = b->f * a[2].f;
    PR_NEXT();
L_DIV_F:
    PR_OPERANDS();
    r = a->f / b->f;
    c->f = r;
    PR_NEXT();
L_DIV_F_A:
    PR_OPERANDS();
    r = r / b->f;
    c->f = r;
    PR_NEXT();
L_DIV_F_B:
    PR_OPERANDS();
    r = a->f / r;
    c->f = r;
    PR_NEXT();

L_BITAND:
    PR_OPERANDS();
    c->f = (float)(PR_Trunc(a->f) & PR_Trunc(b->f));
    PR_DROP_NEXT();
L_BITOR:
    PR_OPERANDS();
    c->f = (float)(PR_Trunc(a->f) | PR_Trunc(b->f));
    PR_DROP_NEXT();

L_GE:
    PR_OPERANDS();
    c->f = a->f >= b->f;
    PR_NEXT();
L_LE:
    PR_OPERANDS();
    c->f = a->f <= b->f;
    PR_NEXT();
L_GT:
    PR_OPERANDS();
    c->f = a->f > b->f;
    PR_NEXT();
L_LT:
    PR_OPERANDS();
    c->f = a->f < b->f;
    PR_NEXT();

// A comparison and the IF (when = true) or IFNOT after it: the branch is
// counted and watched as the statement it is, then tests what the comparison
// wrote.
#define PR_COMPARE_THEN_BRANCH(holds, when)       \
    do {                                          \
        PR_OPERANDS();                            \
        const bool holds_ = (holds);              \
        c->f = holds_;                            \
        pc = st + 1;                              \
        if (--left <= 0) goto watched;            \
        st = pc;                                  \
        if (holds_ == (when)) PR_JUMP(st->b);     \
        PR_NEXT();                                \
    } while (0)
L_LT_IF: PR_COMPARE_THEN_BRANCH(a->f < b->f, true);
L_LT_IFNOT: PR_COMPARE_THEN_BRANCH(a->f < b->f, false);
L_LE_IF: PR_COMPARE_THEN_BRANCH(a->f <= b->f, true);
L_LE_IFNOT: PR_COMPARE_THEN_BRANCH(a->f <= b->f, false);
L_GT_IF: PR_COMPARE_THEN_BRANCH(a->f > b->f, true);
L_GT_IFNOT: PR_COMPARE_THEN_BRANCH(a->f > b->f, false);
L_GE_IF: PR_COMPARE_THEN_BRANCH(a->f >= b->f, true);
L_GE_IFNOT: PR_COMPARE_THEN_BRANCH(a->f >= b->f, false);
L_EQ_F_IF: PR_COMPARE_THEN_BRANCH(a->f == b->f, true);
L_EQ_F_IFNOT: PR_COMPARE_THEN_BRANCH(a->f == b->f, false);
L_NE_F_IF: PR_COMPARE_THEN_BRANCH(a->f != b->f, true);
L_NE_F_IFNOT: PR_COMPARE_THEN_BRANCH(a->f != b->f, false);
#undef PR_COMPARE_THEN_BRANCH

L_AND:
    PR_OPERANDS();
    c->f = a->f != 0.0f && b->f != 0.0f;
    PR_NEXT();
L_OR:
    PR_OPERANDS();
    c->f = a->f != 0.0f || b->f != 0.0f;
    PR_NEXT();

L_NOT_F:
    PR_OPERANDS();
    c->f = a->f == 0.0f;
    PR_NEXT();
L_NOT_V:
    PR_OPERANDS();
    c->f = a[0].f == 0.0f && a[1].f == 0.0f && a[2].f == 0.0f;
    PR_NEXT();
L_NOT_S:  // value 0 or an empty text
    PR_OPERANDS();
    PR_SYNC();
    c->f = !a->i || !*PR_StringText(a->i);
    PR_DROP_NEXT();
L_NOT_FNC:
L_NOT_ENT:
    PR_OPERANDS();
    c->f = !a->i;
    PR_NEXT();

L_EQ_F:
    PR_OPERANDS();
    c->f = a->f == b->f;
    PR_NEXT();
L_EQ_V:
    PR_OPERANDS();
    c->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f;
    PR_NEXT();
L_EQ_S:  // by text
    PR_OPERANDS();
    PR_SYNC();
    c->f = PR_StringsEqual(a->i, b->i);
    PR_DROP_NEXT();
L_EQ_E:
L_EQ_FNC:
    PR_OPERANDS();
    c->f = a->i == b->i;
    PR_NEXT();

L_NE_F:
    PR_OPERANDS();
    c->f = a->f != b->f;
    PR_NEXT();
L_NE_V:
    PR_OPERANDS();
    c->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f;
    PR_NEXT();
L_NE_S:
    PR_OPERANDS();
    PR_SYNC();
    c->f = !PR_StringsEqual(a->i, b->i);
    PR_DROP_NEXT();
L_NE_E:
L_NE_FNC:
    PR_OPERANDS();
    c->f = a->i != b->i;
    PR_NEXT();

L_STORE_F: {
    PR_OPERANDS();
    const int32_t word = a->i;
    b->i = word;
    r = std::bit_cast<float>(word);
    PR_NEXT();
}
L_STORE_F_A:
    PR_OPERANDS();
    b->f = r;
    PR_NEXT();
L_STORE_ENT:
L_STORE_FLD:
L_STORE_S:
L_STORE_FNC:
    PR_OPERANDS();
    b->i = a->i;
    PR_NEXT();
L_STORE_V:
    PR_OPERANDS();
    b[0].i = a[0].i;
    b[1].i = a[1].i;
    b[2].i = a[2].i;
    PR_NEXT();

// STOREP a, b: the word(s) at pointer b = a.
L_STOREP_F:
L_STOREP_ENT:
L_STOREP_FLD:
L_STOREP_S:
L_STOREP_FNC:
    PR_OPERANDS();
    PR_SYNC();
    PR_PointerWords(b->i, 1)->i = a->i;
    PR_DROP_NEXT();
L_STOREP_V: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 3);
    p[0].i = a[0].i;
    p[1].i = a[1].i;
    p[2].i = a[2].i;
    PR_DROP_NEXT();
}

// ADDRESS a, b, c: c = pointer to field b of entity a.
L_ADDRESS: {
    PR_OPERANDS();
    PR_SYNC();
    Edict* e = PROG_TO_EDICT(a->i);
    if (PR_IsProtectedWorld(e)) PR_RuntimeError("assignment to world entity");
    PR_FieldWords(e, b->i, 1);
    c->i = PR_FieldPointer(e, b->i);
    PR_DROP_NEXT();
}

// INDIRECT a, b, c: c = field b of entity a.
L_INDIRECT_F:
L_INDIRECT_E:
L_INDIRECT_FLD:
L_INDIRECT_S:
L_INDIRECT_FNC:
    PR_OPERANDS();
    PR_SYNC();
    c->i = PR_FieldWords(PROG_TO_EDICT(a->i), b->i, 1)->i;
    PR_DROP_NEXT();
L_INDIRECT_V: {
    PR_OPERANDS();
    PR_SYNC();
    const ProgsEval* w = PR_FieldWords(PROG_TO_EDICT(a->i), b->i, 3);
    c[0].i = w[0].i;
    c[1].i = w[1].i;
    c[2].i = w[2].i;
    PR_DROP_NEXT();
}

// IF, IFNOT a, b: a word with any bit set is true (so -0.0 is); jump by b.
L_IFNOT:
    PR_OPERANDS();
    if (!a->i) PR_JUMP(st->b);
    PR_NEXT();
L_IF:
    PR_OPERANDS();
    if (a->i) PR_JUMP(st->b);
    PR_NEXT();
L_GOTO:
    PR_OPERANDS();
    PR_JUMP(st->a);

// CALLn a, b, c: call function a with n arguments, the first two from b and
// c, the rest already placed by the program.
L_CALL0:
    PR_OPERANDS();
    arg0 = g[OFS_PARM0].i;
    goto call;
L_CALL1:
    PR_OPERANDS();
    arg0 = b[0].i;
    g[OFS_PARM0].i = arg0;
    g[OFS_PARM0 + 1].i = b[1].i;
    g[OFS_PARM0 + 2].i = b[2].i;
    goto call;
L_CALL2:
L_CALL3:
L_CALL4:
L_CALL5:
L_CALL6:
L_CALL7:
L_CALL8:
    PR_OPERANDS();
    arg0 = b[0].i;
    g[OFS_PARM0].i = arg0;
    g[OFS_PARM0 + 1].i = b[1].i;
    g[OFS_PARM0 + 2].i = b[2].i;
    g[OFS_PARM0 + 3].i = c[0].i;
    g[OFS_PARM0 + 4].i = c[1].i;
    g[OFS_PARM0 + 5].i = c[2].i;
// Only a builtin reads the argument count, so only a call of one sets it; a
// call of the program's own functions syncs no more than its count, as the
// callee keeps the place in its frame.
call: {
    PR_COUNT();
    const int32_t fnum = a->i;
    // One test for both: 0 and every value past the table wrap to above it.
    if ((uint32_t)fnum - 1u >= (uint32_t)function_count - 1u) {
        PR_SYNC();
        if (!fnum) PR_RuntimeError("NULL function");
        PR_RuntimeError("bad function value %i", fnum);
    }
    ProgsFunction* called = &functions[fnum];
    if (called->first_statement < 0) {
        PR_SYNC();
        pr_arg_count = st->op - OP_CALL0;
        PR_CallBuiltin(called);
        // A builtin may switch tracing, and a nested run switches it off:
        // the watch moves, the runaway count and the statements counted stay.
        const int32_t moved = watch - (pr_trace_on ? PR_TRACE_WATCH : 0);
        left += moved;
        counted += moved;
        watch -= moved;
        r = g[OFS_RETURN].f;
        PR_NEXT();
    }
    PR_EnterFunction(called, fn, (int32_t)(st - statements), &g->i, arg0, pr_function_parm_kinds[fnum]);
    fn = called;
    r = std::bit_cast<float>(arg0);
    PR_NEXT_AT(statements + called->first_statement);
}

// DONE, RETURN a: words 1-3 = a; back to the caller, or out of the run at the
// depth it started at. The caller's call statement becomes current again, as
// an error report at the limit on its next statement shows.
L_RETURN_A:
    PR_OPERANDS();
    g[OFS_RETURN].f = r;
    goto returned;
L_DONE:
L_RETURN:
    PR_OPERANDS();
    g[OFS_RETURN].i = a[0].i;
    r = g[OFS_RETURN].f;
returned: {
    // Words 2 and 3 after the first: a may overlap the return words.
    g[OFS_RETURN + 1].i = a[1].i;
    g[OFS_RETURN + 2].i = a[2].i;
    PR_COUNT();
    const ProgsCallFrame frame = PR_LeaveFunction(fn, &g->i, (int32_t)(st - statements));
    if (pr_call_depth == exit_depth) {
        // Leaving the run makes its caller's place current again.
        PR_ResumeFrame(frame);
        return;
    }
    fn = frame.function;
    st = statements + frame.statement;
    PR_NEXT();
}

// STATE a, b: subject_entity shows frame a and thinks b next.
L_STATE: {
    PR_OPERANDS();
    PR_SYNC();
    EntityFields* v = ED_Vars(PROG_TO_EDICT(PR_GLOBAL(subject_entity)));
    v->next_think = (float)((double)PR_GLOBAL(level_time) + PR_FRAME_THINK_INTERVAL);
    if (a->f != v->frame) v->frame = a->f;
    v->on_think = b->i;
    PR_DROP_NEXT();
}

// CSTATE, CWSTATE a, b: one step of subject_entity's frame (weapon frame)
// cycle from a to b; the running function thinks next.
L_CSTATE:
L_CWSTATE: {
    PR_OPERANDS();
    PR_SYNC();
    EntityFields* v = ED_Vars(PROG_TO_EDICT(PR_GLOBAL(subject_entity)));
    v->next_think = (float)((double)PR_GLOBAL(level_time) + PR_FRAME_THINK_INTERVAL);
    v->on_think = PR_FunctionIndex(fn);
    PR_GLOBAL(frame_cycle_wrapped) = 0.0f;
    PR_CycleFrame(st->op == OP_CSTATE ? &v->frame : &v->weapon_frame, PR_Trunc(a->f), PR_Trunc(b->f));
    PR_DROP_NEXT();
}

// THINKTIME a, b: entity a thinks b seconds from now.
L_THINKTIME: {
    PR_OPERANDS();
    PR_SYNC();
    Edict* e = PROG_TO_EDICT(a->i);
    if (PR_IsProtectedWorld(e)) PR_RuntimeError("assignment to world entity");
    ED_Vars(e)->next_think = PR_GLOBAL(level_time) + b->f;
    PR_DROP_NEXT();
}

// The compound stores: b op= a; the pointer forms also give the result in c.
L_MULSTORE_F:
    PR_OPERANDS();
    r = b->f * a->f;
    b->f = r;
    PR_NEXT();
L_MULSTORE_V:
    PR_OPERANDS();
    b[0].f *= a->f;
    b[1].f *= a->f;
    b[2].f *= a->f;
    PR_NEXT();
L_MULSTOREP_F: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    c->f = (p->f *= a->f);
    PR_DROP_NEXT();
}
L_MULSTOREP_V: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 3);
    c[0].f = (p[0].f *= a->f);
    c[1].f = (p[1].f *= a->f);
    c[2].f = (p[2].f *= a->f);
    PR_DROP_NEXT();
}
L_DIVSTORE_F:
    PR_OPERANDS();
    r = b->f / a->f;
    b->f = r;
    PR_NEXT();
L_DIVSTOREP_F: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    c->f = (p->f /= a->f);
    PR_DROP_NEXT();
}
L_ADDSTORE_F:
    PR_OPERANDS();
    r = b->f + a->f;
    b->f = r;
    PR_NEXT();
L_ADDSTORE_V:
    PR_OPERANDS();
    b[0].f += a[0].f;
    b[1].f += a[1].f;
    b[2].f += a[2].f;
    PR_NEXT();
L_ADDSTOREP_F: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    c->f = (p->f += a->f);
    PR_DROP_NEXT();
}
L_ADDSTOREP_V: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 3);
    c[0].f = (p[0].f += a[0].f);
    c[1].f = (p[1].f += a[1].f);
    c[2].f = (p[2].f += a[2].f);
    PR_DROP_NEXT();
}
L_SUBSTORE_F:
    PR_OPERANDS();
    r = b->f - a->f;
    b->f = r;
    PR_NEXT();
L_SUBSTORE_V:
    PR_OPERANDS();
    b[0].f -= a[0].f;
    b[1].f -= a[1].f;
    b[2].f -= a[2].f;
    PR_NEXT();
L_SUBSTOREP_F: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    c->f = (p->f -= a->f);
    PR_DROP_NEXT();
}
L_SUBSTOREP_V: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 3);
    c[0].f = (p[0].f -= a[0].f);
    c[1].f = (p[1].f -= a[1].f);
    c[2].f = (p[2].f -= a[2].f);
    PR_DROP_NEXT();
}

// FETCH_GBL a, b, c: c = element b of the array at a, whose highest index is
// the word before it.
L_FETCH_GBL_F:
L_FETCH_GBL_S:
L_FETCH_GBL_E:
L_FETCH_GBL_FNC:
L_FETCH_GBL_V: {
    PR_OPERANDS();
    PR_SYNC();
    const int32_t i = PR_Trunc(b->f);
    if (i < 0 || i > g[st->a - 1].i) PR_RuntimeError("array index out of bounds: %d", i);
    if (st->op == OP_FETCH_GBL_V) {
        const ProgsEval* e = PR_ArrayElement(st->a, i, 3);
        c[0].i = e[0].i;
        c[1].i = e[1].i;
        c[2].i = e[2].i;
    } else {
        c->i = PR_ArrayElement(st->a, i, 1)->i;
    }
    PR_DROP_NEXT();
}

L_BITSET:
    PR_OPERANDS();
    b->f = (float)(PR_Trunc(b->f) | PR_Trunc(a->f));
    PR_DROP_NEXT();
L_BITSETP: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    p->f = (float)(PR_Trunc(p->f) | PR_Trunc(a->f));
    PR_DROP_NEXT();
}
L_BITCLR:
    PR_OPERANDS();
    b->f = (float)(PR_Trunc(b->f) & ~PR_Trunc(a->f));
    PR_DROP_NEXT();
L_BITCLRP: {
    PR_OPERANDS();
    PR_SYNC();
    ProgsEval* p = PR_PointerWords(b->i, 1);
    p->f = (float)(PR_Trunc(p->f) & ~PR_Trunc(a->f));
    PR_DROP_NEXT();
}

// The random opcodes write the return words, not c.
L_RAND0:
    PR_OPERANDS();
    g[OFS_RETURN].f = PR_RandomFraction();
    PR_DROP_NEXT();
L_RAND1:
    PR_OPERANDS();
    g[OFS_RETURN].f = PR_RandomFraction() * a->f;
    PR_DROP_NEXT();
L_RAND2: {
    PR_OPERANDS();
    const float u = PR_RandomFraction();
    g[OFS_RETURN].f = a->f < b->f ? a->f + u * (b->f - a->f) : b->f + u * (a->f - b->f);
    PR_DROP_NEXT();
}
L_RANDV0:
    PR_OPERANDS();
    for (int k = 0; k < 3; k++) g[OFS_RETURN + k].f = PR_RandomFraction();
    PR_DROP_NEXT();
L_RANDV1:
    PR_OPERANDS();
    for (int k = 0; k < 3; k++) g[OFS_RETURN + k].f = PR_RandomFraction() * a[k].f;
    PR_DROP_NEXT();
L_RANDV2:
    PR_OPERANDS();
    for (int k = 0; k < 3; k++) {
        const float u = PR_RandomFraction();
        g[OFS_RETURN + k].f = a[k].f < b[k].f ? a[k].f + u * (b[k].f - a[k].f) : b[k].f + u * (a[k].f - b[k].f);
    }
    PR_DROP_NEXT();

// SWITCH_F a, b: remember the value a for the CASEs that follow, in this run
// only; jump by b.
L_SWITCH_F:
    PR_OPERANDS();
    switch_active = true;
    switch_value = a->f;
    PR_JUMP(st->b);
L_SWITCH_V:
    PR_OPERANDS();
    PR_SYNC();
    PR_RuntimeError("switch v not done yet!");
L_SWITCH_S:
    PR_OPERANDS();
    PR_SYNC();
    PR_RuntimeError("switch s not done yet!");
L_SWITCH_E:
    PR_OPERANDS();
    PR_SYNC();
    PR_RuntimeError("switch e not done yet!");
L_SWITCH_FNC:
    PR_OPERANDS();
    PR_SYNC();
    PR_RuntimeError("switch fnc not done yet!");
// CASE a, b: jump by b when the switch value equals a.
L_CASE:
    PR_OPERANDS();
    if (!switch_active) {
        PR_SYNC();
        PR_RuntimeError("fucked case!");
    }
    if (switch_value == a->f) PR_JUMP(st->b);
    PR_NEXT();
// CASERANGE a, b, c: jump by c when a <= the switch value <= b.
L_CASERANGE:
    PR_OPERANDS();
    if (!switch_active) {
        PR_SYNC();
        PR_RuntimeError("caserange fucked!");
    }
    if (a->f <= switch_value && switch_value <= b->f) PR_JUMP(st->c);
    PR_NEXT();

L_BAD_OPCODE:
    PR_SYNC();
    PR_RuntimeError("Bad opcode %i", pr_statements[st - statements].op);

// The runaway limit, or tracing. st has run; pc is next.
watched_next:
    pc = st--;
watched:
    if (left + watch == 0) {
        // The statement that would be the limit's is neither counted nor current.
        pr_current_function = fn;
        pr_current_statement = (int32_t)(st - statements);
        fn->profile = (int32_t)((uint32_t)fn->profile + (uint32_t)(counted - left - 1));
        PR_RuntimeError("runaway loop error");
    }
    st = pc;
    PR_SYNC();
    // r outlives the print in memory, so that it never lives across a call.
    pr_kept_value = r;
    PR_DumpStatement(&pr_statements[st - statements]);
    r = pr_kept_value;
    PR_DISPATCH();
}

#undef PR_JUMP
#undef PR_NEXT
#undef PR_NEXT_AT
#undef PR_DROP_NEXT
#undef PR_DISPATCH
#undef PR_OPERANDS
#undef PR_SYNC
#undef PR_COUNT
#undef PR_OPCODE_LIST
#undef PR_KEEP_DISPATCH_JUMPS

// The edict of an entity value, or null when it is none in use.
static Edict* PR_EdictOrNull(int32_t value) {
    if (!ed_edicts || pr_edict_size <= 0 || value < 0 || value % pr_edict_size ||
        value / pr_edict_size >= ed_num_edicts)
        return nullptr;
    return reinterpret_cast<Edict*>(ed_edicts + value);
}

void PR_ExecuteProgram(int32_t fnum) {
    if (!pr_functions || fnum <= 0 || fnum >= pr_header.num_functions) {
        if (pr_globals) {
            const int32_t subject = PR_GLOBAL(subject_entity);
            Edict* e = subject ? PR_EdictOrNull(subject) : nullptr;
            if (e) ED_PrintEdict(e);
        }
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    try {
        ProgsFunction* f = &pr_functions[fnum];
        // A builtin named where a function of the program is expected (a think
        // or touch field, a spawn function) runs as a call without arguments.
        if (f->first_statement < 0) {
            pr_arg_count = 0;
            PR_CallBuiltin(f);
            return;
        }
        PR_Run(f);
    } catch (const HostAbort&) {
        // Also when a builtin raised the host error itself: the next run
        // starts on empty stacks.
        PR_EmptyStacks();
        throw;
    }
}

// ---- Errors and printing ---------------------------------------------------------------------

void PR_RuntimeError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    if (pr_statements && pr_current_statement >= 0 && pr_current_statement < pr_header.num_statements)
        PR_DumpStatement(&pr_statements[pr_current_statement]);
    PR_PrintCallStack();
    Con_Printf("%s\n", text);
    PR_EmptyStacks();
    Host_Error("Program error");
}

// Pads the text in place with blanks to 20 characters, then adds one more.
static const char* PR_PadOperand(char* line, size_t size) {
    size_t n = strlen(line);
    while (n < 20 && n + 1 < size) line[n++] = ' ';
    if (n + 1 < size) line[n++] = ' ';
    line[n] = 0;
    return line;
}

const char* PR_GlobalOperandText(int32_t ofs) {
    static char line[320];
    const ProgsDef* def = pr_globals ? ED_GlobalDefAtOffset(ofs) : nullptr;
    if (def) {
        snprintf(line, sizeof line, "%i(%s)%s", ofs, pr_strings + def->s_name,
                 PR_ValueToText(def->type, reinterpret_cast<const ProgsEval*>(pr_globals) + ofs));
    } else {
        snprintf(line, sizeof line, "%i(?)", ofs);
    }
    return PR_PadOperand(line, sizeof line);
}

const char* PR_GlobalOperandName(int32_t ofs) {
    static char line[128];
    const ProgsDef* def = pr_globals ? ED_GlobalDefAtOffset(ofs) : nullptr;
    if (def) snprintf(line, sizeof line, "%i(%s)", ofs, pr_strings + def->s_name);
    else snprintf(line, sizeof line, "%i(?)", ofs);
    return PR_PadOperand(line, sizeof line);
}

void PR_DumpStatement(const ProgsStatement* s) {
    char line[1024];
    size_t n = 0;
    auto append = [&](const char* text) {
        const int wrote = snprintf(line + n, sizeof line - n, "%s", text);
        if (wrote > 0) n = n + (size_t)wrote < sizeof line ? n + (size_t)wrote : sizeof line - 1;
    };

    char name[32];
    if (s->op < OP_COUNT) {
        snprintf(name, sizeof name, "%s ", pr_opnames[s->op]);
        append(name);
        for (size_t i = strlen(pr_opnames[s->op]); i < 10; i++) append(" ");
    } else {
        // No name to show: the number tells what the file holds.
        snprintf(name, sizeof name, "opcode %i ", s->op);
        append(name);
    }

    char branch[32];
    if (s->op == OP_IF || s->op == OP_IFNOT) {
        append(PR_GlobalOperandText(s->a));
        snprintf(branch, sizeof branch, "branch %i", (int16_t)s->b);
        append(branch);
    } else if (s->op == OP_GOTO) {
        snprintf(branch, sizeof branch, "branch %i", (int16_t)s->a);
        append(branch);
    } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        append(PR_GlobalOperandText(s->a));
        append(PR_GlobalOperandName(s->b));
    } else {
        if (s->a) append(PR_GlobalOperandText(s->a));
        if (s->b) append(PR_GlobalOperandText(s->b));
        if (s->c) append(PR_GlobalOperandName(s->c));
    }
    Con_Printf("%s\n", line);
}

void PR_PrintCallStack() {
    if (pr_call_depth <= 0) {
        Con_Printf("<NO STACK>\n");
        return;
    }
    for (int32_t i = pr_call_depth; i >= 0; i--) {
        const ProgsFunction* f = i == pr_call_depth ? pr_current_function : pr_call_stack[i].function;
        if (!f) Con_Printf("<NO FUNCTION>\n");
        else Con_Printf("%12s : %s\n", pr_strings + f->s_file, pr_strings + f->s_name);
    }
}

// ---- Profile -------------------------------------------------------------------------------------

namespace {

struct ProfileOutput {
    int slot;  // -1: the console
};

}  // namespace

static void PR_ProfileLine(const ProfileOutput& out, const char* format, ...) DEV_PRINTF(2, 3);
static void PR_ProfileLine(const ProfileOutput& out, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (out.slot < 0) Con_Printf("%s", text);
    else Sys_WriteFile(out.slot, text, (int32_t)strlen(text));
}

// Shows up to `shown` of the functions (of one source file, when file >= 0)
// with the highest counts and zeroes every count it visits.
static void PR_ProfileFunctions(const ProfileOutput& out, int32_t file, int32_t shown, uint64_t total,
                                const char* indent) {
    int32_t done = 0;
    for (;;) {
        ProgsFunction* best = nullptr;
        for (int32_t i = 0; i < pr_header.num_functions; i++) {
            ProgsFunction* f = &pr_functions[i];
            if (file >= 0 && f->s_file != file) continue;
            if ((uint32_t)f->profile && (!best || (uint32_t)f->profile > (uint32_t)best->profile)) best = f;
        }
        if (!best) return;
        if (done < shown) {
            PR_ProfileLine(out, "%s%05.2f %s\n", indent, (double)(uint32_t)best->profile * 100.0 / (double)total,
                           pr_strings + best->s_name);
            done++;
        }
        best->profile = 0;
    }
}

void PR_Profile_f() {
    bool by_file = false;
    bool to_file = false;
    int32_t shown = 10;
    char path[COM_PATH_SIZE] = "";
    bool path_ok = true;
    for (int i = 1; i < Cmd_Argc(); i++) {
        const char* arg = Cmd_Argv(i);
        const int first = tolower((unsigned char)arg[0]);
        if (first == 'h') {
            by_file = true;
        } else if (first == 's') {
            to_file = true;
            const char* name = "profile.txt";
            if (i + 1 < Cmd_Argc() && !isdigit((unsigned char)Cmd_Argv(i + 1)[0])) name = Cmd_Argv(++i);
            path_ok = COM_JoinPath(path, sizeof path, COM_GameDir, name);
            if (!path_ok) snprintf(path, sizeof path, "%s", name);
        } else if (isdigit((unsigned char)arg[0])) {
            shown = COM_Atoi(arg);
            if (shown < 1) shown = 1;
        }
    }
    if (!pr_functions) return;

    uint64_t total = 0;
    for (int32_t i = 0; i < pr_header.num_functions; i++) total += (uint32_t)pr_functions[i].profile;

    ProfileOutput out{-1};
    if (to_file) {
        out.slot = path_ok ? Sys_OpenWriteFile(path) : -1;
        if (out.slot < 0) {
            Con_Printf("Could not open %s\n", path);
            return;
        }
    }

    if (!by_file) {
        PR_ProfileFunctions(out, -1, shown, total, "");
    } else {
        int32_t last = -1;
        for (;;) {
            // The next source file by the offset of its name.
            int32_t file = -1;
            for (int32_t i = 0; i < pr_header.num_functions; i++) {
                const ProgsFunction& f = pr_functions[i];
                if (f.s_file > last && (file < 0 || f.s_file < file)) file = f.s_file;
            }
            if (file < 0) break;
            last = file;
            bool counted = false;
            for (int32_t i = 0; i < pr_header.num_functions && !counted; i++)
                counted = pr_functions[i].s_file == file && pr_functions[i].profile;
            if (!counted) continue;
            PR_ProfileLine(out, "\"%s\"\n", pr_strings + file);
            PR_ProfileFunctions(out, file, shown, total, "   ");
        }
    }
    if (out.slot >= 0) Sys_CloseFile(out.slot);
}
