// The page around the player, linked in front of the program (--pre-js), so it sees the
// module's file system and heap. It loads the bundled sample into /data, reads the address's
// modes (?t=MS, ?frame=MS[&fps=N], ?audio=MS), shows the desktop's messages, and drives the
// player through the entry's dp_* functions. A picked data.pak or folder goes into a fresh
// in-memory folder; the password is read from its field, handed over once and wiped.
(function () {
    'use strict';
    const $ = (id) => document.getElementById(id);
    const params = new URLSearchParams(location.search);
    // A mode's number: a whole number of milliseconds, or null when absent or malformed.
    const number = (name) => {
        const v = params.get(name);
        return v !== null && /^\d{1,9}$/.test(v) ? Number(v) : null;
    };
    const mode = params.has('frame') ? 'frame' : params.has('audio') ? 'audio' : 'play';
    const page = { mode, opened: null, picks: 0, duration: 0, playing: false, started: false };
    Module.dpPage = page;
    Module.dpTimes = {};

    // Keys typed into the page's fields are theirs. The player takes its keys (Space, Escape,
    // the arrows, Tab) on the window before anyone else; this listener is there first and keeps
    // them from it, so a password may hold a space and Escape in the field ends nothing.
    const typing = (t) => t && (t.tagName === 'TEXTAREA' ||
                               (t.tagName === 'INPUT' && /^(text|password)$/.test(t.type)));
    for (const type of ['keydown', 'keyup', 'keypress']) {
        window.addEventListener(type, (e) => {
            if (!typing(e.target)) return;
            e.stopImmediatePropagation();
            if (type === 'keydown' && e.key === 'Enter' && e.target.id === 'password' &&
                page.lastPick)
                openPick(page.lastPick);
        }, true);
    }

    Module.canvas = $('canvas');
    Module.print = (text) => console.log(text);
    // The reporter's one-line notices ("demoplayer: ...", "audio: ...") are what the desktop
    // says on stderr without a box: the page shows them too. Other lines (a checker's
    // diagnostics) stay in the console.
    Module.printErr = (text) => {
        console.error(text);
        const notice = /^(demoplayer|audio): (.*)$/.exec(text);
        if (notice) showMessage(notice[1], notice[2], 'notice', text);
    };
    Module.setStatus = () => {};
    if (mode === 'frame') document.body.classList.add('frame');

    // --- messages: the desktop's box, in the page ---------------------------------------------
    // Every message as the desktop's stderr has it: "CAPTION: text" on one line.
    Module.dpMessages = [];
    const asLine = (caption, text) => `${caption}: ${text}`.replace(/[\r\n]/g, ' ');
    Module.dpShowMessage = function (caption, text, icon) {
        // The reporter wrote the box's line just before: it is the box, not a notice.
        const last = $('messages').lastElementChild;
        if (last && last.dataset.line === asLine(caption, text) && last.classList.contains('notice')) {
            last.remove();
            Module.dpMessages.pop();
        }
        showMessage(caption, text, icon || '', asLine(caption, text));
    };

    function showMessage(caption, text, kind, line) {
        Module.dpMessages.push({ caption, text, line, box: kind !== 'notice' });
        const box = document.createElement('div');
        box.dataset.line = line;
        box.className = 'message ' + kind;
        box.setAttribute('role', 'alertdialog');
        const head = document.createElement('div');
        head.className = 'caption';
        head.textContent = caption;
        const body = document.createElement('div');
        body.className = 'text';
        body.textContent = text;
        const ok = document.createElement('button');
        ok.textContent = 'OK';
        ok.onclick = () => {
            box.remove();
            focusPicture();
        };
        box.append(head, body, ok);
        $('messages').append(box);
    }

    function status(text) {
        $('status').textContent = text || '';
    }

    function focusPicture() {
        if (document.activeElement && document.activeElement !== Module.canvas)
            document.activeElement.blur();
        Module.canvas.focus({ preventScroll: true });
    }

    // --- calling the entry ---------------------------------------------------------------------
    // A string on the program's stack for the length of one call, zeroed afterwards (the
    // password must not stay in the heap).
    function withString(text, use) {
        const top = stackSave();
        const size = lengthBytesUTF8(text) + 1;
        const at = stackAlloc(size);
        stringToUTF8(text, at, size);
        try {
            return use(at);
        } finally {
            HEAPU8.fill(0, at, at + size);
            stackRestore(top);
        }
    }

    // Opens a folder of the in-memory file system; the field's password (or the build's own for
    // the bundled sample, given as an empty one) is passed once and the field wiped.
    function open(folder, password) {
        const failed = withString(folder, (f) => withString(password, (p) => Module._dp_open(f, p)));
        if (failed) return false;
        page.opened = folder;
        $('play').disabled = false;
        return true;
    }

    // What the player knows once a presentation runs: its size and length.
    function learnPresentation() {
        page.duration = Module._dp_duration_ms();
        const seek = $('seek');
        seek.max = String(Math.max(0, page.duration));
        seek.disabled = page.duration <= 0;
        fitPicture();
    }

    // --- the picture keeps its shape -----------------------------------------------------------
    function fitPicture() {
        const w = Module._dp_width ? Module._dp_width() : 0;
        const h = Module._dp_height ? Module._dp_height() : 0;
        if (w <= 0 || h <= 0) return;
        const canvas = Module.canvas;
        if (mode === 'frame') {
            canvas.style.width = w + 'px';
            canvas.style.height = h + 'px';
            return;
        }
        const room = $('stage').getBoundingClientRect();
        const scale = Math.min(room.width / w, room.height / h);
        canvas.style.width = Math.max(1, Math.floor(w * scale)) + 'px';
        canvas.style.height = Math.max(1, Math.floor(h * scale)) + 'px';
    }
    window.addEventListener('resize', fitPicture);

    // --- controls ------------------------------------------------------------------------------
    const clock = (ms) => {
        const s = Math.max(0, ms) / 1000;
        const m = Math.floor(s / 60);
        const rest = (s - 60 * m).toFixed(1).padStart(4, '0');
        return `${m}:${rest}`;
    };

    function setPlaying(playing) {
        page.playing = playing;
        $('play').textContent = playing ? 'Pause' : 'Play';
        if (page.started) Module._dp_pause(playing ? 0 : 1);
    }

    let seeking = false;
    function tick() {
        if (page.started) {
            const now = Module._dp_now_ms();
            if (!seeking) $('seek').value = String(now);
            $('time').textContent = `${clock(now)} / ${clock(page.duration)}`;
        }
        requestAnimationFrame(tick);
    }

    function start(atMs) {
        $('prompt').classList.remove('shown');
        if (Module.dpResumeAudio) Module.dpResumeAudio();
        const failed = Module._dp_play(atMs) !== 0;
        page.started = !failed;
        if (failed) {
            $('play').disabled = true;
            status('Open a data.pak or a folder to play it.');
            return false;
        }
        learnPresentation();
        setPlaying(true);
        focusPicture();
        // The loop draws at the next animation frame; the one after it sees the picture.
        requestAnimationFrame(() => requestAnimationFrame(() => {
            if (Module.dpTimes.firstPicture === undefined)
                Module.dpTimes.firstPicture = performance.now();
        }));
        return true;
    }

    // Audio needs a gesture: the first click starts the presentation with its sound.
    function promptToStart(atMs) {
        const prompt = $('prompt');
        prompt.classList.add('shown');
        prompt.onclick = () => start(atMs);
    }

    function wireControls() {
        $('play').onclick = () => {
            if (!page.started) start(0);
            else setPlaying(!page.playing);
            focusPicture();
        };
        const seek = $('seek');
        seek.addEventListener('input', () => {
            seeking = true;
            if (page.started) Module._dp_seek(Number(seek.value));
        });
        seek.addEventListener('change', () => {
            seeking = false;
            focusPicture();
        });
        const volume = $('volume');
        volume.addEventListener('input', () => Module._dp_set_volume(Number(volume.value)));
        volume.addEventListener('change', focusPicture);
        $('fullscreen').onclick = toggleFullscreen;
        document.addEventListener('fullscreenchange', () => {
            $('player').classList.toggle('fullscreen', document.fullscreenElement !== null);
            fitPicture();
        });
        let hide = 0;
        $('player').addEventListener('pointermove', () => {
            $('player').classList.add('pointer');
            clearTimeout(hide);
            hide = setTimeout(() => $('player').classList.remove('pointer'), 2000);
        });
        // The desktop's Alt+Enter; the picture's own keys (F12, Space, Escape) are the
        // window's, and a focused control must not take Space from it.
        document.addEventListener('keydown', (e) => {
            if (e.key === 'Enter' && e.altKey) {
                e.preventDefault();
                toggleFullscreen();
            }
        }, true);
        requestAnimationFrame(tick);
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else $('player').requestFullscreen().catch(() => {});
        focusPicture();
    }

    // --- opening another presentation ----------------------------------------------------------
    // Files as [{path: 'sub/name', file: File}] under the picked folder's root.
    async function writePick(files) {
        const folder = `/open-${++page.picks}`;
        FS.mkdir(folder);
        // No destructuring: emscripten's minifier (3.1.6) drops it at -O2, and the loop's head
        // with it.
        for (const pick of files) {
            const path = pick.path;
            const file = pick.file;
            const parts = path.split('/').filter((p) => p && p !== '.' && p !== '..');
            if (parts.length === 0) continue;
            let dir = folder;
            for (const part of parts.slice(0, -1)) {
                dir += '/' + part;
                if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
            }
            const bytes = new Uint8Array(await file.arrayBuffer());
            FS.writeFile(dir + '/' + parts[parts.length - 1], bytes);
        }
        return folder;
    }

    function removeFolder(folder) {
        if (!folder || folder === '/data' || !FS.analyzePath(folder).exists) return;
        for (const name of FS.readdir(folder)) {
            if (name === '.' || name === '..') continue;
            const path = folder + '/' + name;
            if (FS.isDir(FS.stat(path).mode)) removeFolder(path);
            else FS.unlink(path);
        }
        FS.rmdir(folder);
    }

    // A folder picked or dropped whole has its own name in front of every path: the
    // presentation is what is inside it.
    function stripCommonFolder(files) {
        const first = files.length ? files[0].path.split('/')[0] : '';
        const all = first && files.every((f) => f.path.startsWith(first + '/'));
        return all ? files.map((f) => ({ path: f.path.slice(first.length + 1), file: f.file })) : files;
    }

    async function openPick(files) {
        page.lastPick = files;
        const previous = page.opened;
        if (page.pickFolder) removeFolder(page.pickFolder);
        const folder = await writePick(stripCommonFolder(files));
        page.pickFolder = folder;
        const field = $('password');
        const password = field.value;
        field.value = '';
        $('messages').replaceChildren();
        Module.dpMessages = [];
        if (page.started) Module._dp_pause(1);
        const gesture = page.started;
        page.started = false;
        const opened = open(folder, password);
        if (opened && previous && previous !== folder) removeFolder(previous);
        if (opened) page.pickFolder = null;
        if (mode === 'frame') {
            renderFrame(opened);
            return;
        }
        if (mode === 'audio') {
            renderAudio(opened);
            return;
        }
        if (!opened) return;
        // A picked file is a gesture: the sound may start at once.
        if (gesture || audioMayStart()) {
            if (start(0)) page.lastPick = null;
        } else {
            promptToStart(0);
        }
    }

    async function entryFiles(entry, prefix, out) {
        if (entry.isFile) {
            const file = await new Promise((ok, fail) => entry.file(ok, fail));
            out.push({ path: prefix + entry.name, file });
            return;
        }
        const reader = entry.createReader();
        for (;;) {
            const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
            if (batch.length === 0) break;
            for (const child of batch) await entryFiles(child, prefix + entry.name + '/', out);
        }
    }

    function wireOpening() {
        const fromInput = (input) => () => {
            const files = Array.from(input.files, (file) => ({
                path: file.webkitRelativePath || file.name,
                file,
            }));
            input.value = '';
            if (files.length) openPick(files);
        };
        $('pick-files').addEventListener('change', fromInput($('pick-files')));
        $('pick-folder').addEventListener('change', fromInput($('pick-folder')));
        const drop = $('drop');
        document.addEventListener('dragover', (e) => {
            e.preventDefault();
            drop.classList.add('shown');
        });
        document.addEventListener('dragleave', (e) => {
            if (e.relatedTarget === null) drop.classList.remove('shown');
        });
        document.addEventListener('drop', async (e) => {
            e.preventDefault();
            drop.classList.remove('shown');
            const entries = Array.from(e.dataTransfer.items || [], (i) =>
                i.webkitGetAsEntry ? i.webkitGetAsEntry() : null);
            const files = [];
            if (entries.length && entries.every((x) => x)) {
                for (const entry of entries) await entryFiles(entry, '', files);
            } else {
                for (const file of e.dataTransfer.files) files.push({ path: file.name, file });
            }
            if (files.length) openPick(files);
        });
    }

    // --- the address's modes -------------------------------------------------------------------
    // The stepped frame of the sample, or of what is picked or dropped afterwards (the page's
    // inputs stay usable while hidden), each time with the title saying it is there.
    function renderFrame(opened) {
        const ms = number('frame') || 0;
        const fps = number('fps') || 60;
        if (!opened || Module._dp_render_frame(ms, fps) !== 0) {
            document.title = `frame ${ms} failed`;
            return;
        }
        fitPicture();
        document.title = `frame ${ms} done`;
    }

    function frameMode() {
        wireOpening();
        renderFrame(open('/data', ''));
    }

    // Renders the music as the capture has it, then plays it through Web Audio and keeps what
    // the output sent: Module.dpAudioRendered and Module.dpAudioTap.samples, both interleaved
    // stereo 16-bit. The sample's, or that of what is picked or dropped afterwards, each time
    // with the title saying it is there.
    function renderAudio(opened) {
        const ms = number('audio') || 0;
        Module.dpAudioRendered = null;
        Module.dpAudioTap = null;
        if (!opened) {
            document.title = `audio ${ms} failed`;
            return;
        }
        if (Module._dp_render_audio) {
            const frames = Module._dp_render_audio(ms);
            const at = Module._dp_audio_samples() >> 1;
            Module.dpAudioRendered = HEAP16.slice(at, at + 2 * Math.max(0, frames));
        }
        Module.dpAudioTap = {
            ms,
            samples: null,
            filled: 0,
            onfull: () => {
                Module._dp_pause(1);
                document.title = `audio ${ms} done`;
            },
        };
        if (!start(0)) document.title = `audio ${ms} failed`;
    }

    function audioMode() {
        wireOpening();
        renderAudio(open('/data', ''));
    }

    function playMode() {
        wireControls();
        wireOpening();
        const at = number('t') || 0;
        if (!open('/data', '')) {
            status('Open a data.pak or a folder to play it.');
            return;
        }
        status('');
        if (audioMayStart()) start(at);
        else promptToStart(at);
    }

    // Whether this browser lets the page's sound start without a gesture (a site the viewer
    // allowed, a test's browser): a new context then runs at once.
    function audioMayStart() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return true;
        const probe = new Context();
        const running = probe.state === 'running';
        probe.close();
        return running;
    }

    // --- start-up: the sample's data.pak first, then the program ------------------------------
    Module.preRun = Module.preRun || [];
    Module.preRun.push(() => {
        addRunDependency('dp-sample');
        fetch('data.pak')
            .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.status))))
            .then((data) => {
                FS.mkdir('/data');
                FS.writeFile('/data/data.pak', new Uint8Array(data));
            })
            .catch((e) => console.error(`demoplayer: the bundled sample could not be loaded (${e.message})`))
            .finally(() => {
                Module.dpTimes.dataLoaded = performance.now();
                removeRunDependency('dp-sample');
            });
    });
    Module.postRun = Module.postRun || [];
    Module.postRun.push(() => {
        status('');
        if (mode === 'frame') frameMode();
        else if (mode === 'audio') audioMode();
        else playMode();
    });
})();
