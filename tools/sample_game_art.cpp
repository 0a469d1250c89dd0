// The sample game's models and sounds, in the pack's order.
#include "tools/sample_game_art.h"

#include "tools/sample_game.h"

std::vector<PakMember> SampleGameArt_Members() {
    std::vector<PakMember> out = SampleGameArt_Models();
    for (PakMember& m : SampleGameArt_Sounds()) out.push_back(std::move(m));
    return out;
}
