// The picture's own framebuffer: the scenes draw into an offscreen framebuffer of the
// presentation's size, with the window's format (the same colour, alpha, depth and stencil
// bits), and present() draws it into the window scaled to fit with its shape kept and black
// bars around it. The scenes therefore see the same size and pixels whatever the window's
// size; the render-to-texture effect copies from this framebuffer, since it is the one bound
// for reading while the scenes draw.
//
// Scaling is linear, or by the largest whole factor with nearest-pixel sampling for
// PictureScaling::PixelPerfect (a window smaller than the picture falls back to the linear
// fit). Where window and picture are the same size the copy is one to one: the window shows
// exactly the pixels the scenes drew.
//
// Needs the framebuffer-object entry points of the GL seam (loadGLFramebufferFunctions); create
// fails without them, and the caller draws straight into the window instead.
#pragma once

#include <cstdint>

namespace dp {

class GLStateCache;

enum class PictureScaling { Fit, PixelPerfect };

// A rectangle in window pixels, from the lower-left corner (GL window coordinates).
struct PictureRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PictureRect&) const = default;
};

// Where a picture of pictureWidth x pictureHeight lands in a window of windowWidth x
// windowHeight: the largest rectangle of the picture's shape that fits (sides rounded to whole
// pixels), centred (an odd leftover pixel goes to the right or top bar). PixelPerfect: the
// picture times the largest whole factor that fits, when that is at least 1. Empty for empty
// sizes.
PictureRect fitPicture(std::int32_t pictureWidth, std::int32_t pictureHeight,
                       std::int32_t windowWidth, std::int32_t windowHeight,
                       PictureScaling scaling = PictureScaling::Fit);

// The bits of a framebuffer, as glGetIntegerv reports them.
struct FramebufferBits {
    std::int32_t red = 8;
    std::int32_t green = 8;
    std::int32_t blue = 8;
    std::int32_t alpha = 0;
    std::int32_t depth = 16;
    std::int32_t stencil = 0;
};

// The bits of the framebuffer bound now (the window's, before create).
FramebufferBits currentFramebufferBits();

class PresentationFramebuffer {
  public:
    PresentationFramebuffer() = default;
    PresentationFramebuffer(const PresentationFramebuffer&) = delete;
    PresentationFramebuffer& operator=(const PresentationFramebuffer&) = delete;

    // Makes the framebuffer of width x height with storage of `bits` and leaves the window's
    // framebuffer bound. False (nothing made) when the driver refuses. The storage takes the
    // picture's size at the first bind or present: until then it is a pixel, so a window that
    // shows the picture one to one (and never draws into this) holds no memory for it.
    bool create(std::int32_t width, std::int32_t height, const FramebufferBits& bits);
    void destroy();
    bool active() const { return framebuffer_ != 0; }
    // The storage has the picture's size (the framebuffer has been bound).
    bool allocated() const { return allocated_; }

    // The picture's framebuffer for drawing and reading: the scenes' target.
    void bind();
    // Draws the picture into the window's back buffer, bars black, and leaves the window's
    // framebuffer bound (a read-back now reads what the window shows). The clear colour and the
    // viewport the scenes left are kept. The bars are cleared through `state`, as the context's
    // alpha needs it.
    // With `area` (width above 0) the picture is fitted into that part of the window instead
    // (GL's window coordinates, from the bottom left); the rest is cleared black.
    void present(std::int32_t windowWidth, std::int32_t windowHeight, PictureScaling scaling,
                 GLStateCache& state, const PictureRect& area = {});

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    const FramebufferBits& bits() const { return bits_; }
    // The framebuffer object's name (its storage made first); 0 when there is none.
    std::uint32_t name() {
        allocate();
        return framebuffer_;
    }

  private:
    std::uint32_t framebuffer_ = 0;
    std::uint32_t colour_ = 0;
    std::uint32_t depthStencil_ = 0;
    void allocate();

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool allocated_ = false;
    FramebufferBits bits_;
};

} // namespace dp
