// Generated art of the temporary entities and client effects: the sprites of
// puffs, flashes and explosions, the debris, bone and beam-segment models,
// and the impact and explosion sounds.
#pragma once

#include <vector>

#include "tools/pak_writer.h"

std::vector<PakMember> SampleFxArt_Members();
