// measure_page.mjs -- what the page transfers and how soon it is shown, measured in chromium
//
//   node measure_page.mjs [SITE_DIR] [LOADS]
//
// As a new player meets the page: the browser already running, a fresh context (empty cache, no
// service worker) for each of LOADS loads (9 by default). For each load it takes the time from
// the start of the page's load to the question being presented, and from the click on No to the
// game's first frame being presented, and prints min/median/max of both. "Presented" is the
// start of the browser's next frame after the one that carried the change: the page marks
// rockblast-first-box when the question is on the page and rockblast-first-frame when the game
// hands the browser its first frame, and a requestAnimationFrame watcher notes the frames.
//
// Beside the page, alternating with it, it loads the bare question: the same index.html with no
// script, what this browser on this machine takes to present the question whatever the page
// does, so that the page's own share of the time can be told.
//
// Then it plays a game on the page's own clock and fires 20 shots by key, and takes the time
// from each key to the first samples of Fire reaching the audio destination.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';

import { launchBrowser, servePage, siteDir as shippedDir } from './browser.mjs';
import { fire, fireOnset, tappedRecording, tapWithFrames } from './sound_tap.mjs';

const folder = process.argv[2] || shippedDir;
const loads = Number(process.argv[3] || 9);

// Notes the start time of every frame the browser makes, from the first script on.
const frameWatcher = () => {
    window.frameStarts = [];
    const note = (time) => {
        window.frameStarts.push(time);
        requestAnimationFrame(note);
    };
    requestAnimationFrame(note);
};

// The start of the second frame that began after `mark`: the first frame carries the change,
// the browser presents it as the second begins.
const presentedAfter = (mark) => new Promise((resolve) => {
    const check = () => {
        const at = performance.getEntriesByName(mark)[0]?.startTime;
        const after = at === undefined ? [] : window.frameStarts.filter((time) => time > at);
        if (after.length >= 2) resolve({ at, presented: after[1] });
        else setTimeout(check, 5);
    };
    check();
});

function summary(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    return `${sorted[0].toFixed(0)}/${median.toFixed(0)}/${sorted[sorted.length - 1].toFixed(0)} ms`;
}

function siteBytes(dir) {
    let raw = 0;
    let gzipped = 0;
    for (const file of readdirSync(dir, { recursive: true })) {
        const path = `${dir}/${file}`;
        if (!statSync(path).isFile()) continue;
        const body = readFileSync(path);
        raw += body.length;
        gzipped += gzipSync(body, { level: 9 }).length;
    }
    return { raw, gzipped };
}

// The question alone: the page's HTML with its scripts taken out, and only the mark.
function bareQuestion(dir) {
    const bare = mkdtempSync(`${tmpdir()}/rockblast-bare-`);
    const html = readFileSync(`${dir}/index.html`, 'utf8')
        .replace(/<script>[^]*?<\/script>/g, '')
        .replace('</body>', '')
        .concat("<script>performance.mark('rockblast-first-box')</script>");
    writeFileSync(`${bare}/index.html`, html);
    return bare;
}

async function questionPresented(browser, url) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
    const page = await context.newPage();
    await page.addInitScript(frameWatcher);
    await page.goto(url);
    const box = await page.evaluate(presentedAfter, 'rockblast-first-box');
    return { context, page, presented: box.presented };
}

// Fires `shots` shots by Space in a game on the page's own clock and gives the time from each
// key to the start of its Fire at the destination, and the device's own latency after that.
async function keyToFire(browser, url, shots) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
    try {
        const page = await context.newPage();
        await page.addInitScript(tapWithFrames);
        await page.goto(url);
        await page.getByRole('button', { name: 'No' }).click();
        await page.waitForTimeout(200);
        await page.keyboard.press('Space'); // starts a game
        await page.waitForTimeout(1500);
        for (let shot = 0; shot < shots; ++shot) {
            await page.keyboard.down('Space');
            await page.waitForTimeout(100);
            await page.keyboard.up('Space');
            await page.waitForTimeout(350 + 97 * (shot % 3));
        }
        await page.waitForTimeout(500);
        const recording = await tappedRecording(page);
        const times = await page.evaluate(() => window.tappedTimes());
        const { samples, firstFrame } = recording;
        // The start of Fire: its first 24 sounding samples at every second sample.
        const head = fire.slice(fireOnset, fireOnset + 24);
        const frameToMs = (frame) => times.performanceTime - times.deviceMs +
            ((frame + firstFrame) / times.rate - times.contextTime) * 1000;
        const latencies = [];
        for (const { time: pressed } of recording.presses.slice(1)) {
            for (let at = 0; at + 48 < samples.length; ++at) {
                // (From a little before the press: the clocks' mapping is good to a few ms.)
                if (frameToMs(at) < pressed - 50) continue;
                if (frameToMs(at) > pressed + 300) break;
                let i = 0;
                while (i < head.length && samples[at + 2 * i] === head[i]) ++i;
                if (i === head.length) {
                    latencies.push(frameToMs(at) - pressed);
                    break;
                }
            }
        }
        return { latencies, deviceMs: times.deviceMs };
    } finally {
        await context.close();
    }
}

const bareDir = bareQuestion(folder);
const site = await servePage(folder);
const bareSite = await servePage(bareDir);
const browser = await launchBrowser();
try {
    const question = [];
    const bare = [];
    const firstFrame = [];
    let transferred = 0;
    for (let load = 0; load < loads; ++load) {
        const alone = await questionPresented(browser, bareSite.url);
        bare.push(alone.presented);
        await alone.context.close();

        const before = site.transferred;
        const { context, page, presented } = await questionPresented(browser, site.url);
        question.push(presented);
        await page.evaluate(() => {
            window.addEventListener('click', (event) => { window.answeredAt = event.timeStamp; }, { capture: true });
        });
        // The player reads the question first.
        await page.waitForTimeout(1000);
        await page.getByRole('button', { name: 'No' }).click();
        const frame = await page.evaluate(presentedAfter, 'rockblast-first-frame');
        firstFrame.push(frame.presented - (await page.evaluate(() => window.answeredAt)));
        await page.waitForTimeout(200);
        transferred = site.transferred - before;
        await context.close();
    }
    const { raw, gzipped } = siteBytes(folder);
    console.log(`page: ${raw} bytes in ${folder} (${gzipped} bytes gzip-compressed); one load transferred ${transferred} bytes`);
    const fetched = [...site.served].sort();
    const firstVisit = fetched.reduce((sum, file) => sum + gzipSync(readFileSync(`${folder}/${file}`), { level: 9 }).length, 0);
    console.log(`a first visit fetches ${firstVisit} bytes gzip-compressed (gzip -9): ${fetched.join(' ')}`);
    console.log(`page load to question presented (min/median/max of ${loads}): ${summary(question)}; ` +
                `the bare question: ${summary(bare)}`);
    console.log(`answer to first game frame presented (min/median/max of ${loads}): ${summary(firstFrame)}`);
    // A shot fired while the ship is lost to a rock makes no sound, so fewer than all are found.
    const shots = 20;
    const { latencies, deviceMs } = await keyToFire(browser, site.url, shots);
    console.log(`key to Fire at the destination (min/median/max of ${latencies.length} of ${shots} shots found): ` +
                `${latencies.length ? summary(latencies) : 'none'}; the device plays it ${deviceMs.toFixed(0)} ms ` +
                'later (chromium\'s base and output latency)');
} finally {
    await browser.close();
    await site.close();
    await bareSite.close();
    rmSync(bareDir, { recursive: true, force: true });
}
