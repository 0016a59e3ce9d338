// Every option of the command line, once: its name (and short alias), the name of the value it
// takes (none: a switch), the part of the help it belongs to, and the lines that describe it.
// The parser asks this table which words are options, which take a value and how each is
// stored; the --help text and the manual's OPTIONS entries (app/ManPage.h) are made from it. An
// option is added here and nowhere else.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dp {

struct CommandLine;
struct OptionSpec;

enum class OptionGroup { Live, Offline };

// Stores the option (with its value) in `line`; false with a one-line reason in `error`.
using OptionStore = bool (*)(const OptionSpec& option, const std::string& value, CommandLine& line,
                             std::string& error);

struct OptionSpec {
    const char* name;      // "--archive"
    const char* alias;     // "-h", or null
    const char* valueName; // "FILE", or null for a switch
    OptionGroup group;
    // The description, one help line per '\n'-separated piece, wrapped as written.
    const char* help;
    // Text printed after the option's lines (a paragraph that belongs there), or null.
    const char* after;
    OptionStore store;
    // The manual's description (roff) where the help line does not read as one there, or null.
    const char* manHelp;
    // What the manual says beyond the help lines (roff, after them as more sentences), or null.
    const char* manMore;
    // Roff entries the manual prints after this option's (the manual's form of `after`), or null.
    const char* manAfter;
};

std::span<const OptionSpec> optionTable();
// The option called `name` (or aliased so); null for none.
const OptionSpec* findOption(std::string_view name);
// The lines of one group as --help prints them: "  --name VALUE" in a 22-column field and the
// description beside it, its further lines indented to the same column.
std::string optionHelpLines(OptionGroup group);

} // namespace dp
