// --capture OUT --jobs N: the capture rendered by N processes of this program at once, cut into
// more parts (CaptureParts.h) than that, in a hidden folder beside OUT, joined into OUT when all
// have finished. A process that ends starts the next part, so the cores stay busy until the
// end however unequal the parts' costs (a motion-blur trail's frames cost more than others).
// A part that fails (killed, a full disk) ends the others, starts no more and fails the capture
// with its reason; nothing is then left under OUT's name, and the hidden folder is removed either
// way.
#pragma once

#include "offline/OfflineOptions.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dp {

class MessageLayer;

// The processes a --jobs request runs here: at most one per core the process may run on.
std::int32_t captureJobs(std::int32_t requested);

// The parts of a capture by `jobs` processes: twice as many, at most kMaxExtraParts more,
// started from the last. The last parts step through the most frames before their own (and
// render a trail's unseen), so they go first, and the first parts, which step through the
// fewest, fill the cores at the end. Every part more costs a start-up and, inside a trail, the
// trail's frames before it again: with 16 parts for 8 jobs that took more than it gained.
constexpr std::int32_t kMaxExtraParts = 4;
std::int32_t captureParts(std::int32_t jobs);

// A part's command line from the capture's (the program name left out): --jobs left out,
// --capture naming `output` (the parts' base name), then --part INDEX/COUNT, --quiet and, unless
// given, --threads THREADS, before any "--".
std::vector<std::string> partArguments(const std::vector<std::string>& arguments,
                                       const std::string& output, std::int32_t index,
                                       std::int32_t count, std::int32_t threads);

// One part's process: its stderr goes to `log`.
struct PartProcess {
    // -1 until started.
    pid_t pid = -1;
    std::string log;
    int status = 0;
    bool done = false;
};

// Starts part K (1 to the number of parts) with its stderr into `log`: its process, or -1 with
// the reason in `error`.
using PartStarter =
    std::function<pid_t(std::int32_t part, const std::string& log, std::string& error)>;

class CaptureStop;

// Runs `parts` (part K is parts[K - 1]), at most `atOnce` at a time, from the last to the first,
// each started as the previous one ends, and waits for them. At the first that fails (or a stop)
// the running ones are ended and no more are started; false with the first failure's words in
// `error` ("part 2 of 8 failed: ..."), what the part said before them relayed to `messages`.
bool runParts(std::vector<PartProcess>& parts, std::int32_t atOnce, const PartStarter& start,
              const CaptureStop& stop, MessageLayer& messages, std::string& error);

// Runs the capture of `options` (its output path absolute) as captureParts(jobCount) parts,
// jobCount at a time, started with `arguments` (the command line without the program name, from
// the working directory the program started in) and joins them. Returns the exit status.
// Its failures are told to `messages`.
int captureJobsCommand(const std::vector<std::string>& arguments, const OfflineOptions& options,
                       std::int32_t jobCount, MessageLayer& messages);

} // namespace dp
