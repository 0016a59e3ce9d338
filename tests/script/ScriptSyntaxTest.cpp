#include "script/ScriptSyntax.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dp {
namespace {

constexpr const char* kNone = "<none>";

// Every take until the line has ended; an empty take is written as <none>.
std::vector<std::string> tokenize(const std::string& line) {
    ScriptTokenizer tokens(line);
    std::vector<std::string> out;
    std::string token;
    while (!tokens.ended())
        out.push_back(tokens.next(token) ? token : kNone);
    EXPECT_FALSE(tokens.next(token)) << "a token after the end of " << line;
    return out;
}

TEST(ScriptTokenizer, SplitsByTheRules) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"800 600", {"800", "600"}},
        {"800,600", {"800", "600"}},
        {"800, 600", {"800", "600"}},
        {"800;600", {"800", "600"}},
        {"800   600", {"800", "600"}},
        {"800,\t \t600", {"800", "600"}},
        // A blank before the comma: the blank ends 800, the comma then ends an empty token.
        {"800 , 600", {"800", kNone, "600"}},
        {"a,,b", {"a", kNone, "b"}},
        {"a;,b", {"a", kNone, "b"}},
        // Tabs do not separate.
        {"windowsize\t800 600", {"windowsize\t800", "600"}},
        {"\t800", {"800"}},
        // Quotes are kept and shield separators; they may stand inside a token.
        {"\"a b, c;\" x", {"\"a b, c;\"", "x"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"\"open to the end, x", {"\"open to the end, x"}},
        {"\"\",\"\"", {"\"\"", "\"\""}},
        // A separator last on the line still starts one more (empty) take.
        {"a,", {"a", kNone}},
        {"", {kNone}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenize(c.line), c.tokens) << "line: " << c.line;
}

TEST(ScriptTokenizer, EndsWithTheLastToken) {
    ScriptTokenizer tokens("windowsize");
    std::string token;
    ASSERT_TRUE(tokens.next(token));
    EXPECT_EQ(token, "windowsize");
    EXPECT_TRUE(tokens.ended());

    ScriptTokenizer separated("windowsize ");
    ASSERT_TRUE(separated.next(token));
    EXPECT_FALSE(separated.ended());
}

TEST(ScriptTokenizer, CutsTokensTo255Characters) {
    const std::string line = std::string(300, 'x') + " next";
    ScriptTokenizer tokens(line);
    std::string token;
    ASSERT_TRUE(tokens.next(token));
    EXPECT_EQ(token, std::string(255, 'x'));
    ASSERT_TRUE(tokens.next(token));
    EXPECT_EQ(token, "next");
}

TEST(ScriptSyntax, TrimsBytesUpTo32And128Up) {
    struct Case {
        std::string line;
        std::string trimmed;
    };
    const Case cases[] = {
        {"\n windowsize 800 600 \r", "windowsize 800 600"},
        {"\t\x01x\x1f", "x"},
        {"x\xE9", "x"},
        {"\xC3\xA9x y\xFF\x80", "x y"},
        {"\x7Fx\x7F", "\x7Fx\x7F"},
        {"a \t b", "a \t b"},
        {" \r\n\t", ""},
        {std::string("\0x\0", 3), "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimScriptLine(c.line), c.trimmed);
}

TEST(ScriptSyntax, IntegerTokens) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* token;
        bool accepted;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {"-5", true, -5},
        {"0012", true, 12},
        {"12-3", true, 12},
        {"-", true, 0},
        {"--5", true, 0},
        {"5-", true, 5},
        {"-2147483648", true, kMin},
        {"2147483647", true, kMax},
        {"2147483648", true, kMax},
        {"99999999999999999999", true, kMax},
        {"-99999999999999999999", true, kMin},
        {"1.5", false, 1},
        {"+5", false, 0},
        {"abc", false, 0},
        {"1e3", false, 1},
        {"\"5\"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIntegerToken(c.token), c.accepted) << c.token;
        EXPECT_EQ(toInteger(c.token), c.value) << c.token;
    }
}

TEST(ScriptSyntax, FloatTokens) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string token;
        bool accepted;
        float value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},
        {"1.5.2", true, 1.5f},
        {".", true, 0.0f},
        {"-", true, 0.0f},
        {"-.5", true, -0.5f},
        {".25", true, 0.25f},
        {"5.", true, 5.0f},
        {"12-3", true, 12.0f},
        {"0.1", true, 0.1f},
        {"-0.3", true, -0.3f},
        {"16777217", true, 16777216.0f},
        {"1" + std::string(40, '0'), true, inf},
        {"-1" + std::string(40, '0'), true, -inf},
        {"0." + std::string(60, '0') + "1", true, 0.0f},
        {"1e5", false, 1.0f},
        {"1,5", false, 1.0f},
        {"x", false, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isFloatToken(c.token), c.accepted) << c.token;
        EXPECT_EQ(toFloat(c.token), c.value) << c.token;
    }
}

TEST(ScriptSyntax, QuotedAndBooleanTokens) {
    struct Quoted {
        const char* token;
        bool accepted;
        const char* value;
    };
    const Quoted quoted[] = {
        {"\"abc\"", true, "abc"}, {"\"\"", true, ""}, {"\"a\"b\"", true, "a\"b"},
        {"\"", false, ""},        {"abc", false, ""}, {"\"abc", false, ""},
        {"abc\"", false, ""},
    };
    for (const Quoted& q : quoted) {
        EXPECT_EQ(isQuotedToken(q.token), q.accepted) << q.token;
        if (q.accepted) {
            EXPECT_EQ(unquoteToken(q.token), q.value);
        }
    }

    struct Boolean {
        const char* token;
        bool accepted;
        bool value;
    };
    const Boolean booleans[] = {{"yes", true, true}, {"YES", true, true},
                                {"yEs", true, true}, {"no", true, false},
                                {"No", true, false}, {"true", false, false},
                                {"y", false, false}, {"\"yes\"", false, false}};
    for (const Boolean& b : booleans) {
        bool value = !b.value;
        EXPECT_EQ(toBool(b.token, value), b.accepted) << b.token;
        if (b.accepted) {
            EXPECT_EQ(value, b.value) << b.token;
        }
    }
}

TEST(ScriptSyntax, ClosestWordSuggestsOneOrTwoEdits) {
    const std::vector<std::string> names = {"fader",       "quad",       "helix1",    "helix2",
                                            "loadtexture", "Background", "tunnelZoom"};
    struct Case {
        const char* word;
        const char* suggested; // "" when nothing is close enough
    };
    const Case cases[] = {
        {"fadr", "fader"},              // a deletion
        {"FADER2", "fader"},            // case does not count; six letters allow two edits
        {"qaud", "quad"},               // a swap is one edit
        {"quad", ""},                   // the word itself is never suggested
        {"qd", ""},                     // too short to guess at
        {"helix", "helix1"},            // ties keep the first candidate
        {"loadtexutre", "loadtexture"}, // a swap in a long word
        {"lodtextre", "loadtexture"},   // two deletions in a long word
        {"ltexture", ""},               // three edits
        {"background", ""},             // a case difference alone is no edit: the same word
        {"tunnelzom", "tunnelZoom"},
        {"xyzzy", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(closestWord(c.word, names), c.suggested) << c.word;

    // A token of the longest length against many names of other lengths and letters.
    const std::vector<std::string> many(2000, std::string(40, 'a'));
    EXPECT_EQ(closestWord(std::string(255, 'b'), many), "");
    EXPECT_EQ(closestWord(std::string(39, 'a') + "b", many), std::string(40, 'a'));

    // A budget runs out after the comparisons it pays for, and then none are made.
    SuggestionBudget budget{(5 + 1) * (5 + 1) * 2};
    const std::vector<std::string> later = {"fadex", "fadey", "fader"};
    EXPECT_EQ(closestWord("fadez", later, &budget), "fadex");
    EXPECT_EQ(budget.cells, 0u);
    EXPECT_EQ(closestWord("fadez", later, &budget), "");
}

} // namespace
} // namespace dp

namespace dp {
namespace {

// The raw text's faults are numbered as the compiler numbers lines: CR, LF and CR LF each end
// one; a comment line is never at fault.
TEST(ScriptText, FaultsCarryTheCompilersLineNumbers) {
    const ScriptTextFaults faults =
        scanScriptText("a\r\nb\rc\n# \"comment\n  show \"open\n" + std::string(300, 'x'));
    ASSERT_FALSE(faults.utf16);
    ASSERT_EQ(faults.diagnostics.size(), 2u);
    EXPECT_EQ(formatDiagnostic(faults.diagnostics[0]),
              "script.txt:5:8: error: the text opened at column 8 is not closed (end it with a "
              "double quote on the same line)");
    EXPECT_EQ(faults.diagnostics[1].line, 6);
    EXPECT_EQ(faults.diagnostics[1].column, 257);
    EXPECT_TRUE(scanScriptText(std::string("w\0i\0n\0d\0o\0w\0", 12)).utf16);
    EXPECT_TRUE(scanScriptText("\xFE\xFF").utf16);
    EXPECT_FALSE(scanScriptText("windowsize 64, 48\n").utf16);
}

} // namespace
} // namespace dp
