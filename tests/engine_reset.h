// Puts the engine back as it was at program start, so a test program runs
// whole in one process: each subsystem keeps the first values of its own
// globals and closes what its modules hold open.
#pragma once

#include "client/client.h"
#include "core/host.h"
#include "game/server.h"
#include "net/net.h"
#include "render/render.h"
#include "screen/screen.h"
#include "sound/sound.h"

// Gives every subsystem its first state back, reading nothing in the heap (a test
// may have freed it already). The core goes last: its variable and command lists
// are emptied after every module's own values are back.
inline void TestEngine_ResetState() {
    S_ResetState();
    Screen_ResetState();
    NET_ResetState();
    SV_ResetState();
    CL_ResetState();
    R_ResetState();
    Core_ResetState();
}

// Keeps the subsystems' first values; runs once, before any test changes them.
inline void TestEngine_KeepFirstValues() {
    static bool kept = false;
    if (kept) return;
    kept = true;
    TestEngine_ResetState();
}
