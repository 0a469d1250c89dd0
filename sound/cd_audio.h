// CD music: the device has no drive, so every operation accepts its
// arguments and does nothing; start-up reports success.
#pragma once

#include <cstdint>

int CDAudio_Init();
void CDAudio_Play(uint8_t track, bool looping);
void CDAudio_Stop();
void CDAudio_Pause();
void CDAudio_Resume();
void CDAudio_Update();
void CDAudio_Shutdown();
int CDAudio_HandleDeviceMessage(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
