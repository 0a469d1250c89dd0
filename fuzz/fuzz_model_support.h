// Set-up shared by the model loaders' fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// One input of a loader's target, as the model `name`. Inputs over 1 MB are
// passed over. The set-up runs once (then `more_setup`, whose allocations
// stay); the bytes go into a block of exactly their size, so any read past it
// is caught. `load`(model, bytes, size) loads and checks them; a refused input
// ends in a fatal error, thrown under the test hooks. `after`(model, refused)
// gives the model back; the hunk then returns to the mark of the set-up.
template <typename Load, typename After>
int FuzzModel_Input(const uint8_t* data, size_t size, const char* name, void (*more_setup)(), Load load, After after) {
    static int32_t low_mark = -1;
    if (size > (1 << 20)) return 0;
    if (low_mark < 0) {
        low_mark = FuzzModel_Setup();
        if (more_setup) more_setup();
        low_mark = Hunk_CurrentLowMark();
    }
    std::vector<uint8_t> file(data, data + size);
    Model* m = Mod_ForName(name);
    bool refused = false;
    try {
        load(m, file.data(), (int32_t)size);
    } catch (const DeviceExit&) {
        refused = true;
        FuzzModel_Refused();
    }
    after(m, refused);
    Hunk_FreeToLowMark(low_mark);
    Check(Hunk_LowUsed == low_mark);
    return 0;
}
