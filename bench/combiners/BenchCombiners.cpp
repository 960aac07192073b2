// One frame of the bump-mapped square: the shiny-mode setup and the draw through the combiner
// emulation, against the same square with fixed-function GL_MODULATE on two units, measured in
// the same run. Then the programs compiled over 10 000 frames of mode changes.
#include "tests/support/GlHarness.h"

#include "tests/support/CombinerApi.h"

#include "platform/NVREGCOMB.h"
#include "renderer/CombinerSetups.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The context is created at this size and the square's vertices run from 0 to it, so a change here
// alters the number of pixels rasterised in each drawn frame.
constexpr int kSize = 256;
// Borrowed from main's local context. gl() dereferences it unchecked, so it must be set before the
// first frame is drawn.
glharness::Context* Ctx = nullptr;
// Index is the texture unit: main puts the normal texel in 0 and the colour texel in 1, and
// BindUnits binds them accordingly.
GLuint Textures[2];

const glharness::Gl& gl() {
    return Ctx->gl();
}

// The square, or with `draw` false an empty Begin/End: state selection without rasterising.
void Square(bool draw = true) {
    // The fixed-function frames come through here as well, so both sides of each ratio go through
    // the same Begin and End.
    combiners::Begin(GL_QUADS);
    if (!draw) {
        combiners::End();
        return;
    }
    gl().MultiTexCoord2fARB(GL_TEXTURE0_ARB, 0, 0);
    gl().MultiTexCoord2fARB(GL_TEXTURE1_ARB, 0, 0);
    gl().Vertex3f(0, 0, 0);
    gl().MultiTexCoord2fARB(GL_TEXTURE0_ARB, 1, 0);
    gl().MultiTexCoord2fARB(GL_TEXTURE1_ARB, 1, 0);
    gl().Vertex3f(kSize, 0, 0);
    gl().MultiTexCoord2fARB(GL_TEXTURE0_ARB, 1, 1);
    gl().MultiTexCoord2fARB(GL_TEXTURE1_ARB, 1, 1);
    gl().Vertex3f(kSize, kSize, 0);
    gl().MultiTexCoord2fARB(GL_TEXTURE0_ARB, 0, 1);
    gl().MultiTexCoord2fARB(GL_TEXTURE1_ARB, 0, 1);
    gl().Vertex3f(0, kSize, 0);
    combiners::End();
}

void BindUnits() {
    combiners::ActiveTextureARB(GL_TEXTURE1_ARB);
    combiners::Enable(GL_TEXTURE_2D);
    gl().BindTexture(GL_TEXTURE_2D, Textures[1]);
    // Unit 0 comes last so that it is the active unit when the caller goes on.
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    combiners::Enable(GL_TEXTURE_2D);
    gl().BindTexture(GL_TEXTURE_2D, Textures[0]);
}

void EmulatedFrame(int mode, bool draw = true) {
    BindUnits();
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    SetupCombiners(mode);
    // Read as 2c - 1, this colour is the vector (0, 0, 1). Both kinds of frame use the same one.
    gl().Color4f(0.5f, 0.5f, 1.0f, 1.0f);
    Square(draw);
    // The fixed-function benchmarks share this context, so the combiners must not stay enabled
    // after the frame.
    combiners::Disable(GL_REGISTER_COMBINERS_NV);
}

void FixedFunctionFrame(bool draw = true) {
    BindUnits();
    // The environment mode belongs to the active unit, so each unit is selected before it is set,
    // again ending on unit 0.
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
        combiners::ActiveTextureARB(unit);
        gl().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(GL_MODULATE));
    }
    gl().Color4f(0.5f, 0.5f, 1.0f, 1.0f);
    Square(draw);
}

void BM_EmulatedFrame(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        EmulatedFrame(mode);
        // Finish blocks until the drawing is done. Without it the loop would time the queueing of
        // commands instead of the frame.
        gl().Finish();
    }
}
// Each Arg becomes a suffix of the reported name, and main looks the results up as
// BM_EmulatedFrame/0 and BM_EmulatedFrame/3.
BENCHMARK(BM_EmulatedFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_FixedFunctionFrame(benchmark::State& state) {
    for (auto _ : state) {
        FixedFunctionFrame();
        gl().Finish();
    }
}
BENCHMARK(BM_FixedFunctionFrame)->Unit(benchmark::kMicrosecond);

// The calls alone, nothing rasterised: what the emulation adds on the CPU.
void BM_EmulatedCalls(benchmark::State& state) {
    for (auto _ : state)
        EmulatedFrame(3, false);
    // This comes after the timed loop, so the wait is not measured and the queued work does not
    // spill into the next benchmark.
    gl().Finish();
}
BENCHMARK(BM_EmulatedCalls)->Unit(benchmark::kMicrosecond);

void BM_FixedFunctionCalls(benchmark::State& state) {
    for (auto _ : state)
        FixedFunctionFrame(false);
    gl().Finish();
}
BENCHMARK(BM_FixedFunctionCalls)->Unit(benchmark::kMicrosecond);

// Keeps the times by benchmark name while the usual console table is still printed, so that main
// can form ratios afterwards.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> realTime, cpuTime;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                // Adjusted times are per iteration and in the benchmark's own unit. The ratios
                // hold because the compared benchmarks are all registered in microseconds.
                realTime[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpuTime[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Frame n uses mode (firstMode + n) % 4, so 10000 frames draw each mode 2500 times, whatever the
// first one is. Restarting the emulation first separates this from the benchmarks that ran before.
unsigned CompilesOverFrames(int frames, int firstMode) {
    combiners::Stop();
    combiners::Start(Ctx->Driver());
    for (int frame = 0; frame < frames; ++frame)
        EmulatedFrame((firstMode + frame) % 4);
    gl().Finish();
    return combiners::ProgramsCompiled();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Declared before the context, and therefore destroyed after it: the context still has its
    // display while it is torn down.
    glharness::XServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    glharness::Context context(kSize, kSize);
    if (!context.Ok()) {
        std::fprintf(stderr, "%s\n", context.Failure().c_str());
        return 1;
    }
    Ctx = &context;
    const unsigned char normal[4] = {150, 140, 240, 180};
    const unsigned char colour[4] = {200, 120, 60, 255};
    Textures[0] = context.Texel(normal);
    Textures[1] = context.Texel(colour);
    context.PixelProjection();
    nvapi::Api nv = nvapi::Load();
    nv_glCombinerParameteriNV = nv.CombinerParameteriNV;
    nv_glCombinerInputNV = nv.CombinerInputNV;
    nv_glCombinerOutputNV = nv.CombinerOutputNV;
    nv_glFinalCombinerInputNV = nv.FinalCombinerInputNV;

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // A benchmark left out by a command-line filter has no entry, so its ratio is not printed.
    // count comes first because operator[] would insert a zero entry.
    auto ratio = [&](const char* a, const char* b) {
        auto& t = collector.realTime;
        auto& c = collector.cpuTime;
        if (t.count(a) && t.count(b) && t[b] > 0 && c[b] > 0)
            std::printf("%-20s / %-22s = %.2f real time, %.2f CPU time\n", a, b, t[a] / t[b],
                        c[a] / c[b]);
    };
    ratio("BM_EmulatedFrame/0", "BM_FixedFunctionFrame");
    ratio("BM_EmulatedFrame/3", "BM_FixedFunctionFrame");
    ratio("BM_EmulatedCalls", "BM_FixedFunctionCalls");

    std::printf("programs compiled over 10000 frames cycling modes 0,1,2,3: %u\n",
                CompilesOverFrames(10000, 0));
    std::printf("programs compiled over 10000 frames cycling modes 1,2,3,0: %u\n",
                CompilesOverFrames(10000, 1));
    benchmark::Shutdown();
    return 0;
}
