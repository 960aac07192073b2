// The demo's frame with its lighting written by hand as one GLSL fragment shader, bound once:
// what the shiny modes cost when nothing stands between the program and the shader. With
// BD_COMBINERS_PRECISION=hardware the shader computes on the hardware's steps, as the
// emulation then does.
//
//     bench_fps_glsl MODE [SECONDS]      MODE is the shiny mode, 0 ... 3
#include "FpsScene.h"

#include "host/combiners/State.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What each mode's setup computes, alpha included (the primary colour's, which every mode's
// spare0 alpha carries through), written as one would by hand. d = N.L clamped to 0 ... 1,
// b = colour map, g = gloss (normal-map alpha).
constexpr const char* FloatBody = R"(
uniform sampler2D NormalMap;
uniform sampler2D ColourMap;

void main()
{
    vec4 normal = texture2D(NormalMap, gl_TexCoord[0].st);
    vec3 base = texture2D(ColourMap, gl_TexCoord[1].st).rgb;
    float d = clamp(dot(2.0 * normal.rgb - 1.0, 2.0 * gl_Color.rgb - 1.0), 0.0, 1.0);
#if MODE == 0
    vec3 colour = d * base;
#elif MODE == 1
    vec3 colour = min(d * base + d * d, 1.0);
#elif MODE == 2
    float h = min(1.0, 3.0 * d * d);
    vec3 colour = min(d * base + h * h, 1.0);
#else
    vec3 colour = min(d * base + clamp(3.0 * d * d - 0.5, 0.0, 1.0) * normal.a, 1.0);
#endif
    gl_FragColor = vec4(colour, gl_Color.a);
}
)";

// The same on the hardware's steps of 1/255 (docs/combiner-arithmetic.md): inputs as bytes,
// expand as 2 (n - 128), each product rounded to the nearest step, the bias 128.
constexpr const char* StepsBody = R"(
uniform sampler2D NormalMap;
uniform sampler2D ColourMap;

float product(float a, float b) { return floor(a * b / 255.0 + 0.5); }
vec3 product(float a, vec3 b) { return floor(a * b / 255.0 + 0.5); }

void main()
{
    vec4 normal = floor(texture2D(NormalMap, gl_TexCoord[0].st) * 255.0 + 0.5);
    vec3 base = floor(texture2D(ColourMap, gl_TexCoord[1].st).rgb * 255.0 + 0.5);
    vec4 light = floor(gl_Color * 255.0 + 0.5);
    vec3 n = max(2.0 * normal.rgb - 256.0, -255.0), l = max(2.0 * light.rgb - 256.0, -255.0);
    float d = clamp(floor(dot(n, l) / 255.0 + 0.5), 0.0, 255.0);
#if MODE == 0
    vec3 colour = product(d, base);
#elif MODE == 1
    vec3 colour = min(product(d, base) + product(d, d), 255.0);
#elif MODE == 2
    float h = min(floor(3.0 * d * d / 255.0 + 0.5), 255.0);
    vec3 colour = min(product(d, base) + product(h, h), 255.0);
#else
    float h = clamp(floor(3.0 * d * d / 255.0 + 0.5) - 128.0, 0.0, 255.0);
    vec3 colour = min(product(d, base) + product(h, normal.a), 255.0);
#endif
    gl_FragColor = vec4(colour, light.a) / 255.0;
}
)";

bool BuildProgram(int mode, bool steps) {
    const glapi::Table& g = fps::gl;
    bool resolved = true;
#define BD_NEED(prefix, ret, name, params, requirement)                                            \
    if (!g.name) {                                                                                 \
        std::fprintf(stderr, "missing entry point %s\n", #prefix #name);                           \
        resolved = false;                                                                          \
    }
    BD_GLSL_FUNCTIONS(BD_NEED)
#undef BD_NEED
    if (!resolved) return false;

    const std::string source = "#version 110\n#define MODE " + std::to_string(mode) + "\n" +
                               (steps ? StepsBody : FloatBody);
    const GLchar* text = source.c_str();
    const GLuint shader = g.CreateShader(GL_FRAGMENT_SHADER);
    g.ShaderSource(shader, 1, &text, nullptr);
    g.CompileShader(shader);
    GLint ok = 0;
    GLchar log[4096] = "";
    g.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        g.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "fragment shader does not compile:\n%s\n", log);
        return false;
    }
    const GLuint program = g.CreateProgram();
    g.AttachShader(program, shader);
    g.LinkProgram(program);
    g.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        g.GetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "program does not link:\n%s\n", log);
        return false;
    }
    g.UseProgram(program);
    g.Uniform1i(g.GetUniformLocation(program, "NormalMap"), 0);
    g.Uniform1i(g.GetUniformLocation(program, "ColourMap"), 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int mode = argc > 1 ? std::atoi(argv[1]) : -1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (argc < 2 || argc > 3 || mode < 0 || mode > 3 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s MODE [SECONDS]   (MODE 0 ... 3)\n", argv[0]);
        return 2;
    }
    const std::string caption =
        "Bump Mapping reference, GLSL - Shiny mode #" + std::to_string(mode);
    const bool steps = combiners::ParsePrecision(std::getenv("BD_COMBINERS_PRECISION")) ==
                       combiners::Precision::Hardware;
    if (!fps::OpenScene(caption) || !BuildProgram(mode, steps)) {
        fps::CloseScene();
        return 1;
    }
    std::printf("renderer %s\n", fps::gl.GetString(GL_RENDERER));
    fps::RunFrames(caption, seconds);
    fps::CloseScene();
    return 0;
}
