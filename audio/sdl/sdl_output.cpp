// sdl_output.cpp -- feeding the voice mix to an SDL2 audio device through SDL's own conversion
#include "sdl_output.h"

#include <SDL.h>

#include <algorithm>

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
    if (stream) {
        SDL_FreeAudioStream(stream);
        stream = nullptr;
    }
}

// SDL has no notion of a window owning the sound, so there is nothing to bind.
HResult SdlOutput::setCooperativeLevel(AppWindow*, uint32_t) {
    return S_OK;
}

HResult SdlOutput::setPrimaryFormat(const WaveFormat& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || (format.nChannels != 1 && format.nChannels != 2) ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) || format.nSamplesPerSec == 0) {
        return E_INVALIDARG;
    }
    closeDevice();
    SDL_AudioFormat sdlFormat = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    silenceByte = format.wBitsPerSample == 8 ? 128 : 0;
    outputBytesPerSecond =
        int64_t(format.nChannels) * (format.wBitsPerSample / 8) * format.nSamplesPerSec;
    stream = SDL_NewAudioStream(AUDIO_U8, 1, VoiceMixer::sampleRate, sdlFormat,
                                static_cast<Uint8>(format.nChannels),
                                static_cast<int>(format.nSamplesPerSec));
    if (!stream) {
        return E_FAIL;
    }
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

// Runs on SDL's audio thread. Mixes only what the stream lacks for this buffer (plus a few
// frames for the converter's look-ahead), so a voice started now is heard in the next buffer.
void SdlOutput::fillCallback(void* self, uint8_t* out, int length) {
    auto* output = static_cast<SdlOutput*>(self);
    constexpr int chunk = 512;
    uint8_t mixed[chunk];
    for (int round = 0; round < 16; ++round) {
        int missing = length - SDL_AudioStreamAvailable(output->stream);
        if (missing <= 0) {
            break;
        }
        int64_t frames =
            (int64_t(missing) * VoiceMixer::sampleRate + output->outputBytesPerSecond - 1) /
                output->outputBytesPerSecond +
            4;
        int n = static_cast<int>(std::min<int64_t>(frames, chunk));
        output->mixer->mix(mixed, static_cast<uint32_t>(n));
        if (SDL_AudioStreamPut(output->stream, mixed, n) != 0) {
            break;
        }
    }
    int got = std::max(SDL_AudioStreamGet(output->stream, out, length), 0);
    std::fill(out + got, out + length, output->silenceByte);
}
