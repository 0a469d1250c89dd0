// Console text output.
#pragma once

#include "platform/dev_sys.h"

void Con_Printf(const char* format, ...) DEV_PRINTF(1, 2);
// Prints only while the developer variable is non-zero.
void Con_DevPrintf(const char* format, ...) DEV_PRINTF(1, 2);
// Prints without letting the screen redraw.
void Con_PrintfNoRedraw(const char* format, ...) DEV_PRINTF(1, 2);
