// `demoplayer --timeline [DIR]`: the presentation's cue sheet, without a window. Every
// timeline line of script.txt (show, hide, setup, command, slide, timer), one line each, in
// time order (ties in script order; the setups, which apply before the start, first):
//
//      23040  00:23.040  3:0     trail         slide "motionblurscale", 1 -> 1.04 over 3000 ms
//      script.txt:133
//
// the time in milliseconds and as mm:ss.mmm, the order and row a module sounds then ("-" for a
// stream, no music, or outside the song), the scene, the command with its values, and the line.
// The script is compiled as a start-up compiles it (textures decoded, instances declared). The
// cue sheet is the reporter's output (stdout); the errors are its lines (stderr), as the checker
// prints them. Returns 0, or 1 when script.txt cannot be read or has an error.
#pragma once

namespace dp {

class FileSystem;
class MessageLayer;
class SceneRegistry;

// The file systems as checkScript takes them: three objects, opened by the caller; the scene
// types registered in `registry`, where the instances are created.
int printTimeline(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                  FileSystem& musicFiles, MessageLayer& reporter);

} // namespace dp
