// Console text output. Until the console lands this is a thin stand-in: text
// goes to the system console (a dedicated server's output) or, interactive,
// to standard output.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/sys.h"

static void Con_Emit(const char* format, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    if (Sys_IsDedicated) {
        Sys_WriteConsoleText("%s", text);
    } else {
        fputs(text, stdout);
        fflush(stdout);
    }
}

void Con_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Con_Emit(format, args);
    va_end(args);
}

void Con_DevPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Con_Emit(format, args);
    va_end(args);
}

void Con_PrintfNoRedraw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Con_Emit(format, args);
    va_end(args);
}
