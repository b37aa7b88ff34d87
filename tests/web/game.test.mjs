// game.test.mjs -- the web page in Debian's chromium: question, pictures, keys, sound, hiding, end
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
    answerNo,
    browserFrames,
    canvasPicture,
    ceilingMs,
    compareWithCapture,
    fakePads,
    framesShown,
    launchBrowser,
    litPixels,
    openGame,
    pollUntil,
    projectDir,
    readPng,
    servePage,
    untilEqual,
    setPad,
    siteDir,
    testSiteDir,
    waitFrames,
} from './browser.mjs';
import { playScene, readScene } from './scene.mjs';

const goldenDir = `${projectDir}/tests/render/golden`;

// The picture on the page closely matches the capture tool's frame of the same scene and tick.
function assertMatchesCapture(picture, scene, name) {
    const shot = scene.shots[0];
    const expected = readPng(`${goldenDir}/${shot.file}`);
    assert.deepEqual([picture.width, picture.height], [expected.width, expected.height]);
    const { differing, lit, unmatched } = compareWithCapture(picture, expected);
    assert.ok(unmatched <= 40 && differing <= lit / 10,
              `${name}: ${unmatched} pixels unmatched, ${differing} of ${lit} lit pixels differ`);
}

// The tests drive the test page (the same page with the stepped clocks); `shipped` serves the page
// as players get it.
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

// Scenes stepped many ticks per frame play without a sound device: a cue whose five voices are
// all busy draws from the game's random generator, and how busy they are depends on how fast the
// audio device plays them.
const silent = '&sound=off';

const middle = [300, 220, 340, 260];
const above = [300, 120, 340, 220];
// The pixels of the middle, where the ship starts.
const middleOf = (picture) => picture.data.filter((_, i) => {
    const x = (i >> 2) % picture.width;
    const y = Math.floor((i >> 2) / picture.width);
    return x >= middle[0] && x < middle[2] && y >= middle[1] && y < middle[3];
});
const ticks = (page, count) => playScene(page, { holds: [] }, count);

// Opens the page, runs the story, and closes it; the story must leave no console error behind.
async function withGame(options, story) {
    const game = await openGame(browser, site, options);
    try {
        await story(game);
        assert.deepEqual(game.errors, [], 'console errors on the page');
    } finally {
        await game.context.close();
    }
}

// Records what the page's audio graph sends to the speakers: every node connected to the
// destination is also connected to a recording node.
const audioTap = () => {
    window.audioTap = { contexts: [], chunks: [] };
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
        const result = connect.call(this, target, ...rest);
        if (target instanceof AudioDestinationNode && !this.isTap) {
            const tap = this.context.createScriptProcessor(4096, 1, 1);
            tap.isTap = true;
            tap.onaudioprocess = (event) => {
                window.audioTap.chunks.push(Array.from(event.inputBuffer.getChannelData(0)));
            };
            connect.call(this, tap);
            connect.call(tap, target);
            window.audioTap.contexts.push(this.context);
        }
        return result;
    };
};

describe('start-up', () => {
    test('the question is asked on the page, and No gives the title screen as the capture tool draws it', async () => {
        const scene = readScene(`${goldenDir}/title.scene`);
        await withGame({ query: `?clock=${scene.ms}${silent}` }, async ({ page }) => {
            const box = page.locator('#box');
            assert.equal(await box.locator('.caption').textContent(), 'Start FullScreen?');
            assert.equal(await box.locator('.text').textContent(), 'Would You Like To Run In Fullscreen Mode?');
            assert.deepEqual(await box.getByRole('button').allTextContents(), ['Yes', 'No']);

            await answerNo(page);
            assert.equal(await page.evaluate(() => document.fullscreenElement), null);
            await playScene(page, scene, scene.shots[0].tick);
            assertMatchesCapture(await canvasPicture(page), scene, 'title');
        });
    });

    // Return and Escape answer as the desktop's box does.
    for (const [key, fullscreen] of [['Enter', true], ['Escape', false]]) {
        test(`${key} answers ${fullscreen ? 'Yes: full screen' : 'No: the game plays in the page'}`, async () => {
            await withGame({}, async ({ page }) => {
                await page.keyboard.press(key);
                await page.locator('#canvas').waitFor({ state: 'visible' });
                await waitFrames(page);
                // The browser enters full screen a moment after the page asks.
                await untilEqual(() => page.evaluate(() => document.fullscreenElement?.id ?? null),
                                 fullscreen ? 'stage' : null, 'the full-screen element');
            });
        });
    }

    // The question is shown before the page's scripts run: an answer given meanwhile (here with
    // page.js held back by the server until after it) is kept for them.
    for (const [answer, fullscreen] of [[(page) => page.getByRole('button', { name: 'No' }).click(), null],
                                        [(page) => page.keyboard.press('Enter'), 'stage']]) {
        test(`an answer given before the page's scripts run is kept (${fullscreen ? 'Yes' : 'No'})`, async () => {
            const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
            context.setDefaultTimeout(ceilingMs());
            try {
                let release;
                const released = new Promise((resolve) => { release = resolve; });
                await context.route('**/page.js', async (route) => {
                    await released;
                    await route.continue();
                });
                const page = await context.newPage();
                await page.goto(site.url);
                await page.locator('#box').waitFor({ state: 'visible' });
                await answer(page);
                assert.equal(await page.evaluate(() => typeof RockblastPage), 'undefined');
                release();
                await page.locator('#canvas').waitFor({ state: 'visible' });
                await waitFrames(page);
                assert.equal(await page.locator('#box').isHidden(), true);
                await untilEqual(() => page.evaluate(() => document.fullscreenElement?.id ?? null), fullscreen,
                                 'the full-screen element');
            } finally {
                await context.close();
            }
        });
    }

    test('when the browser refuses full screen the failure is shown and the game plays in the page', async () => {
        const refuse = () => {
            Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('refused'));
        };
        await withGame({ initScript: refuse }, async ({ page }) => {
            await page.getByRole('button', { name: 'Yes' }).click();
            // The question's box stays on the screen until the refusal takes its place.
            const box = page.locator('#box');
            await untilEqual(async () => [await box.isVisible(), await box.locator('.caption').textContent(), await box.locator('.text').textContent()],
                             [true, 'Error', 'Mode Switch Failed.\nRunning In Windowed Mode.'], 'the refusal in the box');
            await box.getByRole('button', { name: 'OK' }).click();
            await page.locator('#canvas').waitFor({ state: 'visible' });
            await waitFrames(page, 5);
        });
    });
});

describe('display', () => {
    // F1 is held for one tick: with the real clock an uneven frame may run two ticks, whose two
    // toggles cancel out, as they do on the desktop.
    test('F1 switches between full screen and the page, and the game goes on', async () => {
        await withGame({ query: `?clock=250${silent}` }, async ({ page }) => {
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
            for (const fullscreen of [false, true, false]) {
                await playScene(page, { holds: [{ key: 'F1', from: 1, to: 1 }] }, 1);
                await page.waitForFunction((wanted) => (document.fullscreenElement !== null) === wanted, fullscreen);
                await waitFrames(page, 3);
            }
        });
    });

    test('the canvas keeps the playfield aspect, at one canvas pixel per screen pixel', async () => {
        await withGame({}, async ({ page }) => {
            await answerNo(page);
            for (const [width, height, canvasWidth, canvasHeight] of [
                [1000, 480, 640, 480],
                [800, 900, 800, 600],
            ]) {
                await page.setViewportSize({ width, height });
                // The page lays the canvas out at the next frame after the resize.
                await page.waitForFunction(([w, x]) => Module.canvas.width === w &&
                    Module.canvas.getBoundingClientRect().x === x, [canvasWidth, (width - canvasWidth) / 2]);
                const box = await page.locator('#canvas').boundingBox();
                assert.deepEqual([box.width, box.height], [canvasWidth, canvasHeight]);
                assert.equal(await page.evaluate(() => Module.canvas.height), canvasHeight);
                assert.equal(box.x, (width - canvasWidth) / 2);
            }
        });
    });
});

describe('play', () => {
    test('a moment of play through real key presses matches the capture tool frame by frame', async () => {
        for (const name of ['play', 'pause']) {
            const scene = readScene(`${goldenDir}/${name}.scene`);
            await withGame({ query: `?clock=${scene.ms}${silent}` }, async ({ page }) => {
                await answerNo(page);
                await playScene(page, scene, scene.shots[0].tick);
                assertMatchesCapture(await canvasPicture(page), scene, name);
            });
        }
    });

    test('Space starts a game with the ship in the middle, and a held Up moves it', async () => {
        await withGame({ query: `?clock=250${silent}` }, async ({ page }) => {
            await answerNo(page);
            const scene = { holds: [{ key: 'Space', from: 1, to: 1 }] };
            await playScene(page, scene, 2);
            const started = await canvasPicture(page);
            assert.ok(litPixels(started, ...middle) > 20);
            assert.equal(litPixels(started, ...above), 0);

            await playScene(page, { holds: [{ key: 'ArrowUp', from: 1, to: 40 }] }, 40);
            const moved = await canvasPicture(page);
            assert.equal(litPixels(moved, ...middle), 0);
            assert.ok(litPixels(moved, ...above) > 20);
        });
    });

    test('arrows, Space and the page keys do not scroll or reach the browser', async () => {
        await withGame({}, async ({ page }) => {
            await answerNo(page);
            await page.evaluate(() => {
                window.keptKeys = [];
                window.addEventListener('keydown', (event) => {
                    if (event.defaultPrevented) window.keptKeys.push(event.key);
                });
            });
            const keys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Space', 'PageDown', 'End', 'F1'];
            for (const key of keys) {
                await page.keyboard.down(key);
                await page.keyboard.up(key);
            }
            assert.deepEqual(await page.evaluate(() => window.keptKeys),
                             ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ', 'PageDown', 'End', 'F1']);
        });
    });
});

describe('keys across Num Lock', () => {
    // Keypad 4 pressed with Num Lock off is Left; let go of after Num Lock went on, the browser
    // reports it as the keypad's 4. The release must still let go of Left: turning has no
    // momentum, so the ship's outline then stands still.
    test('a keypad key held across a Num Lock press is let go of when it is released', async () => {
        await withGame({ query: `?clock=250${silent}` }, async ({ page, context }) => {
            await answerNo(page);
            await playScene(page, { holds: [{ key: 'Space', from: 1, to: 1 }] }, 2);
            const cdp = await context.newCDPSession(page);
            const key = (type, windowsVirtualKeyCode, name, code, location) =>
                cdp.send('Input.dispatchKeyEvent', { type, windowsVirtualKeyCode, key: name, code, location });
            const before = middleOf(await canvasPicture(page));
            await key('rawKeyDown', 37, 'ArrowLeft', 'Numpad4', 3);
            await ticks(page, 5);
            const turned = middleOf(await canvasPicture(page));
            assert.notDeepEqual(turned, before, 'keypad 4 with Num Lock off did not turn');
            await key('rawKeyDown', 144, 'NumLock', 'NumLock', 0);
            await key('keyUp', 144, 'NumLock', 'NumLock', 0);
            await key('keyUp', 100, '4', 'Numpad4', 3);
            await ticks(page, 10);
            assert.deepEqual(middleOf(await canvasPicture(page)), turned, 'the ship still turns');
        });
    });
});

describe('the shipped page', () => {
    // The stepped clocks are the test page's alone: on the shipped page ?clock= changes nothing,
    // and the game runs on the browser's clock.
    test('has no test hook: ?clock= is ignored and the title screen moves on', async () => {
        const game = await openGame(browser, shipped, { query: '?clock=250' });
        try {
            const { page } = game;
            await answerNo(page);
            assert.equal(await page.evaluate(() => typeof window.rockblastTest), 'undefined');
            assert.equal(await page.evaluate(() => typeof Module._rockblastAdvanceTicks), 'undefined');
            const first = await canvasPicture(page);
            await pollUntil(async () => !(await canvasPicture(page)).data.equals(first.data),
                            'the title screen to move on');
            assert.deepEqual(game.errors, []);
        } finally {
            await game.context.close();
        }
    });
});

// Without a sound device (the test page's ?sound=off) the page makes no audio context at all.
describe('scenes without sound', () => {
    test('?sound=off on the test page opens no sound device', async () => {
        const countContexts = () => {
            window.audioContexts = 0;
            const Original = window.AudioContext;
            window.AudioContext = class extends Original {
                constructor(...args) {
                    super(...args);
                    ++window.audioContexts;
                }
            };
        };
        await withGame({ query: `?clock=250${silent}`, initScript: countContexts }, async ({ page }) => {
            await answerNo(page);
            await playScene(page, { holds: [{ key: 'Space', from: 1, to: 1 }] }, 30);
            assert.equal(await page.evaluate(() => window.audioContexts), 0);
        });
    });
});

describe('controllers', () => {
    const right = [340, 220, 440, 260];
    const left = [200, 220, 300, 260];

    // A game started with the controller's A: the ship stands in the middle.
    async function startWithA(page) {
        await answerNo(page);
        await setPad(page, { pressed: [0] });
        await ticks(page, 1);
        await setPad(page, {});
        await ticks(page, 1);
        const started = await canvasPicture(page);
        assert.ok(litPixels(started, ...middle) > 20);
        assert.equal(litPixels(started, ...above), 0);
    }

    // 18 ticks turn the ship a quarter; 40 ticks of thrust then carry it about 40 pixels.
    for (const [name, turn, side, other] of [
        ['the stick pushed right', { axes: [1, 0] }, right, left],
        ['the d-pad held left', { pressed: [14] }, left, right],
    ]) {
        test(`A starts a game, ${name} turns, the right trigger thrusts, Start pauses and Back quits`, async () => {
            await withGame({ query: `?clock=250${silent}`, initScript: fakePads }, async ({ page }) => {
                await startWithA(page);
                await setPad(page, turn);
                await ticks(page, 18);
                await setPad(page, { triggers: [0, 1] });
                await ticks(page, 40);
                await setPad(page, {});
                const moved = await canvasPicture(page);
                assert.equal(litPixels(moved, ...middle), 0);
                assert.ok(litPixels(moved, ...side) > 20);
                assert.equal(litPixels(moved, ...other), 0);

                // Paused, the scene stands still under the thrust.
                await setPad(page, { pressed: [9] });
                await ticks(page, 1);
                await setPad(page, { triggers: [0, 1] });
                const paused = await canvasPicture(page);
                await ticks(page, 40);
                assert.deepEqual((await canvasPicture(page)).data, paused.data);

                // Esc is seen by the tick, which ends the game and its frames.
                await setPad(page, { pressed: [8] });
                await page.evaluate(() => rockblastTest.advance(1));
                await page.locator('#status').filter({ hasText: 'The game has ended' }).waitFor();
            });
        });
    }

    for (const [name, hyperspace] of [['B', { pressed: [1] }], ['the left trigger', { triggers: [1, 0] }]]) {
        test(`${name} jumps to hyperspace: the ship leaves the middle`, async () => {
            await withGame({ query: `?clock=250${silent}`, initScript: fakePads }, async ({ page }) => {
                await startWithA(page);
                await setPad(page, hyperspace);
                await ticks(page, 1);
                assert.equal(litPixels(await canvasPicture(page), ...middle), 0);
            });
        });
    }

    test('a stick inside the dead zone holds nothing; up and a little aside thrusts without turning', async () => {
        await withGame({ query: `?clock=250${silent}`, initScript: fakePads }, async ({ page }) => {
            await startWithA(page);
            const before = middleOf(await canvasPicture(page));
            await setPad(page, { axes: [0.2, -0.1] });
            await ticks(page, 40);
            assert.deepEqual(middleOf(await canvasPicture(page)), before);

            await setPad(page, { axes: [0.35, -0.9] });
            await ticks(page, 40);
            const moved = await canvasPicture(page);
            assert.equal(litPixels(moved, ...middle), 0);
            assert.ok(litPixels(moved, ...above) > 20);
        });
    });

    // The keyboard's Up and the controller's trigger hold the same key: the ship thrusts on
    // while either still holds it, although no tick passed while both held it.
    for (const [name, letGo] of [
        ['the keyboard', (page) => page.keyboard.up('ArrowUp')],
        ['the controller', (page) => setPad(page, {})],
    ]) {
        test(`with the keyboard and the controller holding Up, letting go with ${name} keeps the thrust`, async () => {
            await withGame({ query: `?clock=250${silent}`, initScript: fakePads }, async ({ page }) => {
                await startWithA(page);
                await page.keyboard.down('ArrowUp');
                await setPad(page, { triggers: [0, 1] });
                await waitFrames(page, 3);
                await letGo(page);
                await ticks(page, 40);
                const moved = await canvasPicture(page);
                assert.equal(litPixels(moved, ...middle), 0);
                assert.ok(litPixels(moved, ...above) > 20);
            });
        });
    }

    // Turning has no momentum: once the controller lets go, the ship's outline stands still.
    for (const [name, loseController] of [
        ['pulled out', (page) => setPad(page, null)],
        ['on a page without focus', (page) => page.evaluate(() => {
            document.hasFocus = () => false;
            window.dispatchEvent(new Event('blur'));
        })],
    ]) {
        test(`a controller ${name} lets go of what it held`, async () => {
            await withGame({ query: `?clock=250${silent}`, initScript: fakePads }, async ({ page }) => {
                await startWithA(page);
                const before = middleOf(await canvasPicture(page));
                await setPad(page, { axes: [1, 0] });
                await ticks(page, 5);
                const turned = middleOf(await canvasPicture(page));
                assert.notDeepEqual(turned, before);
                await loseController(page);
                await ticks(page, 10);
                assert.deepEqual(middleOf(await canvasPicture(page)), turned);
            });
        });
    }
});

describe('sound', () => {
    // The samples of the Fire sound as Web Audio carries them: bytes 44 on of its file.
    const fire = Array.from(readFileSync(`${projectDir}/assets/fire.wav`).subarray(44), (byte) => (byte - 128) / 128);

    // Fire's sounding stretches (128 samples each), by their place in the sound. The page plays at
    // twice the sounds' rate, each sound sample landing on every second sample.
    const stretch = 128;
    const sounding = [];
    for (let from = 0; from + stretch <= fire.length; from += stretch) {
        const part = fire.slice(from, from + stretch).map(Math.fround);
        if (part.some((value) => value !== 0)) sounding.push(part);
    }
    // Adds to `heard` the stretches found whole in the recording. A late audio callback on a busy
    // machine may cut a recording, so stretches are found on their own.
    function addFireHeard(recording, heard) {
        sounding.forEach((part, index) => {
            if (heard.has(index)) return;
            for (let start = 0; start + 2 * stretch <= recording.length; ++start) {
                let i = 0;
                while (i < stretch && recording[start + 2 * i] === part[i]) ++i;
                if (i === stretch) {
                    heard.add(index);
                    return;
                }
            }
        });
        return heard.size / sounding.length;
    }

    // The page plays through its worklet, or through a script node where the browser has no
    // AudioWorklet (a page served over plain http from another machine).
    const noWorklet = () => {
        Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
    };
    for (const [how, initScript] of [
        ['', audioTap],
        [' through a script node where the browser has no AudioWorklet', `(${noWorklet})(); (${audioTap})();`],
    ]) {
        test(`a shot is heard${how}: the Fire sound reaches the speakers`, async () => {
            await withGame({ query: '?clock=250', initScript }, async ({ page }) => {
                await answerNo(page);
                await playScene(page, { holds: [{ key: 'Space', from: 1, to: 1 }] }, 29);
                assert.equal(await page.evaluate(() => window.audioTap.contexts[0].sampleRate), 22050);
                assert.equal(await page.evaluate(() => [...Module.rockblastAudio.values()][0].node instanceof AudioWorkletNode),
                             how === '');
                const before = await page.evaluate(() => window.audioTap.chunks.splice(0).flat());
                assert.ok(addFireHeard(before, new Set()) < 0.1, 'Fire heard before the shot');

                // The sound reaches the recording a few audio buffers later. The recording node
                // runs on the page's thread, and on a busy machine it may miss buffers: each shot
                // adds what it was heard of, and fire is pressed again until all of it has been
                // heard, within the ceiling.
                const heardStretches = new Set();
                let heard = 0;
                let shots = 0;
                await pollUntil(async () => {
                    if (shots > 0) await playScene(page, { holds: [] }, 30); // fire is let go first
                    await playScene(page, { holds: [{ key: 'Space', from: 1, to: 1 }] }, 1);
                    ++shots;
                    let recording = [];
                    // Fire lasts a fraction of a second: once a second of sound has been
                    // recorded after the shot, what was not heard by then was cut.
                    const enough = 22050 * 2;
                    await pollUntil(async () => {
                        // Not pushed as arguments: a slow poll on a busy machine can bring more
                        // samples than a call takes.
                        recording = recording.concat(await page.evaluate(() => window.audioTap.chunks.splice(0).flat()));
                        heard = addFireHeard(recording, heardStretches);
                        return heard > 0.9 || recording.length >= enough;
                    }, 'a second of sound after the shot');
                    return heard > 0.9;
                }, 'the whole Fire sound heard');
                assert.ok(heard > 0.9, `only ${heard} of the Fire sound heard after ${shots} shots`);
            });
        });
    }
});

describe('hiding and ending', () => {
    // Headless chromium never hides a page by itself (not for another tab in front, nor for a
    // minimised window), so the test makes the page report itself hidden and raises the same
    // event the browser raises.
    async function setHidden(page, hidden) {
        await page.evaluate((state) => {
            Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => state === 'hidden' });
            document.dispatchEvent(new Event('visibilitychange'));
        }, hidden ? 'hidden' : 'visible');
    }

    test('a hidden page stops the loop, which resumes when the page is shown', async () => {
        await withGame({}, async ({ page }) => {
            await answerNo(page);
            await page.keyboard.press('Space');
            await waitFrames(page, 5);
            await setHidden(page, true);
            const hiddenAt = await framesShown(page);
            await browserFrames(page, 60);
            assert.ok((await framesShown(page)) <= hiddenAt + 1, 'frames drawn while hidden');
            await setHidden(page, false);
            await waitFrames(page, 10);
        });
    });

    test('Esc ends the game: the loop and the sound stop and the page says so', async () => {
        await withGame({ initScript: audioTap }, async ({ page }) => {
            await answerNo(page);
            await page.keyboard.press('Space');
            await waitFrames(page, 5);
            await page.keyboard.down('Escape');
            await page.locator('#status').filter({ hasText: 'The game has ended' }).waitFor();
            await page.keyboard.up('Escape');
            await untilEqual(async () => [await page.locator('#status').textContent(),
                                          await page.getByRole('button', { name: 'Play again' }).isVisible(),
                                          await page.locator('#canvas').isVisible()],
                             ['The game has ended. Reload the page to play again.', true, false], 'the ended page');
            await page.waitForFunction(() => window.audioTap.contexts[0].state === 'closed');
            const endedAt = await framesShown(page);
            await browserFrames(page, 30);
            assert.equal(await framesShown(page), endedAt);
        });
    });
});
