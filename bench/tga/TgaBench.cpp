// Decoding 4096 x 4096 TGA files from memory: our pipeline (as DecodeTga runs it, and as the
// loader does with its reads copied) against stb_image, with a memcpy of the same output size
// into memory already paged in as the limit. Prints MB/s of output and the ratios.
#include "textures/TgaDecode.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One test file held in memory, with the size of its decoded pixels, which all four benchmarks use
// as their measure of work.
struct Image {
    std::string name;
    Bytes file;
    std::size_t outputSize;
};

// The registered benchmarks keep pointers to these elements, so the vector must be filled and
// sorted before registration and left alone until the runs are over.
std::vector<Image> Images;

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The decoded image lives inside the loop, so allocating and freeing its pixels is part of the
// time, as it is for stb_image below.
void Ours(benchmark::State& state, const Image* image) {
    for (auto _ : state) {
        TgaImage decoded;
        if (DecodeTga(image->file.data(), image->file.size(), decoded) != TgaOutcome::Ok)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(decoded.pixels.get());
    }
    // Throughput counts output bytes, not file bytes, so compressed and uncompressed files of the
    // same dimensions can be compared.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image->outputSize));
}

// The loader's way through the same pipeline: each read copied into the pipeline's buffer, as
// the file's read does it, and the pixels exchanged in place.
struct Copied {
    const Bytes* file;
};
// Returns fewer bytes than asked for at the end of the file, and 0 beyond it: with 100 bytes, an
// offset of 90 and a count of 20 give 10. Clamping the offset first keeps the subtraction from
// wrapping.
std::size_t CopyRead(void* context, std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                     const std::uint8_t** bytes, bool*) {
    const Bytes& file = *static_cast<Copied*>(context)->file;
    const std::size_t at = std::min<std::size_t>(offset, file.size());
    const std::size_t got = std::min(count, file.size() - at);
    std::memcpy(buffer, file.data() + at, got);
    *bytes = buffer;
    return got;
}
bool CopySize(void* context, std::uint64_t* size) {
    *size = static_cast<Copied*>(context)->file->size();
    return true;
}

void AsLoaded(benchmark::State& state, const Image* image) {
    Copied copied{&image->file};
    for (auto _ : state) {
        TgaImage decoded;
        if (ReadTga({&copied, true, CopyRead, CopySize}, decoded) != TgaOutcome::Ok)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(decoded.pixels.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image->outputSize));
}

void Stb(benchmark::State& state, const Image* image) {
    for (auto _ : state) {
        int width, height, channels;
        // The last argument 0 keeps the file's channel count, so stb_image produces as many bytes
        // per pixel as the file holds.
        stbi_uc* pixels = stbi_load_from_memory(image->file.data(), int(image->file.size()), &width,
                                                &height, &channels, 0);
        if (!pixels) state.SkipWithError("refused");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image->outputSize));
}

void Memcpy(benchmark::State& state, const Image* image) {
    Bytes source(image->outputSize, 1), target(image->outputSize, 0); // both paged in
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler assume that the target is read, so the repeated identical copies
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image->outputSize));
}

// Both decoders must agree on every file before their speed means anything.
bool SameAsStb(const Image& image) {
    TgaImage ours;
    if (DecodeTga(image.file.data(), image.file.size(), ours) != TgaOutcome::Ok) return false;
    int width, height, channels;
    stbi_uc* theirs = stbi_load_from_memory(image.file.data(), int(image.file.size()), &width,
                                            &height, &channels, 0);
    // The null test comes first because a failed load may leave the dimensions unset, and the
    // dimensions are compared before memcmp so that both buffers have the length it reads.
    const bool same = theirs && width == ours.width && height == ours.height &&
                      unsigned(channels) == ours.bytesPerPixel &&
                      std::memcmp(theirs, ours.pixels.get(), image.outputSize) == 0;
    stbi_image_free(theirs);
    return same;
}

// Collects the throughput of each run under its name for main's table, and passes the runs on to
// the normal console output.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> megabytesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Failed runs carry no usable rate, and aggregates such as means are not single
            // measurements; both stay out of the table.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // The library derives this counter from SetBytesProcessed. Dividing by 1e6 makes a
            // megabyte 10^6 bytes, so 2500000000 becomes 2500.
            const auto counter = run.counters.find("bytes_per_second");
            if (counter != run.counters.end())
                megabytesPerSecond[run.benchmark_name()] = counter->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Freed output buffers stay in the heap, so neither decoder pays for fresh pages on every
    // call; the memcpy's buffers are paged in once as well.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Otherwise free could return the top of the heap to the system, and the next decode would
    // have to page it in again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-tga-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable; dir is taken
    // from it only afterwards.
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    const std::string script = std::string("sh '") + TGA_BENCH_SCRIPT + "' '" + dir.string() + "'";
    std::fprintf(stderr, "writing the images into %s ...\n", dir.c_str());
    if (std::system(script.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", script.c_str());
        return 1;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        Image image{entry.path().stem().string(), ReadFile(entry.path()), 0};
        const TgaHeader header = ReadTgaHeader(image.file.data());
        // The header gives the decoded size without decoding; SameAsStb later compares that many
        // bytes.
        image.outputSize = std::size_t(TgaImageSize(header));
        Images.push_back(std::move(image));
    }
    // The files are in memory by now, so the directory can go before anything is measured.
    std::filesystem::remove_all(dir);
    // Directory iteration has no defined order. Sorting gives a stable table, and has to come
    // before the addresses of the elements are handed out.
    std::sort(Images.begin(), Images.end(),
              [](const Image& a, const Image& b) { return a.name < b.name; });

    for (const Image& image : Images) {
        // A single mismatch ends the program before any timing.
        if (!SameAsStb(image)) {
            std::fprintf(stderr, "%s: our pixels differ from stb_image's\n", image.name.c_str());
            return 1;
        }
        // The prefix and the image name form the key that rate looks up after the runs, so the two
        // places must agree.
        benchmark::RegisterBenchmark(("ours/" + image.name).c_str(), Ours, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("loaded/" + image.name).c_str(), AsLoaded, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb_image/" + image.name).c_str(), Stb, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("memcpy/" + image.name).c_str(), Memcpy, &image)
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // A benchmark that was filtered out or failed yields 0. The table drops a row without our rate
    // and prints 0.00 for a ratio whose divisor is missing.
    const auto rate = [&](const std::string& name) {
        const auto found = collector.megabytesPerSecond.find(name);
        return found == collector.megabytesPerSecond.end() ? 0.0 : found->second;
    };
    std::printf("\n%-24s %10s %10s %10s %10s %9s %9s %9s\n", "file (4096 x 4096)", "ours MB/s",
                "loaded", "stb MB/s", "memcpy", "ours/stb", "ours/mem", "load/mem");
    for (const Image& image : Images) {
        const double ours = rate("ours/" + image.name), loaded = rate("loaded/" + image.name),
                     stb = rate("stb_image/" + image.name), copy = rate("memcpy/" + image.name);
        if (ours == 0) continue;
        std::printf("%-24s %10.0f %10.0f %10.0f %10.0f %9.2f %9.2f %9.2f\n", image.name.c_str(),
                    ours, loaded, stb, copy, stb ? ours / stb : 0.0, copy ? ours / copy : 0.0,
                    copy ? loaded / copy : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
