// Wave-out driver: a 131,072-byte ring of 16-bit stereo samples at 11025 Hz,
// cut into 64 blocks of 2048 bytes handed to the device in ring order, at most
// 8 outstanding. No callback and no thread: every mix first retires the
// blocks the device has played, then queues new ones.
#pragma once

#include <cstdint>

#include "platform/dev_wave.h"

// The output device state the sound core and the mixer read.
struct DmaState {
    int32_t game_alive;
    int32_t sound_alive;
    int32_t split_buffer;
    int32_t channels;
    int32_t samples;           // single 16-bit values in the ring, both channels counted
    int32_t submission_chunk;
    int32_t sample_position;
    int32_t sample_bits;
    int32_t speed;
    uint8_t* buffer;
};

constexpr int WAV_BUFFERS = 64;
constexpr int WAV_MASK = WAV_BUFFERS - 1;
constexpr int WAV_BUFFER_SIZE = 2048;
constexpr int WAV_RING_SIZE = WAV_BUFFERS * WAV_BUFFER_SIZE;

// The sound core's device state: the wave-out one, a simulated one, or null.
extern DmaState* snd_dma;
extern DmaState snd_wave_dma;
extern int snd_blocked;
extern int32_t snd_blocks_sent;
extern int32_t snd_blocks_done;
extern int32_t snd_device_open;
extern DevWaveHeader* snd_headers;

int S_InitDevice();
int S_OpenWaveOut();
int S_GetDevicePos();
void S_SubmitBlocks();
void S_FreeWaveOut();
void S_ShutdownDevice();
// Closes the device and forgets every open and retry state, as at program start (tests).
void S_ResetDeviceState();
void S_BlockSound();
void S_UnblockSound();
void S_AcquireDevice();
void S_ReleaseDevice();
