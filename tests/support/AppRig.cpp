/*
 * Holds an X11 display through SDL's video subsystem and opens a presentation's three file systems
 * on one folder.
 */
#include "support/AppRig.h"

#include <SDL.h>

#include <cstring>

namespace dp::test {

bool holdX11Display(std::string& reason) {
    static bool held = false;
    if (held) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = std::string("no video: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    held = driver && std::strcmp(driver, "x11") == 0;
    if (!held) {
        reason = std::string("no x11 display (driver ") + (driver ? driver : "none") + ")";
        // Gives back the reference taken above. As held stays false, a later call tries again from
        // the start.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return held;
}

PresentationFiles::PresentationFiles(const std::filesystem::path& folder) {
    const std::string prefix = folder.string() + "/";
    for (FileSystem* files : {&script, &assets, &music})
        files->open(FileSystem::kDirectory, prefix.c_str(), nullptr);
}

} // namespace dp::test
