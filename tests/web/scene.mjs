// scene.mjs -- the capture tool's scene files played on the page with real keys and stepped ticks
import { readFileSync } from 'node:fs';

import { answerNo, waitFrames } from './browser.mjs';

const keyNames = {
    left: 'ArrowLeft',
    right: 'ArrowRight',
    up: 'ArrowUp',
    space: 'Space',
    shift: 'Shift',
    p: 'p',
    esc: 'Escape',
    f1: 'F1',
};

// Reads --ms, --hold and --shot from a scene file (one option per line, # comments).
export function readScene(path) {
    const scene = { ms: 0, holds: [], shots: [] };
    for (const line of readFileSync(path, 'utf8').split('\n')) {
        const [option, value] = line.replace(/#.*/, '').trim().split(/\s+/);
        if (option === '--ms') scene.ms = Number(value);
        if (option === '--hold') {
            const [, key, from, to] = value.match(/^(\w+):(\d+)(?:-(\d+))?$/);
            scene.holds.push({ key: keyNames[key], from: Number(from), to: Number(to ?? from) });
        }
        if (option === '--shot') {
            const [tick, file] = value.split(':');
            scene.shots.push({ tick: Number(tick), file });
        }
    }
    return scene;
}

function keysHeldAt(scene, tick) {
    return scene.holds.filter((hold) => tick >= hold.from && tick <= hold.to).map((hold) => hold.key);
}

// Plays the scene's ticks 1..lastTick: before each run of ticks with the same keys held, the
// keys that change go down or up in the browser, then the clock steps over the run, which the
// page draws as one frame. The page must have been opened with ?clock=<scene.ms>.
export async function playScene(page, scene, lastTick) {
    let held = [];
    let tick = 1;
    while (tick <= lastTick) {
        const keys = keysHeldAt(scene, tick);
        let end = tick;
        while (end < lastTick && keysHeldAt(scene, end + 1).join() === keys.join()) ++end;
        for (const key of held.filter((key) => !keys.includes(key))) await page.keyboard.up(key);
        for (const key of keys.filter((key) => !held.includes(key))) await page.keyboard.down(key);
        held = keys;
        await page.evaluate((ticks) => rockblastTest.advance(ticks), end - tick + 1);
        await waitFrames(page, 1);
        tick = end + 1;
    }
    for (const key of held) await page.keyboard.up(key);
}

// A short game: Space starts it, the ship turns, fires and thrusts, and Esc ends the program.
export const shortGame = {
    holds: [
        { key: 'Space', from: 1, to: 1 },
        { key: 'ArrowLeft', from: 10, to: 40 },
        { key: 'Space', from: 20, to: 20 },
        { key: 'Space', from: 35, to: 35 },
        { key: 'ArrowUp', from: 50, to: 90 },
        { key: 'Space', from: 100, to: 100 },
    ],
};

export async function playShortGame(page) {
    await answerNo(page);
    await playScene(page, shortGame, 180);
    await page.keyboard.down('Escape');
    await page.evaluate(() => rockblastTest.advance(1));
    await page.locator('#status').filter({ hasText: 'The game has ended' }).waitFor();
    await page.keyboard.up('Escape');
}
