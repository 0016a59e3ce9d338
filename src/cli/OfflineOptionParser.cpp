/*
 * Turns the options of capture and benchmark runs into an OfflineOptions, in two stages. The first
 * takes one option, checks its text and range through the small number helpers, stores it and
 * often sets a flag that it was given. The second looks at the finished set, because options may
 * come in any order and a conflict may show only when all are known. It relies on those flags and
 * on values the first stage does not store, such as a width of 0.
 */
#include "cli/OfflineOptionParser.h"

#include "cli/OptionTable.h"
#include "offline/FfmpegPipe.h"

#include <charconv>
#include <filesystem>
#include <string>

namespace dp {

namespace {

// Reads decimal digits into 64 bits and refuses an empty text or a sign or space at the front.
// Only the upper limit is tested, so a caller that needs at least 1 checks that itself. value may
// already be overwritten when the result is false, as with "70" against a limit of 64.
bool parseWhole(std::string_view text, std::int64_t limit, std::int64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text: "30x" parses as 30 but stops one character early. A
    // number too large for 64 bits comes back as an error code.
    return problem == std::errc() && end == text.data() + text.size() && value <= limit;
}

// The limit makes the narrowing cast exact, and ms keeps its old value on failure, so a caller can
// pass an option field directly.
bool parseMilliseconds(std::string_view text, std::int32_t& ms) {
    std::int64_t value = 0;
    if (!parseWhole(text, INT32_MAX, value)) return false;
    ms = std::int32_t(value);
    return true;
}

OptionResult bad(std::string& error, const std::string& text) {
    error = text;
    return OptionResult::Bad;
}

// A folder is a name without an extension or one ending in '/'; anything else must be a video
// kind, so that "out.avi" is not quietly a folder of PNGs.
bool isCaptureTarget(const std::string& value) {
    // value must not be empty, since back() reads its last character; the --capture branch tests
    // that first. "shots.v2" is refused for its extension, while "shots.v2/" passes as a folder.
    if (value.back() == '/' || videoContainerOf(value) != VideoContainer::None) return true;
    return std::filesystem::path(value).extension().empty();
}

} // namespace

// Splits at the first x or X, so "640x480" gives 640 and 480, and "640x480x2" fails because
// "480x2" is not a whole number. Both sides are checked before either is stored, so a refused size
// leaves width and height as they were.
bool parseSize(std::string_view text, std::int32_t& width, std::int32_t& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (!parseWhole(text.substr(0, x), OfflineOptions::kMaxSide, w) ||
        !parseWhole(text.substr(x + 1), OfflineOptions::kMaxSide, h) || w < 1 || h < 1)
        return false;
    width = std::int32_t(w);
    height = std::int32_t(h);
    return true;
}

// Long but flat: one short branch per option, in the option table's order, each with its own
// message; splitting it would only scatter the messages.
OptionResult parseOfflineOption(std::string_view name, const std::string& value,
                                OfflineOptions& options, std::string& error) {
    if (name == "--capture") {
        if (value.empty()) return bad(error, "option '--capture' needs an output folder");
        // The mode stored by the earlier option reveals the clash, so it is caught in either
        // order; the --benchmark branch has the mirror test.
        if (options.mode == OfflineMode::Benchmark)
            return bad(error, "options '--capture' and '--benchmark' exclude each other");
        if (!isCaptureTarget(value))
            return bad(error, "option '--capture' needs a folder (a name without an extension, "
                              "or one ending in '/') or a video file ending in .mp4, .mov, .mkv "
                              "or .webm, not '" +
                                  value + "'");
        options.mode = OfflineMode::Capture;
        options.outputDir = value;
    } else if (name == "--benchmark") {
        if (options.mode == OfflineMode::Capture)
            return bad(error, "options '--capture' and '--benchmark' exclude each other");
        options.mode = OfflineMode::Benchmark;
    } else if (name == "--fps") {
        if (!parseFrameRate(value, options.rate))
            return bad(error, "option '--fps' needs a frame rate such as 30, 29.97 or "
                              "30000/1001 (at most 1000), not '" +
                                  value + "'");
        // "--fps 60" equals the default, so only this flag can tell that the option was given.
        options.rateGiven = true;
    } else if (name == "--from") {
        if (!parseMilliseconds(value, options.fromMs))
            return bad(error, "option '--from' needs a time in milliseconds from 0 to "
                              "2147483647, not '" +
                                  value + "'");
        options.fromGiven = true;
    } else if (name == "--to") {
        if (!parseMilliseconds(value, options.toMs))
            return bad(error, "option '--to' needs a time in milliseconds from 0 to "
                              "2147483647, not '" +
                                  value + "'");
        options.toGiven = true;
    } else if (name == "--size") {
        if (!parseSize(value, options.width, options.height))
            return bad(error, "option '--size' needs WIDTHxHEIGHT, each 1 to " +
                                  std::to_string(OfflineOptions::kMaxSide) + ", not '" + value +
                                  "'");
    } else if (name == "--frames") {
        std::int64_t frames = 0;
        if (!parseWhole(value, INT32_MAX, frames) || frames < 1)
            return bad(error, "option '--frames' needs a frame count from 1 to 2147483647, "
                              "not '" +
                                  value + "'");
        options.frames = frames;
        options.framesGiven = true;
    } else if (name == "--stretch") {
        options.stretch = true;
    } else if (name == "--threads") {
        std::int64_t threads = 0;
        if (!parseWhole(value, 64, threads) || threads < 1)
            return bad(error,
                       "option '--threads' needs a thread count from 1 to 64, not '" + value + "'");
        // No separate flag is needed: the stored count is at least 1, and checkOfflineOptions
        // takes a count above 0 as given.
        options.threads = std::int32_t(threads);
    } else if (name == "--jobs") {
        std::int64_t jobs = 0;
        if (!parseWhole(value, 256, jobs) || jobs < 1)
            return bad(error,
                       "option '--jobs' needs a process count from 1 to 256, not '" + value + "'");
        options.jobs = std::int32_t(jobs);
        options.jobsGiven = true;
    } else if (name == "--part") {
        const std::size_t slash = value.find('/');
        std::int64_t index = 0;
        std::int64_t count = 0;
        // The test for a missing slash comes first: npos + 1 is 0, so the second substr would
        // otherwise take the whole text as N. "2/8" gives part 2 of 8 and "8/8" the last one,
        // while "0/8" and "9/8" are refused.
        if (slash == std::string::npos ||
            !parseWhole(std::string_view(value).substr(0, slash), 100000, index) ||
            !parseWhole(std::string_view(value).substr(slash + 1), 100000, count) || count < 1 ||
            index < 1 || index > count)
            return bad(error, "option '--part' needs K/N, part K (1 to N) of N parts, not '" +
                                  value + "'");
        options.partIndex = std::int32_t(index);
        options.partCount = std::int32_t(count);
    } else if (name == "--crf") {
        std::int64_t crf = 0;
        // 63 is the .webm limit. The limit for the actual file waits for checkOfflineOptions,
        // because --crf may come before the --capture that names it.
        if (!parseWhole(value, 63, crf))
            return bad(error, "option '--crf' needs a quality from 0 (best) to 51 (63 for "
                              ".webm), not '" +
                                  value + "'");
        options.crf = std::int32_t(crf);
        options.crfGiven = true;
    } else if (name == "--ffmpeg") {
        if (value.empty()) return bad(error, "option '--ffmpeg' needs the path of ffmpeg");
        options.ffmpeg = value;
    } else if (name == "--stall-timeout") {
        std::int64_t seconds = 0;
        if (!parseWhole(value, OfflineOptions::kMaxStallSeconds, seconds) || seconds < 1)
            return bad(error, "option '--stall-timeout' needs seconds from 1 to " +
                                  std::to_string(OfflineOptions::kMaxStallSeconds) + ", not '" +
                                  value + "'");
        options.stallSeconds = std::int32_t(seconds);
        options.stallGiven = true;
    } else if (name == "--png-deflate") {
        if (value == "isal")
            options.png = PngCompression::Isal;
        else if (value == "zlib")
            options.png = PngCompression::Zlib;
        else if (value == "none")
            options.png = PngCompression::Stored;
        else
            return bad(error,
                       "option '--png-deflate' needs isal, zlib or none, not '" + value + "'");
        // Keeps the spelling used, for the message in checkOfflineOptions; a non-null pointer also
        // marks a PNG option as given. With both --png-deflate and --fast-png the later one wins.
        options.pngOption = "--png-deflate";
    } else if (name == "--fast-png") {
        options.png = PngCompression::Stored;
        options.pngOption = "--fast-png";
    } else if (name == "--ignore-errors") {
        options.ignoreErrors = true;
    } else if (name == "--lossless") {
        options.lossless = true;
    } else if (name == "--force") {
        options.force = true;
    } else if (name == "--quiet") {
        options.quiet = true;
    } else if (name == "--json") {
        options.json = true;
    } else {
        return OptionResult::NotOffline;
    }
    return OptionResult::Taken;
}

// Stops at the first conflict, so the order of the tests decides which message appears. Some later
// tests also lean on earlier ones having passed.
bool checkOfflineOptions(const OfflineOptions& options, bool liveStartGiven, std::string& error) {
    const bool capture = options.mode == OfflineMode::Capture;
    const bool benchmark = options.mode == OfflineMode::Benchmark;
    const char* needsEither = nullptr;
    // Where several apply, the later assignment wins: with --fps and --from both given, the
    // message names --from.
    if (options.rateGiven) needsEither = "--fps";
    if (options.fromGiven) needsEither = "--from";
    // parseSize stores only sides from 1 up, so a width of 0 means no --size. No capture or
    // benchmark is asked for, as --size also applies to a live run.
    if (options.stretch && options.width == 0) {
        error = "option '--stretch' needs --size";
        return false;
    }
    if (needsEither && !capture && !benchmark) {
        error = std::string("option '") + needsEither + "' needs --capture or --benchmark";
        return false;
    }
    if ((options.toGiven || options.quiet) && !capture) {
        error =
            std::string("option '") + (options.toGiven ? "--to" : "--quiet") + "' needs --capture";
        return false;
    }
    if ((options.threads > 0 || options.ignoreErrors) && !capture) {
        error = std::string("option '") + (options.threads > 0 ? "--threads" : "--ignore-errors") +
                "' needs --capture";
        return false;
    }
    if ((options.jobsGiven || options.partCount > 0) && !capture) {
        error = std::string("option '") + (options.jobsGiven ? "--jobs" : "--part") +
                "' needs --capture";
        return false;
    }
    if (options.jobsGiven && options.partCount > 0) {
        error = "options '--jobs' and '--part' exclude each other (a part is one process)";
        return false;
    }
    const VideoContainer container = videoContainerOf(options.outputDir);
    if (options.pngOption && (!capture || container != VideoContainer::None)) {
        error = std::string("option '") + options.pngOption + "' needs --capture with a folder";
        return false;
    }
    const char* videoOnly = nullptr;
    if (options.crfGiven) videoOnly = "--crf";
    if (options.lossless) videoOnly = "--lossless";
    if (!options.ffmpeg.empty()) videoOnly = "--ffmpeg";
    if (options.force) videoOnly = "--force";
    if (options.stallGiven) videoOnly = "--stall-timeout";
    if (videoOnly && (!capture || container == VideoContainer::None)) {
        error = std::string("option '") + videoOnly +
                "' needs --capture with a video file (.mp4, .mkv, .webm or .mov)";
        return false;
    }
    // With --lossless or --crf given, a capture to a video file is certain from here on, because
    // the test above has refused the rest.
    if (options.lossless && container != VideoContainer::Mkv) {
        error = "option '--lossless' needs a .mkv file";
        return false;
    }
    if (options.lossless && options.crfGiven) {
        error = "options '--lossless' and '--crf' exclude each other";
        return false;
    }
    // "--crf 60" passes the parser for any file, but for an .mp4, where the help gives 51 as the
    // limit, it is refused here. The message cuts the ending from the name at its last dot.
    if (options.crfGiven && options.crf > maxCrf(container)) {
        error = "option '--crf' goes up to " + std::to_string(maxCrf(container)) + " for " +
                options.outputDir.substr(options.outputDir.rfind('.')) + ", not " +
                std::to_string(options.crf);
        return false;
    }
    if ((options.framesGiven || options.json) && !benchmark) {
        error = std::string("option '") + (options.framesGiven ? "--frames" : "--json") +
                "' needs --benchmark";
        return false;
    }
    if ((capture || benchmark) && liveStartGiven) {
        error = "option '--start' is for a live run; give --from with --capture or --benchmark";
        return false;
    }
    // Equal times are refused too: the capture stops before --to, so from 1000 to 1000 holds no
    // frame. With only one of the two given, the other end is not known here.
    if (options.fromGiven && options.toGiven && options.toMs <= options.fromMs) {
        error = "option '--to' (" + std::to_string(options.toMs) +
                " ms) must lie after '--from' (" + std::to_string(options.fromMs) + " ms)";
        return false;
    }
    return true;
}

// The string is built on the first call and kept for the whole run, so the returned pointer stays
// valid and the caller must not free it.
const char* offlineHelpText() {
    static const std::string text =
        "Offline runs (a stepped clock, a hidden window; no display needed where the GL\n"
        "driver can render without one):\n" +
        optionHelpLines(OptionGroup::Offline);
    return text.c_str();
}

} // namespace dp
