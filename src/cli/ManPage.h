// The manual's OPTIONS entries are made from the option table, like --help: the template
// docs/man/demoplayer.1.in holds the hand-written prose and a marker line per option group;
// tools/mkmanpage fills it into docs/man/demoplayer.1 (a test fails when that file is stale).
#pragma once

#include "cli/OptionTable.h"

#include <string>
#include <string_view>

namespace dp {

// The roff ".TP" entries of one group, one per option in table order (and the further entries
// an option's manAfter adds): the names bold with "\-", the value name italic, the help lines
// as the paragraph with option names bold and the value names it mentions italic.
std::string optionManEntries(OptionGroup group);

// `description` (help lines) as roff: "--name" bold with "\-", the words in `italic`
// (space-separated) italic, a word of `choices` bold where a colon follows it ("free: ..."),
// an environment variable (DEMOPLAYER_PASSWORD) bold, a line that would start with '.' or '\''
// guarded, a backslash escaped.
std::string manProse(std::string_view description, std::string_view italic,
                     std::string_view choices = {});

// The template with each marker line ("@LIVE_OPTIONS@", "@OFFLINE_OPTIONS@") replaced by its
// group's entries and "@VERSION@" by `version`; false with the reason in `error` when a
// marker is missing or repeated.
bool fillManPage(std::string_view templateText, std::string_view version, std::string& page,
                 std::string& error);

} // namespace dp
