// board_server.mjs -- a real world board (the release build's rockblast-board) on a loopback port serving a built site
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';

import { canvasPicture, litPixels, openedBoxLine, pollUntil, projectDir, waitFrames } from './browser.mjs';

// tools/run_web_tests.sh builds it where the release build exists.
export const boardProgram = process.env.ROCKBLAST_BOARD || `${projectDir}/build/release/board/rockblast-board`;
export const boardMissing = !existsSync(boardProgram) &&
    `no board program at ${boardProgram}: build the release build's rockblast-board first`;

// The program version the web build records in its replays, which the board takes beside "test",
// the version of the repository's recorded games.
const projectVersion = readFileSync(`${projectDir}/CMakeLists.txt`, 'utf8').match(/project\(rockblast VERSION ([\d.]+)/)[1];

// Starts a board with a fresh data folder on a port the system picks, serving `site`; resolves
// once /healthz answers, to { url, stop() } (stop also removes the data folder).
export async function startBoard(site) {
    const data = mkdtempSync(`${tmpdir()}/rockblast-board-`);
    const options = ['--listen', '127.0.0.1:0', '--data', data, '--site', site, '--workers', '1',
                     '--accept-versions', `test,${projectVersion}`];
    const child = spawn(boardProgram, options, { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => { output += text; });
    const exited = () => child.exitCode !== null || child.signalCode !== null;
    const board = {
        async stop() {
            if (!exited()) {
                child.kill('SIGTERM');
                await pollUntil(exited, 'the board to stop').catch(() => child.kill('SIGKILL'));
            }
            rmSync(data, { recursive: true, force: true });
        },
    };
    try {
        // The first line says where it listens; it is ready once /healthz answers.
        const port = await pollUntil(() => {
            if (exited()) throw new Error(`the board exited: ${output}`);
            return output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)\//)?.[1];
        }, 'the board to listen');
        board.url = `http://127.0.0.1:${port}/`;
        await pollUntil(() => fetch(`${board.url}healthz`).then((r) => r.ok, () => false), 'the board\'s /healthz');
    } catch (error) {
        await board.stop();
        throw error;
    }
    return board;
}

// The page's one line about the replay it opened, and the game drawn once it is watched.
export async function watchOpenedReplay(page) {
    await page.waitForURL(/\?watch=1$/);
    const line = await openedBoxLine(page);
    await page.getByRole('button', { name: 'Watch' }).click();
    await page.locator('#canvas').waitFor({ state: 'visible' });
    await waitFrames(page, 30);
    const picture = await canvasPicture(page);
    return { line, lit: litPixels(picture, 0, 0, picture.width, picture.height) };
}
