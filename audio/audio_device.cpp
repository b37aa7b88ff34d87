// audio_device.cpp -- opening the output, fixing the mix format and building sound effects
#include "audio_device.h"

#include <new>

// Opens the sound output through a factory and builds sound effects on it. createDevice has to
// open an output first; until then the other calls that need one return CO_E_NOTINITIALIZED, and
// afterwards they work through that output. A sound effect is made of one created buffer and its
// duplicates, handed over together with a WaveSource opened on the same samples.
AudioDevice::AudioDevice(OutputFactory factory) : openOutput(std::move(factory)) {}

HResult AudioDevice::createDevice(AppWindow* window, uint32_t cooperativeLevel) {
    // The old output goes before the new one is opened, so when opening fails there is no device
    // at all and hasDevice() is false.
    device.reset();
    if (!openOutput) {
        return E_FAIL;
    }
    std::unique_ptr<SoundOutput> opened;
    HResult result = openOutput(&opened);
    if (failed(result)) {
        return result;
    }
    // A factory that reports success but stores no output counts as a failure too.
    if (!opened) {
        return E_FAIL;
    }
    device = std::move(opened);
    // The device stays even when the level is refused; the caller decides what that means.
    return setCooperativeLevel(window, cooperativeLevel);
}

HResult AudioDevice::setCooperativeLevel(AppWindow* window, uint32_t cooperativeLevel) {
    if (!device) {
        return CO_E_NOTINITIALIZED;
    }
    return device->setCooperativeLevel(window, cooperativeLevel);
}

HResult AudioDevice::setPrimaryFormat(uint16_t channels, uint32_t samplesPerSecond,
                                      uint16_t bitsPerSample) {
    if (!device) {
        return CO_E_NOTINITIALIZED;
    }
    WaveFormat format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSecond;
    format.wBitsPerSample = bitsPerSample;
    // Bytes in one frame: 16 bits and 2 channels give 4, and at 22050 samples per second the next
    // line then gives 88200 bytes per second.
    format.nBlockAlign = static_cast<uint16_t>((bitsPerSample / 8) * channels);
    format.nAvgBytesPerSec = uint32_t(format.nBlockAlign) * samplesPerSecond;
    format.cbSize = 0;
    return device->setPrimaryFormat(format);
}

HResult AudioDevice::createSoundEffect(std::unique_ptr<SoundEffect>* effect, const uint8_t* data,
                                       uint32_t length, const WaveFormat* format,
                                       uint32_t creationFlags, AudioGuid algorithm3D,
                                       uint32_t voiceCount) {
    if (!device) {
        return CO_E_NOTINITIALIZED;
    }
    // voices[0] is filled unconditionally below, so a count of 0 has to be refused here. A null
    // format is let through and reaches the output as null.
    if (!data || !effect || voiceCount == 0) {
        return E_INVALIDARG;
    }
    std::unique_ptr<std::unique_ptr<SoundBuffer>[]> voices(
        new (std::nothrow) std::unique_ptr<SoundBuffer>[voiceCount]);
    std::unique_ptr<WaveSource> source(new (std::nothrow) WaveSource());
    if (!voices || !source) {
        return E_OUTOFMEMORY;
    }
    source->openFromMemory(data, length, format, WaveSource::modeRead);

    BufferDescription description;
    description.dwFlags = creationFlags;
    description.dwBufferBytes = length;
    description.lpwfxFormat = format;
    description.guid3DAlgorithm = algorithm3D;
    HResult result = device->createBuffer(description, &voices[0]);
    if (failed(result)) {
        return result;
    }
    // Voice 0 is the created buffer, so copies start at 1: a count of 4 makes three duplicates,
    // and a count of 1 makes none.
    for (uint32_t i = 1; i < voiceCount; ++i) {
        result = device->duplicateBuffer(*voices[0], &voices[i]);
        if (failed(result)) {
            return result;
        }
    }
    // Whatever was built before a failure is released here by its owners.
    std::unique_ptr<SoundEffect> made(new (std::nothrow) SoundEffect(
        std::move(voices), length, std::move(source), voiceCount, creationFlags));
    if (!made) {
        return E_OUTOFMEMORY;
    }
    *effect = std::move(made);
    return S_OK;
}
