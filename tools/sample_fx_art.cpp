// Effect art: each sprite is a disc of one colour ramp that grows and fades
// over its frames; each model a small tetrahedron in a plain shade with
// enough skins and frames for the way the effects pick them.
#include "tools/sample_fx_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "game/model.h"
#include "tools/mdl_writer.h"
#include "tools/spr_writer.h"
#include "tools/wav_writer.h"

namespace {

// Builds effect sprites, models and sounds in memory from short tables of numbers; no art is read
// from disk. SampleFxArt_Members walks the tables and hands each row to one of three makers, which
// fill a writer's structure and return the finished file as bytes, paired there with its path in
// the pack. The makers keep no state between calls and take no outside randomness, so the order of
// the calls decides only the order of the members.
constexpr uint8_t kClear = 255;  // the sprites' see-through index

// A disc of the ramp (0..15, 16 colours each) whose radius grows and whose
// shade darkens as the frames go on.
std::vector<uint8_t> Disc(int ramp, int frames, int size) {
    SprWriterSprite sprite;
    for (int f = 0; f < frames; f++) {
        SprWriterPicture p = SprWriter_Picture(size, size);
        // The last frame reaches the picture's edge: at size 24 with 8 frames the radius runs from
        // 12 * 0.475 = 5.7 up to 12.
        const double radius = size * 0.5 * (0.4 + 0.6 * (f + 1) / frames);
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                // The extra half measures from pixel centres, so the disc is symmetric in an
                // even-sized picture: at size 24, dx runs from -11.5 to 11.5.
                const double dx = x - size * 0.5 + 0.5, dy = y - size * 0.5 + 0.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                uint8_t c = kClear;
                // Both terms stop at 7, since r < radius and f < frames, so the offset is at most
                // 14. Ramp 15 therefore ends at 240 + 14 = 254 and never hits kClear, which would
                // punch holes in the disc.
                if (r < radius) c = (uint8_t)(ramp * 16 + std::min(15, (int)(r / radius * 8) + f * 8 / frames));
                p.pixels[(size_t)y * size + x] = c;
            }
        }
        SprWriterFrame frame;
        frame.pictures.push_back(p);
        sprite.frames.push_back(frame);
    }
    return SprWriter_Bytes(sprite);
}

// Keeps the tetrahedron's geometry but swaps its skins for flat ones, each 16 indices (one ramp)
// above the last. Shade 200 with 4 skins gives 200, 216, 232 and 248; a fifth would wrap past 255
// to 8.
std::vector<uint8_t> Shape(int frames, int skins, uint8_t shade) {
    MdlWriterModel m = MdlWriter_Tetrahedron(ALIAS_VERSION, frames);
    m.skins.clear();
    for (int s = 0; s < skins; s++) {
        MdlWriterSkin skin;
        skin.skins.push_back(std::vector<uint8_t>((size_t)m.skinwidth * m.skinheight, (uint8_t)(shade + s * 16)));
        m.skins.push_back(skin);
    }
    return MdlWriter_Bytes(m);
}

// A decaying sine mixed with noise; `noise` is the hiss's share, from 0 (pure tone) to 1 (pure
// hiss).
std::vector<uint8_t> Crack(double hz, double seconds, double noise) {
    WavWriterSound sound;
    const int n = (int)(sound.rate * seconds);
    // The fixed seed makes the hiss the same on every run.
    uint32_t seed = 12345;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        // Falls in a straight line from 1 towards 0 and is squared below, so halfway through the
        // sound is down to a quarter.
        const double fade = 1.0 - (double)i / n;
        // Takes 15 bits from the upper half of the seed, 0 to 32767, and maps them to -1..1 before
        // weighting.
        const double hiss = ((int)(seed >> 16 & 0x7fff) / 16383.5 - 1) * noise;
        const double tone = std::sin(2 * M_PI * hz * i / sound.rate) * (1 - noise);
        // The weights of tone and hiss add up to 1, so a sample stays within 14000 either way,
        // inside the 16-bit range.
        sound.samples.push_back((int32_t)(14000.0 * fade * fade * (tone + hiss)));
    }
    return WavWriter_Bytes(&sound);
}

}  // namespace

std::vector<PakMember> SampleFxArt_Members() {
    std::vector<PakMember> out;
    // Here `ramp` is a ramp number that Disc multiplies by 16, so it must stay within 0..15.
    struct SpriteArt {
        const char* name;
        int ramp, frames, size;
    };
    static const SpriteArt sprites[] = {
        {"whtsmk1", 0, 8, 24},  {"grnsmk1", 5, 8, 24},   {"grysmk1", 1, 8, 24},  {"redsmk1", 4, 8, 24},
        {"telesmk1", 13, 8, 24}, {"telesmk2", 13, 8, 24}, {"ghost", 2, 10, 32},   {"rcloud", 12, 10, 32},
        {"flamestr", 14, 8, 16}, {"muzzle1", 14, 4, 16},  {"firewal1", 15, 8, 32}, {"firewal2", 14, 8, 32},
        {"firewal3", 15, 8, 32}, {"firewal4", 14, 8, 32}, {"firewal5", 15, 8, 32}, {"gryspt", 1, 4, 16},
        {"bluflash", 13, 4, 24}, {"sm_blue", 13, 5, 16},  {"redspt", 4, 4, 16},   {"bspark", 13, 5, 8},
        {"spark", 14, 5, 8},     {"fcircle", 14, 6, 32},  {"xplod29", 15, 8, 48}, {"sm_white", 0, 5, 16},
        {"yr_flsh", 14, 5, 24},  {"sm_expld", 15, 6, 24}, {"bg_expld", 15, 8, 48}, {"fl_expld", 14, 8, 40},
        {"xpspblue", 13, 6, 32}, {"rspark", 4, 5, 8},     {"gspark", 5, 5, 8},    {"icehit", 13, 6, 16},
        {"medhit", 5, 6, 16},    {"mezzoref", 12, 6, 24}, {"flrexpl2", 14, 8, 32}, {"xbowexpl", 15, 6, 24},
        {"gen_expl", 15, 8, 40}, {"mm_expld", 12, 8, 40}, {"bonexpld", 0, 6, 24}, {"xplsn_1", 15, 8, 40},
        {"axplsn_1", 14, 8, 40}, {"axplsn_2", 15, 8, 40}, {"axplsn_5", 14, 8, 48}, {"Bluexp3", 13, 8, 40},
        {"fboom", 15, 8, 48},    {"pow", 14, 4, 16},      {"biggy", 15, 10, 64},
    };
    for (const SpriteArt& s : sprites)
        out.push_back({std::string("models/") + s.name + ".spr", Disc(s.ramp, s.frames, s.size)});

    // Unlike a sprite's ramp, `shade` is a palette index: 72 is colour 8 of ramp 4.
    struct ModelArt {
        const char* name;
        int frames, skins;
        uint8_t shade;
    };
    static const ModelArt models[] = {
        {"vorpshok", 1, 2, 208}, {"teleport", 1, 4, 200}, {"boneshot", 1, 1, 16}, {"boneshrd", 1, 1, 16},
        {"splnter1", 1, 2, 64},  {"splnter2", 1, 2, 64},  {"splnter3", 1, 2, 64}, {"splnter4", 1, 2, 64},
        {"metlchk1", 1, 2, 32},  {"metlchk2", 1, 2, 32},  {"metlchk3", 1, 2, 32}, {"metlchk4", 1, 2, 32},
        {"flesh1", 1, 1, 72},    {"flesh2", 1, 1, 72},    {"flesh3", 1, 1, 72},   {"clshard1", 1, 2, 96},
        {"clshard2", 1, 2, 96},  {"clshard3", 1, 2, 96},  {"clshard4", 1, 2, 96}, {"leafchk1", 1, 1, 80},
        {"leafchk2", 1, 1, 80},  {"leafchk3", 1, 1, 80},  {"hay1", 1, 1, 192},    {"hay2", 1, 1, 192},
        {"hay3", 1, 1, 192},     {"schunk1", 1, 2, 16},   {"schunk2", 1, 2, 16},  {"schunk3", 1, 2, 16},
        {"schunk4", 1, 2, 16},   {"clthchk1", 1, 1, 48},  {"clthchk2", 1, 1, 48}, {"clthchk3", 1, 1, 48},
        {"shard1", 1, 4, 32},    {"shard2", 1, 4, 32},    {"shard3", 1, 4, 32},   {"shard4", 1, 4, 32},
        {"shard5", 1, 4, 32},    {"shard", 2, 1, 208},    {"sucwp2p", 1, 1, 144}, {"tempmetr", 1, 1, 224},
        {"sflesh1", 1, 1, 72},   {"sflesh2", 1, 1, 72},   {"sflesh3", 1, 1, 72},
        // Beam segments: as many frames as the streams cycle through.
        {"stltng2", 6, 1, 208},  {"stchain", 1, 1, 32},   {"stsunsf1", 1, 1, 192}, {"stsunsf2", 1, 1, 192},
        {"stsunsf3", 1, 1, 192}, {"stsunsf4", 1, 1, 192}, {"stsunsf5", 8, 1, 192}, {"stlghtng", 6, 1, 208},
        {"stclrbm", 1, 4, 128},  {"stice", 5, 1, 208},    {"stmedgaz", 36, 1, 80}, {"fambeam", 1, 1, 144},
    };
    for (const ModelArt& m : models)
        out.push_back({std::string("models/") + m.name + ".mdl", Shape(m.frames, m.skins, m.shade)});

    // Arguments are pitch in hertz, length in seconds and the noise share; the last sound is a low
    // 60 Hz rumble, four fifths hiss.
    out.push_back({"sound/weapons/tink1.wav", Crack(2400, 0.15, 0.3)});
    out.push_back({"sound/weapons/ric1.wav", Crack(1800, 0.3, 0.4)});
    out.push_back({"sound/weapons/ric2.wav", Crack(1500, 0.3, 0.4)});
    out.push_back({"sound/weapons/ric3.wav", Crack(2000, 0.25, 0.4)});
    out.push_back({"sound/weapons/r_exp3.wav", Crack(60, 1.0, 0.8)});
    return out;
}
