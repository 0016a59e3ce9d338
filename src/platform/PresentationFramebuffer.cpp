/*
 * Works out where a picture lands in a window, and keeps an offscreen framebuffer that is blitted
 * there. create() checks the formats on one-pixel storage and records the size; allocate() gives
 * the renderbuffers their full size when bind(), present() or name() first needs it. A frame runs
 * bind(), drawing, then present(). A framebuffer_ of 0 means inactive, and bind() and present()
 * then do nothing. Every GL call here needs the context current, destroy() included.
 */
#include "platform/PresentationFramebuffer.h"

#include "platform/GL.h"
#include "platform/GLStateCache.h"

#include <algorithm>

namespace dp {

namespace {

// Red alone stands for the colour depth: up to 5 bits gives GL_RGB5, which has no alpha, 6 to 9
// gives eight bits a channel, and 10 or more gives ten.
GLenum colourFormat(const FramebufferBits& bits) {
    if (bits.red <= 5) return GL_RGB5;
    if (bits.red >= 10) return bits.alpha > 0 ? GL_RGB10_A2 : GL_RGB10;
    return bits.alpha > 0 ? GL_RGBA8 : GL_RGB8;
}

GLenum depthFormat(const FramebufferBits& bits) {
    // A packed depth and stencil buffer is the one form drivers offer with stencil bits.
    if (bits.stencil > 0) return GL_DEPTH24_STENCIL8;
    // Without stencil the depth rounds down to a listed size: 24 to 31 give 24, and anything below
    // 24 gives 16.
    if (bits.depth >= 32) return GL_DEPTH_COMPONENT32;
    if (bits.depth >= 24) return GL_DEPTH_COMPONENT24;
    return GL_DEPTH_COMPONENT16;
}

// Divides to the nearest whole number, halves upward, for non-negative input: 5 / 2 is (10 + 2) /
// 4 = 3. The 64-bit type holds products of two window-sized numbers.
std::int32_t rounded(std::int64_t numerator, std::int64_t denominator) {
    return std::int32_t((2 * numerator + denominator) / (2 * denominator));
}

// New storage replaces the old under the same names, so attachments made earlier stay valid, but
// the contents are lost.
void setStorage(GLuint colour, GLuint depthStencil, const FramebufferBits& bits, GLsizei width,
                GLsizei height) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, colourFormat(bits), width, height);
    if (depthStencil != 0) {
        gl.BindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        gl.RenderbufferStorage(GL_RENDERBUFFER, depthFormat(bits), width, height);
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
}

} // namespace

PictureRect fitPicture(std::int32_t pictureWidth, std::int32_t pictureHeight,
                       std::int32_t windowWidth, std::int32_t windowHeight,
                       PictureScaling scaling) {
    // Also keeps zero out of the divisions below.
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return {};
    PictureRect rect;
    // 640x480 in 1920x1080 gives min(3, 2) = 2, so 1280x960 at (320, 60). A window smaller on
    // either side gives 0 and takes the fit below.
    const std::int32_t factor = std::min(windowWidth / pictureWidth, windowHeight / pictureHeight);
    if (scaling == PictureScaling::PixelPerfect && factor >= 1) {
        rect.width = pictureWidth * factor;
        rect.height = pictureHeight * factor;
    } else if (std::int64_t(windowWidth) * pictureHeight <=
               std::int64_t(windowHeight) * pictureWidth) {
        // The width is the limit: bars above and below.
        rect.width = windowWidth;
        // The lower clamp keeps a very flat picture visible: 1000x1 in 100x100 rounds to height 0
        // and becomes 1.
        rect.height = std::clamp(rounded(std::int64_t(windowWidth) * pictureHeight, pictureWidth),
                                 1, windowHeight);
    } else {
        // The height is the limit: 640x480 in 1920x1080 becomes 1440x1080, with x = 240.
        rect.height = windowHeight;
        rect.width = std::clamp(rounded(std::int64_t(windowHeight) * pictureWidth, pictureHeight),
                                1, windowWidth);
    }
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

FramebufferBits currentFramebufferBits() {
    FramebufferBits bits;
    auto read = [](GLenum name) {
        // Starts at 0, so a query that GL rejects reads as no bits.
        GLint value = 0;
        gl.GetIntegerv(name, &value);
        return std::int32_t(value);
    };
    bits.red = read(GL_RED_BITS);
    bits.green = read(GL_GREEN_BITS);
    bits.blue = read(GL_BLUE_BITS);
    bits.alpha = read(GL_ALPHA_BITS);
    bits.depth = read(GL_DEPTH_BITS);
    bits.stencil = read(GL_STENCIL_BITS);
    return bits;
}

bool PresentationFramebuffer::create(std::int32_t width, std::int32_t height,
                                     const FramebufferBits& bits) {
    // The old objects go first, so a failed create leaves this inactive rather than holding the
    // earlier framebuffer.
    destroy();
    if (width <= 0 || height <= 0 || !gl.GenFramebuffers) return false;
    // The storage is made later, so a size the driver would refuse is refused now (a limit of 0
    // is one the driver does not tell).
    GLint largest = 0;
    gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (largest > 0 && (width > largest || height > largest)) return false;
    bits_ = bits;
    GLuint names[2] = {};
    // With neither depth nor stencil wanted, names[1] stays 0, which the rest of the class reads
    // as no such buffer.
    gl.GenRenderbuffers(bits.depth > 0 || bits.stencil > 0 ? 2 : 1, names);
    colour_ = names[0];
    depthStencil_ = names[1];
    // A pixel for the completeness check: the formats decide it, not the size.
    setStorage(colour_, depthStencil_, bits, 1, 1);

    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    framebuffer_ = framebuffer;
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    // The attachment point must match depthFormat's choice: the packed format serves both depth
    // and stencil.
    if (depthStencil_ != 0)
        gl.FramebufferRenderbuffer(
            GL_FRAMEBUFFER, bits.stencil > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
            GL_RENDERBUFFER, depthStencil_);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Unbound before the result is tested, so success and failure both leave the window's
    // framebuffer bound.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        destroy();
        return false;
    }
    width_ = width;
    height_ = height;
    // The size is recorded but the storage is still one pixel, so allocate() has work left.
    allocated_ = false;
    return true;
}

void PresentationFramebuffer::allocate() {
    // Running the storage calls again would discard the picture already drawn, so they run once
    // per create().
    if (allocated_ || framebuffer_ == 0) return;
    setStorage(colour_, depthStencil_, bits_, width_, height_);
    allocated_ = true;
}

void PresentationFramebuffer::destroy() {
    if (framebuffer_ == 0 && colour_ == 0) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (framebuffer_ != 0) {
        const GLuint name = framebuffer_;
        gl.DeleteFramebuffers(1, &name);
    }
    const GLuint renderbuffers[2] = {colour_, depthStencil_};
    gl.DeleteRenderbuffers(depthStencil_ != 0 ? 2 : 1, renderbuffers);
    // Zeroed names make a second destroy() return at once.
    framebuffer_ = colour_ = depthStencil_ = 0;
    width_ = height_ = 0;
    allocated_ = false;
}

void PresentationFramebuffer::bind() {
    if (framebuffer_ == 0) return;
    // Drawing must not start on the one-pixel storage.
    allocate();
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void PresentationFramebuffer::present(std::int32_t windowWidth, std::int32_t windowHeight,
                                      PictureScaling scaling, GLStateCache& state,
                                      const PictureRect& area) {
    if (framebuffer_ == 0) return;
    allocate();
    // Reading and drawing are split here so that the blit goes from the picture to the window.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    PictureRect rect = fitPicture(width_, height_, windowWidth, windowHeight, scaling);
    // The picture is fitted as if the area were a window, then shifted: an area of 320x240 at
    // (100, 50) puts 640x480 at exactly that rectangle.
    if (area.width > 0 && area.height > 0) {
        rect = fitPicture(width_, height_, area.width, area.height, scaling);
        rect.x += area.x;
        rect.y += area.y;
    }
    // The clear covers more than the bars, so it must come before the blit or it would erase the
    // picture.
    if (rect.width != windowWidth || rect.height != windowHeight) {
        // The bars; the scenes' clear colour is theirs and stays.
        GLfloat clear[4] = {};
        gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        gl.ClearColor(0, 0, 0, 1);
        state.clearBuffers(GL_COLOR_BUFFER_BIT);
        gl.ClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    if (rect.width > 0 && rect.height > 0) {
        // Whole factors (and the one-to-one copy) sample exactly one source pixel each.
        const bool whole = rect.width % width_ == 0 && rect.height % height_ == 0 &&
                           rect.width / width_ == rect.height / height_;
        // 640x480 to 1280x960 is whole, yet samples nearest only under PixelPerfect; Fit stays
        // linear unless the copy is one to one. Blits ignore the viewport, so it needs no saving.
        gl.BlitFramebuffer(
            0, 0, width_, height_, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height,
            GL_COLOR_BUFFER_BIT,
            whole && (scaling == PictureScaling::PixelPerfect || rect.width == width_) ? GL_NEAREST
                                                                                       : GL_LINEAR);
    }
    // Binding GL_FRAMEBUFFER resets both the read and draw targets split above.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace dp
