// Device layer: waveform-audio output without a callback. Blocks are queued
// with DevWave_Write and marked done (DEV_WHDR_DONE) as the device plays them;
// the engine polls the flags. The device plays at the real rate of its format
// in device time: the SDL backend through a queued audio stream, the headless
// one by the clock (and, when asked, into a WAV file).
#pragma once

#include "platform/dev_sys.h"

struct DevWaveOutDevice;
typedef DevWaveOutDevice* DevWaveOut;

struct DevWaveFormat {
    uint16_t format_tag;       // 1 = PCM
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
};
enum : uint16_t { DEV_WAVE_FORMAT_PCM = 1 };

struct DevWaveHeader {
    char* data;
    uint32_t buffer_length;
    uint32_t bytes_recorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    DevWaveHeader* next;
    uintptr_t reserved;
};
enum : uint32_t { DEV_WHDR_DONE = 0x01, DEV_WHDR_PREPARED = 0x02, DEV_WHDR_BEGINLOOP = 0x04,
                  DEV_WHDR_ENDLOOP = 0x08, DEV_WHDR_INQUEUE = 0x10 };

// Results: 0 success.
enum : uint32_t { DEV_MMSYSERR_NOERROR = 0, DEV_MMSYSERR_ERROR = 1, DEV_MMSYSERR_BADDEVICEID = 2,
                  DEV_MMSYSERR_ALLOCATED = 4, DEV_MMSYSERR_INVALHANDLE = 5, DEV_MMSYSERR_NODRIVER = 6,
                  DEV_WAVERR_BADFORMAT = 32, DEV_WAVERR_STILLPLAYING = 33, DEV_WAVERR_UNPREPARED = 34 };
enum : uint32_t { DEV_WAVE_MAPPER = 0xFFFFFFFFu };

uint32_t DevWave_Open(DevWaveOut* out, uint32_t device_id, const DevWaveFormat* format);
uint32_t DevWave_PrepareHeader(DevWaveOut device, DevWaveHeader* header, uint32_t header_size);
uint32_t DevWave_UnprepareHeader(DevWaveOut device, DevWaveHeader* header, uint32_t header_size);
uint32_t DevWave_Write(DevWaveOut device, DevWaveHeader* header, uint32_t header_size);
uint32_t DevWave_Reset(DevWaveOut device);
uint32_t DevWave_Close(DevWaveOut device);
// Brings the done flags up to date; the device layer also calls it on every
// clock read, sleep and message pump, so the engine need not.
void DevWave_Poll();
