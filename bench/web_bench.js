// What the web edition costs: for the move frames of taps up and down and
// the still frame after each, the game's time from its wake to its next
// wait (WebAssembly and the page's glue), the bytes it sends to xterm.js and
// the time xterm.js takes to parse them, each also as the least average of
// a batch of frames in a row, which a busy machine's preemptions miss; the
// page's main-thread processor time while an arrow is held 3 s, and its
// busy time; and on a slow link (1.6 Mbit/s, 150 ms) from a fresh profile,
// the bytes fetched before the name prompt and the time to it, the least
// of a few loads. Needs the site (tools/build-web); run with NODE_PATH at
// build-web/node/node_modules.
'use strict';

const h = require('../tests/web/harness.js');

const TAPS = 60;
const BATCH = 5;
const LOADS = 3;
const HOLD_MS = 3000;
const SLOW_LINK = {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
                   uploadThroughput: 0.75e6 / 8};

function Mean(values) {
    return values.length ? values.reduce((a, b) => a + b, 0) / values.length : 0;
}

function Summary(values) {
    let least = Infinity;
    for (let i = 0; i + BATCH <= values.length; i += BATCH) {
        least = Math.min(least, Mean(values.slice(i, i + BATCH)));
    }
    return {mean: Mean(values), max: Math.max(0, ...values), least: least,
            count: values.length};
}

async function Frames(harness) {
    const page = await h.OpenGame(harness);
    await h.StartGame(page);
    await h.Sleep(300);
    await page.evaluate('mazeWeb.frames.length = 0; mazeWeb.parses.length = 0');
    for (let i = 0; i < TAPS; i++) {
        await h.Step(page, i % 2 === 0 ? 'B' : 'A', i % 2 === 0 ? [2, 2] : [2, 1]);
        await h.Sleep(3 * h.FRAME_MS);
    }
    const frames = await page.evaluate('mazeWeb.frames');
    const parses = await page.evaluate('mazeWeb.parses');
    await page.close();
    // A frame follows a pacing sleep; the work after an input wait is only
    // the wait for the rest of a chord.
    const drawn = frames.filter((f, i) => i > 0 && frames[i - 1].wait === 'sleep');
    const moves = drawn.filter((f) => f.bytes > 0);
    const idle = drawn.filter((f) => f.bytes === 0);
    const move_time = Summary(moves.map((f) => f.work_ms));
    const move_bytes = Summary(moves.map((f) => f.bytes));
    const idle_time = Summary(idle.map((f) => f.work_ms));
    const parse = Summary(parses);
    console.log('web move frame: %s ms least of %d in a row, %s ms average, %s ms worst, %s B ' +
                'average, %d B largest over %d', move_time.least.toFixed(3), BATCH,
                move_time.mean.toFixed(3), move_time.max.toFixed(3), move_bytes.mean.toFixed(1),
                move_bytes.max, move_time.count);
    console.log('web idle frame: %s ms least of %d in a row, %s ms average, %s ms worst, %s B ' +
                'average over %d', idle_time.least.toFixed(3), BATCH, idle_time.mean.toFixed(3),
                idle_time.max.toFixed(3), Mean(idle.map((f) => f.bytes)).toFixed(1),
                idle_time.count);
    console.log('web xterm.js parse: %s ms least of %d in a row, %s ms average, %s ms worst ' +
                'over %d writes', parse.least.toFixed(3), BATCH, parse.mean.toFixed(3),
                parse.max.toFixed(3), parse.count);
}

// The main thread's processor time (Chromium's ThreadTime) and its busy
// time (TaskDuration, which a busy machine stretches) over a 3 s hold of
// ArrowDown, which walks down and back to the start over and over; the
// best of three.
async function Hold(harness) {
    const page = await h.OpenGame(harness);
    await h.StartGame(page);
    const client = await page.createCDPSession();
    await client.send('Performance.enable');
    async function Metrics() {
        const metrics = (await client.send('Performance.getMetrics')).metrics;
        const Value = (name) => metrics.find((m) => m.name === name).value;
        return {cpu: Value('ThreadTime'), busy: Value('TaskDuration')};
    }
    const cpu = [];
    const busy = [];
    for (let i = 0; i < 3; i++) {
        await h.Sleep(300);
        const before = await Metrics();
        await page.keyboard.down('ArrowDown');
        await h.Sleep(HOLD_MS);
        await page.keyboard.up('ArrowDown');
        const after = await Metrics();
        cpu.push(after.cpu - before.cpu);
        busy.push(after.busy - before.busy);
    }
    await page.close();
    console.log('web held arrow: %s s of the main thread\'s processor time in %s s (best of %s), ' +
                '%s s busy (best of %s)', Math.min(...cpu).toFixed(3),
                (HOLD_MS / 1000).toFixed(1), cpu.map((b) => b.toFixed(3)).join(', '),
                Math.min(...busy).toFixed(3), busy.map((b) => b.toFixed(3)).join(', '));
}

// From a fresh profile over a slow link: the time from the navigation to the
// prompt on the screen, the time its last byte came, and the bytes of what
// had come by then.
async function LoadOverSlowLink(harness) {
    const context = await harness.browser.createBrowserContext();
    const page = await context.newPage();
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions', SLOW_LINK);
    await page.goto(harness.url, {timeout: 60000, waitUntil: 'domcontentloaded'});
    await page.waitForFunction(function (prompt) {
        const term = window.mazeTerminal;
        return term !== undefined &&
               term.buffer.active.getLine(0).translateToString(true).includes(prompt);
    }, {polling: 10, timeout: 60000}, h.NAME_PROMPT);
    const loaded = await page.evaluate(function () {
        const at = performance.now();
        const files = performance.getEntriesByType('resource').filter((e) => e.responseEnd < at);
        const navigation = performance.getEntriesByType('navigation')[0];
        return {at: at, bytes: files.reduce((sum, e) => sum + e.transferSize, 0) +
                               navigation.transferSize,
                last_byte: Math.max(navigation.responseEnd, ...files.map((e) => e.responseEnd)),
                files: files.map((e) => new URL(e.name).pathname.slice(1))};
    });
    await context.close();
    return loaded;
}

// The least of a few loads: a busy machine only adds to the time.
async function SlowLink(harness) {
    const loads = [];
    for (let i = 0; i < LOADS; i++) {
        loads.push(await LoadOverSlowLink(harness));
    }
    const least = loads.reduce((a, b) => (b.at < a.at ? b : a));
    console.log('web slow link: prompt after %s ms (least of %s; last byte at %s ms), %d B ' +
                'before it (%s)', least.at.toFixed(0),
                loads.map((l) => l.at.toFixed(0)).join(', '), least.last_byte.toFixed(0),
                least.bytes, ['index.html'].concat(least.files).join(' '));
}

(async function () {
    const harness = await h.Start();
    const only = process.argv[2];
    if (!only || only === 'frames') {
        await Frames(harness);
    }
    if (!only || only === 'hold') {
        await Hold(harness);
    }
    if (!only || only === 'link') {
        await SlowLink(harness);
    }
    harness.check();
    await harness.close();
})().catch(function (error) {
    console.error(error);
    process.exit(1);
});
