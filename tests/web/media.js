// Reading what the tests compare: PNG pictures (8-bit RGB or RGBA, not interlaced, as the
// capture and Chromium's screenshots write them) into RGBA pixels, and a WAV file's 16-bit
// samples.
'use strict';

const fs = require('fs');
const zlib = require('zlib');

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// {width, height, rgba: Uint8Array} from PNG bytes.
function decodePng(bytes) {
    if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
    let at = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    while (at < bytes.length) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            channels = { 2: 3, 6: 4 }[colour];
            if (depth !== 8 || !channels || interlace) throw new Error('an unexpected PNG kind');
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = rows.subarray(y * stride, (y + 1) * stride);
        const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? out[x - channels] : 0;
            const b = up[x];
            const c = x >= channels ? up[x - channels] : 0;
            const v = line[x];
            out[x] = [v, v + a, v + b, v + ((a + b) >> 1), v + paeth(a, b, c)][filter] & 255;
        }
    }
    const rgba = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        for (let k = 0; k < 3; ++k) rgba[4 * i + k] = rows[i * channels + k];
        rgba[4 * i + 3] = channels === 4 ? rows[i * channels + 3] : 255;
    }
    return { width, height, rgba };
}

// The pixels that differ by more than `tolerance` in a colour channel, and the largest
// difference (alpha is not compared: the page's canvas is composited opaque).
function compareRgb(a, b, tolerance) {
    if (a.width !== b.width || a.height !== b.height) return null;
    let beyond = 0;
    let largest = 0;
    for (let i = 0; i < a.width * a.height; ++i) {
        let worst = 0;
        for (let k = 0; k < 3; ++k)
            worst = Math.max(worst, Math.abs(a.rgba[4 * i + k] - b.rgba[4 * i + k]));
        if (worst > tolerance) beyond += 1;
        largest = Math.max(largest, worst);
    }
    return { beyond, largest, pixels: a.width * a.height };
}

// {rate, channels, samples: Int16Array} of a 16-bit PCM WAV file.
function readWav(file) {
    const bytes = fs.readFileSync(file);
    if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE')
        throw new Error(`${file}: not a WAV file`);
    let at = 12;
    let rate = 0;
    let channels = 0;
    while (at + 8 <= bytes.length) {
        const id = bytes.toString('latin1', at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        if (id === 'fmt ') {
            channels = bytes.readUInt16LE(at + 10);
            rate = bytes.readUInt32LE(at + 12);
            if (bytes.readUInt16LE(at + 22) !== 16) throw new Error(`${file}: not 16-bit`);
        } else if (id === 'data') {
            const body = bytes.subarray(at + 8, at + 8 + size);
            const samples = new Int16Array(body.length >> 1);
            for (let i = 0; i < samples.length; ++i) samples[i] = body.readInt16LE(2 * i);
            return { rate, channels, samples };
        }
        at += 8 + size + (size & 1);
    }
    throw new Error(`${file}: no data chunk`);
}

module.exports = { decodePng, compareRgb, readWav };
