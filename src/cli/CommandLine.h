// demoplayer [options] [DIR]: the application settings a user gives on the command line.
//
// The archive password never comes from argv (other users can read it there): it is taken
// from DEMOPLAYER_PASSWORD or from the first line of --password-file FILE, and never printed.
// parseCommandLine only reads argv; the password file is read by readPasswordFile.
#pragma once

#include "app/Application.h"
#include "app/EditorSession.h"
#include "app/ExitStatus.h"
#include "app/PlaybackControl.h"
#include "cli/OfflineOptionParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

struct CommandLine {
    std::string directory; // empty: the working directory
    std::string archive = "data.pak";
    bool archiveGiven = false; // a given path is taken from the working directory
    std::string passwordFile;
    std::int32_t startMs = 0;
    WindowMode windowMode = WindowMode::FromScript;
    bool vsync = true;
    bool pixelPerfect = false; // whole scaling factors only
    std::int32_t display = 0;
    std::string audioDevice; // empty: the default output
    bool listDevices = false;
    ClockSource clock = ClockSource::Free;
    std::int32_t audioOffsetMs = 0;
    bool audioOffsetGiven = false;
    bool dialogs = true;
    bool check = false;
    bool strict = false;     // --check --strict: warnings fail the check too
    bool timeline = false;   // --timeline: the cue sheet, no window
    bool looseFirst = false; // a loose file in DIR wins over the archive member of its name
    bool help = false;
    bool version = false;
    std::string newDirectory; // --new DIR: write a starter presentation there, then end
    bool makeNew = false;
    OfflineOptions offline; // --capture, --benchmark and their options
    bool join = false;      // --join OUT PART...: a capture's parts joined, nothing played
    std::string joinOutput;
    std::vector<std::string> joinParts;
    PlaybackOptions playback; // --edit, --pause, --loop, --exit-at-end
    BeatGrid beats;           // --bpm N[@MS], with --edit
    bool beatsGiven = false;
    bool panel = true; // --no-panel: edit mode without the editor panel
};

// False on a bad command line, with a one-line message in `error` (no newline).
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

// The combinations of the live-run options that mean nothing (part of parseCommandLine).
bool checkPlaybackOptions(const CommandLine& line, std::string& error);

// The --help text, every option with one line.
const char* helpText();

// The first line of `path` without its line end; false when it cannot be read.
bool readPasswordFile(const std::string& path, std::string& password);

} // namespace dp
