// What an end-to-end test of the application needs besides the application: a held X display
// and the three file systems on a folder of loose files.
#pragma once

#include "data/FileSystem.h"

#include <filesystem>
#include <string>

namespace dp::test {

// True when SDL reaches an X server (Xvfb in CI), not only its offscreen or dummy drivers. On
// success the video subsystem stays initialised for the rest of the process, so the X
// connection outlives each window: Xvfb resets when its last client leaves, and a window
// opened during the reset fails. `reason` says why not.
bool holdX11Display(std::string& reason);

// The script, asset and music file systems of a presentation, in directory mode on `folder`.
struct PresentationFiles {
    explicit PresentationFiles(const std::filesystem::path& folder);
    FileSystem script;
    FileSystem assets;
    FileSystem music;
};

} // namespace dp::test
