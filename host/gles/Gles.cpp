// The layer's one record and the context it belongs to: made the first time a context is seen,
// forgotten when that context is deleted.
#include "host/gles/Gles.h"

#include "host/gles/State.h"

namespace gles {

State S;

void MakeCurrent(const void* context) {
    S.current = context != nullptr;
    if (!context || context == S.context) return;
    S = State{};
    S.context = context;
    S.current = true;
    gl::CreatePrograms();
    gl::CreateBuffers();
    gl::ReadTextureLimits();
}

void ContextDeleted(const void* context) {
    if (context != S.context) return;
    S = State{};
}

} // namespace gles
