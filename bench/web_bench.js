// What a frame of the web edition costs: the game's time from its wake to
// its next wait (WebAssembly and the page's glue), the bytes it sends to
// xterm.js, and the time xterm.js takes to parse them; for the move frames
// of taps up and down and for the still frame after each. Needs the site
// (tools/build-web); run with NODE_PATH at build-web/node/node_modules.
'use strict';

const h = require('../tests/web/harness.js');

const TAPS = 40;

function Summary(values) {
    const sum = values.reduce((a, b) => a + b, 0);
    return {mean: values.length ? sum / values.length : 0, max: Math.max(0, ...values),
            count: values.length};
}

(async function () {
    const harness = await h.Start();
    const page = await h.OpenGame(harness);
    await h.StartGame(page);
    await h.Sleep(300);
    await page.evaluate('Module.mazeWeb.frames.length = 0; Module.mazeWeb.parses.length = 0');
    for (let i = 0; i < TAPS; i++) {
        await h.Step(page, i % 2 === 0 ? 'B' : 'A', i % 2 === 0 ? [2, 2] : [2, 1]);
        await h.Sleep(3 * h.FRAME_MS);
    }
    const frames = await page.evaluate('Module.mazeWeb.frames');
    const parses = await page.evaluate('Module.mazeWeb.parses');
    harness.check();
    await harness.close();
    // A frame follows a pacing sleep; the work after an input wait is only
    // the wait for the rest of a chord.
    const drawn = frames.filter((f, i) => i > 0 && frames[i - 1].wait === 'sleep');
    const moves = drawn.filter((f) => f.bytes > 0);
    const idle = drawn.filter((f) => f.bytes === 0);
    const move_time = Summary(moves.map((f) => f.work_ms));
    const move_bytes = Summary(moves.map((f) => f.bytes));
    const idle_time = Summary(idle.map((f) => f.work_ms));
    const parse = Summary(parses);
    console.log('web move frame: %s ms average, %s ms worst, %s B average, %d B largest over %d',
                move_time.mean.toFixed(3), move_time.max.toFixed(3), move_bytes.mean.toFixed(1),
                move_bytes.max, move_time.count);
    console.log('web idle frame: %s ms average, %s ms worst, %s B average over %d',
                idle_time.mean.toFixed(3), idle_time.max.toFixed(3),
                Summary(idle.map((f) => f.bytes)).mean.toFixed(1), idle_time.count);
    console.log('web xterm.js parse: %s ms average, %s ms worst over %d writes',
                parse.mean.toFixed(3), parse.max.toFixed(3), parse.count);
})().catch(function (error) {
    console.error(error);
    process.exit(1);
});
