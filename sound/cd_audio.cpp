// CD music without a device.
#include "sound/cd_audio.h"

// Keeps music calls harmless with empty bodies; the two functions with a result return a constant
// 0.
int CDAudio_Init() { return 0; }
void CDAudio_Play(uint8_t track, bool looping) {}
void CDAudio_Stop() {}
void CDAudio_Pause() {}
void CDAudio_Resume() {}
void CDAudio_Update() {}
void CDAudio_Shutdown() {}
int CDAudio_HandleDeviceMessage(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) { return 0; }
