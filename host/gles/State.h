// What the files of the GL 1.1 layer over ES share; not part of what its callers see. GL is cut
// by area and so is the layer: immediate mode and drawing (Immediate.cpp), the matrices
// (Matrices.cpp), textures (Textures.cpp), the fixed state (FixedState.cpp), queries
// (Queries.cpp), the layer's programs (Programs.cpp) and the callers' (CallerPrograms.cpp), and
// display lists (Lists.cpp). Each keeps its part of the one record below; the record itself,
// and the context it belongs to, are Gles.cpp's.
//
// A context can be lost (a browser drops it when the GPU resets, or takes it from a page in the
// background) and given back empty. The caller made its textures and programs once and cannot
// make them again, so the layer keeps what makes each of them (texture images, shader sources,
// uniform values) and the state it set, hands out names of its own, and on a restore makes
// everything again under the same names (ContextRestored in Gles.cpp).
#pragma once

#include "host/gles/Inspection.h"
#include "host/gles/Matrix.h"
#include "host/api/ShaderInterface.h"

#include <GLES3/gl3.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// GL 1.1, GLU and extension enumerants ES 3.0 does not have, beside the GL functions of the
// layer (namespace gl), whose names would otherwise meet ShaderInterface.h's.
namespace gles::gl {

constexpr GLenum kQuads = 0x0007;
constexpr GLenum kQuadStrip = 0x0008;
constexpr GLenum kPolygon = 0x0009;
constexpr GLenum kFlat = 0x1D00;
constexpr GLenum kSmooth = 0x1D01;
constexpr GLenum kModelView = 0x1700;
constexpr GLenum kProjection = 0x1701;
constexpr GLenum kMatrixMode = 0x0BA0;
constexpr GLenum kModelViewMatrix = 0x0BA6;
constexpr GLenum kProjectionMatrix = 0x0BA7;
constexpr GLenum kShadeModel = 0x0B54;
constexpr GLenum kCurrentColor = 0x0B00;
constexpr GLenum kCurrentTextureCoords = 0x0B03;
constexpr GLenum kCurrentSecondaryColor = 0x8459;
constexpr GLenum kFog = 0x0B60;
constexpr GLenum kFogIndex = 0x0B61;
constexpr GLenum kFogDensity = 0x0B62;
constexpr GLenum kFogStart = 0x0B63;
constexpr GLenum kFogEnd = 0x0B64;
constexpr GLenum kFogMode = 0x0B65;
constexpr GLenum kFogColor = 0x0B66;
constexpr GLenum kExp = 0x0800;
constexpr GLenum kExp2 = 0x0801;
constexpr GLenum kColorSum = 0x8458;
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kModulate = 0x2100;
// Texture targets ES keeps as 2D textures, and GL's binding queries of them.
constexpr GLenum kTexture1D = 0x0DE0;
constexpr GLenum kTextureRectangle = 0x84F5;
constexpr GLenum kTextureBinding1D = 0x8068;
constexpr GLenum kTextureBindingRectangle = 0x84F6;
// Display lists.
constexpr GLenum kCompile = 0x1300;
constexpr GLenum kCompileAndExecute = 0x1301;
constexpr GLenum kListMode = 0x0B30;
constexpr GLenum kMaxListNesting = 0x0B31;
constexpr GLenum kListBase = 0x0B32;
constexpr GLenum kListIndex = 0x0B33;
constexpr GLenum k2Bytes = 0x1407;
constexpr GLenum k3Bytes = 0x1408;
constexpr GLenum k4Bytes = 0x1409;
constexpr GLint kListNesting = 64; // GL's least
// The hint targets, in order.
constexpr GLenum kPerspectiveCorrectionHint = 0x0C50;
constexpr GLenum kPointSmoothHint = 0x0C51;
constexpr GLenum kLineSmoothHint = 0x0C52;
constexpr GLenum kPolygonSmoothHint = 0x0C53;
constexpr GLenum kFogHint = 0x0C54;
constexpr int kHints = kFogHint - kPerspectiveCorrectionHint + 1;
constexpr GLenum kMaxTextureUnits = 0x84E2;
constexpr GLbitfield kAccumBufferBit = 0x00000200;
constexpr GLint kGluInvalidEnum = 100900;
constexpr GLint kGluInvalidValue = 100901;

} // namespace gles::gl

namespace gles {

using Vertex = DrawnVertex;

// The vertex attributes after the position: colour, secondary colour, one texture coordinate
// per unit.
constexpr int kAttributes = 2 + kTextureUnits;

// glBegin .. glEnd: the current vertex attributes, the vertices collected, and the ES objects
// they are drawn from.
struct Immediate {
    GLfloat color[4] = {1, 1, 1, 1};
    GLfloat secondary[4] = {0, 0, 0, 1};
    GLfloat texCoord[kTextureUnits][3] = {};
    bool inside = false;
    GLenum primitive = 0;
    std::vector<Vertex> vertices;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    bool recordNext = false; // RecordNextDraw (Inspection.h)
    bool recorded = false;
    RecordedDraw record;
    GLuint shapeIndexBuffer = 0; // a quad strip's or polygon's triangles, made per draw
};

// The modelview and projection matrices and their product. Every change counts up `serial`, so
// a program loads them again only after they moved.
struct Matrices {
    int mode = 0; // 0 modelview, 1 projection
    Matrix matrix[2] = {Identity(), Identity()};
    unsigned serial = 1;
    Matrix modelViewProjection = Identity();
    unsigned productSerial = 0; // the `serial` the product was made at
};

// GL's texture targets in its order of precedence: a unit with several enabled reads the first.
// ES has the cube map, 3D and 2D targets; 1D and rectangle textures are 2D ones there.
enum Target : int { kCubeMap, k3D, kRectangle, k2D, k1D, kTargets };
// The same order as kTextureLookups', which names them by GL's enumerants.
static_assert(kTextureLookups[kCubeMap].target == 0x8513 && kTextureLookups[k3D].target == 0x806F &&
              kTextureLookups[kRectangle].target == 0x84F5 &&
              kTextureLookups[k2D].target == 0x0DE1 && kTextureLookups[k1D].target == 0x0DE0);

// One image of a texture as ES was given it, to give it again: ES's target (GL_TEXTURE_2D, a
// cube face, GL_TEXTURE_3D) and level.
struct TextureImage {
    GLenum target = 0;
    GLint level = 0;
    GLsizei width = 0, height = 0, depth = 1;
    GLenum internalFormat = 0, format = 0; // ES's: the layer converts what ES does not
    std::vector<GLubyte> pixels;           // rows tightly packed; empty for undefined contents
};

// A parameter as ES was given it, for ES's target (the default texture has one per target).
struct TextureParameter {
    GLenum target, pname;
    GLint value;
};

// A texture the caller named: ES's object for it now, and what makes it again.
struct TextureObject {
    GLuint es = 0;
    int target = -1;                          // a Target, from the first binding; -1 until then
    std::vector<TextureImage> images;         // one per ES target and level
    std::vector<TextureParameter> parameters; // the last value of each one set
};

struct Textures {
    int activeUnit = 0;
    bool enabled[kTextureUnits][kTargets] = {};
    GLuint bound[kTextureUnits][kTargets] = {}; // GL's bindings, by the caller's names
    GLint unpackAlignment = 4, packAlignment = 4;
    GLint maxSize = 64; // ES's largest texture, where gluBuild2DMipmaps scales down to
    // By the caller's name; 0 is the default texture of every target, whose ES objects are ES's
    // own.
    std::unordered_map<GLuint, TextureObject> objects{{0, TextureObject{}}};
    GLuint nextName = 1;
};

// Capabilities, fog, hints and shading: what the fixed-function program reads and glGet
// answers; and the capabilities and depth function ES keeps, as the caller set them.
struct Fixed {
    bool flat = false;
    bool colorSum = false;
    bool fog = false;
    GLenum fogMode = gl::kExp;
    GLfloat fogDensity = 1, fogStart = 0, fogEnd = 1;
    GLfloat fogColor[4] = {0, 0, 0, 0};
    unsigned fogSerial = 1; // counts changes of fog: its enable and parameters
    unsigned serial = 1; // counts changes of the fixed program's switches: units, colour sum, fog
    GLenum hints[gl::kHints] = {GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE,
                                GL_DONT_CARE};
    std::vector<GLenum> esCapsOn{GL_DITHER}; // ES's capabilities that are on (dither at first)
    GLenum depthFunc = GL_LESS;
};

// The framebuffer the caller sees: a window of `window` units whose buffer has `buffer` pixels
// (more on a high-density screen). Viewports and read-backs are in the window's units.
struct Framebuffer {
    GLsizei window[2] = {0, 0}, buffer[2] = {0, 0}; // 0 x 0: not told, one pixel per unit
    bool viewportSet = false; // else the viewport is the whole window, as GL's first one
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat clearColor[4] = {0, 0, 0, 0};
    GLfloat clearDepth = 1;
};

// Uniform locations of one program the layer draws with, and the state last loaded into it.
struct ProgramInfo {
    GLuint id;
    GLint modelViewProjection, eyeZ, fogColor, fog;
    GLint textureOn, colorSum, fogMode; // the fixed-function program only
    unsigned matrixSerial, eyeZSerial, fogSerial, fixedSerial;
    // A caller's program: the source of its fragment shader, and its flat-shaded twin once
    // one was needed (the twin is an entry of its own, with twinOf set).
    std::string fragmentSource;
    GLuint twin, twinOf;
};

// The fixed-function program for one set of the units' samplers (a Target per unit, 3 bits each;
// a unit with none enabled has a 2D one) and shading, made the first time a draw needs it.
struct FixedProgram {
    unsigned samplers;
    bool flat;
    GLuint id;
};

// A shader the caller named: ES's object now, and what makes it again. One the caller deleted
// while a program has it attached stays, as in GL, until no program has.
struct ShaderObject {
    GLuint es = 0;
    GLenum type = 0;
    std::string source;
    bool compiled = false;
    bool deleted = false;
};

// A uniform of a caller's program as the caller located it, and the value it last loaded.
struct UniformValue {
    std::string name;
    GLint location = -1; // the caller's: ES's where the caller first asked for it
    GLint es = -1;       // ES's, in the program ES has now
    GLenum type = 0;     // GL_INT (glUniform1i) or GL_FLOAT_VEC4 (glUniform4fv); 0: none loaded
    GLint integer = 0;
    std::vector<GLfloat> vectors; // four per vector
};

// A program the caller named: ES's object now, and what makes it again: its shaders, linked
// again if it was linked.
struct ProgramObject {
    GLuint es = 0;
    std::vector<GLuint> attached;       // shaders, by the caller's names
    bool linked = false;                // a link was asked for
    bool withLayerVertexShader = false; // it had no vertex shader: the layer's is attached
    std::vector<UniformValue> uniforms;
};

struct Programs {
    GLuint used = 0;   // the caller's glUseProgram
    GLuint usedEs = 0; // ES's program for it
    // The caller's shaders and programs by their names, which they share as in GL.
    std::unordered_map<GLuint, ShaderObject> shaders;
    std::unordered_map<GLuint, ProgramObject> objects;
    GLuint nextName = 1;
    // Every program the layer draws with, by ES's names: its fixed-function ones, the
    // callers' programs it linked, their twins.
    std::vector<ProgramInfo> known;
    ProgramInfo* last = nullptr;     // the entry found last, looked at first
    GLuint vertexShader[2] = {0, 0}; // smooth, flat
    std::vector<FixedProgram> fixed; // made as draws need them
};

// What ES has, where a call that would change nothing is not passed on.
struct EsShadow {
    // ES's active unit follows only when a call depends on it: a caller that switches units
    // to find its textures already bound costs ES nothing.
    int activeUnit = 0;
    GLuint boundTexture[kTextureUnits] = {}; // ES's 2D binding: a 2D, 1D or rectangle texture
    GLuint boundTexture3D[kTextureUnits] = {};
    GLuint boundCubeMap[kTextureUnits] = {}; // ES's names, all three
    GLenum depthFunc = GL_LESS;
    GLuint program = 0; // in use
    // Attributes equal at every vertex of a draw go to ES as constants (array off), so
    // corners that keep their place cost no upload; `uploaded` is the vertex buffer's content.
    bool asConstant[kAttributes] = {};
    GLfloat constant[kAttributes][4] = {};
    std::vector<Vertex> uploaded;
    GLsizei indexedQuads = 0; // quads the index buffer has corners for
};

// Display lists: each a sequence of the layer's calls with their arguments (and the data they
// point to) copied; the one being compiled; where glCallLists starts.
struct Lists {
    std::unordered_map<GLuint, std::vector<std::function<void()>>> stored;
    GLuint compiling = 0;
    GLenum mode = 0;
    std::vector<std::function<void()>> open;
    GLuint base = 0;
    int depth = 0; // lists being executed, one inside the other
};

// Everything GL 1.1 keeps that ES does not, at GL 1.1's initial values, for the ES context the
// layer's objects belong to.
struct State {
    const void* context = nullptr;
    bool current = false;
    // ES lost the context: until it is restored the layer keeps what the calls make, makes no
    // ES objects and draws nothing (a lost context's new objects are null, which some calls
    // refuse), and answers from what it kept.
    bool lost = false;
    GLenum error = GL_NO_ERROR; // the first one not yet read
    Immediate immediate;
    Matrices matrices;
    Textures textures;
    Fixed fixed;
    Framebuffer framebuffer;
    Programs programs;
    Lists lists;
    EsShadow es;
};

extern State S;

// ES answered a failure: true when that was the context's loss, which ES had not yet been
// told of (the layer goes on as lost from then on).
bool LostMeanwhile();
// The contexts can be lost here: texture levels are kept to make them again (Gles.cpp).
bool KeepsRemakeCopies();

inline void Record(GLenum error) {
    if (S.error == GL_NO_ERROR) S.error = error;
}

// True while a display list is compiled from the caller's calls (not while one is executed).
inline bool Compiling() {
    return S.lists.compiling != 0 && S.lists.depth == 0;
}

// True when the call must be ignored: no context, or (recording GL 1.1's error) between
// glBegin and glEnd.
inline bool Refused() {
    if (!S.current) return true;
    if (S.immediate.inside) {
        Record(GL_INVALID_OPERATION);
        return true;
    }
    return false;
}

} // namespace gles

// What one area asks of another.
namespace gles::gl {

void CreateBuffers();        // Immediate.cpp: the vertex array and its buffers
void SendFramebufferState(); // Immediate.cpp: viewport and clear values, to ES
// Immediate.cpp: the viewport in the window's coordinates, the caller's or the whole window as
// GL's first one; false when neither is known (ES's own first viewport stands).
bool WindowViewport(GLint v[4]);
const Matrix& ModelViewProjection(); // Matrices.cpp
void ReadTextureLimits();            // Textures.cpp
void SyncActiveUnit();               // Textures.cpp: ES's active unit made the layer's
void RemakeTextures();               // Textures.cpp: every texture, bound where it was
void SendFixedState();               // FixedState.cpp: capabilities and depth function, to ES
int TargetOf(GLenum target);         // Textures.cpp: GL's texture target as a Target, -1 for none
int UnitTarget(int unit);            // Textures.cpp: the Target the unit reads, -1 for none
void SyncTextures();                 // Textures.cpp: ES's 2D bindings as a draw reads them
// Textures.cpp: the bytes an image of that size and format takes in the caller's memory.
std::size_t ImageBytes(GLsizei width, GLsizei height, GLsizei depth, GLenum format);
// Textures.cpp: glTexImage2D of pixels in `owned` (rows tightly packed), which the texture may
// take as its kept copy rather than copy them.
void TexImage2DOwned(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels,
                     std::vector<GLubyte>* owned);
void CreatePrograms();          // Programs.cpp: the layer's own, forgotten; its vertex shader
GLuint ProgramForDraw();        // Programs.cpp: bound, its uniforms up to date
void AfterDraw(GLuint program); // Programs.cpp: the caller's program in use again
GLuint LayerVertexShader();     // Programs.cpp: what a caller's fragment program links with
void BindProgram(GLuint es);    // Programs.cpp: ES's program in use
// Programs.cpp: a caller's program ES has just linked; what the layer knew of it (its flat twin
// too) is replaced by its uniforms and fragment source where it links with the layer's vertex
// shader, by nothing otherwise.
void KnowCallerProgram(GLuint es, bool withLayerVertexShader, const std::string& fragmentSource);
void ForgetCallerProgram(GLuint es); // Programs.cpp: deleted (its flat twin goes with it)
void RemakePrograms();               // CallerPrograms.cpp: the callers' shaders and programs
// Lists.cpp: `call` into the list being compiled, if one is; true when it is not to run now.
bool Compiled(std::function<void()> call);

} // namespace gles::gl
