// Commands. A thin stand-in until the command language lands: registration
// and running one line split at blanks (quotes keep blanks).
#include "core/cmd.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

CmdSource Cmd_Source = CMDSRC_LOCAL;

struct CmdEntry {
    const char* name;
    xcommand_t handler;
};
static std::vector<CmdEntry> cmd_list;
static std::vector<std::string> cmd_args;
static std::string cmd_rest;

void Cmd_AddCommand(const char* name, xcommand_t handler) {
    for (auto& c : cmd_list)
        if (!strcasecmp(c.name, name)) return;
    cmd_list.push_back({name, handler});
}

int Cmd_Argc() { return (int)cmd_args.size(); }
const char* Cmd_Argv(int index) {
    return (index >= 0 && index < (int)cmd_args.size()) ? cmd_args[index].c_str() : "";
}
const char* Cmd_Args() { return cmd_rest.c_str(); }

void Cmd_ExecuteLine(const char* text, CmdSource source) {
    cmd_args.clear();
    cmd_rest.clear();
    const char* p = text;
    while (*p) {
        while (*p && (unsigned char)*p <= ' ') p++;
        if (!*p) break;
        if (cmd_args.size() == 1) cmd_rest = p;
        std::string word;
        if (*p == '"') {
            p++;
            while (*p && *p != '"') word += *p++;
            if (*p) p++;
        } else {
            while (*p && (unsigned char)*p > ' ') word += *p++;
        }
        cmd_args.push_back(word);
    }
    if (cmd_args.empty()) return;
    Cmd_Source = source;
    for (auto& c : cmd_list)
        if (!strcasecmp(c.name, cmd_args[0].c_str())) {
            if (c.handler) c.handler();
            return;
        }
}
