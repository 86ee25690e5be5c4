// The site around the game: the loading line on a slow link and the
// failures in words, the page's own font, a second game without a reload,
// the music's switch, and play with the network gone.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const {test} = require('node:test');
const h = require('./harness.js');

const harness = h.HarnessForFile();

const LOADING = '게임을 불러오는 중입니다…';
// 1.6 Mbit/s down, 150 ms each way.
const SLOW_LINK = {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
                   uploadThroughput: 0.75e6 / 8};
// What the page fetches before its prompt: nothing of the music, nor the
// font of the Hangul no text of the game's uses.
const BEFORE_PROMPT = ['', 'index.html', 'xterm.css', 'page.css', 'xterm.js', 'page.js',
                       'maze-font.woff2', 'maze.js', 'maze.wasm', 'icon.svg',
                       'manifest.webmanifest'];


// The loading line and the alert as the page shows them.
function Lines(page) {
    return page.evaluate(function () {
        const status = document.querySelector('[role="status"]');
        const alert = document.querySelector('[role="alert"]');
        const shown = (element) => element !== null && element.getClientRects().length > 0;
        return {status: shown(status) ? status.textContent : null,
                alert: shown(alert) ? alert.textContent : null};
    });
}

test('on a slow link the loading line shows from the first paint to the prompt, and the ' +
     'prompt waits for no music', async function () {
    const context = await harness.browser.createBrowserContext();
    const page = await context.newPage();
    const fetched = [];
    page.on('request', (request) => fetched.push(request.url()));
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions', SLOW_LINK);
    // Looked at while it loads: the navigation is not waited for.
    const going = page.goto(harness.url, {timeout: 60000});
    // Every look until the prompt finds the loading line; none after it.
    const looks = [];
    let prompt = false;
    while (!prompt) {
        const lines = await Lines(page).catch(() => null);
        prompt = await page.evaluate(function () {
            const term = window.mazeTerminal;
            return term !== undefined &&
                   term.buffer.active.getLine(0).translateToString(true).includes('이름을');
        }).catch(() => false);
        if (lines !== null) {
            looks.push({lines: lines, prompt: prompt});
        }
        await h.Sleep(20);
    }
    await going;
    const before_prompt = looks.filter((look) => !look.prompt);
    assert.ok(before_prompt.length >= 5, 'the page was seen loading ' + before_prompt.length +
              ' times');
    for (const look of before_prompt) {
        assert.deepEqual(look.lines, {status: LOADING, alert: null});
    }
    assert.deepEqual(await Lines(page), {status: null, alert: null});
    const names = await page.evaluate(function () {
        return performance.getEntriesByType('resource').filter(function (entry) {
            return entry.startTime < window.mazeWeb.promptAt;
        }).map((entry) => entry.name);
    });
    for (const url of names) {
        const name = new URL(url).pathname.slice(1);
        assert.ok(BEFORE_PROMPT.includes(name), name + ' fetched before the prompt');
    }
    assert.ok(!fetched.some((url) => /\.(wav|mp3|ogg|opus|m4a)$/.test(url)), fetched.join());
    await context.close();
});

// Each failure: how the page is made to fail, and what its message names.
for (const [what, prepare, url, words] of [
         ['opened from a file', null, 'file://' + path.join(h.SITE, 'index.html'),
          ['웹 서버', 'tools/build-web --serve']],
         ['whose maze.wasm does not come', async function (page) {
             await page.setRequestInterception(true);
             page.on('request', function (request) {
                 if (request.url().endsWith('/maze.wasm')) {
                     request.abort();
                 } else {
                     request.continue();
                 }
             });
         }, null, ['maze.wasm', '연결을 확인']],
         ['whose maze.js does not come', async function (page) {
             await page.setRequestInterception(true);
             page.on('request', function (request) {
                 if (request.url().endsWith('/maze.js')) {
                     request.respond({status: 404, body: ''});
                 } else {
                     request.continue();
                 }
             });
         }, null, ['maze.js', '새로 고치세요']],
         ['in a browser without WebAssembly', async function (page) {
             await page.evaluateOnNewDocument(function () {
                 delete window.WebAssembly;
             });
         }, null, ['WebAssembly', '최신']],
     ]) {
    test('a page ' + what + ' says so in words, and what to do', async function () {
        const context = await harness.browser.createBrowserContext();
        const page = await context.newPage();
        if (prepare) {
            await prepare(page);
        }
        await page.goto(url || harness.url);
        await page.waitForFunction('window.mazeFailed !== undefined', {timeout: 10000});
        const lines = await Lines(page);
        assert.equal(lines.status, null);
        assert.ok(lines.alert !== null, 'no alert shown');
        for (const word of words) {
            assert.ok(lines.alert.includes(word), lines.alert);
        }
        await context.close();
    });
}

test("the terminal draws with the page's own font, which holds the game's glyphs, and its " +
     'licence is in the site', async function () {
    await h.Play(harness, async function (page) {
        await h.EnterName(page, 'font');
        await h.WaitForText(page, h.TITLE_LAST_LINE);
        const font = await page.evaluate(async function () {
            const term = window.mazeTerminal;
            const size = term.options.fontSize + 'px MazeCoding';
            const faces = [...document.fonts].filter((face) => face.family === 'MazeCoding');
            const row = document.querySelector('#terminal .xterm-rows > div');
            // Widths in the font: a Hangul syllable, ■ and ♥ take two cells.
            const probe = document.createElement('span');
            probe.style.cssText = 'position:absolute;white-space:pre;font:' + size;
            document.body.appendChild(probe);
            const widths = {};
            for (const text of ['a', '가', '■', '♥']) {
                probe.textContent = text.repeat(10);
                widths[text] = probe.getBoundingClientRect().width / 10;
            }
            probe.remove();
            const licence = await (await fetch('maze-font-LICENSE.txt')).text();
            return {
                family: term.options.fontFamily,
                drawn: getComputedStyle(row).fontFamily,
                // The game's own face, and not the other syllables'.
                faces: faces.map((face) => face.unicodeRange + ' ' + face.status),
                widths: widths,
                licence: licence,
            };
        });
        assert.ok(font.family.startsWith('"MazeCoding"'), font.family);
        assert.ok(font.drawn.replace(/"/g, '').startsWith('MazeCoding,'), font.drawn);
        assert.deepEqual(font.faces, ['U+AC00-D7A3 unloaded', 'U+0-10FFFF loaded']);
        assert.equal(font.widths['가'], 2 * font.widths.a);
        assert.equal(font.widths['■'], 2 * font.widths.a);
        assert.equal(font.widths['♥'], 2 * font.widths.a);
        assert.ok(font.licence.includes('SIL OPEN FONT LICENSE Version 1.1'), font.licence);
        assert.ok(font.licence.includes('Reserved Font Name NanumGothicCoding'), font.licence);
    });
});

// After the board, Enter starts the next game at the prompt: a fresh run,
// whose board shows both records.
for (const [what, options, again] of [
         ['Enter', {}, (page) => page.keyboard.press('Enter')],
         ['the Enter control', {width: 390, height: 844, touch: true},
          (page) => h.HoldTouch(page, ['Enter'], 40)],
     ]) {
    test(what + ' after the board starts a second game, whose board keeps both records',
         async function () {
        await h.Play(harness, async function (page) {
            await page.evaluate('localStorage.clear()');
            await h.StartGame(page, 'first');
            let screen = await h.WinFromStart(page);
            assert.deepEqual(h.BoardLines(screen), ['first    10']);
            assert.equal(await page.evaluate('window.mazeGames'), 1);
            await again(page);
            screen = await h.WaitFor(page, function (s) {
                return s.lines[0].trimEnd() === h.NAME_PROMPT;
            }, 'the prompt again');
            assert.equal(h.Text(screen).trim(), h.NAME_PROMPT);
            assert.equal(await page.evaluate('window.mazeGames'), 2);
            assert.equal(await page.evaluate('window.mazeExitStatus'), undefined);
            await h.StartGame(page, 'second');
            screen = await h.WinFromStart(page);
            assert.deepEqual(h.BoardLines(screen), ['first    10', 'second    10']);
            assert.equal(await page.evaluate('window.mazeExitStatus'), 0);
            assert.equal(await h.TerminalChanges(page), '');
        }, options);
    });
}

test('the mute control silences the music, and the page remembers it', async function () {
    await h.Play(harness, async function (page) {
        await page.evaluate('localStorage.clear()');
        await page.reload();
        await h.StartGame(page, 'mute');
        await page.waitForFunction('window.mazeMusic.source !== null', {timeout: 5000});
        assert.equal((await h.Music(page)).gain, 1);
        const pressed = () => page.$eval('[data-action="mute"]',
                                         (b) => b.getAttribute('aria-pressed'));
        assert.equal(await pressed(), 'false');
        await page.click('[data-action="mute"]');
        assert.equal(await pressed(), 'true');
        assert.equal((await h.Music(page)).gain, 0);
        assert.equal((await h.Music(page)).state, 'running');
        // The maze still has the keys.
        await h.Step(page, 'B', [2, 2]);
        await page.reload();
        await page.waitForFunction('window.mazeTerminal !== undefined', {polling: 20});
        assert.equal(await pressed(), 'true');
        await h.StartGame(page, 'quiet');
        await page.waitForFunction('window.mazeMusic.source !== null', {timeout: 5000});
        assert.equal((await h.Music(page)).gain, 0);
        await page.click('[data-action="mute"]');
        assert.equal(await pressed(), 'false');
        assert.equal((await h.Music(page)).gain, 1);
    });
});

test('the site can be installed, and after one visit it plays with the network gone',
     async function () {
    // Not in a private window: such a site cannot be installed.
    const page = await harness.browser.defaultBrowserContext().newPage();
    try {
        await page.goto(harness.url);
        await h.WaitForText(page, h.NAME_PROMPT);
        const client = await page.createCDPSession();
        const install = await client.send('Page.getInstallabilityErrors');
        assert.deepEqual(install.installabilityErrors, []);
        // Kept once the worker is active with every file of the site.
        await page.waitForFunction(async function () {
            const registration = await navigator.serviceWorker.ready;
            const names = await caches.keys();
            return registration.active !== null && names.length === 1 &&
                   (await (await caches.open(names[0])).keys()).length >= 15;
        }, {timeout: 20000, polling: 100});
        harness.setDown(true);
        await page.setOfflineMode(true);
        await page.reload();
        await page.waitForFunction('window.mazeTerminal !== undefined', {polling: 20});
        await h.StartGame(page, 'offline');
        await h.Step(page, 'B', [2, 2]);
        const screen = await h.Screen(page);
        assert.equal(h.BoardDiff(screen, [2, 2]), '');
        assert.equal(await page.evaluate('window.mazeFailed'), undefined);
    } finally {
        harness.setDown(false);
        await page.close();
    }
});

// The terminal counts ♥ two cells wide: Backspace over it blanks both.
test('Backspace over a ♥ in the name blanks both of its cells', async function () {
    await h.Play(harness, async function (page) {
        await h.EnterName(page, 'a♥b', false);
        await h.WaitForText(page, 'a♥b');
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Backspace');
        const screen = await h.WaitFor(page, (s) => !h.Text(s).includes('♥'), 'the ♥ erased');
        assert.equal(screen.lines[0].trimEnd(), h.NAME_PROMPT + ' a');
        // The prompt's 14 syllables, 2 spaces, the colon and the space after it,
        // then the a.
        assert.deepEqual(screen.cursor, [33, 0]);
    });
});
