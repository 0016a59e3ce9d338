/*
 * Holds the table of command-line options, live and offline, that serves both for looking up a
 * name and for writing the help text. findOption gives the row for a name, and the row's store
 * function checks the value and puts it into the CommandLine, or fills in the error text and
 * returns false. Rows of the offline runs mostly share one store function, which hands the work to
 * parseOfflineOption. Store functions see one option at a time and do not judge combinations.
 */
#include "cli/OptionTable.h"

#include "cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace dp {

namespace {

// The first-digit test refuses a sign or a leading space, which strtoll would accept. value is
// written only on success, so a caller may pass a CommandLine field directly and a refused text
// leaves it unchanged.
bool parseMs(const std::string& text, std::int32_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // strtoll reports overflow through errno and does not set it back to 0, so an old error would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // *end catches text after the digits: "250ms" stops at the m. The upper bound makes the cast
    // below exact: 2147483647 passes and 2147483648 does not.
    if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
    value = std::int32_t(v);
    return true;
}

// The store functions share one signature so that a table row can point to any of them; parameters
// a function does not use stay unnamed. True means the value was taken, and the error text is then
// left alone.
bool storeArchive(const OptionSpec&, const std::string& value, CommandLine& line, std::string&) {
    line.archive = value;
    line.archiveGiven = true;
    return true;
}

// Keeps only the path; the file is not opened here, so a missing file goes unnoticed at this
// point.
bool storePasswordFile(const OptionSpec&, const std::string& value, CommandLine& line,
                       std::string&) {
    line.passwordFile = value;
    return true;
}

bool storeStart(const OptionSpec&, const std::string& value, CommandLine& line,
                std::string& error) {
    if (!parseMs(value, line.startMs)) {
        error = "option '--start' needs a time in milliseconds from 0 to 2147483647, "
                "not '" +
                value + "'";
        return false;
    }
    return true;
}

// N beats a minute (above 0, at most 1000, a fraction allowed), then optionally @MS.
bool storeBpm(const OptionSpec&, const std::string& value, CommandLine& line, std::string& error) {
    // "120@250" splits into "120" and "250". Without an @ the position is npos, and substr(0,
    // npos) gives the whole text as the rate.
    const std::size_t at = value.find('@');
    const std::string rate = value.substr(0, at);
    char* end = nullptr;
    const double bpm = rate.empty() ? 0 : std::strtod(rate.c_str(), &end);
    std::int32_t beatOne = 0;
    // end is tested first because it stays null for an empty rate, where strtod is not called. The
    // character test refuses forms strtod accepts, such as "1e2", "inf", "0x10" or "+120". The end
    // test refuses leftovers, as in "1.2.3", where strtod stops at the second dot.
    const bool rateOk = end && *end == '\0' && bpm > 0 && bpm <= 1000 &&
                        rate.find_first_not_of("0123456789.") == std::string::npos;
    // parseMs refuses an empty text, so "120@" fails. With no @ at all beatOne stays 0, the
    // default the help gives.
    if (!rateOk || (at != std::string::npos && !parseMs(value.substr(at + 1), beatOne))) {
        error = "option '--bpm' needs beats a minute (above 0, at most 1000), optionally "
                "@MS for beat 1, as in 120 or 120@250, not '" +
                value + "'";
        return false;
    }
    line.beats = {bpm, beatOne};
    line.beatsGiven = true;
    return true;
}

// Does not ask whether --edit was given, as that option may still follow on the command line. The
// same holds for --bpm and --pause, and for --strict with --check.
bool storeNoPanel(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.panel = false;
    return true;
}

// Writes the same field as --fullscreen, so when both are given the one stored last counts.
bool storeWindowed(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.windowMode = WindowMode::Windowed;
    return true;
}

bool storeFullscreen(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.windowMode = WindowMode::Fullscreen;
    return true;
}

bool storeDisplay(const OptionSpec&, const std::string& value, CommandLine& line,
                  std::string& error) {
    // parseMs serves as a plain whole-number reader here. The number goes through a local so that
    // 256, which parseMs accepts, does not reach line.display. Whether such a display exists is
    // not tested.
    std::int32_t display = 0;
    if (!parseMs(value, display) || display > 255) {
        error = "option '--display' needs a display number from 0 to 255, not '" + value + "'";
        return false;
    }
    line.display = display;
    return true;
}

bool storeAudioDevice(const OptionSpec&, const std::string& value, CommandLine& line,
                      std::string& error) {
    if (value.empty()) {
        error = "option '--audio-device' needs an output name (see --list-devices)";
        return false;
    }
    line.audioDevice = value;
    return true;
}

// Like the other plain switches, this only sets a field: nothing is listed or printed while the
// options are being stored.
bool storeListDevices(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.listDevices = true;
    return true;
}

bool storeClock(const OptionSpec&, const std::string& value, CommandLine& line,
                std::string& error) {
    if (value != "free" && value != "audio") {
        error = "option '--clock' needs 'free' or 'audio', not '" + value + "'";
        return false;
    }
    // Only the exact words "free" and "audio" get this far, so whatever is not "audio" means the
    // free clock. A third clock would need a case here as well as in the test above.
    line.clock = value == "audio" ? ClockSource::Audio : ClockSource::Free;
    return true;
}

// parseMs takes no sign, so a minus is cut off first and put back at the end: "-250" is read as
// 250 and stored as -250. One limit on the magnitude thus covers both directions. "+5" is refused,
// and so is "--5", which leaves "-5" for parseMs.
bool storeAudioOffset(const OptionSpec&, const std::string& value, CommandLine& line,
                      std::string& error) {
    const bool negative = !value.empty() && value[0] == '-';
    std::int32_t magnitude = 0;
    if (!parseMs(negative ? value.substr(1) : value, magnitude) || magnitude > 60000) {
        error =
            "option '--audio-offset' needs milliseconds from -60000 to 60000, not '" + value + "'";
        return false;
    }
    line.audioOffsetMs = negative ? -magnitude : magnitude;
    // 0 is a valid offset, so the flag, not the value, shows that the option was given.
    line.audioOffsetGiven = true;
    return true;
}

bool storePixelPerfect(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.pixelPerfect = true;
    return true;
}

// The option is a negation but the field is not, so giving it stores false; --no-panel and
// --no-dialogs work the same way.
bool storeNoVsync(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.vsync = false;
    return true;
}

bool storeNoDialogs(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.dialogs = false;
    return true;
}

bool storeCheck(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.check = true;
    return true;
}

bool storeTimeline(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.timeline = true;
    return true;
}

bool storeStrict(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.strict = true;
    return true;
}

bool storeLooseFirst(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.looseFirst = true;
    return true;
}

// This and the next three functions set fields of line.playback rather than of line itself. --loop
// and --exit-at-end can both end up set, as neither function looks at the other's field.
bool storeEdit(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.playback.edit = true;
    return true;
}

bool storePause(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.playback.startPaused = true;
    return true;
}

bool storeLoop(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.playback.loop = true;
    return true;
}

bool storeExitAtEnd(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.playback.exitAtEnd = true;
    return true;
}

bool storeHelp(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.help = true;
    return true;
}

bool storeVersion(const OptionSpec&, const std::string&, CommandLine& line, std::string&) {
    line.version = true;
    return true;
}

// Only records the request and the directory; nothing is written, and whether the directory is
// empty is not tested here.
bool storeNew(const OptionSpec&, const std::string& value, CommandLine& line, std::string&) {
    line.makeNew = true;
    line.newDirectory = value;
    return true;
}

// The row stands in the offline group of the help but has a store function of its own: the output
// goes into the CommandLine itself, not into line.offline, and parseOfflineOption has no branch
// for --join.
bool storeJoin(const OptionSpec&, const std::string& value, CommandLine& line, std::string& error) {
    if (value.empty()) {
        error = "option '--join' needs the output (a folder or a video file)";
        return false;
    }
    line.join = true;
    line.joinOutput = value;
    return true;
}

// Shared by the rows that parseOfflineOption handles, which is why it uses the row itself:
// option.name selects the branch there.
bool storeOffline(const OptionSpec& option, const std::string& value, CommandLine& line,
                  std::string& error) {
    // Only Bad counts as failure. NotOffline would pass as success with nothing stored, so a row
    // that points here must have a branch with exactly its name in parseOfflineOption.
    return parseOfflineOption(option.name, value, line.offline, error) != OptionResult::Bad;
}

// Fields go by position: name, alias, value name, group, help, text after the help, store
// function, then optional strings for the manual, where roff escapes are written out. Row order is
// the order within each group of the help. Help lines are separated by line breaks with none at
// the end, because optionHelpLines adds the last one; the text after the help is copied as it
// stands and brings its own indentation and final break.
constexpr OptionSpec kOptions[] = {
    {"--archive", nullptr, "FILE", OptionGroup::Live, "read FILE instead of DIR/data.pak", nullptr,
     &storeArchive},
    {"--password-file", nullptr, "FILE", OptionGroup::Live,
     "read the archive password from the first line of FILE\n"
     "(default: the environment variable DEMOPLAYER_PASSWORD)",
     nullptr, &storePasswordFile, nullptr, "The password is never taken from the command line."},
    {"--start", nullptr, "MS", OptionGroup::Live,
     "start at MS milliseconds instead of the script's start time\n"
     "(past the script's duration: at its end, with a notice)",
     nullptr, &storeStart},
    {"--windowed", nullptr, nullptr, OptionGroup::Live,
     "play in a window, whatever the script says", nullptr, &storeWindowed},
    {"--fullscreen", nullptr, nullptr, OptionGroup::Live,
     "play full screen over the whole desktop, whatever the script\n"
     "says: no display mode change, the picture scaled to fit with\n"
     "its shape kept and black bars (Alt+Enter switches while playing)",
     nullptr, &storeFullscreen},
    {"--display", nullptr, "N", OptionGroup::Live,
     "open the window on display N (0 is the primary one)", nullptr, &storeDisplay},
    {"--pixel-perfect", nullptr, nullptr, OptionGroup::Live,
     "scale the picture by whole factors only (sharp pixels)", nullptr, &storePixelPerfect},
    {"--audio-device", nullptr, "NAME", OptionGroup::Live,
     "play the music on the output NAME (see --list-devices)", nullptr, &storeAudioDevice},
    {"--list-devices", nullptr, nullptr, OptionGroup::Live,
     "list the displays and the audio outputs, then end", nullptr, &storeListDevices},
    {"--clock", nullptr, "free|audio", OptionGroup::Live,
     "free: the picture's own clock (default); audio: follow the\n"
     "music as the audio output plays it, so the two never drift\n"
     "apart (without music the free clock, with a notice)",
     nullptr, &storeClock},
    {"--audio-offset", nullptr, "MS", OptionGroup::Live,
     "with --clock audio: show the picture MS milliseconds later\n"
     "than the sound (negative: earlier), for latency the output\n"
     "does not report (Bluetooth: about 150 to 250)",
     nullptr, &storeAudioOffset},
    {"--no-vsync", nullptr, nullptr, OptionGroup::Live, "do not wait for the vertical retrace",
     nullptr, &storeNoVsync},
    {"--no-dialogs", nullptr, nullptr, OptionGroup::Live,
     "print messages on stderr only, never open a message box\n"
     "(also DEMOPLAYER_NO_DIALOGS=1)",
     nullptr, &storeNoDialogs},
    {"--check", nullptr, nullptr, OptionGroup::Live,
     "compile DIR/script.txt, print its errors and warnings and a\n"
     "summary, open no window",
     nullptr, &storeCheck, nullptr,
     "Each fault is one line, \\fIscript.txt:LINE:COLUMN: error|warning|note: TEXT (HINT)\\fR;\n"
     "errors are what the player reports in its message boxes, warnings what plays wrong\n"
     "without a message."},
    {"--strict", nullptr, nullptr, OptionGroup::Live, "with --check: warnings fail the check too",
     nullptr, &storeStrict},
    {"--timeline", nullptr, nullptr, OptionGroup::Live,
     "print every timeline line of DIR/script.txt in time order and\n"
     "open no window: ms, mm:ss.mmm, order:row of a module, the\n"
     "scene, the command, script.txt:LINE",
     nullptr, &storeTimeline, nullptr,
     "One line each, ties in script order; the setups, which apply before the start, come\n"
     "first with \\fI-\\fR for their time. Exit status 1 when the script cannot be read or has an\n"
     "error (printed as by \\fB\\-\\-check\\fR)."},
    {"--loose-first", nullptr, nullptr, OptionGroup::Live,
     "a file in DIR wins over the archive member of the same name\n"
     "(edit files without repacking)",
     nullptr, &storeLooseFirst},
    {"--loop", nullptr, nullptr, OptionGroup::Live,
     "at the script's duration, start again from its start", nullptr, &storeLoop},
    {"--exit-at-end", nullptr, nullptr, OptionGroup::Live,
     "at the script's duration, end with exit status 0", nullptr, &storeExitAtEnd},
    {"--edit", nullptr, nullptr, OptionGroup::Live,
     "the author's mode: the keys below, reload when a file of the\n"
     "presentation changes on disk, the time in the window title,\n"
     "the checker's errors and warnings (at start-up and on each\n"
     "reload) on stderr and in the title instead of message boxes",
     nullptr, &storeEdit},
    {"--bpm", nullptr, "N[@MS]", OptionGroup::Live,
     "with --edit and a stream: show the bar and beat at N beats a\n"
     "minute, beat 1 at MS milliseconds (default 0), 4 beats a bar",
     nullptr, &storeBpm},
    {"--no-panel", nullptr, nullptr, OptionGroup::Live,
     "with --edit: no editor panel; the window is the picture's\n"
     "size, as in a viewer's run (its pixels are a capture's)",
     nullptr, &storeNoPanel},
    {"--pause", nullptr, nullptr, OptionGroup::Live, "with --edit: open paused",
     "\n"
     "Keys with --edit: P pause/resume; Left/Right -/+ 1 s; Shift+Left/Right -/+ one\n"
     "frame (1/60 s) while paused, 100 ms while playing; PgUp/PgDn -/+ one pattern of a\n"
     "module (10 s for a stream); Home back to the script's start; L marks a loop's start,\n"
     "then its end, then clears it; R or F5 reloads. Escape, F12 and Space as always.\n"
     "Tab shows or hides the editor panel (shown at the start): the timeline strip below\n"
     "the picture (click or drag to seek, the wheel zooms, Shift+wheel pans, drag the loop's\n"
     "marks), the time and the music's position with a go-to field (12500, 12.5s, 1:02.5,\n"
     "o3r8), the scenes and the last check's messages at the right.\n",
     &storePause},
    {"--new", nullptr, "DIR", OptionGroup::Live,
     "write a starter presentation into DIR (new or empty), then\n"
     "end: a commented script.txt using every scene type, its\n"
     "pictures, model and music, and the debug overlay's files",
     nullptr, &storeNew, nullptr,
     "It passes \\fB\\-\\-check \\-\\-strict\\fR and plays as it is. The credits cards are "
     "numbered\n"
     "placeholders whose names the script lists; the music is a module the program composes. Its\n"
     "\\fIdebug/\\fR folder can be copied into any presentation that lacks the overlay's files."},
    {"--help", "-h", nullptr, OptionGroup::Live, "show this text", nullptr, &storeHelp,
     "show the options and end"},
    {"--version", nullptr, nullptr, OptionGroup::Live, "show the version", nullptr, &storeVersion},
    {"--capture", nullptr, "OUTDIR", OptionGroup::Offline,
     "write every frame as OUTDIR/frame-000000.png ... and the\n"
     "music as OUTDIR/audio.wav, then print the ffmpeg command\n"
     "that joins them",
     // The same option with a video file: one more row in the help.
     "  --capture FILE.mp4    write one video with the music through ffmpeg; the name\n"
     "                        ends in .mp4 or .mov (H.264 + AAC), .mkv (H.264 + FLAC) or\n"
     "                        .webm (VP9 + Opus)\n",
     &storeOffline, nullptr, "Reruns are byte-identical, whatever the number of encoder threads.",
     ".TP\n"
     ".BR \\-\\-capture \" \\fIFILE\\fR.mp4\"\n"
     "write one video with the music through ffmpeg; the name ends in .mp4 or .mov (H.264 + AAC),\n"
     "\\&.mkv (H.264 + FLAC) or .webm (VP9 + Opus). The sound is sample-exact against the frames;\n"
     "the file appears under its name only once complete. Without ffmpeg: exit status 3 before\n"
     "any frame.\n"},
    {"--benchmark", nullptr, nullptr, OptionGroup::Offline,
     "render frames as fast as possible and print the frame\n"
     "rate and each scene's mean and 95th-percentile render time",
     nullptr, &storeOffline},
    {"--fps", nullptr, "N", OptionGroup::Offline,
     "frames per second of the stepped clock: 30, 30000/1001 or\n"
     "2997/100; 23.976, 29.97, 59.94 and 119.88 mean 24000/1001,\n"
     "30000/1001, 60000/1001 and 120000/1001 (default 60)",
     nullptr, &storeOffline},
    {"--from", nullptr, "MS", OptionGroup::Offline,
     "first frame at MS milliseconds (default: the script's start;\n"
     "past the presentation's end: refused)",
     nullptr, &storeOffline},
    {"--to", nullptr, "MS", OptionGroup::Offline,
     "capture: stop before MS (default: the script's duration, or\n"
     "the end of the music)",
     nullptr, &storeOffline},
    {"--size", nullptr, "WxH", OptionGroup::Offline,
     "W x H pixels instead of the script's window size (a live\n"
     "run: the window's size); offline frames show the picture\n"
     "at the largest size of its shape that fits, with black\n"
     "bars (4:3 at 1920x1080: 1440x1080 between 240-pixel pillars)",
     nullptr, &storeOffline},
    {"--stretch", nullptr, nullptr, OptionGroup::Offline,
     "with --size: draw the picture at the whole W x H instead", nullptr, &storeOffline},
    {"--quiet", nullptr, nullptr, OptionGroup::Offline,
     "capture: no progress bar and no closing line", nullptr, &storeOffline},
    {"--threads", nullptr, "N", OptionGroup::Offline,
     "capture: PNG encoder threads (default: one per core the\n"
     "process may run on, at most 8)",
     nullptr, &storeOffline},
    {"--png-deflate", nullptr, "KIND", OptionGroup::Offline,
     "capture: how the PNG frames are deflated: zlib (default;\n"
     "its run-length encoding), isal (ISA-L's level 1: about a\n"
     "fifth of the encoders' time for 2 % more disk) or none\n"
     "(stored, for frames encoded again)",
     nullptr, &storeOffline, nullptr,
     "zlib and none give the same bytes on every rerun, whatever the number of threads or jobs;\n"
     "isal's bytes can differ between runs. The pixels are the same in all three."},
    {"--fast-png", nullptr, nullptr, OptionGroup::Offline,
     "capture: the same as --png-deflate none", nullptr, &storeOffline},
    {"--ignore-errors", nullptr, nullptr, OptionGroup::Offline,
     "capture: a script with errors is captured anyway (without\n"
     "it such a capture ends with exit status 3)",
     nullptr, &storeOffline},
    {"--jobs", nullptr, "N", OptionGroup::Offline,
     "capture: N processes at once over 2N (at most N + 4)\n"
     "contiguous ranges of the frames (the last first), joined into\n"
     "OUTDIR or FILE: the same bytes as one process (default 1; at\n"
     "most one per usable core)",
     nullptr, &storeOffline, nullptr,
     "Each part plays the frames before its own without a picture, so a motion-blur trail is "
     "the\n"
     "one process's; the sound is rendered as one and muxed once over the joined picture."},
    {"--part", nullptr, "K/N", OptionGroup::Offline,
     "capture: render only part K of N (N equal ranges of frames)\n"
     "into OUTDIR.partK/ (FILE.partK/) with a manifest.txt, for\n"
     "other machines; --join puts the parts together",
     nullptr, &storeOffline},
    {"--join", nullptr, "OUT", OptionGroup::Offline,
     "join the given part folders (DIR... after the options:\n"
     "OUT.part1 OUT.part2 ...) into OUT, a folder or a video, after\n"
     "checking their manifests agree and cover every frame once",
     nullptr, &storeJoin, nullptr,
     "A part made from other bytes of the presentation, or with other options, is refused with "
     "the\n"
     "reason; so is a missing or doubled part. With a video, \\fB\\-\\-ffmpeg\\fR and "
     "\\fB\\-\\-force\\fR\n"
     "apply."},
    {"--crf", nullptr, "N", OptionGroup::Offline,
     "video: the encoder's quality, 0 (best) to 51 (63 for .webm);\n"
     "default 18 (31 for .webm)",
     nullptr, &storeOffline},
    {"--lossless", nullptr, nullptr, OptionGroup::Offline,
     "video: every pixel and sample exact (.mkv: FFV1 RGB + FLAC)", nullptr, &storeOffline},
    {"--ffmpeg", nullptr, "PATH", OptionGroup::Offline,
     "video: run this ffmpeg instead of the one on PATH (a name\n"
     "without '/' is looked for on PATH)",
     nullptr, &storeOffline},
    {"--force", nullptr, nullptr, OptionGroup::Offline, "video: replace FILE when it exists",
     nullptr, &storeOffline},
    {"--stall-timeout", nullptr, "S", OptionGroup::Offline,
     "video: fail when ffmpeg takes nothing from the capture for\n"
     "S seconds (default 30)",
     nullptr, &storeOffline},
    {"--frames", nullptr, "N", OptionGroup::Offline, "benchmark: render N frames (default 600)",
     nullptr, &storeOffline},
    {"--json", nullptr, nullptr, OptionGroup::Offline, "benchmark: print the results as JSON",
     nullptr, &storeOffline},
};

// Width of the option with its value name, without the two-space indent, so help text starts at
// column 24 counted from 0. The longest heading, "--password-file FILE", has 20 characters and
// fills the 22 exactly with its two spaces. The extra "--capture FILE.mp4" row in the table is
// spaced by hand, so it has to change with this number.
constexpr std::size_t kNameColumn = 22;

} // namespace

// A view of the static array: nothing is copied, and it stays valid for the whole run.
std::span<const OptionSpec> optionTable() {
    return kOptions;
}

// Matches whole names exactly, so "--cap" does not find --capture; an unknown name gives null. The
// alias is tested for null before the comparison, because a string_view must not be built from a
// null pointer. The result points into the table and must not be freed.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& option : kOptions)
        if (name == option.name || (option.alias && name == option.alias)) return &option;
    return nullptr;
}

// Each row of the group gives its heading, padded to the name column, then its help with the
// further lines indented to start under the first.
std::string optionHelpLines(OptionGroup group) {
    std::string out;
    for (const OptionSpec& option : kOptions) {
        if (option.group != group) continue;
        std::string head = option.name;
        if (option.valueName) head += std::string(" ") + option.valueName;
        // The max keeps two spaces after a heading too long for the column, where a plain resize
        // would cut it. "--start MS", 10 characters, is padded to 22; a heading of 25 would grow
        // to 27 and push its first help line to the right.
        head.resize(std::max(head.size() + 2, kNameColumn), ' ');
        out += "  " + head;
        const char* line = option.help;
        // Copies the help up to each line break. The loop leaves before the indent is added, so
        // the last line is not followed by stray spaces; a help text ending in a break would gain
        // an empty indented line.
        for (;;) {
            const char* end = std::strchr(line, '\n');
            out.append(line, end ? std::size_t(end - line) : std::strlen(line));
            out += '\n';
            if (!end) break;
            line = end + 1;
            out.append(kNameColumn + 2, ' ');
        }
        if (option.after) out += option.after;
    }
    return out;
}

} // namespace dp
