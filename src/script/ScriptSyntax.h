// The lexical rules of script.txt: trimming, the tokenizer and the argument conversions. The
// compiler is their one user; they are declared here so the rules can be checked on their own.
//
// Everything works on borrowed text and never reads past it. Conversions never fail: the
// accept tests decide whether a token has the right form, the conversions take the longest
// leading part that makes sense and give 0 when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

// A blank is every byte from 0 to 32 and from 128 to 255.
bool isScriptBlank(char c);
// `line` without blanks at either end.
std::string_view trimScriptLine(std::string_view line);

// Splits one line into tokens. Space, comma and semicolon separate, outside double quotes only;
// tabs do not separate but are skipped before a token, as spaces are. Exactly one separator
// ends a token and is consumed, so "640 , 480" yields 640, then an empty token (no token).
class ScriptTokenizer {
  public:
    static constexpr std::size_t kMaxToken = 255;

    explicit ScriptTokenizer(std::string_view line) : rest_(line), lineSize_(line.size()) {}

    // Takes the next token into `token` (cut to kMaxToken characters, quotes kept). False when
    // the token is empty or the line has ended.
    bool next(std::string& token);
    // True once a token has reached the end of the line: no further token follows.
    bool ended() const { return reachedEnd_; }
    // Where the token last taken begins in the line, from 0 (at an empty token: where it
    // would have begun).
    std::size_t tokenStart() const { return lastStart_; }

  private:
    std::string_view rest_;
    std::size_t lineSize_ = 0;
    std::size_t lastStart_ = 0;
    bool reachedEnd_ = false;
};

// "str": at least 2 characters, a double quote first and last. The value is what lies between.
bool isQuotedToken(std::string_view token);
std::string_view unquoteToken(std::string_view token);
// "int": only digits and minus signs. Converted from an optional leading minus and the digits
// after it ("12-3" gives 12, "-" gives 0); saturates at the limits of 32 bits.
bool isIntegerToken(std::string_view token);
std::int32_t toInteger(std::string_view token);
// "float": only digits, minus signs and points. Converted from the longest leading decimal
// number ("1.5.2" gives 1.5, "." gives 0.0); too large gives an infinity.
bool isFloatToken(std::string_view token);
float toFloat(std::string_view token);
// "bool": "yes" or "no" in any case.
bool toBool(std::string_view token, bool& value);

// The candidate nearest to `word` without regard to case, when it is near enough to be the
// word meant (at most one edit up to five characters, two from six on; nothing for words
// under three characters, and never the word itself); empty otherwise. The first of equally near
// candidates wins.
//
// With a budget, each comparison spends the product of the two lengths from it, and none is
// made once it has run out: a long script of misspelt names costs no more than the budget.
struct SuggestionBudget {
    std::size_t cells = 50'000'000;
};
std::string_view closestWord(std::string_view word, const std::vector<std::string>& candidates,
                             SuggestionBudget* budget = nullptr);

} // namespace dp
