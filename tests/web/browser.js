// What every browser test shares: a static server on 127.0.0.1 at a free port, Debian's
// Chromium started headless with the software GL renderer and a fresh profile, and small
// waits. puppeteer-core comes from the web build's folder (./setup.sh web installs it there).
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const CHROMIUM = process.env.DP_CHROMIUM || '/usr/bin/chromium';

function loadPuppeteer(buildWeb) {
    const where = path.resolve(buildWeb, 'node_modules', 'puppeteer-core');
    return require(where);
}

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Serves the files of `roots` (first match wins) read-only; resolves to {url, close}.
function serve(roots) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        for (const root of roots) {
            const file = path.resolve(root, '.' + name);
            if (!file.startsWith(path.resolve(root) + path.sep)) continue;
            let stat;
            try {
                stat = fs.statSync(file);
            } catch {
                continue;
            }
            if (!stat.isFile()) continue;
            response.writeHead(200, {
                'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                'Content-Length': stat.size,
                'Cache-Control': 'no-store',
            });
            fs.createReadStream(file).pipe(response);
            return;
        }
        response.writeHead(404).end();
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            resolve({
                url: `http://127.0.0.1:${port}/`,
                close: () => new Promise((done) => server.close(done)),
            });
        });
    });
}

// Starts Chromium; `autoplay` lets audio start without a gesture. Resolves to {browser, close}.
async function launch(puppeteer, { autoplay = false } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dp-chromium-'));
    const args = [
        '--headless=new',
        '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${profile}`,
    ];
    if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
    // Chromium's sandbox refuses to start as root.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        args,
        ignoreDefaultArgs: ['--headless'],
        protocolTimeout: 120000,
    });
    return {
        browser,
        close: async () => {
            await browser.close().catch(() => {});
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

// A page whose console lines are kept (and echoed with DP_WEB_VERBOSE=1).
async function openPage(browser, width = 800, height = 600) {
    const page = await browser.newPage();
    page.lines = [];
    page.on('console', (m) => {
        page.lines.push(m.text());
        if (process.env.DP_WEB_VERBOSE) console.log('  page: ' + m.text());
    });
    page.on('pageerror', (e) => page.lines.push('pageerror: ' + e.message));
    await page.setViewport({ width, height });
    return page;
}

let failures = 0;

function check(ok, what) {
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
    if (!ok) failures += 1;
    return ok;
}

// Runs `body` and exits 0 when every check held, 1 otherwise, 77 to skip (ctest's SKIP_RETURN_CODE).
function main(body) {
    body()
        .then(() => process.exit(failures === 0 ? 0 : 1))
        .catch((e) => {
            console.error(e && e.stack ? e.stack : String(e));
            process.exit(1);
        });
}

// Ends the test as skipped (exit 77), with the reason on the line after "...: Skipped" as
// googletest writes it, which CI's check of the reasons reads. Where DP_WEB_REQUIRED=1 asks
// for the browser tests, a missing web build fails instead.
function skip(why) {
    const required = process.env.DP_WEB_REQUIRED === '1';
    console.log(`${path.basename(process.argv[1])}: ${required ? 'Failed' : 'Skipped'}`);
    console.log(why);
    process.exit(required ? 1 : 77);
}

// Skips (or fails, as above) unless the web build's folder has `files`.
function needWebBuild(buildWeb, files) {
    for (const f of ['node_modules/puppeteer-core', ...files])
        if (!fs.existsSync(path.join(buildWeb, f)))
            skip(`the web build is not there: no ${f} in ${buildWeb} (./setup.sh web makes it)`);
}

module.exports = { loadPuppeteer, serve, launch, openPage, check, main, skip, needWebBuild };
