/*
 * Fills a roff manual-page template from the option table. Lines that consist of an options marker
 * are replaced by that group's entries, and version markers inside other lines by the version
 * text. An entry is a tag line with the option's name and value, followed by its description,
 * which is either ready-made roff or plain help text converted word by word. The converters escape
 * characters that roff would take as its own.
 */
#include "cli/ManPage.h"

#include <cctype>
#include <cstring>

namespace dp {

namespace {

// The words a description uses for values: italic in the manual. PATH is left out on purpose:
// the descriptions mean the environment's PATH by it.
constexpr const char* kValueWords = "DIR FILE OUTDIR MS N NAME W H";

// The character after i decides whether a full stop belongs to the word, hence text and index
// instead of a single character; i must be below text.size(). The casts matter because isalnum is
// undefined for negative char values.
bool isWordChar(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || c == '_') return true;
    // "H.264" and "data.pak" are one word; the full stop that ends a sentence is not part of it.
    return c == '.' && i + 1 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 1]));
}

// Compares whole entries of a space-separated list: "N" matches the entry N, not the start of
// NAME. An empty list matches nothing.
bool listed(std::string_view words, std::string_view word) {
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        if (words.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

// The template's markers are @NAME@: an option's own @ is roff's glyph.
std::string atSigns(std::string_view text) {
    // "N[@MS]" becomes "N[\(atMS]": roff reads exactly two characters after "\(", so the text may
    // follow directly.
    std::string out;
    for (const char c : text)
        out += c == '@' ? std::string("\\(at") : std::string(1, c);
    return out;
}

// Roff may print a bare '-' as a hyphen, while "\-" stays the minus sign that users type:
// "--no-panel" becomes "\-\-no\-panel".
std::string escapeName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

void appendPlain(std::string& out, char c) {
    if (c == '\\')
        out += "\\e";
    else
        out += c;
}

// "--name", or a choice value "free|audio" as "\fBfree\fR|\fBaudio\fR".
std::string tagLine(const OptionSpec& option) {
    std::string value;
    if (option.valueName && std::strchr(option.valueName, '|')) {
        value = " ";
        for (const char* p = option.valueName;;) {
            const char* bar = std::strchr(p, '|');
            const std::string choice(p, bar ? std::size_t(bar - p) : std::strlen(p));
            value += "\\fB" + choice + "\\fR";
            if (!bar) break;
            value += '|';
            p = bar + 1;
        }
    } else if (option.valueName) {
        value = std::string(" \\fI") + atSigns(option.valueName) + "\\fR";
    }
    // .BR sets its arguments alternately in bold and roman, so the separator and the value are
    // quoted to remain one argument each. An alias -h of --help gives: .BR \-h ", " \-\-help
    std::string line = ".BR ";
    if (option.alias) line += escapeName(option.alias) + " \", \" ";
    line += escapeName(option.name);
    if (!value.empty()) line += " \"" + value + "\"";
    // A name alone leaves nothing to alternate with, so the line is rebuilt with plain .B.
    if (!option.alias && value.empty()) line = ".B " + escapeName(option.name);
    return line + '\n';
}

} // namespace

// One pass over the text, in which the first matching case wins: at sign, option name, word,
// single character. With MS in `italic`, "at MS." becomes "at \fIMS\fR.", the full stop staying
// outside.
std::string manProse(std::string_view text, std::string_view italic, std::string_view choices) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Roff takes a line that begins with '.' or an apostrophe as a request; the zero-width
        // "\&" in front makes it text. The start of the text counts as a line start as well.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = false;
        // The template's markers are @NAME@: an option's own @ is roff's glyph.
        if (c == '@') {
            out += "\\(at";
            ++i;
            continue;
        }
        const bool wordStart = i == 0 || !isWordChar(text, i - 1);
        // A lower-case letter must follow the two dashes and no word character may precede them,
        // so a dash used as punctuation is left alone.
        if (c == '-' && i + 2 < text.size() && text[i + 1] == '-' &&
            std::islower(static_cast<unsigned char>(text[i + 2])) &&
            (i == 0 || !isWordChar(text, i - 1))) {
            std::size_t end = i + 2;
            while (end < text.size() &&
                   (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            out += "\\fB" + escapeName(text.substr(i, end - i)) + "\\fR";
            i = end;
            continue;
        }
        if (wordStart && isWordChar(text, i)) {
            std::size_t end = i;
            while (end < text.size() && isWordChar(text, end))
                ++end;
            const std::string_view word = text.substr(i, end - i);
            const bool environment =
                word.find('_') != std::string_view::npos &&
                word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string_view::npos;
            // A choice word is bold only where a colon follows: "free:" is marked, "free" in
            // mid-sentence is not. This test comes first, so it wins over the italic list.
            if (listed(choices, word) && end < text.size() && text[end] == ':')
                out += "\\fB" + std::string(word) + "\\fR";
            else if (listed(italic, word))
                out += "\\fI" + std::string(word) + "\\fR";
            else if (environment)
                out += "\\fB" + std::string(word) + "\\fR";
            else
                out += word;
            i = end;
            continue;
        }
        appendPlain(out, c);
        lineStart = c == '\n';
        ++i;
    }
    return out;
}

std::string optionManEntries(OptionGroup group) {
    std::string out;
    for (const OptionSpec& option : optionTable()) {
        if (option.group != group) continue;
        out += ".TP\n" + tagLine(option);
        // A choice value's words open the sentences that say what each does ("free: ...").
        std::string choices;
        if (option.valueName && std::strchr(option.valueName, '|')) {
            // listed() splits at spaces, so "free|audio" has to become "free audio".
            choices = option.valueName;
            for (char& c : choices)
                if (c == '|') c = ' ';
        }
        // manHelp is copied as it stands and must already be roff; only the plain help text is
        // converted.
        const std::string prose =
            option.manHelp ? option.manHelp : manProse(option.help, kValueWords, choices);
        out += prose;
        if (prose.empty() || prose.back() != '.') out += '.';
        out += '\n';
        if (option.manMore) out += std::string(option.manMore) + '\n';
        // No line end is added here, so manAfter must bring its own, or the next entry's .TP would
        // not start a line.
        if (option.manAfter) out += option.manAfter;
    }
    return out;
}

// A marker counts only if it is the whole line, without spaces around it. On false the page has
// been filled nonetheless and must be discarded.
bool fillManPage(std::string_view templateText, std::string_view version, std::string& page,
                 std::string& error) {
    struct Marker {
        const char* line;
        OptionGroup group;
        int seen;
    } markers[] = {{"@LIVE_OPTIONS@", OptionGroup::Live, 0},
                   {"@OFFLINE_OPTIONS@", OptionGroup::Offline, 0}};
    page.clear();
    for (std::size_t start = 0; start < templateText.size();) {
        std::size_t end = templateText.find('\n', start);
        if (end == std::string_view::npos) end = templateText.size();
        const std::string_view line = templateText.substr(start, end - start);
        start = end + 1;
        bool replaced = false;
        for (Marker& marker : markers)
            if (line == marker.line) {
                ++marker.seen;
                page += optionManEntries(marker.group);
                replaced = true;
            }
        if (replaced) continue;
        for (std::size_t at = 0;;) {
            const std::size_t hit = line.find("@VERSION@", at);
            page += line.substr(at, hit == std::string_view::npos ? hit : hit - at);
            if (hit == std::string_view::npos) break;
            page += version;
            // The search goes on in the template line behind the marker, so the inserted version
            // text is not searched itself.
            at = hit + std::strlen("@VERSION@");
        }
        page += '\n';
    }
    // None would leave the group's options out of the manual, two would list them twice.
    for (const Marker& marker : markers)
        if (marker.seen != 1) {
            error = std::string("the template has ") + (marker.seen ? "more than one" : "no") +
                    " line " + marker.line;
            return false;
        }
    return true;
}

} // namespace dp
