// Generated art of the status bar and the inventory: the top and bottom bar
// panels, the mana vials, health chain and gem, armour pieces, rings and
// their charge bars, the scoreboard's title, the flashing icons of active rings
// and artifacts, the item icons with their selection frame and count digits,
// and the intermission pictures. Plain shapes in the sample palette's ramps;
// and the sounds of the sliding bar and the inventory: short glides.
#pragma once

#include <vector>

#include "tools/pak_writer.h"

std::vector<PakMember> SampleSbarArt_Pictures();
std::vector<PakMember> SampleSbarArt_Sounds();
