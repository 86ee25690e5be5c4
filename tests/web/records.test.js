// The score records in the page's localStorage: kept across a reload, both
// kept when two tabs save at the same moment, and the score file's message
// when the storage is full or refused.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const harness = h.HarnessForFile();

// The records as the page keeps them, oldest first, each as its bytes.
function StoredRecords(page) {
    return page.evaluate(function () {
        const keys = Object.keys(localStorage).filter((k) => k.startsWith('maze-score:')).sort();
        return keys.map(function (key) {
            return Array.from(localStorage.getItem(key), (c) => c.charCodeAt(0));
        });
    });
}

function Cp949Record(name) {
    return Array.from(new TextEncoder().encode(name + '   10\n'));
}

async function PlayToBoard(page, name) {
    await h.StartGame(page, name);
    return h.WinFromStart(page);
}

test('a reload keeps the records, and the board shows them oldest first', async function () {
    const page = await h.OpenGame(harness);
    await page.evaluate('localStorage.clear()');
    await PlayToBoard(page, 'first');
    await page.reload();
    await page.waitForFunction('window.mazeTerminal !== undefined', {polling: 20});
    const screen = await PlayToBoard(page, 'second');
    assert.deepEqual(h.BoardLines(screen), ['first    10', 'second    10']);
    assert.deepEqual(await StoredRecords(page), [Cp949Record('first'), Cp949Record('second')]);
    harness.check();
    await page.close();
});

test('two tabs saving at the same moment both keep their records', async function () {
    const tabs = [await h.OpenGame(harness), await h.OpenGame(harness)];
    await tabs[0].evaluate('localStorage.clear()');
    await Promise.all(tabs.map(async function (tab, i) {
        await h.StartGame(tab, 'tab' + i);
        await h.WalkToGoal(tab);
    }));
    await Promise.all(tabs.map((tab) => tab.keyboard.press('ArrowDown')));
    const screens = await Promise.all(tabs.map(async function (tab) {
        await h.WaitForExit(tab);
        return h.Screen(tab);
    }));
    const stored = await StoredRecords(tabs[0]);
    assert.equal(stored.length, 2);
    // The saves were at the same moment: their keys' times.
    const times = await tabs[0].evaluate(function () {
        return Object.keys(localStorage).filter((k) => k.startsWith('maze-score:'))
            .map((k) => Number(k.split(':')[1]));
    });
    assert.ok(Math.abs(times[0] - times[1]) < 200, 'saved ' + times.join(' and '));
    assert.deepEqual(stored.map((r) => String.fromCharCode(...r)).sort(),
                     ['tab0   10\n', 'tab1   10\n']);
    // Each board shows its own record, and the one read last both.
    const boards = screens.map(h.BoardLines);
    assert.ok(boards[0].includes('tab0    10'), boards[0].join('\n'));
    assert.ok(boards[1].includes('tab1    10'), boards[1].join('\n'));
    assert.equal(Math.max(boards[0].length, boards[1].length), 2);
    harness.check();
    await Promise.all(tabs.map((tab) => tab.close()));
});

// An earlier record (선배, in code page 949) and a storage with no room
// left: the save fails with the message and the board shows what was kept.
async function FillStorage(page) {
    await page.evaluate(function () {
        localStorage.clear();
        localStorage.setItem('maze-score:000000000000001:0000000000000000:000000',
                             '\xbc\xb1\xb9\xe8   10\n');
        let size = 1 << 20;
        for (let i = 0; size > 0; i++) {
            try {
                localStorage.setItem('filler-' + i, 'x'.repeat(size));
            } catch (e) {
                size >>= 1;
            }
        }
    });
}

async function RefuseStorage(page) {
    await page.evaluateOnNewDocument(function () {
        Object.defineProperty(window, 'localStorage', {
            get: function () {
                throw new DOMException('refused', 'SecurityError');
            },
        });
    });
}

for (const [what, prepare, expected] of [
         ['full', FillStorage, [h.SCORE_FILE_MESSAGE + h.BOARD_HEADING, '선배    10']],
         ['refused', RefuseStorage, [h.SCORE_FILE_MESSAGE + h.SCORE_FILE_MESSAGE]],
     ]) {
    test('storage that is ' + what + ' shows the score file message', async function () {
        const page = await h.OpenGame(harness, {beforeLoad: what === 'refused' ? prepare : null});
        if (what === 'full') {
            await prepare(page);
        }
        const screen = await PlayToBoard(page, 'late');
        const text = screen.lines.join('');
        assert.ok(text.includes(h.WIN_TEXT + expected[0]), text);
        if (expected.length > 1) {
            assert.deepEqual(h.BoardLines(screen), expected.slice(1));
        } else {
            assert.ok(!text.includes(h.BOARD_HEADING), text);
        }
        assert.equal(await page.evaluate('window.mazeExitStatus'), 0);
        harness.check();
        if (what === 'full') {
            await page.evaluate('localStorage.clear()');
        }
        await page.close();
    });
}

// The name goes into the record as code page 949 (through the table built
// from the browser's decoder) and comes back on the board through it:
// syllables of the extended area (똠, 힣, whose trail byte is ASCII), and
// a character code page 949 lacks, which becomes "?".
for (const [name, bytes, shown] of [
         ['똠방각하', [0x8c, 0x63, 0xb9, 0xe6, 0xb0, 0xa2, 0xc7, 0xcf], '똠방각하'],
         ['ㄱ가힣', [0xa4, 0xa1, 0xb0, 0xa1, 0xc6, 0x52], 'ㄱ가힣'],
         ['a😀b', [0x61, 0x3f, 0x62], 'a?b'],
     ]) {
    test('the name ' + name + ' is saved in code page 949 and shown back', async function () {
        const page = await h.OpenGame(harness);
        await page.evaluate('localStorage.clear()');
        const screen = await PlayToBoard(page, name);
        assert.deepEqual(await StoredRecords(page), [[...bytes, ...Cp949Record('')]]); // name, "   10\n"
        assert.deepEqual(h.BoardLines(screen), [shown + '    10']);
        harness.check();
        await page.close();
    });
}
