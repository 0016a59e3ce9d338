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

// One channel's predictor: weights, the last deltas, and the error sums of each weight's
// alternatives (without it, then each weight one step down and up), cleared every 32 bytes.
struct AudioChannel {
    int k[5];
    int d[4];
    int lastDelta;
    int lastChar;
    std::uint32_t byteCount;
    std::uint32_t difNone;
    std::uint32_t difDown[5];
    std::uint32_t difUp[5];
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
