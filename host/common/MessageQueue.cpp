// The thread's message queue: posted messages, WM_QUIT, timers (WM_TIMER only when nothing else
// is queued), translation to WM_CHAR, dispatch and the default window procedure.
#include "host/common/Hooks.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

using namespace win32common;

namespace {

// A repeating timer, identified by window and id together; due is the GetTickCount value at which
// it next fires.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    TIMERPROC callback;
    DWORD due;
};

struct QueueState {
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
};

QueueState State;

// Without PM_REMOVE the timer stays due, so the next peek can report it again.
bool TakeDueTimer(MSG* msg, UINT remove) {
    const DWORD now = GetTickCount();
    for (auto& t : State.timers) {
        // The signed difference keeps the order right when the tick count wraps: with now
        // 0xFFFFFFFB and due 5 it is -10, so the timer still waits.
        if (static_cast<std::int32_t>(now - t.due) < 0) continue;
        msg->hwnd = t.window;
        msg->message = WM_TIMER;
        msg->wParam = t.id;
        // The callback travels in lParam, where DispatchMessageA looks for it.
        msg->lParam = reinterpret_cast<LPARAM>(t.callback);
        msg->time = now;
        // Counted from now, not from the old due time, so periods missed while nobody peeked
        // collapse into one message.
        if (remove & PM_REMOVE) t.due = now + t.period;
        return true;
    }
    return false;
}

} // namespace

namespace win32common {

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    State.posted.push_back(msg);
}

// Handles are the addresses of Window records, so a later window could reuse this one and would
// otherwise receive its leftover messages and timers.
void ForgetMessagesOf(HWND window) {
    State.timers.erase(std::remove_if(State.timers.begin(), State.timers.end(),
                                      [&](const Timer& t) { return t.window == window; }),
                       State.timers.end());
    State.posted.erase(std::remove_if(State.posted.begin(), State.posted.end(),
                                      [&](const MSG& m) { return m.hwnd == window; }),
                       State.posted.end());
}

} // namespace win32common

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    // Runs before the search, so whatever it posts can be returned by this same call.
    PumpEvents();
    for (auto it = State.posted.begin(); it != State.posted.end(); ++it) {
        if (window && it->hwnd != window) continue;
        // Both bounds zero means no filter; otherwise the range includes both ends.
        if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax))
            continue;
        *msg = *it;
        if (removeMsg & PM_REMOVE) State.posted.erase(it);
        return TRUE;
    }
    // Reached only when no posted message matched; neither the window nor the message range is
    // applied to WM_QUIT.
    if (State.quitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(State.quitCode);
        msg->time = GetTickCount();
        if (removeMsg & PM_REMOVE) State.quitPosted = false;
        return TRUE;
    }
    return TakeDueTimer(msg, removeMsg) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const WPARAM vk = msg->wParam;
    char c = 0;
    // Letter key codes equal the upper-case ASCII codes, so 'A' (65) becomes 'a' (97).
    if (vk >= 'A' && vk <= 'Z')
        c = static_cast<char>(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
             vk == VK_BACK || vk == VK_TAB)
        c = static_cast<char>(vk);
    // A key without a character posts nothing, yet the result is still TRUE. The character joins
    // the back of the queue, behind messages already waiting.
    if (c)
        Post(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(c), msg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a callback bypasses the window procedure and needs no window; one without goes
    // on to its window below.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    Window* w = FromHandle(msg->hwnd);
    return w ? Send(w, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Posted rather than destroying here, so the window's own procedure sees WM_CLOSE first
        // and may decline it.
        if (wParam == static_cast<WPARAM>(VK_F1 + 3)) Post(window, WM_CLOSE, 0, 0); // Alt+F4
        return 0;
    default:
        return 0;
    }
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted; DispatchMessageA later finds no window for such a message and
    // returns 0.
    if (window && !FromHandle(window)) return FALSE;
    Post(window, message, wParam, lParam);
    return TRUE;
}

// Only a flag and a code are kept, so a second call before WM_QUIT is taken replaces the exit
// code.
void WINAPI PostQuitMessage(int exitCode) {
    State.quitPosted = true;
    State.quitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerFunc) {
    if (window && !FromHandle(window)) return 0;
    elapse = std::max<UINT>(elapse, 10); // Win32's USER_TIMER_MINIMUM
    for (auto& t : State.timers) {
        // Setting an existing timer again replaces its period and callback and restarts its wait.
        if (t.window == window && t.id == id) {
            t.period = elapse;
            t.callback = timerFunc;
            t.due = GetTickCount() + elapse;
            return id;
        }
    }
    State.timers.push_back({window, id, elapse, timerFunc, GetTickCount() + elapse});
    return id ? id : State.timers.size();
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    const auto before = State.timers.size();
    State.timers.erase(
        std::remove_if(State.timers.begin(), State.timers.end(),
                       [&](const Timer& t) { return t.window == window && t.id == id; }),
        State.timers.end());
    return State.timers.size() != before ? TRUE : FALSE;
}
