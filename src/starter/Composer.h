// The program's own music: a four-channel ProTracker ("M.K.") module with samples synthesized
// here, for the bundled sample and the starter presentation. 125 BPM at speed 6, 64 rows a
// pattern (7.68 s). Six patterns: 0 intro (drums and bass), 1 groove with an arpeggio, 2 and 3
// the tune, 4 a breakdown of pads, 5 an outro fading out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dp {

inline constexpr int kComposedPatterns = 6;
inline constexpr int kComposedPatternMs = 7680;

// The module's bytes, playing the patterns in `order` (each 0 to kComposedPatterns - 1, at most
// 128) under `title` (at most 20 bytes are kept).
std::vector<std::uint8_t> composeModule(std::string_view title, std::span<const int> order);

} // namespace dp
