/*
 * Unpacks one member at a time and keeps what a following solid member needs. RarUnpacker::unpack
 * clears or keeps the state, picks the decoder by version, and lets it write straight to the
 * caller's buffer while reading older output from the history ring. Only after a successful run is
 * the new output copied into that ring; a failure clears everything.
 */
#include "data/RarUnpack.h"

#include "data/RarUnpack15.h"
#include "data/RarUnpack20.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dp {

using detail::kHistoryMask;
using detail::kHistorySize;

struct RarUnpackState {
    detail::Unpack15 lz15;
    detail::Unpack20 lz20;
    detail::MatchMemory memory;
    std::unique_ptr<std::uint8_t[]> history;
    // Where the next byte goes in the ring; historyLength counts the valid bytes and stops growing
    // at kHistorySize.
    std::size_t historyEnd = 0;
    std::size_t historyLength = 0;

    // Keeps the history buffer allocated; zero length alone marks its old bytes as invalid.
    void reset() {
        lz15.reset();
        lz20.reset();
        memory.clear();
        historyEnd = 0;
        historyLength = 0;
    }

    bool keepHistory(const std::uint8_t* bytes, std::size_t size) {
        if (!history) {
            history.reset(new (std::nothrow) std::uint8_t[kHistorySize]);
            if (!history) return false;
        }
        // The output's tail alone fills the ring, its oldest byte at 0, which is therefore the
        // next to be overwritten.
        if (size >= kHistorySize) {
            std::memcpy(history.get(), bytes + size - kHistorySize, kHistorySize);
            historyEnd = 0;
            historyLength = kHistorySize;
            return true;
        }
        // Splits the copy at the ring's end: with 10 bytes left there and 30 to store, 10 go to
        // the end, 20 to the start, and historyEnd becomes 20.
        std::size_t head = std::min(size, kHistorySize - historyEnd);
        std::memcpy(history.get() + historyEnd, bytes, head);
        std::memcpy(history.get(), bytes + head, size - head);
        historyEnd = (historyEnd + size) & kHistoryMask;
        historyLength = std::min(historyLength + size, kHistorySize);
        return true;
    }
};

RarUnpacker::RarUnpacker() = default;
RarUnpacker::~RarUnpacker() = default;

void RarUnpacker::reset() {
    if (state_) state_->reset();
}

bool RarUnpacker::unpack(int unpackVersion, const std::uint8_t* packed, std::size_t packedSize,
                         std::uint8_t* out, std::size_t unpackedSize, bool solid) {
    if (!state_) {
        state_.reset(new (std::nothrow) RarUnpackState);
        if (!state_) return false;
        state_->reset();
    } else if (!solid) {
        state_->reset();
    }
    bool lz15 = unpackVersion == 13 || unpackVersion == 15;
    bool lz20 = unpackVersion == 20 || unpackVersion == 26;
    if ((!lz15 && !lz20) || (packed == nullptr && packedSize != 0) ||
        (out == nullptr && unpackedSize != 0)) {
        state_->reset();
        return false;
    }
    // An empty solid member leaves window and tables untouched for the next one.
    if (unpackedSize == 0) return true;

    RarUnpackState& s = *state_;
    detail::BitInput in;
    in.start(packed, packedSize);
    detail::Output output{out, unpackedSize, 0, s.history.get(), s.historyEnd, s.historyLength};
    bool ok = lz15 ? s.lz15.run(in, output, s.memory) : s.lz20.run(in, output, s.memory);
    // Must follow the run, which still reads the old window.
    if (!ok || !s.keepHistory(out, unpackedSize)) {
        s.reset();
        return false;
    }
    return true;
}

} // namespace dp
