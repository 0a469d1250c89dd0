// The sound's reset between tests.
#include "sound/sound.h"

#include "core/state_snapshot.h"
#include "sound/snd_mem.h"
#include "sound/snd_win.h"

void S_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        loadas8bit, snd_dma, snd_wave_dma, snd_blocked, snd_blocks_sent, snd_blocks_done,
        snd_device_open, snd_headers, precache, bgmtype, snd_channels, total_channels, known_sfx,
        known_sound_count, ambient_sfx, mix_time, play_time, snd_wraps, snd_old_device_pos,
        sound_available, sound_set_up, simulated_device, snd_ambient_on, snd_play_entity,
        snd_playvol_entity, listener_origin, listener_forward, listener_right, listener_up, nosound,
        volume, bgmvolume, bgmbuffer, ambient_level, ambient_fade, snd_noextraupdate, snd_show,
        _snd_mixahead);
    if (first_values.JustKept()) return;
    S_ResetDeviceState();
    first_values.Restore();
}
