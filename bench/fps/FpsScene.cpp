/*
 * Opens an SDL window with an OpenGL context, draws the bump-mapped square in it and reports how
 * many frames it manages. OpenScene has to succeed first: it creates the window and context, fills
 * the function table through them and loads both textures, all held in file-level variables. The
 * caller then sets up its own colouring and enters RunFrames, which polls events, advances the
 * animation clock, calls DrawSquare and swaps buffers. The clock value alone decides the square's
 * position and light colour. CloseScene releases whatever was opened, even when OpenScene stopped
 * part way.
 */
#include "FpsScene.h"

#include <SDL.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fps {

glapi::Table gl{};
GLuint BaseTexture = 0;
GLuint BumpTexture = 0;

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
// At the end of the period the square has turned 60000 / 100 = 600 degrees and stands 4 units
// away; then the motion starts over.
constexpr std::int32_t ClockPeriodMs = 60000;
constexpr Uint32 ReportIntervalMs = 500;

SDL_Window* Window = nullptr;
SDL_GLContext Context = nullptr;
void* GluLibrary = nullptr;

struct Corner {
    GLfloat x, y;
    GLfloat s0, t0; // normal map, tiled 3 x 3
    GLfloat s1, t1; // colour map, once
};
// The corners go round the edge, as GL_QUADS requires. Coordinates up to 3 tile because
// LoadTexture leaves the wrap mode at GL's default, which repeats.
constexpr Corner Corners[4] = {
    {-2, -2, 0, 0, 0, 0},
    {-2, 2, 3, 0, 1, 0},
    {2, 2, 3, 3, 1, 1},
    {2, -2, 0, 3, 0, 1},
};

bool Present(bool present, const char* name) {
    if (!present) std::fprintf(stderr, "missing entry point %s\n", name);
    return present;
}

bool ResolveAll() {
    // GLU is a library of its own, not part of the driver, so its functions are looked up in this
    // handle and the others through the context.
    GluLibrary = SDL_LoadObject("libGLU.so.1");
    if (!GluLibrary) {
        std::fprintf(stderr, "cannot load libGLU.so.1: %s\n", SDL_GetError());
        return false;
    }
    glapi::Fill(gl, [](const char* name, const char* requirement) {
        return glapi::IsGlu(requirement) ? SDL_LoadFunction(GluLibrary, name) : GetProc(name);
    });
    // What the scene draws with; the GLSL reference checks its own.
    bool ok = true;
// The &= does not short-circuit, so one run reports every missing entry point and not just the
// first.
#define BD_NEED(prefix, ret, name, params, requirement)                                            \
    ok &= Present(gl.name != nullptr, #prefix #name);
    BD_GL_CORE_FUNCTIONS(BD_NEED)
    BD_GLU_FUNCTIONS(BD_NEED)
    BD_ARB_MULTITEXTURE_FUNCTIONS(BD_NEED)
#undef BD_NEED
    return ok;
}

// Rows are uploaded in the order stb hands them out (top first), as the demo's loader does for
// the top-origin files the texture tool writes.
bool LoadTexture(const char* fileName, GLuint& name) {
    int width = 0, height = 0, components = 0;
    // The final 0 keeps the file's own channel count, which then selects the format; files with
    // one or two channels are refused below.
    stbi_uc* pixels = stbi_load(fileName, &width, &height, &components, 0);
    if (!pixels || (components != 3 && components != 4)) {
        std::fprintf(stderr, "cannot load %s: %s\n", fileName,
                     pixels ? "not 24 or 32 bits" : stbi_failure_reason());
        stbi_image_free(pixels);
        return false;
    }
    const GLenum format = components == 4 ? GL_RGBA : GL_RGB;
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows come tightly packed. With GL's default alignment of 4, a row of 5 RGB pixels, 15 bytes,
    // would be read as if it took 16.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.Build2DMipmaps(GL_TEXTURE_2D, components, width, height, format, GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);
    return true;
}

} // namespace

void* GetProc(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

bool OpenScene(const std::string& caption) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // These drivers let SDL_Init succeed without a screen, where a frame rate would say nothing
    // about displayed frames.
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        std::fprintf(stderr, "no display\n");
        return false;
    }
    // SDL reads these attributes when the window and context are created, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Window = SDL_CreateWindow(caption.c_str(), 0, 0, Width, Height, SDL_WINDOW_OPENGL);
    if (!Window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    Context = SDL_GL_CreateContext(Window);
    if (!Context) {
        std::fprintf(stderr, "SDL_GL_CreateContext: %s\n", SDL_GetError());
        return false;
    }
    // With a swap interval of 1, each swap would wait for the display's refresh and cap the
    // measured rate.
    SDL_GL_SetSwapInterval(0);
    if (!ResolveAll()) return false;

    gl.Viewport(0, 0, Width, Height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Perspective(45.0, static_cast<double>(Width) / static_cast<double>(Height), 0.1, 500.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();

    gl.ClearColor(0, 0, 0, 0);
    gl.ShadeModel(GL_FLAT);
    gl.ClearDepth(1.0);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return LoadTexture("base.tga", BaseTexture) && LoadTexture("bump.tga", BumpTexture);
}

LightColor LightModeZeroColor(std::int32_t t) {
    // Hundredths of a degree to radians, the same angle DrawSquare rotates by. At t = 9000 it is
    // 90 degrees: red is 0.5, green (1 - 0.954) / 2 = 0.023. Decoded as 2c - 1, blue 0.65 is a
    // height of 0.3, which with the radius 0.954 makes a vector of length 1.
    const double theta = static_cast<double>(t) * 0.017453292519943295769 / 100.0;
    return {(-std::cos(theta) * 0.954 + 1.0) / 2.0, (-std::sin(theta) * 0.954 + 1.0) / 2.0,
            static_cast<double>(0.65f)};
}

void DrawSquare(std::int32_t animationTime) {
    const GLfloat t = static_cast<GLfloat>(animationTime);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.LoadIdentity();
    gl.ShadeModel(GL_SMOOTH);
    gl.Rotatef(t / 100, 0, 0, 1);
    // At t = 15000 the square is 1 unit away. Before t = 1500 it is closer than the near plane at
    // 0.1 and is clipped entirely.
    gl.Translatef(0, 0, -t / 15000);
    gl.DepthFunc(GL_LESS);

    gl.ActiveTextureARB(GL_TEXTURE1_ARB);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, BaseTexture);
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, BumpTexture);

    gl.Begin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        // The current colour persists between vertices, so setting it once before the first gives
        // all four corners the same light.
        if (i == 0) {
            const LightColor c = LightModeZeroColor(animationTime);
            gl.Color3f(static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g),
                       static_cast<GLfloat>(c.b));
        }
        gl.MultiTexCoord2fARB(GL_TEXTURE0_ARB, Corners[i].s0, Corners[i].t0);
        gl.MultiTexCoord2fARB(GL_TEXTURE1_ARB, Corners[i].s1, Corners[i].t1);
        gl.Vertex3f(Corners[i].x, Corners[i].y, 0);
    }
    gl.End();
    // Unit 0 is still the active one, so only its texturing is switched off; the next frame
    // enables it again.
    gl.Disable(GL_TEXTURE_2D);
}

void RunFrames(const std::string& caption, int seconds) {
    const Uint32 start = SDL_GetTicks();
    const Uint32 end = start + static_cast<Uint32>(seconds) * 1000u;
    Uint32 lastTick = start;
    Uint32 due = start + ReportIntervalMs;
    std::int32_t animationTime = 0;
    std::int32_t frames = 0;
    for (;;) {
        SDL_Event e;
        bool stop = false;
        while (SDL_PollEvent(&e)) {
            stop |= e.type == SDL_QUIT;
            stop |= e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE;
            stop |= e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
        }
        if (stop) return;

        const Uint32 now = SDL_GetTicks();
        // The signed difference survives the wrap of the 32-bit tick count: now = 5 and due =
        // 0xFFFFFFF0 give 21, which is past due.
        if (static_cast<std::int32_t>(now - due) >= 0) {
            const auto rate = std::lround(frames * 1000 / double(ReportIntervalMs));
            std::printf("fps %ld\n", rate);
            std::fflush(stdout);
            SDL_SetWindowTitle(Window, ("[FPS:" + std::to_string(rate) + "]   " + caption).c_str());
            frames = 0;
            // Counted from now, so a late report does not shorten the next interval. The end is
            // tested only here, which makes a timed run finish with a report.
            due = now + ReportIntervalMs;
            if (static_cast<std::int32_t>(now - end) >= 0) return;
            continue;
        }

        ++frames;
        animationTime += static_cast<std::int32_t>(now - lastTick);
        lastTick = now;
        if (animationTime > ClockPeriodMs) animationTime = 0;
        DrawSquare(animationTime);
        SDL_GL_SwapWindow(Window);
    }
}

void CloseScene() {
    // The context goes before the window it belongs to. The null checks and resets allow a call
    // after a partial OpenScene, or a second call.
    if (Context) SDL_GL_DeleteContext(Context);
    if (Window) SDL_DestroyWindow(Window);
    if (GluLibrary) SDL_UnloadObject(GluLibrary);
    Context = nullptr;
    Window = nullptr;
    GluLibrary = nullptr;
    SDL_Quit();
}

} // namespace fps
