// The yardstick for the player's start-up: the least an SDL2 program does to show one OpenGL
// frame (initialise video, open a GL window, clear, swap), and nothing of the engine. It calls
// SDL and GL directly on purpose: it measures the cost below the engine's seams.
//
//   bare_gl_window [--size WxH] [--seconds S] [--textured]
//
// Without --seconds it presents one frame and quits; with it, it clears and swaps until S
// seconds have passed (for a peak-memory comparison with a live run of the player).
// --textured also draws one 256 x 256 texture on a quad every frame: the least that a program
// drawing any picture pays on top of the bare window (with Mesa's llvmpipe, the shader compiler
// that the first draw pages in).
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    int width = 640;
    int height = 480;
    double seconds = 0;
    bool textured = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
            std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
            ++i;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--textured") == 0) {
            textured = true;
        } else {
            std::fputs("usage: bare_gl_window [--size WxH] [--seconds S] [--textured]\n", stderr);
            return 2;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_Window* window =
        SDL_CreateWindow("bare GL window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                         height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (textured) {
        const std::vector<unsigned char> grey(256 * 256 * 4, 128);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     grey.data());
        glEnable(GL_TEXTURE_2D);
    }
    const Uint64 start = SDL_GetTicks64();
    bool running = true;
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) running = false;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (textured) {
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(-0.5f, -0.5f);
            glTexCoord2f(1, 0);
            glVertex2f(0.5f, -0.5f);
            glTexCoord2f(1, 1);
            glVertex2f(0.5f, 0.5f);
            glTexCoord2f(0, 1);
            glVertex2f(-0.5f, 0.5f);
            glEnd();
        }
        SDL_GL_SwapWindow(window);
    } while (running && double(SDL_GetTicks64() - start) < seconds * 1000.0);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
