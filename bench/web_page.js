// The web build's figures: the download (html + js + wasm, each gzip -9), the time from the
// sample's data being loaded to the first picture, and the frame rate the sample plays at in
// headless Chromium (SwiftShader), over a stretch of its run.
//   node bench/web_page.js BUILD_WEB [--seconds N] [--from MS] [--repeat N]
// Prints the machine's load beside the figures; run it on all cores and under taskset -c 0,1.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { loadPuppeteer, serve, launch, openPage } = require('../tests/web/browser');

const args = process.argv.slice(2);
const buildWeb = args[0];
const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 ? Number(args[i + 1]) : fallback;
};
const seconds = option('--seconds', 10);
const from = option('--from', 0);
const repeat = option('--repeat', 3);

function download() {
    let raw = 0;
    let packed = 0;
    for (const name of ['demoplayer.html', 'demoplayer.js', 'demoplayer.wasm']) {
        const bytes = fs.readFileSync(path.join(buildWeb, name));
        const gz = zlib.gzipSync(bytes, { level: 9 }).length;
        console.log(`  ${name}: ${bytes.length} bytes, ${gz} gzipped`);
        raw += bytes.length;
        packed += gz;
    }
    console.log(`download: ${raw} bytes, ${packed} gzipped (${(packed / 1048576).toFixed(3)} MiB)`);
}

// One run: the page plays from `from`; frames are counted by the page's animation frames, on
// which the player's loop draws one picture each.
async function run(browser, url) {
    const page = await openPage(browser, 1000, 800);
    await page.goto(`${url}demoplayer.html?t=${from}`);
    await page.waitForFunction(() => Module.dpPage && Module.dpPage.started &&
                                     Module.dpTimes.firstPicture !== undefined,
                               { timeout: 120000 });
    const first = await page.evaluate(() => Module.dpTimes.firstPicture - Module.dpTimes.dataLoaded);
    const rate = await page.evaluate((s) => new Promise((done) => {
        let frames = 0;
        const t0 = performance.now();
        const ms0 = Module._dp_now_ms();
        const count = () => {
            frames += 1;
            if (performance.now() - t0 < s * 1000) requestAnimationFrame(count);
            else done({ frames, wall: performance.now() - t0, played: Module._dp_now_ms() - ms0 });
        };
        requestAnimationFrame(count);
    }), seconds);
    await page.close();
    return { first, fps: (1000 * rate.frames) / rate.wall, played: rate.played, wall: rate.wall };
}

(async () => {
    console.log(`load: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, ` +
                `${os.cpus().length} processors, affinity as started`);
    download();
    const server = await serve([buildWeb]);
    const chromium = await launch(loadPuppeteer(buildWeb), { autoplay: true });
    try {
        const runs = [];
        for (let i = 0; i < repeat; ++i) {
            const r = await run(chromium.browser, server.url);
            console.log(`  run ${i + 1}: first picture ${r.first.toFixed(0)} ms after the data, ` +
                        `${r.fps.toFixed(1)} frames/s over ${(r.wall / 1000).toFixed(1)} s ` +
                        `(the presentation moved ${r.played} ms)`);
            runs.push(r);
        }
        const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
        console.log(`first picture: ${median(runs.map((r) => r.first)).toFixed(0)} ms (median); ` +
                    `frame rate: ${median(runs.map((r) => r.fps)).toFixed(1)} frames/s (median); ` +
                    `load now ${os.loadavg()[0].toFixed(2)}`);
    } finally {
        await chromium.close();
        await server.close();
    }
})().catch((e) => {
    console.error(e.stack || String(e));
    process.exit(1);
});
