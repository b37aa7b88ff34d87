// web_output.cpp -- feeding the voice mix to the page's Web Audio graph through a script node
#include "web_output.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

// clang-format off
EM_JS(int, webAudioAvailable, (), {
    return typeof AudioContext !== 'undefined' ? 1 : 0;
});

// Starts an audio context at the given rate with one script node that asks the output for
// `frames` samples at a time, and returns its handle (0 when the browser refuses). A context made
// before the player's first gesture starts suspended; the next key or click lets it run.
EM_JS(int, webAudioOpen, (WebOutput* output, int rate, int channels, int frames), {
    let context;
    try {
        context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (refused) {
        return 0;
    }
    const node = context.createScriptProcessor(frames, 0, channels);
    node.onaudioprocess = (event) => {
        const out = event.outputBuffer;
        const at = Module._rockblastFillAudio(output, out.length) >> 2;
        const samples = HEAPF32.subarray(at, at + out.length);
        for (let channel = 0; channel < out.numberOfChannels; ++channel) {
            out.getChannelData(channel).set(samples);
        }
    };
    node.connect(context.destination);
    const resume = () => {
        if (context.state === 'suspended') context.resume().catch(() => {});
    };
    window.addEventListener('keydown', resume);
    window.addEventListener('pointerdown', resume);
    const audio = Module.rockblastAudio || (Module.rockblastAudio = new Map());
    const handle = audio.size + 1;
    audio.set(handle, { context, node, resume });
    return handle;
});

EM_JS(void, webAudioClose, (int handle), {
    const audio = Module.rockblastAudio.get(handle);
    Module.rockblastAudio.delete(handle);
    window.removeEventListener('keydown', audio.resume);
    window.removeEventListener('pointerdown', audio.resume);
    audio.node.onaudioprocess = null;
    audio.node.disconnect();
    audio.context.close().catch(() => {});
});
// clang-format on

WebOutput::WebOutput() : mixer(VoiceMixer::create()) {}

HResult WebOutput::open(std::unique_ptr<SoundOutput>* output) {
    if (!output) {
        return E_INVALIDARG;
    }
    if (webAudioAvailable() == 0) {
        return E_FAIL;
    }
    output->reset(new WebOutput());
    return S_OK;
}

WebOutput::~WebOutput() {
    closeDevice();
}

void WebOutput::closeDevice() {
    if (device != 0) {
        webAudioClose(device);
        device = 0;
    }
}

HResult WebOutput::setCooperativeLevel(AppWindow*, uint32_t) {
    return S_OK;
}

HResult WebOutput::setPrimaryFormat(const WaveFormat& format) {
    if (!VoiceMixer::playableFormat(format)) {
        return E_INVALIDARG;
    }
    closeDevice();
    factor = format.nSamplesPerSec / VoiceMixer::sampleRate;
    mixed.assign(bufferFrames / factor + 1, VoiceMixer::silence);
    samples.assign(bufferFrames, 0.0f);
    device = webAudioOpen(this, int(format.nSamplesPerSec), format.nChannels, int(bufferFrames));
    return device != 0 ? S_OK : E_FAIL;
}

HResult WebOutput::createBuffer(const BufferDescription& description,
                                std::unique_ptr<SoundBuffer>* buffer) {
    return mixer->createBuffer(description, buffer);
}

HResult WebOutput::duplicateBuffer(SoundBuffer& original, std::unique_ptr<SoundBuffer>* duplicate) {
    return mixer->duplicateBuffer(original, duplicate);
}

// Each mixed sample becomes `factor` samples on a straight ramp from the one before, ending on
// the mixed value itself, so a lone sound comes out with its own sample values every `factor`
// samples.
const float* WebOutput::fill(uint32_t frames) {
    if (frames > samples.size()) {
        samples.resize(frames);
        mixed.resize(frames / factor + 1);
    }
    const uint32_t count = (frames + factor - 1) / factor;
    mixer->mix(mixed.data(), count);
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double from = previous;
        const double to = mixed[i];
        for (uint32_t step = 1; step <= factor && at < frames; ++step, ++at) {
            double value = from + (to - from) * step / factor;
            samples[at] = static_cast<float>((value - VoiceMixer::silence) / 128.0);
        }
        previous = mixed[i];
    }
    return samples.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE const float* rockblastFillAudio(WebOutput* output,
                                                                uint32_t frames) {
    return output->fill(frames);
}
