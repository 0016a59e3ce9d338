/*
 * Draws Dear ImGui's lists with fixed-function GL and fills plain rectangles behind or beside
 * them. uploadFont must run before text is rendered, because it makes the texture and gives the
 * atlas the address of fontTexture_; render later reads the texture's name through that address.
 * The renderer must therefore stay where it is in memory while the atlas is in use. The GL calls
 * need a current context, and the drawing calls put back the server state they change.
 */
#include "editor/ImGuiRenderer.h"

#include "platform/GL.h"

#include <imgui.h>

#include <cstdint>

namespace dp {

void ImGuiRenderer::uploadFont(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    GLint previous = 0;
    // The caller's texture binding is saved here and restored after the upload.
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // A repeated upload, as after a font change, reuses the same name and replaces its image.
    if (fontTexture_ == 0) gl.GenTextures(1, &fontTexture_);
    gl.BindTexture(GL_TEXTURE_2D, fontTexture_);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.BindTexture(GL_TEXTURE_2D, GLuint(previous));
    // The one texture's id is where its name is kept.
    atlas.SetTexID(&fontTexture_);
    // The pixels live on in the texture only.
    atlas.ClearTexData();
}

void ImGuiRenderer::release() {
    if (fontTexture_ != 0) gl.DeleteTextures(1, &fontTexture_);
    // Zero makes a second release do nothing and lets a later uploadFont create a new texture.
    fontTexture_ = 0;
}

void ImGuiRenderer::fill(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::int32_t windowHeight, const float (&rgb)[3]) {
    if (width <= 0 || height <= 0) return;
    // A clear obeys the scissor box but ignores matrices and blending, so only the clear colour,
    // the box and the enable flags need saving.
    gl.PushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
    gl.Enable(GL_SCISSOR_TEST);
    // GL's rows count from the bottom.
    gl.Scissor(x, windowHeight - (y + height), width, height);
    gl.ClearColor(rgb[0], rgb[1], rgb[2], 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.PopAttrib();
}

void ImGuiRenderer::render(const ImDrawData& data, std::int32_t windowWidth,
                           std::int32_t windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0 || data.CmdListsCount == 0) return;
    // Undone by the pop at the end, so capabilities are switched directly.
    gl.PushAttrib(GL_ALL_ATTRIB_BITS);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_ALPHA_TEST);
    gl.Disable(GL_FOG);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Enable(GL_TEXTURE_2D);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.ShadeModel(GL_SMOOTH);
    gl.Viewport(0, 0, windowWidth, windowHeight);
    // The attribute stack does not hold matrices, so each of the three is pushed by hand and must
    // be popped in its own mode.
    gl.MatrixMode(GL_TEXTURE);
    gl.PushMatrix();
    gl.LoadIdentity();
    gl.MatrixMode(GL_PROJECTION);
    gl.PushMatrix();
    gl.LoadIdentity();
    // Bottom and top are swapped so that y grows downwards, as in ImGui's coordinates.
    gl.Ortho(data.DisplayPos.x, data.DisplayPos.x + data.DisplaySize.x,
             data.DisplayPos.y + data.DisplaySize.y, data.DisplayPos.y, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
    gl.LoadIdentity();
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);

    // Clip rectangles come in display units while the scissor takes pixels: a display 800 wide in
    // a window of 1600 gives 2, so x 100 becomes 200.
    const float scaleX = float(windowWidth) / data.DisplaySize.x;
    const float scaleY = float(windowHeight) / data.DisplaySize.y;
    constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        const ImDrawIdx* indices = list.IdxBuffer.Data;
        constexpr GLsizei kStride = sizeof(ImDrawVert);
        // A list of more than 65536 vertices comes in parts, each from its own offset.
        unsigned int pointedAt = ~0u;
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback != nullptr) continue;
            // The starting value matches no real offset, so the first drawn command sets the
            // pointers. They point into ImGui's own memory, so the draw data must stay alive until
            // the draw calls are done.
            if (command.VtxOffset != pointedAt) {
                const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
                gl.VertexPointer(2, GL_FLOAT, kStride, &vertices->pos);
                gl.TexCoordPointer(2, GL_FLOAT, kStride, &vertices->uv);
                gl.ColorPointer(4, GL_UNSIGNED_BYTE, kStride, &vertices->col);
                pointedAt = command.VtxOffset;
            }
            const float x0 = (command.ClipRect.x - data.DisplayPos.x) * scaleX;
            const float y0 = (command.ClipRect.y - data.DisplayPos.y) * scaleY;
            const float x1 = (command.ClipRect.z - data.DisplayPos.x) * scaleX;
            const float y1 = (command.ClipRect.w - data.DisplayPos.y) * scaleY;
            // An empty clip shows nothing, and a negative size would be a GL error.
            if (x1 <= x0 || y1 <= y0) continue;
            // GL's rows count from the bottom.
            gl.Scissor(GLint(x0), GLint(float(windowHeight) - y1), GLsizei(x1 - x0),
                       GLsizei(y1 - y0));
            gl.BindTexture(GL_TEXTURE_2D, *static_cast<const GLuint*>(command.TextureId));
            gl.DrawElements(GL_TRIANGLES, GLsizei(command.ElemCount), kIndexType,
                            indices + command.IdxOffset);
        }
    }

    // Client arrays are outside the attribute stack too, so they are switched off by hand.
    gl.DisableClientState(GL_COLOR_ARRAY);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.MatrixMode(GL_TEXTURE);
    gl.PopMatrix();
    gl.MatrixMode(GL_PROJECTION);
    gl.PopMatrix();
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopMatrix();
    // Comes last because it also restores the caller's matrix mode, which the pops above change.
    gl.PopAttrib();
}

} // namespace dp
