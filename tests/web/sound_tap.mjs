// sound_tap.mjs -- what the page's audio graph hands the destination, frame by frame, with only
// the Fire sound left audible, and where Fire is found in it
import { readFileSync } from 'node:fs';

import { projectDir } from './browser.mjs';

// The samples of the Fire sound: bytes 44 on of its file, and as Web Audio carries them.
export const fireBytes = Array.from(readFileSync(`${projectDir}/assets/fire.wav`).subarray(44));
export const fire = fireBytes.map((byte) => Math.fround((byte - 128) / 128));
// The first sample of Fire that sounds.
export const fireOnset = fire.findIndex((value) => value !== 0);

// An init script: records what reaches the audio destination with the context's frame of each
// block (every node connected to the destination is also connected to a recording worklet), and
// the context's frame and the page's time at each fresh press of Space. Every sample memory but
// Fire's reaches the audio thread as silence, so that no other sound (a rock breaking, the beat)
// sounding at once hides a shot; the voices keep their timing.
export const tapWithFrames = `(${(fireBytes) => {
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, ...rest) {
        const samples = message && message.samples;
        if (samples instanceof Uint8Array &&
            !(samples.length >= fireBytes.length && fireBytes.every((byte, i) => samples[i] === byte))) {
            samples.fill(128);
        }
        return post.call(this, message, ...rest);
    };
    const source = `registerProcessor('tap', class extends AudioWorkletProcessor {
        process(inputs) {
            const input = inputs[0][0];
            if (input) this.port.postMessage({ frame: currentFrame, samples: input.slice() });
            return true;
        }
    });`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    window.tapped = { blocks: [], context: null, presses: [] };
    window.addEventListener('keydown', (event) => {
        if (event.code !== 'Space' || event.repeat) return;
        const context = window.tapped.context;
        window.tapped.presses.push({ time: event.timeStamp,
                                     frame: context ? Math.floor(context.currentTime * context.sampleRate) : 0 });
    }, true);
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
        const result = connect.call(this, target, ...rest);
        if (target instanceof AudioDestinationNode && !this.isTap) {
            const context = this.context;
            window.tapped.context = context;
            context.audioWorklet.addModule(url).then(() => {
                const tap = new AudioWorkletNode(context, 'tap', { numberOfOutputs: 1 });
                tap.isTap = true;
                tap.port.onmessage = (event) => window.tapped.blocks.push(event.data);
                connect.call(this, tap);
                connect.call(tap, context.destination);
            });
        }
        return result;
    };
    // The context's time as the page's clock: the output time stamp ties the frame being
    // played out to the page's clock; a block reached the destination the context's base
    // and output latencies before it was played out.
    window.tappedTimes = () => {
        const context = window.tapped.context;
        const stamp = context.getOutputTimestamp();
        return { contextTime: stamp.contextTime, performanceTime: stamp.performanceTime,
                 rate: context.sampleRate, deviceMs: (context.baseLatency + context.outputLatency) * 1000 };
    };
}})(${JSON.stringify(fireBytes)});`;

// The recording so far: its samples, each at its place counted from `firstFrame` (a block the
// tap missed stays silent), and the presses of Space.
export async function tappedRecording(page) {
    const { blocks, presses } = await page.evaluate(() => window.tapped);
    const samples = [];
    const firstFrame = blocks.length ? blocks[0].frame : 0;
    for (const block of blocks) {
        samples[block.frame - firstFrame] = 0; // keeps the positions
        for (let i = 0; i < block.samples.length; ++i) samples[block.frame - firstFrame + i] = block.samples[i];
    }
    for (let i = 0; i < samples.length; ++i) samples[i] ??= 0;
    return { samples, firstFrame, presses };
}

// The frames at which Fire starts to sound, whole, in the recording. The page plays at twice the
// sounds' rate: each sample of Fire lands on every second sample.
export function wholeFires({ samples, firstFrame }) {
    const found = [];
    for (let at = 0; at + 2 * fire.length <= samples.length; ++at) {
        let i = 0;
        while (i < fire.length && samples[at + 2 * i] === fire[i]) ++i;
        if (i === fire.length) {
            found.push(firstFrame + at + 2 * fireOnset);
            at += 2 * fire.length - 1;
        }
    }
    return found;
}
