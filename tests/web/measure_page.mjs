// measure_page.mjs -- what the page transfers and how soon it draws, measured in chromium
import { readdirSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { launchBrowser, openGame, servePage, siteDir } from './browser.mjs';

const site = await servePage(siteDir);
const browser = await launchBrowser();
try {
    const started = Date.now();
    const { page, context } = await openGame(browser, site);
    const questionMs = await page.evaluate(() => performance.getEntriesByName('rockblast-first-box')[0].startTime);
    await page.evaluate(() => {
        window.addEventListener('click', (event) => { window.answeredAt = event.timeStamp; }, { capture: true });
    });
    await page.getByRole('button', { name: 'No' }).click();
    await page.waitForFunction(() => performance.getEntriesByName('rockblast-first-frame').length > 0);
    const firstFrameMs = await page.evaluate(
        () => performance.getEntriesByName('rockblast-first-frame')[0].startTime - window.answeredAt);
    await context.close();

    let gzipped = 0;
    for (const file of readdirSync(siteDir)) gzipped += gzipSync(readFileSync(`${siteDir}/${file}`), { level: 9 }).length;
    console.log(`page transfer: ${site.transferred} bytes (${gzipped} bytes gzip-compressed)`);
    console.log(`page loaded to the question: ${questionMs.toFixed(0)} ms; answer to first frame: ${firstFrameMs.toFixed(1)} ms`);
    console.log(`(measured in ${Date.now() - started} ms on this machine, software WebGL)`);
} finally {
    await browser.close();
    await site.close();
}
