// Small TGA files built byte by byte, and a scratch directory to put them in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tgatest {

using Bytes = std::vector<std::uint8_t>;

// An 18-byte header followed by `data` verbatim (ID field included, if any).
inline Bytes MakeTga(std::uint8_t type, std::uint8_t depth, std::uint16_t width,
                     std::uint16_t height, const Bytes& data, std::uint8_t idLength = 0,
                     std::uint8_t colorMapType = 0) {
    Bytes file(18, 0);
    file.reserve(18 + data.size());
    // Byte by byte: GCC 12 at -O2 warns (falsely) about a bulk copy to the header's end.
    for (std::uint8_t byte : data)
        file.push_back(byte);
    file[0] = idLength;
    file[1] = colorMapType;
    file[2] = type;
    file[12] = std::uint8_t(width);
    file[13] = std::uint8_t(width >> 8);
    file[14] = std::uint8_t(height);
    file[15] = std::uint8_t(height >> 8);
    file[16] = depth;
    return file;
}

inline Bytes Repeat(const Bytes& pixel, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory under the system's temporary one, removed again with the object.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tga-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code error;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace tgatest
