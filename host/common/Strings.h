// Win32's habits with strings: names (classes, modules) compared without regard to case, and
// text copied out truncated and always terminated.
#pragma once

#include "host/api/Win32.h"

#include <string_view>

namespace win32common {

// False when b is null.
bool SameName(std::string_view a, const char* b);

// Copies as much of `text` as fits with its terminator into `buffer`; the characters copied.
int CopyText(std::string_view text, LPSTR buffer, int bufferSize);

} // namespace win32common
