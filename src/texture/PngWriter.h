// The one PNG encoder of the system (the capture's frames, the sample's pictures, the tests'
// files): a picture described by a PngPicture, encoded into bytes in memory.
//
// What the description leaves at its defaults is as libpng does it: its compression level and
// strategy, its choice of row filters, its IDAT size, and no chunk besides IHDR, PLTE, tRNS, IDAT
// and IEND (no time stamp, no text, no gamma). A caller that needs the same bytes for the same
// pixels on every run fixes the level and the filter. Fails (false, the reason in `error`)
// when the rows do not fill the header's picture or libpng refuses the description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dp {

struct PngPicture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colorType = 2; // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    // The packed rows as the file stores them, top row first, one after the other (unless
    // `rowPointers` is set).
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette;     // RGB triples for colour type 3
    std::vector<std::uint8_t> transparent; // tRNS: alpha per palette entry, or a grey/RGB key
    std::size_t chunkSize = 0;             // bytes per IDAT chunk; 0: libpng's default
    int compressionLevel = -1;             // zlib level 0..9; -1: libpng's default
    int compressionStrategy = -1;          // a zlib Z_* strategy; -1: libpng's default
    int rowFilter = -1;                    // one PNG_FILTER_* for every row; -1: libpng's choice
    // Instead of `rows`: height pointers to rows of the packed size (not owned).
    const std::uint8_t* const* rowPointers = nullptr;
};

bool encodePng(const PngPicture& picture, std::vector<std::uint8_t>& out, std::string& error);

} // namespace dp
