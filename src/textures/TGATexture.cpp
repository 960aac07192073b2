#include "textures/TGATexture.h"

#include "host/opengl/OpenGL12.h"
#include "textures/RunTimeError.h"
#include "textures/TgaDecode.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>

namespace {

constexpr const char* OutOfMemoryText = "Out of memory";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The run-time's words for a file that exists but cannot be opened.
const char* OpenErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "File not found";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    default:
        return "File access denied";
    }
}

bool FitsInMemory(std::uint64_t bytes) {
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t))
        return bytes <= std::numeric_limits<std::size_t>::max();
    return true;
}

struct ReadResult {
    TgaStatus status = TgaStatus::Ok;
    const char* runTimeError = nullptr; // what ends the program, when set
};

ReadResult RunTimeError(const char* text) {
    return {TgaStatus::Ok, text};
}

// Opens, reads and decodes the file, and closes it again before anything is shown. Two reads:
// the header, then the pixel data (uncompressed) or the whole rest of the file (run-length).
ReadResult ReadTgaFile(const char* fileName, TgaHeader& header,
                       std::unique_ptr<std::uint8_t[]>& image) {
    File file(std::fopen(fileName, "rb"));
    if (!file) return RunTimeError(OpenErrorText(errno));
    // Unbuffered, so each read below goes to the file in one piece, straight into its buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    std::uint8_t bytes[TgaHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
        return RunTimeError(std::ferror(file.get()) ? "Disk read error"
                                                    : "Read beyond end of file");
    header = ReadTgaHeader(bytes);

    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(fileName, error);
    if (error) return RunTimeError("Disk read error");
    const std::uint64_t dataSize = fileSize > TgaHeaderSize ? fileSize - TgaHeaderSize : 0;
    if (const TgaStatus status = CheckTgaHeader(header, dataSize); status != TgaStatus::Ok)
        return {status};

    const std::uint64_t imageSize = TgaImageSize(header);
    if (!FitsInMemory(imageSize)) return RunTimeError(OutOfMemoryText);
    image.reset(new (std::nothrow) std::uint8_t[imageSize]);
    if (!image) return RunTimeError(OutOfMemoryText);
    // The image fits in memory, so its pixel count does too.
    const std::size_t pixels = static_cast<std::size_t>(TgaPixelCount(header));
    const unsigned bytesPerPixel = TgaBytesPerPixel(header);

    if (header.imageType == TgaUncompressed) {
        if (header.idLength != 0 && std::fseek(file.get(), header.idLength, SEEK_CUR) != 0)
            return RunTimeError("Disk read error");
        const std::size_t size = static_cast<std::size_t>(imageSize);
        if (std::fread(image.get(), 1, size, file.get()) != size)
            return std::ferror(file.get()) ? RunTimeError("Disk read error")
                                           : ReadResult{TgaStatus::ShortData};
        SwapRedBlue(image.get(), image.get(), pixels, bytesPerPixel);
        return {};
    }

    if (!FitsInMemory(dataSize)) return RunTimeError(OutOfMemoryText);
    const std::size_t size = static_cast<std::size_t>(dataSize);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
    if (!data) return RunTimeError(OutOfMemoryText);
    if (std::fread(data.get(), 1, size, file.get()) != size)
        return std::ferror(file.get()) ? RunTimeError("Disk read error")
                                       : ReadResult{TgaStatus::ShortData};
    if (!DecodeTgaRunLength(data.get() + header.idLength, size - header.idLength, image.get(),
                            pixels, bytesPerPixel))
        return {TgaStatus::ShortData};
    return {};
}

void ShowFileError(const char* fileName, const std::string& before, const char* after) {
    const std::string text = before + '"' + fileName + '"' + after;
    MessageBoxA(nullptr, text.c_str(), "TGA File Error", MB_OK);
}

} // namespace

bool LoadTgaTexture(const char* fileName, GLuint& texture) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error)) {
        const std::string text = std::string("File not found  - ") + fileName;
        MessageBoxA(nullptr, text.c_str(), "TGA Texture", MB_OK);
        return false;
    }

    TgaHeader header{};
    std::unique_ptr<std::uint8_t[]> image;
    const ReadResult result = ReadTgaFile(fileName, header, image);
    if (result.runTimeError) {
        ReportRunTimeError(result.runTimeError);
        return false;
    }
    switch (result.status) {
    case TgaStatus::Ok:
        break;
    case TgaStatus::NotTrueColor:
        ShowFileError(fileName, "Couldn't load ", ". Only 24 and 32bit TGA supported.");
        return false;
    case TgaStatus::ColorMapped:
        ShowFileError(fileName, "Couldn't load ", ". Colormapped TGA files not supported.");
        return false;
    case TgaStatus::UnsupportedDepth:
        ShowFileError(fileName, "Couldn't load ", ". Only 24 and 32 bit TGA files supported.");
        return false;
    case TgaStatus::ShortData:
        ShowFileError(fileName, "Couldn't read file ", ".");
        return false;
    case TgaStatus::ShortHeader: // reading the file reports these as run-time errors
    case TgaStatus::OutOfMemory:
        return false;
    }

    const std::uint16_t format = TgaBytesPerPixel(header) == 3 ? GL_RGB : GL_RGBA;
    texture = CreateMipmappedTexture(header.width, header.height, format, image.get());
    return true;
}

GLuint CreateMipmappedTexture(std::uint16_t width, std::uint16_t height, std::uint16_t format,
                              const std::uint8_t* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows are tightly packed; the default alignment of 4 would skew odd-width RGB images.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint internalFormat = format == GL_RGBA ? static_cast<GLint>(GL_RGBA) : 3;
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, format, GL_UNSIGNED_BYTE,
                      pixels);
    return name;
}
