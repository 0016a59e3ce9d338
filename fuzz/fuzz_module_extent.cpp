// Module headers of any shape: measuring what they declare must never crash, hang or read
// outside the bytes, and a measure is never a smaller size than a read past the end implies.
#include "audio/ModuleExtent.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A private copy, so a read past the end lands outside a heap block the sanitizer watches.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto extent = dp::moduleExtent(bytes);
    // A measure that read past the end declares more than there is.
    if (extent && extent->atLeast && extent->declared <= bytes.size()) std::abort();
    dp::moduleTruncationText(bytes);
    return 0;
}
