#include "data/RarReader.h"

#include <cstdlib>

namespace dp {

// Placeholder until the archive reader lands: every member lookup fails cleanly.
int rarGet(std::uint8_t** data, std::uint32_t* size, const char*, RarArchiveView*, const char*) {
    *data = nullptr;
    *size = 0;
    return 0;
}

void rarFree(std::uint8_t* data) { std::free(data); }

} // namespace dp
