// The browser's platform twins without the player: tests/web/twins/Twins.cpp built with em++
// (the reporter's layer and the Web Audio output from src/platform/) in a page of its own.
//   node twins.test.js SOURCE_DIR BUILD_WEB
// - a message reaches Module.dpShowMessage with the caption and the text exactly;
// - a suspended context pulls nothing, and the page's first click resumes it;
// - the tap holds what was pulled, in order, with nothing lost or repeated across the pause,
//   the gain aside;
// - a stopped output pulls nothing and sends silence.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadPuppeteer, serve, launch, openPage, check, main, needWebBuild } = require('./browser');

const [source, buildWeb] = process.argv.slice(2);

function build(out) {
    const src = (f) => path.join(source, f);
    execFileSync('em++', [
        '-std=c++20', '-O2', '-Wall', '-Wextra', '-Werror', `-I${src('src')}`,
        src('tests/web/twins/Twins.cpp'), src('src/platform/AudioOutputWeb.cpp'),
        src('src/platform/MessageBox.cpp'), src('src/platform/MessageBoxWeb.cpp'),
        '-o', path.join(out, 'twins.js'),
    ], { stdio: 'inherit', env: { ...process.env, NODE_PATH: '/usr/share/nodejs' } });
    fs.copyFileSync(src('tests/web/twins/twins.html'), path.join(out, 'twins.html'));
}

// The counter's frames from `first` on, as the tap has them.
function counted(first, frames) {
    const out = new Int16Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
        const v = (first + i) % 32768;
        out[2 * i] = v;
        out[2 * i + 1] = -v;
    }
    return out;
}

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : n;
}

main(async () => {
    needWebBuild(buildWeb, []);
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'dp-twins-'));
    const server = await serve([out]);
    const chromium = await launch(loadPuppeteer(buildWeb));
    try {
        build(out);
        const page = await openPage(chromium.browser);
        await page.goto(server.url + 'twins.html');
        await page.waitForFunction(() => document.title === 'twins ready', { timeout: 30000 });

        const messages = await page.evaluate(() => Module.messages);
        check(JSON.stringify(messages) ===
                  JSON.stringify([['Demoplayer', 'A caption and a text\nof two lines, exactly.',
                                   'error']]),
              `the page was shown the message exactly (${JSON.stringify(messages)})`);
        check(page.lines.includes('Demoplayer: A caption and a text of two lines, exactly.'),
              'the message also went to the console as one line');
        check(await page.evaluate(() => Module.twinsOpened) === 1, 'the output opened');

        const frames = 44100;
        // A browser that asks for a gesture leaves a new context suspended until one; puppeteer's
        // own navigation counts as one, so the test suspends the running context as such a
        // browser would have left it.
        await page.evaluate((n) => {
            Module.dpAudioTap = { samples: new Int16Array(2 * n), filled: 0 };
            Module._twins_start();
        }, frames);
        await page.waitForFunction(() => Module._twins_pulled() > 0, { timeout: 10000 });
        await page.evaluate(() => Object.values(Module.dpAudioOutputs)[0].context.suspend());
        const held = await page.evaluate(() => Module._twins_pulled());
        await new Promise((r) => setTimeout(r, 500));
        const waiting = await page.evaluate(() => ({
            state: Object.values(Module.dpAudioOutputs)[0].context.state,
            pulled: Module._twins_pulled(),
        }));
        check(waiting.state === 'suspended' && waiting.pulled === held,
              `a suspended context pulls nothing (${held} frames, then ${JSON.stringify(waiting)})`);

        await page.mouse.click(10, 10);
        await page.waitForFunction(
            () => Object.values(Module.dpAudioOutputs)[0].context.state === 'running',
            { timeout: 5000 });
        check(true, 'the first click resumed the context');
        await page.evaluate(() => Module._twins_gain(0.25));
        await page.waitForFunction(() => Module.dpAudioTap.filled === Module.dpAudioTap.samples.length,
                                   { timeout: 20000 });
        const tap = Int16Array.from(await page.evaluate(() => Array.from(Module.dpAudioTap.samples)));
        const at = firstDifference(tap, counted(0, frames));
        check(at === -1, `the tap holds the pulled frames in order from the first (first difference at ${at})`);

        await page.evaluate(() => Module._twins_stop());
        const stopped = await page.evaluate(() => Module._twins_pulled());
        await new Promise((r) => setTimeout(r, 400));
        const later = await page.evaluate(() => Module._twins_pulled());
        check(stopped === later && stopped % 4096 === 0,
              `a stopped output pulls nothing (${stopped} then ${later} frames)`);
    } finally {
        await chromium.close();
        await server.close();
        fs.rmSync(out, { recursive: true, force: true });
    }
});
