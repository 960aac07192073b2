// A program of the extension's era, run with the combiner layer preloaded: a GL 1.x context
// made with GLX, linked against libGL, the extension found with strstr in the extension string
// and its functions with glXGetProcAddressARB. Every setup is applied twice, to the GL through
// the layer and to the CPU model (host/combiners Reference), and each patch it draws is read back
// and compared with the model.
#include "tests/preload/EraWindow.h"

#include "host/api/GLFunctions.h"
#include "host/combiners/Reference.h"
#include "host/combiners/State.h"
#include "tests/support/GlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// GL 1.1, as the program links it from libGL.
extern "C" {
#define BD_DECLARE(prefix, ret, name, params, requirement) ret APIENTRY prefix##name params;
BD_GL_CORE_FUNCTIONS(BD_DECLARE)
#undef BD_DECLARE
void APIENTRY glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glEnableClientState(GLenum array);
void APIENTRY glDisableClientState(GLenum array);
void APIENTRY glInterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer);
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count);
void APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void APIENTRY glArrayElement(GLint i);
void APIENTRY glTexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q);
void APIENTRY glTexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q);
void APIENTRY glTexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q);
void APIENTRY glTexCoord4iv(const GLint* v);
void APIENTRY glTexCoord2f(GLfloat s, GLfloat t);
void APIENTRY glTexCoord3f(GLfloat s, GLfloat t, GLfloat r);
void APIENTRY glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glTexGeni(GLenum coord, GLenum pname, GLint param);
void APIENTRY glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params);
void APIENTRY glLoadMatrixf(const GLfloat* m);
void APIENTRY glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void APIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z);
void APIENTRY glPushAttrib(GLbitfield mask);
void APIENTRY glPopAttrib();
void APIENTRY glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);
void APIENTRY glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder,
                      GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points);
void APIENTRY glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);
void APIENTRY glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);
void APIENTRY glRasterPos2f(GLfloat x, GLfloat y);
void APIENTRY glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const GLvoid* pixels);
}

namespace {

// The X server every test of the program draws on (DISPLAY names it while it runs).
class XEnvironment : public ::testing::Environment {
  public:
    // googletest sets up global environments before any suite, so the server is running when
    // SetUpTestSuite opens its window, and it is stopped after the last suite has closed its own.
    void SetUp() override { server = std::make_unique<glharness::XServer>(); }
    void TearDown() override { server.reset(); }

  private:
    std::unique_ptr<glharness::XServer> server;
};
// Runs during static initialisation, before RUN_ALL_TESTS, as registration must. googletest owns
// the environment from then on and deletes it, so nothing here may.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new XEnvironment);

constexpr int kSize = 64;
// Eight rows of eight make 64 places; CheckPatch's index must stay below that to remain inside the
// window.
constexpr int kPatch = 8; // patches of 8 x 8 pixels, eight to a row
// One and a half steps of an 8-bit channel: a result rounded to the neighbouring value passes, one
// that is two steps off does not.
constexpr float kTolerance = 1.5f / 255.0f;
constexpr GLenum kNumExtensions = 0x821D;
// In the order the layer appends them; the extension string test compares the last two names with
// this order.
constexpr const char* kExtensionNames[] = {"GL_NV_register_combiners", "GL_NV_register_combiners2"};

using combiners::CombinerState;
using combiners::Environment;
using combiners::Rgba;

// ---- what the program looks up

template <typename Pointer> Pointer Proc(const char* name) {
    // Callers mostly pass the decltype of the pointer they fill, so each prototype is written once
    // and the cast cannot drift away from it.
    return glapi::FunctionCast<Pointer>(era::LookUp(era::Lookup::GetProcAddressARB, name));
}

// The extensions' functions, found as the era's programs found them.
struct Nv : glapi::RegisterCombiners, glapi::RegisterCombiners2 {
    // These belong to neither of the two extension tables, so LoadNv looks them up one by one.
    void (*ActiveTextureARB)(GLenum) = nullptr;
    void (*MultiTexCoord3fARB)(GLenum, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*TexImage3D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                       const GLvoid*) = nullptr;
};

Nv LoadNv() {
    Nv nv;
    // Fill hands over a second string with each name; it is not needed to look the name up, so it
    // is ignored.
    auto lookup = [](const char* name, const char*) {
        return era::LookUp(era::Lookup::GetProcAddressARB, name);
    };
    glapi::Fill(static_cast<glapi::RegisterCombiners&>(nv), lookup);
    glapi::Fill(static_cast<glapi::RegisterCombiners2&>(nv), lookup);
    nv.ActiveTextureARB = Proc<decltype(nv.ActiveTextureARB)>("glActiveTextureARB");
    nv.MultiTexCoord3fARB = Proc<decltype(nv.MultiTexCoord3fARB)>("glMultiTexCoord3fARB");
    nv.TexImage3D = Proc<decltype(nv.TexImage3D)>("glTexImage3D");
    return nv;
}

// ---- one setup, applied to the GL and to the model alike

struct Calls {
    // A setup function takes a Calls& and does not know where its calls go. Passing GlCalls,
    // ModelCalls or BothCalls applies the same text to the GL, to the model or to both, so the two
    // sides cannot differ by a typing slip.
    virtual ~Calls() = default;
    virtual void Input(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                       GLenum usage) = 0;
    virtual void Output(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum,
                        GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot,
                        GLboolean mux) = 0;
    virtual void Final(GLenum variable, GLenum input, GLenum mapping, GLenum usage) = 0;
    virtual void Parameteri(GLenum pname, GLint value) = 0;
    virtual void Parameterfv(GLenum pname, const GLfloat* values) = 0;
    virtual void StageParameterfv(GLenum stage, GLenum pname, const GLfloat* values) = 0;
    virtual void PerStageConstants(bool on) = 0;
    // The enable of one texture target on one unit (the model's environment).
    virtual void TextureTarget(int unit, GLenum target, bool on) = 0;
};

struct GlCalls : Calls {
    // A reference, so the function table must outlive this object. The fixture's table is static
    // and does.
    const Nv& nv;
    explicit GlCalls(const Nv& n) : nv(n) {}
    void Input(GLenum s, GLenum p, GLenum v, GLenum i, GLenum m, GLenum u) override {
        nv.CombinerInputNV(s, p, v, i, m, u);
    }
    void Output(GLenum s, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                GLboolean abDot, GLboolean cdDot, GLboolean mux) override {
        nv.CombinerOutputNV(s, p, ab, cd, sum, scale, bias, abDot, cdDot, mux);
    }
    void Final(GLenum v, GLenum i, GLenum m, GLenum u) override {
        nv.FinalCombinerInputNV(v, i, m, u);
    }
    void Parameteri(GLenum pname, GLint value) override { nv.CombinerParameteriNV(pname, value); }
    void Parameterfv(GLenum pname, const GLfloat* values) override {
        nv.CombinerParameterfvNV(pname, values);
    }
    void StageParameterfv(GLenum stage, GLenum pname, const GLfloat* values) override {
        nv.CombinerStageParameterfvNV(stage, pname, values);
    }
    void PerStageConstants(bool on) override {
        on ? glEnable(GL_PER_STAGE_CONSTANTS_NV) : glDisable(GL_PER_STAGE_CONSTANTS_NV);
    }
    void TextureTarget(int unit, GLenum target, bool on) override {
        // The enable acts on the active unit, so the unit is selected first and unit 0 put back
        // afterwards. Code that follows can rely on unit 0 being active.
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        on ? glEnable(target) : glDisable(target);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
};

// The model takes the same calls; each must be one the extension accepts.
struct ModelCalls : Calls {
    CombinerState state = combiners::InitialState();
    Environment env;
    explicit ModelCalls(int units) : env(combiners::InitialEnvironment(units)) {}
    void Input(GLenum s, GLenum p, GLenum v, GLenum i, GLenum m, GLenum u) override {
        // A setup that the extension would refuse fails here at once. Otherwise both sides could
        // ignore the same bad call and still agree in every patch.
        EXPECT_EQ(combiners::SetGeneralInput(state, env.textureUnits, s, p, v, i, m, u),
                  GL_NO_ERROR);
    }
    void Output(GLenum s, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                GLboolean abDot, GLboolean cdDot, GLboolean mux) override {
        EXPECT_EQ(combiners::SetGeneralOutput(state, env.textureUnits, s, p, ab, cd, sum, scale,
                                              bias, abDot, cdDot, mux),
                  GL_NO_ERROR);
    }
    void Final(GLenum v, GLenum i, GLenum m, GLenum u) override {
        EXPECT_EQ(combiners::SetFinalInput(state, env.textureUnits, v, i, m, u), GL_NO_ERROR);
    }
    void Parameteri(GLenum pname, GLint value) override {
        // SetParameteri takes a pointer, hence the address of the single value. The last argument
        // is false for this scalar call and true for the vector call below.
        EXPECT_EQ(combiners::SetParameteri(state, pname, &value, false), GL_NO_ERROR);
    }
    void Parameterfv(GLenum pname, const GLfloat* values) override {
        EXPECT_EQ(combiners::SetParameterf(state, pname, values, true), GL_NO_ERROR);
    }
    void StageParameterfv(GLenum stage, GLenum pname, const GLfloat* values) override {
        EXPECT_EQ(combiners::SetStageParameter(state, stage, pname, values), GL_NO_ERROR);
    }
    // The model has no glEnable, so the switch is written straight into its state.
    void PerStageConstants(bool on) override { state.perStageConstants = on; }
    void TextureTarget(int unit, GLenum target, bool on) override {
        *combiners::TargetEnable(env, target, unit) = on;
    }
};

// Both at once.
struct BothCalls : Calls {
    // Neither side is owned: both objects must live as long as this one is used. Calls go to a
    // first and then to b, with the same arguments.
    Calls& a;
    Calls& b;
    BothCalls(Calls& x, Calls& y) : a(x), b(y) {}
    void Input(GLenum s, GLenum p, GLenum v, GLenum i, GLenum m, GLenum u) override {
        a.Input(s, p, v, i, m, u);
        b.Input(s, p, v, i, m, u);
    }
    void Output(GLenum s, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                GLboolean abDot, GLboolean cdDot, GLboolean mux) override {
        a.Output(s, p, ab, cd, sum, scale, bias, abDot, cdDot, mux);
        b.Output(s, p, ab, cd, sum, scale, bias, abDot, cdDot, mux);
    }
    void Final(GLenum v, GLenum i, GLenum m, GLenum u) override {
        a.Final(v, i, m, u);
        b.Final(v, i, m, u);
    }
    void Parameteri(GLenum pname, GLint value) override {
        a.Parameteri(pname, value);
        b.Parameteri(pname, value);
    }
    void Parameterfv(GLenum pname, const GLfloat* values) override {
        a.Parameterfv(pname, values);
        b.Parameterfv(pname, values);
    }
    void StageParameterfv(GLenum stage, GLenum pname, const GLfloat* values) override {
        a.StageParameterfv(stage, pname, values);
        b.StageParameterfv(stage, pname, values);
    }
    void PerStageConstants(bool on) override {
        a.PerStageConstants(on);
        b.PerStageConstants(on);
    }
    void TextureTarget(int unit, GLenum target, bool on) override {
        a.TextureTarget(unit, target, on);
        b.TextureTarget(unit, target, on);
    }
};

// Every value of `s` issued as calls: a test starts both sides from the same whole state.
void Issue(Calls& calls, const CombinerState& s) {
    // All stages are written, not just those in use, because the context is shared by the tests
    // and a stage left over from an earlier one would come back as soon as the stage count was
    // raised.
    for (int stage = 0; stage < combiners::kMaxGeneralCombiners; ++stage) {
        const GLenum name = GL_COMBINER0_NV + stage;
        for (GLenum portion : {GL_RGB, GL_ALPHA}) {
            const combiners::Portion& p =
                portion == GL_RGB ? s.stage[stage].rgb : s.stage[stage].alpha;
            // The tokens of the variables follow one another from A, so the index in the model's
            // array can be added to the first.
            for (int v = 0; v < combiners::kGeneralVariables; ++v)
                calls.Input(name, portion, GL_VARIABLE_A_NV + v, p.variable[v].input,
                            p.variable[v].mapping, p.variable[v].usage);
            const combiners::OutputSetting& o = p.output;
            calls.Output(name, portion, o.abOutput, o.cdOutput, o.sumOutput, o.scale, o.bias,
                         o.abDotProduct, o.cdDotProduct, o.muxSum);
        }
        // Per-stage constants are written even while they are switched off, so a later test that
        // switches them on starts from known values.
        for (int c = 0; c < 2; ++c)
            calls.StageParameterfv(name, GL_CONSTANT_COLOR0_NV + c, s.stageConstantColor[stage][c]);
    }
    for (int v = 0; v < combiners::kFinalVariables; ++v)
        calls.Final(GL_VARIABLE_A_NV + v, s.final[v].input, s.final[v].mapping, s.final[v].usage);
    calls.Parameteri(GL_NUM_GENERAL_COMBINERS_NV, s.numGeneralCombiners);
    calls.Parameteri(GL_COLOR_SUM_CLAMP_NV, s.colorSumClamp);
    for (int c = 0; c < 2; ++c)
        calls.Parameterfv(GL_CONSTANT_COLOR0_NV + c, s.constantColor[c]);
    calls.PerStageConstants(s.perStageConstants);
}

// ---- textures and patches

using Texel = std::array<GLubyte, 4>;

// Maps bytes to the range 0 to 1 as GL does for unsigned colour data: 51 becomes 0.2 and 255
// becomes 1.
Rgba Unit(const Texel& t) {
    return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
}

// Packs a component from -1..1 into a byte: -1 gives 0, 0 gives 128 (127.5 rounded away from zero)
// and 1 gives 255. The argument must lie in that range, or the cast to a byte no longer holds the
// result.
GLubyte Encode(float v) {
    return static_cast<GLubyte>(std::lround((v * 0.5f + 0.5f) * 255.0f));
}

// The direction through the centre of texel (i, j) of face `face` (+X, -X, +Y, -Y, +Z, -Z) of a
// cube map n texels wide, as GL's face selection maps directions onto faces.
std::array<float, 3> CubeDirection(int face, int i, int j, int n) {
    // Texel centres stay inside the face: with n = 8, i = 0 gives -0.875 and i = 7 gives 0.875.
    // The component fixed at 1 or -1 is therefore strictly the largest, and it alone decides which
    // face the lookup picks.
    const float sc = 2.0f * (i + 0.5f) / n - 1.0f, tc = 2.0f * (j + 0.5f) / n - 1.0f;
    switch (face) {
    case 0:
        return {1, -tc, -sc};
    case 1:
        return {-1, -tc, sc};
    case 2:
        return {sc, 1, tc};
    case 3:
        return {sc, -1, -tc};
    case 4:
        return {sc, -tc, 1};
    default:
        return {-sc, -tc, -1};
    }
}

// The normalisation cube map of the per-pixel lighting of that era: each texel the unit vector
// through it, encoded as a colour.
struct CubeMap {
    static constexpr int n = 8;
    std::vector<Texel> texels = std::vector<Texel>(6 * n * n);
    CubeMap() {
        for (int f = 0; f < 6; ++f)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    auto d = CubeDirection(f, i, j, n);
                    // One component is 1 or -1, so the length is at least 1 and the divisions
                    // below cannot be by zero.
                    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    At(f, i, j) = {Encode(d[0] / l), Encode(d[1] / l), Encode(d[2] / l), 255};
                }
    }
    // Faces follow one another, rows within a face, and i runs fastest, so the address of At(f, 0,
    // 0) can be given to glTexImage2D as a whole face. At(1, 2, 3) is element (8 + 3) * 8 + 2 =
    // 90.
    Texel& At(int f, int i, int j) { return texels[(f * n + j) * n + i]; }
};

// The texture coordinates one unit gets for a whole patch. A 2D lookup ignores r.
struct Coord {
    int unit;
    float s, t, r;
};

class EraProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* failure = "";
        opened = era::OpenWindow(kSize, kSize, &failure);
        // A failure is kept rather than asserted here, so that each test's SetUp can report the
        // reason as its own failure.
        why = failure;
        // The queries below need a current context, and there is none when the window could not be
        // opened.
        if (!opened) return;
        nv = LoadNv();
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        // Limited to what the model can hold. A driver with more units just has the rest left
        // unused.
        units = std::min(max, combiners::kMaxTextureUnits);
    }
    static void TearDownTestSuite() { era::CloseWindow(); }

    void SetUp() override {
        ASSERT_TRUE(opened) << why;
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        ASSERT_NE(extensions, nullptr);
        // As programs of that era tested for it.
        ASSERT_NE(std::strstr(extensions, "GL_NV_register_combiners"), nullptr) << extensions;
        ASSERT_NE(nv.CombinerInputNV, nullptr);
        PrepareContext();
        model = ModelCalls(units);
        GlCalls gl(nv);
        Issue(gl, combiners::InitialState());
        for (int unit = 0; unit < units; ++unit)
            for (GLenum target : combiners::kTextureTargets)
                gl.TextureTarget(unit, target, false);
        glEnable(GL_REGISTER_COMBINERS_NV);
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
    }
    void TearDown() override {
        glDisable(GL_REGISTER_COMBINERS_NV);
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }

    // The calls of a setup, to the GL and the model.
    BothCalls Both() {
        // BothCalls holds only references, so the fixture keeps the GL side alive. A second call
        // replaces this object, after which a BothCalls from the first call must not be used.
        gl = std::make_unique<GlCalls>(nv);
        return BothCalls(*gl, model);
    }

    // Leaves the given unit active with the new texture bound, so that the caller's image upload
    // goes into it. Done() has to follow once the uploads are finished. TearDown deletes the
    // texture.
    GLuint Texture(int unit, GLenum target) {
        GLuint name = 0;
        glGenTextures(1, &name);
        textures.push_back(name);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(target, name);
        // The default minifying filter expects mipmaps. These textures have level 0 alone and
        // would be incomplete with it; nearest filtering also makes a lookup return one stored
        // texel unblended.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return name;
    }
    void Done() { nv.ActiveTextureARB(GL_TEXTURE0_ARB); }

    // Patch `index`, coloured `primary`, each unit's coordinates the same over the whole patch
    // (so every pixel of it reads one texel); its middle pixel against the model, given the
    // texels the units read.
    void CheckPatch(int index, const Texel& primary, const std::vector<Coord>& coords,
                    const std::vector<std::pair<int, Texel>>& texels, const char* what) {
        const auto [x, y] = PatchCorner(index);
        const Rgba colour = Unit(primary);
        glBegin(GL_QUADS);
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
        for (auto [cx, cy] :
             {std::pair{x, y}, {x + kPatch, y}, {x + kPatch, y + kPatch}, {x, y + kPatch}}) {
            for (const Coord& c : coords)
                nv.MultiTexCoord3fARB(GL_TEXTURE0_ARB + c.unit, c.s, c.t, c.r);
            glVertex3f(cx, cy, 0);
        }
        glEnd();
        ASSERT_EQ(glGetError(), GL_NO_ERROR) << what;
        ExpectModel(model, index, primary, texels, what);
    }

    // The middle pixel of patch `index`, drawn in `primary` with the units reading `texels`,
    // against what `m` makes of them.
    static void ExpectModel(const ModelCalls& m, int index, const Texel& primary,
                            const std::vector<std::pair<int, Texel>>& texels,
                            const std::string& what) {
        const auto [x, y] = PatchCorner(index);
        GLubyte seen[4];
        glReadPixels(static_cast<GLint>(x) + kPatch / 2, static_cast<GLint>(y) + kPatch / 2, 1, 1,
                     GL_RGBA, GL_UNSIGNED_BYTE, seen);
        const Rgba want = ModelColour(m, primary, texels);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(seen[c] / 255.0f, std::clamp(want[c], 0.0f, 1.0f), kTolerance)
                << what << ", channel " << c << ": seen " << int(seen[c]) << ", model "
                << want[c] * 255.0f;
    }

  public:
    static Rgba ModelColourOf(const ModelCalls& m, const Texel& primary) {
        return ModelColour(m, primary, {});
    }
    static void PrepareContextOf() { PrepareContext(); }

  protected:
    static Rgba ModelColour(const ModelCalls& m, const Texel& primary,
                            const std::vector<std::pair<int, Texel>>& texels) {
        combiners::RegisterInputs in{};
        in.primary = Unit(primary);
        in.secondary = {0, 0, 0, 1};
        for (const auto& [unit, texel] : texels)
            in.texel[unit] = Unit(texel);
        return combiners::EvaluateReference(m.state, m.env, in).color;
    }

    static std::pair<float, float> PatchCorner(int index) {
        return {static_cast<float>(index % (kSize / kPatch) * kPatch),
                static_cast<float>(index / (kSize / kPatch) * kPatch)};
    }

    // What every context of the program sets before it draws: pixels as coordinates, the
    // combiners on.
    static void PrepareContext() {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_REGISTER_COMBINERS_NV);
    }

    static inline bool opened = false;
    static inline std::string why;
    static inline Nv nv;
    static inline int units = 1;
    // One unit is only there to construct the member; SetUp replaces it with a model of the real
    // unit count.
    ModelCalls model{1};
    std::unique_ptr<GlCalls> gl;
    std::vector<GLuint> textures;
};

// ---- the extensions as a program finds them

TEST_F(EraProgram, ExtensionStringsListBothNamesOnceAfterTheDriversOwn) {
    const std::string all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GLint count = 0;
    glGetIntegerv(kNumExtensions, &count);
    auto getStringi = Proc<const GLubyte* (*)(GLenum, GLuint)>("glGetStringi");
    ASSERT_NE(getStringi, nullptr);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i)
        names.emplace_back(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, i)));
    // The checks below index from the end, and size() - 2 would wrap round for a shorter list.
    ASSERT_GE(names.size(), 2u);
    for (const char* name : kExtensionNames) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        // The spaces make it a whole-word search. Without them the first name would also be found
        // inside the second, which merely adds a 2.
        EXPECT_NE((" " + all + " ").find(std::string(" ") + name + " "), std::string::npos);
    }
    EXPECT_EQ(names[names.size() - 2], kExtensionNames[0]);
    EXPECT_EQ(names.back(), kExtensionNames[1]);
    // One past the last name is the driver's to refuse.
    EXPECT_EQ(getStringi(GL_EXTENSIONS, count), nullptr);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
}

// Whichever way a program looks a name up, it reaches the layer: the driver's own functions
// would refuse the extension's tokens (GL_INVALID_ENUM) or do nothing (glvnd's stubs).
TEST_F(EraProgram, EveryLookupOfAWrappedNameReachesTheEmulation) {
    using era::Lookup;
    for (Lookup way : {Lookup::GetProcAddressARB, Lookup::GetProcAddress, Lookup::DlsymLibGL,
                       Lookup::DlsymDefault}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto enable = glapi::FunctionCast<void (*)(GLenum)>(era::LookUp(way, "glEnable"));
        auto disable = glapi::FunctionCast<void (*)(GLenum)>(era::LookUp(way, "glDisable"));
        auto isEnabled =
            glapi::FunctionCast<GLboolean (*)(GLenum)>(era::LookUp(way, "glIsEnabled"));
        auto getIntegerv =
            glapi::FunctionCast<void (*)(GLenum, GLint*)>(era::LookUp(way, "glGetIntegerv"));
        auto parameteri = glapi::FunctionCast<void (*)(GLenum, GLint)>(
            era::LookUp(way, "glCombinerParameteriNV"));
        auto stageParameterfv = glapi::FunctionCast<void (*)(GLenum, GLenum, const GLfloat*)>(
            era::LookUp(way, "glCombinerStageParameterfvNV"));
        auto getStageParameterfv = glapi::FunctionCast<void (*)(GLenum, GLenum, GLfloat*)>(
            era::LookUp(way, "glGetCombinerStageParameterfvNV"));
        // The names without their suffix, which some programs ask for first.
        auto unsuffixedParameteri =
            glapi::FunctionCast<void (*)(GLenum, GLint)>(era::LookUp(way, "glCombinerParameteri"));
        auto unsuffixedGetStage = glapi::FunctionCast<void (*)(GLenum, GLenum, GLfloat*)>(
            era::LookUp(way, "glGetCombinerStageParameterfv"));
        ASSERT_TRUE(enable && disable && isEnabled && getIntegerv && parameteri &&
                    stageParameterfv && getStageParameterfv && unsuffixedParameteri &&
                    unsuffixedGetStage);

        disable(GL_REGISTER_COMBINERS_NV);
        EXPECT_EQ(isEnabled(GL_REGISTER_COMBINERS_NV), GL_FALSE);
        enable(GL_REGISTER_COMBINERS_NV);
        EXPECT_EQ(isEnabled(GL_REGISTER_COMBINERS_NV), GL_TRUE);
        GLint max = 0, stages = 0;
        getIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &max);
        EXPECT_GE(max, 2);
        parameteri(GL_NUM_GENERAL_COMBINERS_NV, 2);
        getIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
        EXPECT_EQ(stages, 2);
        const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        GLfloat back[4] = {};
        stageParameterfv(GL_COMBINER1_NV, GL_CONSTANT_COLOR1_NV, colour);
        getStageParameterfv(GL_COMBINER1_NV, GL_CONSTANT_COLOR1_NV, back);
        EXPECT_EQ(std::vector<GLfloat>(back, back + 4), std::vector<GLfloat>(colour, colour + 4));
        unsuffixedParameteri(GL_NUM_GENERAL_COMBINERS_NV, 3);
        getIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
        EXPECT_EQ(stages, 3);
        GLfloat unsuffixedBack[4] = {};
        unsuffixedGetStage(GL_COMBINER1_NV, GL_CONSTANT_COLOR1_NV, unsuffixedBack);
        EXPECT_EQ(unsuffixedBack[2], colour[2]);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

// ---- setups of that era's programs, against the model

// Per-pixel diffuse lighting: the light vector normalised through the cube map on unit 1, dotted
// with the normal map's normal on unit 0, times the light's colour.
TEST_F(EraProgram, NormalisationCubeMapBumpMappingMatchesTheModel) {
    CubeMap cube;
    Texture(1, GL_TEXTURE_CUBE_MAP);
    // The face targets are consecutive tokens in the order +X, -X, +Y, -Y, +Z, -Z, the same order
    // CubeDirection numbers its faces in.
    for (int f = 0; f < 6; ++f)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, CubeMap::n, CubeMap::n, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, &cube.At(f, 0, 0));
    // The components i and j give are -0.375, -0.125, 0.125 and 0.375, and alpha is 40, 100, 160
    // or 220 by column. A lookup in the wrong column shows in the alpha channel as well as in the
    // lighting.
    std::vector<Texel> normals(16);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            normals[j * 4 + i] = {Encode((i - 1.5f) / 4), Encode((j - 1.5f) / 4), Encode(0.8f),
                                  static_cast<GLubyte>(40 + 60 * i)};
    Texture(0, GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, normals.data());
    Done();

    BothCalls c = Both();
    c.TextureTarget(0, GL_TEXTURE_2D, true);
    c.TextureTarget(1, GL_TEXTURE_CUBE_MAP, true);
    c.Parameteri(GL_NUM_GENERAL_COMBINERS_NV, 1);
    // Expand-normal maps 0..1 back to -1..1, undoing Encode, so that A and B hold signed vectors
    // again.
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV,
            GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_EXPAND_NORMAL_NV,
            GL_RGB);
    // The first flag turns A times B into a dot product, written to all three colour components of
    // spare 0. The other two outputs are discarded; a dot product leaves no sum to be written.
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
             GL_TRUE, GL_FALSE, GL_FALSE);
    // The final combiner computes A * B + (1 - A) * C + D. With C and D zero that is the dot
    // product times the primary colour, and the unsigned mapping takes a negative dot product to
    // zero.
    c.Final(GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);

    // One patch per face, each through its own texel of the face and of the normal map.
    for (int f = 0; f < 6; ++f) {
        // Scatters the texels over the faces: face 0 uses (1, 2) and face 5 uses (0, 3). A swapped
        // axis or face then tends to hit a different vector.
        const int i = (f * 3 + 1) % CubeMap::n, j = (f * 5 + 2) % CubeMap::n;
        const auto d = CubeDirection(f, i, j, CubeMap::n);
        const int ni = f % 4, nj = (f + 1) % 4;
        const Texel light = {230, 200, 170, 255};
        // The direction goes in without being normalised: a cube lookup depends only on the ratios
        // of its components. Adding half a texel to ni and nj aims at texel centres, where nearest
        // filtering cannot tip to a neighbour.
        CheckPatch(f, light, {{0, (ni + 0.5f) / 4, (nj + 0.5f) / 4, 0}, {1, d[0], d[1], d[2]}},
                   {{0, normals[nj * 4 + ni]}, {1, cube.At(f, i, j)}},
                   ("face " + std::to_string(f)).c_str());
    }
}

// A volume renderer's lookup: the 3D texture's colour blended with the primary colour by a
// constant, its alpha as the fragment's.
TEST_F(EraProgram, ThreeDimensionalTextureLookupMatchesTheModel) {
    ASSERT_NE(nv.TexImage3D, nullptr);
    constexpr int n = 4;
    // Red, green and blue take 20, 80, 140 or 200 from i, j and k in turn, so the colour read
    // names the cell it came from. Alpha peaks at 10 + 20 * 9 = 190 and stays within a byte.
    std::vector<Texel> volume(n * n * n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                volume[(k * n + j) * n + i] = {
                    static_cast<GLubyte>(20 + 60 * i), static_cast<GLubyte>(20 + 60 * j),
                    static_cast<GLubyte>(20 + 60 * k), static_cast<GLubyte>(10 + 20 * (i + j + k))};
    Texture(0, GL_TEXTURE_3D);
    nv.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, n, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, volume.data());
    Done();

    BothCalls c = Both();
    c.TextureTarget(0, GL_TEXTURE_3D, true);
    const GLfloat blend[4] = {0.75f, 0.5f, 0.25f, 1.0f};
    // Weights the blend for each channel. For cell (3, 1, 2), whose texel is (200, 80, 140), red
    // is 0.75 * 200 + 0.25 * 40 = 160 and green is 0.5 * 80 + 0.5 * 160 = 120; alpha is the
    // texel's own 130.
    c.Parameterfv(GL_CONSTANT_COLOR0_NV, blend);
    // The final combiner reads the texture and the constant itself, so the general stage stays as
    // the initial state has it and its result is not used.
    c.Final(GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_B_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_C_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);

    // Includes both ends of the diagonal and cells whose three indices differ, where swapped axes
    // would give another colour.
    const int cells[][3] = {{0, 0, 0}, {3, 1, 2}, {1, 3, 0}, {2, 2, 3}, {3, 3, 3}, {0, 2, 1}};
    for (int p = 0; p < 6; ++p) {
        const auto [i, j, k] = cells[p];
        CheckPatch(p, {40, 160, 90, 255}, {{0, (i + 0.5f) / n, (j + 0.5f) / n, (k + 0.5f) / n}},
                   {{0, volume[(k * n + j) * n + i]}}, ("cell " + std::to_string(p)).c_str());
    }
}

// Two stages over the primary colour and the constants: what the lists below hold.
void ListedSetup(Calls& c) {
    // The alpha, 0.8, is used twice, as the factor in stage 1 and as the final alpha. With a
    // primary red of 200, stage 0 puts 200 * 0.9 = 180 into spare 1; stage 1 then gives (1 -
    // 180/255) * 0.8 * 2, about 0.47, in spare 0.
    const GLfloat tint[4] = {0.9f, 0.6f, 0.3f, 0.8f};
    c.Parameteri(GL_NUM_GENERAL_COMBINERS_NV, 2);
    c.Parameterfv(GL_CONSTANT_COLOR1_NV, tint);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
            GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV,
            GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
             GL_FALSE, GL_FALSE, GL_FALSE);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE1_NV, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV,
            GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    // The scale applies after the product and before the value is written to spare 0, where a
    // general stage's result is clamped to at most 1.
    c.Output(GL_COMBINER1_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
             GL_SCALE_BY_TWO_NV, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    c.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // With A zero the final combiner reduces to C + D, here spare 0 plus spare 1, so both stages
    // take part in the result.
    c.Final(GL_VARIABLE_C_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_D_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_G_NV, GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
}

// A different setup, issued directly between the calls of the list.
void OtherSetup(Calls& c) {
    // Going down to one stage leaves stage 1's settings in place but idle, so the list has to
    // bring the count back to 2 for them to act.
    c.Parameteri(GL_NUM_GENERAL_COMBINERS_NV, 1);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_INVERT_NV,
            GL_RGB);
    // Zero inverted is one, so A passes through unchanged and spare 0 receives the inverted
    // primary colour: 200 becomes 55.
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
             GL_FALSE, GL_FALSE, GL_FALSE);
    // B is not set here: with A zero it drops out, whatever an earlier setup left in it.
    c.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_C_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // Inverted zero again, which makes the patch's alpha 1, unlike the 0.8 of the listed setup.
    c.Final(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
}

// The setup compiled into a list (and a list calling it) takes effect only where a list is
// called, each time it is.
TEST_F(EraProgram, DisplayListedSetupReplayedTwiceMatchesTheModel) {
    const GLuint lists = glGenLists(2);
    ASSERT_NE(lists, 0u);
    GlCalls gl(nv);
    GLint before = 0, after = 0;
    glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &before);
    glNewList(lists, GL_COMPILE);
    ListedSetup(gl);
    glEndList();
    glNewList(lists + 1, GL_COMPILE);
    glCallList(lists);
    glEndList();
    glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &after);
    EXPECT_EQ(after, before) << "GL_COMPILE ran the calls it compiled";

    const Texel primary = {200, 120, 60, 255};
    BothCalls both = Both();
    OtherSetup(both);
    CheckPatch(0, primary, {}, {}, "the other setup");
    glCallList(lists);
    ListedSetup(model);
    CheckPatch(1, primary, {}, {}, "the list, called");
    OtherSetup(both);
    CheckPatch(2, primary, {}, {}, "the other setup again");
    glCallList(lists + 1);
    ListedSetup(model);
    CheckPatch(3, primary, {}, {}, "the list, called again from another list");
    glDeleteLists(lists, 2);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    // glCallLists skips list 0 without an error (glCallList(0) raises one).
    const GLubyte zeros[] = {0, 0};
    glCallLists(2, GL_UNSIGNED_BYTE, zeros);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// Each stage reads its own constant once per-stage constants are on; the final combiner always
// reads the global ones.
TEST_F(EraProgram, PerStageConstantsMatchTheModel) {
    const GLfloat global[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    const GLfloat first[4] = {0.8f, 0.2f, 0.4f, 1.0f};
    const GLfloat second[4] = {0.1f, 0.9f, 0.3f, 1.0f};
    BothCalls c = Both();
    c.Parameteri(GL_NUM_GENERAL_COMBINERS_NV, 2);
    c.Parameterfv(GL_CONSTANT_COLOR0_NV, global);
    c.StageParameterfv(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, first);
    c.StageParameterfv(GL_COMBINER1_NV, GL_CONSTANT_COLOR0_NV, second);
    // Both stages name the same register, constant colour 0, so the only thing that can make their
    // results differ is the per-stage switch.
    for (GLenum stage : {GL_COMBINER0_NV, GL_COMBINER1_NV}) {
        c.Input(stage, GL_RGB, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                GL_RGB);
        // B is inverted zero, which is one, so each stage copies its constant into its own spare
        // register.
        c.Input(stage, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        c.Output(stage, GL_RGB, stage == GL_COMBINER0_NV ? GL_SPARE0_NV : GL_SPARE1_NV,
                 GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    // global * stage 0's + (1 - global) * stage 1's
    c.Final(GL_VARIABLE_E_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // F is one, so E times F hands the global constant on for A to read.
    c.Final(GL_VARIABLE_F_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Final(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_C_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    c.Final(GL_VARIABLE_G_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);

    const Texel primary = {0, 0, 0, 255};
    c.PerStageConstants(true);
    EXPECT_EQ(glIsEnabled(GL_PER_STAGE_CONSTANTS_NV), GL_TRUE);
    // Red is 0.25 * 0.8 + 0.75 * 0.1 = 0.275. The final combiner still takes 0.25 from the global
    // constant, though both stages read their own.
    CheckPatch(0, primary, {}, {}, "per-stage constants on");
    GLfloat back[4] = {};
    nv.GetCombinerStageParameterfvNV(GL_COMBINER1_NV, GL_CONSTANT_COLOR0_NV, back);
    // Exact equality is meant: the constant is stored and returned without passing through an
    // 8-bit colour.
    EXPECT_EQ(std::vector<GLfloat>(back, back + 4), std::vector<GLfloat>(second, second + 4));
    c.PerStageConstants(false);
    // Both stages now read the global constant, so the blend mixes it with itself and red becomes
    // 0.25. Green moves from 0.55 to 0.5 and blue from 0.375 to 0.75.
    CheckPatch(1, primary, {}, {}, "per-stage constants off");
}

// ---- bad use, refused the GL way

struct Refusal {
    const char* what;
    GLenum error;
    // A plain function pointer: the lambdas in the table capture nothing, so they convert to it,
    // and the function table comes in as the argument.
    void (*call)(const Nv&);
};

const Refusal Refusals[] = {
    {"a final-only variable in a general stage", GL_INVALID_ENUM,
     [](const Nv& nv) {
         // General stages have the variables A to D; E belongs to the final combiner.
         nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_E_NV, GL_ZERO,
                            GL_UNSIGNED_IDENTITY_NV, GL_RGB);
     }},
    {"a stage past the last", GL_INVALID_ENUM,
     [](const Nv& nv) {
         // Stages count from 0, so adding the maximum names the first one that does not exist.
         nv.CombinerInputNV(GL_COMBINER0_NV + combiners::kMaxGeneralCombiners, GL_RGB,
                            GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
     }},
    {"the alpha portion reading RGB", GL_INVALID_OPERATION,
     [](const Nv& nv) {
         // An alpha portion may read alpha or blue. This call aims at the very input the test
         // compares before and after, so a refusal that still stored the value would show.
         nv.CombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV,
                            GL_UNSIGNED_IDENTITY_NV, GL_RGB);
     }},
    {"a dot product in the alpha portion", GL_INVALID_VALUE,
     [](const Nv& nv) {
         nv.CombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                             GL_NONE, GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
     }},
    {"no general stage", GL_INVALID_VALUE,
     [](const Nv& nv) { nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 0); }},
    {"a constant colour through the scalar form", GL_INVALID_ENUM,
     [](const Nv& nv) { nv.CombinerParameterfNV(GL_CONSTANT_COLOR0_NV, 0.5f); }},
    {"G reading RGB", GL_INVALID_OPERATION,
     [](const Nv& nv) {
         // G is a single value, the fragment's alpha, so it can be taken from alpha or blue but
         // not from a whole colour.
         nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
                                 GL_RGB);
     }},
    {"a stage parameter that is no constant", GL_INVALID_ENUM,
     [](const Nv& nv) {
         const GLfloat v[4] = {};
         nv.CombinerStageParameterfvNV(GL_COMBINER0_NV, GL_NUM_GENERAL_COMBINERS_NV, v);
     }},
    {"an output query of an input's pname", GL_INVALID_ENUM,
     [](const Nv& nv) {
         GLint v = -7;
         nv.GetCombinerOutputParameterivNV(GL_COMBINER0_NV, GL_RGB, GL_COMBINER_MAPPING_NV, &v);
     }},
    {"a combiner call between glBegin and glEnd", GL_INVALID_OPERATION,
     [](const Nv& nv) {
         glBegin(GL_TRIANGLES);
         // Two is a valid count, so the position between glBegin and glEnd is the only reason to
         // refuse it. Had it been accepted, the count compared in the test would change.
         nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
         // Closes the primitive before the test asks for the error, because glGetError itself is
         // not allowed between glBegin and glEnd.
         glEnd();
     }},
    {"a query between glBegin and glEnd", GL_INVALID_OPERATION,
     [](const Nv& nv) {
         GLfloat v[4];
         glBegin(GL_QUADS);
         nv.GetCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, v);
         glEnd();
     }},
};

TEST_F(EraProgram, BadUseIsAGlErrorAndChangesNothing) {
    for (const Refusal& r : Refusals) {
        // The stage count and one input stand for the whole state; entries in the table try to
        // change exactly these two.
        GLint stagesBefore = 0, inputBefore = 0, stagesAfter = 0, inputAfter = 0;
        glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stagesBefore);
        nv.GetCombinerInputParameterivNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV,
                                         GL_COMBINER_INPUT_NV, &inputBefore);
        r.call(nv);
        EXPECT_EQ(glGetError(), r.error) << r.what;
        // The first call took the error out, so this one shows that the refusal raised no second
        // kind of error.
        EXPECT_EQ(glGetError(), GL_NO_ERROR) << r.what;
        glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stagesAfter);
        nv.GetCombinerInputParameterivNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV,
                                         GL_COMBINER_INPUT_NV, &inputAfter);
        EXPECT_EQ(stagesAfter, stagesBefore) << r.what;
        EXPECT_EQ(inputAfter, inputBefore) << r.what;
    }
}

// Each context has its own combiner state, as it has its own GL state.
TEST_F(EraProgram, EachContextKeepsItsOwnCombinerState) {
    ASSERT_TRUE(era::MakeSecondContext());
    // Context 0 is still current after the second one is made, so this count belongs to it.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    era::UseContext(1);
    GLint stages = 0;
    glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
    EXPECT_EQ(stages, 1) << "a new context starts from the initial state";
    // Three, where context 0 has two: shared or mixed-up state would show whichever context was
    // read.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    era::UseContext(0);
    glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
    EXPECT_EQ(stages, 2);
    era::UseContext(1);
    glGetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
    EXPECT_EQ(stages, 3);
    // The fixture's setup and the remaining tests use context 0, so it must be current again
    // before TearDown.
    era::UseContext(0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// ---- every way a program of that era draws

constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076;
constexpr GLenum kArrayBuffer = 0x8892, kElementArrayBuffer = 0x8893, kStaticDraw = 0x88E4;
constexpr GLenum kUnsignedShort = 0x1403, kFloat = 0x1406, kUnsignedByte = 0x1401;
constexpr GLenum kTriangleFan = 0x0006, kC4ubV3f = 0x2A23;

// One patch as interleaved colour and position (GL_C4UB_V3F's layout), drawn as a fan.
struct Corner {
    GLubyte colour[4];
    GLfloat position[3];
};
struct Quad {
    Corner corners[4];
};
constexpr GLushort kFan[] = {0, 1, 2, 3};

Quad QuadOf(float x, float y, const Texel& colour) {
    Quad q{};
    const float at[4][2] = {{x, y}, {x + kPatch, y}, {x + kPatch, y + kPatch}, {x, y + kPatch}};
    for (int i = 0; i < 4; ++i) {
        std::copy(colour.begin(), colour.end(), q.corners[i].colour);
        q.corners[i].position[0] = at[i][0];
        q.corners[i].position[1] = at[i][1];
    }
    return q;
}

// The functions past GL 1.1 the draws need, looked up as such programs looked them up.
struct Arrays {
    void (*DrawRangeElements)(GLenum, GLuint, GLuint, GLsizei, GLenum, const GLvoid*) =
        Proc<decltype(DrawRangeElements)>("glDrawRangeElements");
    void (*MultiDrawArrays)(GLenum, const GLint*, const GLsizei*,
                            GLsizei) = Proc<decltype(MultiDrawArrays)>("glMultiDrawArrays");
    void (*MultiDrawElements)(GLenum, const GLsizei*, GLenum, const GLvoid* const*,
                              GLsizei) = Proc<decltype(MultiDrawElements)>("glMultiDrawElements");
    void (*DrawArraysEXT)(GLenum, GLint,
                          GLsizei) = Proc<decltype(DrawArraysEXT)>("glDrawArraysEXT");
    void (*DrawArraysInstanced)(GLenum, GLint, GLsizei, GLsizei) =
        Proc<decltype(DrawArraysInstanced)>("glDrawArraysInstanced");
    void (*DrawElementsBaseVertex)(GLenum, GLsizei, GLenum, const GLvoid*, GLint) =
        Proc<decltype(DrawElementsBaseVertex)>("glDrawElementsBaseVertex");
    void (*LockArraysEXT)(GLint, GLsizei) = Proc<decltype(LockArraysEXT)>("glLockArraysEXT");
    void (*UnlockArraysEXT)() = Proc<decltype(UnlockArraysEXT)>("glUnlockArraysEXT");
    void (*GenBuffers)(GLsizei, GLuint*) = Proc<decltype(GenBuffers)>("glGenBuffers");
    void (*BindBuffer)(GLenum, GLuint) = Proc<decltype(BindBuffer)>("glBindBuffer");
    void (*BufferData)(GLenum, std::ptrdiff_t, const GLvoid*,
                       GLenum) = Proc<decltype(BufferData)>("glBufferData");
    void (*DeleteBuffers)(GLsizei,
                          const GLuint*) = Proc<decltype(DeleteBuffers)>("glDeleteBuffers");
};

// Client arrays of the quad (or, with `base` null, of the bound buffer) switched on.
void PointArraysAt(const Quad* base) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(base);
    glVertexPointer(3, kFloat, sizeof(Corner), bytes + offsetof(Corner, position));
    glColorPointer(4, kUnsignedByte, sizeof(Corner), bytes + offsetof(Corner, colour));
    glEnableClientState(kVertexArray);
    glEnableClientState(kColorArray);
}

void ArraysOff() {
    glDisableClientState(kVertexArray);
    glDisableClientState(kColorArray);
}

struct DrawPath {
    const char* name;
    std::function<void(const Arrays&, const Quad&)> draw;
    bool listable = true; // GL refuses instanced draws in a list (GL_INVALID_OPERATION)
};

const DrawPath DrawPaths[] = {
    {"glBegin",
     [](const Arrays&, const Quad& q) {
         glBegin(kTriangleFan);
         for (const Corner& c : q.corners) {
             glColor4f(c.colour[0] / 255.0f, c.colour[1] / 255.0f, c.colour[2] / 255.0f,
                       c.colour[3] / 255.0f);
             glVertex3f(c.position[0], c.position[1], c.position[2]);
         }
         glEnd();
     }},
    {"glRectf",
     [](const Arrays&, const Quad& q) {
         const Corner& c = q.corners[0];
         glColor4f(c.colour[0] / 255.0f, c.colour[1] / 255.0f, c.colour[2] / 255.0f,
                   c.colour[3] / 255.0f);
         glRectf(c.position[0], c.position[1], c.position[0] + kPatch, c.position[1] + kPatch);
     }},
    {"glDrawArrays",
     [](const Arrays&, const Quad& q) {
         PointArraysAt(&q);
         glDrawArrays(kTriangleFan, 0, 4);
         ArraysOff();
     }},
    {"glDrawElements",
     [](const Arrays&, const Quad& q) {
         PointArraysAt(&q);
         glDrawElements(kTriangleFan, 4, kUnsignedShort, kFan);
         ArraysOff();
     }},
    {"glDrawRangeElements",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         a.DrawRangeElements(kTriangleFan, 0, 3, 4, kUnsignedShort, kFan);
         ArraysOff();
     }},
    {"glMultiDrawArrays",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         const GLint first[] = {0, 0};
         const GLsizei count[] = {4, 0};
         a.MultiDrawArrays(kTriangleFan, first, count, 2);
         ArraysOff();
     }},
    {"glMultiDrawElements",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         const GLsizei count[] = {4};
         const GLvoid* indices[] = {kFan};
         a.MultiDrawElements(kTriangleFan, count, kUnsignedShort, indices, 1);
         ArraysOff();
     }},
    {"glEvalMesh2",
     [](const Arrays&, const Quad& q) {
         constexpr GLenum kMap2Vertex3 = 0x0DB7, kFill = 0x1B02;
         const Corner* c = q.corners;
         // The patch's corners as a bilinear map: (u, v) over (0, 0), (1, 0), (0, 1), (1, 1).
         const GLfloat points[] = {
             c[0].position[0], c[0].position[1], 0, c[1].position[0], c[1].position[1], 0,
             c[3].position[0], c[3].position[1], 0, c[2].position[0], c[2].position[1], 0};
         glMap2f(kMap2Vertex3, 0, 1, 3, 2, 0, 1, 6, 2, points);
         glEnable(kMap2Vertex3);
         glMapGrid2f(1, 0, 1, 1, 0, 1);
         glColor4f(c[0].colour[0] / 255.0f, c[0].colour[1] / 255.0f, c[0].colour[2] / 255.0f,
                   c[0].colour[3] / 255.0f);
         glEvalMesh2(kFill, 0, 1, 0, 1);
         glDisable(kMap2Vertex3);
     }},
    {"glDrawPixels",
     [](const Arrays&, const Quad& q) {
         // The image's colour is the fragments' primary colour.
         std::vector<GLubyte> image(kPatch * kPatch * 4);
         for (std::size_t i = 0; i < image.size(); ++i)
             image[i] = q.corners[0].colour[i % 4];
         glRasterPos2f(q.corners[0].position[0], q.corners[0].position[1]);
         glDrawPixels(kPatch, kPatch, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
     }},
    {"glArrayElement",
     [](const Arrays&, const Quad& q) {
         PointArraysAt(&q);
         glBegin(kTriangleFan);
         for (GLint i = 0; i < 4; ++i)
             glArrayElement(i);
         glEnd();
         ArraysOff();
     }},
    {"glInterleavedArrays",
     [](const Arrays&, const Quad& q) {
         glInterleavedArrays(kC4ubV3f, 0, &q);
         glDrawArrays(kTriangleFan, 0, 4);
         ArraysOff();
     }},
    {"buffer objects",
     [](const Arrays& a, const Quad& q) {
         GLuint buffers[2];
         a.GenBuffers(2, buffers);
         a.BindBuffer(kArrayBuffer, buffers[0]);
         a.BufferData(kArrayBuffer, sizeof q, &q, kStaticDraw);
         a.BindBuffer(kElementArrayBuffer, buffers[1]);
         a.BufferData(kElementArrayBuffer, sizeof kFan, kFan, kStaticDraw);
         PointArraysAt(nullptr);
         glDrawElements(kTriangleFan, 4, kUnsignedShort, nullptr);
         ArraysOff();
         a.BindBuffer(kArrayBuffer, 0);
         a.BindBuffer(kElementArrayBuffer, 0);
         a.DeleteBuffers(2, buffers);
     }},
    {"glLockArraysEXT",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         a.LockArraysEXT(0, 4);
         glDrawElements(kTriangleFan, 4, kUnsignedShort, kFan);
         a.UnlockArraysEXT();
         ArraysOff();
     }},
    {"glDrawArraysEXT",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         a.DrawArraysEXT(kTriangleFan, 0, 4);
         ArraysOff();
     }},
    {"glDrawArraysInstanced",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         a.DrawArraysInstanced(kTriangleFan, 0, 4, 1);
         ArraysOff();
     },
     false},
    {"glDrawElementsBaseVertex",
     [](const Arrays& a, const Quad& q) {
         PointArraysAt(&q);
         const GLushort shifted[] = {1, 2, 3, 4}; // less one, the fan
         a.DrawElementsBaseVertex(kTriangleFan, 4, kUnsignedShort, shifted, -1);
         ArraysOff();
     }},
};

// Each draw path, drawn at once and compiled into a list, with the setup at that draw: the two
// setups alternate, so a program left over from the draw before (or from where the list was
// compiled) shows.
TEST_F(EraProgram, EveryDrawPathDrawsWithTheSetupAtThatDraw) {
    const Arrays arrays;
    ASSERT_TRUE(arrays.DrawRangeElements && arrays.MultiDrawArrays && arrays.MultiDrawElements &&
                arrays.DrawArraysEXT && arrays.DrawArraysInstanced &&
                arrays.DrawElementsBaseVertex && arrays.LockArraysEXT && arrays.UnlockArraysEXT &&
                arrays.GenBuffers && arrays.BindBuffer && arrays.BufferData &&
                arrays.DeleteBuffers);
    const Texel primary = {200, 120, 60, 255};
    int patch = 0;
    for (const DrawPath& path : DrawPaths) {
        for (bool listed : {false, true}) {
            if (listed && !path.listable) continue;
            const std::string what = std::string(path.name) + (listed ? ", in a list" : "");
            void (*setup)(Calls&) = patch % 2 ? ListedSetup : OtherSetup;
            void (*other)(Calls&) = patch % 2 ? OtherSetup : ListedSetup;
            BothCalls both = Both();
            const auto [x, y] = PatchCorner(patch);
            const Quad quad = QuadOf(x, y, primary);
            if (listed) {
                other(both);
                const GLuint list = glGenLists(1);
                glNewList(list, GL_COMPILE);
                path.draw(arrays, quad);
                glEndList();
                setup(both);
                glCallList(list);
                glDeleteLists(list, 1);
            } else {
                setup(both);
                path.draw(arrays, quad);
            }
            ASSERT_EQ(glGetError(), GL_NO_ERROR) << what;
            ExpectModel(model, patch, primary, {}, what);
            ++patch;
        }
    }
}

// glPushAttrib(GL_TEXTURE_BIT) keeps the setup and glPopAttrib brings it back, also where a
// list does both.
TEST_F(EraProgram, PopAttribBringsTheSetupBack) {
    const Texel primary = {200, 120, 60, 255};
    BothCalls both = Both();
    ListedSetup(both);
    glPushAttrib(GL_TEXTURE_BIT);
    GlCalls gl(nv);
    OtherSetup(gl);
    glDisable(GL_REGISTER_COMBINERS_NV);
    glPopAttrib();
    CheckPatch(0, primary, {}, {}, "popped");

    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    OtherSetup(gl);
    DrawPaths[0].draw(Arrays{}, QuadOf(PatchCorner(1).first, PatchCorner(1).second, primary));
    glPopAttrib();
    glEndList();
    glCallList(list);
    CheckPatch(2, primary, {}, {}, "after the list's pop");
    ModelCalls other(units);
    Issue(other, combiners::InitialState());
    ListedSetup(other);
    OtherSetup(other);
    ExpectModel(other, 1, primary, {}, "drawn inside the list's push");
    glDeleteLists(list, 1);
}

// A projected light's texture: GL divides s and t by q before the lookup.
TEST_F(EraProgram, AProjectedLookupDividesByQ) {
    const Texel texels[4] = {
        {250, 10, 10, 255}, {10, 250, 10, 255}, {10, 10, 250, 255}, {250, 250, 10, 255}};
    Texture(0, GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    BothCalls both = Both();
    both.TextureTarget(0, GL_TEXTURE_2D, true);
    both.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    both.Final(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    both.Final(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    both.Final(GL_VARIABLE_D_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Done();
    // s / q picks the first texel; s alone would pick the third.
    const float q = 4.0f, s = 0.5f;
    const auto [x, y] = PatchCorner(0);
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    for (auto [cx, cy] :
         {std::pair{x, y}, {x + kPatch, y}, {x + kPatch, y + kPatch}, {x, y + kPatch}}) {
        glTexCoord4f(s, 0.5f * q, 0, q);
        glVertex3f(cx, cy, 0);
    }
    glEnd();
    ASSERT_EQ(glGetError(), GL_NO_ERROR);
    ExpectModel(model, 0, {255, 255, 255, 255}, {{0, texels[0]}}, "s / q");
}

// ---- the ways a program gives q

// Every way below gives s = 5, q = 16 on unit 0: divided, s / q reads the second of four texels.
constexpr float kQ = 16, kS = 5;
constexpr GLenum kTextureMatrixMode = 0x1702, kTexCoordArray = 0x8078, kQCoord = 0x2003;
constexpr GLenum kTextureGenMode = 0x2500, kObjectLinear = 0x2401, kObjectPlane = 0x2501;
constexpr GLenum kTextureGenQ = 0x0C63, kVertexProgram = 0x8620, kCurrentProgram = 0x8B8D;

// One corner of a patch with its coordinate, as GL_T4F_V4F lays it out.
struct T4fV4f {
    float coord[4];
    float position[4];
};

void QuadWith(int index, const std::function<void()>& coordinate) {
    const float x = static_cast<float>(index % (kSize / kPatch) * kPatch);
    const float y = static_cast<float>(index / (kSize / kPatch) * kPatch);
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    for (auto [cx, cy] :
         {std::pair{x, y}, {x + kPatch, y}, {x + kPatch, y + kPatch}, {x, y + kPatch}}) {
        coordinate();
        glVertex3f(cx, cy, 0);
    }
    glEnd();
}

// The patch from arrays, every corner's coordinate `coord` (s = 5, q = 16 unless given), the
// arrays pointed at by `point`.
void ArrayQuad(int index, void (*point)(const T4fV4f* corners),
               std::array<float, 4> coord = {kS, 0, 0, kQ}) {
    const float x = static_cast<float>(index % (kSize / kPatch) * kPatch);
    const float y = static_cast<float>(index / (kSize / kPatch) * kPatch);
    T4fV4f corners[4];
    int i = 0;
    for (auto [cx, cy] :
         {std::pair{x, y}, {x + kPatch, y}, {x + kPatch, y + kPatch}, {x, y + kPatch}})
        corners[i++] = {{coord[0], coord[1], coord[2], coord[3]}, {cx, cy, 0, 1}};
    glColor4f(1, 1, 1, 1);
    point(corners);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(kVertexArray);
    glDisableClientState(kTexCoordArray);
}

void PointSeparately(const T4fV4f* corners) {
    glVertexPointer(4, kFloat, sizeof(T4fV4f), corners[0].position);
    glEnableClientState(kVertexArray);
    glEnableClientState(kTexCoordArray);
}

// The texture matrix, then the patch with q = 1 given (r = -q for the frustum's last row).
void ThroughTextureMatrix(int index, void (*load)()) {
    glMatrixMode(kTextureMatrixMode);
    load();
    glMatrixMode(GL_MODELVIEW);
    QuadWith(index, [] { glTexCoord3f(kS, 0, -kQ); });
}

// Q's generation from the object's w, enabled by `enable`.
void GeneratingQ(int index, void (*enable)()) {
    const GLfloat plane[4] = {0, 0, 0, kQ};
    glTexGeni(kQCoord, kTextureGenMode, static_cast<GLint>(kObjectLinear));
    glTexGenfv(kQCoord, kObjectPlane, plane);
    enable();
    QuadWith(index, [] { glTexCoord2f(kS, 0); });
}

struct QWay {
    const char* what;
    void (*draw)(int index);
};

const QWay kQWays[] = {
    {"glTexCoord4d", [](int i) { QuadWith(i, [] { glTexCoord4d(kS, 0, 0, kQ); }); }},
    {"glTexCoord4s", [](int i) { QuadWith(i, [] { glTexCoord4s(5, 0, 0, 16); }); }},
    {"glTexCoord4iv",
     [](int i) {
         QuadWith(i, [] {
             const GLint v[4] = {5, 0, 0, 16};
             glTexCoord4iv(v);
         });
     }},
    {"glMultiTexCoord4fARB",
     [](int i) {
         static const auto f =
             Proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>("glMultiTexCoord4fARB");
         QuadWith(i, [] { f(GL_TEXTURE0_ARB, kS, 0, 0, kQ); });
     }},
    {"glMultiTexCoord4dv",
     [](int i) {
         static const auto f = Proc<void (*)(GLenum, const GLdouble*)>("glMultiTexCoord4dv");
         QuadWith(i, [] {
             const GLdouble v[4] = {kS, 0, 0, kQ};
             f(GL_TEXTURE0_ARB, v);
         });
     }},
    {"glMultiTexCoord4svARB found with dlsym",
     [](int i) {
         static const auto f = glapi::FunctionCast<void (*)(GLenum, const GLshort*)>(
             era::LookUp(era::Lookup::DlsymLibGL, "glMultiTexCoord4svARB"));
         QuadWith(i, [] {
             const GLshort v[4] = {5, 0, 0, 16};
             f(GL_TEXTURE0_ARB, v);
         });
     }},
    {"glTexCoordPointer of 4",
     [](int i) {
         ArrayQuad(i, [](const T4fV4f* c) {
             glTexCoordPointer(4, kFloat, sizeof(T4fV4f), c[0].coord);
             PointSeparately(c);
         });
     }},
    {"glTexCoordPointerEXT of 4",
     [](int i) {
         static const auto f =
             Proc<void (*)(GLint, GLenum, GLsizei, GLsizei, const GLvoid*)>("glTexCoordPointerEXT");
         ArrayQuad(i, [](const T4fV4f* c) {
             f(4, kFloat, sizeof(T4fV4f), 4, c[0].coord);
             PointSeparately(c);
         });
     }},
    {"glInterleavedArrays(GL_T4F_V4F)",
     [](int i) { ArrayQuad(i, [](const T4fV4f* c) { glInterleavedArrays(0x2A28, 0, c); }); }},
    {"glEnable(GL_TEXTURE_GEN_Q)", [](int i) { GeneratingQ(i, [] { glEnable(kTextureGenQ); }); }},
    {"glEnable(GL_TEXTURE_GEN_Q) compiled into a list",
     [](int i) {
         GeneratingQ(i, [] {
             const GLuint list = glGenLists(1);
             glNewList(list, GL_COMPILE);
             glEnable(kTextureGenQ);
             glEndList();
             glCallList(list);
         });
     }},
    {"glLoadMatrixf, last row 0 0 -1 0",
     [](int i) {
         ThroughTextureMatrix(i, [] {
             const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
             glLoadMatrixf(m);
         });
     }},
    {"glMultTransposeMatrixdARB, last row 0 0 -1 0",
     [](int i) {
         ThroughTextureMatrix(i, [] {
             static const auto f = Proc<void (*)(const GLdouble*)>("glMultTransposeMatrixdARB");
             const GLdouble m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0};
             f(m);
         });
     }},
    {"glFrustum", [](int i) { ThroughTextureMatrix(i, [] { glFrustum(-1, 1, -1, 1, 1, 2); }); }},
    {"an ARB vertex program",
     [](int i) {
         static const auto gen = Proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
         static const auto bind = Proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
         static const auto load =
             Proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
         const char* text = "!!ARBvp1.0\nOPTION ARB_position_invariant;\n"
                            "MOV result.color, vertex.color;\n"
                            "MUL result.texcoord[0], vertex.texcoord[0], {1, 1, 1, 16};\nEND\n";
         GLuint program = 0;
         gen(1, &program);
         bind(kVertexProgram, program);
         load(kVertexProgram, 0x8875, static_cast<GLsizei>(std::strlen(text)), text);
         glEnable(kVertexProgram);
         QuadWith(i, [] { glTexCoord2f(kS, 0); });
     }},
    {"a four-component evaluator map",
     [](int i) {
         const float x = static_cast<float>(i % (kSize / kPatch) * kPatch);
         const float y = static_cast<float>(i / (kSize / kPatch) * kPatch);
         const GLfloat corners[12] = {x, y,          0, x + kPatch, y,          0,
                                      x, y + kPatch, 0, x + kPatch, y + kPatch, 0};
         const GLfloat coords[16] = {kS, 0, 0, kQ, kS, 0, 0, kQ, kS, 0, 0, kQ, kS, 0, 0, kQ};
         constexpr GLenum kMap2Vertex3 = 0x0DB7, kMap2TexCoord4 = 0x0DB6, kFill = 0x1B02;
         glMap2f(kMap2Vertex3, 0, 1, 3, 2, 0, 1, 6, 2, corners);
         glMap2f(kMap2TexCoord4, 0, 1, 4, 2, 0, 1, 8, 2, coords);
         glEnable(kMap2Vertex3);
         glEnable(kMap2TexCoord4);
         glMapGrid2f(1, 0, 1, 1, 0, 1);
         glColor4f(1, 1, 1, 1);
         glEvalMesh2(kFill, 0, 1, 0, 1);
     }},
};

class GivingQ : public EraProgram {
  protected:
    // Unit 0's four texels, the final combiner showing them.
    void ShowUnitZero() {
        Texture(0, GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
        BothCalls both = Both();
        both.TextureTarget(0, GL_TEXTURE_2D, true);
        for (GLenum v : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
            both.Final(v, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        both.Final(GL_VARIABLE_D_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        Done();
    }

    // The source of the fragment program the last draw was made with.
    static std::string DrawnProgram() {
        static const auto attached =
            Proc<void (*)(GLuint, GLsizei, GLsizei*, GLuint*)>("glGetAttachedShaders");
        static const auto source =
            Proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderSource");
        GLint program = 0;
        glGetIntegerv(kCurrentProgram, &program);
        GLuint shader = 0;
        GLsizei count = 0;
        if (program) attached(static_cast<GLuint>(program), 1, &count, &shader);
        if (count != 1) return "";
        std::vector<GLchar> text(1 << 16);
        source(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
        return text.data();
    }

    void ExpectSecondTexel(int index, const std::string& what) {
        ASSERT_EQ(glGetError(), GL_NO_ERROR) << what;
        ExpectModel(model, index, {255, 255, 255, 255}, {{0, kTexels[1]}}, what);
    }

    static constexpr Texel kTexels[4] = {
        {250, 10, 10, 255}, {10, 250, 10, 255}, {10, 10, 250, 255}, {250, 250, 10, 255}};
};

// A program that only ever gives q = 1 keeps the lookups that do not divide, whatever else it
// does with its coordinates and matrices.
TEST_F(GivingQ, AProgramThatNeverGivesQKeepsThePlainLookups) {
    ShowUnitZero();
    static const auto loadTranspose = Proc<void (*)(const GLfloat*)>("glLoadTransposeMatrixf");
    // The projection and the modelview may be anything.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 2);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    const GLfloat projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    glLoadMatrixf(projective);
    glLoadIdentity();
    // The texture matrix only moved, turned and scaled (row-major: the translation is its last
    // column).
    glMatrixMode(kTextureMatrixMode);
    const GLfloat shift[16] = {1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    loadTranspose(shift);
    glScalef(1, 2, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(0x0C60); // GL_TEXTURE_GEN_S, with its default (object-linear s = x)
    glDisable(0x0C60);
    QuadWith(0, [] { glTexCoord3f(0.3125f - 0.25f, 0, 1); });
    ExpectSecondTexel(0, "three components");
    ArrayQuad(1,
              [](const T4fV4f* c) {
                  glTexCoordPointer(2, kFloat, sizeof(T4fV4f), c[0].coord);
                  PointSeparately(c);
              },
              {0.3125f - 0.25f, 0, 0, kQ});
    ExpectSecondTexel(1, "an array of two (its q of 16 not read)");
    const std::string text = DrawnProgram();
    ASSERT_NE(text, "");
    EXPECT_EQ(text.find("Proj"), std::string::npos) << text;
}

// Each way of giving q != 1, on a context of its own that drew with the plain lookups first:
// from then on it draws divided, as GL does.
TEST_F(GivingQ, EveryWayOfGivingQDrawsDivided) {
    for (const QWay& way : kQWays) {
        SCOPED_TRACE(way.what);
        era::Surface surface = era::MakeSurface(kSize, kSize, false);
        ASSERT_TRUE(surface.window);
        ASSERT_TRUE(era::MakeCurrent(surface));
        PrepareContext();
        ShowUnitZero();
        QuadWith(0, [] { glTexCoord2f(kS / kQ, 0); });
        ExpectSecondTexel(0, "before");
        EXPECT_EQ(DrawnProgram().find("Proj"), std::string::npos);
        way.draw(1);
        ExpectSecondTexel(1, way.what);
        EXPECT_NE(DrawnProgram().find("texture2DProj"), std::string::npos) << way.what;
        era::UseContext(0);
        era::DestroyContext(surface);
    }
}

// ---- contexts as GLX has them

// The patch a context draws with `setup`, against the model of it.
struct Drawing {
    void (*setup)(Calls&);
    Texel primary;
    Rgba want;
};

Drawing DrawingOf(void (*setup)(Calls&), const Texel& primary, int units) {
    ModelCalls m(units);
    Issue(m, combiners::InitialState());
    setup(m);
    return {setup, primary, EraProgram::ModelColourOf(m, primary)};
}

// Draws patch 0 and reads it back: true when it is the model's colour.
bool DrawsRight(const Drawing& d) {
    DrawPaths[2].draw(Arrays{}, QuadOf(0, 0, d.primary)); // glDrawArrays
    GLubyte seen[4];
    glReadPixels(kPatch / 2, kPatch / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, seen);
    for (int c = 0; c < 4; ++c)
        if (std::abs(seen[c] / 255.0f - std::clamp(d.want[c], 0.0f, 1.0f)) > kTolerance)
            return false;
    return true;
}

// A thread's context made current on its own window, set up as the program sets one up.
void StartDrawing(const era::Surface& surface, const Nv& nv, const Drawing& d) {
    ASSERT_TRUE(era::MakeCurrent(surface));
    EraProgram::PrepareContextOf();
    GlCalls gl(nv);
    Issue(gl, combiners::InitialState());
    d.setup(gl);
}

// Two threads, each with its context current, draw with the extension at the same time, each
// with its own setup, frame after frame.
TEST_F(EraProgram, TwoThreadsDrawWithTheExtensionAtOnce) {
    era::Surface surfaces[2] = {era::MakeSurface(kSize, kSize, false),
                                era::MakeSurface(kSize, kSize, false)};
    ASSERT_TRUE(surfaces[0].window && surfaces[1].window);
    const Texel primary = {200, 120, 60, 255};
    const Drawing drawings[2] = {DrawingOf(ListedSetup, primary, units),
                                 DrawingOf(OtherSetup, primary, units)};
    ASSERT_GT(std::abs(drawings[0].want[0] - drawings[1].want[0]), 0.1f);
    constexpr int kFrames = 200;
    std::atomic<int> ready{0};
    int wrong[2] = {0, 0};
    auto draw = [&](int i) {
        StartDrawing(surfaces[i], nv, drawings[i]);
        ++ready;
        while (ready.load() < 2) {
        }
        GlCalls gl(nv);
        for (int frame = 0; frame < kFrames; ++frame) {
            drawings[i].setup(gl); // re-issued every frame, as programs do
            if (!DrawsRight(drawings[i])) ++wrong[i];
        }
        era::Release();
    };
    std::thread first(draw, 0), second(draw, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong[0], 0) << "of " << kFrames << " frames";
    EXPECT_EQ(wrong[1], 0) << "of " << kFrames << " frames";

    // Taking turns under a lock, each turn making its context current and releasing it.
    std::mutex turn;
    int wrongTurns[2] = {0, 0};
    auto turns = [&](int i) {
        GlCalls gl(nv);
        for (int n = 0; n < 20; ++n) {
            const std::lock_guard<std::mutex> hold(turn);
            if (!era::MakeCurrent(surfaces[i])) ++wrongTurns[i];
            drawings[i].setup(gl);
            if (!DrawsRight(drawings[i])) ++wrongTurns[i];
            era::Release();
        }
    };
    std::thread one(turns, 0), other(turns, 1);
    one.join();
    other.join();
    EXPECT_EQ(wrongTurns[0], 0) << "of 20 turns";
    EXPECT_EQ(wrongTurns[1], 0) << "of 20 turns";
    era::UseContext(0);
}

// A context made with another as its share list sees its lists, combiner calls included; a
// list deleted in one is gone in the other.
TEST_F(EraProgram, AShareListSharesTheCombinerCallsOfItsLists) {
    const GLuint list = glGenLists(1);
    GlCalls gl(nv);
    glNewList(list, GL_COMPILE);
    ListedSetup(gl);
    glEndList();
    era::Surface sharing = era::MakeSurface(kSize, kSize, true);
    ASSERT_TRUE(sharing.window);
    const Texel primary = {200, 120, 60, 255};
    const Drawing listed = DrawingOf(ListedSetup, primary, units);
    const Drawing initial = DrawingOf([](Calls&) {}, primary, units);
    StartDrawing(sharing, nv, initial);
    glCallList(list);
    EXPECT_TRUE(DrawsRight(listed)) << "the shared list's setup";
    glDeleteLists(list, 1);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    era::UseContext(0);
    EXPECT_EQ(glIsList(list), GL_FALSE);
    Issue(gl, combiners::InitialState());
    glCallList(list);
    EXPECT_TRUE(DrawsRight(initial)) << "the deleted list ran";
}

// GLX keeps a context destroyed while current until it is released: it draws with the
// extension as before, on its own thread as on another one's.
TEST_F(EraProgram, AContextDestroyedWhileCurrentDrawsUntilReleased) {
    const Texel primary = {200, 120, 60, 255};
    const Drawing drawing = DrawingOf(ListedSetup, primary, units);
    era::Surface own = era::MakeSurface(kSize, kSize, false);
    ASSERT_TRUE(own.window);
    StartDrawing(own, nv, drawing);
    era::DestroyContext(own);
    EXPECT_NE(std::strstr(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                          "GL_NV_register_combiners"),
              nullptr);
    EXPECT_TRUE(DrawsRight(drawing)) << "destroyed here, still current";
    era::Release();

    era::Surface other = era::MakeSurface(kSize, kSize, false);
    ASSERT_TRUE(other.window);
    std::atomic<int> stage{0}; // 1: drawing; 2: destroyed
    int wrong = 0, frames = 0;
    std::thread drawer([&] {
        StartDrawing(other, nv, drawing);
        if (!DrawsRight(drawing)) ++wrong;
        stage = 1;
        while (stage.load() < 2) {
        }
        for (; frames < 50; ++frames)
            if (!DrawsRight(drawing)) ++wrong;
        era::Release();
    });
    while (stage.load() < 1) {
    }
    era::DestroyContext(other);
    stage = 2;
    drawer.join();
    EXPECT_EQ(wrong, 0) << "of " << frames + 1 << " frames, destroyed by another thread";
    era::UseContext(0);
}

// ---- a driver without GLSL

// What the layer writes on standard error while `body` runs.
template <typename F> std::string StandardError(F body) {
    // Text already buffered belongs to the real standard error, so it is flushed before the
    // descriptor changes.
    std::fflush(stderr);
    // Redirecting descriptor 2 itself, rather than the stream, also catches what a shared library
    // writes there directly. The duplicate is kept so that the original can be put back.
    const int saved = dup(2);
    FILE* capture = std::tmpfile();
    dup2(fileno(capture), 2);
    body();
    // Must happen while descriptor 2 still points at the file; buffered text would otherwise come
    // out on the real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    // Writing left the file position at the end, so reading has to start over from the beginning.
    std::rewind(capture);
    // An int, because EOF has to stay distinct from a byte of value 255.
    for (int ch; (ch = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(capture);
    return text;
}

TEST(WithoutGlsl, TheExtensionsAreLeftOutAndTheLayerSaysWhyOnce) {
    // Mesa offers OpenGL 1.5, without GLSL, to the contexts made from here on.
    setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);
    bool opened = false;
    const char* failure = "";
    const std::string said = StandardError([&] {
        // The second context and the switches back and forth give the layer several occasions to
        // repeat itself; the single message expected at the end has to cover them all.
        opened = era::OpenWindow(kSize, kSize, &failure) && era::MakeSecondContext();
        if (opened) era::UseContext(1);
        if (opened) era::UseContext(0);
    });
    // Removed before the first assertion, which may leave the test early, so the override does not
    // reach windows opened later.
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    ASSERT_TRUE(opened) << failure;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // atof stops at the first character that is no part of a number, so text after the version
    // does not matter. If the override had no effect, the checks below would say nothing about a
    // driver without GLSL.
    ASSERT_LT(std::atof(version), 2.0) << "run with MESA_GL_VERSION_OVERRIDE=1.5: " << version;

    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    // The first name is the beginning of the second, so this one search shows that both are
    // absent.
    EXPECT_EQ(std::strstr(extensions, "GL_NV_register_combiners"), nullptr);
    // The driver's own answers: its enable refuses the token, its entry point does nothing.
    glEnable(GL_REGISTER_COMBINERS_NV);
    // Reading the error also clears it, so the check after the next call sees only what that call
    // raised.
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    auto parameteri = Proc<void (*)(GLenum, GLint)>("glCombinerParameteriNV");
    ASSERT_NE(parameteri, nullptr);
    parameteri(GL_NUM_GENERAL_COMBINERS_NV, 2);
    EXPECT_NE(glGetError(), GL_NO_ERROR);
    era::CloseWindow();

    // One newline means one message, although two contexts were made and each was made current
    // again.
    ASSERT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("libbdcombiners"), std::string::npos) << said;
    EXPECT_NE(said.find("GLSL"), std::string::npos) << said;
}

} // namespace

namespace {

// BD_COMBINERS_VERBOSE=1: one line a context, whatever the layer does with it.
TEST(Verbose, SaysOneLineForEveryContextOpenGlEsAndCoreIncluded) {
    setenv("BD_COMBINERS_VERBOSE", "1", 1);
    const char* failure = "";
    bool made = false;
    const std::string said = StandardError([&] {
        if (!era::OpenWindow(kSize, kSize, &failure)) return;
        era::Surface es = era::MakeSurface(kSize, kSize, era::Profile::Es3);
        era::Surface core = era::MakeSurface(kSize, kSize, era::Profile::Core);
        made = es.window && core.window && era::MakeCurrent(es) && era::MakeCurrent(core);
        era::UseContext(0);
    });
    unsetenv("BD_COMBINERS_VERBOSE");
    era::CloseWindow();
    ASSERT_TRUE(made) << failure;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    for (const char* line : {"emulating GL_NV_register_combiners", "OpenGL ES, not offered",
                             "core or forward-compatible"})
        EXPECT_NE(said.find(line), std::string::npos) << line << " in:\n" << said;
}

} // namespace
