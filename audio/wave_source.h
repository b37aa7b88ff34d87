// wave_source.h -- the wave format record and the in-memory reader of a sound's sample bytes
#pragma once

#include "hresult.h"

#include <cstdint>

// The platform's wave format record, field for field.
struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Size of the canonical WAV header that precedes the sample bytes of every compiled-in sound.
constexpr uint32_t waveHeaderBytes = 44;

// Builds the format record from a canonical 44-byte WAV header. The chunk identifiers and sizes
// are not examined: the format chunk is taken to start at offset 12.
WaveFormat readWaveFormat(const uint8_t* header);

// Hands the sample bytes of one sound to the effect that owns it, whenever a voice is (re)filled.
class WaveSource {
  public:
    static constexpr uint32_t modeRead = 1;

    HResult openFromMemory(const uint8_t* data, uint32_t length, const WaveFormat* format,
                           uint32_t mode);
    HResult reset();
    HResult read(uint8_t* destination, uint32_t count, uint32_t* bytesRead);

    const WaveFormat* format = nullptr; // borrowed from the sound bank
    const uint8_t* dataStart = nullptr;
    const uint8_t* dataCursor = nullptr;
    uint32_t dataSize = 0;
};
