// SDL's events as Win32 messages: keys as WM_KEYDOWN/WM_KEYUP with virtual-key codes (every
// auto-repeat a key-down, Alt and F10 as system keys), the close button as WM_CLOSE, resizes
// and minimising as WM_SIZE, and Ctrl+C, SIGTERM or SIGHUP as a close.
#include "host/sdl/HostState.h"

#include <csignal>

using namespace sdlhost;

namespace {

// SDL turns SIGINT and SIGTERM into SDL_QUIT; a hang-up (the terminal closed) is the same
// request and takes the same way. The handler only notes it: the queue is not safe to touch
// from a signal.
volatile std::sig_atomic_t HungUp = 0;

void NoteHangUp(int) {
    HungUp = 1;
}

// Ctrl+C, SIGTERM or SIGHUP: end the orderly way, as if the window were closed.
void PostQuitRequest() {
    if (Window* first = FirstWindow())
        Post(Handle(first), WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

int VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        return 0;
    }
}

void PostKeyEvent(const SDL_KeyboardEvent& key) {
    Window* w = FromSdlId(key.windowID);
    if (!w) w = FirstWindow();
    if (!w) return;
    const int vk = VirtualKey(key.keysym.sym);
    if (vk == 0) return;
    win32common::PostKey(Handle(w), vk, key.type == SDL_KEYDOWN, (key.keysym.mod & KMOD_ALT) != 0,
                         key.repeat != 0, static_cast<unsigned>(key.keysym.scancode));
}

} // namespace

void sdlhost::TreatHangUpAsQuit() {
    // As SDL does for its two: only over the default action (nohup's SIG_IGN stays), and only
    // where SDL took SIGTERM (SDL_HINT_NO_SIGNAL_HANDLERS leaves all three to end the process).
    struct sigaction hangUp {};
    struct sigaction terminate {};
    sigaction(SIGHUP, nullptr, &hangUp);
    sigaction(SIGTERM, nullptr, &terminate);
    if (hangUp.sa_handler != SIG_DFL || terminate.sa_handler == SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = NoteHangUp;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
}

void win32common::PumpEvents() {
    if (!VideoStarted()) return;
    if (HungUp) {
        HungUp = 0;
        PostQuitRequest();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            PostKeyEvent(e.key);
            break;
        case SDL_WINDOWEVENT: {
            Window* w = FromSdlId(e.window.windowID);
            if (!w) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Post(Handle(w), WM_CLOSE, 0, 0);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                win32common::ReportSize(*w, false);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                w->minimised = true;
                win32common::ReportSize(*w, false);
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                w->minimised = false;
                win32common::ReportSize(*w, false);
                break;
            default:
                break;
            }
            break;
        }
        case SDL_QUIT:
            PostQuitRequest();
            break;
        default:
            break;
        }
    }
}
