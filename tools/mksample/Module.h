#pragma once

#include <cstdint>
#include <vector>

// The bytes of the sample's tracker module (ProTracker "M.K." format).
std::vector<std::uint8_t> composeModule();
