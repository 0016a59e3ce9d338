// How the C library's allocator holds memory for a live run (glibc; nothing elsewhere).
//
// glibc raises its threshold for serving large blocks by their own mappings each time such a
// block is freed, so after loading (files, decoded pictures, the driver's upload buffers) the
// large blocks the driver allocates frame after frame stay in the heap and leave it
// fragmented. tuneHeapForPlayback keeps the threshold at its starting 128 KiB, so a freed large
// block goes straight back to the system, and keeps the top of the heap for the frames' small
// blocks instead of giving it back and faulting it in again each frame.
// releaseFreedHeap gives back what is free now, once loading is over.
#pragma once

namespace dp {

void tuneHeapForPlayback();
void releaseFreedHeap();

} // namespace dp
