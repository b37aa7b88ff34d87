// scores.js -- the page's kept games (the last one and the ten best, in IndexedDB), their list, saving, opening and watching replays, and the way to the world board
'use strict';

// The program hands every finished game to keep(); the list beside the canvas shows the table.
// A replay to watch, from the table or from a file, is put aside in the same storage and the
// page loads again with ?watch in its address: the program then reads it with its replay reader,
// verifies it and asks checked() whether to play it (app/web/web_replays.cpp).
const RockblastScores = (() => {
    const bestCount = 10;
    const maxReplay = 4 << 20;
    const address = new URL(location.href);
    const watching = address.searchParams.has('watch');
    const panel = document.getElementById('games');
    const list = document.getElementById('games-list');
    const line = document.getElementById('games-line');
    let saidNotKept = false;
    let database = null;
    let replayToWatch = null;
    let shownEntries = [];
    // The world board that served the page: unknown until the list is first opened, then its
    // API's address, or null where the page came from a folder without a board.
    let board;
    let world = null; // world.js, loaded when the player first asks for the board

    function say(text) {
        line.textContent = text;
    }

    function sayNotKept(error) {
        if (saidNotKept) return;
        saidNotKept = true;
        // Said once, where it is seen: the list opens to show it.
        panel.open = true;
        say('Scores are not kept in this browser.');
        console.warn(`rockblast: scores and replays are not kept: ${(error && error.message) || error}`);
    }

    function open() {
        database ??= new Promise((resolve, reject) => {
            const request = indexedDB.open('rockblast', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('games');
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
        return database;
    }

    // Runs work(store) in one read-write transaction; settles once it is all written, or with
    // the reason it was not (refused, over quota), in which case nothing of it is.
    function update(work) {
        return open().then((db) => new Promise((resolve, reject) => {
            const transaction = db.transaction('games', 'readwrite');
            let result;
            work(transaction.objectStore('games'), (value) => { result = value; });
            transaction.oncomplete = () => resolve(result);
            transaction.onerror = transaction.onabort = () => reject(transaction.error);
        }));
    }

    // The table as stored: {version: 1, entries: [{score, level, date, replay}, ...]} best first.
    // Anything else is damaged or foreign: null.
    function tableEntries(value) {
        if (value === undefined) return [];
        if (!value || value.version !== 1 || !Array.isArray(value.entries) || value.entries.length > bestCount) return null;
        let previous = Infinity;
        for (const entry of value.entries) {
            const wellFormed = entry && Number.isInteger(entry.score) && entry.score >= 0 && entry.score <= previous
                && Number.isInteger(entry.level) && entry.level >= 0 && entry.level < 1e6
                && typeof entry.date === 'string' && /^\d{4}-\d\d-\d\d \d\d:\d\d$/.test(entry.date)
                && entry.replay instanceof Uint8Array && entry.replay.length <= maxReplay;
            if (!wellFormed) return null;
            previous = entry.score;
        }
        return value.entries;
    }

    // Reads the table inside a transaction; a damaged one is set aside under its own key with
    // one line on the console, and the table starts afresh.
    function readTable(store, then) {
        const request = store.get('table');
        request.onsuccess = () => {
            let entries = tableEntries(request.result);
            if (entries === null) {
                const aside = `table.damaged-${Date.now()}`;
                store.put(request.result, aside);
                store.delete('table');
                console.warn(`rockblast: the score table was damaged and is set aside as ${aside}`);
                entries = [];
            }
            then(entries);
        };
    }

    function localDateTime() {
        const now = new Date();
        const two = (n) => String(n).padStart(2, '0');
        return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())} ${two(now.getHours())}:${two(now.getMinutes())}`;
    }

    // Where a score goes in the table: after every equal or better one, as on the desktop.
    function placeInTable(entries, score) {
        let place = 0;
        while (place < entries.length && entries[place].score >= score) ++place;
        return place;
    }

    function button(label, action) {
        const made = document.createElement('button');
        made.textContent = label;
        made.addEventListener('click', action);
        return made;
    }

    function show(entries) {
        list.replaceChildren(...entries.map((entry, index) => {
            const item = document.createElement('li');
            const text = document.createElement('span');
            text.textContent = `${entry.score} level ${entry.level} ${entry.date}`;
            item.append(text, button('Watch', () => watchReplay(entry.replay)),
                button('Save', () => saveReplay(entry.replay, `rockblast-${index + 1}-${entry.score}.rbr`)));
            if (board) item.append(button('Submit', () => useWorld((part) => part.submit(entry.replay))));
            return item;
        }));
        shownEntries = entries;
        if (entries.length === 0 && !saidNotKept) say('No games kept yet.');
        else if (!saidNotKept) say('');
    }

    function refresh() {
        update((store, result) => readTable(store, result)).then(show, sayNotKept);
    }

    function saveReplay(bytes, name) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }

    // The page loads again to watch: the game in the canvas gives way to the replay.
    function watchReplay(bytes) {
        update((store) => store.put(bytes, 'watch')).then(() => {
            address.searchParams.set('watch', '1');
            location.assign(address);
        }, (error) => {
            sayNotKept(error);
            say('Replays cannot be watched without the browser\'s storage.');
        });
    }

    // No more than the reader accepts and one byte: a larger file is still refused as too large.
    function openFile(file) {
        if (!file) return;
        file.slice(0, maxReplay + 1).arrayBuffer().then((buffer) => watchReplay(new Uint8Array(buffer)));
    }

    // A click in the list leaves the keys with the game, so that Return or Space never presses
    // one of its buttons by accident; a field the player types into keeps them.
    panel.addEventListener('click', (event) => {
        const canvas = document.getElementById('canvas');
        if (!canvas.hidden && !event.target.closest('input')) setTimeout(() => canvas.focus(), 0);
    });

    // A board serving the page puts board.json beside it (its only file the page asks for before
    // the player asks for the board itself); the list then offers World and Submit. It is read
    // when the list is first opened, so a first visit fetches nothing more for it.
    function findBoard() {
        if (board !== undefined) return;
        board = null;
        fetch('board.json')
            .then((response) => response.ok && response.json())
            .then((note) => {
                if (typeof note?.api !== 'string') return;
                board = new URL(note.api, location.href).href;
                const area = document.createElement('div');
                area.id = 'world';
                area.append(button('World', () => useWorld((part) => part.show())));
                panel.append(area);
                show(shownEntries);
            })
            .catch(() => {});
    }

    // world.js, fetched the first time the player opens World or presses Submit; where it cannot
    // be fetched, neither can the board be reached.
    function useWorld(then) {
        world ??= new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = 'world.js';
            script.onload = () => resolve(RockblastWorld);
            script.onerror = () => {
                script.remove();
                world = null;
                reject();
            };
            document.body.append(script);
        });
        world.then(then, () => say('the board cannot be reached'));
    }

    panel.addEventListener('toggle', () => { if (panel.open) findBoard(); });

    const picker = document.getElementById('games-open');
    picker.addEventListener('change', () => openFile(picker.files[0]));
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => {
        event.preventDefault();
        openFile(event.dataTransfer.files[0]);
    });

    if (watching) {
        panel.hidden = true;
    } else if (window.indexedDB) {
        refresh();
    } else {
        sayNotKept('this browser has no IndexedDB');
    }

    return {
        watching,
        // What world.js shares with the list: the board's API, the storage and the list's line.
        get board() {
            return board;
        },
        update,
        say,
        line,
        // A finished game: the last game's replay and, among the ten best, a row of the table,
        // written together in one transaction.
        keep(bytes, score, level) {
            if (!window.indexedDB) return;
            update((store, result) => {
                store.put(bytes, 'last');
                readTable(store, (entries) => {
                    const place = placeInTable(entries, score);
                    if (place < bestCount) {
                        entries.splice(place, 0, { score, level, date: localDateTime(), replay: bytes });
                        entries.length = Math.min(entries.length, bestCount);
                        store.put({ version: 1, entries }, 'table');
                    }
                    result(entries);
                });
            }).then(show, sayNotKept);
        },
        // The replay put aside to watch: its size (at most limit), or -1 when there is none.
        async takeReplay(limit) {
            try {
                const bytes = await update((store, result) => {
                    const request = store.get('watch');
                    request.onsuccess = () => result(request.result);
                });
                if (!(bytes instanceof Uint8Array)) return -1;
                replayToWatch = bytes.subarray(0, limit);
                return replayToWatch.length;
            } catch (error) {
                return -1;
            }
        },
        copyReplay(heap, to) {
            heap.set(replayToWatch, to);
        },
        // The program's verdict on the replay: its score, level and ticks with a choice to watch
        // it, or why it is refused. Settles true to watch; otherwise the page goes back to play.
        async checked(good, text) {
            const buttons = good ? [['Watch', 1], ['Back', 0]] : [['OK', 0]];
            const choice = await RockblastPage.choose(good ? `Replay: ${text}` : `This file is refused: ${text}`, 'ROCKBLAST', buttons);
            if (choice !== 1) this.stopWatching();
            return choice === 1;
        },
        // Back to the game, at the page's own address.
        stopWatching() {
            address.searchParams.delete('watch');
            location.replace(address);
        },
        // The list is in the way while a game is in the canvas, unless there is room beside it.
        fit(playing, room) {
            panel.hidden = watching || (playing && room < 200);
            panel.style.maxWidth = playing ? `${room}px` : '';
        },
    };
})();
