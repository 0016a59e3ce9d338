// A capture in parts: the frames of one capture split into contiguous ranges that separate
// processes render (--jobs N on this machine, --part K/N on as many machines), then joined
// into the file or folder one process writes.
//
// A part renders only its own frames, but plays the presentation from the same start as one
// process does: the frames before its range pass on the stepped clock without a picture
// (Application::stepUnseen), their timeline run and, from the first scene that keeps history
// (a motion-blur trail) on, rendered unseen up to that scene, so its first frame is the one
// process's frame, byte for byte. Each part writes its range's sound as a WAV slice, sample for
// sample the one process's; the join puts the slices together and, for a video, muxes the
// sound once over the joined picture (ffmpeg's concat demuxer, the parts' streams copied), so
// nothing of the sound's coding starts again at a part's boundary.
//
// Part K of N writes into OUT.partK/: its frames (a folder's frame-NNNNNN.png under their own
// numbers, or a video.EXT of its frames alone, which starts with a key frame as every encode
// does), audio.wav, and last manifest.txt, which says what the part is (its range, the rate,
// the picture's size, the options that shape the output and a digest of the presentation's
// files). The join refuses parts whose manifests disagree or do not cover every frame once.
#pragma once

#include "app/FrameRate.h"
#include "offline/Capture.h"
#include "offline/OfflineOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

class MessageLayer;

class Application;
class NullAudioOutput;
class SteppedTickSource;

// Frames [first, end) of a capture of `frames` frames are part `index` (1 to count) of `count`.
struct PartRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
PartRange partRange(std::int64_t frames, std::int32_t index, std::int32_t count);

// "OUT.partK".
std::string partFolder(const std::string& output, std::int32_t index);

// What a part's manifest.txt says.
struct PartManifest {
    std::int32_t index = 0;
    std::int32_t count = 0;
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t total = 0;
    FrameRate rate;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // "folder", or the video's container ("mp4", "matroska", ...).
    std::string output;
    // The options that shape the output, in one canonical line.
    std::string options;
    // The presentation's files (presentationDigest).
    std::string presentation;
    // 0: no sound (a video of a presentation without music).
    std::int32_t sampleRate = 0;
};

std::string manifestText(const PartManifest& manifest);
// False with the reason for text that is not a whole manifest.
bool parseManifest(std::string_view text, PartManifest& manifest, std::string& error);

// "crc32 1a2b3c4d, 12 files, 3456789 bytes" over every file under the working directory (the
// presentation's folder, names starting with '.' left out, as is anything whose path starts
// with `output`: the capture's own files) in the order of their names, and `archive` when it
// lies outside. False with the reason when a file cannot be read.
bool presentationDigest(const std::string& archive, const std::string& output, std::string& digest,
                        std::string& error);

// The target of part options.partIndex of options.partCount: OUT.partK/ itself for a folder,
// OUT.partK/video.EXT with the sound in OUT.partK/audio.wav for a video.
CaptureTarget partTarget(const OfflineOptions& options);

// --capture OUT --part K/N from the program entry (the target from partTarget, checked):
// renders the part's frames and sound into OUT.partK/, then writes its manifest. Returns the
// exit status.
int capturePartCommand(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                       const OfflineOptions& options, const CaptureTarget& target,
                       const std::string& digest);

struct JoinOptions {
    // The ffmpeg to run for a video (as --ffmpeg), and whether an existing video is replaced.
    std::string ffmpeg;
    bool force = false;
    // The frames are linked or copied from the parts (false), or moved (the parts are gone
    // afterwards either way: --jobs's own).
    bool moveFrames = false;
};

// Joins the parts in `folders` (in any order) into `output`. False with the reason, and then
// nothing made under output's name. `manifest`: part 1's, for what the caller prints.
bool joinParts(const std::string& output, const std::vector<std::string>& folders,
               const JoinOptions& options, PartManifest& manifest, std::string& error);

// --join OUT PART... from the program entry; the exit status.
int joinCommand(const std::string& output, const std::vector<std::string>& folders,
                const JoinOptions& options, MessageLayer& messages);

} // namespace dp
