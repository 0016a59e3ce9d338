// `demoplayer --check [--strict] [DIR]`: compiles script.txt as start-up does (settings,
// textures decoded and added, instances declared, timeline records), but opens no window and
// plays no music. Meant for script authors' editors and CI.
//
// Prints, as lines of the reporter given (stderr), one compiler-style line per diagnostic, in
// line order,
//   script.txt:12:9: warning: unknown parameter "alpah" for Quad (did you mean "alpha"?)
// and then one summary line,
//   script.txt: 0 errors, 1 warning; 31 textures, 12 scenes, 143 events, music x.mod (module, 76.8
//   s)
// where the events count every timeline line (show, hide, setup, command, slide, timer). Errors
// are the faults the player reports in its boxes, one per fault (a failed "declare" gives one
// error and notes on the lines that name its instance); warnings are what plays wrong without
// a message. Returns 1 when there is an error, or with `strict` a warning; else 0. A script.txt
// that cannot be opened gives one error line that says why, and 1.
#pragma once

#include "core/Diagnostic.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace dp {

class FileSystem;
class MessageLayer;
class SceneRegistry;
class Script;
class TextureServer;
struct SceneDescription;

struct CheckOptions {
    bool strict = false;
    // Scenes the application always has beside the script's (the overlay): their files are
    // checked too.
    std::span<const SceneDescription* const> alwaysPresent;
    // The archive named on the command line (--archive), if one was: its absence is an error.
    const char* givenArchive = nullptr;
    // Warn about a loose script.txt the archive's copy hides (the --check command; edit mode,
    // which reloads on every save of either, does not).
    bool looseBesideArchive = false;
};

// What a check found: every diagnostic in line order (what belongs to no line last), the counts
// and the summary line (empty when script.txt could not be opened: the one error says why).
struct CheckReport {
    std::vector<Diagnostic> diagnostics;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    std::string summary;
};

// The check without printing (edit mode prints it at start-up and on every reload). The
// arguments are those of checkScript below.
CheckReport checkPresentation(SceneRegistry& registry, FileSystem& scriptFiles,
                              FileSystem& assetFiles, FileSystem& musicFiles,
                              const CheckOptions& options);

// checkPresentation compiling into the caller's `script` (made on the registry that receives the
// instances and on `textures`), which keeps what was compiled: a reload swaps it in when the
// check found no error.
CheckReport checkPresentationInto(Script& script, TextureServer& textures, FileSystem& scriptFiles,
                                  FileSystem& assetFiles, FileSystem& musicFiles,
                                  const CheckOptions& options);

// Reads script.txt through `scriptFiles`, the images and the scenes' files through
// `assetFiles` and the music through `musicFiles`, opened by the caller in whichever mode it
// likes. They must be three objects: opening a file replaces the one its reader holds. The
// caller registers the scene types in `registry` first (registerBuiltinScenes); the instances
// are created there.
int checkScript(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                FileSystem& musicFiles, const CheckOptions& options, MessageLayer& reporter);

// The three file systems in directory mode on `directory` (null or empty: the working
// directory).
int checkScript(SceneRegistry& registry, const char* directory, const CheckOptions& options,
                MessageLayer& reporter);

} // namespace dp
