// world.test.mjs -- the page and the world board: a game played by keys submitted, ranked, listed in World and watched; names held by keys; a board that cannot be reached; no board in a plain folder
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { boardMissing, startBoard, watchOpenedReplay } from './board_server.mjs';
import { answerNo, browserFrames, ceilingMs, fakePads, launchBrowser, pageReady, pollUntil, projectDir, servePage, setPad, siteDir, testSiteDir, untilEqual } from './browser.mjs';
import { playShortGame } from './scene.mjs';

// Stepped ticks and no sound device, so the game recorded is the one the keys make.
const stepped = '?clock=1000&sound=off';
// A second game, the fuzzer's seed, recorded by the version "test"; its trailer holds its score
// and level (docs/replay-format.md), which the page lists.
const seedGame = readFileSync(`${projectDir}/tests/replay/fuzz_cases/seed_short_game.rbr`);
const seedEntry = { score: seedGame.readInt32LE(seedGame.length - 24), level: seedGame.readInt32LE(seedGame.length - 20) };

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// A context of its own for each player; the addresses the page asks for, and its console errors.
async function withPlayer(story, initScript) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } });
    context.setDefaultTimeout(ceilingMs());
    const page = await context.newPage();
    if (initScript) await page.addInitScript(initScript);
    const asked = [];
    const errors = [];
    page.on('request', (request) => asked.push(new URL(request.url()).pathname));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(error.message));
    try {
        await story({ page, asked, errors });
    } finally {
        await context.close();
    }
}

// Puts a kept game in the page's table, as a finished game would, and loads the page again.
async function keepGame(page, bytes, { score, level }) {
    await page.evaluate(({ bytes, score, level }) => new Promise((resolve, reject) => {
        const request = indexedDB.open('rockblast', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('games');
        request.onsuccess = () => {
            const transaction = request.result.transaction('games', 'readwrite');
            const entries = [{ score, level, date: '2026-01-02 03:04', replay: new Uint8Array(bytes) }];
            transaction.objectStore('games').put({ version: 1, entries }, 'table');
            transaction.oncomplete = () => { request.result.close(); resolve(); };
            transaction.onerror = () => reject(transaction.error);
        };
    }), { bytes: Array.from(bytes), score, level });
    await page.reload();
    await pageReady(page);
}

const stored = (page, key) => page.evaluate((key) => new Promise((resolve, reject) => {
    const request = indexedDB.open('rockblast', 1);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
        const read = request.result.transaction('games').objectStore('games').get(key);
        read.onsuccess = () => {
            request.result.close();
            const value = read.result;
            resolve(key === 'table' ? value?.entries.map(({ score, level }) => ({ score, level })) : value);
        };
    };
}), key);

async function openBestGames(page) {
    if (!(await page.locator('#games').evaluate((panel) => panel.open))) await page.locator('#games summary').click();
}

// A controller's pad steps down the page's buttons until it reaches `target`; A presses it.
async function pressWithPad(page, target) {
    await setPad(page, {});
    await pollUntil(async () => {
        if (await target.evaluate((element) => element === document.activeElement)) return true;
        for (const state of [{ pressed: [13] }, {}]) {
            await setPad(page, state);
            await browserFrames(page, 2);
        }
        return false;
    }, 'the controller to reach the button');
    for (const state of [{ pressed: [0] }, {}]) {
        await setPad(page, state);
        await browserFrames(page, 2);
    }
}

// Submit on the first kept game, by mouse or by controller, and the name asked for the first time.
async function submitFirst(page, name, { byPad } = {}) {
    const submit = page.locator('#games-list li').first().getByRole('button', { name: 'Submit' });
    if (byPad) await pressWithPad(page, submit);
    else await submit.click();
    await page.getByLabel('Name').fill(name);
    await page.getByRole('button', { name: 'OK' }).click();
}

// The name form: whether it is on the screen, and what its fields hold.
async function nameAndKey(page) {
    const [name, key] = [page.getByLabel('Name'), page.getByLabel('Key')];
    return { shown: await key.isVisible(), name: await name.inputValue(), key: await key.inputValue() };
}

const gamesLine = (page) => page.locator('#games-line');
const rankLine = (url) => new RegExp(`^rank (\\d+): ${url.replace(/[.?]/g, '\\$&')}watch/(\\d+)$`);

describe('the world board from the page', { skip: boardMissing }, () => {
    let board;
    let claimedKey; // the key the first player's name got
    before(async () => {
        board = await startBoard(testSiteDir);
    });
    after(async () => {
        await board?.stop();
    });

    test('a game played by keys is submitted from Best games, ranked, listed in World in each period and watched from there', async () => {
        await withPlayer(async ({ page, asked, errors }) => {
            await page.goto(board.url + stepped);
            await pageReady(page);
            await playShortGame(page);
            await openBestGames(page);
            const row = page.locator('#games-list li').first();
            await row.getByRole('button', { name: 'Submit' }).waitFor();
            const [kept] = await stored(page, 'table');

            // Nothing has gone to the board's API, nor its script been fetched, before Submit.
            assert.deepEqual(asked.filter((path) => path.startsWith('/api/') || path === '/world.js'), []);
            const [posted] = await Promise.all([
                page.waitForResponse((response) => response.request().method() === 'POST'),
                submitFirst(page, 'Ace'),
            ]);
            assert.equal(posted.status(), 201);
            const answer = await posted.json();
            await gamesLine(page).filter({ hasText: /^rank/ }).waitFor();
            const [, rank, id] = (await gamesLine(page).textContent()).match(rankLine(board.url));
            assert.deepEqual([Number(rank), Number(id)], [answer.rank, answer.id]);
            assert.equal(await gamesLine(page).getByRole('link').getAttribute('href'), `${board.url}watch/${id}`);
            const entry = await (await fetch(`${board.url}api/v1/games/${id}`)).json();
            assert.deepEqual([entry.name, entry.score, entry.level, entry.platform], ['Ace', kept.score, kept.level, 'web']);
            // The key the board gave for the name is kept beside the games.
            const player = await stored(page, 'player');
            assert.equal(player.name, 'Ace');
            assert.equal(player.keys.ace, answer.key);
            claimedKey = answer.key;

            // "Name and key" shows the key, for the player to copy into another browser. The page
            // fills the fields from its storage a moment after the click.
            await page.getByRole('button', { name: 'World' }).click();
            await page.getByRole('button', { name: 'Name and key' }).click();
            await untilEqual(() => nameAndKey(page), { shown: true, name: 'Ace', key: answer.key }, 'the name and its key in the form');
            await page.getByRole('button', { name: 'Cancel' }).click();
            for (const period of ['Today', 'This week', 'All time']) {
                await page.getByRole('button', { name: period }).click();
                await page.locator('#world [aria-pressed=true]').filter({ hasText: period }).waitFor();
                const listed = page.locator('#world li').filter({ hasText: `Ace ${kept.score} level ${kept.level}` });
                await listed.waitFor();
                assert.equal(await listed.evaluate((item) => item.value), 1, period);
            }
            // The list's buttons are real buttons: Return on one presses it.
            await page.locator('#world li').first().getByRole('button', { name: 'Watch' }).focus();
            await page.keyboard.press('Enter');
            await page.waitForURL(`${board.url}watch/${id}`);
            const watched = await watchOpenedReplay(page);
            assert.equal(watched.line, `Replay: score ${kept.score} level ${kept.level} ticks ${entry.ticks}`);
            assert.ok(watched.lit > 100, 'the replay is drawn');
            assert.deepEqual(errors, [], 'console errors on the page');
        });
    });

    test('another browser posting under a claimed name is refused with the board\'s reason; with the key pasted the game is taken', async () => {
        assert.ok(claimedKey, 'a name was claimed');
        await withPlayer(async ({ page, errors }) => {
            await page.goto(board.url);
            await pageReady(page);
            await keepGame(page, seedGame, seedEntry);
            await openBestGames(page);
            // Submit pressed with a controller this time.
            await page.locator('#games-list li').first().getByRole('button', { name: 'Submit' }).waitFor();
            const [refused] = await Promise.all([
                page.waitForResponse((response) => response.request().method() === 'POST'),
                submitFirst(page, 'ACE', { byPad: true }), // names are one whatever their case
            ]);
            assert.equal(refused.status(), 401);
            const { error } = await refused.json();
            await gamesLine(page).filter({ hasText: error }).waitFor();
            assert.equal(await gamesLine(page).textContent(), error);

            // The page asks again, for the name's key this time, and posts the game with it.
            await untilEqual(() => nameAndKey(page), { shown: true, name: 'ACE', key: '' }, 'the form asking again');
            await page.getByLabel('Key').fill(claimedKey);
            const [taken] = await Promise.all([
                page.waitForResponse((response) => response.request().method() === 'POST'),
                page.getByRole('button', { name: 'OK' }).click(),
            ]);
            assert.equal(taken.status(), 201);
            const answer = await taken.json();
            await gamesLine(page).filter({ hasText: /^rank/ }).waitFor();
            assert.match(await gamesLine(page).textContent(), rankLine(board.url));
            assert.equal(answer.key, undefined, 'a claimed name gets no new key');
            assert.equal((await stored(page, 'player')).keys.ace, claimedKey);
            assert.deepEqual(errors.filter((text) => !text.includes('401')), [], 'console errors on the page');
        }, fakePads);
    });

    // Last, as it stops the board.
    test('with the board stopped, Submit and World say that the board cannot be reached, and the kept game stays', async () => {
        await withPlayer(async ({ page }) => {
            await page.goto(board.url);
            await pageReady(page);
            await keepGame(page, seedGame, seedEntry);
            await openBestGames(page);
            await page.getByRole('button', { name: 'World' }).click();
            await page.locator('#world li').first().waitFor();
            await board.stop();
            await submitFirst(page, 'Bee');
            await gamesLine(page).filter({ hasText: 'the board cannot be reached' }).waitFor();
            assert.equal(await gamesLine(page).textContent(), 'the board cannot be reached');
            await page.evaluate(() => { document.getElementById('games-line').textContent = ''; });
            await page.getByRole('button', { name: 'This week' }).click();
            await gamesLine(page).filter({ hasText: 'the board cannot be reached' }).waitFor();
            assert.deepEqual(await stored(page, 'table'), [seedEntry]);
            assert.equal(await page.locator('#games-list li').count(), 1);
        });
    });
});

describe('a page from a plain static folder', () => {
    let site;
    before(async () => {
        site = await servePage(siteDir);
    });
    after(async () => {
        await site?.close();
    });

    test('shows no board at all, asks nothing of one but board.json, and a first visit stays under 100,000 bytes compressed', async () => {
        await withPlayer(async ({ page, asked }) => {
            await page.goto(site.url);
            await pageReady(page);
            await answerNo(page);
            // The offline copy is made during the first visit too.
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
            const firstVisit = [...site.served];
            const compressed = firstVisit.reduce((sum, path) =>
                sum + gzipSync(readFileSync(`${siteDir}/${path}`), { level: 9 }).length, 0);
            assert.ok(compressed < 100000, `${compressed} bytes compressed in ${firstVisit.join(' ')}`);
            assert.ok(!firstVisit.includes('world.js'), firstVisit.join(' '));

            await keepGame(page, seedGame, seedEntry);
            await openBestGames(page);
            await page.locator('#games-list li').first().waitFor();
            await pollUntil(() => asked.includes('/board.json'), 'the page to look for board.json');
            await browserFrames(page, 10);
            assert.equal(await page.locator('#games button').filter({ hasText: /Submit|World/ }).count(), 0);
            assert.doesNotMatch(await page.locator('#games').textContent(), /board|world/i);
            assert.deepEqual(asked.filter((path) => path.startsWith('/api/') || path === '/world.js'), []);
        });
    });
});
