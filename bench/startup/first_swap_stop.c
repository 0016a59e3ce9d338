/* Preload shim that ends a process at its first buffer swap, so two programs' start-up can be
 * compared up to the moment each shows its first picture:
 *
 *   LD_PRELOAD=.../libfirst_swap_stop.so program ...
 *
 * The swap itself still happens (the frame reaches the X server); then the process leaves with
 * _exit(0), skipping its own shut-down. FIRST_SWAP_STOP_AFTER=N stops at the N-th swap instead.
 * Works under valgrind too (callgrind writes its counts at _exit). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*SwapFn)(void*);

void SDL_GL_SwapWindow(void* window) {
    static SwapFn real = 0;
    static long swaps = 0;
    static long stopAfter = 0;
    if (!real) {
        /* dlsym hands back an object pointer; POSIX guarantees it converts to a function. */
        void* symbol = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        memcpy(&real, &symbol, sizeof real);
        const char* n = getenv("FIRST_SWAP_STOP_AFTER");
        stopAfter = n ? atol(n) : 1;
        if (stopAfter < 1) stopAfter = 1;
    }
    if (real) real(window);
    if (++swaps >= stopAfter) _exit(0);
}
