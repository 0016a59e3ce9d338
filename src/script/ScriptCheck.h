// `demoplayer --check [DIR]`: compiles script.txt as start-up does (settings, textures decoded
// and added, instances declared, timeline records), but opens no window and plays no music.
// Meant for script authors' editors and CI.
//
// Every message shown while compiling becomes one line "script.txt:LINE: TEXT" on `out`
// instead of a message box: LINE is taken from the text ("Error, line 12: ..."), or is the line
// being compiled for messages without one (an image decoder's). Returns 1 when there was any
// message, else 0; a script.txt that cannot be opened prints "script.txt: cannot be opened" and
// returns 1. The caller registers the scene types in `registry` first (registerBuiltinScenes);
// the instances are created there.
#pragma once

#include <cstdio>

namespace dp {

class FileSystem;
class SceneRegistry;

// Reads script.txt through `scriptFiles` and the images through `assetFiles`, opened by the
// caller in whichever mode it likes (an archive with its fallback, or a directory).
// They must be two objects: loading an image replaces the file its reader holds.
int checkScript(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                std::FILE* out = stderr);

// Both file systems in directory mode on `directory` (null or empty: the working directory).
int checkScript(SceneRegistry& registry, const char* directory, std::FILE* out = stderr);

} // namespace dp
