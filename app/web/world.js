// world.js -- the world board from the page: a kept game submitted, the board's three periods listed, the player's name and key
'use strict';

// Fetched by scores.js only once the player opens World or presses Submit, so that nothing goes
// to the board before the player asks and a first visit does not carry this file. The player's
// name and the keys the board gave for names are kept beside the games, under "player":
// {version: 1, name, keys: {lowercase name: key}} (the board compares names without case).
window.RockblastWorld = (() => {
    const host = RockblastScores;
    const api = host.board;
    const unreachable = 'the board cannot be reached';
    const periods = [['all', 'All time'], ['week', 'This week'], ['day', 'Today']];
    const area = document.getElementById('world');
    const element = (tag, text) => {
        const made = document.createElement(tag);
        if (text !== undefined) made.textContent = text;
        return made;
    };

    function readPlayer() {
        return host.update((store, result) => {
            const request = store.get('player');
            request.onsuccess = () => result(request.result);
        }).catch(() => null).then((player) => (player && player.version === 1 && typeof player.keys === 'object' ? player
            : { version: 1, name: '', keys: {} }));
    }

    // Where the browser refuses its storage the name and key last only as long as the page.
    function writePlayer(player) {
        return host.update((store) => store.put(player, 'player')).catch(() => {});
    }

    // Asks for the name in the list itself, with the name's key as kept (for the player to copy
    // into another browser) or one the player brings from another browser; settles with the
    // player as kept, or null when the player cancels.
    const form = element('form');
    form.id = 'world-name';
    form.hidden = true;
    const nameField = element('input');
    nameField.maxLength = 12;
    nameField.autocomplete = 'nickname';
    const keyField = element('input');
    keyField.autocomplete = 'off';
    keyField.placeholder = 'only from another browser';
    const nameLabel = element('label', 'Name ');
    nameLabel.append(nameField);
    const keyLabel = element('label', 'Key ');
    keyLabel.append(keyField);
    const ok = element('button', 'OK');
    const cancel = element('button', 'Cancel');
    cancel.type = 'button';
    form.append(nameLabel, keyLabel, ok, cancel);
    let answerForm = null;
    form.addEventListener('submit', (event) => {
        event.preventDefault();
        const name = nameField.value.trim();
        if (name === '') return nameField.focus();
        answerForm?.({ name, key: keyField.value.trim() });
    });
    cancel.addEventListener('click', () => answerForm?.(null));

    async function askName(focusKey) {
        const player = await readPlayer();
        nameField.value = player.name;
        keyField.value = player.keys[player.name.toLowerCase()] ?? '';
        form.hidden = false;
        (focusKey ? keyField : nameField).focus();
        const answer = await new Promise((resolve) => { answerForm = resolve; });
        answerForm = null;
        form.hidden = true;
        if (!answer) return null;
        player.name = answer.name;
        if (answer.key) player.keys[answer.name.toLowerCase()] = answer.key;
        await writePlayer(player);
        return player;
    }

    // The board's answer: its JSON, or null where something other than the board answered (a
    // proxy whose board is down).
    async function read(response) {
        try {
            return await response.json();
        } catch {
            return null;
        }
    }

    function sayRank(rank, link) {
        const anchor = element('a', link);
        anchor.href = link;
        host.line.replaceChildren(`rank ${rank}: `, anchor);
    }

    async function post(replay, player) {
        const headers = { 'Content-Type': 'application/octet-stream' };
        const key = player.keys[player.name.toLowerCase()];
        if (key) headers.Authorization = `Bearer ${key}`;
        let response;
        try {
            response = await fetch(`${api}games?name=${encodeURIComponent(player.name)}`, { method: 'POST', headers, body: replay });
        } catch {
            return host.say(unreachable);
        }
        const answer = await read(response);
        if (!answer) return host.say(unreachable);
        if (!response.ok) {
            host.say(typeof answer.error === 'string' ? answer.error : unreachable);
            // A name claimed elsewhere: the player may bring its key from the other browser.
            if (response.status === 401) await submitAs(replay, await askName(true));
            return undefined;
        }
        if (typeof answer.key === 'string') {
            player.keys[player.name.toLowerCase()] = answer.key;
            await writePlayer(player);
        }
        return sayRank(answer.rank, new URL(answer.url, api).href);
    }

    function submitAs(replay, player) {
        return player ? post(replay, player) : undefined;
    }

    // --- World: each name's best game in the board's three periods, with Watch on each ---------

    const list = element('ol');
    const choices = element('p');
    const section = element('div');
    section.hidden = true;
    let period = 'all';

    async function fill() {
        for (const button of choices.querySelectorAll('[data-period]')) {
            button.setAttribute('aria-pressed', String(button.dataset.period === period));
        }
        let answer = null;
        let response;
        try {
            response = await fetch(`${api}board?period=${period}&limit=10`);
            answer = await read(response);
        } catch {
            answer = null;
        }
        if (!answer || !response.ok) {
            list.replaceChildren();
            return host.say(answer && typeof answer.error === 'string' ? answer.error : unreachable);
        }
        list.replaceChildren(...answer.entries.map((entry) => {
            const item = element('li', `${entry.name} ${entry.score} level ${entry.level} `);
            item.value = entry.rank;
            const watch = element('button', 'Watch');
            watch.addEventListener('click', () => location.assign(new URL(`/watch/${Number(entry.id)}`, api)));
            item.append(watch);
            return item;
        }));
        return host.say(answer.entries.length === 0 ? 'No games on the board yet.' : '');
    }

    for (const [value, label] of periods) {
        const button = element('button', label);
        button.dataset.period = value;
        button.addEventListener('click', () => {
            period = value;
            fill();
        });
        choices.append(button);
    }
    const rename = element('button', 'Name and key');
    rename.addEventListener('click', () => askName(false));
    choices.append(rename);
    section.append(element('strong', 'World'), choices, list);
    area.append(form, section);

    return {
        show() {
            section.hidden = false;
            return fill();
        },
        // Posts a kept game under the player's name, asking for it the first time.
        async submit(replay) {
            const player = await readPlayer();
            return submitAs(replay, player.name ? player : await askName(false));
        },
    };
})();
