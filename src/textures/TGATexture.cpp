#include "textures/TGATexture.h"

#include "host/opengl/OpenGL12.h"
#include "host/api/Win32.h"
#include "textures/RunTimeError.h"
#include "textures/TgaDecode.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The run-time's outcome for a file that exists but cannot be opened.
TgaOutcome OpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return TgaOutcome::FileNotFound;
    case EMFILE:
    case ENFILE:
        return TgaOutcome::TooManyOpenFiles;
    default:
        return TgaOutcome::FileAccessDenied;
    }
}

struct StreamState {
    std::FILE* file;
    const char* name;
    std::uint64_t position;
};

std::size_t ReadStream(void* context, std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                       const std::uint8_t** bytes, bool* failed) {
    StreamState& stream = *static_cast<StreamState*>(context);
    *bytes = buffer;
    // Only the ID field is ever skipped, so the offset is small.
    if (offset != stream.position &&
        std::fseek(stream.file, static_cast<long>(offset), SEEK_SET) != 0) {
        *failed = true;
        return 0;
    }
    const std::size_t got = std::fread(buffer, 1, count, stream.file);
    stream.position = offset + got;
    if (got != count && std::ferror(stream.file)) *failed = true;
    return got;
}

// stat rather than std::filesystem: the browser's download would carry its paths and error
// strings (5 KB).
bool StreamSize(void* context, std::uint64_t* size) {
    struct stat status;
    if (stat(static_cast<StreamState*>(context)->name, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Opens, reads and decodes the file, and closes it again before anything is shown.
TgaOutcome ReadTgaFile(const char* fileName, TgaImage& image) {
    struct stat status;
    if (stat(fileName, &status) != 0 || !S_ISREG(status.st_mode)) return TgaOutcome::NoRegularFile;
    File file(std::fopen(fileName, "rb"));
    if (!file) return OpenError(errno);
    // Unbuffered, so each read goes to the file in one piece, straight into its buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    StreamState stream{file.get(), fileName, 0};
    return ReadTga({&stream, true, ReadStream, StreamSize}, image);
}

// The box the outcome calls for; the run-time's errors then end the program.
void Report(TgaOutcome outcome, const char* fileName) {
    const TgaOutcomeInfo& info = TgaOutcomeOf(outcome);
    const std::string text = TgaOutcomeText(outcome, fileName);
    MessageBoxA(nullptr, text.c_str(), info.caption,
                info.endsProgram ? MB_OK | MB_ICONERROR : MB_OK);
    if (info.endsProgram) EndProgram(1);
}

} // namespace

bool LoadTgaTexture(const char* fileName, GLuint& texture) {
    TgaImage image;
    const TgaOutcome outcome = ReadTgaFile(fileName, image);
    if (outcome != TgaOutcome::Ok) {
        Report(outcome, fileName);
        return false;
    }
    const std::uint16_t format = image.bytesPerPixel == 3 ? GL_RGB : GL_RGBA;
    texture = CreateMipmappedTexture(image.width, image.height, format, image.pixels.get());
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
