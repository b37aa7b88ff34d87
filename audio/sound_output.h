// sound_output.h -- the small buffer interface every audio backend provides to the sound effects
#pragma once

#include "hresult.h"
#include "wave_source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

struct AppWindow;

// Voice status bits and the flags the effects use, with the platform's values.
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSSCL_PRIORITY = 2;

// A 16-byte identifier passed by value (the 3D algorithm of a buffer); all zeros is the default.
using AudioGuid = std::array<uint8_t, 16>;

struct BufferDescription {
    uint32_t dwSize = 36;
    uint32_t dwFlags = 0;
    uint32_t dwBufferBytes = 0;
    uint32_t dwReserved = 0;
    const WaveFormat* lpwfxFormat = nullptr;
    AudioGuid guid3DAlgorithm{};
};

// One playback buffer (a voice). A duplicate shares the sample memory of its original but has
// its own play position and status. Stopping keeps the position; reaching the end stops the
// voice and puts it back at the start. While lost, the sample memory is gone until restore().
class SoundBuffer {
  public:
    virtual ~SoundBuffer() = default;
    // Locks bytes from offset for writing; only the first region is ever asked for.
    virtual HResult lock(uint32_t offset, uint32_t bytes, uint8_t** region,
                         uint32_t* regionBytes) = 0;
    virtual HResult unlock(uint8_t* region, uint32_t regionBytes) = 0;
    // Starting a voice that is already playing leaves it where it is.
    virtual HResult play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HResult stop() = 0;
    virtual HResult getStatus(uint32_t* status) = 0;
    virtual HResult restore() = 0;
    virtual HResult setVolume(int32_t volume) = 0;
    virtual HResult setFrequency(uint32_t frequency) = 0;
    virtual HResult setPan(int32_t pan) = 0;
};

// The open sound device of one backend.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    virtual HResult setCooperativeLevel(AppWindow* window, uint32_t level) = 0;
    // Fixes the format of the mix that goes to the hardware.
    virtual HResult setPrimaryFormat(const WaveFormat& format) = 0;
    virtual HResult createBuffer(const BufferDescription& description,
                                 std::unique_ptr<SoundBuffer>* buffer) = 0;
    virtual HResult duplicateBuffer(SoundBuffer& original,
                                    std::unique_ptr<SoundBuffer>* duplicate) = 0;
};

// Opens a backend's default output device; stores it and returns S_OK, or returns the failure.
using OutputFactory = std::function<HResult(std::unique_ptr<SoundOutput>* output)>;
