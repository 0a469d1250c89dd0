// Wave-out driver: a thin stand-in until sound lands; only the block count.
#include "sound/sound.h"

int snd_blocked;

void S_BlockSound() { snd_blocked++; }
