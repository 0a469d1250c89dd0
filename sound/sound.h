// Sound and music services the core and the host use.
#pragma once

#include "sound/cd_audio.h"

extern int snd_blocked;

// Raises the sound block count; mixing stops while it is above 0.
void S_BlockSound();
void S_Init();
void S_Update(const float* origin, const float* forward, const float* right, const float* up);
void S_Shutdown();
void S_LocalSound(const char* sound);
