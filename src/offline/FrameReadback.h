// Reads rendered frames back from the back buffer into FrameQueue buffers (bottom row first),
// through the GL seam: from a window with an alpha channel as B, G, R and that channel, else as
// RGB.
//
// Where the driver has pixel-pack buffers (GL 2.1 or GL_ARB_pixel_buffer_object), a frame's
// read goes into one of two buffer objects and returns at once; its pixels are copied out
// while the next frame is read, so the renderer does not wait for the transfer. The frame then
// reaches the queue one frame late, and flush delivers the last one. Without them, or on a
// software rasterizer (Mesa's llvmpipe: the transfer is a copy on the calling thread either
// way, and the second copy out of the buffer measured slower), each frame is read straight
// into its queue buffer. There RGB out of a window without alpha is a conversion on the
// renderer (about 1 ms a frame at 800 x 600) while the rasterizer's threads wait, and copying
// the back buffer into a texture to convert it a frame later was measured no faster (Mesa 22's
// copy out of a window is itself a draw on those threads); four bytes out of a window with
// alpha are a copy of a fifth of that time, and the encoders convert.
#pragma once

#include "offline/FrameQueue.h"

#include "platform/GL.h"

#include <cstdint>
#include <string>

namespace dp {

class FrameReadback {
  public:
    // `overlap`: use the two pack buffers when the driver has them.
    FrameReadback(FrameQueue& queue, bool overlap);
    // Deletes the pack buffers; the GL context must still be current.
    ~FrameReadback();
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    // Reads the back buffer of `width` x `height` as frame `index`. False when the queue has
    // failed or the driver lost a pack buffer's pixels (see error()); nothing more is read.
    bool read(std::int64_t index, std::int32_t width, std::int32_t height);
    // Hands the frame still in a pack buffer to the queue.
    bool flush();

    bool overlapping() const { return packBuffers_[0] != 0; }
    const std::string& error() const { return error_; }

  private:
    bool deliverPending();

    FrameQueue& queue_;
    std::int32_t bytesPerPixel_ = 3;
    GLuint packBuffers_[2] = {0, 0};
    std::size_t bufferBytes_[2] = {0, 0};
    std::int32_t next_ = 0;
    // The frame whose pixels wait in packBuffers_[pendingBuffer_].
    QueuedFrame* pending_ = nullptr;
    std::int32_t pendingBuffer_ = 0;
    std::string error_;
};

// True when the current context can read into pixel-pack buffers through the seam.
bool hasPixelPackBuffers();
// True when GL_RENDERER names one of Mesa's software rasterizers.
bool isSoftwareRenderer();

} // namespace dp
