// Internal to the texture subsystem: the decoders behind decodeImage. Each reads bytes[0, size)
// and nothing else, and returns a whole 24- or 32-bit Image or null. Messages are the TGA
// decoder's own; the JPEG and PNG decoders fail silently and mark an image whose data ended
// before its last row.
#pragma once

#include "texture/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dp {
class MessageLayer;
}

namespace dp::detail {

// Decoded pictures beyond this many bytes are refused as if they could not be allocated: far
// above any texture GL takes, and it keeps a tiny hostile header from claiming gigabytes.
inline constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;

std::unique_ptr<Image> decodeJpeg(const std::uint8_t* bytes, std::size_t size,
                                  MessageLayer& messages);
std::unique_ptr<Image> decodePng(const std::uint8_t* bytes, std::size_t size,
                                 MessageLayer& messages);
std::unique_ptr<Image> decodeTga(const std::uint8_t* bytes, std::size_t size,
                                 MessageLayer& messages);

} // namespace dp::detail
