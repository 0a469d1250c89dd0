// The progs.dat assembler: builds a game-logic program statement by statement
// and writes it in the file format the engine loads (version 6, either layout
// of the system globals).
//
// Operands are global indexes. Inside a function, parameters and locals are
// handles (negative numbers) that ProgsAsm_EndFunction turns into the
// function's own globals, placed after everything else it allocated, so that
// a call saves and restores exactly them. Labels are per function; jumps are
// written as offsets relative to the jumping statement.
//
// Mistakes (an unknown name or label, a bad operand) are recorded in `error`;
// ProgsAsm_Write then gives an empty result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "game/progs.h"

struct ProgsAsmParm {
    const char* name;
    uint16_t type;
};

struct ProgsAsmPending {
    uint16_t op;
    int32_t operand[3];
    int label_slot;     // -1, or the operand that becomes the offset to `label`
    std::string label;
};

struct ProgsAsmLocal {
    std::string name;
    uint16_t type;
    int32_t words;
    int32_t offset;  // from the function's parameter start
};

struct ProgsAsm {
    ProgsLayout layout = PROGS_LAYOUT_111;
    int32_t version = PROG_VERSION;
    int32_t crc = 0;  // the layout's system CRC unless changed
    std::string source_file = "game.asm";
    std::string error;

    std::vector<ProgsStatement> statements;
    std::vector<ProgsDef> globaldefs;
    std::vector<ProgsDef> fielddefs;
    std::vector<ProgsFunction> functions;
    std::vector<bool> function_defined;
    std::string strings;
    std::map<std::string, int32_t> string_offsets;
    std::vector<int32_t> globals;
    std::map<int32_t, uint16_t> global_types;
    int32_t entityfields = 0;

    std::map<std::string, int32_t> global_names;
    std::map<std::string, int32_t> field_words;
    std::map<std::string, uint16_t> field_types;
    std::map<std::string, int32_t> field_refs;
    std::map<std::string, int32_t> function_names;
    std::map<std::string, int32_t> function_refs;
    std::map<std::string, int32_t> constants;

    // The function being built.
    int32_t current = -1;
    std::vector<ProgsAsmPending> pending;
    std::vector<ProgsAsmLocal> locals;
    std::map<std::string, int32_t> labels;
    int32_t local_words = 0;
};

// Starts a program: the reserved words, the layout's system globals at their
// fixed indexes (with definitions), the engine's entity fields (with their
// definitions and field constants), function 0 and statement 0.
void ProgsAsm_Init(ProgsAsm* as, ProgsLayout layout);
// The source file name given to the functions that follow.
void ProgsAsm_SetSourceFile(ProgsAsm* as, const char* name);

// A global of the type (3 words for a vector), with its definition.
int32_t ProgsAsm_Global(ProgsAsm* as, const char* name, uint16_t type, bool save = false);
// An array for the array fetches: the word before the first element holds the
// highest index; gives the first element's index.
int32_t ProgsAsm_Array(ProgsAsm* as, const char* name, uint16_t type, int32_t count);
// A field after the engine's; gives the global that holds its offset.
int32_t ProgsAsm_Field(ProgsAsm* as, const char* name, uint16_t type);
// A field's word in EntityFields, -1 when unknown.
int32_t ProgsAsm_FieldWord(const ProgsAsm* as, const char* name);
// The global holding the field's offset (operand b of INDIRECT and ADDRESS).
int32_t ProgsAsm_FieldRef(ProgsAsm* as, const char* name);
// A parameter or local of the current function, else a global or system
// global by name.
int32_t ProgsAsm_Sym(ProgsAsm* as, const char* name);
// The index of a system global in the program's layout, -1 when absent.
int32_t ProgsAsm_SystemGlobal(const ProgsAsm* as, const char* name);

// Constants, shared between uses of the same value.
int32_t ProgsAsm_Float(ProgsAsm* as, float value);
int32_t ProgsAsm_Int(ProgsAsm* as, int32_t bits);
int32_t ProgsAsm_Vector(ProgsAsm* as, float x, float y, float z);
int32_t ProgsAsm_String(ProgsAsm* as, const char* text);
// The offset of a text in the string block (added when new).
int32_t ProgsAsm_StringOffset(ProgsAsm* as, const char* text);

// Functions. A declared function may be referred to before it is defined.
int32_t ProgsAsm_Builtin(ProgsAsm* as, const char* name, int32_t number, int32_t numparms = 0);
int32_t ProgsAsm_DeclareFunction(ProgsAsm* as, const char* name);
// The global holding the function's number (operand a of a call).
int32_t ProgsAsm_FunctionRef(ProgsAsm* as, const char* name);
int32_t ProgsAsm_FunctionIndex(const ProgsAsm* as, const char* name);
void ProgsAsm_BeginFunction(ProgsAsm* as, const char* name, std::initializer_list<ProgsAsmParm> parms = {});
int32_t ProgsAsm_Local(ProgsAsm* as, const char* name, uint16_t type);
// Ends the function with DONE unless its last statement cannot fall through.
void ProgsAsm_EndFunction(ProgsAsm* as);

// Statements of the current function; each gives its statement index.
int32_t ProgsAsm_Op(ProgsAsm* as, uint16_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
void ProgsAsm_Label(ProgsAsm* as, const char* label);
// A statement whose operand `slot` (0 a, 1 b, 2 c) is the offset to a label.
int32_t ProgsAsm_Branch(ProgsAsm* as, uint16_t op, int32_t a, int32_t b, int32_t c, int slot, const char* label);
int32_t ProgsAsm_Goto(ProgsAsm* as, const char* label);
int32_t ProgsAsm_If(ProgsAsm* as, int32_t condition, const char* label);
int32_t ProgsAsm_IfNot(ProgsAsm* as, int32_t condition, const char* label);
// Stores the arguments (the first two through the call's own operands) and
// calls; gives OFS_RETURN.
int32_t ProgsAsm_Call(ProgsAsm* as, const char* function, std::initializer_list<int32_t> args = {});
void ProgsAsm_Return(ProgsAsm* as, int32_t value = 0);

// Initial values of globals.
void ProgsAsm_SetFloat(ProgsAsm* as, int32_t index, float value);
void ProgsAsm_SetInt(ProgsAsm* as, int32_t index, int32_t bits);

// The file's bytes; empty when an error was recorded.
std::vector<uint8_t> ProgsAsm_Write(ProgsAsm* as);
// Writes the file at a host path; false on an error.
bool ProgsAsm_WriteFile(ProgsAsm* as, const char* host_path);
