// Decoders that turn the music bytes into what the output plays: interleaved 16-bit stereo
// frames at the output rate.
//
// - Modules (MOD, S3M, XM, IT and everything else libopenmpt reads): rendered without dither
//   and stopped at the song's end, so the output is repeatable and has no fade tail. The
//   library's output depends on how many frames each read asks for, so a module is always read
//   in whole chunks of kModuleReadFrames from its beginning, whoever pulls it and in what
//   sizes: a live run, a capture and a module advanced to a time all play the same samples.
// - Streams: Ogg Vorbis through libvorbisfile (its seek is sample-exact), everything else that
//   libsndfile reads (WAV, FLAC, MP3, Ogg Opus, ...) through libsndfile's virtual I/O. Mono is
//   played on both sides, more than two channels play their front left and right; other rates
//   are resampled linearly. MP3 lengths are counted by decoding once at open, since a file
//   without a LAME tag over-reports its length.
//
// The bytes are borrowed: the caller keeps them unchanged while the decoder exists. Opening
// reads and allocates; render and seek do neither beyond the libraries' own buffers, so they
// may run on the audio thread. Bad bytes make open return null.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

// A stream as it describes itself, in its own terms.
struct StreamFormat {
    std::uint32_t frequency = 0;
    std::int32_t channels = 0;
    bool eightBit = false;
    std::uint64_t frames = 0;
};

// The chunk a module is read in; the live output pulls the same size, so a live run asks the
// library for exactly what it always did.
inline constexpr std::int32_t kModuleReadFrames = 1024;

// How many of one owner's decoders are alive. A decoder counted in it leaves the count when it
// is destroyed, on whatever thread; the owner and its decoders share it, so it outlives both.
using DecoderCount = std::shared_ptr<std::atomic<std::int32_t>>;

class MusicDecoder {
  public:
    MusicDecoder() = default;
    virtual ~MusicDecoder();
    MusicDecoder(const MusicDecoder&) = delete;
    MusicDecoder& operator=(const MusicDecoder&) = delete;

    // Writes up to `frames` stereo frames at the output rate; fewer only at the end.
    virtual std::int32_t render(std::int16_t* out, std::int32_t frames) = 0;
    // Moves to sample frame `frame` of the music's own rate (past the end: at the end).
    virtual void seek(std::uint64_t frame) = 0;
    // From where it stands, plays `frames` output frames and throws them away: afterwards it
    // renders exactly what an uninterrupted render renders after them. For a module on a fresh
    // decoder this is the only exact way to a time (the library's own seek lands on row starts
    // and does not rebuild sounding notes); a stream seeks exactly instead.
    virtual void advance(std::uint64_t frames);

    const StreamFormat& format() const { return format_; }
    // What the load found wrong with the bytes, one line each: for a module libopenmpt's own
    // load warnings and a file shorter than its header declares; empty for a stream.
    const std::vector<std::string>& loadWarnings() const { return loadWarnings_; }

    // Counts this decoder in `count` (instead of any count it was in) until it is destroyed.
    void countIn(DecoderCount count);

  protected:
    StreamFormat format_;
    std::vector<std::string> loadWarnings_;

  private:
    DecoderCount count_;
};

std::unique_ptr<MusicDecoder> openModuleDecoder(std::span<const std::uint8_t> bytes,
                                                std::int32_t outputRate);
// libopenmpt's load warnings as lines to show: each line of its `warnings` metadata, then each
// line its log gave while loading that is not among them, each marked "libopenmpt: ".
std::vector<std::string> moduleWarningLines(std::string_view warnings,
                                            std::span<const std::string> logged);
// Plays interleaved stereo frames held in memory (borrowed: they stay unchanged while it
// exists), from `startFrame` on.
std::unique_ptr<MusicDecoder> openPcmDecoder(std::span<const std::int16_t> stereo,
                                             std::uint64_t startFrame, std::int32_t rate);

// Where each pattern of a module's order list begins, in milliseconds, ascending and without
// repeats (what a jump by one pattern lands on). Empty for bytes that are no module.
std::vector<std::int32_t> modulePatternStartsMs(std::span<const std::uint8_t> bytes);

// Makes libopenmpt do its one-time set-up (the tables its mixer computes on the first module
// of a process, most of a small module's opening), silently and without a module.
void warmUpModuleLibrary();
std::unique_ptr<MusicDecoder> openStreamDecoder(std::span<const std::uint8_t> bytes,
                                                std::int32_t outputRate);

} // namespace dp
