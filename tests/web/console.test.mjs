// console.test.mjs -- the shipped page leaves the browser's console empty, from a plain folder and from a board
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { boardMissing, startBoard } from './board_server.mjs';
import { answerNo, browserFrames, ceilingMs, launchBrowser, pageReady, pollUntil, servePage, siteDir, waitFrames } from './browser.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Everything the browser reports of the page, of any kind: console messages (log, info, warning,
// error, debug), uncaught exceptions, requests that failed and answers of 400 or more. The
// context's console takes in the service worker's messages too.
function watchEverything(context, page) {
    const heard = [];
    context.on('console', (message) => heard.push(`console ${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => heard.push(`page error: ${error.message}`));
    page.on('requestfailed', (request) => heard.push(`failed request: ${request.url()} ${request.failure()?.errorText}`));
    page.on('response', (response) => {
        if (response.status() >= 400) heard.push(`answer ${response.status()}: ${response.url()}`);
    });
    return heard;
}

// Holds a key for a few of the page's frames: the shipped page runs on the browser's clock, so
// a key held across frames is seen by at least one tick.
async function hold(page, key, frames = 6) {
    await page.keyboard.down(key);
    await waitFrames(page, frames);
    await page.keyboard.up(key);
}

// A first visit: the question answered No, a short game (started, turning, firing, thrusting) ended
// with Esc, then "Best games" opened on the kept game; `listOpened(page, answered)` waits for what
// the list asks of the server (`answered` holds the paths of the answers the page has had).
async function visit(url, listOpened) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
    context.setDefaultTimeout(ceilingMs());
    try {
        const page = await context.newPage();
        const heard = watchEverything(context, page);
        const answered = [];
        page.on('response', (response) => answered.push(new URL(response.url()).pathname));
        await page.goto(url);
        await pageReady(page);
        await answerNo(page);
        // Space on the title screen starts a game.
        await hold(page, 'Space');
        await hold(page, 'ArrowLeft', 20);
        await hold(page, 'Space');
        await hold(page, 'ArrowUp', 20);
        await hold(page, 'Space');
        await page.keyboard.down('Escape');
        await page.locator('#status').filter({ hasText: 'The game has ended' }).waitFor();
        await page.keyboard.up('Escape');
        // The offline copy is made during the first visit.
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        await page.locator('#games summary').click();
        await page.locator('#games-list li').first().waitFor();
        await listOpened(page, answered);
        await browserFrames(page, 10);
        return heard;
    } finally {
        await context.close();
    }
}

describe('the shipped page writes nothing on the console', () => {
    test('served from a plain folder: a game, its list, and no board', async () => {
        const site = await servePage(siteDir);
        try {
            const heard = await visit(site.url, async (page, answered) => {
                await pollUntil(() => answered.includes('/board.json'), 'the answer to board.json');
            });
            assert.deepEqual(heard, []);
        } finally {
            await site.close();
        }
    });

    test('served from a world board: a game, its list, and the board offered', { skip: boardMissing }, async () => {
        const board = await startBoard(siteDir);
        try {
            const heard = await visit(board.url, async (page) => {
                await page.locator('#games button').filter({ hasText: 'World' }).waitFor();
            });
            assert.deepEqual(heard, []);
        } finally {
            await board.stop();
        }
    });
});
