// Console variables.
#pragma once

#include <cstdint>

struct Cvar {
    const char* name;
    char* text;
    int32_t archive;
    int32_t server;
    float value;
    Cvar* next;
};

void Cvar_RegisterVariable(Cvar* variable);
Cvar* Cvar_Find(const char* name);
float Cvar_GetValue(const char* name);
const char* Cvar_GetString(const char* name);
void Cvar_Set(const char* name, const char* text);
void Cvar_SetValue(const char* name, float value);
