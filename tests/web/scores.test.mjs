// scores.test.mjs -- games kept by the page: recorded, listed after a reload, saved, verified, opened and watched
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { answerNo, canvasPicture, framesShown, launchBrowser, litPixels, openedBoxLine, openGame, pageReady, pollUntil, projectDir, servePage, testSiteDir, waitFrames } from './browser.mjs';
import { playScene, playShortGame, shortGame } from './scene.mjs';

let browser;
let site;
before(async () => {
    site = await servePage(testSiteDir);
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await site?.close();
});

// Stepped ticks and no sound device, so the game recorded is the one the keys make (see
// game.test.mjs).
const stepped = '?clock=1000&sound=off';

// The Linux verifier where the desktop build has made it, otherwise the web build's own under node.
const linuxVerifier = `${projectDir}/build/release/tools/verify/rockblast_verify`;
const webVerifier = `${projectDir}/build/web/tools/verify/rockblast_verify.js`;
function verify(path) {
    const [command, ...args] = existsSync(linuxVerifier) ? [linuxVerifier] : [process.execPath, webVerifier];
    return execFileSync(command, [...args, path], { encoding: 'utf8' }).trim();
}

// What the page keeps in IndexedDB: the keys, the table's rows and the last game's bytes.
const storedGames = (page) => page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('rockblast');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
        const db = request.result;
        const transaction = db.transaction('games');
        const store = transaction.objectStore('games');
        const keys = store.getAllKeys();
        const table = store.get('table');
        const last = store.get('last');
        transaction.oncomplete = () => {
            db.close();
            resolve({
                keys: keys.result.map(String),
                entries: (table.result?.entries ?? []).map(({ score, level, date, replay }) => ({ score, level, date, replay: Array.from(replay) })),
                last: last.result ? Array.from(last.result) : null,
            });
        };
    };
}));

async function withPage(query, story, options = {}) {
    const game = await openGame(browser, site, { query, ...options });
    try {
        await story(game);
        assert.deepEqual(game.errors, [], 'console errors on the page');
    } finally {
        await game.context.close();
    }
}

// Watching looks at the keys once a frame: a key is held over a few frames to be seen.
async function holdKey(page, key) {
    await page.keyboard.down(key);
    await waitFrames(page, 3).catch(() => {});
    await page.keyboard.up(key).catch(() => {});
}

async function openBestGames(page) {
    if (!(await page.locator('#games').evaluate((panel) => panel.open))) await page.locator('#games summary').click();
}

describe('kept games', () => {
    test('a game played with real keys is kept, listed after a reload, saved, verified and watched without being kept again', async () => {
        await withPage(stepped, async ({ page }) => {
            await playShortGame(page);
            const kept = await pollUntil(async () => {
                const stored = await storedGames(page);
                return stored.entries.length > 0 && stored;
            }, 'the game to be kept');
            assert.equal(kept.entries.length, 1);
            assert.deepEqual(kept.entries[0].replay, kept.last);
            const { score, level } = kept.entries[0];
            assert.match(kept.entries[0].date, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);

            await page.reload();
            await pageReady(page);
            await openBestGames(page);
            const row = page.locator('#games-list li');
            await row.first().waitFor();
            assert.equal(await row.count(), 1);
            assert.match(await row.textContent(), new RegExp(`^${score} level ${level} `));

            // Saved as a file, the bytes are the kept ones and the desktop's verifier accepts them.
            const [download] = await Promise.all([page.waitForEvent('download'), row.getByRole('button', { name: 'Save' }).click()]);
            const path = await download.path();
            assert.deepEqual(Array.from(readFileSync(path)), kept.last);
            const verified = verify(path);
            assert.match(verified, new RegExp(`^score ${score} level ${level} ticks \\d+$`));

            // Watched: the page verifies it through the rules with the same result, plays it in
            // the canvas at 4x, and Esc brings the game back; nothing new is kept.
            await row.getByRole('button', { name: 'Watch' }).click();
            await page.waitForURL(/watch=1/);
            assert.equal(await openedBoxLine(page), `Replay: ${verified}`);
            assert.equal(await page.locator('#games').isVisible(), false);
            await page.getByRole('button', { name: 'Watch' }).click();
            await page.locator('#canvas').waitFor({ state: 'visible' });
            await holdKey(page, '4');
            await waitFrames(page, 30);
            const picture = await canvasPicture(page);
            assert.ok(litPixels(picture, 0, 0, picture.width, picture.height) > 100, 'the replay is drawn');
            await holdKey(page, 'Escape');
            await page.waitForURL((url) => !url.search.includes('watch'));
            await page.locator('#box .caption').filter({ hasText: 'Start FullScreen?' }).waitFor();
            const afterWatching = await storedGames(page);
            assert.deepEqual([afterWatching.entries, afterWatching.last], [kept.entries, kept.last]);
            assert.deepEqual(afterWatching.keys.filter((key) => key !== 'watch'), kept.keys);
        });
    });

    // Each refused file gets the reader's one line, and the page goes back to play.
    const refused = [
        { name: 'random bytes', bytes: () => Buffer.from('just some text, not a game\n'), line: 'not a ROCKBLAST replay' },
        { name: 'an empty file', bytes: () => Buffer.alloc(0), line: 'replay truncated (empty file)' },
        { name: 'a flipped bit', bytes: (good) => { const b = Buffer.from(good); b[40] ^= 4; return b; }, line: 'replay corrupt or truncated (checksum mismatch)' },
        { name: 'another format version', bytes: (good) => { const b = Buffer.from(good); b[8] = 9; return b; }, line: 'replay format version 9 is not supported (this program reads version 1)' },
        { name: 'over 4 MiB', bytes: () => Buffer.alloc((4 << 20) + 100, 1), line: 'file too large for a replay (more than 4 MiB)' },
    ];

    test('a replay file opened by the picker or dropped on the page is verified, or refused with one line', async () => {
        await withPage(stepped, async ({ page }) => {
            await playShortGame(page);
            await page.reload();
            await pageReady(page);
            await openBestGames(page);
            const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Save' }).click()]);
            const good = readFileSync(await download.path());

            for (const { name, bytes, line } of refused) {
                await page.locator('#games-open').setInputFiles({ name: `${name}.rbr`, mimeType: 'application/octet-stream', buffer: bytes(good) });
                await page.waitForURL(/watch=1/);
                assert.equal(await openedBoxLine(page), `This file is refused: ${line}`, name);
                await page.getByRole('button', { name: 'OK' }).click();
                await page.waitForURL((url) => !url.search.includes('watch'));
                // The picker and the drop are the page's scripts' once they have run.
                await pageReady(page);
                await openBestGames(page);
            }

            // Dropped onto the page, the good file reads as the verifier reads it.
            await page.evaluate((data) => {
                const transfer = new DataTransfer();
                transfer.items.add(new File([new Uint8Array(data)], 'game.rbr'));
                window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
            }, Array.from(good));
            await page.waitForURL(/watch=1/);
            assert.match(await openedBoxLine(page), /^Replay: score \d+ level \d+ ticks \d+$/);
            await page.getByRole('button', { name: 'Back' }).click();
            await page.waitForURL((url) => !url.search.includes('watch'));
        });
    });
});

describe('storage that fails', () => {
    test('a damaged table is set aside with one console line, and the game plays and is kept', async () => {
        await withPage(stepped, async ({ page }) => {
            await page.evaluate(() => new Promise((resolve) => {
                const request = indexedDB.open('rockblast', 1);
                request.onupgradeneeded = () => request.result.createObjectStore('games');
                request.onsuccess = () => {
                    const transaction = request.result.transaction('games', 'readwrite');
                    transaction.objectStore('games').put({ version: 1, entries: [{ score: 'lots' }] }, 'table');
                    transaction.oncomplete = () => { request.result.close(); resolve(); };
                };
            }));
            const warnings = [];
            page.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
            await page.reload();
            await page.locator('#box').waitFor({ state: 'visible' });
            await page.waitForFunction(() => document.getElementById('games-line').textContent === 'No games kept yet.');
            assert.equal(warnings.filter((text) => text.includes('score table')).length, 1);
            assert.match(warnings.find((text) => text.includes('score table')), /damaged and is set aside as table\.damaged-\d+$/);
            await playShortGame(page);
            await openBestGames(page);
            await page.locator('#games-list li').waitFor();
            const { keys } = await storedGames(page);
            assert.ok(keys.some((key) => key.startsWith('table.damaged-')), keys.join());
        });
    });

    test('where the browser refuses storage the page says once that scores are not kept, and plays on', async () => {
        const refuseStorage = () => {
            IDBFactory.prototype.open = function () {
                throw new DOMException('refused for this test', 'SecurityError');
            };
        };
        await withPage(stepped, async ({ page }) => {
            await page.locator('#games-line').filter({ hasText: 'Scores are not kept in this browser.' }).waitFor({ state: 'visible' });
            await answerNo(page);
            await playScene(page, shortGame, 60);
            const shown = await framesShown(page);
            await waitFrames(page, 2);
            assert.ok((await framesShown(page)) > shown);
        }, { initScript: refuseStorage });
    });
});
