/*
 * Parses what was typed to jump somewhere, as a time in milliseconds or an order and row pair.
 * parseGoTo trims the text, chooses a form and moves one cursor through it; number and index each
 * advance that cursor past what they accept. A form counts only if the cursor ends at the end of
 * the text, so leftovers refuse the whole input. The target is written only on success and
 * otherwise keeps its old value.
 */
#include "editor/GoTo.h"

#include <cmath>
#include <cstdint>

namespace dp {

namespace {

constexpr double kMaxMs = 24.0 * 60 * 60 * 1000;
constexpr std::int32_t kMaxIndex = 65535;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, then optionally '.' and digits (at least one digit in all). Moves `at` past them.
bool number(std::string_view text, std::size_t& at, double& value) {
    const std::size_t begin = at;
    double whole = 0;
    // Stops after nine digits; a tenth stays unread, so parseGoTo refuses the text.
    while (at < text.size() && isDigit(text[at]) && at - begin < 9)
        whole = whole * 10 + (text[at++] - '0');
    const bool wholeDigits = at > begin;
    double fraction = 0;
    double scale = 1;
    bool fractionDigits = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at]) && scale > 1e-9) {
            scale /= 10;
            fraction += (text[at++] - '0') * scale;
            fractionDigits = true;
        }
    }
    value = whole + fraction;
    return wholeDigits || fractionDigits;
}

bool index(std::string_view text, std::size_t& at, std::int32_t& value) {
    const std::size_t begin = at;
    std::int64_t v = 0;
    // Stops at the first value past the limit, so a long run of digits cannot overflow: 70000 ends
    // the loop and is refused below.
    while (at < text.size() && isDigit(text[at]) && v <= kMaxIndex)
        v = v * 10 + (text[at++] - '0');
    value = std::int32_t(v);
    return at > begin && v <= kMaxIndex;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool parseGoTo(std::string_view text, GoToTarget& target) {
    text = trimmed(text);
    if (text.empty()) return false;
    std::size_t at = 0;
    if (text[0] == 'o' || text[0] == 'O') {
        GoToTarget result;
        result.kind = GoToTarget::Kind::OrderRow;
        at = 1;
        if (!index(text, at, result.order)) return false;
        if (at >= text.size() || (text[at] != 'r' && text[at] != 'R')) return false;
        ++at;
        if (!index(text, at, result.row) || at != text.size()) return false;
        target = result;
        return true;
    }
    double first = 0;
    if (!number(text, at, first)) return false;
    double ms = 0;
    if (at == text.size()) {
        ms = first;
    } else if (text[at] == 's' && at + 1 == text.size()) {
        ms = first * 1000;
    } else if (text[at] == ':') {
        ++at;
        const std::size_t secondsAt = at;
        double seconds = 0;
        // For "1:02.5", first is 1 and seconds 2.5, giving (60 + 2.5) * 1000 = 62500 ms.
        if (!number(text, at, seconds) || at != text.size() || seconds >= 60) return false;
        // Minutes are whole.
        if (std::floor(first) != first || text.substr(secondsAt).front() == '.') return false;
        ms = (first * 60 + seconds) * 1000;
    } else {
        return false;
    }
    ms = std::round(ms);
    // The limit, 86400000, also keeps the cast to 32 bits in range.
    if (ms > kMaxMs) return false;
    target = GoToTarget{GoToTarget::Kind::Time, std::int32_t(ms), 0, 0};
    return true;
}

} // namespace dp
