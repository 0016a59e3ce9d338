#include "texture/ImageDecoders.h"

namespace dp::detail {

std::unique_ptr<Image> decodePng(const std::uint8_t*, std::size_t) { return nullptr; }

} // namespace dp::detail
