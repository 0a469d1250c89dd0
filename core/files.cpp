// File system: a thin stand-in until the search path lands. Paths name
// device files directly.
#include "core/files.h"

#include "core/sys.h"
#include "core/zone.h"

int32_t COM_FileSize = -1;

uint8_t* COM_LoadHunkFile(const char* path) {
    int slot;
    int32_t length = Sys_OpenReadFile(path, &slot);
    COM_FileSize = length;
    if (length < 0) return nullptr;
    uint8_t* data = static_cast<uint8_t*>(Hunk_Alloc((int64_t)length + 1, "file"));
    int32_t got = Sys_ReadFile(slot, data, length);
    Sys_CloseFile(slot);
    if (got != length) Sys_FatalError("COM_LoadHunkFile: short read of %s", path);
    data[length] = 0;
    return data;
}
