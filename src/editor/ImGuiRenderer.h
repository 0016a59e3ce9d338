// Dear ImGui's draw lists through the GL seam, with OpenGL 1.1 vertex arrays: one texture for
// the font atlas, every command list drawn with VertexPointer / TexCoordPointer / ColorPointer
// and DrawElements, each command's clip rectangle as a scissor box. Everything it switches is
// put back by glPopAttrib (and the client arrays by name), so the scenes' state cache stays true.
#pragma once

#include <cstdint>

struct ImDrawData;
struct ImFontAtlas;

namespace dp {

class ImGuiRenderer {
  public:
    ImGuiRenderer() = default;
    ImGuiRenderer(const ImGuiRenderer&) = delete;
    ImGuiRenderer& operator=(const ImGuiRenderer&) = delete;
    ~ImGuiRenderer() = default;

    // Builds the atlas's pixels and uploads them (again, after a change of the fonts' size).
    void uploadFont(ImFontAtlas& atlas);
    // Fills a rectangle of the window (x, y from its top left) with an opaque colour: a clear,
    // not a blended quad, so a large panel background costs the software renderers little.
    void fill(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::int32_t windowHeight, const float (&rgb)[3]);
    // Draws `data` into the bound framebuffer of windowWidth x windowHeight pixels.
    void render(const ImDrawData& data, std::int32_t windowWidth, std::int32_t windowHeight);
    // Lets go of the font texture (while the context is still current).
    void release();
    std::uint32_t fontTexture() const { return fontTexture_; }

  private:
    std::uint32_t fontTexture_ = 0;
};

} // namespace dp
