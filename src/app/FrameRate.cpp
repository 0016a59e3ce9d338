#include "app/FrameRate.h"

#include <numeric>

namespace dp {

namespace {

// a * b / c rounded down for a >= 0, b >= 0, c > 0, without forming a * b when a is large:
// a = q * c + r, so a * b / c = q * b + r * b / c with r * b < c * b.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t q = a / c;
    const std::int64_t r = a % c;
    return q * b + r * b / c;
}

bool parseDigits(std::string_view text, std::int64_t limit, std::int64_t& value,
                 std::size_t& digits) {
    value = 0;
    digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > limit) return false;
        ++digits;
    }
    return digits > 0;
}

// The rates of NTSC video, N * 1000 / 1001 frames per second, that people write as decimals.
constexpr std::int64_t kNtscBases[] = {24, 30, 48, 60, 120};

// A decimal such as 29.97 (value / 10^decimals) that rounds an NTSC rate: that rate, else 0.
std::int64_t ntscBaseOf(std::int64_t value, std::size_t decimals) {
    if (decimals < 2) return 0;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals; ++i)
        scale *= 10;
    for (std::int64_t base : kNtscBases) {
        const std::int64_t rounded = (base * 1000 * scale * 2 + 1001) / (2 * 1001);
        if (rounded == value) return base;
    }
    return 0;
}

} // namespace

std::int64_t FrameRate::millisecondsAt(std::int64_t frame) const {
    return mulDiv(frame, 1000 * denominator, numerator);
}

std::int64_t FrameRate::samplesAt(std::int64_t frame, std::int64_t sampleRate) const {
    return mulDiv(frame, sampleRate * denominator, numerator);
}

std::int64_t FrameRate::framesIn(std::int64_t spanMs) const {
    if (spanMs <= 0) return 0;
    // The smallest k with k * 1000 * denominator / numerator >= spanMs.
    const std::int64_t perFrame = 1000 * denominator;
    return (spanMs * numerator + perFrame - 1) / perFrame;
}

std::string FrameRate::text() const {
    if (denominator == 1) return std::to_string(numerator);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

bool parseFrameRate(std::string_view text, FrameRate& rate) {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    std::size_t digits = 0;
    const std::size_t slash = text.find('/');
    const std::size_t point = text.find('.');
    if (slash != std::string_view::npos) {
        if (!parseDigits(text.substr(0, slash), FrameRate::kMaxTerm, numerator, digits) ||
            !parseDigits(text.substr(slash + 1), FrameRate::kMaxTerm, denominator, digits))
            return false;
    } else if (point != std::string_view::npos) {
        std::int64_t whole = 0;
        std::int64_t fraction = 0;
        std::size_t decimals = 0;
        if (!parseDigits(text.substr(0, point), FrameRate::kMaxFramesPerSecond, whole, digits) ||
            !parseDigits(text.substr(point + 1), FrameRate::kMaxTerm - 1, fraction, decimals) ||
            decimals > 6)
            return false;
        for (std::size_t i = 0; i < decimals; ++i)
            denominator *= 10;
        numerator = whole * denominator + fraction;
        // 29.97 is the usual spelling of 30000/1001, never meant as 2997/100; "2997/100" is
        // still taken as written.
        if (const std::int64_t base = ntscBaseOf(numerator, decimals); base != 0) {
            numerator = base * 1000;
            denominator = 1001;
        }
    } else if (!parseDigits(text, FrameRate::kMaxFramesPerSecond, numerator, digits)) {
        return false;
    }
    if (numerator <= 0 || denominator <= 0) return false;
    const std::int64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    if (numerator > FrameRate::kMaxTerm || denominator > FrameRate::kMaxTerm ||
        numerator > FrameRate::kMaxFramesPerSecond * denominator)
        return false;
    rate.numerator = numerator;
    rate.denominator = denominator;
    return true;
}

} // namespace dp
