// A real GL context for the combiner tests and benchmarks: a private Xvfb server, an SDL2
// window with 8 alpha bits, the driver's functions, and the emulation started on top of them.
#pragma once

#include "host/combiners/Emulation.h"

#include <sys/types.h>

#include <string>

struct SDL_Window;

namespace glharness {

// An Xvfb server on a display it picks itself; DISPLAY points at it while it
// lives. Only the process it started is ever stopped.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Running() const { return pid_ > 0; }
    int Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// The driver's functions, looked up by name in the context (GLU stays null). Tests call them
// directly, never the combiner names: those come from the emulation.
using Gl = glapi::Table;

// Window, context and the emulation, for one test program.
class Context {
  public:
    Context(int width, int height);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Failure() const { return failure_; }
    const Gl& gl() const { return gl_; }
    const combiners::DriverTable& Driver() const { return gl_; }
    void Swap();

    // A 1x1 RGBA texture, nearest filtering.
    GLuint Texel(const unsigned char rgba[4]);
    // Pixel (x, y) of the back buffer, as RGBA bytes.
    void Read(int x, int y, unsigned char rgba[4]);
    // An orthographic projection with one unit per pixel, z in [-10, 10], identity modelview.
    void PixelProjection();

  private:
    // What both contexts share (HarnessCommon.cpp). Open: SDL's video, a window with 8 bits a
    // channel, depth and two buffers, and its context (an ES 3.0 one for `es`); false with
    // Failure() set when one is missing. Start, once gl_ is filled: the emulation on top, the
    // alpha bits checked, the viewport and the alignments the tests take for granted.
    bool Open(const char* title, bool es);
    void Start();

    bool ok_ = false;
    std::string failure_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int width_, height_;
    Gl gl_{};
};

} // namespace glharness
