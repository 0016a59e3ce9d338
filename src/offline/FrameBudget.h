// What an offline run's picture size costs, checked before anything of that size is made:
// every pixel takes about kGlBytesPerPixel in the driver (front and back buffer, depth and
// stencil, the read-back), and a capture adds kFrameBytesPerPixel for each of its frame
// buffers (the read-back's four bytes, the encoders' RGB, their output). --size 16384x16384
// alone would take 4 GiB in the driver; more than kBudgetBytes is refused with the numbers.
// After the window exists the driver's own limit is asked too.
#pragma once

#include "offline/OfflineOptions.h"

#include <cstdint>
#include <string>

namespace dp {

struct FrameBudget {
    static constexpr std::int64_t kGlBytesPerPixel = 16;
    static constexpr std::int64_t kFrameBytesPerPixel = 10;
    static constexpr std::int64_t kBudgetBytes = std::int64_t(3) << 30;
};

// The frame buffers a capture of these options keeps (0 for a benchmark).
std::int32_t captureFrameBuffers(const OfflineOptions& options);
// The bytes an offline run at width x height takes for its pictures, by the rule above.
std::int64_t offlinePictureBytes(const OfflineOptions& options, std::int32_t width,
                                 std::int32_t height);
// False, with the size, the estimate and the budget in `error`, when --size asks for more than
// the budget. True without --size.
bool checkFrameBudget(const OfflineOptions& options, std::string& error);
// With the GL context current: false when width x height passes the driver's largest viewport.
bool checkDriverLimit(std::int32_t width, std::int32_t height, std::string& error);

} // namespace dp
