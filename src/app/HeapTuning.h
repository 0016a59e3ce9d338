// How the C library's allocator holds memory once a presentation is loaded (glibc; nothing
// elsewhere).
//
// glibc raises its threshold for serving large blocks by their own mappings each time such a
// block is freed, so after loading (files, decoded pictures, the driver's upload buffers) the
// large blocks that the driver allocates frame after frame stay in the heap when freed and leave
// it fragmented. settleHeapAfterLoading gives back the pages that loading freed, then holds the
// threshold at its starting 128 KiB, so that a large block freed during the run goes straight
// back to the system; the top of the heap is kept for the frames' small blocks rather than given
// back and faulted in again each frame. Loading itself keeps the allocator's defaults: mapping
// each of its large blocks afresh costs the start-up about 7 % in page faults.
#pragma once

namespace dp {

// Gives back the pages that loading freed; after every load.
void trimHeapAfterLoading();
// Holds the thresholds as described above; once, after the first load (the application that
// plays keeps them for its run).
void holdHeapThresholds();

} // namespace dp
