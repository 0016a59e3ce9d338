#include "app/FrameReadback.h"

#include <cstdio>
#include <cstring>

namespace dp {

namespace {

// Matches whole space-separated words, because strstr alone would also accept a name that is only
// the start of a longer extension name. A null list gives false.
bool listHas(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void readInto(void* target, std::int32_t width, std::int32_t height) {
    // Rows must be tightly packed: at GL's default alignment of 4, a row 801 pixels wide would
    // take 2404 bytes instead of 2403 and overrun the target.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, target);
}

bool hasFramebufferCopies() {
    return gl.GenFramebuffers && gl.DeleteFramebuffers && gl.BindFramebuffer &&
           gl.CheckFramebufferStatus && gl.FramebufferTexture2D && gl.BlitFramebuffer;
}

GLuint boundName(GLenum binding) {
    GLint name = 0;
    gl.GetIntegerv(binding, &name);
    return GLuint(name);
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

FrameReadback::FrameReadback(FrameQueue& queue, bool overlap) : queue_(queue) {
    if (!overlap) return;
    if (isSoftwareRenderer()) {
        copying_ = hasFramebufferCopies();
        return;
    }
    if (!hasPixelPackBuffers()) return;
    gl.GenBuffers(2, packBuffers_);
    if (packBuffers_[0] == 0 || packBuffers_[1] == 0) {
        gl.DeleteBuffers(2, packBuffers_);
        packBuffers_[0] = packBuffers_[1] = 0;
    }
}

FrameReadback::~FrameReadback() {
    queue_.release(pending_);
    if (packBuffers_[0] != 0) gl.DeleteBuffers(2, packBuffers_);
    dropCopy();
}

void FrameReadback::dropCopy() {
    if (copyFramebuffer_ != 0) gl.DeleteFramebuffers(1, &copyFramebuffer_);
    if (copyTexture_ != 0) gl.DeleteTextures(1, &copyTexture_);
    copyFramebuffer_ = copyTexture_ = 0;
    copyWidth_ = copyHeight_ = 0;
}

bool FrameReadback::makeCopy(std::int32_t width, std::int32_t height) {
    if (copyFramebuffer_ != 0 && copyWidth_ == width && copyHeight_ == height) return true;
    dropCopy();
    const GLuint texture2d = boundName(GL_TEXTURE_BINDING_2D);
    const GLuint drawing = boundName(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLuint reading = boundName(GL_READ_FRAMEBUFFER_BINDING);
    gl.GenTextures(1, &copyTexture_);
    gl.BindTexture(GL_TEXTURE_2D, copyTexture_);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Described as the window's own layout (8-bit BGR and a filler byte), so that a driver can
    // copy the window's rows as they are.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindTexture(GL_TEXTURE_2D, texture2d);
    gl.GenFramebuffers(1, &copyFramebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, copyFramebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copyTexture_, 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, drawing);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, reading);
    if (!complete || copyTexture_ == 0 || copyFramebuffer_ == 0) {
        dropCopy();
        return false;
    }
    copyWidth_ = width;
    copyHeight_ = height;
    return true;
}

// The frame copied last time is read now: the renderer has just been handed this frame's
// drawing (the flush), so the conversion to RGB runs beside it instead of before it.
void FrameReadback::readCopy() {
    if (!pending_) return;
    QueuedFrame* frame = pending_;
    pending_ = nullptr;
    const GLuint reading = boundName(GL_READ_FRAMEBUFFER_BINDING);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, copyFramebuffer_);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE,
                  frame->pixels.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, reading);
    frame->topFirst = true;
    queue_.submit(frame);
}

// Copies the back buffer into the copy's texture, upside down: the window's rows are stored
// top row first and so are the texture's after a flipped copy, which a driver can do as a
// plain copy of memory. The texture's row 0 is then the picture's top row.
void FrameReadback::copyBackBuffer(std::int32_t width, std::int32_t height) {
    const GLuint drawing = boundName(GL_DRAW_FRAMEBUFFER_BINDING);
    const bool scissor = gl.IsEnabled(GL_SCISSOR_TEST);
    if (scissor) gl.Disable(GL_SCISSOR_TEST);
    gl.ReadBuffer(GL_BACK);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFramebuffer_);
    gl.BlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, drawing);
    if (scissor) gl.Enable(GL_SCISSOR_TEST);
}

bool FrameReadback::deliverPending() {
    if (!pending_) return true;
    QueuedFrame* frame = pending_;
    // Cleared first, so that whichever way this ends the frame is given back once and the
    // destructor does not release it again.
    pending_ = nullptr;
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[pendingBuffer_]);
    const void* mapped = gl.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        std::memcpy(frame->pixels.data(), mapped, frame->pixels.size());
        gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!mapped) {
        // The message needs the frame's index, so it is built before release lets another holder
        // reuse the frame.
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
    if (copying_) {
        // This frame's drawing starts on the driver's threads; the last frame is read meanwhile.
        gl.Flush();
        readCopy();
    }
    QueuedFrame* frame = queue_.acquire();
    if (!frame) return false;
    frame->index = index;
    frame->width = width;
    frame->height = height;
    frame->pixels.resize(frame->rowBytes() * std::size_t(height));
    frame->topFirst = false;
    if (copying_) {
        if (makeCopy(width, height)) {
            copyBackBuffer(width, height);
            pending_ = frame;
            return true;
        }
        // No framebuffer to copy into: every frame from here on is read straight.
        copying_ = false;
    }
    if (!overlapping()) {
        readInto(frame->pixels.data(), width, height);
        queue_.submit(frame);
        return true;
    }
    const std::int32_t target = next_;
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[target]);
    if (bufferBytes_[target] != frame->pixels.size()) {
        gl.BufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(frame->pixels.size()), nullptr,
                      GL_STREAM_READ);
        bufferBytes_[target] = frame->pixels.size();
    }
    readInto(nullptr, width, height);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    next_ = 1 - target;
    // The previous frame, in the other buffer, had a whole frame's time to arrive.
    const bool delivered = deliverPending();
    pending_ = frame;
    pendingBuffer_ = target;
    return delivered;
}

bool FrameReadback::flush() {
    if (!copying_) return deliverPending();
    readCopy();
    return true;
}

} // namespace dp
