/*
 * Turns module files, audio streams and ready samples into 16-bit stereo frames behind one
 * interface; the openers choose the implementation and return null when they cannot play what they
 * are given. Modules are rendered by libopenmpt straight at the output rate. Streams pass through
 * a shared layer that pulls frames in the file's own layout from libvorbisfile or libsndfile,
 * picks two channels and interpolates to the output rate. The stream decoders read the caller's
 * bytes in place, so those must outlive them. A seek counts frames at the format's frequency,
 * while render and advance count output frames.
 */
#include "audio/MusicDecoder.h"

#include "audio/ModuleExtent.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dp {

namespace {

// Rates outside this range are refused: 0 would never advance the resampler, absurd ones
// would make one audio callback decode for seconds.
constexpr std::uint32_t kMaxFrequency = 1000000;

// The borrowed music bytes with a read position, shared by both stream libraries' callbacks.
struct MemoryBytes {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;

    // Copies what is left when less than count remains and returns the number of bytes copied. A
    // position past the end counts as nothing left, which keeps the unsigned subtraction from
    // wrapping.
    std::uint64_t read(void* out, std::uint64_t count) {
        const std::uint64_t left = position < size ? size - position : 0;
        const std::uint64_t n = std::min(count, left);
        if (n > 0) std::memcpy(out, data + position, n);
        position += n;
        return n;
    }
    // Positions past the end are allowed (reads there return nothing), as with a file.
    bool seek(std::int64_t offset, int whence) {
        std::int64_t base = 0;
        if (whence == SEEK_CUR) base = std::int64_t(position);
        if (whence == SEEK_END) base = std::int64_t(size);
        // Refuses a target before the first byte and leaves the position where it was. With 100
        // bytes and SEEK_END, an offset of -100 lands on byte 0 and -101 fails.
        if (offset < -base) return false;
        position = std::uint64_t(base + offset);
        return true;
    }
};

// ---- modules -------------------------------------------------------------------------------

class ModuleDecoder final : public MusicDecoder {
  public:
    // Takes ownership of the module, which the destructor releases. The chunk holds two samples
    // for each frame, while filled_ and position_ count frames, hence the factors of 2 wherever
    // the buffer is indexed.
    ModuleDecoder(openmpt_module* module, std::int32_t outputRate)
        : module_(module), outputRate_(outputRate), chunk_(std::size_t(kModuleReadFrames) * 2, 0) {
        // The library renders at the output rate itself, so no resampler is involved and the
        // frames counted by format_.frames and seek are output frames.
        format_.frequency = std::uint32_t(outputRate);
        format_.channels = 2;
        // A length the library cannot give (none, or a song without end: infinity) stays
        // unknown, 0, as a length past any count of frames does.
        const double frames = openmpt_module_get_duration_seconds(module) * outputRate;
        format_.frames = frames > 0 && frames < 0x1p63 ? std::uint64_t(frames) : 0;
    }
    ~ModuleDecoder() override { openmpt_module_destroy(module_); }
    void takeLoadWarnings(std::vector<std::string> lines) { loadWarnings_ = std::move(lines); }

    // Hands out frames from the chunk and refills it when it is used up, so the library is asked
    // for the same block size however many frames the caller wants. A result below frames means
    // that the song has ended.
    std::int32_t render(std::int16_t* out, std::int32_t frames) override {
        std::int32_t written = 0;
        while (written < frames) {
            if (position_ == filled_ && !readChunk()) break;
            const std::int32_t n = std::min(frames - written, filled_ - position_);
            std::copy_n(chunk_.data() + 2 * std::size_t(position_), 2 * std::size_t(n),
                        out + 2 * std::size_t(written));
            position_ += n;
            written += n;
        }
        handedOut_ += std::uint64_t(written);
        return written;
    }
    void seek(std::uint64_t frame) override {
        openmpt_module_set_position_seconds(module_, double(frame) / outputRate_);
        // The library may land on a nearby row instead of the exact time. What is left of the old
        // chunk belongs to the former position and is dropped, and ended_ is cleared so that a
        // song that had finished can play again. From here handedOut_ no longer tells the place in
        // the song, which sought_ records for advance.
        position_ = filled_ = 0;
        ended_ = false;
        sought_ = true;
    }
    void advance(std::uint64_t frames) override {
        // Past the song's end (its length, plus a second for the length's rounding) nothing
        // would come: the way there is not rendered.
        if (!sought_ && format_.frames > 0 &&
            handedOut_ + frames > format_.frames + std::uint64_t(outputRate_)) {
            // With the chunk emptied as well, render gives nothing until a seek. At 48000 Hz and a
            // length of 480000 frames, this is reached once the total would pass 528000.
            ended_ = true;
            position_ = filled_ = 0;
            return;
        }
        // Walks through the chunks as render does, only without copying, so the next render goes
        // on with the very samples it would have given had the skipped ones been played.
        while (frames > 0) {
            if (position_ == filled_ && !readChunk()) return;
            const std::int32_t n =
                std::int32_t(std::min<std::uint64_t>(frames, std::uint64_t(filled_ - position_)));
            position_ += n;
            handedOut_ += std::uint64_t(n);
            frames -= std::uint64_t(n);
        }
    }

  private:
    bool readChunk() {
        if (ended_) return false;
        filled_ = std::int32_t(openmpt_module_read_interleaved_stereo(
            module_, outputRate_, std::size_t(kModuleReadFrames), chunk_.data()));
        position_ = 0;
        // A short read marks the end at once, and the library is not asked again. The frames it
        // did give are still played, because ended_ is looked at only when the chunk is used up.
        ended_ = filled_ < kModuleReadFrames;
        return filled_ > 0;
    }

    openmpt_module* module_;
    std::int32_t outputRate_;
    // The chunk last read from the library and how much of it has been handed out.
    std::vector<std::int16_t> chunk_;
    std::int32_t filled_ = 0;
    std::int32_t position_ = 0;
    bool ended_ = false;
    // Frames handed out from the song's start; a seek leaves it unknown.
    std::uint64_t handedOut_ = 0;
    bool sought_ = false;
};

// ---- streams: channel mapping and resampling shared by both libraries ----------------------

class StreamDecoder : public MusicDecoder {
  public:
    std::int32_t render(std::int16_t* out, std::int32_t frames) final;
    void seek(std::uint64_t frame) final;

  protected:
    static constexpr std::int32_t kChunkFrames = 1024;
    // The value 1 in fixed point with 32 fraction bits: one whole source frame.
    static constexpr std::uint64_t kOne = std::uint64_t(1) << 32;

    // Called by open once format_ is known; allocates the decode buffer.
    void prepare(std::int32_t outputRate, std::int32_t leftChannel, std::int32_t rightChannel) {
        // The buffer is sized by the channel count, so format_ must be filled in first. Both
        // nextFrame and the decoders' own skipping and counting write into it.
        chunk_.assign(std::size_t(kChunkFrames) * std::size_t(format_.channels), 0);
        leftChannel_ = leftChannel;
        rightChannel_ = rightChannel;
        // kMaxFrequency is below 2 to the 20th, so the shifted value fits 64 bits. A 22050 Hz file
        // played at 44100 Hz gets half of kOne, a 96000 Hz file at 48000 Hz twice kOne. The output
        // rate must be above zero, which openStreamDecoder checks.
        step_ = (std::uint64_t(format_.frequency) << 32) / std::uint64_t(outputRate);
    }
    // Reads up to `frames` frames in the stream's own channel layout; 0 at the end.
    virtual std::int32_t readNative(std::int16_t* out, std::int32_t frames) = 0;
    // Moves to `frame` (< format_.frames). May use scratch() while it works.
    virtual void seekNative(std::uint64_t frame) = 0;
    // Discards `frames` frames by decoding them: exact wherever decoding from the start is.
    void skipNative(std::uint64_t frames) {
        while (frames > 0) {
            const std::int32_t want = std::int32_t(std::min<std::uint64_t>(frames, kChunkFrames));
            const std::int32_t got = readNative(chunk_.data(), want);
            if (got <= 0) return;
            frames -= std::uint64_t(got);
        }
    }
    std::int16_t* scratch() { return chunk_.data(); }

  private:
    bool nextFrame(std::int16_t (&frame)[2]);

    std::vector<std::int16_t> chunk_;
    std::int32_t chunkFrames_ = 0;
    std::int32_t chunkPosition_ = 0;
    std::int32_t leftChannel_ = 0;
    std::int32_t rightChannel_ = 0;
    // Source frames per output frame and the position between `current_` and `next_`, both
    // with 32 fraction bits. At equal rates the phase stays 0 and frames pass through unchanged.
    std::uint64_t step_ = kOne;
    std::uint64_t phase_ = 0;
    std::int16_t current_[2] = {};
    std::int16_t next_[2] = {};
    // False until render has loaded the first two source frames into current_ and next_; a seek
    // clears it so that they are loaded afresh from the new position.
    bool primed_ = false;
    // False once the source has run out. next_ then repeats current_, so the last frame is held
    // instead of fading towards something that does not exist.
    bool haveNext_ = false;
    bool ended_ = false;
};

// Gives the next source frame reduced to the two chosen channels, refilling the chunk when it is
// used up. On false the frame is left untouched, which is why render fills next_ itself at the
// end. A read error looks the same as the end here.
bool StreamDecoder::nextFrame(std::int16_t (&frame)[2]) {
    if (chunkPosition_ == chunkFrames_) {
        chunkFrames_ = std::max(readNative(chunk_.data(), kChunkFrames), 0);
        chunkPosition_ = 0;
        if (chunkFrames_ == 0) return false;
    }
    const std::int16_t* source = chunk_.data() + std::size_t(chunkPosition_) * format_.channels;
    frame[0] = source[leftChannel_];
    frame[1] = source[rightChannel_];
    ++chunkPosition_;
    return true;
}

// Resamples by linear interpolation between two neighbouring source frames. The state lives in
// members, so the output does not depend on how the caller divides its requests. A result below
// frames means that the stream has ended.
std::int32_t StreamDecoder::render(std::int16_t* out, std::int32_t frames) {
    if (!primed_) {
        primed_ = true;
        // An empty stream ends here with nothing written. A stream of a single frame has no next
        // one and plays that frame held.
        ended_ = !nextFrame(current_);
        haveNext_ = !ended_ && nextFrame(next_);
        if (!haveNext_) std::copy(current_, current_ + 2, next_);
    }
    std::int32_t written = 0;
    while (written < frames && !ended_) {
        const std::int64_t fraction = std::int64_t(phase_);
        for (int c = 0; c < 2; ++c) {
            // Widened to 64 bits: the difference needs 17 bits and the fraction 32, so their
            // product fits. Between 100 and 200 with the phase at one half, the delta of 100 adds
            // 50 and the sample is 150.
            const std::int64_t delta = std::int64_t(next_[c]) - current_[c];
            out[2 * written + c] = std::int16_t(current_[c] + ((delta * fraction) >> 32));
        }
        ++written;
        phase_ += step_;
        // Moves on by whole source frames. Below one source frame per output frame this often does
        // not run at all; at a step of 2 it runs twice and every second source frame is passed
        // over.
        while (phase_ >= kOne) {
            phase_ -= kOne;
            // The held last frame has now had its full share of the output. Two source frames at
            // equal rates therefore give two output frames, and at half a step they give four.
            if (!haveNext_) {
                ended_ = true;
                break;
            }
            std::copy(next_, next_ + 2, current_);
            haveNext_ = nextFrame(next_);
            if (!haveNext_) std::copy(current_, current_ + 2, next_);
        }
    }
    return written;
}

void StreamDecoder::seek(std::uint64_t frame) {
    chunkFrames_ = 0;
    chunkPosition_ = 0;
    phase_ = 0;
    primed_ = false;
    // primed_ is set although nothing was loaded: otherwise render would fetch frames from
    // wherever the library still stands and play on. A stream with no frames ends here for every
    // target.
    if (frame >= format_.frames) {
        ended_ = true;
        primed_ = true;
        return;
    }
    ended_ = false;
    // The libraries work in source frames, so the resampler restarts exactly on this frame with a
    // phase of 0.
    seekNative(frame);
    chunkFrames_ = 0;
    chunkPosition_ = 0;
}

// ---- streams through libvorbisfile ---------------------------------------------------------

std::size_t vorbisRead(void* out, std::size_t size, std::size_t count, void* source) {
    // Follows the contract of fread: the result counts whole items, not bytes, and the size is
    // checked because it is the divisor.
    if (size == 0) return 0;
    return std::size_t(static_cast<MemoryBytes*>(source)->read(out, std::uint64_t(size) * count) /
                       size);
}
int vorbisSeek(void* source, ogg_int64_t offset, int whence) {
    // vorbisfile expects 0 or -1 as fseek gives, unlike sndSeek below, which returns the new
    // position.
    return static_cast<MemoryBytes*>(source)->seek(offset, whence) ? 0 : -1;
}
long vorbisTell(void* source) {
    return long(static_cast<MemoryBytes*>(source)->position);
}

// The right channel in Vorbis order (L C R for three channels and for five and more).
std::int32_t vorbisRightChannel(std::int32_t channels) {
    // Mono feeds the same source channel to both output sides.
    if (channels == 1) return 0;
    if (channels == 3 || (channels >= 5 && channels <= 8)) return 2;
    return 1;
}

class VorbisDecoder final : public StreamDecoder {
  public:
    static std::unique_ptr<MusicDecoder> open(std::span<const std::uint8_t> bytes,
                                              std::int32_t outputRate) {
        // The library keeps the address of bytes_ and calls back through it for as long as the
        // stream is open, so the decoder is put on the heap first and never moved.
        std::unique_ptr<VorbisDecoder> decoder(new VorbisDecoder(bytes));
        // There is no close callback, since the bytes are borrowed and nothing has to be closed.
        const ov_callbacks callbacks = {vorbisRead, vorbisSeek, nullptr, vorbisTell};
        // On failure vorbisfile has already cleared the handle.
        if (ov_open_callbacks(&decoder->bytes_, &decoder->file_, nullptr, 0, callbacks) < 0)
            return nullptr;
        // Set before the checks below, so that a stream refused by them is still cleared by the
        // destructor.
        decoder->isOpen_ = true;
        const vorbis_info* info = ov_info(&decoder->file_, -1);
        const ogg_int64_t total = ov_pcm_total(&decoder->file_, -1);
        if (!info || info->channels < 1 || info->rate < 1 || info->rate > long(kMaxFrequency) ||
            total < 0)
            return nullptr;
        decoder->format_.frequency = std::uint32_t(info->rate);
        decoder->format_.channels = info->channels;
        decoder->format_.frames = std::uint64_t(total);
        decoder->prepare(outputRate, 0, vorbisRightChannel(info->channels));
        return decoder;
    }
    ~VorbisDecoder() override {
        if (isOpen_) ov_clear(&file_);
    }

  protected:
    std::int32_t readNative(std::int16_t* out, std::int32_t frames) override {
        const int frameBytes = 2 * format_.channels;
        std::int32_t got = 0;
        int holes = 0;
        // ov_read often returns fewer bytes than asked for, so it is called until the request is
        // filled or the stream stops. A count below frames is therefore a sign of the end or of an
        // error.
        while (got < frames) {
            int link = 0;
            const long n = ov_read(&file_, reinterpret_cast<char*>(out + got * format_.channels),
                                   (frames - got) * frameBytes, 0, 2, 1, &link);
            // A hole is a gap in the data, after which decoding can go on. Up to 15 of them are
            // passed over in one call; the sixteenth falls through to the next test, being
            // negative, and ends the read.
            if (n == OV_HOLE && ++holes < 16) continue;
            if (n <= 0) break;
            // A chained stream whose next part has another layout ends the music here.
            const vorbis_info* info = ov_info(&file_, link);
            // The block just decoded is in the other layout, so it is not added to got and the
            // caller never looks at it.
            if (!info || info->channels != format_.channels ||
                std::uint32_t(info->rate) != format_.frequency)
                break;
            got += std::int32_t(n / frameBytes);
        }
        return got;
    }
    void seekNative(std::uint64_t frame) override {
        // If the library cannot seek, the stream is rewound to its first byte and decoded up to
        // the wanted frame, which is slower but arrives at the same place.
        if (ov_pcm_seek(&file_, ogg_int64_t(frame)) != 0) {
            ov_raw_seek(&file_, 0);
            skipNative(frame);
        }
    }

  private:
    explicit VorbisDecoder(std::span<const std::uint8_t> bytes) {
        bytes_.data = bytes.data();
        bytes_.size = bytes.size();
    }

    MemoryBytes bytes_;
    OggVorbis_File file_ = {};
    bool isOpen_ = false;
};

// ---- streams through libsndfile ------------------------------------------------------------

sf_count_t sndLength(void* source) {
    return sf_count_t(static_cast<MemoryBytes*>(source)->size);
}
sf_count_t sndSeek(sf_count_t offset, int whence, void* source) {
    auto* bytes = static_cast<MemoryBytes*>(source);
    if (!bytes->seek(offset, whence)) return -1;
    return sf_count_t(bytes->position);
}
sf_count_t sndRead(void* out, sf_count_t count, void* source) {
    if (count <= 0) return 0;
    return sf_count_t(static_cast<MemoryBytes*>(source)->read(out, std::uint64_t(count)));
}
// SF_VIRTUAL_IO has a slot for writing, but the file is opened for reading only; it reports that
// nothing was written.
sf_count_t sndWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t sndTell(void* source) {
    return sf_count_t(static_cast<MemoryBytes*>(source)->position);
}

class SndfileDecoder final : public StreamDecoder {
  public:
    static std::unique_ptr<MusicDecoder> open(std::span<const std::uint8_t> bytes,
                                              std::int32_t outputRate) {
        std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder(bytes));
        SF_VIRTUAL_IO io = {sndLength, sndSeek, sndRead, sndWrite, sndTell};
        // libsndfile wants the format field zero when it opens a file for reading and fills in the
        // rest.
        SF_INFO info = {};
        decoder->file_ = sf_open_virtual(&io, SFM_READ, &info, &decoder->bytes_);
        if (!decoder->file_) return nullptr;
        if (info.channels < 1 || info.samplerate < 1 ||
            std::uint32_t(info.samplerate) > kMaxFrequency)
            return nullptr;
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        decoder->format_.frequency = std::uint32_t(info.samplerate);
        decoder->format_.channels = info.channels;
        decoder->format_.eightBit = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
        decoder->format_.frames = std::uint64_t(std::max<sf_count_t>(info.frames, 0));
        const auto [left, right] = decoder->frontChannels();
        // Has to come before the counting below, which decodes into the buffer allocated here.
        decoder->prepare(outputRate, left, right);

        const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
        decoder->seekByDecoding_ = mpeg;
        // For MPEG files and those without a usable length, the whole file is decoded once to
        // count its frames, so opening a long one takes time. Counting leaves the stream at its
        // end; a file that cannot be rewound would play nothing and is refused.
        if (mpeg || info.frames <= 0 || info.frames == SF_COUNT_MAX) {
            decoder->format_.frames = decoder->countFrames();
            if (sf_seek(decoder->file_, 0, SEEK_SET) != 0) return nullptr;
        }
        return decoder;
    }
    ~SndfileDecoder() override {
        if (file_) sf_close(file_);
    }

  protected:
    std::int32_t readNative(std::int16_t* out, std::int32_t frames) override {
        return std::int32_t(std::max<sf_count_t>(sf_readf_short(file_, out, frames), 0));
    }
    void seekNative(std::uint64_t frame) override {
        // The library's seek is accepted only if it reports exactly the wanted frame. Any other
        // answer leads to the rewind and decoding below, as MPEG files do from the start.
        if (!seekByDecoding_ && sf_seek(file_, sf_count_t(frame), SEEK_SET) == sf_count_t(frame))
            return;
        // The library's MP3 seek goes through the VBR table of contents and lands thousands
        // of frames off; decoding from the start lands exactly.
        if (sf_seek(file_, 0, SEEK_SET) == 0) skipNative(frame);
    }

  private:
    explicit SndfileDecoder(std::span<const std::uint8_t> bytes) {
        bytes_.data = bytes.data();
        bytes_.size = bytes.size();
    }

    // Leaves the stream at its end, so the caller has to rewind before playing.
    std::uint64_t countFrames() {
        std::uint64_t frames = 0;
        for (;;) {
            const std::int32_t got = readNative(scratch(), kChunkFrames);
            if (got <= 0) return frames;
            frames += std::uint64_t(got);
        }
    }

    // The front left and right of a multichannel file where the file names them, else the
    // first two channels.
    std::pair<std::int32_t, std::int32_t> frontChannels() {
        const std::int32_t channels = format_.channels;
        if (channels == 1) return {0, 0};
        std::vector<int> map(std::size_t(channels), 0);
        std::int32_t left = 0;
        std::int32_t right = 1;
        // A side that the map does not name keeps its default, and the last match counts when
        // several channels carry the same name. A map of centre, left, right gives channels 1 and
        // 2.
        if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       int(map.size() * sizeof(int))) == SF_TRUE) {
            for (std::int32_t c = 0; c < channels; ++c) {
                if (map[c] == SF_CHANNEL_MAP_LEFT || map[c] == SF_CHANNEL_MAP_FRONT_LEFT) left = c;
                if (map[c] == SF_CHANNEL_MAP_RIGHT || map[c] == SF_CHANNEL_MAP_FRONT_RIGHT)
                    right = c;
            }
        }
        return {left, right};
    }

    MemoryBytes bytes_;
    SNDFILE* file_ = nullptr;
    bool seekByDecoding_ = false;
};

bool startsWith(std::span<const std::uint8_t> bytes, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

} // namespace

MusicDecoder::~MusicDecoder() {
    if (count_) --*count_;
}

void MusicDecoder::countIn(DecoderCount count) {
    // The former counter is released before the new one is taken, so a decoder is counted in one
    // place at most. Passing the same counter again leaves it unchanged, and a null one takes the
    // decoder out of the count.
    if (count_) --*count_;
    count_ = std::move(count);
    if (count_) ++*count_;
}

// Skips by rendering into a scratch buffer and dropping the result. The stream decoders rely on
// this: their resampler phase moves on just as in playback, which a seek to a whole source frame
// would not preserve.
void MusicDecoder::advance(std::uint64_t frames) {
    std::int16_t scratch[2 * 512];
    while (frames > 0) {
        const std::int32_t want = std::int32_t(std::min<std::uint64_t>(frames, 512));
        const std::int32_t got = render(scratch, want);
        if (got <= 0) return;
        frames -= std::uint64_t(got);
    }
}

namespace {

void collectLogLine(const char* message, void* user) {
    if (message && *message) static_cast<std::vector<std::string>*>(user)->emplace_back(message);
}

// libopenmpt's `warnings` and our own measure of the file against its header.
std::vector<std::string> moduleLoadWarnings(openmpt_module* module,
                                            const std::vector<std::string>& logged,
                                            std::span<const std::uint8_t> bytes) {
    const char* text = openmpt_module_get_metadata(module, "warnings");
    std::vector<std::string> lines = moduleWarningLines(text ? text : "", logged);
    // The text belongs to the library's allocator and must go back to it, but only after the lines
    // have been copied out of it.
    if (text) openmpt_free_string(text);
    std::string truncated = moduleTruncationText(bytes);
    if (!truncated.empty()) lines.push_back(std::move(truncated));
    return lines;
}

} // namespace

std::vector<std::string> moduleWarningLines(std::string_view warnings,
                                            std::span<const std::string> logged) {
    std::vector<std::string> lines;
    while (!warnings.empty()) {
        // The last line may lack its newline; the end of the text then stands in for it. Empty
        // lines are dropped.
        const std::size_t end = std::min(warnings.find('\n'), warnings.size());
        if (end > 0) lines.push_back("libopenmpt: " + std::string(warnings.substr(0, end)));
        warnings.remove_prefix(std::min(end + 1, warnings.size()));
    }
    // The metadata's lines carry their level ("warning: TEXT"); the log's do not.
    const std::size_t given = lines.size();
    for (const std::string& line : logged) {
        const auto same = [&](const std::string& w) { return w.ends_with(": " + line); };
        if (std::none_of(lines.begin(), lines.begin() + std::ptrdiff_t(given), same))
            lines.push_back("libopenmpt: " + line);
    }
    return lines;
}

std::unique_ptr<MusicDecoder> openModuleDecoder(std::span<const std::uint8_t> bytes,
                                                std::int32_t outputRate) {
    if (bytes.empty() || outputRate <= 0) return nullptr;
    // No dither and a hard stop at the song's end: the same bytes give the same samples.
    const openmpt_module_initial_ctl ctls[] = {
        {"play.at_end", "stop"}, {"dither", "0"}, {nullptr, nullptr}};
    std::vector<std::string> logged;
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), collectLogLine, &logged, openmpt_error_func_ignore, nullptr,
        nullptr, nullptr, ctls);
    if (!module) return nullptr;
    // From here the decoder owns the module; the plain pointer is used once more to read its
    // warnings.
    auto decoder = std::make_unique<ModuleDecoder>(module, outputRate);
    decoder->takeLoadWarnings(moduleLoadWarnings(module, logged, bytes));
    return decoder;
}

namespace {

// Plays interleaved stereo samples that are already decoded. It borrows them, so they must outlive
// it, and it does no resampling: the rate is only reported in the format.
class PcmDecoder final : public MusicDecoder {
  public:
    PcmDecoder(std::span<const std::int16_t> stereo, std::uint64_t startFrame, std::int32_t rate)
        : stereo_(stereo) {
        format_.frequency = std::uint32_t(rate);
        format_.channels = 2;
        format_.frames = stereo.size() / 2;
        // position_ is held at or below the frame count here and in seek, so the subtraction in
        // render cannot wrap. Starting past the end gives a decoder that is already finished.
        position_ = std::min<std::uint64_t>(startFrame, format_.frames);
    }
    std::int32_t render(std::int16_t* out, std::int32_t frames) override {
        const std::uint64_t n =
            std::min<std::uint64_t>(std::uint64_t(std::max(frames, 0)), format_.frames - position_);
        std::copy_n(stereo_.data() + 2 * position_, 2 * n, out);
        position_ += n;
        return std::int32_t(n);
    }
    void seek(std::uint64_t frame) override {
        position_ = std::min<std::uint64_t>(frame, format_.frames);
    }
    // Nothing has to be decoded on the way, so skipping is just a change of position.
    void advance(std::uint64_t frames) override { seek(position_ + frames); }

  private:
    std::span<const std::int16_t> stereo_;
    std::uint64_t position_ = 0;
};

} // namespace

std::unique_ptr<MusicDecoder> openPcmDecoder(std::span<const std::int16_t> stereo,
                                             std::uint64_t startFrame, std::int32_t rate) {
    if (rate <= 0) return nullptr;
    return std::make_unique<PcmDecoder>(stereo, startFrame, rate);
}

std::vector<std::int32_t> modulePatternStartsMs(std::span<const std::uint8_t> bytes) {
    std::vector<std::int32_t> starts;
    if (bytes.empty()) return starts;
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, nullptr, nullptr, nullptr);
    if (!module) return starts;
    const std::int32_t patterns = openmpt_module_get_num_patterns(module);
    const std::int32_t orders = openmpt_module_get_num_orders(module);
    for (std::int32_t order = 0; order < orders; ++order) {
        // Skip and end markers name no pattern.
        const std::int32_t pattern = openmpt_module_get_order_pattern(module, order);
        if (pattern < 0 || pattern >= patterns) continue;
        // Moving to row 0 of an order returns the time at which the library places it, so the
        // starts are found without rendering the song.
        const double seconds = openmpt_module_set_position_order_row(module, order, 0);
        // The bound keeps the milliseconds within 32 bits: 2147483 seconds make 2147483000, just
        // below the largest value.
        if (seconds >= 0 && seconds < 2147483.0)
            starts.push_back(std::int32_t(std::lround(seconds * 1000)));
    }
    openmpt_module_destroy(module);
    // The times follow the order list, which need not be the order of playing, and several entries
    // may share a time; callers get them ascending and without repeats.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

void warmUpModuleLibrary() {
    // The library sets up its tables before it looks at the bytes: a few that are no module
    // pay for that alone.
    const std::uint8_t none[64] = {};
    openmpt_module* module = openmpt_module_create_from_memory2(
        none, sizeof none, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
        nullptr, nullptr, nullptr);
    if (module) openmpt_module_destroy(module);
}

std::unique_ptr<MusicDecoder> openStreamDecoder(std::span<const std::uint8_t> bytes,
                                                std::int32_t outputRate) {
    if (bytes.empty() || outputRate <= 0) return nullptr;
    // Vorbis goes to vorbisfile, whose seek is exact; other Ogg codecs fall through.
    if (startsWith(bytes, "OggS")) {
        if (auto decoder = VorbisDecoder::open(bytes, outputRate)) return decoder;
    }
    return SndfileDecoder::open(bytes, outputRate);
}

} // namespace dp
