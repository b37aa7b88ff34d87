// sdl_output.h -- the output over an SDL2 audio device; the only audio code that includes SDL
#pragma once

#include "sound_output.h"
#include "voice_mixer.h"

#include <cstdint>
#include <memory>

struct _SDL_AudioStream; // SDL_AudioStream, without including SDL here

// Mixes the voices on SDL's audio thread. The mix is made at the voices' own rate and SDL's
// stream converts it to the primary format; SDL then converts that to what the hardware takes.
class SdlOutput : public SoundOutput {
  public:
    // Sample frames per device buffer: small, so a cue is heard within about a frame and a half
    // of the tick that played it (512 frames at 22050 per second is 23 ms).
    static constexpr uint16_t bufferFrames = 512;

    // Opens SDL's audio. Fails with E_FAIL when SDL has no working audio driver.
    static HResult open(std::unique_ptr<SoundOutput>* output);
    ~SdlOutput() override;

    HResult setCooperativeLevel(AppWindow* window, uint32_t level) override;
    // Opens the device in this format (8 or 16 bits, one or two channels) and starts it.
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

    // Frames of the mix made so far, at 11025 per second: lets a tool see when a cue reaches it.
    uint64_t framesMixed() { return mixer->framesMixed(); }

  private:
    SdlOutput();
    void closeDevice();
    static void fillCallback(void* self, uint8_t* stream, int length);

    std::shared_ptr<VoiceMixer> mixer;
    uint32_t device = 0;
    // Used only on the audio thread while the device is open.
    _SDL_AudioStream* stream = nullptr;
    int64_t outputBytesPerSecond = 1;
    uint8_t silenceByte = 128;
};
