// The player in the browser against the desktop's: the web build's page (build-web/) in
// headless Chromium beside the native build's own output, made by this run.
//   node player.test.js CASE BUILD BUILD_WEB
// CASE:
//   frames    the stepped frames 0, 12000 and 60000 ms of the sample equal the native
//             --capture's PNGs within 1 per channel, at most 0.1 % of the pixels beyond, and the
//             canvas sits at the page's top-left at the presentation's own size;
//   trail     the same for the frame at 30000 ms, in a motion-blur trail that carries every
//             difference of the frames before it;
//   audio     the first 10 s the page sent to Web Audio (and the entry's own render, where it has
//             one) equal the native capture's WAV sample for sample;
//   ogg       the same for loose files, picked as a folder, whose music is an Ogg Vorbis stream,
//             within 1 of the WAV in every sample (the float decoder rounds a few apart);
//   messages  a broken data.pak (picked, or dropped on the page), a wrong password typed into
//             the page and a script's error show the lines and the box the desktop's live run
//             gives them; the password leaves neither the field nor the address holding it;
//   loose     the sample's loose files, picked as a folder, give the archive's first frame;
//   controls  where sound waits for a gesture the page asks for a click and starts on it; Pause
//             holds the time, the time bar jumps, Play goes on, the volume is the gain.
// The native runs need a display (the tests run under xvfb-run).
'use strict';

const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadPuppeteer, serve, launch, openPage, check, main, needWebBuild } = require('./browser');
const { decodePng, compareRgb, readWav } = require('./media');

const [which, build, buildWeb] = process.argv.slice(2).map((a, i) => (i ? path.resolve(a) : a));
const native = path.join(build, 'demoplayer');
const sample = path.join(build, 'sample');
const password = () => fs.readFileSync(path.join(build, 'sample-password'), 'utf8').split('\n')[0];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dp-web-'));

function nativeEnv(extra) {
    return { ...process.env, DEMOPLAYER_NO_DIALOGS: '1', SDL_AUDIODRIVER: 'dummy', ...extra };
}

// The native stepped capture of [from, to) at fps of `dir` (the sample) into a fresh folder.
function capture(from, to, fps, dir = sample) {
    const out = path.join(scratch, `capture-${path.basename(dir)}-${from}-${to}-${fps}`);
    execFileSync(native, ['--capture', out, '--fps', String(fps), '--from', String(from), '--to',
                          String(to), '--fast-png', '--quiet', dir],
                 { env: nativeEnv({ DEMOPLAYER_PASSWORD: password() }),
                   stdio: ['ignore', 'ignore', 'inherit'] });
    return out;
}

// The reporter's lines of a desktop live run of `dir` (stderr, the X server's own aside), once
// it has said nothing for a second after its first line; the run is then ended.
function liveLines(dir, env) {
    return new Promise((resolve) => {
        const child = spawn(native, ['--windowed', dir], { env: nativeEnv(env) });
        let text = '';
        let quiet = null;
        const finish = () => {
            clearTimeout(quiet);
            clearTimeout(limit);
            child.kill('SIGTERM');
            resolve(text.split('\n').filter((l) => /^[^:]+: /.test(l) && !/^(XIO|audio):/.test(l)));
        };
        const limit = setTimeout(finish, 20000);
        child.stderr.on('data', (d) => {
            text += d;
            clearTimeout(quiet);
            quiet = setTimeout(finish, 1000);
        });
        child.on('exit', finish);
    });
}

// Whether the page's title became `wanted` (not "... failed") in time; else the page's lines.
async function waitTitle(page, wanted, timeout) {
    const failed = wanted.replace(/done$/, 'failed');
    // A program that aborted never sets the title: no need to wait for the time-out.
    const aborted = new Promise((resolve) => page.on('pageerror', () => resolve(false)));
    const ended = await Promise.race([
        page.waitForFunction((a, b) => document.title === a || document.title === b, { timeout },
                             wanted, failed)
            .then(() => true, () => false),
        aborted,
    ]);
    if (ended && (await page.title()) === wanted) return true;
    console.log(`the page's title is '${await page.title()}'; its console said:`);
    for (const line of page.lines.slice(-20)) console.log('  ' + line);
    return false;
}

// The canvas as the page shows it: its place, its size and its pixels.
async function canvasPicture(page) {
    const box = await page.evaluate(() => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height, w: c.width, h: c.height };
    });
    const png = Buffer.from(await page.screenshot({ clip: { x: 0, y: 0, width: box.w,
                                                            height: box.h }, type: 'png' }));
    return { box, png, picture: decodePng(png) };
}

async function steppedFrames(browser, url, times) {
    // A frame that differs is kept beside the native one for a look.
    const kept = path.join(build, 'web-test-output');
    for (const ms of times) {
        const nativeFile = path.join(capture(ms, ms + 1, 60), 'frame-000000.png');
        const expected = decodePng(fs.readFileSync(nativeFile));
        const page = await openPage(browser, expected.width + 100, expected.height + 100);
        await page.goto(`${url}demoplayer.html?frame=${ms}`);
        if (!check(await waitTitle(page, `frame ${ms} done`, 120000), `frame ${ms} was rendered`))
            continue;
        const { box, png, picture } = await canvasPicture(page);
        check(box.x === 0 && box.y === 0 && box.width === expected.width &&
                  box.height === expected.height && box.w === expected.width,
              `frame ${ms}: the canvas is at the top-left at its own size (${JSON.stringify(box)})`);
        const d = compareRgb(picture, expected, 1);
        if (!check(d && d.beyond <= d.pixels / 1000,
                   `frame ${ms}: within 1 of the native capture, ${d ? d.beyond : '?'} of ` +
                       `${d ? d.pixels : '?'} pixels beyond (largest difference ` +
                       `${d ? d.largest : '?'})`)) {
            fs.mkdirSync(kept, { recursive: true });
            fs.writeFileSync(path.join(kept, `frame-${ms}-page.png`), png);
            fs.copyFileSync(nativeFile, path.join(kept, `frame-${ms}-native.png`));
            console.log(`  both pictures are in ${kept}`);
        }
        await page.close();
    }
}

const frames = (browser, url) => steppedFrames(browser, url, [0, 12000, 60000]);
const trail = (browser, url) => steppedFrames(browser, url, [30000]);

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : n;
}

// An Int16Array of the page's, carried as base64.
async function pageSamples(page, expression) {
    const text = await page.evaluate((e) => {
        const samples = eval(e);
        if (!samples) return null;
        const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(s);
    }, expression);
    if (text === null) return null;
    const bytes = Buffer.from(text, 'base64');
    return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
}

async function audio(browser, url) {
    const wav = readWav(path.join(capture(0, 10000, 1), 'audio.wav'));
    const page = await openPage(browser);
    await page.goto(`${url}demoplayer.html?audio=10000`);
    if (!check(await waitTitle(page, 'audio 10000 done', 120000), 'the page played 10 s of audio'))
        return;
    const sent = await pageSamples(page, 'Module.dpAudioTap.samples');
    const at = firstDifference(sent, wav.samples);
    check(at === -1, `what the page sent to Web Audio is the native WAV's ${wav.samples.length} ` +
                         `samples exactly (${sent.length} sent, first difference at ${at})`);
    const rendered = await pageSamples(page, 'Module.dpAudioRendered');
    if (rendered) {
        const r = firstDifference(rendered, wav.samples);
        check(r === -1, `the entry's render is the native WAV exactly (first difference at ${r})`);
    }
}

// How `a` differs from `b` sample by sample: how many by more than 1, by exactly 1, and the
// largest difference (null for lengths that differ).
function compareSamples(a, b) {
    if (!a || a.length !== b.length) return null;
    let beyond = 0;
    let one = 0;
    let largest = 0;
    for (let i = 0; i < a.length; ++i) {
        const d = Math.abs(a[i] - b[i]);
        if (d > 1) beyond += 1;
        else if (d === 1) one += 1;
        largest = Math.max(largest, d);
    }
    return { beyond, one, largest };
}

// Loose files whose music is an Ogg Vorbis stream: a chord with a slow swell and noise under
// it, loud enough that the decoder's rounding shows, made by ffmpeg's libvorbis.
function oggPresentation() {
    const dir = path.join(scratch, 'ogg');
    fs.mkdirSync(dir);
    const left = '0.3*sin(2*PI*440*t)+0.2*sin(2*PI*554.37*t)+0.2*(random(0)-0.5)';
    const right = '0.5*sin(2*PI*659.25*t)*cos(2*PI*0.25*t)+0.2*(random(1)-0.5)';
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
                            `aevalsrc=${left}|${right}:s=44100:d=12`, '-c:a', 'libvorbis',
                            '-q:a', '4', path.join(dir, 'music.ogg')],
                 { stdio: ['ignore', 'ignore', 'inherit'] });
    fs.writeFileSync(path.join(dir, 'script.txt'),
                     'windowsize 320, 240\nduration 12000\nmusic "music.ogg", no\n' +
                         'declare "Clear", "bg"\nshow 0, bg, 0\n');
    return dir;
}

async function ogg(browser, url) {
    const dir = oggPresentation();
    const wav = readWav(path.join(capture(0, 10000, 1, dir), 'audio.wav'));
    const peak = wav.samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    check(peak > 8192, `the native capture has the Ogg's sound (peak ${peak})`);
    const page = await openPage(browser);
    await page.goto(`${url}demoplayer.html?audio=10000`);
    if (!check(await waitTitle(page, 'audio 10000 done', 120000), 'the sample\'s 10 s were played'))
        return;
    await page.evaluate(() => { document.title = 'picking'; });
    await (await page.$('#pick-folder')).uploadFile(dir);
    if (!check(await waitTitle(page, 'audio 10000 done', 120000), 'the folder\'s 10 s were played'))
        return;
    for (const [what, expression] of [['the page sent to Web Audio', 'Module.dpAudioTap.samples'],
                                      ['the entry rendered', 'Module.dpAudioRendered']]) {
        const got = await pageSamples(page, expression);
        const d = compareSamples(got, wav.samples);
        check(d && d.beyond === 0,
              `what ${what} is within 1 of the native WAV's ${wav.samples.length} samples ` +
                  `(${got ? got.length : 'none'} there; ${d ? d.one : '?'} differ by 1, ` +
                  `largest difference ${d ? d.largest : '?'})`);
    }
}

// Picks `file` into the playing page (or drops it there) with `typed` in the password field;
// the page's lines.
async function pickInto(page, input, file, typed, drop) {
    await page.evaluate(() => { Module.dpMessages = []; });
    if (typed) {
        await page.type('#password', typed);
        check((await page.$eval('#password', (f) => f.value)) === typed,
              `the password field takes '${typed}' as typed`);
    }
    if (drop) {
        const bytes = fs.readFileSync(file).toString('base64');
        await page.evaluate((name, data) => {
            const transfer = new DataTransfer();
            const raw = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
            transfer.items.add(new File([raw], name));
            document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer,
                                                           cancelable: true }));
        }, path.basename(file), bytes);
    } else {
        await (await page.$(input)).uploadFile(file);
    }
    await page.waitForFunction(() => Module.dpMessages.length > 0, { timeout: 30000 })
        .catch(() => {});
    await new Promise((r) => setTimeout(r, 500));
    return page.evaluate(() => Module.dpMessages.map((m) => m.line)
                                   .filter((l) => !l.startsWith('audio: ')));
}

async function messages(browser, url) {
    const broken = path.join(scratch, 'broken');
    fs.mkdirSync(broken);
    fs.writeFileSync(path.join(broken, 'data.pak'), 'not an archive, only text\n'.repeat(40));
    const wrong = path.join(scratch, 'wrong');
    fs.mkdirSync(wrong);
    fs.copyFileSync(path.join(sample, 'data.pak'), path.join(wrong, 'data.pak'));
    // A script whose picture is missing: the desktop's box.
    const script = path.join(scratch, 'script');
    fs.mkdirSync(script);
    fs.writeFileSync(path.join(script, 'script.txt'),
                     'windowsize 320, 240\nloadtexture "missing.png", "x", yes, no, no\n');
    const cases = [
        { name: 'a broken data.pak', dir: broken, typed: '' },
        { name: 'a wrong password', dir: wrong, typed: 'not the password' },
        { name: 'a broken data.pak dropped on the page', dir: broken, typed: '', drop: true },
        { name: 'a script naming a missing picture', dir: script, typed: '', folder: true,
          box: true },
    ];
    const page = await openPage(browser);
    await page.goto(`${url}demoplayer.html`);
    await page.waitForFunction(() => Module.dpPage && Module.dpPage.started, { timeout: 60000 });
    for (const c of cases) {
        const desktop = await liveLines(c.dir, { DEMOPLAYER_PASSWORD: c.typed || 'unused' });
        const shown = c.folder
            ? await pickInto(page, '#pick-folder', c.dir, c.typed, false)
            : await pickInto(page, '#pick-files', path.join(c.dir, 'data.pak'), c.typed, c.drop);
        check(desktop.length > 0 && JSON.stringify(shown) === JSON.stringify(desktop),
              `${c.name}: the page shows the desktop's lines ${JSON.stringify(desktop)} ` +
                  `(shown: ${JSON.stringify(shown)})`);
        const shownInPage = await page.evaluate(() =>
            Array.from(document.querySelectorAll('#messages .message'),
                       (m) => m.querySelector('.caption').textContent + ': ' +
                                  m.querySelector('.text').textContent));
        check(JSON.stringify(shownInPage) === JSON.stringify(shown),
              `${c.name}: each is on the page as its caption and text`);
        const boxes = await page.evaluate(() => Module.dpMessages.map((m) => m.box));
        check(boxes.every((b) => b === !!c.box),
              `${c.name}: ${c.box ? 'a box, through the message box' : 'a notice line'} (${boxes})`);
        const left = await page.evaluate(() => [document.getElementById('password').value,
                                                location.href]);
        check(left[0] === '' && (!c.typed || !left[1].includes(c.typed)),
              `${c.name}: neither the field nor the address holds the password`);
    }
}

async function loose(browser, url) {
    const dir = path.join(scratch, 'sample');
    fs.cpSync(sample, dir, { recursive: true });
    fs.rmSync(path.join(dir, 'data.pak'));
    const page = await openPage(browser, 1000, 800);
    await page.goto(`${url}demoplayer.html?frame=0`);
    if (!check(await waitTitle(page, 'frame 0 done', 120000), 'the archive\'s frame 0 was rendered'))
        return;
    const archive = (await canvasPicture(page)).picture;
    await page.evaluate(() => { document.title = 'picking'; });
    await (await page.$('#pick-folder')).uploadFile(dir);
    if (!check(await waitTitle(page, 'frame 0 done', 120000), 'the folder\'s frame 0 was rendered'))
        return;
    const files = (await canvasPicture(page)).picture;
    const d = compareRgb(files, archive, 0);
    check(d && d.beyond === 0,
          `the loose files' first frame is the archive's (${d ? d.beyond : '?'} pixels differ)`);
}

// A browser that holds sound until a gesture (the test's Chromium lets it start): a new context
// is suspended until the page has been clicked.
function holdSoundUntilAGesture() {
    let clicked = false;
    window.addEventListener('pointerdown', () => { clicked = true; }, true);
    const Real = window.AudioContext;
    window.AudioContext = function (options) {
        const context = new Real(options);
        Object.defineProperty(context, 'state', { get: () => (clicked ? 'running' : 'suspended') });
        return context;
    };
}

// Where sound waits for a gesture the page asks for a click and starts only then; the bar's
// controls reach the player: Pause holds the time, the time bar jumps, Play goes on.
async function controls(browser, url) {
    const waiting = await openPage(browser);
    await waiting.evaluateOnNewDocument(holdSoundUntilAGesture);
    await waiting.goto(`${url}demoplayer.html?t=5000`);
    await waiting.waitForFunction(() => document.querySelector('#prompt.shown'), { timeout: 60000 })
        .catch(() => {});
    const prompt = await waiting.evaluate(() => ({
        shown: !!document.querySelector('#prompt.shown'),
        text: document.getElementById('prompt').textContent,
        started: Module.dpPage.started,
    }));
    check(prompt.shown && /click to start/i.test(prompt.text) && !prompt.started,
          `without a gesture the page asks for a click and waits (${JSON.stringify(prompt)})`);
    await waiting.click('#prompt');
    await waiting.waitForFunction(() => Module.dpPage.started && Module._dp_now_ms() >= 5000,
                                  { timeout: 30000 }).catch(() => {});
    const started = await waiting.evaluate(() => ({
        started: Module.dpPage.started,
        now: Module._dp_now_ms(),
        shown: !!document.querySelector('#prompt.shown'),
    }));
    check(started.started && !started.shown && started.now >= 5000,
          `the click starts it at ?t=5000 (${JSON.stringify(started)})`);
    await waiting.close();

    const page = await openPage(browser);
    await page.goto(`${url}demoplayer.html`);
    await page.waitForFunction(() => Module.dpPage && Module.dpPage.started, { timeout: 60000 });
    const now = () => page.evaluate(() => Module._dp_now_ms());
    const later = (ms) => new Promise((r) => setTimeout(r, ms));
    await page.waitForFunction(() => Module._dp_now_ms() > 300, { timeout: 30000 });
    await page.click('#play');
    // The paused frame shows the time of the click at the next animation frame, which a loaded
    // machine can hold back past any fixed wait: take the time once it has stopped moving.
    let held = await now();
    for (let tries = 0; tries < 60; ++tries) {
        await later(300);
        const t = await now();
        if (t === held) break;
        held = t;
    }
    await later(600);
    check((await now()) === held && (await page.$eval('#play', (b) => b.textContent)) === 'Play',
          `Pause holds the time (${held} ms) and the button offers Play`);
    await page.$eval('#seek', (bar) => {
        bar.value = '20000';
        bar.dispatchEvent(new Event('input'));
        bar.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => Module._dp_now_ms() >= 20000, { timeout: 30000 })
        .catch(() => {});
    const jumped = await now();
    check(jumped >= 20000 && jumped < 20100, `the time bar jumps to 20 s (${jumped} ms)`);
    await page.click('#play');
    await page.waitForFunction((t) => Module._dp_now_ms() > t + 300, { timeout: 30000 }, jumped)
        .catch(() => {});
    check((await now()) > jumped + 300, 'Play goes on from there');
    await page.$eval('#volume', (bar) => {
        bar.value = '0.25';
        bar.dispatchEvent(new Event('input'));
    });
    const gain = await page.evaluate(() =>
        Object.values(Module.dpAudioOutputs || {}).map((o) => o.gain.gain.value));
    check(gain.length === 1 && gain[0] === 0.25, `the volume is the output's gain (${gain})`);
}

const CASES = { frames, trail, audio, ogg, messages, loose, controls };

main(async () => {
    if (!CASES[which]) throw new Error(`no case '${which}' (${Object.keys(CASES).join(', ')})`);
    needWebBuild(buildWeb, ['demoplayer.html', 'demoplayer.js', 'demoplayer.wasm', 'data.pak']);
    const server = await serve([buildWeb]);
    const chromium = await launch(loadPuppeteer(buildWeb), { autoplay: true });
    try {
        await CASES[which](chromium.browser, server.url);
    } finally {
        await chromium.close();
        await server.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
});
