/*
 * Plays an AudioSource through Web Audio, with the state split between the C++ object and a
 * JavaScript record kept under the object's address. The processor node's handler calls the
 * exported function, which forwards to pull(); that renders into buffer_ and returns its address,
 * and the handler turns the samples into the node's float channels. Both sides hold a started
 * flag, which start() and stop() set together. The record must be removed before the object dies,
 * because the handler holds its raw address.
 */
#include "platform/AudioOutputWeb.h"

#include "platform/MessageBox.h"

#include <emscripten.h>

#include <algorithm>

// The processor node calls back through this export (the page's JavaScript holds the output's
// address, not a table entry of ours).
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* dp_audio_output_pull(dp::AudioOutputWeb* self,
                                                                         std::int32_t frames) {
    // The address comes back from the page unchecked, so it must belong to a live output; close()
    // sees to that by clearing the handler.
    return self->pull(frames);
}

namespace dp {

namespace {

// clang-format off
// The page's outputs by address. A context that cannot start yet is resumed by the first
// gesture; the listeners stay until every context runs.
EM_JS(int, dp_web_audio_open, (void* self, int rate, int frames), {
    const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Ctx) return 0;
    let context;
    try { context = new Ctx({ sampleRate: rate, latencyHint: 'playback' }); } catch (e) {
        // A browser may refuse the context, for example for a sample rate it does not support; the
        // 0 makes open() fail with a notice.
        console.error('audio: ' + e);
        return 0;
    }
    const node = context.createScriptProcessor(frames, 0, 2);
    const gain = context.createGain();
    const output = { context: context, node: node, gain: gain, started: false };
    node.onaudioprocess = function(event) {
        const out = event.outputBuffer;
        const left = out.getChannelData(0);
        const right = out.getChannelData(1);
        // Silence is written first, so a stopped output, or frames beyond n, play as zeros.
        left.fill(0);
        right.fill(0);
        if (!output.started) return;
        const n = Math.min(out.length, frames);
        // The pull returns a byte address, and halving it gives the index into HEAP16: address
        // 4096 is element 2048. HEAP16 is read only after the call, because memory growth during a
        // render replaces that view.
        const at = _dp_audio_output_pull(self, n) >> 1;
        const samples = HEAP16.subarray(at, at + 2 * n);
        for (let i = 0; i < n; ++i) {
            // Scales 16-bit samples to Web Audio's range: -32768 becomes -1 and 32767 lands just
            // below 1.
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
        const tap = Module.dpAudioTap;
        // Sized from the context's actual rate, two samples per frame: 500 ms at 44100 Hz is 22050
        // frames, so 44100 samples.
        if (tap && !tap.samples)
            tap.samples = new Int16Array(2 * Math.round(tap.ms * context.sampleRate / 1000));
        if (tap && tap.filled < tap.samples.length) {
            // The last copy is cut to the room left. Once the tap is full the test above fails, so
            // onfull runs once per filling.
            const take = Math.min(samples.length, tap.samples.length - tap.filled);
            tap.samples.set(samples.subarray(0, take), tap.filled);
            tap.filled += take;
            if (tap.filled === tap.samples.length && tap.onfull) tap.onfull(tap);
        }
    };
    node.connect(gain);
    gain.connect(context.destination);
    const outputs = Module.dpAudioOutputs || (Module.dpAudioOutputs = {});
    outputs[self] = output;
    if (!Module.dpResumeAudio) {
        // Installed once per page. It looks the outputs up at each call, so it also covers those
        // opened later.
        Module.dpResumeAudio = function() {
            const all = Object.values(Module.dpAudioOutputs || {});
            return Promise.all(all.map(function(o) {
                return o.context.state === 'suspended' ? o.context.resume() : null;
            }));
        };
        const events = ['pointerdown', 'keydown', 'touchend'];
        const onGesture = function() {
            Module.dpResumeAudio().then(function() {
                const all = Object.values(Module.dpAudioOutputs || {});
                if (all.every(function(o) { return o.context.state === 'running'; }))
                    events.forEach(function(e) { document.removeEventListener(e, onGesture, true); });
            });
        };
        if (typeof document !== 'undefined')
            events.forEach(function(e) { document.addEventListener(e, onGesture, true); });
    }
    return 1;
});

EM_JS(void, dp_web_audio_close, (void* self), {
    const outputs = Module.dpAudioOutputs || {};
    const output = outputs[self];
    if (!output) return;
    output.node.onaudioprocess = null;
    output.node.disconnect();
    output.gain.disconnect();
    output.context.close();
    delete outputs[self];
});

EM_JS(void, dp_web_audio_run, (void* self, int started), {
    const output = (Module.dpAudioOutputs || {})[self];
    if (!output) return;
    output.started = !!started;
    if (started && output.context.state === 'suspended') output.context.resume();
});

EM_JS(void, dp_web_audio_gain, (void* self, float gain), {
    const output = (Module.dpAudioOutputs || {})[self];
    if (output) output.gain.gain.value = gain;
});
// clang-format on

} // namespace

bool AudioOutputWeb::open(std::int32_t sampleRate, AudioSource* source) {
    close();
    // Sized for the largest pull, 4096 frames of two samples, so rendering never has to grow it.
    buffer_.assign(std::size_t(kBufferFrames) * kChannels, 0);
    if (!dp_web_audio_open(this, sampleRate, kBufferFrames)) {
        if (messages) messages->notice("no output (no Web Audio); playing without music", "audio");
        return false;
    }
    source_ = source;
    open_ = true;
    started_ = false;
    position_.latencyFrames = kBufferFrames;
    // Each open builds a new gain node at full volume, so the remembered volume has to be applied
    // again.
    dp_web_audio_gain(this, gain_);
    return true;
}

void AudioOutputWeb::close() {
    if (!open_) return;
    dp_web_audio_close(this);
    open_ = false;
    started_ = false;
    source_ = nullptr;
}

void AudioOutputWeb::start() {
    started_ = open_;
    if (open_) dp_web_audio_run(this, 1);
}

void AudioOutputWeb::stop() {
    started_ = false;
    if (open_) dp_web_audio_run(this, 0);
}

void AudioOutputWeb::setGain(float gain) {
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    if (open_) dp_web_audio_gain(this, gain_);
}

const std::int16_t* AudioOutputWeb::pull(std::int32_t frames) {
    // Keeps a render within buffer_, whatever count the page passes.
    frames = std::clamp(frames, 0, kBufferFrames);
    if (clock && started_) {
        // Taken before pulled advances, so the stamp names the first frame of this buffer. A
        // stopped output neither stamps nor counts, and its frame position stands still through
        // the silence.
        position_.frames = position_.pulled;
        position_.ticks = clock->ticks();
        position_.valid = true;
    }
    if (started_) position_.pulled += frames;
    if (started_ && source_ && frames > 0)
        source_->render(buffer_.data(), frames);
    else
        std::fill(buffer_.begin(), buffer_.end(), std::int16_t(0));
    return buffer_.data();
}

} // namespace dp
