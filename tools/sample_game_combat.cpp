// The sample game's combat part (see tools/sample_game.h).
#include "tools/sample_game.h"

void SampleGame_DeclareCombatFields(ProgsAsm*) {}

void SampleGame_AddCombat(ProgsCode& c) {
    for (const char* hook : {"precache", "player_spawn", "pre_think", "post_think"}) {
        c.Begin((std::string("combat") + "_" + hook).c_str());
        c.End();
    }
}
