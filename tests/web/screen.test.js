// The page's window and focus: a window too small for the board shows the
// notice and play goes on once it is large enough; losing the focus lets
// go of every key.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const harness = h.HarnessForFile();

const LARGE = {width: 1024, height: 768};
// Too small for the board at the page's smallest font.
const SMALL = {width: 320, height: 200};

function ShowsNotice(screen) {
    return h.Text(screen).replace(/\s+/g, '').includes(h.NOTICE.replace(/\s+/g, ''));
}

async function WaitForNotice(page) {
    const screen = await h.WaitFor(page, ShowsNotice, 'notice');
    assert.equal(h.FindHeart(screen), null);
    assert.ok(screen.cols < 44 || screen.rows < 23, screen.cols + 'x' + screen.rows);
    return screen;
}

test('a window made too small shows the notice, drops keys, and play goes on when it grows',
     async function () {
    const page = await h.OpenGame(harness, LARGE);
    await h.StartGame(page);
    await h.Step(page, 'B', [2, 2]);
    await page.setViewport(SMALL);
    await WaitForNotice(page);
    await page.keyboard.press('ArrowDown'); // dropped while the notice shows
    await h.Sleep(3 * h.FRAME_MS);
    await page.setViewport(LARGE);
    let screen = await h.WaitForHeart(page, [2, 2]);
    assert.equal(h.BoardDiff(screen, [2, 2]), '');
    assert.ok(!ShowsNotice(screen));
    await h.Step(page, 'B', [2, 3]);
    screen = await h.Screen(page);
    assert.equal(h.BoardDiff(screen, [2, 3]), '');
    harness.check();
    await page.close();
});

test('a window too small from the start shows the notice at the maze, then the maze',
     async function () {
    const page = await h.OpenGame(harness, SMALL);
    await h.EnterName(page, 'small');
    await h.WaitForText(page, '게임을 시작하려면');
    await page.keyboard.press('Enter');
    await h.Sleep(2 * h.FRAME_MS);
    await page.keyboard.press('Enter');
    await WaitForNotice(page);
    await page.setViewport(LARGE);
    const screen = await h.WaitForHeart(page, h.START);
    assert.equal(h.BoardDiff(screen, h.START), '');
    harness.check();
    await page.close();
});

test('losing the focus lets go of a held arrow', async function () {
    const page = await h.OpenGame(harness, LARGE);
    await h.StartGame(page);
    await page.keyboard.down('ArrowDown');
    await h.WaitForHeart(page, [2, 3]);
    await page.evaluate(function () {
        window.dispatchEvent(new FocusEvent('blur'));
    });
    const later = await h.HeartStops(page);
    await page.keyboard.up('ArrowDown');
    // A new press after the focus came back moves again.
    await h.Step(page, 'B', [2, later[1] + 1]);
    harness.check();
    await page.close();
});

// The title and the blank screen are drawn again after a resize, and their
// waits go on.
test('a resize at the title and at the blank screen draws them again', async function () {
    const page = await h.OpenGame(harness, LARGE);
    await h.EnterName(page, 'resize');
    await h.WaitForText(page, h.TITLE_LAST_LINE);
    await page.setViewport({width: 900, height: 650});
    await h.Sleep(3 * h.FRAME_MS);
    let screen = await h.WaitForText(page, h.TITLE_LAST_LINE);
    assert.ok(screen.lines.includes(
        '##             ##           #           # # # # ##  # # # # # #'), h.Text(screen));
    await page.keyboard.press('Enter');
    await h.WaitFor(page, (s) => h.Text(s).trim() === '', 'blank screen');
    await page.setViewport(LARGE);
    await h.Sleep(3 * h.FRAME_MS);
    screen = await h.Screen(page);
    assert.equal(h.Text(screen).trim(), '');
    await page.keyboard.press('Enter');
    screen = await h.WaitForHeart(page, h.START);
    assert.equal(h.BoardDiff(screen, h.START), '');
    harness.check();
    await page.close();
});

// Keys while a Korean input method composes reach the page as "Process"
// with the physical key's code: a letter still ends the title's wait, and
// the release of an arrow still stops the heart.
async function ProcessKey(page, type, code) {
    const client = await page.createCDPSession();
    await client.send('Input.dispatchKeyEvent',
                      {type: type, key: 'Process', code: code, windowsVirtualKeyCode: 229});
    await client.detach();
}

test('keys an input method is composing with still count, and so do their releases',
     async function () {
    const page = await h.OpenGame(harness, LARGE);
    await h.EnterName(page, 'ime');
    await h.WaitForText(page, h.TITLE_LAST_LINE);
    await ProcessKey(page, 'keyDown', 'KeyG');
    await ProcessKey(page, 'keyUp', 'KeyG');
    await h.WaitFor(page, (s) => h.Text(s).trim() === '', 'blank screen');
    await page.keyboard.press('Enter');
    await h.WaitForHeart(page, h.START);
    await page.keyboard.down('ArrowDown');
    await h.WaitForHeart(page, [2, 3]);
    await ProcessKey(page, 'keyUp', 'ArrowDown');
    await h.HeartStops(page);
    harness.check();
    await page.close();
});
