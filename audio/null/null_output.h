// null_output.h -- an output without a device: the mix is rendered into memory on request
#pragma once

#include "sound_output.h"
#include "voice_mixer.h"

#include <cstdint>
#include <memory>
#include <vector>

// Mixing happens only when render() is called, so what a test hears depends on nothing but the
// calls it made: the same calls always give the same bytes.
class NullOutput : public SoundOutput {
  public:
    NullOutput();

    // Opens a NullOutput and, when `opened` is given, tells the test which one it was.
    static OutputFactory factory(NullOutput** opened = nullptr);

    HResult setCooperativeLevel(AppWindow* window, uint32_t level) override;
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

    // The next frames of the mix: 8-bit unsigned mono at 11025 samples per second.
    std::vector<uint8_t> render(uint32_t frames);
    void render(uint8_t* out, uint32_t frames);
    void loseBuffer(SoundBuffer& buffer, uint32_t refusedRestores = 0);

    // What the device was asked for, and the answers it gives, for tests to read and set.
    AppWindow* window = nullptr;
    uint32_t cooperativeLevel = 0;
    WaveFormat primaryFormat;
    HResult cooperativeLevelResult = S_OK;
    HResult primaryFormatResult = S_OK;

  private:
    std::shared_ptr<VoiceMixer> mixer;
};
