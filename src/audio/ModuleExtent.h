// How many bytes a tracker module's own header says the file holds: the patterns, instruments
// and samples it points at or counts, each with the length it declares. libopenmpt plays a file
// cut short without a word, so the player compares this with the file's size itself.
//
// MOD (31 samples, with a channel tag at 1080), XM 1.04, S3M and IT are measured; for anything
// else (a 15-sample Soundtracker file, another format, bytes that are no module) nothing is
// known. A compressed IT sample is measured by its chain of blocks; where the size cannot be
// told (a packed S3M sample), that part counts as empty, so a complete file never measures
// larger than it is. Every read is bounds-checked against the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dp {

struct ModuleExtent {
    // One past the last byte the header declares.
    std::uint64_t declared = 0;
    // Part of what tells the size lies past the end: the file declares at least this much.
    bool atLeast = false;
};

// None for a file it cannot measure.
std::optional<ModuleExtent> moduleExtent(std::span<const std::uint8_t> bytes);

// The warning for a module shorter than its header declares, or empty: "the module is
// truncated: its header declares [at least] N bytes, the file has M (it plays partly)".
std::string moduleTruncationText(std::span<const std::uint8_t> bytes);

} // namespace dp
