// web_output.h -- the output over Web Audio; the only audio code that talks to the browser
#pragma once

#include "sound_output.h"
#include "voice_mixer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct WorkletLink;

// The voices are mixed on the audio thread, by an AudioWorklet node (audio_worklet.js) that holds
// a copy of every voice's samples and state, so a page's thread busy for a while never leaves the
// sound without samples. The game's calls still go to a mixer on the page's thread, which answers
// at once whether a voice plays: it advances as far as the audio thread reports having mixed, and
// every change the game makes to a voice (new samples; started, stopped, looping or not) goes to
// the audio thread's copy with the voice's position. Where the browser has no AudioWorklet, a
// script node asks that mixer itself for the samples instead.
class WebOutput : public SoundOutput {
  public:
    // Frames a script node asks for at a time where the browser has no AudioWorklet.
    static constexpr uint32_t fallbackFrames = 1024;

    // Fails with E_FAIL when the browser has no Web Audio.
    static HResult open(std::unique_ptr<SoundOutput>* output);
    // Makes the page's audio context (suspended until the player's first gesture) and loads the
    // worklet ahead of time, at the rate the game will ask for; the output opened later takes
    // them over.
    static void prepare(uint32_t rate);
    ~WebOutput() override;

    // The page has no notion of a window owning the sound, so there is nothing to bind.
    HResult setCooperativeLevel(AppWindow* window, uint32_t level) override;
    // Starts the page's audio in this format: one or two channels at a rate that is a whole
    // multiple of the voices' 11025 samples per second. The browser mixes in floating point, so
    // the bits per sample are taken as they come (8 or 16). The voices made before go to the new
    // audio thread's node.
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

    // Called by the script node: fills `frames` samples at the primary rate, from -1 to 1, and
    // returns where they are. Every channel plays the same samples.
    const float* fill(uint32_t frames);
    // Called as the worklet reports: the mixer here catches up with the `mixedSince` samples (at
    // the voices' rate) the audio thread has mixed since it started.
    void advance(uint64_t mixedSince);

  private:
    WebOutput();
    void closeDevice();

    std::shared_ptr<VoiceMixer> mixer;
    std::shared_ptr<WorkletLink> link;
    uint32_t factor = 1;                    // primary samples per mixed sample
    uint64_t mixedAtOpen = 0;               // the mixer's count when the device opened
    uint8_t previous = VoiceMixer::silence; // the last mixed sample, where the next ramp starts
    std::vector<uint8_t> mixed;
    std::vector<float> samples;
};
