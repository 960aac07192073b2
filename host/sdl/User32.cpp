// user32, the windows over SDL windows: host/common's hooks for making, showing, titling and
// sizing them, focus, the cursor and display settings (the window records, classes and the
// queue: host/common). No window at all without a display.
#include "host/api/Host.h"
#include "host/sdl/HostState.h"
#include "host/sdl/MessageBox.h"

#include "host/sdl/GlSource.h"

#include <cstring>
#include <memory>

using namespace sdlhost;

namespace {

struct WindowsState {
    bool videoStarted = false;
    bool fullscreenModeSet = false;
};

WindowsState State;

bool StartVideo() {
    if (State.videoStarted) return true;
    // The program ends on WM_CLOSE itself; SIGINT/SIGTERM still arrive as SDL_QUIT, and SIGHUP
    // joins them once SDL has taken those.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    StartMessageBoxHelper();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to drivers that show nothing; that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    State.videoStarted = true;
    TreatHangUpAsQuit();
    return true;
}

} // namespace

namespace sdlhost {

Window* FromSdlId(Uint32 id) {
    for (auto& w : win32common::Windows())
        if (SdlOf(w.get()) && SDL_GetWindowID(SdlOf(w.get())) == id) return w.get();
    return nullptr;
}

Window* FirstWindow() {
    const auto& windows = win32common::Windows();
    return windows.empty() ? nullptr : windows.front().get();
}

bool VideoStarted() {
    return State.videoStarted;
}

bool CreateSdlWindow(Window* w, const PIXELFORMATDESCRIPTOR* pfd) {
    if (!StartVideo()) return false;
    const bool deep = !pfd || pfd->cColorBits >= 24;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, deep ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, deep ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, deep ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, pfd ? pfd->cAlphaBits : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, pfd ? pfd->cDepthBits : 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, pfd ? pfd->cStencilBits : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, pfd ? ((pfd->dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0) : 1);
    glsource::SetContextAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (w->style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    if ((w->style & WS_POPUP) && State.fullscreenModeSet) flags |= SDL_WINDOW_FULLSCREEN;
    // X11 draws the frame outside the window, so the whole requested size is drawing area.
    w->native->sdl = SDL_CreateWindow(w->title.c_str(), w->x, w->y, w->width, w->height, flags);
    return w->native->sdl != nullptr;
}

} // namespace sdlhost

// ---- host/common's hooks

bool win32common::CreateNative(Window& w) {
    // The SDL window waits for SetPixelFormat (SDL needs the GL attributes first); the display
    // it needs is checked now.
    if (!StartVideo()) return false;
    w.native = std::make_shared<NativeWindow>();
    return true;
}

void win32common::DestroyNative(Window& w) {
    if (w.native->sdl) SDL_DestroyWindow(w.native->sdl);
}

bool win32common::ShowNative(Window& w, int command) {
    if (!w.native->sdl && command != SW_HIDE && !CreateSdlWindow(&w, nullptr)) return false;
    SDL_Window* sdl = w.native->sdl;
    switch (command) {
    case SW_HIDE:
        if (sdl) SDL_HideWindow(sdl);
        break;
    case SW_MINIMIZE:
        SDL_ShowWindow(sdl);
        SDL_MinimizeWindow(sdl);
        break;
    case SW_RESTORE:
        SDL_ShowWindow(sdl);
        SDL_RestoreWindow(sdl);
        break;
    default:
        SDL_ShowWindow(sdl);
        break;
    }
    return true;
}

void win32common::SetNativeTitle(Window& w) {
    if (w.native->sdl) SDL_SetWindowTitle(w.native->sdl, w.title.c_str());
}

void win32common::DrawingSize(const Window& w, int& width, int& height) {
    width = w.width;
    height = w.height;
    if (w.native->sdl) SDL_GL_GetDrawableSize(w.native->sdl, &width, &height);
}

void win32common::ShowNativeCursor(bool shown) {
    if (State.videoStarted) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// ---- what only this host does

BOOL WINAPI SetForegroundWindow(HWND window) {
    SDL_Window* sdl = SdlOf(FromHandle(window));
    if (!sdl) return FALSE;
    SDL_RaiseWindow(sdl);
    return TRUE;
}

HWND WINAPI SetFocus(HWND window) {
    Window* w = FromHandle(window);
    if (window && !w) return nullptr;
    if (SDL_Window* sdl = SdlOf(w)) SDL_SetWindowInputFocus(sdl);
    return win32common::MoveFocus(window);
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (!mode) {
        State.fullscreenModeSet = false;
        for (auto& w : win32common::Windows())
            if (SdlOf(w.get())) SDL_SetWindowFullscreen(SdlOf(w.get()), 0);
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!StartVideo()) return DISP_CHANGE_FAILED;
    SDL_DisplayMode wanted{};
    wanted.w = static_cast<int>(mode->dmPelsWidth);
    wanted.h = static_cast<int>(mode->dmPelsHeight);
    SDL_DisplayMode closest{};
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != wanted.w ||
        closest.h != wanted.h)
        return DISP_CHANGE_BADMODE;
    if (flags & CDS_FULLSCREEN) State.fullscreenModeSet = true;
    return DISP_CHANGE_SUCCESSFUL;
}

BD_HOST_DEFINES(BD_HOST_USER32);
