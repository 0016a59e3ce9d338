// The browser build reads and writes floats through the C library; natively the same code is
// held against std::from_chars and std::to_chars, which the rest of the program uses.
#include "core/FloatChars.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string_view>

namespace {

TEST(FloatChars, ReadsAsFromCharsDoes) {
    // Plain numbers, the forms from_chars refuses or stops early in, and the range's edges.
    const char* cases[] = {
        "0",
        "-0",
        "1",
        "0.1",
        "3.14159265358979",
        "-2.5e3",
        "1e38",
        "3.4028235e38",
        "3.4028236e38",
        "1e39",
        "-1e39",
        "1e-38",
        "1e-40",
        "1e-45",
        "1e-46",
        "1e-60",
        "12abc",
        "1.5.2",
        "+1",
        " 1",
        "\t2",
        "",
        "-",
        ".",
        ".5",
        "5.",
        "0x1p3",
        "-0x10",
        "inf",
        "-infinity",
        "nan",
        "e5",
        "1e",
        "1e+",
        "16777217",
        "0.000000000000000000000000000000000000000000001401298464324817",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const char* last = text + std::strlen(text);
        float expected = 42.0f;
        float got = 42.0f;
        const auto want = std::from_chars(text, last, expected);
        const auto have = dp::floatFromCharsByStrtof(text, last, got);
        EXPECT_EQ(int(have.ec), int(want.ec));
        EXPECT_EQ(have.ptr - text, want.ptr - text);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected));
    }
}

TEST(FloatChars, WritesTheShortestTextThatReadsBack) {
    const float cases[] = {0.0f,  -0.0f,         1.0f,   0.1f,          1.0f / 3.0f, 123456.789f,
                           1e38f, 3.4028235e38f, 1e-40f, 1.401298e-45f, -2.5e-7f,    16777216.0f};
    for (const float value : cases) {
        SCOPED_TRACE(value);
        char shortest[64];
        char written[64];
        const auto want = std::to_chars(shortest, shortest + sizeof shortest, value);
        const auto have = dp::floatToCharsBySnprintf(written, written + sizeof written, value);
        ASSERT_EQ(int(have.ec), 0);
        const std::string_view text(written, std::size_t(have.ptr - written));
        EXPECT_EQ(std::strtof(std::string(text).c_str(), nullptr), value) << text;
        // As many significant digits as the shortest form: the notation alone may differ.
        auto digits = [](std::string_view s) {
            const std::size_t e = s.find_first_of("eE");
            std::string_view mantissa = s.substr(0, e);
            int n = 0;
            bool leading = true;
            for (char c : mantissa) {
                if (c < '0' || c > '9') continue;
                if (c == '0' && leading) continue;
                leading = false;
                ++n;
            }
            // Trailing zeros of a whole number count in neither.
            for (std::size_t i = mantissa.size();
                 i > 0 && mantissa[i - 1] == '0' && mantissa.find('.') == std::string_view::npos;
                 --i)
                --n;
            return n;
        };
        EXPECT_EQ(digits(text),
                  digits(std::string_view(shortest, std::size_t(want.ptr - shortest))))
            << text << " vs " << std::string_view(shortest, std::size_t(want.ptr - shortest));
    }
    char tiny[2];
    EXPECT_EQ(dp::floatToCharsBySnprintf(tiny, tiny + sizeof tiny, 0.125f).ec,
              std::errc::value_too_large);
}

} // namespace
