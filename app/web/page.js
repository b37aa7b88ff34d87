// page.js -- the page around the game: the question, boxes, fitted canvas, full screen, keys, touch
// controls, controllers, events, the early start of the program and the offline copy
'use strict';

// The program's WebAssembly is fetched and compiled from the moment this script runs (once the
// question is on the screen), while the player reads the question; rockblast.js instantiates the
// compiled module (Module.instantiateWasm).
const rockblastWasm = (() => {
    const fetchWasm = () => fetch('rockblast.wasm', { credentials: 'same-origin' }).then((response) => {
        if (!response.ok) throw new Error(`rockblast.wasm: ${response.status}`);
        return response;
    });
    const compileBytes = () => fetchWasm().then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes));
    // Compiled as it arrives; a server that does not call it application/wasm gets it compiled
    // whole instead.
    const module = WebAssembly.compileStreaming
        ? fetchWasm().then((response) => WebAssembly.compileStreaming(response)).catch(compileBytes)
        : compileBytes();
    module.catch(() => {});
    return module;
})();

// The program (rockblast.js) calls these from its platform layer (app/web/web_platform.cpp and
// app/web/web_pads.cpp) and hears back through its exported functions _rockblastKey,
// _rockblastTouchKeys, _rockblastSize and _rockblastLeftFullscreen.
const RockblastPage = (() => {
    const stage = document.getElementById('stage');
    const canvas = document.getElementById('canvas');
    const box = document.getElementById('box');
    const status = document.getElementById('status');
    const touch = document.getElementById('touch');

    // Keys the browser would otherwise use to scroll the page or open its help.
    const keptFromBrowser = new Set([32, 33, 34, 35, 36, 37, 38, 39, 40, 112]);
    // The key code each physical key (event.code) pressed, so that its release lets go of exactly
    // that code, whatever Num Lock or a modifier changed meanwhile: keypad 4 pressed with Num Lock
    // off is Left (37), and released after Num Lock went on it reads as 4 (100).
    const keysDown = new Map();
    let answerBox = null; // the open box's key handler, while a box is open
    let fullscreenWindow = false; // the game's window is the full-screen one
    let waiter = null;
    let framesShown = 0;
    let programAsked = false; // the program has asked the start-up question
    let listening = false; // the program takes the page's events (its window class is registered)
    let padsConnected = false; // a controller has been seen: only then are controllers read
    let layoutPending = false;
    let sideRoom = 0; // the width of the band on each side of the playfield, in CSS pixels

    function setStatus(text) {
        status.textContent = text;
        status.hidden = text === '';
    }

    // Binds the box's buttons to the given values and settles with the value of the button
    // chosen. Return chooses the first button and Escape the last, as the desktop's boxes do.
    // An answer given already (`chosen`) settles it at once.
    function bindBox(buttons, chosen) {
        const row = box.querySelector('.buttons');
        return new Promise((settle) => {
            const choose = (value) => {
                document.removeEventListener('keydown', answerBox, true);
                answerBox = null;
                box.hidden = true;
                if (!programAsked) setStatus('Loading...');
                settle(value);
            };
            [...row.children].forEach((button, index) => {
                button.addEventListener('click', () => choose(buttons[index][1]));
            });
            answerBox = (event) => {
                if (event.key === 'Enter') {
                    choose(buttons[0][1]);
                } else if (event.key === 'Escape') {
                    choose(buttons[buttons.length - 1][1]);
                } else {
                    return;
                }
                event.preventDefault();
                event.stopImmediatePropagation();
            };
            document.addEventListener('keydown', answerBox, true);
            box.hidden = false;
            row.firstChild.focus();
            if (chosen !== undefined) choose(chosen);
        });
    }

    // Shows a box with the given text and buttons.
    function openBox(text, caption, buttons) {
        setStatus('');
        box.querySelector('.caption').textContent = caption;
        box.querySelector('.text').textContent = text;
        const row = box.querySelector('.buttons');
        row.replaceChildren(...buttons.map(([label]) => {
            const button = document.createElement('button');
            button.textContent = label;
            return button;
        }));
        return bindBox(buttons);
    }

    // The start-up question is in the page from the start; its answer (perhaps given before this
    // script ran, see index.html) waits here for the program. A page opened to watch a replay asks
    // nothing: the program shows the replay's line instead.
    const early = window.rockblastEarly;
    early.stop();
    const question = {
        caption: box.querySelector('.caption').textContent,
        answer: RockblastScores.watching ? new Promise(() => {}) : bindBox([['Yes', 1], ['No', 0]], early.answer),
        answered: false,
    };
    question.answer.then(() => { question.answered = true; });
    if (RockblastScores.watching) box.hidden = true;

    // --- The canvas and the touch controls, laid out together -----------------------------------

    const pads = [...touch.querySelectorAll('.pad')];
    const padNamed = (name) => document.getElementById(`t-${name}`);
    let touchShown = false;

    // The touch controls for the thumbs are a fifth of the screen's shorter side across, at most
    // 110 CSS pixels and at least 52: 8 mm or more on phones and tablets, above the 44 to 48
    // point targets their makers ask for. Pause and hyperspace are 0.7 of that.
    const padLargest = 110;
    const padSmallest = 52;

    // The largest 4:3 area in the given room.
    function fourByThree(roomWidth, roomHeight) {
        let cssWidth = Math.max(1, roomWidth);
        let cssHeight = Math.floor((cssWidth * 3) / 4);
        if (cssHeight > roomHeight) {
            cssHeight = Math.max(1, roomHeight);
            cssWidth = Math.floor((cssHeight * 4) / 3);
        }
        return { cssWidth, cssHeight };
    }

    // The playfield beside controls `pad` pixels across: each thumb's two controls side by side in
    // a band at each side of the playfield, which then spans the height between them; or below it,
    // with the end control between them, the playfield at the top across the whole width. Whichever
    // leaves the playfield larger: beside on a phone held sideways, below when upright.
    function playfieldWithPads(width, height, pad) {
        const controls = { pad, gap: Math.round(pad * 0.15), small: Math.round(pad * 0.7) };
        const beside = fourByThree(width - 2 * (2 * pad + 3 * controls.gap), height);
        const below = fourByThree(width, height - Math.round(pad * 2.6));
        const playfield = below.cssWidth > beside.cssWidth ? { ...below, below: true } : { ...beside, below: false };
        playfield.left = Math.floor((width - playfield.cssWidth) / 2);
        playfield.top = playfield.below ? 0 : Math.floor((height - playfield.cssHeight) / 2);
        playfield.controls = controls;
        return playfield;
    }

    // The canvas takes the largest 4:3 area of the screen, one canvas pixel per screen pixel so
    // the lines stay crisp. The touch controls never cover it: they shrink first, down to their
    // smallest size, so that the playfield keeps the whole screen's height or width, and only
    // then does the playfield give way to them.
    function fitPlayfield(width, height) {
        const whole = fourByThree(width, height);
        if (!touchShown) {
            return { ...whole, left: Math.floor((width - whole.cssWidth) / 2), top: Math.floor((height - whole.cssHeight) / 2) };
        }
        const preferred = Math.round(Math.max(padSmallest, Math.min(padLargest, Math.min(width, height) * 0.2)));
        let playfield;
        for (let pad = preferred; pad >= padSmallest; --pad) {
            playfield = playfieldWithPads(width, height, pad);
            if (playfield.cssWidth >= whole.cssWidth) break;
        }
        return playfield;
    }

    function layout() {
        const width = stage.clientWidth;
        const height = stage.clientHeight;
        const { cssWidth, cssHeight, left, top, controls, below } = fitPlayfield(width, height);
        canvas.style.left = `${left}px`;
        canvas.style.top = `${top}px`;
        canvas.style.width = `${cssWidth}px`;
        canvas.style.height = `${cssHeight}px`;
        if (touchShown) placePads(width, height, controls, below, top + cssHeight);
        // The list of kept games stands in the band beside the playfield, where there is one.
        sideRoom = touchShown ? 0 : left;
        RockblastScores.fit(!canvas.hidden, sideRoom);
        const scale = window.devicePixelRatio || 1;
        const pixelsWide = Math.max(1, Math.round(cssWidth * scale));
        const pixelsHigh = Math.max(1, Math.round(cssHeight * scale));
        if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
            canvas.width = pixelsWide;
            canvas.height = pixelsHigh;
            return true;
        }
        return false;
    }

    function placePads(width, height, { pad, gap, small }, below, playfieldBottom) {
        touch.style.setProperty('--pad', `${pad}px`);
        const at = (name, x, y) => {
            const element = padNamed(name);
            element.style.left = `${Math.round(x)}px`;
            element.style.top = `${Math.round(y)}px`;
        };
        const bottom = height - gap - pad;
        // Two thumbs: turning on the left, thrust and fire on the right, each with its smaller
        // button above it.
        at('left', gap, bottom);
        at('right', gap * 2 + pad, bottom);
        at('pause', gap + (pad - small) / 2, bottom - gap - small);
        at('fire', width - gap - pad, bottom);
        at('thrust', width - gap * 2 - pad * 2, bottom);
        at('hyper', width - gap - pad + (pad - small) / 2, bottom - gap - small);
        // Ending the game asks first; it sits away from the thumbs.
        const endWidth = Math.round(pad * 0.6);
        if (below) at('end', (width - endWidth) / 2, playfieldBottom + gap);
        else at('end', gap, gap);
    }

    function reportSize(always) {
        if ((layout() || always) && listening && document.visibilityState === 'visible') {
            Module._rockblastSize(1, canvas.width, canvas.height);
        }
    }

    // Resize events come many to a frame while a window is dragged; the canvas follows once a frame.
    function requestLayout() {
        if (layoutPending) return;
        layoutPending = true;
        requestAnimationFrame(() => {
            layoutPending = false;
            reportSize(false);
        });
    }

    // --- Touch ----------------------------------------------------------------------------------

    // The keys of the touch controls, in the order the program's touch source takes them as bits.
    const touchKeyCodes = [37, 39, 38, 32, 16, 80, 27];
    const fingers = new Map(); // touch identifier -> the control under it, or null
    let endHeld = false;
    let touchMask = 0;

    function controlAt(x, y) {
        const element = document.elementFromPoint(x, y);
        return element && element.closest ? element.closest('#touch .pad[data-key]') : null;
    }

    function sendTouchKeys() {
        let mask = 0;
        const held = new Set();
        for (const control of fingers.values()) {
            if (!control) continue;
            held.add(control);
            mask |= 1 << touchKeyCodes.indexOf(Number(control.dataset.key));
        }
        if (endHeld) mask |= 1 << touchKeyCodes.indexOf(27);
        for (const control of pads) control.classList.toggle('held', held.has(control));
        if (mask !== touchMask && listening) Module._rockblastTouchKeys(mask);
        touchMask = mask;
    }

    function showTouch(show) {
        if (show === touchShown) return;
        touchShown = show;
        touch.hidden = !show;
        if (!show) {
            fingers.clear();
            sendTouchKeys();
        }
        requestLayout();
    }

    // Every finger holds the control under it, and moves the key with it as it slides from one
    // control to the next; a finger lifted, or a touch the browser cancels, lets go.
    function onTouch(event) {
        showTouch(true);
        const ending = event.type === 'touchend' || event.type === 'touchcancel';
        for (const finger of event.changedTouches) {
            if (ending) fingers.delete(finger.identifier);
            else fingers.set(finger.identifier, controlAt(finger.clientX, finger.clientY));
            // The end control answers a tap: a finger put down and lifted on it.
            const onEnd = document.elementFromPoint(finger.clientX, finger.clientY) === endControl;
            if (event.type === 'touchstart') endTaps.set(finger.identifier, onEnd);
            if (ending) {
                if (event.type === 'touchend' && onEnd && endTaps.get(finger.identifier)) askToEnd();
                endTaps.delete(finger.identifier);
            }
        }
        // A finger no longer on the screen lets go even where the page never saw its touch end.
        const onScreen = new Set([...event.touches].map((finger) => finger.identifier));
        for (const identifier of fingers.keys()) {
            if (!onScreen.has(identifier)) fingers.delete(identifier);
        }
        sendTouchKeys();
        // Over the controls and the playfield the page neither scrolls, zooms, selects nor opens
        // a menu; the boxes' buttons keep their taps.
        const target = event.target;
        if (target === canvas || (target.closest && target.closest('#touch'))) {
            if (event.cancelable) event.preventDefault();
        }
    }

    // The end control asks first; End then holds Esc until the game has seen it.
    async function askToEnd() {
        if (answerBox || !listening) return;
        const end = await openBox('End the game?', 'ROCKBLAST', [['End', 1], ['Back', 0]]);
        if (end !== 1) return;
        endHeld = true;
        sendTouchKeys();
    }

    for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel']) {
        window.addEventListener(type, onTouch, { passive: false });
    }
    const endControl = padNamed('end');
    const endTaps = new Map(); // touch identifier -> whether it went down on the end control
    endControl.addEventListener('click', askToEnd);
    window.addEventListener('contextmenu', (event) => event.preventDefault());
    // A touch on the question before this script ran brings the controls up as any first touch.
    if (early.touched) showTouch(true);

    // --- Events the program takes ---------------------------------------------------------------

    // The physical key of a key event; events without one (some virtual keyboards) by their code.
    function physicalKey(event) {
        return event.code || `keyCode${event.keyCode}`;
    }

    // A key code is let go of once no physical key still holds it (both Shift keys are 16).
    function releaseKeyCode(keyCode) {
        for (const held of keysDown.values()) {
            if (held === keyCode) return;
        }
        Module._rockblastKey(keyCode, 0, 0);
    }

    const handlers = {
        keydown(event) {
            // A name typed into the list's fields is not played.
            if (answerBox || event.target instanceof HTMLInputElement) return;
            if (keptFromBrowser.has(event.keyCode)) event.preventDefault();
            // A keyboard in use: the touch controls step aside.
            showTouch(false);
            const physical = physicalKey(event);
            const keyCode = keysDown.get(physical) ?? event.keyCode;
            keysDown.set(physical, keyCode);
            Module._rockblastKey(keyCode, 1, event.altKey ? 1 : 0);
        },
        keyup(event) {
            if (keptFromBrowser.has(event.keyCode)) event.preventDefault();
            const physical = physicalKey(event);
            const keyCode = keysDown.get(physical) ?? event.keyCode;
            keysDown.delete(physical);
            releaseKeyCode(keyCode);
        },
        // Keys let go of while the page had no focus would otherwise stay down in the game.
        blur() {
            const keyCodes = new Set(keysDown.values());
            keysDown.clear();
            for (const keyCode of keyCodes) Module._rockblastKey(keyCode, 0, 0);
            fingers.clear();
            sendTouchKeys();
        },
        // A hidden page counts as a minimised window: nothing is drawn, and the game's clock runs
        // on, so the ticks missed meanwhile all run when the page is shown again.
        visibilitychange() {
            if (document.visibilityState === 'visible') {
                reportSize(true);
            } else {
                Module._rockblastSize(0, 0, 0);
            }
        },
        resize() {
            requestLayout();
        },
        fullscreenchange() {
            if (!document.fullscreenElement && fullscreenWindow) {
                // The player left full screen with the browser's own gesture.
                fullscreenWindow = false;
                Module._rockblastLeftFullscreen();
            }
            requestLayout();
        },
    };
    const targets = { visibilitychange: document, fullscreenchange: document };

    // While no game is in the canvas (the question, the lists of games, the end) a controller
    // reaches the page's buttons as Tab and Return do: up and down on the pad step from one to the
    // next, A presses the one reached. In a game the controller plays. A button counts when it
    // goes down, so one held as the game ends presses nothing.
    let padsBefore = -1;
    function padsOnPage() {
        requestAnimationFrame(padsOnPage);
        let held = 0;
        for (const pad of canvas.hidden && document.hasFocus() ? navigator.getGamepads() : []) {
            if (pad?.mapping === 'standard') [0, 12, 13].forEach((index, bit) => { if (pad.buttons[index]?.pressed) held |= 1 << bit; });
        }
        const fresh = canvas.hidden ? held & ~padsBefore : 0;
        padsBefore = canvas.hidden ? held : -1;
        if (!fresh) return;
        const reachable = [...document.querySelectorAll('button,summary,input')]
            .filter((element) => !element.closest('#touch') && element.getClientRects().length > 0);
        const at = reachable.indexOf(document.activeElement);
        if (fresh > 1) reachable.at((at + (fresh & 2 ? -1 : 1)) % reachable.length)?.focus();
        else if (at >= 0) reachable[at].click();
    }
    window.addEventListener('gamepadconnected', () => {
        if (!padsConnected) requestAnimationFrame(padsOnPage);
        padsConnected = true;
    });
    window.addEventListener('resize', () => { if (!listening) requestLayout(); });

    // Two frames after this: the question has been presented.
    const afterTwoFrames = () => new Promise((resolve) => {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
    });

    return {
        // The program asks its start-up question: the question in the page answers it.
        ask(text, caption) {
            programAsked = true;
            if (caption === question.caption && !question.taken) {
                question.taken = true;
                setStatus('');
                return question.answer;
            }
            return openBox(text, caption, [['Yes', 1], ['No', 0]]);
        },
        // Settles true once the question has been presented and is still unanswered: the time
        // to make ready what the game needs after the answer. False when it is answered already.
        async questionWaiting() {
            programAsked = true;
            if (question.answered) return false;
            await afterTwoFrames();
            return !question.answered;
        },
        tell(text, caption) {
            return openBox(text, caption, [['OK', 0]]);
        },
        // A box with the given [label, value] buttons; settles with the value chosen.
        choose(text, caption, buttons) {
            return openBox(text, caption, buttons);
        },
        async enterFullscreen() {
            try {
                await stage.requestFullscreen({ navigationUI: 'hide' });
            } catch (refused) {
                return false;
            }
            // While the keyboard is locked, a short Esc reaches the game (it quits, as on the
            // desktop) and the browser leaves full screen only when Esc is held.
            if (navigator.keyboard && navigator.keyboard.lock) {
                navigator.keyboard.lock(['Escape']).catch(() => {});
            }
            // Phones turn to landscape where the browser lets a page lock it.
            if (screen.orientation && screen.orientation.lock) {
                screen.orientation.lock('landscape').catch(() => {});
            }
            return true;
        },
        isFullscreen() {
            return document.fullscreenElement === stage;
        },
        leaveFullscreen() {
            fullscreenWindow = false;
            if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        },
        showCursor(show) {
            stage.style.cursor = show ? '' : 'none';
        },
        showCanvas(show, fullscreen) {
            fullscreenWindow = show && fullscreen;
            canvas.hidden = !show;
            if (show) {
                setStatus('');
                layout();
                canvas.focus();
            }
            RockblastScores.fit(show, sideRoom);
        },
        nextFrame() {
            ++framesShown;
            if (framesShown === 1) performance.mark('rockblast-first-frame');
            return new Promise((resume) => requestAnimationFrame(() => resume()));
        },
        waitForMessage() {
            return new Promise((resume) => {
                waiter = resume;
            });
        },
        wake() {
            if (waiter) {
                const resume = waiter;
                waiter = null;
                resume();
            }
        },
        listen(on) {
            listening = on;
            for (const [name, handler] of Object.entries(handlers)) {
                const target = targets[name] || window;
                if (on) target.addEventListener(name, handler);
                else target.removeEventListener(name, handler);
            }
            if (on) {
                touchMask = 0;
                sendTouchKeys();
            }
        },
        // The program's keys were all let go of with a new window: the touch controls say again
        // what they hold.
        touchAgain() {
            touchMask = 0;
            sendTouchKeys();
        },
        // Fills `fields` with the state of the controllers at indices 0..padCount-1, fieldCount
        // numbers each: present, the pressed buttons as bits by standard index, the left stick's
        // x and y, the left and right triggers. Only controllers in the browser's standard
        // mapping are read, since the others' buttons mean nothing known; none while the page has
        // no focus, as the keyboard's keys then reach another page; and none at all until the
        // browser has announced a controller, so that its polling does not run for nothing.
        readPads(fields, padCount, fieldCount) {
            fields.fill(0);
            if (!padsConnected || !navigator.getGamepads || !document.hasFocus()) return;
            const found = navigator.getGamepads();
            for (const pad of found) {
                if (!pad || !pad.connected || pad.mapping !== 'standard' || pad.index >= padCount) continue;
                let pressed = 0;
                pad.buttons.forEach((button, index) => {
                    if (button.pressed && index < 32) pressed |= 1 << index;
                });
                const value = (index) => pad.buttons[index]?.value ?? 0;
                const stick = [pad.axes[0] ?? 0, pad.axes[1] ?? 0];
                // A controller in use: the touch controls step aside.
                if (touchShown && (pressed !== 0 || Math.hypot(stick[0], stick[1]) > 0.5)) showTouch(false);
                fields.set([1, pressed >>> 0, stick[0], stick[1], value(6), value(7)], pad.index * fieldCount);
            }
        },
        // Frames handed to the browser so far.
        get framesShown() {
            return framesShown;
        },
        ended() {
            // A replay watched to its end, or ended with Esc: back to the game.
            if (RockblastScores.watching) {
                RockblastScores.stopWatching();
                return;
            }
            canvas.hidden = true;
            RockblastScores.fit(false, sideRoom);
            endHeld = false;
            showTouch(false);
            if (answerBox) box.hidden = true;
            if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
            setStatus('The game has ended. Reload the page to play again.');
            document.getElementById('again').hidden = false;
        },
        failed(text) {
            box.hidden = true;
            setStatus(text);
        },
    };
})();

var Module = {
    canvas: document.getElementById('canvas'),
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: () => RockblastPage.failed('The game stopped with an error. Reload the page to try again.'),
    instantiateWasm(imports, receiveInstance) {
        rockblastWasm
            .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receiveInstance(instance, module)))
            .catch((error) => {
                console.warn(`rockblast.wasm: ${error}`);
                RockblastPage.failed('The game could not be loaded. Reload the page to try again.');
            });
        return {};
    },
};

document.getElementById('again').addEventListener('click', () => location.reload());

// The program starts once this script has run.
setTimeout(() => {
    const program = document.createElement('script');
    program.src = 'rockblast.js';
    document.body.append(program);
}, 0);

// The offline copy: a service worker keeps this version of the whole site (sw.js). A newer
// version found on the server is installed beside it and takes over once this page has loaded
// everything it needs, so no page ever runs files of two versions; the next load runs the new one.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    // This script may run after the page's load (index.html starts it once the question is
    // painted); registering then waits for nothing.
    const whenLoaded = (run) => (document.readyState === 'complete' ? run() : window.addEventListener('load', run));
    whenLoaded(() => {
        // Everything this page loads has loaded once the program has drawn its first frame
        // and the sound's worklet (audio_worklet.js) is in.
        const allLoaded = new Promise((resolve) => {
            const check = () => (RockblastPage.framesShown > 0 ? resolve() : setTimeout(check, 250));
            check();
        }).then(() => Module.rockblastAudioLoaded).catch(() => {});
        navigator.serviceWorker.register('sw.js').then((registration) => {
            const takeOver = (worker) => {
                if (!worker) return;
                const ready = () => allLoaded.then(() => worker.postMessage('take-over'));
                if (worker.state === 'installed') ready();
                worker.addEventListener('statechange', () => { if (worker.state === 'installed') ready(); });
            };
            if (navigator.serviceWorker.controller) {
                // Asks the server for a newer version at every load.
                registration.update().catch(() => {});
                takeOver(registration.waiting);
                registration.addEventListener('updatefound', () => takeOver(registration.installing));
            }
        }).catch(() => {});
    });
}
