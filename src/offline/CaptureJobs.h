// --capture OUT --jobs N: the capture rendered by N processes of this program at once, each a
// part (CaptureParts.h) in a hidden folder beside OUT, joined into OUT when all have finished.
// A part that fails (killed, a full disk) ends the others and fails the capture with its reason;
// nothing is then left under OUT's name, and the hidden folder is removed either way.
#pragma once

#include "offline/OfflineOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class MessageLayer;

// The processes a --jobs request runs here: at most one per core the process may run on.
std::int32_t captureJobs(std::int32_t requested);

// A part's command line from the capture's (the program name left out): --jobs left out,
// --capture naming `output` (the parts' base name), then --part INDEX/COUNT, --quiet and, unless
// given, --threads THREADS, before any "--".
std::vector<std::string> partArguments(const std::vector<std::string>& arguments,
                                       const std::string& output, std::int32_t index,
                                       std::int32_t count, std::int32_t threads);

// Runs the capture of `options` (its output path absolute) as `jobCount` parts started with
// `arguments` (the command line without the program name, from the working directory the
// program started in) and joins them. Returns the exit status.
// Its failures are told to `messages`.
int captureJobsCommand(const std::vector<std::string>& arguments, const OfflineOptions& options,
                       std::int32_t jobCount, MessageLayer& messages);

} // namespace dp
