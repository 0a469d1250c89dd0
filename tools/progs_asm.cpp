// The progs.dat assembler.
#include "tools/progs_asm.h"

#include <cstdio>
#include <cstring>

#include "game/pr_edict.h"

// Assembles a progs.dat image in memory: after initialising, callers add globals, fields and
// functions, emit statements between the begin and end of a function, and write all the tables out
// at the end. Statements of an open function wait in a pending list, where operands may be local
// handles or labels; ending the function gives the locals their global slots and turns labels into
// relative jumps. Only the first error message is kept. Calls after an error still return a number
// so the caller can go on, but writing then yields no bytes.
static void ProgsAsm_Fail(ProgsAsm* as, const std::string& message) {
    if (as->error.empty()) as->error = message;
}

// Equal texts share one offset, a byte position in a single block of zero-terminated strings. With
// the block 10 bytes long, adding "ab" gives 10 and the next new text goes to 13.
int32_t ProgsAsm_StringOffset(ProgsAsm* as, const char* text) {
    auto it = as->string_offsets.find(text);
    if (it != as->string_offsets.end()) return it->second;
    const int32_t offset = (int32_t)as->strings.size();
    as->strings.append(text);
    as->strings.push_back('\0');
    as->string_offsets[text] = offset;
    return offset;
}

// A definition stores its offset in 16 bits, so a larger one is refused here instead of wrapping
// round to another slot.
static void ProgsAsm_Def(ProgsAsm* as, std::vector<ProgsDef>& defs, uint16_t type, int32_t ofs, const char* name) {
    if (ofs < 0 || ofs > 0xFFFF) {
        ProgsAsm_Fail(as, std::string("definition out of range: ") + name);
        return;
    }
    defs.push_back(ProgsDef{type, (uint16_t)ofs, ProgsAsm_StringOffset(as, name)});
}

// Raw words at the end of the globals.
static int32_t ProgsAsm_Allocate(ProgsAsm* as, int32_t words, uint16_t type) {
    const int32_t index = (int32_t)as->globals.size();
    as->globals.resize(as->globals.size() + (size_t)words, 0);
    // Only the first word gets a type. ProgsAsm_TypeOf falls back to float for the second and
    // third words of a vector, which suits its components.
    as->global_types[index] = type;
    return index;
}

// A global with definitions; a vector also names its components.
static int32_t ProgsAsm_NamedGlobal(ProgsAsm* as, const char* name, uint16_t type, int32_t index, bool save) {
    const uint16_t flags = save ? DEF_SAVEGLOBAL : 0;
    // The save flag goes only into this definition's type. The components and global_types keep
    // the plain type, so comparing with EV_VECTOR needs no masking.
    ProgsAsm_Def(as, as->globaldefs, (uint16_t)(type | flags), index, name);
    if (type == EV_VECTOR) {
        static const char* const suffix[3] = {"_x", "_y", "_z"};
        for (int k = 0; k < 3; k++) ProgsAsm_Def(as, as->globaldefs, EV_FLOAT, index + k, (std::string(name) + suffix[k]).c_str());
    }
    // Only the whole name is entered here, so a vector's components are reached as index + 1 and
    // index + 2 rather than looked up with a suffix.
    as->global_names[name] = index;
    as->global_types[index] = type;
    return index;
}

// A field has two numbers: its word within an entity, and the index of a global that holds that
// word. A field at word 105 held in global 900 gives 105 from ProgsAsm_FieldWord and 900 from
// ProgsAsm_FieldRef; statements take the second as operand.
static void ProgsAsm_AddField(ProgsAsm* as, const char* name, uint16_t type, int32_t word) {
    ProgsAsm_Def(as, as->fielddefs, type, word, name);
    if (type == EV_VECTOR) {
        static const char* const suffix[3] = {"_x", "_y", "_z"};
        for (int k = 0; k < 3; k++) ProgsAsm_Def(as, as->fielddefs, EV_FLOAT, word + k, (std::string(name) + suffix[k]).c_str());
    }
    as->field_words[name] = word;
    as->field_types[name] = type;
    // The field constant: a global of type field holding the word.
    const int32_t ref = ProgsAsm_Allocate(as, 1, EV_FIELD);
    as->globals[ref] = word;
    ProgsAsm_Def(as, as->globaldefs, EV_FIELD, ref, name);
    as->field_refs[name] = ref;
}

void ProgsAsm_Init(ProgsAsm* as, ProgsLayout layout) {
    *as = ProgsAsm{};
    as->layout = layout;
    as->crc = layout == PROGS_LAYOUT_112 ? PROG_CRC_112 : PROG_CRC_111;
    as->strings.push_back('\0');
    as->string_offsets[""] = 0;

    // The engine's block is reserved whole before anything is allocated, so system globals keep
    // the indexes their table gives and everything else lands after them.
    as->globals.assign((size_t)PR_EngineGlobalCount(layout), 0);
    as->globaldefs.push_back(ProgsDef{EV_VOID, 0, 0});
    as->fielddefs.push_back(ProgsDef{EV_VOID, 0, 0});
    for (int i = 0; i < pr_system_global_count; i++) {
        const SystemGlobalEntry& e = pr_system_globals[i];
        // A negative index marks a system global that this layout lacks.
        if (e.index[layout] < 0) continue;
        ProgsAsm_NamedGlobal(as, e.name, e.type, e.index[layout], false);
    }

    // Fields added later by ProgsAsm_Field take their words from here upward.
    as->entityfields = ENGINE_ENTITY_FIELDS;
    for (int i = 0; i < pr_engine_field_count; i++)
        ProgsAsm_AddField(as, pr_engine_fields[i].name, pr_engine_fields[i].type, pr_engine_fields[i].word);

    // Function 0 is "no function"; statement 0 belongs to nothing.
    as->functions.push_back(ProgsFunction{});
    as->function_defined.push_back(true);
    as->statements.push_back(ProgsStatement{OP_DONE, 0, 0, 0});
}

void ProgsAsm_SetSourceFile(ProgsAsm* as, const char* name) { as->source_file = name; }

// This may be called while a function is open: its locals get their slots only when it ends, so
// the two cannot collide.
int32_t ProgsAsm_Global(ProgsAsm* as, const char* name, uint16_t type, bool save) {
    if (as->global_names.count(name)) {
        ProgsAsm_Fail(as, std::string("global defined twice: ") + name);
        return 0;
    }
    const int32_t index = ProgsAsm_Allocate(as, PR_TypeWidth(type), type);
    return ProgsAsm_NamedGlobal(as, name, type, index, save);
}

// The word just before the first element holds the last valid index as a raw integer: four floats
// starting at 501 have 4 - 1 = 3 in word 500. The two allocations must therefore follow each other
// directly.
int32_t ProgsAsm_Array(ProgsAsm* as, const char* name, uint16_t type, int32_t count) {
    if (count < 1) {
        ProgsAsm_Fail(as, std::string("empty array: ") + name);
        return 0;
    }
    const int32_t limit = ProgsAsm_Allocate(as, 1, EV_FLOAT);
    as->globals[limit] = count - 1;
    const int32_t base = ProgsAsm_Allocate(as, count * PR_TypeWidth(type), type);
    return ProgsAsm_NamedGlobal(as, name, type, base, false);
}

// Gives the reference global, not the word. Each field moves entityfields on by its width, so a
// float added after a vector at word 120 gets word 123.
int32_t ProgsAsm_Field(ProgsAsm* as, const char* name, uint16_t type) {
    if (as->field_words.count(name)) {
        ProgsAsm_Fail(as, std::string("field defined twice: ") + name);
        return 0;
    }
    const int32_t word = as->entityfields;
    as->entityfields += PR_TypeWidth(type);
    ProgsAsm_AddField(as, name, type, word);
    return as->field_refs[name];
}

int32_t ProgsAsm_FieldWord(const ProgsAsm* as, const char* name) {
    auto it = as->field_words.find(name);
    return it == as->field_words.end() ? -1 : it->second;
}

int32_t ProgsAsm_FieldRef(ProgsAsm* as, const char* name) {
    auto it = as->field_refs.find(name);
    if (it == as->field_refs.end()) {
        ProgsAsm_Fail(as, std::string("unknown field: ") + name);
        return 0;
    }
    return it->second;
}

int32_t ProgsAsm_SystemGlobal(const ProgsAsm* as, const char* name) {
    const SystemGlobalEntry* e = PR_FindSystemGlobal(name);
    return e ? e->index[as->layout] : -1;
}

// Locals are searched first and so hide a global of the same name. A result of 0 or more is a
// global's index; the first local is -1 and the third -3. A local handle has meaning only until
// its function ends.
int32_t ProgsAsm_Sym(ProgsAsm* as, const char* name) {
    for (size_t k = 0; k < as->locals.size(); k++)
        if (as->locals[k].name == name) return -1 - (int32_t)k;
    auto it = as->global_names.find(name);
    if (it != as->global_names.end()) return it->second;
    ProgsAsm_Fail(as, std::string("unknown name: ") + name);
    return 0;
}

// ---- Constants ---------------------------------------------------------------

static int32_t ProgsAsm_Constant(ProgsAsm* as, const std::string& key, uint16_t type, const int32_t* words, int count) {
    // A constant already in the pool is reused, so all its users share one global. Changing that
    // global through ProgsAsm_SetInt would change the constant for every one of them.
    auto it = as->constants.find(key);
    if (it != as->constants.end()) return it->second;
    const int32_t index = ProgsAsm_Allocate(as, count, type);
    for (int k = 0; k < count; k++) as->globals[(size_t)index + k] = words[k];
    ProgsAsm_Def(as, as->globaldefs, type, index, "IMMEDIATE");
    as->constants[key] = index;
    return index;
}

// Keeps the bit pattern instead of converting: 1.0f becomes 0x3F800000, or 1065353216. As pool
// keys are built from these bits, 0.0 and -0.0 are separate constants.
static int32_t ProgsAsm_Bits(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The constant pool's key: the kind's letter and the words.
static std::string ProgsAsm_ConstantKey(char kind, const int32_t* words, int count) {
    // Room for the longest key: a letter, three numbers of up to 11 characters and two commas make
    // 36 characters, plus the closing zero.
    char key[48];
    int n = snprintf(key, sizeof key, "%c", kind);
    for (int k = 0; k < count && n > 0 && n < (int)sizeof key; k++)
        n += snprintf(key + n, sizeof key - (size_t)n, k ? ",%d" : "%d", words[k]);
    return key;
}

int32_t ProgsAsm_Float(ProgsAsm* as, float value) {
    const int32_t bits = ProgsAsm_Bits(value);
    return ProgsAsm_Constant(as, ProgsAsm_ConstantKey('f', &bits, 1), EV_FLOAT, &bits, 1);
}

// The letter 'i' keeps raw integers apart from floats with the same bits, so 1065353216 here and
// 1.0f in ProgsAsm_Float take two globals.
int32_t ProgsAsm_Int(ProgsAsm* as, int32_t bits) {
    return ProgsAsm_Constant(as, ProgsAsm_ConstantKey('i', &bits, 1), EV_FLOAT, &bits, 1);
}

int32_t ProgsAsm_Vector(ProgsAsm* as, float x, float y, float z) {
    const int32_t bits[3] = {ProgsAsm_Bits(x), ProgsAsm_Bits(y), ProgsAsm_Bits(z)};
    return ProgsAsm_Constant(as, ProgsAsm_ConstantKey('v', bits, 3), EV_VECTOR, bits, 3);
}

// The pooled word is the text's offset in the string block, so equal texts share both their bytes
// and their global.
int32_t ProgsAsm_String(ProgsAsm* as, const char* text) {
    const int32_t offset = ProgsAsm_StringOffset(as, text);
    return ProgsAsm_Constant(as, ProgsAsm_ConstantKey('s', &offset, 1), EV_STRING, &offset, 1);
}

// ---- Functions ---------------------------------------------------------------------

int32_t ProgsAsm_FunctionIndex(const ProgsAsm* as, const char* name) {
    auto it = as->function_names.find(name);
    return it == as->function_names.end() ? -1 : it->second;
}

// A function gets its number before its body exists, so functions can call each other in any
// order. It stays marked as undefined until ProgsAsm_BeginFunction or ProgsAsm_Builtin takes it
// up, and ProgsAsm_Write refuses to finish while one is left over.
int32_t ProgsAsm_DeclareFunction(ProgsAsm* as, const char* name) {
    const int32_t known = ProgsAsm_FunctionIndex(as, name);
    if (known >= 0) return known;
    const int32_t index = (int32_t)as->functions.size();
    ProgsFunction f{};
    f.s_name = ProgsAsm_StringOffset(as, name);
    // Provisional: the definition later puts in the source file current at that time.
    f.s_file = ProgsAsm_StringOffset(as, as->source_file.c_str());
    as->functions.push_back(f);
    as->function_defined.push_back(false);
    as->function_names[name] = index;
    // The function's own global holds its number, as a compiler writes it.
    const int32_t ref = ProgsAsm_Allocate(as, 1, EV_FUNCTION);
    as->globals[ref] = index;
    ProgsAsm_NamedGlobal(as, name, EV_FUNCTION, ref, false);
    as->function_refs[name] = ref;
    return index;
}

// Gives the global that holds the function's number, which is what a call takes as operand. An
// unknown name is declared on the way, so a misspelt one is reported only by ProgsAsm_Write.
int32_t ProgsAsm_FunctionRef(ProgsAsm* as, const char* name) {
    ProgsAsm_DeclareFunction(as, name);
    return as->function_refs[name];
}

int32_t ProgsAsm_Builtin(ProgsAsm* as, const char* name, int32_t number, int32_t numparms) {
    const int32_t index = ProgsAsm_DeclareFunction(as, name);
    ProgsFunction& f = as->functions[(size_t)index];
    // A negative first statement marks a builtin: number 9 is stored as -9.
    f.first_statement = -number;
    f.numparms = numparms;
    f.s_file = ProgsAsm_StringOffset(as, as->source_file.c_str());
    as->function_defined[(size_t)index] = true;
    return index;
}

int32_t ProgsAsm_Local(ProgsAsm* as, const char* name, uint16_t type) {
    if (as->current < 0) {
        ProgsAsm_Fail(as, std::string("local outside a function: ") + name);
        return 0;
    }
    ProgsAsmLocal local{name, type, PR_TypeWidth(type), as->local_words};
    as->local_words += local.words;
    as->locals.push_back(local);
    // The list has already grown, so the first local gives -1, the same handle ProgsAsm_Sym works
    // out as -1 - 0. Offsets follow the widths: a vector and then a float sit at 0 and 3.
    return -(int32_t)as->locals.size();
}

void ProgsAsm_BeginFunction(ProgsAsm* as, const char* name, std::initializer_list<ProgsAsmParm> parms) {
    if (as->current >= 0) ProgsAsm_Fail(as, std::string("function inside a function: ") + name);
    const int32_t index = ProgsAsm_DeclareFunction(as, name);
    if (as->function_defined[(size_t)index]) ProgsAsm_Fail(as, std::string("function defined twice: ") + name);
    as->function_defined[(size_t)index] = true;
    // Must be set before the parameter loop, because ProgsAsm_Local refuses to work outside a
    // function.
    as->current = index;
    as->pending.clear();
    as->locals.clear();
    as->labels.clear();
    as->local_words = 0;
    // Taken only after the declaration, which may move the functions vector; nothing below adds a
    // function, so the reference stays valid.
    ProgsFunction& f = as->functions[(size_t)index];
    f.s_file = ProgsAsm_StringOffset(as, as->source_file.c_str());
    if (parms.size() > PROGS_MAX_PARMS) ProgsAsm_Fail(as, std::string("too many parameters: ") + name);
    f.numparms = 0;
    for (const ProgsAsmParm& p : parms) {
        if (f.numparms >= PROGS_MAX_PARMS) break;
        f.parm_size[f.numparms++] = (uint8_t)PR_TypeWidth(p.type);
        // Parameters become the first locals, in order, so they fill the start of the block that
        // parm_start will point to.
        ProgsAsm_Local(as, p.name, p.type);
    }
}

// The number the next statement will get. With 200 finished and 5 pending it is 205, and it stays
// right because pending statements are later appended in the same order.
static int32_t ProgsAsm_Statement(ProgsAsm* as) {
    return (int32_t)(as->statements.size() + as->pending.size());
}

// After these the next statement is not reached by running on, so a function ending in one needs
// no closing OP_DONE.
static bool ProgsAsm_NeverFallsThrough(uint16_t op) {
    return op == OP_DONE || op == OP_RETURN || op == OP_GOTO;
}

void ProgsAsm_EndFunction(ProgsAsm* as) {
    if (as->current < 0) {
        ProgsAsm_Fail(as, "end of a function that was not begun");
        return;
    }
    // A label at the very end must land on a statement of its own function.
    bool label_at_end = false;
    for (const auto& label : as->labels) label_at_end = label_at_end || label.second == ProgsAsm_Statement(as);
    // If the last statement is a goto at 204 and a label stands at 205, the added OP_DONE becomes
    // 205; without it the label would point into whatever function comes next.
    if (as->pending.empty() || !ProgsAsm_NeverFallsThrough(as->pending.back().op) || label_at_end)
        ProgsAsm_Op(as, OP_DONE);

    ProgsFunction& f = as->functions[(size_t)as->current];
    const int32_t first = (int32_t)as->statements.size();
    const int32_t parm_start = (int32_t)as->globals.size();
    f.first_statement = first;
    f.parm_start = parm_start;
    f.locals = as->local_words;
    // Each function gets a fresh zeroed block at the end of the globals. With parm_start 1200, a
    // local at offset 3 ends up at index 1203.
    as->globals.resize(as->globals.size() + (size_t)as->local_words, 0);
    for (const ProgsAsmLocal& local : as->locals) {
        const int32_t index = parm_start + local.offset;
        as->global_types[index] = local.type;
        ProgsAsm_Def(as, as->globaldefs, local.type, index, local.name.c_str());
    }

    for (size_t i = 0; i < as->pending.size(); i++) {
        const ProgsAsmPending& p = as->pending[i];
        const int32_t at = first + (int32_t)i;
        uint16_t operand[3];
        for (int k = 0; k < 3; k++) {
            int32_t value = p.operand[k];
            if (k == p.label_slot) {
                auto it = as->labels.find(p.label);
                if (it == as->labels.end()) {
                    ProgsAsm_Fail(as, "unknown label: " + p.label);
                    value = 0;
                } else {
                    // Jumps count from the jumping statement: from 210 back to 204 is -6, stored
                    // as 65530. The casts make the value a 16-bit pattern, so a backward jump
                    // passes the range check below.
                    value = (int32_t)(uint16_t)(int16_t)(it->second - at);
                }
            } else if (value < 0) {
                // Undoes the handle: -1 is local 0 and -3 is local 2.
                const size_t k_local = (size_t)(-1 - value);
                if (k_local >= as->locals.size()) {
                    ProgsAsm_Fail(as, "bad local handle");
                    value = 0;
                } else {
                    value = parm_start + as->locals[k_local].offset;
                }
            }
            if (value > 0xFFFF) ProgsAsm_Fail(as, "operand out of range");
            operand[k] = (uint16_t)value;
        }
        as->statements.push_back(ProgsStatement{p.op, operand[0], operand[1], operand[2]});
    }
    as->pending.clear();
    as->locals.clear();
    as->labels.clear();
    as->local_words = 0;
    // From here on statements and locals are refused until another function begins.
    as->current = -1;
}

// ---- Statements ----------------------------------------------------------------------

int32_t ProgsAsm_Op(ProgsAsm* as, uint16_t op, int32_t a, int32_t b, int32_t c) {
    return ProgsAsm_Branch(as, op, a, b, c, -1, "");
}

// Ordinary statements come through here too, with slot -1, which matches no operand when the
// function ends. Slot 0, 1 or 2 has the label replace a, b or c. The label may be placed later,
// since it is looked up only at the function's end.
int32_t ProgsAsm_Branch(ProgsAsm* as, uint16_t op, int32_t a, int32_t b, int32_t c, int slot, const char* label) {
    if (as->current < 0) {
        ProgsAsm_Fail(as, "statement outside a function");
        return 0;
    }
    const int32_t at = ProgsAsm_Statement(as);
    as->pending.push_back(ProgsAsmPending{op, {a, b, c}, slot, label});
    return at;
}

// Marks the next statement to be emitted. Labels last for one function, so another may use the
// same names.
void ProgsAsm_Label(ProgsAsm* as, const char* label) {
    if (as->labels.count(label)) ProgsAsm_Fail(as, std::string("label defined twice: ") + label);
    as->labels[label] = ProgsAsm_Statement(as);
}

// A goto keeps its distance in the first operand; the conditional jumps need that one for the
// condition and keep the distance in the second.
int32_t ProgsAsm_Goto(ProgsAsm* as, const char* label) { return ProgsAsm_Branch(as, OP_GOTO, 0, 0, 0, 0, label); }
int32_t ProgsAsm_If(ProgsAsm* as, int32_t condition, const char* label) {
    return ProgsAsm_Branch(as, OP_IF, condition, 0, 0, 1, label);
}
int32_t ProgsAsm_IfNot(ProgsAsm* as, int32_t condition, const char* label) {
    return ProgsAsm_Branch(as, OP_IFNOT, condition, 0, 0, 1, label);
}

// Anything without a recorded type counts as float, so ProgsAsm_Call copies just one word of it; a
// vector operand must be known as one to be passed whole.
static uint16_t ProgsAsm_TypeOf(const ProgsAsm* as, int32_t operand) {
    if (operand < 0) {
        const size_t k = (size_t)(-1 - operand);
        return k < as->locals.size() ? as->locals[k].type : (uint16_t)EV_FLOAT;
    }
    auto it = as->global_types.find(operand);
    return it == as->global_types.end() ? (uint16_t)EV_FLOAT : it->second;
}

int32_t ProgsAsm_Call(ProgsAsm* as, const char* function, std::initializer_list<int32_t> args) {
    if (args.size() > PROGS_MAX_PARMS) {
        ProgsAsm_Fail(as, std::string("too many arguments to ") + function);
        return OFS_RETURN;
    }
    const int32_t ref = ProgsAsm_FunctionRef(as, function);
    const int32_t* arg = args.begin();
    const int count = (int)args.size();
    // The first two arguments travel in the call statement itself, so only the third onward are
    // stored beforehand. Parameter slots are three words apart whatever the type: the fourth
    // argument, k = 3, goes to OFS_PARM0 + 9.
    for (int k = 2; k < count; k++) {
        const uint16_t op = ProgsAsm_TypeOf(as, arg[k]) == EV_VECTOR ? OP_STORE_V : OP_STORE_F;
        ProgsAsm_Op(as, op, arg[k], OFS_PARM0 + 3 * k);
    }
    // The call opcodes follow each other by argument count, so three arguments give OP_CALL0 + 3.
    ProgsAsm_Op(as, (uint16_t)(OP_CALL0 + count), ref, count >= 1 ? arg[0] : 0, count >= 2 ? arg[1] : 0);
    // All calls share this result slot, so a result must be stored elsewhere before the next call
    // if it is still needed.
    return OFS_RETURN;
}

void ProgsAsm_Return(ProgsAsm* as, int32_t value) { ProgsAsm_Op(as, OP_RETURN, value); }

void ProgsAsm_SetFloat(ProgsAsm* as, int32_t index, float value) { ProgsAsm_SetInt(as, index, ProgsAsm_Bits(value)); }

// Local handles are negative and so refused: a local has no slot until its function ends, and its
// slot then starts at zero.
void ProgsAsm_SetInt(ProgsAsm* as, int32_t index, int32_t bits) {
    if (index < 0 || (size_t)index >= as->globals.size()) {
        ProgsAsm_Fail(as, "initial value of a global that does not exist");
        return;
    }
    as->globals[(size_t)index] = bits;
}

// ---- Output ----------------------------------------------------------------------------

static void ProgsAsm_Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void ProgsAsm_Put32(std::vector<uint8_t>& out, int32_t value) {
    // Shifting an unsigned copy keeps negative numbers well defined: -9 is written as F7 FF FF FF.
    const uint32_t v = (uint32_t)value;
    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(v >> (8 * k)));
}

static void ProgsAsm_PutDefs(std::vector<uint8_t>& out, const std::vector<ProgsDef>& defs) {
    for (const ProgsDef& d : defs) {
        ProgsAsm_Put16(out, d.type);
        ProgsAsm_Put16(out, d.ofs);
        ProgsAsm_Put32(out, d.s_name);
    }
}

std::vector<uint8_t> ProgsAsm_Write(ProgsAsm* as) {
    std::vector<uint8_t> out;
    if (as->current >= 0) ProgsAsm_Fail(as, "a function is still open");
    for (size_t i = 0; i < as->function_defined.size(); i++)
        if (!as->function_defined[i])
            ProgsAsm_Fail(as, std::string("function declared but not defined: ") + (as->strings.c_str() + as->functions[i].s_name));
    if (!as->error.empty()) return out;

    // Two spare words: a call copies three words of each argument, whatever
    // the argument's type.
    std::vector<int32_t> globals = as->globals;
    // The padding goes into the copy, so writing again does not add more words.
    globals.push_back(0);
    globals.push_back(0);

    const int32_t n_statements = (int32_t)as->statements.size();
    const int32_t n_globaldefs = (int32_t)as->globaldefs.size();
    const int32_t n_fielddefs = (int32_t)as->fielddefs.size();
    const int32_t n_functions = (int32_t)as->functions.size();
    const int32_t n_globals = (int32_t)globals.size();
    const int32_t n_strings = (int32_t)as->strings.size();

    // Each section starts where the one before ends, so the output below must keep this same
    // order. Sizes come from the structs while the data is written member by member, so the two
    // must agree: a statement is written as 8 bytes, and 100 of them take 800.
    const int32_t ofs_statements = (int32_t)sizeof(ProgsHeader);
    const int32_t ofs_globaldefs = ofs_statements + n_statements * (int32_t)sizeof(ProgsStatement);
    const int32_t ofs_fielddefs = ofs_globaldefs + n_globaldefs * (int32_t)sizeof(ProgsDef);
    const int32_t ofs_functions = ofs_fielddefs + n_fielddefs * (int32_t)sizeof(ProgsDef);
    const int32_t ofs_globals = ofs_functions + n_functions * (int32_t)sizeof(ProgsFunction);
    const int32_t ofs_strings = ofs_globals + n_globals * 4;

    // The header names the strings before the globals, although the strings are written last.
    const int32_t header[15] = {as->version,    as->crc,       ofs_statements, n_statements, ofs_globaldefs,
                                n_globaldefs,   ofs_fielddefs, n_fielddefs,    ofs_functions, n_functions,
                                ofs_strings,    n_strings,     ofs_globals,    n_globals,     as->entityfields};
    for (int32_t word : header) ProgsAsm_Put32(out, word);
    for (const ProgsStatement& s : as->statements) {
        ProgsAsm_Put16(out, s.op);
        ProgsAsm_Put16(out, s.a);
        ProgsAsm_Put16(out, s.b);
        ProgsAsm_Put16(out, s.c);
    }
    ProgsAsm_PutDefs(out, as->globaldefs);
    ProgsAsm_PutDefs(out, as->fielddefs);
    for (const ProgsFunction& f : as->functions) {
        ProgsAsm_Put32(out, f.first_statement);
        ProgsAsm_Put32(out, f.parm_start);
        ProgsAsm_Put32(out, f.locals);
        ProgsAsm_Put32(out, f.profile);
        ProgsAsm_Put32(out, f.s_name);
        ProgsAsm_Put32(out, f.s_file);
        ProgsAsm_Put32(out, f.numparms);
        for (int k = 0; k < PROGS_MAX_PARMS; k++) out.push_back(f.parm_size[k]);
    }
    for (int32_t word : globals) ProgsAsm_Put32(out, word);
    out.insert(out.end(), as->strings.begin(), as->strings.end());
    return out;
}

bool ProgsAsm_WriteFile(ProgsAsm* as, const char* host_path) {
    const std::vector<uint8_t> bytes = ProgsAsm_Write(as);
    // An empty result means assembly failed; returning before fopen leaves an existing file as it
    // was.
    if (bytes.empty()) return false;
    FILE* f = fopen(host_path, "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and a failed final
    // flush counts as well.
    return fclose(f) == 0 && ok;
}
