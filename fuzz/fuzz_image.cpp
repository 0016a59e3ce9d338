// Any bytes through the image decoders: no crash, no read past the data, and every image that
// comes back is a whole 24- or 32-bit picture.
#include "platform/MessageBox.h"
#include "texture/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dp::MessageLayer messages;
    messages.setDialogsEnabled(false);
    messages.setEcho(false);
    std::unique_ptr<dp::Image> image = dp::decodeImage(data, size, messages);
    if (image) {
        if (image->bitsPerPixel != 24 && image->bitsPerPixel != 32) std::abort();
        if (image->byteCount() > 0 && !image->pixels) std::abort();
        // Touch the last byte so a short buffer shows up under the address sanitizer.
        if (image->byteCount() > 0) {
            volatile std::uint8_t last = image->pixels[image->byteCount() - 1];
            (void)last;
        }
    }
    return 0;
}
