// The web edition's test harness: the built site (build-web/site) served on
// 127.0.0.1 by a server of the test's own, headless Chromium driven through
// puppeteer-core, and the game's screen read through the page's xterm.js
// terminal (window.mazeTerminal). Every page error, console error, failed
// request or request that leaves the site is kept, and fails the test.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {after, before} = require('node:test');
const puppeteer = require('puppeteer-core');

const ROOT = path.resolve(__dirname, '..', '..');
const SITE = process.env.MAZE_SITE || path.join(ROOT, 'build-web', 'site');
const CHROMIUM = process.env.MAZE_CHROMIUM || '/usr/bin/chromium';

// Texts of the game as the screen shows them.
const NAME_PROMPT = '플레이어의 이름을 입력해주세요:';
const TITLE_LAST_LINE = '게임을 시작하려면 enter를 누르세요.';
const TITLE_BANNER_FIRST = '##             ##           #           # # # # ##  # # # # # #';
const WIN_TEXT = '게임을 성공적으로 끝내셨습니다 축하드립니다';
const BOARD_HEADING = '********** 스코어 **********';
const SCORE_FILE_MESSAGE = '스코어 파일을 열 수 없습니다.';
const NOTICE = '터미널 창을 44x23 이상으로 키워 주세요';
const START = [2, 1];
const GOAL = [40, 21];

// The frame period the site was built with, from the cache of the build
// tree that holds it.
function BuiltFrameMs() {
    const cache = path.join(path.dirname(SITE), 'CMakeCache.txt');
    const found = /^MAZE_FRAME_MS:\w+=(\d+)$/m.exec(fs.readFileSync(cache, 'utf8'));
    if (found === null) {
        throw new Error('no MAZE_FRAME_MS in ' + cache);
    }
    return Number(found[1]);
}
const FRAME_MS = BuiltFrameMs();

// The maze as the player knows it: 0 wall, 1 passage, 3 goal.
const BOARD = [
    '1100000000000000000000', '1100100000001010000010', '1111111110101110000010',
    '1100000010001000011110', '0100000010000000010010', '0100111111110000011110',
    '0111100101010000010000', '0100010101010111010000', '0100010000110001010000',
    '0101110000101001111000', '0111011100000000001000', '0010000100011100001000',
    '0010100111110100000000', '0011100110000111111100', '0001000000000000000100',
    '0000000000000000000100', '0100000000000000011100', '0101111000000000010000',
    '0111001000000000011110', '0010001110000000010010', '0010000010000000110110',
    '0000000000000000000030',
];

const MIME = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.wav': 'audio/wav',
    '.woff2': 'font/woff2',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
    '.webmanifest': 'application/manifest+json',
    '.txt': 'text/plain; charset=utf-8',
};

// Serves the site's files on 127.0.0.1 at a port of the system's choice.
async function Serve() {
    const site = {down: false};
    const server = http.createServer(function (request, response) {
        if (site.down) {
            request.socket.destroy(); // as a network that is gone
            return;
        }
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.join(SITE, name === '/' ? 'index.html' : name);
        if (!file.startsWith(SITE + path.sep) || !fs.existsSync(file)) {
            response.writeHead(404);
            response.end();
            return;
        }
        const body = fs.readFileSync(file);
        response.writeHead(200, {
            'Content-Type': MIME[path.extname(file)] || 'application/octet-stream',
            'Content-Length': body.length,
        });
        response.end(body);
    });
    await new Promise(function (resolve) {
        server.listen(0, '127.0.0.1', resolve);
    });
    site.server = server;
    site.url = 'http://127.0.0.1:' + server.address().port + '/';
    return site;
}

async function Launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'maze-chromium-'));
    const args = [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
        '--disable-backgrounding-occluded-windows', '--user-data-dir=' + profile,
    ];
    if (process.getuid && process.getuid() === 0) {
        args.push('--no-sandbox'); // Chromium's sandbox refuses to run as root
    }
    const browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        ignoreDefaultArgs: true,
        args: args,
        pipe: true,
    });
    return {browser: browser, profile: profile};
}

// One site and one browser for a test file; pages opened through it record
// what went wrong on them.
async function Start() {
    const site = await Serve();
    const launched = await Launch();
    const harness = {
        url: site.url,
        browser: launched.browser,
        problems: [],
        async close() {
            await launched.browser.close();
            site.server.close();
            fs.rmSync(launched.profile, {recursive: true, force: true});
        },
        // Takes the site off the network, or puts it back.
        setDown(down) {
            site.down = down;
        },
        // Fails on anything that went wrong on any page so far.
        check() {
            assert.deepEqual(harness.problems, [], 'errors on the page');
        },
    };
    return harness;
}

// The harness of a test file: started before its first test, closed after
// its last; the object returned is filled in by then.
function HarnessForFile() {
    const harness = {};
    before(async function () {
        Object.assign(harness, await Start());
    });
    after(async function () {
        await harness.close();
    });
    return harness;
}

// A new tab on the game, of `width` x `height` pixels, in the browser's
// default context (so tabs share localStorage) or `context`; with `touch`, a
// phone's: a touch screen and no mouse.
async function OpenGame(harness, options = {}) {
    const context = options.context || harness.browser.defaultBrowserContext();
    const page = await context.newPage();
    const origin = new URL(harness.url).origin;
    page.on('pageerror', function (error) {
        harness.problems.push('page error: ' + error.message);
    });
    page.on('console', function (message) {
        if (message.type() === 'error') {
            harness.problems.push('console error: ' + message.text());
        }
    });
    page.on('requestfailed', function (request) {
        harness.problems.push('request failed: ' + request.url());
    });
    page.on('request', function (request) {
        const url = request.url();
        if (!url.startsWith('data:') && new URL(url).origin !== origin) {
            harness.problems.push('request outside the site: ' + url);
        }
    });
    page.on('response', function (response) {
        if (response.status() >= 400) {
            harness.problems.push('status ' + response.status() + ': ' + response.url());
        }
    });
    await page.setViewport({width: options.width || 1024, height: options.height || 768,
                            hasTouch: Boolean(options.touch), isMobile: Boolean(options.touch)});
    if (options.beforeLoad) {
        await options.beforeLoad(page);
    }
    await page.goto(harness.url);
    await page.waitForFunction('window.mazeTerminal !== undefined', {polling: 20});
    return page;
}

// `body` played in a tab of its own (OpenGame's `options`), which must show
// no error.
async function Play(harness, body, options) {
    const page = await OpenGame(harness, options);
    try {
        await body(page);
        harness.check();
    } finally {
        await page.close();
    }
}

// The terminal's screen: its rows as text, and the cell of each glyph.
async function Screen(page) {
    return page.evaluate(function () {
        const term = window.mazeTerminal;
        const buffer = term.buffer.active;
        const lines = [];
        const cells = [];
        for (let y = 0; y < term.rows; y++) {
            const line = buffer.getLine(buffer.viewportY + y);
            lines.push(line ? line.translateToString(true) : '');
            const row = [];
            for (let x = 0; x < term.cols; x++) {
                const cell = line ? line.getCell(x) : null;
                row.push(cell ? cell.getChars() : '');
            }
            cells.push(row);
        }
        return {cols: term.cols, rows: term.rows, lines: lines, cells: cells,
                cursor: [buffer.cursorX, buffer.cursorY]};
    });
}

function Text(screen) {
    return screen.lines.join('\n');
}

// The score board's record lines: those below its "점수:" line.
function BoardLines(screen) {
    const heading = screen.lines.findIndex(function (line) {
        return line.trim() === '점수:';
    });
    assert.ok(heading >= 0, 'no score board on the screen:\n' + Text(screen));
    return screen.lines.slice(heading + 1).filter(function (line) {
        return line.trim() !== '';
    });
}

// Where the heart is (console column, row), or null.
function FindHeart(screen) {
    for (let y = 0; y < screen.cells.length; y++) {
        const x = screen.cells[y].indexOf('♥');
        if (x >= 0) {
            return [x, y];
        }
    }
    return null;
}

// Differences between the screen and the board with the heart at `heart`;
// empty when the screen shows exactly that.
function BoardDiff(screen, heart) {
    const diffs = [];
    for (let row = 0; row < BOARD.length; row++) {
        for (let col = 0; col < BOARD.length; col++) {
            const x = 2 * col;
            let want = BOARD[row][col] === '0' ? '■' : BOARD[row][col] === '3' ? 'G' : '';
            if (heart[0] === x && heart[1] === row) {
                want = '♥';
            }
            const got = (screen.cells[row] || [])[x] || '';
            if (got.trim() !== want) {
                diffs.push('(' + x + ',' + row + '): ' + JSON.stringify(got) + ' not ' +
                           JSON.stringify(want));
            }
        }
    }
    return diffs.join('; ');
}

async function WaitFor(page, test, what, timeout_ms = 10000) {
    const until = Date.now() + timeout_ms;
    let screen;
    do {
        screen = await Screen(page);
        if (test(screen)) {
            return screen;
        }
        await Sleep(10);
    } while (Date.now() < until);
    assert.fail('no ' + what + ' on the screen:\n' + Text(screen));
}

function WaitForText(page, text, timeout_ms) {
    return WaitFor(page, function (s) {
        return s.lines.join('').includes(text);
    }, JSON.stringify(text), timeout_ms);
}

function WaitForHeart(page, at, timeout_ms) {
    return WaitFor(page, function (s) {
        const heart = FindHeart(s);
        return heart !== null && heart[0] === at[0] && heart[1] === at[1];
    }, 'heart at ' + at, timeout_ms);
}

function Sleep(ms) {
    return new Promise(function (resolve) {
        setTimeout(resolve, ms);
    });
}

// Types the name (through xterm.js's own input, as a key press or an input
// method's committed text reaches it) and Enter, unless told not to.
async function EnterName(page, name, enter = true) {
    await WaitForText(page, NAME_PROMPT);
    await page.keyboard.sendCharacter(name);
    if (enter) {
        await page.keyboard.press('Enter');
    }
}

// Types `syllables` as a Korean input method does: each syllable composed
// jamo by jamo (`steps`), then committed.
async function ComposeHangul(page, syllables) {
    const client = await page.createCDPSession();
    for (const steps of syllables) {
        for (const text of steps) {
            await client.send('Input.imeSetComposition',
                              {text: text, selectionStart: text.length, selectionEnd: text.length});
            await Sleep(20);
        }
        await client.send('Input.insertText', {text: steps[steps.length - 1]});
    }
    await client.detach();
}

// From the prompt to the maze: the name, then Enter at the title and Enter
// on the blank screen; resolves with the maze idle (its first frames done,
// waiting for a key), so that a key pressed next wakes it.
async function StartGame(page, name = 'player') {
    await EnterName(page, name);
    await WaitForText(page, TITLE_LAST_LINE);
    await page.keyboard.press('Enter');
    await WaitFor(page, function (s) {
        return !Text(s).includes(TITLE_LAST_LINE);
    }, 'blank screen');
    await page.keyboard.press('Enter');
    const screen = await WaitForHeart(page, START);
    await Sleep(3 * FRAME_MS);
    return screen;
}

const ARROWS = {A: 'ArrowUp', B: 'ArrowDown', C: 'ArrowRight', D: 'ArrowLeft'};
const DELTAS = {A: [0, -1], B: [0, 1], C: [2, 0], D: [-2, 0]};

function Moved(from, direction) {
    return [from[0] + DELTAS[direction][0], from[1] + DELTAS[direction][1]];
}

// A shortest route from the start to the goal over BOARD, one letter a move
// ('A' up, 'B' down, 'C' right, 'D' left), by breadth-first search.
function ShortestRoute() {
    const from = [START[0] / 2, START[1]];
    const seen = new Map([[from.join(), '']]);
    const queue = [from];
    while (queue.length > 0) {
        const [col, row] = queue.shift();
        const route = seen.get(col + ',' + row);
        if (BOARD[row][col] === '3') {
            return route;
        }
        for (const [letter, [dx, dy]] of Object.entries(DELTAS)) {
            const next = [col + dx / 2, row + dy];
            if (next[0] < 0 || next[1] < 0 || next[0] >= 22 || next[1] >= 22 ||
                BOARD[next[1]][next[0]] === '0' || seen.has(next.join())) {
                continue;
            }
            seen.set(next.join(), route + letter);
            queue.push(next);
        }
    }
    return null;
}

// The keys go down in one task of the page and up in one, `hold_ms` later
// by the page's own timer (0: in the same task, a tap, as keys let go before
// the page runs again), with auto-repeats every `repeat_ms` (0: none) in
// between. Events sent one by one could fall in two of the game's frames;
// the page's timers and the game's frame timers keep their order however
// late the page runs them.
function PressTogether(page, keys, hold_ms, repeat_ms = 0) {
    return page.evaluate(function (keys, hold_ms, repeat_ms) {
        const send = function (type, repeat) {
            for (const key of keys) {
                window.dispatchEvent(new KeyboardEvent(type, {key: key, code: key, repeat: repeat}));
            }
        };
        send('keydown', false);
        if (hold_ms === 0) {
            send('keyup', false);
            return null;
        }
        return new Promise(function (resolve) {
            for (let at = repeat_ms; repeat_ms > 0 && at < hold_ms; at += repeat_ms) {
                setTimeout(function () {
                    send('keydown', true);
                }, at);
            }
            setTimeout(function () {
                send('keyup', false);
                resolve();
            }, hold_ms);
        });
    }, keys, hold_ms, repeat_ms);
}

// A tap of a key in the maze or its key waits.
function Tap(page, key) {
    return PressTogether(page, [key], 0);
}

// One tap of an arrow, then waits for the heart at `to`.
async function Step(page, direction, to) {
    await Tap(page, ARROWS[direction]);
    return WaitForHeart(page, to, 2000);
}

// Along the shortest route from the start to the goal.
// After a held arrow was let go (a release, the focus lost, a touch off its
// control): the heart moves at most one cell more, in the frame already
// under way, then stays. Returns where it stopped.
async function HeartStops(page) {
    const stopped = FindHeart(await Screen(page));
    await Sleep(4 * FRAME_MS);
    const later = FindHeart(await Screen(page));
    assert.ok(later[1] <= stopped[1] + 1, 'went on from ' + stopped + ' to ' + later);
    await Sleep(4 * FRAME_MS);
    assert.deepEqual(FindHeart(await Screen(page)), later, 'the heart still moves');
    return later;
}

async function WalkToGoal(page) {
    let at = START;
    for (const direction of ShortestRoute()) {
        at = Moved(at, direction);
        await Step(page, direction, at);
    }
}

// To the goal, then Down there, which wins; resolves once the game has
// ended, with the screen.
async function WinFromStart(page) {
    await WalkToGoal(page);
    await Tap(page, 'ArrowDown');
    await WaitForExit(page);
    return Screen(page);
}

// The game has ended: main returned and the runtime exited.
async function WaitForExit(page) {
    await page.waitForFunction('window.mazeExitStatus !== undefined', {timeout: 10000, polling: 20});
    return page.evaluate('window.mazeExitStatus');
}

// What the game left changed in the terminal once it ended: the cursor
// hidden, synchronized output or other modes still on. Empty when the
// terminal is as the page made it.
async function TerminalChanges(page) {
    return page.evaluate(function () {
        const term = window.mazeTerminal;
        const changes = [];
        const modes = term.modes;
        for (const mode of ['applicationCursorKeysMode', 'applicationKeypadMode',
                            'bracketedPasteMode', 'insertMode', 'originMode', 'sendFocusMode',
                            'synchronizedOutputMode']) {
            if (modes[mode]) {
                changes.push(mode + ' on');
            }
        }
        if (modes.mouseTrackingMode !== 'none') {
            changes.push('mouse tracking ' + modes.mouseTrackingMode);
        }
        if (!modes.wraparoundMode) {
            changes.push('wraparound off');
        }
        const core = term._core;
        if (core && core.coreService && core.coreService.isCursorHidden) {
            changes.push('cursor hidden');
        }
        return changes.join(', ');
    });
}

// Positions the heart takes while `during` runs, in order, each once: noted
// in the page as soon as xterm.js has parsed each of the game's writes, so
// that none is missed.
async function Track(page, during) {
    await page.evaluate(function () {
        const term = window.mazeTerminal;
        const seen = [];
        function Note() {
            const buffer = term.buffer.active;
            for (let y = 0; y < term.rows; y++) {
                const line = buffer.getLine(buffer.viewportY + y);
                const x = line ? line.translateToString(false).indexOf('♥') : -1;
                if (x >= 0) {
                    // Columns, not characters: a wide character before it
                    // takes two.
                    let column = 0;
                    for (let c = 0; c < term.cols && line.getCell(c); c++) {
                        if (line.getCell(c).getChars() === '♥') {
                            column = c;
                            break;
                        }
                    }
                    const last = seen[seen.length - 1];
                    if (last === undefined || last[0] !== column || last[1] !== y) {
                        seen.push([column, y]);
                    }
                    return;
                }
            }
        }
        Note();
        const web = window.mazeWeb;
        const write = web.write;
        web.write = function (bytes) {
            write(bytes);
            term.write('', Note); // called once the bytes before are parsed
        };
        window.mazeTrack = {seen: seen, stop: function () {
            web.write = write;
        }};
    });
    await during();
    return page.evaluate(function () {
        window.mazeTrack.stop();
        return window.mazeTrack.seen;
    });
}

// --- Touch --------------------------------------------------------------

// The box of the control for `key` (its data-key), in CSS pixels; null
// when it is not shown.
async function ControlBox(page, key) {
    return page.evaluate(function (key) {
        const control = document.querySelector('[data-key="' + key + '"]');
        const box = control.getBoundingClientRect();
        return box.width > 0 && box.height > 0 ?
            {x: box.x, y: box.y, width: box.width, height: box.height} : null;
    }, key);
}

async function TouchSession(page) {
    if (!page.mazeTouch) {
        page.mazeTouch = await page.createCDPSession();
    }
    return page.mazeTouch;
}

// The centres of the controls for `keys`, as touch points.
async function TouchPoints(page, keys) {
    const points = [];
    for (const key of keys) {
        const box = await ControlBox(page, key);
        assert.ok(box !== null, 'no control for ' + key);
        points.push({x: box.x + box.width / 2, y: box.y + box.height / 2, id: points.length + 1});
    }
    return points;
}

// Fingers down on the controls for `keys`, together; resolves once the page
// has taken the touch.
async function TouchDown(page, keys) {
    const points = await TouchPoints(page, keys);
    await (await TouchSession(page)).send('Input.dispatchTouchEvent',
                                          {type: 'touchStart', touchPoints: points});
}

// Every finger lifted.
async function TouchUp(page) {
    await (await TouchSession(page)).send('Input.dispatchTouchEvent',
                                          {type: 'touchEnd', touchPoints: []});
}

// A touch on the controls for `keys` held `ms` milliseconds, counted from
// when the touch is sent: the browser answers only once the page has
// handled it, which may be after the game's own work on the key.
async function HoldTouch(page, keys, ms) {
    const points = await TouchPoints(page, keys);
    const down = (await TouchSession(page)).send('Input.dispatchTouchEvent',
                                                 {type: 'touchStart', touchPoints: points});
    await Sleep(ms);
    await down;
    await TouchUp(page);
}

// A touch at a point of the page, as a tap.
async function TapAt(page, x, y) {
    const session = await TouchSession(page);
    await session.send('Input.dispatchTouchEvent',
                       {type: 'touchStart', touchPoints: [{x: x, y: y, id: 1}]});
    await session.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

// The music the page plays, or null before it starts: its context's state
// and time, whether it loops, its gain, and its tune's rate, length and
// loudest sample.
async function Music(page) {
    return page.evaluate(function () {
        const music = window.mazeMusic;
        if (!music || music.source === null) {
            return null;
        }
        const samples = music.source.buffer.getChannelData(0);
        let peak = 0;
        for (const sample of samples) {
            peak = Math.max(peak, Math.abs(sample));
        }
        return {state: music.context.state, time: music.context.currentTime,
                loop: music.source.loop, gain: music.gain.gain.value,
                rate: music.source.buffer.sampleRate, samples: samples.length, peak: peak};
    });
}

module.exports = {
    BOARD, BOARD_HEADING, FRAME_MS, GOAL, NAME_PROMPT, NOTICE, SCORE_FILE_MESSAGE, SITE, START,
    TITLE_BANNER_FIRST, TITLE_LAST_LINE, WIN_TEXT, BoardDiff, BoardLines, ComposeHangul,
    ControlBox, EnterName, FindHeart, HarnessForFile, HeartStops, HoldTouch, Moved, Music,
    OpenGame, Play, PressTogether, Screen, ShortestRoute, Sleep, Start, StartGame, Step, Tap,
    TapAt, TerminalChanges, Text, TouchDown, TouchUp, Track, WaitFor, WaitForExit, WaitForHeart,
    WaitForText, WalkToGoal, WinFromStart,
};
