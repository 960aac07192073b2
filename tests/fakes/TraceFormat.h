// How the fakes write a call into the trace, so that tests can write their expectations from
// named constants: unsigned values (GLenum, GLbitfield, DWORD, UINT) in hex, other integers in
// decimal, floating point as %g, strings quoted (null as null), pointers and handles as p or 0.
//   fake::Entry("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(GL_MODULATE))
//   == "glTexEnvi(0x2300,0x2200,8448)"
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

namespace fake {

inline std::string Arg(const char* s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}
inline std::string Arg(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
template <typename T> std::string Arg(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return v ? "p" : "0";
    } else if constexpr (std::is_floating_point_v<T>) {
        return Arg(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%x", v);
        return buffer;
    } else {
        return std::to_string(v);
    }
}

template <typename... A> std::string Entry(const char* name, A... args) {
    std::string entry = name;
    entry += '(';
    bool first = true;
    ((entry += (first ? "" : ","), entry += Arg(args), first = false), ...);
    entry += ')';
    return entry;
}

} // namespace fake
