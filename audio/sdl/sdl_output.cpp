// sdl_output.cpp -- feeding the voice mix to an SDL2 audio device through SDL's own conversion
#include "sdl_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// SDL's converter works on one block at a time and pads each end of it with zeros, which would
// put a dent into the sound at every block boundary. So every block is converted with mixed
// frames on both sides of it, and only the part made from the block itself is played: a few
// frames of look-ahead (1.5 ms) that also keep the resampler's filter fed.
constexpr uint32_t contextFrames = 16;
constexpr uint32_t lookaheadFrames = 16;
constexpr uint32_t maxBlockFrames = SdlOutput::bufferFrames;
} // namespace

struct SdlOutput::Converter {
    SDL_AudioCVT cvt{};
    uint32_t factor = 1; // device frames per mixed frame
    uint32_t deviceFrameBytes = 1;
    uint8_t silence = 128;
    std::vector<uint8_t> history; // the last mixed frames already played
    std::vector<uint8_t> pending; // mixed frames not yet played: the look-ahead, then the block
    std::vector<uint8_t> work;    // conversion space, as large as SDL asks for
};

SdlOutput::SdlOutput() : mixer(VoiceMixer::create()) {}

HResult SdlOutput::open(std::unique_ptr<SoundOutput>* output) {
    if (!output) {
        return E_INVALIDARG;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return E_FAIL;
    }
    output->reset(new SdlOutput());
    return S_OK;
}

SdlOutput::~SdlOutput() {
    closeDevice();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::closeDevice() {
    if (device != 0) {
        SDL_CloseAudioDevice(device); // waits for a running callback to return
        device = 0;
    }
    converter.reset();
}

// SDL has no notion of a window owning the sound, so there is nothing to bind.
HResult SdlOutput::setCooperativeLevel(AppWindow*, uint32_t) {
    return S_OK;
}

HResult SdlOutput::setPrimaryFormat(const WaveFormat& format) {
    if (!VoiceMixer::playableFormat(format)) {
        return E_INVALIDARG;
    }
    closeDevice();
    auto made = std::make_unique<Converter>();
    SDL_AudioFormat sdlFormat = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    if (SDL_BuildAudioCVT(&made->cvt, AUDIO_U8, 1, VoiceMixer::sampleRate, sdlFormat,
                          static_cast<Uint8>(format.nChannels),
                          static_cast<int>(format.nSamplesPerSec)) < 0) {
        return E_FAIL;
    }
    made->factor = format.nSamplesPerSec / VoiceMixer::sampleRate;
    made->deviceFrameBytes = uint32_t(format.nChannels) * (format.wBitsPerSample / 8);
    made->silence = format.wBitsPerSample == 8 ? 128 : 0;
    made->history.assign(contextFrames, VoiceMixer::silence);
    made->pending.assign(lookaheadFrames + maxBlockFrames, VoiceMixer::silence);
    made->work.assign(size_t(contextFrames + lookaheadFrames + maxBlockFrames) *
                          std::max(made->cvt.len_mult, 1),
                      0);
    converter = std::move(made);

    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.nSamplesPerSec);
    wanted.format = sdlFormat;
    wanted.channels = static_cast<Uint8>(format.nChannels);
    wanted.samples = bufferFrames;
    wanted.callback = fillCallback;
    wanted.userdata = this;
    // No changes allowed: SDL converts our format to the hardware's behind the device.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        closeDevice();
        return E_FAIL;
    }
    SDL_PauseAudioDevice(device, 0);
    return S_OK;
}

HResult SdlOutput::createBuffer(const BufferDescription& description,
                                std::unique_ptr<SoundBuffer>* buffer) {
    return mixer->createBuffer(description, buffer);
}

HResult SdlOutput::duplicateBuffer(SoundBuffer& original, std::unique_ptr<SoundBuffer>* duplicate) {
    return mixer->duplicateBuffer(original, duplicate);
}

// Runs on SDL's audio thread, once per device buffer. Mixes just as many frames as the buffer
// holds, so a voice started now is heard in the next buffer the device asks for.
void SdlOutput::fillCallback(void* self, uint8_t* out, int length) {
    Converter& c = *static_cast<SdlOutput*>(self)->converter;
    const uint32_t bytesPerMixedFrame = c.factor * c.deviceFrameBytes;
    const uint32_t block = std::min(uint32_t(length) / bytesPerMixedFrame, maxBlockFrames);
    const uint32_t played = block * bytesPerMixedFrame;
    std::memset(out + played, c.silence, uint32_t(length) - played);
    if (block == 0) {
        return;
    }
    static_cast<SdlOutput*>(self)->mixer->mix(c.pending.data() + lookaheadFrames, block);

    const uint32_t frames = contextFrames + lookaheadFrames + block;
    std::memcpy(c.work.data(), c.history.data(), contextFrames);
    std::memcpy(c.work.data() + contextFrames, c.pending.data(), lookaheadFrames + block);
    c.cvt.buf = c.work.data();
    c.cvt.len = static_cast<int>(frames);
    if (SDL_ConvertAudio(&c.cvt) == 0 && uint32_t(c.cvt.len_cvt) == frames * bytesPerMixedFrame) {
        std::memcpy(out, c.work.data() + contextFrames * bytesPerMixedFrame, played);
    } else {
        std::memset(out, c.silence, played);
    }

    // The frames just played become the context of the next block; the look-ahead moves up.
    if (block >= contextFrames) {
        std::memcpy(c.history.data(), c.pending.data() + block - contextFrames, contextFrames);
    } else {
        std::memmove(c.history.data(), c.history.data() + block, contextFrames - block);
        std::memcpy(c.history.data() + contextFrames - block, c.pending.data(), block);
    }
    std::memmove(c.pending.data(), c.pending.data() + block, lookaheadFrames);
}
