// Sound: a thin stand-in until sound lands; only the block count.
#include "sound/sound.h"

int snd_blocked;

void S_BlockSound() { snd_blocked++; }
void S_Init() {}
void S_Update(const float* origin, const float* forward, const float* right, const float* up) {}
void S_Shutdown() {}
void S_LocalSound(const char* sound) {}
