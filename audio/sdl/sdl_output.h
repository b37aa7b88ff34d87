// sdl_output.h -- the output over an SDL2 audio device; the only audio code that includes SDL
#pragma once

#include "sound_output.h"
#include "voice_mixer.h"

#include <cstdint>
#include <memory>

// Mixes the voices on SDL's audio thread. The mix is made at the voices' own rate and SDL's
// converter turns it into the primary format; SDL then converts that to what the hardware takes.
class SdlOutput : public SoundOutput {
  public:
    // Sample frames per device buffer: small, so a cue is heard within about a frame and a half
    // of the tick that played it (512 frames at 22050 per second is 23 ms).
    static constexpr uint16_t bufferFrames = 512;

    // Opens SDL's audio. Fails with E_FAIL when SDL has no working audio driver.
    static HResult open(std::unique_ptr<SoundOutput>* output);
    ~SdlOutput() override;

    HResult setCooperativeLevel(AppWindow* window, uint32_t level) override;
    // Opens the device in this format and starts it: 8 or 16 bits, one or two channels, and a rate
    // that is a whole multiple of the voices' 11025 samples per second.
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

    // Frames of the mix made so far, at 11025 per second: lets a tool see when a cue reaches it.
    uint64_t framesMixed() { return mixer->framesMixed(); }

  private:
    struct Converter;

    SdlOutput();
    void closeDevice();
    static void fillCallback(void* self, uint8_t* stream, int length);

    std::shared_ptr<VoiceMixer> mixer;
    uint32_t device = 0;
    std::unique_ptr<Converter> converter; // used only on the audio thread while the device is open
};
