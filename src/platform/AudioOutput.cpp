/*
 * Stands in for a device by logging open, close, start and stop, and makes samples only when its
 * caller pulls. Pulls reach the source between start and stop on an open output; others yield
 * zeros and leave the source and position alone.
 */
#include "platform/AudioOutput.h"

#include <algorithm>

namespace dp {

bool NullAudioOutput::open(std::int32_t sampleRate, AudioSource* source) {
    calls.push_back("open " + std::to_string(sampleRate));
    if (failOpen) return false;
    source_ = source;
    sampleRate_ = sampleRate;
    open_ = true;
    started_ = false;
    return true;
}

void NullAudioOutput::close() {
    calls.push_back("close");
    source_ = nullptr;
    open_ = false;
    started_ = false;
}

void NullAudioOutput::start() {
    calls.push_back("start");
    if (open_) started_ = true;
}

void NullAudioOutput::stop() {
    calls.push_back("stop");
    started_ = false;
}

void NullAudioOutput::render(std::int16_t* out, std::int32_t frames) {
    if (frames <= 0) return;
    if (clock && open_ && started_) {
        // The stamp comes before the count grows, so frames is the total at the start of this
        // pull: two pulls of 512 give 0, then 512, with pulled at 1024.
        position_.frames = position_.pulled;
        position_.ticks = clock->ticks();
        position_.latencyFrames = latencyFrames;
        position_.valid = true;
        position_.pulled += frames;
    }
    if (open_ && started_ && source_) {
        source_->render(out, frames);
        return;
    }
    std::fill(out, out + std::size_t(frames) * kChannels, std::int16_t(0));
}

std::vector<std::int16_t> NullAudioOutput::render(std::int32_t frames) {
    std::vector<std::int16_t> out(std::size_t(std::max(frames, 0)) * kChannels);
    render(out.data(), frames);
    return out;
}

} // namespace dp
