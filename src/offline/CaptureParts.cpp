/*
 * Renders one numbered part of a capture into a folder of its own and records in a manifest what
 * that part is. capturePartCommand plans the whole capture, takes its slice of the frames, runs
 * the capture over that slice and writes the manifest last, so that a manifest marks a finished
 * part. One function writes the manifest's text and a matching one reads it back. The manifest
 * also carries a line of the options that shape the output and the caller's digest of the
 * presentation, by which parts made by separate processes can be compared.
 */
#include "offline/CaptureParts.h"

#include "app/Application.h"
#include "app/ExitStatus.h"
#include "offline/FfmpegPipe.h"
#include "platform/MessageBox.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace dp {

namespace fs = std::filesystem;

// Both bounds come from the same rounded-down division, so a part ends exactly where the next one
// starts and the last ends at `frames`: 10 frames in 3 parts are [0, 3), [3, 6) and [6, 10). With
// fewer frames than parts some ranges are empty, and arguments out of range give an empty one too.
PartRange partRange(std::int64_t frames, std::int32_t index, std::int32_t count) {
    if (count < 1 || index < 1 || index > count || frames < 0) return {};
    return {frames * (index - 1) / count, frames * index / count};
}

std::string partFolder(const std::string& output, std::int32_t index) {
    std::string base = output;
    // Otherwise "out/" would give "out/.part2" inside the folder instead of "out.part2" beside it.
    // A lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + ".part" + std::to_string(index);
}

namespace {

// The number must fill the whole text: "12x", a leading space and a value too large for 64 bits
// all fail. A minus sign is accepted, so the caller checks the range.
bool parseWhole(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && end == text.data() + text.size();
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

} // namespace

// A line is a key, one space and the value up to the line's end, which is the form parseManifest
// splits; a key renamed here must be renamed there as well.
std::string manifestText(const PartManifest& m) {
    std::string text = "demoplayer capture part\n";
    text += "part " + std::to_string(m.index) + "/" + std::to_string(m.count) + "\n";
    text += "frames " + std::to_string(m.first) + " " + std::to_string(m.end) + " of " +
            std::to_string(m.total) + "\n";
    text += "rate " + m.rate.text() + "\n";
    text += "size " + std::to_string(m.width) + "x" + std::to_string(m.height) + "\n";
    text += "output " + m.output + "\n";
    text += "sound " + std::to_string(m.sampleRate) + "\n";
    text += "options " + m.options + "\n";
    text += "presentation " + m.presentation + "\n";
    return text;
}

// Collects the lines by key and reads the numbers afterwards, so the lines below the heading may
// come in any order. A repeated key keeps its last value and an unknown one is ignored. On failure
// `m` may already hold some of the new numbers, so use it only after true.
bool parseManifest(std::string_view text, PartManifest& m, std::string& error) {
    std::map<std::string, std::string, std::less<>> fields;
    bool first = true;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (first) {
            if (line != "demoplayer capture part") {
                error = "not a capture part's manifest";
                return false;
            }
            first = false;
            continue;
        }
        // Only the first space separates; values such as the options line contain spaces
        // themselves.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        fields[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
    }
    for (const char* name :
         {"part", "frames", "rate", "size", "output", "sound", "options", "presentation"})
        if (fields.find(name) == fields.end()) {
            // `first` is still set here only when the text had no line at all.
            error = first ? "empty" : std::string("the manifest has no '") + name + "' line";
            return false;
        }
    const std::string& part = fields["part"];
    const std::size_t slash = part.find('/');
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::int64_t rate = 0;
    const std::string& frames = fields["frames"];
    const std::size_t a = frames.find(' ');
    const std::size_t of = frames.find(" of ");
    const std::string& size = fields["size"];
    const std::size_t x = size.find('x');
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Each separator is checked before the pieces around it are cut out, since npos + 1 wraps to
    // 0. For "0 75 of 300" a is 1 and of is 4, which gives 0, 75 and 300. The limits are tested on
    // the 64-bit values, before the casts below narrow them. An empty range, with first equal to
    // end, is valid.
    if (slash == std::string::npos || !parseWhole(std::string_view(part).substr(0, slash), index) ||
        !parseWhole(std::string_view(part).substr(slash + 1), count) || count < 1 ||
        count > 100000 || index < 1 || index > count || a == std::string::npos ||
        of == std::string::npos || !parseWhole(std::string_view(frames).substr(0, a), m.first) ||
        !parseWhole(std::string_view(frames).substr(a + 1, of - a - 1), m.end) ||
        !parseWhole(std::string_view(frames).substr(of + 4), m.total) ||
        !parseFrameRate(fields["rate"], m.rate) || x == std::string::npos ||
        !parseWhole(std::string_view(size).substr(0, x), width) ||
        !parseWhole(std::string_view(size).substr(x + 1), height) ||
        !parseWhole(fields["sound"], rate) || width < 1 || height < 1 ||
        width > OfflineOptions::kMaxSide || height > OfflineOptions::kMaxSide || rate < 0 ||
        rate > 1000000 || m.first < 0 || m.end < m.first || m.total < m.end) {
        error = "the manifest's numbers do not read";
        return false;
    }
    m.index = std::int32_t(index);
    m.count = std::int32_t(count);
    m.width = std::int32_t(width);
    m.height = std::int32_t(height);
    m.sampleRate = std::int32_t(rate);
    m.output = fields["output"];
    m.options = fields["options"];
    m.presentation = fields["presentation"];
    return true;
}

namespace {

// Adds `path`'s name and bytes to the digest.
bool digestFile(const fs::path& path, const std::string& name, uLong& crc, std::int64_t& bytes,
                std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path.string() +
                "' for the presentation's digest: " + std::strerror(errno);
        return false;
    }
    // The + 1 takes in the name's closing zero byte, which keeps name and contents apart: "ab"
    // holding "c" and "a" holding "bc" feed different bytes.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size() + 1));
    std::vector<char> buffer(std::size_t(1) << 20);
    while (in) {
        // The last read usually comes up short and fails the stream, but gcount still tells how
        // many bytes arrived, so they are digested before the loop ends.
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
        bytes += got;
    }
    // Reaching the end of the file fails the stream as well; bad() singles out a real read error.
    if (in.bad()) {
        error = "cannot read '" + path.string() + "' for the presentation's digest";
        return false;
    }
    return true;
}

// An empty prefix matches nothing, so without an output path no file is left out on its account.
bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Runs one checksum through all the files, each as its name relative to the folder and then its
// bytes. The folder's own location does not enter, so copies on different machines agree.
bool presentationDigest(const std::string& archive, const std::string& output, std::string& digest,
                        std::string& error) {
    std::error_code problem;
    const fs::path here = fs::current_path(problem);
    // Absolute, because the walk below yields absolute paths, and without trailing slashes, so
    // that the prefix "/show/out" also covers "/show/out.part1".
    std::string skip = output.empty() ? std::string() : fs::absolute(output, problem).string();
    while (skip.size() > 1 && skip.back() == '/')
        skip.pop_back();
    std::vector<std::string> names;
    const auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(here, options, problem);
         !problem && it != fs::recursive_directory_iterator(); it.increment(problem)) {
        const std::string filename = it->path().filename().string();
        if ((!filename.empty() && filename[0] == '.') || startsWith(it->path().string(), skip)) {
            // The continue alone would still let the next increment descend into the skipped
            // folder.
            if (it->is_directory(problem)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(problem)) names.push_back(it->path().lexically_relative(here));
    }
    if (problem) {
        error = "cannot list the presentation's folder for its digest: " + problem.message();
        return false;
    }
    // The order of a directory walk is unspecified and the checksum depends on it.
    std::sort(names.begin(), names.end());
    uLong crc = crc32(0, nullptr, 0);
    std::int64_t bytes = 0;
    for (const std::string& name : names)
        if (!digestFile(here / name, name, crc, bytes, error)) return false;
    std::size_t files = names.size();
    const fs::path archivePath = fs::absolute(archive, problem);
    // The closing slash keeps an archive in "/show2" from counting as inside "/show". An archive
    // outside enters under its file name alone, so where it lies makes no difference.
    const std::string inside = here.string() + "/";
    if (!archive.empty() && !startsWith(archivePath.string(), inside) &&
        fs::is_regular_file(archivePath, problem)) {
        if (!digestFile(archivePath, archivePath.filename().string(), crc, bytes, error))
            return false;
        ++files;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
    digest = std::string("crc32 ") + hex + ", " + std::to_string(files) + " files, " +
             std::to_string(bytes) + " bytes";
    return true;
}

// Starts from the whole capture's target and redirects it into the part's folder. A video keeps
// its extension: part 2 of clip.mp4 goes to clip.mp4.part2/video.mp4.
CaptureTarget partTarget(const OfflineOptions& options) {
    CaptureTarget target = captureTarget(options);
    const std::string folder = partFolder(options.outputDir, options.partIndex);
    if (target.container == VideoContainer::None) {
        target.path = folder;
        return target;
    }
    const fs::path name(options.outputDir);
    target.path = (fs::path(folder) / ("video" + name.extension().string())).string();
    target.soundFile = (fs::path(folder) / "audio.wav").string();
    // A part's folder is its own: a rerun replaces what an earlier one left.
    target.force = true;
    return target;
}

namespace {

// The options of a capture that shape its files, as every part of it must have them.
std::string shapingOptions(const OfflineOptions& options, const CapturePlan& plan,
                           const CaptureTarget& target) {
    // Only the encoding settings of the kind of output in use are named, so the parts of a folder
    // capture do not differ over a --crf that plays no role in them.
    std::string text = "from " + std::to_string(plan.from) + ", to " + std::to_string(plan.to) +
                       ", jump " + yesNo(plan.startOverride != 0);
    text += ", size " + (options.width > 0
                             ? std::to_string(options.width) + "x" + std::to_string(options.height)
                             : std::string("script"));
    text += std::string(", stretch ") + yesNo(options.stretch);
    if (target.container == VideoContainer::None)
        text += std::string(", png-deflate ") + pngDeflateName(options.png);
    else
        text += ", crf " + std::to_string(options.crf) + ", lossless " + yesNo(options.lossless);
    return text;
}

// Writes under a temporary name and renames it, so manifest.txt never appears half written.
bool writeManifest(const std::string& folder, const PartManifest& manifest, std::string& error) {
    const fs::path path = fs::path(folder) / "manifest.txt";
    const std::string partial = path.string() + ".partial";
    const std::string text = manifestText(manifest);
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may be written out only here, so a full disk can show in fclose after fwrite
    // has succeeded.
    if (file && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    error = "cannot write '" + path.string() + "': " + std::strerror(errno);
    std::remove(partial.c_str());
    return false;
}

} // namespace

int capturePartCommand(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                       const OfflineOptions& options, const CaptureTarget& target,
                       const std::string& digest) {
    CapturePlan plan;
    std::string error;
    if (!planCapture(options, app, plan, error)) {
        app.messages().notice(error);
        app.end();
        return kExitOfflineFailed;
    }
    const std::string folder = partFolder(options.outputDir, options.partIndex);
    std::error_code problem;
    // Whatever an earlier run left here stops being a finished part before anything is made.
    fs::remove(fs::path(folder) / "manifest.txt", problem);
    fs::create_directories(folder, problem);
    if (problem) {
        app.messages().notice(formatMessage("cannot make the folder '%s': %s", folder.c_str(),
                                            problem.message().c_str()));
        app.end();
        return kExitOfflineFailed;
    }
    // Needs the whole capture's frame count, as manifest.total does, so both are taken before
    // plan.frames is overwritten below.
    const PartRange range = partRange(plan.frames, options.partIndex, options.partCount);
    PartManifest manifest;
    manifest.index = options.partIndex;
    manifest.count = options.partCount;
    manifest.first = range.first;
    manifest.end = range.end;
    manifest.total = plan.frames;
    manifest.rate = plan.rate;
    // parseManifest refuses a side below 1.
    manifest.width = std::max(app.window().width(), 1);
    manifest.height = std::max(app.window().height(), 1);
    manifest.output =
        target.container == VideoContainer::None ? "folder" : containerName(target.container);
    const bool music = app.music().musicHandle() != 0 || app.music().streamHandle() != 0;
    manifest.sampleRate =
        target.container == VideoContainer::None || music ? app.music().sampleRate() : 0;
    manifest.options = shapingOptions(options, plan, target);
    manifest.presentation = digest;

    // With more parts than frames a range can be empty: part 1 of 3 over 2 frames is [0, 0).
    // Nothing is rendered then, but the manifest is still written, so the part is accounted for.
    if (range.end > range.first) {
        plan.firstFrame = range.first;
        // From here plan.frames is the end of the range and not its length: part 2 of 4 of 300
        // frames gets firstFrame 75 and frames 150.
        plan.frames = range.end;
        CaptureResult result;
        if (!runCapture(app, ticks, audio, plan, target,
                        options.quiet ? nullptr : app.messages().stream(), result)) {
            app.messages().notice(result.error);
            return kExitOfflineFailed;
        }
    } else {
        app.end();
    }
    if (!writeManifest(folder, manifest, error)) {
        app.messages().notice(error);
        return kExitOfflineFailed;
    }
    return kExitOk;
}

} // namespace dp
