// Sound synthesis for the sample game: noise bursts, filtered noise, chirps
// and decaying tones at 11025 Hz, 16 bits, one channel.
#include "tools/sample_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/wav_writer.h"

const char* const SAMPLE_SOUND_JUMP = "player/jump.wav";
const char* const SAMPLE_SOUND_LAND = "player/land.wav";
const char* const SAMPLE_SOUND_SPLASH = "misc/hith2o.wav";
const char* const SAMPLE_SOUND_THUD = "fx/thngland.wav";

namespace {

constexpr int RATE = 11025;

// A repeatable noise value in -1..1.
double Noise(uint32_t i, uint32_t seed) {
    uint32_t h = i * 2654435761u ^ seed * 2246822519u;
    h = (h ^ (h >> 15)) * 2246822519u;
    h ^= h >> 13;
    return (double)(h & 0xFFFF) / 32768.0 - 1.0;
}

// `seconds` of samples from `at(t, i)` in -1..1, scaled to `level`.
std::vector<uint8_t> Make(double seconds, double level, const std::function<double(double, int)>& at, bool loop = false) {
    WavWriterSound sound;
    sound.rate = RATE;
    const int n = (int)(RATE * seconds);
    for (int i = 0; i < n; i++) {
        const double v = std::clamp(at((double)i / RATE, i), -1.0, 1.0);
        sound.samples.push_back((int32_t)(level * v));
    }
    if (loop) {
        sound.loop_start = 0;
        sound.loop_length = n;
    }
    return WavWriter_Bytes(&sound);
}

// Noise through a one-pole low-pass of coefficient `k` (0..1: lower is darker).
struct LowPass {
    double k, y = 0;
    double operator()(double x) { return y += k * (x - y); }
};

std::vector<uint8_t> Wind() {
    // Dark noise whose loudness swells twice over the loop; the loop's ends
    // meet at the same quiet level.
    LowPass lp{0.04};
    const double seconds = 3.0;
    return Make(seconds, 14000, [lp, seconds](double t, int i) mutable {
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 2 * t / seconds - M_PI / 2);
        return 3.0 * swell * lp(Noise((uint32_t)i, 11));
    }, true);
}

// A short metallic tick: two high partials dying fast.
std::vector<uint8_t> Tink() {
    return Make(0.15, 11000, [](double t, int) {
        const double decay = std::exp(-t * 40);
        return decay * (0.6 * std::sin(2 * M_PI * 3100 * t) + 0.4 * std::sin(2 * M_PI * 4700 * t));
    });
}

// A ricochet: a whine that falls from `from` to `to` Hz, with a crack at the start.
std::vector<uint8_t> Ricochet(double from, double to, double seconds, uint32_t seed) {
    double phase = 0;
    return Make(seconds, 10000, [=](double t, int i) mutable {
        const double f = from + (to - from) * t / seconds;
        phase += 2 * M_PI * f / RATE;
        const double crack = t < 0.02 ? Noise((uint32_t)i, seed) * (1 - t / 0.02) : 0;
        return std::exp(-t * 6) * 0.7 * std::sin(phase) + crack;
    });
}

// An explosion: a noise burst darkening as it fades, over a low boom.
std::vector<uint8_t> Explosion() {
    LowPass lp{0.5};
    return Make(1.2, 20000, [lp](double t, int i) mutable {
        lp.k = 0.5 * std::exp(-t * 3) + 0.03;
        const double boom = std::sin(2 * M_PI * (55 - 20 * t) * t);
        return std::exp(-t * 3.5) * (1.4 * lp(Noise((uint32_t)i, 21)) + 0.5 * boom);
    });
}

// A splash: bright noise that rises and falls over a third of a second.
std::vector<uint8_t> Splash() {
    LowPass lp{0.35};
    return Make(0.45, 12000, [lp](double t, int i) mutable {
        const double envelope = std::min(1.0, t / 0.03) * std::exp(-t * 7);
        return 1.6 * envelope * lp(Noise((uint32_t)i, 31));
    });
}

// A thud: a low tone bending down, with a dull knock.
std::vector<uint8_t> Thud(double hz, uint32_t seed) {
    LowPass lp{0.08};
    return Make(0.25, 16000, [=](double t, int i) mutable {
        const double tone = std::sin(2 * M_PI * hz * (1 - t) * t);
        return std::exp(-t * 18) * (0.8 * tone + 1.5 * lp(Noise((uint32_t)i, seed)));
    });
}

// The jump: a short breath of noise under a rising chirp.
std::vector<uint8_t> Jump() {
    LowPass lp{0.2};
    double phase = 0;
    return Make(0.22, 9000, [lp, phase](double t, int i) mutable {
        phase += 2 * M_PI * (180 + 900 * t) / RATE;
        const double envelope = std::min(1.0, t / 0.02) * std::exp(-t * 12);
        return envelope * (0.5 * std::sin(phase) + 0.8 * lp(Noise((uint32_t)i, 41)));
    });
}

}  // namespace

std::vector<PakMember> SampleSounds_Members() {
    auto path = [](const char* name) { return std::string("sound/") + name; };
    return {
        {"sound/ambience/wind2.wav", Wind()},
        {"sound/weapons/tink1.wav", Tink()},
        {"sound/weapons/ric1.wav", Ricochet(2400, 900, 0.35, 1)},
        {"sound/weapons/ric2.wav", Ricochet(1900, 700, 0.45, 2)},
        {"sound/weapons/ric3.wav", Ricochet(2800, 1400, 0.3, 3)},
        {"sound/weapons/r_exp3.wav", Explosion()},
        {path(SAMPLE_SOUND_SPLASH), Splash()},
        {path(SAMPLE_SOUND_THUD), Thud(90, 51)},
        {path(SAMPLE_SOUND_LAND), Thud(120, 61)},
        {path(SAMPLE_SOUND_JUMP), Jump()},
    };
}
