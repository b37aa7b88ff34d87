// page_server.mjs -- serves the built page folder on a free loopback port
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, relative } from 'node:path';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.json': 'application/json',
    '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
};

// Resolves to { url, close(), transferred, served } once listening; transferred counts the bodies
// sent, and served names the files sent, by their paths in the folder.
export function servePage(folder) {
    const served = { transferred: 0, served: new Set() };
    const server = createServer(async (request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = join(folder, path === '/' ? 'index.html' : path);
        try {
            // Validators, as any web server sends them: a file asked for again unchanged (the
            // service worker checks every file with the server) is answered 304, without a body.
            const { mtimeMs, size } = await stat(file);
            const tag = `"${size}-${Math.floor(mtimeMs)}"`;
            if (request.headers['if-none-match'] === tag) {
                response.writeHead(304, { ETag: tag });
                response.end();
                return;
            }
            const body = await readFile(file);
            served.transferred += body.length;
            served.served.add(relative(folder, file));
            response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream', ETag: tag });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    return new Promise((ready) => {
        server.listen(0, '127.0.0.1', () => {
            served.url = `http://127.0.0.1:${server.address().port}/`;
            served.close = () => new Promise((done) => server.close(done));
            ready(served);
        });
    });
}
