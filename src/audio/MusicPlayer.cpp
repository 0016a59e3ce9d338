#include "audio/MusicPlayer.h"

#include "core/Threads.h"
#if !defined(__EMSCRIPTEN__)
#include "platform/AudioOutputSdl.h"
#endif

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <system_error>

namespace dp {

namespace {

std::unique_ptr<MusicDecoder> counted(std::unique_ptr<MusicDecoder> decoder,
                                      const DecoderCount& count) {
    if (decoder) decoder->countIn(count);
    return decoder;
}

} // namespace

// A module read in the chunks the device pulls plays exactly as a module read directly.
#if !defined(__EMSCRIPTEN__)
static_assert(SdlAudioOutput::kBufferFrames == kModuleReadFrames);
#endif

void MusicPlayer::Source::render(std::int16_t* out, std::int32_t frames) {
    std::int32_t written = 0;
    if (playing && !paused && decoder) {
        while (loopEnd > 0 && written < frames) {
            if (position >= loopEnd) {
                wrap(written);
                continue;
            }
            const auto want =
                std::int32_t(std::min<std::int64_t>(frames - written, loopEnd - position));
            std::int16_t* at = out + std::size_t(written) * AudioOutput::kChannels;
            const std::int32_t got = std::max(decoder->render(at, want), 0);
            // A piece shorter than the loop is silence up to the loop's end.
            std::fill(at + std::size_t(got) * AudioOutput::kChannels,
                      at + std::size_t(want) * AudioOutput::kChannels, std::int16_t(0));
            written += want;
            position += want;
        }
        // No loop armed, or the rest of the pull after a wrap.
        if (loopEnd <= 0 && written < frames) {
            const std::int32_t got =
                std::max(decoder->render(out + std::size_t(written) * AudioOutput::kChannels,
                                         frames - written),
                         0);
            written += got;
            position += got;
        }
    }
    std::fill(out + std::size_t(written) * AudioOutput::kChannels,
              out + std::size_t(frames) * AudioOutput::kChannels, std::int16_t(0));
    rendered += frames;
}

void MusicPlayer::Source::wrap(std::int32_t written) {
    if (loopDecoder)
        decoder = loopDecoder;
    else
        decoder->seek(loopSeekFrame);
    position = loopStart;
    loopEnd = 0;
    wrapped = true;
    wrapRendered = rendered + written;
}

void MusicPlayer::restartPlayedCount() {
    playStart_ = output_.position().pulled;
    playStartRendered_ = source_.rendered;
}

void MusicPlayer::setLoop(std::uint32_t fromMs, std::uint32_t toMs) {
    loopFromMs_ = fromMs;
    loopToMs_ = toMs;
    armLoop();
}

void MusicPlayer::armLoop() {
    const bool armed = (musicHandle_ != 0 || streamHandle_ != 0) && loopToMs_ > loopFromMs_;
    std::unique_ptr<MusicDecoder> next;
    if (armed && type_ == kModule) {
        const std::uint64_t frame = std::uint64_t(loopFromMs_) * std::uint64_t(sampleRate_) / 1000;
        if (moduleRendered()) {
            next = counted(openPcmDecoder(renderedModule_, frame, sampleRate_), liveDecoders_);
        } else {
            next = counted(
                openModuleDecoder(std::span<const std::uint8_t>(bytes_, size_), sampleRate_),
                liveDecoders_);
            if (next) next->advance(frame);
        }
    }
    {
        AudioLock lock(output_);
        source_.loopDecoder = next.get();
        source_.loopEnd = 0;
        if (armed && (type_ != kModule || next)) {
            source_.loopStart = std::int64_t(loopFromMs_) * sampleRate_ / 1000;
            source_.loopEnd = std::int64_t(loopToMs_) * sampleRate_ / 1000;
            source_.loopSeekFrame = std::uint64_t(loopFromMs_) * frequency_ / 1000;
        }
        loopDecoder_.swap(next);
    }
    // The loop decoder replaced goes here, outside the lock.
}

bool MusicPlayer::takeLoopWrap() {
    std::unique_ptr<MusicDecoder> old;
    {
        AudioLock lock(output_);
        if (!source_.wrapped) return false;
        source_.wrapped = false;
        // The played position counts from the wrap's frame.
        playStart_ += source_.wrapRendered - playStartRendered_;
        playStartRendered_ = source_.wrapRendered;
        if (source_.decoder == loopDecoder_.get()) {
            old = std::move(decoder_);
            decoder_ = std::move(loopDecoder_);
        }
        source_.loopDecoder = nullptr;
    }
    old.reset();
    armLoop();
    return true;
}

MusicPlayer::MusicPlayer(AudioOutput& output) : output_(output) {}

MusicPlayer::~MusicPlayer() {
    dropModuleRender();
    output_.close();
    source_.decoder = nullptr;
}

void MusicPlayer::waitForModuleRender() {
    if (renderThread_.joinable()) renderThread_.join();
}

void MusicPlayer::dropModuleRender() {
    stopRender_.store(true, std::memory_order_relaxed);
    waitForModuleRender();
    stopRender_.store(false, std::memory_order_relaxed);
    rendered_.store(false, std::memory_order_release);
    renderedModule_ = {};
    renderedFrom_ = {};
}

// The whole module, from a copy of its bytes: the render never reads the caller's, so it may
// go on (or stay) across a load of the same piece.
void MusicPlayer::startModuleRender(std::span<const std::uint8_t> bytes, std::uint64_t frames) {
    renderedFrom_.assign(bytes.begin(), bytes.end());
    auto render = [this, frames] {
        std::unique_ptr<MusicDecoder> whole =
            counted(openModuleDecoder(renderedFrom_, sampleRate_), liveDecoders_);
        if (!whole) return;
        // Room for the length the library tells and a chunk more; a module that plays on
        // past that is not kept (jumps then render forward, as without the copy).
        const std::uint64_t room = frames + 2 * std::uint64_t(kModuleReadFrames);
        renderedModule_.resize(std::size_t(room) * 2);
        std::uint64_t done = 0;
        for (;;) {
            if (done + kModuleReadFrames > room || stopRender_.load(std::memory_order_relaxed)) {
                renderedModule_ = {};
                return;
            }
            const std::int32_t got =
                whole->render(renderedModule_.data() + 2 * done, kModuleReadFrames);
            done += std::uint64_t(std::max(got, 0));
            if (got < kModuleReadFrames) break;
        }
        renderedModule_.resize(std::size_t(done) * 2);
        rendered_.store(true, std::memory_order_release);
    };
    if constexpr (kThreadsAvailable)
        renderThread_ = std::thread(render);
    else
        render();
}

void MusicPlayer::initOutput() {
    output_.open(sampleRate_, &source_);
}

std::uint32_t MusicPlayer::nextHandle() {
    ++lastHandle_;
    if (lastHandle_ == 0) ++lastHandle_;
    return lastHandle_;
}

void MusicPlayer::release() {
    output_.stop();
    {
        AudioLock lock(output_);
        source_.decoder = nullptr;
        source_.playing = false;
        source_.loopDecoder = nullptr;
        source_.loopEnd = 0;
        source_.wrapped = false;
    }
    decoder_.reset();
    loopDecoder_.reset();
    // All three read the old bytes (and the copy plays from the rendered module).
    pendingDecoder_.reset();
    // The whole render reads bytes of its own: the next load keeps it when it is of the same
    // piece (a reload), else drops it.
}

void MusicPlayer::describeStream(const StreamFormat& format) {
    frequency_ = format.frequency;
    flags_ = (format.eightBit ? kFlag8Bit : 0) | (format.channels == 1 ? kFlagMono : 0);
    const std::uint64_t channels = (flags_ & kFlagMono) ? 1 : 2;
    const std::uint64_t bytesPerSample = (flags_ & kFlag8Bit) ? 1 : 2;
    const std::uint64_t bytes = format.frames * channels * bytesPerSample;
    lengthBytes_ =
        std::uint32_t(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t bytesPerSecond = channels * bytesPerSample * frequency_;
    durationSeconds_ = bytesPerSecond ? std::uint32_t(lengthBytes_ / bytesPerSecond) : 0;
}

// Music the script's flag names as the other kind plays as silence: every run says so (a
// capture, a live run), in one line. Only bytes the flagged decoder refused are tried again.
void MusicPlayer::reportWrongKind(std::span<const std::uint8_t> bytes, bool flaggedModule) {
    const std::unique_ptr<MusicDecoder> other =
        counted(flaggedModule ? openStreamDecoder(bytes, sampleRate_)
                              : openModuleDecoder(bytes, sampleRate_),
                liveDecoders_);
    if (!other || !messages_) return;
    messages_->notice(formatMessage(
        "the music is a %s, but the script's music line says %s: it plays as silence (write %s)",
        flaggedModule ? "stream" : "module", flaggedModule ? "module (yes)" : "stream (no)",
        flaggedModule ? "no" : "yes"));
}

// The decoder, and for a module where its patterns begin: both read only the bytes.
MusicPlayer::Prepared MusicPlayer::prepare(const void* data, std::int32_t musicType,
                                           std::int32_t size, std::int32_t rate,
                                           const DecoderCount& count) {
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                              std::size_t(size));
    const bool module = musicType == kModule;
    Prepared made;
    made.decoder =
        counted(module ? openModuleDecoder(bytes, rate) : openStreamDecoder(bytes, rate), count);
    if (made.decoder && module) made.patternStarts = modulePatternStartsMs(bytes);
    return made;
}

void MusicPlayer::prefetch(const void* data, std::int32_t musicType, std::int32_t size) {
    Prepared dropped;
    takePrefetched(nullptr, 0, 0, dropped);
    if (!data || size <= 0) return;
    // Without threads load decodes the piece itself, as it does when no thread can be had.
    if (!kThreadsAvailable) return;
    prefetch_.data = data;
    prefetch_.type = musicType;
    prefetch_.size = size;
    try {
        prefetch_.prepared = std::async(std::launch::async, prepare, data, musicType, size,
                                        sampleRate_, liveDecoders_);
    } catch (const std::system_error&) {
        prefetch_ = {}; // no thread to be had: load decodes as it always did
    }
}

void MusicPlayer::warmUpModules() {
    if (!kThreadsAvailable || warmUp_.valid()) return;
    try {
        warmUp_ = std::async(std::launch::async, [] {
            lowerStartupHelperPriority();
            warmUpModuleLibrary();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first module's opening pays, as it always did.
    }
}

// True with what was made ahead (no decoder when the bytes were refused) for exactly these
// bytes; a prefetch for anything else is waited for and dropped.
bool MusicPlayer::takePrefetched(const void* data, std::int32_t musicType, std::int32_t size,
                                 Prepared& prepared) {
    prepared = {};
    if (!prefetch_.prepared.valid()) return false;
    Prepared made = prefetch_.prepared.get();
    const bool same =
        prefetch_.data == data && prefetch_.type == musicType && prefetch_.size == size;
    prefetch_ = {};
    if (same) prepared = std::move(made);
    return same;
}

std::uint32_t MusicPlayer::load(const void* data, std::int32_t musicType, std::int32_t size,
                                const char* name) {
    type_ = musicType;
    if (musicHandle_ != 0 || streamHandle_ != 0) release();
    musicHandle_ = 0;
    streamHandle_ = 0;
    Prepared ready;
    const bool prefetched = takePrefetched(data, musicType, size, ready);
    if (!data || size <= 0 || !output_.isOpen()) return 0;

    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                              std::size_t(size));
    const bool module = type_ == kModule;
    Prepared made =
        prefetched ? std::move(ready) : prepare(data, musicType, size, sampleRate_, liveDecoders_);
    decoder_ = std::move(made.decoder);
    if (!decoder_) {
        reportWrongKind(bytes, module);
        return 0;
    }
    if (messages_)
        for (const std::string& line : decoder_->loadWarnings())
            messages_->notice(
                formatMessage("%s: %s", name && *name ? name : "the music", line.c_str()));
    bytes_ = bytes.data();
    size_ = bytes.size();
    if (!module) describeStream(decoder_->format());
    {
        AudioLock lock(output_);
        source_.decoder = decoder_.get();
        source_.playing = false;
        source_.paused = false;
        source_.position = 0;
        source_.loopEnd = 0;
        source_.loopDecoder = nullptr;
        source_.wrapped = false;
    }
    loopDecoder_.reset();
    patternStarts_ = std::move(made.patternStarts);
    const std::uint64_t frames = decoder_->format().frames;
    if (module && keepModuleRendered_ && frames <= kMaxRenderedFrames) {
        // The same bytes render the same samples: a reload of an unchanged piece keeps them.
        if (!std::equal(renderedFrom_.begin(), renderedFrom_.end(), bytes.begin(), bytes.end())) {
            dropModuleRender();
            startModuleRender(bytes, frames);
        }
    } else {
        dropModuleRender();
    }
    (module ? musicHandle_ : streamHandle_) = nextHandle();
    output_.start();
    return module ? musicHandle_ : streamHandle_;
}

void MusicPlayer::play() {
    if (musicHandle_ == 0 && streamHandle_ == 0) return;
    AudioLock lock(output_);
    if (type_ != kModule) decoder_->seek(0);
    source_.playing = true;
    source_.position = 0;
    // The next pull begins with the piece's first frame.
    restartPlayedCount();
}

AudioPosition MusicPlayer::playedPosition() {
    AudioPosition position = output_.position();
    if (!source_.playing || source_.paused || !output_.isOpen()) position.valid = false;
    position.frames -= playStart_;
    position.pulled -= playStart_;
    return position;
}

void MusicPlayer::stop() {
    if (musicHandle_ == 0 && streamHandle_ == 0) return;
    output_.stop();
}

void MusicPlayer::setPosition(std::uint32_t ms) {
    if ((musicHandle_ == 0 && streamHandle_ == 0) || type_ == kModule) return;
    const std::uint64_t frame = std::uint64_t(ms) * frequency_ / 1000;
    AudioLock lock(output_);
    decoder_->seek(frame);
    source_.position = std::int64_t(ms) * sampleRate_ / 1000;
}

void MusicPlayer::prepareJump(std::uint32_t ms) {
    pendingMs_ = ms;
    if (type_ != kModule || musicHandle_ == 0) return;
    const std::uint64_t frame = std::uint64_t(ms) * std::uint64_t(sampleRate_) / 1000;
    if (moduleRendered()) {
        pendingDecoder_ =
            counted(openPcmDecoder(renderedModule_, frame, sampleRate_), liveDecoders_);
        return;
    }
    pendingDecoder_ =
        counted(openModuleDecoder(std::span<const std::uint8_t>(bytes_, size_), sampleRate_),
                liveDecoders_);
    if (pendingDecoder_) pendingDecoder_->advance(frame);
}

void MusicPlayer::finishJump(bool startPlaying) {
    if (musicHandle_ == 0 && streamHandle_ == 0) return;
    std::unique_ptr<MusicDecoder> fresh = std::move(pendingDecoder_);
    {
        AudioLock lock(output_);
        if (type_ != kModule) {
            decoder_->seek(std::uint64_t(pendingMs_) * frequency_ / 1000);
        } else if (fresh) {
            source_.decoder = fresh.get();
            decoder_.swap(fresh);
        }
        if (startPlaying) source_.playing = true;
        source_.position = std::int64_t(pendingMs_) * sampleRate_ / 1000;
        source_.wrapped = false;
        // The next pull begins at the new place.
        restartPlayedCount();
    }
    // The replaced decoder goes here, outside the lock; the loop from the new place.
    fresh.reset();
    if (loopToMs_ > 0) armLoop();
}

void MusicPlayer::setPaused(bool paused) {
    AudioLock lock(output_);
    // Resumed, the next pull goes on from where the pause left the piece.
    if (source_.paused && !paused) restartPlayedCount();
    source_.paused = paused;
}

} // namespace dp
