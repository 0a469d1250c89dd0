// The command language: the command buffer, command and alias look-up, the
// tokenizer of command lines and the six built-in commands.
#include "core/cmd.h"
#include "game/protocol.h"

#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

sizebuf Cmd_Text;
int32_t Cmd_WaitFlag;
ConsoleCommand* Cmd_Functions;
CommandAlias* Cmd_Aliases;
CmdSource Cmd_Source = CMDSRC_LOCAL;

// The client-to-server message type of a string command.


// Command records live in a fixed table rather than on the hunk: they are
// never freed, and the zone stays the first block of the hunk.
static ConsoleCommand cmd_records[CMD_MAX_COMMANDS];
static int cmd_record_count;

// Arguments of the line being run, packed into one store that holds any 80
// tokens the tokenizer can give, so running a line allocates nothing.
static int cmd_argc;
static const char* cmd_argv[CMD_MAX_ARGS];
static char cmd_token_store[CMD_MAX_ARGS * COM_TOKEN_SIZE];
static const char* cmd_args;

// ============================================================================
// Command buffer
// ============================================================================

void Cbuf_Init() {
    SZ_Alloc(&Cmd_Text, CMD_BUFFER_SIZE);
    Cmd_Text.allowoverflow = 0;
    Cmd_Text.overflowed = 0;
}

void Cbuf_AddText(const char* text) {
    if (!text) return;
    const size_t length = strlen(text);
    if ((size_t)Cmd_Text.cursize + length >= (size_t)Cmd_Text.maxsize) {
        Con_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    SZ_Write(&Cmd_Text, text, (int32_t)length);
}

void Cbuf_PrependText(const char* text) {
    if (!text) return;
    const size_t length = strlen(text);
    const size_t pending = (size_t)Cmd_Text.cursize;
    // Refused whole, like an append, when the pending text would no longer
    // fit behind it: losing the new text beats losing everything.
    if (length >= (size_t)Cmd_Text.maxsize || length + 1 + pending > (size_t)Cmd_Text.maxsize) {
        Con_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memmove(Cmd_Text.data + length + 1, Cmd_Text.data, pending);
    memcpy(Cmd_Text.data, text, length);
    Cmd_Text.data[length] = '\n';
    Cmd_Text.cursize = (int32_t)(length + 1 + pending);
}

// Static, so that the argument text of a line stays readable even when its
// handler runs the buffer again.
static char cbuf_line[CMD_LINE_SIZE];

void Cbuf_Execute() {
    char* const line = cbuf_line;
    int lines = 0;
    while (Cmd_Text.cursize > 0) {
        if (lines++ >= CBUF_MAX_LINES_PER_EXECUTE) {
            Con_Printf("Cbuf_Execute: more than %i lines at once, the rest of the command text is dropped\n",
                       CBUF_MAX_LINES_PER_EXECUTE);
            SZ_Clear(&Cmd_Text);
            break;
        }

        // A line ends at a newline, or at a ';' outside double quotes.
        const uint8_t* text = Cmd_Text.data;
        const int32_t size = Cmd_Text.cursize;
        int32_t quotes = 0;
        int32_t end = 0;
        for (; end < size; end++) {
            if (text[end] == '"') quotes++;
            if (!(quotes & 1) && text[end] == ';') break;
            if (text[end] == '\n') break;
        }

        const bool fits = end < CMD_LINE_SIZE;
        if (fits) {
            memcpy(line, text, (size_t)end);
            line[end] = 0;
        }

        // Drop the line and its ending character before running it: the
        // command may add text of its own.
        const int32_t consumed = end < size ? end + 1 : size;
        Cmd_Text.cursize = size - consumed;
        if (Cmd_Text.cursize > 0) memmove(Cmd_Text.data, Cmd_Text.data + consumed, (size_t)Cmd_Text.cursize);

        // A line cut short could run as a different command; drop it whole.
        if (fits)
            Cmd_ExecuteLine(line, CMDSRC_LOCAL);
        else
            Con_Printf("Cbuf_Execute: line of %i characters is too long, dropped\n", (int)end);

        if (Cmd_WaitFlag) {
            Cmd_WaitFlag = 0;
            break;
        }
    }
}

// ============================================================================
// Arguments
// ============================================================================

char* Cmd_CopyString(const char* text) {
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(Z_Malloc((int64_t)length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

void Cmd_Tokenize(const char* text) {
    cmd_argc = 0;
    cmd_args = nullptr;
    if (!text) return;

    size_t used = 0;
    for (;;) {
        while (*text && *text != '\n' && (signed char)*text <= ' ') text++;
        if (*text == '\n' || !*text) return;

        if (cmd_argc == 1) cmd_args = text;

        text = COM_ParseToken(text);
        if (!text) return;
        if (cmd_argc < CMD_MAX_ARGS) {
            const size_t length = strlen(COM_Token) + 1;
            char* slot = cmd_token_store + used;
            memcpy(slot, COM_Token, length);
            used += length;
            cmd_argv[cmd_argc++] = slot;
        }
    }
}

int Cmd_Argc() { return cmd_argc; }

const char* Cmd_Argv(int index) {
    if (index < 0 || index >= cmd_argc) return "";
    return cmd_argv[index];
}

const char* Cmd_Args() { return cmd_args ? cmd_args : ""; }

int Cmd_CheckParm(const char* text) {
    if (!text) Sys_FatalError("Cmd_CheckParm: NULL");
    for (int i = 1; i < cmd_argc; i++)
        if (!COM_Strcasecmp(text, cmd_argv[i])) return i;
    return 0;
}

// ============================================================================
// Commands
// ============================================================================

void Cmd_ResetCommands() {
    Cmd_Text = sizebuf{};
    Cmd_WaitFlag = 0;
    Cmd_Functions = nullptr;
    Cmd_Aliases = nullptr;
    Cmd_Source = CMDSRC_LOCAL;
    cmd_record_count = 0;
    cmd_argc = 0;
    cmd_args = nullptr;
}

void Cmd_AddCommand(const char* name, xcommand_t handler) {
    if (Host_Initialized) Sys_FatalError("Cmd_AddCommand after host_initialized");
    if (Cvar_GetString(name)[0]) {
        Con_Printf("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsCommand(name)) {
        Con_Printf("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    if (cmd_record_count >= CMD_MAX_COMMANDS) Sys_FatalError("Cmd_AddCommand: more than %i commands", CMD_MAX_COMMANDS);
    ConsoleCommand* command = &cmd_records[cmd_record_count++];
    command->name = name;
    command->handler = handler;
    command->next = Cmd_Functions;
    Cmd_Functions = command;
}

int Cmd_IsCommand(const char* name) {
    for (ConsoleCommand* c = Cmd_Functions; c; c = c->next)
        if (!COM_Strcmp(name, c->name)) return 1;
    return 0;
}

const char* Cmd_CompleteName(const char* partial) {
    if (!partial || !*partial) return nullptr;
    const int32_t length = COM_Strlen(partial);
    for (ConsoleCommand* c = Cmd_Functions; c; c = c->next)
        if (!COM_Strncmp(partial, c->name, length)) return c->name;
    return nullptr;
}

void Cmd_WriteNames(FILE* stream) {
    for (ConsoleCommand* c = Cmd_Functions; c; c = c->next) fprintf(stream, "   %s\n", c->name);
}

void Cmd_PrintMatching(const char* partial) {
    const int32_t length = COM_Strlen(partial);
    for (ConsoleCommand* c = Cmd_Functions; c; c = c->next)
        if (!COM_Strncasecmp(partial, c->name, length)) Con_Printf("%s\n", c->name);
}

namespace {

// Holds a line's source while it runs and puts the previous one back on every
// way out, a host error included: a client's line must not leave the local
// commands that follow it looking remote.
struct CmdSourceScope {
    CmdSource saved;
    explicit CmdSourceScope(CmdSource source) : saved(Cmd_Source) { Cmd_Source = source; }
    ~CmdSourceScope() { Cmd_Source = saved; }
    CmdSourceScope(const CmdSourceScope&) = delete;
    CmdSourceScope& operator=(const CmdSourceScope&) = delete;
};

}  // namespace

void Cmd_ExecuteLine(const char* text, CmdSource source) {
    const CmdSourceScope scope(source);
    Cmd_Tokenize(text);
    if (!cmd_argc) return;

    for (ConsoleCommand* c = Cmd_Functions; c; c = c->next) {
        if (!COM_Strcasecmp(cmd_argv[0], c->name)) {
            if (c->handler)
                c->handler();
            else
                Cmd_ForwardToServer_f();
            return;
        }
    }

    // A client may run the server's commands, never its aliases or
    // variables: those act with the local console's rights.
    if (source == CMDSRC_LOCAL) {
        for (CommandAlias* a = Cmd_Aliases; a; a = a->next) {
            if (!COM_Strcasecmp(cmd_argv[0], a->name)) {
                Cbuf_PrependText(a->value);
                return;
            }
        }
        if (Cvar_ConsoleCommand()) return;
    }

    Con_Printf("Unknown command \"%s\"\n", cmd_argv[0]);
}

void Cmd_ForwardToServer_f() {
    if (cls.state != CS_CONNECTED) {
        Con_Printf("Can't \"%s\", not connected\n", Cmd_Argv(0));
        return;
    }
    if (cls.demoplayback) return;

    const bool named = COM_Strcasecmp(Cmd_Argv(0), "cmd") != 0;
    const char* rest = Cmd_Argc() > 1 ? Cmd_Args() : "\n";
    // The type byte, the name and its blank, the rest and the terminator. A
    // line that does not fit is dropped rather than overflowing the message.
    const size_t need = 1 + (named ? strlen(Cmd_Argv(0)) + 1 : 0) + strlen(rest) + 1;
    if (cls.message.cursize < 0 || need > (size_t)cls.message.maxsize - (size_t)cls.message.cursize) {
        Con_Printf("Can't \"%s\", the message to the server is full\n", Cmd_Argv(0));
        return;
    }

    MSG_WriteByte(&cls.message, clc_command);
    if (named) {
        SZ_Print(&cls.message, Cmd_Argv(0));
        SZ_Print(&cls.message, " ");
    }
    SZ_Print(&cls.message, rest);
}

// ============================================================================
// Built-in commands
// ============================================================================

// Every '+' of the program's arguments starts a command that runs to the next
// '+' or '-': "+map demo1 -dedicated +skill 2" gives "map demo1 " and "skill 2".
static void Cmd_StuffCmds_f() {
    if (Cmd_Argc() != 1) {
        Con_Printf("stuffcmds : execute command line parameters\n");
        return;
    }

    size_t total = 0;
    for (int i = 1; i < COM_Argc; i++)
        if (COM_Argv[i]) total += strlen(COM_Argv[i]) + 1;
    if (!total) return;

    char* joined = static_cast<char*>(Z_Malloc((int64_t)total + 1));
    size_t at = 0;
    for (int i = 1; i < COM_Argc; i++) {
        if (!COM_Argv[i]) continue;
        if (at) joined[at++] = ' ';
        const size_t length = strlen(COM_Argv[i]);
        memcpy(joined + at, COM_Argv[i], length);
        at += length;
    }
    joined[at] = 0;

    // Each command trades its '+' for a newline, so the result is no longer
    // than the joined text.
    char* build = static_cast<char*>(Z_Malloc((int64_t)total + 1));
    size_t out = 0;
    for (size_t i = 0; joined[i]; i++) {
        if (joined[i] != '+') continue;
        size_t j = i + 1;
        while (joined[j] && joined[j] != '+' && joined[j] != '-') j++;
        memcpy(build + out, joined + i + 1, j - i - 1);
        out += j - i - 1;
        build[out++] = '\n';
        i = j - 1;
    }
    build[out] = 0;

    if (out) Cbuf_PrependText(build);
    Z_Free(build);
    Z_Free(joined);
}

static void Cmd_Exec_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("exec <filename> : execute a script file\n");
        return;
    }
    const char* name = Cmd_Argv(1);
    // The name comes from a script, a binding or a server: it must stay
    // inside the game's directories.
    if (!COM_IsSafeRelativePath(name)) {
        Con_Printf("couldn't exec %s: not a relative path\n", name);
        return;
    }

    const int32_t mark = Hunk_CurrentLowMark();
    const char* text = reinterpret_cast<const char*>(COM_LoadHunkFile(name));
    if (!text) {
        Con_Printf("couldn't exec %s\n", name);
        return;
    }
    // The whole script must fit the buffer with its newline; a part of it
    // would run as something other than what was written.
    const size_t length = strlen(text);
    if (length >= (size_t)CMD_BUFFER_SIZE) {
        Con_Printf("couldn't exec %s: %u characters do not fit the command buffer\n", name, (unsigned)length);
        Hunk_FreeToLowMark(mark);
        return;
    }
    Con_Printf("execing %s\n", name);
    Cbuf_PrependText(text);
    Hunk_FreeToLowMark(mark);
}

static void Cmd_Echo_f() {
    for (int i = 1; i < Cmd_Argc(); i++) Con_Printf("%s ", Cmd_Argv(i));
    Con_Printf("\n");
}

static void Cmd_Alias_f() {
    if (Cmd_Argc() == 1) {
        Con_Printf("Current alias commands:\n");
        for (CommandAlias* a = Cmd_Aliases; a; a = a->next) Con_Printf("%s : %s\n", a->name, a->value);
        return;
    }

    const char* name = Cmd_Argv(1);
    if (strlen(name) >= (size_t)CMD_ALIAS_NAME_SIZE) {
        Con_Printf("Alias name is too long\n");
        return;
    }

    // Arguments 2 onward joined by blanks, then the newline.
    char value[CMD_LINE_SIZE];
    size_t length = 0;
    const int count = Cmd_Argc();
    for (int i = 2; i < count; i++) {
        const char* word = Cmd_Argv(i);
        const size_t word_length = strlen(word);
        const size_t blank = i + 1 < count ? 1 : 0;
        if (length + word_length + blank + 1 >= sizeof value) {
            Con_Printf("Alias value is too long\n");
            return;
        }
        memcpy(value + length, word, word_length);
        length += word_length;
        if (blank) value[length++] = ' ';
    }
    value[length++] = '\n';
    value[length] = 0;

    CommandAlias* alias = Cmd_Aliases;
    while (alias && COM_Strcmp(name, alias->name)) alias = alias->next;
    if (alias) {
        Z_Free(alias->value);
    } else {
        alias = static_cast<CommandAlias*>(Z_Malloc(sizeof(CommandAlias)));
        alias->next = Cmd_Aliases;
        Cmd_Aliases = alias;
    }
    COM_Strncpy(alias->name, name, CMD_ALIAS_NAME_SIZE - 1);
    alias->value = Cmd_CopyString(value);
}

static void Cmd_Wait_f() { Cmd_WaitFlag = 1; }

void Cmd_Init() {
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_ForwardToServer_f);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}
