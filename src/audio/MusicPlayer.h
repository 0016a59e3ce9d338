// The presentation's one piece of music: a module (type 1) or a stream (any other type),
// decoded from bytes in memory and played through an injected AudioOutput (not owned; it must
// outlive the player).
//
// The player does not own the music bytes either: the caller keeps them unchanged while a
// piece is loaded (the application never reuses the music file system's reader). No failure
// is reported: no data, bytes no decoder accepts, or an output that did not open leave both
// handles at 0, and play, stop and setPosition then do nothing.
//
// All calls come from the main thread; the output pulls the decoder on its own thread, so
// every change to what it pulls is made under the output's lock. Holding an AudioLock on the
// output around play() and setPosition() makes the start seamless: no frame of the beginning
// slips out before the jump.
//
// jumpTo puts the music exactly where an uninterrupted play from its beginning is after `ms`:
// a stream seeks; a module is rendered forward on a second decoder (outside the lock, so the
// output never starves) and swapped in under the lock, so no old audio sounds after the jump.
#pragma once

#include "audio/MusicDecoder.h"
#include "platform/AudioOutput.h"
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace dp {

class MusicPlayer {
  public:
    static constexpr std::int32_t kModule = 1;
    static constexpr std::int32_t kStream = 2;
    static constexpr std::uint32_t kFlag8Bit = 0x1;
    static constexpr std::uint32_t kFlagMono = 0x2;

    explicit MusicPlayer(AudioOutput& output);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Where the player says what the listener should know (not owned); null: it says nothing.
    void setMessages(MessageLayer* messages) { messages_ = messages; }

    // Opens the output at `sampleRate`; the result shows only in what load returns.
    void initOutput();
    // Starts making the decoder for these bytes (and finding a module's pattern starts) on a
    // worker thread, so that it is ready when load is called with the same bytes and type (the
    // bytes must stay unchanged until then, or until the player goes). Nothing is shown or
    // played until load.
    void prefetch(const void* data, std::int32_t musicType, std::int32_t size);
    // Starts the module library's one-time set-up on a worker thread (warmUpModuleLibrary),
    // once, so that a module's decoder is quick to make: as soon as the script names a module.
    void warmUpModules();
    // Replaces any loaded piece (the output stops and the old decoder is freed first).
    // Returns the new handle, 0 on failure.
    // What the load found wrong with a module (libopenmpt's load warnings, a file shorter than
    // its header declares) is said in one line each, under `name` (the script's music file).
    std::uint32_t load(const void* data, std::int32_t musicType, std::int32_t size,
                       const char* name = nullptr);
    // A module plays on from where it is (its beginning after load); a stream restarts.
    void play();
    // Silences the output; the piece stays loaded.
    void stop();
    // Moves a stream to the sample frame ms * frequency / 1000 (rounded down); a module
    // ignores it.
    void setPosition(std::uint32_t ms);
    // Module or stream: afterwards the output plays what an uninterrupted play from the
    // beginning plays `ms` in (frame ms * rate / 1000, rounded down). `startPlaying` also
    // starts it, in the same step; otherwise playing or not, paused or not, stays as it was.
    void jumpTo(std::uint32_t ms, bool startPlaying = false) {
        prepareJump(ms);
        finishJump(startPlaying);
    }
    // jumpTo in two halves, so that the forward render of a module can run beside other
    // work: prepareJump reads only the music bytes and touches nothing that the output or any
    // other call reads (another thread may run it while the main thread goes on); finishJump,
    // on the main thread after it, makes the prepared position the one that plays.
    void prepareJump(std::uint32_t ms);
    void finishJump(bool startPlaying);
    // Edit mode, set before load: a module is also rendered whole, once, on a thread of its
    // own (the live run's chunks, so the same samples), and once that is done a jump copies
    // from there instead of rendering forward. Modules longer than kMaxRenderedFrames are not.
    // A later load of the same bytes (a reload of an unchanged piece) keeps that render, done
    // or still going; any other load drops it.
    void setKeepModuleRendered(bool keep) { keepModuleRendered_ = keep; }
    static constexpr std::uint64_t kMaxRenderedFrames = std::uint64_t(44100) * 60 * 6;
    // The whole module is rendered and jumps take it from there.
    bool moduleRendered() const { return rendered_.load(std::memory_order_acquire); }
    // Waits for the whole render (tests, benchmarks).
    void waitForModuleRender();

    // --loop: once the piece has played to `toMs` (of its own time) it goes on from `fromMs` in
    // the same pull of the output, without a gap: the output is never left holding what follows
    // the end while the picture catches up. takeLoopWrap tells the switch once, makes the played
    // position count from it and arms the loop again. A jump re-arms it at the new place; toMs
    // at or below fromMs disarms it.
    void setLoop(std::uint32_t fromMs, std::uint32_t toMs);
    bool takeLoopWrap();

    // Where each pattern of the order list begins, in milliseconds from the module's start,
    // ascending; empty for a stream or without music.
    const std::vector<std::int32_t>& patternStartsMs() const { return patternStarts_; }
    // A paused piece keeps its place and the output plays silence.
    void setPaused(bool paused);
    bool paused() const { return source_.paused; }
    // The output's position with its frame counts taken from the last play, jump or resume:
    // frames of the piece (and of the silence after its end) that the device has been given
    // since. Not valid before a play, while paused or without an output.
    AudioPosition playedPosition();
    bool isPlaying() const { return (musicHandle_ != 0 || streamHandle_ != 0) && source_.playing; }

    std::int32_t sampleRate() const { return sampleRate_; }
    std::int32_t type() const { return type_; }
    // The stream as it will be played: 16-bit unless the file holds 8-bit samples, mono or
    // stereo (more channels play as stereo); MP3 frames counted by decoding.
    std::uint32_t lengthBytes() const { return lengthBytes_; }
    std::uint32_t frequency() const { return frequency_; }
    std::uint32_t flags() const { return flags_; }
    std::uint32_t durationSeconds() const { return durationSeconds_; }
    // The bytes of the piece loaded (borrowed from the caller), while musicHandle() or
    // streamHandle() is nonzero.
    std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }
    // Nonzero while a module (or a stream) is loaded.
    std::uint32_t musicHandle() const { return musicHandle_; }
    std::uint32_t streamHandle() const { return streamHandle_; }
    // How many decoders this player made are still alive (a replaced piece must be gone); the
    // count outlives the player, so a holder sees its last decoders go with it.
    const DecoderCount& liveDecoders() const { return liveDecoders_; }

  private:
    // What the output pulls: the decoder while playing, silence otherwise.
    class Source final : public AudioSource {
      public:
        void render(std::int16_t* out, std::int32_t frames) override;
        MusicDecoder* decoder = nullptr;
        bool playing = false;
        bool paused = false;
        // Frames asked for, all told (they advance with the output's pulled count).
        std::int64_t rendered = 0;
        // The loop (setLoop), in output frames of the piece: where the decoder is, where it
        // wraps (0: not armed) and to where; a module's decoder made at the loop's start, or a
        // stream's own frame to seek to.
        std::int64_t position = 0;
        std::int64_t loopEnd = 0;
        std::int64_t loopStart = 0;
        MusicDecoder* loopDecoder = nullptr;
        std::uint64_t loopSeekFrame = 0;
        // The wrap happened (until takeLoopWrap), at this count of frames rendered.
        bool wrapped = false;
        std::int64_t wrapRendered = 0;

      private:
        void wrap(std::int32_t written);
    };

    struct Prepared {
        std::unique_ptr<MusicDecoder> decoder;
        std::vector<std::int32_t> patternStarts;
    };
    struct Prefetch {
        const void* data = nullptr;
        std::int32_t type = 0;
        std::int32_t size = 0;
        std::future<Prepared> prepared;
    };
    void reportWrongKind(std::span<const std::uint8_t> bytes, bool flaggedModule);
    static Prepared prepare(const void* data, std::int32_t musicType, std::int32_t size,
                            std::int32_t rate, const DecoderCount& count);
    bool takePrefetched(const void* data, std::int32_t musicType, std::int32_t size,
                        Prepared& prepared);

    void release();
    // Stops the whole render (if it still runs) and frees it.
    void dropModuleRender();
    void startModuleRender(std::span<const std::uint8_t> bytes, std::uint64_t frames);
    std::uint32_t nextHandle();
    void describeStream(const StreamFormat& format);

    std::int32_t sampleRate_ = 44100;
    std::int32_t type_ = 0;
    std::uint32_t lengthBytes_ = 0;
    std::uint32_t frequency_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t durationSeconds_ = 0;
    std::uint32_t musicHandle_ = 0;
    std::uint32_t streamHandle_ = 0;
    AudioOutput& output_;
    Source source_;
    std::unique_ptr<MusicDecoder> decoder_;
    // The borrowed bytes, for a fresh module decoder at every jump.
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<MusicDecoder> pendingDecoder_;
    std::uint32_t pendingMs_ = 0;
    std::vector<std::int32_t> patternStarts_;
    // The whole module, written by renderThread_ only until rendered_ is set, and the bytes
    // it is rendered from (read by renderThread_, changed only while it does not run).
    std::vector<std::int16_t> renderedModule_;
    std::vector<std::uint8_t> renderedFrom_;
    std::thread renderThread_;
    std::atomic<bool> rendered_{false};
    std::atomic<bool> stopRender_{false};
    bool keepModuleRendered_ = false;
    std::uint32_t lastHandle_ = 0;
    DecoderCount liveDecoders_ = std::make_shared<std::atomic<std::int32_t>>(0);
    std::int64_t playStart_ = 0;
    // source_.rendered when playStart_ was taken.
    std::int64_t playStartRendered_ = 0;
    std::uint32_t loopFromMs_ = 0;
    std::uint32_t loopToMs_ = 0;
    std::unique_ptr<MusicDecoder> loopDecoder_;
    // Arms the loop from the piece's present position (under the output's lock inside).
    void armLoop();
    // playStart_ from the output's pulled count now (under the output's lock).
    void restartPlayedCount();
    Prefetch prefetch_;
    std::future<void> warmUp_;
    MessageLayer* messages_ = nullptr;
};

} // namespace dp
