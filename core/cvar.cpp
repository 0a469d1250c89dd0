// Console variables. A thin stand-in until the variables land: registration,
// look-up and setting by name.
#include "core/cvar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static Cvar* cvar_list;
// Texts set by name; kept for the life of the process.
static std::vector<std::string*>& cvar_texts = *new std::vector<std::string*>;

void Cvar_RegisterVariable(Cvar* variable) {
    if (Cvar_Find(variable->name)) return;
    variable->value = (float)atof(variable->text);
    variable->next = cvar_list;
    cvar_list = variable;
}

Cvar* Cvar_Find(const char* name) {
    for (Cvar* v = cvar_list; v; v = v->next)
        if (!strcmp(v->name, name)) return v;
    return nullptr;
}

float Cvar_GetValue(const char* name) {
    Cvar* v = Cvar_Find(name);
    return v ? (float)atof(v->text) : 0.0f;
}

const char* Cvar_GetString(const char* name) {
    Cvar* v = Cvar_Find(name);
    return v ? v->text : "";
}

void Cvar_Set(const char* name, const char* text) {
    Cvar* v = Cvar_Find(name);
    if (!v) return;
    std::string* copy = new std::string(text);
    cvar_texts.push_back(copy);
    v->text = copy->data();
    v->value = (float)atof(v->text);
}

void Cvar_SetValue(const char* name, float value) {
    char text[32];
    snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}
