/*
 * Moves each rendered frame from the GL back buffer into a buffer borrowed from the queue, then
 * submits it for encoding. With pack buffers, read starts a transfer into one of them and then
 * delivers the frame left in the other, so the two alternate: frame 0 goes into buffer 0, and
 * frame 1 into buffer 1 while frame 0 is copied out. The caller ends with flush, since the last
 * frame has no later read to deliver it.
 */
#include "offline/FrameReadback.h"

#include <cstdio>
#include <cstring>

namespace dp {

namespace {

bool listHas(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    // Only whole space-separated words count, so a longer extension name that merely contains this
    // one is skipped. A null list gives false.
    for (const char* at = list; at && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void readInto(void* target, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel) {
    // GL pads rows to 4 bytes by default: a row of 5 RGB pixels would take 16 bytes, not 15, and
    // overrun the tightly sized target.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, width, height, bytesPerPixel == 4 ? GL_BGRA : GL_RGB, GL_UNSIGNED_BYTE,
                  target);
}

// Four bytes a pixel in the order the window stores them is a plain copy for the driver; RGB
// out of a window without alpha is a conversion.
std::int32_t readBytesPerPixel() {
    GLint red = 0;
    GLint green = 0;
    GLint blue = 0;
    GLint alpha = 0;
    gl.GetIntegerv(GL_RED_BITS, &red);
    gl.GetIntegerv(GL_GREEN_BITS, &green);
    gl.GetIntegerv(GL_BLUE_BITS, &blue);
    gl.GetIntegerv(GL_ALPHA_BITS, &alpha);
    return red == 8 && green == 8 && blue == 8 && alpha == 8 ? 4 : 3;
}

} // namespace

bool hasPixelPackBuffers() {
    if (!gl.GenBuffers || !gl.BindBuffer || !gl.BufferData || !gl.MapBuffer || !gl.UnmapBuffer ||
        !gl.DeleteBuffers)
        return false;
    int major = 0;
    int minor = 0;
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 2 || (major == 2 && minor >= 1)))
        return true;
    return listHas(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)),
                   "GL_ARB_pixel_buffer_object");
}

bool isSoftwareRenderer() {
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    if (!renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

FrameReadback::FrameReadback(FrameQueue& queue, bool overlap)
    : queue_(queue), bytesPerPixel_(readBytesPerPixel()) {
    if (!overlap || !hasPixelPackBuffers() || isSoftwareRenderer()) return;
    gl.GenBuffers(2, packBuffers_);
    // Both or neither: overlapping() tests only the first name.
    if (packBuffers_[0] == 0 || packBuffers_[1] == 0) {
        gl.DeleteBuffers(2, packBuffers_);
        packBuffers_[0] = packBuffers_[1] = 0;
    }
}

FrameReadback::~FrameReadback() {
    // A frame still pending here goes back unencoded.
    queue_.release(pending_);
    if (overlapping()) gl.DeleteBuffers(2, packBuffers_);
}

bool FrameReadback::deliverPending() {
    if (!pending_) return true;
    QueuedFrame* frame = pending_;
    // Cleared first, so a frame released after a failed map is not released again by the
    // destructor.
    pending_ = nullptr;
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[pendingBuffer_]);
    const void* mapped = gl.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        std::memcpy(frame->pixels.data(), mapped, frame->pixels.size());
        gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    // While a pack buffer stays bound, GL takes ReadPixels' pointer as an offset into it.
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!mapped) {
        error_ = "the GL driver could not map the pixels of frame " + std::to_string(frame->index) +
                 " for reading";
        queue_.release(frame);
        return false;
    }
    queue_.submit(frame);
    return true;
}

bool FrameReadback::read(std::int64_t index, std::int32_t width, std::int32_t height) {
    if (!error_.empty()) return false;
    // When overlapping, the pending frame still holds its buffer here, so the queue needs at least
    // two.
    QueuedFrame* frame = queue_.acquire();
    if (!frame) return false;
    frame->index = index;
    frame->width = width;
    frame->height = height;
    frame->bytesPerPixel = bytesPerPixel_;
    frame->pixels.resize(frame->rowBytes() * std::size_t(height));
    if (!overlapping()) {
        readInto(frame->pixels.data(), width, height, bytesPerPixel_);
        queue_.submit(frame);
        return true;
    }
    const std::int32_t target = next_;
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[target]);
    // Storage is reallocated only when the frame size changes; sizes start at 0, so first use
    // allocates.
    if (bufferBytes_[target] != frame->pixels.size()) {
        gl.BufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(frame->pixels.size()), nullptr,
                      GL_STREAM_READ);
        bufferBytes_[target] = frame->pixels.size();
    }
    // Null is offset 0 in the bound pack buffer.
    readInto(nullptr, width, height, bytesPerPixel_);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    next_ = 1 - target;
    // The previous frame, in the other buffer, had a whole frame's time to arrive.
    const bool delivered = deliverPending();
    // Kept even if the older frame failed, so flush or the destructor still hands this buffer
    // back.
    pending_ = frame;
    pendingBuffer_ = target;
    return delivered;
}

bool FrameReadback::flush() {
    return deliverPending();
}

} // namespace dp
