// make_sounds.cpp -- synthesises the ten sound effects of the game and writes them as WAV files
//
// Usage: make_sounds <output directory>. The output is the same bytes on every run, so the WAV
// files committed under assets/ can be checked against it.
#include "cue_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double sampleRate = 11025.0;
constexpr double twoPi = 6.283185307179586;

using Wave = std::vector<double>; // samples in -1..1

// A fixed noise generator of the tool's own, so the files never depend on the game's draws.
class Noise {
  public:
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state = 0x2545F491u;
};

// Rises from 0 over `in` samples and falls back to exactly 0 at the last sample, so every sound
// starts and ends at silence and a voice that starts or stops never clicks.
double edges(size_t i, size_t n, double in, double out) {
    double rise = std::min(1.0, double(i) / in);
    double fall = std::min(1.0, double(n - 1 - i) / out);
    return rise * fall;
}

Wave lowPassNoise(size_t n, double smoothing, int passes, Noise& noise) {
    Wave w(n);
    for (double& v : w) {
        v = noise.next();
    }
    for (int p = 0; p < passes; ++p) {
        double y = 0.0;
        for (double& v : w) {
            y += smoothing * (v - y);
            v = y;
        }
    }
    double peak = 1e-9;
    for (double v : w) {
        peak = std::max(peak, std::fabs(v));
    }
    for (double& v : w) {
        v /= peak;
    }
    return w;
}

// A short bright shot: a soft square sweeping down from a high pitch, dying away.
Wave fire(size_t n) {
    Wave w(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / double(n);
        double freq = 1500.0 * std::pow(250.0 / 1500.0, t);
        phase += twoPi * freq / sampleRate;
        w[i] = std::tanh(3.0 * std::sin(phase)) * std::exp(-2.5 * t) * edges(i, n, 12, 150);
    }
    return w;
}

// A low rumble that sounds continuous when restarted back to back while the ship thrusts.
Wave thrust(size_t n, Noise& noise) {
    Wave w = lowPassNoise(n, 0.06, 2, noise);
    for (size_t i = 0; i < n; ++i) {
        double wobble = 0.75 + 0.25 * std::sin(twoPi * 27.0 * double(i) / sampleRate);
        w[i] *= wobble * edges(i, n, 250, 250);
    }
    return w;
}

// Noise with a sudden start and a decaying tail; lower smoothing makes a deeper boom.
Wave explosion(size_t n, double smoothing, double decay, Noise& noise) {
    Wave w = lowPassNoise(n, smoothing, 2, noise);
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / double(n);
        w[i] *= std::exp(-decay * t) * edges(i, n, 20, 400);
    }
    return w;
}

// A heartbeat thump: a low sine whose pitch drops as it fades.
Wave beat(size_t n, double startFreq, double endFreq) {
    Wave w(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / double(n);
        phase += twoPi * (startFreq + (endFreq - startFreq) * t) / sampleRate;
        w[i] = std::tanh(1.8 * std::sin(phase)) * std::exp(-2.0 * t) * edges(i, n, 10, 120);
    }
    return w;
}

// A bell-like chime: a high tone with two overtones and a quick decay, clear when repeated.
Wave chime(size_t n) {
    Wave w(n);
    for (size_t i = 0; i < n; ++i) {
        double s = double(i) / sampleRate;
        double t = double(i) / double(n);
        double tone = std::sin(twoPi * 1568.0 * s) + 0.5 * std::sin(twoPi * 3136.0 * s) +
                      0.25 * std::sin(twoPi * 4704.0 * s);
        w[i] = tone / 1.75 * std::exp(-3.5 * t) * edges(i, n, 8, 100);
    }
    return w;
}

// A saucer's drone: a tone warbling a whole number of times over the sound, so copies restarted
// back to back line up.
Wave drone(size_t n, double centre, double depth, int warbles) {
    Wave w(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / double(n);
        double freq = centre + depth * std::sin(twoPi * warbles * t);
        phase += twoPi * freq / sampleRate;
        w[i] = std::tanh(2.5 * std::sin(phase)) * edges(i, n, 40, 40);
    }
    return w;
}

std::vector<uint8_t> toBytes(const Wave& w, double amplitude) {
    std::vector<uint8_t> bytes(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        long v = 128 + std::lround(w[i] * amplitude);
        bytes[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
    }
    return bytes;
}

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The canonical 44-byte header, then the samples and nothing else.
std::vector<uint8_t> wavImage(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> out;
    uint32_t n = static_cast<uint32_t>(samples.size());
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putLe(out, 36 + n, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, 1, 2);     // PCM
    putLe(out, 1, 2);     // one channel
    putLe(out, 11025, 4); // samples per second
    putLe(out, 11025, 4); // bytes per second
    putLe(out, 1, 2);     // block align
    putLe(out, 8, 2);     // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, n, 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

std::vector<uint8_t> makeSound(int32_t id, size_t n, Noise& noise) {
    switch (id) {
    case 1:
        return toBytes(fire(n), 70);
    case 2:
        return toBytes(thrust(n, noise), 45);
    case 3:
        return toBytes(explosion(n, 0.035, 4.0, noise), 100);
    case 4:
        return toBytes(explosion(n, 0.09, 4.5, noise), 95);
    case 5:
        return toBytes(explosion(n, 0.25, 6.5, noise), 90);
    case 6:
        return toBytes(beat(n, 95.0, 60.0), 100);
    case 7:
        return toBytes(beat(n, 75.0, 45.0), 100);
    case 8:
        return toBytes(chime(n), 75);
    case 9:
        return toBytes(drone(n, 330.0, 90.0, 2), 50);
    default:
        return toBytes(drone(n, 880.0, 220.0, 3), 42);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <output directory>\n");
        return 2;
    }
    Noise noise;
    for (const CueSound& cue : cueSounds) {
        std::vector<uint8_t> image = wavImage(makeSound(cue.id, cue.soundBytes, noise));
        std::string path = std::string(argv[1]) + "/" + cue.assetFile;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
        size_t written = std::fwrite(image.data(), 1, image.size(), file);
        if (std::fclose(file) != 0 || written != image.size()) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
