// Display lists: GL 1.1's, for the calls the layer implements. A list is the sequence of the
// calls compiled into it, each with its arguments and the data they point to copied, run again
// in order where the list is called. Which calls a list takes is GL's rule, applied where the
// layer hands out its entry points (GlesEntryPoints.cpp): those that change state or draw,
// not the queries, the object and pixel-storage calls, and these below.
#include "host/gles/State.h"

#include <cstdint>
#include <iterator>

namespace gles::gl {

bool Compiled(std::function<void()> call) {
    if (!Compiling()) return false;
    Lists& l = S.lists;
    l.open.push_back(std::move(call));
    return l.mode == kCompile;
}

void GL_APIENTRY NewList(GLuint list, GLenum mode) {
    if (Refused()) return;
    if (S.lists.compiling) return Record(GL_INVALID_OPERATION);
    if (list == 0) return Record(GL_INVALID_VALUE);
    if (mode != kCompile && mode != kCompileAndExecute) return Record(GL_INVALID_ENUM);
    S.lists.compiling = list;
    S.lists.mode = mode;
    S.lists.open.clear();
}

void GL_APIENTRY EndList() {
    if (Refused()) return;
    Lists& l = S.lists;
    if (!l.compiling) return Record(GL_INVALID_OPERATION);
    l.stored[l.compiling] = std::move(l.open); // replaces a list of that name
    l.open.clear();
    l.compiling = 0;
}

void GL_APIENTRY CallList(GLuint list) {
    if (!S.current) return;
    Lists& l = S.lists;
    auto it = l.stored.find(list);
    if (it == l.stored.end() || l.depth >= kListNesting) return; // GL ignores both
    ++l.depth;
    // No call a list holds makes or deletes lists, so its calls stay where they are.
    for (const std::function<void()>& call : it->second)
        call();
    --l.depth;
}

void GL_APIENTRY CallLists(GLsizei n, GLenum type, const void* lists) {
    if (Compiling()) {
        // The names are copied; their list base is the one where the list is executed.
        std::vector<std::uint8_t> copy;
        const std::size_t size =
            type == GL_FLOAT || type == GL_INT || type == GL_UNSIGNED_INT || type == k4Bytes ? 4
            : type == k3Bytes                                                                ? 3
            : type == GL_SHORT || type == GL_UNSIGNED_SHORT || type == k2Bytes               ? 2
                                                                                             : 1;
        if (n > 0 && lists) {
            const auto* bytes = static_cast<const std::uint8_t*>(lists);
            copy.assign(bytes, bytes + size * static_cast<std::size_t>(n));
        }
        if (Compiled([=] { CallLists(n, type, copy.empty() ? nullptr : copy.data()); })) return;
    }
    if (!S.current) return;
    if (n < 0) return Record(GL_INVALID_VALUE);
    const auto* b = static_cast<const std::uint8_t*>(lists);
    for (GLsizei i = 0; i < n && lists; ++i) {
        GLuint offset;
        switch (type) {
        case GL_BYTE:
            offset = static_cast<GLuint>(static_cast<const GLbyte*>(lists)[i]);
            break;
        case GL_UNSIGNED_BYTE:
            offset = b[i];
            break;
        case GL_SHORT:
            offset = static_cast<GLuint>(static_cast<const GLshort*>(lists)[i]);
            break;
        case GL_UNSIGNED_SHORT:
            offset = static_cast<const GLushort*>(lists)[i];
            break;
        case GL_INT:
            offset = static_cast<GLuint>(static_cast<const GLint*>(lists)[i]);
            break;
        case GL_UNSIGNED_INT:
            offset = static_cast<const GLuint*>(lists)[i];
            break;
        case GL_FLOAT:
            offset = static_cast<GLuint>(static_cast<const GLfloat*>(lists)[i]);
            break;
        case k2Bytes:
            offset = b[2 * i] << 8 | b[2 * i + 1];
            break;
        case k3Bytes:
            offset = b[3 * i] << 16 | b[3 * i + 1] << 8 | b[3 * i + 2];
            break;
        case k4Bytes:
            offset = static_cast<GLuint>(b[4 * i]) << 24 | b[4 * i + 1] << 16 | b[4 * i + 2] << 8 |
                     b[4 * i + 3];
            break;
        default:
            return Record(GL_INVALID_ENUM);
        }
        CallList(S.lists.base + offset);
    }
}

void GL_APIENTRY ListBase(GLuint base) {
    if (!Refused()) S.lists.base = base;
}

GLuint GL_APIENTRY GenLists(GLsizei range) {
    if (Refused()) return 0;
    if (range < 0) {
        Record(GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0) return 0;
    // Past the highest name in use: a free run of `range` names, each an empty list.
    GLuint base = 1;
    for (const auto& [name, calls] : S.lists.stored)
        if (name >= base) base = name + 1;
    if (S.lists.compiling >= base) base = S.lists.compiling + 1;
    if (std::uint64_t{base} + static_cast<std::uint64_t>(range) > 0xFFFFFFFFu) return 0;
    for (GLsizei i = 0; i < range; ++i)
        S.lists.stored[base + static_cast<GLuint>(i)];
    return base;
}

void GL_APIENTRY DeleteLists(GLuint list, GLsizei range) {
    if (Refused()) return;
    if (range < 0) return Record(GL_INVALID_VALUE);
    const std::uint64_t end = std::uint64_t{list} + static_cast<std::uint64_t>(range);
    auto& stored = S.lists.stored;
    for (auto it = stored.begin(); it != stored.end();)
        it = it->first >= list && it->first < end ? stored.erase(it) : std::next(it);
}

GLboolean GL_APIENTRY IsList(GLuint list) {
    if (Refused()) return GL_FALSE;
    return S.lists.stored.count(list) ? GL_TRUE : GL_FALSE;
}

} // namespace gles::gl
