// The sample game's sounds, synthesised at 11025 Hz in 8 bits (what the
// mixer keeps of any sound): growls and cries from swept, buzzing tones;
// hits from filtered noise; chimes and bells from decaying partials; the
// beam's hum a loop whose every partial fits a whole number of cycles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/sample_game_art.h"
#include "tools/wav_writer.h"

namespace {

constexpr int RATE = 11025;
constexpr double TAU = 2 * M_PI;

double Noise(uint32_t i, uint32_t seed) {
    uint32_t h = i * 2654435761u ^ seed * 2246822519u;
    h = (h ^ (h >> 15)) * 2246822519u;
    h ^= h >> 13;
    return (double)(h & 0xFFFF) / 32768.0 - 1.0;
}

struct LowPass {
    double k, y = 0;
    double operator()(double x) { return y += k * (x - y); }
};

// A phase that follows a changing frequency.
struct Osc {
    double phase = 0;
    double operator()(double hz) {
        phase += TAU * hz / RATE;
        return phase;
    }
};

// A rise over `attack` seconds, then an exponential fall at `decay` per second.
double Envelope(double t, double attack, double decay) {
    return std::min(1.0, t / attack) * std::exp(-decay * std::max(0.0, t - attack));
}

// A tone rich in odd harmonics: a sine pushed toward a square.
double Buzz(double phase, double drive) { return std::tanh(drive * std::sin(phase)) / std::tanh(drive); }

// A bell: partials at the ratios, each dying faster than the one below.
double Bell(double t, double hz, double decay) {
    static const double ratio[4] = {1, 2.0, 3.01, 4.2}, level[4] = {1, 0.45, 0.25, 0.12};
    double v = 0;
    for (int i = 0; i < 4; i++) v += level[i] * std::sin(TAU * hz * ratio[i] * t) * std::exp(-decay * (1 + i) * t);
    return v * std::min(1.0, t / 0.004) * 0.55;
}

std::vector<uint8_t> Make(double seconds, const std::function<double(double, int)>& at, bool loop = false) {
    WavWriterSound sound;
    sound.rate = RATE;
    sound.bits = 8;
    const int n = (int)(RATE * seconds);
    for (int i = 0; i < n; i++) {
        const double v = std::clamp(at((double)i / RATE, i), -1.0, 1.0);
        sound.samples.push_back(std::clamp(128 + (int)std::lround(v * 120), 0, 255));
    }
    if (loop) {
        sound.loop_start = 0;
        sound.loop_length = n;
    }
    return WavWriter_Bytes(&sound);
}

// ---- Monsters -----------------------------------------------------------------------------

// A growl: a low buzz bending up and down, shaken by a fast rumble, over breath.
std::vector<uint8_t> BruteSight() {
    Osc o;
    LowPass breath{0.08};
    return Make(0.75, [=](double t, int i) mutable {
        const double hz = 75 + 35 * std::sin(M_PI * t / 0.75) + 6 * std::sin(TAU * 7 * t);
        const double rumble = 0.65 + 0.35 * std::sin(TAU * 23 * t);
        const double env = Envelope(t, 0.1, 1.4) * std::min(1.0, (0.75 - t) / 0.1);
        return env * (0.75 * rumble * Buzz(o(hz), 3) + 1.2 * breath(Noise((uint32_t)i, 1)));
    });
}

// A yelp: a short cry jumping up and falling away.
std::vector<uint8_t> Yelp(double base, double seconds, uint32_t seed) {
    Osc o;
    LowPass rasp{0.3};
    return Make(seconds, [=](double t, int i) mutable {
        const double k = t / seconds;
        const double hz = base * (k < 0.2 ? 1 + 1.2 * k / 0.2 : 2.2 - 1.5 * (k - 0.2) / 0.8);
        const double env = Envelope(t, 0.015, 3 / seconds);
        return env * (0.8 * Buzz(o(hz), 2.5) + 0.35 * rasp(Noise((uint32_t)i, seed)));
    });
}

// A roar falling away, then the body's thud.
std::vector<uint8_t> BruteDeath() {
    Osc o;
    LowPass breath{0.1}, dull{0.05};
    return Make(1.15, [=](double t, int i) mutable {
        double v = 0;
        if (t < 0.8) {
            const double hz = 150 - 80 * t + 8 * std::sin(TAU * 6 * t);
            const double env = Envelope(t, 0.06, 0.9) * std::min(1.0, (0.8 - t) / 0.15);
            v += env * ((0.6 + 0.4 * std::sin(TAU * 19 * t)) * 0.7 * Buzz(o(hz), 3) + breath(Noise((uint32_t)i, 2)));
        }
        if (t > 0.8) {
            const double u = t - 0.8;
            v += std::exp(-u * 14) * (0.9 * std::sin(TAU * (60 - 40 * u) * u) + 2.5 * dull(Noise((uint32_t)i, 3)));
        }
        return v;
    });
}

// A claw's swish, brightening as it comes, and the blow.
std::vector<uint8_t> BruteHit() {
    LowPass air{0.1}, knock{0.2};
    return Make(0.4, [=](double t, int i) mutable {
        if (t < 0.2) {
            air.k = 0.05 + 0.5 * t / 0.2;
            return std::sin(M_PI * t / 0.2) * 2.2 * air(Noise((uint32_t)i, 4));
        }
        const double u = t - 0.2;
        return std::exp(-u * 25) * (0.8 * std::sin(TAU * 95 * u) + 2 * knock(Noise((uint32_t)i, 5)));
    });
}

// An eerie trill gliding up, with a shimmer a fifth above.
std::vector<uint8_t> WispSight() {
    Osc a, b;
    return Make(0.6, [=](double t, int) mutable {
        const double hz = 700 + 550 * t + 40 * std::sin(TAU * 13 * t);
        const double env = Envelope(t, 0.06, 2) * std::min(1.0, (0.6 - t) / 0.1);
        return env * (0.6 * std::sin(a(hz)) + 0.3 * std::sin(b(hz * 1.5)) * (0.5 + 0.5 * std::sin(TAU * 7 * t)));
    });
}

// A whistle falling away, fizzing out.
std::vector<uint8_t> WispDeath() {
    Osc o;
    LowPass fizz{0.6};
    return Make(0.8, [=](double t, int i) mutable {
        const double hz = 1200 * std::exp(-2.6 * t);
        const double env = Envelope(t, 0.01, 2.8);
        const double tremolo = 0.6 + 0.4 * std::sin(TAU * 17 * t);
        return env * (0.7 * tremolo * std::sin(o(hz)) + 0.4 * t * fizz(Noise((uint32_t)i, 6)));
    });
}

// A spit of light: a chirp up, ringing down.
std::vector<uint8_t> WispShot() {
    Osc o;
    return Make(0.3, [=](double t, int) mutable {
        const double hz = t < 0.06 ? 600 + 800 * t / 0.06 : 1400 - 1500 * (t - 0.06);
        return Envelope(t, 0.01, 10) * std::sin(o(hz)) * (0.7 + 0.3 * std::sin(TAU * 90 * t));
    });
}

// ---- The weapon ---------------------------------------------------------------------------

// A zap: a buzzing chirp diving down, with a crackle at its start.
std::vector<uint8_t> BoltFire() {
    Osc o;
    return Make(0.35, [=](double t, int i) mutable {
        const double hz = 300 + 1800 * std::exp(-14 * t);
        const double crackle = t < 0.04 ? Noise((uint32_t)i, 7) * (1 - t / 0.04) : 0;
        return Envelope(t, 0.005, 8) * 0.8 * Buzz(o(hz), 4) + 0.8 * crackle;
    });
}

// The beam's hum, one loop: partials of whole cycles over the loop's
// length, so its end meets its start; two of them a cycle apart beat.
std::vector<uint8_t> BeamHum() {
    constexpr int n = 5500;  // about half a second
    return Make((double)n / RATE, [](double, int i) {
        const double x = TAU * (double)i / n;
        const double throb = 0.75 + 0.25 * std::sin(x * 4);
        return throb * (0.45 * Buzz(x * 55, 2) + 0.25 * std::sin(x * 110) + 0.2 * std::sin(x * 111) + 0.12 * std::sin(x * 332));
    }, true);
}

// ---- The player ---------------------------------------------------------------------------

// A long cry falling away, then the body meeting the floor.
std::vector<uint8_t> PlayerDeath() {
    Osc o;
    LowPass dull{0.06};
    return Make(0.95, [=](double t, int i) mutable {
        double v = 0;
        if (t < 0.7) {
            const double hz = 330 * std::exp(-1.5 * t) + 8 * std::sin(TAU * 6 * t);
            v += Envelope(t, 0.03, 1.4) * std::min(1.0, (0.7 - t) / 0.1) * 0.8 * Buzz(o(hz), 2);
        }
        if (t > 0.72) {
            const double u = t - 0.72;
            v += std::exp(-u * 18) * (0.6 * std::sin(TAU * 70 * u) + 2 * dull(Noise((uint32_t)i, 8)));
        }
        return v;
    });
}

// ---- Pick-ups and the world ---------------------------------------------------------------------

// Notes struck one after another, each ringing on.
std::vector<uint8_t> Arpeggio(const std::vector<double>& notes, double step, double seconds, double decay) {
    return Make(seconds, [=](double t, int) {
        double v = 0;
        for (size_t k = 0; k < notes.size(); k++) {
            const double u = t - step * (double)k;
            if (u >= 0) v += Bell(u, notes[k], decay);
        }
        return v * 0.8;
    });
}

// A metal clank: a knock of noise and a few unrelated partials ringing.
std::vector<uint8_t> ArmorClank() {
    LowPass knock{0.5};
    return Make(0.45, [=](double t, int i) mutable {
        static const double ratio[3] = {1, 2.76, 5.4};
        double ring = 0;
        for (int k = 0; k < 3; k++) ring += std::sin(TAU * 520 * ratio[k] * t) * std::exp(-(7 + 4 * k) * t) / (1 + k);
        const double hit = t < 0.03 ? knock(Noise((uint32_t)i, 9)) * (1 - t / 0.03) : 0;
        return 0.55 * ring + 1.2 * hit;
    });
}

// A chord swelling up and away, shimmering.
std::vector<uint8_t> ArtifactSwell() {
    return Make(0.75, [](double t, int) {
        static const double chord[3] = {440, 554.4, 659.3};
        double v = 0;
        for (int k = 0; k < 3; k++) v += std::sin(TAU * chord[k] * t + 2 * std::sin(TAU * 5 * t)) / 3;
        return std::sin(M_PI * t / 0.75) * 0.9 * v;
    });
}

// A soft breath and a gliding, rising tone: soothing.
std::vector<uint8_t> SalveUse() {
    Osc o;
    LowPass air{0.05};
    return Make(0.65, [=](double t, int i) mutable {
        const double hz = 300 * std::pow(2.0, t / 0.65);
        const double swell = std::sin(M_PI * t / 0.65);
        return swell * (0.5 * std::sin(o(hz)) + 1.2 * air(Noise((uint32_t)i, 10))) + 0.4 * Bell(t, 1200, 4);
    });
}

// Two bells a fifth apart over a low hum: something old clicks into place.
std::vector<uint8_t> PuzzleChime() {
    return Make(0.85, [](double t, int) {
        const double hum = 0.2 * std::sin(TAU * 110 * t) * std::sin(M_PI * t / 0.85);
        return 0.7 * Bell(t, 523.3, 3) + (t > 0.16 ? 0.6 * Bell(t - 0.16, 784, 3) : 0) + hum;
    });
}

// A switch: a click and its clack.
std::vector<uint8_t> SwitchClick() {
    LowPass body{0.35};
    return Make(0.12, [=](double t, int i) mutable {
        double v = 0;
        if (t < 0.008) v += Noise((uint32_t)i, 11) * (1 - t / 0.008);
        if (t > 0.035 && t < 0.06) v += 1.5 * body(Noise((uint32_t)i, 12)) * std::exp(-(t - 0.035) * 120);
        return v + 0.3 * std::sin(TAU * 1800 * t) * std::exp(-t * 60);
    });
}

// A short fanfare: a rising call, the last note held, in a brassy tone.
std::vector<uint8_t> Fanfare() {
    struct Note {
        double start, length, hz;
    };
    static const Note notes[] = {{0, 0.16, 523.3}, {0.17, 0.16, 659.3}, {0.34, 0.16, 784}, {0.51, 0.5, 1046.5}};
    return Make(1.05, [](double t, int) {
        double v = 0;
        for (const Note& n : notes) {
            const double u = t - n.start;
            if (u < 0 || u > n.length) continue;
            const double env = std::min(1.0, u / 0.02) * std::min(1.0, (n.length - u) / 0.05) * (1 - 0.3 * u / n.length);
            // Falling harmonics: a horn's bright edge.
            double tone = 0;
            for (int h = 1; h <= 5; h++) tone += std::sin(TAU * n.hz * h * u) / (h * 1.4);
            v += env * 0.55 * tone;
        }
        return v;
    });
}

}  // namespace

std::vector<PakMember> SampleGameArt_Sounds() {
    const auto bell = [](double hz, double seconds, double decay) {
        return Make(seconds, [=](double t, int) { return Bell(t, hz, decay); });
    };
    return {
        {"sound/monster/brute_sight.wav", BruteSight()},
        {"sound/monster/brute_pain.wav", Yelp(180, 0.4, 13)},
        {"sound/monster/brute_death.wav", BruteDeath()},
        {"sound/monster/brute_hit.wav", BruteHit()},
        {"sound/monster/wisp_sight.wav", WispSight()},
        {"sound/monster/wisp_death.wav", WispDeath()},
        {"sound/monster/wisp_shot.wav", WispShot()},
        {"sound/weapons/bolt_fire.wav", BoltFire()},
        {"sound/weapons/beam.wav", BeamHum()},
        {"sound/player/pain.wav", Yelp(240, 0.35, 14)},
        {"sound/player/death.wav", PlayerDeath()},
        {"sound/items/health.wav", Arpeggio({1046.5, 1318.5}, 0.08, 0.45, 6)},
        {"sound/items/mana.wav", Arpeggio({784, 987.8, 1174.7, 1568}, 0.05, 0.5, 7)},
        {"sound/items/armor.wav", ArmorClank()},
        {"sound/items/artifact.wav", ArtifactSwell()},
        {"sound/items/salve_use.wav", SalveUse()},
        {"sound/items/puzzle.wav", PuzzleChime()},
        {"sound/misc/switch.wav", SwitchClick()},
        {"sound/misc/chime.wav", bell(880, 0.85, 3)},
        {"sound/misc/unit_end.wav", Fanfare()},
    };
}
