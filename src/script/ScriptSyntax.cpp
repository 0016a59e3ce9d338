/*
 * Turns a line of script text into trimmed text, tokens and typed values, and finds a near
 * spelling for a misspelt word. The tokenizer keeps a shrinking view of the line and copies each
 * token out of it. The accept tests look at characters alone, so a conversion has to cope with
 * whatever mix they let through. The suggestion search bounds its work by a distance cap and an
 * optional budget.
 */
#include "script/ScriptSyntax.h"

#include "core/FixedText.h"
#include "core/FloatChars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace dp {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == ';';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool isScriptBlank(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The cast gives both ranges one meaning whether plain char is signed or not. A UTF-8 byte
    // order mark in front of a line counts as blank too.
    return b <= 32 || b >= 128;
}

std::string_view trimScriptLine(std::string_view line) {
    while (!line.empty() && isScriptBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isScriptBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

// A false result alone does not mean the line is over; ended() tells the two cases apart. "a,"
// yields "a", then one empty token that reaches the end.
bool ScriptTokenizer::next(std::string& token) {
    token.clear();
    if (reachedEnd_) {
        lastStart_ = lineSize_;
        return false;
    }
    std::size_t pos = 0;
    while (pos < rest_.size() && (rest_[pos] == ' ' || rest_[pos] == '\t'))
        ++pos;
    const std::size_t start = pos;
    // What has been consumed so far plus the blanks skipped now: in "640 , 480" the third call has
    // 4 of 9 characters left and skips one, giving 9 - 4 + 1 = 6.
    lastStart_ = lineSize_ - rest_.size() + start;
    // A quote toggles anywhere in a token, so an unclosed one takes in the rest of the line,
    // separators included.
    bool inQuotes = false;
    for (; pos < rest_.size(); ++pos) {
        const char c = rest_[pos];
        if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && isSeparator(c))
            break;
    }
    // Only the copy is cut. The scan has already passed the whole token, so the excess is dropped
    // instead of turning up as the next token.
    token.assign(rest_.substr(start, std::min(pos - start, kMaxToken)));
    if (pos < rest_.size()) {
        rest_.remove_prefix(pos + 1); // the one separator that ended the token
    } else {
        rest_ = {};
        reachedEnd_ = true;
    }
    return !token.empty();
}

bool isQuotedToken(std::string_view token) {
    // The length test comes first: it keeps front() and back() off an empty view and rejects a
    // lone quote.
    return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

std::string_view unquoteToken(std::string_view token) {
    return isQuotedToken(token) ? token.substr(1, token.size() - 2) : token;
}

// An empty token passes, and toInteger then gives 0.
bool isIntegerToken(std::string_view token) {
    for (char c : token)
        if (!isDigit(c) && c != '-') return false;
    return true;
}

std::int32_t toInteger(std::string_view token) {
    std::size_t pos = 0;
    const bool negative = pos < token.size() && token[pos] == '-';
    if (negative) ++pos;
    // One past the magnitude of INT32_MIN is enough to know the value saturates.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    // Clamping at each digit keeps the product far inside 64 bits, however many digits follow.
    for (; pos < token.size() && isDigit(token[pos]); ++pos)
        magnitude = std::min(magnitude * 10 + (token[pos] - '0'), kLimit);
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only the positive side needs this: the clamped magnitude 2147483648, negated, is exactly the
    // lowest 32-bit value.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(value);
}

bool isFloatToken(std::string_view token) {
    for (char c : token)
        if (!isDigit(c) && c != '-' && c != '.') return false;
    return true;
}

float toFloat(std::string_view token) {
    std::size_t pos = 0;
    const bool negative = pos < token.size() && token[pos] == '-';
    if (negative) ++pos;
    // Counts digits on both sides of the point, so ".5" converts while "-" and "." give 0 below.
    std::size_t digits = 0;
    bool wholePartNonZero = false;
    for (; pos < token.size() && isDigit(token[pos]); ++pos) {
        ++digits;
        wholePartNonZero = wholePartNonZero || token[pos] != '0';
    }
    if (pos < token.size() && token[pos] == '.') {
        ++pos;
        for (; pos < token.size() && isDigit(token[pos]); ++pos)
            ++digits;
    }
    if (digits == 0) return 0.0f;
    float value = 0.0f;
    // The scan above fixed the end, so "1.5.2" hands over just "1.5".
    const auto result = floatFromChars(token.data(), token.data() + pos, value);
    if (result.ec == std::errc()) return value;
    // Out of float range: at least 1 means too large, below 1 too small.
    const float magnitude = wholePartNonZero ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

// `value` is left untouched when the word is neither.
bool toBool(std::string_view token, bool& value) {
    if (equalsNoCase(token, "yes")) {
        value = true;
        return true;
    }
    if (equalsNoCase(token, "no")) {
        value = false;
        return true;
    }
    return false;
}

} // namespace dp

namespace dp {

namespace {

// Levenshtein distance without regard to ASCII case, with adjacent swaps as one edit; any
// distance above `cap` comes back as cap + 1. A row's smallest entry never falls from one row
// to the next, so the work stops as soon as it passes the cap: a long token against many names
// stays cheap.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t cap) {
    // Three rows suffice: a swap looks two rows back, the other edits one.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        std::size_t smallest = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // For "alpah" against "alpha", the last cell takes before[3] + 1 = 1, where two
            // substitutions would cost 2.
            if (i > 1 && j > 1 && asciiLower(a[i - 1]) == asciiLower(b[j - 2]) &&
                asciiLower(a[i - 2]) == asciiLower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
            smallest = std::min(smallest, row[j]);
        }
        if (smallest > cap) return cap + 1;
        // Rotates the rows without copying; the oldest becomes scratch space, overwritten in full
        // next time round.
        before.swap(previous);
        previous.swap(row);
    }
    return std::min(previous[b.size()], cap + 1);
}

} // namespace

// The result points into a string of `candidates`, which must outlive it.
std::string_view closestWord(std::string_view word, const std::vector<std::string>& candidates,
                             SuggestionBudget* budget) {
    const std::size_t limit = word.size() >= 6 ? 2 : 1;
    std::string_view best;
    if (word.size() < 3) return best;
    // Starts one past the limit and serves as an exclusive bound, so a later candidate must be
    // strictly nearer to win.
    std::size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        // The lengths' difference is a lower bound of the distance.
        const std::size_t gap = word.size() > candidate.size() ? word.size() - candidate.size()
                                                               : candidate.size() - word.size();
        if (gap >= bestDistance) continue;
        if (budget) {
            const std::size_t cost = (word.size() + 1) * (candidate.size() + 1);
            if (budget->cells < cost) {
                // Emptying the budget stops later calls that share it as well, even where a
                // shorter pair would still have fitted. The best match so far is still returned.
                budget->cells = 0;
                break;
            }
            budget->cells -= cost;
        }
        const std::size_t d = editDistance(word, candidate, bestDistance - 1);
        // Zero means the word itself, perhaps in other case, which is no suggestion.
        if (d > 0 && d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace dp
