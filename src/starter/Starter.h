// The starter presentation that `demoplayer --new DIR` writes: a commented script.txt that uses
// every scene type, the debug overlay's files (the program's own copies), the credits scene's 23
// cards as numbered placeholders, a small model with its texture, a logo and a module the
// program composes. It passes `--check --strict` and plays as it is.
//
// Every file is made in memory first; DIR must not exist or be an empty folder, and the files
// are written into it only then, so a refusal leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

struct StarterFile {
    std::string name; // relative, with '/'
    std::vector<std::uint8_t> bytes;
};

// Every file of the starter, in the order they are written.
std::vector<StarterFile> starterFiles();

// Writes the starter into `directory`. False with a one-line reason in `error` when the folder
// exists and is not empty (or is not a folder) or a file cannot be written.
bool writeStarter(const std::string& directory, std::string& error);

} // namespace dp
