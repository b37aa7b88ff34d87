// phone.test.mjs -- the page on a phone in Debian's chromium: a whole game by touch, the portrait
// layout, play offline, installability, and how soon a shot is heard
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import {
    canvasPicture,
    chromiumOptions,
    launchBrowser,
    litPixels,
    openGame,
    projectDir,
    servePage,
    siteDir,
    testSiteDir,
    waitFrames,
} from './browser.mjs';

let browser;
let site;
let shipped;
before(async () => {
    site = await servePage(testSiteDir);
    shipped = await servePage(siteDir);
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await site?.close();
    await shipped?.close();
});

const phone = (width, height) => ({
    viewport: { width, height }, hasTouch: true, isMobile: true, deviceScaleFactor: 1,
});

async function withPhone(server, query, contextOptions, story) {
    const game = await openGame(browser, server, { query, contextOptions });
    try {
        await story(game);
        assert.deepEqual(game.errors, [], 'console errors on the page');
    } finally {
        await game.context.close();
    }
}

// Several fingers at once through CDP: fingers(page) gives down(id, x, y), move(id, x, y),
// up(id) and cancel(), each sending the whole set of touch points as a touch screen does.
async function fingers(page) {
    const cdp = await page.context().newCDPSession(page);
    const points = new Map();
    const send = (type) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: [...points.values()] });
    return {
        async down(id, x, y) {
            points.set(id, { id, x, y });
            await send('touchStart');
        },
        async move(id, x, y) {
            points.set(id, { id, x, y });
            await send('touchMove');
        },
        async up(id) {
            points.delete(id);
            await send('touchEnd');
        },
        async cancel() {
            points.clear();
            await send('touchCancel');
        },
    };
}

// Waits until an async check in the page comes true (waitForFunction takes a promise for true).
async function until(page, check, timeout = 20000) {
    const end = Date.now() + timeout;
    while (!(await page.evaluate(check))) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${check}`);
        await page.waitForTimeout(100);
    }
}

async function centreOf(page, selector) {
    const box = await page.locator(selector).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
}

// The keys the touch controls hold, as the page last handed them to the program.
const heldKeys = (page) => page.evaluate(() => [...document.querySelectorAll('#touch .pad.held')].map((pad) => pad.id));

const ticks = (page, count) => page.evaluate((n) => rockblastTest.advance(n), count).then(() => waitFrames(page, 1));

describe('touch', () => {
    test('a whole game by touch alone on a phone held sideways, several fingers at once', async () => {
        await withPhone(site, '?clock=250&sound=off', phone(844, 390), async ({ page }) => {
            // The question by touch; the controls appear with that first touch.
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await page.locator('#canvas').waitFor({ state: 'visible' });
            await page.locator('#touch').waitFor({ state: 'visible' });
            await waitFrames(page, 2);
            const canvas = await page.locator('#canvas').boundingBox();
            assert.deepEqual([canvas.width, canvas.height], [520, 390]);
            const inMiddle = (picture) => litPixels(picture, 240, 175, 280, 215);

            const touch = await fingers(page);
            // Fire starts the game: the ship stands in the middle.
            await touch.down(1, ...(await centreOf(page, '#t-fire')));
            await ticks(page, 1);
            await touch.up(1);
            await ticks(page, 1);
            assert.ok(inMiddle(await canvasPicture(page)) > 10, 'no ship in the middle');

            // Turning left, thrusting and firing at once, with three fingers.
            await touch.down(1, ...(await centreOf(page, '#t-left')));
            await touch.down(2, ...(await centreOf(page, '#t-thrust')));
            await touch.down(3, ...(await centreOf(page, '#t-fire')));
            assert.deepEqual((await heldKeys(page)).sort(), ['t-fire', 't-left', 't-thrust']);
            await ticks(page, 30);
            // The turning finger slides onto Right: the key moves with it.
            await touch.move(1, ...(await centreOf(page, '#t-right')));
            assert.deepEqual((await heldKeys(page)).sort(), ['t-fire', 't-right', 't-thrust']);
            await ticks(page, 10);
            await touch.up(3);
            await touch.up(2);
            // A touch the browser cancels lets go.
            await touch.cancel();
            assert.deepEqual(await heldKeys(page), []);
            await ticks(page, 10);
            assert.equal(inMiddle(await canvasPicture(page)), 0, 'the ship did not move');

            // Pause by touch: the scene stands still; again resumes.
            const tapControl = async (selector) => {
                await touch.down(9, ...(await centreOf(page, selector)));
                await ticks(page, 1);
                await touch.up(9);
                await ticks(page, 1);
            };
            await tapControl('#t-pause');
            const paused = await canvasPicture(page);
            await ticks(page, 30);
            assert.deepEqual((await canvasPicture(page)).data, paused.data, 'the pause did not hold');
            await tapControl('#t-pause');
            await ticks(page, 5);
            assert.notDeepEqual((await canvasPicture(page)).data, paused.data, 'the game did not resume');
            // Hyperspace by touch.
            await tapControl('#t-hyper');

            // Nothing scrolled, zoomed or got selected on the way.
            assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale,
                String(getSelection())]), [0, 0, 1, '']);

            // Ending asks first; Back keeps playing, End ends the game.
            await page.touchscreen.tap(...(await centreOf(page, '#t-end')));
            await page.locator('#box').waitFor({ state: 'visible' });
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await ticks(page, 2);
            assert.ok(await page.locator('#canvas').isVisible());
            await page.touchscreen.tap(...(await centreOf(page, '#t-end')));
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(1)')));
            await page.evaluate(() => rockblastTest.advance(1));
            await page.locator('#status').filter({ hasText: 'The game has ended' }).waitFor();
            // And Play again, by touch, asks the question again.
            await page.touchscreen.tap(...(await centreOf(page, '#again')));
            await page.locator('#box').waitFor({ state: 'visible' });
        });
    });

    test('a finger whose touch end never reached the page lets go with the next touch', async () => {
        await withPhone(site, '?clock=250&sound=off', phone(844, 390), async ({ page }) => {
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await page.locator('#touch').waitFor({ state: 'visible' });
            // A finger on Fire whose end is lost: the page sees only its start.
            await page.evaluate(() => {
                const fire = document.getElementById('t-fire');
                const box = fire.getBoundingClientRect();
                const finger = new Touch({ identifier: 77, target: fire, clientX: box.x + box.width / 2,
                                           clientY: box.y + box.height / 2 });
                fire.dispatchEvent(new TouchEvent('touchstart', { bubbles: true, cancelable: true,
                    touches: [finger], targetTouches: [finger], changedTouches: [finger] }));
            });
            assert.deepEqual(await heldKeys(page), ['t-fire']);
            const touch = await fingers(page);
            await touch.down(1, ...(await centreOf(page, '#t-left')));
            assert.deepEqual(await heldKeys(page), ['t-left']);
            await touch.up(1);
            assert.deepEqual(await heldKeys(page), []);
        });
    });

    test('the controls step aside when a key is used, and come back with a touch', async () => {
        await withPhone(site, '?clock=250&sound=off', phone(844, 390), async ({ page }) => {
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await page.locator('#touch').waitFor({ state: 'visible' });
            await page.keyboard.press('ArrowLeft');
            await page.locator('#touch').waitFor({ state: 'hidden' });
            await page.touchscreen.tap(20, 20);
            await page.locator('#touch').waitFor({ state: 'visible' });
        });
    });

    test('held upright, the playfield fills the width at the top and the controls sit below it, nothing scrolls', async () => {
        await withPhone(site, '?clock=250&sound=off', phone(390, 844), async ({ page }) => {
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await page.locator('#touch').waitFor({ state: 'visible' });
            await waitFrames(page, 2);
            const canvas = await page.locator('#canvas').boundingBox();
            assert.deepEqual([canvas.x, canvas.y, canvas.width, canvas.height], [0, 0, 390, 292]);
            assert.equal(await page.evaluate(() => Module.canvas.width), 390);
            for (const pad of await page.locator('#touch .pad').all()) {
                const box = await pad.boundingBox();
                assert.ok(box.y >= canvas.y + canvas.height, `${await pad.getAttribute('id')} covers the playfield`);
                assert.ok(box.x >= 0 && box.x + box.width <= 390 && box.y + box.height <= 844,
                          `${await pad.getAttribute('id')} is off the screen`);
            }
            assert.deepEqual(await page.evaluate(() => [document.scrollingElement.scrollHeight <= innerHeight,
                document.scrollingElement.scrollWidth <= innerWidth]), [true, true]);
        });
    });
});

describe('installed and offline', () => {
    // Chromium installs nothing from a private (incognito) context, which every new context of
    // a launched browser is; this test has a profile of its own.
    test('chromium finds the page installable', async () => {
        const profile = mkdtempSync(`${tmpdir()}/rockblast-profile-`);
        const context = await chromium.launchPersistentContext(profile, { ...chromiumOptions, ...phone(844, 390) });
        try {
            const page = context.pages()[0] || await context.newPage();
            await page.goto(shipped.url);
            await page.evaluate(() => navigator.serviceWorker.ready);
            const cdp = await context.newCDPSession(page);
            const { url, errors } = await cdp.send('Page.getAppManifest');
            assert.ok(url.endsWith('manifest.webmanifest'));
            assert.deepEqual(errors, []);
            const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
            assert.deepEqual(installabilityErrors, []);
        } finally {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        }
    });

    test('after one visit the game starts with the network cut', async () => {
        await withPhone(shipped, '', phone(844, 390), async ({ page, context }) => {
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
            await context.setOffline(true);
            await page.reload();
            await page.locator('#box').waitFor({ state: 'visible' });
            await page.getByRole('button', { name: 'No' }).click();
            await page.locator('#canvas').waitFor({ state: 'visible' });
            await waitFrames(page, 5);
        });
    });

    test('a new version served is taken up whole at the next load, never mixed with the old', async () => {
        const folder = mkdtempSync(`${tmpdir()}/rockblast-site-`);
        cpSync(siteDir, folder, { recursive: true });
        const server = await servePage(folder);
        try {
            await withPhone(server, '', phone(844, 390), async ({ page }) => {
                await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
                // Version 2: a changed page, and its service worker with a new version.
                writeFileSync(`${folder}/index.html`, readFileSync(`${folder}/index.html`, 'utf8')
                    .replace('<title>ROCKBLAST</title>', '<title>ROCKBLAST 2</title>'));
                writeFileSync(`${folder}/sw.js`, readFileSync(`${folder}/sw.js`, 'utf8')
                    .replace(/(const version\s*=\s*)(['"])[^'"]*\2/, "$1'second'"));
                await page.reload();
                assert.equal(await page.title(), 'ROCKBLAST', 'the old version is served until the new one is whole');
                await page.getByRole('button', { name: 'No' }).click();
                await waitFrames(page, 2);
                // Once this page has all it needs, the new version takes over, and the old one's
                // files go.
                await until(page, async () => (await caches.keys()).join() === 'rockblast-second' &&
                    (await navigator.serviceWorker.getRegistration()).active?.state === 'activated');
                await page.reload();
                assert.equal(await page.title(), 'ROCKBLAST 2');
            });
        } finally {
            await server.close();
            rmSync(folder, { recursive: true, force: true });
        }
    });
});

describe('sound on time', () => {
    // The samples of the Fire sound: bytes 44 on of its file, and as Web Audio carries them.
    const fireBytes = Array.from(readFileSync(`${projectDir}/assets/fire.wav`).subarray(44));
    const fire = fireBytes.map((byte) => Math.fround((byte - 128) / 128));

    // Records what reaches the audio destination with the context's frame of each block: every
    // node connected to the destination is also connected to a recording worklet. Every sample
    // memory but Fire's reaches the audio thread as silence, so that no other sound (a rock
    // breaking, the beat) sounding at once hides a shot; the voices keep their timing.
    const tapWithFrames = `(${(fireBytes) => {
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
            if (event.code === 'Space' && !event.repeat) window.tapped.presses.push(event.timeStamp);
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

    test('a shot sounds whole while the page\'s thread is busy for longer than the shot', async () => {
        const game = await openGame(browser, site, { query: '?clock=250', initScript: tapWithFrames });
        try {
            const { page } = game;
            await page.getByRole('button', { name: 'No' }).click();
            await page.keyboard.down('Space'); // starts a game
            await page.evaluate(() => rockblastTest.advance(1));
            await waitFrames(page, 2);
            await page.keyboard.up('Space');
            await page.evaluate(() => rockblastTest.advance(30));
            await waitFrames(page, 2);
            // The shot: the tick that fires runs, then the page's thread is held for 400 ms.
            await page.keyboard.down('Space');
            await page.evaluate(() => rockblastTest.advance(1));
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
                const end = performance.now() + 400;
                while (performance.now() < end);
                resolve();
            }))));
            await page.keyboard.up('Space');
            await page.waitForTimeout(500);
            const samples = [];
            for (const block of await page.evaluate(() => window.tapped.blocks)) samples.push(...block.samples);
            // Fire whole, each of its samples at every second sample of the recording.
            let found = false;
            for (let at = 0; !found && at + 2 * fire.length <= samples.length; ++at) {
                let i = 0;
                while (i < fire.length && samples[at + 2 * i + 1] === fire[i]) ++i;
                found = i === fire.length;
            }
            assert.ok(found, 'Fire not heard whole');
            assert.deepEqual(game.errors, []);
        } finally {
            await game.context.close();
        }
    });

    test('from the key that fires to the first samples of Fire at the destination', async (t) => {
        const game = await openGame(browser, site, { initScript: tapWithFrames });
        try {
            const { page } = game;
            await page.getByRole('button', { name: 'No' }).click();
            await waitFrames(page, 10);
            await page.keyboard.press('Space'); // starts a game
            await page.waitForTimeout(1500);
            const shots = 20;
            for (let shot = 0; shot < shots; ++shot) {
                await page.keyboard.down('Space');
                await page.waitForTimeout(100);
                await page.keyboard.up('Space');
                await page.waitForTimeout(350 + 97 * (shot % 3));
            }
            await page.waitForTimeout(500);
            const { blocks, presses } = await page.evaluate(() => window.tapped);
            const times = await page.evaluate(() => window.tappedTimes());
            const samples = [];
            let firstFrame = null;
            for (const block of blocks) {
                if (firstFrame === null) firstFrame = block.frame;
                samples[block.frame - firstFrame] = 0; // keeps the positions
                for (let i = 0; i < block.samples.length; ++i) samples[block.frame - firstFrame + i] = block.samples[i];
            }
            // The start of Fire: its first 24 sounding samples at every second sample.
            const start = fire.findIndex((value) => value !== 0);
            const head = fire.slice(start, start + 24);
            const frameToMs = (frame) => times.performanceTime - times.deviceMs +
                ((frame + firstFrame) / times.rate - times.contextTime) * 1000;
            const latencies = [];
            for (const pressed of presses.slice(1)) {
                for (let at = 0; at + 48 < samples.length; ++at) {
                    // (From a little before the press: the clocks' mapping is good to a few ms.)
                    if (frameToMs(at) < pressed - 50) continue;
                    if (frameToMs(at) > pressed + 300) break;
                    let i = 0;
                    while (i < head.length && samples[at + 2 * i] === head[i]) ++i;
                    if (i === head.length) {
                        latencies.push(frameToMs(at - 2 * start) - pressed);
                        break;
                    }
                }
            }
            latencies.sort((a, b) => a - b);
            // No shot is fired while the ship is lost to a rock.
            assert.ok(latencies.length >= 10, `Fire found after only ${latencies.length} of ${shots} shots`);
            const median = latencies[Math.floor(latencies.length / 2)];
            const line = `key to Fire at the destination (min/median/max of ${latencies.length}): ` +
                `${latencies[0].toFixed(0)}/${median.toFixed(0)}/${latencies[latencies.length - 1].toFixed(0)} ms; ` +
                `the device plays it ${times.deviceMs.toFixed(0)} ms later (chromium's base and output latency)`;
            t.diagnostic(line);
            console.log(line);
            assert.ok(median <= 40, line);
            assert.deepEqual(game.errors, []);
        } finally {
            await game.context.close();
        }
    });
});
