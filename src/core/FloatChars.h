// std::from_chars and std::to_chars for a float, also where the C++ library has only the integer
// overloads (the browser build's). There the C library does the work: strtof reads under
// from_chars's contract (a number that is too large or rounds to zero is out of range, a
// subnormal one reads), and both round correctly, so a number reads as the same float either
// way; the writing is the shortest "%g" that reads back as the same float (to_chars's shortest
// digits, though it may choose the other notation).
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace dp {

inline std::from_chars_result floatFromCharsByStrtof(const char* first, const char* last,
                                                     float& value) {
    // strtof also takes what from_chars refuses: leading blanks, a '+', hexadecimal.
    const std::size_t length = std::size_t(last - first);
    if (length == 0 || std::strchr(" \t\n\r\f\v+", first[0]))
        return {first, std::errc::invalid_argument};
    const char* digits = first + (first[0] == '-' ? 1 : 0);
    const bool hex =
        last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Hexadecimal reads as its "0" only, as from_chars reads it.
    const std::string text(first, hex ? std::size_t(digits - first + 1) : length);
    char* end = nullptr;
    errno = 0;
    const float read = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE && (read == 0.0f || std::isinf(read)))
        return {stop, std::errc::result_out_of_range};
    value = read;
    return {stop, std::errc()};
}

inline std::to_chars_result floatToCharsBySnprintf(char* first, char* last, float value) {
    char text[32];
    int length = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value || std::isnan(value)) break;
    }
    if (length <= 0 || length > last - first) return {last, std::errc::value_too_large};
    std::memcpy(first, text, std::size_t(length));
    return {first + length, std::errc()};
}

inline std::from_chars_result floatFromChars(const char* first, const char* last, float& value) {
#if defined(__EMSCRIPTEN__)
    return floatFromCharsByStrtof(first, last, value);
#else
    return std::from_chars(first, last, value);
#endif
}

inline std::to_chars_result floatToChars(char* first, char* last, float value) {
#if defined(__EMSCRIPTEN__)
    return floatToCharsBySnprintf(first, last, value);
#else
    return std::to_chars(first, last, value);
#endif
}

} // namespace dp
