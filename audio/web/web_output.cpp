// web_output.cpp -- feeding the voice mix to the page's Web Audio graph through an AudioWorklet
#include "web_output.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

// clang-format off
EM_JS(int, webAudioAvailable, (), {
    return typeof AudioContext !== 'undefined' ? 1 : 0;
});

// Makes the page's audio context at the given rate and loads the output's worklet, ahead of the
// output itself, while the start-up question waits. A context made before the player's first
// gesture starts suspended; the answer (a key or a tap) lets it run.
EM_JS(void, webAudioPrepare, (int rate), {
    if (Module.rockblastPreparedAudio || typeof AudioContext === 'undefined') return;
    let context;
    try {
        context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (refused) {
        return;
    }
    const resume = () => {
        if (context.state === 'suspended') context.resume().catch(() => {});
    };
    for (const type of ['keydown', 'pointerdown', 'touchend']) window.addEventListener(type, resume, true);
    const worklet = context.audioWorklet
        ? context.audioWorklet.addModule('audio_worklet.js').then(() => true, () => false)
        : Promise.resolve(false);
    Module.rockblastAudioLoaded = worklet;
    Module.rockblastPreparedAudio = { context, resume, worklet };
});

// Starts the output on the prepared context (or a new one) and returns its handle (0 when the
// browser refuses). The samples come from the output's mixer in blocks: through an AudioWorklet
// node, which asks for blocks as it plays them and keeps about `target` frames queued, or, where
// the browser has no AudioWorklet (a page served over plain http from another machine), through
// a script node that asks for `fallbackFrames` at a time.
EM_JS(int, webAudioOpen, (WebOutput* output, int rate, int channels, int target, int fallbackFrames), {
    const prepared = Module.rockblastPreparedAudio;
    if (!prepared || prepared.context.sampleRate !== rate) return 0;
    Module.rockblastPreparedAudio = null;
    // (No destructuring here: the optimiser of Debian's emcc drops such declarations.)
    const context = prepared.context;
    const resume = prepared.resume;
    const worklet = prepared.worklet;
    const audio = { context, resume, node: null, closed: false };
    const fill = (frames) => {
        const at = Module._rockblastFillAudio(output, frames) >> 2;
        return HEAPF32.subarray(at, at + frames);
    };
    worklet.then((loaded) => {
        if (audio.closed) return;
        if (loaded) {
            const node = new AudioWorkletNode(context, 'rockblast-output', {
                numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
                processorOptions: { target, largest: 8 * target, step: 128 },
            });
            node.port.onmessage = (event) => {
                if (audio.closed) return;
                if (typeof event.data === 'object') {
                    Module.rockblastAudioStats = event.data;
                    return;
                }
                const block = fill(event.data).slice();
                node.port.postMessage(block, [block.buffer]);
            };
            audio.node = node;
        } else {
            const node = context.createScriptProcessor(fallbackFrames, 0, channels);
            node.onaudioprocess = (event) => {
                const out = event.outputBuffer;
                const samples = fill(out.length);
                for (let channel = 0; channel < out.numberOfChannels; ++channel) {
                    out.getChannelData(channel).set(samples);
                }
            };
            audio.node = node;
        }
        audio.node.connect(context.destination);
    });
    resume();
    const all = Module.rockblastAudio || (Module.rockblastAudio = new Map());
    const handle = all.size + 1;
    all.set(handle, audio);
    return handle;
});

EM_JS(void, webAudioClose, (int handle), {
    const audio = Module.rockblastAudio.get(handle);
    Module.rockblastAudio.delete(handle);
    audio.closed = true;
    for (const type of ['keydown', 'pointerdown', 'touchend']) window.removeEventListener(type, audio.resume, true);
    if (audio.node) {
        if (audio.node.port) audio.node.port.postMessage('close');
        else audio.node.onaudioprocess = null;
        audio.node.disconnect();
    }
    audio.context.close().catch(() => {});
});
// clang-format on

WebOutput::WebOutput() : mixer(VoiceMixer::create()) {}

void WebOutput::prepare(uint32_t rate) {
    webAudioPrepare(int(rate));
}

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
    mixed.assign(fallbackFrames / factor + 1, VoiceMixer::silence);
    samples.assign(fallbackFrames, 0.0f);
    webAudioPrepare(int(format.nSamplesPerSec));
    device = webAudioOpen(this, int(format.nSamplesPerSec), format.nChannels, int(queuedFrames),
                          int(fallbackFrames));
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
