// The command language: the command buffer that every script, binding and
// console line goes through, the registered console commands, aliases, and
// the arguments of the line being run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/msg.h"

typedef void (*xcommand_t)();

// Where the running line came from: a client's string command on the server,
// or the local command buffer.
enum CmdSource { CMDSRC_CLIENT = 0, CMDSRC_LOCAL = 1 };

constexpr int32_t CMD_BUFFER_SIZE = 8192;
constexpr int CMD_MAX_ARGS = 80;
// A line of the buffer, its terminator included.
constexpr int CMD_LINE_SIZE = 1024;
constexpr int CMD_ALIAS_NAME_SIZE = 32;
constexpr int CMD_MAX_COMMANDS = 512;
// Twice the lines a full buffer can hold: more in one Cbuf_Execute can only be
// an alias or script that keeps expanding into itself.
constexpr int CBUF_MAX_LINES_PER_EXECUTE = 2 * CMD_BUFFER_SIZE;

struct ConsoleCommand {
    ConsoleCommand* next;
    const char* name;     // the registering module's string, not copied
    xcommand_t handler;   // null: forwarded to the server
};

struct CommandAlias {
    CommandAlias* next;
    char name[CMD_ALIAS_NAME_SIZE];
    char* value;          // zone text ending in a newline
};

// Pending command text, not zero-terminated.
extern sizebuf Cmd_Text;
// Set by "wait": Cbuf_Execute stops after the current line.
extern int32_t Cmd_WaitFlag;
// Newest first.
extern ConsoleCommand* Cmd_Functions;
extern CommandAlias* Cmd_Aliases;
extern CmdSource Cmd_Source;

// ---- Command buffer ----------------------------------------------------------

void Cbuf_Init();
// Appends the text; text that does not fit is refused whole with a message.
void Cbuf_AddText(const char* text);
// Puts the text and a newline ahead of everything pending; refused whole, with
// the same message, when the two do not fit together.
void Cbuf_PrependText(const char* text);
// Runs lines until the buffer is empty or "wait" ran.
void Cbuf_Execute();

// ---- Commands ----------------------------------------------------------------

// Registers stuffcmds, exec, echo, alias, cmd and wait.
void Cmd_Init();
void Cmd_AddCommand(const char* name, xcommand_t handler);
// Forgets every command, alias and pending line without reading the zone or hunk
// (which may be gone), so tests and fuzzing can start again.
void Cmd_ResetCommands();
// 1 when a command of exactly that name (case-sensitive) exists.
int Cmd_IsCommand(const char* name);
// First command, newest first, whose name begins with the text; null for none
// or an empty text.
const char* Cmd_CompleteName(const char* partial);

// Splits one line into the arguments: up to a newline, at most CMD_MAX_ARGS
// (later ones are dropped).
void Cmd_Tokenize(const char* text);
// Tokenizes one line and runs it as a command, else an alias, else a console
// variable. Aliases and variables are local: a client's line reaches commands
// only. Cmd_Source holds the source while the line runs and its previous
// value afterwards.
void Cmd_ExecuteLine(const char* text, CmdSource source);

int Cmd_Argc();
// Argument i, "" outside 0 .. Cmd_Argc() - 1.
const char* Cmd_Argv(int index);
// Everything after the command's name as it was written (a pointer into the
// line being run), "" when nothing.
const char* Cmd_Args();
// Index (1 .. Cmd_Argc() - 1) of the first argument equal to the text ignoring
// case, 0 when absent.
int Cmd_CheckParm(const char* text);
// Zone copy.
char* Cmd_CopyString(const char* text);
void Cmd_WriteNames(FILE* stream);
// Prints every command whose name begins with the text, ignoring case.
void Cmd_PrintMatching(const char* partial);

// Sends the line to the server in the client's reliable message; the action of
// "cmd" and of every command registered without a handler.
void Cmd_ForwardToServer_f();
