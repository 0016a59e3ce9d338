// The window's icon: a small picture drawn in code (a ring of warm light on a dark disc, a
// nod to the demoscene's plasma screens), so no image file is needed to open the window.
#pragma once

#include <cstdint>

namespace dp {

struct WindowIcon {
    static constexpr int kSize = 32;
    // Rows top to bottom, bytes R, G, B, A.
    std::uint8_t rgba[kSize * kSize * 4] = {};
};

WindowIcon makeWindowIcon();

} // namespace dp
