// Generated art of the menus: the big font and its kerning table, the title
// pictures, side plaque, menu dots, text-box pieces, class portraits and
// frame, help pages, the player-setup figures, the search picture and the
// menu sounds.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pak_writer.h"

// The kerning table "gfx/menu/fontsize.lmp": 27 rows of 27 signed advances.
std::vector<uint8_t> SampleMenuArt_Kerning();
std::vector<PakMember> SampleMenuArt_Members();
