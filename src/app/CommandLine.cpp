#include "app/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dp {

namespace {

bool parseMs(const std::string& text, std::int32_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
    value = std::int32_t(v);
    return true;
}

} // namespace

const char* helpText() {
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
        "  --no-vsync            do not wait for the vertical retrace\n"
        "  --no-dialogs          print messages on stderr only, never open a message box\n"
        "                        (also DEMOPLAYER_NO_DIALOGS=1)\n"
        "  --check               compile DIR/script.txt, print its messages, open no window\n"
        "  --loose-first         a file in DIR wins over the archive member of the same name\n"
        "                        (edit files without repacking)\n"
        "  --help                show this text\n"
        "  --version             show the version\n"
        "\n" +
        std::string(offlineHelpText()) +
        "\n"
        "Exit status: 0 after Escape or a closed window, 1 when no window can be opened\n"
        "(--check: 1 when the script has messages), 2 for a bad command line, 3 when a\n"
        "capture or benchmark cannot be done.\n";
    return text.c_str();
}

bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    bool optionsEnded = false;
    bool directoryGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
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
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const bool takesValue = name == "--archive" || name == "--password-file" ||
                                name == "--start" || name == "--display" ||
                                offlineOptionTakesValue(name);
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' needs a value; try 'demoplayer --help'";
                return false;
            }
            value = argv[++i] ? argv[i] : "";
            hasValue = true;
        }
        const bool known = takesValue || name == "--windowed" || name == "--fullscreen" ||
                           name == "--no-vsync" || name == "--no-dialogs" || name == "--check" ||
                           name == "--loose-first" || name == "--pixel-perfect" ||
                           name == "--help" || name == "-h" || name == "--version" ||
                           isOfflineOption(name);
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
            out.windowMode = WindowMode::Windowed;
        } else if (name == "--fullscreen") {
            out.windowMode = WindowMode::Fullscreen;
        } else if (name == "--display") {
            std::int32_t display = 0;
            if (!parseMs(value, display) || display > 255) {
                error =
                    "option '--display' needs a display number from 0 to 255, not '" + value + "'";
                return false;
            }
            out.display = display;
        } else if (name == "--pixel-perfect") {
            out.pixelPerfect = true;
        } else if (name == "--no-vsync") {
            out.vsync = false;
        } else if (name == "--no-dialogs") {
            out.dialogs = false;
        } else if (name == "--check") {
            out.check = true;
        } else if (name == "--loose-first") {
            out.looseFirst = true;
        } else if (name == "--help" || name == "-h") {
            out.help = true;
        } else if (name == "--version") {
            out.version = true;
        } else if (name == "--password") {
            error = "unknown option '--password' (the password is read from DEMOPLAYER_PASSWORD "
                    "or --password-file FILE); try 'demoplayer --help'";
            return false;
        } else if (isOfflineOption(name)) {
            if (parseOfflineOption(name, value, out.offline, error) == OptionResult::Bad)
                return false;
        } else {
            error = "unknown option '" + name + "'; try 'demoplayer --help'";
            return false;
        }
    }
    return checkOfflineOptions(out.offline, out.startMs != 0, error);
}

bool readPasswordFile(const std::string& path, std::string& password) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    password.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n' && c != '\r')
        password.push_back(char(c));
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace dp
