// The sounds the engine asks for by name and the sample program plays for
// the player's movement, each synthesised: wind under the sky, the impact
// ticks and ricochets and the explosion of the temporary effects, the water
// splash, the landing thud and the player's jump and landing.
#pragma once

#include <vector>

#include "tools/pak_writer.h"

// The sounds by pack path ("sound/...").
std::vector<PakMember> SampleSounds_Members();

// Paths below "sound/" of the player's jump and hard landing (the sample
// program plays them) and of the engine's own splash and landing sounds
// (the program precaches them, so the server can start them).
extern const char* const SAMPLE_SOUND_JUMP;
extern const char* const SAMPLE_SOUND_LAND;
extern const char* const SAMPLE_SOUND_SPLASH;
extern const char* const SAMPLE_SOUND_THUD;
