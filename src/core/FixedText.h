// Fixed-size zero-terminated text fields and the ASCII case-insensitive compare that every
// name lookup of the system uses.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace dp {

// Copies `src` into `dst`, cut to N - 1 bytes, always zero-terminated.
template <std::size_t N> void copyText(char (&dst)[N], std::string_view src) {
    static_assert(N > 0);
    const std::size_t n = src.size() < N - 1 ? src.size() : N - 1;
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The text with ASCII capitals made small: the key under which names compare without case.
inline std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace dp
