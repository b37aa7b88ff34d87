// web_output.h -- the output over Web Audio; the only audio code that talks to the browser
#pragma once

#include "sound_output.h"
#include "voice_mixer.h"

#include <cstdint>
#include <memory>
#include <vector>

// Mixes the voices whenever the page's audio graph asks for more sound. The mixing runs on the
// page's one thread, between frames, so no other thread ever touches the voices; the samples go
// to an AudioWorklet node on the audio thread (audio_worklet.js) in small blocks.
class WebOutput : public SoundOutput {
  public:
    // Sample frames the worklet keeps queued, at the primary rate: 256 frames at 22050 per second
    // is 12 ms, two of the audio thread's blocks. Where the page's thread is late and the queue
    // runs dry, the worklet keeps more, up to eight times as many (93 ms, what the script node
    // that came before held), and fewer again after a while.
    static constexpr uint32_t queuedFrames = 256;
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
    // the bits per sample are taken as they come (8 or 16).
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

    // Called by the page's audio node: fills `frames` samples at the primary rate, from -1 to 1,
    // and returns where they are. Every channel plays the same samples.
    const float* fill(uint32_t frames);

  private:
    WebOutput();
    void closeDevice();

    std::shared_ptr<VoiceMixer> mixer;
    int32_t device = 0;                     // the page's handle of the running audio; 0 when closed
    uint32_t factor = 1;                    // primary samples per mixed sample
    uint8_t previous = VoiceMixer::silence; // the last mixed sample, where the next ramp starts
    std::vector<uint8_t> mixed;
    std::vector<float> samples;
};
