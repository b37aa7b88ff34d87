// page.js -- the page around the game: boxes, fitted canvas, full screen, keys, controllers, events
'use strict';

// The program (rockblast.js) calls these from its platform layer (app/web/web_platform.cpp and
// app/web/web_pads.cpp) and hears back through its exported functions _rockblastKey,
// _rockblastSize and _rockblastLeftFullscreen.
const RockblastPage = (() => {
    const stage = document.getElementById('stage');
    const canvas = document.getElementById('canvas');
    const box = document.getElementById('box');
    const status = document.getElementById('status');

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

    function setStatus(text) {
        status.textContent = text;
        status.hidden = text === '';
    }

    // Shows the box with the given buttons and settles with the value of the button chosen.
    // Return chooses the first button and Escape the last, as the desktop's boxes do.
    function openBox(text, caption, buttons) {
        if (performance.getEntriesByName('rockblast-first-box').length === 0) {
            performance.mark('rockblast-first-box');
        }
        setStatus('');
        box.querySelector('.caption').textContent = caption;
        box.querySelector('.text').textContent = text;
        const row = box.querySelector('.buttons');
        row.replaceChildren();
        return new Promise((settle) => {
            const choose = (value) => {
                document.removeEventListener('keydown', answerBox, true);
                answerBox = null;
                box.hidden = true;
                settle(value);
            };
            for (const [label, value] of buttons) {
                const button = document.createElement('button');
                button.textContent = label;
                button.addEventListener('click', () => choose(value));
                row.append(button);
            }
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
        });
    }

    // The largest 4:3 area that fits the stage; the canvas has one pixel per screen pixel there,
    // so the lines stay crisp at any size.
    function fitCanvas() {
        const width = stage.clientWidth;
        const height = stage.clientHeight;
        let cssWidth = width;
        let cssHeight = Math.floor((width * 3) / 4);
        if (width * 3 > height * 4) {
            cssHeight = height;
            cssWidth = Math.floor((height * 4) / 3);
        }
        const scale = window.devicePixelRatio || 1;
        canvas.style.width = `${cssWidth}px`;
        canvas.style.height = `${cssHeight}px`;
        const pixelsWide = Math.max(1, Math.round(cssWidth * scale));
        const pixelsHigh = Math.max(1, Math.round(cssHeight * scale));
        if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
            canvas.width = pixelsWide;
            canvas.height = pixelsHigh;
            return true;
        }
        return false;
    }

    function reportSize(always) {
        if ((fitCanvas() || always) && document.visibilityState === 'visible') {
            Module._rockblastSize(1, canvas.width, canvas.height);
        }
    }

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
            if (answerBox) return;
            if (keptFromBrowser.has(event.keyCode)) event.preventDefault();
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
        },
        // A hidden page counts as a minimised window: the game waits until it is shown again.
        visibilitychange() {
            if (document.visibilityState === 'visible') {
                reportSize(true);
            } else {
                Module._rockblastSize(0, 0, 0);
            }
        },
        resize() {
            reportSize(false);
        },
        fullscreenchange() {
            if (!document.fullscreenElement && fullscreenWindow) {
                // The player left full screen with the browser's own gesture.
                fullscreenWindow = false;
                Module._rockblastLeftFullscreen();
            }
            reportSize(false);
        },
    };
    const targets = { visibilitychange: document, fullscreenchange: document };

    return {
        ask(text, caption) {
            return openBox(text, caption, [['Yes', 1], ['No', 0]]);
        },
        tell(text, caption) {
            return openBox(text, caption, [['OK', 0]]);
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
                fitCanvas();
                canvas.focus();
            }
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
            for (const [name, handler] of Object.entries(handlers)) {
                const target = targets[name] || window;
                if (on) target.addEventListener(name, handler);
                else target.removeEventListener(name, handler);
            }
        },
        // Fills `fields` with the state of the controllers at indices 0..padCount-1, fieldCount
        // numbers each: present, the pressed buttons as bits by standard index, the left stick's
        // x and y, the left and right triggers. Only controllers in the browser's standard
        // mapping are read, since the others' buttons mean nothing known; and none while the page
        // has no focus, as the keyboard's keys then reach another page.
        readPads(fields, padCount, fieldCount) {
            fields.fill(0);
            if (!navigator.getGamepads || !document.hasFocus()) return;
            const pads = navigator.getGamepads();
            for (const pad of pads) {
                if (!pad || !pad.connected || pad.mapping !== 'standard' || pad.index >= padCount) continue;
                let pressed = 0;
                pad.buttons.forEach((button, index) => {
                    if (button.pressed && index < 32) pressed |= 1 << index;
                });
                const value = (index) => pad.buttons[index]?.value ?? 0;
                fields.set([1, pressed >>> 0, pad.axes[0] ?? 0, pad.axes[1] ?? 0, value(6), value(7)],
                           pad.index * fieldCount);
            }
        },
        // Frames handed to the browser so far.
        get framesShown() {
            return framesShown;
        },
        ended() {
            canvas.hidden = true;
            if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
            setStatus('The game has ended. Reload the page to play again.');
            document.getElementById('again').hidden = false;
        },
        failed(text) {
            setStatus(text);
        },
    };
})();

var Module = {
    canvas: document.getElementById('canvas'),
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: () => RockblastPage.failed('The game stopped with an error. Reload the page to try again.'),
};

document.getElementById('again').addEventListener('click', () => location.reload());
