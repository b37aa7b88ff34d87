// phone.test.mjs -- the page on a phone in Debian's chromium: a whole game by touch, the portrait
// layout, play offline, installability, and every shot heard whole after its key
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import {
    answerNo,
    canvasPicture,
    ceilingMs,
    chromiumOptions,
    launchBrowser,
    litPixels,
    openGame,
    pollUntil,
    servePage,
    siteDir,
    testSiteDir,
    untilEqual,
    waitFrames,
} from './browser.mjs';
import { tappedRecording, tapWithFrames, wholeFires } from './sound_tap.mjs';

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
// up(id) and cancel(). A start or a move sends every finger on the screen, as a touch screen
// does; an end names only the fingers it lifts, since CDP lifts every finger an end names.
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
            const lifted = points.get(id);
            points.delete(id);
            await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [lifted] });
        },
        async cancel() {
            points.clear();
            await send('touchCancel');
        },
    };
}

// Waits until an async check in the page comes true (waitForFunction takes a promise for true).
const until = (page, check) => pollUntil(() => page.evaluate(check), String(check));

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
            // Fingers lifted one at a time let go of their own keys only.
            await touch.up(3);
            assert.deepEqual((await heldKeys(page)).sort(), ['t-right', 't-thrust']);
            await touch.up(2);
            assert.deepEqual(await heldKeys(page), ['t-right']);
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
            await page.locator('#box').waitFor({ state: 'visible' });
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(1)')));
            // The answer is taken before the tick that sees it.
            await page.locator('#box').waitFor({ state: 'hidden' });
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
            await waitFrames(page, 2); // the controls laid out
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
            await waitFrames(page, 2); // the program running, the controls laid out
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
            // The controls' first layout moves the playfield to the top.
            const canvas = await untilEqual(() => page.locator('#canvas').boundingBox(), { x: 0, y: 0, width: 390, height: 292 },
                                            'the playfield at the top, the width of the screen');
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

    test('no control and no list covers the playfield, on phones and tablets held either way', async () => {
        // The page turned from one size to the next, as a phone is turned, with the size of the
        // playfield each leaves: the whole height or width where controls at least 52 pixels
        // across fit beside or below it, and less only where they do not (640 x 360, 667 x 375,
        // and the 4:3 tablet, whose controls go below it). Last, a keyboard in use on a wide
        // screen, where the list of kept games stands beside the playfield.
        const sizes = [
            { viewport: [390, 844], playfield: [390, 292] },
            { viewport: [844, 390], playfield: [520, 390] },
            { viewport: [360, 640], playfield: [360, 270] },
            { viewport: [640, 360], playfield: [384, 288] },
            { viewport: [768, 1024], playfield: [768, 576] },
            { viewport: [1024, 768], playfield: [844, 633] },
            { viewport: [667, 375], playfield: [411, 308] },
            { viewport: [932, 430], playfield: [574, 430] },
            { viewport: [1180, 820], playfield: [924, 693] },
            { viewport: [1920, 1080], keys: true, playfield: [1440, 1080] },
        ];
        await withPhone(site, '?clock=250&sound=off', phone(...sizes[0].viewport), async ({ page }) => {
            await page.touchscreen.tap(...(await centreOf(page, '#box button:nth-child(2)')));
            await page.locator('#touch').waitFor({ state: 'visible' });
            // Every list open, at its largest.
            await page.evaluate(() => document.querySelectorAll('details').forEach((list) => { list.open = true; }));
            const apart = (one, other) => one.right <= other.left || other.right <= one.left ||
                one.bottom <= other.top || other.bottom <= one.top;
            for (const { viewport: [width, height], keys, playfield: [wide, high] } of sizes) {
                const at = `at ${width} x ${height}`;
                // The key first: the playfield then reaches this row's size only once laid out
                // at this size without the controls.
                if (keys) await page.keyboard.press('Shift');
                await page.setViewportSize({ width, height });
                await pollUntil(() => page.evaluate(([w, h]) => {
                    const box = document.getElementById('canvas').getBoundingClientRect();
                    return box.width === w && box.height === h;
                }, [wide, high]), `a playfield of ${wide} x ${high} ${at}`);
                const seen = await page.evaluate(() => {
                    const shown = (element) => element.checkVisibility() && element.getBoundingClientRect().width > 0;
                    const rect = (element) => {
                        const { left, top, right, bottom, width } = element.getBoundingClientRect();
                        return { id: element.id, left, top, right, bottom, width };
                    };
                    return {
                        playfield: rect(document.getElementById('canvas')),
                        pads: [...document.querySelectorAll('#touch .pad')].filter(shown).map(rect),
                        thumbPads: [...document.querySelectorAll('#touch .pad:not(.small):not(#t-end)')].filter(shown).map(rect),
                        lists: [...document.querySelectorAll('details')].filter(shown).map(rect),
                    };
                });
                const { playfield } = seen;
                assert.ok(Math.abs(playfield.width * 3 - (playfield.bottom - playfield.top) * 4) <= 4, `the playfield is not 4:3 ${at}`);
                assert.ok(playfield.left >= 0 && playfield.top >= 0 && playfield.right <= width && playfield.bottom <= height,
                          `the playfield is off the screen ${at}`);
                assert.equal(seen.pads.length, keys ? 0 : 7, `controls shown ${at}`);
                if (keys) assert.ok(seen.lists.some((list) => list.id === 'games'), `no list beside the playfield ${at}`);
                for (const pad of seen.pads) {
                    assert.ok(apart(pad, playfield), `${pad.id} covers the playfield ${at}`);
                    assert.ok(pad.left >= 0 && pad.top >= 0 && pad.right <= width && pad.bottom <= height,
                              `${pad.id} is off the screen ${at}`);
                }
                for (const pad of seen.thumbPads) assert.ok(pad.width >= 52, `${pad.id} is ${pad.width} pixels across ${at}`);
                for (const list of seen.lists) assert.ok(apart(list, playfield), `the list ${list.id} covers the playfield ${at}`);
            }
        });
    });
});

describe('installed and offline', () => {
    // Chromium installs nothing from a private (incognito) context, which every new context of
    // a launched browser is; this test has a profile of its own.
    test('chromium finds the page installable', async () => {
        const profile = mkdtempSync(`${tmpdir()}/rockblast-profile-`);
        const context = await chromium.launchPersistentContext(profile, { ...chromiumOptions, ...phone(844, 390) });
        context.setDefaultTimeout(ceilingMs());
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
    test('a shot sounds whole while the page\'s thread is busy for longer than the shot', async () => {
        const game = await openGame(browser, site, { query: '?clock=250', initScript: tapWithFrames });
        try {
            const { page } = game;
            await answerNo(page);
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
            // Heard whole once the recording has gone on past it.
            const fires = await pollUntil(async () => {
                const recording = await tappedRecording(page);
                const found = wholeFires(recording);
                return found.length > 0 || recording.samples.length > 2 * 22050 ? { found } : null;
            }, 'two seconds of sound after the shot');
            assert.equal(fires.found.length, 1, 'Fire not heard whole');
            assert.deepEqual(game.errors, []);
        } finally {
            await game.context.close();
        }
    });

    test('every shot is heard whole, once, in order, after its key', async () => {
        const game = await openGame(browser, site, { query: '?clock=250', initScript: tapWithFrames });
        try {
            const { page } = game;
            await answerNo(page);
            await page.keyboard.down('Space'); // starts a game
            await page.evaluate(() => rockblastTest.advance(1));
            await waitFrames(page, 1);
            await page.keyboard.up('Space');
            await page.evaluate(() => rockblastTest.advance(30));
            await waitFrames(page, 1);
            // Shots ten ticks apart, fewer than the ship may have in flight; each one's sound is
            // waited for before the next key, so that the sounds cannot run into each other.
            const shots = 4;
            for (let shot = 1; shot <= shots; ++shot) {
                await page.keyboard.down('Space');
                await page.evaluate(() => rockblastTest.advance(1));
                await waitFrames(page, 1);
                await page.keyboard.up('Space');
                await page.evaluate(() => rockblastTest.advance(9));
                await pollUntil(async () => wholeFires(await tappedRecording(page)).length >= shot,
                                `shot ${shot} heard whole`);
            }
            const recording = await tappedRecording(page);
            const heard = wholeFires(recording);
            const presses = recording.presses.slice(1).map((press) => press.frame);
            assert.equal(heard.length, shots);
            for (let shot = 0; shot < shots; ++shot) {
                assert.ok(heard[shot] >= presses[shot], `shot ${shot + 1} heard before its key`);
                if (shot + 1 < shots) assert.ok(heard[shot] < presses[shot + 1], `shot ${shot + 1} heard after the next key`);
            }
            assert.deepEqual(game.errors, []);
        } finally {
            await game.context.close();
        }
    });
});
