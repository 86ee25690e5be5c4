// The game in its page, played in headless Chromium and read through
// xterm.js: the name, the title and its waits, the music, held keys, and
// the way to the goal and the score board.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const harness = h.HarnessForFile();


test('a Hangul name is echoed, the title waits for a key, then the blank screen waits for another',
     async function () {
    await h.Play(harness, async function (page) {
        await h.WaitForText(page, h.NAME_PROMPT);
        // As an input method types it: only the committed syllables count.
        await h.ComposeHangul(page, [['ㅎ', '호', '홍'], ['ㄱ', '기', '길'], ['ㄷ', '도', '동']]);
        await page.keyboard.press('Enter');
        let screen = await h.WaitForText(page, h.TITLE_LAST_LINE);
        assert.equal(screen.lines[0], h.NAME_PROMPT + ' 홍길동');
        assert.equal(screen.lines[1], h.TITLE_BANNER_FIRST);
        assert.equal(screen.lines[11], '아이템을 빨리 먹으면 먹을수록 점수가 높아집니다');
        // Nothing ends the title's wait but a key.
        await h.Sleep(300);
        assert.ok(h.Text(await h.Screen(page)).includes(h.TITLE_LAST_LINE));
        await page.keyboard.press('Shift'); // a modifier alone types nothing
        await h.Sleep(200);
        assert.ok(h.Text(await h.Screen(page)).includes(h.TITLE_LAST_LINE));
        await page.keyboard.press('Enter');
        screen = await h.WaitFor(page, function (s) {
            return h.Text(s).trim() === '';
        }, 'blank screen');
        await h.Sleep(300);
        screen = await h.Screen(page);
        assert.equal(h.Text(screen).trim(), '', 'the blank screen waits for its key');
        assert.deepEqual(screen.cursor, [0, 0]);
        await page.keyboard.press('Enter');
        screen = await h.WaitForHeart(page, h.START);
        assert.equal(h.BoardDiff(screen, h.START), '');
    });
});

// A blank line is passed over, as a read of one word does on a terminal.
test('the name line passes over blank lines and takes Backspace over wide and narrow characters',
     async function () {
    await h.Play(harness, async function (page) {
        await h.EnterName(page, '  ');
        await page.keyboard.sendCharacter('한x');
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Backspace');
        await page.keyboard.sendCharacter('글');
        // The erased cells hold spaces.
        let screen = await h.WaitForText(page, '글');
        assert.equal(screen.lines[0].trimEnd(), h.NAME_PROMPT);
        assert.equal(screen.lines[1].trimEnd(), '글');
        await page.keyboard.press('Enter');
        screen = await h.WaitForText(page, h.TITLE_LAST_LINE);
        assert.equal(screen.lines[1].trimEnd(), '글');
        // The name is what the line shows.
        await page.evaluate('localStorage.clear()');
        await page.keyboard.press('Enter');
        await h.Sleep(2 * h.FRAME_MS);
        await page.keyboard.press('Enter');
        await h.WaitForHeart(page, h.START);
        assert.deepEqual(h.BoardLines(await h.WinFromStart(page)), ['글    10']);
    });
});

// The press passes both waits and starts the maze with the heart at the
// start; that press moves nothing, however long it was held: only a later
// one moves.
test('an arrow at the title passes both waits at once and moves nothing', async function () {
    await h.Play(harness, async function (page) {
        await h.EnterName(page, 'arrow');
        await h.WaitForText(page, h.TITLE_LAST_LINE);
        const seen = await h.Track(page, async function () {
            await h.Tap(page, 'ArrowDown');
            await h.WaitForHeart(page, h.START);
            await h.Sleep(3 * h.FRAME_MS);
            await h.Tap(page, 'ArrowDown');
            await h.WaitForHeart(page, [2, 2]);
            await h.Sleep(3 * h.FRAME_MS);
        });
        assert.deepEqual(seen, [h.START, [2, 2]]);
        assert.equal(h.BoardDiff(await h.Screen(page), [2, 2]), '');
    });
});

test('the music starts with the key that starts the maze and plays on', async function () {
    await h.Play(harness, async function (page) {
        await h.EnterName(page, 'music');
        await h.WaitForText(page, h.TITLE_LAST_LINE);
        await page.keyboard.press('Enter');
        await h.WaitFor(page, function (s) {
            return h.Text(s).trim() === '';
        }, 'blank screen');
        assert.equal(await h.Music(page), null, 'no music before the key that starts it');
        await page.keyboard.press('Enter');
        await h.WaitForHeart(page, h.START);
        await page.waitForFunction(
            'window.mazeMusic.context && window.mazeMusic.context.currentTime > 0', {timeout: 5000});
        const first = await h.Music(page);
        await h.Sleep(500);
        const second = await h.Music(page);
        assert.equal(second.state, 'running');
        assert.equal(second.loop, true);
        assert.equal(second.gain, 1);
        // Eight bars at 126 beats a minute, at the composer's rate.
        assert.equal(second.rate, 22050);
        assert.equal(second.samples, 8 * 16 * 2625);
        assert.ok(second.peak > 0.3 && second.peak <= 1, 'peak ' + second.peak);
        assert.ok(second.time - first.time > 0.3,
                  'currentTime went from ' + first.time + ' to ' + second.time);
    });
});

// A hold of ArrowDown from the start: one cell a frame from the press on,
// and not one more after the release. The woken frame samples 15 ms after
// the press (the wait for a chord), then every period: a hold of 5 5/8
// periods (450 ms at 80) is seen by six frames (at 15, 80, 160, 240, 320
// and 400 ms at 80).
const HOLD_MS = h.FRAME_MS * 45 / 8;
async function Resize(page) {
    await page.setViewport({width: 900, height: 700});
    await h.Sleep(3 * h.FRAME_MS);
}

for (const [what, repeat_ms, before_hold] of [
         ['without auto-repeat', 0, null],
         ['with auto-repeat', 33, null],
         ['after a resize', 0, Resize],
     ]) {
    test('ArrowDown held ' + HOLD_MS + ' ms ' + what + ' moves six cells, one a frame, and stops',
         async function () {
        await h.Play(harness, async function (page) {
            await h.StartGame(page);
            if (before_hold) {
                await before_hold(page);
            }
            const seen = await h.Track(page, async function () {
                // Held by the page's own timers, repeats and all.
                await h.PressTogether(page, ['ArrowDown'], HOLD_MS, repeat_ms);
                await h.Sleep(4 * h.FRAME_MS);
            });
            assert.deepEqual(seen, [[2, 1], [2, 2], [2, 3], [2, 4], [2, 5], [2, 6], [2, 7]]);
        });
    });
}

// The woken frame samples the keys this long after the press, waiting for
// the rest of a chord.
const CHORD_MS = 15;

// Held from after the woken frame's sample to before the next frame.
test('two arrows held together move diagonally', async function () {
    await h.Play(harness, async function (page) {
        await h.StartGame(page);
        const seen = await h.Track(page, async function () {
            await h.PressTogether(page, ['ArrowRight', 'ArrowDown'], (CHORD_MS + h.FRAME_MS) / 2);
            await h.Sleep(3 * h.FRAME_MS);
        });
        assert.deepEqual(seen, [[2, 1], [4, 2]]);
    });
});

// A tap moves once, from an idle maze and after the window was resized.
for (const [what, before_tap] of [
         ['from an idle maze', async function () {}],
         ['after a resize', Resize],
     ]) {
    test('a tap of ArrowDown moves one cell ' + what, async function () {
        await h.Play(harness, async function (page) {
            await h.StartGame(page);
            await before_tap(page);
            const seen = await h.Track(page, async function () {
                await h.Tap(page, 'ArrowDown');
                await h.Sleep(4 * h.FRAME_MS);
            });
            assert.deepEqual(seen, [[2, 1], [2, 2]]);
            assert.equal(h.BoardDiff(await h.Screen(page), [2, 2]), '');
        });
    });
}

test('the 47 moves to the goal win, and the board shows the new record', async function () {
    assert.equal(h.ShortestRoute().length, 47);
    await h.Play(harness, async function (page) {
        await page.evaluate('localStorage.clear()');
        await h.StartGame(page, '김철수');
        const screen = await h.WinFromStart(page);
        const text = screen.lines.join('');
        assert.ok(text.includes(h.WIN_TEXT + h.BOARD_HEADING), text);
        assert.deepEqual(h.BoardLines(screen), ['김철수    10']);
        assert.equal(await page.evaluate('window.mazeExitStatus'), 0);
        assert.equal(await h.TerminalChanges(page), '');
    });
});

// The page's terminal shows each write at once: the frames come without
// the synchronized-output wrap, which only costs xterm.js work.
test('the frames reach the terminal without the synchronized-output wrap', async function () {
    await h.Play(harness, async function (page) {
        await h.StartGame(page);
        await page.evaluate(function () {
            const web = window.mazeWeb;
            const write = web.write;
            window.mazeWrites = [];
            web.write = function (bytes) {
                window.mazeWrites.push(String.fromCharCode(...bytes));
                write(bytes);
            };
        });
        await h.Step(page, 'B', [2, 2]);
        await h.Step(page, 'A', [2, 1]);
        const writes = await page.evaluate('window.mazeWrites');
        assert.ok(writes.length >= 2, JSON.stringify(writes));
        for (const bytes of writes) {
            assert.ok(!bytes.includes('\x1b[?2026'), JSON.stringify(bytes));
        }
    });
});
