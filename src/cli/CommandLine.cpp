/*
 * Turns argv into a CommandLine in two stages. A single walk sorts the arguments into folders and
 * options and lets the option table's entry store the value. Checks of combinations follow,
 * because options may come in any order and a partner may stand later in argv. The first problem
 * ends the parse with its message, and by then the result may be partly filled, so a caller must
 * not use it after false. The password file is read by a separate call, which leaves parsing free
 * of file access here.
 */
#include "cli/CommandLine.h"

#include "cli/OptionTable.h"

#include "data/Secret.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dp {

const char* helpText() {
    // Built on the first call and kept for the rest of the run, so the returned pointer stays
    // valid and callers must not free it.
    static const std::string text =
        "Usage: demoplayer [options] [DIR]\n"
        "Plays the presentation in DIR (default: the working directory): data.pak, or loose\n"
        "files when there is no archive. Escape quits, F12 shows the debug overlay, Space\n"
        "switches its list.\n"
        "\n"
        "Options:\n" +
        optionHelpLines(OptionGroup::Live) + "\n" + std::string(offlineHelpText()) +
        "\n"
        "Exit status: 0 after Escape, a closed window or --exit-at-end, 1 when no window\n"
        "can be opened (--check: 1 on an error, with --strict also on a warning), 2 for a\n"
        "bad command line, 3 when a capture or benchmark cannot be done: its script\n"
        "cannot be read, or data.pak is unreadable, damaged or of another password, or a\n"
        "video capture finds no ffmpeg, finds FILE there without --force or ffmpeg fails\n"
        "or stalls, or the script has errors (without --ignore-errors), or SIGINT or\n"
        "SIGTERM stops a capture (one line on stderr says which).\n";
    return text.c_str();
}

// Long but flat: the walk over argv, then one short branch per live-run option and the checks
// of their combinations, each with its own message.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    bool optionsEnded = false;
    bool directoryGiven = false;
    // A join takes its parts and at most --ffmpeg and --force; anything else would be ignored.
    std::string notForJoin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // A lone "-" and an empty argument are shorter than two characters and count as folders;
        // after "--" so does anything that starts with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // The first folder always lands in out.directory, even for a join; only later ones
            // come here, and only once --join has been stored.
            if (directoryGiven && out.join) {
                out.joinParts.push_back(arg);
                continue;
            }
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
        // The cut is at the first '=', so "--password-file=a=b" gives the value "a=b". An empty
        // value after '=' still counts as given and does not swallow the next argument.
        // Single-dash arguments are not cut.
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const OptionSpec* const option = findOption(name);
        const bool known = option != nullptr;
        const bool takesValue = known && option->valueName;
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' needs a value; try 'demoplayer --help'";
                return false;
            }
            // The next argument is taken whatever it looks like, even with a leading dash.
            // Advancing i keeps the walk from reading it again as an option or folder.
            value = argv[++i] ? argv[i] : "";
            hasValue = true;
        }
        if (known && !takesValue && hasValue) {
            error = "option '" + name + "' takes no value; try 'demoplayer --help'";
            return false;
        }

        if (option) {
            if (!option->store(*option, value, out, error)) return false;
            // Noted even when --join has not been seen yet, since it may still follow. Only the
            // first such option is kept, for the message.
            if (notForJoin.empty() && name != "--join" && name != "--ffmpeg" && name != "--force")
                notForJoin = name;
        } else if (name == "--password") {
            // The name was cut at '=', so this message does not repeat a password typed after it.
            error = "unknown option '--password' (the password is read from DEMOPLAYER_PASSWORD "
                    "or --password-file FILE); try 'demoplayer --help'";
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
    if (out.timeline &&
        (out.check || out.offline.mode != OfflineMode::None || out.playback.any())) {
        error = "option '--timeline' is a run of its own: not with --check, --capture, "
                "--benchmark or the live-run options";
        return false;
    }
    if (out.beatsGiven && !out.playback.edit) {
        error = "option '--bpm' needs --edit";
        return false;
    }
    if (!out.panel && !out.playback.edit) {
        error = "option '--no-panel' needs --edit";
        return false;
    }
    // The flag is tested rather than the number, because an offset of 0 is also the default and
    // could not be told from one that was not given.
    if (out.audioOffsetGiven && out.clock != ClockSource::Audio) {
        error = "option '--audio-offset' needs --clock audio";
        return false;
    }
    if (out.makeNew && (argc != 3 || out.newDirectory.empty())) {
        error = "option '--new' takes a folder and no other option: demoplayer --new DIR";
        return false;
    }
    // With "--join OUT a b c" the walk left a in out.directory and b, c in joinParts; inserting at
    // the front restores the order a, b, c.
    if (out.join) {
        // The positionals are the parts' folders, not a presentation's.
        if (directoryGiven) out.joinParts.insert(out.joinParts.begin(), out.directory);
        out.directory.clear();
        if (!notForJoin.empty()) {
            error = "option '--join' is a run of its own: the parts' folders and at most "
                    "--ffmpeg and --force, not " +
                    notForJoin;
            return false;
        }
        if (out.joinParts.empty()) {
            error = "option '--join' needs the parts' folders: demoplayer --join OUT "
                    "OUT.part1 OUT.part2 ...";
            return false;
        }
        // The offline and playback checks are skipped: an option they judge would already have
        // been refused through notForJoin.
        return true;
    }
    // A start of 0 is passed on as no start at all.
    if (!checkOfflineOptions(out.offline, out.startMs != 0, error)) return false;
    return checkPlaybackOptions(out, error);
}

bool checkPlaybackOptions(const CommandLine& line, std::string& error) {
    const PlaybackOptions& p = line.playback;
    // Picks one option to name in the message, in this fixed order and not in argv's: --loop with
    // --edit and --check is reported as '--edit' against --check. Null means that no live-run
    // option was given and nothing is left to check.
    const char* given = p.edit          ? "--edit"
                        : p.startPaused ? "--pause"
                        : p.loop        ? "--loop"
                        : p.exitAtEnd   ? "--exit-at-end"
                                        : nullptr;
    if (!given) return true;
    if (line.offline.mode != OfflineMode::None || line.check) {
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

bool readPasswordFile(const std::string& path, std::string& password) {
    // Unbuffered reads into a block that is wiped afterwards, and a string whose old buffer is
    // wiped when it grows: no copy of the secret is left behind in freed memory.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // When the file does not open, password keeps its former content; after a later read error it
    // holds what was read so far.
    if (fd < 0) return false;
    password.clear();
    password.reserve(256);
    char block[256];
    bool ok = true;
    bool lineEnded = false;
    while (!lineEnded) {
        const ssize_t n = ::read(fd, block, sizeof block);
        // A signal interrupted the read before it delivered anything, so the same read is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // End of file also ends the line: a file without a line end is accepted, and an empty file
        // gives an empty password and true.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !lineEnded; ++i) {
            if (block[i] == '\n' || block[i] == '\r') {
                lineEnded = true;
            } else {
                // Growth is done by hand because push_back on a full string would free the old
                // buffer with the characters still in it. If the capacity is 256, the 257th
                // character first moves the text to a buffer of at least 512, and the old one is
                // wiped before the swap hands it to `larger` to be freed.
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
    // The loop leaves by break, not return, so that a failed read passes through here too. The
    // whole block is wiped, as it may hold bytes beyond the line end.
    wipeSecret(block, sizeof block);
    ::close(fd);
    return ok;
}

} // namespace dp
