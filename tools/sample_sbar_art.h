// Generated art of the status bar and the inventory: the top and bottom bar
// panels, the mana vials, health chain and gem, armour pieces, rings and
// their charge bars, the scoreboard's title, the flashing icons of active rings
// and artifacts, the item icons with their selection frame and count digits,
// and the intermission pictures, in the sample palette's ramps; the wad's
// big digits and warning icons; and the sounds of the sliding bar and the
// inventory: short glides.
#pragma once

#include <vector>

#include "tools/pak_writer.h"
#include "tools/wad_writer.h"

std::vector<PakMember> SampleSbarArt_Pictures();
std::vector<PakMember> SampleSbarArt_Sounds();
// The wad's pictures of the bar and screen: the big digits, minus, colon and
// slash ("num_0" .. "num_slash", 13 x 24) and the icons "ram", "net" and
// "turtle" (24 x 24).
void SampleSbarArt_AddWadPictures(WadWriter* wad);
