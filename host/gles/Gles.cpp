// The layer's one record and the context it belongs to: made the first time a context is seen,
// forgotten when that context is deleted, made again in ES when ES lost it.
#include "host/gles/Gles.h"

#include "host/gles/State.h"

namespace gles {

State S;

namespace {
bool (*ContextLostNow)() = nullptr; // AskForLossWith's
bool CanBeLost = false;             // ContextsCanBeLost's
} // namespace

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

void ContextLost(const void* context) {
    if (context == S.context) S.lost = true;
}

void ContextsCanBeLost(bool canBeLost) {
    CanBeLost = canBeLost;
}

bool KeepsRemakeCopies() {
    return CanBeLost;
}

void AskForLossWith(bool (*contextLost)()) {
    ContextLostNow = contextLost;
}

bool LostMeanwhile() {
    if (!S.lost && ContextLostNow && ContextLostNow()) S.lost = true;
    return S.lost;
}

void ContextRestored(const void* context) {
    if (context != S.context) return;
    S.current = true;
    S.lost = false;
    // ES is at its initial state, and so is everything the layer knows of it.
    S.es = EsShadow{};
    gl::CreatePrograms();
    gl::CreateBuffers();
    gl::ReadTextureLimits();
    gl::RemakeTextures();
    gl::RemakePrograms();
    gl::SendFixedState();
    gl::SendFramebufferState();
    // What went wrong in remaking is not the caller's to read. (ES keeps a flag per kind of
    // error, a handful; a context lost again meanwhile may answer an error every time.)
    for (int flags = 0; flags < 8 && glGetError() != GL_NO_ERROR; ++flags) {
    }
}

void DrawingBuffer(int windowWidth, int windowHeight, int bufferWidth, int bufferHeight) {
    if (!S.current) return;
    Framebuffer& f = S.framebuffer;
    if (f.window[0] == windowWidth && f.window[1] == windowHeight && f.buffer[0] == bufferWidth &&
        f.buffer[1] == bufferHeight)
        return;
    f.window[0] = windowWidth;
    f.window[1] = windowHeight;
    f.buffer[0] = bufferWidth;
    f.buffer[1] = bufferHeight;
    gl::SendFramebufferState();
}

} // namespace gles
