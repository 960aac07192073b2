// MessageBoxA with Win32's modal loop. The box is drawn by SDL in another process while this
// thread keeps peeking and dispatching its messages (timer ticks, sizes, keys, close requests).
// A WM_QUIT ends the box: the box goes away, the WM_QUIT is posted again for the program's own
// loop, and the call returns. A box asked for while a WM_QUIT is pending returns at once.
//
// Why another process: SDL's box blocks its caller, and a thread of ours would leave SDL's
// per-thread data behind. A process forked from this one after SDL has started would carry
// SDL's window state with it, and SDL touches that state (the X connection it shares with us)
// around a box. So one helper is forked before SDL starts; for each box it forks a child that
// shows the box and reports the answer through its exit status.
#include "host/win32/MessageBox.h"

#include "host/win32/Win32.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the helper sends back for one box.
enum BoxOutcome : std::int32_t {
    BoxAnswered = 0, // its button was pressed (Return, Escape or a click)
    BoxNotShown = 1, // no box could be shown (no display)
    BoxEnded = 2,    // ended on request
};

// Requests: 'B' + flags + caption + text, or 'E' to end the open box.
constexpr char ShowRequest = 'B';
constexpr char EndRequest = 'E';

pid_t HelperPid = -1;
int RequestFd = -1; // ours: requests to the helper
int ReplyFd = -1;   // ours: outcomes from the helper

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteString(int fd, const std::string& s) {
    const std::uint32_t size = static_cast<std::uint32_t>(s.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, s.data(), s.size());
}

bool ReadString(int fd, std::string& s) {
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size > (1u << 24)) return false;
    s.assign(size, '\0');
    return ReadAll(fd, s.data(), size);
}

// The box itself, in a process of its own group, so that ending the box also ends the child SDL
// forks for it on X11.
pid_t ForkBox(Uint32 flags, const std::string& caption, const std::string& text) {
    const pid_t box = fork();
    if (box != 0) {
        if (box > 0) setpgid(box, box);
        return box;
    }
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const int shown = SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
    _exit(shown == 0 ? BoxAnswered : BoxNotShown);
}

BoxOutcome OutcomeOf(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == BoxAnswered) return BoxAnswered;
    return BoxNotShown;
}

void EndBox(pid_t& box) {
    if (box <= 0) return;
    kill(-box, SIGKILL);
    while (waitpid(box, nullptr, 0) < 0 && errno == EINTR) {
    }
    box = -1;
}

// The helper's loop: one box at a time; ends (with its box) when the program closes its pipe.
[[noreturn]] void ServeBoxes(int requests, int replies) {
    pid_t box = -1;
    for (;;) {
        pollfd p{requests, POLLIN, 0};
        const int ready = poll(&p, 1, box > 0 ? 20 : -1);
        if (box > 0) {
            int status = 0;
            if (waitpid(box, &status, WNOHANG) == box) {
                box = -1;
                const std::int32_t outcome = OutcomeOf(status);
                if (!WriteAll(replies, &outcome, sizeof outcome)) _exit(0);
            }
        }
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char request = 0;
        if (!ReadAll(requests, &request, 1)) break;
        if (request == EndRequest) {
            if (box > 0) {
                EndBox(box);
                const std::int32_t outcome = BoxEnded;
                if (!WriteAll(replies, &outcome, sizeof outcome)) break;
            }
            continue;
        }
        Uint32 flags = 0;
        std::string caption, text;
        if (request != ShowRequest || !ReadAll(requests, &flags, sizeof flags) ||
            !ReadString(requests, caption) || !ReadString(requests, text))
            break;
        EndBox(box); // one box at a time
        box = ForkBox(flags, caption, text);
        if (box < 0) {
            const std::int32_t outcome = BoxNotShown;
            if (!WriteAll(replies, &outcome, sizeof outcome)) break;
        }
    }
    EndBox(box);
    _exit(0);
}

void StopHelper() {
    if (HelperPid <= 0) return;
    close(RequestFd); // the helper ends with its box when it reads the end of the pipe
    close(ReplyFd);
    RequestFd = ReplyFd = -1;
    while (waitpid(HelperPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    HelperPid = -1;
}

// Shows the box through the helper and runs the modal loop until it is answered or a WM_QUIT
// arrives. False if no box could be shown.
bool RunModalBox(Uint32 flags, const std::string& caption, const std::string& text,
                 bool& quitSeen) {
    quitSeen = false;
    if (!WriteAll(RequestFd, &ShowRequest, 1) || !WriteAll(RequestFd, &flags, sizeof flags) ||
        !WriteString(RequestFd, caption) || !WriteString(RequestFd, text)) {
        StopHelper();
        return false;
    }
    for (;;) {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                std::int32_t outcome = BoxNotShown;
                const bool ended = WriteAll(RequestFd, &EndRequest, 1) &&
                                   ReadAll(ReplyFd, &outcome, sizeof outcome);
                if (!ended) StopHelper();
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the program's own loop
                quitSeen = true;
                return outcome != BoxNotShown;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        pollfd p{ReplyFd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        std::int32_t outcome = BoxNotShown;
        if (!ReadAll(ReplyFd, &outcome, sizeof outcome)) {
            StopHelper();
            return false;
        }
        return outcome == BoxAnswered;
    }
}

} // namespace

void StartMessageBoxHelper() {
    if (HelperPid > 0) return;
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return;
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(requests[0]);
        close(requests[1]);
        return;
    }
    const pid_t helper = fork();
    if (helper == 0) {
        close(requests[1]);
        close(replies[0]);
        // Its own group, so Ctrl+C in the terminal reaches the program only; the program
        // passes it on as WM_QUIT.
        setpgid(0, 0);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        ServeBoxes(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    if (helper < 0) {
        close(requests[1]);
        close(replies[0]);
        return;
    }
    setpgid(helper, helper);
    HelperPid = helper;
    RequestFd = requests[1];
    ReplyFd = replies[0];
    std::atexit(StopHelper);
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const std::string title = caption ? caption : "Error";
    const std::string body = text ? text : "";

    // A pending WM_QUIT ends a box before it opens.
    MSG pending{};
    if (PeekMessageA(&pending, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) &&
        pending.message == WM_QUIT)
        return 0;

    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;

    // Started with the video unless this box comes first; never once SDL runs (see above).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) StartMessageBoxHelper();
    bool quitSeen = false;
    const bool shown = HelperPid > 0 && RunModalBox(flags, title, body, quitSeen);
    if (!shown) {
        // No box can be shown (no display): a failure must never be silent.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        std::fflush(stderr);
    }
    return quitSeen ? 0 : IDOK;
}
