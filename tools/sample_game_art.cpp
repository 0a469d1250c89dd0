// The sample game's models, sprites and sounds.
#include "tools/sample_game.h"

#include <cmath>

#include "game/model.h"
#include "tools/mdl_writer.h"
#include "tools/wav_writer.h"

namespace {

std::vector<uint8_t> Beep(double hz, double seconds) {
    WavWriterSound sound;
    sound.rate = 11025;
    const int n = (int)(sound.rate * seconds);
    for (int i = 0; i < n; i++)
        sound.samples.push_back((int32_t)(9000.0 * (1.0 - (double)i / n) * std::sin(2 * M_PI * hz * i / sound.rate)));
    return WavWriter_Bytes(&sound);
}

}  // namespace

std::vector<PakMember> SampleGameArt_Members() {
    std::vector<PakMember> out;
    const struct {
        const char* path;
        int frames;
    } models[] = {
        {"models/player.mdl", 17}, {"models/brute.mdl", 24},   {"models/wisp.mdl", 14},
        {"models/w_wand.mdl", 11}, {"models/bolt.mdl", 1},     {"models/i_health.mdl", 1},
        {"models/i_bmana.mdl", 1}, {"models/i_gmana.mdl", 1},  {"models/i_armor.mdl", 1},
        {"models/i_salve.mdl", 1}, {"models/puzzle/gem1.mdl", 1},
    };
    for (const auto& m : models) out.push_back({m.path, MdlWriter_Bytes(MdlWriter_Tetrahedron(ALIAS_VERSION, m.frames))});
    const char* sounds[] = {
        "monster/brute_sight.wav", "monster/brute_pain.wav", "monster/brute_death.wav", "monster/brute_hit.wav",
        "monster/wisp_sight.wav",  "monster/wisp_death.wav", "monster/wisp_shot.wav",   "weapons/bolt_fire.wav",
        "weapons/beam.wav",        "player/pain.wav",        "player/death.wav",        "items/health.wav",
        "items/mana.wav",          "items/armor.wav",        "items/artifact.wav",      "items/salve_use.wav",
        "items/puzzle.wav",        "misc/switch.wav",        "misc/chime.wav",          "misc/unit_end.wav",
    };
    double hz = 220;
    for (const char* s : sounds) {
        out.push_back({std::string("sound/") + s, Beep(hz, 0.3)});
        hz *= 1.06;
    }
    return out;
}
