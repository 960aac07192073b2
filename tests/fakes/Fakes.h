// Fakes of the host tier for unit tests: the Win32 subset (linked in place of the SDL2 host)
// and the GL entry points (installed into the binding's pointers). Every call lands in one
// ordered trace, so tests can check the order of Win32 and GL calls together.
#pragma once

#include "host/opengl/OpenGL12.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

// Clears the trace and every scripted behaviour, forgets windows, classes and timers, and points
// the binding's core, GLU and extension entry points at the GL fakes.
void Reset();

// Entries look like "glBindTexture(0xde1,5)" or "MessageBoxA(0,\"text\",\"Error\",0x10)".
std::vector<std::string>& Trace();
// The entries whose function name is one of `names` (comma-separated), in order.
std::vector<std::string> TraceOf(std::string_view names);
// Just the function names, in order.
std::vector<std::string> CallNames();

// Makes the named Win32/WGL call fail (return its documented failure value) from now on.
void FailCall(const std::string& name);

// Messages waiting for PeekMessageA, in order. WM_QUIT is delivered like any other.
void QueueMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Called each time PeekMessageA finds the queue empty, with the count of such calls so far
// (1, 2, ...); it may queue messages for the following iterations.
void OnEmptyQueue(std::function<void(int)> hook);

// Successive GetTickCount results; the last one repeats once the script runs out.
void ScriptTicks(std::vector<DWORD> ticks);

struct Box {
    std::string text;
    std::string caption;
    UINT type;
    HWND owner;
};
std::vector<Box>& Boxes();

// The window the fake CreateWindowExA made last (null if none) and its title.
HWND LastWindow();
std::string WindowTitle(HWND window);

// Entry points wglGetProcAddress answers with null (by name).
void HideProc(const std::string& name);

// Value glGetIntegerv reports for GL_MAX_GENERAL_COMBINERS_NV (default 8).
void SetMaxGeneralCombiners(GLint count);

// What each gluBuild2DMipmaps call received.
struct Upload {
    GLint internalFormat;
    GLsizei width;
    GLsizei height;
    GLenum format;
    GLint unpackAlignment; // the GL_UNPACK_ALIGNMENT in force at the call
    std::vector<unsigned char> pixels;
};
std::vector<Upload>& Uploads();

} // namespace fake
