// Sound services the core and host use.
#pragma once

extern int snd_blocked;

// Raises the sound block count; mixing stops while it is above 0.
void S_BlockSound();
