// mixer_bench.cpp -- the mixer's cost with every voice of the bank playing, and a cue's delay to
// the output on SDL's disk driver
#include "audio_device.h"
#include "null_output.h"
#include "sdl_output.h"
#include "sound_assets.h"
#include "sound_bank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
// One device buffer of the SDL output: 512 frames at 22050 per second is 256 mixed frames.
constexpr uint32_t framesPerBuffer = SdlOutput::bufferFrames / 2;
constexpr double secondsPerBuffer = double(framesPerBuffer) / 11025.0;

// All ten cues, five voices each, kept playing by starting them looped.
void BM_MixFiftyVoices(benchmark::State& state) {
    NullOutput* output = nullptr;
    SoundBank bank(NullOutput::factory(&output));
    bank.createSoundBank(nullptr);
    for (int32_t cue = 1; cue <= 10; ++cue) {
        for (uint32_t v = 0; v < SoundBank::voicesPerCue; ++v) {
            bank.effect(cue)->play(0, DSBPLAY_LOOPING, 0, -1, 0);
        }
    }
    uint8_t out[framesPerBuffer];
    for (auto _ : state) {
        output->render(out, framesPerBuffer);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * framesPerBuffer);
    // The share of one core the mixing takes while the sound plays in real time.
    state.counters["buffers_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["real_time_buffers_per_second"] = 1.0 / secondsPerBuffer;
}
BENCHMARK(BM_MixFiftyVoices);

// Time from playCue's call until the SDL output has mixed the cue's first sample. On the disk
// driver the mixed buffer goes to the file at once; on a sound card it then plays out over at
// most one more device buffer plus the system's own latency.
void BM_CueToMixDelay(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SdlOutput* sdl = nullptr;
    AudioDevice device([&sdl](std::unique_ptr<SoundOutput>* out) {
        HResult result = SdlOutput::open(out);
        sdl = static_cast<SdlOutput*>(out->get());
        return result;
    });
    if (failed(device.createDevice(nullptr, DSSCL_PRIORITY)) ||
        failed(device.setPrimaryFormat(2, 22050, 8))) {
        state.SkipWithError("no SDL disk audio");
        return;
    }
    const SoundImage& beat = soundImages[CueBeatA - 1];
    WaveFormat format = readWaveFormat(beat.bytes);
    std::unique_ptr<SoundEffect> effect;
    device.createSoundEffect(&effect, beat.bytes + 44, beat.size - 44, &format, 0, AudioGuid{}, 1);

    double worst = 0;
    uint32_t stagger = 1;
    for (auto _ : state) {
        effect->stop();
        effect->voice(0)->stop();
        // Play at a varying point of the device's cycle.
        stagger = (stagger * 7 + 3) % 23;
        std::this_thread::sleep_for(std::chrono::milliseconds(stagger));
        uint64_t before = sdl->framesMixed();
        auto start = std::chrono::steady_clock::now();
        effect->play(0, DSBPLAY_LOOPING, 0, -1, 0);
        while (sdl->framesMixed() == before) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        double delay =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, delay);
        state.SetIterationTime(delay);
    }
    effect->stop();
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["device_buffer_ms"] = SdlOutput::bufferFrames * 1000.0 / 22050.0;
}
BENCHMARK(BM_CueToMixDelay)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
} // namespace
