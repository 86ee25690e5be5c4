// The page of the game: an xterm.js terminal sized to the window, the keys
// that go down and up on the page, and the game compiled to WebAssembly
// (maze.js), whose device (src/console/web/device_web.cpp) reaches all of
// it through Module.mazeWeb.
'use strict';

(function () {
    // The terminal grows with the window up to a console of this size; the
    // game needs 44 x 23 for its board.
    const MAX_COLS = 64;
    const MAX_ROWS = 26;
    // Bounds on the keys waiting for the game: past it the oldest go, and
    // every key counts as released, so that none stays down for ever.
    const MAX_EVENTS = 512;
    const MAX_FRAMES = 2000;

    // Key event fields, as the device reads them (KeyEventType, KeyAction).
    const EVENT_KEY = 0;
    const EVENT_FOCUS_OUT = 2;
    const ACTION_PRESS = 0;
    const ACTION_REPEAT = 1;
    const ACTION_RELEASE = 2;
    const MOD_SHIFT = 1;
    const MOD_ALT = 2;
    const MOD_CTRL = 4;
    const MOD_SUPER = 8;
    const DEVICE_RESIZED = 1;

    // Keys with a virtual-key code of their own: [vk, character, two-part].
    const NAMED_KEYS = {
        ArrowLeft: [0x25, 0, true],
        ArrowUp: [0x26, 0, true],
        ArrowRight: [0x27, 0, true],
        ArrowDown: [0x28, 0, true],
        PageUp: [0x21, 0, true],
        PageDown: [0x22, 0, true],
        End: [0x23, 0, true],
        Home: [0x24, 0, true],
        Insert: [0x2d, 0, true],
        Delete: [0x2e, 0, true],
        Enter: [0x0d, 13, false],
        Escape: [0x1b, 27, false],
        Backspace: [0x08, 8, false],
        Tab: [0x09, 9, false],
        ' ': [0x20, 32, false],
    };
    for (let n = 1; n <= 12; n++) {
        NAMED_KEYS['F' + n] = [0x70 + n - 1, 0, true];
    }
    // Keys the page leaves to the browser whatever the game does.
    const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

    const status = document.getElementById('status');
    const term = new Terminal({
        convertEol: true, // the game's lines end in LF, as on a tty
        cursorBlink: false,
        fontSize: 18,
        fontFamily: '"D2Coding", "NanumGothicCoding", "Noto Sans Mono CJK KR", monospace',
        scrollback: 1000,
        theme: {
            background: '#15171c',
            foreground: '#d8dce3',
            cursor: '#d8dce3',
            selectionBackground: '#3a4050',
            scrollbarSliderBackground: 'rgba(255, 255, 255, 0.06)',
            scrollbarSliderHoverBackground: 'rgba(255, 255, 255, 0.12)',
            scrollbarSliderActiveBackground: 'rgba(255, 255, 255, 0.16)',
        },
    });
    window.mazeTerminal = term;
    term.open(document.getElementById('terminal'));

    const events = [];
    let changes = 0;
    let waiter = null;
    // Set while the game reads the name: the terminal's text goes to the
    // line and no key event is kept.
    let line = null;

    function Wake() {
        if (waiter !== null) {
            const resolve = waiter;
            waiter = null;
            resolve();
        }
    }

    function Queue(event) {
        if (events.length >= MAX_EVENTS) {
            events.length = 0;
            events.push({type: EVENT_FOCUS_OUT});
        }
        events.push(event);
        Wake();
    }

    // The virtual-key code, the character typed and whether the key has a
    // two-part code; null for a key the game has no name for (a modifier
    // alone). While an input method composes, the browser names the key
    // "Process": then the physical key tells which it is, so that a letter
    // still ends a key wait and the release of an arrow is never lost.
    function DescribeKey(e) {
        const composing = e.isComposing || e.keyCode === 229 || e.key === 'Process';
        const named = NAMED_KEYS[e.key] ||
                      (composing ? NAMED_KEYS[e.code === 'Space' ? ' ' : e.code] : undefined);
        if (named !== undefined) {
            return named;
        }
        let vk = 0;
        const physical = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
        if (physical !== null) {
            vk = (physical[1] || physical[2]).charCodeAt(0);
        }
        const chars = Array.from(e.key);
        if (chars.length === 1) {
            return [vk, chars[0].codePointAt(0), false];
        }
        if (composing && vk !== 0) {
            return [vk, String.fromCharCode(vk).toLowerCase().charCodeAt(0), false];
        }
        return null;
    }

    function Modifiers(e) {
        return (e.shiftKey ? MOD_SHIFT : 0) | (e.altKey ? MOD_ALT : 0) |
               (e.ctrlKey ? MOD_CTRL : 0) | (e.metaKey ? MOD_SUPER : 0);
    }

    function OnKey(e, action) {
        if (line !== null || BROWSER_KEYS.has(e.key)) {
            return;
        }
        const key = DescribeKey(e);
        if (key === null) {
            return;
        }
        // No scrolling and no leaving the terminal; the browser's own
        // shortcuts (with Ctrl, Alt or Meta) stay the browser's.
        if (key[2] || key[0] === 0x20 || key[0] === 0x09 || key[0] === 0x08) {
            e.preventDefault();
        }
        Queue({type: EVENT_KEY, action: action, mods: Modifiers(e), vk: key[0], code: key[1],
               two_part: key[2]});
    }

    window.addEventListener('keydown', function (e) {
        OnKey(e, e.repeat ? ACTION_REPEAT : ACTION_PRESS);
    }, true);
    window.addEventListener('keyup', function (e) {
        OnKey(e, ACTION_RELEASE);
    }, true);
    // A key let go while the page had no focus never tells: every key is up.
    window.addEventListener('blur', function () {
        Queue({type: EVENT_FOCUS_OUT});
    });
    document.addEventListener('visibilitychange', function () {
        if (document.visibilityState === 'hidden') {
            Queue({type: EVENT_FOCUS_OUT});
        }
    });

    // The terminal keeps the focus: typing always reaches the game.
    term.textarea.addEventListener('blur', function () {
        setTimeout(function () {
            if (document.hasFocus()) {
                term.focus();
            }
        }, 0);
    });
    window.addEventListener('focus', function () {
        term.focus();
    });
    document.addEventListener('mousedown', function (e) {
        e.preventDefault();
        term.focus();
    });

    // --- The name, typed as on a terminal's line ---------------------------

    function Columns(ch) {
        const cp = ch.codePointAt(0);
        const wide = (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) ||
                     (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
                     (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
                     (cp >= 0xffe0 && cp <= 0xffe6) || cp >= 0x20000;
        return wide ? 2 : 1;
    }

    // Text from the terminal: typed keys, pastes, and the syllables an input
    // method commits. Sequences (arrows, the terminal's own replies) are no
    // part of a name.
    term.onData(function (data) {
        if (line === null || data.startsWith('\x1b')) {
            return;
        }
        for (const ch of data) {
            if (ch === '\r' || ch === '\n') {
                term.write('\r\n');
                const done = line;
                line = null;
                done.resolve(done.chars.join(''));
                return;
            }
            if (ch === '\x7f' || ch === '\b') {
                const last = line.chars.pop();
                if (last !== undefined) {
                    const back = '\b'.repeat(Columns(last));
                    term.write(back + ' '.repeat(Columns(last)) + back);
                }
            } else if (ch >= ' ' && line.bytes + new TextEncoder().encode(ch).length <= line.max) {
                line.chars.push(ch);
                line.bytes += new TextEncoder().encode(ch).length;
                term.write(ch);
            }
        }
    });

    // --- Size ---------------------------------------------------------------

    function CellSize() {
        const core = term._core;
        const dims = core && core._renderService && core._renderService.dimensions;
        if (dims && dims.css && dims.css.cell.width > 0 && dims.css.cell.height > 0) {
            return dims.css.cell;
        }
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font-size:' +
                              term.options.fontSize + 'px;font-family:' + term.options.fontFamily;
        probe.textContent = 'W'.repeat(20);
        document.body.appendChild(probe);
        const box = probe.getBoundingClientRect();
        probe.remove();
        return {width: box.width / 20, height: box.height};
    }

    // The cells that fit in the window below the title, up to the largest
    // console the page shows.
    function Fit() {
        const cell = CellSize();
        const main = document.querySelector('main');
        const style = getComputedStyle(main);
        const heading = document.querySelector('h1').getBoundingClientRect().height + 12;
        const below = status.getBoundingClientRect().height + 12;
        const width = window.innerWidth - parseFloat(style.paddingLeft) -
                      parseFloat(style.paddingRight) - 16;
        const height = window.innerHeight - parseFloat(style.paddingTop) -
                       parseFloat(style.paddingBottom) - heading - below - 16;
        const cols = Math.max(2, Math.min(MAX_COLS, Math.floor(width / cell.width)));
        const rows = Math.max(1, Math.min(MAX_ROWS, Math.floor(height / cell.height)));
        if (cols !== term.cols || rows !== term.rows) {
            term.resize(cols, rows);
            changes |= DEVICE_RESIZED;
            Wake();
        }
    }
    // While the maze's frames show, the terminal moves so that the board,
    // drawn at its left, stands in the middle of the page; text (the title,
    // the score board) uses the whole width.
    const BOARD_COLS = 44;
    let framing = false;
    function Centre() {
        const spare = framing ? Math.floor((term.cols - BOARD_COLS) / 2) : 0;
        const shift = spare > 0 ? spare * CellSize().width : 0;
        const box = document.getElementById('terminal');
        box.style.transform = shift > 0 ? 'translateX(' + shift + 'px)' : '';
    }

    window.addEventListener('resize', function () {
        Fit();
        Centre();
    });
    Fit();
    term.focus();

    // --- What the device calls ---------------------------------------------

    const frames = [];
    let frame_bytes = 0;
    let woke_at = performance.now();

    const web = {
        bytesWritten: 0,
        writes: 0,
        // One entry per frame: the game's time from its wake to its next wait
        // and the bytes it sent to the terminal meanwhile.
        frames: frames,

        // Per write, the time until xterm.js had parsed it.
        parses: [],

        write: function (bytes) {
            const written = performance.now();
            term.write(bytes, function () {
                if (web.parses.length >= MAX_FRAMES) {
                    web.parses.shift();
                }
                web.parses.push(performance.now() - written);
            });
            web.bytesWritten += bytes.length;
            web.writes += 1;
            frame_bytes += bytes.length;
        },
        // The next key event, or null.
        takeEvent: function () {
            return events.length > 0 ? events.shift() : null;
        },
        takeChanges: function () {
            const taken = changes;
            changes = 0;
            return taken;
        },
        pending: function () {
            return events.length > 0 || changes !== 0;
        },
        // Resolves once a key event or a change is there, or after
        // `timeout_ms` (-1: no limit).
        wait: function (timeout_ms) {
            if (web.pending() || timeout_ms === 0) {
                return Promise.resolve();
            }
            return new Promise(function (resolve) {
                let timer = null;
                waiter = function () {
                    if (timer !== null) {
                        clearTimeout(timer);
                    }
                    resolve();
                };
                if (timeout_ms > 0) {
                    timer = setTimeout(function () {
                        waiter = null;
                        resolve();
                    }, timeout_ms);
                }
            });
        },
        // The game's frame ends where it starts to wait; its next one starts
        // when the wait is over.
        // `wait` tells what it waits for: 'sleep' (the frame's pace) or
        // 'input'.
        frameEnd: function (wait) {
            const now = performance.now();
            if (frames.length >= MAX_FRAMES) {
                frames.shift();
            }
            frames.push({work_ms: now - woke_at, bytes: frame_bytes, wait: wait});
            frame_bytes = 0;
        },
        frameStart: function () {
            woke_at = performance.now();
        },
        // One line typed on the terminal, at most `max` bytes of UTF-8.
        readLine: function (max) {
            events.length = 0;
            return new Promise(function (resolve) {
                line = {chars: [], bytes: 0, max: max, resolve: resolve};
            });
        },
        // Columns the terminal gives "■", which the game counts as two.
        // Also notes the row the game's text starts on.
        startRow: 0,
        glyphColumns: function () {
            return new Promise(function (resolve) {
                term.write('\r\x1b[K\u25a0', function () {
                    web.startRow = term.buffer.active.cursorY;
                    const columns = term.buffer.active.cursorX;
                    term.write('\r\x1b[K', function () {
                        resolve(columns);
                    });
                });
            });
        },
        // Whether the screen shows the maze's frames.
        setFraming: function (on) {
            if (on !== framing) {
                framing = on;
                Centre();
            }
        },
        cols: function () {
            return term.cols;
        },
        rows: function () {
            return term.rows;
        },
    };

    window.Module = {
        mazeWeb: web,
        // main waits on promises, so it is run as one; its return is then
        // made an exit, as a program's is.
        noInitialRun: true,
        onRuntimeInitialized: function () {
            const ran = Module.ccall('main', 'number', ['number', 'number'], [0, 0], {async: true});
            Promise.resolve(ran).then(function (code) {
                try {
                    Module.ccall('MazeWebExit', null, ['number'], [code]);
                } catch (e) {
                    if (!(e && e.name === 'ExitStatus')) {
                        throw e;
                    }
                }
            });
        },
        print: function (text) {
            console.log(text);
        },
        printErr: function (text) {
            console.error(text);
        },
        onExit: function (code) {
            window.mazeExitStatus = code;
            status.textContent = '다시 하려면 페이지를 새로 고치세요.';
        },
    };
    const game = document.createElement('script');
    game.src = 'maze.js';
    document.body.appendChild(game);
})();
