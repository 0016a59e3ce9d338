/*
 * Turns the command line's offline options into an OfflineOptions and rejects combinations that
 * make no sense. The caller can ask whether a name belongs here and whether it takes a value, then
 * passes each option to parseOfflineOption, which checks that value alone. Rules between options
 * wait for checkOfflineOptions, which has to run after the last option because they may come in
 * any order. Failures are reported as a message in the caller's error string.
 */
#include "app/OfflineOptions.h"

#include <charconv>

namespace dp {

namespace {

// Accepts plain decimal digits only. The first-character test turns away "-5", which from_chars
// would read as a signed number, and the end test turns away trailing text such as "12ms". A
// number too large for 64 bits comes back as a from_chars error. The value may already be written
// when the limit test fails, so callers parse into a local.
bool parseWhole(std::string_view text, std::int64_t limit, std::int64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && end == text.data() + text.size() && value <= limit;
}

// The limit makes the narrowing lossless: 2147483647 is taken, 2147483648 is refused and leaves ms
// as it was.
bool parseMilliseconds(std::string_view text, std::int32_t& ms) {
    std::int64_t value = 0;
    if (!parseWhole(text, INT32_MAX, value)) return false;
    ms = std::int32_t(value);
    return true;
}

// Lets a branch store its message and return Bad in one statement.
OptionResult bad(std::string& error, const std::string& text) {
    error = text;
    return OptionResult::Bad;
}

} // namespace

// Splits at the first x of either case: "800x600" gives 800 and 600, while "800x600x2" fails
// because "600x2" is not a whole number. Zero sides are refused, and neither output is written
// unless both sides pass.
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

// Options with a value are recognised through offlineOptionTakesValue, so a new one is added there
// and a new plain switch here; both also need a branch in parseOfflineOption.
bool isOfflineOption(std::string_view name) {
    return offlineOptionTakesValue(name) || name == "--benchmark" || name == "--quiet" ||
           name == "--json" || name == "--stretch";
}

bool offlineOptionTakesValue(std::string_view name) {
    return name == "--capture" || name == "--fps" || name == "--from" || name == "--to" ||
           name == "--size" || name == "--frames";
}

// A repeated option overwrites the earlier value. The value is ignored for plain switches, and
// NotOffline leaves both options and error untouched, so the caller can try the name elsewhere.
OptionResult parseOfflineOption(std::string_view name, const std::string& value,
                                OfflineOptions& options, std::string& error) {
    if (name == "--capture") {
        if (value.empty()) return bad(error, "option '--capture' needs an output folder");
        // Capture and benchmark share this one field, so the later of the two on the command line
        // decides the mode.
        options.mode = OfflineMode::Capture;
        options.outputDir = value;
    } else if (name == "--benchmark") {
        options.mode = OfflineMode::Benchmark;
    } else if (name == "--fps") {
        if (!parseFrameRate(value, options.rate))
            return bad(error, "option '--fps' needs a frame rate such as 30, 29.97 or "
                              "30000/1001 (at most 1000), not '" +
                                  value + "'");
        // Kept apart from the rate because an explicit "--fps 60" equals the default rate, yet
        // checkOfflineOptions must still know that it was given.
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
        // No flag is needed here: parseSize never yields 0, so checkOfflineOptions can read a
        // width of 0 as no size given.
        if (!parseSize(value, options.width, options.height))
            return bad(error, "option '--size' needs WIDTHxHEIGHT, each 1 to " +
                                  std::to_string(OfflineOptions::kMaxSide) + ", not '" + value +
                                  "'");
    } else if (name == "--frames") {
        // The local keeps options.frames unchanged when the count is 0 or malformed.
        std::int64_t frames = 0;
        if (!parseWhole(value, INT32_MAX, frames) || frames < 1)
            return bad(error, "option '--frames' needs a frame count from 1 to 2147483647, "
                              "not '" +
                                  value + "'");
        options.frames = frames;
        options.framesGiven = true;
    } else if (name == "--stretch") {
        options.stretch = true;
    } else if (name == "--quiet") {
        options.quiet = true;
    } else if (name == "--json") {
        options.json = true;
    } else {
        return OptionResult::NotOffline;
    }
    return OptionResult::Taken;
}

// Stops at the first broken rule, so error holds one message even when several rules are broken.
// liveStartGiven tells whether the live run's --start was used, which is not part of these
// options.
bool checkOfflineOptions(const OfflineOptions& options, bool liveStartGiven, std::string& error) {
    const bool capture = options.mode == OfflineMode::Capture;
    const bool benchmark = options.mode == OfflineMode::Benchmark;
    const char* needsEither = nullptr;
    if (options.rateGiven) needsEither = "--fps";
    // Replaces "--fps" when both were given, so the message names only --from.
    if (options.fromGiven) needsEither = "--from";
    if (options.stretch && options.width == 0) {
        error = "option '--stretch' needs --size";
        return false;
    }
    // --size is not tested here because a live run accepts it too, as the window's size.
    if (needsEither && !capture && !benchmark) {
        error = std::string("option '") + needsEither + "' needs --capture or --benchmark";
        return false;
    }
    if ((options.toGiven || options.quiet) && !capture) {
        error =
            std::string("option '") + (options.toGiven ? "--to" : "--quiet") + "' needs --capture";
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
    // Compared only when both ends were given, since a default start or end is not known here.
    // Equal times are refused as an empty span: --from 5000 needs --to 5001 or later.
    if (options.fromGiven && options.toGiven && options.toMs <= options.fromMs) {
        error = "option '--to' (" + std::to_string(options.toMs) +
                " ms) must lie after '--from' (" + std::to_string(options.fromMs) + " ms)";
        return false;
    }
    return true;
}

// Returns a string literal, so the caller must not free it. The defaults and limits are typed into
// the text and have to be kept in step by hand, such as the rate of 60 from FrameRate. The pillar
// example follows from 1080 * 4 / 3 = 1440 and (1920 - 1440) / 2 = 240.
const char* offlineHelpText() {
    return "Offline runs (a stepped clock, a hidden window; no display needed where the GL\n"
           "driver can render without one):\n"
           "  --capture OUTDIR      write every frame as OUTDIR/frame-000000.png ... and the\n"
           "                        music as OUTDIR/audio.wav, then print the ffmpeg command\n"
           "                        that joins them\n"
           "  --benchmark           render frames as fast as possible and print the frame\n"
           "                        rate and each scene's mean and 95th-percentile render time\n"
           "  --fps N               frames per second of the stepped clock: 30, 29.97 or\n"
           "                        30000/1001 (default 60)\n"
           "  --from MS             first frame at MS milliseconds (default: the script's start)\n"
           "  --to MS               capture: stop before MS (default: the script's duration, or\n"
           "                        the end of the music)\n"
           "  --size WxH            W x H pixels instead of the script's window size (a live\n"
           "                        run: the window's size); offline frames show the picture\n"
           "                        at the largest size of its shape that fits, with black\n"
           "                        bars (4:3 at 1920x1080: 1440x1080 between 240-pixel pillars)\n"
           "  --stretch             with --size: draw the picture at the whole W x H instead\n"
           "  --quiet               capture: no progress line\n"
           "  --frames N            benchmark: render N frames (default 600)\n"
           "  --json                benchmark: print the results as JSON\n";
}

} // namespace dp
