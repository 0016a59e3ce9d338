/*
 * Finds faults in a script's raw text and returns them as diagnostics, each with a place and a
 * hint. scanScriptText first tests for UTF-16 and stops there if it finds it; otherwise it cuts
 * the text into lines and hands each to scanLine, which appends to the caller's list. Nothing is
 * kept between calls.
 */
#include "script/ScriptText.h"

#include "script/ScriptSyntax.h"

#include <cstddef>
#include <string>

namespace dp {

namespace {

constexpr std::size_t kMaxLine = 256;

// A byte-order mark, or (without one) a zero byte in every other place of the first line, as
// an editor's "Unicode" writes ASCII text.
bool looksLikeUtf16(std::string_view text) {
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        return true;
    // Clearing the low bit makes the sample even, so even and odd places number sample / 2 each.
    // The bytes a, 0, b, 0 give zerosOdd = 2 of 2, which counts as UTF-16.
    const std::size_t sample = std::min<std::size_t>(text.size(), 64) & ~std::size_t(1);
    if (sample < 4) return false;
    std::size_t zerosEven = 0;
    std::size_t zerosOdd = 0;
    for (std::size_t i = 0; i < sample; ++i)
        (i % 2 ? zerosOdd : zerosEven) += text[i] == '\0';
    return zerosEven == sample / 2 || zerosOdd == sample / 2;
}

Diagnostic fault(std::int32_t line, std::size_t column, std::string text, std::string hint) {
    Diagnostic d;
    d.file = "script.txt";
    d.line = line;
    d.column = std::int32_t(column);
    d.text = std::move(text);
    d.hint = std::move(hint);
    return d;
}

// The column (from 1) of a double quote the line opens and never closes; 0: none.
std::size_t unclosedQuote(std::string_view line) {
    // Holds the column of the open quote, or 0 outside a text. In a "b" "c it runs 3, 0, 7, and 7
    // is returned.
    std::size_t opened = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '"') opened = opened ? 0 : i + 1;
    return opened;
}

void scanLine(std::string_view line, std::int32_t number, std::vector<Diagnostic>& out) {
    const std::string_view trimmed = trimScriptLine(line);
    // Only this test uses the trimmed text; the length and the columns count the line as written.
    if (trimmed.empty() || trimmed.front() == '#') return;
    if (line.size() > kMaxLine) {
        out.push_back(fault(number, kMaxLine + 1,
                            "the line is longer than the " + std::to_string(kMaxLine) +
                                " characters a line may have",
                            "the rest is cut off: shorten it or split it in two lines"));
        // An overlong line gets this one diagnostic and no quote check.
        return;
    }
    if (const std::size_t column = unclosedQuote(line))
        out.push_back(
            fault(number, column,
                  "the text opened at column " + std::to_string(column) + " is not closed",
                  "end it with a double quote on the same line"));
}

} // namespace

ScriptTextFaults scanScriptText(std::string_view text) {
    ScriptTextFaults faults;
    if (looksLikeUtf16(text)) {
        faults.utf16 = true;
        faults.diagnostics.push_back(
            fault(0, 0, "the file is UTF-16", "save it as plain text (ASCII or UTF-8)"));
        return faults;
    }
    std::int32_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0')
            ++end;
        scanLine(text.substr(start, end - start), ++number, faults.diagnostics);
        // A zero byte ends the script just as the end of the text does.
        if (end >= text.size() || text[end] == '\0') break;
        // CR LF is one break, or the numbers would run ahead: with CR at 1 and LF at 2, the next
        // line starts at 3.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return faults;
}

} // namespace dp
