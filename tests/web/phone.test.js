// The page on every screen: the terminal fitted to the window (the title
// and the board whole on phones standing and lying, more columns where
// there is room, the notice in the middle of the page), and the touch
// controls, whose held touches are held keys.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const harness = h.HarnessForFile();

const PORTRAIT = {width: 390, height: 844, touch: true};
const LANDSCAPE = {width: 844, height: 390, touch: true};
const DESKTOP = {width: 1024, height: 768};
const KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Enter'];


// Where the board's cells are drawn in the page, and the boxes of the
// controls shown; the board must lie inside the window and under none.
async function BoardPlace(page) {
    return page.evaluate(function () {
        const term = window.mazeTerminal;
        const screen = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
        const cell = {width: screen.width / term.cols, height: screen.height / term.rows};
        const board = {left: screen.left, top: screen.top, right: screen.left + 44 * cell.width,
                       bottom: screen.top + 23 * cell.height};
        const controls = [];
        for (const control of document.querySelectorAll('[data-key], [data-action]')) {
            const box = control.getBoundingClientRect();
            if (box.width > 0) {
                controls.push({left: box.left, top: box.top, right: box.right,
                               bottom: box.bottom});
            }
        }
        // The cells the terminal gives the heart at the start, and a wall.
        const buffer = term.buffer.active;
        const widths = [buffer.getLine(buffer.viewportY + 1).getCell(2).getWidth(),
                        buffer.getLine(buffer.viewportY + 0).getCell(4).getWidth()];
        return {board: board, controls: controls, width: innerWidth, height: innerHeight,
                widths: widths};
    });
}

function Overlaps(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// From the prompt to the maze with the controls alone: the name typed on
// the soft keyboard, then the Enter control three times.
async function StartByTouch(page, name) {
    await h.WaitForText(page, h.NAME_PROMPT);
    const box = await page.evaluate(function () {
        const r = document.getElementById('terminal').getBoundingClientRect();
        return {x: r.x + r.width / 2, y: r.y + r.height / 2};
    });
    await h.TapAt(page, box.x, box.y); // the soft keyboard's focus
    await page.keyboard.sendCharacter(name);
    await h.HoldTouch(page, ['Enter'], 40);
    await h.WaitForText(page, h.TITLE_LAST_LINE);
    await h.HoldTouch(page, ['Enter'], 40);
    await h.WaitFor(page, (s) => !h.Text(s).includes(h.TITLE_LAST_LINE), 'blank screen');
    await h.HoldTouch(page, ['Enter'], 40);
    await h.WaitForHeart(page, h.START);
    await h.Sleep(3 * h.FRAME_MS);
}

for (const [what, options] of [['a phone standing', PORTRAIT], ['a phone lying', LANDSCAPE],
                               ['a desktop', DESKTOP]]) {
    test('on ' + what + ' the title and the board are whole, the board in the window and ' +
         'clear of the controls', async function () {
        await h.Play(harness, async function (page) {
            await h.EnterName(page, 'fit');
            let screen = await h.WaitForText(page, h.TITLE_LAST_LINE);
            assert.ok(screen.cols >= 64 && screen.rows >= 26, screen.cols + 'x' + screen.rows);
            assert.equal(screen.lines[1], h.TITLE_BANNER_FIRST);
            assert.equal(screen.lines[11], '아이템을 빨리 먹으면 먹을수록 점수가 높아집니다');
            await page.keyboard.press('Enter');
            await h.WaitFor(page, (s) => h.Text(s).trim() === '', 'blank screen');
            await page.keyboard.press('Enter');
            screen = await h.WaitForHeart(page, h.START);
            assert.equal(h.BoardDiff(screen, h.START), '');
            const place = await BoardPlace(page);
            // Two cells each, as the font draws them.
            assert.deepEqual(place.widths, [2, 2]);
            assert.ok(place.board.left >= 0 && place.board.top >= 0 &&
                      place.board.right <= place.width && place.board.bottom <= place.height,
                      JSON.stringify(place));
            for (const control of place.controls) {
                assert.ok(!Overlaps(place.board, control), JSON.stringify(place));
            }
        }, options);
    });
}

// The win message starts at column 50: on a desktop it stands on one row.
test('on a desktop the terminal is wider than the title and the win message stands on one row',
     async function () {
    await h.Play(harness, async function (page) {
        await h.StartGame(page, 'wide');
        const screen = await h.WinFromStart(page);
        assert.ok(screen.cols > 64, String(screen.cols));
        assert.ok(screen.lines.some((line) => line.includes(h.WIN_TEXT)), h.Text(screen));
    }, DESKTOP);
});

test('the controls show only where there is touch, each at least 32 x 32', async function () {
    await h.Play(harness, async function (page) {
        await h.WaitForText(page, h.NAME_PROMPT);
        for (const key of KEYS) {
            assert.equal(await h.ControlBox(page, key), null, key + ' shown without touch');
        }
    }, DESKTOP);
    for (const options of [PORTRAIT, LANDSCAPE]) {
        await h.Play(harness, async function (page) {
            await h.WaitForText(page, h.NAME_PROMPT);
            for (const key of KEYS) {
                const box = await h.ControlBox(page, key);
                assert.ok(box !== null && box.width >= 32 && box.height >= 32,
                          key + ': ' + JSON.stringify(box));
            }
        }, options);
    }
});

// As with keys: the woken frame samples 10 ms after the touch, then one
// a frame while it is held.
for (const [what, options, before_hold, ms, cells] of [
         ['a 40 ms touch from idle', PORTRAIT, null, 40, 1],
         ['a 450 ms touch from idle', PORTRAIT, null, 450, 6],
         ['a 450 ms touch on a phone lying', LANDSCAPE, null, 450, 6],
         ['a 450 ms touch after the phone turned', PORTRAIT, async function (page) {
             await page.setViewport({width: 844, height: 390, hasTouch: true, isMobile: true});
             await h.WaitFor(page, (s) => s.rows < 40, 'the terminal lying');
             await h.WaitForHeart(page, h.START);
             await h.Sleep(3 * h.FRAME_MS);
         }, 450, 6],
     ]) {
    test(what + ' on ArrowDown moves ' + cells + ' cells and stops', async function () {
        await h.Play(harness, async function (page) {
            await StartByTouch(page, 'touch');
            if (before_hold) {
                await before_hold(page);
            }
            const seen = await h.Track(page, async function () {
                await h.HoldTouch(page, ['ArrowDown'], ms);
                await h.Sleep(4 * h.FRAME_MS);
            });
            const want = [];
            for (let row = 1; row <= 1 + cells; row++) {
                want.push([2, row]);
            }
            assert.deepEqual(seen, want);
        }, options);
    });
}

test('two arrows touched together move diagonally', async function () {
    await h.Play(harness, async function (page) {
        await StartByTouch(page, 'chord');
        const seen = await h.Track(page, async function () {
            await h.HoldTouch(page, ['ArrowRight', 'ArrowDown'], 40);
            await h.Sleep(3 * h.FRAME_MS);
        });
        assert.deepEqual(seen, [[2, 1], [4, 2]]);
    }, PORTRAIT);
});

// A touch that slides off its control lets go of the key there.
test('a touch that leaves its control releases the arrow', async function () {
    await h.Play(harness, async function (page) {
        await StartByTouch(page, 'slide');
        await h.TouchDown(page, ['ArrowDown']);
        await h.WaitForHeart(page, [2, 3]);
        const off = await h.ControlBox(page, 'Enter');
        await page.mazeTouch.send('Input.dispatchTouchEvent', {
            type: 'touchMove',
            touchPoints: [{x: off.x + off.width / 2, y: off.y - 40, id: 1}],
        });
        await h.HeartStops(page);
        await h.TouchUp(page);
    }, PORTRAIT);
});

// A touch at the title passes both waits, as an arrow key does, and moves
// nothing; the next touch moves one cell.
test('a touch on an arrow at the title passes both waits and moves nothing', async function () {
    await h.Play(harness, async function (page) {
        await h.WaitForText(page, h.NAME_PROMPT);
        await page.keyboard.sendCharacter('title');
        await h.HoldTouch(page, ['Enter'], 40);
        await h.WaitForText(page, h.TITLE_LAST_LINE);
        const seen = await h.Track(page, async function () {
            await h.HoldTouch(page, ['ArrowDown'], 40);
            await h.WaitForHeart(page, h.START);
            await h.Sleep(3 * h.FRAME_MS);
            await h.HoldTouch(page, ['ArrowDown'], 40);
            await h.WaitForHeart(page, [2, 2]);
            await h.Sleep(3 * h.FRAME_MS);
        });
        assert.deepEqual(seen, [h.START, [2, 2]]);
    }, PORTRAIT);
});

// The notice is centred by the game in the terminal; the page must not
// move the terminal as it does for the board.
for (const size of [{width: 1280, height: 200}, {width: 220, height: 400},
                    {width: 700, height: 180}]) {
    test('the notice stands in the middle of a ' + size.width + 'x' + size.height + ' window',
         async function () {
        await h.Play(harness, async function (page) {
            await h.EnterName(page, 'notice');
            await h.WaitForText(page, '게임을 시작하려면');
            await page.keyboard.press('Enter');
            await h.Sleep(2 * h.FRAME_MS);
            await page.keyboard.press('Enter');
            const screen = await h.WaitFor(page, function (s) {
                return h.Text(s).replace(/\s+/g, '').includes('이상으로');
            }, 'notice');
            assert.ok(screen.cols < 44 || screen.rows < 23, screen.cols + 'x' + screen.rows);
            // The middle of the notice's cells, in the page.
            const centre = await page.evaluate(function () {
                const term = window.mazeTerminal;
                const buffer = term.buffer.active;
                let first = Infinity;
                let end = -Infinity;
                for (let y = 0; y < term.rows; y++) {
                    const line = buffer.getLine(buffer.viewportY + y);
                    for (let x = 0; x < term.cols; x++) {
                        const cell = line.getCell(x);
                        if (cell.getChars().trim() !== '') {
                            first = Math.min(first, x);
                            end = Math.max(end, x + cell.getWidth());
                        }
                    }
                }
                const screen = document.querySelector('#terminal .xterm-screen')
                                   .getBoundingClientRect();
                const cell = screen.width / term.cols;
                return {text: screen.left + (first + end) / 2 * cell, page: innerWidth / 2,
                        cell: cell};
            });
            assert.ok(Math.abs(centre.text - centre.page) <= 1.5 * centre.cell,
                      JSON.stringify(centre));
        }, size);
    });
}

// A phone opens its soft keyboard for a field focused within a touch's own
// handler: the terminal's input is focused so, and typing then reaches the
// name.
test('a touch on the terminal focuses its input within the touch, for the soft keyboard',
     async function () {
    await h.Play(harness, async function (page) {
        await h.WaitForText(page, h.NAME_PROMPT);
        const box = await page.evaluate(function () {
            window.mazeFocusedIn = [];
            const focus = HTMLTextAreaElement.prototype.focus;
            HTMLTextAreaElement.prototype.focus = function () {
                window.mazeFocusedIn.push(window.event ? window.event.type : null);
                return focus.apply(this, arguments);
            };
            const r = document.getElementById('terminal').getBoundingClientRect();
            return {x: r.x + r.width / 2, y: r.y + r.height / 2};
        });
        await h.TapAt(page, box.x, box.y);
        const focused = await page.evaluate(function () {
            return {during: window.mazeFocusedIn,
                    input: document.activeElement === window.mazeTerminal.textarea};
        });
        assert.ok(focused.during.includes('touchend'), JSON.stringify(focused));
        assert.equal(focused.input, true);
        await page.keyboard.sendCharacter('폰');
        await h.WaitForText(page, h.NAME_PROMPT + ' 폰');
    }, PORTRAIT);
});
