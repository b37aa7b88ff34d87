// pages.cpp -- the text of the board's pages: no framework, a few kilobytes
#include "pages.h"

// Holds the board's HTML, scripts and JSON as constants built into the program. The HTML carries
// no data: each page loads its script, which calls the API and fills in elements found by id, so
// ids must change in both places together. The two pages meet at /watch/ID, which board.js links
// to from each row and watch.js reads back from the address. These constants are visible to other
// sources only because pages.h declares them extern; without that include, const would keep them
// local.
const std::string_view BoardJson = R"({"api": "/api/v1/"}
)";

// board.js depends on this markup. It adds cells by position, so the column headings must keep the
// order of its arrays, with the empty last heading for the Watch link. It also compares each nav
// href as a whole string with the one it builds, so "?period=all&live=1" must keep that order of
// parameters; the &amp; here reads back as a plain &. The live section starts hidden and is shown
// only once it has a row.
const std::string_view BoardHtml = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ROCKBLAST world board</title>
<link rel="icon" href="/icon.svg" type="image/svg+xml">
<style>
body { background: #000; color: #fff; font: 16px monospace; margin: 2em auto; max-width: 48em; padding: 0 1em; }
a { color: #fff; }
nav a { margin-right: 1em; }
nav a[aria-current] { font-weight: bold; text-decoration: none; }
table { border-collapse: collapse; width: 100%; margin-top: 1em; }
th, td { padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; }
</style>
</head>
<body>
<h1>ROCKBLAST world board</h1>
<p>Every score here was played back by the board with the game's own rules. <a href="/">Play</a></p>
<section id="live-now" hidden>
<h2>Live now</h2>
<table>
<thead><tr><th>Name</th><th>Started</th><th>Played</th><th></th></tr></thead>
<tbody id="live"></tbody>
</table>
</section>
<nav><a href="?period=all">All time</a><a href="?period=week">This week</a><a href="?period=day">Today</a><a href="?period=all&amp;live=1">Played live</a></nav>
<table>
<thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Level</th><th>Date</th><th>Platform</th><th>Live</th><th></th></tr></thead>
<tbody id="entries"></tbody>
</table>
<p id="line"></p>
<script src="/board.js"></script>
</body>
</html>
)";

// The two fetches are independent: a failed live list just leaves its section hidden, while a
// failed board, or an error in its answer, is reported in the line below the table. Played time
// counts 60 ticks to the second, so 7530 ticks give 2 minutes and 125 % 60 = 5 seconds, shown as
// 2:05. Without a period the page asks for "all", which also marks that link as current. The raw
// literal ends at the first closing parenthesis followed by a double quote, so the script must not
// contain that pair.
const std::string_view BoardJs = R"('use strict';
// board.js -- fills the board's tables from /api/v1/live and /api/v1/board; every value is set as text.
(() => {
    const params = new URL(location.href).searchParams;
    const period = params.get('period') || 'all';
    const liveOnly = params.get('live') === '1';
    const here = liveOnly ? `?period=${period}&live=1` : `?period=${period}`;
    for (const link of document.querySelectorAll('nav a')) {
        if (link.getAttribute('href') === here) link.setAttribute('aria-current', 'page');
    }
    const watchCell = (id) => {
        const cell = document.createElement('td');
        const link = document.createElement('a');
        link.href = `/watch/${Number(id)}`;
        link.textContent = 'Watch';
        cell.append(link);
        return cell;
    };
    fetch('/api/v1/live')
        .then((response) => response.json())
        .then((answer) => {
            const rows = document.getElementById('live');
            for (const game of answer.games || []) {
                const row = document.createElement('tr');
                const minutes = Math.floor(Number(game.ticks) / 3600);
                const seconds = Math.floor(Number(game.ticks) / 60) % 60;
                for (const value of [game.name, String(game.started).replace('T', ' ').replace('Z', ' UTC'),
                    `${minutes}:${String(seconds).padStart(2, '0')}`]) {
                    const cell = document.createElement('td');
                    cell.textContent = String(value);
                    row.append(cell);
                }
                row.append(watchCell(game.id));
                rows.append(row);
            }
            if (rows.children.length > 0) document.getElementById('live-now').hidden = false;
        })
        .catch(() => {});
    const body = document.getElementById('entries');
    const line = document.getElementById('line');
    fetch(`/api/v1/board?period=${encodeURIComponent(period)}&limit=100${liveOnly ? '&live=1' : ''}`)
        .then((response) => response.json())
        .then((answer) => {
            if (answer.error) throw new Error(answer.error);
            for (const entry of answer.entries) {
                const row = document.createElement('tr');
                const cells = [entry.rank, entry.name, entry.score, entry.level,
                    entry.date.replace('T', ' ').replace('Z', ' UTC'), entry.platform, entry.live ? 'live' : ''];
                cells.forEach((value, i) => {
                    const cell = document.createElement('td');
                    cell.textContent = String(value);
                    if (i === 0 || i === 2 || i === 3) cell.className = 'n';
                    row.append(cell);
                });
                row.append(watchCell(entry.id));
                body.append(row);
            }
            if (answer.entries.length === 0) line.textContent = 'No games yet.';
        })
        .catch((error) => { line.textContent = `The board could not be read: ${error.message}`; });
})();
)";

// The page is the same for every game, since the id stands only in the address. The first
// paragraph is what the visitor sees while the replay loads, and watch.js overwrites it if that
// fails; on success the whole page is replaced. The link to the board is plain HTML, so it works
// in either case.
const std::string_view WatchHtml = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ROCKBLAST: watching a game</title>
<link rel="icon" href="/icon.svg" type="image/svg+xml">
<style>body { background: #000; color: #fff; font: 16px monospace; margin: 2em; } a { color: #fff; }</style>
</head>
<body>
<p id="line">Fetching the game…</p>
<p><a href="/board">The board</a></p>
<script src="/watch.js"></script>
</body>
</html>
)";

// The id is the last part of the path: "/watch/42" gives 42, while "/watch/42/" ends in an empty
// part, which becomes 0 and is refused. The page moves on only at the transaction's oncomplete,
// because a put that succeeded can still be undone by an abort. There is one slot, "watch", so
// each replay replaces the one before. location.replace keeps this page out of the history, so
// Back does not fetch and forward again. The 1e12 must match LiveIdBase in live_store.h.
const std::string_view WatchJs = R"('use strict';
// watch.js -- fetches /api/v1/games/ID/replay, puts it aside where the game's page takes a
// replay to watch (IndexedDB "rockblast", store "games", key "watch") and opens the page on it.
// A live game's id (from 10^12 on) gives the entry the game became once it has ended; while it is
// played, the page names the desktop program that follows it.
(() => {
    const line = document.getElementById('line');
    const id = Number(location.pathname.split('/').pop());
    const fail = (text) => { line.textContent = text; };
    if (!Number.isInteger(id) || id < 1) return fail('No such game.');
    const playing = () => `This game is being played now: watch it as it is played with rockblast --replay ${location.href}, or here once it has ended.`;
    fetch(`/api/v1/games/${id}/replay`)
        .then((response) => {
            if (!response.ok) return response.json().then((answer) => { throw new Error(answer.error); });
            return response.arrayBuffer();
        })
        .then((buffer) => new Promise((resolve, reject) => {
            const request = indexedDB.open('rockblast', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('games');
            request.onerror = () => reject(request.error);
            request.onsuccess = () => {
                const transaction = request.result.transaction('games', 'readwrite');
                transaction.objectStore('games').put(new Uint8Array(buffer), 'watch');
                transaction.oncomplete = resolve;
                transaction.onerror = transaction.onabort = () => reject(transaction.error);
            };
        }))
        .then(() => location.replace('/?watch=1'))
        .catch((error) => fail(id >= 1e12 ? playing() : `This game cannot be watched: ${error.message}`));
})();
)";
