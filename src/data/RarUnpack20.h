// The RAR 2.0 decoder (unpack versions 20 and 26): LZ77 with Huffman tables sent per block, or
// multimedia blocks of 1 to 4 interleaved channels, each byte predicted from the channel's last
// deltas with adaptive weights.
#pragma once

#include "data/RarUnpackBits.h"

#include <cstring>

namespace dp::detail {

constexpr unsigned kMainSymbols = 298;
constexpr unsigned kDistSymbols = 48;
constexpr unsigned kRepSymbols = 28;
constexpr unsigned kPreSymbols = 19;
constexpr unsigned kAudioSymbols = 257;
constexpr unsigned kMaxChannels = 4;
constexpr unsigned kLzTableSize = kMainSymbols + kDistSymbols + kRepSymbols;

// One channel's predictor: weights, the last delta and byte, and the bytes since the weights last
// stepped. Every 32 bytes one weight steps by the error sums of its alternatives over them
// (without it, then each weight one step down and up).
constexpr unsigned kAudioWindow = 32;
// What the prediction and the error sums are made of is kept per byte of the window (the sums
// are made at the step, eight bytes at a time), in three rows of 16-bit words: the channel's
// last delta before each byte, with the three from before the window ahead of them; the last
// delta of any channel; the byte's delta symbol. Byte f's words are at f + 3, f + kAnyDeltaRow
// and f + kSymbolRow.
constexpr unsigned kAnyDeltaRow = kAudioWindow + 3;
constexpr unsigned kSymbolRow = kAnyDeltaRow + kAudioWindow;
constexpr unsigned kWindowWords = kSymbolRow + kAudioWindow;

struct AudioChannel {
    int k[5];
    // The weights as the prediction applies them to the last four deltas of the channel and the
    // last of any channel (its terms are differences of the deltas; see predict()).
    int w[5];
    int lastDelta;
    int lastChar;
    unsigned filled; // bytes since the last step
    std::int16_t window[kWindowWords];
};

class Unpack20 {
  public:
    void reset() {
        tablesRead_ = false;
        audioBlock_ = false;
        channels_ = 1;
        currentChannel_ = 0;
        channelDelta_ = 0;
        std::memset(audio_, 0, sizeof audio_);
        std::memset(oldLengths, 0, sizeof oldLengths);
    }

    bool run(BitInput& in, Output& out, MatchMemory& memory);

  private:
    bool readTables(BitInput& in);
    [[gnu::always_inline]] bool lzSymbol(int symbol, BitInput& in, Output& out,
                                         MatchMemory& memory);
    enum class AudioEnd { Full, Tables, Fault };
    template <unsigned Channels> AudioEnd audio(BitInput& in, Output& out);
    AudioEnd audio(BitInput& in, Output& out);
    void readTrailingTables(BitInput& in);

    bool tablesRead_ = false;
    bool audioBlock_ = false;
    unsigned channels_ = 1;
    unsigned currentChannel_ = 0;
    int channelDelta_ = 0;
    AudioChannel audio_[kMaxChannels];
    std::uint8_t oldLengths[kAudioSymbols * kMaxChannels]; // the last table, for "keep" blocks
    HuffmanCode mainCode_, distCode_, repCode_;
    HuffmanCode audioCode_[kMaxChannels];
};

} // namespace dp::detail
