// Set-up shared by the model loaders' fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The device, a 32 MB heap and the model table; gives the low mark to free
// back to after every input.
inline int32_t FuzzModel_Setup() {
    constexpr int32_t memory = 32 * 1024 * 1024;
    DevTest_Reset(nullptr);
    // Fatal errors end quietly: the dedicated path, whose console goes
    // nowhere, and no counter, so it does not wait for a key.
    Sys_IsDedicated = 1;
    DevTest_SetFailing(DEV_PIECE_COUNTER, true);
    static const char* argv[] = {""};
    COM_InitArgv(1, argv);
    COM_InitByteOrder();
    Memory_Init(std::malloc(memory), memory);
    Mod_Init();
    return Hunk_CurrentLowMark();
}
