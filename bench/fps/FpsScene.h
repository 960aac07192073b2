// What the frame-rate references share with the demo: the window and its pixel format, the
// projection, the two textures, the square with its motion and light, and the twice-a-second
// frame-rate report. Only the colour of the fragments differs between the references.
#pragma once

#include "host/opengl/GLDefs.h"

#include <cstdint>
#include <string>

namespace fps {

// The GL and GLU entry points the references call, resolved once the context is current.
struct GlFunctions {
    void(APIENTRY* Clear)(GLbitfield mask);
    void(APIENTRY* ClearColor)(GLclampf r, GLclampf g, GLclampf b, GLclampf a);
    void(APIENTRY* ClearDepth)(GLclampd depth);
    void(APIENTRY* ShadeModel)(GLenum mode);
    void(APIENTRY* Enable)(GLenum cap);
    void(APIENTRY* Disable)(GLenum cap);
    void(APIENTRY* DepthFunc)(GLenum func);
    void(APIENTRY* Hint)(GLenum target, GLenum mode);
    const GLubyte*(APIENTRY* GetString)(GLenum name);
    void(APIENTRY* Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    void(APIENTRY* MatrixMode)(GLenum mode);
    void(APIENTRY* LoadIdentity)();
    void(APIENTRY* Rotatef)(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
    void(APIENTRY* Translatef)(GLfloat x, GLfloat y, GLfloat z);
    void(APIENTRY* Begin)(GLenum mode);
    void(APIENTRY* End)();
    void(APIENTRY* Color3f)(GLfloat r, GLfloat g, GLfloat b);
    void(APIENTRY* Vertex3f)(GLfloat x, GLfloat y, GLfloat z);
    void(APIENTRY* GenTextures)(GLsizei n, GLuint* textures);
    void(APIENTRY* BindTexture)(GLenum target, GLuint texture);
    void(APIENTRY* TexEnvi)(GLenum target, GLenum pname, GLint param);
    void(APIENTRY* TexParameteri)(GLenum target, GLenum pname, GLint param);
    void(APIENTRY* PixelStorei)(GLenum pname, GLint param);
    void(APIENTRY* ActiveTextureARB)(GLenum unit);
    void(APIENTRY* MultiTexCoord2fARB)(GLenum unit, GLfloat s, GLfloat t);

    void(APIENTRY* Perspective)(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
    GLint(APIENTRY* Build2DMipmaps)(GLenum target, GLint components, GLint width, GLint height,
                                    GLenum format, GLenum type, const void* data);
};
extern GlFunctions gl;

// Looks up a GL entry point of the current context; null when the driver has none.
void* GetProc(const char* name);

// Opens the 800 x 600 window with the demo's pixel format (8-8-8 colour, 16-bit depth, double
// buffered, no swap interval), resolves `gl`, sets the viewport and projection, the scene's
// one-time state and the textures. False, with the reason on standard error, on any failure.
bool OpenScene(const std::string& caption);

// The textures of the demo: "base.tga" on unit 1 and "bump.tga" (gloss in alpha) on unit 0.
extern GLuint BaseTexture;
extern GLuint BumpTexture;

// The light vector of light mode 0 at animation time t, encoded as a colour.
struct LightColor {
    double r, g, b;
};
LightColor LightModeZeroColor(std::int32_t t);

// One frame's square at animation time t, with whatever colouring the caller has set up: the
// same calls in the same order as the demo's frame, without the combiner ones.
void DrawSquare(std::int32_t t);

// The demo's frame loop and rate report for `seconds`: frames counted, the 60-second clock
// advanced by real milliseconds, and every 500 ms the rate (frames * 1000 / 500) printed as
// "fps N" and shown as the title "[FPS:N]   " + caption. Escape or closing ends it early.
void RunFrames(const std::string& caption, int seconds);

void CloseScene();

} // namespace fps
