// File system: loading whole files.
#pragma once

#include <cstdint>

// Length of the file most recently found, -1 after a failed look-up.
extern int32_t COM_FileSize;

// Loads a whole file onto the hunk with a terminating zero byte; null when
// it cannot be found.
uint8_t* COM_LoadHunkFile(const char* path);
