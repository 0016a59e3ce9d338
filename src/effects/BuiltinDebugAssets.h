// The debug overlay's font and pictures, built into the program: the build draws them (tools/
// mkdebugassets) and embeds the same bytes the sample's debug/ folder gets. The overlay falls
// back to them in edit mode when a presentation has no debug/ files.
#pragma once

#include <cstdint>
#include <span>

namespace dp {

// The bytes of "debug/debfont.bin", "debug/dbTopHdr.png", "debug/btnShowAll.png" or
// "debug/btnShowAllPress.png"; empty for any other name.
std::span<const std::uint8_t> builtinDebugAsset(const char* name);

} // namespace dp
