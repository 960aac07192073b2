// The window and context of a GL 1.x program as such programs made them: Xlib, glXChooseVisual,
// glXCreateContext, glXMakeCurrent, linked against libGL. Kept apart from the test code, which
// declares its GL functions from the project's lists.
#pragma once

namespace era {

// A window of width x height with 8 bits a channel (alpha too), depth and two buffers, and a
// context current on it; false with a reason when the display, visual or context is missing.
bool OpenWindow(int width, int height, const char** failure);
void CloseWindow();

// A second context on the same window (not sharing with the first), and which of the two is
// current: 0 the first, 1 the second.
bool MakeSecondContext();
void UseContext(int which);

// Another window with a context of its own on the same display, for another thread to draw on
// or for a context made with the first as its share list; `window` 0 when it could not be made.
struct Surface {
    unsigned long window = 0;
    void* context = nullptr;
};
Surface MakeSurface(int width, int height, bool shareWithFirst);
// The same with a context of a later kind, made with glXCreateContextAttribsARB (looked up as
// programs look it up): OpenGL ES 3.0, or a core profile of OpenGL 3.2.
enum class Profile { Es3, Core };
Surface MakeSurface(int width, int height, Profile profile);
// Makes the surface's context current on the calling thread (false when GLX refuses).
bool MakeCurrent(const Surface& surface);
// No context current on the calling thread.
void Release();
// glXDestroyContext on the surface's context, wherever it is current; the window stays.
void DestroyContext(Surface& surface);

// glXGetProcAddressARB, glXGetProcAddress, and dlsym on a handle of dlopen("libGL.so.1") and on
// RTLD_DEFAULT: the four ways a program looks a GL function up.
enum class Lookup { GetProcAddressARB, GetProcAddress, DlsymLibGL, DlsymDefault };
void* LookUp(Lookup way, const char* name);

} // namespace era
