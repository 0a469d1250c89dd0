// Device layer: wave-out. Queued blocks play in order at the format's rate;
// a block's done flag rises once the device has played past its end.
#include "platform/dev_wave.h"

#include <deque>

#include "platform/dev_internal.h"

// Plays wave-out blocks on one open device, keeping a queue of header pointers, each tagged with
// the running byte total at which its block ends. DevWave_Poll compares those totals with the
// bytes played so far, counted by the backend or worked out from device time, and flips the flags
// of finished blocks. A caller opens the device, prepares a header, writes it and waits for its
// done flag before unpreparing it. The caller owns the headers, which must stay in place while
// queued.
struct DevWaveOutDevice {
    uint32_t magic;
    DevWaveFormat format;
    bool backend_audio;      // the backend plays it; else the clock does
    double clock_start;      // device seconds when the clock-played queue last started
    uint64_t played_base;    // bytes played before clock_start
    uint64_t queued_total;   // bytes ever queued
    struct Queued {
        DevWaveHeader* header;
        uint64_t end;        // queued_total after this block
    };
    std::deque<Queued> queue;
};
static constexpr uint32_t WAVE_MAGIC = 0x57415645;
static DevWaveOutDevice* open_device = nullptr;

// The handle is compared with the open device before it is read, so a stale handle gives null
// without being dereferenced.
static DevWaveOutDevice* Dev(DevWaveOut d) { return (d && d == open_device && d->magic == WAVE_MAGIC) ? d : nullptr; }

void Dev_ResetWave() {
    // Queued headers are left untouched here, unlike in DevWave_Reset, so their memory may already
    // be gone.
    if (open_device) {
        if (open_device->backend_audio && Dev_Backend()->audio_close) Dev_Backend()->audio_close();
        delete open_device;
    }
    open_device = nullptr;
}

uint32_t DevWave_Open(DevWaveOut* out, uint32_t device_id, const DevWaveFormat* format) {
    *out = nullptr;
    // With a byte rate of zero the clock would never play anything, so no block would finish.
    if (!format || format->format_tag != DEV_WAVE_FORMAT_PCM || !format->avg_bytes_per_sec) return DEV_WAVERR_BADFORMAT;
    if (Dev_Failing(DEV_PIECE_WAVE_BUSY) || open_device) return DEV_MMSYSERR_ALLOCATED;
    if (Dev_Failing(DEV_PIECE_WAVE_OPEN)) return DEV_MMSYSERR_NODRIVER;
    DevWaveOutDevice* d = new DevWaveOutDevice();
    d->magic = WAVE_MAGIC;
    d->format = *format;
    const DevBackendOps* b = Dev_Backend();
    // A backend without audio, or one that fails to open it, does not fail the call: the clock
    // then plays the blocks.
    d->backend_audio = b->audio_open && b->audio_open(format);
    d->clock_start = Dev_DeviceSeconds();
    open_device = d;
    *out = d;
    return DEV_MMSYSERR_NOERROR;
}

uint32_t DevWave_PrepareHeader(DevWaveOut device, DevWaveHeader* header, uint32_t header_size) {
    if (!Dev(device)) return DEV_MMSYSERR_INVALHANDLE;
    if (!header || header_size < sizeof(DevWaveHeader)) return DEV_MMSYSERR_ERROR;
    header->flags |= DEV_WHDR_PREPARED;
    return DEV_MMSYSERR_NOERROR;
}

uint32_t DevWave_UnprepareHeader(DevWaveOut device, DevWaveHeader* header, uint32_t header_size) {
    if (!Dev(device)) return DEV_MMSYSERR_INVALHANDLE;
    if (!header) return DEV_MMSYSERR_ERROR;
    if (header->flags & DEV_WHDR_INQUEUE) return DEV_WAVERR_STILLPLAYING;
    header->flags &= ~DEV_WHDR_PREPARED;
    return DEV_MMSYSERR_NOERROR;
}

// Bytes the device has played since it was opened.
static uint64_t Played(DevWaveOutDevice* d) {
    if (d->backend_audio) return Dev_Backend()->audio_played();
    double elapsed = Dev_DeviceSeconds() - d->clock_start;
    // At 44100 bytes per second, half a second adds 22050 bytes to the base.
    uint64_t p = d->played_base + (uint64_t)(elapsed > 0 ? elapsed * d->format.avg_bytes_per_sec : 0);
    // The cap keeps idle time from running ahead of what was queued.
    return p < d->queued_total ? p : d->queued_total;
}

void DevWave_Poll() {
    DevWaveOutDevice* d = open_device;
    if (!d) return;
    uint64_t played = Played(d);
    // End totals never fall along the queue, so the first unfinished block ends the search. Blocks
    // of 1000 and 500 bytes end at 1000 and 1500; with 1200 played, only the first is done.
    while (!d->queue.empty() && d->queue.front().end <= played) {
        DevWaveHeader* h = d->queue.front().header;
        h->flags = (h->flags & ~DEV_WHDR_INQUEUE) | DEV_WHDR_DONE;
        d->queue.pop_front();
    }
}

uint32_t DevWave_Write(DevWaveOut device, DevWaveHeader* header, uint32_t header_size) {
    DevWaveOutDevice* d = Dev(device);
    if (!d) return DEV_MMSYSERR_INVALHANDLE;
    if (!header || !(header->flags & DEV_WHDR_PREPARED)) return DEV_WAVERR_UNPREPARED;
    if (Dev_Failing(DEV_PIECE_WAVE_WRITE)) return DEV_MMSYSERR_ERROR;
    // Finished blocks must leave the queue before the test below, or a dry device would look busy
    // and its idle time would count as playing the new block.
    DevWave_Poll();
    if (!d->backend_audio && d->queue.empty()) {
        // The device ran dry: playing starts again from now.
        d->played_base = d->queued_total;
        d->clock_start = Dev_DeviceSeconds();
    }
    header->flags = (header->flags & ~DEV_WHDR_DONE) | DEV_WHDR_INQUEUE;
    // The total grows before the push, so the stored end includes this block.
    d->queued_total += header->buffer_length;
    d->queue.push_back({header, d->queued_total});
    if (d->backend_audio) Dev_Backend()->audio_queue(header->data, header->buffer_length);
    Dev_CaptureAudioBytes(header->data, header->buffer_length);
    return DEV_MMSYSERR_NOERROR;
}

uint32_t DevWave_Reset(DevWaveOut device) {
    DevWaveOutDevice* d = Dev(device);
    if (!d) return DEV_MMSYSERR_INVALHANDLE;
    if (d->backend_audio && Dev_Backend()->audio_reset) Dev_Backend()->audio_reset();
    for (auto& q : d->queue) q.header->flags = (q.header->flags & ~DEV_WHDR_INQUEUE) | DEV_WHDR_DONE;
    d->queue.clear();
    if (!d->backend_audio) {
        // Dropped bytes count as played, so the next block starts from a matching base.
        d->played_base = d->queued_total;
        d->clock_start = Dev_DeviceSeconds();
    }
    return DEV_MMSYSERR_NOERROR;
}

uint32_t DevWave_Close(DevWaveOut device) {
    DevWaveOutDevice* d = Dev(device);
    if (!d) return DEV_MMSYSERR_INVALHANDLE;
    // Nothing is polled here, so the queue must already have been emptied by DevWave_Poll or
    // DevWave_Reset.
    if (!d->queue.empty()) return DEV_WAVERR_STILLPLAYING;
    if (d->backend_audio && Dev_Backend()->audio_close) Dev_Backend()->audio_close();
    d->magic = 0;
    delete d;
    open_device = nullptr;
    return DEV_MMSYSERR_NOERROR;
}
