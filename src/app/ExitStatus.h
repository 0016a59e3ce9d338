// The program's exit statuses, one list for every mode.
#pragma once

namespace dp {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoWindow = 1;
inline constexpr int kExitUsage = 2;
// An offline run (or a check of its inputs) that could not do its work: nothing to capture, a
// file that cannot be written, no window.
inline constexpr int kExitOfflineFailed = 3;

} // namespace dp
