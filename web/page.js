// The page of the game: an xterm.js terminal sized to the window, the keys
// that go down and up on the page or on its touch controls, and the game
// compiled to WebAssembly (maze.js, maze.wasm), whose device
// (src/console/web/device_web.cpp) and music reach all of it through
// Module.mazeWeb. Each game is a fresh instance of the program, so that
// Enter after the board starts the next one as a new run would.
'use strict';

(function () {
    // The least console the game wants whole: the title's width, and the
    // maze's height with its rows below. The font shrinks until these fit,
    // down to a size still legible on a phone; more cells where there is
    // room.
    const MIN_COLS = 64;
    const MIN_ROWS = 26;
    const MAX_FONT = 18;
    // The game's screen holds no more columns than this.
    const MAX_COLS = 256;
    const MIN_FONT = 9;
    // Bounds on the keys waiting for the game: past it the oldest go, and
    // every key counts as released, so that none stays down for ever.
    const MAX_EVENTS = 512;
    const MAX_FRAMES = 2000;
    const MUTE_KEY = 'maze-muted';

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
    const alertBox = document.getElementById('alert');
    const box = document.getElementById('terminal');
    const muteButton = document.getElementById('mute');

    // The game cannot start: why, and what to do, in place of the loading
    // line.
    function Fail(text) {
        status.textContent = '';
        alertBox.textContent = text;
        alertBox.hidden = false;
        window.mazeFailed = text;
    }

    if (location.protocol === 'file:') {
        Fail('파일로 연 페이지에서는 게임을 시작할 수 없습니다(브라우저가 게임 파일을 읽지 ' +
             '못하게 합니다). 웹 서버로 여세요: 게임의 폴더에서 tools/build-web --serve를 ' +
             '실행하고 http://127.0.0.1:8000/ 을 여세요.');
        return;
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        Fail('이 브라우저는 WebAssembly를 지원하지 않아 게임을 시작할 수 없습니다. ' +
             '최신 Chrome, Edge, Firefox나 Safari로 여세요.');
        return;
    }
    function FailedFetch(file) {
        Fail('게임 파일(' + file + ')을 받지 못했습니다. 인터넷 연결을 확인하고 ' +
             '페이지를 새로 고치세요.');
    }
    if (typeof Terminal !== 'function') {
        FailedFetch('xterm.js');
        return;
    }

    // The one program, fetched and compiled once for every game; the
    // script that instantiates it (maze.js defines MazeGame).
    // Each rejects with the name of the file that did not come.
    const compiled = fetch('maze.wasm').then(function (response) {
        if (!response.ok) {
            throw new Error(response.status);
        }
        return response.arrayBuffer();
    }).then(function (bytes) {
        return WebAssembly.compile(bytes);
    }).catch(function () {
        throw 'maze.wasm';
    });
    const loader = new Promise(function (resolve, reject) {
        const script = document.createElement('script');
        script.src = 'maze.js';
        script.onload = resolve;
        script.onerror = function () {
            reject('maze.js');
        };
        document.body.appendChild(script);
    });
    // The terminal measures its cells in the font it draws with: it opens
    // once the page's own font is there (or has failed to come).
    const font = document.fonts ? document.fonts.load('16px MazeCoding') : Promise.resolve();

    const term = new Terminal({
        convertEol: true, // the game's lines end in LF, as on a tty
        cursorBlink: false,
        fontSize: MAX_FONT,
        fontFamily: '"MazeCoding", "NanumGothicCoding", "D2Coding", "Noto Sans Mono CJK KR", ' +
                    'monospace',
        scrollback: 1000,
        allowProposedApi: true, // for the widths below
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

    const events = [];
    let changes = 0;
    let waiter = null;
    // Set while the game reads the name: the terminal's text goes to the
    // line and no key event is kept.
    let line = null;
    // Set once a game has ended: Enter then starts the next one.
    let over = false;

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

    function QueueKey(key, action, mods) {
        Queue({type: EVENT_KEY, action: action, mods: mods, vk: key[0], code: key[1],
               two_part: key[2]});
    }

    function OnKey(e, action) {
        if (BROWSER_KEYS.has(e.key)) {
            return;
        }
        if (over) {
            if (e.key === 'Enter' && action === ACTION_PRESS) {
                e.preventDefault();
                NewGame();
            }
            return;
        }
        if (line !== null) {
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
        QueueKey(key, action, Modifiers(e));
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

    // --- The touch controls: a touch held on one is its key held -----------

    // Which key each finger (or the mouse) holds down.
    const held = new Map();
    // When the last touch began (see web.sleep).
    const TOUCH_TIMERS_HELD_MS = 200;
    let touched_at = -Infinity;

    function Press(button, pointer) {
        const name = button.dataset.key;
        if (over) {
            if (name === 'Enter') {
                NewGame();
            }
            return;
        }
        if (line !== null) {
            if (name === 'Enter') {
                TypeText('\r');
            }
            return;
        }
        held.set(pointer, button);
        button.classList.add('held');
        QueueKey(NAMED_KEYS[name], ACTION_PRESS, 0);
    }

    function Lift(pointer) {
        const button = held.get(pointer);
        if (button === undefined) {
            return;
        }
        held.delete(pointer);
        if (![...held.values()].includes(button)) {
            button.classList.remove('held');
        }
        QueueKey(NAMED_KEYS[button.dataset.key], ACTION_RELEASE, 0);
    }

    for (const button of document.querySelectorAll('[data-key]')) {
        button.addEventListener('pointerdown', function (e) {
            e.preventDefault();
            if (e.pointerType === 'touch') {
                touched_at = performance.now();
            }
            // A touch is held by the element it began on; let go, so that
            // sliding off the control tells as a leave.
            if (button.hasPointerCapture(e.pointerId)) {
                button.releasePointerCapture(e.pointerId);
            }
            Press(button, e.pointerId);
        });
        for (const type of ['pointerup', 'pointercancel', 'pointerleave']) {
            button.addEventListener(type, function (e) {
                if (held.get(e.pointerId) === button) {
                    Lift(e.pointerId);
                }
            });
        }
        // The prevented pointerdown keeps the mouse events after a touch
        // away (they would move the focus); touch-action keeps scrolling and
        // zoom away; no menu on a long touch.
        button.addEventListener('contextmenu', function (e) {
            e.preventDefault();
        });
    }

    // Controls only where there is touch; a first touch shows them too.
    function ShowControls(shown) {
        document.documentElement.classList.toggle('touch', shown);
    }
    function HasTouch() {
        return navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
    }
    ShowControls(HasTouch());
    window.addEventListener('touchstart', function () {
        if (!document.documentElement.classList.contains('touch')) {
            ShowControls(true);
            if (window.mazeTerminal) {
                Fit();
            }
        }
    }, {passive: true});

    // --- The music's switch, remembered -----------------------------------

    function Muted() {
        try {
            return localStorage.getItem(MUTE_KEY) === '1';
        } catch (e) {
            return false;
        }
    }
    const music = {context: null, source: null, gain: null};
    window.mazeMusic = music;

    function ShowMute() {
        const muted = Muted();
        muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
        muteButton.setAttribute('aria-label', muted ? '음악 켜기' : '음악 끄기');
        muteButton.title = muteButton.getAttribute('aria-label');
        if (music.gain !== null) {
            music.gain.gain.value = muted ? 0 : 1;
        }
    }
    muteButton.addEventListener('click', function () {
        try {
            localStorage.setItem(MUTE_KEY, Muted() ? '0' : '1');
        } catch (e) {
            // no storage: the switch holds for this page only
        }
        ShowMute();
        term.focus();
    });
    ShowMute();

    function StopMusic() {
        if (music.source !== null) {
            music.source.stop();
            music.source.disconnect();
            music.source = null;
        }
    }

    // The sound's context takes the browser a while to open: it is opened
    // once the name is in (a gesture of the player's), in its own task, so
    // that the key that starts the maze does not wait for it.
    function OpenSound() {
        if (music.context !== null) {
            return;
        }
        try {
            music.context = new AudioContext();
            music.gain = music.context.createGain();
            music.gain.gain.value = Muted() ? 0 : 1;
            music.gain.connect(music.context.destination);
        } catch (e) {
            music.context = music.gain = null; // no sound: as with no sound card
        }
    }

    // The game's tune, composed by the game itself: samples at `rate`,
    // played in a loop from now on.
    function PlayTune(samples, rate) {
        StopMusic();
        OpenSound();
        if (music.context === null) {
            return;
        }
        const buffer = music.context.createBuffer(1, samples.length, rate);
        buffer.copyToChannel(samples, 0);
        const source = music.context.createBufferSource();
        source.buffer = buffer;
        source.loop = true;
        source.connect(music.gain);
        source.start();
        music.source = source;
        music.context.resume().catch(function () {}); // refused: silence
    }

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
    function TypeText(data) {
        if (line === null || data.startsWith('\x1b')) {
            return;
        }
        for (const ch of data) {
            if (ch === '\r' || ch === '\n') {
                term.write('\r\n');
                const done = line;
                line = null;
                done.resolve(done.chars.join(''));
                setTimeout(OpenSound, 0);
                return;
            }
            if (ch === '\x7f' || ch === '\b') {
                const last = line.chars.pop();
                if (last !== undefined) {
                    const back = '\b'.repeat(Width(last.codePointAt(0)));
                    term.write(back + ' '.repeat(back.length) + back);
                }
            } else if (ch >= ' ' && line.bytes + new TextEncoder().encode(ch).length <= line.max) {
                line.chars.push(ch);
                line.bytes += new TextEncoder().encode(ch).length;
                term.write(ch);
            }
        }
    }
    term.onData(TypeText);

    // The terminal's widths: the page's font draws "■" and "♥" two cells
    // wide, as the Hangul; counted so, the game sends them unpadded, and
    // xterm.js draws a row of them as one run instead of a cell at a time.
    const GLYPHS = new Set([0x25a0, 0x2665]);
    function Width(cp) {
        if (cp < 0x20 || (cp >= 0x300 && cp <= 0x36f) || (cp >= 0x1160 && cp <= 0x11ff) ||
            (cp >= 0x200b && cp <= 0x200f)) {
            return 0;
        }
        return GLYPHS.has(cp) ? 2 : Columns(String.fromCodePoint(cp));
    }
    term.unicode.register({
        version: 'maze',
        wcwidth: Width,
        // As xterm.js's own: a character of no width joins the one before.
        charProperties: function (cp, preceding) {
            let width = Width(cp);
            let join = width === 0 && preceding !== 0;
            if (join) {
                const before = (preceding >> 1) & 3;
                if (before === 0) {
                    join = false;
                } else if (before > width) {
                    width = before;
                }
            }
            return (width << 1) | (join ? 1 : 0);
        },
    });
    term.unicode.activeVersion = 'maze';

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
        const rect = probe.getBoundingClientRect();
        probe.remove();
        return {width: rect.width / 20, height: rect.height};
    }

    // The room the terminal's cells have: the page less its padding, the
    // heading and the lines below, and the terminal's own padding.
    function Room() {
        const main = document.querySelector('main');
        const style = getComputedStyle(main);
        let width = main.clientWidth - parseFloat(style.paddingLeft) -
                    parseFloat(style.paddingRight);
        let height = main.clientHeight - parseFloat(style.paddingTop) -
                     parseFloat(style.paddingBottom);
        for (const element of main.children) {
            const shown = getComputedStyle(element);
            if (element === box || shown.display === 'none') {
                continue;
            }
            height -= element.getBoundingClientRect().height + parseFloat(shown.marginTop) +
                      parseFloat(shown.marginBottom);
        }
        const padding = getComputedStyle(box);
        width -= parseFloat(padding.paddingLeft) + parseFloat(padding.paddingRight);
        height -= parseFloat(padding.paddingTop) + parseFloat(padding.paddingBottom);
        return {width: width, height: height};
    }

    function Fits(room, cell) {
        return MIN_COLS * cell.width <= room.width && MIN_ROWS * cell.height <= room.height;
    }

    // The largest font (up to MAX_FONT) at which the least console fits,
    // then as many cells as the room takes at it.
    function Fit() {
        const room = Room();
        let cell = CellSize();
        const scale = Math.min(room.width / (MIN_COLS * cell.width),
                               room.height / (MIN_ROWS * cell.height));
        let size = Math.max(MIN_FONT, Math.min(MAX_FONT, Math.floor(term.options.fontSize * scale)));
        for (;;) {
            if (size !== term.options.fontSize) {
                term.options.fontSize = size;
                cell = CellSize();
            }
            // The cells do not grow quite in proportion: one step at a time
            // to the last size that fits.
            if (size > MIN_FONT && !Fits(room, cell)) {
                size -= 1;
            } else if (size < MAX_FONT && scale > 1 && Fits(room, cell) &&
                       Fits(room, {width: cell.width * (size + 1) / size,
                                   height: cell.height * (size + 1) / size})) {
                size += 1;
            } else {
                break;
            }
        }
        const cols = Math.max(2, Math.min(MAX_COLS, Math.floor(room.width / cell.width)));
        const rows = Math.max(1, Math.floor(room.height / cell.height));
        if (cols !== term.cols || rows !== term.rows) {
            term.resize(cols, rows);
            changes |= DEVICE_RESIZED;
            Wake();
        }
        Centre();
    }

    // While the maze's frames show, the terminal moves so that the board,
    // drawn at its left, stands in the middle of the page; text (the title,
    // the score board) uses the whole width, and so does the notice that a
    // terminal smaller than the board shows, centred by the game.
    const BOARD_COLS = 44;
    const BOARD_ROWS = 23;
    let framing = false;
    function Centre() {
        const board = framing && term.rows >= BOARD_ROWS;
        const spare = board ? Math.floor((term.cols - BOARD_COLS) / 2) : 0;
        const shift = spare > 0 ? spare * CellSize().width : 0;
        box.style.transform = shift > 0 ? 'translateX(' + shift + 'px)' : '';
    }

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

        // When the prompt was first there, in the page's time.
        promptAt: null,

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
        // Resolves after `ms`. Just after a touch begins the browser holds
        // its timers back for some 100 ms, while it decides what the touch
        // is (xterm.js handles touches on the whole page), which would hold
        // the move back and then make two at once: then the animation
        // frames, which go on, also look at the time.
        sleep: function (ms) {
            return new Promise(function (resolve) {
                const until = performance.now() + ms;
                const timer = setTimeout(resolve, ms);
                function Look() {
                    if (performance.now() >= until) {
                        clearTimeout(timer);
                        resolve();
                    } else {
                        requestAnimationFrame(Look);
                    }
                }
                if (performance.now() - touched_at < TOUCH_TIMERS_HELD_MS) {
                    requestAnimationFrame(Look);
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
        // One line typed on the terminal, at most `max` bytes of UTF-8. The
        // prompt is on the screen: loading is over.
        readLine: function (max) {
            events.length = 0;
            status.textContent = '';
            if (web.promptAt === null) {
                web.promptAt = performance.now();
                Keep();
            }
            return new Promise(function (resolve) {
                line = {chars: [], bytes: 0, max: max, resolve: resolve};
            });
        },
        // Columns the terminal gives "■", which the game counts as two.
        glyphColumns: function () {
            return new Promise(function (resolve) {
                term.write('\r\x1b[K\u25a0', function () {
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
        playTune: PlayTune,
    };
    window.mazeWeb = web;

    // One run of the program: a fresh instance of the compiled game, its
    // main run as a promise (it waits through ASYNCIFY), its return made an
    // exit, as a program's is.
    let games = 0;
    function RunGame(wasm) {
        games += 1;
        window.mazeGames = games;
        window.mazeExitStatus = undefined;
        MazeGame({
            mazeWeb: web,
            noInitialRun: true,
            instantiateWasm: function (imports, receive) {
                WebAssembly.instantiate(wasm, imports).then(function (instance) {
                    receive(instance, wasm);
                });
                return {};
            },
            print: function (text) {
                console.log(text);
            },
            printErr: function (text) {
                console.error(text);
            },
            onExit: function (code) {
                window.mazeExitStatus = code;
                over = true;
                status.textContent = 'Enter를 누르면 새 게임을 시작합니다.';
            },
        }).then(function (game) {
            const ran = game.ccall('main', 'number', ['number', 'number'], [0, 0], {async: true});
            Promise.resolve(ran).then(function (code) {
                try {
                    game.ccall('MazeWebExit', null, ['number'], [code]);
                } catch (e) {
                    if (!(e && e.name === 'ExitStatus')) {
                        throw e;
                    }
                }
            });
        });
    }

    // The service worker keeps the site for offline play; it fetches the
    // site's files only once the prompt is there, so the first visit's
    // prompt waits for none of them.
    function Keep() {
        if ('serviceWorker' in navigator) {
            navigator.serviceWorker.register('sw.js').catch(function (error) {
                console.warn('no offline play: ' + error);
            });
        }
    }

    let program = null;
    // The next game, at the name prompt, on a clean terminal; the records
    // stay in the page's storage.
    function NewGame() {
        over = false;
        StopMusic();
        events.length = 0;
        changes = 0;
        line = null;
        framing = false;
        for (const pointer of [...held.keys()]) {
            Lift(pointer);
        }
        status.textContent = '';
        term.reset();
        Centre();
        RunGame(program);
    }

    font.catch(function () {}).then(function () {
        term.open(box);
        window.mazeTerminal = term;
        Fit();
        term.focus();

        // The terminal keeps the focus: typing always reaches the game. A
        // touch on the terminal focuses it in the touch's own gesture, which
        // opens the soft keyboard for the name.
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
        box.addEventListener('touchend', function () {
            term.focus();
        });
        window.addEventListener('resize', function () {
            ShowControls(HasTouch() || document.documentElement.classList.contains('touch'));
            Fit();
        });
        return Promise.all([compiled, loader]);
    }).then(function (loaded) {
        program = loaded[0];
        RunGame(program);
    }, FailedFetch);
})();
