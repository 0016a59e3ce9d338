/*
 * Turns the program's arguments into a CommandLine, supplies the help text and reads the archive
 * password from a file. parseCommandLine walks the arguments once, storing each option as it is
 * met, and then checks the combinations, ending with checkPlaybackOptions. Options of the offline
 * modes are handed to functions declared elsewhere, which share the same error string. A refusal
 * returns false with one sentence in error, and out may then already hold the options read before
 * it. The password is not taken from the command line: readPasswordFile fetches it separately,
 * wiping its own buffers as it goes.
 */
#include "app/CommandLine.h"

#include "data/Secret.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dp {

namespace {

// Accepts plain decimal digits from 0 to 2147483647 and leaves value untouched on refusal. The
// first character is tested because strtoll itself would skip leading blanks and take a sign.
// "1500" gives 1500, while "", " 5", "+5", "12ms" and "2147483648" are refused.
bool parseMs(const std::string& text, std::int32_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
    value = std::int32_t(v);
    return true;
}

} // namespace

const char* helpText() {
    // Built once, at the first call, because offlineHelpText() has to be joined in at run time.
    // Being static, the string keeps the returned pointer valid after the function returns.
    static const std::string text =
        "Usage: demoplayer [options] [DIR]\n"
        "Plays the presentation in DIR (default: the working directory): data.pak, or loose\n"
        "files when there is no archive. Escape quits, F12 shows the debug overlay, Space\n"
        "switches its list.\n"
        "\n"
        "Options:\n"
        "  --archive FILE        read FILE instead of DIR/data.pak\n"
        "  --password-file FILE  read the archive password from the first line of FILE\n"
        "                        (default: the environment variable DEMOPLAYER_PASSWORD)\n"
        "  --start MS            start at MS milliseconds instead of the script's start time\n"
        "  --windowed            play in a window, whatever the script says\n"
        "  --fullscreen          play full screen over the whole desktop, whatever the script\n"
        "                        says: no display mode change, the picture scaled to fit with\n"
        "                        its shape kept and black bars (Alt+Enter switches while playing)\n"
        "  --display N           open the window on display N (0 is the primary one)\n"
        "  --pixel-perfect       scale the picture by whole factors only (sharp pixels)\n"
        "  --audio-device NAME   play the music on the output NAME (see --list-devices)\n"
        "  --list-devices        list the displays and the audio outputs, then end\n"
        "  --clock free|audio    free: the picture's own clock (default); audio: follow the\n"
        "                        music as the audio output plays it, so the two never drift\n"
        "                        apart (without music the free clock, with a notice)\n"
        "  --audio-offset MS     with --clock audio: show the picture MS milliseconds later\n"
        "                        than the sound (negative: earlier), for latency the output\n"
        "                        does not report (Bluetooth: about 150 to 250)\n"
        "  --no-vsync            do not wait for the vertical retrace\n"
        "  --no-dialogs          print messages on stderr only, never open a message box\n"
        "                        (also DEMOPLAYER_NO_DIALOGS=1)\n"
        "  --check               compile DIR/script.txt, print its errors and warnings and a\n"
        "                        summary, open no window\n"
        "  --strict              with --check: warnings fail the check too\n"
        "  --loose-first         a file in DIR wins over the archive member of the same name\n"
        "                        (edit files without repacking)\n"
        "  --loop                at the script's duration, start again from its start\n"
        "  --exit-at-end         at the script's duration, end with exit status 0\n"
        "  --edit                the author's mode: the keys below, reload when a file of the\n"
        "                        presentation changes on disk, the time in the window title,\n"
        "                        messages on stderr and in the title instead of message boxes\n"
        "  --pause               with --edit: open paused\n"
        "\n"
        "Keys with --edit: P pause/resume; Left/Right -/+ 1 s; Shift+Left/Right -/+ one\n"
        "frame (1/60 s) while paused, 100 ms while playing; PgUp/PgDn -/+ one pattern of a\n"
        "module (10 s for a stream); Home back to the script's start; L marks a loop's start,\n"
        "then its end, then clears it; R or F5 reloads. Escape, F12 and Space as always.\n"
        "  --help                show this text\n"
        "  --version             show the version\n"
        "\n" +
        std::string(offlineHelpText()) +
        "\n"
        "Exit status: 0 after Escape, a closed window or --exit-at-end, 1 when no window\n"
        "can be opened (--check: 1 on an error, with --strict also on a warning), 2 for a\n"
        "bad command line, 3 when a capture or benchmark cannot be done: its script\n"
        "cannot be read, or data.pak is unreadable, damaged or of another password, or a\n"
        "video capture finds no ffmpeg, finds FILE there without --force or ffmpeg fails\n"
        "(one line on stderr says which).\n";
    return text.c_str();
}

// Options may come in any order around at most one directory. When an option with a value is
// repeated, the later one overwrites the earlier. Rules that involve two options wait until the
// loop is over, so that "--strict --check" and "--check --strict" are treated alike.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    bool optionsEnded = false;
    bool directoryGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // A lone "-" and an empty argument are shorter than two characters and so count as the
        // directory. After "--" everything does, which allows a directory whose name starts with a
        // dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (directoryGiven) {
                error = "more than one directory given ('" + out.directory + "' and '" + arg +
                        "'); try 'demoplayer --help'";
                return false;
            }
            out.directory = arg;
            directoryGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value or --name value for the options that take a value.
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // The split is at the first '=', so "--archive=a=b.pak" gives the value "a=b.pak".
        // Arguments with a single dash are not split: "-h=1" stays whole and ends as an unknown
        // option.
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const bool takesValue = name == "--archive" || name == "--password-file" ||
                                name == "--start" || name == "--display" ||
                                name == "--audio-device" || name == "--clock" ||
                                name == "--audio-offset" || offlineOptionTakesValue(name);
        // The next argument is taken whatever it looks like, which is what lets "--audio-offset
        // -200" work. An empty value written as "--archive=" counts as given and does not consume
        // the next argument.
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' needs a value; try 'demoplayer --help'";
                return false;
            }
            // The index moves on in the condition, so argv[i] after the question mark is already
            // the value, and the loop goes on behind it.
            value = argv[++i] ? argv[i] : "";
            hasValue = true;
        }
        // This list serves the check below: "--loop=1" is told that it takes no value, while
        // "--foo=1" falls through to the unknown option message. A new option without a value
        // belongs both here and in the chain below; if it were only in the chain, a value after
        // '=' would be silently dropped.
        const bool known = takesValue || name == "--windowed" || name == "--fullscreen" ||
                           name == "--no-vsync" || name == "--no-dialogs" || name == "--check" ||
                           name == "--strict" || name == "--loose-first" ||
                           name == "--pixel-perfect" || name == "--list-devices" ||
                           name == "--help" || name == "-h" || name == "--version" ||
                           name == "--edit" || name == "--pause" || name == "--loop" ||
                           name == "--exit-at-end" || isOfflineOption(name);
        if (known && !takesValue && hasValue) {
            error = "option '" + name + "' takes no value; try 'demoplayer --help'";
            return false;
        }

        if (name == "--archive") {
            out.archive = value;
            out.archiveGiven = true;
        } else if (name == "--password-file") {
            out.passwordFile = value;
        } else if (name == "--start") {
            if (!parseMs(value, out.startMs)) {
                error = "option '--start' needs a time in milliseconds from 0 to 2147483647, "
                        "not '" +
                        value + "'";
                return false;
            }
        } else if (name == "--windowed") {
            // Shares its field with --fullscreen, so the later of the two wins.
            out.windowMode = WindowMode::Windowed;
        } else if (name == "--fullscreen") {
            out.windowMode = WindowMode::Fullscreen;
        } else if (name == "--display") {
            std::int32_t display = 0;
            // parseMs serves here as a general reader of whole numbers. The local variable keeps
            // out.display unchanged when the number is refused.
            if (!parseMs(value, display) || display > 255) {
                error =
                    "option '--display' needs a display number from 0 to 255, not '" + value + "'";
                return false;
            }
            out.display = display;
        } else if (name == "--audio-device") {
            if (value.empty()) {
                error = "option '--audio-device' needs an output name (see --list-devices)";
                return false;
            }
            out.audioDevice = value;
        } else if (name == "--list-devices") {
            out.listDevices = true;
        } else if (name == "--clock") {
            if (value != "free" && value != "audio") {
                error = "option '--clock' needs 'free' or 'audio', not '" + value + "'";
                return false;
            }
            out.clock = value == "audio" ? ClockSource::Audio : ClockSource::Free;
        } else if (name == "--audio-offset") {
            // parseMs refuses any sign, so the minus is taken off first and put back afterwards:
            // "-200" is read as 200 and stored as -200. A lone "-" leaves an empty text and "--5"
            // leaves "-5", and both are refused.
            const bool negative = !value.empty() && value[0] == '-';
            std::int32_t magnitude = 0;
            if (!parseMs(negative ? value.substr(1) : value, magnitude) || magnitude > 60000) {
                error = "option '--audio-offset' needs milliseconds from -60000 to 60000, not '" +
                        value + "'";
                return false;
            }
            out.audioOffsetMs = negative ? -magnitude : magnitude;
            // Kept apart from the number so that "--audio-offset 0" without the audio clock is
            // still noticed after the loop.
            out.audioOffsetGiven = true;
        } else if (name == "--pixel-perfect") {
            out.pixelPerfect = true;
        } else if (name == "--no-vsync") {
            out.vsync = false;
        } else if (name == "--no-dialogs") {
            out.dialogs = false;
        } else if (name == "--check") {
            out.check = true;
        } else if (name == "--strict") {
            out.strict = true;
        } else if (name == "--loose-first") {
            out.looseFirst = true;
        } else if (name == "--edit") {
            out.playback.edit = true;
        } else if (name == "--pause") {
            out.playback.startPaused = true;
        } else if (name == "--loop") {
            out.playback.loop = true;
        } else if (name == "--exit-at-end") {
            out.playback.exitAtEnd = true;
        } else if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so a bad option later in the line still makes the whole
            // call fail.
            out.help = true;
        } else if (name == "--version") {
            out.version = true;
        } else if (name == "--password") {
            // The message is fixed text, so a password typed after '=' is not repeated in it.
            error = "unknown option '--password' (the password is read from DEMOPLAYER_PASSWORD "
                    "or --password-file FILE); try 'demoplayer --help'";
            return false;
        } else if (isOfflineOption(name)) {
            // Offline options come after the program's own names in the chain, so a name used in
            // both places would be handled above and never get here. For an option without a
            // value, value is empty.
            if (parseOfflineOption(name, value, out.offline, error) == OptionResult::Bad)
                return false;
        } else {
            error = "unknown option '" + name + "'; try 'demoplayer --help'";
            return false;
        }
    }
    if (out.strict && !out.check) {
        error = "option '--strict' needs '--check'; try 'demoplayer --help'";
        return false;
    }
    if (out.audioOffsetGiven && out.clock != ClockSource::Audio) {
        error = "option '--audio-offset' needs --clock audio";
        return false;
    }
    if (!checkOfflineOptions(out.offline, out.startMs != 0, error)) return false;
    return checkPlaybackOptions(out, error);
}

// Reads the finished line and changes nothing but error. It assumes that all arguments are parsed,
// since it compares options that may stand anywhere in the line.
bool checkPlaybackOptions(const CommandLine& line, std::string& error) {
    const PlaybackOptions& p = line.playback;
    // Picks one option to name in the message, in this fixed order and not in the order typed:
    // "--loop --edit --check" complains about '--edit'.
    const char* given = p.edit          ? "--edit"
                        : p.startPaused ? "--pause"
                        : p.loop        ? "--loop"
                        : p.exitAtEnd   ? "--exit-at-end"
                                        : nullptr;
    if (!given) return true;
    if (line.offline.mode != OfflineMode::None || line.check) {
        // --check is named first when an offline mode is set as well. Any mode other than None and
        // Capture is reported as "--benchmark", so a further mode would need its own branch here.
        error = std::string("option '") + given + "' is for a live run, not for " +
                (line.check                                  ? "--check"
                 : line.offline.mode == OfflineMode::Capture ? "--capture"
                                                             : "--benchmark");
        return false;
    }
    if (p.startPaused && !p.edit) {
        error = "option '--pause' needs --edit (without it nothing could resume)";
        return false;
    }
    if (p.loop && p.exitAtEnd) {
        error = "options '--loop' and '--exit-at-end' exclude each other";
        return false;
    }
    return true;
}

// Stores the bytes before the first line end in password. If the file cannot be opened, password
// keeps its old content; if a read fails later, the result is false but password holds what was
// read so far. An empty file gives an empty password and true.
bool readPasswordFile(const std::string& path, std::string& password) {
    // Unbuffered reads into a block that is wiped afterwards, and a string whose old buffer is
    // wiped when it grows: no copy of the secret is left behind in freed memory.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    password.clear();
    // Lines of up to 256 bytes fit without the string having to grow.
    password.reserve(256);
    char block[256];
    bool ok = true;
    bool lineEnded = false;
    while (!lineEnded) {
        const ssize_t n = ::read(fd, block, sizeof block);
        // A signal interrupted the call before any data arrived, so the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // Zero is the end of the file, which is a normal end for a line without a newline. A
        // negative count also leaves the loop here, with ok already false.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !lineEnded; ++i) {
            // Stopping at '\r' too keeps it out of the password when the file has Windows line
            // ends.
            if (block[i] == '\n' || block[i] == '\r') {
                lineEnded = true;
            } else {
                // push_back on a full string would move the text and free the old buffer unwiped,
                // so the growth is done by hand, for example from 256 to at least 512 bytes. The
                // order matters: copy, wipe the old buffer, then swap, so that what larger frees
                // at the end of the block is already wiped.
                if (password.size() == password.capacity()) {
                    std::string larger;
                    larger.reserve(2 * password.capacity());
                    larger.assign(password);
                    wipeSecret(password.data(), password.size());
                    password.swap(larger);
                }
                password.push_back(block[i]);
            }
        }
    }
    // The whole block is wiped, since it may also hold bytes that followed the line end.
    wipeSecret(block, sizeof block);
    ::close(fd);
    return ok;
}

} // namespace dp
