// What a host supplies: only what its platform does differently. host/common keeps the Win32
// rules (the window registry, the queue, the modal loop) and calls these for the rest. Each
// host defines every one of them.
#pragma once

#include "host/common/User32.h"
#include "host/common/Wgl.h"

namespace win32common {

// Brings the platform's waiting input into the queue (Post, PostKey, ReportSize). Called by
// PeekMessageA.
void PumpEvents();

// ---- the native window

// In CreateWindowExA, before WM_CREATE: sets w.native up. False when no window can be made
// (no display); CreateWindowExA then fails.
bool CreateNative(Window& w);
// The window is going (DestroyWindow, or WM_CREATE refused it): takes its native window away.
void DestroyNative(Window& w);
// Shows, hides, minimises or restores it as ShowWindow's SW_ command asks; false when it
// cannot be shown.
bool ShowNative(Window& w, int command);
// w.title has changed.
void SetNativeTitle(Window& w);
// Its drawing area now, as when not minimised.
void DrawingSize(const Window& w, int& width, int& height);
// ShowCursor's count has come to showing (true) or hiding the cursor.
void ShowNativeCursor(bool shown);

// ---- WGL's native contexts (wglCreateContext, wglMakeCurrent, wglDeleteContext and
// wglGetProcAddress run over these)

// A new record with a native context for w, whose pixel format is set; not current, whatever
// making it did: the context current before stays so. Null when none can be made.
Context* CreateNativeContext(Window& w);
// Makes the context current on w natively; false when it cannot be, and nothing changed.
// (null, null): none is current natively any more.
bool MakeNativeCurrent(Window* w, Context* context);
// The records' current context has changed (null: none): the GL library the host serves hears.
void CurrentContextChanged(Context* context);
// The context is about to go, still as current as it was: the GL library's objects in it go.
void ContextGoing(Context& context);
// The context is neither found nor current any more: its native context and its record go.
void DeleteNativeContext(Context* context);
// The current context's entry point of that name beyond GL 1.1; null when its driver does not
// offer it.
PROC ContextProcAddress(const char* name);

// ---- the modal box (MessageBoxA runs the loop around it)

enum class BoxState { Open, Answered, NotShown };
// Puts a box on screen; 0 when none can be opened now (no display, or one at a time).
int OpenBox(const char* caption, const char* text, UINT type);
// How it stands; once it is answered, or turned out not to be shown, it is gone.
BoxState PollBox(int box);
// Takes a box that is still open away (a WM_QUIT ended it); false if it turned out not to
// have been shown.
bool CloseBox(int box);
// Returns after a few milliseconds, or sooner when the box has news.
void WaitForBox(int box);

} // namespace win32common
