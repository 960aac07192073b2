// PNG through libpng and JPEG through libjpeg(-turbo), from memory. Both report errors by a
// callback that must not return; here it jumps back (longjmp) to a guard that holds nothing,
// over a reader whose locals have no destructors at any library call, so the jump skips none.
// Whatever must outlive a failure lives in a job record owned by the caller.
#include "HeightMapFormats.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// ---------------------------------------------------------------------------------------------
// PNG

struct PngJob {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::uint64_t maxPixels;
    Luminance* out;
    std::vector<std::uint8_t> rows;
    std::string refused; // set by the tool's own checks
    char error[200];     // set by libpng's error callback
};

void OnPngError(png_structp png, png_const_charp message) {
    PngJob& job = *static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job.error, sizeof job.error, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are about ancillary chunks the tool does not use; the pixels are checked anyway.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep target, std::size_t count) {
    PngJob& job = *static_cast<PngJob*>(png_get_io_ptr(png));
    if (job.size - job.at < count) png_error(png, "the file ends early");
    std::memcpy(target, job.data + job.at, count);
    job.at += count;
}

// One row of 8- or 16-bit (big-endian) samples, 1 (grey) or 3 (R, G, B) per pixel.
void PutPngRow(PngJob& job, int row, const std::uint8_t* samples, int depth, int channels) {
    auto sample = [&](std::size_t i) -> unsigned {
        return depth == 16 ? unsigned(samples[2 * i] << 8 | samples[2 * i + 1]) : samples[i] * 257u;
    };
    Luminance& out = *job.out;
    float* target = &out.values[std::size_t(row) * out.width];
    for (std::size_t col = 0; col < std::size_t(out.width); ++col)
        target[col] = channels == 1 ? GreyLuminance(sample(col))
                                    : ColourLuminance(sample(3 * col), sample(3 * col + 1),
                                                      sample(3 * col + 2));
}

// False on failure, with job.refused saying why; libpng's own errors jump out of it. Kept out
// of line, so that its locals are never the guard's.
[[gnu::noinline]] bool ReadPng(png_structp png, png_infop info, PngJob& job) {
    // No ancillary chunk (text, colour profiles, ...) is read at all: a height needs none, and
    // libpng would allocate what such a chunk's length says, however large, with a warning.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // libpng's own limits as a second line behind the tool's: sides, and the memory and
    // number of the chunks it keeps.
    png_set_user_limits(png, MaxHeightMapSide, MaxHeightMapSide);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 1u << 22);
    png_set_read_fn(png, &job, ReadPngBytes);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Deflate packs at most 1032 bytes into one, so a file cannot hold more filtered rows than
    // that: a lying header ends here, before the rows are allocated.
    const std::uint64_t filtered =
        std::uint64_t(height) *
        (1 + (std::uint64_t(width) * png_get_channels(png, info) * depth + 7) / 8);
    if (filtered > std::uint64_t(job.size) * 1032) {
        job.refused = "it declares " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, more than its " + std::to_string(job.size) + " bytes can hold";
        return false;
    }
    job.refused = CheckDeclaredSize(width, height, job.maxPixels);
    if (!job.refused.empty()) return false;

    // Everything to 8 or 16 bits of grey or R, G, B; transparency and gamma play no part in a
    // height.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const int outDepth = png_get_bit_depth(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);

    StartLuminance(*job.out, width, height);
    // An interlaced image is complete only after its last pass, so it needs all its rows;
    // otherwise one row at a time.
    job.rows.resize(rowBytes * (passes > 1 ? height : 1));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < height; ++row) {
            std::uint8_t* bytes = job.rows.data() + (passes > 1 ? row * rowBytes : 0);
            png_read_row(png, bytes, nullptr);
            if (pass == passes - 1) PutPngRow(job, int(row), bytes, outDepth, channels);
        }
    // What follows the image data (the end chunk, text) is not needed.
    return true;
}

// False on failure, with job.error or job.refused saying why.
bool RunPng(png_structp png, png_infop info, PngJob& job) {
    if (setjmp(png_jmpbuf(png))) return false;
    return ReadPng(png, info, job);
}

// ---------------------------------------------------------------------------------------------
// JPEG

// A scan's entropy coding reaching for a table that was never defined meets one of these in
// the table's place: libjpeg-turbo would otherwise supply the standard tables (as motion-JPEG
// frames expect) and decode a file that does not say how it is coded. Two codes of length one
// leave no room for the all-ones code, so the library refuses the table as bogus.
constexpr UINT8 UndefinedTableBits[17] = {0, 2};

struct JpegErrors {
    jpeg_error_mgr manager; // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct JpegJob {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t maxPixels;
    Luminance* out;
    std::vector<std::uint8_t> row;
    std::string refused;
};

// Longer series of scans than any encoder writes are refused: each scan may run over the whole
// image again.
constexpr int MaxJpegScans = 500;

bool IsUndefinedTable(const JHUFF_TBL* table) {
    return table && std::memcmp(table->bits, UndefinedTableBits, sizeof UndefinedTableBits) == 0;
}

// Whether the scan being started names a slot still holding a stand-in. The scan header's
// table numbers are checked only when its tables are built, so they may be out of range here.
bool ScanUsesUndefinedTable(j_decompress_ptr info) {
    auto undefined = [](JHUFF_TBL* const* slots, int number) {
        return number >= 0 && number < NUM_HUFF_TBLS && IsUndefinedTable(slots[number]);
    };
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = info->cur_comp_info[i];
        if (component && (undefined(info->dc_huff_tbl_ptrs, component->dc_tbl_no) ||
                          undefined(info->ac_huff_tbl_ptrs, component->ac_tbl_no)))
            return true;
    }
    return false;
}

[[noreturn]] void FailJpeg(j_common_ptr common) {
    JpegErrors& errors = *reinterpret_cast<JpegErrors*>(common->err);
    if (errors.manager.msg_code == JERR_BAD_HUFF_TABLE && common->is_decompressor &&
        ScanUsesUndefinedTable(reinterpret_cast<j_decompress_ptr>(common)))
        std::snprintf(errors.message, sizeof errors.message,
                      "a scan uses a Huffman table the file does not define");
    else
        (*errors.manager.format_message)(common, errors.message);
    std::longjmp(errors.jump, 1);
}

// Warnings (level -1) mean corrupt data that the library would paper over with made-up
// pixels, so they end the decoding too; unknown version numbers in metadata are let through.
// Trace messages (levels 0 and up) are not shown.
void OnJpegMessage(j_common_ptr common, int level) {
    const int code = common->err->msg_code;
    if (level < 0 && code != JWRN_ADOBE_XFORM && code != JWRN_JFIF_MAJOR) FailJpeg(common);
}

void OnJpegProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > MaxJpegScans) {
        JpegErrors& errors = *reinterpret_cast<JpegErrors*>(common->err);
        std::snprintf(errors.message, sizeof errors.message, "more than %d scans", MaxJpegScans);
        std::longjmp(errors.jump, 1);
    }
}

void PutJpegRow(JpegJob& job, int row) {
    Luminance& out = *job.out;
    const std::uint8_t* p = job.row.data();
    float* target = &out.values[std::size_t(row) * out.width];
    const J_COLOR_SPACE space = job.info.out_color_space;
    for (int col = 0; col < out.width; ++col) {
        if (space == JCS_GRAYSCALE) {
            target[col] = GreyLuminance(p[0] * 257u);
            p += 1;
        } else if (space == JCS_RGB) {
            target[col] = ColourLuminance(p[0] * 257u, p[1] * 257u, p[2] * 257u);
            p += 3;
        } else {
            // Adobe's inverted CMYK: each colour is its ink times the black, over 255.
            target[col] = ColourLuminance(p[0] * p[3] * 257u / 255, p[1] * p[3] * 257u / 255,
                                          p[2] * p[3] * 257u / 255);
            p += 4;
        }
    }
}

// False on failure, with job.refused saying why; libjpeg's own errors jump out of it.
[[gnu::noinline]] bool ReadJpeg(JpegJob& job) {
    jpeg_create_decompress(&job.info);
    job.info.progress = &job.progress;
    jpeg_mem_src(&job.info, job.data, static_cast<unsigned long>(job.size));
    jpeg_read_header(&job.info, TRUE);

    const std::uint64_t width = job.info.image_width, height = job.info.image_height;
    if (!job.info.arith_code) {
        // Every block of a Huffman-coded scan takes at least one bit.
        std::uint64_t blocks = 0;
        for (int i = 0; i < job.info.num_components; ++i)
            blocks += std::uint64_t(job.info.comp_info[i].width_in_blocks) *
                      job.info.comp_info[i].height_in_blocks;
        if (blocks > std::uint64_t(job.size) * 8) {
            job.refused = "it declares " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, more than its " + std::to_string(job.size) + " bytes can hold";
            return false;
        }
        for (int i = 0; i < NUM_HUFF_TBLS; ++i)
            for (JHUFF_TBL** slot : {&job.info.dc_huff_tbl_ptrs[i], &job.info.ac_huff_tbl_ptrs[i]})
                if (!*slot) {
                    *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&job.info));
                    std::memcpy((*slot)->bits, UndefinedTableBits, sizeof UndefinedTableBits);
                    std::memset((*slot)->huffval, 0, sizeof(*slot)->huffval);
                }
    }
    job.refused = CheckDeclaredSize(width, height, job.maxPixels);
    if (!job.refused.empty()) return false;

    switch (job.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
        // The Y channel is the luminance already.
        job.info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
        job.info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        job.info.out_color_space = JCS_CMYK;
        break;
    default:
        job.refused = "a JPEG image of " + std::to_string(job.info.num_components) +
                      " components in no colour space the tool knows";
        return false;
    }
    // The image buffers libjpeg may allocate, bounded (the largest map needs about 130 MB).
    job.info.mem->max_memory_to_use = 512L << 20;
    jpeg_start_decompress(&job.info);

    StartLuminance(*job.out, job.info.output_width, job.info.output_height);
    job.row.resize(std::size_t(job.info.output_width) * job.info.output_components);
    while (job.info.output_scanline < job.info.output_height) {
        const int row = int(job.info.output_scanline);
        JSAMPROW rows[1] = {job.row.data()};
        if (jpeg_read_scanlines(&job.info, rows, 1) != 1) {
            job.refused = "the image data ends early";
            return false;
        }
        PutJpegRow(job, row);
    }
    // What follows the last scan is not needed.
    return true;
}

// False on failure, with job.errors.message or job.refused saying why.
bool RunJpeg(JpegJob& job) {
    if (setjmp(job.errors.jump)) return false;
    return ReadJpeg(job);
}

} // namespace

std::string DecodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                      Luminance& out) {
    PngJob job{data, size, 0, maxPixels, &out, {}, {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    bool ok = false;
    try {
        ok = RunPng(png, info, job);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) return {};
    if (!job.refused.empty()) return job.refused;
    return "invalid PNG data: " + std::string(job.error);
}

std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                       Luminance& out) {
    JpegJob job{};
    job.data = data;
    job.size = size;
    job.maxPixels = maxPixels;
    job.out = &out;
    job.info.err = jpeg_std_error(&job.errors.manager);
    job.errors.manager.error_exit = FailJpeg;
    job.errors.manager.emit_message = OnJpegMessage;
    job.progress.progress_monitor = OnJpegProgress;
    bool ok = false;
    try {
        ok = RunJpeg(job);
    } catch (...) {
        jpeg_destroy_decompress(&job.info);
        throw;
    }
    jpeg_destroy_decompress(&job.info);
    if (ok) return {};
    if (!job.refused.empty()) return job.refused;
    return "invalid JPEG data: " + std::string(job.errors.message);
}
