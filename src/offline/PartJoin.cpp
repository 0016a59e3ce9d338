// The join of a capture's parts (CaptureParts.h): manifests checked, frames linked into the
// folder or the parts' videos concatenated by ffmpeg, the sound slices put together.
#include "offline/CaptureParts.h"

#include "app/ExitStatus.h"
#include "offline/FfmpegPipe.h"
#include "offline/FrameWriter.h"
#include "platform/MessageBox.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Handed to posix_spawn so that ffmpeg runs with this process's environment.
extern char** environ;

namespace dp {

namespace fs = std::filesystem;

namespace {

// A manifest is read into memory whole, so its size is checked against this bound (65536 bytes)
// first.
constexpr std::int64_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kWavHeaderBytes = 44;

// The folder stays with its manifest because it is needed twice later: to find the part's files
// and to name the part in messages.
struct Part {
    std::string folder;
    PartManifest manifest;
};

// Fills `manifest` from the folder's manifest.txt. A missing or oversized file means the part is
// not finished; one that does not parse gets the parser's reason with the file's path.
bool readManifest(const std::string& folder, PartManifest& manifest, std::string& error) {
    const fs::path path = fs::path(folder) / "manifest.txt";
    std::error_code problem;
    const auto size = fs::file_size(path, problem);
    if (problem || size > std::uintmax_t(kMaxManifestBytes)) {
        error = "'" + folder + "' is not a finished part (" +
                (problem ? "no manifest.txt: " + problem.message()
                         : std::string("its manifest.txt is too large")) +
                ")";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    if (!parseManifest(text, manifest, why)) {
        error = "'" + path.string() + "': " + why;
        return false;
    }
    return true;
}

// Why `b` cannot be joined with `a`, or empty.
std::string disagreement(const Part& a, const Part& b) {
    // The checks run from the broadest difference to the narrowest and the first one found is
    // reported. Index, first and end are left out because they rightly differ from part to part.
    const PartManifest& x = a.manifest;
    const PartManifest& y = b.manifest;
    const std::string them = "'" + b.folder + "' ";
    const std::string than = " than '" + a.folder + "'";
    if (x.presentation != y.presentation)
        return them + "was made from another version of the presentation (" + y.presentation +
               ", not " + x.presentation + " as '" + a.folder + "')";
    if (x.options != y.options)
        return them + "was made with other options (" + y.options + "; '" + a.folder +
               "': " + x.options + ")";
    if (x.count != y.count)
        return them + "is part of " + std::to_string(y.count) + ", not of " +
               std::to_string(x.count) + " as '" + a.folder + "'";
    if (x.total != y.total || x.rate.numerator != y.rate.numerator ||
        x.rate.denominator != y.rate.denominator)
        return them + "is of another capture (" + std::to_string(y.total) + " frames at " +
               y.rate.text() + " fps" + than + ")";
    if (x.width != y.width || x.height != y.height || x.output != y.output ||
        x.sampleRate != y.sampleRate)
        return them + "is of another output (" + std::to_string(y.width) + "x" +
               std::to_string(y.height) + " " + y.output + ", sound " +
               std::to_string(y.sampleRate) + than + ")";
    return {};
}

// The parts read, checked against each other and against the output, in frame order.
bool readParts(const std::string& output, const std::vector<std::string>& folders,
               std::vector<Part>& parts, std::string& error) {
    // An empty list must be refused here: the code below, and both joins after it, take
    // parts.front() without asking.
    if (folders.empty()) {
        error = "--join needs the parts' folders (OUT.part1 ...)";
        return false;
    }
    for (const std::string& folder : folders) {
        Part part;
        part.folder = folder;
        if (!readManifest(folder, part.manifest, error)) return false;
        if (!parts.empty()) {
            // Comparing with the first part alone is enough: what equals it in all these fields
            // also equals the others.
            error = disagreement(parts.front(), part);
            if (!error.empty()) return false;
        }
        parts.push_back(std::move(part));
    }
    // This reference names the first slot of the vector, so after the sort below it shows the part
    // with the lowest index. The count read from it later is the same in every part.
    const PartManifest& first = parts.front().manifest;
    const VideoContainer container = videoContainerOf(output);
    const std::string kind =
        container == VideoContainer::None ? "folder" : std::string(containerName(container));
    if (kind != first.output) {
        error =
            "the parts make a " + first.output + ", not what '" + output + "' names (" + kind + ")";
        return false;
    }
    // Sorting by index lets the folders be given in any order. It also puts duplicates side by
    // side, and the sound, frames and videos are later joined in this order.
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.manifest.index < b.manifest.index; });
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartManifest& m = parts[i].manifest;
        if (i > 0 && parts[i - 1].manifest.index == m.index) {
            error = "part " + std::to_string(m.index) + " is given twice ('" + parts[i - 1].folder +
                    "' and '" + parts[i].folder + "')";
            return false;
        }
        // The range is worked out again from total, index and count, so a manifest whose frames do
        // not match its place in the split is refused before anything is written.
        const PartRange range = partRange(m.total, m.index, m.count);
        if (m.first != range.first || m.end != range.end) {
            error = "'" + parts[i].folder + "' does not hold the frames of part " +
                    std::to_string(m.index) + " of " + std::to_string(m.count);
            return false;
        }
    }
    // With duplicates gone, part k must sit in slot k - 1. Given parts 1, 2 and 4 of 4, slot 2
    // holds index 4 when k is 3, so part 3 is reported as missing.
    for (std::int32_t k = 1; k <= first.count; ++k)
        if (std::size_t(k) > parts.size() || parts[std::size_t(k - 1)].manifest.index != k) {
            error = "part " + std::to_string(k) + " of " + std::to_string(first.count) +
                    " is missing: every part's folder is needed";
            return false;
        }
    return true;
}

// Appends the samples of one part's audio.wav (as WavWriter writes it) to `out`.
bool appendSlice(const std::string& path, std::int32_t sampleRate, WavWriter& out,
                 std::string& error) {
    // Checks the header, then copies the samples in blocks through `out`, which counts them for
    // the joined file's own header. The lengths in the slice's header are not used; the samples
    // run to the end of the file.
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, kWavHeaderBytes> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // Reads a little-endian 32-bit field whatever the machine's byte order: the bytes 44 AC 00 00
    // (hex) give 68 + 172 * 256 = 44100.
    const auto little = [&](std::size_t at) {
        return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 |
               std::uint32_t(header[at + 2]) << 16 | std::uint32_t(header[at + 3]) << 24;
    };
    // A file shorter than the header leaves the stream failed, so it is refused here too. Offset
    // 24 is the sample rate; offset 36 is where the data chunk starts in a header of this fixed
    // layout.
    if (!in || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 36, "data", 4) != 0 ||
        little(24) != std::uint32_t(sampleRate)) {
        error = "'" + path + "' is not the part's sound";
        return false;
    }
    // 65536 samples, which is 32768 stereo frames a block.
    std::vector<std::int16_t> samples(std::size_t(1) << 16);
    while (in) {
        in.read(reinterpret_cast<char*>(samples.data()),
                std::streamsize(samples.size() * sizeof(std::int16_t)));
        // The last read usually comes up short and fails the stream, but gcount still tells how
        // much arrived, so that remainder is written before the loop ends. The 2 is the channel
        // count: a frame is 4 bytes.
        const auto frames = std::int64_t(in.gcount()) / std::int64_t(sizeof(std::int16_t) * 2);
        if (frames > 0 && !out.write(samples.data(), frames, error)) return false;
    }
    return true;
}

// Writes one WAV from the parts' slices, in the order of `parts`, which readParts has sorted. The
// file appears under `path` only when finish succeeds.
bool joinSound(const std::vector<Part>& parts, const std::string& path, std::string& error) {
    WavWriter wav;
    const std::int32_t rate = parts.front().manifest.sampleRate;
    if (!wav.open(path, rate, 2, error)) return false;
    for (const Part& part : parts) {
        // A part without frames adds no sound, so its audio.wav is not even looked for.
        if (part.manifest.end == part.manifest.first) continue;
        if (!appendSlice((fs::path(part.folder) / "audio.wav").string(), rate, wav, error)) {
            wav.abandon();
            return false;
        }
    }
    return wav.finish(error);
}

// Links (or copies, across disks) `from` to `to`; moves it when `move`.
bool placeFile(const fs::path& from, const fs::path& to, bool move, std::string& error) {
    std::error_code problem;
    // A rename cannot cross file systems; when it fails, the steps below link or copy the file
    // instead and the source stays where it was.
    if (move) {
        fs::rename(from, to, problem);
        if (!problem) return true;
    }
    // A hard link cannot be made over an existing name, so the old file goes first. Its error code
    // does not matter, since the next call sets it afresh.
    fs::remove(to, problem);
    fs::create_hard_link(from, to, problem);
    if (problem) fs::copy_file(from, to, fs::copy_options::overwrite_existing, problem);
    if (!problem) return true;
    error = "cannot put '" + from.string() + "' into '" + to.string() + "': " + problem.message();
    return false;
}

// The folder made beside the output and renamed to it, or (an existing folder with files in
// it, which one process would write into) its files moved in.
bool joinFolder(const std::string& output, const std::vector<Part>& parts, bool move,
                std::string& error) {
    // With a trailing slash the path's filename would be empty and the staging folder would land
    // inside the output. "out/frames/" becomes "out/frames", staged as "out/.frames.joining-PID";
    // a lone "/" is kept.
    std::string base = output;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const fs::path target(base);
    const fs::path staging = target.parent_path() / ("." + target.filename().string() +
                                                     ".joining-" + std::to_string(::getpid()));
    std::error_code problem;
    // Clears what an earlier process with the same id may have left, so no stray file gets into
    // the result.
    fs::remove_all(staging, problem);
    fs::create_directories(staging, problem);
    if (problem) {
        error = "cannot make the folder '" + staging.string() + "': " + problem.message();
        return false;
    }
    bool ok = joinSound(parts, (staging / "audio.wav").string(), error);
    // The ranges are half-open and follow one another, so the frames keep their numbers from the
    // whole capture and none collide. After a failure `ok` stops the inner loop for the remaining
    // parts as well.
    for (const Part& part : parts)
        for (std::int64_t k = part.manifest.first; ok && k < part.manifest.end; ++k) {
            const fs::path name = fs::path(captureFramePath(part.folder, k)).filename();
            ok = placeFile(fs::path(part.folder) / name, staging / name, move, error);
        }
    if (ok) {
        // Renaming a folder works when the target is absent or an empty folder, and then the whole
        // result appears in one step. A target with files in it makes it fail, which leads to the
        // file-by-file move.
        fs::rename(staging, target, problem);
        if (problem) {
            problem.clear();
            for (const auto& entry : fs::directory_iterator(staging, problem)) {
                // A file of the same name in the target is replaced; other files there stay.
                fs::rename(entry.path(), target / entry.path().filename(), problem);
                if (problem) break;
            }
            if (problem) {
                error = "cannot put the frames into '" + base + "': " + problem.message();
                ok = false;
            }
        }
    }
    fs::remove_all(staging, problem);
    return ok;
}

// Runs ffmpeg with `arguments`; false with its last words.
bool runFfmpeg(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error) {
    // posix_spawn wants mutable char pointers, hence the copies of the program name and the
    // arguments. The pointers lead into those strings, so neither may change until the spawn is
    // done.
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> words = arguments;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int messages[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // descriptor 2 does not carry the flag and stays open.
    if (::pipe2(messages, O_CLOEXEC) != 0) {
        error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null so ffmpeg cannot take keystrokes from the terminal. Only
    // standard error goes into the pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], 2);
    pid_t pid = -1;
    // This call does not search PATH, so `program` has to be a usable path. It returns the error
    // number itself, which is why the message below uses `spawned` and not errno.
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(messages[1]);
    if (spawned != 0) {
        ::close(messages[0]);
        error = "cannot start ffmpeg: " + std::string(std::strerror(spawned));
        return false;
    }
    std::string said;
    char buffer[4096];
    // Reads until ffmpeg ends, so it can never block on a full pipe. End of file comes only once
    // every write end is closed, which is why the parent closed its own first.
    for (;;) {
        const ssize_t got = ::read(messages[0], buffer, sizeof buffer);
        if (got > 0) {
            said.append(buffer, std::size_t(got));
            // Only the last 16 KiB are kept: the reason for a failure stands at the end, and
            // memory stays bounded however much ffmpeg prints.
            if (said.size() > 16384) said.erase(0, said.size() - 16384);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(messages[0]);
    int status = 0;
    // The child must be waited for even after its output has ended, both for its exit status and
    // so that no zombie remains. A signal only restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // Trailing line breaks go first, or the last line would be empty: "a\nb\n" is cut to "a\nb",
    // and the message takes "b".
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    const std::size_t line = said.rfind('\n');
    error = "ffmpeg could not join the parts: " +
            (said.empty() ? std::string("it ended with status ") + std::to_string(status)
                          : said.substr(line == std::string::npos ? 0 : line + 1));
    return false;
}

// One entry of ffmpeg's concat list. The path is made absolute because ffmpeg resolves relative
// entries against the list's own folder, which is the staging folder. Inside single quotes a quote
// has to be closed, escaped and reopened: /v/it's.mp4 becomes file '/v/it'\''s.mp4'.
std::string concatLine(const std::string& path) {
    std::string line = "file '";
    for (char c : fs::absolute(path).string())
        line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return line + "'\n";
}

// Builds everything in a staging folder beside the output (list, sound, joined video) and renames
// the video into place last, so a failed ffmpeg run leaves an existing output as it was.
bool joinVideo(const std::string& output, const std::vector<Part>& parts,
               const JoinOptions& options, std::string& error) {
    std::string program;
    if (!findFfmpeg(options.ffmpeg, program, error)) return false;
    std::error_code problem;
    // An early answer that saves the work of a join; the rename at the end checks again, as the
    // file may appear in between.
    if (!options.force && fs::exists(output, problem)) {
        error = "'" + output + "' exists; give --force to replace it";
        return false;
    }
    const fs::path target(output);
    const fs::path staging = target.parent_path() / ("." + target.filename().string() +
                                                     ".joining-" + std::to_string(::getpid()));
    fs::remove_all(staging, problem);
    fs::create_directories(staging, problem);
    if (problem) {
        error = "cannot make the folder '" + staging.string() + "': " + problem.message();
        return false;
    }
    const PartManifest& first = parts.front().manifest;
    const VideoContainer container = videoContainerOf(output);
    std::string list;
    // Parts without frames are left out of the list, as joinSound leaves them out of the sound, so
    // picture and sound stay in step.
    for (const Part& part : parts)
        if (part.manifest.end > part.manifest.first)
            list += concatLine(
                (fs::path(part.folder) / ("video" + target.extension().string())).string());
    bool ok = true;
    {
        // The inner scope closes the stream, and so flushes the list to disk, before ffmpeg is
        // started on it.
        std::ofstream out(staging / "parts.txt", std::ios::binary);
        out << list;
        ok = bool(out);
    }
    const std::string sound = (staging / "audio.wav").string();
    // A sample rate of 0 means a capture without sound: no WAV is made and ffmpeg gets the video
    // as its only input.
    if (ok && first.sampleRate > 0) ok = joinSound(parts, sound, error);
    const std::string joined = (staging / ("joined" + target.extension().string())).string();
    if (ok) {
        // "-safe 0" is needed because the list holds absolute paths, which the concat reader
        // refuses by default.
        std::vector<std::string> args = {
            "-hide_banner", "-nostdin", "-nostats", "-loglevel",
            "error",        "-y",       "-f",       "concat",
            "-safe",        "0",        "-i",       (staging / "parts.txt").string()};
        if (first.sampleRate > 0) {
            // As a one-process .webm: Opus's start-up samples land before the picture's start.
            if (container == VideoContainer::Webm)
                args.insert(args.end(), {"-itsoffset", "0.0065"});
            // Input 0 is the list and input 1 the sound. An "-itsoffset" acts on the input that
            // follows it, so it has to stand before this "-i".
            args.insert(args.end(), {"-i", sound, "-map", "0:v", "-map", "1:a"});
        } else {
            args.insert(args.end(), {"-map", "0:v"});
        }
        // The picture is copied without encoding it again, while the sound is encoded here in one
        // run from the joined samples, so the encoder does not start anew at each part.
        args.insert(args.end(), {"-c:v", "copy"});
        if (first.sampleRate > 0)
            for (const std::string& argument : audioCodecArguments(container))
                args.push_back(argument);
        // Moves the index to the front of the file, so a player can start before it has the whole
        // file.
        if (container == VideoContainer::Mp4 || container == VideoContainer::Mov)
            args.insert(args.end(), {"-movflags", "+faststart"});
        args.insert(args.end(), {"-f", containerName(container), joined});
        ok = runFfmpeg(program, args, error);
    }
    if (ok) {
        // With force the rename replaces the output in one step. Without it, RENAME_NOREPLACE
        // makes the kernel refuse an existing name with EEXIST, leaving no gap between check and
        // rename.
        const int moved = options.force ? std::rename(joined.c_str(), output.c_str())
                                        : ::renameat2(AT_FDCWD, joined.c_str(), AT_FDCWD,
                                                      output.c_str(), RENAME_NOREPLACE);
        if (moved != 0) {
            error = errno == EEXIST ? "'" + output +
                                          "' appeared during the join; give --force "
                                          "to replace it"
                                    : "cannot rename the joined video to '" + output +
                                          "': " + std::strerror(errno);
            ok = false;
        }
    }
    // Runs after success and failure alike; once the video has been renamed away, only the list
    // and the sound are left to remove.
    fs::remove_all(staging, problem);
    return ok;
}

} // namespace

// Nothing is written until readParts has accepted all the folders. `manifest` is then set from
// part 1, even if the join itself fails later, and the output's name chooses between folder and
// video.
bool joinParts(const std::string& output, const std::vector<std::string>& folders,
               const JoinOptions& options, PartManifest& manifest, std::string& error) {
    std::vector<Part> parts;
    if (!readParts(output, folders, parts, error)) return false;
    manifest = parts.front().manifest;
    if (videoContainerOf(output) == VideoContainer::None)
        return joinFolder(output, parts, options.moveFrames, error);
    return joinVideo(output, parts, options, error);
}

int joinCommand(const std::string& output, const std::vector<std::string>& folders,
                const JoinOptions& options, MessageLayer& messages) {
    PartManifest manifest;
    std::string error;
    if (!joinParts(output, folders, options, manifest, error)) {
        messages.notice("--join: " + error);
        return kExitOfflineFailed;
    }
    // Only a joined folder still needs encoding, so its ffmpeg command is printed on standard
    // output, with rate and size taken from the manifest. Errors go through `messages` instead.
    if (videoContainerOf(output) == VideoContainer::None)
        std::printf("%s\n",
                    ffmpegCommand(output, manifest.rate, manifest.width, manifest.height).c_str());
    return kExitOk;
}

} // namespace dp
