// Times are signed 32-bit milliseconds (or microseconds) that wrap like the machine's registers:
// sums and differences are taken modulo 2^32, never as undefined signed overflow. One pair of
// helpers for every such sum and difference.
#pragma once

#include <cstdint>

namespace dp {

constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

} // namespace dp
