// maketextures: writes the demo's two textures, base.tga (colour map) and bump.tga (normal map
// with a gloss map in alpha), either procedurally or from a height-map image.
//
// Texture frame of the demo: the image row direction (t) runs along object x and the column
// direction (s) along object y, so a normal is stored as R = row component, G = column component,
// B = out of the surface, each as (n + 1) / 2 * 255. The normal map is tiled, so everything that
// feeds it is periodic over the image.

#include "HeightMap.h"
#include "SpareFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char* const Usage =
    "usage: maketextures [--height FILE [--gloss FILE] [--strength K]] [--size N] [--rle]\n"
    "                    [--out DIR]\n"
    "\n"
    "Writes base.tga (colour map) and bump.tga (normal map with a gloss map in alpha).\n"
    "Without --height both show procedural stone tiles.\n"
    "\n"
    "  --height FILE   derive the normal map from this image's luminance; it is sampled with\n"
    "                  wrap-around, as the demo tiles the normal map, and the normal map has its\n"
    "                  size\n"
    "  --gloss FILE    put this image's luminance into the normal map's alpha (default 255); an\n"
    "                  image of another size than the height map is scaled to it by nearest\n"
    "                  texel\n"
    "  --strength K    height of white in texels for --height (default 8)\n"
    "  --size N        size of the procedural maps, a power of two from 16 to 2048 (default 256)\n"
    "  --rle           write run-length encoded files\n"
    "  --out DIR       write into DIR instead of the current directory\n"
    "  --help          show this text\n"
    "\n"
    "Images: PNG, JPEG, or TGA (8-bit grey, 24- or 32-bit colour, uncompressed or run-length\n"
    "encoded), at most 16777216 pixels (4096 x 4096) and 65535 on a side. A file that is\n"
    "damaged, ends early or claims more pixels than it holds is refused.\n"
    "\n"
    "Both files are written, or neither: they are made under temporary names in DIR and put in\n"
    "place only when both are complete; after any error the tool reports, DIR is as it was.\n"
    "Interrupted (Ctrl+C, SIGTERM, SIGHUP), it removes them too; those a run that was killed\n"
    "outright left behind, the next run removes.\n";

// A refusal of the user's input or of the output folder; main prints it as one line and exits
// with status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string heightFile;
    std::string glossFile;
    double strength = 8.0;
    int size = 256;
    bool rle = false;
    fs::path outDir = ".";
    bool help = false;
};

// Pixels in R, G, B (, A) order, rows top first; the first row is the first one in the file.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c) {}
    std::uint8_t* At(int row, int col) { return &pixels[(size_t(row) * width + col) * channels]; }
    const std::uint8_t* At(int row, int col) const {
        return &pixels[(size_t(row) * width + col) * channels];
    }
};

// One float per pixel, rows top first.
struct Grid {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Grid(int w, int h) : width(w), height(h), values(size_t(w) * h) {}
    explicit Grid(Luminance&& l) : width(l.width), height(l.height), values(std::move(l.values)) {}
    float& At(int row, int col) { return values[size_t(row) * width + col]; }
    float Wrapped(int row, int col) const {
        row = (row % height + height) % height;
        col = (col % width + width) % width;
        return values[size_t(row) * width + col];
    }
};

// ---------------------------------------------------------------------------------------------
// Command line

double ParseNumber(const std::string& option, const std::string& text) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(value))
        throw InputError(option + " needs a number, not '" + text + "'");
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw InputError("option " + arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--height") {
            options.heightFile = value();
        } else if (arg == "--gloss") {
            options.glossFile = value();
        } else if (arg == "--strength") {
            options.strength = ParseNumber(arg, value());
            if (options.strength <= 0 || options.strength > 1000)
                throw InputError("--strength must be above 0 and at most 1000");
        } else if (arg == "--size") {
            const std::string text = value();
            const double size = ParseNumber(arg, text);
            const int n = int(size);
            if (size != n || n < 16 || n > 2048 || (n & (n - 1)) != 0)
                throw InputError("--size must be a power of two from 16 to 2048, not '" + text +
                                 "'");
            options.size = n;
        } else if (arg == "--rle") {
            options.rle = true;
        } else if (arg == "--out") {
            options.outDir = value();
        } else {
            throw InputError("unknown option '" + arg + "' (try --help)");
        }
    }
    if (!options.glossFile.empty() && options.heightFile.empty())
        throw InputError("--gloss needs --height");
    return options;
}

// ---------------------------------------------------------------------------------------------
// Input images

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The whole file, read up to one byte past the largest one taken, so that its size is what was
// read and not what the file system said before.
std::vector<std::uint8_t> ReadImageFile(const std::string& what, const std::string& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        throw InputError(what + " image '" + file + "' not found");
    File stream(std::fopen(file.c_str(), "rb"));
    if (!stream)
        throw InputError("cannot open " + what + " image '" + file + "': " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream.get())) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > MaxHeightMapFileBytes)
            throw InputError(what + " image '" + file + "' is larger than " +
                             std::to_string(MaxHeightMapFileBytes >> 20) + " MiB");
    }
    if (std::ferror(stream.get()))
        throw InputError("cannot read " + what + " image '" + file + "': " + std::strerror(errno));
    return bytes;
}

// Luminance of an image file scaled to 0 ... 1; 16-bit PNGs keep their precision.
Grid LoadLuminance(const std::string& what, const std::string& file) {
    const std::vector<std::uint8_t> bytes = ReadImageFile(what, file);
    Luminance luminance;
    const std::string refused =
        DecodeHeightMap(bytes.data(), bytes.size(), MaxHeightMapPixels, luminance);
    if (!refused.empty())
        throw InputError("cannot read " + what + " image '" + file + "': " + refused);
    return Grid(std::move(luminance));
}

// ---------------------------------------------------------------------------------------------
// Periodic noise. Own hash and no library random numbers, so every platform writes the same
// textures for the same arguments.

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = seed ^ (x * 0x8da6b343u) ^ (y * 0xd8163841u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double Random01(int x, int y, std::uint32_t seed) {
    return Hash(std::uint32_t(x), std::uint32_t(y), seed) / 4294967296.0;
}

double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double Fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}
double SmoothStep(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
int Wrap(int i, int period) {
    return (i % period + period) % period;
}

// Value noise in 0 ... 1 on a lattice that repeats every `period` cells.
double ValueNoise(double x, double y, int period, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    auto at = [&](int i, int j) { return Random01(Wrap(i, period), Wrap(j, period), seed); };
    return Lerp(Lerp(at(ix, iy), at(ix + 1, iy), tx), Lerp(at(ix, iy + 1), at(ix + 1, iy + 1), tx),
                ty);
}

// Fractal noise in about -1 ... 1 over coordinates that repeat every 1.0 (times `repeats`);
// the coarsest octave has `cells` lattice cells per repeat.
double Fbm(double u, double v, int cells, int octaves, std::uint32_t seed, int repeats = 1) {
    double sum = 0, amplitude = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        const int n = cells << o;
        sum += amplitude * (2 * ValueNoise(u * n, v * n, n * repeats, seed + 977u * o) - 1);
        total += amplitude;
        amplitude *= 0.5;
    }
    return sum / total;
}

// ---------------------------------------------------------------------------------------------
// Procedural tiles. Coordinates (u, v) along rows and columns are in units of the normal map's
// repeat, which holds TilesPerRepeat x TilesPerRepeat tiles; the colour map spans RepeatsOverBase
// repeats so its tiles sit under those of the normal map.

constexpr int TilesPerRepeat = 2;
constexpr int RepeatsOverBase = 3;
constexpr double GroutWidth = 0.04; // in tile widths
constexpr double BevelWidth = 0.12; // in tile widths
constexpr double CornerRadius = 0.06;
constexpr std::uint32_t Seed = 0x5eed1234u;

struct TileSample {
    int tileRow = 0, tileCol = 0; // tile index, counted over the whole coordinate range
    double a = 0, b = 0;          // position inside the tile, -0.5 ... 0.5
    double inset = 0;             // distance inside the tile's edge in tile widths, <0 in grout
    double face = 0;              // 0 at the tile's edge rising to 1 where the bevel ends
};

TileSample SampleTiles(double u, double v) {
    TileSample s;
    const double tu = u * TilesPerRepeat, tv = v * TilesPerRepeat;
    s.tileRow = int(std::floor(tu));
    s.tileCol = int(std::floor(tv));
    s.a = tu - s.tileRow - 0.5;
    s.b = tv - s.tileCol - 0.5;
    // Signed distance to a rounded square that leaves half the grout on each side.
    const double half = 0.5 - GroutWidth / 2 - CornerRadius;
    const double qa = std::abs(s.a) - half, qb = std::abs(s.b) - half;
    const double outside = std::hypot(std::max(qa, 0.0), std::max(qb, 0.0));
    s.inset = CornerRadius - outside - std::min(std::max(qa, qb), 0.0);
    const double x = Clamp01(s.inset / BevelWidth);
    s.face = x * (2 - x); // round shoulder on top, steep foot at the grout
    return s;
}

// Height in repeat units at (u, v) of the normal map.
double TileHeight(double u, double v) {
    const TileSample s = SampleTiles(u, v);
    const int row = Wrap(s.tileRow, TilesPerRepeat), col = Wrap(s.tileCol, TilesPerRepeat);
    const double tile = 1.0 / TilesPerRepeat;
    const double bevelHeight = 0.055 * tile;
    // Each tile lies a little askew and bulges slightly, as hand-laid tiles do.
    const double tiltA = (Random01(row, col, Seed + 1) - 0.5) * 0.05;
    const double tiltB = (Random01(row, col, Seed + 2) - 0.5) * 0.05;
    const double bulge = 0.05 * (0.5 - 2 * (s.a * s.a + s.b * s.b));
    const double ripple = 0.007 * Fbm(u, v, 6, 4, Seed + 3);
    const double faceHeight = bevelHeight + (tiltA * s.a + tiltB * s.b + bulge + ripple) * tile;
    const double grout = 0.002 * tile * Fbm(u, v, 48, 2, Seed + 4);
    return Lerp(grout, faceHeight, s.face);
}

// Gloss 0 ... 1: polished faces, a little worn in places, matt grout.
double TileGloss(double u, double v) {
    const TileSample s = SampleTiles(u, v);
    const int row = Wrap(s.tileRow, TilesPerRepeat), col = Wrap(s.tileCol, TilesPerRepeat);
    const double polish = 0.78 + 0.14 * Random01(row, col, Seed + 5);
    const double wear = 0.25 * SmoothStep(0.1, 0.7, Fbm(u, v, 4, 4, Seed + 6));
    const double face = Clamp01(polish - wear + 0.05 * Fbm(u, v, 16, 2, Seed + 7));
    return Lerp(0.10, face, s.face * s.face);
}

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb x, Rgb y, double t) {
    return {Lerp(x.r, y.r, t), Lerp(x.g, y.g, t), Lerp(x.b, y.b, t)};
}
Rgb Scale(Rgb c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// Colour at (u, v) in normal-map repeat units, 0 ... RepeatsOverBase: warm marbled stone, every
// tile its own shade, in pale grout.
Rgb TileColour(double u, double v) {
    const TileSample s = SampleTiles(u, v);
    const std::uint32_t seed = Seed + 100;
    const int repeats = RepeatsOverBase;
    const double x = u / repeats, y = v / repeats; // 0 ... 1 over the whole map
    const Rgb terracotta{0.82, 0.46, 0.29}, sienna{0.86, 0.57, 0.38}, sand{0.92, 0.76, 0.55};
    const double pick = Random01(s.tileRow, s.tileCol, seed);
    Rgb stone = pick < 0.5 ? Mix(terracotta, sienna, pick * 2) : Mix(sienna, sand, pick * 2 - 1);
    stone = Scale(stone, 0.93 + 0.12 * Random01(s.tileRow, s.tileCol, seed + 1));
    stone = Scale(stone, 1 + 0.07 * Fbm(x, y, 12, 4, seed + 2));

    // Veins: the zero crossings of a strongly warped wave, a different one on every tile, fading
    // in and out along their length.
    const double angle = 2 * std::numbers::pi * Random01(s.tileRow, s.tileCol, seed + 3);
    const double warp = 3.5 * Fbm(x, y, 5, 5, seed + 4);
    const double wave = std::sin((std::cos(angle) * s.a + std::sin(angle) * s.b) * 5.0 + warp);
    const double strength = SmoothStep(-0.2, 0.5, Fbm(x, y, 8, 3, seed + 5));
    const double vein = std::pow(1 - std::abs(wave), 14.0) * strength;
    const double haze = std::pow(1 - std::abs(wave), 3.0) * strength;
    stone = Mix(stone, Rgb{0.96, 0.88, 0.76}, 0.18 * haze + 0.5 * vein);

    const double speck = Fbm(x, y, 160, 1, seed + 6);
    const Rgb grout = Scale(Rgb{0.76, 0.71, 0.64}, 1 + 0.08 * speck);
    const Rgb colour = Mix(grout, stone, SmoothStep(0.0, 0.5, s.face));
    // The grout darkens a little towards the foot of the bevel.
    return Scale(colour, 0.88 + 0.12 * SmoothStep(-GroutWidth, 0.0, s.inset));
}

std::uint8_t ToByte(double v) {
    return std::uint8_t(std::lround(Clamp01(v) * 255));
}

Image MakeBase(int size) {
    Image image(size, size, 3);
    const double step = double(RepeatsOverBase) / size;
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            const Rgb c = TileColour((row + 0.5) * step, (col + 0.5) * step);
            std::uint8_t* p = image.At(row, col);
            p[0] = ToByte(c.r);
            p[1] = ToByte(c.g);
            p[2] = ToByte(c.b);
        }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Normal map

// `height` in texels; the Sobel gradient wraps around the edges like the tiled texture does.
Image MakeNormalMap(const Grid& height, const Grid& gloss) {
    Image image(height.width, height.height, 4);
    auto encode = [](double n) { return std::uint8_t(std::lround((n + 1) / 2 * 255)); };
    for (int r = 0; r < height.height; ++r)
        for (int c = 0; c < height.width; ++c) {
            auto h = [&](int dr, int dc) { return double(height.Wrapped(r + dr, c + dc)); };
            const double dRow =
                (h(1, -1) + 2 * h(1, 0) + h(1, 1) - h(-1, -1) - 2 * h(-1, 0) - h(-1, 1)) / 8;
            const double dCol =
                (h(-1, 1) + 2 * h(0, 1) + h(1, 1) - h(-1, -1) - 2 * h(0, -1) - h(1, -1)) / 8;
            const double length = std::sqrt(dRow * dRow + dCol * dCol + 1);
            // Gloss maps of another size are scaled to this one by nearest texel.
            const int gr = int(std::int64_t(r) * gloss.height / height.height);
            const int gc = int(std::int64_t(c) * gloss.width / height.width);
            std::uint8_t* p = image.At(r, c);
            p[0] = encode(-dRow / length);
            p[1] = encode(-dCol / length);
            p[2] = encode(1 / length);
            p[3] = ToByte(gloss.Wrapped(gr, gc));
        }
    return image;
}

Image MakeProceduralBump(int size) {
    Grid height(size, size), gloss(size, size);
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            const double u = (row + 0.5) / size, v = (col + 0.5) / size;
            height.At(row, col) = float(TileHeight(u, v) * size);
            gloss.At(row, col) = float(TileGloss(u, v));
        }
    return MakeNormalMap(height, gloss);
}

Image MakeBumpFromHeight(const Options& options) {
    Grid height = LoadLuminance("height", options.heightFile);
    Grid gloss(1, 1);
    gloss.values[0] = 1;
    if (!options.glossFile.empty()) gloss = LoadLuminance("gloss", options.glossFile);
    for (float& h : height.values)
        h = float(h * options.strength);
    return MakeNormalMap(height, gloss);
}

// ---------------------------------------------------------------------------------------------
// TGA output

void PutPixel(std::vector<std::uint8_t>& out, const std::uint8_t* p, int channels) {
    out.push_back(p[2]); // TGA stores B, G, R (, A)
    out.push_back(p[1]);
    out.push_back(p[0]);
    if (channels == 4) out.push_back(p[3]);
}

// Run-length packets of at most 128 pixels, never crossing a row so that every reader copes.
void PutRleRow(std::vector<std::uint8_t>& out, const Image& image, int row) {
    const int width = image.width, channels = image.channels;
    auto same = [&](int a, int b) {
        return std::equal(image.At(row, a), image.At(row, a) + channels, image.At(row, b));
    };
    int col = 0;
    while (col < width) {
        int run = 1;
        while (col + run < width && run < 128 && same(col, col + run))
            ++run;
        if (run > 1) {
            out.push_back(std::uint8_t(0x80 | (run - 1)));
            PutPixel(out, image.At(row, col), channels);
            col += run;
            continue;
        }
        // Literal pixels up to the next pair of equal ones.
        int count = 1;
        while (col + count < width && count < 128 &&
               !(col + count + 1 < width && same(col + count, col + count + 1)))
            ++count;
        out.push_back(std::uint8_t(count - 1));
        for (int i = 0; i < count; ++i)
            PutPixel(out, image.At(row, col + i), channels);
        col += count;
    }
}

std::vector<std::uint8_t> EncodeTga(const Image& image, bool rle) {
    const int depth = image.channels * 8;
    std::vector<std::uint8_t> out(18, 0);
    out[2] = rle ? 10 : 2;
    out[12] = std::uint8_t(image.width & 0xff);
    out[13] = std::uint8_t(image.width >> 8);
    out[14] = std::uint8_t(image.height & 0xff);
    out[15] = std::uint8_t(image.height >> 8);
    out[16] = std::uint8_t(depth);
    // The demo takes rows in file order, the first as the top; say so for other viewers.
    out[17] = std::uint8_t(0x20 | (image.channels == 4 ? 8 : 0));
    out.reserve(18 + image.pixels.size() + image.pixels.size() / 64);
    for (int row = 0; row < image.height; ++row) {
        if (rle) {
            PutRleRow(out, image, row);
        } else {
            for (int col = 0; col < image.width; ++col)
                PutPixel(out, image.At(row, col), image.channels);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// All or nothing

#ifdef _WIN32
constexpr int BinaryFile = O_BINARY;
int SyncFile(int descriptor) {
    return _commit(descriptor);
}
void SyncFolder(const fs::path&) {} // NTFS orders its own metadata
#else
constexpr int BinaryFile = 0;
int SyncFile(int descriptor) {
    return fsync(descriptor);
}
void SyncFolder(const fs::path& dir) {
    const int descriptor = open(dir.c_str(), O_RDONLY);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}
#endif

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// `bytes` in a new file beside `target`, on the disk before this returns; its name.
fs::path WriteTemporary(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    fs::path name;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        name = spares::Name(target, "new", attempt);
        const spares::Held held;
        descriptor = open(name.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | BinaryFile, 0666);
        if (descriptor >= 0) spares::Made(name);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0)
        throw InputError("cannot write '" + target.string() + "': " + ErrorText(errno));
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1 << 20);
        const auto wrote = write(descriptor, bytes.data() + done, static_cast<unsigned>(chunk));
        if (wrote > 0)
            done += std::size_t(wrote);
        else if (wrote == 0 || errno != EINTR)
            error = wrote == 0 ? EIO : errno;
    }
    if (error == 0 && SyncFile(descriptor) != 0) error = errno;
    if (close(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) {
        const spares::Held held;
        std::error_code ignored;
        fs::remove(name, ignored);
        spares::Gone(name);
        throw InputError("cannot write '" + target.string() + "': " + ErrorText(error));
    }
    return name;
}

// A second name for the file at `target` (a hard link, or a copy where links are refused; a
// symbolic link is copied as a link), from which it can be put back; empty if there is none.
fs::path KeepOld(const fs::path& target) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = spares::Name(target, "old", attempt);
        if (fs::exists(fs::symlink_status(name, error))) continue;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(target, name, error);
        } else {
            fs::create_hard_link(target, name, error);
            if (error) fs::copy_file(target, name, error);
        }
        if (!error) {
            spares::Made(name);
            return name;
        }
        break;
    }
    throw InputError("cannot keep the previous '" + target.string() +
                     "' while replacing it: " + error.message());
}

struct Replacement {
    fs::path target, temporary, old;
    bool replaced = false;
};

// Undoes the replacements made so far, newest first, and removes every spare name; what cannot
// be put back is named in the text returned.
std::string Restore(std::vector<Replacement>& replacements) {
    const spares::Held held;
    std::string lost;
    std::error_code error;
    for (auto r = replacements.rbegin(); r != replacements.rend(); ++r) {
        if (r->replaced) {
            if (r->old.empty())
                fs::remove(r->target, error);
            else
                fs::rename(r->old, r->target, error);
            if (error) {
                lost += "; the previous '" + r->target.string() + "' could not be put back (" +
                        error.message() + ") and is kept as '" + r->old.string() + "'";
                spares::Gone(r->old); // not the interruption's to remove
                r->old.clear();
            }
        }
        std::error_code ignored;
        fs::remove(r->temporary, ignored);
        spares::Gone(r->temporary);
        if (!r->old.empty()) fs::remove(r->old, ignored);
        spares::Gone(r->old);
    }
    return lost;
}

struct OutputFile {
    std::string name;
    const Image* image;
};

// Both files are written under spare names in `dir` and flushed to disk; only then does each
// go to its own name (a rename, so no reader ever sees half a file). The files they replace
// stay reachable under spare names until the last rename has worked; any failure puts them
// back, removes the new ones and leaves `dir` as it was. Between the two renames a reader may
// see a new file beside an old one, and a crash there leaves that pair (with the old file kept
// under its spare name). An interruption while the new files are written removes them; one
// that comes while the pair is swapped waits until it is.
void WriteFiles(const fs::path& dir, const std::vector<OutputFile>& files, bool rle) {
    std::vector<std::string> names;
    for (const OutputFile& file : files)
        names.push_back(file.name);
    spares::RemoveOnInterrupt();
    spares::RemoveStale(dir, names);
    std::vector<Replacement> replacements;
    std::optional<spares::Held> swapping; // until the pair is swapped or put back
    try {
        for (const OutputFile& file : files) {
            Replacement r;
            r.target = dir / file.name;
            r.temporary = WriteTemporary(r.target, EncodeTga(*file.image, rle));
            replacements.push_back(r);
        }
        swapping.emplace();
        for (Replacement& r : replacements)
            r.old = KeepOld(r.target);
        for (Replacement& r : replacements) {
            std::error_code error;
            fs::rename(r.temporary, r.target, error);
            if (error)
                throw InputError("cannot write '" + r.target.string() + "': " + error.message());
            spares::Gone(r.temporary);
            r.replaced = true;
        }
    } catch (const InputError& e) {
        const std::string lost = Restore(replacements);
        SyncFolder(dir);
        throw InputError(e.what() + lost);
    } catch (...) {
        Restore(replacements);
        throw;
    }
    for (Replacement& r : replacements) {
        std::error_code ignored;
        if (!r.old.empty()) fs::remove(r.old, ignored);
        spares::Gone(r.old);
    }
    SyncFolder(dir);
}

int Run(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    std::error_code error;
    if (!fs::is_directory(options.outDir, error))
        throw InputError("output folder '" + options.outDir.string() + "' does not exist");

    Image bump =
        options.heightFile.empty() ? MakeProceduralBump(options.size) : MakeBumpFromHeight(options);
    Image base = MakeBase(options.size);
    WriteFiles(options.outDir, {{"base.tga", &base}, {"bump.tga", &bump}}, options.rle);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "maketextures: %s\n", e.what());
    }
    return 2;
}
