// audio_worklet.js -- the page's sound output on the audio thread: plays the blocks the program
// mixes on the page's thread, and asks for more as it plays them.
//
// The page's thread mixes the voices (audio/web/web_output.cpp) and hands the samples over in
// small blocks through this node's port: a ring of blocks queued here. The node asks for just
// enough to keep `target` frames queued, so a cue played by the game is heard after at most that
// much sound already mixed. Where the page's thread falls behind and the queue runs dry, the node
// plays silence for the missing frames (never old sound) and keeps a larger queue from then on.
class RockblastOutput extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { target = 512, largest = 2048, step = 128 } = options.processorOptions || {};
        this.target = target;
        this.first = target;
        this.wasDry = false;
        this.dryEpisodes = 0;
        this.played = 0; // quanta played since the sound started flowing
        this.sinceDry = 0;
        this.largest = largest;
        this.step = step;
        this.blocks = [];
        this.offset = 0; // frames of blocks[0] already played
        this.queued = 0; // frames queued and not yet played
        this.asked = 0; // frames asked for and not yet received
        this.started = false;
        this.closed = false;
        this.port.onmessage = (event) => {
            if (event.data === 'close') {
                this.closed = true;
                return;
            }
            // How it went: the queue kept now, and how often it ran dry (for the tests).
            if (event.data === 'stats') {
                this.port.postMessage({ target: this.target, dry: this.dryEpisodes });
                return;
            }
            const block = event.data;
            this.blocks.push(block);
            this.queued += block.length;
            this.asked = Math.max(0, this.asked - block.length);
            this.started = true;
        };
        this.ask();
    }

    ask() {
        const wanted = this.target - this.queued - this.asked;
        if (wanted >= this.step) {
            const frames = Math.ceil(wanted / this.step) * this.step;
            this.asked += frames;
            this.port.postMessage(frames);
        }
    }

    process(inputs, outputs) {
        const output = outputs[0];
        const frames = output[0].length;
        let at = 0;
        while (at < frames && this.blocks.length > 0) {
            const block = this.blocks[0];
            const take = Math.min(frames - at, block.length - this.offset);
            for (const channel of output) channel.set(block.subarray(this.offset, this.offset + take), at);
            at += take;
            this.offset += take;
            if (this.offset === block.length) {
                this.blocks.shift();
                this.offset = 0;
            }
        }
        this.queued -= at;
        // The rest of the quantum stays silent. Once sound has flowed, running dry means the page's
        // thread was late: each time it does, two steps more are kept queued from then on; after
        // three seconds without, one step less again, down to the first target.
        // The first two seconds of sound are the game's start, whose first frames are slow
        // once; running dry then is counted but changes nothing.
        if (this.started) ++this.played;
        const settled = this.played * frames > 2 * sampleRate;
        const dry = at < frames && this.started;
        if (dry && !this.wasDry) {
            ++this.dryEpisodes;
            if (settled) this.target = Math.min(this.largest, this.target + 2 * this.step);
        }
        this.wasDry = dry;
        this.sinceDry = dry ? 0 : this.sinceDry + 1;
        if (this.sinceDry * frames > 3 * sampleRate && this.target > this.first) {
            this.target -= this.step;
            this.sinceDry = 0;
        }
        this.ask();
        return !this.closed;
    }
}

registerProcessor('rockblast-output', RockblastOutput);
