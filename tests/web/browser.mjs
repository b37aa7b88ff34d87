// browser.mjs -- Debian's chromium under playwright-core, the game's page in it, its pictures
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { isDeepStrictEqual, inspect } from 'node:util';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

import { servePage } from './page_server.mjs';

export const projectDir = fileURLToPath(new URL('../..', import.meta.url));
// The shipped page, and the test page: the same page built with the tests' hook (?clock=,
// window.rockblastTest, ?sound=off), which the shipped page does not have.
export const siteDir = process.env.ROCKBLAST_SITE_DIR || `${projectDir}/build/web/site`;
export const testSiteDir = process.env.ROCKBLAST_TEST_SITE_DIR || `${projectDir}/build/web/test-site`;

// The system's browser, headless, with its software WebGL; no network beyond this machine.
export const chromiumOptions = {
        executablePath: process.env.ROCKBLAST_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: [
            '--no-sandbox',
            '--use-angle=swiftshader',
            '--enable-unsafe-swiftshader',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--no-first-run',
            '--disable-quic',
        ],
};

// Every wait in the tests ends on a condition; its ceiling, far beyond what a quiet machine needs,
// is scaled by the slow factor the test command sets for a loaded machine.
export const slowFactor = Number(process.env.ROCKBLAST_SLOW_FACTOR || 1);
export const ceilingMs = (ms = 30000) => ms * slowFactor;

// Waits until `check` (run in node, may be async) gives something true, and returns it; polls
// every 50 ms, and fails naming `what` at the ceiling.
export async function pollUntil(check, what, ms = 30000) {
    const end = Date.now() + ceilingMs(ms);
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Waits until `read` (run in node, may be async) gives a value deep-equal to `expected`, and
// returns it; at the ceiling fails naming `what` and the last value read. For a field, a line or
// a list the page fills a moment after an action: read at once, it may not hold it yet.
export async function untilEqual(read, expected, what, ms = 30000) {
    let last;
    try {
        return await pollUntil(async () => {
            last = await read();
            return isDeepStrictEqual(last, expected) && { value: last };
        }, what, ms).then(({ value }) => value);
    } catch (error) {
        throw new Error(`${error.message}: expected ${inspect(expected)}, last read ${inspect(last)}`);
    }
}

// The line of the box the page has opened, once it stands in place of the start-up question that
// the page's HTML shows until its scripts run.
export async function openedBoxLine(page) {
    const box = page.locator('#box');
    return pollUntil(async () => {
        if (!(await box.isVisible())) return null;
        if ((await box.locator('.caption').textContent()) === 'Start FullScreen?') return null;
        return box.locator('.text').textContent();
    }, 'a box in place of the start-up question');
}

// Waits until the browser has begun `count` more frames of its own, whatever the page draws: a
// span of the page's life counted in the browser's frames, not in time, for checks that something
// did not happen.
export async function browserFrames(page, count) {
    await page.evaluate((n) => new Promise((resolve) => {
        const step = () => (--n <= 0 ? resolve() : requestAnimationFrame(step));
        requestAnimationFrame(step);
    }), count);
}

export async function launchBrowser() {
    return chromium.launch(chromiumOptions);
}

// One page of the game at 640 x 480 CSS pixels, so that the fitted canvas is exactly the
// playfield's size. Console errors and uncaught exceptions are collected in `errors`.
export async function openGame(browser, site, { query = '', initScript, contextOptions = {} } = {}) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 }, ...contextOptions });
    context.setDefaultTimeout(ceilingMs());
    const page = await context.newPage();
    const errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    if (initScript) await page.addInitScript(initScript);
    await page.goto(site.url + query);
    await pageReady(page);
    return { page, context, errors };
}

// Waits for the question and for the page's scripts, which run once it has been painted.
export async function pageReady(page) {
    await page.locator('#box').waitFor({ state: 'visible' });
    await page.waitForFunction(() => typeof RockblastPage !== 'undefined');
}

// Frames the page has handed the browser so far; none before its scripts have run.
const shownSoFar = () => (typeof RockblastPage === 'undefined' ? 0 : RockblastPage.framesShown);

export async function framesShown(page) {
    return page.evaluate(shownSoFar);
}

// Waits until the page has handed the browser `count` more frames.
export async function waitFrames(page, count = 2) {
    const from = await framesShown(page);
    await page.waitForFunction(`(${shownSoFar})() >= ${from + count}`);
}

export async function answerNo(page) {
    await page.getByRole('button', { name: 'No' }).click();
    await page.locator('#canvas').waitFor({ state: 'visible' });
    await waitFrames(page);
}

export function decodePng(buffer) {
    return PNG.sync.read(buffer);
}

export function readPng(path) {
    return decodePng(readFileSync(path));
}

export async function canvasPicture(page) {
    return decodePng(await page.locator('#canvas').screenshot());
}

function brightness(picture, x, y) {
    const i = (y * picture.width + x) * 4;
    return Math.max(picture.data[i], picture.data[i + 1], picture.data[i + 2]);
}

// Compares a canvas picture with the capture tool's frame of the same scene. The browser draws
// with SwiftShader and the capture tool with Mesa, which end some lines one pixel apart, so
// `differing` (pixels whose brightness differs by more than the tolerance, as the render goldens
// count them) is a few percent of the lit pixels even for the same scene; one tick later it is
// a fifth of them. `unmatched` counts the pixels that have no pixel of their brightness within one
// pixel in the other picture, both ways: a missing, added or moved outline.
export function compareWithCapture(actual, expected, tolerance = 48) {
    let differing = 0;
    let lit = 0;
    for (let y = 0; y < expected.height; ++y) {
        for (let x = 0; x < expected.width; ++x) {
            const value = brightness(expected, x, y);
            if (value > 128) ++lit;
            if (Math.abs(brightness(actual, x, y) - value) > tolerance) ++differing;
        }
    }
    const unmatchedIn = (one, other) => {
        let count = 0;
        for (let y = 0; y < one.height; ++y) {
            for (let x = 0; x < one.width; ++x) {
                const value = brightness(one, x, y);
                let found = false;
                for (let dy = -1; dy <= 1 && !found; ++dy) {
                    for (let dx = -1; dx <= 1 && !found; ++dx) {
                        const nx = x + dx;
                        const ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= other.width || ny >= other.height) continue;
                        found = Math.abs(brightness(other, nx, ny) - value) <= tolerance;
                    }
                }
                if (!found) ++count;
            }
        }
        return count;
    };
    return { differing, lit, unmatched: unmatchedIn(actual, expected) + unmatchedIn(expected, actual) };
}

// Lit pixels (any channel above half) inside a rectangle of the picture.
export function litPixels(picture, left, top, right, bottom) {
    let count = 0;
    for (let y = top; y < bottom; ++y) {
        for (let x = left; x < right; ++x) {
            if (brightness(picture, x, y) > 128) ++count;
        }
    }
    return count;
}

export { servePage };

// The page sees the controllers the test makes: fakePad(index, state) plugs in or changes a
// controller in the browser's standard mapping, with `pressed` its pressed buttons by index,
// `axes` the left stick and `triggers` the left and right triggers' values; a null state
// pulls it out.
export const fakePads = () => {
    const pads = [];
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => pads.slice() });
    window.fakePad = (index, state) => {
        if (state === null) {
            const gamepad = pads[index];
            pads[index] = null;
            window.dispatchEvent(Object.assign(new Event('gamepaddisconnected'), { gamepad }));
            return;
        }
        const { pressed = [], axes = [0, 0], triggers = [0, 0] } = state;
        const valueOf = (i) => (i === 6 ? triggers[0] : i === 7 ? triggers[1] : pressed.includes(i) ? 1 : 0);
        const buttons = Array.from({ length: 17 }, (_, i) => {
            const value = valueOf(i);
            return { pressed: value > 0, touched: value > 0, value };
        });
        const plugged = !pads[index];
        pads[index] = {
            id: 'test pad', index, connected: true, mapping: 'standard', timestamp: performance.now(),
            axes: [...axes, 0, 0], buttons,
        };
        if (plugged) window.dispatchEvent(Object.assign(new Event('gamepadconnected'), { gamepad: pads[index] }));
    };
};
export const setPad = (page, state, index = 0) => page.evaluate(([i, s]) => fakePad(i, s), [index, state]);
