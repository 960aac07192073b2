/*
 * Stands in for the Win32, WGL and GL entry points, so that window and rendering code runs in a
 * test without a display or a driver. Most calls append a line to one trace and then answer from
 * state that the test sets up beforehand: calls to fail, procedures to hide, ticks and messages.
 * GL functions are reached through LoadLibraryA, GetProcAddress and wglGetProcAddress, which hand
 * out either a fake with behaviour of its own or a generated recorder. Messages go from the queue
 * through PeekMessageA and DispatchMessageA to the window procedure. The state is global, so a
 * test has to begin with Reset().
 */
#include "tests/fakes/Fakes.h"
#include "tests/fakes/TraceFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <type_traits>

// This file is the platform's wglGetProcAddress, not a caller of the binding's.
#undef wglGetProcAddress

namespace fake {
namespace {

std::vector<std::string> TraceLog;
// Holds function names, with two longer forms: "LoadLibraryA:" followed by the file name fails one
// library, and "wglMakeCurrent:release" fails only the call with a null context.
std::set<std::string> Failing;
std::set<std::string> Hidden;
std::deque<MSG> Queue;
std::function<void(int)> EmptyHook;
// Counts the hook's calls since Reset(). Installing another hook does not restart it.
int EmptyCount = 0;
std::vector<DWORD> Ticks;
std::size_t TickIndex = 0;
std::vector<Box> BoxLog;
std::vector<Upload> UploadLog;
GLint MaxCombiners = 8;
// Shared by glPixelStorei, which sets it, glGetIntegerv, which reports it, and gluBuild2DMipmaps,
// which reads rows by it. 4 is GL's initial value.
GLint UnpackAlignment = 4;
// Starts at 1 because GL reserves texture name 0 for the default texture.
GLuint NextTexture = 1;
// A flag and not a queue entry, so that WM_QUIT comes out only after the queued messages, as on
// Win32.
bool QuitPosted = false;
int QuitCode = 0;

struct FakeWindow {
    WNDPROC proc;
    std::string title;
    bool shown = false;
};
// The address of a FakeWindow is its HWND. Holding them by pointer keeps those addresses fixed
// when the vector grows or closes a gap.
std::vector<std::unique_ptr<FakeWindow>> Windows;
std::map<HWND, std::string> Titles; // outlives the windows, for checks after the loop
HWND Last = nullptr;
std::set<std::string> Classes;
std::map<std::string, WNDPROC> ClassProcs;

template <typename... A> void Record(const char* name, A... args) {
    TraceLog.push_back(Entry(name, args...));
}

bool Fails(const char* name) {
    return Failing.count(name) != 0;
}

// Generic GL recorders, one per entry point the fake driver offers, made from its signature.
template <const char* Name, typename Signature> struct Recorder;
// The name is a template argument, so two entry points with the same signature still get separate
// functions, each recording its own name. A non-void one returns a zero value.
template <const char* Name, typename R, typename... A> struct Recorder<Name, R(A...)> {
    static R APIENTRY Call(A... args) {
        Record(Name, args...);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// The lists the fake driver answers: what the binding resolves, and the driver's own combiners.
#define FAKE_FUNCTIONS(X)                                                                          \
    BD_BINDING_FUNCTIONS(X)                                                                        \
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(X)

// A string literal cannot be a template argument, so each name gets an array of its own: prefix gl
// and name Foo would give Name_glFoo holding "glFoo". A name present in both lists would be
// defined twice and fail to compile.
#define FAKE_NAME(prefix, ret, name, params, requirement)                                          \
    constexpr char Name_##prefix##name[] = #prefix #name;
FAKE_FUNCTIONS(FAKE_NAME)
#undef FAKE_NAME

void* RecorderFor(const char* name) {
// The signature comes from the table's own function pointer member, so a recorder cannot drift
// from the type the binding calls it through.
#define FAKE_ENTRY(table, prefix, fn)                                                              \
    if (std::strcmp(name, Name_##prefix##fn) == 0)                                                 \
        return reinterpret_cast<void*>(                                                            \
            &Recorder<Name_##prefix##fn, std::remove_pointer_t<decltype(table::fn)>>::Call);
#define FAKE_DRIVER_ENTRY(prefix, ret, fn, params, requirement) FAKE_ENTRY(glapi::Table, prefix, fn)
#define FAKE_COMBINER_ENTRY(prefix, ret, fn, params, requirement)                                  \
    FAKE_ENTRY(glapi::RegisterCombiners, prefix, fn)
    BD_BINDING_FUNCTIONS(FAKE_DRIVER_ENTRY)
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(FAKE_COMBINER_ENTRY)
#undef FAKE_COMBINER_ENTRY
#undef FAKE_DRIVER_ENTRY
#undef FAKE_ENTRY
    return nullptr;
}

// GL fakes with behaviour of their own.
void APIENTRY FakeGetIntegerv(GLenum pname, GLint* params) {
    // The word "out" is recorded in place of the pointer, which keeps addresses out of the trace.
    // Queries other than the two below leave *params untouched.
    Record("glGetIntegerv", pname, "out");
    if (pname == GL_MAX_GENERAL_COMBINERS_NV && params) *params = MaxCombiners;
    if (pname == GL_UNPACK_ALIGNMENT && params) *params = UnpackAlignment;
}
// Names run on across calls: after Reset(), asking for 3 gives 1, 2 and 3, and the next call
// starts at 4.
void APIENTRY FakeGenTextures(GLsizei n, GLuint* names) {
    Record("glGenTextures", n, "out");
    for (GLsizei i = 0; i < n; ++i)
        names[i] = NextTexture++;
}
void APIENTRY FakePixelStorei(GLenum pname, GLint param) {
    Record("glPixelStorei", pname, param);
    if (pname == GL_UNPACK_ALIGNMENT) UnpackAlignment = param;
}
GLint APIENTRY FakeBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width,
                                  GLsizei height, GLenum format, GLenum type, const void* data) {
    Record("gluBuild2DMipmaps", target, internalFormat, width, height, format, type,
           data ? "data" : "null");
    // Notes the alignment in force at this moment. With null data or an empty size, the upload is
    // still logged, with no pixels.
    Upload upload{internalFormat, width, height, format, UnpackAlignment, {}};
    if (data && width > 0 && height > 0) {
        const std::size_t bpp = format == GL_RGBA ? 4 : 3;
        const std::size_t align = static_cast<std::size_t>(UnpackAlignment);
        // Rounds the row up to the alignment. An RGB image 5 wide has 15 bytes per row: at
        // alignment 4 that is (15 + 3) / 4 * 4 = 16, so one padding byte is skipped, and at
        // alignment 1 it stays 15.
        const std::size_t row = (static_cast<std::size_t>(width) * bpp + align - 1) / align * align;
        // What GL reads at this alignment: the rows as strided in memory, padding dropped.
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (GLsizei y = 0; y < height; ++y)
            upload.pixels.insert(upload.pixels.end(), bytes + y * row,
                                 bytes + y * row + static_cast<std::size_t>(width) * bpp);
    }
    UploadLog.push_back(std::move(upload));
    // Zero is GLU's code for success.
    return 0;
}
const GLubyte* APIENTRY FakeGetString(GLenum name) {
    Record("glGetString", name);
    return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? "1.2 fake" : "fake");
}

// The fakes with behaviour are tried first, since a recorder of the same name would only log the
// call. An unknown name gives null.
void* GLEntry(const char* name) {
    if (std::strcmp(name, "glGetIntegerv") == 0) return reinterpret_cast<void*>(&FakeGetIntegerv);
    if (std::strcmp(name, "glGenTextures") == 0) return reinterpret_cast<void*>(&FakeGenTextures);
    if (std::strcmp(name, "glPixelStorei") == 0) return reinterpret_cast<void*>(&FakePixelStorei);
    if (std::strcmp(name, "gluBuild2DMipmaps") == 0)
        return reinterpret_cast<void*>(&FakeBuild2DMipmaps);
    if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void*>(&FakeGetString);
    return RecorderFor(name);
}

// Also serves as the validity check for handles: null or a destroyed window matches nothing, and
// the callers turn that into a failure result.
FakeWindow* FromHandle(HWND handle) {
    for (auto& w : Windows)
        if (reinterpret_cast<HWND>(w.get()) == handle) return w.get();
    return nullptr;
}

// The address of each object serves as the HMODULE, which is how GetProcAddress and FreeLibrary
// tell the libraries apart.
struct FakeModule {
    std::string name;
};
FakeModule GLModule{"OpenGL32.DLL"};
FakeModule GLUModule{"GLU32.DLL"};
// Only the addresses are used, as distinct non-null handles. The values are never read.
int DCToken, ContextToken, InstanceToken;
HDC TheDC = reinterpret_cast<HDC>(&DCToken);
HGLRC TheContext = reinterpret_cast<HGLRC>(&ContextToken);

} // namespace

// The failures and hidden names have to be cleared before the libraries are loaded again, or the
// last test's settings would affect which entry points are found.
void Reset() {
    TraceLog.clear();
    Failing.clear();
    Hidden.clear();
    Queue.clear();
    EmptyHook = nullptr;
    EmptyCount = 0;
    Ticks.clear();
    TickIndex = 0;
    BoxLog.clear();
    UploadLog.clear();
    MaxCombiners = 8;
    UnpackAlignment = 4;
    NextTexture = 1;
    QuitPosted = false;
    QuitCode = 0;
    // Left-over windows are dropped without a WM_DESTROY, so no window procedure runs during a
    // reset.
    Windows.clear();
    Titles.clear();
    Last = nullptr;
    Classes.clear();
    ClassProcs.clear();
    UnloadOpenGLLibraries();
    LoadOpenGLLibraries(); // through the fake LoadLibraryA and GetProcAddress below
    // Cleared a second time because the reload above goes through the recording fakes.
    TraceLog.clear();
}

std::vector<std::string>& Trace() {
    return TraceLog;
}

// Takes names separated by commas and keeps the trace's order. A name must equal the whole text
// before the bracket, and blanks are not trimmed: "GetDC, ReleaseDC" would look for " ReleaseDC"
// and miss it.
std::vector<std::string> TraceOf(std::string_view names) {
    std::set<std::string> wanted;
    std::string list(names);
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        wanted.insert(item);
    std::vector<std::string> result;
    for (const auto& entry : TraceLog)
        if (wanted.count(entry.substr(0, entry.find('(')))) result.push_back(entry);
    return result;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const auto& entry : TraceLog)
        names.push_back(entry.substr(0, entry.find('(')));
    return names;
}

// Stays in force for every later call of that name until Reset().
void FailCall(const std::string& name) {
    Failing.insert(name);
}

void QueueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    Queue.push_back(msg);
}

void OnEmptyQueue(std::function<void(int)> hook) {
    EmptyHook = std::move(hook);
}
void ScriptTicks(std::vector<DWORD> ticks) {
    Ticks = std::move(ticks);
    TickIndex = 0;
}
std::vector<Box>& Boxes() {
    return BoxLog;
}
HWND LastWindow() {
    return Last;
}
// Still answers after the window is destroyed. An unknown handle gives an empty string.
std::string WindowTitle(HWND window) {
    auto it = Titles.find(window);
    return it == Titles.end() ? std::string() : it->second;
}
void HideProc(const std::string& name) {
    Hidden.insert(name);
}
void SetMaxGeneralCombiners(GLint count) {
    MaxCombiners = count;
}
std::vector<Upload>& Uploads() {
    return UploadLog;
}

} // namespace fake

using namespace fake;

// kernel32

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    Record("GetModuleHandleA", moduleName);
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&InstanceToken);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    Record("LoadLibraryA", fileName);
    // The key includes the file name, so a test can fail GLU32.DLL and let OpenGL32.DLL load.
    if (!fileName || Fails(("LoadLibraryA:" + std::string(fileName)).c_str())) return nullptr;
    if (std::strcmp(fileName, "OpenGL32.DLL") == 0) return reinterpret_cast<HMODULE>(&GLModule);
    if (std::strcmp(fileName, "GLU32.DLL") == 0) return reinterpret_cast<HMODULE>(&GLUModule);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) return nullptr;
    // Answered before the hidden names are looked at, so HideProc cannot take wglGetProcAddress
    // away.
    if (module == reinterpret_cast<HMODULE>(&GLModule) &&
        std::strcmp(procName, "wglGetProcAddress") == 0)
        return reinterpret_cast<FARPROC>(&wglGetProcAddress);
    if (Hidden.count(procName)) return nullptr;
    return reinterpret_cast<FARPROC>(GLEntry(procName));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    Record("FreeLibrary",
           module == reinterpret_cast<HMODULE>(&GLModule) ? "OpenGL32.DLL" : "GLU32.DLL");
    return TRUE;
}

DWORD WINAPI GetTickCount() {
    Record("GetTickCount");
    if (Ticks.empty()) return 0;
    // The last tick repeats once the script runs out: {10, 20} gives 10, 20, 20 and so on. Without
    // a script the clock stays at 0.
    const DWORD value = Ticks[std::min(TickIndex, Ticks.size() - 1)];
    if (TickIndex < Ticks.size()) ++TickIndex;
    return value;
}

// Returns at once and leaves no trace, so waiting costs a test no time.
void WINAPI Sleep(DWORD) {}

// user32

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) {
    Record("LoadCursorA");
    return reinterpret_cast<HCURSOR>(&InstanceToken);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
    Record("RegisterClassA", wndClass->lpszClassName, wndClass->style, wndClass->hCursor,
           wndClass->hIcon, wndClass->hbrBackground, wndClass->lpszMenuName);
    // A name already registered fails, as on Win32, so code that does not unregister its class is
    // noticed at the next registration.
    if (Fails("RegisterClassA") || Classes.count(wndClass->lpszClassName)) return 0;
    Classes.insert(wndClass->lpszClassName);
    ClassProcs[wndClass->lpszClassName] = wndClass->lpfnWndProc;
    return 1;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    Record("UnregisterClassA", className, instance);
    if (Fails("UnregisterClassA")) return FALSE;
    return Classes.erase(className) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    Record("CreateWindowExA", exStyle, className, windowName, style, x, y, width, height, parent,
           menu, instance, param);
    if (Fails("CreateWindowExA") || !ClassProcs.count(className)) return nullptr;
    Windows.push_back(std::make_unique<FakeWindow>(
        FakeWindow{ClassProcs[className], windowName ? windowName : ""}));
    Last = reinterpret_cast<HWND>(Windows.back().get());
    Titles[Last] = Windows.back()->title;
    // Sent before this function returns, as on Win32, and after the window is in the list, so the
    // procedure can already use the handle. lParam is 0 here, with no CREATESTRUCT behind it.
    Windows.back()->proc(Last, WM_CREATE, 0, 0);
    return Last;
}

BOOL WINAPI DestroyWindow(HWND window) {
    Record("DestroyWindow", window);
    FakeWindow* w = FromHandle(window);
    if (Fails("DestroyWindow") || !w) return FALSE;
    // The window is still in the list while its procedure runs, so calls such as ReleaseDC succeed
    // from within WM_DESTROY. Its position is looked up only afterwards, as the procedure may have
    // changed the list.
    w->proc(window, WM_DESTROY, 0, 0);
    Windows.erase(
        std::find_if(Windows.begin(), Windows.end(), [&](const auto& p) { return p.get() == w; }));
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    Record("GetDC", window);
    return Fails("GetDC") || !FromHandle(window) ? nullptr : TheDC;
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    Record("ReleaseDC", window, dc);
    return Fails("ReleaseDC") || !FromHandle(window) || dc != TheDC ? 0 : 1;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    Record("ShowWindow", window, command);
    FakeWindow* w = FromHandle(window);
    if (!w) return FALSE;
    if (!w->shown) {
        // Win32 sizes a window when it is first shown: the client area inside the frame.
        w->shown = true;
        // The width is in the low word and the height in the high word. They equal what
        // GetClientRect reports, so code gets the same size either way.
        w->proc(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(784, 562));
        return FALSE;
    }
    // The result tells whether the window was visible before, so only the first call returns FALSE
    // for a valid window.
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    Record("SetForegroundWindow", window);
    return TRUE;
}

HWND WINAPI SetFocus(HWND window) {
    Record("SetFocus", window);
    return nullptr;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    Record("SetWindowTextA", window, text);
    FakeWindow* w = FromHandle(window);
    if (!w) return FALSE;
    w->title = text;
    Titles[window] = text;
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    FakeWindow* w = FromHandle(window);
    if (!w || maxCount <= 0) return 0;
    // Cuts the text to fit and always terminates it: with maxCount 4, "Hello" becomes "Hel" and
    // the result is 3.
    std::snprintf(text, static_cast<std::size_t>(maxCount), "%s", w->title.c_str());
    return static_cast<int>(std::strlen(text));
}

BOOL WINAPI GetClientRect(HWND, RECT* rect) {
    *rect = {0, 0, 784, 562};
    return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
    Record("ShowCursor", show);
    // Fixed answers in place of Win32's display counter: hiding twice still gives -1, so a loop
    // that waits for a negative value ends at once.
    return show ? 0 : -1;
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (mode)
        Record("ChangeDisplaySettingsA", "mode", mode->dmSize, mode->dmPelsWidth,
               mode->dmPelsHeight, mode->dmBitsPerPel, mode->dmFields, flags);
    else
        Record("ChangeDisplaySettingsA", "null", flags);
    return Fails("ChangeDisplaySettingsA") ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Record("MessageBoxA", owner, text, caption, type);
    // Returns without waiting for anyone. Null strings are stored as empty ones, so a test can
    // compare them directly.
    BoxLog.push_back({text ? text : "", caption ? caption : "", type, owner});
    return IDOK;
}

BOOL WINAPI PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMsg) {
    Record("PeekMessageA");
    // The hook runs only when there is truly nothing to deliver. Once a quit is pending it is not
    // called again, so it cannot keep the loop alive.
    if (Queue.empty() && !QuitPosted && EmptyHook) {
        EmptyHook(++EmptyCount); // what it queues is taken by this very peek
    }
    if (!Queue.empty()) {
        *msg = Queue.front();
        if (removeMsg & PM_REMOVE) Queue.pop_front();
        return TRUE;
    }
    if (QuitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(QuitCode);
        // WM_QUIT is delivered once; after its removal an empty queue calls the hook again.
        if (removeMsg & PM_REMOVE) QuitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    Record("TranslateMessage", msg->message);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    Record("DispatchMessageA", msg->message, static_cast<unsigned>(msg->wParam));
    FakeWindow* w = FromHandle(msg->hwnd);
    // A message without a live window is recorded and then dropped with result 0.
    return w ? w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT message, WPARAM, LPARAM) {
    Record("DefWindowProcA", message);
    // Has no default handling at all: WM_CLOSE, for one, does not destroy the window as it would
    // on Win32.
    return 0;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QueueMessage(window, message, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    Record("PostQuitMessage", exitCode);
    QuitPosted = true;
    QuitCode = exitCode;
}

// Starts no clock. WM_TIMER arrives only if a test queues it.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerFunc) {
    Record("SetTimer", window, static_cast<unsigned>(id), elapse, timerFunc);
    return id;
}

BOOL WINAPI KillTimer(HWND, UINT_PTR) {
    return TRUE;
}

// gdi32

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* d) {
    // The BYTE fields are widened to int so that they are passed on as numbers and not as
    // characters.
    Record("ChoosePixelFormat", dc, d->nSize, d->nVersion, d->dwFlags, int(d->iPixelType),
           int(d->cColorBits), int(d->cAlphaBits), int(d->cAccumBits), int(d->cDepthBits),
           int(d->cStencilBits), int(d->cAuxBuffers), int(d->iLayerType));
    // Zero means failure, and any other value is a valid format index.
    return Fails("ChoosePixelFormat") ? 0 : 7;
}

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* d) {
    Record("SetPixelFormat", dc, format, d ? "pfd" : "null");
    return Fails("SetPixelFormat") ? FALSE : TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    Record("SwapBuffers", dc);
    return TRUE;
}

// WGL

HGLRC WINAPI wglCreateContext(HDC dc) {
    Record("wglCreateContext", dc);
    return Fails("wglCreateContext") ? nullptr : TheContext;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
    Record("wglMakeCurrent", dc, context);
    // Binding and releasing have separate failure names, so a test can let the setup succeed and
    // fail only the teardown.
    if (Fails(context ? "wglMakeCurrent" : "wglMakeCurrent:release")) return FALSE;
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
    Record("wglDeleteContext", context);
    // As on Win32: deleting no context fails.
    return Fails("wglDeleteContext") || context != TheContext ? FALSE : TRUE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    Record("wglGetProcAddress", name);
    // Shares the hidden names and GLEntry with GetProcAddress, so a hidden name is missing on both
    // routes and a visible one gives the same function on both.
    if (!name || Hidden.count(name)) return nullptr;
    return reinterpret_cast<PROC>(GLEntry(name));
}
