// web_output.cpp -- the voices mixed on the audio thread by an AudioWorklet that the page's
// thread tells of every change to them
#include "web_output.h"

#include <algorithm>
#include <vector>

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
// browser refuses). Through an AudioWorklet node, which mixes the voices itself from what the
// output posts it (kept until the node exists) and reports how far it has mixed; or, where the
// browser has no AudioWorklet (a page served over plain http from another machine), through a
// script node that asks the output for `fallbackFrames` samples at a time.
EM_JS(int, webAudioOpen, (WebOutput* output, int rate, int channels, int factor, int fallbackFrames), {
    const prepared = Module.rockblastPreparedAudio;
    if (!prepared || prepared.context.sampleRate !== rate) return 0;
    Module.rockblastPreparedAudio = null;
    // (No destructuring here: the optimiser of Debian's emcc drops such declarations.)
    const context = prepared.context;
    const resume = prepared.resume;
    const worklet = prepared.worklet;
    const audio = { context, resume, node: null, closed: false, pending: [] };
    audio.post = (message, transfer) => {
        if (audio.node && audio.node.port) audio.node.port.postMessage(message, transfer);
        else if (audio.pending) audio.pending.push([message, transfer]);
    };
    worklet.then((loaded) => {
        if (audio.closed) return;
        if (loaded) {
            const node = new AudioWorkletNode(context, 'rockblast-output', {
                numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
                processorOptions: { factor },
            });
            node.port.onmessage = (event) => {
                if (!audio.closed) Module._rockblastAudioMixed(output, event.data);
            };
            for (const posted of audio.pending) node.port.postMessage(posted[0], posted[1]);
            audio.node = node;
        } else {
            const node = context.createScriptProcessor(fallbackFrames, 0, channels);
            node.onaudioprocess = (event) => {
                const out = event.outputBuffer;
                const at = Module._rockblastFillAudio(output, out.length) >> 2;
                const samples = HEAPF32.subarray(at, at + out.length);
                for (let channel = 0; channel < out.numberOfChannels; ++channel) {
                    out.getChannelData(channel).set(samples);
                }
            };
            audio.node = node;
        }
        audio.pending = null;
        audio.node.connect(context.destination);
    });
    resume();
    const all = Module.rockblastAudio || (Module.rockblastAudio = new Map());
    const handle = all.size + 1;
    all.set(handle, audio);
    return handle;
});

// What the worklet's copy of the voices is told: a sample memory's whole new contents, a voice's
// state, a voice gone.
EM_JS(void, webAudioSamples, (int handle, int memory, const uint8_t* from, int bytes), {
    const samples = HEAPU8.slice(from, from + bytes);
    Module.rockblastAudio.get(handle).post({ memory, samples }, [samples.buffer]);
});

EM_JS(void, webAudioVoice, (int handle, int voice, int memory, int position, int playing, int looping), {
    Module.rockblastAudio.get(handle).post({ voice, memory, position, playing: playing !== 0, looping: looping !== 0 }, []);
});

EM_JS(void, webAudioForget, (int handle, int voice), {
    Module.rockblastAudio.get(handle).post({ forget: voice }, []);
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

class WebVoice;

// The open device and the voices made for it. The voices share it with the output, so a voice
// that outlives the output tells a closed device nothing.
struct WorkletLink {
    int32_t device = 0; // the page's handle of the running audio; 0 when closed
    uint32_t lastVoice = 0;
    uint32_t lastMemory = 0;
    std::vector<WebVoice*> voices;
};

// A voice of the mixer on the page's thread that tells the worklet's copy of it every change:
// its samples when they are written, its state when it starts or stops or changes looping.
// Starting a voice already playing changes nothing, so nothing is sent that would move the copy.
class WebVoice final : public SoundBuffer {
  public:
    WebVoice(std::shared_ptr<WorkletLink> link, std::shared_ptr<VoiceMixer> mixer,
             std::unique_ptr<SoundBuffer> voice, uint32_t memory)
        : link(std::move(link)), mixer(std::move(mixer)), voice(std::move(voice)),
          id(++this->link->lastVoice), memory(memory) {
        this->link->voices.push_back(this);
    }

    ~WebVoice() override {
        std::erase(link->voices, this);
        if (link->device != 0) {
            webAudioForget(link->device, int(id));
        }
    }

    HResult lock(uint32_t offset, uint32_t bytes, uint8_t** region,
                 uint32_t* regionBytes) override {
        return voice->lock(offset, bytes, region, regionBytes);
    }

    HResult unlock(uint8_t* region, uint32_t regionBytes) override {
        HResult result = voice->unlock(region, regionBytes);
        if (!failed(result)) {
            sendSamples();
        }
        return result;
    }

    HResult play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
        return changing([&] { return voice->play(reserved, priority, flags); });
    }

    HResult stop() override {
        return changing([&] { return voice->stop(); });
    }

    HResult getStatus(uint32_t* status) override { return voice->getStatus(status); }
    HResult restore() override { return voice->restore(); }
    HResult setVolume(int32_t volume) override { return voice->setVolume(volume); }
    HResult setFrequency(uint32_t frequency) override { return voice->setFrequency(frequency); }
    HResult setPan(int32_t pan) override { return voice->setPan(pan); }

    void sendSamples() {
        if (link->device == 0) {
            return;
        }
        std::vector<uint8_t> samples = mixer->samplesOf(*voice);
        webAudioSamples(link->device, int(memory), samples.data(), int(samples.size()));
    }

    void sendState() {
        if (link->device == 0) {
            return;
        }
        VoiceMixer::VoiceState state = mixer->voiceState(*voice);
        webAudioVoice(link->device, int(id), int(memory), int(state.position), state.playing,
                      state.looping);
    }

    std::shared_ptr<WorkletLink> link;
    std::shared_ptr<VoiceMixer> mixer;
    std::unique_ptr<SoundBuffer> voice;
    const uint32_t id;
    const uint32_t memory; // shared by a voice and its duplicates

  private:
    template <typename Change>
    HResult changing(Change change) {
        VoiceMixer::VoiceState before = mixer->voiceState(*voice);
        HResult result = change();
        VoiceMixer::VoiceState after = mixer->voiceState(*voice);
        if (after.playing != before.playing || after.looping != before.looping) {
            sendState();
        }
        return result;
    }
};

WebOutput::WebOutput() : mixer(VoiceMixer::create()), link(std::make_shared<WorkletLink>()) {}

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
    if (link->device != 0) {
        webAudioClose(link->device);
        link->device = 0;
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
    link->device = webAudioOpen(this, int(format.nSamplesPerSec), format.nChannels, int(factor),
                                int(fallbackFrames));
    if (link->device == 0) {
        return E_FAIL;
    }
    // The new device's worklet starts without voices: it is given the ones there are.
    mixedAtOpen = mixer->framesMixed();
    std::vector<uint32_t> memoriesSent;
    for (WebVoice* voice : link->voices) {
        if (std::find(memoriesSent.begin(), memoriesSent.end(), voice->memory) ==
            memoriesSent.end()) {
            voice->sendSamples();
            memoriesSent.push_back(voice->memory);
        }
        voice->sendState();
    }
    return S_OK;
}

HResult WebOutput::createBuffer(const BufferDescription& description,
                                std::unique_ptr<SoundBuffer>* buffer) {
    if (!buffer) {
        return E_INVALIDARG;
    }
    std::unique_ptr<SoundBuffer> voice;
    HResult result = mixer->createBuffer(description, &voice);
    if (failed(result)) {
        return result;
    }
    auto made = std::make_unique<WebVoice>(link, mixer, std::move(voice), ++link->lastMemory);
    made->sendSamples();
    *buffer = std::move(made);
    return S_OK;
}

HResult WebOutput::duplicateBuffer(SoundBuffer& original, std::unique_ptr<SoundBuffer>* duplicate) {
    auto* source = dynamic_cast<WebVoice*>(&original);
    if (!duplicate || !source || source->link != link) {
        return E_INVALIDARG;
    }
    std::unique_ptr<SoundBuffer> voice;
    HResult result = mixer->duplicateBuffer(*source->voice, &voice);
    if (failed(result)) {
        return result;
    }
    *duplicate = std::make_unique<WebVoice>(link, mixer, std::move(voice), source->memory);
    return S_OK;
}

// Each mixed sample becomes `factor` samples on a straight ramp from the one before, ending on
// the mixed value itself, so a lone sound comes out with its own sample values every `factor`
// samples. The worklet ramps the same way.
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

void WebOutput::advance(uint64_t mixedSince) {
    const uint64_t target = mixedAtOpen + mixedSince;
    for (uint64_t done = mixer->framesMixed(); done < target;) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(target - done, mixed.size()));
        mixer->mix(mixed.data(), count);
        done += count;
    }
}

extern "C" EMSCRIPTEN_KEEPALIVE const float* rockblastFillAudio(WebOutput* output,
                                                                uint32_t frames) {
    return output->fill(frames);
}

// The worklet's count comes as a JavaScript number, exact to 2^53 samples.
extern "C" EMSCRIPTEN_KEEPALIVE void rockblastAudioMixed(WebOutput* output, double mixed) {
    output->advance(static_cast<uint64_t>(mixed));
}
