/*
 * Compares names by length first and then byte by byte, and copies text into caller-supplied
 * buffers.
 */
#include "host/common/Strings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace win32common {

bool SameName(std::string_view a, const char* b) {
    if (!b) return false;
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts matter: tolower does not accept negative values, which a plain char may hold.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int CopyText(std::string_view text, LPSTR buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return 0;
    // With bufferSize 4, "hello" gives n = 3.
    const int n = std::min<int>(bufferSize - 1, static_cast<int>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

} // namespace win32common
