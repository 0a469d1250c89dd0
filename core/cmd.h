// Commands: registration and the arguments of the line being run.
#pragma once

typedef void (*xcommand_t)();

enum CmdSource { CMDSRC_CLIENT = 0, CMDSRC_LOCAL = 1 };
extern CmdSource Cmd_Source;

void Cmd_AddCommand(const char* name, xcommand_t handler);
int Cmd_Argc();
const char* Cmd_Argv(int index);
const char* Cmd_Args();
// Tokenizes one line and runs it as a command.
void Cmd_ExecuteLine(const char* text, CmdSource source);
