// Loads the OpenGL driver on a worker thread while the presentation is read and decoded, so
// that the window's context creation, which needs it, finds it already in memory. Loading
// Mesa's driver (and its shader compiler) costs tens of milliseconds of relocation work that
// otherwise stands on the first frame's path after the decoding.
//
// Only a head start: when a library is missing or another driver is used, nothing is lost but
// the worker's time, and the GL layer loads what it needs as it always did. What was loaded
// stays loaded, since the GL layer holds it for the rest of the process anyway.
#pragma once

#include <thread>

namespace dp {

class GLDriverPreload {
  public:
    GLDriverPreload();
    // Waits for the worker: a process never ends while a library is half loaded.
    ~GLDriverPreload();
    GLDriverPreload(const GLDriverPreload&) = delete;
    GLDriverPreload& operator=(const GLDriverPreload&) = delete;

  private:
    std::thread worker_;
};

} // namespace dp
