// demopak: lists, extracts and tests the RAR archives a presentation reads, with the player's
// own archive reader.
//
//   demopak list ARCHIVE
//   demopak extract ARCHIVE MEMBER [-o FILE]     (standard output without -o)
//   demopak test ARCHIVE...                      (exit status 1 if any member fails)
//   demopak create [--follow-links] ARCHIVE DIR  (every file under DIR, stored; a symbolic
//                                                link only when its target is inside DIR; not
//                                                the archive itself, not editor backups)
//   demopak add [-C DIR] ARCHIVE FILE...         (stored; replaces stored members of that name;
//                                                names are relative: to DIR with -C)
//
// create and add write stored members (RAR 2.0 format) and encrypt them with the RAR 2.0
// cipher when a password is given.
// The password comes from the environment variable DEMOPLAYER_PASSWORD or from the first line
// of the file named by --password-file; it is never taken from the command line or printed.
#include "data/RarArchive.h"
#include "data/RarWriter.h"
#include "data/Secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using dp::FileCause;
using dp::RarArchive;
using dp::RarEntry;

constexpr const char* kUsage =
    "usage: demopak [--password-file FILE] list ARCHIVE\n"
    "       demopak [--password-file FILE] extract ARCHIVE MEMBER [-o FILE]\n"
    "       demopak [--password-file FILE] test ARCHIVE...\n"
    "       demopak [--password-file FILE] create [--follow-links] ARCHIVE DIR\n"
    "       demopak [--password-file FILE] add [-C DIR] ARCHIVE FILE...\n"
    "       demopak --help\n"
    "The password is read from DEMOPLAYER_PASSWORD or from the first line of FILE.\n"
    "create stores a symbolic link only when its target lies inside DIR (--follow-links:\n"
    "any target), and leaves out the archive itself and editor backups (name~, .name.swp).\n"
    "add stores FILE under its path below the current folder, or below DIR with -C (a relative\n"
    "FILE is then read from DIR, an absolute one must lie inside it).\n"
    "create and add print each member they store, and replace ARCHIVE only once the new one is\n"
    "written whole. Names are printed with control bytes escaped (\\r, \\x1b).\n";

// Why the last readFile failed, for the message.
std::string readFailure;

// Reads a regular file whole. Anything else is refused at once: the open of a FIFO would wait
// for a writer (O_NONBLOCK returns instead), a device could deliver without end.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        readFailure = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    readFailure = ok ? "not a regular file" : std::strerror(errno);
    ok = ok && S_ISREG(st.st_mode);
    if (ok) {
        out.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (!ok) readFailure = n < 0 ? std::strerror(errno) : "the file shrank while read";
            if (ok) got += std::size_t(n);
        }
    }
    ::close(fd);
    return ok;
}

// The file's bytes are wiped once the line is taken, so no copy of the password is freed as is.
std::optional<std::string> readPasswordFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const bool read = readFile(path, bytes);
    std::optional<std::string> line;
    if (read) {
        const auto end = std::find_if(bytes.begin(), bytes.end(),
                                      [](std::uint8_t c) { return c == '\r' || c == '\n'; });
        line.emplace(bytes.begin(), end);
    }
    dp::wipeSecret(bytes.data(), bytes.size());
    return line;
}

// A name as a terminal should get it: control bytes, the C1 controls and bytes that are not
// UTF-8 as \r, \n, \t or \xHH (as ls does on a terminal), so a stored name cannot move the
// cursor, recolour the screen, or hide what follows a zero byte in it.
std::string printable(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const std::size_t n = c < 0x80   ? 1
                              : c < 0xc2 ? 0
                              : c < 0xe0 ? 2
                              : c < 0xf0 ? 3
                              : c < 0xf5 ? 4
                                         : 0;
        bool shown = n != 0 && n <= name.size() - i;
        for (std::size_t k = 1; shown && k < n; ++k)
            shown = (static_cast<unsigned char>(name[i + k]) & 0xc0) == 0x80;
        if (n == 1) shown = c >= 0x20 && c != 0x7f;
        if (n == 2 && c == 0xc2) shown = shown && static_cast<unsigned char>(name[i + 1]) >= 0xa0;
        if (shown) {
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\t') {
            out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
            out += hex;
        }
        ++i;
    }
    return out;
}

const char* formatName(dp::RarFormat f) {
    return f == dp::RarFormat::Rar14 ? "RAR 1.4" : "RAR 1.5-2.x block";
}

std::string entryFlags(const RarEntry& e) {
    std::string s = "-----";
    if (e.directory) s[0] = 'D';
    if (e.encrypted) s[1] = 'E';
    if (e.solid) s[2] = 'S';
    if (e.split) s[3] = 'V';
    if (!e.sizeKnown) s[4] = '?';
    return s;
}

struct Options {
    std::optional<std::string> password;
    bool followLinks = false; // create: store links whose target lies outside DIR
    std::string output;
    std::string directory; // add: -C DIR
    std::vector<std::string> args;
};

struct OpenArchive {
    std::vector<std::uint8_t> bytes;
    RarArchive archive;
    FileCause status = FileCause::NotArchive;
};

bool openArchive(const std::string& path, OpenArchive& a) {
    if (!readFile(path, a.bytes)) {
        std::fprintf(stderr, "demopak: %s: cannot read the file: %s\n", path.c_str(),
                     readFailure.c_str());
        return false;
    }
    a.status = a.archive.open(a.bytes.data(), a.bytes.size());
    if (a.archive.format() == dp::RarFormat::None) {
        std::fprintf(stderr, "demopak: %s: %s\n", path.c_str(),
                     dp::fileErrorText({a.status}).c_str());
        return false;
    }
    return true;
}

const char* passwordArg(const Options& o) {
    return o.password ? o.password->c_str() : nullptr;
}

int listCommand(const Options& o) {
    if (o.args.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    OpenArchive a;
    if (!openArchive(o.args[0], a)) return 1;
    const RarArchive& ar = a.archive;
    std::printf("Archive: %s\nFormat: %s, flags 0x%04X%s%s\n", o.args[0].c_str(),
                formatName(ar.format()), unsigned(ar.archiveFlags()), ar.isSolid() ? ", solid" : "",
                ar.isVolume() ? ", volume" : "");
    std::printf("%12s %12s %4s %6s %5s %9s  %s\n", "Packed", "Unpacked", "Ver", "Method", "Flags",
                ar.format() == dp::RarFormat::Rar14 ? "Checksum" : "CRC-32", "Name");
    for (const RarEntry& e : ar.entries()) {
        std::printf(ar.format() == dp::RarFormat::Rar14
                        ? "%12llu %12llu %4u %#6x %5s      %04x  %s\n"
                        : "%12llu %12llu %4u %#6x %5s  %08x  %s\n",
                    static_cast<unsigned long long>(e.packedSize),
                    static_cast<unsigned long long>(e.unpackedSize), unsigned(e.unpackVersion),
                    unsigned(e.method), entryFlags(e).c_str(), unsigned(e.checksum),
                    printable(e.nameField).c_str());
    }
    std::printf("%zu member(s)\n", ar.entries().size());
    if (a.status != FileCause::None) {
        std::fprintf(stderr, "demopak: %s: %s\n", o.args[0].c_str(),
                     dp::fileErrorText({a.status}).c_str());
        return 1;
    }
    return 0;
}

int extractCommand(const Options& o) {
    if (o.args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    OpenArchive a;
    if (!openArchive(o.args[0], a)) return 1;
    const std::ptrdiff_t index = a.archive.find(o.args[1]);
    if (index < 0) {
        std::fprintf(
            stderr, "demopak: %s: %s\n", o.args[1].c_str(),
            dp::fileErrorText({a.status == FileCause::None ? FileCause::NotFound : a.status})
                .c_str());
        return 1;
    }
    dp::RarBytes bytes;
    std::size_t size = 0;
    const FileCause st = a.archive.extract(std::size_t(index), passwordArg(o), bytes, size);
    if (st != FileCause::None) {
        std::fprintf(stderr, "demopak: %s: %s\n", o.args[1].c_str(),
                     dp::fileErrorText({st}).c_str());
        return 1;
    }
    std::FILE* out = o.output.empty() ? stdout : std::fopen(o.output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "demopak: %s: cannot create the file\n", o.output.c_str());
        return 1;
    }
    const bool written = std::fwrite(bytes.get(), 1, size, out) == size;
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "demopak: %s: write failed\n",
                     o.output.empty() ? "standard output" : o.output.c_str());
        return 1;
    }
    return 0;
}

int testCommand(const Options& o) {
    if (o.args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool allOk = true;
    for (const std::string& path : o.args) {
        std::printf("Testing %s\n", path.c_str());
        OpenArchive a;
        if (!openArchive(path, a)) {
            allOk = false;
            continue;
        }
        for (std::size_t i = 0; i < a.archive.entries().size(); ++i) {
            const RarEntry& e = a.archive.entries()[i];
            if (e.directory) continue;
            dp::RarBytes bytes;
            std::size_t size = 0;
            const FileCause st = a.archive.extract(i, passwordArg(o), bytes, size);
            if (st == FileCause::None) {
                std::printf("  OK      %s\n", printable(e.nameField).c_str());
            } else {
                std::printf("  FAILED  %s: %s\n", printable(e.nameField).c_str(),
                            dp::fileErrorText({st}).c_str());
                allOk = false;
            }
        }
        if (a.status != FileCause::None) {
            std::printf("  FAILED  %s\n", dp::fileErrorText({a.status}).c_str());
            allOk = false;
        }
    }
    std::printf(allOk ? "All OK\n" : "Errors found\n");
    return allOk ? 0 : 1;
}

std::uint32_t dosTimeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    std::tm local{};
    const std::time_t t = st.st_mtime;
    if (!localtime_r(&t, &local) || local.tm_year < 80) return (1u << 21) | (1u << 16);
    return std::uint32_t(local.tm_year - 80) << 25 | std::uint32_t(local.tm_mon + 1) << 21 |
           std::uint32_t(local.tm_mday) << 16 | std::uint32_t(local.tm_hour) << 11 |
           std::uint32_t(local.tm_min) << 5 | std::uint32_t(local.tm_sec / 2);
}

// Member names use the backslash, as archives made on DOS and Windows do; the reader matches
// either separator.
std::string memberName(const std::filesystem::path& relative) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool loadMember(const std::filesystem::path& file, const std::string& name, dp::RarWriteMember& m) {
    m.name = name;
    m.dosTime = dosTimeOf(file.string());
    if (readFile(file.string(), m.content)) {
        std::printf("  %s (from %s)\n", printable(name).c_str(), printable(file.string()).c_str());
        return true;
    }
    std::fprintf(stderr, "demopak: %s: cannot read the file: %s\n", file.string().c_str(),
                 readFailure.c_str());
    return false;
}

// What a signal during create or add finds: the archive not touched yet, the new one being
// written beside it (the temporary file's name is kept for the handler), or the new one renamed
// into place. The handler says which and exits with the truth about the archive on disk: 0 when
// it was replaced by the complete new one, 1 when it is as it was.
enum Stage : int { kUntouched, kWriting, kReplaced };
volatile std::sig_atomic_t stage = kUntouched;
char pendingTemporary[4096];
char archivePath[4096];
bool archiveExisted = true;

void say(const char* text) {
    const std::size_t n = std::strlen(text);
    if (write(STDERR_FILENO, text, n) < 0) return;
}

void stopOnSignal(int signal) {
    if (stage == kWriting && pendingTemporary[0]) unlink(pendingTemporary);
    say("demopak: stopped by ");
    say(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    say(": ");
    say(archivePath);
    if (stage == kReplaced) {
        say(" was replaced by the new archive, written whole\n");
        _exit(0);
    }
    say(archiveExisted ? " is left as it was\n" : " was not written\n");
    _exit(1);
}

// The signals that stopOnSignal handles, blocked while the rename and the stage change happen
// together.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, s);
    return set;
}

// Writes a new file beside the target, flushes it to the disk and only then renames it into
// place: a failure (a full disk, a file-size limit, a signal) leaves the previous archive as it
// was and removes the partial file. The new archive keeps the old one's permissions.
bool writeArchive(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "demopak: %s: cannot write the archive: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (temporary.size() < sizeof pendingTemporary)
        std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    stage = kWriting;
    struct stat previous {};
    mode_t mode = 0666;
    if (stat(path.c_str(), &previous) == 0) {
        mode = previous.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    int error = fchmod(fd, mode) == 0 ? 0 : errno;
    std::size_t written = 0;
    while (error == 0 && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += std::size_t(n);
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    const sigset_t block = stopSignals();
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &block, &previousMask);
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    stage = error == 0 ? kReplaced : kUntouched;
    pendingTemporary[0] = 0;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    if (error != 0) {
        std::fprintf(stderr, "demopak: %s: cannot write the archive: %s\n", path.c_str(),
                     std::strerror(error));
        return false;
    }
    return true;
}

// A file in DIR that is a symbolic link is stored only when its target is a regular file inside
// DIR (or with --follow-links): otherwise a link could carry any file of the machine into the
// archive. Returns false (with a notice) for a link that is skipped.
bool linkAllowed(const std::filesystem::path& link, const std::filesystem::path& root,
                 bool followLinks) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(link, ec);
    if (ec || !std::filesystem::is_regular_file(target, ec)) {
        std::fprintf(stderr, "demopak: skipping %s: the link leads to no regular file\n",
                     link.string().c_str());
        return false;
    }
    if (followLinks) return true;
    const std::filesystem::path base = std::filesystem::canonical(root, ec);
    const std::filesystem::path inside = target.lexically_relative(base);
    if (ec || inside.empty() || *inside.begin() == "..") {
        std::fprintf(stderr,
                     "demopak: skipping %s: the link leads outside %s (--follow-links stores "
                     "it)\n",
                     link.string().c_str(), root.string().c_str());
        return false;
    }
    return true;
}

// Why create leaves `file` out: the archive it writes, and editor backups ("name~",
// ".name.swp"); null when it is packed.
const char* skipReason(const std::filesystem::path& file, const std::filesystem::path& archive) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
    if (canonical == std::filesystem::weakly_canonical(archive, ec))
        return "the archive being written";
    const std::string name = file.filename().string();
    if (name.size() > 1 && name.back() == '~') return "an editor backup";
    if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".swp") == 0)
        return "an editor's swap file";
    return nullptr;
}

int createCommand(const Options& o) {
    if (o.args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path root = o.args[1];
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "demopak: %s: not a directory\n", o.args[1].c_str());
        return 1;
    }
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->is_symlink(kind)) {
            if (it->is_directory(kind))
                std::fprintf(stderr, "demopak: skipping %s: links to folders are not followed\n",
                             it->path().string().c_str());
            else if (linkAllowed(it->path(), root, o.followLinks))
                files.push_back(it->path());
        } else if (it->is_regular_file(kind)) {
            files.push_back(it->path());
        }
        if (!files.empty() && files.back() == it->path())
            if (const char* why = skipReason(it->path(), o.args[0])) {
                std::fprintf(stderr, "demopak: skipping %s: %s\n", it->path().string().c_str(),
                             why);
                files.pop_back();
            }
    }
    if (ec) {
        std::fprintf(stderr, "demopak: %s: %s\n", o.args[1].c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<dp::RarWriteMember> members(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!loadMember(files[i], memberName(files[i].lexically_relative(root)), members[i]))
            return 1;
    const dp::RarWriteResult r = dp::rarWriteArchive(members, passwordArg(o));
    if (!r.ok) {
        std::fprintf(stderr, "demopak: %s\n", r.error.c_str());
        return 1;
    }
    if (!writeArchive(o.args[0], r.bytes)) return 1;
    std::printf("%s: %zu member(s)%s\n", o.args[0].c_str(), members.size(),
                o.password ? ", encrypted" : "");
    return 0;
}

// The member name of add's FILE: its path below the current folder, or below `directory`
// (-C DIR), where a relative FILE is read from (as tar's -C does) and an absolute one must lie.
// `source` is the file to read; `why` is set when FILE cannot be named so.
std::filesystem::path addedName(const std::string& file, const std::string& directory,
                                std::filesystem::path& source, const char*& why) {
    namespace fs = std::filesystem;
    const fs::path given(file);
    source = directory.empty() || given.is_absolute() ? given : fs::path(directory) / given;
    fs::path name = given.lexically_normal();
    if (!directory.empty() && given.is_absolute()) {
        std::error_code ec;
        const fs::path base = fs::absolute(directory, ec).lexically_normal();
        name = given.lexically_normal().lexically_relative(base);
    }
    const bool below = !name.empty() && !name.is_absolute() && *name.begin() != ".." &&
                       *name.begin() != "." && name.filename() != "";
    if (below) return name;
    if (!directory.empty())
        why = "not a file inside the -C folder; member names are paths below it";
    else if (given.is_absolute())
        why = "an absolute path; member names are relative: add -C DIR to store it under its "
              "path below DIR";
    else
        why = "not a name below the current folder; member names are relative: add -C DIR to "
              "store it under its path below DIR";
    return {};
}

int addCommand(const Options& o) {
    if (o.args.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::uint8_t> archive;
    if (!readFile(o.args[0], archive)) {
        std::fprintf(stderr, "demopak: %s: cannot read the file: %s\n", o.args[0].c_str(),
                     readFailure.c_str());
        return 1;
    }
    std::vector<dp::RarWriteMember> members(o.args.size() - 1);
    for (std::size_t i = 1; i < o.args.size(); ++i) {
        std::filesystem::path source;
        const char* why = nullptr;
        const std::filesystem::path name = addedName(o.args[i], o.directory, source, why);
        if (why) {
            std::fprintf(stderr, "demopak: %s: %s\n", printable(o.args[i]).c_str(), why);
            return 1;
        }
        if (!loadMember(source, memberName(name), members[i - 1])) return 1;
    }
    const dp::RarWriteResult r = dp::rarAppendMembers(archive, members, passwordArg(o));
    if (!r.ok) {
        std::fprintf(stderr, "demopak: %s: %s\n", o.args[0].c_str(), r.error.c_str());
        return 1;
    }
    if (!writeArchive(o.args[0], r.bytes)) return 1;
    std::printf("%s: %zu member(s) added%s\n", o.args[0].c_str(), members.size(),
                o.password ? ", encrypted" : "");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string command;
    std::optional<std::string> passwordFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--follow-links") {
            o.followLinks = true;
        } else if (arg == "--password-file" || arg == "-o" || arg == "-C") {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            (arg == "-o"   ? o.output
             : arg == "-C" ? o.directory
                           : passwordFile.emplace()) = argv[++i];
        } else if (command.empty()) {
            command = arg;
        } else {
            o.args.push_back(arg);
        }
    }
    if (passwordFile) {
        o.password = readPasswordFile(*passwordFile);
        if (!o.password) {
            std::fprintf(stderr, "demopak: %s: cannot read the password file\n",
                         passwordFile->c_str());
            return 2;
        }
    } else if (const char* env = std::getenv("DEMOPLAYER_PASSWORD")) {
        o.password = env;
    }
    if ((!o.output.empty() && command != "extract") || (o.followLinks && command != "create") ||
        (!o.directory.empty() && command != "add")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (command == "list") return listCommand(o);
    if (command == "extract") return extractCommand(o);
    if (command == "test") return testCommand(o);
    // Over a file-size limit a write fails with EFBIG instead of killing the process, so the
    // partial file is removed and the reason told; a signal that ends the run removes it too.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!o.args.empty()) {
        std::snprintf(archivePath, sizeof archivePath, "%s", o.args[0].c_str());
        struct stat st {};
        archiveExisted = stat(archivePath, &st) == 0;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, stopOnSignal);
    if (command == "create") return createCommand(o);
    if (command == "add") return addCommand(o);
    std::fputs(kUsage, stderr);
    return 2;
}
