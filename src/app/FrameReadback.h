// Reads rendered frames back from the back buffer into FrameQueue buffers (RGB), through the GL
// seam, in one of three ways:
//
// - Two pixel-pack buffers, where the driver has them (GL 2.1 or GL_ARB_pixel_buffer_object) on
//   a GPU: a frame's read goes into one of the buffers and returns at once; its pixels are
//   copied out while the next frame is read, so the renderer does not wait for the transfer.
// - On a software rasterizer (Mesa's llvmpipe) with framebuffer objects: the read is a
//   conversion on the calling thread (about a millisecond a frame at 800 x 600, a quarter of
//   the frame) that the renderer's threads would sit out. Instead each frame is copied (a plain
//   copy of memory in the window's own layout, flipped so that the top row comes first) into a
//   texture of the readback's own, and read from there one frame later, after the next frame's
//   drawing was handed to the rasterizer: the conversion runs beside the rendering.
// - Otherwise, each frame straight into its queue buffer, the bottom row first.
//
// With either overlap a frame reaches the queue one frame late, and flush delivers the last
// one. The scenes' GL state (bindings, the scissor test) is left as it was.
#pragma once

#include "app/FrameQueue.h"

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

    // Reading through the two pack buffers.
    bool overlapping() const { return packBuffers_[0] != 0; }
    // Reading through a copy of the back buffer, one frame late.
    bool copying() const { return copying_; }
    const std::string& error() const { return error_; }

  private:
    bool deliverPending();
    bool makeCopy(std::int32_t width, std::int32_t height);
    void dropCopy();
    void copyBackBuffer(std::int32_t width, std::int32_t height);
    void readCopy();

    FrameQueue& queue_;
    GLuint packBuffers_[2] = {0, 0};
    std::size_t bufferBytes_[2] = {0, 0};
    std::int32_t next_ = 0;
    // The frame whose pixels wait in packBuffers_[pendingBuffer_].
    QueuedFrame* pending_ = nullptr;
    std::int32_t pendingBuffer_ = 0;
    // The copy of the back buffer (a framebuffer with one texture) on a software rasterizer.
    bool copying_ = false;
    GLuint copyFramebuffer_ = 0;
    GLuint copyTexture_ = 0;
    std::int32_t copyWidth_ = 0;
    std::int32_t copyHeight_ = 0;
    std::string error_;
};

// True when the current context can read into pixel-pack buffers through the seam.
bool hasPixelPackBuffers();
// True when GL_RENDERER names one of Mesa's software rasterizers.
bool isSoftwareRenderer();

} // namespace dp
