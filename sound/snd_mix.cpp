// The mixer: channels are added into a 32-bit stereo paint buffer a chunk at
// a time, then scaled by the master volume, clamped and written into the
// device's ring. Integer only; nothing is allocated per chunk.
#include <cstring>

#include "core/common.h"
#include "sound/snd_win.h"
#include "sound/sound.h"

// Mixes sound from mix_time up to a given end time. S_PaintChannels works in pieces no longer than
// paint_buffer: it clears the piece, lets S_PaintChannel8 or S_PaintChannel16 add each audible
// channel, and has S_TransferPaintBuffer write the sums to the ring. The transfer takes mix_time
// as the piece's first frame, so mix_time moves on only afterwards. S_BuildScaleTable has to run
// before 8-bit samples are painted, since they get their volume from snd_scale_table.
PaintFrame paint_buffer[PAINT_BUFFER_SIZE];
int32_t snd_scale_table[32][256];

// Rows are volumes in steps of 8, columns the sample byte read as signed: byte 0xFF (-1) in row 31
// gives -248. Results are in 16-bit scale, matching what S_PaintChannel16 adds.
void S_BuildScaleTable() {
    for (int v = 0; v < 32; v++)
        for (int b = 0; b < 256; b++) snd_scale_table[v][b] = (int32_t)(int8_t)(uint8_t)b * v * 8;
}

void S_PaintChannel8(SoundChannel* ch, SfxCache* sc, int32_t count, int32_t offset) {
    // The cap is written back to the channel and keeps the row index, 255 >> 3 = 31, inside the
    // table. Volumes 1 to 7 fall in row 0 and are silent.
    if (ch->leftvol > 255) ch->leftvol = 255;
    if (ch->rightvol > 255) ch->rightvol = 255;
    const int32_t* lscale = snd_scale_table[ch->leftvol >> 3];
    const int32_t* rscale = snd_scale_table[ch->rightvol >> 3];
    const uint8_t* sfx = SfxCache_Data(sc) + ch->pos;
    PaintFrame* out = paint_buffer + offset;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t b = sfx[i];
        out[i].left += lscale[b];
        out[i].right += rscale[b];
    }
    ch->pos += count;
}

void S_PaintChannel16(SoundChannel* ch, SfxCache* sc, int32_t count, int32_t offset) {
    // Merged statics carry summed volumes: the products need 64 bits.
    const int64_t leftvol = ch->leftvol;
    const int64_t rightvol = ch->rightvol;
    const int16_t* sfx = reinterpret_cast<const int16_t*>(SfxCache_Data(sc)) + ch->pos;
    PaintFrame* out = paint_buffer + offset;
    // Volumes past what a sample can carry wrap the 32-bit sums, as on the device.
    for (int32_t i = 0; i < count; i++) {
        const int64_t v = sfx[i];
        // Volume 256 would be full scale: sample 16384 at 255 adds 16320.
        out[i].left = (int32_t)((uint32_t)out[i].left + (uint32_t)((v * leftvol) >> 8));
        out[i].right = (int32_t)((uint32_t)out[i].right + (uint32_t)((v * rightvol) >> 8));
    }
    ch->pos += count;
}

static inline int32_t S_ScaleClamp(int32_t v, int32_t factor) {
    // A factor of 256 is unity: a sum of 40000 comes out as 32767, at factor 128 as 20000.
    const int64_t s = ((int64_t)v * factor) >> 8;
    if (s > 32767) return 32767;
    if (s < -32768) return -32768;
    return (int32_t)s;
}

void S_WriteStereo16Run(int16_t* out, const PaintFrame* in, int32_t count, int32_t factor) {
    for (int32_t i = 0; i < count; i++) {
        out[2 * i] = (int16_t)S_ScaleClamp(in[i].left, factor);
        out[2 * i + 1] = (int16_t)S_ScaleClamp(in[i].right, factor);
    }
}

static int32_t S_VolumeFactor() { return COM_SaturateInt(volume.value * 256.0); }

void S_TransferStereo16(int32_t endtime) {
    const int32_t factor = S_VolumeFactor();
    const int32_t frames = snd_dma->samples >> 1;
    int16_t* ring = reinterpret_cast<int16_t*>(snd_dma->buffer);
    const PaintFrame* in = paint_buffer;
    int32_t t = mix_time;
    while (t < endtime) {
        // The mask works as a remainder only if frames is a power of two. With 4096 frames, t 4090
        // and endtime 4110, the first run is 6 frames up to the ring's end, the second 14 from its
        // start.
        const int32_t start = t & (frames - 1);
        int32_t run = frames - start;
        if (run > endtime - t) run = endtime - t;
        S_WriteStereo16Run(ring + 2 * start, in, run, factor);
        in += run;
        t += run;
    }
}

void S_TransferPaintBuffer(int32_t endtime) {
    if (snd_dma->sample_bits == 16 && snd_dma->channels == 2) {
        S_TransferStereo16(endtime);
        return;
    }
    const int32_t factor = S_VolumeFactor();
    const int32_t channels = snd_dma->channels;
    const int32_t mask = snd_dma->samples - 1;
    int32_t count = (endtime - mix_time) * channels;
    // Counts single values, not frames, so the mask comes from samples, which must be a power of
    // two.
    int32_t out = (mix_time * channels) & mask;
    // Stereo takes every value in order, mono every left one.
    const int32_t step = 3 - channels;
    const int32_t* in = &paint_buffer[0].left;
    if (snd_dma->sample_bits == 16) {
        int16_t* ring = reinterpret_cast<int16_t*>(snd_dma->buffer);
        while (count--) {
            ring[out] = (int16_t)S_ScaleClamp(*in, factor);
            in += step;
            out = (out + 1) & mask;
        }
    } else {
        uint8_t* ring = snd_dma->buffer;
        while (count--) {
            // 8-bit output is unsigned around 128: -32768 gives 0, silence 128, and 32767 gives
            // 255.
            ring[out] = (uint8_t)((S_ScaleClamp(*in, factor) >> 8) + 128);
            in += step;
            out = (out + 1) & mask;
        }
    }
}

void S_PaintChannels(int32_t endtime) {
    while (mix_time < endtime) {
        int32_t end = endtime;
        if (end - mix_time > PAINT_BUFFER_SIZE) end = mix_time + PAINT_BUFFER_SIZE;
        memset(paint_buffer, 0, (size_t)(end - mix_time) * sizeof(PaintFrame));

        for (int32_t i = 0; i < total_channels; i++) {
            SoundChannel* ch = &snd_channels[i];
            if (!ch->sfx || (!ch->leftvol && !ch->rightvol)) continue;
            SfxCache* sc = S_LoadSound(ch->sfx);
            if (!sc) continue;
            int32_t t = mix_time;
            while (t < end) {
                // Runs to the piece's end or the channel's, whichever is nearer; a short loop
                // takes several turns within one piece.
                int32_t count = (ch->end < end ? ch->end : end) - t;
                // Never read past the sample, whatever the channel's times say.
                if (count > sc->length - ch->pos) count = sc->length - ch->pos;
                if (count > 0) {
                    if (sc->width == 1)
                        S_PaintChannel8(ch, sc, count, t - mix_time);
                    else
                        S_PaintChannel16(ch, sc, count, t - mix_time);
                    t += count;
                }
                if (t >= ch->end || ch->pos >= sc->length) {
                    // A loop start outside the sample would loop without end: free it instead.
                    if (sc->loopstart >= 0 && sc->loopstart < sc->length) {
                        ch->pos = sc->loopstart;
                        // End time of the next pass: at t 2000 with loop start 100 and length 500,
                        // pos is 100 and end becomes 2400.
                        ch->end = t + sc->length - ch->pos;
                    } else {
                        ch->sfx = nullptr;
                        break;
                    }
                } else if (count <= 0) {
                    break;
                }
            }
        }

        S_TransferPaintBuffer(end);
        mix_time = end;
    }
}
