// audio_device.h -- the connection to the sound output and the factory of sound effects
#pragma once

#include "sound_effect.h"
#include "sound_output.h"
#include "wave_source.h"

#include <cstdint>
#include <memory>

class AudioDevice {
  public:
    // The factory opens the backend's output when createDevice asks for it.
    explicit AudioDevice(OutputFactory openOutput);

    HResult createDevice(AppWindow* window, uint32_t cooperativeLevel);
    // Binds the open device to another window at the given level, and changes nothing else:
    // CO_E_NOTINITIALIZED without a device, else the device's answer.
    HResult setCooperativeLevel(AppWindow* window, uint32_t cooperativeLevel);
    HResult setPrimaryFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample);
    // On success stores the new effect in *effect; on any failure leaves *effect untouched.
    HResult createSoundEffect(std::unique_ptr<SoundEffect>* effect, const uint8_t* data,
                              uint32_t length, const WaveFormat* format, uint32_t creationFlags,
                              AudioGuid algorithm3D, uint32_t voiceCount);

    bool hasDevice() const { return device != nullptr; }

  private:
    OutputFactory openOutput;
    std::unique_ptr<SoundOutput> device;
};
