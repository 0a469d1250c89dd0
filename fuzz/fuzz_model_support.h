// Set-up shared by the model loaders' fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "platform/dev_test.h"
#define ENGINE_FIXTURE_NO_GTEST
#include "tests/engine_fixture.h"

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The device, a 32 MB heap and the model table; gives the low mark to free
// back to after every input. Fatal errors end quietly: the dedicated path,
// whose console goes nowhere, without a counter to wait on.
inline int32_t FuzzModel_Setup() {
    TestEngineOptions options;
    options.memory = 32 * 1024 * 1024;
    options.filesystem = false;
    options.console = false;
    options.virtual_clock = false;
    TestEngine_Start(options);
    Mod_Init();
    return Hunk_CurrentLowMark();
}

// After a refused input: the next one takes the first-error path again.
inline void FuzzModel_Refused() { TestEngine_ResetErrors(); }
