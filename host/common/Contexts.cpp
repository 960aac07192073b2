// WGL's contexts: the live ones, and the current one.
#include "host/common/Wgl.h"

#include <algorithm>

namespace win32common {

namespace {

struct ContextsState {
    // Registered but not owned: nothing here deletes a context.
    std::vector<Context*> contexts;
    Context* current = nullptr;
};

ContextsState State;

} // namespace

HGLRC AddContext(Context* context) {
    State.contexts.push_back(context);
    return reinterpret_cast<HGLRC>(context);
}

Context* FromHGLRC(HGLRC handle) {
    // The handle is the context's address. It is only compared, not dereferenced, so a stale one
    // gives null.
    auto it =
        std::find(State.contexts.begin(), State.contexts.end(), reinterpret_cast<Context*>(handle));
    return handle && it != State.contexts.end() ? *it : nullptr;
}

void RemoveContext(Context* context) {
    // Keeps CurrentContext from returning a context that is no longer registered.
    if (State.current == context) State.current = nullptr;
    State.contexts.erase(std::remove(State.contexts.begin(), State.contexts.end(), context),
                         State.contexts.end());
}

Context* CurrentContext() {
    return State.current;
}

void SetCurrentContext(Context* context) {
    State.current = context;
}

// Contexts that lose their window stay registered, and the current one stays current.
void DetachContextsFrom(Window* w) {
    for (Context* c : State.contexts)
        if (c->window == w) c->window = nullptr;
}

} // namespace win32common
