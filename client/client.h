// Client services the core and host use.
#pragma once

#include <cstdint>

struct ClientState {
    int32_t paused;
};
extern ClientState cl;

// Deletes the working level-state files ("*.gip") of a directory given with
// its trailing separator, or of the game directory when null.
void CL_DeleteSaveFiles(const char* directory);
