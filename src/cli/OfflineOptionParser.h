// Parsing of the offline runs' options (offline/OfflineOptions.h).
//
// parseOfflineOption takes the options one by one from the command-line parser;
// checkOfflineOptions then refuses the combinations that mean nothing (an option of one run
// given for the other, or without either run).
#pragma once

#include "offline/OfflineOptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

enum class OptionResult { NotOffline, Taken, Bad };

// Stores option `name` (with its `value` when it takes one). Bad comes with a one-line message
// in `error`.
OptionResult parseOfflineOption(std::string_view name, const std::string& value,
                                OfflineOptions& options, std::string& error);

// After the last option. `liveStartGiven`: --start was given, which belongs to a live run.
bool checkOfflineOptions(const OfflineOptions& options, bool liveStartGiven, std::string& error);

// "640x480" into its two sides, each 1 to kMaxSide.
bool parseSize(std::string_view text, std::int32_t& width, std::int32_t& height);

// The part of the --help text about these options (from the option table).
const char* offlineHelpText();

} // namespace dp
