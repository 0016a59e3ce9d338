// The panel's go-to field: "12500" (ms), "12.5s", "1:02.5" (minutes and seconds), or for a
// module "o3r8" (order 3, row 8). Blanks around the text are allowed; anything else is refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace dp {

struct GoToTarget {
    enum class Kind { Time, OrderRow };
    Kind kind = Kind::Time;
    std::int32_t ms = 0; // Time: presentation milliseconds
    std::int32_t order = 0;
    std::int32_t row = 0;
};

// False for text that is none of the forms (or out of range: at most 24 hours, order and row
// below 65536).
bool parseGoTo(std::string_view text, GoToTarget& target);

} // namespace dp
