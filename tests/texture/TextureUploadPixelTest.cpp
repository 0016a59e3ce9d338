// A decoded PNG goes through the texture server into a real GL context and comes back through
// a textured quad. Needs an X11 display (Xvfb); skipped otherwise.
#include "ImageWriters.h"

#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace dp {
namespace {

using test::Bytes;

// Puts SDL's lookup into an ordinary function that can be handed to loadGLExtensions.
void* procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// Owns the SDL video subsystem, a window and its GL context. The constructor stops at the first
// step that fails and notes why; the object still exists then, so the destructor runs and releases
// just what was reached.
class GLContext {
  public:
    GLContext(int width, int height) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            reason = std::string("SDL video: ") + SDL_GetError();
            return;
        }
        // Set as soon as SDL has started, so that each later early return still ends in
        // SDL_QuitSubSystem.
        videoStarted = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0) {
            reason = std::string("no x11 display (driver ") + (driver ? driver : "none") + ")";
            return;
        }
        // SDL keeps these attributes for the whole process and reads them when the window and
        // context are created, so they are reset and set before both.
        SDL_GL_ResetAttributes();
        // The test draws with glBegin and the matrix stacks, which a core profile doesn't have.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        window = SDL_CreateWindow("texture upload", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_OPENGL);
        if (!window) {
            reason = std::string("no window: ") + SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            reason = std::string("no GL context: ") + SDL_GetError();
            return;
        }
        gl = realGLApi();
        // This has to follow SDL_GL_CreateContext, which also makes the new context current.
        if (!loadGLExtensions(procAddress)) {
            reason = "no glActiveTextureARB";
            return;
        }
    }
    ~GLContext() {
        // Released in reverse order of creation: the context needs its window, and the window
        // needs the video subsystem.
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Success is the lack of a reason, so each failing path in the constructor must store a text
    // that isn't empty.
    bool ok() const { return reason.empty(); }

    std::string reason;
    // A new context has nothing enabled or bound: its caches start empty.
    GLStateCache glState;
    TextureBindingCache bindings;
    MessageLayer messages;

  private:
    bool videoStarted = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// The 8 x 8 viewport drawn with whatever is bound on unit 0, read back as RGB rows.
Bytes drawBound(GLContext& context, int size) {
    gl.Viewport(0, 0, size, size);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    context.glState.disableCap(GL_DEPTH_TEST);
    context.glState.disableCap(GL_BLEND);
    context.glState.enableCap(GL_TEXTURE_2D);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(-1, -1);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(1, -1);
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(1, 1);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(-1, 1);
    gl.End();
    gl.Finish();
    Bytes read(std::size_t(size * size * 3));
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, read.data());
    return read;
}

TEST(TextureUploadPixels, ADecodedPngComesBackThroughATexturedQuad) {
    GLContext context(64, 64);
    if (!context.ok()) GTEST_SKIP() << context.reason;

    // 8 x 8 truecolour, every texel distinct; nearest filtering maps each pixel of an 8 x 8
    // viewport onto one texel.
    const int size = 8;
    Bytes rows;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            rows.insert(rows.end(), {std::uint8_t(x * 32), std::uint8_t(y * 32),
                                     std::uint8_t(255 - (x + y) * 8)});
    const Bytes file = test::writePng({size, size, PNG_COLOR_TYPE_RGB, 8, false, rows});
    auto image = decodeImage(file.data(), file.size(), context.messages);
    ASSERT_TRUE(image);

    TextureServer server(context.bindings);
    server.add("picture", std::move(image), {.clampS = true, .clampT = true});
    server.add("mipmapped", decodeImage(file.data(), file.size(), context.messages),
               {.clampS = true, .clampT = true, .mipmaps = true});
    server.uploadAll();

    for (const char* name : {"picture", "mipmapped"}) {
        SCOPED_TRACE(name);
        server.bind(name);
        // Texture row 0 (the file's top row) lands on window row 0, the bottom one.
        EXPECT_EQ(drawBound(context, size), rows);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
}

// A live run uploads what its first frame binds, then the rest between frames: the scenes'
// next binds (through the server's last-bound name and the cache) must find GL as they left it.
TEST(TextureUploadPixels, TheRestUploadedBetweenFramesLeavesTheBindingsAsTheyWere) {
    GLContext context(64, 64);
    if (!context.ok()) GTEST_SKIP() << context.reason;
    const int size = 8;
    std::vector<Bytes> rows(3);
    TextureServer server(context.bindings);
    const char* const names[] = {"shown", "later", "mipmapped later"};
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                rows[k].insert(rows[k].end(), {std::uint8_t(x * 32 + k), std::uint8_t(y * 32),
                                               std::uint8_t(255 - (x + y) * 8 - k * 40)});
        const Bytes file = test::writePng({size, size, PNG_COLOR_TYPE_RGB, 8, false, rows[k]});
        server.add(names[k], decodeImage(file.data(), file.size(), context.messages),
                   {.clampS = true, .clampT = true, .mipmaps = k == 2});
    }
    server.bind("shown"); // the first frame's bind uploads it
    EXPECT_FALSE(server.find("later")->uploaded);
    // A scene left unit 1 active with a texture of its own bound there, outside the cache.
    GLuint own = 0;
    gl.GenTextures(1, &own);
    gl.ActiveTextureARB(GL_TEXTURE1_ARB);
    gl.BindTexture(GL_TEXTURE_2D, own);
    const TextureBindingCache cached = context.bindings;

    server.uploadRest();

    GLint unit = 0;
    GLint bound = 0;
    gl.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(unit, GL_TEXTURE1_ARB);
    EXPECT_EQ(GLuint(bound), own);
    EXPECT_EQ(context.bindings.activeUnit, cached.activeUnit);
    EXPECT_EQ(context.bindings.boundTexture[0], cached.boundTexture[0]);
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), server.find("shown")->glTexture);

    server.bind("shown"); // skipped: the server last bound it, and it still is
    EXPECT_EQ(drawBound(context, size), rows[0]);
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_TRUE(server.find(names[k])->uploaded);
        server.bind(names[k]);
        EXPECT_EQ(drawBound(context, size), rows[k]);
    }
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    gl.DeleteTextures(1, &own);
}

} // namespace
} // namespace dp
