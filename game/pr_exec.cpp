// The bytecode interpreter: runs one function of the loaded program to its
// end, with the call and locals stacks shared by nested runs, the run-time
// error path, statement tracing and the "profile" command.
//
// Operand indexes and jump targets were checked when the program loaded, so
// statements resolve their operands without a test; entity values, field
// offsets, pointers, string and function values are data the program makes
// at run time and are checked at every use.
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

static void PR_EmptyStacks() {
    pr_call_depth = 0;
    pr_locals_used = 0;
}

int32_t PR_PushCall(ProgsFunction* f) {
    pr_call_stack[pr_call_depth].statement = pr_current_statement;
    pr_call_stack[pr_call_depth].function = pr_current_function;
    pr_call_depth++;
    if (pr_call_depth >= PR_MAX_STACK_DEPTH) PR_RuntimeError("stack overflow");

    const int32_t c = f->locals;
    if (pr_locals_used + c > PR_LOCALSTACK_SIZE) PR_RuntimeError("PR_ExecuteProgram: locals stack overflow\n");
    const int32_t* words = reinterpret_cast<const int32_t*>(pr_globals);
    memcpy(pr_locals_stack + pr_locals_used, words + f->parm_start, (size_t)c * 4);
    pr_locals_used += c;

    int32_t* parm = reinterpret_cast<int32_t*>(pr_globals) + f->parm_start;
    for (int32_t i = 0; i < f->numparms; i++) {
        const int32_t* from = words + OFS_PARM0 + 3 * i;
        for (int32_t j = 0; j < f->parm_size[i]; j++) *parm++ = from[j];
    }
    pr_current_function = f;
    return f->first_statement - 1;
}

int32_t PR_PopCall() {
    if (pr_call_depth <= 0) Sys_FatalError("prog stack underflow");
    const int32_t c = pr_current_function->locals;
    pr_locals_used -= c;
    if (pr_locals_used < 0) PR_RuntimeError("PR_ExecuteProgram: locals stack underflow\n");
    memcpy(reinterpret_cast<int32_t*>(pr_globals) + pr_current_function->parm_start, pr_locals_stack + pr_locals_used,
           (size_t)c * 4);
    pr_call_depth--;
    pr_current_function = pr_call_stack[pr_call_depth].function;
    pr_current_statement = pr_call_stack[pr_call_depth].statement;
    return pr_current_statement;
}

// ---- Helpers of the opcodes ------------------------------------------------------------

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

// ---- The run ------------------------------------------------------------------------------

static void PR_Run(ProgsFunction* f) {
    int32_t runaway = PR_RUNAWAY_LIMIT;
    bool switch_active = false;
    float switch_value = 0.0f;
    const int32_t exit_depth = pr_call_depth;
    pr_trace_on = 0;

    ProgsEval* const g = reinterpret_cast<ProgsEval*>(pr_globals);
    const ProgsStatement* const statements = pr_statements;
    int32_t s = PR_PushCall(f);

    for (;;) {
        s++;
        const ProgsStatement* st = statements + s;
        ProgsEval* a = g + st->a;
        ProgsEval* b = g + st->b;
        ProgsEval* c = g + st->c;

        if (--runaway == 0) PR_RuntimeError("runaway loop error");
        // Counts wrap instead of overflowing on a long-running server.
        pr_current_function->profile = (int32_t)((uint32_t)pr_current_function->profile + 1u);
        pr_current_statement = s;
        if (pr_trace_on) PR_DumpStatement(st);

        switch (st->op) {
        case OP_ADD_F: c->f = a->f + b->f; break;
        case OP_ADD_V:
            c[0].f = a[0].f + b[0].f;
            c[1].f = a[1].f + b[1].f;
            c[2].f = a[2].f + b[2].f;
            break;
        case OP_SUB_F: c->f = a->f - b->f; break;
        case OP_SUB_V:
            c[0].f = a[0].f - b[0].f;
            c[1].f = a[1].f - b[1].f;
            c[2].f = a[2].f - b[2].f;
            break;
        case OP_MUL_F: c->f = a->f * b->f; break;
        case OP_MUL_V: c->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f; break;
        case OP_MUL_FV:
            c[0].f = a->f * b[0].f;
            c[1].f = a->f * b[1].f;
            c[2].f = a->f * b[2].f;
            break;
        case OP_MUL_VF:
            c[0].f = b->f * a[0].f;
            c[1].f = b->f * a[1].f;
            c[2].f = b->f * a[2].f;
            break;
        case OP_DIV_F: c->f = a->f / b->f; break;

        case OP_BITAND: c->f = (float)(PR_Trunc(a->f) & PR_Trunc(b->f)); break;
        case OP_BITOR: c->f = (float)(PR_Trunc(a->f) | PR_Trunc(b->f)); break;

        case OP_GE: c->f = a->f >= b->f; break;
        case OP_LE: c->f = a->f <= b->f; break;
        case OP_GT: c->f = a->f > b->f; break;
        case OP_LT: c->f = a->f < b->f; break;
        case OP_AND: c->f = a->f != 0.0f && b->f != 0.0f; break;
        case OP_OR: c->f = a->f != 0.0f || b->f != 0.0f; break;

        case OP_NOT_F: c->f = a->f == 0.0f; break;
        case OP_NOT_V: c->f = a[0].f == 0.0f && a[1].f == 0.0f && a[2].f == 0.0f; break;
        case OP_NOT_S: c->f = !a->i || !*PR_StringText(a->i); break;
        case OP_NOT_FNC: c->f = !a->i; break;
        case OP_NOT_ENT: c->f = !a->i; break;

        case OP_EQ_F: c->f = a->f == b->f; break;
        case OP_EQ_V: c->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f; break;
        case OP_EQ_S: c->f = PR_StringsEqual(a->i, b->i); break;
        case OP_EQ_E: case OP_EQ_FNC: c->f = a->i == b->i; break;

        case OP_NE_F: c->f = a->f != b->f; break;
        case OP_NE_V: c->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f; break;
        case OP_NE_S: c->f = !PR_StringsEqual(a->i, b->i); break;
        case OP_NE_E: case OP_NE_FNC: c->f = a->i != b->i; break;

        case OP_STORE_F: case OP_STORE_ENT: case OP_STORE_FLD: case OP_STORE_S: case OP_STORE_FNC:
            b->i = a->i;
            break;
        case OP_STORE_V:
            b[0].i = a[0].i;
            b[1].i = a[1].i;
            b[2].i = a[2].i;
            break;

        case OP_STOREP_F: case OP_STOREP_ENT: case OP_STOREP_FLD: case OP_STOREP_S: case OP_STOREP_FNC:
            PR_PointerWords(b->i, 1)->i = a->i;
            break;
        case OP_STOREP_V: {
            ProgsEval* p = PR_PointerWords(b->i, 3);
            p[0].i = a[0].i;
            p[1].i = a[1].i;
            p[2].i = a[2].i;
            break;
        }

        case OP_ADDRESS: {
            Edict* e = PROG_TO_EDICT(a->i);
            if (PR_IsProtectedWorld(e)) PR_RuntimeError("assignment to world entity");
            PR_FieldWords(e, b->i, 1);
            c->i = PR_FieldPointer(e, b->i);
            break;
        }

        case OP_INDIRECT_F: case OP_INDIRECT_E: case OP_INDIRECT_FLD: case OP_INDIRECT_S: case OP_INDIRECT_FNC:
            c->i = PR_FieldWords(PROG_TO_EDICT(a->i), b->i, 1)->i;
            break;
        case OP_INDIRECT_V: {
            const ProgsEval* w = PR_FieldWords(PROG_TO_EDICT(a->i), b->i, 3);
            c[0].i = w[0].i;
            c[1].i = w[1].i;
            c[2].i = w[2].i;
            break;
        }

        case OP_IFNOT:
            if (!a->i) s += (int16_t)st->b - 1;
            break;
        case OP_IF:
            if (a->i) s += (int16_t)st->b - 1;
            break;
        case OP_GOTO: s += (int16_t)st->a - 1; break;

        case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
        case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8: {
            pr_arg_count = st->op - OP_CALL0;
            if (pr_arg_count >= 1) {
                g[OFS_PARM0].i = b[0].i;
                g[OFS_PARM0 + 1].i = b[1].i;
                g[OFS_PARM0 + 2].i = b[2].i;
            }
            if (pr_arg_count >= 2) {
                g[OFS_PARM0 + 3].i = c[0].i;
                g[OFS_PARM0 + 4].i = c[1].i;
                g[OFS_PARM0 + 5].i = c[2].i;
            }
            const int32_t fnum = a->i;
            if (!fnum) PR_RuntimeError("NULL function");
            if (fnum < 0 || fnum >= pr_header.num_functions) PR_RuntimeError("bad function value %i", fnum);
            ProgsFunction* called = &pr_functions[fnum];
            if (called->first_statement < 0) {
                PR_CallBuiltin(called);
                break;
            }
            s = PR_PushCall(called);
            break;
        }

        case OP_DONE: case OP_RETURN:
            g[OFS_RETURN].i = a[0].i;
            g[OFS_RETURN + 1].i = a[1].i;
            g[OFS_RETURN + 2].i = a[2].i;
            s = PR_PopCall();
            if (pr_call_depth == exit_depth) return;
            break;

        case OP_STATE: {
            EntityFields* v = ED_Vars(PROG_TO_EDICT(PR_GLOBAL(subject_entity)));
            v->next_think = (float)((double)PR_GLOBAL(level_time) + 0.05);
            if (a->f != v->frame) v->frame = a->f;
            v->on_think = b->i;
            break;
        }

        case OP_CSTATE: case OP_CWSTATE: {
            EntityFields* v = ED_Vars(PROG_TO_EDICT(PR_GLOBAL(subject_entity)));
            float* frame = st->op == OP_CSTATE ? &v->frame : &v->weapon_frame;
            v->next_think = (float)((double)PR_GLOBAL(level_time) + 0.05);
            v->on_think = PR_FunctionIndex(pr_current_function);
            PR_GLOBAL(frame_cycle_wrapped) = 0.0f;
            const int32_t start = PR_Trunc(a->f);
            const int32_t end = PR_Trunc(b->f);
            if (start <= end) {
                if (*frame < (float)start || *frame > (float)end) {
                    *frame = (float)start;
                    break;
                }
                *frame += 1.0f;
                if (*frame > (float)end) {
                    PR_GLOBAL(frame_cycle_wrapped) = 1.0f;
                    *frame = (float)start;
                }
            } else {
                if (*frame > (float)start || *frame < (float)end) {
                    *frame = (float)start;
                    break;
                }
                *frame -= 1.0f;
                if (*frame < (float)end) {
                    PR_GLOBAL(frame_cycle_wrapped) = 1.0f;
                    *frame = (float)start;
                }
            }
            break;
        }

        case OP_THINKTIME: {
            Edict* e = PROG_TO_EDICT(a->i);
            if (PR_IsProtectedWorld(e)) PR_RuntimeError("assignment to world entity");
            ED_Vars(e)->next_think = PR_GLOBAL(level_time) + b->f;
            break;
        }

        case OP_MULSTORE_F: b->f *= a->f; break;
        case OP_MULSTORE_V:
            b[0].f *= a->f;
            b[1].f *= a->f;
            b[2].f *= a->f;
            break;
        case OP_MULSTOREP_F: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            c->f = (p->f *= a->f);
            break;
        }
        case OP_MULSTOREP_V: {
            ProgsEval* p = PR_PointerWords(b->i, 3);
            c[0].f = (p[0].f *= a->f);
            c[1].f = (p[1].f *= a->f);
            c[2].f = (p[2].f *= a->f);
            break;
        }
        case OP_DIVSTORE_F: b->f /= a->f; break;
        case OP_DIVSTOREP_F: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            c->f = (p->f /= a->f);
            break;
        }
        case OP_ADDSTORE_F: b->f += a->f; break;
        case OP_ADDSTORE_V:
            b[0].f += a[0].f;
            b[1].f += a[1].f;
            b[2].f += a[2].f;
            break;
        case OP_ADDSTOREP_F: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            c->f = (p->f += a->f);
            break;
        }
        case OP_ADDSTOREP_V: {
            ProgsEval* p = PR_PointerWords(b->i, 3);
            c[0].f = (p[0].f += a[0].f);
            c[1].f = (p[1].f += a[1].f);
            c[2].f = (p[2].f += a[2].f);
            break;
        }
        case OP_SUBSTORE_F: b->f -= a->f; break;
        case OP_SUBSTORE_V:
            b[0].f -= a[0].f;
            b[1].f -= a[1].f;
            b[2].f -= a[2].f;
            break;
        case OP_SUBSTOREP_F: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            c->f = (p->f -= a->f);
            break;
        }
        case OP_SUBSTOREP_V: {
            ProgsEval* p = PR_PointerWords(b->i, 3);
            c[0].f = (p[0].f -= a[0].f);
            c[1].f = (p[1].f -= a[1].f);
            c[2].f = (p[2].f -= a[2].f);
            break;
        }

        case OP_FETCH_GBL_F: case OP_FETCH_GBL_S: case OP_FETCH_GBL_E: case OP_FETCH_GBL_FNC:
        case OP_FETCH_GBL_V: {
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
            break;
        }

        case OP_BITSET: b->f = (float)(PR_Trunc(b->f) | PR_Trunc(a->f)); break;
        case OP_BITSETP: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            p->f = (float)(PR_Trunc(p->f) | PR_Trunc(a->f));
            break;
        }
        case OP_BITCLR: b->f = (float)(PR_Trunc(b->f) & ~PR_Trunc(a->f)); break;
        case OP_BITCLRP: {
            ProgsEval* p = PR_PointerWords(b->i, 1);
            p->f = (float)(PR_Trunc(p->f) & ~PR_Trunc(a->f));
            break;
        }

        case OP_RAND0: g[OFS_RETURN].f = PR_RandomFraction(); break;
        case OP_RAND1: g[OFS_RETURN].f = PR_RandomFraction() * a->f; break;
        case OP_RAND2: {
            const float r = PR_RandomFraction();
            g[OFS_RETURN].f = a->f < b->f ? a->f + r * (b->f - a->f) : b->f + r * (a->f - b->f);
            break;
        }
        case OP_RANDV0:
            for (int k = 0; k < 3; k++) g[OFS_RETURN + k].f = PR_RandomFraction();
            break;
        case OP_RANDV1:
            for (int k = 0; k < 3; k++) g[OFS_RETURN + k].f = PR_RandomFraction() * a[k].f;
            break;
        case OP_RANDV2:
            for (int k = 0; k < 3; k++) {
                const float r = PR_RandomFraction();
                g[OFS_RETURN + k].f = a[k].f < b[k].f ? a[k].f + r * (b[k].f - a[k].f) : b[k].f + r * (a[k].f - b[k].f);
            }
            break;

        case OP_SWITCH_F:
            switch_active = true;
            switch_value = a->f;
            s += (int16_t)st->b - 1;
            break;
        case OP_SWITCH_V: PR_RuntimeError("switch v not done yet!");
        case OP_SWITCH_S: PR_RuntimeError("switch s not done yet!");
        case OP_SWITCH_E: PR_RuntimeError("switch e not done yet!");
        case OP_SWITCH_FNC: PR_RuntimeError("switch fnc not done yet!");
        case OP_CASE:
            if (!switch_active) PR_RuntimeError("fucked case!");
            if (switch_value == a->f) s += (int16_t)st->b - 1;
            break;
        case OP_CASERANGE:
            if (!switch_active) PR_RuntimeError("caserange fucked!");
            if (a->f <= switch_value && switch_value <= b->f) s += (int16_t)st->c - 1;
            break;

        default: PR_RuntimeError("Bad opcode %i", st->op);
        }
    }
}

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
