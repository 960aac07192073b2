// The emulation on a real driver: pixels drawn through the generated programs against the CPU
// model (random states; every texture target; a normalisation cube map; the mux at exactly one
// half; display-listed setups; per-stage constants), the four shiny-mode setups against their
// colour formulas, the colour-sum-and-fog initial state against the fixed-function pipeline,
// and the program cache over many frames.
#include "tests/support/TestEnvironment.h"

#include "tests/support/CombinerApi.h"

#include "host/combiners/Reference.h"
#include "host/combiners/State.h"
#include "tests/combiners/HardwareFacts.h"
#include "platform/NVREGCOMB.h"
#include "renderer/CombinerSetups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// The side of the square window in pixels. TheMuxTakesEveryExactHalfForCD needs 16 x 16 = 256
// pixels, one for each 8-bit alpha, and holds this with a static_assert; ReadCentre samples pixel
// (8, 8).
constexpr int kSize = 16;
// Matches GL_TEXTURE0_ARB to GL_TEXTURE3_ARB in kReadable and kWritable. SetUp turns off the
// targets of these units only, so a test that enables a higher unit must turn it off itself.
constexpr int kUnits = 4;                   // units with a texture in the random states
// A channel one step away from the model (1/255) passes and one two steps away (2/255) fails.
// Halfway between the two, the limit leaves room for the float error of dividing by 255.
constexpr float kTolerance = 1.5f / 255.0f; // one step of 8 bits, plus rounding

using glharness::Ctx;
using glharness::Server;

// The pointer is not read; its initialiser is what matters, because it registers the environment
// during static initialisation, before the tests run. GoogleTest takes ownership, so nothing here
// deletes it.
const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new glharness::Environment(kSize, kSize));

// ---- textures of every target

using Texel = std::array<unsigned char, 4>;

// A texture of one target: its size (a cube map's faces are width x width) and its texels, face
// by face (+X, -X, +Y, -Y, +Z, -Z), slice by slice, row by row.
struct TargetTexture {
    GLenum target;
    int width, height, depth;
    std::vector<Texel> texels;

    // Each face counts as a block of width x height x depth texels, so a target that is not a cube
    // map is simply a texture with one face.
    int Faces() const { return target == GL_TEXTURE_CUBE_MAP ? 6 : 1; }
    // The index nests face, slice, row, column. In a 4 x 4 x 2 3D texture, (i 1, j 2, k 1) is ((0
    // * 2 + 1) * 4 + 2) * 4 + 1 = 25. There is no range check: callers clamp first, as Nearest
    // does.
    const Texel& At(int face, int i, int j, int k) const {
        return texels[((static_cast<std::size_t>(face) * depth + k) * height + j) * width + i];
    }
    // Uses width for both sides, so it agrees with At only for square faces of depth 1. With 8 x 8
    // faces, face 2 starts at texel 128. FillTexture passes this pointer on as one face's upload.
    const Texel* Face(int face) const {
        return &texels[static_cast<std::size_t>(face) * width * width];
    }
};

// A texture of `target` whose every texel (every face's) is `texel`.
TargetTexture OneTexel(GLenum target, const Texel& texel) {
    TargetTexture t{target, 1, 1, 1, {}};
    // Six copies for a cube map and one otherwise, which is exactly what FillTexture reads. With a
    // single texel per face and clamping, every coordinate fetches the same colour, so callers
    // need not care where they sample.
    t.texels.assign(t.Faces(), texel);
    return t;
}

// A texture coordinate (s, t, r).
struct Coord {
    float s, t, r;
};

Coord Along(const Coord& c00, const Coord& du, const Coord& dv, float u, float v) {
    return {c00.s + du.s * u + dv.s * v, c00.t + du.t * u + dv.t * v, c00.r + du.r * u + dv.r * v};
}

// A unit's coordinates over the window's square: c00 at its corner (0, 0), changing by du across
// it and dv up it. (Affine, so both triangles of the square interpolate them alike.)
struct CoordField {
    int unit;
    Coord c00, du, dv;
    // GL samples a pixel at its centre, hence the half: pixel 0 lies at u = 0.03125 and pixel 15
    // at u = 0.96875. Without it the model would look up a texel half a pixel away from the one
    // drawn.
    Coord AtPixel(int x, int y) const {
        return Along(c00, du, dv, (x + 0.5f) / kSize, (y + 0.5f) / kSize);
    }
};

class CombinerPixels : public ::testing::Test {
  protected:
    void SetUp() override {
        // The checks run from the outside in, since each later one dereferences what an earlier
        // one proved. A failed ASSERT leaves only this function; GoogleTest then skips the test
        // body but still runs TearDown.
        ASSERT_NE(Server, nullptr);
        ASSERT_TRUE(Server->Running()) << "no Xvfb could be started";
        ASSERT_TRUE(Ctx && Ctx->Ok()) << (Ctx ? Ctx->Failure() : "no context");
        // Tests that compare ProgramsCompiled() with an exact number, such as 4 for the shiny
        // modes, rely on this restart: programs kept from an earlier test would upset the count.
        combiners::Stop();
        ASSERT_TRUE(combiners::Start(Ctx->Driver())); // a fresh state and cache per test
        nv = nvapi::Load();
        // DrawSquare and DrawCoords give their vertices in pixels, 0 to kSize, and rely on this
        // projection being in place.
        Ctx->PixelProjection();
        // Tests end with units and fog still enabled, so each one begins by turning them off. A
        // target left on could outrank the one a test means to sample.
        for (int unit = 0; unit < kUnits; ++unit) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
            for (GLenum target : combiners::kTextureTargets)
                combiners::Disable(target);
        }
        // Unit 0 is the active unit between helper calls: BindTexel, EnableUnit and MakeTexture
        // return to it. FillTexture is the exception.
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::Disable(GL_FOG);
    }
    // Also runs after a failed SetUp. The list is empty then, so gl(), which dereferences Ctx, is
    // not reached with a null context.
    void TearDown() override {
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
    }
    // The driver's own entry points, bypassing the emulation. Enables, the active unit, Begin, End
    // and display lists must not be called through it, or the emulation's picture of the state
    // would part from the driver's.
    const glharness::Gl& gl() const { return Ctx->gl(); }

    // The unit is made active first because a texture binding belongs to the active unit. The name
    // joins `textures`, so TearDown or ShinyModes::Frame deletes it.
    void BindTexel(int unit, const unsigned char rgba[4]) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        textures.push_back(Ctx->Texel(rgba));
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // Changes one target only. Other targets enabled on the unit stay on, and the one of highest
    // precedence is sampled, so a test that switches target turns the old one off as well.
    void EnableUnit(int unit, bool on, GLenum target = GL_TEXTURE_2D) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        on ? combiners::Enable(target) : combiners::Disable(target);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // A square over the whole window at eye depth z.
    void DrawSquare(float z = 0.0f) {
        // No attribute changes between the vertices, so colour, secondary colour and texture
        // coordinates are the current ones at all four corners. With one-texel textures every
        // pixel gets the same inputs, which is why reading one pixel is enough afterwards.
        combiners::Begin(GL_QUADS);
        gl().Vertex3f(0, 0, z);
        gl().Vertex3f(kSize, 0, z);
        gl().Vertex3f(kSize, kSize, z);
        gl().Vertex3f(0, kSize, z);
        combiners::End();
    }
    // Reads what was drawn last, so it has to follow the draw directly. Dividing by 255 puts the
    // bytes on the same 0 to 1 scale that Bytes gives the model's inputs.
    combiners::Rgba ReadCentre() {
        unsigned char p[4];
        Ctx->Read(kSize / 2, kSize / 2, p);
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    // A texture of t's target on `unit`, nearest filtering, clamped at its edges.
    GLuint MakeTexture(int unit, const TargetTexture& t) {
        GLuint name = 0;
        gl().GenTextures(1, &name);
        // Recorded before the upload, so the name is released even if the test stops early.
        textures.push_back(name);
        // Leaves `unit` active with the texture bound, and the TexParameteri calls below need
        // both: they act on whatever is bound to the target on the active unit.
        FillTexture(unit, name, t);
        // The default minifying filter of most targets wants mipmaps. Only level 0 is uploaded, so
        // without this the texture would be incomplete and would not be sampled.
        for (GLenum pname : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            gl().TexParameteri(t.target, pname, static_cast<GLint>(GL_NEAREST));
        // Coordinates do leave the 0 to 1 range, such as the -0.2 used for the random states, and
        // Nearest clamps its index in the same way. Rectangle textures do not accept the default
        // repeat mode at all.
        for (GLenum pname : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            gl().TexParameteri(t.target, pname, static_cast<GLint>(GL_CLAMP_TO_EDGE));
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        return name;
    }
    // Texture `name` bound on `unit` (active afterwards) with t's texels.
    void FillTexture(int unit, GLuint name, const TargetTexture& t) {
        // May be called again for the same name: TexImage replaces the whole level, so the random
        // states recolour their textures without making new ones. The parameters set by
        // MakeTexture stay with the name.
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        gl().BindTexture(t.target, name);
        const GLint rgba = static_cast<GLint>(GL_RGBA8);
        // Texels of four bytes keep each row a multiple of 4 bytes, so the default unpack
        // alignment of 4 suits even the rectangle texture that is 5 wide (20 bytes).
        const void* data = t.texels.data();
        switch (t.target) {
        case GL_TEXTURE_1D:
            gl().TexImage1D(t.target, 0, rgba, t.width, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
            break;
        case GL_TEXTURE_3D:
            gl().TexImage3D(t.target, 0, rgba, t.width, t.height, t.depth, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, data);
            break;
        case GL_TEXTURE_CUBE_MAP:
            // The six face targets are consecutive enum values in the order in which the texels
            // are stored, so the face number serves both as the offset from +X and as the index
            // into the data.
            for (int face = 0; face < 6; ++face)
                gl().TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, rgba, t.width, t.width, 0,
                                GL_RGBA, GL_UNSIGNED_BYTE, t.Face(face));
            break;
        // Covers 2D and rectangle textures, which share the upload call and differ only in the
        // target.
        default:
            gl().TexImage2D(t.target, 0, rgba, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            data);
        }
    }
    // The window's square, with each field's coordinates on its unit.
    void DrawCoords(const std::vector<CoordField>& fields) {
        // Counter-clockwise from the lower left, as (u, v). The same pair places the vertex and
        // feeds Along, so u = 1 is both the window's right edge and the far end of du.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        combiners::Begin(GL_QUADS);
        for (const auto& [u, v] : corners) {
            for (const CoordField& f : fields) {
                const Coord c = Along(f.c00, f.du, f.dv, u, v);
                // Coordinates come before the vertex because glVertex takes the attributes current
                // at that moment. For the rectangle row with du.s = 5, the right-hand corners get
                // s = 5, in texels.
                gl().MultiTexCoord3f(GL_TEXTURE0_ARB + f.unit, c.s, c.t, c.r);
            }
            gl().Vertex3f(u * kSize, v * kSize, 0);
        }
        combiners::End();
    }
    // Every pixel of the window, row by row from the bottom.
    std::vector<combiners::Rgba> ReadAll() {
        // Pixel (x, y) ends up at index y * kSize + x, with y counted from the bottom as
        // ReadPixels returns it. That is also the direction in which v grows, so callers need no
        // flip.
        std::vector<unsigned char> bytes(kSize * kSize * 4);
        gl().ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<combiners::Rgba> pixels(kSize * kSize);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                pixels[i][c] = bytes[4 * i + c] / 255.0f;
        return pixels;
    }

    void RandomStates(const nvapi::Api& nv, combiners::Precision precision);

    // Filled by SetUp after the emulation has started. Tests make their NV calls through this
    // table, and ShinyModes also copies four of its entries into the renderer's global pointers.
    nvapi::Api nv{};
    // Names this fixture has to delete. Code that deletes them before the test ends must also
    // clear the list, or TearDown would delete the same names a second time.
    std::vector<GLuint> textures;
};

// Only the model's value is clamped, because the framebuffer has already clamped what was read
// back. A model value of 1.3 against a pixel of 1.0 is therefore an error of 0.
float MaxError(const combiners::Rgba& got, const combiners::Rgba& want) {
    float worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::fabs(got[i] - std::clamp(want[i], 0.0f, 1.0f)));
    return worst;
}

// ---- random but valid states

struct Random {
    // The engine's sequence is fixed by the C++ standard for a given seed, but the mapping done by
    // uniform_int_distribution is up to the library. A failing "state n" therefore repeats on the
    // same toolchain but may differ on another.
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}
    // Both ends are included: Int(1, 8) can return 8.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool Coin() { return Int(0, 1) == 1; }
    template <typename T, std::size_t N> T Pick(const T (&items)[N]) {
        // Each position is equally likely, so an entry listed twice is picked twice as often.
        // kWritable uses this for its weights.
        return items[Int(0, static_cast<int>(N) - 1)];
    }
    unsigned char Byte() { return static_cast<unsigned char>(Int(0, 255)); }
};

// The registers a general combiner input accepts. The two pseudo registers of the final combiner
// are left out; RandomFinal adds them where they are allowed.
const GLenum kReadable[] = {GL_ZERO,         GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV,
                            GL_FOG,          GL_PRIMARY_COLOR_NV,   GL_SECONDARY_COLOR_NV,
                            GL_SPARE0_NV,    GL_SPARE1_NV,          GL_TEXTURE0_ARB,
                            GL_TEXTURE1_ARB, GL_TEXTURE2_ARB,       GL_TEXTURE3_ARB};
// Zero, fog and the two constants are missing because a stage cannot write them. Discard, spare0
// and spare1 appear twice among the 12 entries, so each has a chance of 2 in 12, which makes later
// stages likelier to read something an earlier one computed.
const GLenum kWritable[] = {GL_DISCARD_NV,         GL_DISCARD_NV,   GL_PRIMARY_COLOR_NV,
                            GL_SECONDARY_COLOR_NV, GL_SPARE0_NV,    GL_SPARE1_NV,
                            GL_SPARE0_NV,          GL_SPARE1_NV,    GL_TEXTURE0_ARB,
                            GL_TEXTURE1_ARB,       GL_TEXTURE2_ARB, GL_TEXTURE3_ARB};
// All eight mappings of the general combiners, including those that give negative values.
const GLenum kMappings[] = {GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV,  GL_EXPAND_NORMAL_NV,
                            GL_EXPAND_NEGATE_NV,     GL_HALF_BIAS_NORMAL_NV, GL_HALF_BIAS_NEGATE_NV,
                            GL_SIGNED_IDENTITY_NV,   GL_SIGNED_NEGATE_NV};
const GLenum kScales[] = {GL_NONE, GL_SCALE_BY_TWO_NV, GL_SCALE_BY_FOUR_NV,
                          GL_SCALE_BY_ONE_HALF_NV};
// The final combiner accepts only these two unsigned mappings; any other would raise an error and
// fail the check that the state is valid.
const GLenum kFinalMappings[] = {GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV};

// Sets both portions of one stage completely: four inputs and one output call each. Its choices
// keep to what the extension accepts, since callers require GetError() to stay clear. Nothing of
// the stage's earlier setting survives, except its own constants.
void RandomStage(const nvapi::Api& nv, Random& r, GLenum stage) {
    for (GLenum portion : {GL_RGB, GL_ALPHA}) {
        // Relies on the variables A to D being consecutive enum values, as the stages are in the
        // callers' loops.
        for (GLenum var = GL_VARIABLE_A_NV; var <= GL_VARIABLE_D_NV; ++var) {
            const GLenum reg = r.Pick(kReadable);
            // The two portions accept different components: the rgb portion reads rgb or alpha,
            // the alpha portion reads alpha or blue.
            GLenum usage = portion == GL_RGB ? (r.Coin() ? GL_RGB : GL_ALPHA)
                                             : (r.Coin() ? GL_ALPHA : GL_BLUE);
            // General combiners cannot read the fog register's alpha, so the other component
            // allowed for the portion is taken instead. The final combiner has no such limit, and
            // RandomFinal makes no exception.
            if (reg == GL_FOG && usage == GL_ALPHA) usage = portion == GL_RGB ? GL_RGB : GL_BLUE;
            nv.CombinerInputNV(stage, portion, var, reg, r.Pick(kMappings), usage);
        }
        GLenum out[3];
        // Draws all three outputs again until no register is written twice. Discard may repeat:
        // (spare0, discard, discard) passes, while (discard, spare1, spare1) is drawn again.
        do {
            for (GLenum& o : out)
                o = r.Pick(kWritable);
        } while ((out[0] != GL_DISCARD_NV && (out[0] == out[1] || out[0] == out[2])) ||
                 (out[1] != GL_DISCARD_NV && out[1] == out[2]));
        const GLenum scale = r.Pick(kScales);
        GLenum bias = r.Coin() ? GL_BIAS_BY_NEGATIVE_ONE_HALF_NV : GL_NONE;
        // The extension allows the bias only with no scale or a scale by two. With the other two
        // scales the drawn bias is dropped.
        if (scale == GL_SCALE_BY_FOUR_NV || scale == GL_SCALE_BY_ONE_HALF_NV) bias = GL_NONE;
        const bool rgb = portion == GL_RGB;
        // Dot products exist only for the rgb portion, so the alpha portion passes false for both.
        // The last argument turns the sum into a mux with a chance of 1 in 4, in either portion.
        nv.CombinerOutputNV(stage, portion, out[0], out[1], out[2], scale, bias, rgb && r.Coin(),
                            rgb && r.Coin(), r.Int(0, 3) == 0);
    }
}

// Sets A to G, leaving nothing of the earlier final setting, within the rules for each variable.
// Like RandomStage it must not raise an error.
void RandomFinal(const nvapi::Api& nv, Random& r) {
    for (GLenum var = GL_VARIABLE_A_NV; var <= GL_VARIABLE_G_NV; ++var) {
        GLenum reg = r.Pick(kReadable);
        // One throw of six decides about the pseudo registers: 0 gives E times F to A, B, C or D,
        // and 1 gives spare0 plus secondary to B, C or D. E, F and G, and A on a 1, keep the
        // ordinary register picked above.
        const int pseudo = r.Int(0, 5);
        if (var <= GL_VARIABLE_D_NV && pseudo == 0) reg = GL_E_TIMES_F_NV;
        if (var >= GL_VARIABLE_B_NV && var <= GL_VARIABLE_D_NV && pseudo == 1)
            reg = GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
        GLenum usage;
        // G feeds only the alpha result, so it takes alpha or blue. The pseudo registers carry no
        // alpha and are read as rgb.
        if (var == GL_VARIABLE_G_NV)
            usage = r.Coin() ? GL_ALPHA : GL_BLUE;
        else if (reg == GL_E_TIMES_F_NV || reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV)
            usage = GL_RGB;
        else
            usage = r.Coin() ? GL_RGB : GL_ALPHA;
        nv.FinalCombinerInputNV(var, reg, r.Pick(kFinalMappings), usage);
    }
}

combiners::Rgba Bytes(const unsigned char b[4]) {
    // Dividing by 255 is also how GL turns an 8-bit texel into a float, so the model starts from
    // the texture's own values: 51 becomes 0.2. The result is a temporary; passing its data() is
    // fine only for the length of the call it is written in.
    return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
}

// The targets a unit of the random states has enabled: none, one, or a cube map over a 2D
// texture (which it outranks).
const std::vector<GLenum> kUnitTargets[] = {
    {},
    {},
    {GL_TEXTURE_1D},
    {GL_TEXTURE_2D},
    {GL_TEXTURE_RECTANGLE},
    {GL_TEXTURE_3D},
    {GL_TEXTURE_CUBE_MAP},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D},
};

// Random states in one arithmetic against the CPU model in the same: in floating point within
// a step and rounding, on the hardware's steps exactly.
void CombinerPixels::RandomStates(const nvapi::Api& nv, combiners::Precision precision) {
    constexpr unsigned kSeed = 20240611;
    constexpr int kStates = 400;
    const bool steps = precision == combiners::Precision::Hardware;
    const float tolerance = steps ? 0.25f / 255.0f : kTolerance;
    combiners::SetPrecision(precision);
    Random r(kSeed);
    // A one-texel texture of every target on every unit, and coordinates that reach it.
    GLuint unitTexture[kUnits][std::size(combiners::kTextureTargets)];
    for (int unit = 0; unit < kUnits; ++unit) {
        for (std::size_t t = 0; t < std::size(combiners::kTextureTargets); ++t)
            unitTexture[unit][t] = MakeTexture(unit, OneTexel(combiners::kTextureTargets[t], {}));
        gl().MultiTexCoord3f(GL_TEXTURE0_ARB + unit, 0.3f, -0.2f, 0.9f);
    }
    // Linear fog from 0 to 4 at eye depth 1: factor 3/4.
    gl().Fogi(GL_FOG_MODE, static_cast<GLint>(GL_LINEAR_FOG_MODE));
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);

    float worst = 0;
    int compared = 0, nearMux = 0, failures = 0;
    for (int n = 0; n < kStates; ++n) {
        combiners::Environment env = combiners::InitialEnvironment(8);
        env.precision = precision;
        combiners::RegisterInputs in{};
        for (int unit = 0; unit < kUnits; ++unit) {
            const Texel texel = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
            const std::vector<GLenum>& enabled = r.Pick(kUnitTargets);
            for (std::size_t t = 0; t < std::size(combiners::kTextureTargets); ++t) {
                const GLenum target = combiners::kTextureTargets[t];
                const bool on = std::find(enabled.begin(), enabled.end(), target) != enabled.end();
                *combiners::TargetEnable(env, target, unit) = on;
                EnableUnit(unit, on, target);
                if (on && target == enabled.front())
                    FillTexture(unit, unitTexture[unit][t], OneTexel(target, texel));
            }
            in.texel[unit] = Bytes(texel.data());
        }
        env.fog = r.Coin();
        env.fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
        env.fogMode = GL_LINEAR_FOG_MODE;
        const unsigned char fog[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        in.fogColor = Bytes(fog);
        gl().Fogfv(GL_FOG_COLOR, in.fogColor.data());
        in.fogFactor = 0.75f;

        for (GLenum c : {GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV}) {
            const unsigned char b[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
            nv.CombinerParameterfvNV(c, Bytes(b).data());
            for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage) {
                const unsigned char own[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
                nv.CombinerStageParameterfvNV(stage, c, Bytes(own).data());
            }
        }
        r.Coin() ? combiners::Enable(GL_PER_STAGE_CONSTANTS_NV)
                 : combiners::Disable(GL_PER_STAGE_CONSTANTS_NV);
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, r.Int(1, 8));
        nv.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, r.Coin());
        for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage)
            RandomStage(nv, r, stage);
        RandomFinal(nv, r);
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR) << "state " << n << " was not valid";

        const unsigned char primary[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
        const unsigned char secondary[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        in.primary = Bytes(primary);
        in.secondary = Bytes(secondary); // glSecondaryColor3f has no alpha; it arrives as 1
        gl().Color4f(in.primary[0], in.primary[1], in.primary[2], in.primary[3]);
        gl().SecondaryColor3f(in.secondary[0], in.secondary[1], in.secondary[2]);
        DrawSquare(-1.0f);
        const combiners::Rgba got = ReadCentre();

        const combiners::ReferenceResult want =
            combiners::EvaluateReference(combiners::CurrentState(), env, in);
        // Within a few units in the last place of the mux's threshold the float error decides;
        // an exact half lies 2^-20 above it, well clear.
        if (want.muxMargin < 2.5e-7f) {
            ++nearMux;
            continue;
        }
        ++compared;
        const float error = MaxError(got, want.color);
        worst = std::max(worst, error);
        if (error > tolerance && ++failures <= 5)
            ADD_FAILURE() << "state " << n << ": got " << got[0] << " " << got[1] << " " << got[2]
                          << " " << got[3] << ", model " << want.color[0] << " " << want.color[1]
                          << " " << want.color[2] << " " << want.color[3];
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, kStates * 9 / 10);
    std::printf("random states (%s): %d compared, %d too near the mux threshold, %u programs, "
                "worst error %.5f (%.2f/255)\n",
                combiners::PrecisionName(precision), compared, nearMux,
                combiners::ProgramsCompiled(), worst, worst * 255.0f);
}

TEST_F(CombinerPixels, RandomStatesMatchTheCpuModel) {
    RandomStates(nv, combiners::Precision::Float);
}

TEST_F(CombinerPixels, RandomStatesOnTheHardwaresStepsMatchTheCpuModelExactly) {
    RandomStates(nv, combiners::Precision::Hardware);
}

// Issues `state` through the entry points: every stage, the final combiner, the parameters.
void Issue(const nvapi::Api& nv, const combiners::CombinerState& state) {
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, state.numGeneralCombiners);
    nv.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, state.colorSumClamp);
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, state.constantColor[0]);
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR1_NV, state.constantColor[1]);
    for (int s = 0; s < combiners::kMaxGeneralCombiners; ++s)
        for (GLenum portion : {GL_RGB, GL_ALPHA}) {
            const combiners::Portion& p =
                portion == GL_RGB ? state.stage[s].rgb : state.stage[s].alpha;
            const GLenum stage = GL_COMBINER0_NV + s;
            for (int v = 0; v < combiners::kGeneralVariables; ++v)
                nv.CombinerInputNV(stage, portion, GL_VARIABLE_A_NV + v, p.variable[v].input,
                                   p.variable[v].mapping, p.variable[v].usage);
            const combiners::OutputSetting& o = p.output;
            nv.CombinerOutputNV(stage, portion, o.abOutput, o.cdOutput, o.sumOutput, o.scale,
                                o.bias, o.abDotProduct, o.cdDotProduct, o.muxSum);
        }
    for (int v = 0; v < combiners::kFinalVariables; ++v)
        nv.FinalCombinerInputNV(GL_VARIABLE_A_NV + v, state.final[v].input, state.final[v].mapping,
                                state.final[v].usage);
}

// What captures of the chip show, and the readings chosen where they show nothing, drawn.
TEST_F(CombinerPixels, TheHardwaresStepsGiveWhatTheChipShows) {
    combiners::SetPrecision(combiners::Precision::Hardware);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    for (const combiners::HardwareFact& fact : combiners::kHardwareFacts) {
        SCOPED_TRACE(fact.what);
        combiners::SetupBuilder b;
        fact.build(b);
        Issue(nv, combiners::InitialState()); // nothing of the fact before carried over
        Issue(nv, b.state);
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);
        gl().Color4f(0, 0, 0, 0);
        gl().SecondaryColor3f(1, 1, 1);
        DrawSquare();
        unsigned char p[4];
        Ctx->Read(kSize / 2, kSize / 2, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p[i], fact.want[i]) << "component " << i;
    }
}

TEST_F(CombinerPixels, InitialStateIsTheFixedFunctionColourSumAndFog) {
    // The values serve all three modes, each of which reads only its own. At depth 3, linear fog
    // gives (4 - 3) / 4 = 0.25, GL_EXP gives exp(-1.05) = 0.35 and GL_EXP2 gives exp(-1.1025) =
    // 0.33.
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f);
    gl().Fogf(GL_FOG_DENSITY, 0.35f);
    const GLfloat fogColor[4] = {0.9f, 0.1f, 0.4f, 1.0f};
    gl().Fogfv(GL_FOG_COLOR, fogColor);
    float worst = 0;
    for (bool fog : {false, true})
        for (GLenum mode : {GL_LINEAR_FOG_MODE, GL_EXP, GL_EXP2})
            for (float z : {-0.5f, -1.0f, -3.0f}) {
                gl().Fogi(GL_FOG_MODE, static_cast<GLint>(mode));
                fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
                gl().Color4f(0.3f, 0.5f, 0.2f, 0.6f);
                // sums below 1: Mesa's fixed-function fog takes the colour sum unclamped
                gl().SecondaryColor3f(0.4f, 0.3f, 0.1f);
                // The reference image: GL adds the secondary colour and applies fog itself. The
                // two enables are then swapped, and nothing else changes before the second draw.
                // No combiner setting is made in this test, so the second image comes from the
                // initial ones.
                combiners::Enable(GL_COLOR_SUM);
                combiners::Disable(GL_REGISTER_COMBINERS_NV);
                DrawSquare(z);
                const combiners::Rgba fixed = ReadCentre();
                combiners::Disable(GL_COLOR_SUM);
                combiners::Enable(GL_REGISTER_COMBINERS_NV);
                DrawSquare(z);
                const combiners::Rgba emulated = ReadCentre();
                worst = std::max(worst, MaxError(emulated, fixed));
                EXPECT_LE(MaxError(emulated, fixed), kTolerance)
                    << "fog mode " << std::hex << mode << std::dec << " on " << fog << " z " << z
                    << ": fixed " << fixed[0] << " " << fixed[1] << " " << fixed[2] << " "
                    << fixed[3] << ", emulated " << emulated[0] << " " << emulated[1] << " "
                    << emulated[2] << " " << emulated[3];
            }
    // fog off, and on in three modes: a change of mode alone must be noticed too
    EXPECT_EQ(combiners::ProgramsCompiled(), 4u);
    std::printf("initial state against fixed function: worst difference %.2f/255\n",
                worst * 255.0f);
}

// ---- the program's four setups

struct Vec {
    float x, y, z;
};

// Maps -1 to 0, 0 to 128 (127.5 rounded away from zero) and 1 to 255. The clamp keeps a value
// slightly outside the range from wrapping around in the cast.
unsigned char Encode(float v) {
    return static_cast<unsigned char>(
        std::lround(std::clamp((v + 1.0f) / 2.0f, 0.0f, 1.0f) * 255.0f));
}
// The same formula as the expand-normal input mapping, 2x - 1. It does not quite undo Encode: 128
// comes back as about 0.004, as no byte stands for exactly 0.
float Decode(unsigned char b) {
    return 2.0f * (b / 255.0f) - 1.0f;
}

// Picks points in a cube and keeps those inside the unit sphere, so directions are not crowded
// towards the cube's corners. Lengths of 0.2 or less are refused too, which rules out division by
// zero and the coarse directions of very short vectors.
Vec Unit(Random& r) {
    for (;;) {
        const Vec v{r.Int(-1000, 1000) / 1000.0f, r.Int(-1000, 1000) / 1000.0f,
                    r.Int(-1000, 1000) / 1000.0f};
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0.2f && len <= 1.0f) return {v.x / len, v.y / len, v.z / len};
    }
}

// The colour each shiny mode is meant to give.
float Expected(int mode, float d, float b, float g) {
    // Mode 0 keeps this zero and is diffuse light alone. With d = 0.5, b = 0.4 and g = 0.5 the
    // diffuse part is 0.2; mode 1 gives 0.45, mode 2 gives 0.2 + 0.75 * 0.75 = 0.7625 and mode 3
    // gives 0.2 + 0.25 * 0.5 = 0.325. Only mode 3 uses the gloss g.
    float highlight = 0;
    if (mode == 1) highlight = d * d;
    if (mode == 2) highlight = std::pow(std::min(1.0f, 3 * d * d), 2.0f);
    if (mode == 3) highlight = std::clamp(3 * d * d - 0.5f, 0.0f, 1.0f) * g;
    return std::min(1.0f, d * b + highlight);
}

// Runs the renderer's own SetupCombiners against the emulation. Combiner state carries over from
// one Frame to the next within a test, so the order in which the modes run can matter.
class ShinyModes : public CombinerPixels {
  protected:
    void SetUp() override {
        CombinerPixels::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code would go on and copy entry points that were not loaded.
        if (HasFatalFailure()) return;
        // SetupCombiners makes its calls through these global pointers. They are set for every
        // test, since nv is loaded anew each time the emulation starts.
        nv_glCombinerParameteriNV = nv.CombinerParameteriNV;
        nv_glCombinerInputNV = nv.CombinerInputNV;
        nv_glCombinerOutputNV = nv.CombinerOutputNV;
        nv_glFinalCombinerInputNV = nv.FinalCombinerInputNV;
    }
    // One frame as the scene draws it: both units enabled, combiners on, the setup, the square.
    void Frame(int mode, const unsigned char normalGloss[4], const unsigned char colour[4],
               const unsigned char light[3]) {
        // Unit 0 holds the normal in rgb and the gloss in alpha, and unit 1 holds the surface
        // colour. The light vector travels as the primary colour, encoded like the normal.
        BindTexel(1, colour);
        BindTexel(0, normalGloss);
        EnableUnit(1, true);
        EnableUnit(0, true);
        combiners::Enable(GL_REGISTER_COMBINERS_NV);
        SetupCombiners(mode);
        gl().Color4f(light[0] / 255.0f, light[1] / 255.0f, light[2] / 255.0f, 1.0f);
        DrawSquare();
        combiners::Disable(GL_REGISTER_COMBINERS_NV);
        // Released every frame because two tests draw about a thousand of them. The pixels are
        // already drawn, so reading the centre afterwards still works; the list is emptied so that
        // TearDown does not delete the names again.
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
        textures.clear();
    }
};

TEST_F(ShinyModes, EachModeGivesItsColourFormula) {
    Random r(7);
    float worst[4] = {};
    for (int n = 0; n < 60; ++n) {
        const Vec N = Unit(r), L = Unit(r);
        // Every tenth case has a gloss of 0, where mode 3 must lose its highlight; random bytes
        // would seldom hit that value.
        const unsigned char normalGloss[4] = {Encode(N.x), Encode(N.y), Encode(N.z),
                                              n % 10 == 0 ? static_cast<unsigned char>(0)
                                                          : r.Byte()};
        const unsigned char colour[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        const unsigned char light[3] = {Encode(L.x), Encode(L.y), Encode(L.z)};
        // Computed from the encoded bytes, not from N and L, because the bytes are what the
        // combiners receive. Otherwise the rounding in Encode would count as an error of the
        // emulation.
        const float dot = Decode(normalGloss[0]) * Decode(light[0]) +
                          Decode(normalGloss[1]) * Decode(light[1]) +
                          Decode(normalGloss[2]) * Decode(light[2]);
        // A surface facing away from the light gets 0, which also removes every highlight. The
        // upper limit catches dot products that rounding pushes just above 1.
        const float d = std::clamp(dot, 0.0f, 1.0f);
        const float g = normalGloss[3] / 255.0f;
        for (int mode = 0; mode < 4; ++mode) {
            Frame(mode, normalGloss, colour, light);
            ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);
            const combiners::Rgba got = ReadCentre();
            // Alpha is left out: the formulas give a colour only, and mode 0's alpha depends on
            // what ran before it, as AFreshModeZeroDiffersOnlyInTheAlphaItWrites shows.
            for (int i = 0; i < 3; ++i) {
                const float want = Expected(mode, d, colour[i] / 255.0f, g);
                const float error = std::fabs(got[i] - want);
                worst[mode] = std::max(worst[mode], error);
                EXPECT_LE(error, kTolerance)
                    << "mode " << mode << " case " << n << " channel " << i << ": got " << got[i]
                    << ", want " << want << " (d " << d << ", g " << g << ")";
            }
        }
    }
    std::printf("shiny modes, worst error per mode: %.2f %.2f %.2f %.2f (/255)\n", worst[0] * 255,
                worst[1] * 255, worst[2] * 255, worst[3] * 255);
}

TEST_F(ShinyModes, ModeThreeWithoutGlossLooksLikeModeZero) {
    // Normal and light are the same vector, so d is close to 1 and the highlight term of mode 3
    // saturates before the gloss scales it. The zero gloss must cancel the strongest highlight
    // there is, down to the exact byte.
    const unsigned char normal[4] = {Encode(0.3f), Encode(0.2f), Encode(0.93f), 0};
    const unsigned char colour[4] = {200, 120, 40, 255};
    const unsigned char light[3] = {Encode(0.3f), Encode(0.2f), Encode(0.93f)};
    Frame(0, normal, colour, light);
    const combiners::Rgba zero = ReadCentre();
    Frame(3, normal, colour, light);
    const combiners::Rgba three = ReadCentre();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zero[i], three[i]) << i;
}

TEST_F(ShinyModes, CyclingTheModesCompilesOneProgramPerMode) {
    // 1000 frames go round the modes 250 times. Frame makes new textures each time while the
    // settings repeat, so a growing count would mean that programs are tied to something other
    // than the state.
    const unsigned char normal[4] = {128, 128, 255, 200};
    const unsigned char colour[4] = {255, 255, 255, 255};
    const unsigned char light[3] = {128, 128, 255};
    // From mode 1 on, every mode finds the same state each time round.
    for (int frame = 0; frame < 1000; ++frame)
        Frame((frame + 1) % 4, normal, colour, light);
    EXPECT_EQ(combiners::ProgramsCompiled(), 4u);
}

TEST_F(ShinyModes, AFreshModeZeroDiffersOnlyInTheAlphaItWrites) {
    // Before any other mode ran, stage 0's alpha portion still holds its initial setting
    // (spare0.a = primary alpha), which the untouched final G reads; afterwards it holds the
    // gloss copy, so mode 0 needs a second program. Its colour is the same either way.
    const unsigned char normal[4] = {150, 140, 240, 90};
    const unsigned char colour[4] = {200, 100, 50, 255};
    const unsigned char light[3] = {140, 150, 250};
    // Must be the first frame of the test, as it relies on the initial alpha portion of stage 0.
    // The loop then runs frames 1 to 999 and ends on mode 3, so the last Frame finds what the
    // other modes left.
    Frame(0, normal, colour, light);
    const combiners::Rgba fresh = ReadCentre();
    for (int frame = 1; frame < 1000; ++frame)
        Frame(frame % 4, normal, colour, light);
    Frame(0, normal, colour, light);
    const combiners::Rgba later = ReadCentre();
    // One for the fresh mode 0, three for modes 1 to 3, and one for mode 0 after the others.
    EXPECT_EQ(combiners::ProgramsCompiled(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh[i], later[i]) << i;
    EXPECT_EQ(fresh[3], 1.0f);                      // primary alpha
    EXPECT_NEAR(later[3], 90 / 255.0f, 1 / 255.0f); // spare0.a as it started: texture 0's alpha
}

// ---- every texture target

// The texel of `t` a nearest lookup at `c` fetches (clamped at the edges); null where `c` lies so
// near an edge between two texels, or two cube faces, that rounding decides.
const Texel* Nearest(const TargetTexture& t, Coord c) {
    bool near = false;
    // The texel of `scaled` (coordinate times size) among n: edges inside are where it is near.
    auto index = [&near](float scaled, int n) {
        // Only inner edges count, as beyond the outer ones the clamp gives the same texel. With n
        // = 4, 2.99 is within 0.02 of edge 3 and sets near; 0.01 is closest to edge 0 and gives
        // texel 0; 4.3 is clamped to texel 3.
        const float edge = std::round(scaled);
        if (edge > 0 && edge < n && std::fabs(scaled - edge) < 0.02f) near = true;
        return std::clamp(static_cast<int>(std::floor(scaled)), 0, n - 1);
    };
    int face = 0, i = 0, j = 0, k = 0;
    switch (t.target) {
    case GL_TEXTURE_1D:
        i = index(c.s * t.width, t.width);
        break;
    case GL_TEXTURE_RECTANGLE: // in texels already
        i = index(c.s, t.width);
        j = index(c.t, t.height);
        break;
    case GL_TEXTURE_CUBE_MAP: {
        // The face of the major axis, and its (s, t) as GL takes them from the other two.
        const float a[3] = {std::fabs(c.s), std::fabs(c.t), std::fabs(c.r)};
        // Ties go to s before t before r. The choice does not matter, since equal magnitudes also
        // set near just below.
        const int major = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
        const float second = std::max(a[(major + 1) % 3], a[(major + 2) % 3]);
        // Within 1 percent of the next longest axis, interpolation error may put the driver on the
        // neighbouring face.
        if (a[major] - second < 0.01f * a[major]) near = true;
        const float v[3] = {c.s, c.t, c.r};
        const bool positive = v[major] >= 0;
        // Follows the face order of the texels: +X is 0, -X is 1, and so on up to -Z, which is 5.
        face = 2 * major + (positive ? 0 : 1);
        float sc, tc;
        if (major == 0) {
            sc = positive ? -c.r : c.r;
            tc = -c.t;
        } else if (major == 1) {
            sc = c.s;
            tc = positive ? c.r : -c.r;
        } else {
            sc = positive ? c.s : -c.s;
            tc = -c.t;
        }
        // Dividing by the major axis gives -1 to 1 across the face, which is then moved to 0 to
        // width. For (0.3, -0.25, 1) and width 4, the face is +Z, sc is 0.3 and tc is 0.25, so i =
        // floor(2.6) = 2 and j = floor(2.5) = 2.
        i = index((sc / a[major] + 1) / 2 * t.width, t.width);
        j = index((tc / a[major] + 1) / 2 * t.width, t.width);
        break;
    }
    default: // 2D, 3D
        i = index(c.s * t.width, t.width);
        j = index(c.t * t.height, t.height);
        // A 2D texture has depth 1 and so no inner edge: k is 0 whatever r is, and r cannot set
        // near.
        k = index(c.r * t.depth, t.depth);
    }
    // Points into t, so the result is valid only as long as the texture's texels are.
    return near ? nullptr : &t.At(face, i, j, k);
}

TargetTexture RandomTexture(Random& r, GLenum target) {
    // The 1D texture gets 16 texels, one per pixel across the window. The rectangle is neither
    // square nor a power of two, so swapped sides or coordinates treated as 0 to 1 would show.
    TargetTexture t{target, 4, 4, 1, {}};
    if (target == GL_TEXTURE_1D) t.width = 16, t.height = 1;
    if (target == GL_TEXTURE_RECTANGLE) t.width = 5, t.height = 3; // no power of two
    if (target == GL_TEXTURE_3D) t.depth = 2;
    t.texels.resize(static_cast<std::size_t>(t.Faces()) * t.width * t.height * t.depth);
    for (Texel& texel : t.texels)
        texel = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
    return t;
}

// The final combiner showing unit 1's register: rgb and alpha.
void ShowTexture1(const nvapi::Api& nv) {
    // The final combiner computes A * B + (1 - A) * C + D. Inverting zero makes A equal to 1,
    // which leaves B alone: C is multiplied by 0 and D is zero. Alpha comes straight from G.
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
}

// Unit 1 reads the texture of its target at each pixel, with textures of every target below it
// enabled too (they must not show), and the model given that texel agrees.
TEST_F(CombinerPixels, EachTargetsTextureIsItsUnitsRegisterOverTheTargetsBelowIt) {
    struct Row {
        GLenum target;
        Coord c00, du, dv;
    };
    const Row rows[] = {
        {GL_TEXTURE_1D, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {GL_TEXTURE_2D, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {GL_TEXTURE_RECTANGLE, {0, 0, 0}, {5, 0, 0}, {0, 3, 0}},
        {GL_TEXTURE_3D, {0, 0, 0.25f}, {1, 0, 0}, {0, 1, 0.5f}},
        {GL_TEXTURE_CUBE_MAP, {-1, -1, 0.6f}, {2, 0, 0}, {0, 2, 0}},        // +Z, and +-X, +-Y
        {GL_TEXTURE_CUBE_MAP, {1, 0.9f, -1}, {-2, 0, 0.3f}, {0, -1.8f, 0}}, // -Z, +-X, +-Y
    };
    Random r(31);
    // Magenta with an odd alpha stands in every lower target, so a lookup in the wrong one differs
    // from most random texels.
    const Texel decoy = {255, 0, 255, 17};
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    ShowTexture1(nv);
    for (const Row& row : rows) {
        const TargetTexture texture = RandomTexture(r, row.target);
        MakeTexture(1, texture);
        combiners::Environment env = combiners::InitialEnvironment(8);
        bool below = false;
        for (GLenum target : combiners::kTextureTargets) {
            // Relies on kTextureTargets being listed from highest precedence to lowest. Once the
            // row's own target is reached, it and all later ones are enabled; the earlier ones are
            // switched off, which also undoes what the previous row enabled.
            below |= target == row.target;
            if (below && target != row.target) MakeTexture(1, OneTexel(target, decoy));
            EnableUnit(1, below, target);
            *combiners::TargetEnable(env, target, 1) = below;
        }
        DrawCoords({{1, row.c00, row.du, row.dv}});
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);
        const std::vector<combiners::Rgba> got = ReadAll();
        int compared = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const Texel* texel =
                    Nearest(texture,
                            Along(row.c00, row.du, row.dv, (x + 0.5f) / kSize, (y + 0.5f) / kSize));
                // Pixels where rounding picks the texel cannot be judged. The count after the
                // loops demands that more than 128 of the 256 remain.
                if (!texel) continue;
                ++compared;
                combiners::RegisterInputs in{};
                in.texel[1] = Bytes(texel->data());
                const combiners::Rgba want =
                    combiners::EvaluateReference(combiners::CurrentState(), env, in).color;
                EXPECT_LE(MaxError(got[y * kSize + x], want), kTolerance)
                    << std::hex << row.target << std::dec << " pixel " << x << "," << y;
            }
        EXPECT_GT(compared, kSize * kSize / 2) << std::hex << row.target;
        // Deleted after each row, so the next one starts with textures of its own; the list is
        // cleared because TearDown goes through it again.
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
        textures.clear();
    }
}

// Texel (i, j) of a normalisation cube map's face: the direction through its centre, as a colour.
Texel NormalisationTexel(int face, int i, int j, int size) {
    // Texel centres on a face run from -1 to 1: with size 8, i = 0 gives -0.875 and i = 7 gives
    // 0.875.
    const float sc = 2 * (i + 0.5f) / size - 1, tc = 2 * (j + 0.5f) / size - 1;
    // The reverse of the face rules in Nearest. For +X, Nearest takes sc = -r and tc = -t, so the
    // direction here is (1, -tc, -sc). One component is always 1 or -1, so the length below cannot
    // be zero.
    const float faces[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc},
                               {sc, -1, -tc}, {sc, -tc, 1},  {-sc, -tc, -1}};
    const float* d = faces[face];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    Texel t{};
    for (int c = 0; c < 3; ++c)
        t[c] = static_cast<unsigned char>(std::lround((d[c] / length + 1) / 2 * 255));
    t[3] = 255;
    return t;
}

// Per-pixel diffuse lighting as programs of the extension's era did it: N from a normal map on
// unit 0, the light vector normalised through a cube map on unit 1, N.L times the colour.
TEST_F(CombinerPixels, ANormalisationCubeMapLightsAsTheModelSays) {
    constexpr int kFace = 8;
    TargetTexture cube{GL_TEXTURE_CUBE_MAP, kFace, kFace, 1, {}};
    // The nesting must stay face, then row, then column, because push_back builds the layout that
    // TargetTexture::At indexes.
    for (int face = 0; face < 6; ++face)
        for (int j = 0; j < kFace; ++j)
            for (int i = 0; i < kFace; ++i)
                cube.texels.push_back(NormalisationTexel(face, i, j, kFace));
    Random r(8);
    TargetTexture normals{GL_TEXTURE_2D, 4, 4, 1, {}};
    for (int n = 0; n < 16; ++n) {
        const Vec v = Unit(r);
        normals.texels.push_back(
            {Encode(v.x), Encode(v.y), Encode(std::fabs(v.z)), static_cast<unsigned char>(255)});
    }
    MakeTexture(0, normals);
    MakeTexture(1, cube);
    EnableUnit(0, true);
    EnableUnit(1, true, GL_TEXTURE_CUBE_MAP);
    combiners::Environment env = combiners::InitialEnvironment(8);
    // Has to mirror the two EnableUnit calls above, as the model learns of the enabled targets
    // only through env.
    env.texture2D[0] = env.textureCubeMap[1] = true;

    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    // Both inputs are expanded from 0..1 to -1..1, which turns the two colours back into vectors
    // before the dot product.
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                       GL_EXPAND_NORMAL_NV, GL_RGB);
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB,
                       GL_EXPAND_NORMAL_NV, GL_RGB);
    // The first GL_TRUE makes A * B a dot product, written to all three channels of spare0. CD and
    // the sum are discarded.
    nv.CombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                        GL_NONE, GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
    // The unsigned mapping cuts negative dot products to 0, so B shows as max(0, N.L) times the
    // primary colour. D and G keep their initial settings, which the model reads from
    // CurrentState() like the rest.
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const combiners::Rgba colour = {0.9f, 0.7f, 0.5f, 1.0f};
    gl().Color4f(colour[0], colour[1], colour[2], colour[3]);
    // Two light vectors across the square, unnormalised, reaching five of the six faces.
    const CoordField lights[] = {
        {1, {-0.8f, -0.5f, 0.6f}, {1.6f, 0.1f, 0}, {0.2f, 1.2f, 0.1f}},
        {1, {0.3f, 0.9f, -0.7f}, {-0.9f, -0.4f, 0.5f}, {0.4f, -1.6f, 0.3f}}};
    int channels = 0, off = 0, skipped = 0;
    float worst = 0;
    for (const CoordField& light : lights) {
        const CoordField surface{0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        DrawCoords({surface, light});
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);
        const std::vector<combiners::Rgba> got = ReadAll();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const Texel* n = Nearest(normals, surface.AtPixel(x, y));
                const Texel* l = Nearest(cube, light.AtPixel(x, y));
                // Either lookup being too near an edge spoils the pixel, since each supplies one
                // vector of the dot product.
                if (!n || !l) {
                    ++skipped;
                    continue;
                }
                combiners::RegisterInputs in{};
                in.primary = colour;
                in.texel[0] = Bytes(n->data());
                in.texel[1] = Bytes(l->data());
                const combiners::Rgba want =
                    combiners::EvaluateReference(combiners::CurrentState(), env, in).color;
                const combiners::Rgba& pixel = got[y * kSize + x];
                for (int c = 0; c < 4; ++c) {
                    const float error = std::fabs(pixel[c] - std::clamp(want[c], 0.0f, 1.0f));
                    worst = std::max(worst, error);
                    ++channels;
                    // Adds 1 for each channel at least two steps off. The total is printed as a
                    // summary of both draws, beside the per-pixel check that names the place.
                    off += error >= 2.0f / 255.0f;
                }
                EXPECT_LE(MaxError(pixel, want), kTolerance) << "pixel " << x << "," << y;
            }
    }
    EXPECT_EQ(off, 0);
    EXPECT_GT(channels, 2 * 4 * kSize * kSize * 3 / 4); // most of both draws' pixels
    std::printf("normalisation cube map: %d of %d channels off by 2/255 or more (worst %.2f/255), "
                "%d pixels too near an edge\n",
                off, channels, worst * 255.0f, skipped);
}

// ---- the mux at exactly one half

// Stage 0 makes spare0's alpha from texture 0's alpha t; stage 1's mux then picks constant 0
// (red, AB) below the threshold and constant 1 (blue, CD) from it on.
struct MuxSum {
    const char* what;
    bool cd; // the side the extension's arithmetic gives, at every t
    // Sets all four alpha inputs and the alpha output of stage 0, so the entries can be run one
    // after another without a trace of the previous one.
    std::function<void(const nvapi::Api&)> stage0Alpha;
};

// Zero serves as a source of constants here: inverted it reads as 1, and with the half-bias-negate
// mapping as 1/2.
void AlphaInput(const nvapi::Api& nv, GLenum variable, GLenum input, GLenum mapping) {
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, variable, input, mapping, GL_ALPHA);
}

const MuxSum kMuxSums[] = {
    {"(t + (1 - t)) / 2", true,
     [](const nvapi::Api& nv) {
         // With t = 0.25 this is (0.25 * 1 + 0.75 * 1) / 2 = 0.5. The output scale does the
         // halving.
         AlphaInput(nv, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV);
         AlphaInput(nv, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_C_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         nv.CombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                             GL_SCALE_BY_ONE_HALF_NV, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
     }},
    {"(2t - 1) / 2 + (1 - t)", true,
     [](const nvapi::Api& nv) {
         // With t = 0.25 this is -0.5 * 0.5 + 0.75 * 1 = 0.5. One product is negative, so a
         // rounding error in either shows in the sum.
         AlphaInput(nv, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV);
         AlphaInput(nv, GL_VARIABLE_B_NV, GL_ZERO, GL_HALF_BIAS_NEGATE_NV);
         AlphaInput(nv, GL_VARIABLE_C_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         nv.CombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                             GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
     }},
    {"(t - 1/2) + (1 - t)", true,
     [](const nvapi::Api& nv) {
         // With t = 0.25 this is -0.25 * 1 + 0.75 * 1 = 0.5, without any scaling.
         AlphaInput(nv, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_HALF_BIAS_NORMAL_NV);
         AlphaInput(nv, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_C_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         nv.CombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                             GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
     }},
    {"(1 - (t - 1/2)^2) / 2, never quite one half", false,
     [](const nvapi::Api& nv) {
         // C * D is -(t - 1/2)^2. The byte alphas closest to one half, 127/255 and 128/255, are
         // 1/510 away from it, so the sum is at most about 0.499998. An emulation that widens its
         // threshold too far would wrongly send these to CD.
         AlphaInput(nv, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
         AlphaInput(nv, GL_VARIABLE_C_NV, GL_TEXTURE0_ARB, GL_HALF_BIAS_NORMAL_NV);
         AlphaInput(nv, GL_VARIABLE_D_NV, GL_TEXTURE0_ARB, GL_HALF_BIAS_NEGATE_NV);
         nv.CombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                             GL_SCALE_BY_ONE_HALF_NV, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
     }},
};

TEST_F(CombinerPixels, TheMuxTakesEveryExactHalfForCD) {
    // Texture 0's alphas are all 256 values, one per pixel.
    TargetTexture alphas{GL_TEXTURE_2D, kSize, kSize, 1, {}};
    // Texels are stored in pixel order and the coordinates map one texel to each pixel, so texel
    // p, alpha p/255 and pixel p of ReadAll() all belong together.
    for (int t = 0; t < 256; ++t)
        alphas.texels.push_back(
            {static_cast<unsigned char>(t), 90, 160, static_cast<unsigned char>(t)});
    static_assert(kSize * kSize == 256);
    MakeTexture(0, alphas);
    EnableUnit(0, true);
    combiners::Environment env = combiners::InitialEnvironment(8);
    env.texture2D[0] = true;
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    // Two stages are needed because the mux tests the spare0 alpha that the stage received, not
    // one computed in the same stage.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, red);
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR1_NV, blue);
    const GLenum C1 = GL_COMBINER1_NV;
    nv.CombinerInputNV(C1, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.CombinerInputNV(C1, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                       GL_RGB);
    nv.CombinerInputNV(C1, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.CombinerInputNV(C1, GL_RGB, GL_VARIABLE_D_NV, GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV,
                       GL_RGB);
    // The last GL_TRUE makes the third output a mux of AB and CD instead of their sum. With A and
    // C at 1, those are the two constants unchanged.
    nv.CombinerOutputNV(C1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_NONE,
                        GL_FALSE, GL_FALSE, GL_TRUE);
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const CoordField field{0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const MuxSum& sum : kMuxSums) {
        sum.stage0Alpha(nv);
        DrawCoords({field});
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR) << sum.what;
        const std::vector<combiners::Rgba> got = ReadAll();
        int pixelsRight = 0, modelRight = 0;
        for (int p = 0; p < kSize * kSize; ++p) {
            combiners::RegisterInputs in{};
            in.texel[0] = Bytes(alphas.texels[p].data());
            const combiners::Rgba want =
                combiners::EvaluateReference(combiners::CurrentState(), env, in).color;
            const float side = sum.cd ? 1.0f : 0.0f; // blue for CD, red for AB
            // Compared exactly, as the colours are made of 0 and 1 only. Driver and model are
            // counted apart, so a failure tells which of the two took the wrong side.
            modelRight += want[2] == side && want[0] == 1 - side;
            pixelsRight += got[p][2] == side && got[p][0] == 1 - side;
        }
        EXPECT_EQ(pixelsRight, kSize * kSize) << sum.what;
        EXPECT_EQ(modelRight, kSize * kSize) << sum.what;
        std::printf("mux at %s: %d of %d pixels and %d of the model's on the %s side\n", sum.what,
                    pixelsRight, kSize * kSize, modelRight, sum.cd ? "CD" : "AB");
    }
}

// ---- display lists

// A random setup, as calls: which of the four units have their 2D texture on, fog, the
// constants, every stage, the final combiner. Returns the environment it leaves.
combiners::Environment RandomSetup(const nvapi::Api& nv, Random& r,
                                   const std::function<void(int, bool)>& enableUnit) {
    // Draws its numbers in the same order every time, so one seed gives one setup, whether its
    // calls run at once or go into a list. Per-stage constants are neither set nor enabled.
    // enableUnit is passed in because EnableUnit belongs to the fixture.
    combiners::Environment env = combiners::InitialEnvironment(8);
    for (int unit = 0; unit < kUnits; ++unit) {
        // On in three cases out of four, so most setups have several textures to read.
        env.texture2D[unit] = r.Int(0, 3) != 0;
        enableUnit(unit, env.texture2D[unit]);
    }
    env.fog = r.Coin();
    env.fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
    env.fogMode = GL_LINEAR_FOG_MODE;
    for (GLenum c : {GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV}) {
        const unsigned char b[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
        nv.CombinerParameterfvNV(c, Bytes(b).data());
    }
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, r.Int(1, 8));
    nv.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, r.Coin());
    for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage)
        RandomStage(nv, r, stage);
    RandomFinal(nv, r);
    return env;
}

// Setups compiled into lists, one list calling another, a list holding only the draw, and one
// compiled and executed: each draws what its calls made directly draw, every time it is called,
// with the state the calls make then.
TEST_F(CombinerPixels, DisplayListedSetupsDrawAsTheirCallsDoEachTimeTheyAreCalled) {
    // Textures, colours and fog values are set once and shared by all the setups, so a single `in`
    // serves every comparison. Only the setup's calls and env differ.
    Random texels(3);
    combiners::RegisterInputs in{};
    for (int unit = 0; unit < kUnits; ++unit) {
        const unsigned char texel[4] = {texels.Byte(), texels.Byte(), texels.Byte(), texels.Byte()};
        BindTexel(unit, texel);
        in.texel[unit] = Bytes(texel);
    }
    gl().Color4f(0.8f, 0.3f, 0.6f, 0.4f);
    in.primary = {0.8f, 0.3f, 0.6f, 0.4f};
    in.secondary = {0, 0, 0, 1};
    gl().SecondaryColor3f(0, 0, 0);
    gl().Fogi(GL_FOG_MODE, static_cast<GLint>(GL_LINEAR_FOG_MODE));
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f);
    in.fogFactor = 0.75f; // at eye depth 1
    in.fogColor = {0.1f, 0.7f, 0.3f, 1.0f};
    gl().Fogfv(GL_FOG_COLOR, in.fogColor.data());
    const auto enableUnit = [this](int unit, bool on) { EnableUnit(unit, on); };
    // What the setups' calls make, applied directly, and how that state draws.
    auto expected = [&](unsigned seed) {
        // Starting the generator afresh from the seed is what lets the lists below repeat the same
        // calls. Nothing is drawn here; only the resulting state and environment are kept.
        Random r(seed);
        const combiners::Environment env = RandomSetup(nv, r, enableUnit);
        return std::pair{combiners::CurrentState(), env};
    };
    // Before each list runs: a colour no setup here draws, so a draw that did not happen shows.
    gl().ClearColor(0.2f, 0.9f, 0.1f, 0.5f);
    auto clear = [this] { gl().Clear(GL_COLOR_BUFFER_BIT); };
    auto check = [&](const char* what,
                     const std::pair<combiners::CombinerState, combiners::Environment>& want) {
        // Comes before the early return, so a setup too close to the mux threshold still has its
        // state checked. The pixel is read from the window, so check must follow the draw it
        // judges.
        EXPECT_TRUE(combiners::CurrentState() == want.first) << what;
        const combiners::ReferenceResult model =
            combiners::EvaluateReference(combiners::CurrentState(), want.second, in);
        if (model.muxMargin < 2.5e-7f) return; // too near the mux's threshold to tell
        const combiners::Rgba got = ReadCentre();
        EXPECT_LE(MaxError(got, model.color), kTolerance)
            << what << ": got " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
            << ", model " << model.color[0] << " " << model.color[1] << " " << model.color[2] << " "
            << model.color[3];
    };
    const auto setupA = expected(101), setupB = expected(202), setupC = expected(303);

    // The three setups above left their state behind. Without a restart, the check that compiling
    // a list runs nothing could not compare with InitialState().
    combiners::Stop();
    ASSERT_TRUE(combiners::Start(Ctx->Driver())); // the initial state again, no lists
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    // The seed of setupA, so list 1 holds the calls whose result is already known.
    Random a(101);
    combiners::NewList(1, GL_COMPILE);
    RandomSetup(nv, a, enableUnit);
    combiners::EndList();
    combiners::NewList(2, GL_COMPILE);
    DrawSquare(-1.0f);
    combiners::EndList();
    combiners::NewList(3, GL_COMPILE);
    combiners::CallList(1);
    combiners::CallList(2);
    combiners::EndList();
    EXPECT_TRUE(combiners::CurrentState() == combiners::InitialState()) << "compiling ran calls";

    for (int run = 0; run < 2; ++run) {
        Random other(404 + run);
        // Seeds 404 and 405 put unrelated settings in place before each run, so list 3 can give
        // setupA only by running its calls again.
        RandomSetup(nv, other, enableUnit); // something else in between
        clear();
        combiners::CallList(3);
        check(run ? "the nested setup, called again" : "the nested setup", setupA);
    }
    // The draw alone, after another setup: the program is the one for the state as it is then.
    Random b(202);
    RandomSetup(nv, b, enableUnit);
    clear();
    combiners::CallList(2);
    check("a listed draw after a direct setup", setupB);
    // Compiled and executed: drawn at once, and again when called.
    Random c(303);
    combiners::NewList(4, GL_COMPILE_AND_EXECUTE);
    RandomSetup(nv, c, enableUnit);
    // Placed after the setup and before the square, so the draw made while the list is being
    // compiled also starts from the background colour.
    clear();
    DrawSquare(-1.0f);
    combiners::EndList();
    check("compiled and executed", setupC);
    const combiners::Rgba first = ReadCentre();
    Random other(505);
    RandomSetup(nv, other, enableUnit);
    clear();
    combiners::CallList(4);
    check("compiled and executed, called", setupC);
    const combiners::Rgba again = ReadCentre();
    // The same state and the same geometry must give the same bytes, so no tolerance is allowed
    // here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first[i], again[i]) << i;
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    combiners::DeleteLists(1, 4);
}

// ---- per-stage constants

// Three stages each add their constant 0 to spare0; the final combiner shows spare0 with
// constant 1's alpha (always the global one).
TEST_F(CombinerPixels, PerStageConstantsGiveEachStageItsOwnAndStayUniforms) {
    Random r(12);
    // Three stages adding at most 80 each reach 240, below 255. The sum is not cut off, so a wrong
    // constant in one stage stays visible.
    auto small = [&r] { return static_cast<unsigned char>(r.Int(0, 80)); };
    // Stage 0 stands for the global constants; it cannot be mistaken for a real stage, as
    // GL_COMBINER0_NV is not zero.
    auto set = [&](GLenum stage, GLenum c) {
        const unsigned char b[4] = {small(), small(), small(), r.Byte()};
        stage == 0 ? nv.CombinerParameterfvNV(c, Bytes(b).data())
                   : nv.CombinerStageParameterfvNV(stage, c, Bytes(b).data());
    };
    set(0, GL_CONSTANT_COLOR0_NV);
    set(0, GL_CONSTANT_COLOR1_NV);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER2_NV; ++stage) {
        set(stage, GL_CONSTANT_COLOR0_NV);
        set(stage, GL_CONSTANT_COLOR1_NV);
        // With B and D at 1, the stage's sum is spare0 plus its constant 0. No output call is
        // made: the initial setting already writes the sum to spare0, where the next stage picks
        // it up.
        nv.CombinerInputNV(stage, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV,
                           GL_RGB);
        nv.CombinerInputNV(stage, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        nv.CombinerInputNV(stage, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV,
                           GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.CombinerInputNV(stage, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    }
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV,
                            GL_ALPHA);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    const combiners::Environment env = combiners::InitialEnvironment(8);
    auto drawAndCompare = [&](const char* what) {
        DrawSquare();
        EXPECT_EQ(combiners::GetError(), GL_NO_ERROR) << what;
        const combiners::Rgba got = ReadCentre();
        const combiners::Rgba want =
            combiners::EvaluateReference(combiners::CurrentState(), env, {}).color;
        EXPECT_LE(MaxError(got, want), kTolerance)
            << what << ": got " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
            << ", model " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        return got;
    };
    // The stages' own constants are already set at this point but not enabled, so this draw also
    // checks that they are ignored.
    const combiners::Rgba global = drawAndCompare("the global constants");
    combiners::Enable(GL_PER_STAGE_CONSTANTS_NV);
    const combiners::Rgba own = drawAndCompare("each stage's own");
    // Shows that the enable has an effect. Both draws could match their models and still prove
    // little if the two sets of constants gave the same colour.
    EXPECT_NE(global[0] + global[1] + global[2], own[0] + own[1] + own[2]);
    // Taken after both kinds of constants have been drawn, so any rise from here on can come only
    // from the changed value.
    const unsigned compiled = combiners::ProgramsCompiled();
    set(GL_COMBINER1_NV, GL_CONSTANT_COLOR0_NV);
    drawAndCompare("a stage's constant changed");
    EXPECT_EQ(combiners::ProgramsCompiled(), compiled); // a uniform, not a new program
}

} // namespace
