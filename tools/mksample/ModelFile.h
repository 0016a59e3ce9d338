#pragma once

#include <cstdint>
#include <vector>

// The bytes of "modelawe.bin": a textured double helix over a floor, in the chunked model
// format (vertices stored in the view's axes, y up, so the camera paths' z-up points match).
std::vector<std::uint8_t> buildHelixModel();
