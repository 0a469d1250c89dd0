// Console variables: named settings kept as text with their numeric value.
// Each module declares its variables statically and registers them at
// start-up; names match exactly.
#pragma once

#include <cstdint>
#include <cstdio>

struct Cvar {
    const char* name;   // the owner's string, not copied
    char* text;         // the default until registered, then a zone copy
    int32_t archive;    // written to config.cfg
    int32_t server;     // changes are announced to every client
    float value;        // COM_Atof of text
    Cvar* next;
};

// Newest first.
extern Cvar* Cvar_Variables;

void Cvar_RegisterVariable(Cvar* variable);
// Unregisters every variable and gives each its declared text and value back,
// without reading the zone (which may be gone): tests and fuzzing start again.
void Cvar_ResetVariables();
Cvar* Cvar_Find(const char* name);
// The text parsed again; 0 when there is no such variable.
float Cvar_GetValue(const char* name);
// "" when there is no such variable.
const char* Cvar_GetString(const char* name);
// Name of the first variable, newest first, that begins with the text; null
// for none or an empty text.
const char* Cvar_Complete(const char* partial);
void Cvar_Set(const char* name, const char* text);
// Sets the "%f" text of the number.
void Cvar_SetValue(const char* name, float value);
// Shows or sets the variable named by the running line's first word; 0 when
// no variable has that name.
int Cvar_ConsoleCommand();
// One line name "text" per archived variable, newest first, as config text.
void Cvar_WriteArchived(FILE* stream);
