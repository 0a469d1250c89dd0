// Wave-out driver.
#include "sound/snd_win.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "sound/sound.h"

// Runs the wave-out device for the sound core through one ring that is cut into blocks, each with
// its own prepared header. S_AcquireDevice and S_ReleaseDevice count their users, so that the
// first request opens the device and the last release closes it. Once it is open, S_GetDevicePos
// tells the mixer where the queued sound ends, and S_SubmitBlocks retires played blocks and queues
// the next ones. The two block counters tie these together, and S_FreeWaveOut is the common way
// out for open errors, write errors, shutdown and reset.
DmaState* snd_dma;
DmaState snd_wave_dma;
int snd_blocked;
// Both counters run on past the ring, and their low six bits pick the header: block 70 uses header
// 6. Their difference is the number of blocks the device still holds.
int32_t snd_blocks_sent;
int32_t snd_blocks_done;
int32_t snd_device_open;
DevWaveHeader* snd_headers;

static DevWaveOut snd_wave_out;
static uint8_t* snd_ring;
static int32_t snd_sample_shift;
static int32_t snd_first_start = 1;
static int32_t snd_device_worked;
static int32_t snd_wave_only;
static int32_t snd_device_requests;

int S_InitDevice() {
    snd_wave_only = COM_CheckParm("-wavonly") != 0;
    snd_device_open = 0;
    // The first call tries the device; later ones try again only if the last attempt worked. After
    // a failed first start both flags are 0, so the message box does not come back.
    if (snd_first_start || snd_device_worked) {
        snd_device_worked = S_OpenWaveOut();
        if (snd_device_worked) {
            if (snd_first_start) Con_PrintfNoRedraw("Wave sound initialized\n");
        } else {
            Con_PrintfNoRedraw("Wave sound failed to init\n");
        }
    }
    snd_first_start = 0;
    return snd_device_open;
}

int S_OpenWaveOut() {
    snd_blocks_sent = snd_blocks_done = 0;
    snd_dma = &snd_wave_dma;
    snd_wave_dma.channels = 2;
    snd_wave_dma.sample_bits = 16;
    snd_wave_dma.speed = 11025;

    DevWaveFormat format{};
    format.format_tag = DEV_WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samples_per_sec = 11025;
    format.bits_per_sample = 16;
    // 2 channels * 16 bits / 8 = 4 bytes a frame, hence 11025 * 4 = 44100 bytes a second.
    format.block_align = format.channels * format.bits_per_sample / 8;
    format.avg_bytes_per_sec = format.samples_per_sec * format.block_align;
    format.extra_size = 0;

    for (;;) {
        uint32_t result = DevWave_Open(&snd_wave_out, DEV_WAVE_MAPPER, &format);
        if (result == DEV_MMSYSERR_NOERROR) break;
        if (result != DEV_MMSYSERR_ALLOCATED) {
            Con_PrintfNoRedraw("waveOutOpen failed\n");
            return 0;
        }
        int answer = DevWin_MessageBox(nullptr,
                                       u"The sound hardware is in use by another app.\n\nSelect Retry to try to start "
                                       u"sound again or Cancel to run Torvi II with no sound.",
                                       u"Sound not available", DEV_MB_RETRYCANCEL | DEV_MB_ICONWARNING | DEV_MB_SETFOREGROUND);
        if (answer != DEV_IDRETRY) {
            Con_PrintfNoRedraw("waveOutOpen failure;\n  hardware already in use\n");
            return 0;
        }
    }

    snd_ring = static_cast<uint8_t*>(DevSys_LocalAlloc(DEV_LMEM_MOVEABLE, WAV_RING_SIZE));
    if (!snd_ring) {
        Con_PrintfNoRedraw("Sound: Out of memory.\n");
        S_FreeWaveOut();
        return 0;
    }
    memset(snd_ring, 0, WAV_RING_SIZE);
    snd_headers = static_cast<DevWaveHeader*>(DevSys_LocalAlloc(DEV_LMEM_MOVEABLE, sizeof(DevWaveHeader) * WAV_BUFFERS));
    if (!snd_headers) {
        Con_PrintfNoRedraw("Sound: Failed to Alloc header.\n");
        S_FreeWaveOut();
        return 0;
    }
    memset(snd_headers, 0, sizeof(DevWaveHeader) * WAV_BUFFERS);
    for (int i = 0; i < WAV_BUFFERS; i++) {
        snd_headers[i].data = reinterpret_cast<char*>(snd_ring + i * WAV_BUFFER_SIZE);
        snd_headers[i].buffer_length = WAV_BUFFER_SIZE;
        if (DevWave_PrepareHeader(snd_wave_out, &snd_headers[i], sizeof(DevWaveHeader)) != DEV_MMSYSERR_NOERROR) {
            Con_PrintfNoRedraw("Sound: failed to prepare wave headers\n");
            S_FreeWaveOut();
            return 0;
        }
    }

    snd_wave_dma.sound_alive = 1;
    snd_wave_dma.split_buffer = 0;
    // Counts single 16-bit values: 131072 / 2 = 65536. It must stay a power of two, because
    // S_GetDevicePos wraps with samples - 1 as a mask.
    snd_wave_dma.samples = WAV_RING_SIZE / 2;
    snd_wave_dma.sample_position = 0;
    snd_wave_dma.submission_chunk = 1;
    snd_wave_dma.buffer = snd_ring;
    snd_sample_shift = 1;
    snd_device_open = 1;
    return 1;
}

int S_GetDevicePos() {
    if (!snd_device_open) return 0;
    // The end of the last block queued, in single samples.
    uint32_t bytes = (uint32_t)snd_blocks_sent * WAV_BUFFER_SIZE;
    // After 8 blocks this is 8 * 2048 / 2 = 8192; after 64 blocks 65536 wraps to 0.
    return (int)((bytes >> snd_sample_shift) & (uint32_t)(snd_wave_dma.samples - 1));
}

void S_SubmitBlocks() {
    if (!snd_device_open) return;
    for (;;) {
        if (snd_blocks_done == snd_blocks_sent) {
            Con_DevPrintf("Sound overrun\n");
            break;
        }
        // Blocks finish in ring order, so the first one without the done flag ends the search.
        if (!(snd_headers[snd_blocks_done & WAV_MASK].flags & DEV_WHDR_DONE)) break;
        snd_blocks_done++;
    }
    // With a shift of 1 the loop stops when 8 blocks are outstanding, since 8 >> 1 is 4. From an
    // empty queue one call therefore writes 8 blocks.
    while (((uint32_t)(snd_blocks_sent - snd_blocks_done) >> snd_sample_shift) < 4) {
        DevWaveHeader* h = &snd_headers[snd_blocks_sent & WAV_MASK];
        snd_blocks_sent++;
        if (DevWave_Write(snd_wave_out, h, sizeof(DevWaveHeader)) != DEV_MMSYSERR_NOERROR) {
            Con_PrintfNoRedraw("Failed to write block to device\n");
            S_FreeWaveOut();
            return;
        }
    }
}

void S_FreeWaveOut() {
    if (snd_wave_out) {
        // The reset hands back the blocks still queued; wave-out neither unprepares a queued
        // header nor closes while buffers are playing.
        DevWave_Reset(snd_wave_out);
        if (snd_headers)
            for (int i = 0; i < WAV_BUFFERS; i++) DevWave_UnprepareHeader(snd_wave_out, &snd_headers[i], sizeof(DevWaveHeader));
        DevWave_Close(snd_wave_out);
    }
    DevSys_LocalFree(snd_headers);
    DevSys_LocalFree(snd_ring);
    snd_wave_out = nullptr;
    snd_headers = nullptr;
    snd_ring = nullptr;
    snd_device_open = 0;
}

void S_ShutdownDevice() { S_FreeWaveOut(); }

void S_ResetDeviceState() {
    S_FreeWaveOut();
    S_ResetCoreState();
    snd_dma = nullptr;
    snd_wave_dma = DmaState{};
    snd_blocked = 0;
    snd_blocks_sent = snd_blocks_done = 0;
    snd_sample_shift = 0;
    snd_first_start = 1;
    snd_device_worked = 0;
    snd_wave_only = 0;
    snd_device_requests = 0;
}

void S_BlockSound() {
    // Calls nest, and only the outermost one resets the device, which drops what was queued.
    if (snd_blocked++ == 0 && snd_wave_out) DevWave_Reset(snd_wave_out);
}

void S_UnblockSound() { snd_blocked--; }

void S_AcquireDevice() {
    if (snd_device_requests++ == 0) S_InitDevice();
}

void S_ReleaseDevice() {
    if (--snd_device_requests > 0) return;
    snd_device_requests = 0;
    if (snd_dma && snd_dma->buffer) memset(snd_dma->buffer, 0, (size_t)snd_dma->samples * 2);
    S_FreeWaveOut();
}
