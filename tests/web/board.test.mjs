// board.test.mjs -- the world board's pages in chromium: a submitted game listed on /board and watched from its link
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { boardMissing as missing, startBoard, watchOpenedReplay } from './board_server.mjs';
import { ceilingMs, launchBrowser, projectDir, siteDir } from './browser.mjs';

// The fuzzer's seed: a short real game, kept in the repository, that verifies. Like the board's
// own tests' games it was recorded by the version "test", which the board is told to take.
const game = readFileSync(`${projectDir}/tests/replay/fuzz_cases/seed_short_game.rbr`);

// A real board on a port the system picks, with a fresh data folder, serving the shipped page.
let board;
let browser;
before(async () => {
    if (missing) return;
    board = await startBoard(siteDir);
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await board?.stop();
});

async function submit(name) {
    const response = await fetch(`${board.url}api/v1/games?name=${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: game,
    });
    return { status: response.status, answer: await response.json() };
}

// A context of its own for each story; console errors and uncaught exceptions collected.
async function withContext(story) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
    context.setDefaultTimeout(ceilingMs());
    const page = await context.newPage();
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(error.message));
    try {
        await story({ page, context, errors });
    } finally {
        await context.close();
    }
}

// The board page's rows, each as its cells' text, once the page has filled its table.
async function boardRows(page) {
    await page.goto(`${board.url}board`);
    await page.locator('h1').filter({ hasText: 'ROCKBLAST world board' }).waitFor();
    await page.locator('#entries tr').first().waitFor();
    return page.locator('#entries tr').evaluateAll((rows) => rows.map((row) =>
        Array.from(row.cells, (cell) => (cell.children.length === 0 ? cell.textContent : cell.innerHTML))));
}

describe('the world board in the browser', { skip: missing }, () => {
    let entry;

    // Names with markup break the name rule: refused before anything is kept.
    const markupNames = ['<b>Ace</b>', '<img src=x onerror=alert(1)>', 'Ace&amp;', '"Ace"'];

    test('a name with markup is refused with 400, and a game under a plain name is kept', async () => {
        for (const name of markupNames) {
            const { status, answer } = await submit(name);
            assert.equal(status, 400, name);
            assert.equal(typeof answer.error, 'string', name);
        }
        const { status, answer } = await submit('Ace b-1');
        assert.equal(status, 201, JSON.stringify(answer));
        assert.equal(answer.url, `/watch/${answer.id}`);
        entry = answer;
        const listed = await (await fetch(`${board.url}api/v1/board?period=all`)).json();
        assert.deepEqual(listed.entries.map(({ name, score }) => [name, score]), [['Ace b-1', entry.score]]);
    });

    test('/board lists the game as text, and its link plays it on the game page', async () => {
        assert.ok(entry, 'a game was submitted');
        await withContext(async ({ page, errors }) => {
            const rows = await boardRows(page);
            assert.equal(rows.length, 1);
            const [rank, name, score, level, date, platform] = rows[0];
            assert.deepEqual([rank, name, score, level, platform],
                             ['1', 'Ace b-1', String(entry.score), String(entry.level), entry.platform]);
            assert.match(date, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);

            const link = page.locator('#entries tr').first().getByRole('link', { name: 'Watch' });
            assert.equal(await link.getAttribute('href'), `/watch/${entry.id}`);
            await link.click();
            const watched = await watchOpenedReplay(page);
            assert.equal(watched.line, `Replay: score ${entry.score} level ${entry.level} ticks ${entry.ticks}`);
            assert.ok(watched.lit > 100, 'the replay is drawn');
            assert.deepEqual(errors, [], 'console errors on the pages');
        });
    });

    // The game's page keeps an offline copy of the site with a service worker whose scope is the
    // whole origin; the board's own pages beside it must still come from the board.
    test('after a visit to the game\'s page, /board and /watch/ID still come from the board, and offline the game\'s link plays it again', async () => {
        assert.ok(entry, 'a game was submitted');
        await withContext(async ({ page, context }) => {
            await page.goto(board.url);
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
            const rows = await boardRows(page);
            assert.equal(rows[0][1], 'Ace b-1');
            await page.goto(`${board.url}watch/${entry.id}`);
            const watched = await watchOpenedReplay(page);
            assert.equal(watched.line, `Replay: score ${entry.score} level ${entry.level} ticks ${entry.ticks}`);
            assert.ok(watched.lit > 100, 'the replay is drawn');

            // With the network cut, the link watched once still plays: the page's offline copy
            // kept the board's watch page, its script and the replay as they passed.
            await context.setOffline(true);
            await page.goto(`${board.url}watch/${entry.id}`);
            const offline = await watchOpenedReplay(page);
            assert.equal(offline.line, watched.line);
            assert.ok(offline.lit > 100, 'the replay is drawn offline');
        });
    });
});
