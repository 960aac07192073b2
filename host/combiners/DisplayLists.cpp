// Display lists holding the emulation's calls: compiled as parts of the driver's own lists with
// our calls between them, executed part by part, shared by the contexts of a share group.
#include "host/combiners/EmulationContext.h"

#include <cstdint>
#include <utility>

namespace combiners {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void DeleteParts(ListSpace& space, const DisplayList& list) {
    for (GLuint part : list.parts) {
        E->driver.DeleteLists(part, 1);
        space.partNames.erase(part);
    }
}

void ForgetList(ListSpace& space, GLuint list) {
    auto it = space.lists.find(list);
    if (it == space.lists.end()) return;
    DeleteParts(space, it->second);
    space.lists.erase(it);
}

// One list of ours, its parts and calls in order; false when `list` is none of ours.
bool ExecuteOwnList(ListSpace& space, GLuint list) {
    auto it = space.lists.find(list);
    if (it == space.lists.end()) return false;
    // GL ignores a call nested deeper than it takes.
    if (E->listDepth >= E->maxListNesting) return true;
    ++E->listDepth;
    for (const ListItem& item : it->second.items) {
        if (item.part)
            E->driver.CallList(item.part);
        else
            item.call();
    }
    --E->listDepth;
    return true;
}

void ExecuteList(GLuint list) {
    if (E->listDepth >= E->maxListNesting) return;
    ListSpace& space = *E->lists;
    const Lock hold(space.lock);
    if (ExecuteOwnList(space, list)) return;
    // the driver's alone (a part of ours is no list of the program's)
    if (!space.partNames.count(list)) E->driver.CallList(list);
}

bool ValidListType(GLenum type) {
    return type >= GL_BYTE && type <= GL_4_BYTES;
}

std::size_t ListNameSize(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES:
        return 2;
    case GL_3_BYTES:
        return 3;
    default:
        return 4;
    }
}

// Name i of glCallLists' array, as an offset from the list base.
GLuint ListName(GLenum type, const void* lists, std::size_t i) {
    const auto* bytes = static_cast<const unsigned char*>(lists);
    switch (type) {
    case GL_BYTE:
        return static_cast<GLuint>(static_cast<const GLbyte*>(lists)[i]);
    case GL_UNSIGNED_BYTE:
        return bytes[i];
    case GL_SHORT:
        return static_cast<GLuint>(static_cast<const GLshort*>(lists)[i]);
    case GL_UNSIGNED_SHORT:
        return static_cast<const GLushort*>(lists)[i];
    case GL_INT:
        return static_cast<GLuint>(static_cast<const GLint*>(lists)[i]);
    case GL_UNSIGNED_INT:
        return static_cast<const GLuint*>(lists)[i];
    case GL_FLOAT:
        return static_cast<GLuint>(static_cast<const GLfloat*>(lists)[i]);
    case GL_2_BYTES:
        return bytes[2 * i] << 8 | bytes[2 * i + 1];
    case GL_3_BYTES:
        return bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
    default: // GL_4_BYTES
        return static_cast<GLuint>(bytes[4 * i]) << 24 | bytes[4 * i + 1] << 16 |
               bytes[4 * i + 2] << 8 | bytes[4 * i + 3];
    }
}

// glCallLists over the program's own array, read as it goes: the runs of names that are the
// driver's alone go to the driver's glCallLists as they are (so it skips list 0 and names it
// has no list for, as it does), each list of ours runs in its place, and our parts are skipped.
void CallListsStreamed(GLsizei n, GLenum type, const GLvoid* lists) {
    if (E->listDepth >= E->maxListNesting) return;
    ListSpace& space = *E->lists;
    const Lock hold(space.lock);
    if (space.lists.empty() && space.partNames.empty()) return E->driver.CallLists(n, type, lists);
    const std::size_t size = ListNameSize(type);
    const auto* bytes = static_cast<const unsigned char*>(lists);
    std::size_t run = 0; // the first name of the driver's run not yet handed on
    auto flush = [&](std::size_t end) {
        if (end > run)
            E->driver.CallLists(static_cast<GLsizei>(end - run), type, bytes + run * size);
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const GLuint name = E->listBase + ListName(type, lists, i);
        const bool own = space.lists.count(name) != 0;
        if (!own && !space.partNames.count(name)) continue;
        flush(i);
        run = i + 1;
        if (own) ExecuteOwnList(space, name);
    }
    flush(static_cast<std::size_t>(n));
}

// A call that executes lists: between two driver parts while a list is compiled; at once
// otherwise. Only between a Begin and its End while a list is compiled and executed can the
// driver's part not end there (the driver refuses glEndList inside): the driver then takes
// the call as it is, and runs the first driver part of what it names.
void ExecutingCall(std::function<void()> call, const std::function<void()>& driverCall) {
    if (!E->compiling) return call();
    if (!E->insideBeginEnd) return BetweenParts(std::move(call));
    driverCall();
}

} // namespace

void Listed(const std::function<void()>& call) {
    if (E->compiling) {
        E->compiling->list.items.push_back({0, call});
        if (E->compiling->mode == GL_COMPILE) return;
    }
    call();
}

void BetweenParts(std::function<void()> call) {
    Compilation& c = *E->compiling;
    E->driver.EndList();
    c.list.items.push_back({0, call});
    if (c.mode == GL_COMPILE_AND_EXECUTE) call();
    ListSpace& space = *E->lists;
    GLuint part;
    {
        const Lock hold(space.lock);
        part = space.nextPartName;
        while (E->driver.IsList(part) || part == c.name)
            ++part;
        space.nextPartName = part + 1;
        space.partNames.insert(part);
    }
    c.list.parts.push_back(part);
    c.list.items.push_back({part, {}});
    E->driver.NewList(part, c.mode);
}

void APIENTRY NewList(GLuint list, GLenum mode) {
    E->driver.NewList(list, mode);
    // What the driver refuses starts nothing.
    const bool modeOk = mode == GL_COMPILE || mode == GL_COMPILE_AND_EXECUTE;
    if (E->insideBeginEnd || E->compiling || list == 0 || !modeOk) return;
    E->compiling = Compilation{list, mode, {{{list, {}}}, {}}};
}

void APIENTRY EndList() {
    E->driver.EndList();
    if (!E->compiling || E->insideBeginEnd) return; // the driver refuses it
    Compilation c = std::move(*E->compiling);
    E->compiling.reset();
    ListSpace& space = *E->lists;
    const Lock hold(space.lock);
    ForgetList(space, c.name); // the list it replaces
    // A list with no call of ours is the driver's alone.
    if (c.list.items.size() > 1) space.lists.emplace(c.name, std::move(c.list));
}

void APIENTRY CallList(GLuint list) {
    ExecutingCall([list] { ExecuteList(list); }, [list] { E->driver.CallList(list); });
}

void APIENTRY CallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    // What the driver refuses (n < 0, a bad type) or finds nothing in, it answers itself, also
    // when it compiles the call.
    if (n <= 0 || !ValidListType(type) || !lists) return E->driver.CallLists(n, type, lists);
    if (!E->compiling) return CallListsStreamed(n, type, lists);
    // Compiled, the names are copied now, as GL copies them.
    std::vector<GLuint> names(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = ListName(type, lists, i);
    auto call = [names = std::move(names)] {
        CallListsStreamed(static_cast<GLsizei>(names.size()), GL_UNSIGNED_INT, names.data());
    };
    ExecutingCall(std::move(call), [n, type, lists] { E->driver.CallLists(n, type, lists); });
}

void APIENTRY ListBase(GLuint base) {
    E->driver.ListBase(base);
    if (E->insideBeginEnd) return; // refused
    Listed([base] {
        if (!E->insideBeginEnd) E->listBase = base;
    });
}

void APIENTRY DeleteLists(GLuint list, GLsizei range) {
    if (E->insideBeginEnd || range < 0) return E->driver.DeleteLists(list, range); // refused
    ListSpace& space = *E->lists;
    const Lock hold(space.lock);
    const std::uint64_t end = std::uint64_t{list} + static_cast<std::uint64_t>(range);
    for (auto it = space.lists.begin(); it != space.lists.end();) {
        if (it->first >= list && it->first < end) {
            DeleteParts(space, it->second);
            it = space.lists.erase(it);
        } else {
            ++it;
        }
    }
    // The driver's lists of the range, but for parts of lists still ours.
    std::uint64_t from = list;
    for (auto part = space.partNames.lower_bound(list);
         part != space.partNames.end() && *part < end; ++part) {
        if (*part > from) E->driver.DeleteLists(static_cast<GLuint>(from), GLsizei(*part - from));
        from = *part + std::uint64_t{1};
    }
    if (end > from) E->driver.DeleteLists(static_cast<GLuint>(from), GLsizei(end - from));
}

GLboolean APIENTRY IsList(GLuint list) {
    if (!E->insideBeginEnd) {
        ListSpace& space = *E->lists;
        const Lock hold(space.lock);
        if (space.partNames.count(list)) return GL_FALSE;
    }
    return E->driver.IsList(list);
}

} // namespace combiners
