// Console variables: registration, look-up, setting by name, the console's
// show-and-set, completion and the archived lines of config.cfg.
#include "core/cvar.h"

#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/zone.h"
#include "game/server.h"

Cvar* Cvar_Variables;

// Texts taken by registration and every set live in the zone; a declared
// default registered before memory exists stays where it is and is never
// freed.
static bool Cvar_TextInZone(const char* text) {
    if (!Zone_Main || !text) return false;
    const char* begin = reinterpret_cast<const char*>(Zone_Main);
    return text >= begin && text < begin + Zone_Main->size;
}

// The text each variable was declared with, kept at its first registration so
// a reset can give it back; the variable's own field then holds a zone copy.
struct CvarDefault {
    Cvar* variable;
    char* text;
};
static constexpr int CVAR_MAX_DEFAULTS = 1024;
static CvarDefault cvar_defaults[CVAR_MAX_DEFAULTS];
static int cvar_default_count;

static void Cvar_RememberDefault(Cvar* variable) {
    for (int i = 0; i < cvar_default_count; i++)
        if (cvar_defaults[i].variable == variable) return;
    if (cvar_default_count < CVAR_MAX_DEFAULTS) cvar_defaults[cvar_default_count++] = {variable, variable->text};
}

void Cvar_ResetVariables() {
    for (int i = 0; i < cvar_default_count; i++) {
        Cvar* v = cvar_defaults[i].variable;
        v->text = cvar_defaults[i].text;
        v->value = COM_Atof(v->text);
        v->next = nullptr;
    }
    Cvar_Variables = nullptr;
}

Cvar* Cvar_Find(const char* name) {
    if (!name) return nullptr;
    for (Cvar* v = Cvar_Variables; v; v = v->next)
        if (!COM_Strcmp(name, v->name)) return v;
    return nullptr;
}

float Cvar_GetValue(const char* name) {
    const Cvar* v = Cvar_Find(name);
    return v ? COM_Atof(v->text) : 0.0f;
}

const char* Cvar_GetString(const char* name) {
    const Cvar* v = Cvar_Find(name);
    return v ? v->text : "";
}

const char* Cvar_Complete(const char* partial) {
    if (!partial || !*partial) return nullptr;
    const int32_t length = COM_Strlen(partial);
    for (const Cvar* v = Cvar_Variables; v; v = v->next)
        if (!COM_Strncmp(partial, v->name, length)) return v->name;
    return nullptr;
}

void Cvar_RegisterVariable(Cvar* variable) {
    if (Cvar_Find(variable->name)) {
        Con_Printf("Can't register variable %s, allready defined\n", variable->name);
        return;
    }
    if (Cmd_IsCommand(variable->name)) {
        Con_Printf("Cvar_RegisterVariable: %s is a command\n", variable->name);
        return;
    }
    Cvar_RememberDefault(variable);
    if (Zone_Main) variable->text = Cmd_CopyString(variable->text);
    variable->value = COM_Atof(variable->text);
    variable->next = Cvar_Variables;
    Cvar_Variables = variable;
}

void Cvar_Set(const char* name, const char* text) {
    Cvar* v = Cvar_Find(name);
    if (!v) {
        Con_Printf("Cvar_Set: variable %s not found\n", name);
        return;
    }
    if (!text) text = "";
    const bool changed = COM_Strcmp(v->text, text) != 0;

    // The copy comes first: the new text may be the variable's own.
    char* old = v->text;
    v->text = Cmd_CopyString(text);
    v->value = COM_Atof(v->text);
    if (Cvar_TextInZone(old)) Z_Free(old);

    if (v->server && changed && SV_State.active)
        Host_PrintToAllClients("\"%s\" changed to \"%s\"\n", v->name, v->text);
}

void Cvar_SetValue(const char* name, float value) {
    // Large enough for the "%f" text of every float, so nothing is cut.
    char text[64];
    snprintf(text, sizeof text, "%f", (double)value);
    Cvar_Set(name, text);
}

int Cvar_ConsoleCommand() {
    Cvar* v = Cvar_Find(Cmd_Argv(0));
    if (!v) return 0;
    if (Cmd_Argc() == 1) {
        Con_Printf("\"%s\" is \"%s\"\n", v->name, v->text);
        return 1;
    }
    Cvar_Set(v->name, Cmd_Argv(1));
    return 1;
}

void Cvar_WriteArchived(FILE* stream) {
    for (const Cvar* v = Cvar_Variables; v; v = v->next) {
        if (!v->archive) continue;
        // The line is run as command text again: a double quote would end
        // the value early and a newline would end the line, letting the rest
        // of the value run as commands. Both are left out.
        fprintf(stream, "%s \"", v->name);
        for (const char* c = v->text; *c; c++)
            if (*c != '"' && *c != '\n') fputc(*c, stream);
        fputs("\"\n", stream);
    }
}
