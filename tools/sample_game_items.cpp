// The sample game's items part (see tools/sample_game.h).
#include "tools/sample_game.h"

void SampleGame_DeclareItemFields(ProgsAsm*) {}

void SampleGame_AddItems(ProgsCode& c) {
    for (const char* hook : {"precache", "player_spawn", "pre_think", "post_think"}) {
        c.Begin((std::string("items") + "_" + hook).c_str());
        c.End();
    }
}
