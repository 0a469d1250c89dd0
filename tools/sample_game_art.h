// The sample game's models and sounds; SampleGameArt_Members (tools/sample_game.h)
// gathers both for the pack.
//
// Model conventions (each faces +x; units are the level's):
// - models/player.mdl: origin at the middle of the player's box; feet at z
//   -24, the hood's tip at about +33, the eye at +22. Frame 16 lies on its
//   back along -x, its body within z -24 .. about -4.
// - models/brute.mdl: origin likewise; feet at -24, the hump at about +28,
//   claws reaching about 22 ahead and 18 to each side. Frame 23 lies on its
//   belly along +x.
// - models/wisp.mdl: origin at the orb's middle (an orb of radius 6), wings
//   about 18 to each side, within z -12 .. 10 (its flying box's floor is 12
//   below); frame 13 lies on that floor.
// - models/w_wand.mdl: in the eye's own space (+x ahead, +y left, +z up),
//   held low and right, its crystal 20 to 27 ahead.
// - models/bolt.mdl: 14 long along x around its origin, 6 across, fins 9
//   across at its tail; flags give it the client's glow trail.
// - the pick-ups: origin 16 above the floor (as the levels place them), the
//   model from z -10 to about +9, so the renderer's bob (5.5 each way)
//   never takes it under the floor; they spin (the renderer's rotate flag).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pak_writer.h"

// The model flag for the client's glow trail: teal-blue sparks rising from
// the missile's path, with a moving light.
constexpr int32_t SAMPLE_ART_GLOW_TRAIL = 1 << 22;

std::vector<PakMember> SampleGameArt_Models();
std::vector<PakMember> SampleGameArt_Sounds();
