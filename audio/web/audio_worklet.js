// audio_worklet.js -- the page's sound output on the audio thread: mixes the game's voices itself,
// so that sound never waits on the page's thread.
//
// The page's thread (audio/web/web_output.cpp) posts each sample memory's contents when written
// and each voice's state (position, playing, looping) when the game starts or stops it; the node
// plays the voices on from there exactly as the mixer on the page's thread does: the sum of the
// playing voices' samples, clipped, each voice stopping at its end unless it loops. Each mixed
// sample is ramped to over `factor` output samples. After every block the node reports how many
// samples it has mixed, and the page's mixer catches up to that count.
class RockblastOutput extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.factor = options.processorOptions.factor;
        this.memories = new Map(); // memory id -> Uint8Array of unsigned 8-bit samples
        this.voices = new Map(); // voice id -> { memory, position, playing, looping }
        this.from = 128;
        this.to = 128;
        this.step = this.factor; // output samples of the ramp to `to` done
        this.mixed = 0;
        this.closed = false;
        this.port.onmessage = (event) => this.take(event.data);
    }

    take(message) {
        if (message === 'close') {
            this.closed = true;
        } else if (message.samples) {
            this.memories.set(message.memory, message.samples);
        } else if (message.forget) {
            const gone = this.voices.get(message.forget);
            this.voices.delete(message.forget);
            if (gone && ![...this.voices.values()].some((voice) => voice.memory === gone.memory)) {
                this.memories.delete(gone.memory);
            }
        } else {
            this.voices.set(message.voice, message);
        }
    }

    mixOne() {
        let sum = 0;
        for (const voice of this.voices.values()) {
            if (!voice.playing) continue;
            const samples = this.memories.get(voice.memory);
            sum += samples[voice.position] - 128;
            if (++voice.position === samples.length) {
                voice.position = 0;
                voice.playing = voice.looping;
            }
        }
        ++this.mixed;
        return Math.min(255, Math.max(0, sum + 128));
    }

    process(inputs, outputs) {
        const output = outputs[0];
        const first = output[0];
        for (let i = 0; i < first.length; ++i) {
            if (this.step === this.factor) {
                this.from = this.to;
                this.to = this.mixOne();
                this.step = 0;
            }
            ++this.step;
            first[i] = (this.from + ((this.to - this.from) * this.step) / this.factor - 128) / 128;
        }
        for (let channel = 1; channel < output.length; ++channel) output[channel].set(first);
        this.port.postMessage(this.mixed);
        return !this.closed;
    }
}

registerProcessor('rockblast-output', RockblastOutput);
