// Generated art of the menus: the big font and its kerning table, the title
// pictures, side plaque, menu dots, text-box pieces, class portraits and
// frame, help pages, the player-setup figures, the search and video-mode
// pictures, the pause and loading plaques and the menu sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pak_writer.h"

// The kerning table "gfx/menu/fontsize.lmp": 27 rows of 27 signed advances.
std::vector<uint8_t> SampleMenuArt_Kerning();
std::vector<PakMember> SampleMenuArt_Members();
// A w x h plate of palette ramp `ramp` with `text` (capitals, '/' and
// spaces) centred on it in the big font: the menus' titles and the like.
std::vector<uint8_t> SampleMenuArt_Plate(const std::string& text, int ramp, int w, int h);
// The screen's plaques: "gfx/menu/paused.lmp" and "gfx/menu/loading.lmp"
// (the loading plaque's troughs lie under the screen's progress bars).
std::vector<PakMember> SampleMenuArt_Plaques();
