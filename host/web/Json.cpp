#include "host/web/Json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace web {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 where the bytes are not
// one: a stray continuation byte, a truncated or overlong sequence, a surrogate, or beyond
// U+10FFFF.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&s](std::size_t at) { return static_cast<std::uint8_t>(s[at]); };
    const std::uint8_t b = byte(i);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t low = 0x80, high = 0xbf; // the range of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0) low = 0xa0;
        if (b == 0xed) high = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0) low = 0x90;
        if (b == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return n;
}

} // namespace

Json& Json::Open(char bracket) {
    Separate();
    text += bracket;
    fresh = true;
    return *this;
}

Json& Json::Close(char bracket) {
    text += bracket;
    fresh = false;
    return *this;
}

Json& Json::Key(const char* name) {
    Separate();
    Quote(name);
    text += ':';
    fresh = true;
    return *this;
}

Json& Json::Number(double x) {
    Separate();
    if (!std::isfinite(x)) {
        text += "null";
        return *this;
    }
    // Whole numbers below 2^53 (counts, serials, GL values) in full; the rest to a float's
    // precision.
    const bool whole = x == std::floor(x) && std::fabs(x) < 9007199254740992.0;
    char s[32];
    std::snprintf(s, sizeof s, whole ? "%.0f" : "%.7g", x);
    text += s;
    return *this;
}

Json& Json::Bool(bool b) {
    Separate();
    text += b ? "true" : "false";
    return *this;
}

Json& Json::String(const std::string& s) {
    Separate();
    Quote(s);
    return *this;
}

void Json::Separate() {
    if (!fresh && !text.empty()) text += ',';
    fresh = false;
}

void Json::Quote(const std::string& s) {
    text += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) { // not text: the replacement character, as a decoder would show it
            text += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            text.append(s, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char e[8];
                std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(c));
                text += e;
            } else {
                text += static_cast<char>(c);
            }
        }
        ++i;
    }
    text += '"';
}

} // namespace web
